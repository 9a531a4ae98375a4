// File names made of port names: never a name Windows opens as a device.
#include <gtest/gtest.h>

#include "platform/file_names.h"

namespace corva::platform {
namespace {

// The check ignores case and looks at the part before the first dot, also discounting trailing
// spaces or a colon, so "COM5 .log" is as reserved as "com5". COM and LPT need exactly one digit,
// 0 included, or a superscript 1 to 3; "COM10" and "COM5_" are therefore free. SafeFileName builds
// on this rule, and its results are fed back into the check.
TEST(FileNames, ReservedDeviceNames) {
  const struct {
    const char* name;
    bool reserved;
  } cases[] = {
      {"CON", true}, {"prn", true}, {"Aux", true}, {"nul", true}, {"NUL.txt", true},
      {"COM1", true}, {"com5", true}, {"COM9", true}, {"COM0", true}, {"cOm7.log", true},
      {"COM5.log", true}, {"COM5.tar.gz", true}, {"COM5 .log", true}, {"COM5:", true}, {"COM5  ", true},
      {"LPT1", true}, {"lpt9.dat", true}, {"LPT0", true},
      {"COM\xC2\xB9", true}, {"com\xC2\xB2.log", true}, {"LPT\xC2\xB3", true},  // COM¹, com².log, LPT³
      {"COM10", false}, {"COM10.log", false}, {"COM32.log", false}, {"CONSOLE", false}, {"COM5x", false},
      {"COM5x.log", false}, {"COM5_.log", false}, {"COM5-identify.log", false}, {"xCOM5", false},
      {"CO", false}, {"COM", false}, {"COM.log", false}, {"LPT", false}, {"NULL", false}, {"AUXI.log", false},
      {"COMA", false}, {"COM\xC2\xB4", false}, {"COM\xC2\xB9\xC2\xB9", false},  // COM´, COM¹¹
      {"ttyUSB0.log", false}, {"", false}, {".log", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsReservedDeviceName(c.name), c.reserved);
  }
}

// Only the part after the last slash or backslash is kept, and an empty rest becomes "port". A
// reserved stem gets its underscore before the extension: "con.dock" becomes "con_.dock", since
// "con.dock_" would still have the stem "con".
TEST(FileNames, APortNameGivesASafeFileName) {
  const struct {
    const char* port;
    const char* name;
  } cases[] = {
      {"COM5", "COM5_"},
      {"com3", "com3_"},
      {"\\\\.\\COM7", "COM7_"},
      {"COM10", "COM10"},
      {"COM32", "COM32"},
      {"/dev/ttyUSB0", "ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "usb-FTDI_FT232R_A1-if00-port0"},
      {"/tmp/ports/NUL", "NUL_"},
      {"/tmp/ports/con.dock", "con_.dock"},
      {"/tmp/ports/COM\xC2\xB9", "COM__"},  // a superscript is no letter here
      {"/tmp/ports/corvadock good", "corvadock_good"},
      {"/tmp/ports/", "port"},
      {"", "port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    const std::string name = SafeFileName(c.port);
    EXPECT_EQ(name, c.name);
    EXPECT_FALSE(IsReservedDeviceName(name));
    EXPECT_FALSE(IsReservedDeviceName(name + ".log"));
    // The suffix alone does not free a name that contains a dot: "con.dock-identify.log" still has
    // the reserved stem "con", so the underscore must already be in the stem.
    EXPECT_FALSE(IsReservedDeviceName(name + "-identify.log"));
  }
}

}  // namespace
}  // namespace corva::platform
