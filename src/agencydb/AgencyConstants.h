// The fixed texts of agency databases and their companion files: attribute keys, prefixes and
// markers, header labels and fixed header lines, the details page-control name, the dictionary's
// whole-text key, the window caption parts, the clean-up mask and the built-in passwords and cipher
// key text.
//
// These are the values written into and read from every agency database, so they must never change
// once databases exist. Each constant's length is fixed by the format (checked below at compile
// time). Passwords and the cipher key are only the defaults of installation settings
// (AgencyDatabaseSettings); code must take them from the settings, not from here.
//
// Byte layouts: docs/formats/agency-database.md.
#pragma once

#include <string_view>

namespace hirelark::model {

// ---- Attributes of an agency database ---------------------------------------------------------

// Companion files. Only the name part of the value is used, joined to the database's folder.
inline constexpr std::string_view kDetailsFileKey = "HL.Detail.File";           // 14
inline constexpr std::string_view kDictionaryFileKey = "HL.Dict.File";          // 12
inline constexpr std::string_view kLanguageListFileKey = "HL.Languages.Table";  // 18

// The three parts of the enciphered identity name, joined in the order second, third, first.
inline constexpr std::string_view kIdentityKey1 = "HID1";  // 4
inline constexpr std::string_view kIdentityKey2 = "HID2";  // 4
inline constexpr std::string_view kIdentityKey3 = "HID3";  // 4

// Common-parameter definition chunks: prefix followed by 1, 2, 3, ...
inline constexpr std::string_view kDefinitionsPrefix = "HL.CPDefs.";  // 10
// A chunk is closed once it grows past this many characters.
inline constexpr size_t kDefinitionChunkLimit = 220;

// Shared texts that header lines 13, 16, 17 and 18 may refer to: marker followed by a number. The
// markers end in a non-digit so that the number after them is the key's whole trailing number.
inline constexpr std::string_view kSharedTextMarker13 = "RCA#";  // 4
inline constexpr std::string_view kSharedTextMarker16 = "RCB#";  // 4
inline constexpr std::string_view kSharedTextMarker17 = "MSG#";  // 4
inline constexpr std::string_view kSharedTextMarker18 = "SBJ#";  // 4
inline constexpr std::string_view kSharedTextMarkers[4] = {kSharedTextMarker13, kSharedTextMarker16,
                                                           kSharedTextMarker17, kSharedTextMarker18};

// Tree pages: prefix followed by the page index. Tree items: tree name, char 7, marker, item index.
inline constexpr std::string_view kTreePagePrefix = "Tree#";      // 5
inline constexpr std::string_view kTreeItemMarker = "TreeItem#";  // 9

// Change list of a newer edition: prefix followed by 1, 2, 3, ...; record keys joined by char 7.
inline constexpr std::string_view kChangeListPrefix = "CS";

// ---- Trees and window texts -------------------------------------------------------------------

// Name of the agency tree (the first page). The category cascade is also skipped for "Tree1".
inline constexpr std::string_view kAgencyTreeName = "Tree1";  // 5
inline constexpr std::string_view kCascadeFreeTreeName = "Tree1";
// Text-database key (followed by the stored language code) of the agency tree's caption, and the
// built-in caption used when the text database lacks it.
inline constexpr std::string_view kAgencyTreeCaptionKey = "HL.MainWindow.AgencyTab";  // 23
inline constexpr std::string_view kAgencyTreeCaption = "Agencies (A-Z)";              // 14

inline constexpr std::string_view kProgramTitle = "Hirelark";
inline constexpr std::string_view kCaptionPrefix = "Hirelark 1.0 - ";  // 15

// ---- Header lines of agency records -----------------------------------------------------------

inline constexpr std::string_view kCheckedLine = "Submit : 1";    // 10, header line 7
inline constexpr std::string_view kUncheckedLine = "Submit : 0";  // 10, header line 7
// Labels written by the recipient chooser and the forms the lines have when they hold no value.
inline constexpr std::string_view kLine9Label = "E-mail : ";       // 9
inline constexpr std::string_view kLine9Empty = "E-mail :";        // 8
inline constexpr std::string_view kLine13Label = "Department : ";  // 13
inline constexpr std::string_view kLine13Empty = "Department : ";  // 13
inline constexpr std::string_view kLine16Label = "Section : ";     // 10
inline constexpr std::string_view kLine16Empty = "Section : ";     // 10

// Numbers of the header lines with a fixed meaning.
enum HeaderLine : int {
    kLineFormAddress = 0,
    kLineMethod = 1,
    kLineSubjectName = 2,
    kLineOwnerForm = 4,
    kLineChecked = 7,
    kLineRecipientAddress = 9,
    kLineBefore13 = 12,
    kLineRecipientValue13 = 13,
    kLineAfter13 = 14,
    kLineRecipientValue16 = 16,
    kLineMessage = 17,
    kLineSubject = 18,
    kLineRecipientBlockSize = 21,
    kLineActiveRecipient = 32,
    kLineRegistrationWay = 34,
    kLineLanguages = 35,
    kLineWantsPhoto = 40,
};

// The shared-text marker of header line 13, 16, 17 or 18; empty for any other line.
constexpr std::string_view SharedTextMarker(int line) {
    switch (line) {
        case kLineRecipientValue13:
            return kSharedTextMarker13;
        case kLineRecipientValue16:
            return kSharedTextMarker16;
        case kLineMessage:
            return kSharedTextMarker17;
        case kLineSubject:
            return kSharedTextMarker18;
        default:
            return {};
    }
}

// ---- Details database -------------------------------------------------------------------------

// Name of the root page-control node of every details record.
inline constexpr std::string_view kDetailsPageControlName = "PageControl4";  // 12

// ---- Dictionary -------------------------------------------------------------------------------

// A word beginning with this prefix replaces the translation built so far by the translation of the
// record under kWholeTextKey (when the dictionary has one).
inline constexpr std::string_view kWholeTextPrefix = "$ReplaceFullText::";  // 18
inline constexpr std::string_view kWholeTextKey = "$FullTextReplaced.";     // 18

// ---- Clean-up ---------------------------------------------------------------------------------

// Leftovers of our own storage engine in a database folder: the container rebuild's temporary
// files, "QDD" followed by six letters or digits. Closing a database deletes regular files of the
// folder itself (not its subfolders, never through symbolic links) that match this mask AND have
// exactly that shape (kLeftoverPrefix + kLeftoverRandomLength letters or digits).
inline constexpr std::string_view kLeftoverMask = "QDD??*";  // 6
inline constexpr std::string_view kLeftoverPrefix = "QDD";
inline constexpr size_t kLeftoverRandomLength = 6;

// ---- Built-in defaults of installation settings ----------------------------------------------

inline constexpr std::string_view kDefaultDatabasePassword = "HlMfd#01";   // 8
inline constexpr std::string_view kDefaultCompanionPassword = "HlCmp#01";  // 8
inline constexpr std::string_view kDefaultIdentityKeyText = "HlIdnt01";    // 8

// ---- Lengths fixed by the format --------------------------------------------------------------

static_assert(kDetailsFileKey.size() == 14);
static_assert(kDictionaryFileKey.size() == 12);
static_assert(kLanguageListFileKey.size() == 18);
static_assert(kIdentityKey1.size() == 4 && kIdentityKey2.size() == 4 && kIdentityKey3.size() == 4);
static_assert(kDefinitionsPrefix.size() == 10);
static_assert(kSharedTextMarker13.size() == 4 && kSharedTextMarker16.size() == 4 &&
              kSharedTextMarker17.size() == 4 && kSharedTextMarker18.size() == 4);
static_assert(kTreePagePrefix.size() == 5);
static_assert(kTreeItemMarker.size() == 9);
static_assert(kAgencyTreeName.size() == 5);
static_assert(kAgencyTreeCaptionKey.size() == 23);
static_assert(kAgencyTreeCaption.size() == 14);
static_assert(kCaptionPrefix.size() == 15);
static_assert(kCheckedLine.size() == 10 && kUncheckedLine.size() == 10);
static_assert(kLine9Label.size() == 9 && kLine9Empty.size() == 8);
static_assert(kLine13Label.size() == 13 && kLine13Empty.size() == 13);
static_assert(kLine16Label.size() == 10 && kLine16Empty.size() == 10);
static_assert(kDetailsPageControlName.size() == 12);
static_assert(kWholeTextPrefix.size() == 18 && kWholeTextKey.size() == 18);
static_assert(kLeftoverMask.size() == 6);
static_assert(kDefaultDatabasePassword.size() == 8 && kDefaultCompanionPassword.size() == 8);
static_assert(kDefaultIdentityKeyText.size() == 8);

}  // namespace hirelark::model
