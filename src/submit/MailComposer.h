// Pieces of the agency e-mails: the encoding test, character set numbers, header texts as RFC 2047
// encoded words, a quoted-printable body encoder, and the message description that SmtpClient sends.
//
// Texts come in as Windows-1250 bytes and are converted with iconv into the mail's character set.
// The multipart letters are composed by libcurl's MIME API (Base64 and quoted-printable part
// encoders); the single-part form e-mail is written here, its body through QuotedPrintable.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hirelark::submit {

// True when the text holds a byte 0 to 31 or 128 to 255, or one of " ( ) , . / : ; < = > ? @ [ \ ] _.
bool NeedsEncoding(std::string_view text);

// The row of `charset` in the table of known character sets (letter case ignored); an unknown or
// empty name gives the row of UTF-8.
int CharsetCode(std::string_view charset);
std::string_view CharsetName(int code);
// True when `charset` names a row of the table (letter case ignored).
bool IsKnownCharset(std::string_view charset);

// Quoted-printable (RFC 2045) of `bytes`: CR LF pairs stay line breaks, other bytes outside 33-126
// (and "=") become =XX, blanks and tabs before a line break are encoded, lines are broken softly
// so that none exceeds 76 characters.
std::string QuotedPrintable(std::string_view bytes);

// `text` (Windows-1250) as RFC 2047 encoded words in the character set with number `code`:
// "=?name?Q?...?=", blanks as =20, every byte other than letters, digits and ! * + - / as =XX, each
// word at most 75 characters, words joined by CR LF and a blank (folding).
std::string EncodedWords(std::string_view text, int code);

// A header text ready for a header line: an empty text becomes `defaultText`; a text holding "$"
// is translated (twice when the first result still holds one); a text that needs encoding becomes
// encoded words, otherwise it stays as it is.
std::string PrepareHeaderText(std::string text, int code, const std::string& defaultText,
                              const std::function<std::string(const std::string&)>& translate);

// An address that can stand in a header and in the envelope: printable ASCII without blanks,
// angle brackets, quotes, commas, semicolons or backslashes, with an "@" that is neither first
// nor last.
bool IsSafeAddress(std::string_view address);

// The greeting name for a mail server: the part of the host after its first ".", or the host when
// it has none; "" when that gives no domain name (an IP address such as 127.0.0.1 gives "0.0.1"):
// the session then greets with an address literal of its own end (SmtpClient).
std::string GreetingName(std::string_view host);
// True for a domain name: dot-separated labels of letters, digits and inner hyphens, 1 to 63
// characters each, the last one holding a letter.
bool IsDomainName(std::string_view name);

struct MailPart {
    std::string contentType;  // e.g. "text/html; charset=iso-8859-2"
    std::string encoder;      // "quoted-printable", "base64" or "7bit"
    bool inlineText = false;  // Content-Disposition: inline
    std::string fileName;     // attachment name (header-safe ASCII or an encoded word)
    std::string data;         // the bytes before transfer encoding
};

// What SmtpClient sends: the envelope and either a complete message (`raw`) or top-level header
// lines and parts for a multipart/mixed message composed by libcurl.
struct MailMessage {
    std::string envelopeFrom;
    std::string envelopeTo;
    std::vector<std::string> headers;  // "Name: value" without line breaks (folded words excepted)
    std::string raw;                   // when not empty: the whole message, CR LF line ends
    std::vector<MailPart> parts;
};

// The name part of a path, made header-safe: plain printable ASCII stays; anything else becomes a
// UTF-8 Base64 encoded word; control characters become "_".
std::string AttachmentName(std::string_view storedPath);

// Date header value for now (RFC 5322).
std::string MailDateNow();

}  // namespace hirelark::submit
