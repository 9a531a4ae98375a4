// The simulated loader's frame checks: how request frames are cut out of the stream, and how
// each request is judged and stored.
#include <gtest/gtest.h>

#include "sim/frame_reader.h"
#include "sim/loader.h"
#include "sim_fixtures.h"

namespace corva::sim {
namespace {

using Result = FrameReader::Result;
using namespace test;

// Feeds whole, split and damaged request frames to a FrameReader and compares the events it
// yields, then hands parsed frames to a Loader and compares the reply and what was stored. ReadAll
// drains the reader, so an empty result means it is still waiting for bytes. In the fixture, Send
// takes one frame through a reader of its own and on to Setup, Write or Finish by its letter. The
// loader keeps its progress between calls, so Begin, setup, segments and finish have to come in
// that order.
std::vector<FrameReader::Event> ReadAll(FrameReader& reader) {
  std::vector<FrameReader::Event> events;
  FrameReader::Event e;
  while (reader.Next(&e)) events.push_back(e);
  return events;
}

TEST(SimFrameReader, FrameSplitAcrossFeedsAndNoiseBeforeIt) {
  const auto frame = SetupRequest(1234);
  FrameReader reader;
  const std::vector<uint8_t> noise = {'x', 0x96, 'y', 0x96, 0x96};
  reader.Feed(noise.data(), noise.size());
  EXPECT_TRUE(ReadAll(reader).empty());
  // The sync's two SYN came in the noise's tail; the rest follows in two reads.
  reader.Feed(frame.data() + 2, 10);
  // Only 12 bytes of the frame are in by now, two from the noise and ten from this feed, short of
  // the 19-byte header.
  EXPECT_TRUE(ReadAll(reader).empty());
  reader.Feed(frame.data() + 12, frame.size() - 12);
  const auto events = ReadAll(reader);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].result, Result::Frame);
  EXPECT_EQ(events[0].header.cmd, 'S');
  // The setup body is one byte, a 4-byte segment size, an 8-byte image size and a 4-byte CRC over
  // those first 13 bytes.
  EXPECT_EQ(events[0].body.size(), 17u);
  EXPECT_EQ(reader.skipped(), 3u);  // 'x', SYN, 'y'
  EXPECT_FALSE(reader.Pending());
}

TEST(SimFrameReader, BrokenFramesAreReportedAndTheHuntGoesOn) {
  const auto good = FinishRequest();
  struct Case {
    const char* name;
    std::vector<uint8_t> broken;
    Result expected;
  };
  auto badCrc = good;
  // Offset 15 lies inside the 19-byte header, so the body and the ETX stay intact and the header
  // check alone can fail.
  badCrc[15] ^= 1;
  auto noEtx = good;
  noEtx.back() = 0;
  auto huge = Frame('F', 0, {}, 0);
  // The header is encoded anew so that its CRC matches the false length of 300000; with a stale
  // CRC the row would end in BadHeaderCrc and never test the length.
  frame::EncodeHeader(huge.data(), 'F', frame::PACKET_CMD_REQ, 0, 300000, 50);
  const Case cases[] = {
      {"header CRC", badCrc, Result::BadHeaderCrc},
      {"no ETX", noEtx, Result::BadEtx},
      {"body beyond the loader's room", huge, Result::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameReader reader;
    reader.Feed(c.broken.data(), c.broken.size());
    reader.Feed(good.data(), good.size());
    const auto events = ReadAll(reader);
    // The oversized row matters most here: the reader must report it without waiting for 300000
    // bytes, or the good frame behind it would be swallowed.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].result, c.expected);
    EXPECT_EQ(events[0].header.cmd, 'F');
    EXPECT_EQ(events[1].result, Result::Frame);
    EXPECT_EQ(events[1].body.size(), 50u);
  }
}

TEST(SimFrameReader, FrameTruncatedAndResentIsFoundInsideTheFalseBody) {
  // The first copy lost its last 30 bytes; the resend completes the false body, whose ETX check
  // fails, and the reader then finds the resent frame whole.
  const auto image = MakeImage(70000, "S6RAMERIDOX V3.0.0", "x");
  const auto write = WriteRequest(image, 0);
  FrameReader reader;
  reader.Feed(write.data(), write.size() - 30);
  EXPECT_TRUE(ReadAll(reader).empty());
  reader.Feed(write.data(), write.size());
  const auto events = ReadAll(reader);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].result, Result::BadEtx);
  // The false body and its ETX take the first 30 bytes of the resend, including its header. The
  // reader therefore has to resume its hunt inside the failed frame; if it dropped the frame
  // whole, the resend would be lost.
  EXPECT_EQ(events[1].result, Result::Frame);
  EXPECT_EQ(events[1].header.seg, 0);
}

