// The agency input controls of an agency source: a JSON array of control objects, one per record of
// the agency's parameter stream, in stream order (docs/formats/agency-source.md, "Controls").
//
// Building fills a control model (params/ControlModels.h) from each object and writes it with the
// parameter-stream writer of src/params, so the bytes are those the program itself writes. Members a
// hand-written object leaves out take the kind's defaults; the translated texts (Caption, Hint,
// ProgramText, ReportText) and the languages are then derived from their sources through the
// source's dictionary, as the program would have shown them last.
//
// Dumping reads every record field by field without applying any reading rule and checks that the
// object it gives builds back to the same bytes; a record that does not (a flag stored as 2, a
// tab position of 2, a field the writer always writes empty, an unknown tag, a stream that ends
// inside a record) is kept as {"raw": <Base64 of its bytes>}, and everything from an unreadable
// record to the end of the stream goes into one such object. Dump then build is therefore always
// byte-identical.
//
// Stateless apart from the arguments; the translator is only called while building.
#pragma once

#include <QJsonArray>
#include <functional>
#include <string>
#include <string_view>

namespace hirelark::model::source_controls {

// Translates a text holding $-words into a language; unset: texts stay as they are.
using TranslateFunction = std::function<std::string(std::string_view text, std::string_view language)>;

struct DeriveContext {
    std::string language;        // program language of the texts as last shown
    std::string reportLanguage;  // report language of the report texts
    TranslateFunction translate;
};

// The parameter stream described by `controls`. Throws AgencySourceError naming the control and member.
std::string BuildParameterStream(const QJsonArray& controls, const DeriveContext& context,
                                 const std::string& where);

// The controls of a stored parameter stream; never throws for damaged bytes (they become raw).
QJsonArray DumpParameterStream(std::string_view stream);

// The JSON kind name of a record tag ("edit", "comboBox", ...), "" for an unknown tag.
std::string KindNameOfTag(std::string_view tag);

}  // namespace hirelark::model::source_controls
