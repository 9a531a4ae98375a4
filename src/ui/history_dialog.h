// The History view: the newest runs of the history in a table, a filter box (IMEI, port,
// outcome), and "Export to CSV..." of the runs shown. The runs are read on a pool thread, so a
// slow server (each of its waits is bounded) never freezes the window; a late answer to an older
// filter is dropped, and a read still waiting when the view closes is stopped, so that it never
// keeps the program alive after its window is gone.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>

#include "history/history_store.h"
#include "history/run_record.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace corva::ui {

// Reads the runs a filter selects, newest first; nullopt with the reason in `why`. Called on a
// pool thread: it must open what it reads by itself, and give up as soon as `stop` is set (the
// view closed, the program ending).
using StopFlag = std::shared_ptr<const std::atomic<bool>>;
using HistoryReader = std::function<std::optional<std::vector<history::RunRecord>>(
    const history::RunFilter& filter, const StopFlag& stop, std::string* why)>;

// The reader of a history database as the window writes it: a server's URL is read on the
// server (every station's runs), with at most `connectSeconds` to connect and the readers'
// deadlines in all; anything else is the local file (empty: the default file).
HistoryReader HistoryReaderFor(const std::string& database, int connectSeconds);

// Where the runs shown come from, for the user: the file's path or the server's URL with its
// password masked.
std::string HistorySourceShown(const std::string& database);

class HistoryDialog final : public QDialog {
  Q_OBJECT

 public:
  // The most runs the table shows.
  static constexpr int kNewestRuns = 500;
  // The widest a column is made to fit its cells, in pixels.
  static constexpr int kWidestColumn = 240;

  // `source`: where the runs come from, shown above the table; `warning`: why the history may
  // not be kept (empty when it is).
  HistoryDialog(HistoryReader reader, const QString& source, const QString& warning, QWidget* parent = nullptr);
  ~HistoryDialog() override;

  // Reads the runs again with the filter box's text.
  void Refresh();
  // Writes the runs shown to `path` as CSV (a header of the column names, then a row per run).
  bool ExportTo(const QString& path, QString* why);
  // Where "Export to CSV..." asks for the file; the answer (nullopt on Cancel) goes to `done`.
  using SaveChooser = std::function<void(QWidget* parent, std::function<void(std::optional<QString>)> done)>;
  void SetSaveChooser(SaveChooser chooser) { chooser_ = std::move(chooser); }

  QTableWidget* table() const { return table_; }
  QLineEdit* filterBox() const { return filter_; }
  QPushButton* exportButton() const { return export_; }
  QString statusText() const;
  // No read is under way.
  bool idle() const { return pending_ == 0; }
  const std::vector<history::RunRecord>& runs() const { return runs_; }

 signals:
  // A read has been shown (or failed).
  void loaded();

 private:
  void Show(unsigned generation, std::optional<std::vector<history::RunRecord>> runs, const std::string& why);
  void Export();

  HistoryReader reader_;
  SaveChooser chooser_;
  QLineEdit* filter_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* export_ = nullptr;
  std::vector<history::RunRecord> runs_;
  unsigned generation_ = 0;
  int pending_ = 0;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace corva::ui
