// The receive ring and the line cutter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/in_process_serial.h"
#include "platform/virtual_event_loop.h"
#include "serial/ccom.h"

namespace corva {
namespace {

struct RingFixture : ::testing::Test {
  platform::VirtualEventLoop loop;
  platform::InProcessSerialBackend backend{loop};
  CCom com{loop, backend};
  std::vector<char> line = std::vector<char>(kLineBufferSize);

  void Feed(const std::string& bytes) {
    ASSERT_EQ(com.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), bytes.size());
  }
  // Every line the ring gives until it gives none.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (int n; (n = com.GetLine(line.data())) > 0;) out.emplace_back(line.data(), static_cast<size_t>(n));
    return out;
  }
};

struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  int unreadAfter;
};

TEST_F(RingFixture, CutsLinesAsTheDialogueExpects) {
  const std::vector<LineCase> cases = {
      {"ok crlf", "OK\r\n", {"OK\r\n", "\n"}, 0},
      {"lf only", "AB\n", {"AB\n"}, 0},
      {"two crs", "AB\r\r", {"AB\r\n", "\r\n"}, 0},
      {"nul dropped", std::string("A\0B\r", 4), {"AB\r\n"}, 0},
      {"incomplete kept", "+HWVER: S6", {}, 10},
      {"line then rest", "OK\r\n+CB", {"OK\r\n", "\n"}, 3},
      {"empty lf", "\n", {"\n"}, 0},
  };
  for (const auto& c : cases) {
    com.PortReset();
    Feed(c.input);
    EXPECT_EQ(Lines(), c.lines) << c.name;
    EXPECT_EQ(com.UnreadCount(), c.unreadAfter) << c.name;
  }
}

TEST_F(RingFixture, EmptyRingGivesZeroAndAPartialLineMinusOne) {
  EXPECT_EQ(com.GetLine(line.data()), 0);
  Feed("OK");
  EXPECT_EQ(com.GetLine(line.data()), -1);
  EXPECT_EQ(com.UnreadCount(), 2);  // nothing consumed
  Feed("\r");
  EXPECT_EQ(com.GetLine(line.data()), 4);
  EXPECT_STREQ(line.data(), "OK\r\n");
}

TEST_F(RingFixture, LineWrappingAroundTheEndComesOutInOrder) {
  // One long line moves the positions to 5 bytes before the end of the ring.
  std::string filler(kRingSize - 6, 'x');
  filler.push_back('\n');
  Feed(filler);
  ASSERT_EQ(com.GetLine(line.data()), kRingSize - 5);
  EXPECT_EQ(com.UnreadCount(), 0);
  Feed("WRAPPED LINE\r\n");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"WRAPPED LINE\r\n", "\n"}));
}

TEST_F(RingFixture, NearlyFullRingWithoutLineEndIsEmptied) {
  Feed(std::string(kRingResetLevel, 'z'));
  EXPECT_EQ(com.GetLine(line.data()), -1);
  EXPECT_EQ(com.UnreadCount(), 0);
  Feed("OK\r");
  EXPECT_EQ(Lines(), std::vector<std::string>{"OK\r\n"});
}

TEST_F(RingFixture, AppendNeverOverwritesUnreadBytes) {
  std::string big(kRingSize + 1000, 'a');
  const size_t taken = com.Append(reinterpret_cast<const uint8_t*>(big.data()), big.size());
  EXPECT_EQ(taken, static_cast<size_t>(kRingSize - 1));
  EXPECT_EQ(com.UnreadCount(), kRingSize - 1);
  EXPECT_EQ(com.Append(reinterpret_cast<const uint8_t*>("b"), 1), 0u);
}

}  // namespace
}  // namespace corva
