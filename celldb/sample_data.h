#pragma once

#include <string_view>

namespace cellspot::celldb {

// The bundled sample: a few dozen made-up cells around Hangzhou, so that a lookup
// shows something before a real dump is imported. Never real cells.
inline constexpr const char* kSampleDataName = "sample-data-cells.csv";
extern const std::string_view kSampleDataCsv;

}  // namespace cellspot::celldb
