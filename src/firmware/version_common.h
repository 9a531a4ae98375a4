// What the parsers of the device's replies and of the images' version texts share: the build
// date, the EMERGENCY reply and the legacy model name.
#pragma once

#include <cstddef>
#include <string_view>

#include "firmware/records.h"

namespace corva {

// The first eight characters of "EMERGENCY", the reply of a dock in its EMERGENCY boot mode.
inline constexpr std::string_view kEmergencyPrefix = "EMERGENC";
// The legacy model name.
inline constexpr std::string_view kCrvPlus = "CRV_PLUS";
// Marks the record as a dock in EMERGENCY mode with this text.
void SetEmergency(ver_info_s& record, const char* text);
// A reply `t` that begins as the EMERGENCY one marks the record so (true); any other clears the
// record's EMERGENCY mark (false) and is read on.
bool TakeEmergencyReply(std::string_view t, ver_info_s& record, const char* text);

// The build date at `m`, the position of a month name: 'Mmm D YYYY hh:mm:ss' or
// 'Mmm DD YYYY hh:mm:ss'. True when read to the end; a failed test clears date_valid.
bool ReadBuildDate(std::string_view t, size_t m, ver_info_s& record);
// The first month name of the table found from `from` on; sets month and date_valid; npos when none.
size_t FindMonth(std::string_view t, size_t from, ver_info_s& record);

}  // namespace corva
