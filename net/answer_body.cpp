#include "answer_body.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/ascii.h"
#include "core/printable.h"

namespace cellspot::net {
namespace {

constexpr std::size_t kQuotedBytes = 200;

std::string_view withoutLeadingSpace(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string quoted(std::string_view text, const Secrets& secrets) {
    // Secrets go before the cut, so that no part of one is left, and again after it: the cut
    // can end a longer word just after a secret and leave the secret whole.
    std::string shown = secrets.hiddenIn(std::string(text));
    const bool cut = shown.size() > kQuotedBytes;
    shown.resize(std::min(shown.size(), kQuotedBytes));
    shown = secrets.hiddenIn(std::move(shown));
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    std::replace(shown.begin(), shown.end(), '\r', ' ');
    return "\"" + escapeControls(shown) + (cut ? "…" : "") + "\"";
}

// The first message-like text of a JSON answer; empty when there is none.
std::string jsonMessage(std::string_view body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return "";
    }
    for (const char* key : {"message", "error", "msg", "status", "code"}) {
        const auto field = json.find(key);
        if (field != json.end() && field->is_string()) {
            return field->get<std::string>();
        }
        if (field != json.end() && field->is_number()) {
            return field->dump();
        }
    }
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool looksLikeHtml(std::string_view body, std::string_view contentType) {
    const std::string start = asciiLower(body.substr(0, 512));
    return contentType.find("html") != std::string_view::npos || start.starts_with("<!doctype") ||
           start.find("<html") != std::string::npos;
}

}  // namespace

bool startsGzip(std::string_view bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B && bytes[2] == 8;
}

std::string describeAnswerBody(std::string_view body, std::string_view contentType,
                               const Secrets& secrets) {
    const std::string_view start = withoutLeadingSpace(body);
    if (start.empty()) {
        return "an empty answer";
    }
    if (start.front() == '{' || start.front() == '[' ||
        contentType.find("json") != std::string_view::npos) {
        const std::string message = jsonMessage(start);
        return "a JSON message " + quoted(message.empty() ? start : message, secrets);
    }
    if (looksLikeHtml(start, contentType)) {
        return "a web page (a login or error page)";
    }
    return "the text " + quoted(start, secrets);
}

std::string describeAnswerBody(std::string_view body, std::string_view contentType,
                               std::string_view secret) {
    return describeAnswerBody(body, contentType, Secrets(secret, ""));
}

std::string withoutSecret(std::string text, std::string_view secret) {
    return Secrets(secret, "").hiddenIn(std::move(text));
}

}  // namespace cellspot::net
