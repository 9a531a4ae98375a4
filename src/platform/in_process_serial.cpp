/*
 * Joins a host's serial link to a peer object through direct calls and messages on the event loop.
 * The open result and the flush after RoomAvailable arrive as messages, while writes and
 * deliveries run at once. Close and HangUp both end the exchange, and between them the peer hears
 * OnHostClose at most once.
 */
#include "platform/in_process_serial.h"

#include <cerrno>

namespace corva::platform {

namespace {
constexpr uint32_t kOpenResult = 1;
constexpr uint32_t kFlush = 2;
}  // namespace

InProcessLink::InProcessLink(EventLoop& loop, InProcessPeer* peer, PortSettings settings,
                             SerialLinkEvents& events, int openError, RemovalReport removal)
    : loop_(loop), peer_(peer), settings_(std::move(settings)), events_(events), removal_(removal) {
  // The outcome arrives later, as from a port thread.
  loop_.Post(this, Message{kOpenResult, 0, openError, nullptr});
}

InProcessLink::~InProcessLink() {
  Close();
  loop_.Forget(this);
}

intptr_t InProcessLink::HandleMessage(const Message& message) {
  if (message.id == kOpenResult) {
    // A link closed before this message arrives reports no result and must not become open.
    if (closed_) return 0;
    const int error = static_cast<int>(message.lParam);
    if (error == 0 && peer_ != nullptr) {
      // Set before the peer is called, because DeliverToHost drops bytes while the link is not
      // open.
      open_ = true;
      events_.OnOpenResult(0);
      peer_->OnHostOpen(*this, settings_);
    } else {
      events_.OnOpenResult(error != 0 ? error : ENOENT);
    }
  } else if (message.id == kFlush) {
    Flush();
  }
  return 0;
}

bool InProcessLink::Write(const uint8_t* data, size_t size, size_t* written, uint32_t timeoutMs) {
  if (written) *written = 0;
  if (!open_ || hungUp_ || peer_ == nullptr) return false;
  const uint32_t busyMs = peer_->OnHostBytes(data, size);
  // With busyMs 50 and timeoutMs 20 the host sleeps 20 ms and the write fails with 0 written,
  // though the peer has already had the bytes.
  if (busyMs > 0) loop_.Sleep(busyMs > timeoutMs ? timeoutMs : busyMs);
  if (busyMs > timeoutMs) return false;
  if (written) *written = size;
  // The link may have closed or hung up during the peer's call or the sleep.
  return open_ && !hungUp_;
}

int InProcessLink::SetBaudRate(int baud) {
  if (!open_ || hungUp_) return EIO;
  settings_.baud = baud;
  backlog_.clear();  // both queues are discarded on a speed change
  if (peer_) peer_->OnHostBaudChange(baud);
  return 0;
}

void InProcessLink::RoomAvailable() {
  if (!backlog_.empty()) loop_.Post(this, Message{kFlush, 0, 0, nullptr});
}

void InProcessLink::Close() {
  if (closed_) return;
  closed_ = true;
  const bool wasOpen = open_;
  open_ = false;
  backlog_.clear();
  if (wasOpen && !hungUp_ && peer_) peer_->OnHostClose();
  peer_ = nullptr;
}

void InProcessLink::DeliverToHost(const uint8_t* data, size_t size) {
  if (!open_ || hungUp_) return;
  // New bytes queue behind those still waiting, which keeps their order.
  backlog_.insert(backlog_.end(), data, data + size);
  Flush();
}

void InProcessLink::Flush() {
  if (!open_ || backlog_.empty()) return;
  const size_t room = events_.ReceiveRoom();
  // With 10 bytes waiting and room for 4, 4 go out and 6 wait for RoomAvailable or the next
  // delivery.
  const size_t n = room < backlog_.size() ? room : backlog_.size();
  if (n == 0) return;
  events_.OnReceived(backlog_.data(), n);
  backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<long>(n));
}

void InProcessLink::HangUp() {
  if (!open_ || hungUp_) return;
  // open_ stays true until Close; this flag is what makes writes fail meanwhile.
  hungUp_ = true;
  backlog_.clear();
  InProcessPeer* peer = peer_;
  peer_ = nullptr;
  if (peer) peer->OnHostClose();
  // The host's wait for line events fails with the driver's code.
  CommErrorPolicy policy(removal_.modemLines);
  const CommWaitAction action = policy.OnWaitFailed(removal_.code);
  if (action.report != 0) events_.OnCommError(action.report);
}

void InProcessLink::SetDsr(bool on) {
  if (open_ && !hungUp_) events_.OnDsrChange(on);
}

void InProcessLink::SetCts(bool on) {
  if (open_ && !hungUp_) events_.OnCtsChange(on);
}

// Changes later opens only: an existing link keeps the peer pointer it was given, and the map does
// not own it.
void InProcessSerialBackend::Attach(const std::string& portName, InProcessPeer* peer) {
  if (peer == nullptr) {
    peers_.erase(portName);
  } else {
    peers_[portName] = peer;
  }
}

std::vector<std::string> InProcessSerialBackend::Ports() const {
  std::vector<std::string> names;
  for (const auto& [name, peer] : peers_) names.push_back(name);
  return names;
}

// A missing port still yields a link, which reports ENOENT through the loop; such attempts count
// in opens_ too.
std::unique_ptr<SerialLink> InProcessSerialBackend::Open(const PortSettings& settings, SerialLinkEvents& events) {
  ++opens_;
  auto it = peers_.find(settings.name);
  InProcessPeer* peer = it == peers_.end() ? nullptr : it->second;
  return std::make_unique<InProcessLink>(loop_, peer, settings, events, peer ? 0 : ENOENT, removal_);
}

}  // namespace corva::platform
