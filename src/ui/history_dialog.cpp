#include "ui/history_dialog.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include "history/history_format.h"
#include "history/sqlite_history.h"
#include "ui_common/history_recorder.h"
#include "ui_common/history_view.h"
#ifdef CORVA_HAVE_POSTGRES
#include "history/postgres_history.h"
#endif

namespace corva::ui {

HistoryReader HistoryReaderFor(const std::string& database, int connectSeconds) {
  return [database, connectSeconds](const history::RunFilter& filter, const StopFlag& stop,
                                    std::string* why) -> std::optional<std::vector<history::RunRecord>> {
    std::unique_ptr<history::HistoryStore> store;
    if (IsHistoryServerUrl(database)) {
#ifdef CORVA_HAVE_POSTGRES
      history::ServerDeadlines deadlines = history::ReadDeadlines();
      deadlines.connect = std::chrono::seconds(connectSeconds);
      deadlines.stop = stop;
      std::string reason;
      store = history::PostgresHistory::Open(database, deadlines, &reason);
      if (!store) *why = "the history server " + reason;
#else
      *why = "this build has no history server support";
#endif
    } else {
      // The view only reads: the file is never made, migrated or changed by it.
      store = history::SqliteHistory::OpenForReading(database.empty() ? history::DefaultHistoryPath() : database, why);
    }
    if (!store) return std::nullopt;
    auto runs = store->Runs(filter);
    if (!runs) *why = store->LastError();
    return runs;
  };
}

std::string HistorySourceShown(const std::string& database) {
  if (IsHistoryServerUrl(database)) return history::MaskedUrl(database);
  return database.empty() ? history::DefaultHistoryPath() : database;
}

HistoryDialog::HistoryDialog(HistoryReader reader, const QString& source, const QString& warning, QWidget* parent)
    : QDialog(parent), reader_(std::move(reader)) {
  setWindowTitle(QStringLiteral("History"));
  resize(1060, 480);
  auto* layout = new QVBoxLayout(this);

  auto* where = new QLabel(QStringLiteral("Runs kept in ") + source, this);
  where->setTextFormat(Qt::PlainText);
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(where);
  if (!warning.isEmpty()) {
    auto* warn = new QLabel(warning, this);
    warn->setTextFormat(Qt::PlainText);
    warn->setWordWrap(true);
    warn->setObjectName(QStringLiteral("historyWarning"));
    layout->addWidget(warn);
  }

  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(new QLabel(QStringLiteral("Filter:"), this));
  filter_ = new QLineEdit(this);
  filter_->setPlaceholderText(QStringLiteral("IMEI or port; imei:356938035643809 port:ttyUSB0 outcome:149"));
  filter_->setClearButtonEnabled(true);
  filterRow->addWidget(filter_, 1);
  auto* apply = new QPushButton(QStringLiteral("Refresh"), this);
  apply->setAutoDefault(false);
  filterRow->addWidget(apply);
  layout->addLayout(filterRow);

  const std::vector<std::string> columns = HistoryViewColumns();
  table_ = new QTableWidget(0, static_cast<int>(columns.size()), this);
  QStringList headers;
  for (const std::string& column : columns) headers << QString::fromStdString(column);
  table_->setHorizontalHeaderLabels(headers);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setWordWrap(false);
  layout->addWidget(table_, 1);

  auto* bottom = new QHBoxLayout;
  status_ = new QLabel(this);
  status_->setTextFormat(Qt::PlainText);
  bottom->addWidget(status_, 1);
  export_ = new QPushButton(QStringLiteral("Export to CSV..."), this);
  export_->setAutoDefault(false);
  bottom->addWidget(export_);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setAutoDefault(false);
  bottom->addWidget(close);
  layout->addLayout(bottom);

  chooser_ = [](QWidget* parent, std::function<void(std::optional<QString>)> done) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("Export to CSV"), QString(),
                                   QStringLiteral("CSV files (*.csv);;All files (*)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->selectFile(QStringLiteral("corvadock-history.csv"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& file) {
      *answered = true;
      done(file);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
      if (!*answered) done(std::nullopt);
    });
    dialog->open();
  };

  connect(filter_, &QLineEdit::returnPressed, this, &HistoryDialog::Refresh);
  connect(apply, &QPushButton::clicked, this, &HistoryDialog::Refresh);
  connect(export_, &QPushButton::clicked, this, &HistoryDialog::Export);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  Refresh();
}

