// What a failed wait for line events means, and what the port thread does about it.
#include <gtest/gtest.h>

#include "platform/comm_error_class.h"
#include "platform/serial_link.h"

namespace corva::platform {
namespace {

using C = CommErrorClass;

TEST(CommErrorClass, EveryCodeADriverReturnsIsClassified) {
  struct Case {
    uint32_t code;
    const char* name;
    C withModemLines;
    C withoutModemLines;
  };
  const Case cases[] = {
      {syserr::kAccessDenied, "ERROR_ACCESS_DENIED (a removed USB port)", C::Gone, C::Gone},
      {syserr::kGenFailure, "ERROR_GEN_FAILURE", C::Gone, C::Gone},
      {syserr::kOperationAborted, "ERROR_OPERATION_ABORTED", C::Gone, C::Ignore},
      {syserr::kDeviceNotConnected, "ERROR_DEVICE_NOT_CONNECTED", C::Gone, C::Gone},
      {syserr::kFileNotFound, "ERROR_FILE_NOT_FOUND", C::Gone, C::Gone},
      {syserr::kNotReady, "ERROR_NOT_READY", C::Gone, C::Gone},
      {syserr::kBadCommand, "ERROR_BAD_COMMAND", C::Gone, C::Gone},
      {syserr::kDevNotExist, "ERROR_DEV_NOT_EXIST", C::Gone, C::Gone},
      {syserr::kDeviceRemoved, "ERROR_DEVICE_REMOVED", C::Gone, C::Gone},
      {syserr::kInvalidParameter, "ERROR_INVALID_PARAMETER", C::Ignore, C::Ignore},
      {0, "no error", C::Ignore, C::Ignore},
      {121, "ERROR_SEM_TIMEOUT", C::Transient, C::Transient},
      {1117, "ERROR_IO_DEVICE", C::Transient, C::Transient},
      {1450, "ERROR_NO_SYSTEM_RESOURCES", C::Transient, C::Transient},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(CommErrorClassName(ClassifyCommError(c.code, true)), CommErrorClassName(c.withModemLines));
    EXPECT_STREQ(CommErrorClassName(ClassifyCommError(c.code, false)), CommErrorClassName(c.withoutModemLines));
  }
}

// A gone port is reported once, as the code the engine acts on, and the thread stops.
TEST(CommErrorPolicy, AGonePortIsReportedOnceAndEndsTheLoop) {
  for (const uint32_t code : {2u, 5u, 21u, 22u, 31u, 55u, 995u, 1167u, 1617u}) {
    SCOPED_TRACE(code);
    CommErrorPolicy policy(true);
    const CommWaitAction first = policy.OnWaitFailed(code);
    EXPECT_EQ(first.report, kCommErrorDeviceGone);
    EXPECT_TRUE(first.stop);
    EXPECT_TRUE(policy.gone());
    const CommWaitAction again = policy.OnWaitFailed(code);
    EXPECT_EQ(again.report, 0);
    EXPECT_TRUE(again.stop);
  }
}

// No failure, however often it repeats, lets the thread go round without blocking, and none is
// posted again and again.
TEST(CommErrorPolicy, RepeatedFailuresPauseAndAreReportedAtMostOnce) {
  struct Case {
    uint32_t code;
    bool modemLines;
    int reportsIn100;  // over 100 failures in a row
    int firstReportAt;
  };
  const Case cases[] = {
      {syserr::kInvalidParameter, true, 0, 0},
      {syserr::kOperationAborted, false, 0, 0},  // a pseudo-terminal's own abort
      {0, true, 0, 0},
      {1117, true, 1, CommErrorPolicy::kTransientReportAfter},
      {121, false, 1, CommErrorPolicy::kTransientReportAfter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CommErrorPolicy policy(c.modemLines);
    int reports = 0;
    int firstAt = 0;
    uint32_t previousPause = 0;
    for (int i = 1; i <= 100; ++i) {
      const CommWaitAction action = policy.OnWaitFailed(c.code);
      EXPECT_FALSE(action.stop);
      EXPECT_GT(action.pauseMs, 0u) << i;
      EXPECT_LE(action.pauseMs, CommErrorPolicy::kLongestPauseMs);
      EXPECT_GE(action.pauseMs, previousPause);
      previousPause = action.pauseMs;
      if (action.report != 0) {
        EXPECT_EQ(action.report, static_cast<int>(c.code));
        if (reports++ == 0) firstAt = i;
      }
    }
    EXPECT_EQ(reports, c.reportsIn100);
    EXPECT_EQ(firstAt, c.firstReportAt);
    EXPECT_EQ(previousPause, CommErrorPolicy::kLongestPauseMs);
  }
}

// A transient failure between working waits is never reported: a good download goes on.
TEST(CommErrorPolicy, TransientFailuresBetweenWorkingWaitsAreNotReported) {
  CommErrorPolicy policy(true);
  for (int round = 0; round < 50; ++round) {
    for (int i = 0; i < CommErrorPolicy::kTransientReportAfter - 1; ++i) {
      const CommWaitAction action = policy.OnWaitFailed(1117);
      EXPECT_EQ(action.report, 0);
      EXPECT_FALSE(action.stop);
    }
    policy.OnLinkWorked();
  }
  // The first failure after a working wait pauses briefly again.
  EXPECT_EQ(policy.OnWaitFailed(1117).pauseMs, CommErrorPolicy::kTransientPauseMs);
  // A streak that goes on is reported once; after the link worked again, a new one is too.
  for (int i = 1; i < CommErrorPolicy::kTransientReportAfter - 1; ++i) policy.OnWaitFailed(1117);
  EXPECT_EQ(policy.OnWaitFailed(1117).report, 1117);
  EXPECT_EQ(policy.OnWaitFailed(1117).report, 0);
  policy.OnLinkWorked();
  for (int i = 1; i < CommErrorPolicy::kTransientReportAfter; ++i) EXPECT_EQ(policy.OnWaitFailed(1117).report, 0);
  EXPECT_EQ(policy.OnWaitFailed(1117).report, 1117);
  // And a removal after all that is still seen as one.
  const CommWaitAction gone = policy.OnWaitFailed(syserr::kGenFailure);
  EXPECT_EQ(gone.report, kCommErrorDeviceGone);
  EXPECT_TRUE(gone.stop);
}

}  // namespace
}  // namespace corva::platform
