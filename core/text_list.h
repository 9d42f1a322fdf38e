#pragma once

#include <string>
#include <string_view>
#include <vector>

// Lists of texts kept in one text: written with a separator between them and read back,
// so that splitTexts(joinTexts(list, s), s) == list for every list.
namespace cellspot {

// {"GSM", "LTE"} with "/" gives "GSM/LTE"; an empty list gives "". Inside a text, a
// backslash is written "\\" and the separator "\" followed by the separator, so texts that
// hold neither (radio names) read as they are. A list of one empty text is a lone "\",
// told apart from the empty list. The separator must be non-empty and hold no backslash.
[[nodiscard]] std::string joinTexts(const std::vector<std::string>& texts,
                                    std::string_view separator);

// The texts of joinTexts' output: "" gives an empty list, every separator ends a text (so
// ",LTE" is {"", "LTE"} and "GSM," is {"GSM", ""}). A backslash before anything but a
// backslash or the separator is kept as it is.
[[nodiscard]] std::vector<std::string> splitTexts(std::string_view joined,
                                                  std::string_view separator);

}  // namespace cellspot
