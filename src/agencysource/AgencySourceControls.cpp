/*
 * Converts the controls of a parameter stream to JSON objects and back. Building starts each
 * control from the defaults of its kind, lets the JSON members override them through VisitFields,
 * fills in the texts the object leaves out, and writes the record; an object holding "raw" is
 * copied as bytes. Dumping reads each record with BinaryIn and keeps only the members that differ
 * from the defaults or are always written. The object is kept only if building it again gives the
 * very same bytes; otherwise the record is stored raw. All three visitors take their fields from
 * VisitFields, so a kind's stored order and its JSON member names come from one list.
 */
#include "agencysource/AgencySourceControls.h"

#include <QJsonObject>
#include <set>

#include "agencysource/AgencySourceJson.h"
#include "params/ControlFields.h"
#include "params/ControlModels.h"
#include "params/ParameterConstants.h"
#include "params/ParameterPageModel.h"
#include "params/ParameterStream.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model::source_controls {

namespace sj = source_json;

namespace {

// JSON names of the kinds, in ControlKind order.
constexpr const char* kKindNames[kControlKindCount] = {
    "hidden",   "label", "edit",     "fileName",  "checkBox", "radioButton", "listBox",
    "comboBox", "memo",  "groupBox", "scrollBox", "tabSheet", "pageControl"};

// A linear search in which the index is the ControlKind value, so kKindNames must stay in enum
// order.
bool KindFromName(const QString& name, ControlKind& kind) {
    for (int i = 0; i < kControlKindCount; ++i) {
        if (name == QLatin1String(kKindNames[i])) {
            kind = static_cast<ControlKind>(i);
            return true;
        }
    }
    return false;
}

// Members that dump always writes: building derives them when they are absent, so leaving them out
// would change what is built.
const std::set<QString> kAlwaysWritten = {"Name",       "Parent",     "PageControl",    "Caption",
                                          "Hint",       "Language",   "ReportLanguage", "ProgramText",
                                          "ReportText", "ShownValue", "SentValue"};

// The field lists are those of the stream writer (params/ControlFields.h), so the member names
// are the field names of docs/formats/parameter-stream.md.
using control_fields::VisitFields;

// ---- The three visitors -----------------------------------------------------------------------

// Stored bytes into a model, field by field, without any reading rule. `canonical` turns false when
// a value has no model form that writes back the same (a flag or tab position other than 0 and 1).
class BinaryIn {
public:
    explicit BinaryIn(util::MemoryStream& stream) : stream_(stream) {}
    bool canonical = true;

    void text(const char*, std::string& value) {
        // The count is peeked and the stream sought back, so that util::ReadText reads the whole
        // text, count included, itself.
        const size_t at = stream_.position();
        const int32_t count = stream_.readInt32();
        stream_.seek(at);
        if (count < 0) {
            canonical = false;  // reads as "" and is written back with a count of 0
        }
        value = util::ReadText(stream_);
    }
    void lines(const char*, util::StringList& value) { util::ReadLines(value, stream_); }
    void integer(const char*, int32_t& value) { value = stream_.readInt32(); }
    void boolean(const char*, bool& value) {
        const int32_t raw = stream_.readInt32();
        // Any stored value other than 0 or 1 cannot be written back unchanged. For example, 2
        // reads as false and would be written as 0, so the record is not canonical.
        canonical = canonical && (raw == 0 || raw == 1);
        value = raw == 1;
    }
    void docking(const char*, int32_t& value) { value = stream_.readInt32(); }
    void tabPosition(const char*, bool& bottom) {
        const int32_t raw = stream_.readInt32();
        canonical = canonical && (raw == 0 || raw == 1);
        // Any non-zero value means bottom; 2 would be written back as 1, which is why such a value
        // is also marked non-canonical.
        bottom = raw != 0;
    }

private:
    util::MemoryStream& stream_;
};

// A JSON control object into a model; absent members keep the model's values.
class JsonIn {
public:
    JsonIn(const QJsonObject& object, std::string where) : object_(object), where_(std::move(where)) {}

