/*
 * Turns a stored parameter stream into the submission worker's object list. Each record's tag
 * decides whether it yields a hidden value, a parameter or nothing. CopyRecord fills that object
 * from the stream, and captions holding `$` are put into the report language before the object is
 * appended. One CopierOutputs serves the whole loop.
 */
#include "params/SubmissionParameters.h"

#include "params/ParameterStream.h"

namespace hirelark::model {

namespace {

// Only texts holding `$` reach the translator; the rest keep their stored bytes without a call.
bool HasDollar(const std::string& text) {
    return text.find('$') != std::string::npos;
}

// With no translator the text comes back unchanged.
std::string Translate(Translator* translator, const std::string& text, const std::string& language) {
    return translator != nullptr ? translator->translate(text, language) : text;
}

}  // namespace

void BuildSubmissionParameters(util::MemoryStream& stream, SubmissionParameters& out,
                               const std::string& reportLanguage, Translator* translator) {
    const std::string& r = reportLanguage;
    CopierOutputs outputs;
    while (!stream.atEnd()) {
        const ControlKind kind = ReadRecordTag(stream);
        switch (kind) {
            case ControlKind::HiddenValue: {
                THPProperties hidden;
                CopyRecord(kind, stream, nullptr, nullptr, &hidden, outputs);
                // Only the caption is translated; the submitted and reported values stay as
                // stored.
                if (HasDollar(hidden.FReportCaption)) {
                    hidden.FReportCaption = Translate(translator, hidden.FReportCaption, r);
                }
                out.objects.emplace_back(std::move(hidden));
                break;
            }
            case ControlKind::FileName: {
                TParameter p(ParameterKind(kind));
                p.FSpecial = "1";
                CopyRecord(kind, stream, nullptr, &p, nullptr, outputs);
                // One file-name record anywhere in the stream makes the whole submission
                // multipart; nothing here clears the flag.
                out.multipart = true;
                out.objects.emplace_back(std::move(p));
                break;
            }
            case ControlKind::CheckBox: {
                TParameter p(ParameterKind(kind));
                p.FOnlyWhenChecked = true;
                CopyRecord(kind, stream, nullptr, &p, nullptr, outputs);
                out.objects.emplace_back(std::move(p));
                break;
            }
            case ControlKind::RadioButton: {
                TParameter p(ParameterKind(kind));
                CopyRecord(kind, stream, nullptr, &p, nullptr, outputs);
                if (HasDollar(p.FReportCaption)) {
                    p.FReportCaption = Translate(translator, p.FReportCaption, r);
                }
                // Unlike the value controls, a radio button's shown value is translated too.
                if (HasDollar(p.FShownValue)) {
                    p.FShownValue = Translate(translator, p.FShownValue, r);
                }
                out.objects.emplace_back(std::move(p));
                break;
            }
            case ControlKind::ListBox:
            case ControlKind::ComboBox:
            case ControlKind::Memo:
            case ControlKind::Edit: {
                TParameter p(ParameterKind(kind));
                CopyRecord(kind, stream, nullptr, &p, nullptr, outputs);
                if (HasDollar(p.FReportCaption)) {
                    // The copier's report text is reused only when it is non-empty and in this
                    // report language; for example, text left in another language falls back to
                    // the translator.
                    p.FReportCaption = !outputs.reportText.empty() && outputs.reportLanguage == r
                                           ? outputs.reportText
                                           : Translate(translator, p.FReportCaption, r);
                }
                out.objects.emplace_back(std::move(p));
                break;
            }
            case ControlKind::Label:
            case ControlKind::GroupBox:
            case ControlKind::ScrollBox:
            case ControlKind::TabSheet:
            case ControlKind::PageControl:
                // Layout records are still copied so the stream moves past them, but they give no
                // object.
                CopyRecord(kind, stream, nullptr, nullptr, nullptr, outputs);
                break;
        }
    }
}

}  // namespace hirelark::model
