#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The request of the widely used geolocation API: the cells a device hears. Wi-Fi access
// points are accepted and ignored; we have no IP data either.
namespace cellspot::geolocate {

inline constexpr std::size_t kMaxCellTowers = 100;
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;

struct CellTower {
    std::string radio;  // GSM, UMTS, LTE, NR or CDMA, as the cell database names them
    std::int64_t mcc = 0;
    std::int64_t mnc = 0;                  // the SID for CDMA
    std::int64_t area = 0;                 // LAC or TAC; the NID for CDMA
    std::int64_t cell = 0;                 // cellId, newRadioCellId for NR; the BID for CDMA
    std::optional<double> signalStrength;  // dBm
    std::optional<std::int64_t> timingAdvance;
};

struct GeolocationRequest {
    std::vector<CellTower> cellTowers;
};

// Why a body is not a request, in the API's words for a parse error.
struct RequestError {
    std::string message;
};

using ParsedRequest = std::variant<GeolocationRequest, RequestError>;

// Reads a request body. Fields of the wrong type, an unknown radio type, a missing cell
// identity or more than kMaxCellTowers cells are errors; unknown fields are ignored. A
// tower without its own radioType or country takes the request's radioType and
// homeMobileCountryCode.
[[nodiscard]] ParsedRequest parseGeolocationRequest(std::string_view body);

}  // namespace cellspot::geolocate
