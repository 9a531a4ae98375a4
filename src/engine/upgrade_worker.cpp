// The worker's construction, state reset, message map and logging.
#include "engine/upgrade_worker.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include <unistd.h>

#include "at/at_lines.h"
#include "firmware/version_texts.h"
#include "platform/system.h"
#include "strings/string_table.h"

namespace corva {

CUpgradeWorker::CUpgradeWorker(const EngineServices& services)
    : services_(services),
      m_log(services.clock),
      m_com(services.loop, services.serial),
      m_lineBuffer(kLineBufferSize),
      m_unitBuffer(kRingSize) {
  m_pcTxBuffer.reset(new uint8_t[frame::kTxBufferSize]());
  m_strManufacturerId = services_.settings.GetString("DEVICE", "MANUFACTURER", kDefaultManufacturerId);
  m_log.SetDebugOutput([this](const std::string& text) { services_.frontEnd.DebugOutput(text); });
  m_com.SetNotifyTarget(this);
  m_nAllocCount = 0;
  m_signaturePolicy.keyFolders = platform::TrustedKeyFolders();
  m_nImageCount = 0;
  m_bForceBootUpgrade = 0;
  m_bForceStackUpgrade = 0;
  m_bForceBtWifiUpgrade = 0;
  InitWorkerState();
  // Device changes arrive on any thread; they reach the worker as WM_DEVICECHANGE.
  platform::EventLoop* loop = &services_.loop;
  services_.ports.Watch([loop, this](unsigned event, const std::string& port) {
    loop->Post(this, platform::Message{WM_DEVICECHANGE, event, 0, std::make_shared<std::string>(port)});
  });
  WriteLog("Initalization.\r\n", kRed, LOG_KIND_INFO);
}

// The watch ends first, so that no new device change is posted to a worker being torn down. The
// loop forgets the worker last, once the port and the buffers are released.
CUpgradeWorker::~CUpgradeWorker() {
  services_.ports.Watch(nullptr);
  m_com.PortClose();
  free_binary_file();
  FreePackageImages();
  if (m_bRamdiskAllocated) {
    delete[] m_pcRamdiskFile;
    m_pcRamdiskFile = nullptr;
    m_bRamdiskAllocated = 0;
    --m_nAllocCount;
  }
  services_.loop.Forget(this);
}

// What one run learns and counts, from the dialogue's state to its retry counters and the dock's
// identity. Cleared by every Disconnect, whether or not the port was still open, and by every
// Start: a run that ended with its port already gone (a dock that never came back, a loader port
// that kept dropping) must not leave the next Start in the loader switch, where it would skip the
// identity dialogue and every check.
void CUpgradeWorker::ResetRunState() {
  m_nAtState = 0;
  m_nLowRateTriesOwed = 0;
  m_nUntriedReopens = 0;
  m_nReopenSwitchRate = 0;
  m_bZlibSegments = 0;
  m_bBinaryMode = 0;
  m_strLastCommand.clear();
  m_bBtQueryAllowed = 0;
  m_bNextSequence = 0;
  // The images queued behind the first one belong to the run that queued them: a plain image
  // started after a package must not inherit the package's module and bootloader.
  m_next_rom_type = UNKNOWN_ROM_TYPE;
  m_after_next_rom_type = UNKNOWN_ROM_TYPE;
  m_bLegacyGgmr = 0;
  m_bBattLevelOk = 0;
  m_bModeChange = 0;
  m_nCurConnectRetry = 0;
  m_nHighBaudRounds = 0;
  m_nHighBaudTries = 0;
  m_bPortKnown = 0;
  m_nMpuResetCount = 0;
  m_nModuleAttempt = 0;
  m_nAtRetransmit = 0;
  m_nLoaderRetry = 0;
  m_bBootDone = 0;
  m_bStackDone = 0;
  m_bBtWifiDone = 0;
  m_bChargerConnected = 0;
  m_bSameVersionChecked = 0;
  m_bEmergencyModuleDone = 0;
  m_bWaitReconnect = 0;
  m_nWupgRetry = 0;
  m_nBtVerRetry = 0;
  m_strOldVersion.clear();
  m_strNewVersion.clear();
  for (auto& record : m_verInfo) record = ver_info_s{};
  for (auto& record : m_btVerInfo) record = ver_info_s{};
  m_bspTarget = bsp_info_s{};
  m_bDockReported = 0;
  m_nRefusalId = 0;
  m_nTargetStackNumber = -1;
  m_nBattLevel = -1;
}

void CUpgradeWorker::InitWorkerState() {
  ResetRunState();
  m_strFilePath.clear();
  ClosePlainFile();  // the buffer is the binary-buffer flag's
  m_bBinaryBufferAllocated = 0;
  m_pcBinaryFile = nullptr;
  m_bRamdiskAllocated = 0;
  m_pcRamdiskFile = nullptr;
  m_nRamdiskSize = 0;
  for (auto& slot : m_pcZipBinaryFile) slot = nullptr;
  m_nImageSize = 0;
  for (auto& entry : m_imageEntries) entry = image_entry_s{};

  std::fill(std::begin(Tx_header), std::end(Tx_header), 0);
  m_nTxFrameLength = 0;
  std::fill(std::begin(Rx_header), std::end(Rx_header), 0);
  m_nRxResult = frame::RC_OK;
  m_nRxCmd = 0;
  m_nRxCode = 0;
  m_nRxHeaderCrc = 0;
  m_nRxBody = 0;
  m_nCurDataCount = 0;
  m_nRetransmitCount = 0;
  m_nSentBytes = 0;
  m_nSegmentLength = 0;
  m_setupRecord = SetupRecord{};
  m_finishRecord = FinishRecord{};
  m_strImei.clear();
  m_strTetraVersion.clear();
  m_strFinishImei.clear();

  m_bspBinary = bsp_info_s{};
  for (auto& record : m_bspEntries) record = bsp_info_s{};
  std::fill(std::begin(m_szBspText), std::end(m_szBspText), 0);
  std::fill(std::begin(m_szVersionText), std::end(m_szVersionText), 0);
  m_strBtPackageVersion.clear();

  m_bFromPackage = 0;
  m_nAppIndex = -1;
  m_nBootIndex = -1;
  m_nRm5200Index = -1;
  m_portInfo.clear();
  m_serialPortNames.clear();
  FTDIPortPathInfo.clear();
  m_ftdiPortNames.clear();
  m_bPortSelected = 0;
  m_bPortChosenByUser = 0;
}

// Frees the slots marked as loaded and unmarks them, so a second call finds nothing to free. The
// kMaxImages bound keeps the walk inside the arrays whatever m_nImageCount holds.
void CUpgradeWorker::FreePackageImages() {
  for (int i = 0; i < m_nImageCount && i < kMaxImages; ++i) {
    if (m_imageEntries[i].loaded != 1) continue;
    --m_nAllocCount;
    // The current image can be the same memory as a slot. If m_pcBinaryFile equals slot 1, it is
    // cleared along with that slot so that it does not dangle. The comparison has to come before
    // the slot is set to null.
    if (m_pcBinaryFile == m_pcZipBinaryFile[i]) m_pcBinaryFile = nullptr;
    delete[] m_pcZipBinaryFile[i];
    m_pcZipBinaryFile[i] = nullptr;
    m_imageEntries[i].loaded = 0;
    m_imageEntries[i].size = 0;
  }
}

// A closed port alone is not enough: a run waiting for the dock to come back can have its port
// closed while a timer still runs, and that counts as busy. The const_cast only serves the loop's
// lookup by target pointer.
bool CUpgradeWorker::IsIdle() const {
  for (const auto& timer : kTimers) {
    if (services_.loop.IsTimerRunning(const_cast<CUpgradeWorker*>(this), timer.id)) return false;
  }
  return !m_com.IsOpen();
}

// The result matters to WriteLog, which takes 0 as a failed delivery, so the three log messages
// must return non-zero.
intptr_t CUpgradeWorker::HandleMessage(const platform::Message& message) {
  switch (message.id) {
    case WM_PORT_OPEN_CONTROL:
      // Late news of a port closed since (an open's result that arrives after the run ended or
      // moved on) is not about the port of now.
      if (!m_com.IsCurrent(message)) {
        LogInfo(kBlack, "Port open result [%d] of an earlier open ignored\n", static_cast<int>(message.lParam));
        return 0;
      }
      OnPortControl(static_cast<uint32_t>(message.wParam), message.lParam);
      return 0;
    case WM_USER_START_UPGRADE:
      OnStartUpgrade(message.lParam);
      return 0;
    case WM_USER_LOG_INFO:
    case WM_USER_LOG_TX:
    case WM_USER_LOG_RX: {
      // Text comes in one of two ways: a message can own it in the payload, while WriteLog passes
      // the address of its string in wParam, which is good only until Send returns. The payload
      // wins when both are present.
      const std::string* text = message.payload ? static_cast<const std::string*>(message.payload.get())
                                                : reinterpret_cast<const std::string*>(message.wParam);
      const int kind = message.id == WM_USER_LOG_TX   ? LOG_KIND_TX
                       : message.id == WM_USER_LOG_RX ? LOG_KIND_RX
                                                      : LOG_KIND_INFO;
      if (text) m_log.Append(*text, static_cast<Colour>(message.lParam), kind);
      return 1;
    }
    case WM_USER_LOG_WINDOW:
      return 0;
    case WM_USER_LOG_DEBUG_ECHO:
      if (message.lParam == DEBUG_ECHO_OFF) m_log.SetDebugEcho(false);
      if (message.lParam == DEBUG_ECHO_ON) m_log.SetDebugEcho(true);
      return 0;
    case WM_USER_PORT_SETUP:
      OnPortSetup();
      return 0;
    case WM_USER_FORCE_BOOT:
      m_bForceBootUpgrade = static_cast<int32_t>(message.lParam);
      return 1;
    case WM_USER_FORCE_STACK:
      m_bForceStackUpgrade = static_cast<int32_t>(message.lParam);
      return 1;
    case WM_USER_FORCE_BT_WIFI:
      m_bForceBtWifiUpgrade = static_cast<int32_t>(message.lParam);
      return 1;
    case WM_TIMER:
      OnTimer(static_cast<uint32_t>(message.wParam));
      return 0;
    case WM_DEVICECHANGE: {
      const auto* port = static_cast<const std::string*>(message.payload.get());
      OnDeviceChange(static_cast<unsigned>(message.wParam), port ? *port : std::string());
      return 0;
    }
    case WM_CLOSE:
      // The flag is set before the handler runs, so closeRequested is already true inside it. The
      // handler installed by CUpgradeProc only quits the loop; the worker is destroyed after Run
      // returns, not in the middle of its own message.
      m_bCloseRequested = true;
      if (m_onClose) m_onClose();
      return 0;
    default:
      return 0;
  }
}

// Maps the kind to a message for this same worker, and HandleMessage maps it back: LOG_KIND_TX
// goes out as WM_USER_LOG_TX and reaches the log as LOG_KIND_TX again. An unlisted kind is dropped
// silently.
void CUpgradeWorker::WriteLog(const std::string& text, Colour colour, int kind) {
  uint32_t message;
  switch (kind) {
    case LOG_KIND_TX: message = WM_USER_LOG_TX; break;
    case LOG_KIND_RX: message = WM_USER_LOG_RX; break;
    case LOG_KIND_INFO: message = WM_USER_LOG_INFO; break;
    default: return;
  }
  const intptr_t result = services_.loop.Send(
      this, platform::Message{message, reinterpret_cast<uintptr_t>(&text), static_cast<intptr_t>(colour), nullptr});
  if (result == 0) services_.frontEnd.ShowMessageBox("SendMessage fail", "", BoxIcon::Error, false);
}

// Formats into a stack buffer first and goes to the heap only for long text. 1023 characters still
// fit beside the terminator; at 1024 the text is formatted again into 1025 bytes and then trimmed
// to 1024.
void CUpgradeWorker::LogV(Colour colour, int kind, const char* format, va_list args) {
  char stack[1024];
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
  // the second pass.
  va_copy(copy, args);
  const int needed = std::vsnprintf(stack, sizeof stack, format, copy);
  va_end(copy);
  if (needed < 0) return;
  if (static_cast<size_t>(needed) < sizeof stack) {
    WriteLog(std::string(stack, static_cast<size_t>(needed)), colour, kind);
    return;
  }
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(needed));
  WriteLog(text, colour, kind);
}

