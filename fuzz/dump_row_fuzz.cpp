// The cell dump row parser: any line is a row within the documented ranges or a reason.
#include <cmath>

#include "celldb/cell_row.h"
#include "fuzz_check.h"

using cellspot::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line = cellspot::fuzz::bytesOf(data, size);
    (void)cellspot::celldb::isHeaderRow(line);
    // A header line is parsed like any other; what isHeaderRow answers does not matter here, only
    // that it copes with the line.
    const cellspot::celldb::ParsedRow parsed = cellspot::celldb::parseCellRow(line);
    if (const auto* error = std::get_if<cellspot::celldb::RowError>(&parsed)) {
        require(!error->reason.empty(), "a refused row says why");
        // A refused row holds no CellRow, so the std::get below would throw.
        return 0;
    }
    const auto& row = std::get<cellspot::celldb::CellRow>(parsed);
    require(row.radio == "GSM" || row.radio == "UMTS" || row.radio == "LTE" ||
                row.radio == "CDMA" || row.radio == "NR",
            "the radio is one of the five");
    // The limits are inclusive, so the poles pass, as does longitude 180 on either side.
    require(std::isfinite(row.lat) && std::fabs(row.lat) <= 90, "latitude in range");
    require(std::isfinite(row.lon) && std::fabs(row.lon) <= 180, "longitude in range");
    // Zero is accepted for all three.
    require(row.net >= 0 && row.area >= 0 && row.cell >= 0, "identities are not negative");
    return 0;
}
