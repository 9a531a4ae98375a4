// CCom: the system's one serial port. It opens and configures the port through the platform's
// serial link, keeps received bytes in a 300000-byte ring, cuts text lines or download frame
// units out of it for the engine, and reports every port event to its notification target as
// WM_PORT_OPEN_CONTROL with a sub-code.
//
// The ring is the one structure shared between threads: the link's thread appends, the engine
// thread cuts, and one lock covers each append and each cut.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/event_loop.h"
#include "platform/serial_link.h"

namespace corva {

constexpr int kRingSize = 300000;
constexpr int kRingResetLevel = 299900;  // this many unread bytes after a cut empty the ring
constexpr int kLineBufferSize = kRingSize + 3;  // a GetLine destination

enum ReceiveMode : int32_t { RX_MODE_TEXT = 0, RX_MODE_FRAME = 1 };

class CCom final : private platform::SerialLinkEvents {
 public:
  CCom(platform::EventLoop& loop, platform::SerialBackend& backend);
  ~CCom() override;
  CCom(const CCom&) = delete;
  CCom& operator=(const CCom&) = delete;

  // Starts opening the port and returns at once; the outcome arrives as PORT_OPEN_RESULT.
  bool PortOpen(const std::string& portName, int baudRate, uint8_t byteSize, const std::string& parity,
                int stopBits);
  // Stops the port's thread, closes the port and resets. True also when already closed.
  bool PortClose();
  // Writes all bytes, blocking the caller until done, failed or 60 s.
  bool PortWrite(const uint8_t* buffer, uint32_t length, uint32_t* written);
  // The same with a 3 s limit (the loader switch repeated from a timer).
  bool PortWriteDirect(const uint8_t* buffer, uint32_t length);
  // Changes the speed of the open port: two tries 500 ms apart, the port closed after the second
  // failure. A change empties the receive ring, as opening the port does.
  bool PortModifyBaudrate(int baudRate);
  // Cuts one text line into `destination` (kLineBufferSize bytes): its length with the end
  // characters, 0 when the ring is empty, -1 when no whole line is there or the ring was emptied.
  int GetLine(char* destination);
  // Cuts one download frame unit (second SYN to ETX) into `destination` (kRingSize bytes): its
  // length, 0 when no whole unit is there, a negative value when the ring was emptied. Bytes
  // before the sync pattern are dropped, and so is a pattern whose Body could never fit the ring.
  int GetFrameUnit(uint8_t* destination);
  void StopPendingWrite();
  // Port closed, ring emptied, text mode, line terminator '\n'.
  void PortReset();

  bool IsOpen() const;
  // Whether a notification still concerns the port of now. An open's result carries the open it
  // answers; one of an earlier open, or of an open since closed (its port thread finished the
  // open while the close waited for it), is late news of a port that is gone and is dropped.
  // Every other notification is current.
  bool IsCurrent(const platform::Message& notification) const;
  void SetNotifyTarget(platform::MessageTarget* target) { notifyTarget_ = target; }
  // The engine is handling PORT_RX_DATA: bytes that arrive from now on post a new one.
  void AcknowledgeRxData() { rxPending_.store(false); }
  // The cable is gone: the port delivers nothing more until the next PortOpen.
  void SuspendNotifications() { suspended_.store(true); }

  // Fields the engine writes directly.
  int32_t m_nRxMode = RX_MODE_TEXT;

  const std::string& portName() const { return portName_; }
  int baudRate() const { return baudRate_; }
  int UnreadCount() const;
  int pendingBodyLength() const { return pendingBodyLength_; }

  // Appends bytes as the port's thread does (tests use it to fill the ring). Never overwrites
  // unread bytes; returns how many were taken.
  size_t Append(const uint8_t* data, size_t size);

 private:
  // SerialLinkEvents, called from the link's thread.
  void OnOpenResult(int error) override;
  size_t ReceiveRoom() const override;
  void OnReceived(const uint8_t* data, size_t size) override;
  void OnDsrChange(bool on) override;
  void OnCtsChange(bool on) override;
  void OnCommError(int code) override;
  void OnLinkLog(const std::string& text) override;

  void Notify(uint32_t subCode, intptr_t value);
  void LogInfo(const std::string& text);
  // Copies `count` bytes from the read position (wrapping) without consuming them.
  void Peek(uint8_t* out, int count) const;
  void Consume(int count);
  void EmptyRing();  // with the ring's lock held
  void MadeRoom();
  // Frame units, with the ring locked: the unread byte `offset` places after the read position,
  // the offset of the first SYN SYN STX among the unread bytes (or -1), and one cut.
  uint8_t ByteAt(int offset) const;
  int FindSyncPattern() const;
  int CutFrameUnit(uint8_t* destination);

  platform::EventLoop& loop_;
  platform::SerialBackend& backend_;
  // Counts the opens and closes (engine thread): the open of now is the one the count was
  // moved to by the last PortOpen, and a close moves it on. Read by the link's thread when it
  // reports an open's result, which a link never does once its Close has returned.
  std::atomic<uint32_t> openGeneration_{0};
  std::unique_ptr<platform::SerialLink> link_;
  platform::MessageTarget* notifyTarget_ = nullptr;

  std::string portName_;
  int baudRate_ = 0;
  uint8_t byteSize_ = 8;
  std::string parity_;
  int stopBits_ = 1;
  char lineTerminator_ = '\n';

  mutable std::mutex ringMutex_;
  std::unique_ptr<uint8_t[]> ring_;
  int unread_ = 0;
  int writePos_ = 0;
  int readPos_ = 0;
  int pendingBodyLength_ = 0;
  std::atomic<bool> rxPending_{false};
  std::atomic<bool> suspended_{false};
  mutable std::atomic<bool> readerStalled_{false};
};

}  // namespace corva
