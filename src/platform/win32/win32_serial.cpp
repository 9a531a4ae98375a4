#include "platform/win32/win32_serial.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/comm_error_class.h"
#include "platform/port_directory.h"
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

class Win32SerialLink final : public SerialLink {
 public:
  Win32SerialLink(PortSettings settings, std::string path, SerialLinkEvents& events)
      : settings_(std::move(settings)), path_(std::move(path)), events_(events) {
    thread_ = std::thread([this] { PortThread(); });
  }

  ~Win32SerialLink() override { Close(); }

  bool IsOpen() const override { return open_.load(); }

  bool Write(const uint8_t* data, size_t size, size_t* written, uint32_t timeoutMs) override {
    if (written) *written = 0;
    std::lock_guard lock(writeMutex_);
    if (!open_.load() || port_ == INVALID_HANDLE_VALUE || !writeEvent_.get()) return false;
    ResetEvent(abort_.get());
    if (gone_.load()) return false;  // the port thread found the device gone and aborts writes
    ResetEvent(writeEvent_.get());
    OVERLAPPED overlapped{};
    overlapped.hEvent = writeEvent_.get();
    DWORD done = 0;
    if (WriteFile(port_, data, static_cast<DWORD>(size), &done, &overlapped)) {
      if (written) *written = done;
      return done == size;
    }
    if (GetLastError() != ERROR_IO_PENDING) return false;
    const HANDLE waits[2] = {writeEvent_.get(), abort_.get()};
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
    if (r != WAIT_OBJECT_0) {
      // Aborted or too slow: the write is withdrawn before its record goes out of scope.
      CancelIoEx(port_, &overlapped);
      GetOverlappedResult(port_, &overlapped, &done, TRUE);
      if (written) *written = done;
      return false;
    }
    if (!GetOverlappedResult(port_, &overlapped, &done, FALSE)) return false;
    if (written) *written = done;
    return done == size;
  }

  void AbortWrite() override { SetEvent(abort_.get()); }

