/*
 * Builds an English count phrase, using the singular for exactly 1, so 0 and -1 both take the
 * plural.
 */
#include "plural.h"

namespace cellspot {

std::string counted(std::int64_t count, std::string_view singular) {
    return counted(count, singular, std::string(singular) + "s");
}

std::string counted(std::int64_t count, std::string_view singular, std::string_view plural) {
    return std::to_string(count) + ' ' + std::string(count == 1 ? singular : plural);
}

}  // namespace cellspot
