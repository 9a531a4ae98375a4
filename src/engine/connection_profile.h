// The connection profile: how the engine spends the waits of the port search and of the reopen
// during a loader switch. The described profile is the upgrader's long-standing behaviour; the
// fast one leaves out waits that cannot change how a run ends:
//   - the port search ends once every candidate port is found or has had all its attempts;
//   - a port reopened while the dock switches into its loader is opened first at the rate that
//     loader speaks, then at the other rate as before (the attempts and their limit unchanged);
//   - the BT/Wi-Fi module is asked for its version at once, and again at each expiry of the
//     version timer as before (the questions counted and their limit unchanged).
// The window follows the setting CONNECTION/FAST (0 by default); the command line chooses the
// fast profile unless told otherwise.
#pragma once

#include <optional>

#include "platform/settings.h"

namespace corva {

enum class ConnectionProfile { Described, Fast };

constexpr const char* kProfileSettingSection = "CONNECTION";
constexpr const char* kProfileSettingKey = "FAST";

ConnectionProfile ReadConnectionProfile(const platform::Settings& settings);
void WriteConnectionProfile(platform::Settings& settings, ConnectionProfile profile);
const char* ConnectionProfileName(ConnectionProfile profile);

}  // namespace corva
