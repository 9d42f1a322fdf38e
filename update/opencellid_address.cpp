/*
 * Names the files the download service offers, picks and vets the source address, and joins both
 * into a query. The real and the displayable address come from the same private builder, so they
 * differ only in the token and the user info.
 */
#include "opencellid_address.h"

#include <cstdlib>

#include "net/secret_text.h"

namespace cellspot::update {
namespace {

std::string address(std::string_view source, std::string_view escapedToken,
                    const DownloadFile& file) {
    return std::string(source) + "?token=" + std::string(escapedToken) + "&type=" + file.type +
           "&file=" + net::escapedForUrl(file.name);
}

}  // namespace

DownloadFile countryFile(int mcc) {
    return {"mcc", std::to_string(mcc) + ".csv.gz"};
}

DownloadFile fullFile() {
    return {"full", "cell_towers.csv.gz"};
}

DownloadFile diffFile(std::string_view day) {
    return {"diff", "OCID-diff-cell-export-" + std::string(day) + "-T000000.csv.gz"};
}

Source downloadSource(const std::optional<std::string>& option) {
    std::string source;
    // An empty option, like an empty environment variable, counts as not given and lets the next
    // choice apply.
    if (option && !option->empty()) {
        source = *option;
    } else if (const char* value = std::getenv(kSourceVariable); value != nullptr && *value != 0) {
        source = value;
    } else {
        source = kDefaultSource;
    }
    if (!source.starts_with("https://") && !source.starts_with("http://")) {
        return {"", "the download source must be an http:// or https:// address"};
    }
    // The builder appends its own "?token=…". After an existing "?" that would not start a new
    // query, and after a "#" it would belong to the fragment, which is not sent to the server.
    if (source.find_first_of("?#") != std::string::npos) {
        return {"", "the download source must not hold a query or fragment (?, #)"};
    }
    if (source.find_first_of(" \t\r\n") != std::string::npos) {
        return {"", "the download source must not hold white space"};
    }
    return {source, ""};
}

std::string downloadAddress(std::string_view source, std::string_view token,
                            const DownloadFile& file) {
    return address(source, net::escapedForUrl(token), file);
}

std::string shownAddress(std::string_view source, const DownloadFile& file) {
    // The "…" takes the place of an already escaped token, so it appears as it stands.
    return address(net::withoutUserInfo(source), "…", file);
}

}  // namespace cellspot::update
