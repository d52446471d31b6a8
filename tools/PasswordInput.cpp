/*
 * Reads a password from a file, from standard input or from the terminal, and picks among the ways
 * a tool was given one. Both readers call read(2) one byte at a time and retry on EINTR, so they
 * stop exactly at the line end and leave the rest of the input unread. EchoOff turns the
 * terminal's echo off for the length of AskPassword's prompt.
 */
#include "PasswordInput.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace hirelark::tools {
namespace {

// A file whose first line passes this many bytes is refused, while the terminal prompt keeps the
// first this many bytes and drops the rest of the line.
constexpr size_t kMaxPasswordBytes = 1024;

std::string StripLineEnd(std::string line) {
    // Reads stop at '\n', so what is left here is the CR of a CRLF line: "secret\r\n" gives
    // "secret".
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// Restores the terminal's settings however the prompt ends.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0)
            throw PasswordError(std::string("cannot read the terminal settings: ") + std::strerror(errno));
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Clearing ECHO hides the typed characters, and ECHONL still echoes the closing newline so
        // later output starts on a new line. TCSAFLUSH drops input typed before the prompt.
        quiet.c_lflag |= ECHONL;
        if (::tcsetattr(fd_, TCSAFLUSH, &quiet) != 0)
            throw PasswordError(std::string("cannot turn off the terminal echo: ") + std::strerror(errno));
    }
    // If the constructor throws, this never runs. Copies are deleted so that only one object
    // restores the saved settings.
    ~EchoOff() { ::tcsetattr(fd_, TCSAFLUSH, &saved_); }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
};

}  // namespace

std::string ReadPasswordFile(const std::string& path) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw PasswordError(path + ": cannot read the password file: " + std::strerror(errno));
    std::string line;
    char c;
    for (;;) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        line.push_back(c);
        // The 1,025th byte throws, and 1,024 bytes followed by a line end are accepted.
        if (line.size() > kMaxPasswordBytes) {
            if (!standardInput)
                ::close(fd);
            throw PasswordError(path + ": the password's line is longer than " +
                                std::to_string(kMaxPasswordBytes) + " bytes");
        }
    }
    if (!standardInput)
        ::close(fd);
    return StripLineEnd(std::move(line));
}

std::optional<std::string> AskPassword(const std::string& prompt) {
    // The prompt uses /dev/tty, not standard input, so it still works when standard input is
    // redirected. O_NOCTTY keeps this open from making it the controlling terminal.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        return std::nullopt;
    std::string line;
    try {
        EchoOff quiet(tty);
        (void)!::write(tty, prompt.data(), prompt.size());
        char c;
        for (;;) {
            const ssize_t got = ::read(tty, &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || c == '\n' || c == '\r')
                break;
            if (line.size() < kMaxPasswordBytes)
                line.push_back(c);
        }
    } catch (...) {
        ::close(tty);
        // EchoOff was destroyed when the try block ended, so the terminal settings are back before
        // this handler closes the descriptor.
        throw;
    }
    ::close(tty);
    return line;
}

std::optional<std::string> ResolvePassword(const PasswordChoice& choice, const char* envName,
                                           const std::string& prompt) {
    // At most one option may be set, so the checks below only decide that the environment variable
    // is read when none of them is.
    const int given = (choice.commandLine ? 1 : 0) + (choice.file ? 1 : 0) + (choice.ask ? 1 : 0);
    if (given > 1)
        throw PasswordError("give the password one way only (--password-file, --ask-password or --password)");
    if (choice.file)
        return ReadPasswordFile(*choice.file);
    if (choice.ask) {
        auto typed = AskPassword(prompt);
        if (!typed)
            throw PasswordError("--ask-password needs a terminal");
        return typed;
    }
    if (choice.commandLine) {
        std::cerr << "warning: a password on the command line is visible to every user of this machine; "
                     "use --password-file, --ask-password or "
                  << envName << " instead\n";
        return choice.commandLine;
    }
    if (const char* env = std::getenv(envName))
        return std::string(env);
    return std::nullopt;
}

}  // namespace hirelark::tools
