// The common parameters of the open agency database as the options grid shows them: one row per
// definition with its caption in the program language, its apply mark and its value.
//
// The list is the grid's whole state; the grid widget (CommonParametersPage) only shows and edits it.
// The main window resets it when a database is opened or closed and fills the captions while the
// program is idle (FillRemaining) or at once before the options dialog opens; a change of the program
// language retranslates every caption (FillCommonCaptions). "Set values" hands ValueTable() to
// ApplyCommonValues.
//
// Texts are Windows-1250 byte strings; a value's lines are separated by CR LF. Translation goes
// through a Translator (may be null: captions are the definitions themselves). A translator that
// throws does not stop the fill: that row shows its definition untranslated and the failure is kept
// in LastError().
//
// Not thread-safe; the user-interface thread owns it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "params/CommonValueTable.h"

namespace hirelark::model {

class Translator;

struct CommonParameterRow {
    std::string definition;  // the definition text as stored: the link of parameter controls
    std::string caption;     // the definition in the program language; "" until filled
    std::string value;       // may hold several lines
    bool marked = false;     // apply this row's value ("X" in the grid)
};

// Row heights of the grid: 16 pixels per line of the value, at least 24.
inline constexpr int kCommonRowMinHeight = 24;
inline constexpr int kCommonRowLineHeight = 16;

// Lines of a text as a line list counts them: split at CR LF, CR or LF; a final line break adds no
// empty line; "" has none.
int CountTextLines(std::string_view text);
// The grid row height for a value.
int CommonRowHeight(std::string_view value);

// Called with the index of the row just filled (the main window shows it in its status bar).
using CommonFillProgress = std::function<void(int row)>;

class CommonParameterList {
public:
    // A database was opened: one row per definition, in the given order, captions still to be
    // filled (the fill is pending from row 0). Marks and values typed for a definition that the new
    // list has as well (compared without regard to letter case) are kept; the others start empty.
    void Reset(std::vector<std::string> definitions);
    // The database was closed: no rows, nothing pending.
    void Clear();

    int Count() const { return static_cast<int>(rows_.size()); }
    // REQUIRES: 0 <= row < Count().
    const CommonParameterRow& Row(int row) const { return rows_.at(static_cast<size_t>(row)); }
    void SetMarked(int row, bool marked);
    void SetValue(int row, std::string value);

    // ---- Filling the captions -----------------------------------------------------------------
    bool FillPending() const { return fillPending_; }
    // The next row the fill will translate.
    int FillRow() const { return fillRow_; }
    // No further fill (the main window is closing). A fill in progress stops before its next row.
    void StopFill() { fillPending_ = false; }
    // IdleFill: translates the captions of the rows not yet filled, from FillRow() to the last,
    // then clears FillPending(). Does nothing when no fill is pending. Returns the rows filled.
    int FillRemaining(Translator* translator, std::string_view language,
                      const CommonFillProgress& progress = {});
    // FillCommonCaptions: retranslates every caption (a caption still holding "$" is translated
    // once more), then clears FillPending().
    void FillCommonCaptions(Translator* translator, std::string_view language,
                            const CommonFillProgress& progress = {});
    // The last translation failure of a fill ("" when none).
    const std::string& LastError() const { return lastError_; }

    // The rows as ApplyCommonValues reads them.
    CommonValueTable ValueTable() const;

private:
    std::string Translate(Translator* translator, const std::string& text, std::string_view language);

    std::vector<CommonParameterRow> rows_;
    bool fillPending_ = false;
    int fillRow_ = 0;
    std::string lastError_;
};

}  // namespace hirelark::model
