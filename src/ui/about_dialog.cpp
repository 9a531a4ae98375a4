#include "ui/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>

#include "engine/messages.h"
#include "strings/string_table.h"
#include "ui/resources.h"

namespace corva::ui {

namespace {
QString Text(int id) {
  const char* text = LoadString(id);
  return text ? QString::fromUtf8(text) : QString();
}
}  // namespace

AboutDialog::AboutDialog(const QString& logFolder, QWidget* parent)
    : QDialog(parent), heading_(new QLabel(this)), owner_(new QLabel(this)) {
  LoadResources();
  const QString title = Text(IDS_APP_TITLE);
  setWindowTitle(QStringLiteral("About ") + title + QChar(' '));
  heading_->setText(title + QChar(' ') + QStringLiteral("Version %1").arg(QString::fromUtf8(kProductVersion)) +
                    QChar(' '));
  owner_->setText(Text(IDS_OWNER_NOTICE));
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);

  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(QStringLiteral(":/icon/corvadock-upgrader.svg")).pixmap(48, 48));
  auto* logs = new QLabel(QStringLiteral("Logs of the last ten runs, for support: %1").arg(logFolder), this);
  logs->setTextInteractionFlags(Qt::TextSelectableByMouse);
  logs->setWordWrap(true);
  QFont small = logs->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  logs->setFont(small);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(16);
  grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(heading_, 0, 1);
  grid->addWidget(owner_, 1, 1);
  grid->addWidget(logs, 2, 1);
  grid->addWidget(buttons, 3, 0, 1, 2);
  grid->setSizeConstraint(QLayout::SetFixedSize);
  logs->setMaximumWidth(420);
}

QString AboutDialog::Heading() const { return heading_->text(); }
QString AboutDialog::OwnerLine() const { return owner_->text(); }

}  // namespace corva::ui