void CUpgradeWorker::LogInfo(Colour colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(colour, LOG_KIND_INFO, format, args);
  va_end(args);
}

void CUpgradeWorker::LogTx(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(kTxColour, LOG_KIND_TX, format, args);
  va_end(args);
}

void CUpgradeWorker::ClosePlainFile() {
  m_bFileOpened = 0;
}

void CUpgradeWorker::PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Only a button release that carries a message id counts as a refusal. A later one with 0 keeps
  // the id already noted, and ResetRunState clears it.
  if (message == WM_USER_BTN_CTRL && wParam == BTN_ENABLE && lParam != 0) m_nRefusalId = static_cast<int32_t>(lParam);
  services_.frontEnd.Post(message, wParam, lParam);
}

namespace {
uint32_t CommandLength(const AtCommand& command) {
  return static_cast<uint32_t>(std::char_traits<char>::length(command.bytes));
}
}  // namespace

// The command is noted before the write, so that an echo coming straight back is compared with
// this command and not the one before.
void CUpgradeWorker::WriteCommand(const AtCommand& command) {
  NoteCommandSent(command);
  uint32_t written = 0;
  m_com.PortWrite(reinterpret_cast<const uint8_t*>(command.bytes), CommandLength(command), &written);
}

void CUpgradeWorker::SendCommand(const AtCommand& command) {
  WriteCommand(command);
  LogTx("%s", command.logText);
}

