/*
 * Turns the typed cell fields into a map address or the first input error. locate drives the steps
 * in order: check the fields, join them with the installation identifier, seal the text, escape
 * the token and put the address together. A failed check returns before the identifier is asked
 * for or anything is sealed. The operator table serves both directions of the code lookup, and no
 * state is kept between calls.
 */
#include "lookup_request.h"

#include <array>
#include <utility>

#include "authcode.h"
#include "escape.h"
#include "numeric.h"
#include "random_number.h"

namespace cellspot {
namespace {

constexpr int kRandomMin = 5;
constexpr int kRandomMax = 10;

constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 3> kOperators = {{
    {u"移动", u"1"},  // China Mobile
    {u"联通", u"2"},  // China Unicom
    {u"电信", u"3"},  // China Telecom
}};
// Tied to the first table entry, as is the fallback in operatorText, so reordering kOperators
// changes both defaults.
constexpr std::u16string_view kDefaultOperatorCode = kOperators.front().second;

}  // namespace

std::u16string_view messageFor(InputError error) {
    switch (error) {
        case InputError::Mnc:
            return u"您输入的MNC不正确，请重新输入!";
        case InputError::CellId:
            return u"您输入的Cellid不正确，请重新输入!";
        case InputError::Lac:
            return u"您输入的Lac不正确，请重新输入!";
    }
    // Reached only by a value that is none of the enumerators, since each of those returns above.
    return {};
}

std::optional<InputError> checkInput(const LocateInput& input) {
    if (!isNumericText(input.mnc)) {
        return InputError::Mnc;
    }
    if (!isNumericText(input.cellId)) {
        return InputError::CellId;
    }
    if (!isNumericText(input.lac)) {
        return InputError::Lac;
    }
    return std::nullopt;
}

std::u16string_view operatorCode(std::u16string_view operatorText) {
    // Names are compared exactly, so a name with a space around it gets the default code.
    for (const auto& [name, code] : kOperators) {
        if (operatorText == name) {
            return code;
        }
    }
    return kDefaultOperatorCode;
}

std::u16string_view operatorText(std::u16string_view code) {
    for (const auto& [name, knownCode] : kOperators) {
        if (code == knownCode) {
            return name;
        }
    }
    return kOperators.front().first;
}

std::u16string lookupRequest(const LocateInput& input, std::u16string_view installationId) {
    // Cell ID " 123 ", LAC "45", operator "联通", identifier X and MNC "0" give "123,45,2,X,0".
    std::u16string request(trimSpaces(input.cellId));
    request += u',';
    request += trimSpaces(input.lac);
    request += u',';
    request += operatorCode(input.operatorText);
    request += u',';
    request += installationId;
    request += u',';
    request += input.mnc;
    return request;
}

std::u16string mapAddress(std::u16string_view base, std::u16string_view escapedToken,
                          std::u16string_view randomText) {
    std::u16string address(base);
    address += u"/mapv3/?p=";
    address += escapedToken;
    address += u"&t";
    address += randomText;
    return address;
}

LocateResult locate(const LocateInput& input, const LocateContext& context) {
    if (const auto error = checkInput(input)) {
        return *error;
    }
    // installationId has no default, and calling an empty std::function throws
    // std::bad_function_call, so the context must have it set.
    const std::u16string request = lookupRequest(input, context.installationId());
    // The clock pointer is dereferenced as it stands; whoever replaces the default must supply a
    // clock that lives through this call.
    const std::u16string token =
        uc_authcode(request, kEncodeOperation, context.sealingKey, *context.clock);
    // Only the token is escaped; the base and the random text enter the address as they are.
    return mapAddress(context.mapBase, Enscape(token), formatSingle(MyRnd(kRandomMin, kRandomMax)));
}

}  // namespace cellspot
