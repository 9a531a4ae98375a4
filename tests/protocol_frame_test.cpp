// The download frame: layout, CRC and dates, the cut out of the receive ring, the checks of a
// received unit and the header log lines.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/segment_deflater.h"
#include "serial/ccom.h"
#include "support/transfer_bench.h"

namespace corva {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ScriptedLoader;
using test::TransferBench;

// Joins the parts in the order given, so a test can lay out line noise and frames as one stream of
// received bytes.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A unit starts at the second SYN, so the expected unit is the frame without its first byte. The
// frame must not be empty.
Bytes Tail(const Bytes& frameBytes) { return Bytes(frameBytes.begin() + 1, frameBytes.end()); }

// ---- Pure functions ----

TEST(FrameCodec, CrcIsZlibsFromZero) {
  // 0xCBF43926 is the well-known CRC-32 check value for these nine digits.
  const char* digits = "123456789";
  EXPECT_EQ(frame::Crc32(reinterpret_cast<const uint8_t*>(digits), 9), 0xCBF43926u);
  // No bytes leave the starting value 0 as it is, and the null pointer is not read.
  EXPECT_EQ(frame::Crc32(nullptr, 0), 0u);
}

// The fields fill 40 bits from the lowest up: year 14, month 4, day 5, hour 5, minute 6, second 6.
// The seconds start at bit 34, so the sum has to be built in 64 bits.
TEST(FrameCodec, PackedDateFieldsSitAtTheirBits) {
  // 2025-03-04 05:06:07 packed by hand.
  const uint64_t bits = 2025 | (3ull << 14) | (4ull << 18) | (5ull << 23) | (6ull << 28) | (7ull << 34);
  uint8_t packed[5];
  // The lowest byte goes first, which is the byte order the reader expects.
  for (int i = 0; i < 5; ++i) packed[i] = static_cast<uint8_t>(bits >> (8 * i));
  const frame::Date d = frame::ReadPackedDate(packed);
  EXPECT_EQ(d.year, 2025);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 4);
  EXPECT_EQ(d.hour, 5);
  EXPECT_EQ(d.minute, 6);
  EXPECT_EQ(d.second, 7);
  // Writing the decoded date back must give the same five bytes, so reader and writer cannot drift
  // apart in their bit positions.
  uint8_t again[5];
  frame::WritePackedDate(d, again);
  EXPECT_EQ(Bytes(again, again + 5), Bytes(packed, packed + 5));
  uint8_t unpacked[7];
  frame::WriteUnpackedDate(d, unpacked);
  // Unpacked, the year takes two bytes with the low one first, 2025 = 0x07E9 giving E9 07, and the
  // other five fields take one byte each.
  EXPECT_EQ(Bytes(unpacked, unpacked + 7), (Bytes{0xE9, 0x07, 3, 4, 5, 6, 7}));
}

