// Where a command-line tool takes a container's password from, so that it never has to stand on the
// command line (where every user sees it in the process list):
//
//   --password-file FILE   the first line of FILE ("-" for standard input), without its line end
//   --ask-password         a prompt on the terminal, without echo
//   NAME_PASSWORD          an environment variable (the name is the tool's)
//   --password PW          still understood for old scripts, with a warning on standard error
//
// Without any of them a tool may still ask on the terminal when it meets a protected container
// (AskPassword), and goes without a password when there is no terminal.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace hirelark::tools {

struct PasswordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PasswordChoice {
    std::optional<std::string> commandLine;  // --password PW
    std::optional<std::string> file;         // --password-file FILE
    bool ask = false;                        // --ask-password
};

// Reads the first line of `path` ("-": standard input), at most 1,024 bytes, without CR LF.
// Throws PasswordError naming the file when it cannot be read or its first line is longer.
std::string ReadPasswordFile(const std::string& path);

// Asks for a password on the controlling terminal with `prompt`, echo turned off while it is typed.
// nullopt when the process has no terminal. Throws PasswordError when the terminal fails.
std::optional<std::string> AskPassword(const std::string& prompt);

// The password chosen by `choice`, else the environment variable `envName`; nullopt for none. A
// --password warns on standard error; more than one of the options is a PasswordError.
std::optional<std::string> ResolvePassword(const PasswordChoice& choice, const char* envName,
                                           const std::string& prompt);

}  // namespace hirelark::tools