class SimLoader : public ::testing::Test {
 protected:
  // The reader lives for one call, so `request` must be one complete, well-framed request. Damage
  // meant for the loader has to sit in the body, where the reader does not look.
  LoaderReply Send(const std::vector<uint8_t>& request) {
    FrameReader reader;
    reader.Feed(request.data(), request.size());
    FrameReader::Event e;
    EXPECT_TRUE(reader.Next(&e));
    EXPECT_EQ(e.result, Result::Frame);
    switch (e.header.cmd) {
      case 'S': return loader.Setup(e.header, e.body, identity);
      case 'W': return loader.Write(e.header, e.body);
      // Every other letter ends up here, so pass only the three request kinds.
      default: return loader.Finish(e.header, e.body, identity);
    }
  }
  Loader loader;
  DeviceConfig identity;
};

TEST_F(SimLoader, TakesAMultiSegmentImageInOrder) {
  const auto image = MakeImage(3 * 65536 + 1000, "S6RAMERIDOX V3.0.0", "1.0.27");
  loader.Begin(ImageKind::App);
  const LoaderReply setup = Send(SetupRequest(image.size()));
  ASSERT_EQ(setup.code, frame::RC_OK);
  ASSERT_EQ(setup.body.size(), 111u);
  // 3 * 65536 + 1000 bytes make four segments, 0 to 3, the last one 1000 bytes long.
  for (uint32_t seg = 0; seg < 4; ++seg) {
    const LoaderReply w = Send(WriteRequest(image, seg));
    EXPECT_EQ(w.code, frame::RC_OK);
    EXPECT_EQ(w.seg, seg);
  }
  const LoaderReply finish = Send(FinishRequest());
  EXPECT_EQ(finish.code, frame::RC_OK);
  ASSERT_EQ(finish.body.size(), 20u);
  // The string is read up to the first zero byte, so this also needs a terminator right after the
  // digits.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(finish.body.data())), "356938035643809");
  EXPECT_EQ(loader.Flash(ImageKind::App), image);
  EXPECT_EQ(loader.Completed(ImageKind::App), 1);
  EXPECT_EQ(loader.Completed(ImageKind::Boot), 0);
  // Mode 0 takes record A from the finish request.
  EXPECT_EQ(identity.dateA.year, 2026);
  EXPECT_EQ(identity.dateA.month, 12);
}

TEST_F(SimLoader, SetupResponseCarriesTheConfiguredRecord) {
  identity.mode = 1;
  // "none" is stored as no IMEI at all, which the response shows as 16 bytes of 0xFF.
  identity.SetImei("none");
  identity.SetTetraVersion("ULT-2.1");
  identity.dateB = frame::Date{2015, 1, 5, 9, 8, 7};
  loader.Begin(ImageKind::Boot);
  const auto body = Send(SetupRequest(100)).body;
  namespace sr = frame::setup_response;
  ASSERT_EQ(body.size(), 111u);
  EXPECT_EQ(body[sr::kMode], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data() + sr::kBootVersion)), "S6RAMERIDOX V3.0.0");
  // Record A is not set in this test, so 2016 comes from the default DeviceConfig.
  EXPECT_EQ(frame::ReadPackedDate(body.data() + sr::kDateA).year, 2016);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data() + sr::kTetraVersion)), "ULT-2.1");
  const frame::Date b = frame::ReadPackedDate(body.data() + sr::kDateB);
  EXPECT_EQ((std::vector<int>{b.year, b.month, b.day, b.hour, b.minute, b.second}),
            (std::vector<int>{2015, 1, 5, 9, 8, 7}));
  EXPECT_EQ(std::vector<uint8_t>(body.begin() + sr::kImei, body.begin() + sr::kImei + 16), std::vector<uint8_t>(16, 0xFF));
  // The last 4 of the 111 bytes are the CRC over the 107 before them.
  EXPECT_EQ(frame::Crc32(body.data(), 107), frame::GetLE32(body.data() + 107));
}

