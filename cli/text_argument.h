#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace cellspot::cli {

// A command-line text as UTF-16, or nullopt after telling err which argument was not
// valid UTF-8 and where.
[[nodiscard]] std::optional<std::u16string> decodeArgument(std::string_view name,
                                                           std::string_view value,
                                                           std::ostream& err);

// The setting's text, or nullopt after telling err which setting cannot be used.
[[nodiscard]] std::optional<std::u16string> usableSetting(const SettingValue& setting,
                                                          std::ostream& err);

}  // namespace cellspot::cli
