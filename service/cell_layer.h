#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "celldb/cell_database.h"
#include "celltiles/cell_points.h"
#include "service/answer_cache.h"
#include "web/http_message.h"

// The cell layer's tiles at /cells/{z}/{x}/{y}.mvt (filters in the query, see
// celltiles/cell_filter.h), kept per database generation like the pages, so a tile asked for
// again is a copy of a pointer. Every cell's point is read into memory once a generation (by
// the first tile asked for; tiles asked for meanwhile wait for it), so no far tile reads
// millions of rows. Without a database file the tiles show the bundled sample.
namespace cellspot::service {

inline constexpr std::string_view kCellTilesPrefix = "/cells/";

class CellLayer {
  public:
    // loops: the server's event loops, each reading kept tiles through a front of its own.
    CellLayer(std::string databasePath, int gnbBits, std::size_t loops = 0);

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
    using SharedPoints = std::shared_ptr<const celltiles::CellPoints>;
    struct GenerationPoints {
        std::uint64_t generation = 0;
        std::shared_future<SharedPoints> points;
    };

    [[nodiscard]] Connection borrow(std::uint64_t generation);
    void giveBack(Connection connection);
    // The generation's points, read on this thread by the first to ask.
    [[nodiscard]] SharedPoints pointsOf(std::uint64_t generation,
                                        const celldb::CellDatabase& database);

    std::string databasePath_;
    int gnbBits_;
    AnswerCache tiles_;
    std::mutex mutex_;
    std::vector<Connection> idle_;
    std::mutex pointsMutex_;
    std::optional<GenerationPoints> points_;
};

}  // namespace cellspot::service
