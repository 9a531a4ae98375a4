// A simulated CorvaDock: application firmware, loader and BT/Wi-Fi module behind one serial line.
//
// Sans I/O: the host's bytes come in through Receive, the device's bytes leave through its
// DevicePort, and every wait (reboots, line pacing, held-back replies) is a timer on the
// project's event loop. The same device therefore runs in-process on the virtual clock and
// behind a pseudo-terminal on a real thread.
//
// Identity after flashing: a bootloader image gives the device the BSP text at its offset 85
// ("+HWVER: " and the loader's boot version); a stack image gives it the version text after its
// version marker, reported in the device's own version form (current form: the text after "_V"
// and a digit, behind "+GGMR: "; legacy form: the text as it stands) and ends emergency mode; a
// module package gives the module the version in its information block. The model reply does not
// change. When a layer cannot be read, the device keeps what it had.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "sim/device_config.h"
#include "sim/fault_plan.h"
#include "sim/frame_reader.h"
#include "sim/loader.h"

namespace corva::sim {

// The device's USB-serial side, as an adapter (in-process port, pseudo-terminal) provides it.
class DevicePort {
 public:
  virtual ~DevicePort() = default;
  // The rate the host's end of the line is set to now.
  virtual int HostBaud() const = 0;
  // Bytes on the line towards the host; dropped when no host has the port open.
  virtual void Transmit(const uint8_t* data, size_t size) = 0;
  // The USB port vanishes (an open host port is hung up) / is back under the same name.
  virtual void Vanish() = 0;
  virtual void Appear() = 0;
  // The device's own line rate changed.
  virtual void LineRateChanged(int baud) {}
};

enum class DeviceMode { Off, Application, LoaderText, LoaderFrames, ModuleFrames };
const char* DeviceModeName(DeviceMode mode);

struct DeviceStats {
  int commands = 0;         // AT command lines taken
  int unknownCommands = 0;  // answered "ERROR" for want of a meaning
  size_t garbledBytes = 0;  // bytes that arrived at a rate other than the device's
  int framesAccepted = 0;   // request frames answered RC_OK
  int framesRefused = 0;    // request frames answered with an error code
  int reboots = 0;
  int hangUps = 0;
};

class Device final : public platform::MessageTarget {
 public:
  Device(platform::EventLoop& loop, DeviceConfig config, DevicePort& port, FaultPlan faults = FaultPlan());
  ~Device() override;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The port appears and the application starts.
  void PowerOn();
  // The port vanishes for good; nothing more is sent or taken.
  void PowerOff();

  // Bytes the host put on the line while its end was set to `hostBaud`. Returns how long they
  // keep the line busy (ms) when input is paced, else 0.
  uint32_t Receive(const uint8_t* data, size_t size, int hostBaud);

  DeviceMode mode() const { return mode_; }
  int baud() const { return baud_; }
  bool echo() const { return echo_; }
  bool portPresent() const { return portPresent_; }
  // The identity as it stands now (it changes with what is flashed).
  const DeviceConfig& identity() const { return config_; }
  // The flash area of a kind and how many images of that kind were finished.
  const std::vector<uint8_t>& Flashed(ImageKind kind) const { return loader_.Flash(kind); }
  int FlashCount(ImageKind kind) const { return loader_.Completed(kind); }
  const DeviceStats& stats() const { return stats_; }
  const FaultPlan& faults() const { return faults_; }
  size_t skippedFrameBytes() const { return reader_.skipped(); }

  // What the device does, a line per event, for a log (optional).
  std::function<void(const std::string&)> trace;
  // Called after each finished image, with its kind (the command-line front writes it out).
  std::function<void(ImageKind)> onFlashed;
  // The device's own time as it passes, for a record of its states: "reboot" (the last reply's
  // reset to the booted application or loader), "loader erase" (before "+START"), "module
  // restart" (to "+RM5200START"). Called with `begins` true at the start and false at the end;
  // a reboot that never returns has no end.
  std::function<void(const char* what, bool begins)> onOwnTime;

  intptr_t HandleMessage(const platform::Message& message) override;

