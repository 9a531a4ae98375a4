// The benchmark's reading of a corvadock-cli log: transfer windows, frame bytes, resends,
// efficiency and the run's start and result.
#include <gtest/gtest.h>

#include <sstream>

#include "bench/log_figures.h"

namespace corva::bench {
namespace {

LogFigures Read(const std::string& text) {
  std::istringstream in(text);
  return ReadLogFigures(in);
}

TEST(LogFigures, TimeStamps) {
  struct Case {
    const char* line;
    std::optional<double> seconds;  // relative to 2026/12/15 00:00:00.000 when set
  };
  const double base = *TimeStampSeconds("[2026/12/15 00:00:00.000] x");
  const Case cases[] = {
      {"[2026/12/15 08:09:45.288]T: AT", 8 * 3600 + 9 * 60 + 45.288},
      {"[2026/12/16 00:00:00.001] next day", 86400.001},
      {"[2027/01/01 00:00:00.000] new year", 17 * 86400.0},
      {"[2026/12/15 08:09:45]T: no milliseconds", std::nullopt},
      {"[2026/02/30 00:00:00.000] no such day", std::nullopt},
      {"current IMEI : 356938035643809", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = TimeStampSeconds(c.line);
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.line;
    if (got) {
      EXPECT_NEAR(*got - base, *c.seconds, 1e-6) << c.line;
    }
  }
}

// A run with one stack image of two segments; segment 1 is resent once after a lost response.
constexpr const char* kOneImage =
    "[2026/12/15 08:09:30.275] Start Btn press\n"
    "[2026/12/15 08:09:45.287]T: AT+UPGRADE\n"
    "[2026/12/15 08:09:45.288]R: +START\n"
    "[2026/12/15 08:09:45.288]T: cmd['S'/'b0],Seg=0,Body=17,R_Body=17,crc[0x839821EE]\n"
    "[2026/12/15 08:09:45.299]R: cmd['s'/'c0],Seg=0,Body=111,R_Body=111,crc[0x57B1FCE8]\n"
    "[2026/12/15 08:09:46.700]T: cmd['W'/'b0],Seg=0,Body=65556,R_Body=65536,crc[0x1]\n"
    "[2026/12/15 08:09:46.701]R: cmd['w'/'c0],Seg=0,Body=0,R_Body=0,crc[0x2]\n"
    "[2026/12/15 08:09:47.000]T: cmd['W'/'b0],Seg=1,Body=1000,R_Body=1000,crc[0x3]\n"
    "[2026/12/15 08:09:53.000]T: cmd['W'/'b0],Seg=1,Body=1000,R_Body=1000,crc[0x3]\n"
    "[2026/12/15 08:09:53.100]R: cmd['w'/'c0],Seg=1,Body=0,R_Body=0,crc[0x4]\n"
    "[2026/12/15 08:09:53.101]T: cmd['F'/'b0],Seg=0,Body=50,R_Body=50,crc[0x5]\n"
    "[2026/12/15 08:09:53.288]R: cmd['f'/'c0],Seg=0,Body=20,R_Body=20,crc[0x6]\n"
    "[2026/12/15 08:09:53.288] FINISH!!!\n"
    "[2026/12/15 08:09:53.290] WM_USER_END IDS_UPGRADE_COMPLETE_2 occur\n";

TEST(LogFigures, OneImageWithAResend) {
  const LogFigures f = Read(kOneImage);
  EXPECT_EQ(f.transfers, 1);
  EXPECT_FALSE(f.transferOpen);
  EXPECT_NEAR(f.transferSeconds, 8.0, 1e-6);
  EXPECT_EQ(f.txFrames, 5u);
  EXPECT_EQ(f.rxFrames, 4u);
  EXPECT_EQ(f.resends, 1u);
  EXPECT_EQ(f.txBytes, (17 + 65556 + 1000 + 1000 + 50) + 5u * 20);
  EXPECT_EQ(f.rxBytes, (111 + 0 + 0 + 20) + 4u * 20);
  ASSERT_TRUE(f.startAt && f.resultAt);
  EXPECT_NEAR(*f.resultAt - *f.startAt, 23.015, 1e-6);
  EXPECT_NEAR(f.LineSeconds(460800), f.lineBytes() * 10.0 / 460800, 1e-9);
  EXPECT_NEAR(f.Efficiency(460800), f.LineSeconds(460800) / 8.0, 1e-9);
  EXPECT_NEAR(f.Efficiency(460800, 0.5), (f.LineSeconds(460800) + 0.5) / 8.0, 1e-9);
}

TEST(LogFigures, TransfersThatDoNotEndWell) {
  // A finish answered with an error code does not end the download; the resent finish does.
  const LogFigures refused = Read(
      "[2026/12/15 10:00:00.000]T: cmd['S'/'b0],Seg=0,Body=17,R_Body=17,crc[0x1]\n"
      "[2026/12/15 10:00:01.000]R: cmd['f'/'c9],Seg=0,Body=0,R_Body=0,crc[0x2]\n"
      "[2026/12/15 10:00:01.000] Reason = RC_FLASH_ERASE_ERROR received !!!\r\n"
      "[2026/12/15 10:00:02.000]R: cmd['f'/'c0],Seg=0,Body=20,R_Body=20,crc[0x3]\n");
  EXPECT_EQ(refused.transfers, 1);
  EXPECT_NEAR(refused.transferSeconds, 2.0, 1e-6);

  // A setup never answered: no transfer, no efficiency, no result.
  const LogFigures open = Read(
      "[2026/12/15 10:00:00.000] Start Btn press\n"
      "[2026/12/15 10:00:00.000]T: cmd['S'/'b0],Seg=0,Body=17,R_Body=17,crc[0x1]\n"
      "[2026/12/15 10:00:30.000]T: cmd['S'/'b0],Seg=0,Body=17,R_Body=17,crc[0x1]\n");
  EXPECT_EQ(open.transfers, 0);
  EXPECT_TRUE(open.transferOpen);
  EXPECT_EQ(open.resends, 1u);
  EXPECT_EQ(open.Efficiency(115200), 0.0);
  EXPECT_FALSE(open.resultAt.has_value());
}

TEST(LogFigures, ImagesOfOneRunAddUp) {
  // Two downloads across midnight; the wait between them is not transfer time.
  const LogFigures f = Read(
      "[2026/12/15 23:59:58.000]T: cmd['S'/'b0],Seg=0,Body=17,R_Body=17,crc[0x1]\n"
      "[2026/12/15 23:59:59.500]R: cmd['f'/'c0],Seg=0,Body=20,R_Body=20,crc[0x2]\n"
      "[2026/12/16 00:03:00.000]T: cmd['S'/'b0],Seg=0,Body=17,R_Body=17,crc[0x1]\n"
      "[2026/12/16 00:03:02.250]R: cmd['f'/'c0],Seg=0,Body=20,R_Body=20,crc[0x2]\n");
  EXPECT_EQ(f.transfers, 2);
  EXPECT_NEAR(f.transferSeconds, 3.75, 1e-6);
  EXPECT_EQ(f.resends, 0u);  // the second setup is a new download, not a resend
  EXPECT_EQ(f.lineBytes(), 2u * (37 + 40));
}

}  // namespace
}  // namespace corva::bench
