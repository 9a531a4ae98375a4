// The engine's timers: one fixed table of ids, names and periods. Every start and stop is
// logged with the timer's name; the expiry handlers live in timer_expiry.cpp.
#pragma once

#include <cstdint>

namespace corva {

enum TimerId : uint32_t {
  IDT_CONNECT_RESPONSE = 1,
  IDT_SETUP_RESPONSE = 2,
  IDT_WRITE_RESPONSE = 4,
  IDT_FINISH_RESPONSE = 5,
  IDT_BOOT_LOADER_TIMER_TEMP = 9,
  IDT_PORT_SEARCH = 10,
  IDT_WAIT_COM_RESTORE = 11,
  IDT_BT_BAUD_RATE_CHANGE = 13,
  IDT_RM5200_LOADER_TIMER = 14,
  IDT_RM5200_VERSION_TIMER = 15,
  IDT_CORVADOCK_CONNECT_TIMER = 16,
  IDT_WUPGSTART_RESPONSE = 17,
};

struct TimerSpec {
  TimerId id;
  const char* name;
  uint32_t periodMs;  // 0: computed by the caller (the write response)
};

constexpr TimerSpec kTimers[] = {
    {IDT_CONNECT_RESPONSE, "IDT_CONNECT_RESPONSE", 2000},
    {IDT_SETUP_RESPONSE, "IDT_SETUP_RESPONSE", 30000},
    {IDT_WRITE_RESPONSE, "IDT_WRITE_RESPONSE", 0},
    {IDT_FINISH_RESPONSE, "IDT_FINISH_RESPONSE", 30000},
    {IDT_BOOT_LOADER_TIMER_TEMP, "IDT_BOOT_LOADER_TIMER_TEMP", 8000},  // 3000 after "AT+UPBOOT\r"
    {IDT_PORT_SEARCH, "IDT_PORT_SEARCH", 1000},
    {IDT_WAIT_COM_RESTORE, "IDT_WAIT_COM_RESTORE", 400},
    {IDT_BT_BAUD_RATE_CHANGE, "IDT_BT_BAUD_RATE_CHANGE", 8000},
    {IDT_RM5200_LOADER_TIMER, "IDT_RM5200_LOADER_TIMER", 6000},
    {IDT_RM5200_VERSION_TIMER, "IDT_RM5200_VERSION_TIMER", 6000},
    {IDT_CORVADOCK_CONNECT_TIMER, "IDT_CORVADOCK_CONNECT_TIMER", 180000},
    {IDT_WUPGSTART_RESPONSE, "IDT_WUPGSTART_RESPONSE", 1000},
};

constexpr uint32_t kBootLoaderUpAppMs = 8000;
constexpr uint32_t kBootLoaderUpBootMs = 3000;
// Deadlines of waits whose length depends on the dock, not on the line: a loader may erase its
// flash before it answers "AT+UPGRADE\r" with "+START" (tens of seconds), and the module restarts
// after its firmware was written before it announces "+RM5200START". They only stop a dead dock
// from holding the run for ever, so they are as generous as the wait for a dock to come back.
constexpr uint32_t kStartAnswerDeadlineMs = 180000;
constexpr uint32_t kModuleRestartDeadlineMs = 180000;

// The timer's entry, or nullptr for an id outside the table.
const TimerSpec* FindTimer(uint32_t id);

// Retry limits of the timers' shared counters.
constexpr int kAtRetransmitLimit = 10;
constexpr int kLoaderRetryLimit = 10;
constexpr int kBtBaudRetryLimit = 7;
constexpr int kWupgStartRetryLimit = 10;
constexpr int kWupgRetryLimit = 50;
constexpr int kBtVerRetryLimit = 5;

}  // namespace corva
