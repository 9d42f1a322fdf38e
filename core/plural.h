#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Counts told in English words.
namespace cellspot {

// "1 cell", "0 cells", "2 cells": the count and the singular noun, or the plural noun for
// any count but 1. The plural defaults to the singular with "s"; give it for the nouns
// that differ ("entry", "entries").
[[nodiscard]] std::string counted(std::int64_t count, std::string_view singular);
[[nodiscard]] std::string counted(std::int64_t count, std::string_view singular,
                                  std::string_view plural);

}  // namespace cellspot
