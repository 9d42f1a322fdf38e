#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "clock.h"

// The Locate command without its window: checks the typed cell identities, builds the
// lookup request, seals it and makes the map address.
namespace cellspot {

// What the user typed, read from the window's boxes as they stand.
struct LocateInput {
    std::u16string mnc;
    std::u16string lac;
    std::u16string cellId;
    std::u16string operatorText;
};

// The first box that does not hold a number, in the order the boxes are checked.
enum class InputError { Mnc, CellId, Lac };

// The message the user is shown for an input error.
[[nodiscard]] std::u16string_view messageFor(InputError error);

// The first failing box in the order MNC, Cell ID, LAC, or nullopt when all are numbers.
[[nodiscard]] std::optional<InputError> checkInput(const LocateInput& input);

// "1" for China Mobile, "2" for China Unicom, "3" for China Telecom; "1" for any other text.
[[nodiscard]] std::u16string_view operatorCode(std::u16string_view operatorText);
// The other way: "移动" for "1", "联通" for "2", "电信" for "3"; "移动" for any other code.
[[nodiscard]] std::u16string_view operatorText(std::u16string_view code);

// "cellid,lac,operator,installation,mnc": Cell ID and LAC trimmed of spaces, the MNC as
// typed. The fields are not escaped: the caller has checked that they are numbers.
[[nodiscard]] std::u16string lookupRequest(const LocateInput& input,
                                           std::u16string_view installationId);

// base + "/mapv3/?p=" + escaped token + "&t" + random number text (no "=" after the t:
// the number is part of the second parameter's name, which the service ignores).
[[nodiscard]] std::u16string mapAddress(std::u16string_view base, std::u16string_view escapedToken,
                                        std::u16string_view randomText);

// Where a Locate takes the installation identifier from; asked on every Locate, as the
// request is built.
using InstallationSource = std::function<std::u16string()>;

// Everything a Locate needs besides the typed input.
struct LocateContext {
    std::u16string sealingKey;
    std::u16string mapBase;
    InstallationSource installationId;
    const Clock* clock = &systemClock();
};

// The map address for the input, or the first input error.
using LocateResult = std::variant<InputError, std::u16string>;
[[nodiscard]] LocateResult locate(const LocateInput& input, const LocateContext& context);

}  // namespace cellspot
