// The window's menu, the same in both windows: the menu button on the panel, the Menu key and
// Shift+F10 open it, and so does a right-click on the window. What support asks for when a run
// went wrong is there (the run history, this start's log and its folder), with the About box.
#pragma once

#include <string>

#include "strings/string_table.h"

namespace corva::ui {

enum class MenuCommand { About, History, CopyLog, OpenLogFolder };

struct MenuEntry {
  MenuCommand command;
  bool separatorBefore;
};

// In the order shown.
inline constexpr MenuEntry kWindowMenu[] = {
    {MenuCommand::About, false},
    {MenuCommand::History, true},
    {MenuCommand::CopyLog, false},
    {MenuCommand::OpenLogFolder, false},
};

inline std::string MenuText(MenuCommand command) {
  switch (command) {
    case MenuCommand::About: {
      const char* title = LoadString(IDS_APP_TITLE);
      return std::string("About ") + (title ? title : "");
    }
    case MenuCommand::History: return "History...";
    case MenuCommand::CopyLog: return "Copy log";
    case MenuCommand::OpenLogFolder: return "Open log folder";
  }
  return {};
}

// The button that opens it.
inline constexpr const char* kMenuButtonText = "Menu";

}  // namespace corva::ui
