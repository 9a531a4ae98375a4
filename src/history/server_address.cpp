#include "history/server_address.h"

#include <cctype>
#include <memory>
#include <vector>

#ifdef CORVA_HAVE_POSTGRES
#include <libpq-fe.h>
#endif

namespace corva::history {

namespace {

// The scheme of a server URL ("postgresql://", "postgres://"), or empty.
std::string UrlScheme(const std::string& text) {
  for (const char* scheme : {"postgresql://", "postgres://"}) {
    if (text.rfind(scheme, 0) == 0) return scheme;
  }
  return {};
}

std::string ShownUnreadable(const std::string& address) {
  const std::string scheme = UrlScheme(address);
  return scheme.empty() ? "(a server address libpq cannot read)" : scheme + "(an address libpq cannot read)";
}

#ifdef CORVA_HAVE_POSTGRES

// libpq takes a URL's user part up to its first '@' (or '/'): an '@' after that one, before the
// query, means a user name or password with an '@' or '/' of its own, which libpq would read as
// a host or database made of the rest of the password. Such a URL is not used, nor shown.
bool UrlAmbiguous(const std::string& url) {
  const std::string scheme = UrlScheme(url);
  if (scheme.empty()) return false;
  const std::string rest = url.substr(scheme.size(), url.find('?') == std::string::npos ? std::string::npos
                                                                                       : url.find('?') - scheme.size());
  const size_t end = rest.find_first_of("@/");
  const size_t after = end != std::string::npos && rest[end] == '@' ? end + 1 : 0;
  return rest.find('@', after) != std::string::npos;
}

struct Parsed {
  struct Free {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
  };
  std::unique_ptr<PQconninfoOption, Free> options;
  std::string why;  // libpq's reason when it cannot read the text
};

Parsed Parse(const std::string& address) {
  Parsed parsed;
  char* error = nullptr;
  parsed.options.reset(PQconninfoParse(address.c_str(), &error));
  if (error) {
    parsed.why = error;
    PQfreemem(error);
  }
  return parsed;
}

// libpq marks the options it never shows (the password, the key's passphrase) with '*'.
bool Secret(const PQconninfoOption& option) { return option.dispchar && option.dispchar[0] == '*'; }

bool Given(const PQconninfoOption& option) { return option.val && *option.val; }

std::string Encoded(const std::string& text, const char* keep) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string(keep).find(static_cast<char>(c)) != std::string::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    parts.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return parts;
    from = comma + 1;
  }
}

std::string Quoted(const std::string& value) {
  if (!value.empty() && value.find_first_of(" \t\n\r'\\") == std::string::npos) return value;
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string ShownAsUrl(const std::string& scheme, const PQconninfoOption* options) {
  std::string user, hosts, ports, dbname, query;
  bool secret = false;
  for (const PQconninfoOption* o = options; o->keyword; ++o) {
    if (!Given(*o)) continue;
    const std::string key = o->keyword;
    if (Secret(*o)) {
      secret = true;
    } else if (key == "user") {
      user = o->val;
    } else if (key == "host") {
      hosts = o->val;
    } else if (key == "port") {
      ports = o->val;
    } else if (key == "dbname") {
      dbname = o->val;
    } else {
      query += std::string(query.empty() ? "?" : "&") + key + "=" + Encoded(o->val, "-._~");
    }
  }
  std::string out = scheme;
  if (!user.empty() || secret) out += Encoded(user, "-._~") + (secret ? ":***" : "") + "@";
  const std::vector<std::string> hostList = hosts.empty() ? std::vector<std::string>{} : Split(hosts);
  const std::vector<std::string> portList = ports.empty() ? std::vector<std::string>{} : Split(ports);
  const bool paired =
      !hostList.empty() && !portList.empty() && (portList.size() == hostList.size() || portList.size() == 1);
  for (size_t i = 0; i < hostList.size(); ++i) {
    const std::string& host = hostList[i];
    if (i) out += ',';
    out += host.find(':') != std::string::npos ? "[" + host + "]" : Encoded(host, "-._~");
    const std::string port = paired ? portList[portList.size() == 1 ? 0 : i] : std::string();
    if (!port.empty()) out += ":" + Encoded(port, "");
  }
  if (!paired && !portList.empty()) {
    query += std::string(query.empty() ? "?" : "&") + "port=" + Encoded(ports, ",");
  }
  if (!dbname.empty()) out += "/" + Encoded(dbname, "-._~");
  return out + query;
}

std::string ShownAsWords(const PQconninfoOption* options) {
  std::string out;
  for (const PQconninfoOption* o = options; o->keyword; ++o) {
    if (!Given(*o)) continue;
    if (!out.empty()) out += ' ';
    out += std::string(o->keyword) + "=" + (Secret(*o) ? std::string("***") : Quoted(o->val));
  }
  return out;
}

#endif  // CORVA_HAVE_POSTGRES

}  // namespace

#ifdef CORVA_HAVE_POSTGRES

bool IsServerAddress(const std::string& text) {
  if (!UrlScheme(text).empty()) return true;
  if (text.find('=') == std::string::npos) return false;
  const Parsed parsed = Parse(text);
  if (!parsed.options) return false;
  for (const PQconninfoOption* o = parsed.options.get(); o->keyword; ++o) {
    if (Given(*o)) return true;
  }
  return false;
}

std::string MaskedUrl(const std::string& address) {
  if (!IsServerAddress(address)) return address;  // a file's path
  const Parsed parsed = Parse(address);
  if (!parsed.options || UrlAmbiguous(address)) return ShownUnreadable(address);
  const std::string scheme = UrlScheme(address);
  return scheme.empty() ? ShownAsWords(parsed.options.get()) : ShownAsUrl(scheme, parsed.options.get());
}

bool ServerAddressHasPassword(const std::string& address) {
  if (UrlAmbiguous(address)) return true;
  const Parsed parsed = Parse(address);
  if (!parsed.options) return false;
  for (const PQconninfoOption* o = parsed.options.get(); o->keyword; ++o) {
    if (Secret(*o) && Given(*o)) return true;
  }
  return false;
}

bool ServerAddressReadable(const std::string& address, std::string* why) {
  if (UrlAmbiguous(address)) {
    if (why) *why = "the address has an '@' libpq would read as a host's: write an '@' or '/' of the user name "
                    "or password as %40 or %2F";
    return false;
  }
  const Parsed parsed = Parse(address);
  if (parsed.options) return true;
  if (why) {
    std::string reason;
    bool quoted = false;
    for (char c : parsed.why) {
      if (c == '"') {
        reason += quoted ? "\"" : "\"...";
        quoted = !quoted;
      } else if (!quoted) {
        reason += c == '\n' ? ' ' : c;
      }
    }
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    *why = "libpq cannot read the address: " + (reason.empty() ? std::string("out of memory") : reason);
  }
  return false;
}

#else  // a build without libpq: the address is recognised and never shown, and nothing reads it

bool IsServerAddress(const std::string& text) {
  if (!UrlScheme(text).empty()) return true;
  size_t at = 0;
  while (at < text.size() && (std::islower(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
  while (at < text.size() && text[at] == ' ') ++at;
  return at > 0 && at < text.size() && text[at] == '=' && text.find_first_of("/\\") == std::string::npos;
}

std::string MaskedUrl(const std::string& address) {
  return IsServerAddress(address) ? ShownUnreadable(address) : address;
}

bool ServerAddressHasPassword(const std::string&) { return false; }

bool ServerAddressReadable(const std::string&, std::string* why) {
  if (why) *why = "this build has no history server support";
  return false;
}

#endif

}  // namespace corva::history
