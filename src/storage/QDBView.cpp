/*
 * Implements TQDBItem, a TQDB whose records hold typed fields. Field definitions come from
 * attributes whose keys start with "QF."; each record's value stores, for every defined field in
 * that order, a 32-bit length followed by that many bytes. After the base engine moves, deletes,
 * cancels, inserts or refreshes, the overrides reload or clear the field values; posting
 * serializes them and writes them under the key the OnKey handler supplies. Typed getters and
 * setters convert the bytes: 4-byte integers, 1-byte booleans, 10-byte extended reals, and 8-byte
 * doubles counting days from 30 December 1899 with the time of day as the fraction. AsText renders
 * each type, using a small date-time format interpreter and a "#,##0.00"-style number formatter.
 */
#include "storage/QDBView.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "storage/KeyCollation.h"
#include "storage/StorageMessages.h"
#include "util/Coding.h"

namespace hirelark::storage {

namespace {

// Attributes whose keys begin with this hold one field definition each: a type byte, a '.', then
// the field name, which ends at the next '.' if there is one.
constexpr std::string_view kDefinitionPrefix = "QF.";
// AsShortString and AsText cut short-text fields at this many bytes, or at the first NUL if that
// comes sooner.
constexpr size_t kShortTextLimit = 80;

// Central European defaults for the "c", "ddddd", "t" and "tt" tokens.
constexpr std::string_view kShortDate = "d/m/yyyy";
// A '/' in any format prints kDateSeparator and a ':' prints kTimeSeparator, so kShortDate
// actually prints with dots, for example 5.3.2024.
constexpr std::string_view kLongTime = "h:nn:ss";
constexpr std::string_view kShortTime = "h:nn";
constexpr char kDateSeparator = '.';
constexpr char kTimeSeparator = ':';

// Indexed by CivilTime::weekday (0 = Sunday) and by month - 1.
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Raised when a field index is outside 0 .. FieldCount() - 1.
[[noreturn]] void ThrowFieldIndex() {
    throw EQDBFieldError(std::string(msg::kFieldIndex));
}
// Raised for a malformed definition and for a typed getter whose type does not match the field's.
[[noreturn]] void ThrowFieldProblem() {
    throw EQDBFieldError(std::string(msg::kFieldProblem));
}

// Fifteen significant digits, with an exponent where %g chooses one: 0.1 gives "0.1" and 1e20
// gives "1e+20".
std::string NumberText(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

[[noreturn]] void ThrowConvert(double value) {
    throw EQDBConvertError(msg::FormatMessage(msg::kNotValidValue, NumberText(value)));
}

// hasTime is false when the fraction rounds to 0 ms; the 'c' token then omits the time.
struct CivilTime {
    int year, month, day, weekday;  // weekday 0 = Sunday
    int hour, minute, second, millisecond;
    bool hasTime;
};

// Splits a day serial into calendar fields: the whole part is the day, and the absolute fraction
// is the time of day, so -1.25 is day -1 at 06:00:00. Values outside the supported years, NaN and
// infinities throw EQDBConvertError.
CivilTime Decode(double value) {
    // Days 1 January 0001 .. 31 December 9999 relative to 30 December 1899.
    if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0)
        ThrowConvert(value);
    const double whole = std::trunc(value);
    // The result is clamped to 86399999 so that a fraction just below 1 cannot round up to hour
    // 24.
    long long ms = std::llround(std::fabs(value - whole) * 86400000.0);
    if (ms >= 86400000LL)
        ms = 86400000LL - 1;
    // Days from 1970-01-01, then the proleptic Gregorian calendar.
    long long z = static_cast<long long>(whole) - 25569 + 719468;
    // Counts 400-year eras of 146097 days. The epoch is 1 March of year 0, so each leap day falls
    // at the end of its year. The subtraction makes the division round down for negative z. Trace
    // for serial 25569: z = 719468, era = 4, doe = 135080, yoe = 369, doy = 306, mp = 10, which
    // gives day 1, month 1, year 1970.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    CivilTime t{};
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    const long long days1970 = static_cast<long long>(whole) - 25569;
    // C++ % can be negative for days before 1970, so 7 is added before the last % 7. Serial 25569
    // gives 4, a Thursday.
    t.weekday = static_cast<int>(((days1970 % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.millisecond = static_cast<int>(ms % 1000);
    t.hasTime = ms != 0;
    return t;
}

// Zero-pads to width without truncating: Padded(5, 2) gives "05", and Padded(123, 2) gives "123".
std::string Padded(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

// Interprets a format case-insensitively, one run of a letter at a time, for example "dd" or
// "mmmm". Quoted text is copied without quotes, and an unclosed quote copies the rest. The depth
// argument lets c, ddddd and t/tt expand into other formats only at depth 0 and 1. At depth 2, 'c'
// prints as a literal, ddddd prints the day padded to five digits, and 't' prints nothing.
void FormatInto(std::string& out, std::string_view fmt, const CivilTime& t, int depth) {
    bool lastWasHour = false;
    size_t i = 0;
    auto run = [&](char c) {
        size_t n = 0;
        while (i + n < fmt.size() && (fmt[i + n] | 0x20) == c)
            ++n;
        return n;
    };
    while (i < fmt.size()) {
        const char c = fmt[i];
        const char lower = static_cast<char>(c | 0x20);
        // This branch and the '/' and ':' branches continue without resetting lastWasHour, so in
        // "h:mm" the 'mm' still means minutes.
        if (c == '"' || c == '\'') {
            const size_t end = fmt.find(c, i + 1);
            const size_t stop = end == std::string_view::npos ? fmt.size() : end;
            out.append(fmt.substr(i + 1, stop - i - 1));
            i = stop == fmt.size() ? stop : stop + 1;
            continue;
        }
        if (c == '/') {
            out.push_back(kDateSeparator);
            ++i;
            continue;
        }
        if (c == ':') {
            out.push_back(kTimeSeparator);
            ++i;
            continue;
        }
        if (depth < 2 && lower == 'c') {
            FormatInto(out, kShortDate, t, depth + 1);
            if (t.hasTime) {
                out.push_back(' ');
                FormatInto(out, kLongTime, t, depth + 1);
            }
            ++i;
            continue;
        }
        const size_t n = run(lower);
        switch (lower) {
            case 'd':
                if (n >= 5 && depth < 2) {
                    FormatInto(out, kShortDate, t, depth + 1);
                } else if (n == 4) {
                    out += kLongDays[t.weekday];
                } else if (n == 3) {
                    out += kShortDays[t.weekday];
                } else {
                    out += Padded(t.day, static_cast<int>(n));
                }
                break;
            case 'm':
                // An 'm' or 'mm' run right after an hour token, with only quotes, separators or
                // 'c' between them, prints minutes. Trace "hh:mm" at 9:05: it prints "09:05". In
                // "hh mm" the space resets lastWasHour, so 'mm' prints the month.
                if (lastWasHour && n <= 2) {
                    out += Padded(t.minute, static_cast<int>(n));
                } else if (n >= 4) {
                    out += kLongMonths[t.month - 1];
                } else if (n == 3) {
                    out += kShortMonths[t.month - 1];
                } else {
                    out += Padded(t.month, static_cast<int>(n));
                }
                break;
            case 'y':
                // One or two 'y' print the last two digits; three or more print four digits.
                out += n <= 2 ? Padded(t.year % 100, 2) : Padded(t.year, 4);
                break;
            case 'h':
                out += Padded(t.hour, n >= 2 ? 2 : 1);
                break;
            case 'n':
                out += Padded(t.minute, n >= 2 ? 2 : 1);
                break;
            case 's':
                out += Padded(t.second, n >= 2 ? 2 : 1);
                break;
            case 'z':
                out += Padded(t.millisecond, n >= 3 ? 3 : 1);
                break;
            case 't':
                if (depth < 2)
                    FormatInto(out, n >= 2 ? kLongTime : kShortTime, t, depth + 1);
                break;
            // Any other character, for example a space, is copied as it is and cancels an hour
            // before it.
            default:
                out.append(fmt.substr(i, 1));
                i += 1;
                lastWasHour = false;
                continue;
        }
        lastWasHour = lower == 'h';
        i += n;
    }
}

// "#,##0.00"-style formatting: the count of digits after "." (zeros always shown, "#" only when not
// zero), at least as many integer digits as zeros before it, thousands groups when "," appears.
std::string FormatReal(std::string_view fmt, double value) {
    // Only the section before the first ';' is used. Trace "#,##0.00" with -1234.5: minFrac = 2,
    // maxFrac = 2, minInt = 1, "%.2f" gives "1234.50", grouping gives "1,234", and the result is
    // "-1,234.50".
    if (fmt.empty())
        return NumberText(value);
    const size_t semicolon = fmt.find(';');
    if (semicolon != std::string_view::npos)
        fmt = fmt.substr(0, semicolon);
    const size_t dot = fmt.find('.');
    const std::string_view intPart = fmt.substr(0, dot);
    const std::string_view fracPart =
        dot == std::string_view::npos ? std::string_view() : fmt.substr(dot + 1);
    int minFrac = 0, maxFrac = 0, minInt = 0;
    for (char c : fracPart) {
        if (c == '0')
            ++minFrac, ++maxFrac;
        if (c == '#')
            ++maxFrac;
    }
    for (char c : intPart) {
        if (c == '0')
            ++minInt;
    }
    const bool groups = intPart.find(',') != std::string_view::npos;
    if (!std::isfinite(value))
        ThrowConvert(value);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", maxFrac, std::fabs(value));
    std::string digits = buf;
    std::string whole = digits.substr(0, digits.find('.'));
    std::string frac = maxFrac > 0 ? digits.substr(digits.find('.') + 1) : std::string();
    // Trailing zeros beyond the '0' positions are dropped, so "0.##" prints 2.5 as "2.5" and 3 as
    // "3".
    while (static_cast<int>(frac.size()) > minFrac && !frac.empty() && frac.back() == '0')
        frac.pop_back();
    // With no '0' before the dot, a zero integer part disappears: "#.##" prints 0.25 as ".25".
    if (whole == "0" && minInt == 0)
        whole.clear();
    while (static_cast<int>(whole.size()) < minInt)
        whole.insert(whole.begin(), '0');
    if (groups) {
        // Commas are inserted from the right, so positions still to the left do not shift:
        // "1234567" becomes "1,234,567".
        for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3)
            whole.insert(static_cast<size_t>(at), ",");
    }
    // A minus sign is printed only when a nonzero digit is shown, so -0.001 with "0.00" prints
    // "0.00".
    std::string out = (value < 0 && (whole.find_first_not_of("0,") != std::string::npos ||
                                     frac.find_first_not_of('0') != std::string::npos))
                          ? "-"
                          : "";
    out += whole;
    if (!frac.empty())
        out += "." + frac;
    // A format that shows nothing, for example "#" with 0, prints "0".
    if (out.empty() || out == "-")
        out = "0";
    return out;
}

}  // namespace

// Reads a little-endian 80-bit extended value: bytes 0-7 hold the mantissa with an explicit
// integer bit, bytes 8-9 hold a 15-bit exponent biased by 16383 and the sign in the top bit. The
// value is mantissa * 2^(exponent - 16383 - 63); mantissa bits beyond what a double holds are
// lost.
double ExtendedToDouble(const unsigned char bytes[10]) {
    uint64_t mantissa = 0;
    for (int i = 7; i >= 0; --i)
        mantissa = (mantissa << 8) | bytes[i];
    const int exponent = ((bytes[9] & 0x7F) << 8) | bytes[8];
    const bool negative = (bytes[9] & 0x80) != 0;
    double value;
    if (exponent == 0x7FFF) {
        // Shifting out the integer bit tests the fraction bits: an all-ones exponent with no
        // fraction bits is infinity, otherwise NaN.
        value = (mantissa << 1) == 0 ? HUGE_VAL : NAN;
    } else if (exponent == 0 && mantissa == 0) {
        value = 0.0;
    } else {
        value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    }
    return negative ? -value : value;
}

// Inverse of ExtendedToDouble. Trace for 1.0: frexp gives 0.5 * 2^1, so the mantissa is
// 0x8000000000000000 and the exponent is 0x3FFF; bytes 8 and 9 become 0xFF and 0x3F. signbit keeps
// the sign of -0.0, and NaN is written with the top two mantissa bits set.
void DoubleToExtended(double value, unsigned char bytes[10]) {
    std::memset(bytes, 0, 10);
    const bool negative = std::signbit(value);
    value = std::fabs(value);
    int exponent = 0;
    uint64_t mantissa = 0;
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        mantissa = 0xC000000000000000ULL;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        mantissa = 0x8000000000000000ULL;
    } else if (value != 0.0) {
        int e = 0;
        const double m = std::frexp(value, &e);  // value = m * 2^e, 0.5 <= m < 1
        mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
        exponent = e - 1 + 16383;
    }
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(mantissa >> (8 * i));
    bytes[8] = static_cast<unsigned char>(exponent & 0xFF);
    bytes[9] = static_cast<unsigned char>(((exponent >> 8) & 0x7F) | (negative ? 0x80 : 0));
}

std::string FormatDateTime(std::string_view format, double value) {
    const CivilTime t = Decode(value);
    std::string out;
    // An empty format means "c": the short date, plus the long time when the value has one.
    FormatInto(out, format.empty() ? std::string_view("c") : format, t, 0);
    return out;
}

// ---- TQDBItem -------------------------------------------------------------------------------

TQDBItem::TQDBItem() = default;
TQDBItem::~TQDBItem() = default;

// Rebuilds the field list from the definition attributes, in the order ListAttributeKeys gives
// their keys; that order is the layout LoadFields and StoreFields use. Trace "A.Surname.30": type
// 'A', name "Surname". A definition shorter than 2 bytes, or without '.' second, throws, and the
// fields read before it stay in the list.
void TQDBItem::LoadFieldDefinitions() {
    fields_.clear();
    std::vector<std::string> keys;
    ListAttributeKeys(keys, kDefinitionPrefix);
    for (const auto& key : keys) {
        const std::string definition = ReadAttributeString(key);
        if (definition.size() < 2 || definition[1] != '.')
            ThrowFieldProblem();
        std::string name = definition.substr(2);
        if (auto dot = name.find('.'); dot != std::string::npos)
            name.resize(dot);
        TFieldInfo info;
        info.type = static_cast<unsigned char>(definition[0]);
        fields_.emplace_back(std::move(name), std::move(info));
    }
}

// Returns the first match under CompareKeys(..., false), or -1 when no field matches.
int TQDBItem::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (CompareKeys(fields_[i].first, name, false) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

const std::string& TQDBItem::FieldName(int index) const {
    if (index < 0 || index >= FieldCount())
        ThrowFieldIndex();
    return fields_[static_cast<size_t>(index)].first;
}

// Unlike FieldName and Field, an index out of range does not throw here; it gives kFieldInteger.
int TQDBItem::FieldType(int index) const {
    if (index < 0 || index >= FieldCount())
        return kFieldInteger;
    return fields_[static_cast<size_t>(index)].second.type;
}

const TFieldInfo& TQDBItem::Field(int index) const {
    if (index < 0 || index >= FieldCount())
        ThrowFieldIndex();
    return fields_[static_cast<size_t>(index)].second;
}

TFieldInfo& TQDBItem::Field(int index) {
    if (index < 0 || index >= FieldCount())
        ThrowFieldIndex();
    return fields_[static_cast<size_t>(index)].second;
}

// The type byte must match exactly, high bit included, whereas AsText looks only at its low 7
// bits.
const std::string& TQDBItem::TypedBytes(int index, int type) const {
    const TFieldInfo& f = Field(index);
    if (f.type != type)
        ThrowFieldProblem();
    return f.value.bytes();
}

const std::string& TQDBItem::FieldBytes(int index) const {
    return Field(index).value.bytes();
}

void TQDBItem::SetFieldBytes(int index, std::string bytes) {
    Field(index).value.assign(std::move(bytes));
}

// A value that is not exactly 4 bytes, an empty one included, reads as 0. AsReal and AsBoolean
// likewise need exactly 10 and 1 bytes.
int32_t TQDBItem::AsInteger(int index) const {
    const std::string& b = TypedBytes(index, kFieldInteger);
    return b.size() == 4 ? util::DecodeInt32(b.data()) : 0;
}

double TQDBItem::AsReal(int index) const {
    const std::string& b = TypedBytes(index, kFieldReal);
    return b.size() == 10 ? ExtendedToDouble(reinterpret_cast<const unsigned char*>(b.data())) : 0.0;
}

bool TQDBItem::AsBoolean(int index) const {
    const std::string& b = TypedBytes(index, kFieldBoolean);
    return b.size() == 1 && b[0] != 0;
}

namespace {
// Reads the double's bit pattern as two 32-bit halves, the low half first. Any length other than 8
// reads as 0.0.
double DecodeDouble(const std::string& b) {
    if (b.size() != 8)
        return 0.0;
    const uint64_t bits = static_cast<uint64_t>(util::DecodeFixed32(b.data())) |
                          (static_cast<uint64_t>(util::DecodeFixed32(b.data() + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
std::string EncodeDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::string out;
    util::PutFixed32(&out, static_cast<uint32_t>(bits));
    util::PutFixed32(&out, static_cast<uint32_t>(bits >> 32));
    return out;
}
}  // namespace

double TQDBItem::AsDateTime(int index) const {
    return DecodeDouble(TypedBytes(index, kFieldDateTime));
}
double TQDBItem::AsDate(int index) const {
    // AsDate keeps the whole days and AsTime keeps the fraction; for a negative serial the
    // fraction is negative, for example -1.25 gives -0.25.
    return std::trunc(DecodeDouble(TypedBytes(index, kFieldDate)));
}
double TQDBItem::AsTime(int index) const {
    const double v = DecodeDouble(TypedBytes(index, kFieldTime));
    return v - std::trunc(v);
}

std::string TQDBItem::AsShortString(int index) const {
    const std::string& b = TypedBytes(index, kFieldShortText);
    const size_t limit = std::min(b.size(), kShortTextLimit);
    const size_t nul = b.find('\0');
    return b.substr(0, std::min(limit, nul));
}

std::string TQDBItem::AsString(int index) const {
    const std::string& b = TypedBytes(index, kFieldText);
    return b.substr(0, b.find('\0'));
}

// Renders any field by the low 7 bits of its type, with the same length defaults as the typed
// getters; any other type gives "N/A". Real fields use RealFormatStr, and date-time fields use
// DateTimeFormatStr. FormatReal and FormatDateTime throw EQDBConvertError for values they cannot
// render.
std::string TQDBItem::AsText(int index) const {
    const TFieldInfo& f = Field(index);
    const std::string& b = f.value.bytes();
    switch (f.type & 0x7F) {
        case kFieldInteger:
            return std::to_string(b.size() == 4 ? util::DecodeInt32(b.data()) : 0);
        case kFieldReal:
            return FormatReal(
                RealFormatStr,
                b.size() == 10 ? ExtendedToDouble(reinterpret_cast<const unsigned char*>(b.data())) : 0.0);
        case kFieldBoolean:
            return b.size() == 1 && b[0] != 0 ? "TRUE" : "FALSE";
        case kFieldDateTime:
            return FormatDateTime(DateTimeFormatStr, DecodeDouble(b));
        case kFieldDate:
            return FormatDateTime(DateTimeFormatStr, std::trunc(DecodeDouble(b)));
        case kFieldTime: {
            const double v = DecodeDouble(b);
            return FormatDateTime(DateTimeFormatStr, v - std::trunc(v));
        }
        case kFieldShortText:
            return b.substr(0, std::min({b.size(), kShortTextLimit, b.find('\0')}));
        case kFieldText:
            return b.substr(0, b.find('\0'));
        default:
            return "N/A";
    }
}

// The setters check only the index, not the field's type. A date, time or date-time is always
// stored as the 8 bytes SetAsDateTime writes.
void TQDBItem::SetAsInteger(int index, int32_t value) {
    std::string b;
    util::PutInt32(&b, value);
    SetFieldBytes(index, std::move(b));
}

void TQDBItem::SetAsReal(int index, double value) {
    unsigned char b[10];
    DoubleToExtended(value, b);
    SetFieldBytes(index, std::string(reinterpret_cast<const char*>(b), 10));
}

void TQDBItem::SetAsBoolean(int index, bool value) {
    SetFieldBytes(index, std::string(1, value ? '\1' : '\0'));
}

void TQDBItem::SetAsDateTime(int index, double value) {
    SetFieldBytes(index, EncodeDouble(value));
}

// Stored as given: no terminating NUL and no 80-byte cut, even for a short-text field.
void TQDBItem::SetAsString(int index, std::string_view value) {
    SetFieldBytes(index, std::string(value));
}

void TQDBItem::ClearFields() {
    for (auto& [name, info] : fields_)
        info.value.clear();
}

// Leaves the values as they are when there are no records. Otherwise each field takes the next
// length and bytes of the current record's value; a length of 0 or less leaves it empty.
void TQDBItem::LoadFields() {
    if (RecordCount() == 0)
        return;
    ReadRecord(assembly_);
    for (auto& [name, info] : fields_) {
        const int32_t length = assembly_.readInt32();
        info.value.clear();
        if (length > 0)
            info.value.assign(assembly_.read(static_cast<size_t>(length)));
    }
    assembly_.clear();
}

void TQDBItem::StoreFields() {
    assembly_.clear();
    for (const auto& [name, info] : fields_) {
        assembly_.writeInt32(static_cast<int32_t>(info.value.size()));
        assembly_.write(info.value.bytes());
    }
    // Throws EQDBKeyError before any record is written.
    if (!OnKey)
        throw EQDBKeyError(std::string(msg::kNoOnKey));
    TKey key;
    OnKey(*this, key);
    if (FindRecord(key)) {
        ReplaceRecord(assembly_);
    } else {
        // When FindRecord does not find the key and this is an edit rather than an insert, the
        // record current at that point is deleted before the add. The qualified call skips this
        // class's DeleteRecord, whose LoadFields would overwrite assembly_ before AddRecord writes
        // it.
        if (!Inserting() && RecordCount() > 0)
            TQDB::DeleteRecord();
        AddRecord(key, assembly_);
    }
    assembly_.clear();
}

// After the base deletion, the fields show the record that is now current, or are cleared when
// none remains. Does nothing when not Ready.
void TQDBItem::DeleteRecord() {
    if (!Ready())
        return;
    TQDB::DeleteRecord();
    if (RecordCount() > 0) {
        LoadFields();
    } else {
        ClearFields();
    }
}

// Each move reloads the fields from the new current record; when not Ready it does nothing and
// raises no warning.
void TQDBItem::First() {
    if (!Ready())
        return;
    TQDB::First();
    LoadFields();
}

void TQDBItem::Last() {
    if (!Ready())
        return;
    TQDB::Last();
    LoadFields();
}

void TQDBItem::Next() {
    if (!Ready())
        return;
    TQDB::Next();
    LoadFields();
}

void TQDBItem::Prior() {
    if (!Ready())
        return;
    TQDB::Prior();
    LoadFields();
}

// Reloading the stored record discards the field values changed since the edit began.
void TQDBItem::InternalCancel() {
    TQDB::InternalCancel();
    if (Ready())
        LoadFields();
}

void TQDBItem::InternalEdit() {
    TQDB::InternalEdit();
}

void TQDBItem::InternalInsert() {
    TQDB::InternalInsert();
    // A new record starts with every field empty and the definitions kept.
    ClearFields();
}

void TQDBItem::InternalPost() {
    if (!Ready() || !(Editing() || Inserting()))
        return;
    // The fields are written before the base post finishes. When the item is neither editing nor
    // inserting, nothing is stored.
    StoreFields();
    TQDB::InternalPost();
}

void TQDBItem::InternalRefresh() {
    if (Ready())
        LoadFields();
}

}  // namespace hirelark::storage
