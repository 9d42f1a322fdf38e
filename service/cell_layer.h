#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "celldb/cell_database.h"
#include "service/answer_cache.h"
#include "web/http_message.h"

// The cell layer's tiles at /cells/{z}/{x}/{y}.mvt (filters in the query, see
// celltiles/cell_filter.h), kept per database generation like the pages, so a tile asked for
// again is a copy of a pointer. Without a database file the tiles show the bundled sample.
namespace cellspot::service {

inline constexpr std::string_view kCellTilesPrefix = "/cells/";

class CellLayer {
  public:
    CellLayer(std::string databasePath, int gnbBits);

    // The tile kept for the request's text in this generation; nullptr when there is none.
    [[nodiscard]] web::SharedResponse kept(const web::HttpRequest& request,
                                           std::uint64_t generation);
    // Makes the tile (and keeps it); 400 for an address or filter it cannot read, naming what
    // was wrong. Throws when the database cannot be read.
    [[nodiscard]] web::HttpResponse answer(const web::HttpRequest& request,
                                           std::uint64_t generation);

  private:
    struct Connection {
        std::unique_ptr<celldb::CellDatabase> database;
        std::uint64_t generation = 0;
    };
    [[nodiscard]] Connection borrow(std::uint64_t generation);
    void giveBack(Connection connection);

    std::string databasePath_;
    int gnbBits_;
    AnswerCache tiles_{64UL << 20};
    std::mutex mutex_;
    std::vector<Connection> idle_;
};

}  // namespace cellspot::service
