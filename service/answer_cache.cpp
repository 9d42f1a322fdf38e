#include "answer_cache.h"

namespace cellspot::service {
namespace {

std::size_t sizeOf(const std::string& target, const web::HttpResponse& answer) {
    std::size_t bytes = target.size() + answer.content().size() + answer.contentType.size();
    for (const auto& [name, value] : answer.headers) {
        bytes += name.size() + value.size();
    }
    return bytes;
}

}  // namespace

void AnswerCache::forgetIfOlder(std::uint64_t generation) {
    if (generation > generation_) {  // generations only grow
        answers_.clear();
        bytes_ = 0;
        generation_ = generation;
    }
}

web::SharedResponse AnswerCache::find(const std::string& target, std::uint64_t generation) {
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
