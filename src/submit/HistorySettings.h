// Where the history lives and how politely jobs are paced: the setting keys, their defaults (in
// PacingSettings) and the one reader of each. The window and hirelark-submit read the same keys.
//
//   group "History": File    the history file; empty or missing: HistoryStore::DefaultPath()
//   group "Pacing":  Enabled (true), PerHost (2), HostGapMs (1000), MailsPerMinute (30),
//                    MaxRetryAfterSeconds (120)
//
// The key names are written into users' settings files: never change them once released.
#pragma once

#include <QString>
#include <QStringList>

#include "submit/SubmitSettings.h"

class QSettings;

namespace hirelark::submit {

// The ranges the pacing settings accept (the options dialog's fields offer the same).
inline constexpr int kMinPerHost = 1;
inline constexpr int kMaxPerHost = 100;
inline constexpr int kMinHostGapMs = 0;
inline constexpr int kMaxHostGapMs = 600'000;
inline constexpr int kMinMailsPerMinute = 1;
inline constexpr int kMaxMailsPerMinute = 10'000;

// The pacing settings; values out of range keep their default and add a line to `warnings`.
PacingSettings ReadPacingSettings(QSettings& settings, QStringList* warnings = nullptr);
void WritePacingSettings(QSettings& settings, const PacingSettings& pacing);

// The history file the settings name, or the default.
QString ReadHistoryFile(QSettings& settings);
// The history file as stored: empty when the settings name none (the default is meant).
QString StoredHistoryFile(QSettings& settings);
void WriteHistoryFile(QSettings& settings, const QString& file);

}  // namespace hirelark::submit
