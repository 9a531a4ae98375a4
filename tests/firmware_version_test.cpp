// The version strings of images and of the device's identity replies, read into the records.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_harness.h"

namespace corva {
namespace {

using test::EngineHarness;

struct BspCase {
  std::string text;
  bool target;  // the device's reply form
  bool result;
  bool valid;
  // Character codes as they stand in the text, or 0 for a field that was not reached or whose
  // character is not accepted. An unknown hardware digit is different: 9 is stored as the
  // character '0', which is not the value 0.
  int platform, hardware, bootKind, romType;
  int version[3];
  const char* classLine;  // the class line logged, or nullptr when none
};

TEST(BspParser, ReadsTheFieldsAndStopsWhereTheGrammarEnds) {
  // Fields are read from left to right, and those before a failure stay in the record. Platform T
  // or hardware other than 6 stops at once; a bad class letter such as '!' is stored as 0 and
  // reading goes on; a ROM letter other than A or B fails. The version may have one to three
  // numbers, absent ones being 0, and a fourth fails with 1, 2, 3 stored.
  const BspCase cases[] = {
      {"S6NAMODEL12 V2.1.3", false, true, true, 'S', '6', 'N', 'A', {2, 1, 3}, "@@ZBinary boot = KES\n"},
      {"S6nBMODEL12 V4", false, true, true, 'S', '6', 'n', 'B', {4, 0, 0}, "@@ZBinary boot = FB\n"},
      {"S6!AMODEL12 V1.0.0", false, true, true, 'S', '6', 0, 'A', {1, 0, 0}, "@@ZBinary boot = FAIL\n"},
      {"S63AMODEL12 V1", false, true, true, 'S', '6', '3', 'A', {1, 0, 0}, "@@ZBinary boot = FC\n"},
      {"S6CAMODEL12 V1", false, true, true, 'S', '6', 'C', 'A', {1, 0, 0}, "@@ZBinary boot = PLM\n"},
      {"S6cAMODEL12 V1", true, true, true, 'S', '6', 'c', 'A', {1, 0, 0}, "@@Target boot = FA\n"},
      {"T6NAMODEL12 V1", false, false, false, 'T', 0, 0, 0, {0, 0, 0}, nullptr},
      {"S5NAMODEL12 V1", false, false, false, 'S', '5', 0, 0, {0, 0, 0}, nullptr},
      {"S9NAMODEL12 V1", false, false, false, 'S', '0', 0, 0, {0, 0, 0}, nullptr},
      {"X6NAMODEL12 V1", false, false, false, 0, 0, 0, 0, {0, 0, 0}, nullptr},
      {"S6NCMODEL12 V1", false, false, false, 'S', '6', 'N', 0, {0, 0, 0}, "@@ZBinary boot = KES\n"},
      {"S6NAMODEL12", false, false, false, 'S', '6', 'N', 'A', {0, 0, 0}, "@@ZBinary boot = KES\n"},
      {"S6NAMODEL12 V1.2.3.4", false, false, false, 'S', '6', 'N', 'A', {1, 2, 3}, "@@ZBinary boot = KES\n"},
      {"S6NAMODEL12 V1.2.3\r\n", true, true, true, 'S', '6', 'N', 'A', {1, 2, 3}, "@@Target boot = KES\n"},
      {"S6NA", false, false, false, 'S', '6', 'N', 'A', {0, 0, 0}, "@@ZBinary boot = KES\n"},
      {"S6", false, false, false, 'S', '6', 0, 0, {0, 0, 0}, "@@ZBinary boot = FAIL\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EngineHarness h;
    h.ClearLog();
    bsp_info_s image;
    // An image is read into the record passed in, a device reply into the worker's own
    // m_bspTarget. That record outlives a call, so each row needs a fresh harness.
    const bool result = c.target ? h.worker->parse_bsp_ver2(c.text) : h.worker->parse_bsp_ver(c.text, &image);
    const bsp_info_s& r = c.target ? h.worker->m_bspTarget : image;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(r.valid, c.valid);
    EXPECT_EQ(r.platform, c.platform);
    EXPECT_EQ(r.hardware, c.hardware);
    EXPECT_EQ(r.boot_kind, c.bootKind);
    EXPECT_EQ(r.rom_type, c.romType);
    EXPECT_EQ(r.boot_version, c.version[0]);
    EXPECT_EQ(r.minor, c.version[1]);
    EXPECT_EQ(r.patch, c.version[2]);
    EXPECT_EQ(std::string(r.text), c.text.substr(0, 64));
    // The class line is logged once the class letter has been handled, so a text that fails later,
    // such as S6NC or one without a version, still logs it.
    if (c.classLine) {
      EXPECT_TRUE(h.Logged(c.classLine));
    }
  }
}

TEST(BspParser, LineEndsAreBadCharactersOnlyInAnImage) {
  EngineHarness h;
  bsp_info_s image;
  const std::string text = "S6NAMODEL12 V1.2\r\n";
  EXPECT_TRUE(h.worker->parse_bsp_ver(text, &image));
  // One line for \r and one for \n, each quoting the whole text. The characters are skipped and
  // the image is still accepted.
  EXPECT_EQ(h.LogCount("in parse_bsp_ver, fail parse " + text + "\n"), 2u);
  EXPECT_TRUE(h.worker->parse_bsp_ver2(text));
  EXPECT_FALSE(h.LoggedContaining("in parse_bsp_ver 2, fail parse"));
  EXPECT_EQ(h.worker->m_bspTarget.minor, 2);
}

TEST(BspParser, PlatformTAndOtherHardwareKeepAnEarlierValidity) {
  EngineHarness h;
  ASSERT_TRUE(h.worker->parse_bsp_ver2("S6NAMODEL12 V1"));
  // The result is false but valid stays from the first reply, while the platform is already
  // overwritten with T. A caller learns from the return value, not from valid, whether this reply
  // was accepted.
  EXPECT_FALSE(h.worker->parse_bsp_ver2("T6NAMODEL12 V1"));
  EXPECT_TRUE(h.worker->m_bspTarget.valid);
  EXPECT_EQ(h.worker->m_bspTarget.platform, 'T');
  EXPECT_FALSE(h.worker->parse_bsp_ver2("S7NAMODEL12 V1"));
  EXPECT_TRUE(h.worker->m_bspTarget.valid);
  EXPECT_FALSE(h.worker->parse_bsp_ver2("Q6NAMODEL12 V1"));
  EXPECT_FALSE(h.worker->m_bspTarget.valid);
}

TEST(BspParser, TheDeviceAnsweringDuringTheSearchMarksItsPort) {
  EngineHarness h;
  auto& w = *h.worker;
  w.m_portInfo.resize(3);
  w.m_comport_count = 3;
  w.m_nCurConnectRetry = 4;  // attempt 4 of three ports: port 1
  w.m_nBaudRate = 460800;
  w.m_nHighBaudTries = 2;
  // An accepted reply during the search does three things: it marks the port of the current
  // attempt as found, keeps the baud rate it was reached at and resets the count of high-baud
  // tries.
  w.parse_bsp_ver2("S6NAMODEL12 V1\r\n");
  EXPECT_EQ(w.m_portInfo[1].found, 1);
  EXPECT_EQ(w.m_portInfo[1].baud_rate, 460800);
  EXPECT_EQ(w.m_nHighBaudTries, 0);
  EXPECT_EQ(w.m_portInfo[0].found, 0);

  // Other hardware, or a known port, marks nothing.
  w.m_nCurConnectRetry = 5;
  // Attempt 5 of three ports points at port 2 (5 % 3), which is still unmarked, so both checks
  // below would notice a wrong mark.
  w.parse_bsp_ver2("S5NAMODEL12 V1\r\n");
  EXPECT_EQ(w.m_portInfo[2].found, 0);
  w.m_bPortKnown = 1;
  w.parse_bsp_ver2("S6NAMODEL12 V1\r\n");
  EXPECT_EQ(w.m_portInfo[2].found, 0);
}

struct StackCase {
  std::string text;
  bool result;
  bool valid;
  int from, type;
  bool wifi;
  int version[3];
  const char* log;
};

TEST(StackVersionParser, ReadsEditionKindVariantAndVersion) {
  // The number in a fail line names the step that stopped: 1 the CORVA_DOCK_TYPE_ prefix, 2 the
  // edition, 3 WIFI or VOICE, 4 the variant, 5 the version. Fields of earlier steps stay filled,
  // so the TABLET text still has edition KES and wifi set. The prefix need not start the text, and
  // BT_VOICE_EXTENSION means iPhone unless ANDROID comes before it.
  const StackCase cases[] = {
      {"CORVA_DOCK_TYPE_GLB_WIFI_MERIDOX_V2.0.1", true, true, FROM_GLOBAL, GLOBAL_NORMAL_TYPE, true, {2, 0, 1}, nullptr},
      {"CORVA_DOCK_TYPE_KES_VOICE_ANDROID_NORMAL_V1.1.1", true, true, FROM_KES, ANDROID_NORMAL_TYPE, false, {1, 1, 1}, nullptr},
      {"xx CORVA_DOCK_TYPE_PLM_WIFI_GPSHELPER_NORMAL_V3.4.5 build", true, true, FROM_PLM, NORMAL_TYPE, true, {3, 4, 5}, nullptr},
      {"CORVA_DOCK_TYPE_KES_WIFI_ANDROID_BT_VOICE_EXTENSION_V1.2.3", true, true, FROM_KES, ANDROID_BT_AUDIO_ROUTE_TYPE, true, {1, 2, 3}, nullptr},
      {"CORVA_DOCK_TYPE_KES_WIFI_BT_VOICE_EXTENSION_V1.2.3", true, true, FROM_KES, IPHONE_BT_AUDIO_ROUTE_TYPE, true, {1, 2, 3}, nullptr},
      {"CORVA_DOCK_TYPE_KES_DATA_NORMAL_V1.0.0", false, false, FROM_KES, UNKNOWN_TYPE, false, {0, 0, 0}, "parse_binary_stack_version fail 3\n"},
      {"CORVA_DOCK_TYPE_XYZ_WIFI_NORMAL_V1.0.0", false, false, UNKNOWN_FROM, UNKNOWN_TYPE, false, {0, 0, 0}, "parse_binary_stack_version fail 2\n"},
      {"CORVA_DOCK_TYPE_KES_WIFI_TABLET_V1.0.0", false, false, FROM_KES, UNKNOWN_TYPE, true, {0, 0, 0}, "parse_binary_stack_version fail 4\n"},
      {"CORVA_DOCK_TYPE_KES_WIFI_NORMAL", false, false, FROM_KES, NORMAL_TYPE, true, {0, 0, 0}, "parse_binary_stack_version fail 5\n"},
      {"CorvaDock_V1.2", false, false, UNKNOWN_FROM, UNKNOWN_TYPE, false, {0, 0, 0}, "parse_binary_stack_version fail 1\n"},
      {"CORVA_DOCK_TYPE_KES_WIFI_NORMAL_V1.2.3.4", false, false, FROM_KES, NORMAL_TYPE, true, {1, 2, 3}, nullptr},
      {"CORVA_DOCK_TYPE_KES_WIFI_NORMAL_V1.2", true, true, FROM_KES, NORMAL_TYPE, true, {1, 2, 0}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EngineHarness h;
    EXPECT_EQ(h.worker->parse_binary_stack_version(c.text), c.result);
    const ver_info_s& r = h.worker->m_verInfo[VER_BINARY];
    // Here valid goes with the result: it is set only when all steps pass. A fourth version number
    // leaves it false although 1, 2, 3 are stored.
    EXPECT_EQ(r.valid, c.valid);
    EXPECT_EQ(r.from, c.from);
    EXPECT_EQ(r.prd_type, c.type);
    EXPECT_EQ(r.wifi, c.wifi);
    EXPECT_EQ(r.major, c.version[0]);
    EXPECT_EQ(r.minor, c.version[1]);
    EXPECT_EQ(r.third, c.version[2]);
    if (c.log) {
      EXPECT_TRUE(h.Logged(c.log));
    }
  }
}

TEST(StackVersionParser, BadCharactersAreLoggedAndSkipped) {
  EngineHarness h;
  const std::string text = "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0x.27 Mar";
  EXPECT_TRUE(h.worker->parse_binary_stack_version(text));
  // The stray x is skipped and does not end the number, so 1.0x.27 reads as 1, 0, 27.
  EXPECT_EQ(h.worker->m_verInfo[VER_BINARY].minor, 0);
  EXPECT_EQ(h.worker->m_verInfo[VER_BINARY].third, 27);
  EXPECT_TRUE(h.Logged("in parse binary stack version parse, fail parse " + text + "\n"));
  EXPECT_EQ(std::string(h.worker->m_verInfo[VER_BINARY].text), text);
}

struct GgmmCase {
  std::string line;
  // The result and valid are separate answers. Number 102 is well formed but has no table row:
  // true, and not valid. CorvaDock without a comma is refused, yet its record is valid.
  bool result;
  bool valid;
  int from, type;
  bool wifi;
  bool legacy;
  std::string text;
  const char* log;
};

TEST(ModelReply, FillsTheDeviceRecord) {
  // These rows go through the parser and the table lookup together, so the edition comes from the
  // number: 1x00 becomes 100 once the x is skipped, which is KES VN. With no digits after the
  // comma the lookup fails as for an unknown number.
  const GgmmCase cases[] = {
      {"+GGMM: CorvaDock, 300\r\n", true, true, FROM_KES, GLOBAL_NORMAL_TYPE, true, false, "CorvaDock, 300\r\n",
       "@@Target stack = KES MERIDOX\n"},
      {"+GGMM: Kestova CorvaDock VD, 1x00\r\n", true, true, FROM_KES, NORMAL_TYPE, false, false,
       "Kestova CorvaDock VD, 1x00\r\n", "@@Target stack = KES VN\n"},
      {"+GGMM: CRV_PLUS\r\n", true, true, FROM_KES, NORMAL_TYPE, false, true, "CRV_PLUS\r\n", nullptr},
      {"+GGMM: Acme dock, 201\r\n", true, true, FROM_PLM, NORMAL_TYPE, true, false, "+GGMM: Acme dock, 201\r\n",
       "@@Target stack = PLM WN\n"},
      {"+GGMM: Acme dock\r\n", true, false, FROM_KES, NORMAL_TYPE, false, true, "", nullptr},
      {"+GGMM: CorvaDock\r\n", false, true, UNKNOWN_FROM, UNKNOWN_TYPE, false, false, "CorvaDock\r\n", nullptr},
      {"+GGMM: Pelomart 318VK, 102\r\n", true, false, UNKNOWN_FROM, UNKNOWN_TYPE, false, false,
       "Pelomart 318VK, 102\r\n", "@@Target stack = FAIL\n"},
      {"+GGMM: CorvaDock, \r\n", true, false, UNKNOWN_FROM, UNKNOWN_TYPE, false, false, "CorvaDock, \r\n",
       "@@Target stack = FAIL\n"},
      {"+GGMM: CorvaDock, 11.2\r\n", true, true, FROM_KES, ANDROID_BT_AUDIO_ROUTE_TYPE, true, false,
       "CorvaDock, 11.2\r\n", "@@Target stack = KES WAN VoiceEXT\n"},  // '.' is skipped: 112
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EngineHarness h;
    EXPECT_EQ(h.worker->parse_ggmm_resp(c.line), c.result);
    const ver_info_s& r = h.worker->m_verInfo[VER_TARGET];
    EXPECT_EQ(r.valid, c.valid);
    EXPECT_FALSE(r.emergency);
    EXPECT_EQ(r.from, c.from);
    EXPECT_EQ(r.prd_type, c.type);
    EXPECT_EQ(r.wifi, c.wifi);
    // Set for an accepted reply that has no comma and number; such a reply gets KES and the normal
    // type without a lookup.
    EXPECT_EQ(h.worker->m_bLegacyGgmr != 0, c.legacy);
    EXPECT_EQ(std::string(r.text), c.text);
    if (c.log) {
      EXPECT_TRUE(h.Logged(c.log));
    }
  }
}

TEST(ModelReply, BadCharactersOfTheStackNumberAreLogged) {
  EngineHarness h;
  const std::string line = "+GGMM: Kestova CorvaDock VD, 1x00\r\n";
  h.worker->parse_ggmm_resp(line);
  EXPECT_EQ(h.LogCount("in ggmm parse, fail parse " + line), 1u);
}

TEST(ModelReply, EmergencyAndAnUnknownNumberKeepTheEditionAsItWas) {
  EngineHarness h;
  auto& r = h.worker->m_verInfo[VER_TARGET];
  EXPECT_TRUE(h.worker->parse_ggmm_resp("EMERGENCY\r\n"));
  EXPECT_TRUE(r.valid);
  EXPECT_TRUE(r.emergency);
  EXPECT_EQ(std::string(r.text), "Emergency mode, S/W type unknown");
  h.worker->parse_ggmm_resp("+GGMM: CorvaDock, 112\r\n");
  h.worker->parse_ggmm_resp("+GGMM: CorvaDock, 999\r\n");
  EXPECT_FALSE(r.valid);
  EXPECT_FALSE(r.emergency);
  // The unknown number 999 clears valid but does not reset prd_type, which is still that of 112.
  // The type may be used only while valid is true.
  EXPECT_EQ(r.prd_type, ANDROID_BT_AUDIO_ROUTE_TYPE);
}

struct GgmrCase {
  std::string text;
  int index;
  bool result;
  bool valid;
  bool wifi;
  int major, minor;
  // False does not fail the reply. Out-of-range parts keep the value read: hour 24 stays 24, year
  // 0999 is 999, and a day padded with two spaces comes out as 101.
  bool dateValid;
  int month, day, year, hour, minute, second;
};

TEST(LegacyVersionText, ReadsVersionAndBuildDate) {
  // Rules behind the rows: the product name must be followed by an underscore, the V is optional,
  // and two numbers are read, a third failing the reply with valid already set. The date needs a
  // space after the year and a colon after the hour; a field cut off there stays 0.
  const GgmrCase cases[] = {
      {"CorvaDock_WiFi_V2.13 Jan 5 2015 09:08:07", VER_TARGET, true, true, true, 2, 13, true, 1, 5, 2015, 9, 8, 7},
      {"CRV_PLUS_Wi-Fi_V1.4 Mar 10 2016 14:22:05\r\n", VER_BINARY, true, true, true, 1, 4, true, 3, 10, 2016, 14, 22, 5},
      {"CorvaDock_V1.2.3", VER_TARGET, false, true, false, 1, 2, false, 0, 0, 0, 0, 0, 0},
      {"CorvaDock_V1.2 Jan  5 2015 10:00:00", VER_TARGET, true, true, false, 1, 2, false, 1, 101, 2015, 10, 0, 0},
      {"CorvaDock_V1.2 Dec 1 2015 KKK", VER_TARGET, true, true, false, 1, 2, false, 0, 0, 0, 0, 0, 0},
      {"CorvaDock_V1.2 Dec 31 2015 23:59:59", VER_TARGET, true, true, false, 1, 2, true, 12, 31, 2015, 23, 59, 59},
      {"CorvaDock_V1.2 Dec 31 0999 23:59:59", VER_TARGET, true, true, false, 1, 2, false, 12, 31, 999, 23, 59, 59},
      {"CorvaDock_V1.2 Dec 31 2015 24:00:00", VER_TARGET, true, true, false, 1, 2, false, 12, 31, 2015, 24, 0, 0},
      {"CorvaDock_V1.2 Dec 31 2015-23:59:59", VER_TARGET, true, true, false, 1, 2, false, 12, 31, 0, 0, 0, 0},
      {"CorvaDock_V1.2 Jan 5 2015 09", VER_TARGET, true, true, false, 1, 2, false, 1, 5, 2015, 0, 0, 0},
      {"CorvaDock 7.8", VER_TARGET, false, true, false, 0, 0, false, 0, 0, 0, 0, 0, 0},
      {"CorvaDock_7.8", VER_TARGET, true, true, false, 7, 8, false, 0, 0, 0, 0, 0, 0},
      {"Other_V1.2", VER_TARGET, false, false, false, 0, 0, false, 0, 0, 0, 0, 0, 0},
      {"CorvaDock_V1.2", 2, false, false, false, 0, 0, false, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EngineHarness h;
    EXPECT_EQ(h.worker->parse_ggmr_resp(c.text, c.index), c.result);
    // Index 2 is refused, so there is no record to compare, and m_verInfo must not be indexed with
    // it.
    if (c.index > VER_TARGET) continue;
    const ver_info_s& r = h.worker->m_verInfo[c.index];
    EXPECT_EQ(r.valid, c.valid);
    EXPECT_EQ(r.wifi, c.wifi);
    EXPECT_EQ(r.major, c.major);
    EXPECT_EQ(r.minor, c.minor);
    EXPECT_EQ(r.date_valid, c.dateValid);
    EXPECT_EQ(r.month, c.month);
    EXPECT_EQ(r.day, c.day);
    EXPECT_EQ(r.year, c.year);
    EXPECT_EQ(r.hour, c.hour);
    EXPECT_EQ(r.minute, c.minute);
    EXPECT_EQ(r.second, c.second);
  }
}

TEST(LegacyVersionText, EmergencyAndTheTextKept) {
  EngineHarness h;
  EXPECT_TRUE(h.worker->parse_ggmr_resp("EMERGENCY MODE\r\n", VER_TARGET));
  EXPECT_EQ(std::string(h.worker->m_verInfo[VER_TARGET].text), "Emergency mode, S/W version unknown");
  EXPECT_TRUE(h.worker->parse_ggmr_resp("+GGMR: CorvaDock_V3.1\r\n", VER_TARGET));
  EXPECT_FALSE(h.worker->m_verInfo[VER_TARGET].emergency);
  EXPECT_EQ(std::string(h.worker->m_verInfo[VER_TARGET].text), "CorvaDock_V3.1\r\n");
  // The record's text keeps at most 255 characters.
  EXPECT_TRUE(h.worker->parse_ggmr_resp("CorvaDock_V3.1 " + std::string(400, 'x'), VER_TARGET));
  // 15 + 400 = 415 characters go in. The cut affects the stored text, and the reply still
  // succeeds.
  EXPECT_EQ(std::string(h.worker->m_verInfo[VER_TARGET].text).size(), 255u);
}

TEST(CurrentVersionReply, JoinsTheModelTextAndReadsThreeNumbers) {
  EngineHarness h;
  auto& r = h.worker->m_verInfo[VER_TARGET];
  // The model reply has to come first: its text is stored in the record and the version reply is
  // appended to it.
  h.worker->parse_ggmm_resp("+GGMM: CorvaDock, 300\r\n");
  EXPECT_TRUE(h.worker->new_parse_ggmr_resp("+GGMR: 1.4.12 Mar 10 2016 14:22:05\r\n"));
  // Only the last character of the model text is dropped, so of its \r\n the \r stays between 300
  // and 1.4.12.
  EXPECT_EQ(std::string(r.text), "CorvaDock, 300\r1.4.12 Mar 10 2016 14:22:05\r\n");
  EXPECT_EQ(r.major, 1);
  EXPECT_EQ(r.minor, 4);
  EXPECT_EQ(r.third, 12);
  EXPECT_TRUE(r.date_valid);
  EXPECT_EQ(r.month, 3);
  EXPECT_EQ(r.second, 5);

  EngineHarness fresh;  // no model reply stored: the version line becomes the text
  EXPECT_TRUE(fresh.worker->new_parse_ggmr_resp("+GGMR: 2.0.1\r\n"));
  EXPECT_EQ(std::string(fresh.worker->m_verInfo[VER_TARGET].text), "2.0.1\r\n");
  EXPECT_FALSE(fresh.worker->m_verInfo[VER_TARGET].valid);  // the model reply sets validity

  EXPECT_FALSE(fresh.worker->new_parse_ggmr_resp("1.2.3\r\n"));
  EXPECT_TRUE(fresh.Logged("new_parse_ggmr_resp fail 1\n"));
  EXPECT_FALSE(fresh.worker->new_parse_ggmr_resp("+GGMR: 1.2.3.4\r\n"));
  EXPECT_TRUE(fresh.worker->new_parse_ggmr_resp("+GGMR: 1.a2.3\r\n"));
  EXPECT_TRUE(fresh.Logged("in new ggmr parse, fail parse\n"));
}

TEST(ModuleVersionText, ReadsNumbersAndTheDateAfterTheTag) {
  EngineHarness h;
  auto& w = *h.worker;
  // Three numbers, the tag "BT3.0, " and a date are expected in this order; the index picks one of
  // the three module records.
  EXPECT_TRUE(w.parse_btver_resp("3.2.1, BT3.0, Jan 5 2015 09:08:07", BT_VER_BEFORE));
  const ver_info_s& r = w.m_btVerInfo[BT_VER_BEFORE];
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.major, 3);
  EXPECT_EQ(r.minor, 2);
  EXPECT_EQ(r.third, 1);
  EXPECT_TRUE(r.date_valid);
  EXPECT_EQ(r.month, 1);
  EXPECT_EQ(r.year, 2015);

  // No range check on the module's date.
  EXPECT_TRUE(w.parse_btver_resp("1.0.0, BT3.0, Feb 99 2015 99:08:07", BT_VER_AFTER));
  EXPECT_TRUE(w.m_btVerInfo[BT_VER_AFTER].date_valid);
  EXPECT_EQ(w.m_btVerInfo[BT_VER_AFTER].day, 99);

  // Without "BT3.0, ": false, but the numbers stand and the record is valid.
  EXPECT_FALSE(w.parse_btver_resp("2.0.11", BT_VER_BINARY));
  EXPECT_TRUE(w.m_btVerInfo[BT_VER_BINARY].valid);
  EXPECT_EQ(w.m_btVerInfo[BT_VER_BINARY].third, 11);

  EXPECT_FALSE(w.parse_btver_resp("1.2.3.4, BT3.0, Jan", BT_VER_BEFORE));
  EXPECT_FALSE(w.parse_btver_resp("1.2.3", 3));
  // A default string_view has a null data pointer and length 0, so the length must be checked
  // before a character is read.
  EXPECT_FALSE(w.parse_btver_resp(std::string_view(), BT_VER_BEFORE));
}

TEST(BatteryReply, OneDigitDecides) {
  // Only the first digit after the prefix counts: 10 is read as level 1 and refused, though 5 and
  // 2 pass.
  const struct {
    const char* line;
    bool result;
    const char* log;
  } cases[] = {
      {"+CBCL: 1\r\n", false, "current batt level [1]\n"},
      {"+CBCL: 5\r\n", true, "current batt level 5\n"},
      {"+CBCL: 10\r\n", false, "current batt level [1]\n"},
      {"+CBCL: 2\r\n", true, "current batt level 2\n"},
      {"+CBCL: x\r\n", false, "in parse_batt_check, fail parse +CBCL: x\r\n"},
      {"+CBCL: ", false, "in parse_batt_check, fail parse +CBCL: \n"},
      {"OK\r\n", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EngineHarness h;
    // Drops earlier lines, so that the empty-log check for OK sees only what this call wrote.
    h.ClearLog();
    EXPECT_EQ(h.worker->parse_batt_check(c.line), c.result);
    EXPECT_EQ(h.worker->m_bBattLevelOk != 0, c.result);
    if (c.log) {
      EXPECT_TRUE(h.Logged(c.log));
    } else {
      EXPECT_TRUE(h.logLines.empty());
    }
  }
}

TEST(VersionTexts, NeverReadPastTheirEnd) {
  // Texts cut right after a month name or a prefix: every missing character reads as the end.
  EngineHarness h;
  const std::string backing = "CorvaDock_V1.2 Jan 5 2015 09:08:07";
  for (size_t n = 0; n <= backing.size(); ++n) {
    const std::string piece = backing.substr(0, n);  // its own allocation, so ASan sees overruns
    h.worker->parse_ggmr_resp(piece, VER_TARGET);
    h.worker->parse_btver_resp(piece, BT_VER_BEFORE);
    // The prefix is added whole, or each cut would be rejected at the prefix check and the reading
    // behind it would not be exercised.
    h.worker->new_parse_ggmr_resp("+GGMR: " + piece);
  }
  // parse_ggmr_resp and new_parse_ggmr_resp write the same target record; the last round gives
  // both the uncut text, so the date must end up valid.
  EXPECT_TRUE(h.worker->m_verInfo[VER_TARGET].date_valid);
}

}  // namespace
}  // namespace corva
