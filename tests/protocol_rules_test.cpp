// The download's rules without a worker: the checks of a received unit, the request bodies,
// which frame comes next, the response records and what each response or resend leads to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/records.h"
#include "firmware/rom_types.h"
#include "protocol/frame.h"
#include "protocol/frame_check.h"
#include "protocol/loader_responses.h"
#include "protocol/transfer_rules.h"
#include "strings/string_ids.h"

namespace corva {
namespace {

using Bytes = std::vector<uint8_t>;

// A received unit (from the second SYN) with a right header CRC unless `crcDelta` spoils it.
Bytes Unit(uint8_t cmd, uint8_t code, const Bytes& body, uint32_t crcDelta = 0, uint8_t end = frame::ETX) {
  // The buffer is the body plus the fixed overhead of header and ETX. EncodeFrame fills it
  // completely, and only then are the CRC and the end byte altered, so a test can spoil one of
  // them and leave the rest right.
  Bytes frameBytes(body.size() + frame::kFrameOverhead);
  frame::EncodeFrame(frameBytes.data(), cmd, code, 3, body.data(), static_cast<uint32_t>(body.size()),
                     static_cast<uint32_t>(body.size()));
  // Offset 15 of the frame holds the header CRC. Adding the delta to the right value makes any
  // delta other than 0 a certain mismatch.
  frame::PutLE32(frameBytes.data() + 15, frame::GetLE32(frameBytes.data() + 15) + crcDelta);
  frameBytes.back() = end;
  return Bytes(frameBytes.begin() + 1, frameBytes.end());
}

// `size` is separate from the unit so that a test can pretend that fewer bytes arrived. The header
// is first copied into its own buffer, with missing bytes as zero, and CheckUnit then takes the
// letter, code and CRC from there.
frame::UnitCheck Check(const Bytes& unit, size_t size) {
  uint8_t header[frame::kUnitHeaderSize];
  frame::RecordUnitHeader(unit.data(), size, header);
  return frame::CheckUnit(header, unit.data(), size);
}

TEST(ProtocolRules, CommandCheckFollowsTheLetterAndItsCode) {
  struct Case {
    uint8_t cmd, code;
    uint32_t result;
  };
  // For 's' and 'w' a code other than 0 is passed on as the result, even one without a name here
  // such as 0x12. For 'd' and 'f' a code other than RC_OK becomes RC_COMMAND_ERROR. Echoed 'S' and
  // 'W' are command errors too, while 'F' counts as undefined, like an unknown letter.
  const Case cases[] = {
      {'D', frame::PACKET_CMD_REQ, frame::RC_OK},   {'D', frame::RC_OK, frame::RC_COMMAND_ERROR},
      {'d', frame::RC_OK, frame::RC_OK},            {'d', frame::PACKET_CMD_REQ, frame::RC_COMMAND_ERROR},
      {'f', frame::RC_OK, frame::RC_OK},            {'f', frame::RC_SEG_ERROR, frame::RC_COMMAND_ERROR},
      {'s', frame::RC_OK, frame::RC_OK},            {'s', frame::RC_SIZE_ERROR, frame::RC_SIZE_ERROR},
      {'s', 0, frame::RC_UNDEFINED_ERROR},          {'w', frame::RC_OK, frame::RC_OK},
      {'w', frame::RC_SEG_ERROR, frame::RC_SEG_ERROR}, {'w', 0x12, 0x12},
      {'w', 0, frame::RC_UNDEFINED_ERROR},          {'S', frame::RC_OK, frame::RC_COMMAND_ERROR},
      {'W', frame::PACKET_CMD_REQ, frame::RC_COMMAND_ERROR}, {'F', frame::RC_OK, frame::RC_UNDEFINED_ERROR},
      {'x', frame::RC_OK, frame::RC_UNDEFINED_ERROR}, {0, 0, frame::RC_UNDEFINED_ERROR},
  };
  for (const auto& c : cases) {
    // The code is cast to int because a uint8_t would be printed as a character.
    EXPECT_EQ(frame::CheckCommand(c.cmd, c.code), c.result) << c.cmd << " " << int(c.code);
  }
}

// The order is sync, command, header CRC, ETX. The two flags tell how far the checks came: a sync
// failure stops before the command, and an error code from the loader stops before the body length
// is read.
TEST(ProtocolRules, UnitChecksRunInOrderAndTheFirstFailureDecides) {
  const Bytes good = Unit('w', frame::RC_OK, {1, 2, 3});
  Bytes noSync = good;
  noSync[0] = 0;
  noSync[1] = 0;
  Bytes oneSyncByte = good;
  oneSyncByte[0] = 0;  // the STX behind it is enough
  struct Case {
    const char* name;
    Bytes unit;
    size_t size;
    uint32_t result;
    bool commandRead, bodyRead;
  };
  // The largest size_t stands for the unit's own length, a value that no real size in the table
  // can have.
  constexpr size_t kWhole = ~size_t{0};
  const Case cases[] = {
      {"good", good, kWhole, frame::RC_OK, true, true},
      {"no sync", noSync, kWhole, frame::RC_SYNC_ERROR, false, false},
      {"one sync byte", oneSyncByte, kWhole, frame::RC_OK, true, true},
      {"loader error before the CRC", Unit('w', frame::RC_SEG_ERROR, {1}, 1), kWhole, frame::RC_SEG_ERROR, true, false},
      {"bad header CRC", Unit('s', frame::RC_OK, {1}, 1), kWhole, frame::RC_HEADER_CRC_ERROR, true, true},
      {"wrong end byte", Unit('f', frame::RC_OK, {1, 2}, 0, 0x00), kWhole, frame::RC_ETX_ERROR, true, true},
      {"unit ends before the ETX", good, good.size() - 1, frame::RC_ETX_ERROR, true, true},
      {"empty body, ETX at 18", Unit('w', frame::RC_OK, {}), kWhole, frame::RC_OK, true, true},
      {"header cut short, read zero-padded", good, 5, frame::RC_HEADER_CRC_ERROR, true, true},
  };
  for (const auto& c : cases) {
    const frame::UnitCheck check = Check(c.unit, c.size == kWhole ? c.unit.size() : c.size);
    EXPECT_EQ(check.result, c.result) << c.name;
    EXPECT_EQ(check.commandRead, c.commandRead) << c.name;
    EXPECT_EQ(check.bodyRead, c.bodyRead) << c.name;
    // A short unit may lack some of the length bytes, so the length is compared only for units
    // handed over whole.
    if (c.bodyRead && c.size == kWhole) {
      EXPECT_EQ(check.body, frame::GetLE32(c.unit.data() + 6)) << c.name;
    }
  }
  // A header cut short reads as zero-padded: SYN and STX are there, the letter is 0.
  EXPECT_EQ(Check(good, 2).result, frame::RC_UNDEFINED_ERROR);
  // With 2 bytes the sync check passes and the zero letter is undefined. With none the sync bytes
  // are zero as well, so the first check already fails.
  EXPECT_EQ(Check(good, 0).result, frame::RC_SYNC_ERROR);
}

TEST(ProtocolRules, HeaderLogLineShowsEveryField) {
  // Each field gets a different value, so two fields swapped in the line would show. Body and
  // R_Body in particular must not be mixed up: 1234 against 65536.
  frame::Header h;
  h.cmd = 'W';
  h.code = 0xB0;
  h.seg = 7;
  h.body = 1234;
  h.rawBody = 65536;
  h.crc = 0xDEADBEEF;
  EXPECT_EQ(frame::HeaderLogLine(h), "cmd['W'/'b0],Seg=7,Body=1234,R_Body=65536,crc[0xDEADBEEF]\n");
}

TEST(ProtocolRules, WritePeriodIsLongEnoughForASegmentAtTheRate) {
  struct Case {
    int32_t baud;
    uint32_t base, period;
  };
  // The base is multiplied by a whole factor that shrinks as the rate grows: 4 at 115200, 2 at
  // 230400, 1 at 460800. It does not fall below 1, so 921600 still gets the full base. A rate of 0
  // or less gives the factor 65536 instead of a division by zero, and 65536 * 30000 = 1966080000
  // still fits in 32 bits.
  const Case cases[] = {
      {115200, 30000, 120000}, {460800, 30000, 30000}, {115200, 6000, 24000}, {460800, 6000, 6000},
      {230400, 30000, 60000},  {921600, 30000, 30000}, {0, 30000, 65536u * 30000u}, {-5, 1, 65536},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transfer::WritePeriodMs(c.baud, c.base, kSegmentSize), c.period) << c.baud << " " << c.base;
  }
}

TEST(ProtocolRules, SegmentsCoverTheImageAndNothingBeyond) {
  struct Case {
    uint32_t index;
    uint64_t imageSize;
    // Needs 64 bits: segment 70000 starts at 70000 * 65536 = 4587520000, beyond what 32 bits hold.
    uint64_t offset;
    uint32_t length;
    bool inImage;
  };
  // An index past the image still gets its offset, but with length 0 and inImage false. An image
  // of exactly 65536 bytes has no segment 1, while one byte more gives a segment 1 of length 1.
  const Case cases[] = {
      {0, 1, 0, 1, true},
      {0, 65536, 0, 65536, true},
      {1, 65536, 65536, 0, false},
      {1, 65537, 65536, 1, true},
      {2, 3 * 65536, 131072, 65536, true},
      {0, 0, 0, 0, false},
      {70000, 100, 70000ull * 65536, 0, false},
  };
  for (const auto& c : cases) {
    const transfer::SegmentSpan span = transfer::SegmentOf(c.index, c.imageSize, kSegmentSize);
    EXPECT_EQ(span.offset, c.offset) << c.index << "/" << c.imageSize;
    EXPECT_EQ(span.length, c.length) << c.index << "/" << c.imageSize;
    EXPECT_EQ(span.inImage, c.inImage) << c.index << "/" << c.imageSize;
  }
}

TEST(ProtocolRules, TheFinishFollowsTheLastSegmentAndACountBeyondSendsNothing) {
  using transfer::WriteStep;
  // The index counts from 0, so with 3 segments 0 to 2 are written and 3 means that all are done.
  // Anything above that is an overflow, not a second finish.
  EXPECT_EQ(transfer::NextWriteStep(0, 3), WriteStep::Segment);
  EXPECT_EQ(transfer::NextWriteStep(2, 3), WriteStep::Segment);
  EXPECT_EQ(transfer::NextWriteStep(3, 3), WriteStep::Finish);
  EXPECT_EQ(transfer::NextWriteStep(4, 3), WriteStep::Overflow);
  // With no segments at all, the finish comes at once.
  EXPECT_EQ(transfer::NextWriteStep(0, 0), WriteStep::Finish);
}

TEST(ProtocolRules, SetupRequestIsTheDescribedBytes) {
  uint8_t frameBytes[frame::kSetupRequestBodySize + frame::kFrameOverhead];
  // The body is built where it will lie in the finished frame, so EncodeFrame is given a body that
  // already sits inside its output buffer.
  uint8_t* body = frameBytes + frame::kHeaderSize;
  transfer::BuildSetupRequestBody(kSegmentSize, 0x0102030405ull, body);
  // The first byte is 0, then come four bytes of segment size and eight of image size, low byte
  // first. The five different bytes of 0x0102030405 would reveal a wrong order or a size cut to 32
  // bits.
  EXPECT_EQ(Bytes(body, body + 13), (Bytes{0, 0x00, 0x00, 0x01, 0x00, 0x05, 0x04, 0x03, 0x02, 0x01, 0, 0, 0}));
  // The body carries its own CRC over the 13 bytes before it, apart from the one in the frame
  // header.
  EXPECT_EQ(frame::GetLE32(body + 13), frame::Crc32(body, 13));
  const size_t length = frame::EncodeFrame(frameBytes, frame::CMD_SETUP, frame::PACKET_CMD_REQ, 0, body,
                                           frame::kSetupRequestBodySize, frame::kSetupRequestBodySize);
  EXPECT_EQ(length, 37u);
  // Compares the 15 bytes in front of the header CRC. The length 17 = 0x11 appears twice because
  // the body is sent uncompressed, so both lengths agree.
  EXPECT_EQ(Bytes(frameBytes, frameBytes + 15),
            (Bytes{0x96, 0x96, 0x82, 0x53, 0xB0, 0, 0, 0x11, 0, 0, 0, 0x11, 0, 0, 0}));
}

TEST(ProtocolRules, FinishRequestKeepsTheDevicesRecordOfTheOtherMode) {
  // The array has room for 16 letters and the terminator, but the field in the body holds 16
  // bytes. A version that fills it completely is sent without a NUL.
  const char versionA[17] = "BOOTVERSION-A-16";
  const uint8_t versionB[16] = {'U', 'L', 'T', '1', '2', '3'};
  const char image[17] = "IMAGE-VERSION-16";
  frame::Date dateA{2020, 1, 2, 3, 4, 5};
  frame::Date dateB{2021, 6, 7, 8, 9, 10};
  frame::Date now{2026, 12, 15, 22, 1, 2};
  struct Case {
    uint8_t mode;
    const void* expectA;
    frame::Date expectDateA;
    const void* expectB;
    frame::Date expectDateB;
  };
  // Mode 1 puts the new image into the second pair of version and date, while modes 0 and 2 put it
  // into the first. The other pair returns what the device reported, so the record of the part not
  // being upgraded is kept.
  const Case cases[] = {
      {0, image, now, versionB, dateB},
      {2, image, now, versionB, dateB},
      {1, versionA, dateA, image, now},
  };
  for (const auto& c : cases) {
    transfer::FinishRequestInputs in;
    in.setupMode = c.mode;
    in.deviceVersionA = versionA;
    in.deviceDateA = dateA;
    in.deviceVersionB = versionB;
    in.deviceDateB = dateB;
    in.imageVersion = image;
    in.now = now;
    uint8_t body[frame::kFinishRequestBodySize];
    transfer::BuildFinishRequestBody(in, body);
    namespace fr = frame::finish_request;
    EXPECT_EQ(std::memcmp(body + fr::kVersionA, c.expectA, 16), 0) << int(c.mode);
    EXPECT_EQ(std::memcmp(body + fr::kVersionB, c.expectB, 16), 0) << int(c.mode);
    uint8_t date[7];
    frame::WriteUnpackedDate(c.expectDateA, date);
    EXPECT_EQ(Bytes(body + fr::kDateA, body + fr::kDateA + 7), Bytes(date, date + 7)) << int(c.mode);
    frame::WriteUnpackedDate(c.expectDateB, date);
    EXPECT_EQ(Bytes(body + fr::kDateB, body + fr::kDateB + 7), Bytes(date, date + 7)) << int(c.mode);
    // The CRC covers everything in front of it, so it has to be written after both versions and
    // both dates.
    EXPECT_EQ(frame::GetLE32(body + fr::kCrc), frame::Crc32(body, fr::kCrc)) << int(c.mode);
  }
}

TEST(ProtocolRules, ResendsWaitForTheRightResponseAndGiveUpAfterSeven) {
  using transfer::ResponseWait;
  // Only the three request letters have a response to wait for. A response letter or 0 gives None.
  EXPECT_EQ(transfer::ResponseWaitOf('S'), ResponseWait::Setup);
  EXPECT_EQ(transfer::ResponseWaitOf('W'), ResponseWait::Write);
  EXPECT_EQ(transfer::ResponseWaitOf('F'), ResponseWait::Finish);
  EXPECT_EQ(transfer::ResponseWaitOf('s'), ResponseWait::None);
  EXPECT_EQ(transfer::ResponseWaitOf(0), ResponseWait::None);
  // Counts 0 to 6 allow another resend, and from 7 on the transfer gives up.
  for (uint32_t count = 0; count < 10; ++count) EXPECT_EQ(transfer::ResendGivesUp(count), count >= 7) << count;
  // Only the boot ROM has a failure message of its own here. RM5200 shares the application's.
  EXPECT_EQ(transfer::GiveUpMessage(BOOT_ROM_TYPE), IDS_BOOT_UPGRADE_FAIL);
  EXPECT_EQ(transfer::GiveUpMessage(APP_ROM_TYPE), IDS_UPGRADE_FAIL);
  EXPECT_EQ(transfer::GiveUpMessage(RM5200_ROM_TYPE), IDS_UPGRADE_FAIL);
}

TEST(ProtocolRules, EachResultLeadsToItsReaction) {
  using transfer::Reaction;
  struct Case {
    uint32_t result;
    uint8_t cmd;
    int32_t rom;
    uint32_t retries;
    Reaction reaction;
  };
  // The retry count matters for a segment error: at 6 the requested segment is still written, at 7
  // nothing follows. A flash write error is resent even at 9, so this function sets no limit for
  // plain resends. After an accepted 'f' the ROM type decides, and RC_OK with 'd' or 'D' leads to
  // a resend.
  const Case cases[] = {
      {frame::RC_OK, 's', APP_ROM_TYPE, 3, Reaction::NextWrite},
      {frame::RC_OK, 'w', BOOT_ROM_TYPE, 0, Reaction::NextWrite},
      {frame::RC_OK, 'f', RM5200_ROM_TYPE, 0, Reaction::AwaitModuleRestart},
      {frame::RC_OK, 'f', APP_ROM_TYPE, 0, Reaction::None},
      {frame::RC_OK, 'd', APP_ROM_TYPE, 0, Reaction::Resend},
      {frame::RC_OK, 'D', APP_ROM_TYPE, 0, Reaction::Resend},
      {frame::RC_SEG_ERROR, 'w', APP_ROM_TYPE, 6, Reaction::WriteRequestedSegment},
      {frame::RC_SEG_ERROR, 'w', APP_ROM_TYPE, 7, Reaction::None},
      {frame::RC_ETX_ERROR, 'w', APP_ROM_TYPE, 0, Reaction::LogEtxError},
      {frame::RC_SYNC_ERROR, 0, APP_ROM_TYPE, 0, Reaction::LogSyncError},
      {frame::RC_HEADER_CRC_ERROR, 's', APP_ROM_TYPE, 0, Reaction::Resend},
      {frame::RC_FLASH_WRITE_ERROR, 'w', APP_ROM_TYPE, 9, Reaction::Resend},
      {frame::RC_COMMAND_ERROR, 'f', APP_ROM_TYPE, 0, Reaction::Resend},
  };
  for (const auto& c : cases) {
    // std::hex stays in force on the stream until changed, so std::dec is needed before the retry
    // count.
    EXPECT_EQ(transfer::ReactionTo(c.result, c.cmd, c.rom, c.retries), c.reaction)
        << std::hex << c.result << " " << c.cmd << " " << std::dec << c.retries;
  }
}

Bytes SetupBody(uint8_t mode, const char* bootVersion, const char* tetra, const Bytes& imei) {
  namespace sr = frame::setup_response;
  // Filled with zeros first, so a version shorter than its field ends in NUL bytes and an empty
  // `imei` leaves that field zero. The boot version and `imei` are copied without a limit and must
  // fit their fields.
  Bytes body(frame::kSetupResponseBodySize, 0);
  body[sr::kMode] = mode;
  std::memcpy(body.data() + sr::kBootVersion, bootVersion, std::strlen(bootVersion));
  frame::WritePackedDate(frame::Date{2019, 2, 3, 4, 5, 6}, body.data() + sr::kDateA);
  // Cut at 16 bytes, the width of the field. A version of exactly that length leaves no terminator
  // behind it.
  std::memcpy(body.data() + sr::kTetraVersion, tetra, std::min<size_t>(16, std::strlen(tetra)));
  frame::WritePackedDate(frame::Date{2024, 7, 8, 9, 10, 11}, body.data() + sr::kDateB);
  std::copy(imei.begin(), imei.end(), body.begin() + sr::kImei);
  // Computed last, because a change to the bytes before it makes the CRC wrong.
  frame::PutLE32(body.data() + sr::kCrc, frame::Crc32(body.data(), sr::kCrc));
  return body;
}

TEST(ProtocolRules, SetupResponseIsReadOnlyWhenWholeAndItsCrcRight) {
  const Bytes body = SetupBody(0, "SA7", "ULT1.2", Bytes(16, 0xFF));
  Bytes badCrc = body;
  // Flips a single bit of the body and leaves the stored CRC alone, so the size is right and only
  // the CRC can cause the refusal.
  badCrc[3] ^= 1;
  EXPECT_TRUE(transfer::ReadSetupResponse(body.data(), static_cast<uint32_t>(body.size())));
  EXPECT_FALSE(transfer::ReadSetupResponse(badCrc.data(), static_cast<uint32_t>(badCrc.size())));
  EXPECT_FALSE(transfer::ReadSetupResponse(body.data(), frame::kSetupResponseBodySize - 1));
  // A response without a body yields no record.
  EXPECT_FALSE(transfer::ReadSetupResponse(nullptr, 0));

  const auto record = transfer::ReadSetupResponse(body.data(), static_cast<uint32_t>(body.size()));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mode, 0);
  EXPECT_STREQ(record->bootVersion, "SA7");
  EXPECT_EQ(record->dateA.year, 2019);
  EXPECT_EQ(record->dateA.second, 6);
  // Compared by length and not as a C string, because this field may be full and have no NUL.
  EXPECT_EQ(std::memcmp(record->tetraVersion, "ULT1.2", 6), 0);
  EXPECT_EQ(record->dateB.month, 7);
  EXPECT_EQ(record->imei[15], 0xFF);
}

