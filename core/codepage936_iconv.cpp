/*
 * Converts single characters between UTF-16 and code page 936 by table lookup. The first call to
 * encode or decode builds one Tables object, which runs iconv over every 16-bit unit, every single
 * byte and every pair with a lead byte from 0x80 up. After that both functions only read its
 * arrays. The iconv handles live only while the tables are being built, so later calls share no
 * conversion state. If iconv lacks either conversion, the exception leaves that first call and the
 * next call tries the build again.
 */
#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include "codepage936.h"

namespace cellspot::cp936 {
namespace {

// glibc's CP936 is its GBK table, which agrees with Windows' code page 936
// (including the euro sign as the single byte 0x80).
constexpr const char* kCodePage = "CP936";
// Naming the byte order keeps byte order marks out of the conversion; the table code splits and
// joins units low byte first to match.
constexpr const char* kUtf16 = "UTF-16LE";

// Closes a handle on every way out of the Tables constructor, including a throw while the second
// converter is being opened.
struct IconvCloser {
    void operator()(iconv_t handle) const { iconv_close(handle); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle openConverter(const char* to, const char* from) {
    iconv_t handle = iconv_open(to, from);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv's error value
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    return IconvHandle(handle);
}

// Converts one whole input; nullopt unless iconv consumed all of it.
std::optional<std::string> convert(iconv_t handle, std::string_view input) {
    iconv(handle, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    // Inputs here are one or two bytes long, so eight bytes of output are ample; a result that did
    // not fit would make iconv fail and give nullopt.
    std::array<char, 8> output{};
    std::string in(input);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = output.data();
    size_t outLeft = output.size();
    // Invalid and incomplete sequences both return -1, so a lone lead byte such as 0x81 counts as
    // no character.
    if (iconv(handle, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
        inLeft != 0) {
        return std::nullopt;
    }
    return std::string(output.data(), output.size() - outLeft);
}

// Code of one code unit: length 0 marks a unit the code page lacks.
struct Code {
    std::uint8_t length = 0;
    std::array<std::uint8_t, 2> bytes{};
};

// Both directions tabulated once, so conversions cost a table read.
class Tables {
  public:
    Tables() {
        const IconvHandle toCodePage = openConverter(kCodePage, kUtf16);
        const IconvHandle fromCodePage = openConverter(kUtf16, kCodePage);
        for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
            // Low byte first: U+4E2D is handed over as 2D 4E.
            const std::array<char, 2> utf16{static_cast<char>(unit & 0xFF),
                                            static_cast<char>(unit >> 8)};
            const auto bytes = convert(toCodePage.get(), std::string_view(utf16.data(), 2));
            // Code has room for two bytes; a unit with any other result keeps length 0 and so
            // reads as missing.
            if (bytes && (bytes->size() == 1 || bytes->size() == 2)) {
                Code& code = encoded_[unit];
                code.length = static_cast<std::uint8_t>(bytes->size());
                for (size_t i = 0; i < bytes->size(); ++i) {
                    code.bytes[i] = static_cast<std::uint8_t>((*bytes)[i]);
                }
            }
        }
        for (unsigned code = 0; code <= 0xFF; ++code) {
            single_[code] = decodeWith(fromCodePage.get(), std::string(1, static_cast<char>(code)));
        }
        // Rows exist only for leads from 0x80 up, 256 entries each: the pair 0x81 0x40 lands at
        // (0x81 - 0x80) * 256 + 0x40 = 320.
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
            for (unsigned trail = 0; trail <= 0xFF; ++trail) {
                const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
                pairs_[(lead - 0x80) * 256 + trail] = decodeWith(fromCodePage.get(), pair);
            }
        }
    }

    [[nodiscard]] std::optional<ByteString> encode(char16_t unit) const {
        const Code& code = encoded_[unit];
        if (code.length == 0) {
            return std::nullopt;
        }
        return ByteString(reinterpret_cast<const char*>(code.bytes.data()), code.length);
    }

    [[nodiscard]] std::optional<char16_t> decode(std::string_view code) const {
        // Stays invalid for empty input, for more than two bytes and for a pair whose first byte
        // is below 0x80.
        std::int32_t unit = kInvalid;
        if (code.size() == 1) {
            unit = single_[static_cast<std::uint8_t>(code[0])];
        } else if (code.size() == 2 && static_cast<std::uint8_t>(code[0]) >= 0x80) {
            // The bytes are cast to uint8_t first because char may be signed, and a byte above
            // 0x7F would then give a negative index.
            unit =
                pairs_[static_cast<std::size_t>(static_cast<std::uint8_t>(code[0]) - 0x80) * 256 +
                       static_cast<std::uint8_t>(code[1])];
        }
        if (unit == kInvalid) {
            return std::nullopt;
        }
        return static_cast<char16_t>(unit);
    }

  private:
    // Lies outside 0 to 0xFFFF, so it cannot clash with a real unit, U+0000 included; this is why
    // the decode tables hold int32_t.
    static constexpr std::int32_t kInvalid = -1;

    static std::int32_t decodeWith(iconv_t handle, const std::string& code) {
        const auto utf16 = convert(handle, code);
        // Accepts exactly one UTF-16 unit. Two bytes that iconv reads as two separate characters
        // would give four bytes and are refused.
        if (!utf16 || utf16->size() != 2) {
            return kInvalid;
        }
        return static_cast<std::uint8_t>((*utf16)[0]) |
               (static_cast<std::uint8_t>((*utf16)[1]) << 8);
    }

    std::array<Code, 0x10000> encoded_{};
    std::array<std::int32_t, 0x100> single_{};
    std::array<std::int32_t, std::size_t{0x80} * 0x100> pairs_{};
};

// The language makes other threads wait while the first one builds the instance; it is only read
// afterwards, so lookups need no lock.
const Tables& tables() {
    static const auto instance = std::make_unique<Tables>();
    return *instance;
}

}  // namespace

std::optional<ByteString> encode(char16_t unit) {
    return tables().encode(unit);
}

std::optional<char16_t> decode(std::string_view code) {
    return tables().decode(code);
}

}  // namespace cellspot::cp936