  int SetBaudRate(int baud) override {
    std::lock_guard lock(writeMutex_);
    if (!open_.load() || port_ == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port_, &dcb)) return static_cast<int>(GetLastError());
    dcb.BaudRate = static_cast<DWORD>(baud);
    if (const int error = SetAndCheck(port_, dcb); error != 0) return error;
    PurgeComm(port_, kPurgeAll);
    return 0;
  }

  void RoomAvailable() override { SetEvent(wake_.get()); }

  void Close() override {
    std::lock_guard lock(closeMutex_);
    stop_.store(true);
    SetEvent(wake_.get());
    SetEvent(abort_.get());
    if (thread_.joinable()) thread_.join();
    std::lock_guard writeLock(writeMutex_);
    open_.store(false);
    if (port_ != INVALID_HANDLE_VALUE) {
      CancelIo(port_);
      CloseHandle(port_);
      port_ = INVALID_HANDLE_VALUE;
    }
  }

 private:
  // Writes the line settings and reads them back: a driver may accept a rate it does not keep.
  static int SetAndCheck(HANDLE port, DCB dcb) {
    if (!SetCommState(port, &dcb)) return static_cast<int>(GetLastError());
    DCB now{};
    now.DCBlength = sizeof now;
    if (GetCommState(port, &now) && now.BaudRate != dcb.BaudRate) return ERROR_INVALID_PARAMETER;
    return 0;
  }

  void PortThread() {
    if (!readEvent_.get() || !writeEvent_.get()) events_.OnLinkLog("[CCom] 중첩입출력 이벤트 생성 실패");
    const std::wstring path = Widen(path_);
    HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    const DWORD openError = port == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (port == INVALID_HANDLE_VALUE) {
      events_.OnOpenResult(static_cast<int>(openError));
      events_.OnLinkLog(Format("%s Port open fail - CreateFile fail GetLastError[%ld]\n", settings_.name,
                               static_cast<long>(openError)));
      return;
    }
    if (const int error = Configure(port); error != 0) {
      CloseHandle(port);
      events_.OnOpenResult(error);
      events_.OnLinkLog(Format("%s Serial setup Fail - SetCommState fail GetLastError[%ld] ", settings_.name, error));
      return;
    }
    EscapeCommFunction(port, SETDTR);  // a port without modem lines refuses; that is fine
    {
      std::lock_guard lock(writeMutex_);
      port_ = port;
      open_.store(true);
    }
    events_.OnOpenResult(static_cast<int>(openError));
    ReadLoop();
  }

  int Configure(HANDLE port) {
    SetCommMask(port, EV_RXCHAR);
    SetupComm(port, kQueueSize, kQueueSize);
    PurgeComm(port, kPurgeAll);
    // Reads return at once with whatever is queued; writes have no time-out of their own.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(port, &timeouts);
    DCB asRead{};
    asRead.DCBlength = sizeof asRead;
    if (!GetCommState(port, &asRead)) return static_cast<int>(GetLastError());
    return SetAndCheck(port, BuildPortDcb(settings_, asRead));
  }

  void ReadLoop() {
    std::vector<uint8_t> chunk(kMaxChunk);
    // A port without modem lines (a pseudo-terminal under wine) refuses the status call and
    // aborts any wait that includes line changes: it is waited on for received bytes alone.
    DWORD modem = 0;
    haveModemLines_ = GetCommModemStatus(port_, &modem) != 0;
    const DWORD mask = EV_RXCHAR | (haveModemLines_ ? EV_TXEMPTY | EV_CTS | EV_DSR : 0);
    if (!SetCommMask(port_, mask)) {
      events_.OnLinkLog(FormatCode("[CCom] Failed to SetCommMask for thread GetLastError[%ld]", GetLastError()));
      return;
    }
    Event waitEvent;
    if (!waitEvent.get()) {
      events_.OnLinkLog(FormatCode("[CCom] Failed to create event for thread GetLastError[%ld]", GetLastError()));
      return;
    }
    CommErrorPolicy policy(haveModemLines_);
    // Every way round this loop blocks: in the event wait, in a pause after a failed wait, or
    // (with a full receiver) until the receiver makes room.
    while (!stop_.load()) {
      // Bytes that arrived while the receiver had no room are read once it has made some.
      DWORD failure = 0;
      if (!ReadAvailable(chunk, policy, &failure)) continue;
      DWORD events = 0;
      if (failure == 0) failure = WaitForLineEvents(waitEvent.get(), &events);
      if (stop_.load()) break;
      if (failure == kWoken) continue;
      if (failure != 0) {
        const CommWaitAction action = policy.OnWaitFailed(failure);
        if (action.report != 0) events_.OnCommError(action.report);
        if (action.stop) {
          ReleaseGonePort();
          return;
        }
        if (WaitForSingleObject(wake_.get(), action.pauseMs) == WAIT_OBJECT_0) ResetEvent(wake_.get());
        continue;
      }
      policy.OnLinkWorked();
      if ((events & EV_DSR) && GetCommModemStatus(port_, &modem)) events_.OnDsrChange((modem & MS_DSR_ON) != 0);
      if (events & EV_RXCHAR) ReadAvailable(chunk, policy, &failure);
      if ((events & EV_CTS) && GetCommModemStatus(port_, &modem)) events_.OnCtsChange((modem & MS_CTS_ON) != 0);
    }
  }

  // Not a system error code: the wait was ended by the wake-up event (room or close).
  static constexpr DWORD kWoken = 0xFFFFFFFFu;

  // Waits for one line event; 0 with the events, kWoken, or the system error of the wait.
  DWORD WaitForLineEvents(HANDLE waitEvent, DWORD* events) {
    ResetEvent(waitEvent);
    OVERLAPPED overlapped{};
    overlapped.hEvent = waitEvent;
    if (WaitCommEvent(port_, events, &overlapped)) return 0;
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return error;
    const HANDLE waits[2] = {waitEvent, wake_.get()};
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    const DWORD waitError = r == WAIT_FAILED ? GetLastError() : 0;
    if (r != WAIT_OBJECT_0) CancelIoEx(port_, &overlapped);
    DWORD unused = 0;
    error = GetOverlappedResult(port_, &overlapped, &unused, TRUE) ? 0 : GetLastError();
    if (r == WAIT_OBJECT_0 + 1) {
      ResetEvent(wake_.get());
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
    gone_.store(true);
    SetEvent(abort_.get());
    CancelIoEx(port_, nullptr);
    std::lock_guard lock(writeMutex_);
    if (port_ != INVALID_HANDLE_VALUE) {
      CloseHandle(port_);
      port_ = INVALID_HANDLE_VALUE;
    }
  }

  // Reads what the driver has queued, as far as the receiver has room. False when the link is
  // closing. `failure` gets the error of a status request that says the device is gone.
  bool ReadAvailable(std::vector<uint8_t>& chunk, CommErrorPolicy& policy, DWORD* failure) {
    for (;;) {
      const size_t room = events_.ReceiveRoom();
      DWORD errors = 0;
      COMSTAT status{};
      if (!ClearCommError(port_, &errors, &status)) {
        const DWORD error = GetLastError();
        // Anything short of a gone device is left to the event wait to show.
        if (ClassifyCommError(error, haveModemLines_) == CommErrorClass::Gone) *failure = error;
        return true;
      }
      if (status.cbInQue == 0) return true;
      if (room == 0) {
        WaitForSingleObject(wake_.get(), INFINITE);
        ResetEvent(wake_.get());
        if (stop_.load()) return false;
        continue;
      }
      const DWORD want = static_cast<DWORD>(std::min<size_t>({room, chunk.size(), status.cbInQue}));
      ResetEvent(readEvent_.get());
      OVERLAPPED overlapped{};
      overlapped.hEvent = readEvent_.get();
      DWORD got = 0;
      if (!ReadFile(port_, chunk.data(), want, &got, &overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING) return true;  // a failed read is ignored
        if (WaitForSingleObject(readEvent_.get(), kReadGuardMs) != WAIT_OBJECT_0) CancelIoEx(port_, &overlapped);
        if (!GetOverlappedResult(port_, &overlapped, &got, TRUE)) got = 0;
      }
      if (got == 0) return true;
      policy.OnLinkWorked();
      events_.OnReceived(chunk.data(), got);
    }
  }

  PortSettings settings_;
  std::string path_;
  SerialLinkEvents& events_;
  Event readEvent_;
  Event writeEvent_;
  Event abort_;
  Event wake_;
  std::thread thread_;
  std::mutex closeMutex_;
  std::mutex writeMutex_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> open_{false};
  std::atomic<bool> gone_{false};
  bool haveModemLines_ = false;  // the port thread's own
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<SerialLink> Win32SerialBackend::Open(const PortSettings& settings, SerialLinkEvents& events) {
  const std::string path = directory_ ? directory_->DevicePath(settings.name) : SerialDevicePath(settings.name);
  return std::make_unique<Win32SerialLink>(settings, path, events);
}

}  // namespace corva::platform::win32