// The pool waits for its tasks when the program ends: a read still under way gives up now.
HistoryDialog::~HistoryDialog() { stop_->store(true); }

QString HistoryDialog::statusText() const { return status_->text(); }

void HistoryDialog::Refresh() {
  std::string why;
  history::RunFilter filter = ParseHistoryFilter(filter_->text().toStdString(), &why);
  if (!why.empty()) {
    status_->setText(QStringLiteral("Filter: ") + QString::fromStdString(why));
    return;
  }
  filter.limit = kNewestRuns;
  const unsigned generation = ++generation_;
  ++pending_;
  status_->setText(QStringLiteral("Reading the history..."));
  QPointer<HistoryDialog> self(this);
  HistoryReader reader = reader_;
  StopFlag stop = stop_;
  QThreadPool::globalInstance()->start([self, reader, filter, generation, stop] {
    std::string why;
    std::optional<std::vector<history::RunRecord>> runs = reader(filter, stop, &why);
    QMetaObject::invokeMethod(
        qApp,
        [self, generation, runs = std::move(runs), why] {
          if (self) self->Show(generation, runs, why);
        },
        Qt::QueuedConnection);
  });
}

void HistoryDialog::Show(unsigned generation, std::optional<std::vector<history::RunRecord>> runs,
                         const std::string& why) {
  --pending_;
  if (generation != generation_) return;  // an older filter's answer
  if (!runs) {
    status_->setText(QStringLiteral("The history cannot be read: ") + QString::fromStdString(why));
    emit loaded();
    return;
  }
  runs_ = std::move(*runs);
  table_->setRowCount(static_cast<int>(runs_.size()));
  for (int row = 0; row < static_cast<int>(runs_.size()); ++row) {
    const std::vector<std::string> cells = HistoryViewCells(runs_[row]);
    for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
      auto* item = new QTableWidgetItem(QString::fromStdString(cells[column]));
      item->setToolTip(item->text());
      table_->setItem(row, column, item);
    }
  }
  table_->resizeColumnsToContents();
  // A long port path (/dev/serial/by-id/...) keeps the outcome in view; the cell's tooltip has it whole.
  for (int column = 0; column < table_->columnCount(); ++column)
    table_->setColumnWidth(column, std::min(table_->columnWidth(column), kWidestColumn));
  status_->setText(runs_.size() == 1 ? QStringLiteral("1 run") : QStringLiteral("%1 runs").arg(runs_.size()));
  emit loaded();
}

bool HistoryDialog::ExportTo(const QString& path, QString* why) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (why) *why = file.errorString();
    return false;
  }
  std::string text = history::CsvHeader() + "\r\n";
  for (const history::RunRecord& run : runs_) text += history::CsvRow(run) + "\r\n";
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.flush()) {
    if (why) *why = file.errorString();
    return false;
  }
  return true;
}

void HistoryDialog::Export() {
  QPointer<HistoryDialog> self(this);
  chooser_(this, [self](std::optional<QString> path) {
    if (!self || !path) return;
    QString why;
    if (self->ExportTo(*path, &why)) {
      self->status_->setText(QStringLiteral("%1 runs written to %2").arg(self->runs_.size()).arg(*path));
    } else {
      self->status_->setText(QStringLiteral("Export failed: ") + why);
    }
  });
}

}  // namespace corva::ui
