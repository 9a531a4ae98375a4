// The string table: ids 133 to 242 with their texts, as the front ends show them, and our own
// texts from 250 on.
#include "strings/string_table.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corva {

namespace {

constexpr const char* kOwnerNotice = "Copyright (C) ULVO. Firmware upgrades for Kestova CorvaDock docks.";

constexpr std::pair<int, const char*> kStrings[] = {
    {133, "Failed to open the file"},
    {134, "File size is too big.\nPlease contact Kestova Customer Care for support."},
    {135, "Memory allocation failed.\nPlease restart your computer."},
    {136, "SCAN TAG is not found.\nPlease contact Kestova Customer Care for support."},
    {137, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 82)"},
    {138, "Current binary is not correct for CorvaDock."},
    {139, "Initialization is in progress                                "},
    {140, "Upgrade is in progress                                       "},
    {141, "Upgrade has been completed                                          "},
    {142, "CorvaDock not found"},
    {143, "Multiple CorvaDocks are found.\nOnly one CorvaDock can be upgraded at one time."},
    {144, "Bootloader cannot be upgraded in EMERGENCY mode."},
    {145, "Bootloader upgrade failed.\nPlease contact Kestova Customer Care for support."},
    {146, "Upgrade failed.\nPlease reboot your CorvaDock and PC."},
    {147, "Connection failed. Please follow next steps. \n1. Make sure that cable is properly connected. \n2. Restart your CorvaDock."},
    {148, "!!!WARNNING!!! Undefined behavior is found.\nBootloader upgrade in EMERGENCY mode is not permitted."},
    {149, "Upgrade has been completed!"},
    {150, "Bootloader upgrade has been completed!"},
    {151, "Downgrade is not allowed"},
    {152, "Current CorvaDock version and binary version are unknown.\nPlease contact Kestova Customer Care for support."},
    {153, "Binary version is unknown.\nPlease contact Kestova Customer Care for support."},
    {154, "CorvaDock stack version is unknown.\nPlease contact Kestova Customer Care for support"},
    {155, "Upgrade failed. Please try again in EMERGENCY mode.\nPlease contact Kestova for more information."},
    {156, "The file version mismatched\nPlease check the file and try again (error 56)"},
    {157, "The file version mismatched\nPlease check the file and try again (error 57)"},
    {158, "The file version mismatched\nPlease check the file and try again (error 58)"},
    {159, "Bootloader upgrade is required"},
    {160, "Downgrade is not allowed (error 60)"},
    {161, "Downgrade is not allowed (error 61)"},
    {162, "The file version mismatched\nPlease check the file and try again (error 62)"},
    {163, "The file version mismatched\nPlease check the file and try again (error 63)"},
    {164, "The file version mismatched\nPlease check the file and try again (error 64)"},
    {165, "Wrong binary file is found\nPlease check the file and try again (error 65)"},
    {166, "Bootloader upgrade is in progress                            "},
    {167, "Second initialization is in progress                                "},
    {168, "Unknown error occurred"},
    {169, "Do you want to exit the program?"},
    {170, "The Firmware file selected is not compatible with your Hardware.\nPlease select the correct Firmware file for Corvadock (error 70)"},
    {171, "The Firmware file selected is not compatible with your Hardware.\nPlease select the correct Firmware file for Corvadock (error 71)"},
    {172, "The file version mismatched\nPlease check the file and try again (error 72)"},
    {173, "The file version mismatched\nPlease check the file and try again (error 73)"},
    {174, "The file version mismatched\nPlease check the file and try again (error 74)"},
    {175, "&CorvaDock+ / Meridox Upgrader Info"},
    {176, kOwnerNotice},
    {177, "CorvaDock+ / Meridox Upgrader"},
    {178, "BT/Wi-Fi cannot be upgraded in EMERGENCY mode."},
    {179, "BT/Wi-Fi version is unknown."},
    {180, "Battery charging is required."},
    {181, "BT/Wi-Fi upgrade is in progress                            "},
    {182, "BT/Wi-Fi upgrade failed.\nPlease contact Kestova Customer Care for support (error 82)"},
    {183, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 83)"},
    {184, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 84)"},
    {185, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 85)"},
    {186, "There is no bootloader image(86)"},
    {187, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 87)"},
    {188, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 88)"},
    {189, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 89)"},
    {190, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 90)"},
    {191, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 91)"},
    {192, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 92)"},
    {193, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 93)"},
    {194, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 94)"},
    {195, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 95)"},
    {196, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 96)"},
    {197, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 97)"},
    {198, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 98)"},
    {199, "Upgrade failed."},
    {200, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 99)"},
    {201, "Please check connection of dongle"},
    {202, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 02)"},
    {203, "IMEI number is not matched"},
    {204, "The Firmware file selected is not compatible with your Hardware.\nPlease select the correct Firmware file for Global Corvadock."},
    {205, "This upgrader version is not compatible with your Hardware.\nPlease use the correct upgrader version for Corvadock Voice."},
    {206, "The Firmware file selected is not compatible with your Hardware.\nPlease select the correct Firmware file for Voice Corvadock."},
    {207, "The Firmware file selected is not compatible with your Hardware.\nPlease select the correct Firmware file for Global Corvadock."},
    {208, "The Firmware file selected is not compatible with your Hardware.\nPlease select the correct Firmware file for PLM Corvadock."},
    {209, "Upgrade has been completed!\nPlease reboot your CorvaDock"},
    {210, "Upgrade has been completed!\nPlease reboot your 318VK"},
    {211, "USB Connection Error\nPlease reboot your CorvaDock and reconnect the USB"},
    {212, "USB Connection Error\nPlease reboot your 318VK and reconnect the USB"},
    {213, "USB Connection Error\nPlease reboot your CorvaDock and reconnect the USB"},
    {214, "BT/WiFi Error\nPlease reboot your CorvaDock and reconnect the USB (error 14)"},
    {215, "BT/WiFi Error\nPlease reboot your 318VK and reconnect the USB (error 15)"},
    {216, "Kestova CorvaDock GL Upgrader"},
    {217, "&Kestova CorvaDock GL Upgrader Info"},
    {218, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 18)"},
    {219, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 19)"},
    {220, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 20)"},
    {221, "The same version is already on the CorvaDock.\nDo you want to upgrade it again?"},
    {222, "CorvaDock not found (error 02)"},
    {223, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 23)"},
    {224, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 24)"},
    {225, "Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 25)"},
    {226, "BT downgrade is not allowed(26)"},
    {227, "BT/WiFi Error\nPlease reboot your CorvaDock and reconnect the USB (error 27)"},
    {228, "BT/WiFi Error\nPlease reboot your 318VK and reconnect the USB (error 28)"},
    {229, "This upgrader version is not compatible with your Hardware.\nPlease use the correct upgrader version for Corvadock Voice(2)"},
    {230, "The Firmware file selected is not compatible with your Hardware.\nPlease select the correct Firmware file for PLM Corvadock(2)"},
    {231, "The Firmware file selected is not compatible with your Hardware.\nPlease select the correct Firmware file for CorvaDock+ / Meridox."},
    {232, "This upgrader is not compatible with your Hardware.\nPlease use the correct upgrader version for Corvadock(1)"},
    {233, "This upgrader is not compatible with your Hardware.\nPlease use the correct upgrader version for Corvadock(2)"},
    {234, "This upgrader is not compatible with your Hardware.\nPlease use the correct upgrader version for Corvadock(3)"},
    {235, "This upgrader is not compatible with your Hardware.\nPlease use the correct upgrader version for Corvadock(4)"},
    {236, "This upgrader is not compatible with your Hardware.\nPlease use the correct upgrader version for Corvadock(5)"},
    {237, "The Firmware file selected is not compatible with your Hardware.\nPlease select the correct Firmware file for CorvaDock+ / Meridox(2)"},
    {238, "This upgrader is not compatible with your Hardware.\nPlease use the correct upgrader version for Corvadock(6)"},
    {239, "This upgrader is not compatible with your Hardware.\nPlease use the correct upgrader version for Corvadock(7)"},
    {240, "This upgrader is not compatible with your Hardware.\nPlease use the correct upgrader version for Corvadock(8)"},
    {241, "The Firmware file selected is not compatible with your Hardware.\nPlease select the correct Firmware file for CorvaDock+ / Meridox(3)"},
    {242, "You can not upgrade to CorvaDock+ / Meridox in emergency boot mode"},
    {250, "There is no such port: is the dock plugged in?\ncorvadock-cli --list-ports shows the converters."},
    {251, "This is not a serial port.\nChoose the port of the dock's USB-serial converter (corvadock-cli --list-ports shows them)."},
    {252, "The port is in use by another program.\nClose that program, then try again."},
    {253, "The port could not be opened: permission denied."},
    {300, "The firmware file is not signed.\nOnly firmware signed by a trusted key is written on this PC."},
    {301, "The firmware file is signed by a key that is not trusted on this PC."},
    {302, "The firmware file does not match its signature.\nIt was changed after it was signed."},
    {303, "The signature beside the firmware file was made for another file."},
    {304, "The trusted comment of the firmware file's signature was changed after signing."},
    {305, "The signature beside the firmware file is not a minisign signature."},
};

}  // namespace

const char* LoadString(int id) {
  const auto* end = std::end(kStrings);
  const auto* it = std::lower_bound(std::begin(kStrings), end, id,
                                    [](const auto& entry, int value) { return entry.first < value; });
  return (it != end && it->first == id) ? it->second : nullptr;
}

std::string MessageText(int id) {
  const char* text = LoadString(id);
  return text ? text : LoadString(IDS_UNKNOWN_ERROR);
}

bool IsSuccessMessage(int id) {
  return id == IDS_UPGRADE_COMPLETE_2 || id == IDS_BOOT_UPGRADE_COMPLETE || id == IDS_UPGRADE_COMPLETE_REBOOT ||
         id == IDS_UPGRADE_COMPLETE_REBOOT_318VK;
}

std::string OneLine(std::string text) {
  for (auto& c : text) {
    if (c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace corva
