#include "ui/command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QUrl>

namespace corva::ui {

std::optional<QString> ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Upgrade the firmware of a CorvaDock, CorvaDock+ or Meridox over its USB-serial cable."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("firmware package (.cbz) or image (.bin) to choose"),
                               QStringLiteral("[FILE]"));
  parser.process(arguments);  // prints and exits on --help, --version and unknown options
  const QStringList files = parser.positionalArguments();
  if (files.isEmpty()) return std::nullopt;
  QString file = files.front();
  // A desktop that hands over a URL in place of a path (%u habits) still gives a local file.
  if (const QUrl url(file); url.isLocalFile()) file = url.toLocalFile();
  return QFileInfo(file).absoluteFilePath();
}

}  // namespace corva::ui
