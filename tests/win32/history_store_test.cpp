// The run history on Windows: the SQLite file in a folder with a Hangul name, a damaged file left
// as it is, reads that change nothing, the pending lines and a lock held past the end, the
// default file under %LOCALAPPDATA% and the window's writer.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "history/pending_runs.h"
#include "history/sqlite_history.h"
#include "platform/shared_lines.h"
#include "platform/win32/wide.h"
#include "support/temp_dir.h"
#include "ui_common/history_recorder.h"
#ifdef CORVA_HAVE_POSTGRES
#include "history/postgres_history.h"
#endif

namespace corva::history {
namespace {

using test::TempDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(platform::win32::Widen(path).c_str(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(platform::win32::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

RunRecord MakeRun(const std::string& id) {
  RunRecord r;
  r.runId = id;
  r.started = "2026-12-16T02:13:19.123Z";
  r.frontEnd = "window";
  r.appVersion = "0.0.8";
  r.station = "정비소-3";
  r.operatorName = "김";
  r.port = "COM5";
  r.imei = "356938035643809";
  r.model = "MERIDOX";
  r.stackBefore = "1.0.20";
  r.package = "메리독스.cbz";
  return r;
}

TEST(HistoryOnWindows, ARowIsPutAndCompletedInAFileUnderAHangulFolder) {
  TempDir dir;
  const std::string folder = Backslashed(dir.path()) + "\\기록";
  ASSERT_TRUE(CreateDirectoryW(platform::win32::Widen(folder).c_str(), nullptr));
  const std::string path = folder + "\\history.sqlite3";
  std::string why;
  auto store = SqliteHistory::Open(path, &why);
  ASSERT_TRUE(store) << why;
  RunRecord run = MakeRun("5f0c7c1e-0000-4000-8000-000000000001");
  run.revision = 1;
  ASSERT_TRUE(store->Put(run));
  run.revision = 2;
  run.ended = "2026-12-16T02:15:01.000Z";
  run.stackAfter = "1.0.27";
  run.imagesWritten = {"module", "bootloader", "stack"};
  run.outcome = 149;
  run.outcomeText = "Upgrade has been completed!";
  run.exitClass = 0;
  ASSERT_TRUE(store->Put(run));
  EXPECT_TRUE(Exists(path + "-wal")) << "WAL mode";

  auto rows = store->Runs({});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(Cells((*rows)[0]), Cells(run));
  RunFilter byPort;
  byPort.port = "COM5";
  byPort.outcome = 149;
  ASSERT_TRUE(store->Runs(byPort));
  EXPECT_EQ(store->Runs(byPort)->size(), 1u);
  byPort.port = "COM6";
  EXPECT_EQ(store->Runs(byPort)->size(), 0u);
  store.reset();
  EXPECT_TRUE(Exists(path));
}

TEST(HistoryOnWindows, AFileItCannotUseIsLeftAsItIs) {
  TempDir dir;
  const std::string path = Backslashed(dir.Write("history.sqlite3", std::vector<uint8_t>(4096, 0x5a)));
  const std::string before = ReadAll(path);
  std::string why;
  EXPECT_FALSE(SqliteHistory::Open(path, &why));
  EXPECT_NE(why.find(path), std::string::npos) << why;
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_FALSE(Exists(path + "-wal"));

  // The window's writer: told once, whatever the number of runs, and the file stays as it was.
  std::vector<std::string> warnings;
  {
    ui::HistoryRecorder recorder({true, path, "", "", "window"}, [&](const std::string& w) { warnings.push_back(w); });
    for (int i = 0; i < 3; ++i) {
      RunRecord record = recorder.NewRun();
      recorder.Begin(record);
      recorder.Complete(record);
    }
    recorder.Flush();
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(path), std::string::npos) << warnings[0];
  EXPECT_EQ(ReadAll(path), before);
}

TEST(HistoryOnWindows, TheDefaultFileIsUnderLocalAppData) {
  TempDir dir;
  const std::string appData = Backslashed(dir.path());
  test::EnvScope scope("LOCALAPPDATA", appData);
  const std::string expected = appData + "\\corvadock-upgrader\\history.sqlite3";
  EXPECT_EQ(DefaultHistoryPath(), expected);

  std::vector<std::string> warnings;
  std::string runId;
  {
    ui::HistoryRecorder recorder({true, "", "", "", "window"}, [&](const std::string& w) { warnings.push_back(w); });
    EXPECT_EQ(recorder.FilePath(), expected);
    RunRecord record = recorder.NewRun();
    runId = record.runId;
    record.port = "COM7";
    recorder.Begin(record);
    ui::NoteImei(record, "356938035643809");
    ui::NoteEnd(record, 149, "Upgrade has been completed!", 0);
    recorder.Complete(record);
    recorder.Flush();
  }
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  auto store = SqliteHistory::Open(expected, nullptr);
  ASSERT_TRUE(store);
  auto rows = store->Runs({});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const RunRecord& row = (*rows)[0];
  EXPECT_EQ(row.runId, runId);
  EXPECT_EQ(row.frontEnd, "window");
  EXPECT_EQ(row.port, "COM7");
  EXPECT_EQ(row.imei, "356938035643809");
  EXPECT_EQ(row.outcome, 149);
  EXPECT_TRUE(row.ended);
  EXPECT_FALSE(row.station.empty()) << "the PC's name";
  EXPECT_FALSE(row.operatorName.empty()) << "the Windows user";
}

// A read never makes a file, and opens one read-only; another program's database is left alone.
TEST(HistoryOnWindows, AReadChangesNothing) {
  TempDir dir;
  const std::string missing = Backslashed(dir.path()) + "\\없음.sqlite3";
  std::string why;
  EXPECT_FALSE(SqliteHistory::OpenForReading(missing, &why));
  EXPECT_EQ(why, "no history at " + missing);
  EXPECT_FALSE(Exists(missing));

  const std::string path = Backslashed(dir.path()) + "\\history.sqlite3";
  {
    auto store = SqliteHistory::Open(path, &why);
    ASSERT_TRUE(store) << why;
    RunRecord run = MakeRun("5f0c7c1e-0000-4000-8000-000000000002");
    run.revision = 1;
    ASSERT_TRUE(store->Put(run));
  }
  const std::string before = ReadAll(path);
  auto reader = SqliteHistory::OpenForReading(path, &why);
  ASSERT_TRUE(reader) << why;
  auto rows = reader->Runs({});
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);
  EXPECT_FALSE(reader->Put(MakeRun("5f0c7c1e-0000-4000-8000-000000000003")));
  reader.reset();
  EXPECT_EQ(ReadAll(path), before);
}

// The pending lines on Windows: appended under the file's lock, flushed, taken whole once.
TEST(HistoryOnWindows, PendingLinesAreAppendedAndTakenOnce) {
  TempDir dir;
  const std::string path = Backslashed(dir.path()) + "\\기록.pending";
  std::string why;
  ASSERT_TRUE(platform::AppendLinesDurably(path, "one\n", &why)) << why;
  ASSERT_TRUE(platform::AppendLinesDurably(path, "two\n", &why)) << why;
  std::string taken;
  EXPECT_EQ(platform::TakeLines(path, [&](const std::string& text) { return false; }, &why), platform::TakeResult::Kept);
  EXPECT_EQ(platform::TakeLines(path, [&](const std::string& text) {
              taken = text;
              return true;
            }, &why),
            platform::TakeResult::Taken);
  EXPECT_EQ(taken, "one\ntwo\n");
  EXPECT_EQ(platform::TakeLines(path, [&](const std::string&) { return true; }, &why), platform::TakeResult::Missing);
  ASSERT_TRUE(platform::AppendLinesDurably(path, "three\n", &why)) << why;
  EXPECT_EQ(platform::TakeLines(path, [&](const std::string& text) {
              taken = text;
              return true;
            }, &why),
            platform::TakeResult::Taken);
  EXPECT_EQ(taken, "three\n");
}

// Another connection holding the write lock past the window's end: the writer ends in time, the
// runs wait in the pending file, and the next open takes them in.
TEST(HistoryOnWindows, ALockHeldPastTheEndLosesNoRun) {
  TempDir dir;
  const std::string path = Backslashed(dir.path()) + "\\history.sqlite3";
  ASSERT_TRUE(SqliteHistory::Open(path, nullptr));
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto recorder = std::make_unique<ui::HistoryRecorder>(ui::HistoryOptions{true, path, "", "", "window"}, nullptr);
  RunRecord record = recorder->NewRun();
  const std::string runId = record.runId;
  recorder->Begin(record);
  ui::NoteEnd(record, 149, "Upgrade has been completed!", 0);
  recorder->Complete(record);
  const auto last = std::chrono::steady_clock::now();
  recorder.reset();
  const auto ending = std::chrono::steady_clock::now() - last;
  EXPECT_LE(ending, std::chrono::seconds(5));
  EXPECT_TRUE(Exists(PendingPath(path)));
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  std::string why;
  auto store = SqliteHistory::Open(path, &why);
  ASSERT_TRUE(store) << why;
  auto rows = store->Runs({});
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ((*rows)[0].runId, runId);
  EXPECT_EQ((*rows)[0].outcome, 149);
}

#ifdef CORVA_HAVE_POSTGRES
// The server's client (libpq, built without TLS): a server that is away holds nothing up and its
// runs wait in the outbox, the default file.
TEST(HistoryOnWindows, AServerThatIsAwayKeepsTheRunsInTheOutbox) {
  TempDir dir;
  test::EnvScope scope("LOCALAPPDATA", Backslashed(dir.path()));
  std::vector<std::string> warnings;
  const auto start = std::chrono::steady_clock::now();
  {
    // Nothing listens on port 1: the connection is refused at once.
    ui::HistoryRecorder recorder({true, "postgresql://corva:secret@127.0.0.1:1/history", "", "", "window", 2},
                                 [&](const std::string& w) { warnings.push_back(w); });
    for (int i = 0; i < 2; ++i) {
      RunRecord record = recorder.NewRun();
      recorder.Begin(record);
      recorder.Complete(record);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].find("secret"), std::string::npos) << warnings[0];
  auto outbox = SqliteHistory::Open(DefaultHistoryPath(), nullptr);
  ASSERT_TRUE(outbox);
  auto unsent = outbox->UnsentRuns(100);
  ASSERT_TRUE(unsent);
  EXPECT_EQ(unsent->size(), 2u);
}

// The test server of tools/test-postgres.sh (tools/windows-test.sh starts one): a window's run
// reaches it through the outbox.
TEST(HistoryOnWindows, AServersRunsArriveFromTheOutbox) {
  const char* url = std::getenv("CORVADOCK_TEST_PG_URL");
  if (!url || !*url) GTEST_SKIP() << "no test server (CORVADOCK_TEST_PG_URL)";
  TempDir dir;
  test::EnvScope scope("LOCALAPPDATA", Backslashed(dir.path()));
  std::vector<std::string> warnings;
  std::string runId;
  {
    ui::HistoryRecorder recorder({true, url, "wine-station", "", "window", 10},
                                 [&](const std::string& w) { warnings.push_back(w); });
    RunRecord record = recorder.NewRun();
    runId = record.runId;
    record.port = "COM7";
    recorder.Begin(record);
    ui::NoteEnd(record, 149, "Upgrade has been completed!", 0);
    recorder.Complete(record);
  }
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  std::string why;
  auto server = PostgresHistory::Open(url, 10, &why);
  ASSERT_TRUE(server) << why;
  RunFilter filter;
  filter.stations = {"wine-station"};
  auto rows = server->Runs(filter);
  ASSERT_TRUE(rows) << server->LastError();
  bool found = false;
  for (const RunRecord& row : *rows) {
    if (row.runId != runId) continue;
    found = true;
    EXPECT_EQ(row.frontEnd, "window");
    EXPECT_EQ(row.port, "COM7");
    EXPECT_EQ(row.outcome, 149);
  }
  EXPECT_TRUE(found) << "the run is on the server";
  auto outbox = SqliteHistory::Open(DefaultHistoryPath(), nullptr);
  ASSERT_TRUE(outbox);
  EXPECT_EQ(outbox->UnsentRuns(100)->size(), 0u) << "the outbox is empty once the server has the run";
}

// A listener of the test's own that takes connections and never says a word: the login's wait
// on Windows ends at its deadline, or at once when the caller stops it.
TEST(HistoryOnWindows, AServerThatNeverAnswersIsGivenUpAtTheDeadlineOrAtAStop) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  int size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string url = "postgresql://corva:secret@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/history";

  ServerDeadlines deadlines;
  deadlines.connect = std::chrono::milliseconds(1000);
  std::string why;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PostgresHistory::Open(url, deadlines, &why));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_NE(why.find("no answer within 1 s"), std::string::npos) << why;
  EXPECT_EQ(why.find("secret"), std::string::npos) << why;

  auto stop = std::make_shared<std::atomic<bool>>(false);
  deadlines.connect = std::chrono::milliseconds(30000);
  deadlines.stop = stop;
  std::thread stopper([stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop->store(true);
  });
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PostgresHistory::Open(url, deadlines, &why));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  closesocket(listener);
  WSACleanup();
}
#endif

}  // namespace
}  // namespace corva::history
