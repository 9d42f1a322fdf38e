#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A thin RAII layer over SQLite: a connection, prepared statements and a transaction
// that rolls back unless committed. Errors throw SqliteError with SQLite's message.
namespace cellspot::celldb {

class SqliteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Connection {
  public:
    // Immutable: a read-only file that no one writes while it is open (a replica that this
    // user may not write, in a folder it may not write): read without locks or a -shm file.
    enum class Mode { ReadOnly, Immutable, ReadWriteCreate };

    Connection(const std::string& path, Mode mode);

    void execute(const char* sql);
    [[nodiscard]] sqlite3* handle() const { return db_.get(); }
    [[nodiscard]] std::int64_t changes() const { return sqlite3_changes64(db_.get()); }

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

class Statement {
  public:
    Statement(const Connection& connection, const char* sql);

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bindNull(int index);

    // Steps once: true while a row is available.
    bool step();
    // Steps to the end, for statements that return no rows.
    void run();
    void reset();

    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] std::string text(int column) const;
    [[nodiscard]] std::string blob(int column) const;
    [[nodiscard]] bool isNull(int column) const;

  private:
    void check(int code) const;

    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// Whether the connection's database has a table of that name.
[[nodiscard]] bool hasTable(const Connection& connection, std::string_view name);

// BEGIN on construction; ROLLBACK on destruction unless commit() was called. Inside a
// transaction already open on the connection it is a savepoint of it: commit() keeps its
// changes for the outer one to commit or roll back, and destruction undoes only its own.
class Transaction {
  public:
    explicit Transaction(Connection& connection);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction(Transaction&&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    void commit();

  private:
    Connection& connection_;
    bool nested_ = false;
    bool open_ = true;
};

}  // namespace cellspot::celldb