TEST(ProtocolRules, SetupRecordKeepsOnlyDatesItsVersionsVouchFor) {
  struct Case {
    const char* tetra;
    bool bootValid;
    const char* tetraText;
    bool keepA, keepB;
  };
  // dateA follows bootValid alone. dateB stays only if the version begins with "ULT": "ULX1.2"
  // fails on its third letter, and its text is replaced by the fixed one for an unknown version.
  const Case cases[] = {
      {"ULT1.2", true, "ULT1.2", true, true},
      {"ULT1.2", false, "ULT1.2", false, true},
      {"XYZ", true, "TETVer notKNOWN", true, false},
      {"ULX1.2", true, "TETVer notKNOWN", true, false},
      {"", false, "TETVer notKNOWN", false, false},
      {"ULT0123456789ABC", true, "ULT0123456789ABC", true, true},  // all 16 bytes, no NUL
  };
  for (const auto& c : cases) {
    const Bytes body = SetupBody(0, "SA7", c.tetra, {});
    auto record = transfer::ReadSetupResponse(body.data(), static_cast<uint32_t>(body.size()));
    ASSERT_TRUE(record) << c.tetra;
    // Returns the text and changes the record in place, so the dates can only be checked after
    // this call.
    EXPECT_EQ(transfer::SettleSetupResponse(&*record, c.bootValid), c.tetraText) << c.tetra;
    // A date that is not kept reads as year 0.
    EXPECT_EQ(record->dateA.year, c.keepA ? 2019 : 0) << c.tetra;
    EXPECT_EQ(record->dateB.year, c.keepB ? 2024 : 0) << c.tetra;
  }
}