TEST_F(SimLoader, RefusesWhatBreaksTheProtocol) {
  const auto image = MakeImage(2 * 65536 + 10, "S6RAMERIDOX V3.0.0", "1.0.27");
  auto badSetupCrc = SetupRequest(image.size());
  badSetupCrc[19 + 13] ^= 1;
  frame::EncodeHeader(badSetupCrc.data(), 'S', frame::PACKET_CMD_REQ, 0, 17, 17);
  auto badFinishCrc = FinishRequest();
  // Offset 19 is the first body byte. The CRC stored at the body's end no longer fits, while the
  // frame itself still passes the reader.
  badFinishCrc[19] ^= 1;
  const auto seg1 = Segment(image, 1);
  const auto shortRaw = Frame('W', 1, Compressed(seg1), 1000);  // R_Body is not the segment's length
  const auto notZlib = Frame('W', 1, std::vector<uint8_t>(100, 0x55), 65536);
  auto truncatedSeg = seg1;
  truncatedSeg.resize(60000);
  const auto wrongLength = Frame('W', 1, Compressed(truncatedSeg), 65536);  // inflates to 60000

  struct Case {
    const char* name;
    bool setUp;
    std::vector<uint8_t> request;
    uint8_t code;
    uint16_t seg;
  };
  // Both body CRC rows expect RC_HEADER_CRC_ERROR; the loader has no separate code for them here.
  // 26214401 is one byte past 25 MiB. With segment 0 stored, a repeat of 0 and a jump to 2 are
  // both answered with 1, the segment the loader waits for. The last row also lacks segments, yet
  // the CRC error wins, so that check comes first.
  const Case cases[] = {
      {"setup body CRC", false, badSetupCrc, frame::RC_HEADER_CRC_ERROR, 0},
      {"segment size not 65536", false, SetupRequest(image.size(), 4096), frame::RC_BLOCK_SIZE_ERROR, 0},
      {"empty image", false, SetupRequest(0), frame::RC_TOTAL_SIZE_ERROR, 0},
      {"image beyond the flash", false, SetupRequest(26214401), frame::RC_TOTAL_SIZE_ERROR, 0},
      {"write before setup", false, WriteRequest(image, 0), frame::RC_SETUP_MODE_ERROR, 0},
      {"finish before setup", false, FinishRequest(), frame::RC_SETUP_MODE_ERROR, 0},
      {"segment out of order", true, WriteRequest(image, 2), frame::RC_SEG_ERROR, 1},
      {"segment sent again", true, WriteRequest(image, 0), frame::RC_SEG_ERROR, 1},
      {"R_Body not the segment length", true, shortRaw, frame::RC_BLOCK_SIZE_ERROR, 1},
      {"body not a zlib stream", true, notZlib, frame::RC_UNCOMPRESS_ERROR, 1},
      {"inflated length not R_Body", true, wrongLength, frame::RC_SIZE_ERROR, 1},
      {"finish with a segment missing", true, FinishRequest(), frame::RC_SEG_ERROR, 1},
      {"finish body CRC", true, badFinishCrc, frame::RC_HEADER_CRC_ERROR, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one loader, so each starts over with Begin and, where asked, a setup and
    // segment 0.
    loader.Begin(ImageKind::App);
    if (c.setUp) {
      ASSERT_EQ(Send(SetupRequest(image.size())).code, frame::RC_OK);
      ASSERT_EQ(Send(WriteRequest(image, 0)).code, frame::RC_OK);
    }
    const LoaderReply r = Send(c.request);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.seg, c.seg);
    EXPECT_EQ(loader.Completed(ImageKind::App), 0);
    EXPECT_EQ(loader.nextSegment(), c.setUp ? 1u : 0u);  // a refused write stores nothing
  }
}

}  // namespace
}  // namespace corva::sim
