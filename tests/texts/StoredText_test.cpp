// The one bridge between stored Windows-1250 texts and QString: what every byte shows as, which typed
// characters are refused and with which message, what is kept exactly, and the approximation of
// recorded peer texts.
#include "texts/StoredText.h"

#include "util/CodePage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hirelark::texts {
namespace {

const QString kRefusalTail = QStringLiteral(
    " cannot be stored: texts are kept in the Windows-1250 code page, which does not hold it.");

struct ShownCase {
    const char* name;
    std::string stored;
    QString shown;
};

TEST(StoredTextTest, StoredBytesShowAsTheirCharactersAndUndefinedBytesAsTheReplacementCharacter) {
    const std::vector<ShownCase> cases = {
        {"empty", "", QString()},
        {"ascii", "Jana, Brno 12", QStringLiteral("Jana, Brno 12")},
        {"czech", "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2", QStringLiteral("Příliš žluťoučký kůň")},
        {"euro and quotes", "\x80 \x84x\x93", QStringLiteral("€ „x“")},
        {"undefined 81", "a\x81z", QStringLiteral("a\uFFFDz")},
        {"undefined 83", "\x83", QStringLiteral("\uFFFD")},
        {"undefined 88", "\x88", QStringLiteral("\uFFFD")},
        {"undefined 90", "\x90", QStringLiteral("\uFFFD")},
        {"undefined 98 twice", "\x98\x98", QStringLiteral("\uFFFD\uFFFD")},
        {"control bytes", std::string("\x07\r\n\0", 4), QString::fromUtf8("\x07\r\n\0", 4)},
    };
    for (const ShownCase& c : cases) {
        EXPECT_EQ(FromStored(c.stored), c.shown) << c.name;
    }
}

// Shown and kept agree on every defined byte; only keeping refuses an undefined one, naming where.
TEST(StoredTextTest, EveryDefinedByteComesBackUnchangedAndKeepingRefusesUndefinedOnes) {
    for (int b = 0; b < 256; ++b) {
        const std::string stored = std::string("ab") + static_cast<char>(b);
        if (b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98) {
            EXPECT_EQ(FromStored(stored), QStringLiteral("ab\uFFFD")) << "byte " << b;
            try {
                FromStoredExact(stored);
                ADD_FAILURE() << "byte " << b << ": kept as U+FFFD";
            } catch (const util::CodePageError& e) {
                EXPECT_EQ(e.offset(), 2u) << "byte " << b;
            }
            continue;
        }
        EXPECT_EQ(FromStoredExact(stored), FromStored(stored)) << "byte " << b;
        EXPECT_EQ(ToStored(FromStored(stored)), stored) << "byte " << b;
    }
}

struct TypedCase {
    const char* name;
    QString typed;
    std::optional<std::string> stored;  // nullopt: refused
    QString refusedCharacter;           // as the message names it
    QString refusedNumber;
};

TEST(StoredTextTest, TypedTextIsStoredOrRefusedWithAMessageNamingTheCharacter) {
    const std::vector<TypedCase> cases = {
        {"czech", QStringLiteral("Nováková, Ústí"), std::string("Nov\xE1kov\xE1, \xDAst\xED"), {}, {}},
        {"euro", QStringLiteral("100 €"), std::string("100 \x80"), {}, {}},
        {"emoji", QStringLiteral("Jana 😀"), std::nullopt, QStringLiteral("😀"), QStringLiteral("1F600")},
        {"chinese", QStringLiteral("漢字"), std::nullopt, QStringLiteral("漢"), QStringLiteral("6F22")},
        {"latin outside the code page", QStringLiteral("Søren"), std::nullopt, QStringLiteral("ø"),
         QStringLiteral("00F8")},
        {"replacement character", QStringLiteral("a\uFFFDb"), std::nullopt, QStringLiteral("\uFFFD"),
         QStringLiteral("FFFD")},
        {"lone surrogate", QString(QChar(0xD83D)), std::nullopt, QStringLiteral("\uFFFD"),
         QStringLiteral("FFFD")},
    };
    for (const TypedCase& c : cases) {
        QString refusal;
        const std::optional<std::string> stored = TryToStored(c.typed, &refusal);
        EXPECT_EQ(stored, c.stored) << c.name;
        if (c.stored) {
            EXPECT_EQ(ToStored(c.typed), *c.stored) << c.name;
            EXPECT_TRUE(RefusalMessage(c.typed).isEmpty()) << c.name;
            continue;
        }
        const QString expected =
            QStringLiteral("The character \"%1\" (U+%2)").arg(c.refusedCharacter, c.refusedNumber) +
            kRefusalTail;
        EXPECT_EQ(refusal, expected) << c.name;
        EXPECT_EQ(RefusalMessage(c.typed), expected) << c.name;
        try {
            ToStored(c.typed);
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const StoredTextRefusal& e) {
            EXPECT_EQ(e.message(), expected) << c.name;
        }
    }
}

TEST(StoredTextTest, RecordedPeerTextsAreApproximatedNeverRefused) {
    EXPECT_EQ(ApproximateStored(QStringLiteral("Not Found")), "Not Found");
    EXPECT_EQ(ApproximateStored(QStringLiteral("Přijato €")), "P\xF8ijato \x80");
    EXPECT_EQ(ApproximateStored(QStringLiteral("a😀b")), "a?b");
}

}  // namespace
}  // namespace hirelark::texts
