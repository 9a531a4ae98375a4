/*
 * Lets the user pick a serial port and a connection profile. The constructor fills the lists and
 * preselects the current choice; accept() turns the shown port name back into the system's name
 * and stores it with the baud text for Choice(). The profile box is not part of that choice: the
 * caller sets and reads it through fastProfile().
 */
#include "ui/port_setup_dialog.h"

#include "platform/port_directory.h"
#include "serial/port_names.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace corva::ui {

PortSetupDialog::PortSetupDialog(const std::vector<std::string>& ports, const PortChoice& current, QWidget* parent)
    : QDialog(parent),
      ports_(new QComboBox(this)),
      bauds_(new QComboBox(this)),
      fast_(new QCheckBox(QStringLiteral("Fast connection (shorter port search and reconnect)"), this)) {
  setWindowTitle(QStringLiteral("Port Setup"));
  setModal(true);

  // The sorted list is kept because accept() needs it to map the shown name back to the system's.
  listed_ = SortPortNames(ports);
  for (const std::string& name : listed_) ports_->addItem(QString::fromStdString(name));
  // The current port is looked up in its listed form. An empty or vanished port gives -1 and falls
  // back to the first entry.
  const int port = ports_->findText(QString::fromStdString(ListedPortName(current.port)), Qt::MatchExactly | Qt::MatchCaseSensitive);
  ports_->setCurrentIndex(port >= 0 ? port : 0);
  ports_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  ports_->setMinimumWidth(150);

  bauds_->addItems({QStringLiteral("115200"), QStringLiteral("460800")});
  const int baud = bauds_->findText(QString::fromStdString(current.baud), Qt::MatchExactly);
  // A baud text not in the list, or an empty one, selects entry 0, "115200". accept() reads this
  // box even though it is hidden.
  bauds_->setCurrentIndex(baud >= 0 ? baud : 0);
  bauds_->setEnabled(false);
  bauds_->hide();
  auto* baudLabel = new QLabel(QStringLiteral("Baud"), this);
  baudLabel->hide();

  // The toolkit's own OK and Cancel, in the desktop's language like the rest of the window.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Port"), this), 0, 0);
  grid->addWidget(ports_, 0, 1);
  grid->addWidget(baudLabel, 1, 0);
  grid->addWidget(bauds_, 1, 1);
  grid->addWidget(fast_, 2, 0, 1, 2);
  grid->addWidget(buttons, 3, 0, 1, 2);
  grid->setSizeConstraint(QLayout::SetFixedSize);
}

// choice_ must be filled before QDialog::accept(), which emits finished, where the caller reads
// Choice(). After Cancel it keeps its default value.
void PortSetupDialog::accept() {
  choice_.port = SystemPortName(ports_->currentText().toStdString(), listed_);
  choice_.baud = bauds_->currentText().toStdString();
  QDialog::accept();
}

}  // namespace corva::ui
