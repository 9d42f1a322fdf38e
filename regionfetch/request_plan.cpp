/*
 * Turns wanted byte ranges into a short list of requests in three passes. Pieces are first sorted
 * and joined into disjoint runs, then the gaps worth reading through are chosen from the smallest
 * up, and last the runs are walked in file order to build the requests. The later passes rely on
 * the runs being sorted and disjoint, since gap sizes are unsigned differences.
 */
#include "request_plan.h"

#include <algorithm>
#include <numeric>

namespace cellspot::regionfetch {
namespace {

// The pieces sorted, with overlapping ones joined, and touching ones while the run stays
// within the largest request.
std::vector<ByteRange> joined(std::vector<ByteRange> pieces, std::uint64_t largest) {
    std::sort(pieces.begin(), pieces.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::vector<ByteRange> runs;
    for (const ByteRange& piece : pieces) {
        if (piece.length == 0) {
            continue;
        }
        // Overlap joins whatever the size, so no byte is fetched twice; the limit applies to
        // touching pieces. Pieces 0-10, 5-15 and 15-20 become one run of 20 bytes.
        const bool overlap = !runs.empty() && piece.offset < runs.back().end();
        const bool touch = !runs.empty() && piece.offset == runs.back().end() &&
                           piece.end() - runs.back().offset <= largest;
        if (overlap || touch) {
            // The maximum matters when a piece lies inside the run: its end must not shorten it.
            const std::uint64_t end = std::max(runs.back().end(), piece.end());
            runs.back().length = end - runs.back().offset;
        } else {
            runs.push_back(piece);
        }
    }
    return runs;
}

// bridge[i]: whether the gap after runs[i] is read through.
std::vector<bool> gapsToBridge(const std::vector<ByteRange>& runs, const MergePolicy& policy) {
    std::vector<bool> bridge(runs.empty() ? 0 : runs.size() - 1, false);
    std::uint64_t wanted = 0;
    for (const ByteRange& run : runs) {
        wanted += run.length;
    }
    const auto gap = [&runs](std::size_t i) { return runs[i + 1].offset - runs[i].end(); };
    std::vector<std::size_t> order(bridge.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&gap](std::size_t a, std::size_t b) { return gap(a) < gap(b); });
    std::size_t requests = runs.size();
    std::uint64_t waste = 0;
    const auto budget = static_cast<std::uint64_t>(static_cast<double>(wanted) * policy.wasteShare);
    for (const std::size_t i : order) {
        const bool small = gap(i) <= policy.smallGap;
        const bool affordable = requests > policy.fewRequests && waste + gap(i) <= budget;
        if (!small && !affordable) {
            // Gaps come in ascending order and the counters no longer change, so the remaining
            // ones would fail both tests too.
            break;
        }
        bridge[i] = true;
        // Small gaps use up the budget as well, leaving less for larger ones.
        waste += gap(i);
        --requests;
    }
    return bridge;
}

}  // namespace

std::vector<ByteRange> planRequests(std::vector<ByteRange> pieces, const MergePolicy& policy) {
    const std::vector<ByteRange> runs = joined(std::move(pieces), policy.largestRequest);
    const std::vector<bool> bridge = gapsToBridge(runs, policy);
    std::vector<ByteRange> requests;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // The size limit overrides the bridge. Touching runs that were kept apart for size have a
        // gap of 0 and are marked for bridging, yet stay apart here.
        const bool join = i > 0 && bridge[i - 1] &&
                          runs[i].end() - requests.back().offset <= policy.largestRequest;
        if (join) {
            requests.back().length = runs[i].end() - requests.back().offset;
        } else {
            requests.push_back(runs[i]);
        }
    }
    return requests;
}

}  // namespace cellspot::regionfetch
