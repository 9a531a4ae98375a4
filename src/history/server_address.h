// The history server's address as the user gives it (a postgresql:// URL or a libpq key=value
// text) and as the program shows it. Both are read by libpq's own parser, so that what is shown
// is what libpq uses, and a secret (the password, the TLS key's passphrase) is never shown,
// whatever the address's syntax: a URL's user part or query, key=value words spaced or quoted.
#pragma once

#include <string>

namespace corva::history {

// A server rather than a file: a postgresql:// or postgres:// URL (read or not: a malformed one
// is a server's address the user mistyped, never a file's name), or a key=value text libpq
// reads. A path with "host=" or "dbname=" in it is a file.
bool IsServerAddress(const std::string& text);

// The address without its secrets, in the syntax it was given in: "postgresql://kim:***@db:5432/
// corva" for a URL, "password=*** dbname=corva host=db" for key=value words (libpq's order). An
// address libpq cannot read (or would misread: an '@' of the password not written %40) shows
// only its scheme; a file's path is returned as it is.
std::string MaskedUrl(const std::string& address);

// The address carries a password (or another secret libpq hides).
bool ServerAddressHasPassword(const std::string& address);

// Whether libpq can read the address; false with libpq's reason in `why`, every quoted piece of
// the address in it left out (libpq quotes the text it cannot read, password and all).
bool ServerAddressReadable(const std::string& address, std::string* why);

}  // namespace corva::history
