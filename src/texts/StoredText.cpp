/*
 * Converts between QString and the Windows-1250 byte strings of the core by way of UTF-8, handing
 * the byte work to util. Showing uses the lossy decoder and exact keeping uses the strict one.
 * Storing first rejects unpaired surrogates, then runs the strict encoder and turns its
 * CodePageError into a refusal whose message names the first offending character, with U+FFFD
 * standing in for faults that carry no character.
 */
#include "texts/StoredText.h"

#include "util/CharsetConversion.h"
#include "util/CodePage.h"

namespace hirelark::texts {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// Hex is upper case and padded to at least four digits: U+E9 reads "00E9", while U+1F600 stays
// "1F600".
QString Message(char32_t codePoint) {
    const QString shown = QString::fromUcs4(&codePoint, 1);
    const QString number =
        QString::number(static_cast<uint>(codePoint), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QStringLiteral(
               "The character \"%1\" (U+%2) cannot be stored: texts are kept in the Windows-1250 "
               "code page, which does not hold it.")
        .arg(shown, number);
}

// Qt writes an unpaired surrogate into UTF-8 as "?", which would then be stored as if typed: such a
// text is refused here, as U+FFFD, before it is converted.
bool HasUnpairedSurrogate(const QString& text) {
    // A high surrogate followed by a low one is a pair, and both units are skipped; a lone low
    // surrogate, or a high one at the end or before a non-low unit, is unpaired: "a" followed by
    // U+D83D is refused.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString FromStored(std::string_view bytes) {
    // Undefined bytes arrive here as U+FFFD instead of raising CodePageError.
    const std::string utf8 = util::AnsiToUtf8Lossy(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString FromStoredExact(std::string_view bytes) {
    const std::string utf8 = util::AnsiToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<std::string> TryToStored(const QString& text, QString* refusal) {
    if (HasUnpairedSurrogate(text)) {
        if (refusal != nullptr) {
            *refusal = Message(kReplacementCharacter);
        }
        return std::nullopt;
    }
    const QByteArray utf8 = text.toUtf8();
    try {
        return util::Utf8ToAnsi(View(utf8));
    } catch (const util::CodePageError& e) {
        if (refusal != nullptr) {
            // kNoCodePoint means the input bytes themselves were at fault, so the message names
            // U+FFFD rather than a value that is no character.
            const char32_t cp =
                e.codePoint() == util::CodePageError::kNoCodePoint ? kReplacementCharacter : e.codePoint();
            *refusal = Message(cp);
        }
        return std::nullopt;
    }
}

std::string ToStored(const QString& text) {
    if (HasUnpairedSurrogate(text)) {
        throw StoredTextRefusal(Message(kReplacementCharacter), kReplacementCharacter);
    }
    const QByteArray utf8 = text.toUtf8();
    try {
        return util::Utf8ToAnsi(View(utf8));
    } catch (const util::CodePageError& e) {
        const char32_t cp =
            e.codePoint() == util::CodePageError::kNoCodePoint ? kReplacementCharacter : e.codePoint();
        throw StoredTextRefusal(Message(cp), cp);
    }
}

QString RefusalMessage(const QString& text) {
    QString refusal;
    // The refusal is filled only on failure, so a storable text yields an empty QString.
    return TryToStored(text, &refusal) ? QString() : refusal;
}

std::string ApproximateStored(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return util::Utf8ToAnsiApproximate(View(utf8));
}

}  // namespace hirelark::texts
