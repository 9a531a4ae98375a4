#include "platform/win32/win32_serial.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/comm_error_class.h"
#include "platform/port_directory.h"
#include "platform/port_thread_gate.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_serial_dcb.h"

namespace corva::platform {

std::string SerialDevicePath(const std::string& name) {
  if (!name.empty() && name.front() == '\\') return name;
  return "\\\\.\\" + name;
}

}  // namespace corva::platform

namespace corva::platform::win32 {

namespace {

constexpr size_t kMaxChunk = 299900;  // the most one read takes, as the ring's slack requires
constexpr DWORD kQueueSize = 4096;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// A read of bytes the driver reported queued completes at once; this only guards against a
// driver that never completes it.
constexpr DWORD kReadGuardMs = 5000;

std::string Format(const char* format, const std::string& a, long b) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, a.c_str(), b);
  return buffer;
}

std::string FormatCode(const char* format, DWORD code) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, static_cast<long>(code));
  return buffer;
}

class Event {
 public:
  Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() {
    if (handle_) CloseHandle(handle_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Everything a port thread uses, owned with the link through a shared pointer: a thread the
// link's close had to let go (held in a system call on a dying device) finishes with it on its
// own, closes what it opened, and reaches the link's events no more (PortThreadGate).
struct PortState {
  PortState(PortSettings settings, std::string path, SerialLinkEvents& events)
      : settings(std::move(settings)), path(std::move(path)), gate(events) {}

  PortSettings settings;
  std::string path;
  PortThreadGate gate;
  Event readEvent;
  Event writeEvent;
  Event abort;
  Event wake;
  std::mutex writeMutex;  // the handle between the caller's writes, the close and the port thread
  std::atomic<bool> stop{false};
  std::atomic<bool> open{false};
  std::atomic<bool> gone{false};
  bool haveModemLines = false;  // the port thread's own
  HANDLE port = INVALID_HANDLE_VALUE;
  // With writeMutex: the thread has ended; the close let the thread go (it closes the handle).
  bool threadEnded = false;
  bool letGo = false;

  // What the port thread tells the link's events, unless the close has cut it off.
  void Log(const std::string& text) {
    gate.Report([&](SerialLinkEvents& e) { e.OnLinkLog(text); });
  }
  size_t ReceiveRoom() {
    size_t room = 0;
    gate.Report([&](SerialLinkEvents& e) { room = e.ReceiveRoom(); });
    return room;
  }

  // The port thread: the open, the reading, and at the end the handle of a thread let go.
  void Run() {
    PortThread();
    {
      std::lock_guard lock(writeMutex);
      threadEnded = true;
      if (letGo && port != INVALID_HANDLE_VALUE) {
        CancelIo(port);
        CloseHandle(port);
        port = INVALID_HANDLE_VALUE;
      }
    }
    gate.ThreadEnded();
  }

  // Writes the line settings and reads them back: a driver may accept a rate it does not keep.
  static int SetAndCheck(HANDLE port, DCB dcb) {
    if (!SetCommState(port, &dcb)) return static_cast<int>(GetLastError());
    DCB now{};
    now.DCBlength = sizeof now;
    if (GetCommState(port, &now) && now.BaudRate != dcb.BaudRate) return ERROR_INVALID_PARAMETER;
    return 0;
  }

  void PortThread() {
    if (!readEvent.get() || !writeEvent.get()) Log("[CCom] 중첩입출력 이벤트 생성 실패");
    const std::wstring wide = Widen(path);
    HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    const DWORD openError = opened == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (opened == INVALID_HANDLE_VALUE) {
      gate.Report([&](SerialLinkEvents& e) {
        e.OnOpenResult(static_cast<int>(openError));
        e.OnLinkLog(Format("%s Port open fail - CreateFile fail GetLastError[%ld]\n", settings.name,
                           static_cast<long>(openError)));
      });
      return;
    }
    if (const int error = Configure(opened); error != 0) {
      CloseHandle(opened);
      gate.Report([&](SerialLinkEvents& e) {
        e.OnOpenResult(error);
        e.OnLinkLog(Format("%s Serial setup Fail - SetCommState fail GetLastError[%ld] ", settings.name, error));
      });
      return;
    }
    EscapeCommFunction(opened, SETDTR);  // a port without modem lines refuses; that is fine
    {
      std::lock_guard lock(writeMutex);
      if (stop.load()) {
        // Closed while it opened: the port is let go again and no result is reported for it.
        CloseHandle(opened);
        return;
      }
      port = opened;
      open.store(true);
    }
    gate.Report([&](SerialLinkEvents& e) { e.OnOpenResult(static_cast<int>(openError)); });
    ReadLoop();
  }

  int Configure(HANDLE handle) {
    SetCommMask(handle, EV_RXCHAR);
    SetupComm(handle, kQueueSize, kQueueSize);
    PurgeComm(handle, kPurgeAll);
    // Reads return at once with whatever is queued; writes have no time-out of their own.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(handle, &timeouts);
    DCB asRead{};
    asRead.DCBlength = sizeof asRead;
    if (!GetCommState(handle, &asRead)) return static_cast<int>(GetLastError());
    return SetAndCheck(handle, BuildPortDcb(settings, asRead));
  }

  void ReadLoop() {
    std::vector<uint8_t> chunk(kMaxChunk);
    // A port without modem lines (a pseudo-terminal under wine) refuses the status call and
    // aborts any wait that includes line changes: it is waited on for received bytes alone.
    DWORD modem = 0;
    haveModemLines = GetCommModemStatus(port, &modem) != 0;
    const DWORD mask = EV_RXCHAR | (haveModemLines ? EV_TXEMPTY | EV_CTS | EV_DSR : 0);
    if (!SetCommMask(port, mask)) {
      Log(FormatCode("[CCom] Failed to SetCommMask for thread GetLastError[%ld]", GetLastError()));
      return;
    }
    Event waitEvent;
    if (!waitEvent.get()) {
      Log(FormatCode("[CCom] Failed to create event for thread GetLastError[%ld]", GetLastError()));
      return;
    }
    CommErrorPolicy policy(haveModemLines);
    // Every way round this loop blocks: in the event wait, in a pause after a failed wait, or
    // (with a full receiver) until the receiver makes room.
    while (!stop.load()) {
      // Bytes that arrived while the receiver had no room are read once it has made some.
      DWORD failure = 0;
      if (!ReadAvailable(chunk, policy, &failure)) continue;
      DWORD events = 0;
      if (failure == 0) failure = WaitForLineEvents(waitEvent.get(), &events);
      if (stop.load()) break;
      if (failure == kWoken) continue;
      if (failure != 0) {
        const CommWaitAction action = policy.OnWaitFailed(failure);
        if (action.report != 0) gate.Report([&](SerialLinkEvents& e) { e.OnCommError(action.report); });
        if (action.stop) {
          ReleaseGonePort();
          return;
        }
        if (WaitForSingleObject(wake.get(), action.pauseMs) == WAIT_OBJECT_0) ResetEvent(wake.get());
        continue;
      }
      policy.OnLinkWorked();
      if ((events & EV_DSR) && GetCommModemStatus(port, &modem)) {
        gate.Report([&](SerialLinkEvents& e) { e.OnDsrChange((modem & MS_DSR_ON) != 0); });
      }
      if (events & EV_RXCHAR) ReadAvailable(chunk, policy, &failure);
      if ((events & EV_CTS) && GetCommModemStatus(port, &modem)) {
        gate.Report([&](SerialLinkEvents& e) { e.OnCtsChange((modem & MS_CTS_ON) != 0); });
      }
    }
  }

  // Not a system error code: the wait was ended by the wake-up event (room or close).
  static constexpr DWORD kWoken = 0xFFFFFFFFu;

  // Waits for one line event; 0 with the events, kWoken, or the system error of the wait.
  DWORD WaitForLineEvents(HANDLE waitEvent, DWORD* events) {
    ResetEvent(waitEvent);
    OVERLAPPED overlapped{};
    overlapped.hEvent = waitEvent;
    if (WaitCommEvent(port, events, &overlapped)) return 0;
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return error;
    const HANDLE waits[2] = {waitEvent, wake.get()};
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    const DWORD waitError = r == WAIT_FAILED ? GetLastError() : 0;
    if (r != WAIT_OBJECT_0) CancelIoEx(port, &overlapped);
    DWORD unused = 0;
    error = GetOverlappedResult(port, &overlapped, &unused, TRUE) ? 0 : GetLastError();
    if (r == WAIT_OBJECT_0 + 1) {
      ResetEvent(wake.get());
      return kWoken;  // the receiver made room, or the port is closing
    }
    // Our own wait failed: that error, not the one of the wait we withdrew, says what happened.
    if (r == WAIT_FAILED) return waitError != 0 ? waitError : ERROR_INVALID_HANDLE;
    return error;
  }

  // The device is gone: writes stop and the handle is closed now, not when the engine gets
  // round to it, so that the returning device is not held off by an open handle on the old one.
  // The link stays open for the engine until it closes it.
  void ReleaseGonePort() {
    gone.store(true);
    SetEvent(abort.get());
    CancelIoEx(port, nullptr);
    std::lock_guard lock(writeMutex);
    if (port != INVALID_HANDLE_VALUE) {
      CloseHandle(port);
      port = INVALID_HANDLE_VALUE;
    }
  }

  // Reads what the driver has queued, as far as the receiver has room. False when the link is
  // closing. `failure` gets the error of a status request that says the device is gone.
  bool ReadAvailable(std::vector<uint8_t>& chunk, CommErrorPolicy& policy, DWORD* failure) {
    for (;;) {
      const size_t room = ReceiveRoom();
      DWORD errors = 0;
      COMSTAT status{};
      if (!ClearCommError(port, &errors, &status)) {
        const DWORD error = GetLastError();
        // Anything short of a gone device is left to the event wait to show.
        if (ClassifyCommError(error, haveModemLines) == CommErrorClass::Gone) *failure = error;
        return true;
      }
      if (status.cbInQue == 0) return true;
      if (room == 0) {
        WaitForSingleObject(wake.get(), INFINITE);
        ResetEvent(wake.get());
        if (stop.load()) return false;
        continue;
      }
      const DWORD want = static_cast<DWORD>(std::min<size_t>({room, chunk.size(), status.cbInQue}));
      ResetEvent(readEvent.get());
      OVERLAPPED overlapped{};
      overlapped.hEvent = readEvent.get();
      DWORD got = 0;
      if (!ReadFile(port, chunk.data(), want, &got, &overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING) return true;  // a failed read is ignored
        if (WaitForSingleObject(readEvent.get(), kReadGuardMs) != WAIT_OBJECT_0) CancelIoEx(port, &overlapped);
        if (!GetOverlappedResult(port, &overlapped, &got, TRUE)) got = 0;
      }
      if (got == 0) return true;
      policy.OnLinkWorked();
      gate.Report([&](SerialLinkEvents& e) { e.OnReceived(chunk.data(), got); });
    }
  }
};

class Win32SerialLink final : public SerialLink {
 public:
  Win32SerialLink(PortSettings settings, std::string path, SerialLinkEvents& events)
      : s_(std::make_shared<PortState>(std::move(settings), std::move(path), events)) {
    thread_ = std::thread([state = s_] { state->Run(); });
  }

  ~Win32SerialLink() override { Close(); }

  bool IsOpen() const override { return s_->open.load(); }

  bool Write(const uint8_t* data, size_t size, size_t* written, uint32_t timeoutMs) override {
    if (written) *written = 0;
    PortState& s = *s_;
    std::lock_guard lock(s.writeMutex);
    if (!s.open.load() || s.port == INVALID_HANDLE_VALUE || !s.writeEvent.get()) return false;
    ResetEvent(s.abort.get());
    if (s.gone.load()) return false;  // the port thread found the device gone and aborts writes
    ResetEvent(s.writeEvent.get());
    OVERLAPPED overlapped{};
    overlapped.hEvent = s.writeEvent.get();
    DWORD done = 0;
    if (WriteFile(s.port, data, static_cast<DWORD>(size), &done, &overlapped)) {
      if (written) *written = done;
      return done == size;
    }
    if (GetLastError() != ERROR_IO_PENDING) return false;
    const HANDLE waits[2] = {s.writeEvent.get(), s.abort.get()};
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
    if (r != WAIT_OBJECT_0) {
      // Aborted or too slow: the write is withdrawn before its record goes out of scope.
      CancelIoEx(s.port, &overlapped);
      GetOverlappedResult(s.port, &overlapped, &done, TRUE);
      if (written) *written = done;
      return false;
    }
    if (!GetOverlappedResult(s.port, &overlapped, &done, FALSE)) return false;
    if (written) *written = done;
    return done == size;
  }

  void AbortWrite() override { SetEvent(s_->abort.get()); }

  int SetBaudRate(int baud) override {
    PortState& s = *s_;
    std::lock_guard lock(s.writeMutex);
    if (!s.open.load() || s.port == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(s.port, &dcb)) return static_cast<int>(GetLastError());
    dcb.BaudRate = static_cast<DWORD>(baud);
    if (const int error = PortState::SetAndCheck(s.port, dcb); error != 0) return error;
    PurgeComm(s.port, kPurgeAll);
    return 0;
  }

  void RoomAvailable() override { SetEvent(s_->wake.get()); }

  // Waits for the port thread at most kCloseLimitMs; a thread still held in a system call after
  // that is let go (PortState) and the close returns.
  void Close() override {
    std::lock_guard lock(closeMutex_);
    PortState& s = *s_;
    s.stop.store(true);
    SetEvent(s.wake.get());
    SetEvent(s.abort.get());
    if (thread_.joinable()) {
      if (s.gate.Close(std::chrono::milliseconds(kCloseLimitMs))) {
        thread_.join();
      } else {
        thread_.detach();
      }
    }
    std::lock_guard writeLock(s.writeMutex);
    s.open.store(false);
    if (!s.threadEnded) {
      // The thread closes the handle when it ends; its pending I/O is abandoned now.
      s.letGo = true;
      if (s.port != INVALID_HANDLE_VALUE) CancelIoEx(s.port, nullptr);
      return;
    }
    if (s.port != INVALID_HANDLE_VALUE) {
      CancelIo(s.port);
      CloseHandle(s.port);
      s.port = INVALID_HANDLE_VALUE;
    }
  }

 private:
  static constexpr uint32_t kCloseLimitMs = 2000;

  std::shared_ptr<PortState> s_;
  std::thread thread_;
  std::mutex closeMutex_;
};

}  // namespace

std::unique_ptr<SerialLink> Win32SerialBackend::Open(const PortSettings& settings, SerialLinkEvents& events) {
  const std::string path = directory_ ? directory_->DevicePath(settings.name) : SerialDevicePath(settings.name);
  return std::make_unique<Win32SerialLink>(settings, path, events);
}

}  // namespace corva::platform::win32
