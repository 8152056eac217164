/*
 * Wraps SQLite's C handles in owners whose destructors close the connection, finalize the
 * statement or roll back an uncommitted transaction. Statements and transactions hold a reference
 * to their connection, so it must outlive them. A statement is bound, then stepped, and its
 * columns are read while step() returns true. Failures to execute, prepare, bind or step go
 * through Connection::fail, which appends the handle's latest SQLite message.
 */
#include "sqlite_connection.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "catalogue_error.h"

namespace zarn::catalogue {
namespace {

// Long enough for another run's commit of a batch of day files.
constexpr int kBusyMilliseconds = 30000;

}  // namespace

Connection::Connection(const std::string& path) : path_(path) {
  const int result = sqlite3_open_v2(
      path.c_str(), &db_,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_EXRESCODE,
      nullptr);
  if (result != SQLITE_OK) {
    // Copied before the close, since the message belongs to the handle. The close is made here
    // because a constructor that throws gets no destructor call.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
    sqlite3_close(db_);
    db_ = nullptr;
    throw CatalogueError(path_, "cannot open the catalogue: " + message);
  }
  sqlite3_busy_timeout(db_, kBusyMilliseconds);
}

Connection::~Connection() {
  sqlite3_close(db_);
}

void Connection::execute(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail("cannot update the catalogue");
  }
}

void Connection::fail(const std::string& doing) const {
  throw CatalogueError(path_, doing + ": " + sqlite3_errmsg(db_));
}

Statement::Statement(Connection& connection, const char* sql) : connection_(connection) {
  if (sqlite3_prepare_v2(connection.handle(), sql, -1, &statement_, nullptr) != SQLITE_OK) {
    connection_.fail("cannot read the catalogue");
  }
}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
    connection_.fail("cannot update the catalogue");
  }
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (std::isnan(value)) {
    return bindNull(index);
  }
  if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK) {
    connection_.fail("cannot update the catalogue");
  }
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string may be a temporary.
  if (sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    connection_.fail("cannot update the catalogue");
  }
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) {
    connection_.fail("cannot update the catalogue");
  }
  return *this;
}

bool Statement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) {
    return true;
  }
  if (result == SQLITE_DONE) {
    return false;
  }
  connection_.fail("cannot use the catalogue");
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

// Drops the bindings too: a parameter not bound again is NULL in the next execution.
void Statement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

double Statement::real(int column) const {
  return isNull(column) ? std::numeric_limits<double>::quiet_NaN()
                        : sqlite3_column_double(statement_, column);
}

std::string Statement::text(int column) const {
  // The text call comes first because it may convert the value; the byte count is then that of the
  // converted text.
  const unsigned char* text = sqlite3_column_text(statement_, column);
  const int bytes = sqlite3_column_bytes(statement_, column);
  return text != nullptr
             ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes))
             : std::string();
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

SqlTransaction::SqlTransaction(Connection& connection) : connection_(connection) {
  // Takes the write lock now, so the wait for another writer falls here and not at the first
  // write.
  connection_.execute("BEGIN IMMEDIATE");
}

SqlTransaction::~SqlTransaction() {
  if (open_) {
    // Calls SQLite directly, as execute() could throw out of a destructor.
    sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void SqlTransaction::commit() {
  connection_.execute("COMMIT");
  // Reached only when COMMIT succeeded; if it throws, the destructor still rolls back.
  open_ = false;
}

}  // namespace zarn::catalogue
