// The main window's controls, placements, painting and input.
#include "ui/main_window.h"

#include <QStringList>

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSvgRenderer>
#include <QTextEdit>

#include "engine/messages.h"
#include "strings/string_table.h"
#include "platform/settings.h"
#include "ui/details_line.h"
#include "ui/dev_mode_sequence.h"
#include "ui/resources.h"
#include "ui/run_details.h"
#include "ui/run_record_keeper.h"
#include "ui/skin_button.h"
#include "ui/accessibility.h"
#include "ui/artwork.h"
#include "ui/status_line.h"
#include "ui_common/window_menu.h"

namespace corva::ui {

namespace {

// In logical pixels, 30 rows less than the window's 480, so the strip under the artwork is left to
// the kBaseColour fill in paintEvent and to the footer, whose style sheet background #0d131a is
// the same colour.
constexpr QSize kBackgroundSize(650, 450);
constexpr const char* kPortSetupCaption = "Port Setup";
// Below the artwork: the colour its bottom edge ends in.
constexpr QRgb kBaseColour = qRgb(0x0d, 0x13, 0x1a);

// Renders the SVG in device pixels so it stays sharp on scaled screens: at ratio 2 the pixmap is
// 1300 x 900, and tagging it with the ratio once painting is done makes it draw as 650 x 450
// again.
QPixmap RenderBackground(qreal ratio) {
  QSvgRenderer renderer(QStringLiteral(":/art/background.svg"));
  QPixmap pixmap(kBackgroundSize * ratio);
  // A new pixmap has undefined contents, so it is filled first; wherever the SVG paints nothing,
  // the base colour shows.
  pixmap.fill(QColor::fromRgb(kBaseColour));
  QPainter painter(&pixmap);
  renderer.render(&painter);
  painter.end();
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace

MainWindow::MainWindow(platform::Settings& settings, Desktop& desktop, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      desktop_(desktop),
      runDetails_(std::make_unique<RunDetails>()),
      sequence_(new DevModeSequence(this)) {
  LoadResources();
  InstallAccessibility();
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(QIcon(QStringLiteral(":/icon/corvadock-upgrader.svg")));
  background_ = RenderBackground(qGuiApp->devicePixelRatio());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(kBaseColour));
  setPalette(palette);
  setAutoFillBackground(false);

  CreateControls();
  ApplyStyle();
  CreateShortcuts();
  setAcceptDrops(true);

  developmentMode_ = settings_.GetInt("DEVELOPMENT", "DEV", 0);
  portSetup_->setVisible(developmentMode_ == 1);
  state_ = InitialWindowState(developmentMode_ == 1);
  SetTitle(QString::fromStdString(state_.title));
  setFixedSize(kClientWidth, kClientHeight);
}

// Defined here because the header only forward-declares RunDetails, and unique_ptr needs the
// complete type to delete it.
MainWindow::~MainWindow() = default;

void MainWindow::CreateControls() {
  auto place = [this](int id, QWidget* widget, QRect where) {
    widget->setGeometry(where);
    controls_[id] = widget;
  };
  auto hidden = [this](int id, QWidget* widget) {
    widget->hide();
    controls_[id] = widget;
  };

  start_ = new SkinButton(QStringLiteral("&START_"), this);
  open_ = new SkinButton(QStringLiteral("&OPEN_"), this);
  exit_ = new SkinButton(QStringLiteral("&EXIT_"), this);
  place(IDC_START, start_, {549, 365, 79, 25});
  place(IDC_OPEN, open_, {550, 268, 79, 25});
  place(IDC_EXIT, exit_, {550, 415, 79, 25});

  path_ = new QLineEdit(this);
  path_->setObjectName(QStringLiteral("path"));
  path_->setPlaceholderText(QStringLiteral("Choose or drop a firmware file (.cbz or .bin)"));
  place(IDC_FILE_PATH, path_, {223, 270, 322, 21});
  // The Menu key reaches the focused control first as a context menu request (X11 sends one before
  // the key): in the file field it opens the window's menu too, not the field's editing menu.
  path_->installEventFilter(this);

  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  place(IDC_PROGRESS, progress_, {297, 326, 270, 10});

  status_ = new StatusLine(this);
  place(IDC_STATUS, status_, {297, 305, 260, 17});

  // Below the progress bar, beside START: what was found and what will change, then the
  // download's progress. The status texts and the boxes stay as they are.
  details_ = new DetailsLine(this);
  details_->setObjectName(QStringLiteral("details"));
  place(IDC_DETAILS, details_, {219, 356, 324, 54});
  details_->SetArtworkBelow({kArtworkSteps, kArtworkHint});

  // The rich edit below the artwork: nothing is ever written to it, so a screen reader is not
  // shown it either (accessibility.h).
  auto* footer = new QTextEdit(this);
  footer->setObjectName(QStringLiteral("footer"));
  MarkDecorative(footer);
  footer->setReadOnly(true);
  footer->setFrameShape(QFrame::NoFrame);
  footer->setFocusPolicy(Qt::NoFocus);
  footer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  footer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  place(IDC_FOOTER, footer, {0, 455, 650, 190});

  portSetup_ = new QPushButton(QString::fromUtf8(kPortSetupCaption), this);
  portSetup_->setObjectName(QStringLiteral("portSetup"));
  place(IDC_PORT_SETUP, portSetup_, {223, 415, 96, 25});

  // The window's menu (About, History, the log), on the panel where it can be seen; the Menu key,
  // Shift+F10 and a right-click open it too.
  menu_ = new QMenu(this);
  connect(menu_, &QMenu::aboutToShow, this, &MainWindow::FillWindowMenu);
  // The arrow says that it opens a menu; it opens as a popup, never in a loop of its own.
  menuButton_ = new QPushButton(QString::fromUtf8(kMenuButtonText) + QStringLiteral(" \u25BE"), this);
  menuButton_->setObjectName(QStringLiteral("menu"));
  place(IDC_MENU, menuButton_, {460, 415, 80, 25});
  connect(menuButton_, &QPushButton::clicked, this, &MainWindow::ShowMenuAtButton);

  // The template's hidden controls: the check boxes are read all the same.
  auto* portSetupHidden = new QPushButton(QString::fromUtf8(kPortSetupCaption), this);
  portSetupHidden->setGeometry(325, 415, 96, 25);
  hidden(IDC_PORT_SETUP_HIDDEN, portSetupHidden);
  forceBoot_ = new QCheckBox(QStringLiteral("Forced BootLoader upgrade activation"), this);
  forceBtWifi_ = new QCheckBox(QStringLiteral("Forced BT/Wi-Fi upgrade activation"), this);
  forceStack_ = new QCheckBox(QStringLiteral("Forced Stack upgrade activation"), this);
  noVersionQuestion_ = new QCheckBox(QStringLiteral("Don't want to display to check the version"), this);
  int row = 0;
  for (auto [id, box] : {std::pair<int, QCheckBox*>{IDC_FORCE_BOOT, forceBoot_}, {IDC_FORCE_BT_WIFI, forceBtWifi_},
                         {IDC_FORCE_STACK, forceStack_}, {IDC_NO_VERSION_QUESTION, noVersionQuestion_}}) {
    box->setGeometry(15, 120 + 22 * row++, 260, 20);
    hidden(id, box);
  }
  auto* logo = new QLabel(this);
  logo->setGeometry(390, 37, 220, 34);  // 260, 23, 147 x 21 dialog units
  hidden(IDC_LOGO, logo);
  for (auto [id, caption] : {std::pair<int, const char*>{IDC_START_HIDDEN, "&START___"}, {IDC_OPEN_HIDDEN, "&OPEN___"},
                             {IDC_EXIT_HIDDEN, "&EXIT___"}}) {
    auto* button = new QPushButton(QString::fromUtf8(caption), this);
    button->setEnabled(false);
    hidden(id, button);
  }
  connect(static_cast<QPushButton*>(controls_[IDC_START_HIDDEN]), &QPushButton::clicked, this, &MainWindow::StartAction);
  connect(static_cast<QPushButton*>(controls_[IDC_OPEN_HIDDEN]), &QPushButton::clicked, this, [this] { Open(); });
  connect(static_cast<QPushButton*>(controls_[IDC_EXIT_HIDDEN]), &QPushButton::clicked, this,
          [this] { PostToEngine(WM_CLOSE, 0, 0); });
  hidden(IDC_SPARE_STATIC, new QLabel(this));
  hidden(IDC_SPARE_EDIT, new QLineEdit(this));

  connect(start_, &QAbstractButton::clicked, this, &MainWindow::Start);
  connect(open_, &QAbstractButton::clicked, this, [this] { Open(); });
  connect(exit_, &QAbstractButton::clicked, this, &MainWindow::Exit);
  connect(portSetup_, &QPushButton::clicked, this, &MainWindow::PortSetup);
  connect(portSetupHidden, &QPushButton::clicked, this, &MainWindow::PortSetup);
  setTabOrder(path_, open_);
  setTabOrder(open_, start_);
  // The menu after EXIT: when the engine disables START the focus falls to EXIT, where an Enter
  // meant for START does nothing.
  setTabOrder(start_, exit_);
  setTabOrder(exit_, menuButton_);

  // Plain names and what each control does, for screen readers; the description is the tooltip.
  for (const auto& [id, widget] : controls_) {
    const AccessibleName* entry = AccessibleNameOf(id);
    if (!entry) continue;
    widget->setAccessibleName(QString::fromUtf8(entry->name));
    widget->setAccessibleDescription(QString::fromUtf8(entry->description));
    if (widget != path_ && widget != status_ && widget != details_) widget->setToolTip(widget->accessibleDescription());
  }
}

void MainWindow::ApplyStyle() {
  QFont statusFont(QStringLiteral("DejaVu Sans"));
  statusFont.setPixelSize(12);
  status_->setFont(statusFont);
  QFont pathFont(QStringLiteral("DejaVu Sans"));
  pathFont.setPixelSize(12);
  path_->setFont(pathFont);
  QFont detailsFont(QStringLiteral("DejaVu Sans"));
  detailsFont.setPixelSize(11);
  details_->setFont(detailsFont);
  setStyleSheet(QStringLiteral(R"(
    QLineEdit#path { background: #0b1117; color: #e6e6e6; border: 1px solid #34475a; border-radius: 3px;
                     padding: 0 5px; selection-background-color: #2f7fd1; }
    QLineEdit#path:focus { border-color: #4f9be8; }
    QLineEdit#path:disabled { color: #7a8794; background: #111820; border-color: #26323e; }
    QProgressBar { background: #0b1117; border: 1px solid #2a3846; border-radius: 4px; }
    QProgressBar::chunk { border-radius: 3px;
                          background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1f6fc4, stop:1 #46b4ff); }
    QTextEdit#footer { background: #0d131a; color: #8797a6; }
    QPushButton#portSetup { background: #243140; color: #dfe7ef; border: 1px solid #3a4d61; border-radius: 4px;
                            font: 11px "DejaVu Sans"; }
    QPushButton#portSetup:hover { background: #2c3c4e; }
    QPushButton#portSetup:pressed { background: #1a2430; }
    QPushButton#portSetup:disabled { color: #66727e; background: #1a222b; border-color: #26323e; }
    QPushButton#menu { background: #243140; color: #dfe7ef; border: 1px solid #3a4d61; border-radius: 4px;
                       font: 11px "DejaVu Sans"; }
    QPushButton#menu:hover { background: #2c3c4e; }
    QPushButton#menu:pressed { background: #1a2430; }
    QPushButton#menu:focus { border-color: #4f9be8; }
  )"));
}

void MainWindow::CreateShortcuts() {
  for (int i = 0; i < 4; ++i) {
    auto* shortcut = new QShortcut(DevModeSequence::kKeys[i], this);
    connect(shortcut, &QShortcut::activated, this, [this, i] { RunCommand(ID_DEV_STEP_1 + i); });
  }
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this), &QShortcut::activated, this,
          [this] { RunCommand(ID_LOG_WINDOW_SHOW); });
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this), &QShortcut::activated, this,
          [this] { RunCommand(ID_LOG_WINDOW_HIDE); });
  connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this, &MainWindow::ShowAbout);
  // The Menu key and Shift+F10 open the window's menu wherever the focus is.
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] { RunKey(Key::Menu); });
  }
}

