// The port setup dialog: numeric order, first port and 115200 selected, the baud list locked,
// and the choice it hands back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include "ui/port_setup_dialog.h"

namespace corva::ui {
namespace {

using Names = std::vector<std::string>;

// Runs of digits compare by value, so COM2 comes before COM10 although "1" sorts before "2" as
// text. COM007 and COM7 have equal values and still need a settled order. The 20-digit number does
// not fit in 64 bits and must nevertheless sort after 3 instead of wrapping round.
TEST(SortPortNames, NumericOrder) {
  struct Case {
    Names in;
    Names out;
  };
  const Case cases[] = {
      {{"COM10", "COM2", "COM1"}, {"COM1", "COM2", "COM10"}},
      {{"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyUSB0"}, {"ttyACM0", "ttyUSB0", "ttyUSB2", "ttyUSB10"}},
      {{"/dev/ports/dock12", "/dev/ports/dock3"}, {"/dev/ports/dock3", "/dev/ports/dock12"}},
      {{"usb-FTDI_A9-if00-port0", "usb-FTDI_A10-if00-port0", "usb-FTDI_A9-if00-port1"},
       {"usb-FTDI_A9-if00-port0", "usb-FTDI_A9-if00-port1", "usb-FTDI_A10-if00-port0"}},
      {{"COM007", "COM7", "COM8"}, {"COM007", "COM7", "COM8"}},
      {{"COM99999999999999999999", "COM3"}, {"COM3", "COM99999999999999999999"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SortPortNames(c.in), c.out);
  // Equal names are not merged: 300 copies come out as a list cut to kMaxPorts entries.
  Names many(300, "ttyS");
  EXPECT_EQ(SortPortNames(many).size(), PortSetupDialog::kMaxPorts);
}

TEST(PortSetupDialog, OpensOnTheFirstPortAndTheLockedBaudList) {
  // The ports are passed unsorted, so finding ttyUSB2 at index 0 shows that the dialog sorts them
  // itself. The empty PortChoice leaves both lists on their first entry.
  PortSetupDialog dialog({"ttyUSB10", "ttyUSB2"}, PortChoice{}, nullptr);
  ASSERT_EQ(dialog.portList()->count(), 2);
  EXPECT_EQ(dialog.portList()->itemText(0), QStringLiteral("ttyUSB2"));
  EXPECT_EQ(dialog.portList()->currentText(), QStringLiteral("ttyUSB2"));
  EXPECT_EQ(dialog.baudList()->currentText(), QStringLiteral("115200"));
  EXPECT_EQ(dialog.baudList()->count(), 2);
  // The baud list is disabled and hidden, yet it still holds a current value, and that value
  // becomes part of the choice.
  EXPECT_FALSE(dialog.baudList()->isEnabled());
  EXPECT_TRUE(dialog.baudList()->isHidden());
  // The toolkit's standard OK and Cancel (in the desktop's language, not Korean), OK the default.
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  // Stops the test here, since the lines below use the pointer.
  ASSERT_NE(buttons, nullptr);
  ASSERT_EQ(buttons->buttons().size(), 2);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(ok->isDefault());
  for (QAbstractButton* b : buttons->buttons()) {
    EXPECT_NE(b->text(), QStringLiteral("확인"));
    EXPECT_NE(b->text(), QStringLiteral("취소"));
  }
}

// Enter presses the focused button; with the port list focused it presses the default, OK.
TEST(PortSetupDialog, EnterPressesTheFocusedButton) {
  struct Case {
    const char* name;
    QDialogButtonBox::StandardButton focus;  // NoButton: the port list
    int result;
  };
  for (const Case& c : {Case{"Cancel", QDialogButtonBox::Cancel, QDialog::Rejected},
                        Case{"OK", QDialogButtonBox::Ok, QDialog::Accepted},
                        Case{"port list", QDialogButtonBox::NoButton, QDialog::Accepted}}) {
    SCOPED_TRACE(c.name);
    PortSetupDialog dialog({"ttyUSB0", "ttyUSB1"}, PortChoice{}, nullptr);
    // Picks the second port, so an accepted result of ttyUSB1 cannot be mistaken for the
    // preselected first one.
    dialog.portList()->setCurrentIndex(1);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // NoButton matches no button in the box, so that case takes the port list as its target
    // instead of asking the box for one.
    QWidget* target = c.focus == QDialogButtonBox::NoButton
                          ? static_cast<QWidget*>(dialog.portList())
                          : dialog.findChild<QDialogButtonBox*>()->button(c.focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), c.result);
    // A rejected dialog leaves the port empty even though ttyUSB1 was selected in the list.
    EXPECT_EQ(dialog.Choice().port, c.result == QDialog::Accepted ? "ttyUSB1" : "");
  }
}

TEST(PortSetupDialog, SelectsTheCurrentChoiceExactly) {
  struct Case {
    PortChoice current;
    QString port;
    QString baud;
  };
  // A port that matches nothing falls back to the first one after sorting. The dialog gets COM7
  // before COM1, so the fallback for "com7" is COM1, which also shows that the lower-case name did
  // not match.
  const Case cases[] = {
      {{"COM7", "460800"}, "COM7", "460800"},
      {{"\\\\.\\COM7", ""}, "COM7", "115200"},  // a device path stands for its port
      {{"com7", "9600"}, "COM1", "115200"},     // case-sensitive; unknown baud: the first
  };
  for (const Case& c : cases) {
    PortSetupDialog dialog({"COM7", "COM1"}, c.current, nullptr);
    EXPECT_EQ(dialog.portList()->currentText(), c.port);
    EXPECT_EQ(dialog.baudList()->currentText(), c.baud);
  }
}

TEST(PortSetupDialog, OkCopiesTheChoiceCancelDoesNot) {
  PortSetupDialog dialog({"ttyUSB0", "ttyUSB1"}, PortChoice{}, nullptr);
  dialog.portList()->setCurrentIndex(1);
  // The dialog is never shown; reject and accept are called directly. The same object then
  // accepts, which shows that the selection survives a reject and is copied to Choice only by
  // accept.
  dialog.reject();
  EXPECT_EQ(dialog.Choice().port, "");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Choice().port, "ttyUSB1");
  EXPECT_EQ(dialog.Choice().baud, "115200");

  // An empty port list has no current entry, and accepting must cope with that.
  PortSetupDialog empty({}, PortChoice{}, nullptr);
  empty.accept();
  EXPECT_EQ(empty.Choice().port, "");  // no ports: OK hands back an empty port
}

}  // namespace
}  // namespace corva::ui
