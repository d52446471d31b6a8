// Typed-field records: definitions, typed reads, text forms, storing and navigation.
#include <gtest/gtest.h>

#include "StorageTestUtil.h"
#include "storage/QDBView.h"
#include "util/Coding.h"

namespace hirelark::storage {
namespace {

// Exercises a record file whose fields are declared by attributes QF.1, QF.2 and so on, each value
// holding a type byte, a "." and the field name; LoadFieldDefinitions turns these into indexed,
// typed fields. Rows are written with Insert, typed setters addressed by field index, and Post,
// which files the row under the key the OnKey handler derives. They are read back through First,
// Next and the typed or text getters. The fixture builds one six-field file and adds rows to it,
// while several tests set raw field bytes directly to reach edge cases.
class TypedFieldTest : public test::ScratchFolder {
protected:
    // A language-list-like file: fields Code (short text), Name (text), Id (integer), and a few more.
    void MakeFile(TQDBItem& q) {
        q.SetFileName(Path("lang.qdb"));
        q.WriteAttributeString("QF.1", std::string("\x06.Code"));
        // Text after the name's closing "." is ignored, as FieldName(1) returning "Name" shows.
        q.WriteAttributeString("QF.2", std::string("\x07.Name.anything after"));
        q.WriteAttributeString("QF.3", std::string("\x01.Id"));
        q.WriteAttributeString("QF.4", std::string("\x04.Active"));
        q.WriteAttributeString("QF.5", std::string("\x03.Rate"));
        q.WriteAttributeString("QF.6", std::string("\x05.When"));
        q.LoadFieldDefinitions();
        // Post needs this handler; keying by the Code field orders records by code, so "cs" comes
        // before "en" when read back.
        q.OnKey = [](TQDBItem& item, TKey& key) { key = item.AsShortString(0); };
    }
    // Fills the six fields by index with values derived from id: the boolean is true for odd ids,
    // the real is id times 1.5, and the date-time is 45000.5 plus id, whose .5 reads as 12:00:00.
    void AddRow(TQDBItem& q, const std::string& code, const std::string& name, int id) {
        q.Insert();
        q.SetAsString(0, code);
        q.SetAsString(1, name);
        q.SetAsInteger(2, id);
        q.SetAsBoolean(3, id % 2 == 1);
        q.SetAsReal(4, id * 1.5);
        q.SetAsDateTime(5, 45000.5 + id);
        q.Post();
    }
};

TEST_F(TypedFieldTest, DefinitionsGiveNamesTypesAndOrder) {
    TQDBItem q;
    MakeFile(q);
    ASSERT_EQ(q.FieldCount(), 6);
    EXPECT_EQ(q.FieldName(1), "Name");
    EXPECT_EQ(q.FieldType(1), kFieldText);
    // Lookup by name ignores case.
    EXPECT_EQ(q.FieldIndex("NAME"), 1);
    EXPECT_EQ(q.FieldIndex("missing"), -1);
    // An index past the last field reports type 1 instead of throwing.
    EXPECT_EQ(q.FieldType(99), 1);
}

TEST_F(TypedFieldTest, StoredRowsReadBackThroughNavigation) {
    {
        TQDBItem q;
        MakeFile(q);
        AddRow(q, "en", "English", 1);
        AddRow(q, "cs", "Czech", 2);
    }
    // A fresh object reopens the file written by the destroyed one above and reads the field
    // definitions back from the file's attributes.
    TQDBItem q;
    q.SetFileName(Path("lang.qdb"));
    q.LoadFieldDefinitions();
    q.First();
    ASSERT_EQ(q.RecordCount(), 2);
    // First lands on "cs", the smaller key, although "en" was stored first; its id 2 gives FALSE,
    // and 2 × 1.5 = 3 is written without a decimal part.
    EXPECT_EQ(q.AsText(0), "cs");
    EXPECT_EQ(q.AsText(1), "Czech");
    EXPECT_EQ(q.AsText(2), "2");
    EXPECT_EQ(q.AsText(3), "FALSE");
    EXPECT_EQ(q.AsText(4), "3");
    EXPECT_DOUBLE_EQ(q.AsReal(4), 3.0);
    EXPECT_EQ(q.AsText(5), "17.3.2023 12:00:00");  // 45002.5
    q.Next();
    EXPECT_EQ(q.AsString(1), "English");
    EXPECT_TRUE(q.AsBoolean(3));
    EXPECT_EQ(q.AsInteger(2), 1);
}

TEST_F(TypedFieldTest, EditUnderANewKeyReplacesTheRecord) {
    TQDBItem q;
    MakeFile(q);
    AddRow(q, "en", "English", 1);
    q.First();
    q.Edit();
    // Changing the key field of the edited record makes Post store it under "eng" and remove the
    // "en" record, so the count stays at one.
    q.SetAsString(0, "eng");
    q.Post();
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.CurrentKey(), "eng");
    EXPECT_FALSE(q.Editing());
}

TEST_F(TypedFieldTest, ErrorsOfFieldsAndKeys) {
    TQDBItem q;
    q.SetFileName(Path("none.qdb"));
    q.LoadFieldDefinitions();
    try {
        // No field is defined yet, so index 0 is out of range.
        q.AsText(0);
        FAIL();
    } catch (const EQDBFieldError& e) {
        EXPECT_STREQ(e.what(), "index doesn't correspond to a field");
    }
    q.WriteAttributeString("QF.1",
                           "\x07"
                           "Name");  // no "." second
    try {
        q.LoadFieldDefinitions();
        FAIL();
    } catch (const EQDBFieldError& e) {
        EXPECT_STREQ(e.what(), "problem with fields");
    }
    q.DeleteAttribute("QF.1");
    q.WriteAttributeString("QF.1", "\x01.N");
    q.LoadFieldDefinitions();
    // Reading an integer field as a string is refused.
    EXPECT_THROW(q.AsString(0), EQDBFieldError);
    q.SetFieldBytes(0, "abc");  // integer stored with 3 bytes
    // The read gives 0 rather than an error when the stored bytes cannot form an integer.
    EXPECT_EQ(q.AsInteger(0), 0);
    q.Insert();
    try {
        // Without an OnKey handler nothing can be stored, so Post throws.
        q.Post();
        FAIL();
    } catch (const EQDBKeyError& e) {
        EXPECT_STREQ(e.what(), "Cannot store data unless an OnKey handler is assigned");
    }
}

TEST_F(TypedFieldTest, ShortTextReadsAtMostEightyBytesAndNeverPastItsLength) {
    TQDBItem q;
    q.SetFileName(Path("s.qdb"));
    q.WriteAttributeString("QF.1", "\x06.S");
    q.LoadFieldDefinitions();
    q.SetFieldBytes(0, std::string(100, 'x'));
    // 100 stored bytes are cut to 80.
    EXPECT_EQ(q.AsShortString(0).size(), 80u);
    q.SetFieldBytes(0, "ab");
    EXPECT_EQ(q.AsShortString(0), "ab");
    q.SetFieldBytes(0, std::string("a\0b", 3));
    // AsText stops at the first NUL byte, leaving "a".
    EXPECT_EQ(q.AsText(0), "a");
}

TEST_F(TypedFieldTest, RecordCutShortIsAStreamError) {
    TQDBItem q;
    q.SetFileName(Path("cut.qdb"));
    q.WriteAttributeString("QF.1", "\x07.A");
    q.WriteAttributeString("QF.2", "\x07.B");
    util::MemoryStream value;
    // The record is built as a 32-bit length before each field's bytes: A gets the length 2 and
    // then "ab".
    value.writeInt32(2);
    value.write("ab");
    value.writeInt32(50);  // B claims 50 bytes that are not there
    q.AddRecord("k", value);
    q.LoadFieldDefinitions();
    // The record is read on First, which runs out of bytes while reading B's 50.
    EXPECT_THROW(q.First(), util::StreamError);
}

TEST_F(TypedFieldTest, NavigationWithoutAFileDoesNothing) {
    TQDBItem q;
    // With no file name set, navigation and deletion return without throwing.
    EXPECT_NO_THROW(q.First());
    EXPECT_NO_THROW(q.Next());
    EXPECT_NO_THROW(q.Last());
    EXPECT_NO_THROW(q.Prior());
    EXPECT_NO_THROW(q.DeleteRecord());
}

TEST(TypedFieldFormats, ExtendedRealsAndDateFormats) {
    // Very large and very small magnitudes, and negative values, come back unchanged after a round
    // trip through the 10-byte extended form.
    for (double v : {0.0, 1.0, -2.5, 3.141592653589793, 1e300, -1e-300}) {
        unsigned char b[10];
        DoubleToExtended(v, b);
        EXPECT_EQ(ExtendedToDouble(b), v);
    }
    // 1.0 as 80-bit extended: mantissa 8000000000000000, exponent 3FFF.
    const unsigned char one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
    EXPECT_EQ(ExtendedToDouble(one), 1.0);
    // 2.0 has no fraction, and "c" prints it as a date without a time part.
    EXPECT_EQ(FormatDateTime("c", 2.0), "1.1.1900");
    // A fraction of .75 of a day is 18 hours.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", 36526.75), "2000-01-01 18:00:00.000");
    // A fraction of .25 is 6 hours, printed as 6:00 because "h" is not padded; the quoted word is
    // copied as it is.
    EXPECT_EQ(FormatDateTime("dddd d mmmm 'at' h:mm", 36526.25), "Saturday 1 January at 6:00");
    // A value this far out of range throws instead of printing.
    EXPECT_THROW(FormatDateTime("c", 1e12), EQDBConvertError);
}

}  // namespace
}  // namespace hirelark::storage
