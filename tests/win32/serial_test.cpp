// The Win32 serial backend against a Linux pseudo-terminal that wine maps as a COM port
// (tools/windows-test.sh starts tools/pty-peer.py, an echoing peer, and names the port in
// CORVA_TEST_COM). Open, line settings, reading, writing, baud change, close and hang-up; the line
// settings record built from whatever another program left in the driver.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/link_recorder.h"
#include "platform/win32/win32_serial_dcb.h"

namespace corva::platform {
namespace {

using namespace std::chrono_literals;
using win32::BuildPortDcb;

using Recorder = test::LinkRecorder;

struct SerialFixture : ::testing::Test {
  void SetUp() override {
    const char* com = std::getenv("CORVA_TEST_COM");
    if (!com || !*com) GTEST_SKIP() << "no COM port mapped to a peer (run through tools/windows-test.sh)";
    port = com;
  }
  std::unique_ptr<SerialLink> Open(Recorder& events, int baud = 115200) {
    PortSettings settings;
    settings.name = port;
    settings.baud = baud;
    auto link = backend->Open(settings, events);
    EXPECT_TRUE(events.WaitFor([&] { return !events.openResults.empty(); }));
    return link;
  }
  bool Send(SerialLink& link, const std::string& text) {
    size_t written = 0;
    return link.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &written, 60000) &&
           written == text.size();
  }
  std::string port;
  std::unique_ptr<SerialBackend> backend = CreateSerialBackend();
};

TEST_F(SerialFixture, OpensWritesAndReadsAtEveryRate) {
  Recorder events;
  auto link = Open(events);
  ASSERT_EQ(events.openResults, std::vector<int>{0}) << events.log;
  ASSERT_TRUE(link->IsOpen());
  ASSERT_TRUE(Send(*link, "AT\r"));
  EXPECT_TRUE(events.WaitFor([&] { return events.received == "AT\r"; })) << events.Received();

  for (const int baud : {460800, 230400, 115200}) {
    EXPECT_EQ(link->SetBaudRate(baud), 0) << baud;
  }
  EXPECT_NE(link->SetBaudRate(12345), 0);  // a rate the port does not keep is refused
  EXPECT_EQ(link->SetBaudRate(460800), 0);

  // A block larger than the driver queues, every byte value, arrives whole and in order.
  std::string block(200000, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  events.Add([&] { events.received.clear(); });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Send(*link, block));
  EXPECT_TRUE(events.WaitFor([&] { return events.received.size() >= block.size(); }, 20000ms))
      << events.Received().size();
  EXPECT_TRUE(events.Received() == block);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("200000 bytes there and back in %lld ms\n", static_cast<long long>(ms.count()));
  EXPECT_TRUE(events.commErrors.empty());  // a port without modem lines is not a hung-up port

  link->Close();
  EXPECT_FALSE(link->IsOpen());
  link->Close();  // closing twice is harmless
  EXPECT_FALSE(Send(*link, "AT\r"));
}

TEST_F(SerialFixture, ReadsNoMoreThanTheReceiverHasRoomFor) {
  Recorder events;
  events.SetRoom(0);
  auto link = Open(events);
  ASSERT_EQ(events.openResults, std::vector<int>{0});
  ASSERT_TRUE(Send(*link, "0123456789"));
  Sleep(300);
  EXPECT_EQ(events.Received(), "");  // kept in the driver until there is room
  events.SetRoom(4);
  link->RoomAvailable();
  EXPECT_TRUE(events.WaitFor([&] { return events.received == "0123"; }));
  Sleep(200);
  EXPECT_EQ(events.Received(), "0123");
  events.SetRoom(100);
  link->RoomAvailable();
  EXPECT_TRUE(events.WaitFor([&] { return events.received == "0123456789"; })) << events.Received();
}

TEST_F(SerialFixture, AMissingPortReportsTheSystemError) {
  Recorder events;
  PortSettings settings;
  settings.name = "COM199";
  auto link = backend->Open(settings, events);
  ASSERT_TRUE(events.WaitFor([&] { return !events.openResults.empty() && !events.log.empty(); }));
  EXPECT_NE(events.openResults[0], 0);
  EXPECT_EQ(events.log, "COM199 Port open fail - CreateFile fail GetLastError[" +
                            std::to_string(events.openResults[0]) + "]\n");
  EXPECT_FALSE(link->IsOpen());
  link->Close();
}

TEST_F(SerialFixture, AHangUpIsReportedAndTheWriteFails) {
  Recorder events;
  auto link = Open(events);
  ASSERT_EQ(events.openResults, std::vector<int>{0});
  ASSERT_TRUE(Send(*link, std::string("\x04HUP\x04", 5)));  // the peer closes its terminal
  // Windows reports the loss of a USB port as a failed event wait or status request; every code
  // of a removed device is reported once as kCommErrorDeviceGone, and the port is let go. Wine
  // fails the status request of a closed pseudo-terminal.
  ASSERT_TRUE(events.WaitFor([&] { return !events.commErrors.empty(); }, 2000ms));
  Sleep(500);
  events.Add([] {});
  EXPECT_EQ(events.commErrors, std::vector<int>{kCommErrorDeviceGone});
  EXPECT_TRUE(link->IsOpen());  // still the engine's to close
  EXPECT_FALSE(Send(*link, "AT\r"));
  link->Close();
  // The peer is back on a new terminal: the port opens again.
  Sleep(800);
  Recorder again;
  auto second = Open(again);
  EXPECT_EQ(again.openResults, std::vector<int>{0}) << again.log;
}

// One setting another program may have left in the driver, on the record as read.
struct LeftOver {
  const char* name;
  void (*apply)(DCB&);
};

const LeftOver kLeftOvers[] = {
    {"fOutX (XON/XOFF on output)", [](DCB& d) { d.fOutX = TRUE; }},
    {"fInX (XON/XOFF on input)", [](DCB& d) { d.fInX = TRUE; }},
    {"fNull (0x00 dropped)", [](DCB& d) { d.fNull = TRUE; }},
    {"fDsrSensitivity (input ignored while DSR is low)", [](DCB& d) { d.fDsrSensitivity = TRUE; }},
    {"fAbortOnError (a line error fails every transfer)", [](DCB& d) { d.fAbortOnError = TRUE; }},
    {"fErrorChar (bytes with parity errors replaced)",
     [](DCB& d) {
       d.fErrorChar = TRUE;
       d.ErrorChar = '?';
     }},
    {"fTXContinueOnXoff off", [](DCB& d) { d.fTXContinueOnXoff = FALSE; }},
    {"fOutxDsrFlow (output held while DSR is low)", [](DCB& d) { d.fOutxDsrFlow = TRUE; }},
    {"fDtrControl handshake", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }},
    {"fRtsControl off, no CTS flow", [](DCB& d) {
       d.fRtsControl = RTS_CONTROL_DISABLE;
       d.fOutxCtsFlow = FALSE;
     }},
    {"fBinary off", [](DCB& d) { d.fBinary = FALSE; }},
    {"parity EVEN with checking", [](DCB& d) {
       d.Parity = EVENPARITY;
       d.fParity = TRUE;
     }},
    {"two stop bits, 7 data bits", [](DCB& d) {
       d.StopBits = TWOSTOPBITS;
       d.ByteSize = 7;
     }},
    {"odd XON/XOFF characters and limits, an event character", [](DCB& d) {
       d.XonChar = 'Q';
       d.XoffChar = 'S';
       d.XonLim = 1;
       d.XoffLim = 60000;
       d.EvtChar = '\n';
       d.EofChar = 0x1A;
     }},
};

