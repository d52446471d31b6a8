/*
 * Reads the installation's overrides of the database password, the companion password and the
 * identity key text from a caller-supplied QSettings, inside the group named in
 * kAgencySettingKeys. Each key the settings lack keeps the default that AgencyDatabaseSettings
 * already holds.
 */
#include "agencydb/AgencyDatabaseSettings.h"

#include <QSettings>
#include <QString>

namespace hirelark::model {

namespace {

std::string Read(QSettings& settings, std::string_view key, const std::string& fallback) {
    QString name = QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
    if (!settings.contains(name)) {
        return fallback;
    }
    // The value is converted to Latin-1, so characters outside Latin-1 do not come through
    // unchanged.
    QByteArray value = settings.value(name).toString().toLatin1();
    return std::string(value.constData(), static_cast<size_t>(value.size()));
}

}  // namespace

AgencyDatabaseSettings ReadAgencyDatabaseSettings(QSettings& settings) {
    AgencyDatabaseSettings result;
    const auto& keys = kAgencySettingKeys;
    settings.beginGroup(QString::fromLatin1(keys.group.data(), static_cast<qsizetype>(keys.group.size())));
    result.databasePassword = Read(settings, keys.databasePassword, result.databasePassword);
    result.companionPassword = Read(settings, keys.companionPassword, result.companionPassword);
    result.identityKeyText = Read(settings, keys.identityKeyText, result.identityKeyText);
    settings.endGroup();
    return result;
}

}  // namespace hirelark::model
