#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Which byte ranges to ask a server for, given the pieces of a file that are wanted: a
// small gap between two pieces costs less read through than a request of its own.
namespace cellspot::regionfetch {

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    [[nodiscard]] std::uint64_t end() const { return offset + length; }
    bool operator==(const ByteRange&) const = default;
};

struct MergePolicy {
    // Gaps up to this size are always read through.
    std::uint64_t smallGap = std::uint64_t{32} << 10;
    // While more requests than this remain, the smallest gaps are read through as well ...
    std::size_t fewRequests = 24;
    // ... as long as all the bytes read through stay under this share of the wanted bytes.
    double wasteShare = 0.15;
    // No request grows beyond this by joining (one piece larger than it stays whole).
    std::uint64_t largestRequest = std::uint64_t{32} << 20;
};

// The requests that cover every wanted piece: pieces sorted, overlaps and neighbours joined,
// gaps read through as the policy says. Each piece lies wholly inside one request.
[[nodiscard]] std::vector<ByteRange> planRequests(std::vector<ByteRange> pieces,
                                                  const MergePolicy& policy);

}  // namespace cellspot::regionfetch