 private:
  enum class Boot { App, LoaderApp, LoaderBoot };
  // Every device timer is one-shot.
  enum Timer : uint32_t {
    kPumpTimer = 1,       // the next bytes may leave
    kResetTimer,          // the device resets after its last reply
    kBootTimer,           // a reboot is over
    kInboxTimer,          // received bytes have come off the line
    kFrameGapTimer,       // a frame stopped half-way
    kModuleRestartTimer,  // the module is up again after its upgrade
    kPortBackTimer,       // a hung-up port comes back
    kLoaderStartTimer,    // the loader has erased its flash and takes frames
    kBlinkTimer,          // a port that came up too early is gone again
  };
  struct Chunk {
    std::vector<uint8_t> bytes;
    platform::Clock::time_point notBefore;
  };
  struct Incoming {
    std::vector<uint8_t> bytes;
    platform::Clock::time_point at;
  };
  using Handler = void (Device::*)(const std::string& command);
  struct Command {
    const char* text;  // upper case; a trailing '=' takes arguments
    const char* step;
    Handler run;
  };

  // ---- line ----
  void Take(const uint8_t* data, size_t size);
  void TakeText(const uint8_t* data, size_t size, size_t* used);
  void Emit(const std::vector<uint8_t>& bytes, const char* step);  // a reply, open to faults
  void EmitRaw(const uint8_t* data, size_t size);                   // echo and the like
  void Reply(std::initializer_list<std::string> lines, const char* step);
  void SchedulePump();
  void Pump();
  void Deliver(std::vector<uint8_t>& bytes);  // to the host, garbled when it listens at another rate
  void AfterDrain(std::function<void()> action);
  void SetBaud(int baud);
  void Arm(uint32_t timer, platform::Clock::duration delay);
  platform::Clock::duration LineTime(size_t bytes, int baud) const;
  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void OwnTime(const char* what, bool begins) const {
    if (onOwnTime) onOwnTime(what, begins);
  }

  // ---- application and loader text ----
  void OnCommandLine(const std::string& line);
  bool Faulted(const char* step);  // hang-up, silence or "ERROR" struck this command
  void OnAt(const std::string&);
  void OnEcho(const std::string&);
  void OnHwVer(const std::string&);
  void OnGgmm(const std::string&);
  void OnGgmr(const std::string&);
  void OnGmi(const std::string&);
  void OnCbcd(const std::string&);
  void OnCbcl(const std::string&);
  void OnUpApp(const std::string&);
  void OnUpBoot(const std::string&);
  void OnBtVer(const std::string&);
  void OnWupg(const std::string&);
  void OnUartConfig(const std::string&);
  void OnWupgStart(const std::string&);
  void OnReboot(const std::string&);
  void OnLoaderCommand(const std::string& upper);
  void StartLoaderFrames();
  static const std::vector<Command>& AppCommands();

  // ---- frames ----
  void TakeFrames(const uint8_t* data, size_t size);
  void OnFrame(const FrameReader::Event& event);
  void Respond(uint8_t request, uint8_t code, uint16_t seg, std::vector<uint8_t> body, const char* step);
  void OnImageFinished(ImageKind kind);

  // ---- power ----
  void Reboot(Boot target);
  void Reset();
  void BootInto(Boot target);
  void HangUpPort(int64_t backAfterMs);
  void RestartModule();

  platform::EventLoop& loop_;
  DeviceConfig config_;
  DevicePort& port_;
  FaultPlan faults_;
  DeviceStats stats_;

  DeviceMode mode_ = DeviceMode::Off;
  int baud_ = 115200;
  bool echo_ = true;
  bool portPresent_ = false;
  Boot pendingBoot_ = Boot::App;
  bool moduleRestarting_ = false;
  bool loaderErasing_ = false;  // "AT+UPGRADE" taken, "+START" not yet sent
  std::string line_;
  bool lineOverflow_ = false;

  FrameReader reader_;
  Loader loader_;

  std::deque<Chunk> out_;
  bool pumpScheduled_ = false;
  std::vector<uint8_t> onLine_;  // paced: the slice crossing the line, delivered at lineFree_
  platform::Clock::time_point lineFree_{};
  std::vector<std::function<void()>> afterDrain_;
  std::deque<Incoming> inbox_;
  platform::Clock::time_point inFree_{};
};

}  // namespace corva::sim