void MainWindow::SetTitle(const QString& title) { setWindowTitle(title); }

// Gives null for an unknown id, unlike the at() lookups elsewhere in this class.
QWidget* MainWindow::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

QString MainWindow::FilePath() const { return path_->text(); }

QStringList MainWindow::Details() const { return {details_->first(), details_->second()}; }

// The clock enters through the constructor, so RunDetails is replaced as a whole and whatever the
// previous one had collected is gone.
void MainWindow::SetDetailsClock(std::function<std::chrono::steady_clock::time_point()> clock) {
  runDetails_ = std::make_unique<RunDetails>(std::move(clock));
  ShowDetails();
}

// Copies the current texts into the widget. Code that changes runDetails_ calls this afterwards,
// as StartAction does after Reset.
void MainWindow::ShowDetails() { details_->SetLines(runDetails_->DockLine(), runDetails_->SecondLine()); }

// A hidden child keeps its geometry, and it is relative to this window, just like the mouse
// positions compared with it.
QRect MainWindow::LogoArea() const { return controls_.at(IDC_LOGO)->geometry(); }

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgb(kBaseColour));
  // The artwork at its own height, never stretched.
  painter.drawPixmap(QPoint(0, 0), background_);
}

// Key presses arrive here when the focused child has not accepted them. Enter, Escape and Alt+F4
// are consumed and go through RunKey; F4 without Alt falls through to QWidget.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      RunKey(Key::Enter);
      event->accept();
      return;
    case Qt::Key_Escape:
      RunKey(Key::Escape);
      event->accept();
      return;
    case Qt::Key_F4:
      if (event->modifiers() & Qt::AltModifier) {
        event->accept();
        RunKey(Key::AltF4);
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

ui::Control MainWindow::FocusedControl() const {
  const QWidget* focused = focusWidget();
  if (!focused || focused->window() != this) return ui::Control::None;
  if (focused == start_) return ui::Control::Start;
  if (focused == open_) return ui::Control::Open;
  if (focused == exit_) return ui::Control::Exit;
  if (focused == portSetup_ || focused == controls_.at(IDC_PORT_SETUP_HIDDEN)) return ui::Control::PortSetup;
  if (focused == path_) return ui::Control::Path;
  if (focused == menuButton_) return ui::Control::Menu;
  return ui::Control::Other;
}

void MainWindow::RunKey(Key key) {
  auto press = [this](QAbstractButton* button) {
    if (button->isVisible() && button->isEnabled()) button->animateClick();
  };
  switch (ForKey(key, FocusedControl())) {
    case KeyAction::PressStart: press(start_); return;
    case KeyAction::PressOpen: press(open_); return;
    case KeyAction::PressPortSetup:
      press(qobject_cast<QAbstractButton*>(focusWidget()));
      return;
    case KeyAction::Exit: Exit(); return;
    case KeyAction::About: ShowAbout(); return;
    case KeyAction::OpenMenu: ShowMenuAtButton(); return;
    case KeyAction::Nothing: return;
  }
}

// Closing takes two passes: until engineEnded_ is set, a close request is refused and turned into
// Exit, which may ask the user first and then posts WM_CLOSE to the engine.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (engineEnded_) {
    event->accept();
    return;
  }
  // The window closes when the engine reports its end.
  event->ignore();
  Exit();
}

// Accepts a drag with any kind of URL; dropEvent sorts out which ones are local files.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Remote URLs are skipped. DropFiles keeps the first local path, and with none the path field
// stays as it was.
void MainWindow::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  DropFiles(paths);
  event->acceptProposedAction();
}

// The logo label is hidden, so a press on that spot reaches the window itself instead of a child.
void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && LogoArea().contains(event->position().toPoint())) logoPressed_ = true;
  QWidget::mousePressEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A click counts only if both press and release fall on the logo. The flag is cleared at each
    // left release, so a press dragged off the logo cannot complete a later click.
    const bool open = logoPressed_ && LogoArea().contains(event->position().toPoint());
    logoPressed_ = false;
    if (open) {
      const QUrl page = MakerPage();
      // MakerPage returns an empty QUrl, which is not valid, when the configured address is not a
      // web page; the click then does nothing.
      if (page.isValid()) desktop_.OpenUrl(page);
    }
  }
  QWidget::mouseReleaseEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == path_ && event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    ShowMenuAtButton();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() == QContextMenuEvent::Mouse) {
    ShowWindowMenu(event->globalPos());
  } else {
    ShowMenuAtButton();
  }
}

}  // namespace corva::ui
