#include "health_check.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "core/authcode.h"
#include "core/user_files.h"
#include "core/utf8.h"
#include "web/http_client.h"

namespace cellspot::service {
namespace {

constexpr std::size_t kChallengeLength = 32;
constexpr auto kDeadline = std::chrono::milliseconds(1'000);

// What is sealed: the port binds a proof to the service that made it, so that an answer
// relayed from a service on another port proves nothing.
std::u16string proofText(std::string_view challenge, int port) {
    return u"cellspot-health:" + fromUtf8(challenge).text + u":" +
           fromUtf8(std::to_string(port)).text;
}

std::string newChallenge() {
    return randomText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                      kChallengeLength);
}

}  // namespace

bool isChallenge(std::string_view challenge) {
    return challenge.size() >= 8 && challenge.size() <= 64 &&
           std::all_of(challenge.begin(), challenge.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::string sealChallenge(std::string_view challenge, int port, std::u16string_view key) {
    return toUtf8(uc_authcode(proofText(challenge, port), kEncodeOperation, key));
}

bool isOurServiceOn(int port, std::u16string_view key) {
    const std::string challenge = newChallenge();
    const auto answer = web::httpGet(
        "127.0.0.1", port, std::string(kHealthPath) + "?challenge=" + challenge, kDeadline);
    if (!answer || answer->status != 200) {
        return false;
    }
    const auto body = nlohmann::json::parse(answer->body, nullptr, false);
    if (!body.is_object() || !body.contains("proof") || !body["proof"].is_string() ||
        !body.contains("port") || body["port"] != port) {
        return false;
    }
    const Utf8Decoded proof = fromUtf8(body["proof"].get<std::string>());
    return proof.ok() &&
           uc_authcode(proof.text, kDecodeOperation, key) == proofText(challenge, port);
}

}  // namespace cellspot::service
