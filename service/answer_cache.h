#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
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

    // The answer kept for this request's text; nullptr when there is none.
    [[nodiscard]] web::SharedResponse find(const std::string& target, std::uint64_t generation);
    void keep(const std::string& target, std::uint64_t generation, web::SharedResponse answer);

  private:
    void forgetIfOlder(std::uint64_t generation);

    std::size_t byteBudget_;
    std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, web::SharedResponse> answers_;
};

}  // namespace cellspot::service
