#pragma once

#include <optional>
#include <vector>

#include "celldb/cell_row.h"
#include "celldb/sqlite.h"

// The cells that only the user's own observations know (learnt, and in no dump) inside a box
// of latitude and longitude: few, so read by their box, without an index of positions.
namespace cellspot::celldb {

// A box in degrees; west > east for one that crosses the 180th meridian.
struct LatLonBox {
    double south = 0;
    double west = 0;
    double north = 0;
    double east = 0;
};

// A learnt cell as a dump row: range is the learnt reach rounded to metres, samples the
// observations, created and updated the first and last of them in Unix seconds.
class LearntInBox {
  public:
    // Prepared on the connection; a file without learnt cells yields none.
    explicit LearntInBox(const Connection& connection);

    // The learnt cells within the box, edges included.
    [[nodiscard]] std::vector<CellRow> cells(const LatLonBox& box);

  private:
    std::optional<Statement> inBox_;
};

}  // namespace cellspot::celldb
