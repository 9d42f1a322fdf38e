#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "web/http_message.h"

// Answers already given, by the request's own text (its path and query), so a map address
// asked for again (a reload, a shared address, a benchmark) costs a copy of a pointer
// instead of opening its token, a lookup, a neighbour search and drawing. Every answer
// belongs to one generation of the database; a newer generation empties the cache, and
// so does going over its byte budget.
//
// The worker lanes keep answers in one store under a lock. Each of the server's event
// loops reads through a front of its own, which only that loop's thread touches: a kept
// answer is found without a lock, and the answer handed out counts its users on a count of
// that loop's own, so loops on different cores never write to the same memory. A front
// asks the store once for each answer it does not hold yet.
namespace cellspot::service {

class AnswerCache {
  public:
    // loops: the event loops that read through fronts of their own.
    explicit AnswerCache(std::size_t byteBudget = kDefaultBudget, std::size_t loops = 0);

    // The answer kept for this request's text; nullptr when there is none. `loop` is the
    // request's event loop (web::HttpRequest::loop); any other value reads the store.
    [[nodiscard]] web::SharedResponse find(std::string_view target, std::uint64_t generation,
                                           std::size_t loop = web::HttpRequest::kNoLoop);
    void keep(const std::string& target, std::uint64_t generation, web::SharedResponse answer);

    static constexpr std::size_t kDefaultBudget = 32UL << 20;

  private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    using Answers = std::unordered_map<std::string, web::SharedResponse, TextHash, std::equal_to<>>;

    // What one event loop has read from the store. Aligned apart, so two loops' fronts never
    // share a cache line.
    struct alignas(64) Front {
        std::uint64_t generation = 0;
        std::size_t bytes = 0;
        Answers answers;
    };

    [[nodiscard]] web::SharedResponse findInStore(std::string_view target,
                                                  std::uint64_t generation);
    [[nodiscard]] web::SharedResponse findInFront(Front& front, std::string_view target,
                                                  std::uint64_t generation);
    void forgetIfOlder(std::uint64_t generation);

    std::size_t byteBudget_;
    std::size_t frontBudget_;
    std::vector<std::unique_ptr<Front>> fronts_;
    std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::size_t bytes_ = 0;
    Answers answers_;
};

}  // namespace cellspot::service
