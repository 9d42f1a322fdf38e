#pragma once

#include <string>
#include <string_view>
#include <vector>

// Lists of texts kept in one text: written with a separator between them and read back.
namespace cellspot {

// {"GSM", "LTE"} with "/" gives "GSM/LTE"; an empty list gives "".
[[nodiscard]] std::string joinTexts(const std::vector<std::string>& texts,
                                    std::string_view separator);

// The texts between the separators; "" gives an empty list, and a separator at the end
// adds no empty text.
[[nodiscard]] std::vector<std::string> splitTexts(std::string_view joined,
                                                  std::string_view separator);

}  // namespace cellspot
