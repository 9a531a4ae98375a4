#include "history/history_store.h"

#include <cctype>
#include <cstdio>

namespace corva::history {

namespace {

bool Digits(const std::string& text, size_t at, size_t count) {
  if (at + count > text.size()) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

int Number(const std::string& text, size_t at, size_t count) { return std::stoi(text.substr(at, count)); }

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

std::string Placeholder(Dialect dialect, size_t index) {
  return (dialect == Dialect::Sqlite ? "?" : "$") + std::to_string(index);
}

std::string ColumnList() {
  std::string list;
  for (const std::string& name : ColumnNames()) {
    if (!list.empty()) list += ", ";
    list += name == "operator" ? "\"operator\"" : name;
  }
  return list;
}

}  // namespace

std::optional<std::string> TimeBound(const std::string& text, bool until) {
  // YYYY-MM-DD
  if (text.size() < 10 || !Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) || text[7] != '-' ||
      !Digits(text, 8, 2)) {
    return std::nullopt;
  }
  int year = Number(text, 0, 4), month = Number(text, 5, 2), day = Number(text, 8, 2);
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) return std::nullopt;
  char out[64];
  if (text.size() == 10) {
    if (until && year == 9999 && month == 12 && day == 31) return std::string("9999-12-31T24:00:00.000Z");
    if (until) {
      if (++day > DaysIn(year, month)) {
        day = 1;
        if (++month > 12) {
          month = 1;
          ++year;
        }
      }
    }
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT00:00:00.000Z", year, month, day);
    return std::string(out);
  }
  // THH:MM[:SS[.mmm]][Z]
  std::string rest = text.substr(10);
  if (!rest.empty() && rest.back() == 'Z') rest.pop_back();
  if (rest.size() < 6 || (rest[0] != 'T' && rest[0] != ' ') || !Digits(rest, 1, 2) || rest[3] != ':' ||
      !Digits(rest, 4, 2)) {
    return std::nullopt;
  }
  int hour = Number(rest, 1, 2), minute = Number(rest, 4, 2), second = 0, milli = 0;
  size_t at = 6;
  if (at < rest.size()) {
    if (rest[at] != ':' || !Digits(rest, at + 1, 2)) return std::nullopt;
    second = Number(rest, at + 1, 2);
    at += 3;
    if (at < rest.size()) {
      if (rest[at] != '.' || !Digits(rest, at + 1, 3) || at + 4 != rest.size()) return std::nullopt;
      milli = Number(rest, at + 1, 3);
    }
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hour, minute, second,
                milli);
  return std::string(out);
}

namespace {

// The conditions of `filter` (and `before`, when given) as " WHERE ...", the values bound.
std::optional<Query> Where(const RunFilter& filter, const std::optional<std::string>& before, Dialect dialect,
                           std::string* why) {
  Query query;
  std::string& where = query.sql;
  auto add = [&](const std::string& condition, const std::string& value) {
    query.params.push_back(value);
    where += where.empty() ? " WHERE " : " AND ";
    where += condition + Placeholder(dialect, query.params.size());
  };
  auto bound = [&](const char* option, const std::string& text, bool until) -> std::optional<std::string> {
    auto value = TimeBound(text, until);
    if (!value && why) *why = std::string(option) + ": not a date (YYYY-MM-DD) or a time (YYYY-MM-DDThh:mm:ss): " + text;
    return value;
  };
  if (filter.imei) add("imei = ", *filter.imei);
  if (filter.port) add("port = ", *filter.port);
  if (filter.outcome) add("outcome = ", std::to_string(*filter.outcome));
  if (!filter.stations.empty()) {
    std::string any;
    for (const std::string& station : filter.stations) {
      query.params.push_back(station);
      any += (any.empty() ? "" : ", ") + Placeholder(dialect, query.params.size());
    }
    where += (where.empty() ? " WHERE " : " AND ") + std::string("station IN (") + any + ")";
  }
  if (filter.since) {
    auto value = bound("--since", *filter.since, false);
    if (!value) return std::nullopt;
    add("started >= ", *value);
  }
  if (filter.until) {
    auto value = bound("--until", *filter.until, true);
    if (!value) return std::nullopt;
    add("started < ", *value);
  }
  if (before) {
    auto value = bound("--before", *before, false);
    if (!value) return std::nullopt;
    add("started < ", *value);
  }
  return query;
}

std::string Limit(const RunFilter& filter) {
  return filter.limit ? " LIMIT " + std::to_string(*filter.limit > 0 ? *filter.limit : 0) : std::string();
}

}  // namespace

std::optional<Query> RunsQuery(const RunFilter& filter, Dialect dialect, std::string* why) {
  auto query = Where(filter, std::nullopt, dialect, why);
  if (!query) return std::nullopt;
  query->sql = "SELECT " + ColumnList() + " FROM runs" + query->sql + " ORDER BY started DESC, run_id DESC" +
               Limit(filter);
  return query;
}

std::optional<Query> DocksQuery(const RunFilter& filter, const std::optional<std::string>& notStack, Dialect dialect,
                                std::string* why) {
  auto query = Where(filter, std::nullopt, dialect, why);
  if (!query) return std::nullopt;
  const std::string stackNow =
      "CASE WHEN exit_class = 0 AND stack_after IS NOT NULL THEN stack_after ELSE stack_before END";
  const std::string runs = query->sql.empty() ? " WHERE" : query->sql + " AND";
  const std::string inner = "SELECT " + ColumnList() + ", " + stackNow +
                            " AS stack_now, ROW_NUMBER() OVER (PARTITION BY imei ORDER BY started DESC, run_id DESC)"
                            " AS newest FROM runs" + runs + " imei IS NOT NULL AND imei <> ''";
  std::string where = " WHERE newest = 1";
  if (notStack) {
    query->params.push_back(*notStack);
    where += " AND (stack_now IS NULL OR stack_now <> " + Placeholder(dialect, query->params.size()) + ")";
  }
  query->sql = "SELECT " + ColumnList() + " FROM (" + inner + ") AS latest" + where + " ORDER BY imei" + Limit(filter);
  return query;
}

std::optional<Query> PruneWhere(const RunFilter& filter, const std::string& before, Dialect dialect, std::string* why) {
  return Where(filter, before, dialect, why);
}

std::string UpsertSql(Dialect dialect) {
  const std::vector<std::string>& names = ColumnNames();
  std::string values, updates;
  for (size_t i = 0; i < names.size(); ++i) {
    values += (i ? ", " : "") + Placeholder(dialect, i + 1);
    if (names[i] == "run_id") continue;
    const std::string name = names[i] == "operator" ? "\"operator\"" : names[i];
    updates += std::string(updates.empty() ? "" : ", ") + name + " = excluded." + name;
  }
  values += ", " + Placeholder(dialect, names.size() + 1);
  updates += ", revision = excluded.revision";
  return "INSERT INTO runs (" + ColumnList() + ", revision) VALUES (" + values +
         ") ON CONFLICT (run_id) DO UPDATE SET " + updates + " WHERE runs.revision < excluded.revision";
}

std::optional<std::string> StackNow(const RunRecord& record) {
  if (record.exitClass && *record.exitClass == 0 && record.stackAfter) return record.stackAfter;
  return record.stackBefore;
}

}  // namespace corva::history
