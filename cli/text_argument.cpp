/*
 * Turns outside text into UTF-16 for the commands; on failure each function writes one error line
 * and returns nullopt, which leaves the exit status to the caller.
 */
#include "text_argument.h"

#include "core/utf8.h"

namespace cellspot::cli {

std::optional<std::u16string> decodeArgument(std::string_view name, std::string_view value,
                                             std::ostream& err) {
    Utf8Decoded decoded = fromUtf8(value);
    if (!decoded.ok()) {
        err << "error: " << name << " is not valid UTF-8 (bad byte sequence at byte "
            << *decoded.errorOffset << ")\n";
        return std::nullopt;
    }
    // The move hands the decoded buffer to the result instead of copying it.
    return std::move(decoded.text);
}

std::optional<std::u16string> usableSetting(const SettingValue& setting, std::ostream& err) {
    if (const auto* error = std::get_if<SettingError>(&setting)) {
        err << "error: " << error->message() << '\n';
        return std::nullopt;
    }
    return std::get<std::u16string>(setting);
}

}  // namespace cellspot::cli
