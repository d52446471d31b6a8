// Fixed texts of the submission engine: keywords of the agency header, the multipart layout, the
// media-type fallback, the job's own relocation trigger, mail header beginnings, the HTML letter's
// frame, the report's built-in phrases and file names. Kept in plain in this one header; every
// writer and reader of these texts takes them from here.
#pragma once

#include <array>
#include <string_view>

namespace hirelark::submit::constants {

// Header line 1 value that asks for a POST with a body ("Get" asks for a GET).
inline constexpr std::string_view kGetMethod = "Get";
inline constexpr std::string_view kPostKeyword = "Post";
// An action address containing this word is a mail address; the recipient starts after "mailto:".
inline constexpr std::string_view kMailScheme = "mailto";

// Multipart boundary line (40 characters, begins with the two hyphens of a delimiter).
inline constexpr std::string_view kBoundaryLine = "--HirelarkFormBoundary3f9c2a7e5b1d08c46e";
static_assert(kBoundaryLine.size() == 40);
// Media type and parameter name of a multipart post; the boundary follows directly.
inline constexpr std::string_view kMultipartContentType = "multipart/form-data; boundary=";
inline constexpr std::string_view kUrlEncodedContentType = "application/x-www-form-urlencoded";
inline constexpr std::string_view kContentDisposition = "Content-Disposition: form-data; name=\"";
inline constexpr std::string_view kFileNameOpener = "\"; filename=\"";
inline constexpr std::string_view kContentTypeHeader = "Content-Type: ";
// Media type of an upload whose extension is not in the table.
inline constexpr std::string_view kFallbackType = "application";
inline constexpr std::string_view kFallbackSubtype = "octet-stream";

// Client defaults that reach the servers.
inline constexpr std::string_view kAcceptHeader = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
inline constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; ICS)";
// Name of the one extra request header whose value comes from the agency (header line 38).
inline constexpr std::string_view kExtraHeaderName = "Referer";
// A 301/302 answer carrying this header line is followed by the job itself, as a GET.
inline constexpr std::string_view kJobRelocationHeaderLine = "Connection: close";
// Relocations the client follows by itself before giving the answer as it is.
inline constexpr int kMaxClientRelocations = 10;

// Default character set of agency e-mails when the header has no line 33.
inline constexpr std::string_view kDefaultCharset = "iso-8859-2";
// Character sets of agency e-mails, by number. Names are compared without regard to letter case;
// an unknown or empty name means UTF-8, which holds every letter (the ISO sets alone would strip
// the accents of letters they lack).
inline constexpr std::array<std::string_view, 15> kCharsetNames = {
    "iso-8859-1",  "iso-8859-2",  "iso-8859-3",  "iso-8859-4",  "iso-8859-5",
    "iso-8859-6",  "iso-8859-7",  "iso-8859-8",  "iso-8859-9",  "iso-8859-10",
    "iso-8859-13", "iso-8859-14", "iso-8859-15", "utf-8",       "windows-1250"};
inline constexpr int kUtf8CharsetCode = 13;
// The code page of every stored text.
inline constexpr std::string_view kStoredCharset = "WINDOWS-1250";

// Mail.
inline constexpr std::string_view kMailer = "Hirelark submission engine 1.0";
inline constexpr std::string_view kHtmlMultipartSubtype = "mixed";
// Confirmation header beginnings, each followed by the confirmation address; the first one encloses
// the address in angle brackets.
inline constexpr std::array<std::string_view, 7> kConfirmationHeaders = {"Reply-To: <",
                                                                         "Disposition-Notification-To: ",
                                                                         "Generate-Delivery-Report: ",
                                                                         "Return-Receipt-To: ",
                                                                         "Read-Receipt-To: ",
                                                                         "X-Confirm-Reading-To: ",
                                                                         "Errors-To: "};
// The HTML letter's frame; the charset line is followed by the character set and "\">".
inline constexpr std::array<std::string_view, 7> kHtmlPrologue = {
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">",
    "<HTML><HEAD>",
    "<META http-equiv=\"Content-Type\" content=\"text/html; charset=",
    "</HEAD><BODY>",
    "<DIV>",
    "<FONT face=\"Arial\">",
    "<!-- written by the Hirelark engine -->"};
inline constexpr std::string_view kHtmlParagraphStart = "<P>";
inline constexpr std::string_view kHtmlParagraphEnd = "</P>";
inline constexpr std::string_view kHtmlEpilogue = "</FONT></DIV></BODY></HTML>";

// Report: built-in phrases (used when the text database lacks the keyed phrase) and their keys.
inline constexpr std::array<std::string_view, 8> kReportPhrases = {"Submission to ",
                                                                   "Date",
                                                                   "Time",
                                                                   "Parameters",
                                                                   "CV",
                                                                   "The CV has been successfully sent to ",
                                                                   "The submission to ",
                                                                   " has failed. Cause:"};
inline constexpr std::array<std::string_view, 8> kReportPhraseKeys = {
    "SubmissionReport.Heading.",  "SubmissionReport.Date.",    "SubmissionReport.Time.",
    "SubmissionReport.Fields.",   "SubmissionReport.Result.",  "SubmissionReport.Success.",
    "SubmissionReport.Failure1.", "SubmissionReport.Failure2."};
// File names inside an agency's report folder.
inline constexpr std::string_view kReportFileName = "report.txt";
inline constexpr std::string_view kAnswerFileName = "server_answer.html";

}  // namespace hirelark::submit::constants
