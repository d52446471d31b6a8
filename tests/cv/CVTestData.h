// CVs for the tests: every field different, Czech letters in Windows-1250, multi-line fields with
// CR LF line breaks.
#pragma once

#include <string>

#include "cv/CVFields.h"
#include "util/CodePage.h"

namespace hirelark::cv::testing {

// Windows-1250 bytes of a UTF-8 literal.
inline std::string Ansi(const std::string& utf8) {
    return util::Utf8ToAnsi(utf8);
}

// A full CV whose 47 values all differ (each names its field), with Czech letters, and two lines in
// every multi-line field.
inline CVData DistinctCV() {
    CVData data;
    for (int i = 0; i < kCVFieldCount; ++i) {
        const std::string control(kCVFields[i].control);
        data.at(i) = Ansi("Žluťoučký " + control);
        if (kCVFields[i].kind == FieldKind::MultiLine)
            data.at(i) += Ansi("\r\ndruhý řádek " + control);
    }
    return data;
}

// A value that tests what a field of the kind must hold: all Czech letters and, for multi-line
// fields, several lines including an empty one.
inline std::string InterestingValue(FieldKind kind) {
    const std::string czech = Ansi("Příliš žluťoučký kůň úpěl ďábelské ódy – ĚŠČŘŽÝÁÍÉÚŮ ©");
    if (kind == FieldKind::SingleLine)
        return czech;
    return czech + "\r\n\r\n" + Ansi("třetí řádek\tse záložkou") + "\r\n";
}

}  // namespace hirelark::cv::testing
