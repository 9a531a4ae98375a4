// The History view reading a shared server that stops answering after the login: the view says
// it is reading, and closing it ends the read at once, so that a window closed by EXIT never
// leaves the program alive waiting on the server (Qt's pool waits for its tasks at the end).
#include <gtest/gtest.h>

#include <chrono>

#include <QThreadPool>

#include "history/postgres_history.h"
#include "support/fault_proxy.h"
#include "support/server_schema.h"
#include "ui/history_dialog.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

using corva::test::ServerSchema;

TEST(HistoryServerWindow, ClosingTheViewEndsAReadWaitingOnAStalledServer) {
  CORVA_NEED_TEST_SERVER();
  ServerSchema schema;
  ASSERT_TRUE(schema.Make("w"));
  std::string why;
  ASSERT_TRUE(history::PostgresHistory::Open(schema.url(), 5, &why)) << why;
  const std::string& base = schema.base();
  corva::test::FaultProxy proxy("127.0.0.1", std::atoi(base.c_str() + base.find(':', base.find('@')) + 1));
  proxy.SetStallAfterLogin(true);

  auto* dialog = new HistoryDialog(HistoryReaderFor(proxy.Through(schema.url()), 5), QStringLiteral("server"), {});
  dialog->show();
  ASSERT_TRUE(test::WaitUntil([&] { return proxy.stalledLogins() >= 1; }, 10000)) << "the read never logged in";
  EXPECT_EQ(dialog->statusText(), QStringLiteral("Reading the history..."));
  delete dialog;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(3000)) << "the read outlived its view";
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
}

}  // namespace
}  // namespace corva::ui
