// Stack and product compatibility as functions over the version records: the edition and
// product-type tables, the device the tables refused, the version order, and what unknown
// records or a dock in EMERGENCY mode decide before any table is looked at.
#pragma once

#include <cstdint>

#include "compat/compat_note.h"
#include "firmware/records.h"

namespace corva {

// The names of an edition (from_type) and a product type (prd_type) for the log; "fail" for a
// value without one.
const char* FromTypeName(int32_t value);
const char* ProductTypeName(int32_t value);

// The edition table: the image's edition against the device's.
CompatCell EditionRule(int32_t imageFrom, int32_t deviceFrom);
// Whether both product types lie in the named range (the log names them only then).
bool ProductTypesNamed(int32_t imageType, int32_t deviceType);
// The product type table: the image's type against the device's. Only a Wi-Fi kind device may
// change product; a voice-kind device is always refused.
CompatCell ProductTypeRule(int32_t imageType, int32_t deviceType, bool deviceWifi);

// What the user is told about a device the tables refused (a log line and a message, always).
CompatNote TargetProductRefusal(const ver_info_s& device);

// The image's stack version against the device's: major and minor first, then the third number,
// all compared unsigned.
enum class StackVersionOrder {
  Newer,            // may be written
  Same,             // the same version: the user is asked
  Downgrade,        // refused
  Tp4HardwareRequired,  // a voice-kind device at 1.0 cannot take a later stack
};
StackVersionOrder CompareStackVersions(const ver_info_s& image, const ver_info_s& device);
// The refusal of a Downgrade or Tp4HardwareRequired order; empty for the others.
CompatNote StackVersionRefusal(StackVersionOrder order);

// Before the tables: a record that is unknown, or a dock in EMERGENCY mode.
enum class StackRecordsStep {
  CompareTables,  // both records known, the dock in normal mode: the tables decide
  Accept,
  Refuse,
};
struct StackRecordsDecision {
  StackRecordsStep step = StackRecordsStep::CompareTables;
  CompatNote note;             // posted (when a message) and logged
  bool moduleFollows = false;  // an EMERGENCY dock gets its module after this image
};
// `romType` is the image's; `deviceBootKind` the third character of the device's BSP text.
StackRecordsDecision StackRecordsRule(const ver_info_s& image, const ver_info_s& device, int32_t romType,
                                      int32_t deviceBootKind);

}  // namespace corva
