#include "text_list.h"

#include <algorithm>

namespace cellspot {

std::string joinTexts(const std::vector<std::string>& texts, std::string_view separator) {
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) {
            joined += separator;
        }
        joined += text;
    }
    return joined;
}

std::vector<std::string> splitTexts(std::string_view joined, std::string_view separator) {
    std::vector<std::string> texts;
    std::size_t start = 0;
    while (start < joined.size()) {
        const std::size_t end = std::min(joined.find(separator, start), joined.size());
        texts.emplace_back(joined.substr(start, end - start));
        start = end + separator.size();
    }
    return texts;
}

}  // namespace cellspot
