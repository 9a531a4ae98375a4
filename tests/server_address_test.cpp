// The history server's address: what is a server and what is a file, and the form every message
// shows, built from libpq's own reading of the address so that no password slips through a
// syntax a hand-made parser misses.
#include <gtest/gtest.h>

#include "history/postgres_history.h"
#include "history/server_address.h"

namespace corva::history {
namespace {

TEST(ServerAddress, PasswordsAreMasked) {
  struct Case {
    const char* address;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://corva:s3cret@db.example:5432/history", "postgresql://corva:***@db.example:5432/history"},
      {"postgresql://corva@db/history", "postgresql://corva@db/history"},
      {"postgres://corva:s3cret@db/history", "postgres://corva:***@db/history"},
      // libpq takes the password up to the first '@': the rest would be a host made of it.
      {"postgresql://corva:p@ss@db/history", "postgresql://(an address libpq cannot read)"},
      {"postgresql://corva:pa/ss@db/history", "postgresql://(an address libpq cannot read)"},
      // '#' and '?' are a password's own characters to libpq.
      {"postgresql://hashpw:pa#ss@db.example:5432/corva", "postgresql://hashpw:***@db.example:5432/corva"},
      {"postgresql://corva:pa?ss@db/history", "postgresql://corva:***@db/history"},
      {"postgresql://corva:pa%40ss@db/history", "postgresql://corva:***@db/history"},
      {"postgresql://db/history?user=corva&password=s3cret&sslmode=disable",
       "postgresql://corva:***@db/history?sslmode=disable"},
      {"postgresql://db/history?sslpassword=k3ypass&sslmode=require", "postgresql://:***@db/history?sslmode=require"},
      {"postgresql://u:s3cret@[::1]:5432,h2:5433/db", "postgresql://u:***@[::1]:5432,h2:5433/db"},
      {"postgresql:///db?host=/var/run/postgresql", "postgresql://%2Fvar%2Frun%2Fpostgresql/db"},
      {"postgresql://u@a,b:5432/db", "postgresql://u@a,b:5432/db"},
      {"host=a,b port=5432", "host=a,b port=5432"},
      // libpq cannot read these; what it would say quotes the password.
      {"postgresql://u:pa%zz@h/db", "postgresql://(an address libpq cannot read)"},
      // key=value words, spaced or quoted: libpq's order, the password never.
      {"host=db user=corva password=s3cret dbname=history", "user=corva password=*** dbname=history host=db"},
      {"host=db password = s3cret dbname=history", "password=*** dbname=history host=db"},
      {"password='s3 cr\\'et' host=db", "password=*** host=db"},
      {"host=db application_name='bench 3'", "host=db application_name='bench 3'"},
      {"/home/kim/history.sqlite3", "/home/kim/history.sqlite3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskedUrl(c.address), c.shown) << c.address;
    for (const char* secret : {"s3cret", "s3 cr", "pa#ss", "pa?ss", "k3ypass", "pa%zz", "pa/ss"}) {
      EXPECT_EQ(MaskedUrl(c.address).find(secret), std::string::npos) << c.address;
    }
  }
}

TEST(ServerAddress, AServerIsAUrlOrWordsLibpqReadsAndAnyOtherTextIsAFile) {
  struct Case {
    const char* text;
    bool server;
  };
  const Case cases[] = {
      {"postgresql://corva@db/history", true},
      {"postgres://db", true},
      {"postgresql://corva:pa%zz@db/x", true},  // mistyped, still meant for a server
      {"host=db dbname=history", true},
      {"dbname=history", true},
      {"service=corva", true},
      {"/srv/host=db/history.sqlite3", false},
      {"/home/kim/dbname=old/history.sqlite3", false},
      {"C:\\Users\\kim\\host=a\\h.sqlite3", false},
      {"history.sqlite3", false},
      {"./host=db", false},
      {"", false},
      {"host=db bogus=1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsServerAddress(c.text), c.server) << c.text;
}

TEST(ServerAddress, ReasonsForAnUnreadableAddressLeaveItsPiecesOut) {
  struct Case {
    const char* address;
    const char* reason;
  };
  const Case cases[] = {
      {"postgresql://u:pa%zz@h/db", "libpq cannot read the address: invalid percent-encoded token: \"...\""},
      {"postgresql://u:p@ss@h/db", "write an '@' or '/' of the user name or password as %40 or %2F"},
      {"postgresql://[::1/db?password=s3cret", "libpq cannot read the address: "},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ServerAddressReadable(c.address, &why)) << c.address;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.address << ": " << why;
    for (const char* secret : {"pa%zz", "ss@h", "s3cret"}) EXPECT_EQ(why.find(secret), std::string::npos) << why;
  }
  std::string why;
  EXPECT_TRUE(ServerAddressReadable("postgresql://corva:pa#ss@db/history", &why)) << why;
}

// An address libpq cannot read never reaches it: it is named as unusable, its secret left out.
TEST(ServerAddress, AnUnreadableAddressIsUnusableNotUnreachable) {
  for (const char* address : {"postgresql://corva:p@ss@db/history", "postgresql://corva:pa%zz@db/history"}) {
    std::string why;
    ServerTrouble trouble = ServerTrouble::None;
    EXPECT_FALSE(PostgresHistory::Open(address, ServerDeadlines{}, &why, &trouble)) << address;
    EXPECT_EQ(trouble, ServerTrouble::Unreadable) << address;
    EXPECT_EQ(why.rfind("postgresql://(an address libpq cannot read) cannot be used: ", 0), 0u) << why;
    for (const char* secret : {"ss@db", "pa%zz"}) EXPECT_EQ(why.find(secret), std::string::npos) << why;
  }
}

TEST(ServerAddress, ALoginRefusedByTheServerIsToldFromOneLostOnTheWay) {
  struct Case {
    const char* message;
    bool refused;
  };
  const Case cases[] = {
      {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for user "
       "\"corva\"",
       true},
      {"connection to server at \"db\", port 5432 failed: FATAL:  database \"corva\" does not exist", true},
      {"connection to server at \"db\", port 5432 failed: FATAL:  Passwort-Authentifizierung für Benutzer "
       "»corva« fehlgeschlagen",
       true},
      {"connection to server at \"127.0.0.1\", port 5432 failed: server closed the connection unexpectedly\n"
       "\tThis probably means the server terminated abnormally\n",
       false},
      {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the server running on that "
       "host and accepting TCP/IP connections?\n",
       false},
      {"could not translate host name \"db.example\" to address: Name or service not known", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LoginRefusedByServer(c.message), c.refused) << c.message;
}

TEST(ServerAddress, APasswordInTheAddressIsKnown) {
  EXPECT_TRUE(ServerAddressHasPassword("postgresql://corva:s3cret@db/history"));
  EXPECT_TRUE(ServerAddressHasPassword("host=db password='x y'"));
  EXPECT_TRUE(ServerAddressHasPassword("postgresql://db/h?password=x"));
  EXPECT_FALSE(ServerAddressHasPassword("postgresql://corva@db/history"));
  EXPECT_FALSE(ServerAddressHasPassword("service=corva"));
}

}  // namespace
}  // namespace corva::history
