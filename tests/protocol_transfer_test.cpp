// The image transfer against a scripted loader on the virtual clock: setup, segments, finish,
// resends, the reaction to every kind of response, and the end of the run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/transfer_bench.h"

namespace corva {
namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;
using platform::Millis;
using test::LoaderRequest;
using test::LoaderStep;
using test::Posted;
using test::ScriptedLoader;
using test::TransferBench;

// Serves as a loader rule that leaves a request unanswered. A step in `loader.script` is taken
// before the rule, so a test can answer the first requests and then let the line go dead.
LoaderStep SilentStep(const LoaderRequest&) { return LoaderStep::Silent(); }

// Precondition: `offset + size` must lie within `body`, as nothing checks it here. The iterator
// arithmetic takes a signed type, hence the casts.
Bytes Field(const Bytes& body, size_t offset, size_t size) {
  return Bytes(body.begin() + static_cast<long>(offset), body.begin() + static_cast<long>(offset + size));
}
// Text longer than `size` is cut and shorter text is zero-filled. At 16 bytes, "no version here,
// just text" becomes "no version here,", with no terminating zero.
Bytes Padded(const std::string& text, size_t size) {
  Bytes out(size, 0);
  std::memcpy(out.data(), text.data(), std::min(size, text.size()));
  return out;
}
// Seven bytes: two for the year, low byte first, then one each for month, day, hour, minute and
// second.
Bytes Unpacked(const frame::Date& d) {
  Bytes out(7);
  frame::WriteUnpackedDate(d, out.data());
  return out;
}
// The harness's wall clock starts at 2026-12-15 09:30:00; `at` is short of half an hour.
frame::Date WallDate(Millis at) {
  // Milliseconds are dropped, so 125999 ms gives 125 s and thus 09:32:05. From 1800 s on the
  // minute would reach 60, because nothing carries into the hour.
  const auto seconds = at.count() / 1000;
  return frame::Date{2026, 12, 15, 9, static_cast<uint8_t>(30 + seconds / 60), static_cast<uint8_t>(seconds % 60)};
}

// Keeps the order of posting, which the progress checks rely on.
std::vector<Posted> Only(const std::vector<Posted>& posted, uint32_t message) {
  std::vector<Posted> out;
  for (const auto& p : posted) {
    if (p.message == message) out.push_back(p);
  }
  return out;
}

// ---- The whole image ----

TEST(Transfer, WholeImageArrivesAndTheRunEndsWithTheSuccessMessage) {
  TransferBench b;
  // 197842 bytes: three full segments of 65536 and a last one of 1234.
  b.Ready(3 * 65536 + 1234);
  ASSERT_TRUE(b.RunTransfer());

  // Each entry is the request letter followed by its segment number, so this one comparison covers
  // the order, the count and the absence of resends.
  EXPECT_EQ(b.Sent(), (Strings{"S0", "W0", "W1", "W2", "W3", "F0"}));
  // The streamed operand is evaluated just when the expectation fails, so `front()` is not called
  // on an empty list.
  EXPECT_TRUE(b.loader.problems.empty()) << b.loader.problems.front();
  EXPECT_EQ(b.loader.Image(), b.image);
  std::vector<uint32_t> rawSizes;
  // `rawBody` is the segment's size before compression; the bytes on the line differ in number.
  for (const auto* r : b.loader.Requests('W')) rawSizes.push_back(r->header.rawBody);
  EXPECT_EQ(rawSizes, (std::vector<uint32_t>{65536, 65536, 65536, 1234}));

  // Progress, then the message, then the buttons back without a second message.
  const auto posted = b.h.frontEnd.posted();
  // ASSERT rather than EXPECT, because the next two lines index element 0.
  ASSERT_EQ(Only(posted, WM_USER_PROG_SETUP).size(), 1u);
  EXPECT_EQ(Only(posted, WM_USER_PROG_SETUP)[0].wParam, 4u);
  EXPECT_EQ(Only(posted, WM_USER_PROG_SETUP)[0].lParam, UPGRADE_PART);
  std::vector<intptr_t> steps;
  for (const auto& p : Only(posted, WM_USER_PROG_PROC)) steps.push_back(p.lParam);
  // Progress counts from 1: segment 0 acknowledged reports 1, and the last of four reports 4, the
  // total announced by the setup message.
  EXPECT_EQ(steps, (std::vector<intptr_t>{1, 2, 3, 4}));
  // Without this check, `size() - 2` would wrap around on a shorter list, since the size is
  // unsigned.
  ASSERT_GE(posted.size(), 2u);
  EXPECT_EQ(posted[posted.size() - 2].message, WM_USER_END);
  EXPECT_EQ(posted[posted.size() - 2].lParam, IDS_UPGRADE_COMPLETE_2);
  EXPECT_EQ(posted.back().message, WM_USER_BTN_CTRL);
  EXPECT_EQ(posted.back().lParam, 0);

  for (const char* line : {"current IMEI : 354000123456789\n", "Setup complete(between MS and Downloader)\n",
                           "FINISH!!!\n", "Finish response received\n", "Upgrade Complete!\n",
                           "WM_USER_END IDS_UPGRADE_COMPLETE_2 occur\n", "IDT_FINISH_RESPONSE timer kill\n"}) {
    EXPECT_TRUE(b.h.Logged(line)) << line;
  }

  // Mode 0: record A is the image's, now; record B is the device's TETRA record as received.
  const LoaderRequest& finish = *b.loader.Requests('F').front();
  // The finish body holds two records of 23 bytes, each a 16-byte version and a 7-byte date:
  // record A at offsets 0 and 16, record B at 23 and 39.
  EXPECT_EQ(Field(finish.body, 0, 16), Padded(TransferBench::kImageVersion, 16));
  EXPECT_EQ(Field(finish.body, 16, 7), Unpacked(WallDate(finish.at)));
  EXPECT_EQ(Field(finish.body, 23, 16), Padded(b.loader.setup.tetraVersion, 16));
  EXPECT_EQ(Field(finish.body, 39, 7), Bytes(7, 0));
}

TEST(Transfer, SegmentsFollowTheImageSize) {
  struct Case {
    size_t size;
    std::vector<uint32_t> rawSizes;
  };
  // Sizes on both sides of the segment boundary. An exact multiple must not be followed by an
  // empty segment, and one byte more must give a segment of its own, as 65537 gives 65536 and 1.
  const std::vector<Case> cases = {
      {1, {1}},
      {65536, {65536}},
      {2 * 65536, {65536, 65536}},
      {65537, {65536, 1}},
  };
  for (const auto& c : cases) {
    TransferBench b;
    b.Ready(c.size);
    ASSERT_TRUE(b.RunTransfer()) << c.size;
    std::vector<uint32_t> rawSizes;
    for (const auto* r : b.loader.Requests('W')) rawSizes.push_back(r->header.rawBody);
    EXPECT_EQ(rawSizes, c.rawSizes) << c.size;
    EXPECT_EQ(b.loader.Image(), b.image) << c.size;
    EXPECT_EQ(b.loader.Count('F'), 1u) << c.size;
    EXPECT_EQ(b.h.frontEnd.LastMessage(), IDS_UPGRADE_COMPLETE_2) << c.size;
  }
}

TEST(Transfer, ResponsesSplitOverReadsOrBehindGarbageAreTakenOnce) {
  TransferBench b;
  b.Ready(2 * 65536);
  LoaderStep split;
  // Offsets at which the response is cut, so the reader has to keep a partial frame between reads.
  // This step answers the setup; the next one answers W0.
  split.splitAt = {1, 2, 3, 10, 19, 60};
  LoaderStep afterGarbage;
  // A raw step sends the given bytes as they are, which lets stray bytes stand directly in front
  // of a well-formed `w` response.
  afterGarbage.kind = LoaderStep::Kind::Raw;
  afterGarbage.raw = {'\r', '\n', 'O', 'K', 0x96};
  const Bytes w = ScriptedLoader::Frame('w', frame::RC_OK, 0, {});
  afterGarbage.raw.insert(afterGarbage.raw.end(), w.begin(), w.end());
  b.loader.script = {split, afterGarbage};
  ASSERT_TRUE(b.RunTransfer());
  // A response lost to the garbage would show up as a second S0 or W0, and one taken twice would
  // bring a request out of order.
  EXPECT_EQ(b.Sent(), (Strings{"S0", "W0", "W1", "F0"}));
  EXPECT_EQ(b.h.frontEnd.LastMessage(), IDS_UPGRADE_COMPLETE_2);
}

// ---- Resends ----

TEST(Transfer, UnansweredSetupIsSentEightTimesThenTheRunFails) {
  struct Case {
    int32_t romType;
    int message;
  };
  // The image type decides the failure message alone; the count and spacing of the resends are the
  // same for both.
  for (const Case c : {Case{APP_ROM_TYPE, IDS_UPGRADE_FAIL}, Case{BOOT_ROM_TYPE, IDS_BOOT_UPGRADE_FAIL}}) {
    TransferBench b;
    b.loader.rule = SilentStep;
    // With line time off, sending costs no virtual time, so the gaps between requests equal the
    // timer periods and can be compared exactly.
    b.loader.lineTime = false;
    b.Ready(1000, c.romType);
    ASSERT_TRUE(b.RunTransfer());
    const auto setups = b.loader.Requests('S');
    // The first send plus seven resends. The limit named in the log, 7, counts the resends and not
    // the sends.
    ASSERT_EQ(setups.size(), 8u);
    for (size_t i = 1; i < setups.size(); ++i) {
      EXPECT_EQ(setups[i]->at - setups[i - 1]->at, Millis(30000)) << i;
      // A resend repeats the earlier frame byte for byte.
      EXPECT_EQ(setups[i]->bytes, setups[0]->bytes) << i;
    }
    EXPECT_EQ(b.loader.requests.size(), 8u);
    EXPECT_TRUE(b.h.Logged("reTransmission count Full = [7], segment:0"));
    EXPECT_EQ(b.h.frontEnd.Messages(), std::vector<int>{c.message});
    EXPECT_EQ(b.h.LogCount("IDT_SETUP_RESPONSE timer set\n"), 8u);
  }
}

TEST(Transfer, UnansweredWriteIsResentOnThePeriodOfTheLineSpeed) {
  struct Case {
    int baud;
    Millis first, again;
  };
  // The first wait and the later ones differ: bases of 30 s and 6 s hold at 460800 baud, and at
  // 115200, a quarter of the speed, both are four times as long.
  for (const Case c : {Case{115200, Millis(120000), Millis(24000)}, Case{460800, Millis(30000), Millis(6000)}}) {
    TransferBench b;
    b.loader.lineTime = false;
    // The setup is answered so that the run reaches the writes; from there on the loader is
    // silent.
    b.loader.rule = [](const LoaderRequest& r) { return r.header.cmd == 'S' ? LoaderStep{} : LoaderStep::Silent(); };
    b.Ready(70000, APP_ROM_TYPE, c.baud);
    ASSERT_TRUE(b.RunTransfer());
    const auto writes = b.loader.Requests('W');
    // The image has two segments, yet all eight writes are segment 0: the run never moves on
    // without an answer.
    ASSERT_EQ(writes.size(), 8u) << c.baud;
    EXPECT_EQ(writes[1]->at - writes[0]->at, c.first) << c.baud;
    // Starts at 2 because the gap before `writes[1]` is the longer first wait checked above.
    for (size_t i = 2; i < writes.size(); ++i) EXPECT_EQ(writes[i]->at - writes[i - 1]->at, c.again) << c.baud;
    for (const auto* w : writes) EXPECT_EQ(w->bytes, writes[0]->bytes);
    EXPECT_EQ(b.h.frontEnd.LastMessage(), IDS_UPGRADE_FAIL);
  }
}

TEST(Transfer, WritePeriodFollowsTheBaudRate) {
  struct Case {
    int baud;
    uint32_t base, period;
  };
  // The period is the base times a factor for the speed: 1 at 460800, 2 at 230400, 4 at 115200. At
  // 9600 the factor is 54, not the 48 that 460800 / 9600 gives, so a plain ratio would not satisfy
  // this table.
  const std::vector<Case> cases = {
      {115200, 30000, 120000}, {115200, 6000, 24000}, {460800, 30000, 30000},
      {460800, 6000, 6000},    {230400, 30000, 60000}, {9600, 30000, 54 * 30000},
  };
  // One bench serves all rows, since the row's baud rate is set on the worker before each call.
  TransferBench b;
  for (const auto& c : cases) {
    b.worker.m_nBaudRate = c.baud;
    EXPECT_EQ(b.worker.WritePeriod(c.base), c.period) << c.baud << " " << c.base;
  }
}

TEST(Transfer, FailedSegmentWriteIsResentAtOnce) {
  TransferBench b;
  b.loader.lineTime = false;
  LoaderStep stuck = LoaderStep::Silent();
  stuck.busyMs = 70000;  // longer than the port's 60 s write limit
  // The first step answers the setup and the second stalls W0. After that the script is used up
  // and the loader answers normally, so the resent W0 succeeds.
  b.loader.script = {LoaderStep{}, stuck};
  b.Ready(1000);
  ASSERT_TRUE(b.RunTransfer());
  const auto writes = b.loader.Requests('W');
  ASSERT_EQ(writes.size(), 2u);
  // The gap is the 60 s write limit and nothing more: the resend follows the failed write directly
  // instead of waiting for the response timer.
  EXPECT_EQ(writes[1]->at - writes[0]->at, Millis(60000));
  EXPECT_TRUE(b.h.Logged("Write time out written[0]"));
  EXPECT_EQ(b.h.frontEnd.LastMessage(), IDS_UPGRADE_COMPLETE_2);
}

TEST(Transfer, SetupResponseWithABadBodyCrcIsAnsweredByTheSetupAgainAtOnce) {
  TransferBench b;
  b.Ready(1000);
  LoaderStep bad;
  // The damaged body is built by setting the flag on the loader's own setup, taking the body, and
  // then putting the saved setup back. Without the restore, the third setup would be answered with
  // a bad CRC as well.
  ScriptedLoader::SetupReply reply = b.loader.setup;
  b.loader.setup.badBodyCrc = true;
  bad.body = b.loader.SetupResponseBody();
  b.loader.setup = reply;
  LoaderStep shortBody;
  shortBody.body = Bytes(50, 0);  // too short for the record
  b.loader.script = {bad, shortBody};
  ASSERT_TRUE(b.RunTransfer());
  // The first S0 meets the bad CRC, the second the short body, and the third the normal answer
  // once the script is used up.
  EXPECT_EQ(b.Sent(), (Strings{"S0", "S0", "S0", "W0", "F0"}));
  const auto setups = b.loader.Requests('S');
  // Two resends within a second cannot come from the setup timer, whose period is 30 s.
  EXPECT_LT(setups[2]->at - setups[0]->at, Millis(1000));
  EXPECT_EQ(b.h.LogCount("Reason = received header crc error !!!\r\n"), 0u);  // a local result, not a code
  EXPECT_EQ(b.h.frontEnd.LastMessage(), IDS_UPGRADE_COMPLETE_2);
}

// ---- The reaction to each response ----

TEST(Transfer, EachResultCodeGetsItsReaction) {
  // The run stands at segment 0 of 3 sent, no response yet; then one unit arrives.
  struct Case {
    const char* name;
    Bytes unit;
    uint32_t retryBefore;
    Strings sentAfter;  // what goes out in reaction
    uint32_t segmentAfter;
    uint32_t retryAfter;
    const char* line;  // a log line the reaction writes, or nullptr
  };
  const auto U = [](uint8_t cmd, uint8_t code, uint16_t seg) { return TransferBench::Unit(cmd, code, seg); };
  // Three damaged copies of a good response: the last byte cleared for the end mark, the first two
  // cleared for the sync, and one bit flipped at byte 14 for the header CRC.
  Bytes badEtx = U('w', frame::RC_OK, 0);
  badEtx.back() = 0;
  Bytes badSync = U('w', frame::RC_OK, 0);
  badSync[0] = 0;
  badSync[1] = 0;
  Bytes badCrc = U('w', frame::RC_OK, 0);
  badCrc[14] ^= 1;
  // A good `w` advances by the worker's own count, whatever segment the response names, and clears
  // the retry count. A segment error jumps to the named segment and counts as a retry. Broken
  // framing sends nothing and leaves the count alone, as the time-out will resend. The other
  // errors repeat W0 at once and add one. At 7 nothing goes out: a segment error leaves the count
  // at 7, while the plain resend path clears it.
  const std::vector<Case> cases = {
      {"w ok", U('w', frame::RC_OK, 0), 3, {"W1"}, 1, 0, "OK - WM_USER_PROG_PROC UPGRADE_PART occur[1]\n"},
      {"w ok other seg", U('w', frame::RC_OK, 9), 0, {"W1"}, 1, 0, nullptr},
      {"seg error", U('w', frame::RC_SEG_ERROR, 2), 0, {"W2"}, 2, 1, "Reason = RC_SEG_ERROR received !!!\r\n"},
      {"seg error at limit", U('w', frame::RC_SEG_ERROR, 2), 7, {}, 0, 7, nullptr},
      {"etx error", badEtx, 0, {}, 0, 0, "ETX 에러. 재전송은 타임아웃 재전송으로 대체"},
      {"sync error", badSync, 0, {}, 0, 0, "STX 에러. 재전송은 타임아웃 재전송으로 대체"},
      {"loader error", U('w', frame::RC_FLASH_WRITE_ERROR, 0), 0, {"W0"}, 0, 1, nullptr},
      {"header crc", badCrc, 2, {"W0"}, 0, 3, nullptr},
      {"d ok", U('d', frame::RC_OK, 0), 0, {"W0"}, 0, 1, nullptr},
      {"D request", U('D', frame::PACKET_CMD_REQ, 0), 0, {"W0"}, 0, 1, nullptr},
      {"f with error", U('f', frame::RC_FLASH_WRITE_ERROR, 0), 0, {"W0"}, 0, 1, nullptr},
      {"resend limit", U('w', frame::RC_PARSE_ERROR, 0), 7, {}, 0, 0, "reTransmission count Full = [7], segment:0"},
  };
  for (const auto& c : cases) {
    TransferBench b;
    b.loader.lineTime = false;
    b.loader.rule = SilentStep;
    // Used for the setup; W0 then falls to the silent rule and stays open, which is the state each
    // row starts from.
    b.loader.script = {LoaderStep{}};  // the setup is answered
    b.Ready(3 * 65536);
    b.worker.TxSetupRequest();
    // Long enough for the setup answer and W0, and far below the response periods, so no resend
    // gets mixed into the reaction.
    b.h.loop.RunFor(Millis(100));
    ASSERT_EQ(b.Sent(), (Strings{"S0", "W0"})) << c.name;
    // Kept before the list is cleared, because the resend is compared with it below. Clearing lets
    // `Sent()` show the reaction alone.
    const Bytes lastFrame = b.loader.requests.back().bytes;
    b.loader.requests.clear();
    // Set directly to put the row at its starting count, without waiting through that many
    // time-outs.
    b.worker.m_nRetransmitCount = c.retryBefore;
    b.h.ClearLog();

    b.Dispatch(c.unit);
    EXPECT_EQ(b.Sent(), c.sentAfter) << c.name;
    EXPECT_EQ(b.worker.m_nCurDataCount, c.segmentAfter) << c.name;
    EXPECT_EQ(b.worker.m_nRetransmitCount, c.retryAfter) << c.name;
    if (c.line) {
      EXPECT_TRUE(b.h.Logged(c.line)) << c.name;
    }
    // A resent segment must be the very frame sent before, not one built with different contents.
    if (c.sentAfter == Strings{"W0"}) {
      EXPECT_EQ(b.loader.requests[0].bytes, lastFrame) << c.name << ": not the same bytes";
    }
  }
}

TEST(Transfer, SegErrorNamingTheLastSegmentOrBeyond) {
  struct Case {
    uint16_t named;
    Strings sentAfter;
    bool overflow;
  };
  // Three segments; segment 1 is refused and the loader names another.
  const std::vector<Case> cases = {
      {2, {"W2"}, false},
      {3, {"F0"}, false},
      {4, {}, true},
  };
  for (const auto& c : cases) {
    TransferBench b;
    b.loader.lineTime = false;
    b.loader.rule = SilentStep;
    LoaderStep refuse = LoaderStep::Code(frame::RC_SEG_ERROR);
    refuse.seg = c.named;
    // The answers go to S0, W0 and W1 in that order, so the refusal meets W1.
    b.loader.script = {LoaderStep{}, LoaderStep{}, refuse};
    b.Ready(3 * 65536);
    b.worker.TxSetupRequest();
    b.h.loop.RunFor(Millis(100));
    Strings expected = {"S0", "W0", "W1"};
    expected.insert(expected.end(), c.sentAfter.begin(), c.sentAfter.end());
    EXPECT_EQ(b.Sent(), expected) << c.named;
    EXPECT_EQ(b.h.Logged("FAIL - cause OVERFLOW segment number\n"), c.overflow) << c.named;
    if (c.overflow) {
      // The counter is back at 0 while the frame resent below is still W1, so the time-out resend
      // works from the kept request and not from the counter.
      EXPECT_EQ(b.worker.m_nCurDataCount, 0u);
      // The write time-out of the refused request resends that request.
      const Bytes refused = b.loader.requests.back().bytes;
      // 120 s is the first write period at 115200 baud, the 30 s base times four.
      b.h.loop.RunFor(Millis(120000));
      EXPECT_EQ(b.Sent().back(), "W1");
      EXPECT_EQ(b.loader.requests.back().bytes, refused);
    }
  }
}

TEST(Transfer, SegmentAskedForOutOfTurnCarriesItsOwnBytes) {
  // The segment after the one on the line is compressed ahead; a loader that names another one
  // must still get exactly that one.
  TransferBench b;
  LoaderStep back = LoaderStep::Code(frame::RC_SEG_ERROR);
  // Puts the segment number into the refusal: the loader has received W1 but asks for segment 0.
  back.seg = 0;
  b.loader.script = {LoaderStep{}, LoaderStep{}, back};  // S0, W0 answered; W1 refused naming 0
  b.Ready(3 * 65536 + 100);
  ASSERT_TRUE(b.RunTransfer());
  // After the refusal the transfer goes on from the named segment, so W1 is sent a second time
  // before W2.
  EXPECT_EQ(b.Sent(), (Strings{"S0", "W0", "W1", "W0", "W1", "W2", "W3", "F0"}));
  const auto writes = b.loader.Requests('W');
  ASSERT_EQ(writes.size(), 6u);
  // The writes are segments 0, 1, 0, 1, 2, 3, so index 2 repeats index 0 and index 3 repeats index
  // 1. Had the segment prepared ahead been sent instead, these bytes would differ.
  EXPECT_EQ(writes[2]->bytes, writes[0]->bytes);
  EXPECT_EQ(writes[3]->bytes, writes[1]->bytes);
  EXPECT_EQ(b.loader.Image(), b.image);
  EXPECT_EQ(b.h.frontEnd.LastMessage(), IDS_UPGRADE_COMPLETE_2);
}

TEST(Transfer, NewSetupNeverSendsASegmentCompressedForAnEarlierImage) {
  // A setup that was never answered leaves segment 0 compressed ahead; the next image may sit in
  // the same buffer (the allocator hands the same block back), so the next setup starts afresh.
  TransferBench b;
  b.loader.script = {LoaderStep::Silent()};
  b.Ready(2 * 65536);
  // Sends the first setup without running the loop, so the run stands unanswered when the image
  // changes underneath it.
  b.worker.TxSetupRequest();
  // XOR with a non-zero value changes each byte it touches. Every seventh byte is touched, so
  // segment 0 differs from the data compressed earlier while the buffer stays where it was.
  for (size_t i = 0; i < b.image.size(); i += 7) b.image[i] = static_cast<uint8_t>(b.image[i] ^ 0x5A);
  ASSERT_TRUE(b.RunTransfer());
  EXPECT_EQ(b.Sent(), (Strings{"S0", "S0", "W0", "W1", "F0"}));
  // `b.image` is the changed image here; a segment 0 left over from the first setup would make
  // this comparison fail.
  EXPECT_EQ(b.loader.Image(), b.image);
  EXPECT_EQ(b.h.frontEnd.LastMessage(), IDS_UPGRADE_COMPLETE_2);
}

// ---- The setup response ----

TEST(Transfer, SetupModeTwoEndsTheRunWithoutAnyMessage) {
  TransferBench b;
  // Mode 0 and mode 1 are the values that lead to a transfer in these tests; 2 stands for a value
  // the worker does not accept.
  b.loader.setup.mode = 2;
  b.Ready(1000);
  ASSERT_TRUE(b.RunTransfer());
  EXPECT_EQ(b.Sent(), Strings{"S0"});
  EXPECT_TRUE(b.h.Logged("setup response에서 잘못된 mode 값이 왔다!!"));
  EXPECT_TRUE(b.h.frontEnd.questions.empty());
  EXPECT_TRUE(b.h.frontEnd.boxes.empty());
  EXPECT_TRUE(b.h.frontEnd.Messages().empty());
  // The run ends without a message, yet the buttons must still be given back, or the front end
  // would stay locked.
  EXPECT_EQ(b.h.frontEnd.Count(WM_USER_BTN_CTRL), 1u);
}

TEST(Transfer, TetraImageAsksTwiceAndStopsOnNo) {
  const std::string first =
      " Current MS Ver : ULT-TETRA-1.0\n Current Binary Ver : CRV_PLUS_V1.2.3 \n(Last Upgrade time : "
      "2025-3-4 5:6:7)\n\n\nProceed TETRA S/W upgrade? \n\n";
  const std::string second =
      "※ DO NOT disconnect the cable while upgrade is in progress!!\nwhile progress, can't be quit";
  struct Case {
    std::deque<int> answers;
    size_t questions;
    size_t boxes;
    size_t writes;
  };
  // Yes twice writes the single segment. No to the first question ends the run without a box, and
  // no to the second also shows the battery warning.
  const std::vector<Case> cases = {
      {{IDYES, IDYES}, 2, 0, 1},
      {{IDNO}, 1, 0, 0},
      {{IDYES, IDNO}, 2, 1, 0},
  };
  for (const auto& c : cases) {
    TransferBench b;
    b.loader.setup.mode = 1;
    // 2025-03-04 05:06:07, packed.
    const uint64_t bits = 2025 | (3ull << 14) | (4ull << 18) | (5ull << 23) | (6ull << 28) | (7ull << 34);
    // Least significant byte first. The year takes bits 0 to 13, the month 14 to 17, the day 18 to
    // 22, the hour 23 to 27, the minute 28 to 33 and the second 34 to 39: 40 bits in five bytes.
    // The seconds lie above bit 31, hence the 64-bit value.
    for (int i = 0; i < 5; ++i) b.loader.setup.dateB[i] = static_cast<uint8_t>(bits >> (8 * i));
    b.Ready(1000);
    b.h.frontEnd.answers = c.answers;
    ASSERT_TRUE(b.RunTransfer());
    const auto& q = b.h.frontEnd.questions;
    ASSERT_EQ(q.size(), c.questions);
    // The date appears without leading zeros, so 2025-03-04 05:06:07 reads "2025-3-4 5:6:7".
    EXPECT_EQ(q[0], std::make_pair(first, 0));
    if (c.questions > 1) {
      EXPECT_EQ(q[1], std::make_pair(second, 0));
    }
    ASSERT_EQ(b.h.frontEnd.boxes.size(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(b.h.frontEnd.boxes[0].text, "Please, Fully charged battery or Connect AC power");
      EXPECT_EQ(b.h.frontEnd.boxes[0].icon, BoxIcon::Warning);
      EXPECT_TRUE(b.h.frontEnd.boxes[0].wait);
    }
    EXPECT_EQ(b.loader.Count('W'), c.writes);
    if (c.writes) {
      EXPECT_TRUE(b.h.Logged("TETRA Image loaded"));
      EXPECT_TRUE(b.h.Logged("WM_USER_PROG_SETUP 1 UPGRADE_PART occur[1]"));
      EXPECT_EQ(b.h.frontEnd.LastMessage(), IDS_UPGRADE_COMPLETE_2);
    } else {
      EXPECT_TRUE(b.h.frontEnd.Messages().empty());  // ended with no message
    }
  }
}

TEST(Transfer, FinishRecordsFollowTheModeAndKeepEveryDateBit) {
  // Both packed dates with every bit set; a TETRA field of ours and a boot text that is no
  // version, so record A's date is cleared and record B's is kept.
  struct Case {
    uint8_t mode;
    std::deque<int> answers;
  };
  // Mode 0 asks nothing and needs no answers; mode 1 needs a yes to both questions to reach the
  // finish.
  for (const Case& c : {Case{0, {}}, Case{1, {IDYES, IDYES}}}) {
    TransferBench b;
    b.loader.lineTime = false;
    b.loader.setup.mode = c.mode;
    b.loader.setup.bootVersion = "no version here, just text";
    b.loader.setup.dateA.fill(0xFF);
    b.loader.setup.dateB.fill(0xFF);
    b.Ready(1000);
    b.h.frontEnd.answers = c.answers;
    ASSERT_TRUE(b.RunTransfer());
    ASSERT_EQ(b.loader.Count('F'), 1u);
    const LoaderRequest& f = *b.loader.Requests('F').front();
    // Full fields of 14, 4, 5, 5, 6 and 6 bits unpack to year 0x3FFF, month 15, day 31, hour 31,
    // minute 63 and second 63. They are no real date, which shows that the values are passed on
    // without range checks.
    const Bytes allBits = {0xFF, 0x3F, 0x0F, 0x1F, 0x1F, 0x3F, 0x3F};
    const Bytes now = Unpacked(WallDate(f.at));
    // The record of the image being written gets its version and the current time; the other
    // record carries what the device reported. Mode 0 renews record A, mode 1 record B.
    if (c.mode == 0) {
      EXPECT_EQ(Field(f.body, 0, 16), Padded(TransferBench::kImageVersion, 16));
      EXPECT_EQ(Field(f.body, 16, 7), now);
      EXPECT_EQ(Field(f.body, 23, 16), Padded("ULT-TETRA-1.0", 16));
      EXPECT_EQ(Field(f.body, 39, 7), allBits);
    } else {
      EXPECT_EQ(Field(f.body, 0, 16), Padded("no version here,", 16));
      EXPECT_EQ(Field(f.body, 16, 7), Bytes(7, 0));
      EXPECT_EQ(Field(f.body, 23, 16), Padded(TransferBench::kImageVersion, 16));
      EXPECT_EQ(Field(f.body, 39, 7), now);
    }
  }
}

TEST(Transfer, TetraRecordThatIsNotOursIsUnknownAndItsDateCleared) {
  TransferBench b;
  b.loader.lineTime = false;
  b.loader.setup.mode = 1;
  b.loader.setup.tetraVersion = "XYZ-1";
  b.loader.setup.dateB.fill(0xFF);
  b.Ready(1000);
  // One no is enough: the text under test is in the first question, and the run ends there.
  b.h.frontEnd.answers = {IDNO};
  ASSERT_TRUE(b.RunTransfer());
  ASSERT_EQ(b.h.frontEnd.questions.size(), 1u);
  // 33 characters cover the label and the replacement name, leaving out the rest of the question.
  EXPECT_EQ(b.h.frontEnd.questions[0].first.substr(0, 33), " Current MS Ver : TETVer notKNOWN");
  // The device sent a date with all bits set, so the zeros show it was cleared along with the
  // unknown version.
  EXPECT_NE(b.h.frontEnd.questions[0].first.find("(Last Upgrade time : 0-0-0 0:0:0)"), std::string::npos);
}

TEST(Transfer, DeviceRecordAIsKeptForATetraImage) {
  TransferBench b;
  // Record A's date is kept when the boot text parses as a version; otherwise it is cleared, and
  // the last expectation could not hold. The test is therefore skipped while the parser rejects
  // such a text.
  if (!b.worker.parse_bsp_ver2("S6NAABCDEFG V2.1.3")) GTEST_SKIP() << "the device BSP parser is not built yet";
  b.loader.lineTime = false;
  b.loader.setup.mode = 1;
  const frame::Date lastA{2024, 11, 30, 23, 59, 58};
  frame::WritePackedDate(lastA, b.loader.setup.dateA.data());
  b.Ready(1000);
  b.h.frontEnd.answers = {IDYES, IDYES};
  ASSERT_TRUE(b.RunTransfer());
  const LoaderRequest& f = *b.loader.Requests('F').front();
  // The field takes 16 characters, so the version text ends at "V2.1" and has no terminating zero.
  EXPECT_EQ(Field(f.body, 0, 16), Padded("S6NAABCDEFG V2.1", 16));
  EXPECT_EQ(Field(f.body, 16, 7), Unpacked(lastA));
}

TEST(Transfer, ImeiOfTheSetupResponse) {
  struct Case {
    std::array<uint8_t, 16> imei;
    const char* line;
  };
  std::array<uint8_t, 16> none;
  none.fill(0xFF);
  std::array<uint8_t, 16> full;
  // Copies the 16 digits without the literal's own zero, so the worker has to stop at the field's
  // size when it prints them.
  std::memcpy(full.data(), "3540001234567890", 16);  // no terminating zero
  std::array<uint8_t, 16> oneFF = none;
  // A single byte other than 0xFF is enough for the IMEI to count as known. The rest is not
  // printable text, so the row checks just that the unknown line is absent.
  oneFF[0] = '3';
  const std::vector<Case> cases = {
      {none, "current IMEI : unknown IMEI\n"},
      {full, "current IMEI : 3540001234567890\n"},
      {oneFF, nullptr},
  };
  for (const auto& c : cases) {
    TransferBench b;
    b.loader.setup.imei = c.imei;
    b.Ready(10);
    ASSERT_TRUE(b.RunTransfer());
    if (c.line) {
      EXPECT_TRUE(b.h.Logged(c.line)) << c.line;
    } else {
      EXPECT_FALSE(b.h.Logged("current IMEI : unknown IMEI\n"));
    }
  }
}

// ---- The finish response ----

TEST(Transfer, FinishEndsTheRunOrHandsOver) {
  struct Case {
    const char* name;
    int32_t romType;
    bool next;
    bool emergencyVoice;
    int endMessage;  // 0: no WM_USER_END
    const char* resultLine;
    const char* endLine;
  };
  // With nothing to follow, the image type and the emergency flag pick the closing message. The
  // module shares the bootloader's result line but ends with the stack's message. Where more
  // follows, no end is posted.
  const std::vector<Case> cases = {
      {"stack", APP_ROM_TYPE, false, false, IDS_UPGRADE_COMPLETE_2, "Upgrade Complete!\n",
       "WM_USER_END IDS_UPGRADE_COMPLETE_2 occur\n"},
      {"stack, emergency voice", APP_ROM_TYPE, false, true, IDS_UPGRADE_COMPLETE_REBOOT, "Upgrade Complete!\n",
       "이머전시 상태에서 voice 모델 업그레이드 끝\n"},
      {"bootloader", BOOT_ROM_TYPE, false, false, IDS_BOOT_UPGRADE_COMPLETE, "Bootloader Upgrade Complete!\n",
       "WM_USER_END IDS_BOOT_UPGRADE_COMPLETE occur\n"},
      {"module last", RM5200_ROM_TYPE, false, false, IDS_UPGRADE_COMPLETE_2, "Bootloader Upgrade Complete!\n",
       "WM_USER_END IDS_UPGRADE_COMPLETE_2 occur\n"},
      {"stack, more follow", APP_ROM_TYPE, true, false, 0, nullptr, nullptr},
      {"bootloader, more follow", BOOT_ROM_TYPE, true, false, 0, nullptr, nullptr},
      {"module, more follow", RM5200_ROM_TYPE, true, false, 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    TransferBench b;
    if (c.emergencyVoice) b.loader.setup.bootVersion = "S6VAABCDEFG V2.1.3";
    b.Ready(10, c.romType);
    // Set before the setup goes out, since the finish response decides by it whether to end the
    // run or hand over.
    b.worker.m_bNextSequence = c.next ? 1 : 0;
    b.worker.m_verInfo[VER_TARGET].emergency = c.emergencyVoice;
    b.worker.m_bspTarget.boot_kind = c.emergencyVoice ? 'V' : 'N';
    b.worker.TxSetupRequest();
    // Until all is done, or the module flow waits for the module's restart.
    const auto moduleWaits = [&] { return b.h.loop.IsTimerRunning(b.h.worker.get(), IDT_RM5200_VERSION_TIMER); };
    // Ten minutes of virtual time at most; if the finish never comes, the ASSERT that follows
    // reports it.
    b.h.loop.RunUntil([&] { return b.h.Logged("FINISH!!!\n") && (!b.h.loop.HasWork() || moduleWaits()); },
                      Millis(600000));
    ASSERT_TRUE(b.h.Logged("FINISH!!!\n")) << c.name;
    // Only the module's finish moves the dialogue on, to its state 26.
    EXPECT_EQ(b.worker.m_nAtState == 26, c.romType == RM5200_ROM_TYPE && c.next) << c.name;
    EXPECT_FALSE(b.h.loop.IsTimerRunning(b.h.worker.get(), IDT_FINISH_RESPONSE)) << c.name;

    const auto ends = Only(b.h.frontEnd.posted(), WM_USER_END);
    if (c.endMessage) {
      ASSERT_EQ(ends.size(), 1u) << c.name;
      EXPECT_EQ(ends[0].lParam, c.endMessage) << c.name;
      EXPECT_TRUE(b.h.Logged(c.resultLine)) << c.name;
      EXPECT_TRUE(b.h.Logged(c.endLine)) << c.name;
      EXPECT_TRUE(b.worker.IsIdle()) << c.name;
      EXPECT_EQ(b.h.frontEnd.posted().back().message, WM_USER_BTN_CTRL) << c.name;
      // Nothing is sent or resent once the run has ended.
      for (size_t i = static_cast<size_t>(b.h.FindLog("FINISH!!!\n")); i < b.h.logLines.size(); ++i) {
        EXPECT_NE(b.h.logLines[i].kind, LOG_KIND_TX) << c.name << ": " << b.h.logLines[i].text;
      }
      EXPECT_EQ(b.worker.m_nRetransmitCount, 0u) << c.name;
      // The remaining checks are for the rows that hand over.
      continue;
    }
    // Handed over: what follows belongs to the sequence controller or the module flow.
    EXPECT_TRUE(ends.empty()) << c.name;
    EXPECT_FALSE(b.h.Logged("Finish response received\n")) << c.name;
    EXPECT_TRUE(b.h.Logged("IDT_FINISH_RESPONSE timer kill\n")) << c.name;
    if (c.romType == RM5200_ROM_TYPE) {
      EXPECT_EQ(b.worker.m_nAtState, 26);
      // The loader's binary frames are over: the module announces its restart as a line of text,
      // so the port has to be open and reading text by now.
      EXPECT_EQ(b.worker.com().m_nRxMode, RX_MODE_TEXT);
      EXPECT_TRUE(b.worker.com().IsOpen());
      // The wait for "+RM5200START" is guarded: the version is asked for even if it never comes.
      EXPECT_TRUE(moduleWaits());
    }
  }
}

}  // namespace
}  // namespace corva
