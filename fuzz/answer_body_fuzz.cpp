// What a download service sent instead of a file, told to a person: any bytes, any
// content type, and the token never repeated as a whole value.
#include <cctype>

#include "core/utf8.h"
#include "fuzz_check.h"
#include "net/answer_body.h"

using cellspot::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = cellspot::fuzz::bytesOf(data, size);
    constexpr std::string_view kSecret = "tok3n";
    const std::size_t split = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 16;
    const std::string_view contentType =
        bytes.substr(std::min(bytes.size(), std::size_t{1}), std::min(bytes.size(), split));
    const std::string_view body = bytes.substr(std::min(bytes.size(), split + 1));

    const std::string told = cellspot::net::describeAnswerBody(body, contentType, kSecret);
    require(cellspot::fromUtf8(told).ok(), "the description is valid UTF-8");
    // Hidden where it stands as a whole value; the same letters inside a longer word stay.
    const auto glues = [&told](std::size_t at) {
        return at < told.size() && (std::isalnum(static_cast<unsigned char>(told[at])) != 0 ||
                                    told[at] == '-' || told[at] == '_');
    };
    for (auto at = told.find(kSecret); at != std::string::npos; at = told.find(kSecret, at + 1)) {
        require((at > 0 && glues(at - 1)) || glues(at + kSecret.size()),
                "the secret is never repeated as a whole value");
    }
    require(told.size() < 1024, "the description stays short");
    for (const char c : told) {
        require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no control character");
    }
    return 0;
}
