// The shared table of window rules, played through the Qt window: clicks and keys as Qt delivers
// them, the boxes and the file dialog through the recording desktop.
#include <gtest/gtest.h>

#include <memory>
#include <variant>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "ui/main_window.h"
#include "ui/status_line.h"
#include "ui_common/window_rule_table.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

using namespace rule_table;

class QtWindowDriver final : public WindowDriver {
 public:
  void Fresh(bool fileChosen, bool dialogChooses) override {
    window_.reset();
    engine_ = std::make_unique<test::FakeEngineLink>();
    desktop_ = std::make_unique<test::RecordingDesktop>();
    settings_ = std::make_unique<test::TestSettings>();
    desktop_->AnswerAll(false);
    if (dialogChooses) desktop_->fileAnswer = QStringLiteral("/fw/chosen.cbz");
    window_ = std::make_unique<MainWindow>(settings_->settings, *desktop_);
    window_->AttachEngine(engine_.get());
    if (fileChosen) window_->SetFilePath(QStringLiteral("/fw/meridox.cbz"));
    menus_ = 0;
    QObject::connect(window_->windowMenu(), &QMenu::aboutToShow, [this] { ++menus_; });
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  void Do(const Step& step) override {
    if (const auto* notify = std::get_if<Notify>(&step)) {
      window_->OnEngineMessage(notify->message, notify->wParam, notify->lParam);
    } else if (const auto* selected = std::get_if<PortSelected>(&step)) {
      window_->OnPortSelected(selected->port, selected->baud);
    } else if (const auto* click = std::get_if<Click>(&step)) {
      QTest::mouseClick(Widget(click->button), Qt::LeftButton);
    } else if (const auto* press = std::get_if<Press>(&step)) {
      QWidget* focused = Widget(press->focused);
      focused->setFocus();
      QWidget* target = window_->focusWidget() ? window_->focusWidget() : window_.get();
      switch (press->key) {
        case Key::Enter: QTest::keyClick(target, Qt::Key_Return); break;
        case Key::Escape: QTest::keyClick(target, Qt::Key_Escape); break;
        case Key::AltF4: QTest::keyClick(target, Qt::Key_F4, Qt::AltModifier); break;
        case Key::F1: QTest::keyClick(target, Qt::Key_F1); break;
        case Key::Menu: QTest::keyClick(target, Qt::Key_Menu); break;
        case Key::ShiftF10: QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier); break;
      }
      QTest::qWait(150);  // a button pressed by a key is released 100 ms later, and clicked then
    } else if (std::holds_alternative<LoaderSwitch>(step)) {
      engine_->loaderSwitchSent = true;
    } else if (std::holds_alternative<ExitHeld>(step)) {
      desktop_->holdQuestions = true;
      QTest::mouseClick(Widget(Control::Exit), Qt::LeftButton);
    } else if (const auto* answer = std::get_if<Answer>(&step)) {
      desktop_->holdQuestions = false;
      desktop_->Answer(answer->yes);
    } else if (const auto* refused = std::get_if<FirmwareRefused>(&step)) {
      FirmwareFacts facts;
      facts.note = refused->note;
      window_->OnFirmwareTaken(facts);
    }
    QTest::qWait(20);  // the file dialog's and the boxes' answers are queued
    // An open menu would take the next keys.
    if (window_->windowMenu()->isVisible()) window_->windowMenu()->hide();
  }

  Observed Observe() override {
    Observed seen;
    seen.status = static_cast<StatusLine*>(window_->Control(IDC_STATUS))->text().toStdString();
    for (int id : kControlOrder)
      if (window_->Control(id)->isEnabled()) seen.enabled.push_back(id);
    seen.title = window_->windowTitle().toStdString();
    for (const BoxSpec& box : desktop_->boxes) {
      EXPECT_EQ(box.title, QStringLiteral("CorvaDock+ / Meridox Upgrader"));
      seen.boxes.push_back(Box{box.text.toStdString(), box.icon, box.yesNo, box.noByDefault});
    }
    seen.exitAsks = window_->ExitNeedsQuestion();
    seen.starts = static_cast<int>(engine_->Of(WM_USER_START_UPGRADE).size());
    seen.closes = static_cast<int>(engine_->Of(WM_CLOSE).size());
    seen.menus = menus_;
    seen.closedBoxes = desktop_->closedBoxes;
    seen.stackedBoxes = desktop_->stackedBoxes;
    return seen;
  }

 private:
  QWidget* Widget(Control control) const {
    switch (control) {
      case Control::Start: return window_->Control(IDC_START);
      case Control::Open: return window_->Control(IDC_OPEN);
      case Control::Exit: return window_->Control(IDC_EXIT);
      case Control::PortSetup: return window_->Control(IDC_PORT_SETUP);
      case Control::Path: return window_->Control(IDC_FILE_PATH);
      case Control::Menu: return window_->Control(IDC_MENU);
      default: return window_.get();
    }
  }

  std::unique_ptr<test::FakeEngineLink> engine_;
  std::unique_ptr<test::RecordingDesktop> desktop_;
  std::unique_ptr<test::TestSettings> settings_;
  std::unique_ptr<MainWindow> window_;
  int menus_ = 0;
};

TEST(WindowRules, TheQtWindowFollowsTheSharedTable) {
  QtWindowDriver driver;
  RunWindowRuleTable(driver);
}

// The rules alone, without a window: the key table and the exit rule.
TEST(WindowRules, KeysAndExitRule) {
  struct KeyCase {
    Key key;
    Control focused;
    KeyAction action;
  };
  for (const KeyCase& c : {KeyCase{Key::Enter, Control::Start, KeyAction::PressStart},
                           KeyCase{Key::Enter, Control::Open, KeyAction::PressOpen},
                           KeyCase{Key::Enter, Control::PortSetup, KeyAction::PressPortSetup},
                           KeyCase{Key::Enter, Control::Exit, KeyAction::Nothing},
                           KeyCase{Key::Enter, Control::Path, KeyAction::Nothing},
                           KeyCase{Key::Enter, Control::None, KeyAction::Nothing},
                           KeyCase{Key::Escape, Control::Start, KeyAction::Nothing},
                           KeyCase{Key::Escape, Control::Exit, KeyAction::Nothing},
                           KeyCase{Key::AltF4, Control::Start, KeyAction::Exit},
                           KeyCase{Key::F1, Control::Path, KeyAction::About},
                           KeyCase{Key::Enter, Control::Menu, KeyAction::OpenMenu},
                           KeyCase{Key::Menu, Control::Path, KeyAction::OpenMenu},
                           KeyCase{Key::ShiftF10, Control::Exit, KeyAction::OpenMenu},
                           KeyCase{Key::ShiftF10, Control::None, KeyAction::OpenMenu}}) {
    EXPECT_EQ(ForKey(c.key, c.focused), c.action) << static_cast<int>(c.key) << " " << static_cast<int>(c.focused);
  }
  struct ExitCase {
    bool downloading, runActive, loaderSwitch, asks;
  };
  for (const ExitCase& c : {ExitCase{false, false, false, false}, ExitCase{false, true, false, false},
                            ExitCase{false, true, true, true}, ExitCase{false, false, true, false},
                            ExitCase{true, true, false, true}, ExitCase{true, false, false, true}}) {
    WindowState state;
    state.upgradeInProgress = c.downloading;
    state.runActive = c.runActive;
    EXPECT_EQ(ExitAsks(state, c.loaderSwitch), c.asks) << c.downloading << c.runActive << c.loaderSwitch;
  }
}

}  // namespace
}  // namespace corva::ui
