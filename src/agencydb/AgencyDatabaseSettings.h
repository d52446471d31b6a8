// Installation settings of the agency-database model: the fixed passwords of agency databases and of
// their companion files, and the key text of the identity-name cipher.
//
// Their built-in defaults are the constants of AgencyConstants.h; an installation may override them
// in its settings (QSettings group "Installation", keys in kAgencySettingKeys). The settings object is
// handed in by the caller; nothing here reaches for a global.
#pragma once

#include <string>
#include <string_view>

#include "agencydb/AgencyConstants.h"

class QSettings;

namespace hirelark::model {

struct AgencyDatabaseSettings {
    std::string databasePassword{kDefaultDatabasePassword};    // Database and NewDatabase
    std::string companionPassword{kDefaultCompanionPassword};  // details, dictionary, language list
    std::string identityKeyText{kDefaultIdentityKeyText};      // identity-name cipher
};

struct AgencySettingKeys {
    std::string_view group = "Installation";
    std::string_view databasePassword = "DatabasePassword";
    std::string_view companionPassword = "CompanionPassword";
    std::string_view identityKeyText = "IdentityKeyText";
};
inline constexpr AgencySettingKeys kAgencySettingKeys{};

// The settings with every key that `settings` lacks at its default.
AgencyDatabaseSettings ReadAgencyDatabaseSettings(QSettings& settings);

}  // namespace hirelark::model
