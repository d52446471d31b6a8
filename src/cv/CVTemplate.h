// The geometry of the CV document's template: four A4 portrait pages, positions in template units of
// 1/96 inch (0.75 point) measured from the page's top-left corner.
//
// Label cells stand in a left column, value cells in a right one; rows of single-line fields are one
// line high and follow each other 32 units apart; value cells of multi-line fields are taller. The
// title (page 1) and the employment heading (page 2) are centred above both columns. Employer 5's
// block starts at the foot of page 3 and its job description row opens page 4. Separator lines stand
// before employer blocks 2, 4, 5 and 6.
#pragma once

#include <array>

namespace hirelark::cv::layout {

inline constexpr int kPageCount = 4;
inline constexpr double kUnitsPerInch = 96;
inline constexpr double kPointsPerUnit = 72.0 / kUnitsPerInch;
inline constexpr double kPageWidth = 210.0 / 25.4 * kUnitsPerInch;  // A4
inline constexpr double kPageHeight = 297.0 / 25.4 * kUnitsPerInch;

inline constexpr double kLabelLeft = 40;
inline constexpr double kLabelWidth = 300;
inline constexpr double kValueLeft = 348;
inline constexpr double kValueWidth = 360;
inline constexpr double kRight = kValueLeft + kValueWidth;  // right edge of the value column

inline constexpr double kLineCellHeight = 26;  // a single-line row: one 12-point or two 8-point lines
inline constexpr double kRowPitch = 32;
inline constexpr double kHeadingHeight = 40;  // title and employment heading, 24 points

inline constexpr double kTitleTop = 44;               // page 1
inline constexpr double kEmploymentHeadingTop = 220;  // page 2

inline constexpr double kHeadingPointSize = 24;
inline constexpr double kCellPointSize = 12;
inline constexpr double kSmallestPointSize = 8;
inline constexpr double kPointSizeStep = 0.5;

// Space between a cell's frame and its text, template units.
inline constexpr double kCellPaddingX = 2;
inline constexpr double kCellPaddingY = 1;

struct RowPlace {
    int page;
    double top;
    double height;  // of the value cell (and of the label cell beside it)
};

// The personal rows, in field order.
inline constexpr std::array<RowPlace, 11> kPersonalRows = {{
    {0, 96, kLineCellHeight},    // name
    {0, 128, 120},               // address
    {0, 259, kLineCellHeight},   // date of birth
    {0, 291, kLineCellHeight},   // nationality
    {0, 323, kLineCellHeight},   // availability / notice period
    {0, 355, 200},               // education
    {0, 566, 224},               // technical skills
    {0, 801, 188},               // experience summary
    {0, 1000, kLineCellHeight},  // locations considered
    {1, 44, kLineCellHeight},    // key describing words
    {1, 76, 120},                // hobbies and interests
}};

inline constexpr double kJobDescriptionHeight = 172;

// Where each employer block's first row stands; the job description row of employer 5 is on the next
// page (kEmployer5JobDescriptionTop).
struct BlockPlace {
    int page;
    double top;
    double separatorY;  // < 0: the block has no separator
};

inline constexpr std::array<BlockPlace, 6> kEmployerBlocks = {{
    {1, 276, -1},
    {1, 636, 624},
    {2, 44, -1},
    {2, 412, 396},
    {2, 804, 776},
    {3, 256, 240},
}};

inline constexpr double kEmployer5JobDescriptionTop = 48;  // page 4

}  // namespace hirelark::cv::layout