    void text(const char* key, std::string& value) {
        // The model's current value is the fallback, so an absent member keeps its default. The
        // key is marked as seen even when absent, so that RequireAllKnown learns every field of
        // the kind.
        value = sj::TextOr(object_, key, value, where_);
        seen_.insert(key);
    }
    void lines(const char* key, util::StringList& value) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (!v.isUndefined()) {
            value = sj::TextList(v, sj::Member(where_, key));
        }
        seen_.insert(key);
    }
    void integer(const char* key, int32_t& value) {
        value = sj::IntOr(object_, key, value, where_);
        seen_.insert(key);
    }
    void boolean(const char* key, bool& value) {
        value = sj::BoolOr(object_, key, value, where_);
        seen_.insert(key);
    }
    void docking(const char* key, int32_t& value) { integer(key, value); }
    void tabPosition(const char* key, bool& bottom) {
        // In JSON a tab position is an integer: 0 is top, any other number is bottom.
        int32_t raw = bottom ? 1 : 0;
        integer(key, raw);
        bottom = raw != 0;
    }

    // Refuses members that are no field of the kind.
    void RequireAllKnown() const {
        // "kind" is the only member allowed that is no field; any other unseen key is a misspelt
        // member or a field of another kind.
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            const std::string key = it.key().toStdString();
            if (key != "kind" && seen_.count(key) == 0) {
                throw AgencySourceError(where_, "\"" + key + "\" is no field of this kind of control");
            }
        }
    }

private:
    const QJsonObject& object_;
    std::string where_;
    std::set<std::string> seen_;
};

class JsonOut {
public:
    QJsonObject object;

    // Every field is written, even default ones; the dump later compares this full object with the
    // defaults to drop the members that equal them.
    void text(const char* key, std::string& value) { object.insert(QLatin1String(key), sj::Text(value)); }
    void lines(const char* key, util::StringList& value) {
        object.insert(QLatin1String(key), sj::TextListJson(value));
    }
    void integer(const char* key, int32_t& value) { object.insert(QLatin1String(key), value); }
    void boolean(const char* key, bool& value) { object.insert(QLatin1String(key), value); }
    void docking(const char* key, int32_t& value) { integer(key, value); }
    void tabPosition(const char* key, bool& bottom) { object.insert(QLatin1String(key), bottom ? 1 : 0); }
};

// ---- Defaults of hand-written controls --------------------------------------------------------

constexpr int32_t kWindowColour = static_cast<int32_t>(0x80000005);
constexpr int32_t kWindowTextColour = static_cast<int32_t>(0x80000008);

void DefaultFont(TFontModel& font) {
    font.colour = kWindowTextColour;
    font.name = "MS Sans Serif";
    font.size = 8;
}

template <class M>
void DefaultPlacement(M& m, int32_t height) {
    m.placement.width = 200;
    m.placement.height = height;
}

