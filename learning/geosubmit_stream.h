#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "learning/measurement_log.h"

// A geosubmit v2 body ({"items":[{"timestamp","position":{...},"cellTowers":[...]}]}) read
// as a stream: one item at a time is held, and only the fields that make an observation,
// so a body of any size costs the batches it is handed on in, not the body.
namespace cellspot::learning {

// Puts up to `size` next bytes of the body at `into` and says how many; 0 at its end.
using ByteSource = std::function<std::size_t(char* into, std::size_t size)>;
// Takes a batch: the observations and the problems read since the last one. The batch is
// emptied after the call.
using GeosubmitBatchSink = std::function<void(GeosubmitRead& batch)>;

// An item's towers beyond this many are left out, and the item counted as a problem: no
// phone hears so many cells at once, and an endless item would otherwise be held whole.
inline constexpr std::size_t kMaxTowersPerItem = 1'000;

struct GeosubmitStreamEnd {
    std::string error;        // empty when the whole body was read
    std::uint64_t bytes = 0;  // bytes of the body read
};

// Reads the body from source, handing a batch to sink each time it holds batchSize
// observations and problems together, and the rest at the end. A body that is not a JSON
// object with an "items" array, or is malformed JSON, ends with an error that says so and
// where; the batches handed on before it have been handed on.
[[nodiscard]] GeosubmitStreamEnd readGeosubmitStream(const ByteSource& source,
                                                     std::size_t batchSize,
                                                     const GeosubmitBatchSink& sink);

}  // namespace cellspot::learning
