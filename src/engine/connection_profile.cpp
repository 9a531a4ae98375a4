#include "engine/connection_profile.h"

namespace corva {

ConnectionProfile ReadConnectionProfile(const platform::Settings& settings) {
  return settings.GetInt(kProfileSettingSection, kProfileSettingKey, 0) != 0 ? ConnectionProfile::Fast
                                                                             : ConnectionProfile::Described;
}

void WriteConnectionProfile(platform::Settings& settings, ConnectionProfile profile) {
  settings.SetInt(kProfileSettingSection, kProfileSettingKey, profile == ConnectionProfile::Fast ? 1 : 0);
}

const char* ConnectionProfileName(ConnectionProfile profile) {
  return profile == ConnectionProfile::Fast ? "fast" : "described";
}

}  // namespace corva