void CUpgradeWorker::SendCommandDirect(const AtCommand& command) {
  NoteCommandSent(command);
  m_com.PortWriteDirect(reinterpret_cast<const uint8_t*>(command.bytes), CommandLength(command));
  LogTx("%s", command.logText);
}

void CUpgradeWorker::NoteCommandSent(const AtCommand& command) { m_strLastCommand = at::CommandText(command.bytes); }

bool CUpgradeWorker::IsEchoOfLastCommand(std::string_view line) const { return at::IsEchoOf(line, m_strLastCommand); }

void CUpgradeWorker::LogFilePathAndSize() {
  LogInfo(kBlack, kFilePathFormat, m_strFilePath.c_str());
  LogFileSize();
}

void CUpgradeWorker::LogFileSize() {
  LogInfo(kBlack, kFileSizeFormat, static_cast<unsigned long long>(m_nImageSize));
}

void CUpgradeWorker::LogBaudChange(int from, int to) { LogInfo(kRed, "Change Baud rate %d -> %d\r", from, to); }

void CUpgradeWorker::OnPortSetup() {
  if (m_bPortSelected == 1) return;
  m_bPortSelected = 1;
  PortChoice choice;
  if (!services_.frontEnd.RunPortSetup(&choice)) {
    m_bPortSelected = 0;
    return;
  }
  m_bPortChosenByUser = 1;
  m_strPortName = choice.port;
  m_nBaudRate = std::atoi(choice.baud.c_str());
  m_nSelectedBaudRate = m_nBaudRate;
  LogInfo(kBlack, "[%s]port, [%d]baud rate selected\n", m_strPortName.c_str(), m_nBaudRate);
  services_.frontEnd.PortSelected(m_strPortName, m_nBaudRate);
}

