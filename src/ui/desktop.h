// What the window asks of the desktop: message boxes, the file and port dialogs, the About box
// and the URL opener. Every dialog is asynchronous (its answer comes through a callback), so
// nothing spins a nested event loop; tests put a recording implementation in its place to read
// what would be shown and to answer it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QUrl>

#include "engine/front_end.h"

class QWidget;

namespace corva::ui {

struct BoxSpec {
  QString title;
  QString text;
  BoxIcon icon = BoxIcon::Information;
  bool yesNo = false;  // Yes and No buttons instead of OK
  bool noByDefault = false;  // with yesNo: No is the default button (Enter answers No)
};

// A box shown, for CloseBox; 0 is none.
using BoxId = int;

class Desktop {
 public:
  virtual ~Desktop() = default;
  // A top-most message box; `done` gets true for Yes (and for OK).
  virtual BoxId ShowBox(QWidget* parent, const BoxSpec& box, std::function<void(bool yes)> done) = 0;
  // Closes a box that is still open, unanswered: its `done` is never called. Nothing when it has
  // been answered already.
  virtual void CloseBox(BoxId box) = 0;
  // The firmware file dialog, opened in `folder`; nullopt on Cancel.
  virtual void ChooseFile(QWidget* parent, const QString& folder, std::function<void(std::optional<QString>)> done) = 0;
  // The port setup dialog over `ports`; nullopt on Cancel.
  virtual void ChoosePort(QWidget* parent, const std::vector<std::string>& ports,
                          std::function<void(std::optional<PortChoice>)> done) = 0;
  virtual void ShowAbout(QWidget* parent) = 0;
  // Opens a web page with the desktop's URL handler (never through a shell).
  virtual bool OpenUrl(const QUrl& url) = 0;
  // Shows a local folder in the desktop's file manager.
  virtual bool OpenFolder(const QString& path) = 0;
};

}  // namespace corva::ui
