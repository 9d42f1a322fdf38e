/*
 * Opens SQLite databases, runs SQL on them and turns the result codes checked here into
 * SqliteError. Connection owns the database handle; Statement keeps a plain copy of it to fetch
 * error text, so the connection must outlive its use. A statement goes through bind, step and
 * column reads, then reset before it is bound again. Transaction works through Connection::execute
 * and asks SQLite itself whether it is the outermost one.
 */
#include "sqlite.h"

namespace cellspot::celldb {

namespace {

// A path as SQLite's file: URI takes it: the characters that end or escape a path there
// are written as %XX.
std::string immutableUri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            constexpr std::string_view kHex = "0123456789ABCDEF";
            // The two hexadecimal digits are the byte's high and low halves: '#' is 0x23, so it
            // becomes "%23".
            const auto byte = static_cast<unsigned char>(c);
            uri += '%';
            uri += kHex[byte >> 4U];
            uri += kHex[byte & 0xFU];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

// Immutable needs SQLITE_OPEN_URI for its name to be read as a URI, since "?immutable=1" is a
// query parameter and not part of the file's name.
int openFlags(Connection::Mode mode) {
    switch (mode) {
        case Connection::Mode::ReadOnly:
            return SQLITE_OPEN_READONLY;
        case Connection::Mode::Immutable:
            return SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        case Connection::Mode::ReadWriteCreate:
            break;
    }
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
}

}  // namespace

Connection::Connection(const std::string& path, Mode mode) {
    sqlite3* db = nullptr;
    const std::string name = mode == Mode::Immutable ? immutableUri(path) : path;
    const int code =
        sqlite3_open_v2(name.c_str(), &db, openFlags(mode) | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can return a handle even when opening fails. Owning it before the check means that
    // the throw below still closes it.
    db_.reset(db);
    if (code != SQLITE_OK) {
        throw SqliteError("cannot open " + path + ": " +
                          (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
    }
    // Lets a statement wait up to 5000 ms for another connection's lock before it fails as busy.
    sqlite3_busy_timeout(db, 5000);
}

void Connection::execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is copied before SQLite's own buffer is freed, so the exception doesn't depend
        // on it.
        const std::string text = message != nullptr ? message : "unknown error";
        sqlite3_free(message);
        throw SqliteError(text);
    }
}

Statement::Statement(const Connection& connection, const char* sql) : db_(connection.handle()) {
    sqlite3_stmt* statement = nullptr;
    // The length -1 reads sql up to its terminating NUL, and the persistent flag tells SQLite that
    // the statement is likely to be kept and reused.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
        throw SqliteError(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    }
    statement_.reset(statement);
}

void Statement::check(int code) const {
    if (code != SQLITE_OK) {
        throw SqliteError(sqlite3_errmsg(db_));
    }
}

// Parameters count from 1, while result columns count from 0. SQLite refuses to bind while a
// statement is part-way through its rows, so reset() must come first.
Statement& Statement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_.get(), index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check(sqlite3_bind_double(statement_.get(), index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need only live until this call
    // returns. The explicit length means that it needs no terminating NUL.
    check(sqlite3_bind_text(statement_.get(), index, value.data(), static_cast<int>(value.size()),
                            SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bindNull(int index) {
    check(sqlite3_bind_null(statement_.get(), index));
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(statement_.get());
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    throw SqliteError(sqlite3_errmsg(db_));
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

// sqlite3_reset alone keeps the bound values. Clearing them makes a parameter that is not bound
// again NULL instead of left over from the last run.
void Statement::reset() {
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_.get(), column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(statement_.get(), column);
}

// NULL and an empty string both come back empty; isNull() tells them apart. The text ends at its
// first NUL byte, whereas blob() goes by the stored length.
std::string Statement::text(int column) const {
    const auto* data = sqlite3_column_text(statement_.get(), column);
    return data != nullptr ? std::string(reinterpret_cast<const char*>(data)) : std::string();
}

std::string Statement::blob(int column) const {
    const void* data = sqlite3_column_blob(statement_.get(), column);
    const int size = sqlite3_column_bytes(statement_.get(), column);
    return data != nullptr
               ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
               : std::string();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

namespace {

// One name serves every depth: ROLLBACK TO and RELEASE act on the latest of that name.
constexpr const char* kBeginNested = "SAVEPOINT nested_transaction";
constexpr const char* kCommitNested = "RELEASE nested_transaction";
// ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack. Without the RELEASE,
// an outer level's next command would act on this finished savepoint, as they share a name.
constexpr const char* kRollBackNested =
    "ROLLBACK TO nested_transaction; RELEASE nested_transaction";

}  // namespace

// Autocommit is off exactly while a transaction is open. The outermost one uses BEGIN IMMEDIATE to
// claim the write lock now, so that contention shows here and not at a later write.
Transaction::Transaction(Connection& connection)
    : connection_(connection), nested_(sqlite3_get_autocommit(connection.handle()) == 0) {
    connection_.execute(nested_ ? kBeginNested : "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (open_) {
        try {
            connection_.execute(nested_ ? kRollBackNested : "ROLLBACK");
        } catch (const SqliteError&) {
            // Nothing more to undo: SQLite already rolled back on the error.
        }
    }
}

// The flag is cleared only after SQLite accepts the commit; if execute() throws, the destructor
// still rolls back.
void Transaction::commit() {
    connection_.execute(nested_ ? kCommitNested : "COMMIT");
    open_ = false;
}

bool hasTable(const Connection& connection, std::string_view name) {
    Statement table(connection, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
    table.bind(1, name);
    return table.step();
}

}  // namespace cellspot::celldb
