#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "web/http_message.h"

// Answers already given, by the request's own text (its path and query), so a map address
// asked for again (a reload, a shared address, a benchmark) costs a copy of a pointer
// instead of opening its token, a lookup, a neighbour search and drawing. Every answer
// belongs to one generation of the database; a newer generation empties the cache, and
// so does going over its byte budget.
namespace cellspot::service {

class AnswerCache {
  public:
    explicit AnswerCache(std::size_t byteBudget = 32UL << 20) : byteBudget_(byteBudget) {}

    [[nodiscard]] std::optional<web::HttpResponse> find(const std::string& target,
                                                        std::uint64_t generation);
    // Keeps the answer, its body moved to a shared one that later hits share.
    void keep(const std::string& target, std::uint64_t generation, web::HttpResponse& answer);

  private:
    void forgetIfOlder(std::uint64_t generation);

    std::size_t byteBudget_;
    std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, web::HttpResponse> answers_;
};

}  // namespace cellspot::service
