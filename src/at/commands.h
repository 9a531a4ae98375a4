// Every command the engine sends to the device, with the text its TX log line shows.
#pragma once

#include <cstddef>

namespace corva {

// The manufacturer identification the device reports to "at+gmi\r": 17 characters, the same in
// the device and in the upgrader. Overridden by the setting DEVICE/MANUFACTURER.
constexpr const char* kDefaultManufacturerId = "Kestova Co., Ltd.";
constexpr std::size_t kManufacturerIdLength = 17;

struct AtCommand {
  const char* bytes;    // what goes on the line
  const char* logText;  // what the log shows after the write
};

inline constexpr AtCommand kCmdAt{"AT\r", "AT\n"};
inline constexpr AtCommand kCmdAtProbeAfterBaudChange{"AT\r", "AT\r"};  // the module flow logs its CR
inline constexpr AtCommand kCmdAte0Probe{"ATE0\r", "ATE0\n"};
inline constexpr AtCommand kCmdHwVer{"at+hwver\r", "at+hwver\r\n"};
inline constexpr AtCommand kCmdGgmm{"at+ggmm\r", "at+ggmm\r\n"};
inline constexpr AtCommand kCmdGgmr{"at+ggmr\r", "at+ggmr\r\n"};
inline constexpr AtCommand kCmdGmi{"at+gmi\r", "at+gmi\r\n"};
inline constexpr AtCommand kCmdCbcd{"AT+CBCD\r", "AT+CBCD\r\n"};
inline constexpr AtCommand kCmdCbcl{"AT+CBCL\r", "AT+CBCL\r\n"};
inline constexpr AtCommand kCmdEchoOff{"ate0\r", "ate0\r\n"};
inline constexpr AtCommand kCmdUpApp{"AT+UPAPP\r", "AT+UPAPP\n"};
inline constexpr AtCommand kCmdUpBoot{"AT+UPBOOT\r", "AT+UPBOOT\n"};
inline constexpr AtCommand kCmdUpgrade{"AT+UPGRADE\r", "AT+UPGRADE\n"};
inline constexpr AtCommand kCmdBtVer{"AT+BTVER?\r", "AT+BTVER?\n"};
inline constexpr AtCommand kCmdWupg{"AT+WUPG\r", "AT+WUPG\r\n"};
inline constexpr AtCommand kCmdUartConfig{"AT+UARTCONFIG=460800,460800\r", "AT+UARTCONFIG=460800,460800\r"};
inline constexpr AtCommand kCmdWupgStart{"at+wupgstart\r", "at+wupgstart\r\n"};
inline constexpr AtCommand kCmdReboot{"AT+REBOOT\r", "AT+REBOOT\n"};
inline constexpr AtCommand kCmdRebootAfterModule{"at+reboot\r", "at+reboot\r\n"};

}  // namespace corva
