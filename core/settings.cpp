#include "settings.h"

#include <cstdlib>

#include "utf8.h"

namespace cellspot {
namespace {

std::u16string fromEnvironment(const char* name, std::u16string_view fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::u16string(fallback);
    }
    const Utf8Decoded decoded = fromUtf8(value);
    return decoded.ok() ? decoded.text : std::u16string(fallback);
}

}  // namespace

std::u16string sealingKey() {
    return fromEnvironment(kSealingKeyVariable, kDefaultSealingKey);
}

std::u16string mapBase() {
    std::u16string base = fromEnvironment(kMapBaseVariable, kDefaultMapBase);
    while (!base.empty() && base.back() == u'/') {
        base.pop_back();
    }
    return base;
}

}  // namespace cellspot
