#include "answer_cache.h"

#include <algorithm>

namespace cellspot::service {
namespace {

std::size_t sizeOf(std::string_view target, const web::HttpResponse& answer) {
    std::size_t bytes = target.size() + answer.content().size() + answer.contentType.size();
    for (const auto& [name, value] : answer.headers) {
        bytes += name.size() + value.size();
    }
    return bytes;
}

// The same answer, its users counted apart from the store's: a front's copies are made
// and dropped by its own loop only, never on a count that other cores write to.
web::SharedResponse countedApart(const web::SharedResponse& answer) {
    const auto holder = std::make_shared<const web::SharedResponse>(answer);
    return {holder, holder->get()};
}

}  // namespace

AnswerCache::AnswerCache(std::size_t byteBudget, std::size_t loops)
    : byteBudget_(byteBudget),
      // The fronts together hold at most half a budget of answers the store has let go.
      frontBudget_(loops > 0 ? byteBudget / (2 * loops) : 0) {
    for (std::size_t i = 0; i < loops; ++i) {
        fronts_.push_back(std::make_unique<Front>());
    }
}

void AnswerCache::forgetIfOlder(std::uint64_t generation) {
    if (generation > generation_) {  // generations only grow
        answers_.clear();
        bytes_ = 0;
        generation_ = generation;
    }
}

web::SharedResponse AnswerCache::find(std::string_view target, std::uint64_t generation,
                                      std::size_t loop) {
    return loop < fronts_.size() ? findInFront(*fronts_[loop], target, generation)
                                 : findInStore(target, generation);
}

web::SharedResponse AnswerCache::findInFront(Front& front, std::string_view target,
                                             std::uint64_t generation) {
    if (generation > front.generation) {
        front.answers.clear();
        front.bytes = 0;
        front.generation = generation;
    }
    if (generation != front.generation) {
        return nullptr;  // a request older than what the front holds
    }
    if (const auto found = front.answers.find(target); found != front.answers.end()) {
        return found->second;
    }
    web::SharedResponse kept = findInStore(target, generation);
    if (!kept) {
        return nullptr;
    }
    const std::size_t bytes = sizeOf(target, *kept);
    if (front.bytes + bytes > frontBudget_) {
        front.answers.clear();  // as the store does: a full front starts over
        front.bytes = 0;
    }
    web::SharedResponse local = countedApart(kept);
    if (bytes <= frontBudget_) {
        front.answers.emplace(std::string(target), local);
        front.bytes += bytes;
    }
    return local;
}

web::SharedResponse AnswerCache::findInStore(std::string_view target, std::uint64_t generation) {
    const std::lock_guard lock(mutex_);
    forgetIfOlder(generation);
    const auto found = answers_.find(target);
    if (generation != generation_ || found == answers_.end()) {
        return nullptr;
    }
    return found->second;
}

void AnswerCache::keep(const std::string& target, std::uint64_t generation,
                       web::SharedResponse answer) {
    const std::size_t bytes = sizeOf(target, *answer);
    const std::lock_guard lock(mutex_);
    forgetIfOlder(generation);
    if (generation != generation_ || bytes > byteBudget_) {
        return;
    }
    if (bytes_ + bytes > byteBudget_) {
        answers_.clear();  // simple and bounded: a full cache starts over
        bytes_ = 0;
    }
    if (answers_.emplace(target, std::move(answer)).second) {
        bytes_ += bytes;
    }
}

}  // namespace cellspot::service