void CUpgradeWorker::SelectPort(const std::string& portName, int baudRate, bool userChoice) {
  m_bPortChosenByUser = userChoice ? 1 : 0;
  m_strPortName = portName;
  m_nBaudRate = baudRate;
  m_nSelectedBaudRate = baudRate;
  LogInfo(kBlack, "user select [%s]port, [%d]baud rate \n", m_strPortName.c_str(), m_nBaudRate);
  m_bPortSelected = 1;
}

void CUpgradeWorker::WriteSettingsPort() {
  services_.settings.SetString("COMPORT", "PORT", m_strPortName);
  services_.settings.SetInt("COMPORT", "BAUDRATE", m_nBaudRate);
}

const char* CUpgradeWorker::RomTypeName(int32_t romType) const {
  switch (romType) {
    case UNKNOWN_ROM_TYPE: return "UNKNOWN_ROM_TYPE";
    case APP_ROM_TYPE: return "APP_ROM_TYPE";
    case BOOT_ROM_TYPE: return "BOOT_ROM_TYPE";
    case RM5200_ROM_TYPE: return "RM5200_ROM_TYPE";
    default: return "ERROR";
  }
}

// Rounds up, so a partial last segment counts. An image of exactly two segments gives 2, one byte
// more gives 3 and an empty image 0. Testing the remainder avoids the overflow that adding
// kSegmentSize - 1 to a huge size could cause.
uint32_t CUpgradeWorker::SegmentCount(uint64_t imageSize) const {
  return static_cast<uint32_t>(imageSize / kSegmentSize + (imageSize % kSegmentSize ? 1 : 0));
}

}  // namespace corva
