#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "celldb/cell_database.h"
#include "celltiles/cell_points.h"
#include "service/answer_cache.h"
#include "service/database_watch.h"
#include "web/http_message.h"

// The cell layer's tiles at /cells/{z}/{x}/{y}.mvt (filters in the query, see
// celltiles/cell_filter.h), kept per database generation like the pages, so a tile asked for
// again is a copy of a pointer. Every cell's point is read into memory once for each content
// of the database file (when the tower map is first opened, or by the first tile made after
// the file changed; tiles made meanwhile wait for it), so no far tile reads millions of rows.
// Without a database file the tiles show the bundled sample.
namespace cellspot::service {

inline constexpr std::string_view kCellTilesPrefix = "/cells/";

class CellLayer {
  public:
    // loops: the server's event loops, each reading kept tiles through a front of its own.
    CellLayer(std::string databasePath, int gnbBits, std::size_t loops = 0);

    // Starts reading the points on a thread of its own, below the priority of the threads
    // that answer, so the first tiles asked for find them read or under way. Only the first
    // call starts it: the tower map's page calls it, so a service whose tower map is never
    // opened (the window's) never holds every cell's point.
    void prepare();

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
    struct ContentPoints {
        std::uint64_t content = 0;  // the file's, as the watch saw it
        std::shared_future<SharedPoints> points;
    };

    [[nodiscard]] Connection borrow(std::uint64_t generation);
    void giveBack(Connection connection);
    // The points of the file as it is, read on this thread by the first to ask.
    [[nodiscard]] SharedPoints pointsOf(const celldb::CellDatabase& database);

    std::string databasePath_;
    int gnbBits_;
    AnswerCache tiles_;
    std::mutex mutex_;
    std::vector<Connection> idle_;
    std::mutex pointsMutex_;
    DatabaseWatch watch_;
    std::optional<ContentPoints> points_;
    std::once_flag prepareOnce_;
    std::jthread preparing_;  // last: joined before the members it reads go
};

}  // namespace cellspot::service
