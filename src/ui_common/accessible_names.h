// What each shown control of the main window is called for a screen reader, in both windows: a
// plain name (the skinned buttons' captions are resource names such as "&START_", and the file
// box, the bar and the status line have no label of their own: the artwork draws theirs) and
// what it does.
#pragma once

#include <cstdint>

namespace corva::ui {

// The window's controls beside the dialog template's: the details line and the menu button.
inline constexpr int kDetailsControlId = 1022;
inline constexpr int kMenuControlId = 1023;

struct AccessibleName {
  int id;
  const char* name;
  const char* description;
};

inline constexpr AccessibleName kAccessibleNames[] = {
    {1006, "Firmware file", "The firmware file to write: choose or drop a .cbz or .bin file"},
    {1012, "Open", "Choose a firmware file"},
    {1010, "Status", "What the upgrade is doing now"},
    {1007, "Progress", "How much of the step under way is done"},
    {kDetailsControlId, "Details", "The dock found, what will be written and the download's progress"},
    {1011, "Start", "Start the upgrade"},
    {1014, "Port Setup", "Choose the serial port of the dock"},
    {kMenuControlId, "Menu", "About, History, Copy log, Open log folder"},
    {1013, "Exit", "Exit the program"},
};

// The entry of a control; null for one that has none (the hidden ones).
inline const AccessibleName* AccessibleNameOf(int id) {
  for (const AccessibleName& entry : kAccessibleNames)
    if (entry.id == id) return &entry;
  return nullptr;
}

}  // namespace corva::ui
