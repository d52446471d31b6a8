// SubmitSettings: the options a submission job reads when it starts (sender, mail server, proxy,
// attachments, report switches). A plain value the options layer fills; the job copies it, so a
// change in the options affects only jobs started afterwards.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace hirelark::submit {

// Polite pacing towards the agencies' servers (Pacer.h). The defaults are for real agencies; the
// demo, the tests and the benchmarks switch it off or set the limits they need.
struct PacingSettings {
    bool enabled = true;
    int perHost = 2;          // web jobs at once per host
    int hostGapMs = 1000;     // between two web jobs starting at one host
    int mailsPerMinute = 30;  // mail sessions started per minute through one SMTP server
    // An answer 429 or 503 with a Retry-After of at most this many seconds is sent again once,
    // after that time (the server says it did not process the request). Anything else is never
    // sent again: a second request can register twice.
    int maxRetryAfterSeconds = 120;
};

struct SubmitSettings {
    // Sender and letter (options SubmitName, Edit1, Message, Subject).
    std::string senderName;
    std::string senderAddress;
    std::string defaultMessage;
    std::string defaultSubject;            // options Subject: CV letter subject when the agency has none
    std::string defaultHeaderSubject;      // the program language's default subject for empty subjects
    std::string cvFile;                    // options FileDialog
    std::vector<std::string> attachments;  // options Tree, in order
    std::string confirmationAddress;       // options ReplyTo; empty adds no confirmation headers
    bool sendWithoutCvFile = false;        // options DRCVF
    bool preferEmail = false;              // options RadioGroup1 index 1
    int simultaneous = 4;                  // options SimSub

    // Mail server (options Edit2, Username, Password). Port 465 means implicit TLS.
    std::string smtpHost;
    int smtpPort = 25;
    std::string smtpUser;
    std::string smtpPassword;
    // Off (the default): a server that does not offer STARTTLS is refused. On: plain sessions are
    // allowed when the server offers no TLS (per installation, e.g. a local relay).
    bool allowPlainSmtp = false;
    std::string smtpCaFile;  // extra trusted certificates (PEM); empty uses the system's
    int smtpConnectTimeoutSeconds = 30;
    // Bounds every wait for a server reply, also the one for the reply to QUIT, which libcurl
    // waits for while it closes the connection.
    int smtpResponseTimeoutSeconds = 60;

    // Proxy (options Edit6, Edit7, Edit4, Edit5); an empty host means a direct connection.
    std::string proxyHost;
    int proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;

    // Report switches (options CheckBox1, CheckBox3, CheckBox2, ReportName).
    bool createReport = false;
    bool includeParameters = false;
    bool includeAnswers = false;
    std::string reportName;
    // Folder that holds the report folders; empty means the per-user data folder.
    std::string reportRoot;
    // The eight report phrases in the program language; empty entries take the built-in phrase.
    std::array<std::string, 8> reportTexts;
    // Limits of every web request: seconds to connect, seconds without a byte sent or received
    // ("no answer from the server for N s"), and the largest answer read (a longer one fails the
    // request, so a server that sends without end cannot hold the run).
    int connectTimeoutSeconds = 30;
    int stallTimeoutSeconds = 120;
    long long maxAnswerBytes = 16 * 1024 * 1024;

    // The words of the progress state column in the program language (ProgressModel::RowState
    // order: connecting, sending, waiting for the answer, receiving the answer, sending mail,
    // done, and the "failed: " prefix of a failure's reason); empty entries take the English word.
    std::array<std::string, 7> stateTexts;
    // The word of a job waiting for its turn at its host or mail server; empty: "waiting".
    std::string waitingForTurnText;
    PacingSettings pacing;

    // Translates a text holding $-words into the program language; unset leaves texts as they are.
    std::function<std::string(const std::string&)> translate;
};

}  // namespace hirelark::submit
