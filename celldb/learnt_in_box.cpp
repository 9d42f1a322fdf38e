/*
 * Finds the learnt cells in a box that have no row in cells. The constructor prepares one query if
 * the table exists, and each call binds, steps and resets it.
 */
#include "learnt_in_box.h"

#include <cmath>
#include <cstdint>

namespace cellspot::celldb {
namespace {

constexpr std::int64_t kMsPerSecond = 1000;

}  // namespace

LearntInBox::LearntInBox(const Connection& connection) {
    if (!hasTable(connection, "learnt_cells")) {
        return;
    }
    // With west 170 and east -170, ?3 exceeds ?4, so the ELSE branch takes lon 175 and -175 but
    // not 0.
    inBox_.emplace(connection,
                   "SELECT mcc, mnc, area, cell, radio, lat, lon, range, observations, first_ms, "
                   "last_ms FROM learnt_cells l WHERE lat BETWEEN ?1 AND ?2 AND (CASE WHEN ?3 <= "
                   "?4 THEN lon BETWEEN ?3 AND ?4 ELSE lon >= ?3 OR lon <= ?4 END) AND NOT EXISTS "
                   "(SELECT 1 FROM cells c WHERE c.mcc = l.mcc AND c.mnc = l.mnc AND c.area = "
                   "l.area AND c.cell = l.cell AND c.radio = l.radio)");
}

std::vector<CellRow> LearntInBox::cells(const LatLonBox& box) {
    std::vector<CellRow> found;
    if (!inBox_) {
        return found;
    }
    Statement& learnt = *inBox_;
    learnt.bind(1, box.south).bind(2, box.north).bind(3, box.west).bind(4, box.east);
    while (learnt.step()) {
        // Filled by position, lon (column 6) before lat (column 5), so a changed SELECT order must
        // be matched here.
        found.push_back({learnt.text(4), learnt.integer(0), learnt.integer(1), learnt.integer(2),
                         learnt.integer(3), learnt.real(6), learnt.real(5),
                         std::llround(learnt.real(7)), learnt.integer(8),
                         learnt.integer(9) / kMsPerSecond, learnt.integer(10) / kMsPerSecond});
    }
    // SQLite refuses new bindings on a stepped statement until it is reset.
    learnt.reset();
    return found;
}

}  // namespace cellspot::celldb
