/*
 * Packs a list of texts into one string and unpacks it again, escaping with a backslash so that
 * texts may contain the separator. splitTexts undoes what appendEscaped writes. The separator must
 * not be empty, since both loops advance by its length.
 */
#include "text_list.h"

namespace cellspot {
namespace {

constexpr char kEscape = '\\';
// What a list of one empty text is written as: "" is the empty list.
constexpr std::string_view kOneEmptyText = "\\";

void appendEscaped(std::string& joined, std::string_view text, std::string_view separator) {
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == kEscape) {
            joined.append(2, kEscape);
            ++i;
        } else if (text.substr(i).starts_with(separator)) {
            // With "," as separator, "a,b" and "c" join as "a\,b,c".
            joined.push_back(kEscape);
            joined.append(separator);
            i += separator.size();
        } else {
            joined.push_back(text[i]);
            ++i;
        }
    }
}

}  // namespace

std::string joinTexts(const std::vector<std::string>& texts, std::string_view separator) {
    if (texts.size() == 1 && texts.front().empty()) {
        return std::string(kOneEmptyText);
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            joined.append(separator);
        }
        appendEscaped(joined, texts[i], separator);
    }
    return joined;
}

std::vector<std::string> splitTexts(std::string_view joined, std::string_view separator) {
    if (joined.empty()) {
        return {};
    }
    if (joined == kOneEmptyText) {
        return {std::string()};
    }
    // Starts with one text because n separators divide n + 1 texts; "," alone gives two empty
    // ones.
    std::vector<std::string> texts(1);
    for (std::size_t i = 0; i < joined.size();) {
        const std::string_view rest = joined.substr(i);
        if (rest.starts_with(separator)) {
            texts.emplace_back();
            i += separator.size();
        } else if (rest[0] == kEscape && rest.substr(1).starts_with(separator)) {
            texts.back().append(separator);
            i += 1 + separator.size();
        } else if (rest[0] == kEscape && rest.size() > 1 && rest[1] == kEscape) {
            // A doubled backslash is consumed as a unit, so in "a\\,b" the comma still separates,
            // giving "a\" and "b".
            texts.back().push_back(kEscape);
            i += 2;
        } else {
            // A backslash before anything else is kept as an ordinary character.
            texts.back().push_back(rest[0]);
            ++i;
        }
    }
    return texts;
}

}  // namespace cellspot