// The dump leaves out members that equal these defaults and the build refills them from here, so
// changing a default changes what already-dumped sources build. Only hidden values start
// invisible.
std::unique_ptr<TControlModel> DefaultModel(ControlKind kind) {
    std::unique_ptr<TControlModel> control = NewControlModel(kind);
    control->visible = kind != ControlKind::HiddenValue;
    switch (kind) {
        case ControlKind::HiddenValue:
            break;
        case ControlKind::Label: {
            auto& m = static_cast<TLabelModel&>(*control);
            DefaultPlacement(m, 13);
            m.autoSize = true;
            m.colour = kButtonFaceColour;
            DefaultFont(m.font);
            m.enabled = true;
            break;
        }
        case ControlKind::Edit: {
            auto& m = static_cast<TEditModel&>(*control);
            DefaultPlacement(m, 21);
            m.colour = kWindowColour;
            DefaultFont(m.font);
            m.enabled = true;
            break;
        }
        case ControlKind::FileName: {
            auto& m = static_cast<TFileNameModel&>(*control);
            DefaultPlacement(m, 21);
            m.colour = kWindowColour;
            DefaultFont(m.font);
            m.filterIndex = 1;
            m.acceptFiles = true;
            m.enabled = true;
            break;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            auto& m = static_cast<TCheckControlModel&>(*control);
            DefaultPlacement(m, 17);
            m.colour = kButtonFaceColour;
            DefaultFont(m.font);
            m.enabled = true;
            break;
        }
        case ControlKind::ListBox: {
            auto& m = static_cast<TListBoxModel&>(*control);
            DefaultPlacement(m, 80);
            m.colour = kWindowColour;
            DefaultFont(m.font);
            break;
        }
        case ControlKind::ComboBox: {
            auto& m = static_cast<TComboBoxModel&>(*control);
            DefaultPlacement(m, 21);
            m.colour = kWindowColour;
            DefaultFont(m.font);
            m.autoComplete = true;
            m.enabled = true;
            break;
        }
        case ControlKind::Memo: {
            auto& m = static_cast<TMemoModel&>(*control);
            DefaultPlacement(m, 60);
            m.colour = kWindowColour;
            DefaultFont(m.font);
            m.wordWrap = true;
            m.enabled = true;
            break;
        }
        case ControlKind::GroupBox: {
            auto& m = static_cast<TGroupBoxModel&>(*control);
            DefaultPlacement(m, 100);
            m.colour = kButtonFaceColour;
            DefaultFont(m.font);
            m.enabled = true;
            break;
        }
        case ControlKind::ScrollBox: {
            auto& m = static_cast<TScrollBoxModel&>(*control);
            DefaultPlacement(m, 120);
            m.colour = kButtonFaceColour;
            DefaultFont(m.font);
            m.border = true;
            break;
        }
        case ControlKind::TabSheet: {
            auto& m = static_cast<TTabSheetModel&>(*control);
            m.tabVisible = true;
            m.enabled = true;
            break;
        }
        case ControlKind::PageControl: {
            auto& m = static_cast<TPageControlModel&>(*control);
            DefaultPlacement(m, 160);
            DefaultFont(m.font);
            break;
        }
    }
    return control;
}

// The texts as the program would have shown them last, for members the object leaves out.
void Derive(TControlModel& control, const QJsonObject& object, const DeriveContext& context) {
    TParameter* p = control.parameter();
    // A control without a parameter has nothing to derive.
    if (p == nullptr) {
        return;
    }
    // Absent means the member is missing from the JSON; a member given with its default value is
    // not derived.
    auto absent = [&object](const char* key) { return !object.contains(QLatin1String(key)); };
    auto translate = [&context](const std::string& text, const std::string& language) {
        return context.translate ? context.translate(text, language) : text;
    };
    const ControlKind kind = control.kind();
    const bool valueKind = IsValueKind(kind);
    if (absent("Language")) {
        p->FShownLanguage = context.language;
    }
    // The report language is only set for value kinds and for check boxes and radio buttons.
    if ((valueKind || kind == ControlKind::CheckBox || kind == ControlKind::RadioButton) &&
        absent("ReportLanguage")) {
        p->FReportTextLanguage = context.reportLanguage;
    }
    // The caption is derived from FProgramText as it stands before ProgramText itself is
    // re-derived below, so it uses the text from JSON or from the defaults.
    if (std::string* caption = control_fields::TextFieldOf(control, "Caption");
        caption != nullptr && absent("Caption")) {
        *caption = translate(p->FProgramText, p->FShownLanguage);
    }
    if (std::string* hint = control_fields::TextFieldOf(control, "Hint"); hint != nullptr && absent("Hint")) {
        *hint = translate(p->FHintSource, p->FShownLanguage);
    }
    if (valueKind) {
        if (absent("ProgramText")) {
            p->FProgramText = translate(p->FMissingMessage, p->FShownLanguage);
        }
        if (absent("ReportText")) {
            p->FReportText = translate(p->FReportCaption, p->FReportTextLanguage);
        }
    }
    // An edit's shown and sent values both default to the edit's text.
    if (kind == ControlKind::Edit) {
        const auto& edit = static_cast<TEditModel&>(control);
        if (absent("ShownValue")) {
            p->FShownValue = edit.text;
        }
        if (absent("SentValue")) {
            p->FSentValue = edit.text;
        }
    }
}

std::string WriteModel(TControlModel& control) {
    TParameterPageModel page;
    util::MemoryStream out;
    if (control.kind() == ControlKind::TabSheet) {
        // Both the parent and the argument to WriteControlRecord come from parentField, so what is
        // written is the attached page control.
        control.parent = control.parentField;  // a tab sheet writes the page control it is attached to
    }
    WriteControlRecord(page, control, out, control.parentField);
    return out.take();
}

