// AnswerCheck: whether a web answer looks like the agency refused the registration although the
// server answered 200: the answer shows the same form again (a form whose fields include most of
// the field names just sent) or says that a required field is missing. It is a guess; a job never
// resends because of it, it only flags its receipt and says "see the saved answer".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hirelark::submit {

// `answer`: the answer document's bytes (any ASCII-compatible character set); `sentNames`: the
// field names sent. True when a <form> in the answer names more than half of the distinct sent
// names (and at least two, or the only one), or when the answer holds a phrase such as "required
// field" or "is required".
bool AnswerLooksLikeForm(std::string_view answer, const std::vector<std::string>& sentNames);

}  // namespace hirelark::submit
