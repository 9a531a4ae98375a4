// CUpgradeWorker: the engine's worker. It owns the serial port, the log, the run's state, every
// timer, the image buffers and the order of the images, and runs every engine handler on the
// engine thread.
//
// This header is the worker's state record: every field of the engine is declared here, once.
// The behaviour lives in the folder of its subsystem, a file per concern:
//   engine/    message contract, start request, sequence, timers, disconnect, module flow
//   serial/    port discovery, connection and receive dispatch
//   at/        the AT response handler
//   firmware/  packages, images, version strings, identity replies
//   compat/    compatibility rules
//   protocol/  frame codec and image transfer
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "at/commands.h"
#include "engine/connection_profile.h"
#include "engine/front_end.h"
#include "engine/log.h"
#include "engine/messages.h"
#include "strings/string_ids.h"
#include "engine/timers.h"
#include "firmware/firmware_file.h"
#include "firmware/records.h"
#include "platform/event_loop.h"
#include "platform/port_directory.h"
#include "platform/serial_link.h"
#include "platform/settings.h"
#include "platform/wall_clock.h"
#include "protocol/frame.h"
#include "protocol/loader_responses.h"
#include "protocol/segment_compression.h"
#include "protocol/segment_prefetch.h"
#include "serial/ccom.h"
#include "serial/port_info.h"
#include "signature/policy.h"

namespace corva {

// Everything the engine reaches the operating system and the front end through.
struct CompatNote;

struct EngineServices {
  platform::EventLoop& loop;
  platform::SerialBackend& serial;
  platform::PortDirectory& ports;
  platform::Settings& settings;
  const platform::WallClock& clock;
  FrontEnd& frontEnd;
};

// The setup response body as the loader sent it, and the finish response's.
using SetupRecord = transfer::SetupResponse;
using FinishRecord = transfer::FinishResponse;

class CUpgradeWorker final : public platform::MessageTarget {
 public:
  explicit CUpgradeWorker(const EngineServices& services);
  ~CUpgradeWorker() override;
  CUpgradeWorker(const CUpgradeWorker&) = delete;
  CUpgradeWorker& operator=(const CUpgradeWorker&) = delete;

  // The message map: WM_PORT_OPEN_CONTROL, 3025, 3031 to 3041, WM_TIMER, WM_DEVICECHANGE, WM_CLOSE.
  intptr_t HandleMessage(const platform::Message& message) override;

  // ---- Direct calls from the main window (only while no run is active) ----
  void SetFilePath(const std::string& path) { m_strFilePath = path; }
  // The firmware file already taken in by the front end (a station takes each package in once for
  // all its docks): the next Start writes exactly these bytes. Sets the file path too.
  void SetFirmware(std::shared_ptr<const FirmwareFile> file) {
    m_strFilePath = file ? file->facts.path : std::string();
    m_firmwareGiven = std::move(file);
  }
  // Where each Start takes its trusted keys from, and whether it insists on a signature. The
  // default: the PC's trusted-key folders.
  void SetSignaturePolicy(signature::SignaturePolicy policy) { m_signaturePolicy = std::move(policy); }
  // `userChoice`: the user named the port (--port, the Port Setup dialog), so an open that cannot
  // succeed ends the run at once; false for a port the program found itself (station mode), whose
  // failed opens get the retries.
  void SelectPort(const std::string& portName, int baudRate, bool userChoice = true);
  // The front end's choice of connection profile; none: each Start reads the setting.
  void SetConnectionProfile(std::optional<ConnectionProfile> choice) { m_profileChoice = choice; }
  // Compressed segments shared with the other engines of the process (a station's docks); none:
  // this engine compresses every segment itself.
  void SetSegmentCache(SegmentCache* cache) { m_packer.SetCache(cache); }

  // True once WM_CLOSE was handled; the handler set here then ends the engine thread's loop.
  bool closeRequested() const { return m_bCloseRequested; }
  void SetCloseHandler(std::function<void()> handler) { m_onClose = std::move(handler); }
  // Idle: no timer of the table running and the port closed.
  bool IsIdle() const;

  CATLog& log() { return m_log; }
  CCom& com() { return m_com; }
  const EngineServices& services() const { return services_; }