std::string BuildControl(const QJsonObject& object, const DeriveContext& context, const std::string& where) {
    // A raw control must have no other member; its bytes go into the stream unchanged.
    if (object.contains("raw")) {
        sj::RequireKnownKeys(object, {"raw"}, where);
        return sj::ReadBytes(object.value("raw"), sj::Member(where, "raw"));
    }
    const QJsonValue kindValue = object.value("kind");
    ControlKind kind{};
    // A missing or non-string "kind" fails just as an unknown name does.
    if (!kindValue.isString() || !KindFromName(kindValue.toString(), kind)) {
        throw AgencySourceError(sj::Member(where, "kind"),
                                "expected one of hidden, label, edit, fileName, checkBox, radioButton, "
                                "listBox, comboBox, memo, groupBox, scrollBox, tabSheet, pageControl");
    }
    std::unique_ptr<TControlModel> control = DefaultModel(kind);
    JsonIn in(object, where);
    // Order matters: the JSON fields are applied first, unknown members are refused, and only then
    // are the missing texts derived and the record written.
    VisitFields(in, *control);
    in.RequireAllKnown();
    Derive(*control, object, context);
    return WriteModel(*control);
}

QJsonObject RawObject(std::string_view bytes) {
    return QJsonObject{{"raw", sj::Bytes(bytes)}};
}

}  // namespace

std::string KindNameOfTag(std::string_view tag) {
    const auto kind = KindFromTag(tag);
    // A tag with no known kind gives "".
    return kind ? kKindNames[static_cast<int>(*kind)] : "";
}

std::string BuildParameterStream(const QJsonArray& controls, const DeriveContext& context,
                                 const std::string& where) {
    // The stream is the records concatenated in array order, with each error naming its element as
    // where[i].
    std::string stream;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const std::string at = sj::Element(where, i);
        stream += BuildControl(sj::ObjectAt(controls.at(i), at), context, at);
    }
    return stream;
}

QJsonArray DumpParameterStream(std::string_view bytes) {
    QJsonArray controls;
    util::MemoryStream stream{std::string(bytes)};
    while (!stream.atEnd()) {
        const size_t start = stream.position();
        std::unique_ptr<TControlModel> control;
        // Stays false if reading fails, so only a fully read record can be dumped as an object.
        bool canonical = false;
        try {
            const ControlKind kind = ReadRecordTag(stream);
            control = NewControlModel(kind);
            BinaryIn in(stream);
            VisitFields(in, *control);
            canonical = in.canonical;
        } catch (const std::exception&) {
            // Unknown tag or a record that runs past the end: no later record can be found.
            controls.append(RawObject(bytes.substr(start)));
            break;
        }
        // The exact bytes of this record, kept so that the rebuild can be compared with them.
        const std::string_view record = bytes.substr(start, stream.position() - start);

        JsonOut out;
        VisitFields(out, *control);
        JsonOut defaults;
        // A fresh default model of the same kind, visited so that both objects have the same
        // member names to compare.
        VisitFields(defaults, *DefaultModel(control->kind()));
        QJsonObject object;
        object.insert("kind", QLatin1String(kKindNames[static_cast<int>(control->kind())]));
        for (auto it = out.object.begin(); it != out.object.end(); ++it) {
            // Members in kAlwaysWritten are kept even when they equal the default, because Derive
            // would otherwise replace them during the build.
            if (kAlwaysWritten.count(it.key()) != 0 || defaults.object.value(it.key()) != it.value()) {
                object.insert(it.key(), it.value());
            }
        }

        bool same = false;
        if (canonical) {
            try {
                // Each member Derive can fill is in kAlwaysWritten, so the rebuild with an empty
                // context derives nothing that the object does not already give. A rebuild that
                // throws counts as different.
                same = BuildControl(object, DeriveContext{}, "") == record;
            } catch (const std::exception&) {
                same = false;
            }
        }
        // A non-canonical record, or one that rebuilds to other bytes, is kept as "raw", so that
        // dumping and building again gives back the stream byte for byte.
        controls.append(same ? QJsonValue(object) : QJsonValue(RawObject(record)));
    }
    return controls;
}

}  // namespace hirelark::model::source_controls