// The record the port is opened with is the binary line, whatever was read.
void ExpectBinaryLine(const DCB& d, DWORD baud) {
  EXPECT_EQ(d.DCBlength, sizeof(DCB));
  EXPECT_EQ(d.BaudRate, baud);
  EXPECT_EQ(d.ByteSize, 8);
  EXPECT_EQ(d.Parity, NOPARITY);
  EXPECT_FALSE(d.fParity);
  EXPECT_EQ(d.StopBits, ONESTOPBIT);
  EXPECT_TRUE(d.fBinary);
  EXPECT_TRUE(d.fOutxCtsFlow);
  EXPECT_FALSE(d.fOutxDsrFlow);
  EXPECT_EQ(d.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(d.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
  EXPECT_FALSE(d.fDsrSensitivity);
  EXPECT_FALSE(d.fOutX);
  EXPECT_FALSE(d.fInX);
  EXPECT_TRUE(d.fTXContinueOnXoff);
  EXPECT_FALSE(d.fErrorChar);
  EXPECT_FALSE(d.fNull);
  EXPECT_FALSE(d.fAbortOnError);
  EXPECT_EQ(d.XonChar, 0x11);
  EXPECT_EQ(d.XoffChar, 0x13);
  EXPECT_EQ(d.XonLim, 2048);
  EXPECT_EQ(d.XoffLim, 512);
  EXPECT_EQ(d.ErrorChar, 0);
  EXPECT_EQ(d.EofChar, 0);
  EXPECT_EQ(d.EvtChar, 0);
}

TEST(PortDcb, EverySettingLeftByAnotherProgramIsSetAgain) {
  PortSettings settings;
  settings.baud = 460800;
  for (const LeftOver& row : kLeftOvers) {
    SCOPED_TRACE(row.name);
    DCB read{};
    read.DCBlength = sizeof read;
    read.BaudRate = 9600;
    read.ByteSize = 8;
    read.fBinary = TRUE;
    row.apply(read);
    ExpectBinaryLine(BuildPortDcb(settings, read), 460800);
  }
  // All of them at once, on a record full of set bits.
  DCB read;
  std::memset(&read, 0xFF, sizeof read);
  for (const LeftOver& row : kLeftOvers) row.apply(read);
  ExpectBinaryLine(BuildPortDcb(settings, read), 460800);
}

TEST(PortDcb, UnknownParityOrStopBitsKeepWhatTheDriverHad) {
  DCB read{};
  read.DCBlength = sizeof read;
  read.Parity = MARKPARITY;
  read.fParity = TRUE;
  read.StopBits = ONE5STOPBITS;
  PortSettings settings;
  settings.parity = "MARK";
  settings.stopBits = 0;
  const DCB d = BuildPortDcb(settings, read);
  EXPECT_EQ(d.Parity, MARKPARITY);
  EXPECT_TRUE(d.fParity);
  EXPECT_EQ(d.StopBits, ONE5STOPBITS);
  EXPECT_FALSE(d.fOutX);  // everything else as always
  settings.parity = "ODD";
  settings.stopBits = 2;
  const DCB odd = BuildPortDcb(settings, read);
  EXPECT_EQ(odd.Parity, ODDPARITY);
  EXPECT_TRUE(odd.fParity);
  EXPECT_EQ(odd.StopBits, TWOSTOPBITS);
}

// Through the port itself: each setting is left in the driver by a first open, then the port is
// opened as the upgrader opens it and a block holding every byte value goes there and back.
TEST_F(SerialFixture, APortLeftInAnyStateCarriesEveryByteValue) {
  std::string block;
  for (int round = 0; round < 8; ++round) {
    for (int value = 0; value < 256; ++value) block.push_back(static_cast<char>(round % 2 ? 255 - value : value));
  }
  const std::wstring path = L"\\\\.\\" + std::wstring(port.begin(), port.end());
  for (const LeftOver& row : kLeftOvers) {
    SCOPED_TRACE(row.name);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DCB left{};
    left.DCBlength = sizeof left;
    ASSERT_TRUE(GetCommState(h, &left));
    // A clean binary line first, so that each row leaves its own setting alone.
    left.ByteSize = 8;
    left.Parity = NOPARITY;
    left.fParity = FALSE;
    left.StopBits = ONESTOPBIT;
    left.fOutX = FALSE;
    left.fInX = FALSE;
    left.fNull = FALSE;
    left.fDsrSensitivity = FALSE;
    left.fAbortOnError = FALSE;
    left.fErrorChar = FALSE;
    row.apply(left);
    const bool kept = SetCommState(h, &left) != 0;
    DCB after{};
    after.DCBlength = sizeof after;
    GetCommState(h, &after);
    std::printf("%-55s left in the driver: %s, reads back fOutX %d fInX %d fNull %d\n", row.name,
                kept ? "yes" : "refused", after.fOutX, after.fInX, after.fNull);
    CloseHandle(h);

    Recorder events;
    auto link = Open(events);
    ASSERT_EQ(events.openResults, std::vector<int>{0}) << events.log;
    ASSERT_TRUE(Send(*link, block));
    EXPECT_TRUE(events.WaitFor([&] { return events.received.size() >= block.size(); }, 5000ms))
        << events.Received().size() << " bytes came back";
    Sleep(100);
    EXPECT_TRUE(events.Received() == block) << events.Received().size() << " bytes came back";
    EXPECT_TRUE(events.commErrors.empty());
    link->Close();
  }
}

}  // namespace
}  // namespace corva::platform
