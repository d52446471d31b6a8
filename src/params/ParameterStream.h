// Reading, writing and copying parameter control streams: the fourth part of an agency record, a
// sequence of control records without count or lengths, each beginning with its kind's record tag.
// Byte layout: docs/formats/parameter-stream.md; tags: ParameterConstants.h.
//
// - The reader builds the control models of a page (TParameterPageModel) in stream order, names and
//   parents them, and applies the translation rules for captions, hints, messages and report
//   captions (setting FPageRewrite when it had to translate).
// - The writer writes the models back; reading and writing without a change of language reproduces
//   the stream, except where the format document lists a difference.
// - The copier reads a record without building a page, fills a parameter object with the record's
//   submission attributes and can copy the record into another stream, rewriting edit and memo
//   values bound to marked common parameters.
// - The scanner walks the records without building anything, for a caller that needs only a few
//   stored fields or where they lie (the upgrade's merge of a changed agency).
//
// Damaged input (unknown tag, a stream that ends inside a record) throws ParameterStreamError with
// the tag, field and offset; a control name the owner form already has throws
// DuplicateComponentError. In both cases the controls read before stay on the page.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "params/CommonValueTable.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"
#include "params/ParameterStreamError.h"
#include "util/MemoryStream.h"

namespace hirelark::model {

// Chooses the combo box's item from its text: the first item equal to it without regard to letter
// case, or none (-1). Reading a page does it from the shown value; an upgrade after carrying a text.
void SelectComboItem(TComboBoxModel& combo);

// Reads records from the stream's position to its end into `page` (appending to FParameters).
// `visible` false reads the page hidden (an agency only checked or upgraded).
void ReadParameterStream(TParameterPageModel& page, util::MemoryStream& stream, bool visible);

// The reader of one kind: the stream is positioned after the record tag.
void ReadControlRecord(ControlKind kind, TParameterPageModel& page, util::MemoryStream& stream, bool visible);

// Appends a record for every entry of FParameters, in list order. Writing puts a file name's dialog
// title and filter back into their source form (the filter source is then forgotten) and scrolls
// scroll boxes to 0, as the live controls would be before a save.
void WriteParameterStream(TParameterPageModel& page, util::MemoryStream& stream);

// The writer of one kind: the tag, then the fields; `parentName` is the Parent field to write.
void WriteControlRecord(TParameterPageModel& page, TControlModel& control, util::MemoryStream& stream,
                        const std::string& parentName);

// Reads a parameter stream one record at a time without building a page, for a caller that only
// needs a few fields of each record, or where they lie. Fields are named by the members of a model
// of the record's kind (model(): its values are never filled); the texts are views into the bytes.
// The order and kind of each kind's fields are learnt once from the field lists (ControlFields.h),
// so a record is walked without a string being built. None of the page reader's steps run: no
// naming, parents, visibility, kind values or translation. Damage throws the ParameterStreamError
// that ReadParameterStream throws for it; duplicate names are the caller's to find.
class ParameterStreamScanner {
public:
    // Where a field lies in bytes(): its count or value, and a text's bytes after it.
    struct Field {
        size_t begin = 0;
        size_t end = 0;
    };
    enum class FieldType : uint8_t { Text, Lines, Integer, Flag, Docking, TabPosition };
    struct LayoutField {
        const void* member;
        FieldType type;
    };

    // Starts over on a whole parameter stream; `bytes` must outlive the scanning.
    void Start(std::string_view bytes);
    // Reads the next record; false at the end of the stream. Throws ParameterStreamError.
    bool Next();

    std::string_view bytes() const { return bytes_; }
    // The record read last: its kind, where its tag begins and where its last field ends.
    ControlKind kind() const { return layout_->kind; }
    size_t recordBegin() const { return recordBegin_; }
    size_t recordEnd() const { return position_; }
    // The model whose members name the record's fields in the calls below.
    const TControlModel& model() const { return *layout_->model; }
    // The field stored in `member` of model(); an empty Field when its kind stores none there.
    Field FieldOf(const void* member) const;
    // A text field's text (empty for a count of 0 or less).
    std::string_view Text(const std::string& member) const;
    // An integer, flag or docking field's stored value (a flag is true when it is 1).
    int32_t Integer(const void* member) const;
    bool Flag(const bool& member) const { return Integer(&member) == 1; }
    // True when writing the fields' values gives back the record's bytes: no negative text counts,
    // flags stored as 0 or 1, docking codes and tab positions as the writer writes them, and line
    // lists with every line ended by CR LF. Worked out when asked: a caller that only takes values
    // out of the records never pays for it.
    bool storedAsWritten() const;

private:
    // Where a field lies in a record of its kind: in a run of 4-byte values (see Layout::runs), at
    // a fixed offset from the run's beginning.
    struct FieldPlace {
        uint16_t run = 0;
        uint16_t offset = 0;
        bool text = false;  // a count followed by that many bytes (a text, a line list): it ends the run
    };
    struct CheckedField {
        FieldPlace place;
        FieldType type;
    };
    struct Layout {
        ControlKind kind = ControlKind::HiddenValue;
        std::unique_ptr<TControlModel> model;
        std::vector<LayoutField> fields;  // in stored order
        std::vector<FieldPlace> places;   // parallel to `fields`
        // The record after its tag as runs of 4-byte values, each ending in a text's count (the text's
        // bytes follow it); `runs` holds each run's length in bytes. The fields after the last text
        // are `tailBytes` of 4-byte values. A record is walked a run at a time: one length check
        // covers all of a run's values.
        std::vector<uint32_t> runs;
        uint32_t tailBytes = 0;
        // The fields whose stored value decides storedAsWritten() beyond a text's count: the flags
        // and tab positions (0 or 1; their run and offset), and the docking codes and line lists.
        std::vector<std::pair<uint16_t, uint16_t>> flags;
        std::vector<CheckedField> checked;
        // The index into `fields` of the member at each byte offset of `model` (-1: none).
        std::vector<int16_t> fieldAtOffset;
    };
    // Learns the layout of `kind` from its field list (the first time a record of the kind is read).
    void Learn(ControlKind kind);
    static size_t OffsetIn(const Layout& layout, const void* member);
    Field FieldAt(FieldPlace place) const;
    [[noreturn]] void ThrowDamage(size_t recordBegin) const;

