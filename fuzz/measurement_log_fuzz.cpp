// Measurement logs from phones and clients: any CSV row under either header, and any
// geosubmit body. Whatever is kept is a plausible observation.
#include <cmath>

#include "fuzz_check.h"
#include "learning/measurement_log.h"

using cellspot::fuzz::require;

namespace {

// Shared by the CSV rows and the geosubmit observations, so both ways in are held to the same
// limits.
void requirePlausible(const cellspot::celldb::Observation& observation) {
    require(observation.key.mcc >= 1 && observation.key.mcc <= 999, "the MCC is 1 to 999");
    // A NaN coordinate fails as well, since a comparison with NaN is false.
    require(std::abs(observation.position.lat) <= 90 && std::abs(observation.position.lon) <= 180,
            "the position is a coordinate");
    require(!observation.key.radio.empty(), "the radio is known");
    // A missing timing advance passes; one that is present may be 0.
    require(!observation.timingAdvance || *observation.timingAdvance >= 0,
            "a timing advance is not negative");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = cellspot::fuzz::bytesOf(data, size);
    using cellspot::learning::LogLayout;
    // Static, so the two headers are read on the first call only and the readers serve later
    // inputs too; being const, they are used through their const interface alone.
    static const cellspot::learning::CsvLogReader opencellid(
        LogLayout::OpenCellIdMeasurements,
        "mcc,mnc,lac,cellid,lat,lon,signal,measured_at,rating,speed,direction,act,ta,psc,tac,"
        "pci,sid,nid,bid");
    static const cellspot::learning::CsvLogReader logger(
        LogLayout::AndroidLogger,
        "mcc,mnc,lac,cell_id,short_cell_id,rnc,psc,asu,dbm,ta,lat,lon,accuracy,speed,bearing,"
        "altitude,measured_at,net_type,neighboring,discovered_at,device,arfcn");
    // The same bytes go to both readers as a row, so a row that suits one layout is also tried
    // against the other. A row that yields no observation has nothing to check.
    for (const auto* reader : {&opencellid, &logger}) {
        const auto read = reader->read(bytes);
        if (const auto* observation = std::get_if<cellspot::celldb::Observation>(&read)) {
            requirePlausible(*observation);
        }
    }
    // The bytes are read once more as a geosubmit body; an empty list of observations passes.
    const auto submitted = cellspot::learning::readGeosubmit(bytes);
    for (const auto& observation : submitted.observations) {
        requirePlausible(observation);
    }
    (void)cellspot::learning::layoutOf(bytes);
    return 0;
}
