// DryRun: what a filled submission job would send, written out as text without sending anything.
//
// Web form: the method, the preparatory requests (visit-first, token pre-request), the request
// address with its query, the extra request header, the content type and every field as it goes
// out (URL-encoded bodies in full; multipart bodies as their parts, file parts with name, media
// type and size instead of their bytes). E-mail: the SMTP server, the envelope, the header lines
// and the parts (text parts in full, attachments by name, type and size), or the whole message
// when it is composed as one text.
//
// Texts are the engine's Windows-1250 bytes, returned as UTF-8 for the terminal. Nothing here
// opens a connection; reading the upload file or attachments is the only input.
#pragma once

#include <QString>

namespace hirelark::submit {

class TFormSubmitter;

// The way the job takes, as a word for people: "web form", "CV e-mail" or "form e-mail".
QString WayName(const TFormSubmitter& job);

// The description of what `job` would send; every line indented by `indent`. A step that would
// fail the job (an unreadable file, an unusable address) is described as that failure and sets
// `wouldFail`. A character set the mail cannot be written in is named in a warning line (the mail
// then goes out in UTF-8).
QString DescribeSubmission(TFormSubmitter& job, const QString& indent = QStringLiteral("  "),
                           bool* wouldFail = nullptr);

}  // namespace hirelark::submit