TEST(ProtocolRules, ImeiModeAndQuestionTexts) {
  uint8_t imei[16];
  // Sixteen bytes of 0xFF mean that no IMEI is known. One byte that differs, as set next, is
  // enough to have the field read as text.
  std::memset(imei, 0xFF, sizeof imei);
  EXPECT_EQ(transfer::ImeiText(imei), "unknown IMEI");
  imei[15] = 0;
  EXPECT_NE(transfer::ImeiText(imei), "unknown IMEI");
  // Fifteen digits end at the NUL in the last byte. The sixteen copied further down have no NUL,
  // so the text must also stop at the end of the field.
  std::memcpy(imei, "356938035643809\0", 16);
  EXPECT_EQ(transfer::ImeiText(imei), "356938035643809");
  std::memcpy(imei, "3569380356438091", 16);
  EXPECT_EQ(transfer::ImeiText(imei), "3569380356438091");

  // Only 0 and 1 are known modes, and any other tested value is invalid.
  EXPECT_EQ(transfer::SetupModeOf(0), transfer::SetupMode::Normal);
  EXPECT_EQ(transfer::SetupModeOf(1), transfer::SetupMode::Tetra);
  EXPECT_EQ(transfer::SetupModeOf(2), transfer::SetupMode::Invalid);
  EXPECT_EQ(transfer::SetupModeOf(255), transfer::SetupMode::Invalid);

  // Month, day and time are written without leading zeros, so 8 July appears as 2024-7-8.
  EXPECT_EQ(transfer::TetraQuestion("ULT1", "CRV2", frame::Date{2024, 7, 8, 9, 10, 11}),
            " Current MS Ver : ULT1\n Current Binary Ver : CRV2 \n(Last Upgrade time : 2024-7-8 9:10:11)\n\n\n"
            "Proceed TETRA S/W upgrade? \n\n");
}

