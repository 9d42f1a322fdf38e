/*
 * Appends import records to the updates table and reads them back, either all of one provider's or
 * just the newest. The insert and both selects share one column list, which ties the bind order
 * and recordAt to it. The readers treat an absent table as no records, while recordUpdate needs
 * the table to exist.
 */
#include "update_record.h"

namespace cellspot::celldb {
namespace {

// The order matters: recordAt reads these by position from 0 and recordUpdate binds them by
// position from 1. A new column must be added in all three places.
constexpr const char* kColumns =
    "provider, kind, file, mccs, data_day, rows_read, rows_kept, imported_at";

// The statement must be standing on a row, after a step() that returned true.
UpdateRecord recordAt(const Statement& row) {
    return {row.text(0),
            row.text(1),
            row.text(2),
            row.text(3),
            row.text(4),
            static_cast<std::uint64_t>(row.integer(5)),
            static_cast<std::uint64_t>(row.integer(6)),
            row.integer(7)};
}

}  // namespace

void recordUpdate(Connection& connection, const UpdateRecord& record) {
    // The joined string is a temporary that lives until the end of this declaration, long enough
    // for SQLite to compile it.
    Statement insert(connection, (std::string("INSERT INTO updates (") + kColumns +
                                  ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
                                     .c_str());
    insert.bind(1, std::string_view(record.provider)).bind(2, std::string_view(record.kind));
    insert.bind(3, std::string_view(record.file)).bind(4, std::string_view(record.mccs));
    insert.bind(5, std::string_view(record.dataDay));
    insert.bind(6, static_cast<std::int64_t>(record.rowsRead));
    insert.bind(7, static_cast<std::int64_t>(record.rowsKept)).bind(8, record.importedAt);
    insert.run();
}

std::vector<UpdateRecord> updatesOf(const Connection& connection, const std::string& provider) {
    std::vector<UpdateRecord> records;
    if (!hasTable(connection, "updates")) {
        return records;
    }
    Statement select(connection, (std::string("SELECT ") + kColumns +
                                  " FROM updates WHERE provider = ?1 ORDER BY id")
                                     .c_str());
    select.bind(1, std::string_view(provider));
    while (select.step()) {
        records.push_back(recordAt(select));
    }
    return records;
}

std::optional<UpdateRecord> lastUpdate(const Connection& connection) {
    if (!hasTable(connection, "updates")) {
        return std::nullopt;
    }
    // The highest id counts as the latest, whatever imported_at says.
    Statement select(
        connection,
        (std::string("SELECT ") + kColumns + " FROM updates ORDER BY id DESC LIMIT 1").c_str());
    // The table can exist without rows, which also means that there is no last update.
    if (!select.step()) {
        return std::nullopt;
    }
    return recordAt(select);
}

}  // namespace cellspot::celldb