    std::string_view bytes_;
    size_t position_ = 0;
    const Layout* layout_ = nullptr;  // of the record read last (none before the first, after the last)
    size_t recordBegin_ = 0;
    bool negativeCount_ = false;  // a text of the record read last has a negative count
    // Where each run of the record read last begins, and (one more) where its tail begins.
    std::vector<size_t> runBegins_;
    std::array<Layout, kControlKindCount> layouts_;
};

// The calls below run for every field a merge looks at: they stay in the header, and FieldOf and
// Text are always inlined (a merge makes a dozen such calls a record, too many for the compiler to
// inline them by its own choice).

inline size_t ParameterStreamScanner::OffsetIn(const Layout& layout, const void* member) {
    return reinterpret_cast<uintptr_t>(member) - reinterpret_cast<uintptr_t>(layout.model.get());
}

inline ParameterStreamScanner::Field ParameterStreamScanner::FieldAt(FieldPlace place) const {
    const size_t begin = runBegins_[place.run] + place.offset;
    return {begin, place.text ? runBegins_[place.run + 1u] : begin + 4};
}

[[gnu::always_inline]] inline ParameterStreamScanner::Field ParameterStreamScanner::FieldOf(
    const void* member) const {
    const Layout& layout = *layout_;
    const size_t offset = OffsetIn(layout, member);
    if (offset >= layout.fieldAtOffset.size() || layout.fieldAtOffset[offset] < 0) {
        return {};
    }
    return FieldAt(layout.places[static_cast<size_t>(layout.fieldAtOffset[offset])]);
}

[[gnu::always_inline]] inline std::string_view ParameterStreamScanner::Text(const std::string& member) const {
    const Field field = FieldOf(&member);
    return field.end - field.begin <= 4
               ? std::string_view()
               : std::string_view(bytes_.data() + field.begin + 4, field.end - field.begin - 4);
}

// Stored texts that a copier hands back (which ones per kind: the format document).
struct CopierOutputs {
    std::string caption;
    std::string hint;
    std::string language;
    std::string reportLanguage;
    std::string reportText;
    std::string captionSource;
    std::string shownValue;
    std::string sentValue;
};

// The copier of one kind, `source` positioned after the tag. With a target, the tag and the record
// are written to it: unchanged byte for byte, except that an edit or memo bound to a common
// parameter whose row in `common` is marked gets its text, ShownValue and SentValue set to the row's
// value. `parameter` (the kinds with a parameter object) and `hidden` (the hidden value) may be
// nullptr. Resets `outputs` first.
void CopyRecord(ControlKind kind, util::MemoryStream& source, util::MemoryStream* target,
                TParameter* parameter, THPProperties* hidden, CopierOutputs& outputs,
                const CommonValueTable* common = nullptr);

// CopyRecord for the kind whose tag is `tag`; an unknown tag throws ParameterStreamError.
void CopyControlRecord(std::string_view tag, util::MemoryStream& source, util::MemoryStream* target,
                       TParameter* parameter, THPProperties* hidden, CopierOutputs& outputs,
                       const CommonValueTable* common = nullptr);

// Reads one record tag and finds its kind; throws ParameterStreamError when the stream ends inside
// the tag or the tag is unknown (the stream position is then where the tag began).
ControlKind ReadRecordTag(util::MemoryStream& stream);

// Copies a whole parameter stream from the source position to its end into `target`, applying the
// common values. Records before a damaged one are copied; the error is then thrown.
void CopyParameterStream(util::MemoryStream& source, util::MemoryStream& target,
                         const CommonValueTable* common);

}  // namespace hirelark::model
