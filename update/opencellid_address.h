#pragma once

#include <optional>
#include <string>
#include <string_view>

// Addresses of OpenCellID's downloads: `SOURCE?token=T&type=mcc&file=460.csv.gz`.
namespace cellspot::update {

inline constexpr const char* kSourceVariable = "CELLSPOT_OPENCELLID_URL";
inline constexpr std::string_view kDefaultSource = "https://opencellid.org/ocid/downloads";

// The kinds of file the service offers.
struct DownloadFile {
    std::string type;  // "mcc", "full" or "diff"
    std::string name;  // "460.csv.gz", "cell_towers.csv.gz", "OCID-diff-…csv.gz"
};

[[nodiscard]] DownloadFile countryFile(int mcc);
[[nodiscard]] DownloadFile fullFile();
// The diff of the UTC day "YYYY-MM-DD".
[[nodiscard]] DownloadFile diffFile(std::string_view day);

// The source from the option, else CELLSPOT_OPENCELLID_URL, else OpenCellID's own; an
// error text when the address is not http:// or https:// or holds a query or fragment.
struct Source {
    std::string address;
    std::string error;
};
[[nodiscard]] Source downloadSource(const std::optional<std::string>& option);

// The address with the token: never shown. The token is escaped for the query.
[[nodiscard]] std::string downloadAddress(std::string_view source, std::string_view token,
                                          const DownloadFile& file);

// The same address as it may be shown: the token, and any user name and password before
// the host, written as "…".
[[nodiscard]] std::string shownAddress(std::string_view source, const DownloadFile& file);

}  // namespace cellspot::update