  // ==== Engine (engine/) ====
  void InitWorkerState();
  void ResetRunState();  // the dialogue's state, counters and the dock's identity
  void FreePackageImages();
  // The one logging operation: sends WM_USER_LOG_INFO/TX/RX to the worker itself.
  void WriteLog(const std::string& text, Colour colour, int kind);
  void LogInfo(Colour colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void LogTx(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void OnStartUpgrade(intptr_t lParam);    // start_request.cpp
  void OnPortSetup();                      // WM_USER_PORT_SETUP
  void Disconnect(int messageId);          // disconnect.cpp
  void OnTimer(uint32_t id);               // timer_expiry.cpp
  void SetEngineTimer(TimerId id, uint32_t periodMs = 0);  // 0: the table's period
  void KillEngineTimer(TimerId id);
  bool IsEngineTimerRunning(TimerId id) const { return services_.loop.IsTimerRunning(const_cast<CUpgradeWorker*>(this), id); }
  void WriteSettingsPort();                // COMPORT/PORT and COMPORT/BAUDRATE
  void ClosePlainFile();                   // closes the plain image file, keeps its buffer
  void LogFilePathAndSize();               // "file path : %s\n", "file size : %llu byte\n"
  void LogFileSize();
  // Writes a command with PortWrite (or, Direct, with the port's 3 s write) and logs it as sent.
  void SendCommand(const AtCommand& command);
  void SendCommandDirect(const AtCommand& command);
  // Writes a command with PortWrite without logging it (the caller logs it where it belongs).
  void WriteCommand(const AtCommand& command);
  // A dock with its echo on repeats every command before it answers; that line is no reply.
  void NoteCommandSent(const AtCommand& command);
  bool IsEchoOfLastCommand(std::string_view line) const;
  // Logs "Change Baud rate %d -> %d\r" (red).
  void LogBaudChange(int from, int to);
  // The device is of the operator edition (origin FROM_PLM): the 318VK texts are used.
  bool IsOperatorEdition() const { return m_verInfo[VER_TARGET].from == FROM_PLM; }
  const char* RomTypeName(int32_t romType) const;

  // Sequence controller (engine/run/sequence.cpp).
  uint8_t InsertBootloaderImage(bool force);
  uint8_t InsertModuleImage();
  void do_next_sequence();
  uint32_t SegmentCount(uint64_t imageSize) const;
  // Clears the download counters and resets the serial port's ring before an image.
  void PrepareNextDownload();

  // Identify and report (engine/dialogue/identify_report.cpp).
  // Called where a loader switch is about to be sent: reports the dock and the plan once, and in
  // an identify-only run ends the run instead. True when the caller must not send the switch.
  bool StopBeforeLoaderSwitch();
  // Reports the dock once per run; `stopId` non-zero: the run ends before the loader switch with
  // this message (the image standing first is refused with it).
  void ReportDock(int stopId);
  // Disconnect's hook: a run ending during the identity dialogue, after the dock's identity was
  // read, reports what it found and the message it stops with.
  void ReportDockOnStop(int messageId);
  DockReport BuildDockReport(int stopId) const;
  // An identify-only run without a firmware file: the dock is identified, nothing is compared.
  bool IdentifyWithoutImage() const { return m_bIdentifyOnly && m_strFilePath.empty(); }

  // Module flow (engine/module/module_flow.cpp).
  bool check_rm5200_query_allow();
  // Lines of the module states 14, 15, 21, 23 to 26; false when the state is not the module's.
  bool OnModuleResponse(const char* line, int length);
  void VerifyModule(bool sameLine);
  // State 14: "AT+BTVER?\r" sent and logged, the version timer (re)started when `startTimer`.
  // The fast profile also asks once at the end of the identity dialogue without touching the
  // timer, so that question comes on top of the timed ones and counts against nothing.
  void AskModuleVersion(bool startTimer);

  // ==== Serial link (serial/) ====
  int SearchComPorts();
  bool IsPortPresent(const std::string& portName);
  void OnDeviceChange(unsigned event, const std::string& portName);
  void com_port_test();
  void ConnectKnownPort();
  // A port lost where the run waits for its return (a loader switch, the module's dialogue):
  // the device-change wait, as after "AT+UPAPP\r".
  void AwaitLostPort();
  // An image of this run is written and the dock is back from its reboot (the identity dialogue
  // of the next image runs on the known port).
  bool LostBetweenImages() const {
    return (m_bBootDone || m_bStackDone || m_bBtWifiDone) && m_bWaitReconnect == 0 && m_bPortKnown == 1;
  }
  // Before a timer writes to the dock: true when the port is open; with the port closed, nothing
  // is written, and the port is reopened unless its return or a reopen is already on its way.
  bool PortReadyForTimerWrite();
  void OnPortControl(uint32_t subCode, intptr_t value);
  void DispatchReceived();
  void LogPortClosed();
  void CountHighBaudAttempt();
  void EndPortSearch();
  bool FastProfile() const { return m_connectionProfile == ConnectionProfile::Fast; }

  // ==== AT dialogue (at/) ====
  void OnAtResponse(const char* line, int length);
  // The module flow put the module first in this run and nothing is written yet: the identity
  // dialogue runs again only because the port was lost in the module's dialogue.
  bool ModuleStandsFirstUnwritten() const {
    return m_current_rom_type == RM5200_ROM_TYPE && m_bBtWifiDone == 0 && m_bBootDone == 0 && m_bStackDone == 0;
  }
  // "AT+UPAPP\r" or "AT+UPBOOT\r" for the current image, with its timer, then the rate change the
  // loader needs (from the module flow, a 230400 line is raised only for a bootloader).
  void SendLoaderSwitch(bool fromModuleFlow);
  // The switch command alone; false for an image that has none (the module package).
  bool SendLoaderSwitchCommand();
  void AdjustRateForLoader(bool fromModuleFlow);
  void SendUpgradeCommand();
  void StartUpgradeCommand();  // the first "AT+UPGRADE\r" after the loader's announcement, with its deadline

  // ==== Firmware (firmware/) ====
  // Steps 6 to 17 of the start request: the package's entries into slots (or the plain image),
  // the inventory, the choice of the first image and its header check. False: the request ends
  // here (the user has been told, or the buttons were given back).
  bool LoadStartImages();
  // The file of m_strFilePath taken in (the front end's record, or read now on the engine thread),
  // told to the front end, and its signature held against the policy before anything is unpacked.
  // False: refused, the user has been told.
  bool TakeInFirmware();
  // The run's firmware record for m_strFilePath, taken in now when there is none for it yet.
  const FirmwareFile& FirmwareOfPath();
  bool unpack_rm5200_package(const uint8_t* buffer, uint64_t size);
  bool parse_package_bt_ver(const uint8_t* block, size_t size);
  bool find_rom_images(int* appIndex, int* bootIndex, int* rm5200Index);
  void delete_folder(const std::string& path);
  bool load_binary_file();
  void free_binary_file();
  bool ChkBinaryImage();
  bool parse_bsp_ver(std::string_view text, bsp_info_s* record);
  bool parse_bsp_ver2(std::string_view text);
  bool parse_binary_stack_version(std::string_view text);
  bool parse_ggmm_resp(std::string_view line);
  bool parse_ggmr_resp(std::string_view text, int index);
  bool new_parse_ggmr_resp(std::string_view line);
  bool parse_batt_check(std::string_view line);
  bool parse_btver_resp(std::string_view text, int index);
  void set_target_stack(int number);
  void check_build_date(int index);

  // ==== Compatibility (engine/checks/, the rules in compat/) ====
  // What a rule tells: its message to the main window (if any), then its line (if any).
  void TellCompatNote(const CompatNote& note);
  bool check_stack_version();
  int check_version_from_type();
  int check_version_prd_type();
  bool check_version_number();
  void report_target_product();
  bool check_bsp_version();
  int check_boot_kind();
  bool check_boot_version();
  void report_bsp_mismatch();
  bool check_bt_ver(int which);

  // ==== Download protocol (engine/transfer/, the rules in protocol/) ====
  // Builds a request frame into the transmit buffer (the body already at offset 19 or copied
  // there), writes it with PortWrite and logs its header (not for a segment whose write failed:
  // the caller reports and resends it). Returns the write's result.
  bool SendRequestFrame(uint8_t cmd, uint16_t seg, const uint8_t* body, uint32_t bodySize, uint32_t rawSize,
                        uint32_t* written);
  // The unit's checks in order (sync, command as frame::CheckCommand decides it, header CRC,
  // ETX), then the response by its command letter.
  bool RxCheckFrame(const uint8_t* unit, int length);
  void LogTxHeader(const uint8_t* header);
  void LogRxHeader(const uint8_t* header);
  void TxSetupRequest();
  void TxWriteRequest();
  void TxFinishRequest();
  void TxRetransmission();
  void RxDispatch(const uint8_t* unit, int length);
  bool OnSetupResponse(const uint8_t* unit, int length);
  bool OnWriteResponse(const uint8_t* unit, int length);
  bool OnFinishResponse(const uint8_t* unit, int length);
  uint32_t WritePeriod(uint32_t baseMs) const;
  // Compresses segment `index` of the image ahead, while the line carries the one before it.
  void PrefetchSegment(uint32_t index);
  // How this run compresses its next segment (the profile, and whether it fell back to zlib).
  SegmentMethod SegmentMethodNow() const { return transfer::SegmentMethodFor(FastProfile(), m_bZlibSegments != 0); }
  // The last frame is a segment the loader could not inflate: from now on this run compresses
  // with zlib, and the frame in the transmit buffer becomes that segment from zlib, to be resent.
  void FallBackToZlib();

  // ======================= The state record =======================
  std::string m_strFilePath;
  uint8_t m_bFileOpened = 0;         // a plain .bin image is loaded: its content is m_firmware's bytes
  std::shared_ptr<const FirmwareFile> m_firmware;       // the file this run took in (its bytes are what is written)
  std::shared_ptr<const FirmwareFile> m_firmwareGiven;  // handed over by the front end for the next Start
  signature::SignaturePolicy m_signaturePolicy;
  uint8_t m_bBinaryBufferAllocated = 0;  // m_pcBinaryFile was allocated by load_binary_file
  uint8_t m_bBtQueryAllowed = 0;
  uint8_t m_bNextSequence = 0;
  uint8_t* m_pcBinaryFile = nullptr;  // the image being upgraded (owned only for a plain file)
  uint8_t m_bRamdiskAllocated = 0;
  uint8_t* m_pcRamdiskFile = nullptr;  // the decompressed module ramdisk
  uint64_t m_nRamdiskSize = 0;
  uint8_t* m_pcZipBinaryFile[kMaxImages] = {};
  uint64_t m_nImageSize = 0;
  image_entry_s m_imageEntries[kMaxImages];

  // Download: frames sent and checked (engine/transfer/transfer_frames.cpp).
  uint8_t Tx_header[frame::kHeaderSize] = {};
  std::unique_ptr<uint8_t[]> m_pcTxBuffer;  // the last frame sent, whole; kTxBufferSize bytes
  uint32_t m_nTxFrameLength = 0;
  uint8_t Rx_header[frame::kUnitHeaderSize] = {};
  uint32_t m_nRxResult = frame::RC_OK;  // the last result code
  uint8_t m_nRxCmd = 0;
  uint8_t m_nRxCode = 0;
  uint32_t m_nRxHeaderCrc = 0;  // computed over the last received header
  uint32_t m_nRxBody = 0;
  SegmentPacker m_packer;  // compresses each segment; its buffers are allocated once
  SegmentCompressor m_lastSegmentCompressor = SegmentCompressor::Zlib;  // of the segment last built
  uint8_t m_bZlibSegments = 0;  // a loader refused a libdeflate segment: zlib for the rest of the run
  SegmentPrefetch m_nextSegment;  // the next segment, compressed while the line is busy
  // Download: image transfer (engine/transfer/transfer.cpp, transfer_responses.cpp).
  uint32_t m_nCurDataCount = 0;
  uint32_t m_nRetransmitCount = 0;
  uint64_t m_nSentBytes = 0;      // download counters cleared before each image
  uint32_t m_nSegmentLength = 0;
  SetupRecord m_setupRecord;
  FinishRecord m_finishRecord;
  std::string m_strImei;          // "unknown IMEI" or the setup response's IMEI
  std::string m_strTetraVersion;  // "TETVer notKNOWN" or the setup response's TETRA version
  std::string m_strFinishImei;

  // Identity and version records (firmware/, compat/).
  ver_info_s m_verInfo[2];    // VER_BINARY, VER_TARGET
  ver_info_s m_btVerInfo[3];  // BT_VER_BINARY, BT_VER_BEFORE, BT_VER_AFTER
  bsp_info_s m_bspBinary;     // the image's BSP record
  bsp_info_s m_bspTarget;     // the device's BSP record
  bsp_info_s m_bspEntries[kMaxImages];  // one per package entry
  char m_szBspText[256] = {};      // the BSP text last found in an image
  char m_szVersionText[256] = {};  // the version text last found in an image
  std::string m_strBtPackageVersion;  // the package's module version text
  uint8_t m_bLegacyGgmr = 0;
  uint8_t m_bBattLevelOk = 0;
  uint8_t m_bModeChange = 0;

  int32_t m_nAllocCount = 0;
  uint8_t m_bFromPackage = 0;
  int32_t m_nImageCount = 0;
  int32_t m_current_rom_type = UNKNOWN_ROM_TYPE;
  int32_t m_next_rom_type = UNKNOWN_ROM_TYPE;
  int32_t m_after_next_rom_type = UNKNOWN_ROM_TYPE;
  uint32_t m_nTotalDataCount = 0;
  std::string m_strPortName;
  int32_t m_nBaudRate = 115200;
  int32_t m_nSelectedBaudRate = 115200;
  int32_t m_nCurConnectRetry = 0;
  int32_t m_comport_count = 0;
  int32_t m_nHighBaudRounds = 0;
  int32_t m_nHighBaudTries = 0;
  int32_t m_nAppIndex = -1;
  int32_t m_nBootIndex = -1;
  int32_t m_nRm5200Index = -1;
  std::vector<port_info_s> m_portInfo;  // the port array
  std::vector<std::string> m_serialPortNames;  // the serial-port map
  std::vector<std::string> FTDIPortPathInfo;   // the converter's device instance paths
  std::vector<std::string> m_ftdiPortNames;    // the ports found under those instances
  uint8_t m_bPortKnown = 0;
  int32_t m_nAtState = 0;
  int32_t m_nMpuResetCount = 0;
  int32_t m_nModuleAttempt = 0;
  uint8_t m_bBinaryMode = 0;
  std::string m_strOldVersion;  // version texts for the result message
  std::string m_strNewVersion;
  int32_t m_nAtRetransmit = 0;
  int32_t m_nLoaderRetry = 0;
  uint8_t m_bPortSelected = 0;
  uint8_t m_bPortChosenByUser = 0;  // the selected port is the user's own (SelectPort)
  int32_t m_bForceBootUpgrade = 0;
  uint8_t m_bBootDone = 0;
  int32_t m_bForceStackUpgrade = 0;
  uint8_t m_bStackDone = 0;
  int32_t m_bForceBtWifiUpgrade = 0;
  uint8_t m_bBtWifiDone = 0;
  // AT dialogue flags.
  uint8_t m_bChargerConnected = 0;
  uint8_t m_bSameVersionChecked = 0;     // the same-version question was settled this run
  uint8_t m_bEmergencyModuleDone = 0;    // the module was written in EMERGENCY mode
  int32_t m_bWaitReconnect = 0;
  int32_t m_nWupgRetry = 0;
  int32_t m_nBtVerRetry = 0;
  std::string m_strManufacturerId;  // the 17-character identification "at+gmi\r" must begin with
  std::string m_strLastCommand;     // the last AT command written, without its CR: its echo is no reply
  // Identify and report.
  uint8_t m_bIdentifyOnly = 0;     // START_IDENTIFY_ONLY: stop before the loader switch
  uint8_t m_bDockReported = 0;     // the dock's report went to the front end in this run
  int32_t m_nRefusalId = 0;        // the last message id a check refused with in this run
  int32_t m_nTargetStackNumber = -1;  // the stack number of the dock's "+GGMM: " reply
  int32_t m_nBattLevel = -1;       // the digit of the dock's "+CBCL: " reply
  // The connection profile of this run (engine/connection_profile.h), fixed at Start.
  ConnectionProfile m_connectionProfile = ConnectionProfile::Described;
  std::optional<ConnectionProfile> m_profileChoice;
  // The fast profile reopened the port at the stack loader's 460800 first: 115200, which the
  // described profile tries first, is still owed tries at the next loader-switch time-outs. 2: the
  // uncounted try that stands for the described reopen, then a counted resend; 1: the resend.
  uint8_t m_nLowRateTriesOwed = 0;
  // Reopens during the loader switch that failed to open (the port was not back yet): they
  // tried no rate, so the fast profile does not count them in its alternation.
  int32_t m_nUntriedReopens = 0;
  // The rate at which a reopen during the loader switch repeated the switch command; 0 when the
  // last switch command was not a reopen's (see SwitchExpirySpendsRetry).
  int32_t m_nReopenSwitchRate = 0;

 private:
  EngineServices services_;
  CATLog m_log;
  CCom m_com;
  bool m_bCloseRequested = false;
  std::function<void()> m_onClose;
  std::vector<char> m_lineBuffer;    // GetLine destination
  std::vector<uint8_t> m_unitBuffer; // GetFrameUnit destination

  void LogV(Colour colour, int kind, const char* format, va_list args);
};

}  // namespace corva