// Neither direction checks ranges: month 15 and hour 31 come through unchanged. The year's 14 bits
// give 0x3FFF, written FF 3F, and no field picks up bits of its neighbour.
TEST(FrameCodec, PackedDateWithEveryBitSetKeepsOnlyTheFieldBitsWhenUnpacked) {
  const uint8_t packed[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t unpacked[7];
  frame::WriteUnpackedDate(frame::ReadPackedDate(packed), unpacked);
  EXPECT_EQ(Bytes(unpacked, unpacked + 7), (Bytes{0xFF, 0x3F, 0x0F, 0x1F, 0x1F, 0x3F, 0x3F}));
}

TEST(FrameCodec, SegmentDeflaterWritesWhatCompress2Writes) {
  const std::vector<Bytes> inputs = {
      Bytes(1, 'x'), Bytes(65536, 0), test::MakeImage(65536, 7), test::MakeImage(4000, 3), test::MakeImage(65536, 9),
  };
  // Sharing the stream means that anything left over from one input would alter the bytes of the
  // next, so the comparison also proves that the stream starts afresh each time.
  SegmentDeflater deflater;  // one stream for all, as in the worker
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Bytes& in = inputs[i];
    // compressBound is zlib's upper limit for this input size, so compress2 cannot fail here for
    // lack of room.
    Bytes expected(compressBound(in.size()));
    uLongf expectedSize = expected.size();
    ASSERT_EQ(compress2(expected.data(), &expectedSize, in.data(), in.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    expected.resize(expectedSize);
    // The room handed over is fixed whatever the input, so it must also do for a full segment of
    // 65536 bytes.
    Bytes out(frame::kCompressRoom);
    uint32_t size = 0;
    ASSERT_TRUE(deflater.Compress(in.data(), static_cast<uint32_t>(in.size()), out.data(), frame::kCompressRoom, &size))
        << i;
    out.resize(size);
    EXPECT_EQ(out, expected) << "input " << i;
  }
  // Too little room is a failure, not a truncated stream.
  Bytes small(8);
  // Starts at 99 so that the 0 checked below can only have been written by the failing call.
  uint32_t size = 99;
  EXPECT_FALSE(deflater.Compress(inputs[2].data(), 65536, small.data(), 8, &size));
  EXPECT_EQ(size, 0u);
}

// ---- Frames the worker builds ----

TEST(FrameCodec, SetupFrameGoldenBytes) {
  // The loader stays silent, so the worker gets no answer and the single request can be compared
  // byte for byte. It has 19 header bytes, 17 body bytes and the ETX, 37 in all. In the body the
  // segment size 65536 appears as 00 00 01 00 and the image size 200000 = 0x30D40 as 40 0D 03 00,
  // padded to eight bytes.
  TransferBench b;
  b.loader.rule = [](const test::LoaderRequest&) { return test::LoaderStep::Silent(); };
  b.Ready(200000);
  b.worker.TxSetupRequest();
  ASSERT_EQ(b.loader.requests.size(), 1u);
  const Bytes expected = {0x96, 0x96, 0x82, 0x53, 0xB0, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x11, 0x00,
                          0x00, 0x00, 0xEE, 0x21, 0x98, 0x83, 0x00, 0x00, 0x00, 0x01, 0x00, 0x40, 0x0D,
                          0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0xFC, 0x68, 0x2E, 0x83};
  EXPECT_EQ(b.loader.requests[0].bytes, expected);
  EXPECT_EQ(b.worker.m_nTxFrameLength, 37u);
  // The header line comes first and the timer line second. The logged 0x839821EE is the same CRC
  // that stands in the frame low byte first, as EE 21 98 83.
  ASSERT_EQ(b.h.logLines.size(), 2u);
  EXPECT_EQ(b.h.logLines[0].text, "cmd['S'/'b0],Seg=0,Body=17,R_Body=17,crc[0x839821EE]\n");
  EXPECT_EQ(b.h.logLines[0].kind, LOG_KIND_TX);
  EXPECT_EQ(b.h.logLines[0].colour, kTxColour);
  EXPECT_EQ(b.h.logLines[1].text, "IDT_SETUP_RESPONSE timer set\n");
}

TEST(FrameCodec, FinishFrameGoldenBytes) {
  TransferBench b;
  b.loader.lineTime = false;  // "now" stays at the harness's start, 2026-12-15 09:30:00
  b.Ready(1);
  // With mode 0 the image's version and the current time fill the first version and date of the
  // body, and the device's stored tetraVersion and dateB are sent back in the second pair.
  b.worker.m_setupRecord.mode = 0;
  // Copies 13 bytes without a terminator. The expected frame has three zero bytes after them, so
  // the rest of the field must already be zero.
  std::memcpy(b.worker.m_setupRecord.tetraVersion, "ULT-TETRA-1.0", 13);
  b.worker.m_setupRecord.dateB = frame::Date{2025, 3, 4, 5, 6, 7};
  // Set beforehand so that the check below shows that sending the finish request clears it.
  b.worker.m_bWaitReconnect = 1;
  b.worker.TxFinishRequest();
  ASSERT_EQ(b.loader.requests.size(), 1u);
  const Bytes expected = {
      0x96, 0x96, 0x82, 0x46, 0xB0, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x67, 0xDE, 0x5D,
      0xD2, 0x43, 0x52, 0x56, 0x5F, 0x50, 0x4C, 0x55, 0x53, 0x5F, 0x56, 0x31, 0x2E, 0x32, 0x2E, 0x33, 0x00, 0xEA,
      0x07, 0x0C, 0x0F, 0x09, 0x1E, 0x00, 0x55, 0x4C, 0x54, 0x2D, 0x54, 0x45, 0x54, 0x52, 0x41, 0x2D, 0x31, 0x2E,
      0x30, 0x00, 0x00, 0x00, 0xE9, 0x07, 0x03, 0x04, 0x05, 0x06, 0x07, 0xDC, 0xED, 0xAE, 0xB0, 0x83};
  EXPECT_EQ(b.loader.requests[0].bytes, expected);
  EXPECT_EQ(b.worker.m_bWaitReconnect, 0);
  EXPECT_TRUE(b.h.Logged("IDT_FINISH_RESPONSE timer set\n"));
}

// ---- Cutting units out of the receive ring ----

struct CutFixture : ::testing::Test {
  // The order of these members matters: backend is built on loop, and com on both. C++ constructs
  // them from top to bottom and destroys them in reverse, so neither outlives what it refers to.
  platform::VirtualEventLoop loop;
  platform::InProcessSerialBackend backend{loop};
  CCom com{loop, backend};
  // As large as the whole ring, so a unit cut from it fits here whatever its length.
  Bytes unit = Bytes(kRingSize);

  // Insists that the ring took all the bytes, so a test must not feed more than the ring has free.
  // A failed ASSERT only leaves this helper, not the test that called it.
  void Feed(const Bytes& bytes) {
    if (bytes.empty()) return;  // a read of nothing does not reach the ring
    ASSERT_EQ(com.Append(bytes.data(), bytes.size()), bytes.size());
  }
  // Every unit the ring gives until it gives none.
  std::vector<Bytes> Units() {
    // Each unit is copied out before the next call, because GetFrameUnit writes them all into the
    // same buffer. A negative return ends the loop just as 0 does.
    std::vector<Bytes> out;
    for (int n; (n = com.GetFrameUnit(unit.data())) > 0;) out.emplace_back(unit.begin(), unit.begin() + n);
    return out;
  }
  // Moves the ring's positions on by `count` with bytes that hold no frame.
  void Skip(int count) {
    // Since 'x' cannot begin a frame, the cut drops the whole run and the ring is empty again with
    // its positions `count` further on. The wrap test uses this to place a frame exactly.
    Feed(Bytes(static_cast<size_t>(count), 'x'));
    EXPECT_EQ(com.GetFrameUnit(unit.data()), 0);
    ASSERT_EQ(com.UnreadCount(), 0);
  }
};

const Bytes kSetupResponse = [] {
  // A body of 111 bytes makes a frame of 131. The wrap test's position 91 depends on this length.
  Bytes body(frame::kSetupResponseBodySize, 0x41);
  body[5] = 0x96;  // a sync pattern inside the body must not be taken for a frame
  body[6] = 0x96;
  body[7] = 0x82;
  return ScriptedLoader::Frame('s', frame::RC_OK, 0, body);
}();
// The smallest frame, 20 bytes with no body, so its ETX directly follows the header.
const Bytes kWriteResponse = ScriptedLoader::Frame('w', frame::RC_OK, 3, {});

// The stray 0x96 in front of each frame makes three SYN in a row. The cut has to pair the last
// two, or the unit would begin one byte early and differ from the expected tail.
TEST_F(CutFixture, SplitAtEveryByteBoundaryDeliversEachUnitOnceAndWhole) {
  const Bytes stream = Concat({Bytes{'O', 'K', '\r', 0x96}, kSetupResponse, Bytes{0x00, 0x96}, kWriteResponse});
  const std::vector<Bytes> expected = {Tail(kSetupResponse), Tail(kWriteResponse)};
  // Both ends are included: at cut 0 the first read is empty, at stream.size() the second one is.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    // Clears bytes and header state left from the previous split, so each split starts from an
    // empty ring.
    com.PortReset();
    Feed(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
    std::vector<Bytes> got = Units();
    Feed(Bytes(stream.begin() + static_cast<long>(cut), stream.end()));
    for (auto& u : Units()) got.push_back(std::move(u));
    EXPECT_EQ(got, expected) << "split at " << cut;
    EXPECT_EQ(com.UnreadCount(), 0) << "split at " << cut;
  }
  // And one byte per read.
  com.PortReset();
  // Now header and body are incomplete on nearly every call, so the progress made on a frame has
  // to survive from one read to the next.
  std::vector<Bytes> got;
  for (uint8_t byte : stream) {
    Feed(Bytes{byte});
    for (auto& u : Units()) got.push_back(std::move(u));
  }
  EXPECT_EQ(got, expected);
}

TEST_F(CutFixture, TwoFramesInOneReadComeOutOneAfterTheOther) {
  Feed(Concat({kWriteResponse, kSetupResponse}));
  // One call gives one unit even though both frames are already in the ring. The length is one
  // less than the frame's because the first SYN is left out.
  EXPECT_EQ(com.GetFrameUnit(unit.data()), static_cast<int>(kWriteResponse.size() - 1));
  EXPECT_EQ(com.GetFrameUnit(unit.data()), static_cast<int>(kSetupResponse.size() - 1));
  EXPECT_EQ(Bytes(unit.begin(), unit.begin() + static_cast<long>(kSetupResponse.size() - 1)), Tail(kSetupResponse));
  EXPECT_EQ(com.GetFrameUnit(unit.data()), 0);
}

TEST_F(CutFixture, GarbageIsDroppedButATrailingSyncIsKept) {
  struct Case {
    const char* name;
    Bytes input;
    // Counts the bytes that may still begin a frame. Of three SYN only the last two stay, since an
    // STX arriving next would pair with those, while a SYN already followed by STX without its
    // pair is dropped.
    int unreadAfter;
  };
  const std::vector<Case> cases = {
      {"text", {'E', 'R', 'R', 'O', 'R', '\r', '\n'}, 0},
      {"lone syn", {'x', 0x96}, 1},
      {"syn syn", {'x', 0x96, 0x96}, 2},
      {"three syn", {0x96, 0x96, 0x96}, 2},
      {"syn stx without pair", {0x96, 0x82, 0x96, 0x82}, 0},
  };
  for (const auto& c : cases) {
    com.PortReset();
    Feed(c.input);
    EXPECT_EQ(com.GetFrameUnit(unit.data()), 0) << c.name;
    EXPECT_EQ(com.UnreadCount(), c.unreadAfter) << c.name;
  }
}

TEST_F(CutFixture, ABodyThatCouldNeverFitIsABadHeader) {
  // The largest frame the ring can hold whole is kRingSize - 1 bytes.
  constexpr uint32_t kLargest = kRingSize - 1 - 20;
  Bytes bad = ScriptedLoader::Frame('w', frame::RC_OK, 0, {});
  // The body length sits at offset 7 of a frame, which is offset 6 of a unit. The CRC is not
  // recomputed after this change.
  frame::PutLE32(&bad[7], kLargest + 1);
  // Only the bad header is fed, directly followed by a good frame. If the cut believed the length,
  // it would wait for a body that never fits and the good frame would be stuck behind it.
  Feed(Concat({Bytes(bad.begin(), bad.begin() + 19), kWriteResponse}));
  EXPECT_EQ(Units(), std::vector<Bytes>{Tail(kWriteResponse)});
  EXPECT_EQ(com.UnreadCount(), 0);

  com.PortReset();
  Bytes big = bad;
  // One byte less is the largest body still accepted, so this header starts a wait instead of
  // being dropped.
  frame::PutLE32(&big[7], kLargest);
  Feed(Bytes(big.begin(), big.begin() + 20));  // the header and one body byte
  EXPECT_EQ(com.GetFrameUnit(unit.data()), 0);
  // The length read from the header is remembered, so later reads know how much is still to come.
  EXPECT_EQ(com.pendingBodyLength(), static_cast<int>(kLargest));
  EXPECT_EQ(com.UnreadCount(), 20);  // waiting, nothing dropped
}

TEST_F(CutFixture, UnitWrappingAroundTheEndComesOutWhole) {
  // A fresh ring starts at position 0, so the next byte goes 40 before the end. Of the 131 bytes
  // of the setup response, 40 lie before the end and 91 after it.
  Skip(kRingSize - 40);
  Feed(kSetupResponse);  // from kRingSize - 40 on, so it ends at 91 after the wrap
  EXPECT_EQ(Units(), std::vector<Bytes>{Tail(kSetupResponse)});
  // Now the two SYN sit on either side of the ring's end.
  Skip(kRingSize - 1 - 91);
  // The skip ended on the ring's last position: the first SYN goes there, the second at 0 and the
  // STX at 1. The search for the sync pattern must therefore wrap as well as the copying.
  Feed(kWriteResponse);
  EXPECT_EQ(Units(), std::vector<Bytes>{Tail(kWriteResponse)});
}

TEST_F(CutFixture, NearlyFullRingAfterACutIsEmptied) {
  // What counts is how much is left behind the cut unit. With kRingResetLevel - 1 bytes left the
  // unit is delivered as usual.
  Feed(Concat({kWriteResponse, Bytes(kRingResetLevel - 1, 'z')}));
  EXPECT_EQ(com.GetFrameUnit(unit.data()), static_cast<int>(kWriteResponse.size() - 1));

  com.PortReset();
  Feed(Concat({kWriteResponse, Bytes(kRingResetLevel, 'z')}));
  // One byte more and the call returns a negative value and empties the ring. Callers must test
  // for a result above 0, not merely for one other than 0.
  EXPECT_LT(com.GetFrameUnit(unit.data()), 0);
  EXPECT_EQ(com.UnreadCount(), 0);
  // The emptied ring takes and delivers frames again without a PortReset.
  Feed(kWriteResponse);
  EXPECT_EQ(Units(), std::vector<Bytes>{Tail(kWriteResponse)});
}

// ---- Checking a received unit ----

struct CheckCase {
  const char* name;
  Bytes unit;
  uint32_t result;
};

Bytes WithBadCrc(Bytes unit) {
  // Byte 14 of a unit is the first of the four header CRC bytes, and inverting it makes the CRC
  // wrong whatever its value was.
  unit[14] ^= 0xFF;
  return unit;
}
Bytes WithBadEtx(Bytes unit) {
  unit.back() = 0;
  return unit;
}
Bytes WithByte(Bytes unit, size_t at, uint8_t value) {
  unit[at] = value;
  return unit;
}

TEST(FrameCheck, ResultCodeOfEachKindOfUnit) {
  const auto U = [](uint8_t cmd, uint8_t code, uint16_t seg) { return TransferBench::Unit(cmd, code, seg); };
  const Bytes d = U('d', frame::RC_OK, 0);
  // The table also fixes the order of the checks. A loader error such as RC_SEG_ERROR is reported
  // even with a bad CRC, because the command is judged first. The sync check fails only when both
  // leading bytes are wrong: with the second alone wrong it passes and the CRC then fails. Five
  // bytes are too few for a header and end as a CRC error.
  const std::vector<CheckCase> cases = {
      {"d ok", d, frame::RC_OK},
      {"D packet req", U('D', frame::PACKET_CMD_REQ, 0), frame::RC_OK},
      {"D ok", U('D', frame::RC_OK, 0), frame::RC_COMMAND_ERROR},
      {"d parse error", U('d', frame::RC_PARSE_ERROR, 0), frame::RC_COMMAND_ERROR},
      {"f seg error", U('f', frame::RC_SEG_ERROR, 0), frame::RC_COMMAND_ERROR},
      {"s code 0", U('s', 0, 0), frame::RC_UNDEFINED_ERROR},
      {"w code 0", U('w', 0, 0), frame::RC_UNDEFINED_ERROR},
      {"s flash erase", U('s', frame::RC_FLASH_ERASE_ERROR, 0), frame::RC_FLASH_ERASE_ERROR},
      {"w seg error, bad crc", WithBadCrc(U('w', frame::RC_SEG_ERROR, 2)), frame::RC_SEG_ERROR},
      {"echoed S", U('S', frame::PACKET_CMD_REQ, 0), frame::RC_COMMAND_ERROR},
      {"echoed W", U('W', frame::PACKET_CMD_REQ, 0), frame::RC_COMMAND_ERROR},
      {"echoed F", U('F', frame::PACKET_CMD_REQ, 0), frame::RC_UNDEFINED_ERROR},
      {"unknown letter", U('x', frame::RC_OK, 0), frame::RC_UNDEFINED_ERROR},
      {"bad header crc", WithBadCrc(d), frame::RC_HEADER_CRC_ERROR},
      {"no etx", WithBadEtx(d), frame::RC_ETX_ERROR},
      {"etx one late", Concat({WithBadEtx(d), Bytes{frame::ETX}}), frame::RC_ETX_ERROR},
      {"body longer than unit", Bytes(d.begin(), d.end() - 1), frame::RC_ETX_ERROR},
      {"first byte wrong", WithByte(d, 0, 0x00), frame::RC_OK},
      {"second byte wrong", WithByte(d, 1, 0x00), frame::RC_HEADER_CRC_ERROR},
      {"both wrong", WithByte(WithByte(d, 0, 0x00), 1, 0x00), frame::RC_SYNC_ERROR},
      {"shorter than a header", Bytes(d.begin(), d.begin() + 5), frame::RC_HEADER_CRC_ERROR},
  };
  for (const auto& c : cases) {
    // A new bench for each case, so a result left by the previous unit cannot pass for this one's.
    TransferBench b;
    // The return value is true for the bad units as well. The verdict is found only in
    // m_nRxResult.
    EXPECT_TRUE(b.worker.RxCheckFrame(c.unit.data(), static_cast<int>(c.unit.size()))) << c.name;
    EXPECT_EQ(b.worker.m_nRxResult, c.result) << c.name;
  }
}

TEST(FrameCheck, ReceivedHeaderIsLoggedWithTheReasonForACode) {
  struct Case {
    uint8_t code;
    const char* reason;  // nullptr: no reason line
  };
  const std::vector<Case> cases = {
      {frame::RC_OK, nullptr},
      {frame::PACKET_CMD_REQ, "PACKET_CMD_REQ received !!!"},
      {frame::RC_SEG_ERROR, "RC_SEG_ERROR received !!!"},
      {frame::RC_UNCOMPRESS_ERROR, "scp_uncompress error !!!"},
      {frame::RC_SETUP_MODE_ERROR, "RC_SETUP_MODE_ERROR received !!!"},
      {0xCC, "이상한 에러, 확인요망 !!!"},
      {0x10, "이상한 에러, 확인요망 !!!"},
  };
  for (const auto& c : cases) {
    TransferBench b;
    // Drops whatever was logged before, since the number of lines is checked below.
    b.h.ClearLog();
    // The two bytes of 0x0102 differ, so swapped bytes would log 513 instead of 258.
    const Bytes unit = TransferBench::Unit('d', c.code, 0x0102);
    b.worker.LogRxHeader(unit.data());
    // An ASSERT, because the lines are read by index afterwards and a missing one would be read
    // out of bounds.
    ASSERT_EQ(b.h.logLines.size(), c.reason ? 2u : 1u) << int{c.code};
    char expected[96];
    // The CRC is taken from the unit itself because it changes with the code. Neither hex value is
    // padded to a fixed width.
    std::snprintf(expected, sizeof expected, "cmd['d'/'%x],Seg=258,Body=0,R_Body=0,crc[0x%X]\n", c.code,
                  frame::DecodeUnitHeader(unit.data()).crc);
    EXPECT_EQ(b.h.logLines[0].text, expected);
    EXPECT_EQ(b.h.logLines[0].kind, LOG_KIND_RX);
    EXPECT_EQ(b.h.logLines[0].colour, kRxColour);
    if (c.reason) {
      // The reason line ends in "\r\n", unlike the header line, which ends in "\n" alone.
      EXPECT_EQ(b.h.logLines[1].text, std::string("Reason = ") + c.reason + "\r\n");
      EXPECT_EQ(b.h.logLines[1].colour, kRed);
      EXPECT_EQ(b.h.logLines[1].kind, LOG_KIND_INFO);
    }
  }
}

}  // namespace
}  // namespace corva