TEST(ProtocolRules, FinishResponseAndWhatTheAcceptedFinishLeadsTo) {
  Bytes body(20);
  // Each byte holds its position plus one, so a value read back tells which byte of the body it
  // came from: extra[3] is byte 19 and reads 20.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i + 1);
  auto finish = transfer::ReadFinishResponse(body.data(), 20);
  EXPECT_EQ(finish.imei[0], 1);
  EXPECT_EQ(finish.imei[15], 16);
  EXPECT_EQ(finish.extra[3], 20);
  // 17 bytes cover the 16 of the IMEI and one of `extra`. Unlike the setup response, a short body
  // is accepted and read as far as it goes.
  finish = transfer::ReadFinishResponse(body.data(), 17);  // short: the rest stays zero
  EXPECT_EQ(finish.extra[0], 17);
  EXPECT_EQ(finish.extra[1], 0);
  EXPECT_EQ(finish.extra[3], 0);

  struct SeqCase {
    int32_t rom;
    bool boot, stack, next;
  };
  // RM5200 does not move on to the next sequence, in line with its AwaitModuleRestart reaction to
  // the same response. An unknown type moves on but marks nothing as done.
  const SeqCase seq[] = {{RM5200_ROM_TYPE, false, false, false},
                         {BOOT_ROM_TYPE, true, false, true},
                         {APP_ROM_TYPE, false, true, true},
                         {UNKNOWN_ROM_TYPE, false, false, true}};
  for (const auto& c : seq) {
    const auto step = transfer::AfterFinishInSequence(c.rom);
    EXPECT_EQ(step.bootDone, c.boot) << c.rom;
    EXPECT_EQ(step.stackDone, c.stack) << c.rom;
    EXPECT_EQ(step.nextSequence, c.next) << c.rom;
  }

  struct EndCase {
    int32_t rom;
    bool emergency;
    int32_t bootKind;
    std::string result, line;
    int message;
  };
  // Emergency and boot kind change the outcome only together and only for the application ROM:
  // with both true and 'V' the message asks for the reboot variant. The result line and the
  // message are chosen separately, so RM5200 has the bootloader's result line with the
  // application's message.
  const EndCase ends[] = {
      {APP_ROM_TYPE, false, 'V', "Upgrade Complete!\n", "WM_USER_END IDS_UPGRADE_COMPLETE_2 occur\n",
       IDS_UPGRADE_COMPLETE_2},
      {APP_ROM_TYPE, true, 'V', "Upgrade Complete!\n", "이머전시 상태에서 voice 모델 업그레이드 끝\n",
       IDS_UPGRADE_COMPLETE_REBOOT},
      {APP_ROM_TYPE, true, 'D', "Upgrade Complete!\n", "WM_USER_END IDS_UPGRADE_COMPLETE_2 occur\n",
       IDS_UPGRADE_COMPLETE_2},
      {RM5200_ROM_TYPE, true, 'V', "Bootloader Upgrade Complete!\n", "WM_USER_END IDS_UPGRADE_COMPLETE_2 occur\n",
       IDS_UPGRADE_COMPLETE_2},
      {BOOT_ROM_TYPE, true, 'V', "Bootloader Upgrade Complete!\n", "WM_USER_END IDS_BOOT_UPGRADE_COMPLETE occur\n",
       IDS_BOOT_UPGRADE_COMPLETE},
      {UNKNOWN_ROM_TYPE, false, 0, "Bootloader Upgrade Complete!\n", "WM_USER_END IDS_BOOT_UPGRADE_COMPLETE occur\n",
       IDS_BOOT_UPGRADE_COMPLETE},
  };
  for (const auto& c : ends) {
    const auto completion = transfer::CompletionOf(c.rom, c.emergency, c.bootKind);
    EXPECT_EQ(completion.resultLine, c.result) << c.rom << c.emergency;
    EXPECT_EQ(completion.messageLine, c.line) << c.rom << c.emergency;
    EXPECT_EQ(completion.messageId, c.message) << c.rom << c.emergency;
  }
}

}  // namespace
}  // namespace corva
