// One table of what both windows must do, run by each window's adapter: every row starts a fresh
// window, plays engine notifications and user actions (clicks, keys, the file dialog's answer)
// through the window's own toolkit, and checks the status line, the enabled controls, the title,
// every box shown (text, icon, buttons) and whether Exit would ask. A window that drifts from the
// other fails here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "engine/messages.h"
#include "ui_common/window_rules.h"

namespace corva::ui {

// How a failed check prints a box.
inline std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "{\"" << box.text << "\", icon " << static_cast<int>(box.icon) << (box.yesNo ? ", yes/no" : ", OK")
             << (box.defaultNo ? ", No default" : "") << "}";
}

}  // namespace corva::ui

namespace corva::ui::rule_table {

// What a window shows after a row's steps.
struct Observed {
  std::string status;
  std::vector<int> enabled;  // the enabled ones of 1014, 1011, 1012, 1006, 1017, 1018, 1019, 1013, in that order
  std::string title;
  std::vector<Box> boxes;    // every box of the row, in order
  bool exitAsks = false;
  int starts = 0;            // WM_USER_START_UPGRADE posted
  int closes = 0;            // WM_CLOSE posted
  int menus = 0;             // the window's menu opened
  int closedBoxes = 0;       // boxes the window closed itself, unanswered
  int stackedBoxes = 0;      // boxes shown while another was still open
};

inline constexpr int kControlOrder[] = {1014, 1011, 1012, 1006, 1017, 1018, 1019, 1013};

struct Notify {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
struct PortSelected {
  std::string port;
  int baud;
};
struct Click {
  Control button;  // Start, Open or Exit
};
struct Press {
  Key key;
  Control focused;
};
struct LoaderSwitch {};  // the engine's log shows the loader switch
// EXIT clicked, and the question it asks left open: the steps up to the next Answer happen while
// it is open (and those of a question asked again in its place).
struct ExitHeld {};
struct Answer {
  bool yes;
};
struct FirmwareRefused {  // the engine took the firmware in and refuses it for what it is
  std::string note;       // the line naming the file and the reason
};
using Step = std::variant<Notify, PortSelected, Click, Press, LoaderSwitch, ExitHeld, Answer, FirmwareRefused>;

class WindowDriver {
 public:
  virtual ~WindowDriver() = default;
  // A fresh window, not in development mode. `fileChosen`: a firmware file is in the path box;
  // `dialogChooses`: the file dialog answers with a file (else it is cancelled). Boxes are
  // answered No (OK) as they open.
  virtual void Fresh(bool fileChosen, bool dialogChooses) = 0;
  virtual void Do(const Step& step) = 0;
  virtual Observed Observe() = 0;
};

enum class Enabled { All, None, StartOnly, AllButStart };

struct Row {
  const char* name;
  bool fileChosen;
  bool dialogChooses;
  std::vector<Step> steps;
  // Expected.
  std::string status;
  Enabled enabled;
  std::string title;
  std::vector<Box> boxes;
  bool exitAsks;
  int starts;
  int closes;
  int menus = 0;
  int closedBoxes = 0;
  int stackedBoxes = 0;
};

inline std::vector<int> EnabledIds(Enabled which) {
  switch (which) {
    case Enabled::All: return {1014, 1011, 1012, 1006, 1017, 1018, 1019, 1013};
    case Enabled::None: return {1013};
    case Enabled::StartOnly: return {1011, 1013};
    case Enabled::AllButStart: return {1014, 1012, 1006, 1017, 1018, 1019, 1013};
  }
  return {};
}

inline std::vector<Row> WindowRuleRows() {
  const std::string blank(58, ' ');
  const std::string idle = "CorvaDock+ / Meridox Upgrader (v0.0.8)";
  const std::string portTitle = "COM7 ( 460800bps ) - v0.0.8";
  const std::string initStatus = "Initialization is in progress" + std::string(32, ' ');
  const std::string upgradeStatus = "Upgrade is in progress" + std::string(39, ' ');
  const std::string completeStatus = "Upgrade has been completed" + std::string(42, ' ');
  const Box exitQuestion{"Do you want to exit the program?", BoxIcon::Question, true, true};
  const Box loaderExitQuestion{
      "Do you want to exit the program?\n\nThe CorvaDock is in the middle of its upgrade. If you exit now, it "
      "stays in its loader and needs the upgrade run again: start the program, choose the same file and press START.",
      BoxIcon::Question, true, true};
  const Box upgradeFailed{"Upgrade failed.\nPlease reboot your CorvaDock and PC.", BoxIcon::Error};
  const Box completed{"Upgrade has been completed!", BoxIcon::Information};
  const Box fileFailed{"Failed to open the file", BoxIcon::Error};
  const Notify disable{WM_USER_BTN_CTRL, BTN_DISABLE, 0};
  const Notify init{WM_USER_STATIC_LOG_CTRL, 0, 139};
  const Notify search{WM_USER_PROG_SETUP, 3, CHECK_COM_PORT_PART};
  const Notify download{WM_USER_PROG_SETUP, 40, UPGRADE_PART};
  const Notify upgrading{WM_USER_STATIC_LOG_CTRL, 0, 140};
  const Notify failed{WM_USER_BTN_CTRL, BTN_ENABLE, 146};
  const Notify end149{WM_USER_END, 0, 149};
  const Click start{Control::Start};
  const Click exit{Control::Exit};

  return {
      // The status line.
      {"start blanks what the last run left", true, false, {upgrading, end149, start},
       blank, Enabled::All, idle, {completed}, false, 1, 0},
      {"a failed run leaves no in-progress text", true, false, {start, disable, init, search, upgrading, failed},
       blank, Enabled::All, idle, {upgradeFailed}, false, 1, 0},
      {"a success leaves its status", true, false, {start, disable, init, download, upgrading, end149},
       completeStatus, Enabled::All, idle, {completed}, false, 1, 0},
      {"a refusal before any run keeps the line", false, false, {init, Notify{WM_USER_BTN_CTRL, BTN_ENABLE, 133}},
       initStatus, Enabled::All, idle, {fileFailed}, false, 0, 0},
      {"a refused file's line under its message, once", true, false,
       {start, disable, FirmwareRefused{"fw.cbz: damaged or incomplete download"}, Notify{WM_USER_BTN_CTRL, BTN_ENABLE, 137},
        start, disable, Notify{WM_USER_BTN_CTRL, BTN_ENABLE, 142}},
       blank, Enabled::All, idle,
       {Box{"Wrong firmware is loaded.\nPlease contact Kestova Customer Care for support (error 82)\n"
            "fw.cbz: damaged or incomplete download",
            BoxIcon::Error},
        Box{"CorvaDock not found", BoxIcon::Error}},
       false, 2, 0},
      {"an id without a string: box, line kept", false, false,
       {upgrading, Notify{WM_USER_STATIC_LOG_CTRL, 0, 12345}, Notify{WM_USER_BTN_CTRL, BTN_DISABLE, 12345}},
       upgradeStatus, Enabled::None, idle, {Box{"Unknown error occurred", BoxIcon::Error}}, false, 0, 0},

      // Start and the file dialog.
      {"cancel in the file dialog starts nothing", false, false, {upgrading, start},
       blank, Enabled::All, idle, {}, false, 0, 0},
      {"a file chosen in the dialog starts", false, true, {start}, blank, Enabled::All, idle, {}, false, 1, 0},

      // Keys.
      {"enter on start starts", true, false, {Press{Key::Enter, Control::Start}},
       blank, Enabled::All, idle, {}, false, 1, 0},
      {"enter on exit after start quits nothing", true, false,
       {Press{Key::Enter, Control::Start}, disable, init, Press{Key::Enter, Control::Exit}},
       initStatus, Enabled::None, idle, {}, false, 1, 0},
      {"enter on exit when idle quits nothing", true, false, {Press{Key::Enter, Control::Exit}},
       "", Enabled::All, idle, {}, false, 0, 0},
      {"enter on a disabled start does nothing", true, false, {disable, Press{Key::Enter, Control::Start}},
       "", Enabled::None, idle, {}, false, 0, 0},
      {"escape does nothing", true, false, {Press{Key::Escape, Control::Start}, Press{Key::Escape, Control::Exit}},
       "", Enabled::All, idle, {}, false, 0, 0},
      {"alt+f4 when idle exits at once", true, false, {Press{Key::AltF4, Control::Path}},
       "", Enabled::All, idle, {}, false, 0, 1},

      // The exit question.
      {"exit when idle closes at once", true, false, {exit}, "", Enabled::All, idle, {}, false, 0, 1},
      {"searching: exit closes at once", true, false, {start, disable, init, search, exit},
       initStatus, Enabled::None, idle, {}, false, 1, 1},
      {"after the loader switch exit asks what it means for the dock, No keeps", true, false,
       {start, disable, init, search, LoaderSwitch{}, exit},
       initStatus, Enabled::None, idle, {loaderExitQuestion}, true, 1, 0},
      {"alt+f4 after the loader switch asks", true, false,
       {start, disable, init, search, LoaderSwitch{}, Press{Key::AltF4, Control::Exit}},
       initStatus, Enabled::None, idle, {loaderExitQuestion}, true, 1, 0},
      {"a port fixed in port setup: exit asks from start", true, false, {start, disable, init, download, exit},
       initStatus, Enabled::None, idle, {exitQuestion}, true, 1, 0},
      {"the run's end: exit closes at once again", true, false,
       {start, disable, init, search, LoaderSwitch{}, download, upgrading, failed, exit},
       blank, Enabled::All, idle, {upgradeFailed}, false, 1, 1},

      // An exit question still open when the run moves on.
      {"a question that still stands stays open", true, false,
       {start, disable, init, search, LoaderSwitch{}, ExitHeld{}, download, upgrading, Answer{false}},
       upgradeStatus, Enabled::None, idle, {loaderExitQuestion}, true, 1, 0},
      {"the run succeeds under the question: closed, then the success box", true, false,
       {start, disable, init, search, LoaderSwitch{}, download, upgrading, ExitHeld{}, end149, Answer{true}},
       completeStatus, Enabled::All, idle, {loaderExitQuestion, completed}, false, 1, 0, 0, 1, 0},
      {"the run fails under the question: closed, then the failure box", true, false,
       {start, disable, init, search, LoaderSwitch{}, download, upgrading, ExitHeld{}, failed, Answer{true}},
       blank, Enabled::All, idle, {loaderExitQuestion, upgradeFailed}, false, 1, 0, 0, 1, 0},
      {"the dock reaches its loader under the question: asked again, No keeps", true, false,
       {start, disable, init, download, ExitHeld{}, LoaderSwitch{}, upgrading, Answer{false}},
       upgradeStatus, Enabled::None, idle, {exitQuestion, loaderExitQuestion}, true, 1, 0, 0, 1, 0},
      {"the dock reaches its loader under the question: asked again, Yes exits", true, false,
       {start, disable, init, download, ExitHeld{}, LoaderSwitch{}, upgrading, Answer{true}},
       upgradeStatus, Enabled::None, idle, {exitQuestion, loaderExitQuestion}, true, 1, 1, 0, 1, 0},

      // The window's menu.
      {"the menu button opens the menu", true, false, {Click{Control::Menu}},
       "", Enabled::All, idle, {}, false, 0, 0, 1},
      {"enter on the menu button opens it", true, false, {Press{Key::Enter, Control::Menu}},
       "", Enabled::All, idle, {}, false, 0, 0, 1},
      {"the menu key and shift+f10 open it wherever the focus is", true, false,
       {Press{Key::Menu, Control::Path}, Press{Key::ShiftF10, Control::Start}, Press{Key::Menu, Control::Exit}},
       "", Enabled::All, idle, {}, false, 0, 0, 3},
      {"during a run too", true, false, {start, disable, init, Press{Key::ShiftF10, Control::Exit}},
       initStatus, Enabled::None, idle, {}, false, 1, 0, 1},

      // The title.
      {"port selected: title and start", true, false, {disable, PortSelected{"COM7", 460800}},
       "", Enabled::StartOnly, portTitle, {}, false, 0, 0},
      {"after a run the title names no port", true, false,
       {PortSelected{"COM7", 460800}, start, disable, init, download, upgrading, end149},
       completeStatus, Enabled::All, idle, {completed}, false, 1, 0},
      {"after a failed run the title names no port", true, false,
       {PortSelected{"COM7", 460800}, start, disable, init, download, failed},
       blank, Enabled::All, idle, {upgradeFailed}, false, 1, 0},
      {"a run stopped at its file keeps the port", true, false,
       {PortSelected{"COM7", 460800}, start, disable, Notify{WM_USER_BTN_CTRL, BTN_ENABLE, 133}},
       blank, Enabled::All, portTitle, {fileFailed}, false, 1, 0},
  };
}

// Runs every row through `driver`.
inline void RunWindowRuleTable(WindowDriver& driver) {
  for (const Row& row : WindowRuleRows()) {
    SCOPED_TRACE(row.name);
    driver.Fresh(row.fileChosen, row.dialogChooses);
    for (const Step& step : row.steps) driver.Do(step);
    const Observed seen = driver.Observe();
    EXPECT_EQ(seen.status, row.status);
    EXPECT_EQ(seen.enabled, EnabledIds(row.enabled));
    EXPECT_EQ(seen.title, row.title);
    EXPECT_EQ(seen.boxes, row.boxes);
    EXPECT_EQ(seen.exitAsks, row.exitAsks);
    EXPECT_EQ(seen.starts, row.starts);
    EXPECT_EQ(seen.closes, row.closes);
    EXPECT_EQ(seen.menus, row.menus);
    EXPECT_EQ(seen.closedBoxes, row.closedBoxes);
    EXPECT_EQ(seen.stackedBoxes, row.stackedBoxes);
  }
}

}  // namespace corva::ui::rule_table
