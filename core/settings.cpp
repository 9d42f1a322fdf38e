/*
 * Reads settings from the environment, decoding them from UTF-8 to UTF-16. Each getter goes
 * through fromEnvironment, which yields a text or a SettingError, so callers must check which one
 * they hold.
 */
#include "settings.h"

#include <cstdlib>

#include "utf8.h"

namespace cellspot {
namespace {

SettingValue fromEnvironment(const char* name, std::u16string_view fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::u16string(fallback);
    }
    Utf8Decoded decoded = fromUtf8(value);
    if (!decoded.ok()) {
        // Only the variable's name and the byte offset are reported, which keeps a secret value
        // out of the message.
        return SettingError{name, "is not valid UTF-8 (bad byte sequence at byte " +
                                      std::to_string(*decoded.errorOffset) + ")"};
    }
    return std::move(decoded.text);
}

}  // namespace

std::string SettingError::message() const {
    return variable + " " + reason +
           "; set it to UTF-8 text, or unset it to use the built-in value";
}

std::optional<SettingError> checkUtf8Setting(const char* variable) {
    const SettingValue value = fromEnvironment(variable, u"");
    if (const auto* error = std::get_if<SettingError>(&value)) {
        return *error;
    }
    return std::nullopt;
}

SettingValue sealingKey() {
    return fromEnvironment(kSealingKeyVariable, kDefaultSealingKey);
}

SettingValue mapBase() {
    SettingValue value = fromEnvironment(kMapBaseVariable, kDefaultMapBase);
    if (auto* base = std::get_if<std::u16string>(&value)) {
        while (!base->empty() && base->back() == u'/') {
            base->pop_back();
        }
    }
    return value;
}

}  // namespace cellspot
