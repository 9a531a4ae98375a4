#include "serial/ccom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/port_open_failure.h"
#include "protocol/frame.h"
#include "serial/port_messages.h"

namespace corva {

namespace {
constexpr uint32_t kWriteTimeoutMs = 60000;
constexpr uint32_t kDirectWriteTimeoutMs = 3000;
constexpr uint32_t kBaudRetryPauseMs = 500;
}  // namespace

CCom::CCom(platform::EventLoop& loop, platform::SerialBackend& backend)
    : loop_(loop), backend_(backend), ring_(new uint8_t[kRingSize]()) {
  PortReset();
}

CCom::~CCom() {
  if (link_) link_->Close();
}

bool CCom::PortOpen(const std::string& portName, int baudRate, uint8_t byteSize, const std::string& parity,
                    int stopBits) {
  portName_ = portName;
  baudRate_ = baudRate;
  byteSize_ = byteSize;
  parity_ = parity;
  stopBits_ = stopBits;
  if (link_) link_->Close();
  link_.reset();
  // From here on only this open's result is current.
  openGeneration_.fetch_add(1);
  // Nothing received before this open belongs to it: the old port's thread has ended, and the
  // new one appends only what arrives from now on.
  {
    std::lock_guard lock(ringMutex_);
    EmptyRing();
  }
  rxPending_.store(false);
  readerStalled_.store(false);
  suspended_.store(false);
  link_ = backend_.Open(platform::PortSettings{portName_, baudRate_, byteSize_, parity_, stopBits_}, *this);
  return true;
}

bool CCom::PortClose() {
  if (link_) {
    link_->Close();
    link_.reset();
  }
  // The open closed here may still have a result on its way (reported while the close waited
  // for the port thread): it answers no open of now.
  openGeneration_.fetch_add(1);
  PortReset();
  return true;
}

bool CCom::IsOpen() const { return link_ != nullptr && link_->IsOpen(); }

bool CCom::PortWrite(const uint8_t* buffer, uint32_t length, uint32_t* written) {
  size_t count = 0;
  const bool ok = link_ != nullptr && link_->Write(buffer, length, &count, kWriteTimeoutMs);
  if (written) *written = static_cast<uint32_t>(count);
  return ok && count == length;
}

bool CCom::PortWriteDirect(const uint8_t* buffer, uint32_t length) {
  size_t count = 0;
  const bool ok = link_ != nullptr && link_->Write(buffer, length, &count, kDirectWriteTimeoutMs);
  return ok && count == length;
}

void CCom::StopPendingWrite() {
  if (link_) link_->AbortWrite();
}

bool CCom::PortModifyBaudrate(int baudRate) {
  int error = link_ ? link_->SetBaudRate(baudRate) : EBADF;
  if (error != 0) {
    loop_.Sleep(kBaudRetryPauseMs);
    error = link_ ? link_->SetBaudRate(baudRate) : EBADF;
  }
  if (error == 0) {
    // Bytes received at the old rate are line noise at the new one; left in the ring they would
    // stand in front of the first line received at the new rate. The link has discarded its
    // queues, and the engine reads the ring only after this returns, so every byte at the new
    // rate is read whole.
    {
      std::lock_guard lock(ringMutex_);
      EmptyRing();
    }
    baudRate_ = baudRate;
    return true;
  }
  char line[200];
#ifdef _WIN32
  std::snprintf(line, sizeof line, "[%d] PortModifyBaudrate fail - SetCommState fail GetLastError[%d] ", baudRate,
                error);
#else
  // The system's error in its own terms: the errno value with its name and text.
  std::snprintf(line, sizeof line, "[%d] PortModifyBaudrate fail - termios fail errno[%d] %s ", baudRate, error,
                platform::ErrnoText(error).c_str());
#endif
  PortClose();
  LogInfo(line);
  return false;
}

void CCom::EmptyRing() {
  unread_ = 0;
  writePos_ = 0;
  readPos_ = 0;
  pendingBodyLength_ = 0;
}

void CCom::PortReset() {
  {
    std::lock_guard lock(ringMutex_);
    EmptyRing();
  }
  m_nRxMode = RX_MODE_TEXT;
  lineTerminator_ = '\n';
}

int CCom::UnreadCount() const {
  std::lock_guard lock(ringMutex_);
  return unread_;
}

size_t CCom::Append(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::lock_guard lock(ringMutex_);
  const size_t room = static_cast<size_t>(kRingSize - 1 - unread_);
  const int n = static_cast<int>(size < room ? size : room);
  const int toEnd = kRingSize - writePos_;
  if (n > toEnd) {
    std::memcpy(&ring_[writePos_], data, toEnd);
    std::memcpy(&ring_[0], data + toEnd, n - toEnd);
    writePos_ = n - toEnd;
  } else {
    std::memcpy(&ring_[writePos_], data, n);
    writePos_ += n;
  }
  if (writePos_ >= kRingSize) writePos_ = 0;
  ring_[writePos_] = 0;
  unread_ += n;
  return static_cast<size_t>(n);
}

void CCom::Peek(uint8_t* out, int count) const {
  int pos = readPos_;
  for (int i = 0; i < count; ++i) {
    out[i] = ring_[pos];
    if (++pos == kRingSize) pos = 0;
  }
}

void CCom::Consume(int count) {
  readPos_ = (readPos_ + count) % kRingSize;
  unread_ -= count;
}

int CCom::GetLine(char* destination) {
  int result;
  {
    std::lock_guard lock(ringMutex_);
    if (unread_ <= 0) return 0;
    int i = 0;
    int pos = readPos_;
    bool found = false;
    char end = 0;
    for (; i < unread_; ++i) {
      const char c = static_cast<char>(ring_[pos]);
      if (c == '\r' || c == lineTerminator_) {
        found = true;
        end = c;
        break;
      }
      if (++pos == kRingSize) pos = 0;
    }
    if (!found) {
      result = -1;
    } else {
      int length = 0;
      pos = readPos_;
      for (int k = 0; k < i; ++k) {
        const char c = static_cast<char>(ring_[pos]);
        if (c != '\r' && c != '\n' && c != '\0') destination[length++] = c;
        if (++pos == kRingSize) pos = 0;
      }
      if (end == '\r') {
        destination[length++] = '\r';
        destination[length++] = '\n';
      } else {
        destination[length++] = lineTerminator_;
      }
      destination[length] = '\0';
      result = length;
      Consume(i + 1);  // the end character, but not an LF that follows a CR
    }
    if (unread_ >= kRingResetLevel) {
      EmptyRing();
      result = -1;
    }
  }
  MadeRoom();
  return result;
}

uint8_t CCom::ByteAt(int offset) const {
  const int pos = readPos_ + offset;
  return ring_[pos < kRingSize ? pos : pos - kRingSize];
}

int CCom::FindSyncPattern() const {
  // A pattern can begin at any of the first unread_ - 2 offsets; memchr finds each SYN candidate
  // in the contiguous stretch before the ring's end, then in the one after it.
  const int candidates = unread_ - 2;
  int offset = 0;
  while (offset < candidates) {
    int pos = readPos_ + offset;
    if (pos >= kRingSize) pos -= kRingSize;
    const int span = std::min(candidates - offset, kRingSize - pos);
    const auto* hit = static_cast<const uint8_t*>(std::memchr(&ring_[pos], frame::SYN, static_cast<size_t>(span)));
    if (hit == nullptr) {
      offset += span;
      continue;
    }
    offset += static_cast<int>(hit - &ring_[pos]);
    if (ByteAt(offset + 1) == frame::SYN && ByteAt(offset + 2) == frame::STX) return offset;
    ++offset;
  }
  return -1;
}

// The unit is kept in the ring from its first SYN until it is complete, so every call finds its
// pattern at the read position again and never searches inside a half-received body.
int CCom::CutFrameUnit(uint8_t* destination) {
  // The whole frame (first SYN, unit) must fit in the ring's unread bytes; a larger Body can
  // only come from a damaged or false header.
  constexpr uint32_t kMaxUnitBody = kRingSize - 1 - frame::kFrameOverhead;
  constexpr int kUnitMinimum = static_cast<int>(frame::kHeaderSize);  // unit header and ETX
  for (;;) {
    const int at = FindSyncPattern();
    if (at < 0) {
      // No pattern: nothing here can become a unit except a SYN or SYN SYN at the very end.
      int keep = 0;
      if (unread_ >= 1 && ByteAt(unread_ - 1) == frame::SYN) {
        keep = unread_ >= 2 && ByteAt(unread_ - 2) == frame::SYN ? 2 : 1;
      }
      Consume(unread_ - keep);
      pendingBodyLength_ = 0;
      return 0;
    }
    Consume(at);
    const int available = unread_ - 1;  // from the second SYN on
    if (available < pendingBodyLength_ + kUnitMinimum) return 0;
    uint8_t bodyField[4];
    for (int i = 0; i < 4; ++i) bodyField[i] = ByteAt(1 + 6 + i);
    const uint32_t body = frame::GetLE32(bodyField);
    if (body > kMaxUnitBody) {
      // A bad header: drop its sync bytes and look for the next pattern.
      Consume(3);
      pendingBodyLength_ = 0;
      continue;
    }
    const int length = static_cast<int>(body) + kUnitMinimum;
    if (available < length) {
      pendingBodyLength_ = static_cast<int>(body);
      return 0;
    }
    int pos = readPos_ + 1;
    if (pos >= kRingSize) pos -= kRingSize;
    const int first = std::min(length, kRingSize - pos);
    std::memcpy(destination, &ring_[pos], static_cast<size_t>(first));
    std::memcpy(destination + first, &ring_[0], static_cast<size_t>(length - first));
    Consume(1 + length);
    pendingBodyLength_ = 0;
    return length;
  }
}

int CCom::GetFrameUnit(uint8_t* destination) {
  int result;
  {
    std::lock_guard lock(ringMutex_);
    result = CutFrameUnit(destination);
    if (result > 0 && unread_ >= kRingResetLevel) {
      EmptyRing();
      result = -1;
    }
  }
  MadeRoom();
  return result;
}

void CCom::MadeRoom() {
  if (readerStalled_.exchange(false) && link_) link_->RoomAvailable();
}

void CCom::Notify(uint32_t subCode, intptr_t value) {
  if (suspended_.load()) return;
  if (notifyTarget_) loop_.Post(notifyTarget_, platform::Message{WM_PORT_OPEN_CONTROL, subCode, value, nullptr});
}

void CCom::LogInfo(const std::string& text) {
  if (!notifyTarget_) return;
  // Posted with the text, so a port thread never waits for the engine (which may be closing it).
  loop_.Post(notifyTarget_, platform::Message{WM_PORT_LOG_INFO, 0, kPortLogColour,
                                              std::make_shared<std::string>(text)});
}

void CCom::OnOpenResult(int error) {
  if (suspended_.load() || !notifyTarget_) return;
  // The result carries the open it answers.
  loop_.Post(notifyTarget_, platform::Message{WM_PORT_OPEN_CONTROL, PORT_OPEN_RESULT, error,
                                              std::make_shared<const uint32_t>(openGeneration_.load())});
}

bool CCom::IsCurrent(const platform::Message& notification) const {
  if (notification.wParam != PORT_OPEN_RESULT) return true;
  const auto* generation = static_cast<const uint32_t*>(notification.payload.get());
  return generation != nullptr && *generation == openGeneration_.load();
}

size_t CCom::ReceiveRoom() const {
  std::lock_guard lock(ringMutex_);
  const size_t room = static_cast<size_t>(kRingSize - 1 - unread_);
  if (room == 0) readerStalled_.store(true);
  return room;
}

void CCom::OnReceived(const uint8_t* data, size_t size) {
  const size_t taken = Append(data, size);
  if (taken < size) readerStalled_.store(true);
  // One PORT_RX_DATA at a time: the next one is posted once the engine has taken this one.
  if (taken > 0 && !rxPending_.exchange(true)) Notify(PORT_RX_DATA, 0);
}

void CCom::OnDsrChange(bool on) { Notify(PORT_DSR_CHANGE, on ? DSR_ON : 0); }

void CCom::OnCtsChange(bool on) { Notify(PORT_CTS_CHANGE, on ? CTS_ON : 0); }

void CCom::OnCommError(int code) { Notify(PORT_COMM_ERROR, code); }

void CCom::OnLinkLog(const std::string& text) { LogInfo(text); }

}  // namespace corva
