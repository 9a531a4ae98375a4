// A schema of its own on the shared PostgreSQL test server (tools/test-postgres.sh, started by
// ./run test and CI), dropped again at the end, for the tests that talk to the server through
// libpq. Header only: just those tests link libpq.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>

#include "history/history_format.h"

namespace corva::test {

class ServerSchema {
 public:
  // The test server's URL (postgresql://user:password@127.0.0.1:port/db), empty without one.
  static std::string ServerUrl() {
    const char* url = std::getenv("CORVADOCK_TEST_PG_URL");
    return url ? url : "";
  }
  // CI starts the server, so there a missing one is a failure, elsewhere a reason to skip.
  static bool Required() { return std::getenv("CI") != nullptr; }

  ~ServerSchema() {
    if (!name_.empty()) Admin("DROP SCHEMA " + name_ + " CASCADE");
  }
  // Makes a schema named PREFIX and eight random hex digits; false without a server or when the
  // server refuses it.
  bool Make(const std::string& prefix) {
    base_ = ServerUrl();
    if (base_.empty()) return false;
    std::string name = prefix + history::NewRunId().substr(0, 8);
    if (!Admin("CREATE SCHEMA " + name)) return false;
    name_ = name;
    url_ = base_ + "?options=-csearch_path%3D" + name_;
    return true;
  }
  // A statement of the test's own (never a dock's text), run on the server as its account.
  bool Admin(const std::string& sql) const { return Run(base_, sql); }
  // A statement on this test's schema, as the test's account (the tables' owner).
  bool InSchema(const std::string& sql) const { return Run(url_, sql); }
  // A statement as the server's superuser (through the test server's own socket folder, where
  // tools/test-postgres.sh lets it in): what only a DBA may do, such as making a role.
  bool AsSuperuser(const std::string& sql) const {
    const char* folder = std::getenv("CORVA_TEST_PG_DIR");
    const size_t colon = base_.rfind(':');
    const size_t slash = base_.find('/', colon);
    if (!folder || colon == std::string::npos || slash == std::string::npos) return false;
    return Run("host=" + std::string(folder) + " port=" + base_.substr(colon + 1, slash - colon - 1) +
                   " user=postgres dbname=" + base_.substr(slash + 1),
               sql);
  }
  const std::string& name() const { return name_; }  // the schema's name
  const std::string& base() const { return base_; }  // the server's URL
  const std::string& url() const { return url_; }    // the URL with the schema as its search path

 private:
  static bool Run(const std::string& address, const std::string& sql) {
    PGconn* conn = PQconnectdb(address.c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    // The server's notices ("drop cascades to 2 other objects") say nothing a test needs.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    if (ok) {
      PGresult* result = PQexec(conn, sql.c_str());
      ok = PQresultStatus(result) == PGRES_COMMAND_OK;
      PQclear(result);
    }
    PQfinish(conn);
    return ok;
  }

  std::string base_, name_, url_;
};

}  // namespace corva::test

// At the top of a test or SetUp that needs the test server: fails in CI without one (CI starts
// it), skips elsewhere.
#define CORVA_NEED_TEST_SERVER()                                                                     \
  do {                                                                                               \
    if (::corva::test::ServerSchema::ServerUrl().empty()) {                                          \
      if (::corva::test::ServerSchema::Required())                                                   \
        FAIL() << "CI starts a PostgreSQL server for these tests (tools/test-postgres.sh)";          \
      GTEST_SKIP() << "no test server: run through ./run test, which starts one";                    \
    }                                                                                                \
  } while (false)
