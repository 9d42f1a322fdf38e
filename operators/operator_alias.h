#pragma once

#include <optional>
#include <string>
#include <string_view>

// Names people give China's three operators, read as the window's choices.
namespace cellspot::operators {

// 移动, 联通 or 电信 for the operator's choice, its full name (中国移动), its English name
// (China Mobile, Mobile) or its abbreviation (CMCC, CUCC, CTCC), in any letter case and
// with spaces around; nullopt for any other text.
[[nodiscard]] std::optional<std::string> operatorChoice(std::string_view text);

// The names operatorChoice understands, for a message saying what was expected.
[[nodiscard]] std::string_view knownOperatorNames();

}  // namespace cellspot::operators
