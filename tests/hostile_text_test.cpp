// Texts from outside on the terminal: a dock whose hardware text holds terminal control
// sequences, and a package whose entry name holds a line feed. corvadock-cli prints them escaped
// (\xNN) on standard output, in its -v echo and in its log file, so that they can neither work
// the terminal nor start a line of their own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/cli_fixture.h"

namespace corva {
namespace {

using test::CliProcessFixture;

// Whether `text` holds a byte a terminal would act on or could not show: a C0 control other
// than a line end, DEL, a C1 control or a byte that is not UTF-8 (every such byte of these
// texts is 0x07, 0x1b, 0x9b or 0xff).
bool HasRawControl(const std::string& text) {
  return text.find_first_of(std::string("\x07\x1b\x7f\x9b\xff", 5)) != std::string::npos;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using HostileText = CliProcessFixture;

TEST_F(HostileText, ADocksHardwareTextReachesTheTerminalEscaped) {
  // Retitle the terminal (OSC 2 ... BEL), clear the screen (CSI 2 J, in its 7-bit and its C1
  // form), and a byte that is not UTF-8; the text still reads as a BSP text.
  const std::string bsp = "S6RA\x1b]2;ow\x07\x1b[2J\xc2\x9bJ\xff V3.0.0";
  auto sim = StartSimulator({"--bsp", bsp});
  const std::string log = dir / "run.log";
  const auto r = Cli({"--identify", "-v", "--log", log});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("hardware: S6RA\\x1b]2;ow\\x07\\x1b[2J\\xc2\\x9bJ\\xff V3.0.0, model "),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(HasRawControl(r.out)) << r.out;
  // The -v echo and the log file carry the dock's reply as received, escaped.
  const std::string reply = "+HWVER: S6RA\\x1b]2;ow\\x07\\x1b[2J\\xc2\\x9bJ\\xff V3.0.0";
  EXPECT_NE(r.err.find(reply), std::string::npos) << r.err;
  EXPECT_FALSE(HasRawControl(r.err));
  const std::string file = ReadAll(log);
  EXPECT_NE(file.find(reply), std::string::npos);
  EXPECT_FALSE(HasRawControl(file));
}

TEST_F(HostileText, AnEntryNameCannotForgeALineOfTheInspection) {
  const std::string package = dir.Write(
      "forged.cbz", pack::MakePackage({{"stack.bin", test::MeridoxStack("1.0.27")},
                                       {"x\norder: nothing; a run needs a stack or a bootloader image\nresult 0",
                                        pack::Bytes{'h', 'i'}}}));
  const auto r = Cli({"--inspect", package});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("x\\x0aorder: nothing; a run needs a stack or a bootloader image\\x0aresult 0: not an image"),
            std::string::npos)
      << r.out;
  // Only the inspection's own lines begin a line.
  EXPECT_EQ(r.out.find("\norder: nothing"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\nresult 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("\norder: stack (stack.bin)\n"), std::string::npos);
}

}  // namespace
}  // namespace corva
