/*
 * Reads and writes the "Pacing" group and the "History/File" key of a QSettings. The four integer
 * pacing keys come from one table of key name, PacingSettings member and accepted range, so
 * reading and writing walk the same list. A missing key keeps the PacingSettings default. A value
 * that is not an integer, or is out of range, also keeps the default and adds a warning. An empty
 * stored history file means HistoryStore::DefaultPath().
 */
#include "submit/HistorySettings.h"

#include <QSettings>

#include "submit/HistoryStore.h"

namespace hirelark::submit {

namespace {

// One row of the table: the key inside the "Pacing" group, the member it is read into and written
// from, and the inclusive range a read value must fall in.
struct IntKey {
    const char* key;
    int PacingSettings::*member;
    int minimum;
    int maximum;
};

// A key added here is read, range-checked and written with no other change.
constexpr IntKey kIntKeys[] = {
    {"PerHost", &PacingSettings::perHost, kMinPerHost, kMaxPerHost},
    {"HostGapMs", &PacingSettings::hostGapMs, kMinHostGapMs, kMaxHostGapMs},
    {"MailsPerMinute", &PacingSettings::mailsPerMinute, kMinMailsPerMinute, kMaxMailsPerMinute},
    {"MaxRetryAfterSeconds", &PacingSettings::maxRetryAfterSeconds, 0, 120},
};

}  // namespace

PacingSettings ReadPacingSettings(QSettings& settings, QStringList* warnings) {
    PacingSettings p;
    settings.beginGroup(QStringLiteral("Pacing"));
    p.enabled = settings.value(QStringLiteral("Enabled"), p.enabled).toBool();
    for (const IntKey& k : kIntKeys) {
        const QString key = QString::fromLatin1(k.key);
        // Only a present key can warn; a missing one is silently the default.
        if (!settings.contains(key)) {
            continue;
        }
        bool ok = false;
        const int value = settings.value(key).toInt(&ok);
        if (ok && value >= k.minimum && value <= k.maximum) {
            // Outside the range, the warning's last number is the default still held by the
            // member, the value that is actually used.
            p.*k.member = value;
        } else if (warnings != nullptr) {
            *warnings << QStringLiteral("Pacing/%1 must be a number from %2 to %3; %4 is used")
                             .arg(key)
                             .arg(k.minimum)
                             .arg(k.maximum)
                             .arg(p.*k.member);
        }
    }
    settings.endGroup();
    return p;
}

void WritePacingSettings(QSettings& settings, const PacingSettings& pacing) {
    settings.beginGroup(QStringLiteral("Pacing"));
    settings.setValue(QStringLiteral("Enabled"), pacing.enabled);
    for (const IntKey& k : kIntKeys) {
        settings.setValue(QString::fromLatin1(k.key), pacing.*k.member);
    }
    settings.endGroup();
}

QString StoredHistoryFile(QSettings& settings) {
    return settings.value(QStringLiteral("History/File")).toString();
}

QString ReadHistoryFile(QSettings& settings) {
    const QString file = StoredHistoryFile(settings);
    // Stored empty (or never stored) falls back to the default, so writing "" restores it.
    return file.isEmpty() ? HistoryStore::DefaultPath() : file;
}

void WriteHistoryFile(QSettings& settings, const QString& file) {
    settings.setValue(QStringLiteral("History/File"), file);
}

}  // namespace hirelark::submit
