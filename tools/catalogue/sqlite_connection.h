// A connection to an SQLite database file and its prepared statements, each failure a
// CatalogueError naming the file. Inside the catalogue only: callers see records, not SQL.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace zarn::catalogue {

class Connection {
 public:
  // Opens (and creates) the file, with a busy timeout so that another process's write
  // makes this one wait instead of fail.
  explicit Connection(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& path() const { return path_; }
  sqlite3* handle() const { return db_; }

  // Runs statements that return no rows.
  void execute(const std::string& sql);
  [[noreturn]] void fail(const std::string& doing) const;

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Connection& connection, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1. A NaN is stored as NULL (SQLite's own rule) and NULL reads
  // back as NaN, so a header's NaN survives the round trip.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, const std::string& value);
  Statement& bindNull(int index);

  // True while a row is there to read.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  void reset();

  // Columns count from 0.
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

 private:
  Connection& connection_;
  sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE on construction, ROLLBACK on destruction unless committed: what a
// process leaves uncommitted, killed or not, is as if never written.
class SqlTransaction {
 public:
  explicit SqlTransaction(Connection& connection);
  ~SqlTransaction();
  SqlTransaction(const SqlTransaction&) = delete;
  SqlTransaction& operator=(const SqlTransaction&) = delete;
  void commit();
  bool isOpen() const { return open_; }

 private:
  Connection& connection_;
  bool open_ = true;
};

}  // namespace zarn::catalogue
