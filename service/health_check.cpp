/*
 * Makes and checks the sealed proofs by which a service on a loopback port is recognised. The
 * checker sends a random challenge to the health path, then opens the proofs in the JSON answer
 * with its own key and compares the text. One proof seals the challenge and port, the other adds a
 * database identity. Sealing and checking build their text with the same two helpers, because the
 * comparison is exact.
 */
#include "health_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/authcode.h"
#include "core/user_files.h"
#include "core/utf8.h"
#include "web/http_client.h"

namespace cellspot::service {
namespace {

// Has to stay within the 8 to 64 characters that isChallenge accepts.
constexpr std::size_t kChallengeLength = 32;
constexpr auto kDeadline = std::chrono::milliseconds(1'000);

// What is sealed: the port binds a proof to the service that made it, so that an answer
// relayed from a service on another port proves nothing.
std::u16string proofText(std::string_view challenge, int port) {
    return u"cellspot-health:" + fromUtf8(challenge).text + u":" +
           fromUtf8(std::to_string(port)).text;
}

// The prefix differs from proofText's, so one kind of proof never equals the other.
std::u16string databaseProofText(std::string_view challenge, int port, std::string_view database) {
    return u"cellspot-database:" + fromUtf8(challenge).text + u":" +
           fromUtf8(std::to_string(port)).text + u":" + fromUtf8(database).text;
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

ServiceOnPort checkServiceOn(int port, std::u16string_view key, std::string_view database) {
    const std::string challenge = newChallenge();
    const auto answer = web::httpGet(
        "127.0.0.1", port, std::string(kHealthPath) + "?challenge=" + challenge, kDeadline);
    if (!answer || answer->status != 200) {
        return ServiceOnPort::NotOurs;
    }
    // With exceptions off, malformed JSON yields a discarded value, which is no object and ends as
    // NotOurs.
    const auto body = nlohmann::json::parse(answer->body, nullptr, false);
    if (!body.is_object() || !body.contains("proof") || !body["proof"].is_string() ||
        !body.contains("port") || body["port"] != port) {
        return ServiceOnPort::NotOurs;
    }
    // A missing field, a value that is not a string and broken UTF-8 all count as a proof that
    // does not open.
    const auto opens = [&body, key](const char* field, const std::u16string& expected) {
        if (!body.contains(field) || !body[field].is_string()) {
            return false;
        }
        const Utf8Decoded proof = fromUtf8(body[field].get<std::string>());
        return proof.ok() && uc_authcode(proof.text, kDecodeOperation, key) == expected;
    };
    if (!opens("proof", proofText(challenge, port))) {
        return ServiceOnPort::NotOurs;
    }
    // The key is already proven here, so a failed database proof means another database, not a
    // stranger.
    return opens("database_proof", databaseProofText(challenge, port, database))
               ? ServiceOnPort::SameDatabase
               : ServiceOnPort::AnotherDatabase;
}

bool isOurServiceOn(int port, std::u16string_view key) {
    return checkServiceOn(port, key, {}) != ServiceOnPort::NotOurs;
}

std::string databaseIdentity(const std::string& path) {
    std::error_code error;
    // Resolves the part of the path that exists, so a file not yet created gets an identity too.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path, error).string() : resolved.string();
}

std::string sealDatabase(std::string_view challenge, int port, std::string_view database,
                         std::u16string_view key) {
    return toUtf8(uc_authcode(databaseProofText(challenge, port, database), kEncodeOperation, key));
}

}  // namespace cellspot::service
