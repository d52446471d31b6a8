// The mail and proxy passwords in the desktop's keyring.
//
// When a secret service answers (GNOME Keyring, KWallet and the like, reached through QtKeychain),
// the SMTP login password and the proxy password are kept there, under the service name of the
// installation setting Installation/KeyringService (default "Hirelark" for the user's own settings,
// "Hirelark <settings file>" for a settings file named on the command line, so that two profiles
// never share a password), and not in the settings file. Without one (a server, a terminal session without a
// desktop) they stay where they were before: the SMTP password enciphered in the settings file, the proxy
// password for the session only. Installation/UseKeyring=false turns the keyring off for an installation.
//
// Moving: each time the options are saved with a keyring present, the passwords are written to it
// and, once it has confirmed the write, the enciphered copy in the settings file is removed. A
// write that fails keeps the enciphered copy, so a password is never lost on the way.
//
// Texts are Windows-1250 byte strings like every text of the core; the keyring holds them as
// Unicode text.
//
// Threads: the user-interface thread only. The keyring answers over D-Bus, so reads and writes are
// asynchronous; ReadAtStart waits for its answer on a local event loop and is meant for the start
// of a program, before its main event loop runs. An unreachable keyring answers at once.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace hirelark::model {

struct Options;

enum class KeyringSecret { SmtpPassword, ProxyPassword };

// Where the passwords are kept; the options dialog tells the user.
enum class PasswordPlace { Keyring, EncipheredSettings };

// What a read found. `available` is false when no keyring answered (or it is turned off); then
// `error` says why. An available keyring without the entry gives no value.
struct KeyringRead {
    bool available = false;
    std::optional<std::string> value;
    QString error;
};

// Installation settings (group "Installation").
inline constexpr char kUseKeyringKey[] = "Installation/UseKeyring";
inline constexpr char kKeyringServiceKey[] = "Installation/KeyringService";
inline constexpr char kDefaultKeyringService[] = "Hirelark";

// The name of a secret in the keyring ("smtp-password", "proxy-password").
QString KeyringKey(KeyringSecret secret);

class PasswordKeyring : public QObject {
    Q_OBJECT
public:
    // Reads Installation/UseKeyring and Installation/KeyringService from `settings`.
    explicit PasswordKeyring(QSettings& settings, QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    const QString& service() const { return service_; }

    using ReadDone = std::function<void(const KeyringRead&)>;
    // `ok` false: the keyring did not take the change (`error` says why).
    using WriteDone = std::function<void(bool ok, const QString& error)>;

    // Each calls `done` exactly once, later on the event loop (also when the keyring is off).
    void Read(KeyringSecret secret, ReadDone done);
    // An empty value removes the entry.
    void Write(KeyringSecret secret, const std::string& value, WriteDone done);

    // Read, waiting for the answer, once per secret: later calls (the options dialog reloading its
    // values, say) return what the first read and this object's writes since left. REQUIRES: the first
    // call for a secret comes while no event loop is running yet (program start).
    KeyringRead ReadAtStart(KeyringSecret secret);

private:
    bool enabled_ = true;
    QString service_;
    std::optional<KeyringRead> known_[2];  // by KeyringSecret
};

// At program start, after LoadSettings: takes the SMTP password and the proxy password kept in the
// keyring into `options` (a proxy password the system's proxy setting gave stays). Returns where the
// passwords are kept; what could not be read is added to `warnings`.
PasswordPlace LoadKeyringPasswords(Options& options, PasswordKeyring& keyring,
                                   std::vector<std::string>& warnings);

// After SaveSettings: writes both passwords into the keyring and, once it confirmed both, removes the
// enciphered SMTP password from `settings`. `done` gets where the passwords are kept now and, when
// the keyring refused, why. `settings` must outlive the call's answer.
void MovePasswordsToKeyring(const Options& options, QSettings& settings, PasswordKeyring& keyring,
                            std::function<void(PasswordPlace place, const QString& error)> done);

}  // namespace hirelark::model
