// The service's query reading, up to the lookup: any raw query is a request or a reason,
// and a token sealed from any five fields reads back as the identities the fields hold.
#include <fuzzer/FuzzedDataProvider.h>

#include "core/authcode.h"
#include "core/escape.h"
#include "core/numeric.h"
#include "core/text_codecs.h"
#include "core/utf8.h"
#include "fuzz_check.h"
#include "service/map_request.h"

using cellspot::fuzz::require;
namespace service = cellspot::service;

namespace {

// Sealing and reading both use this key; the claim that a sealed token opens holds only while the
// two sides share it.
constexpr std::u16string_view kKey = u"abcdefg1234";

std::u16string fieldFrom(FuzzedDataProvider& input) {
    std::u16string field = cellspot::fuzz::latin1Of(input.ConsumeRandomLengthString(24));
    // Commas separate the five fields of a request, so one inside a field would shift those after
    // it: a cell of "1,2" would make six fields.
    std::erase(field, u',');
    return field;
}

// Cell, area and network code come from the input, while the operator code and the fourth field
// are fixed, which lets the operator's text be checked against one constant.
void checkSealedFields(FuzzedDataProvider& input) {
    const std::u16string cell = fieldFrom(input);
    const std::u16string lac = fieldFrom(input);
    const std::u16string mnc = fieldFrom(input);
    const std::u16string request = cell + u"," + lac + u",2,0123456789abcdef," + mnc;
    if (cellspot::BytesToStr(cellspot::StrToBytes(request)) != request) {
        return;  // the code page cannot carry it; the token peer never sees such a text
    }
    const std::string query = "p=" +
                              cellspot::toUtf8(cellspot::Enscape(cellspot::uc_authcode(
                                  request, cellspot::kEncodeOperation, kKey))) +
                              "&t5.5";
    const service::MapRequestResult read = service::readMapRequest(query, kKey);
    // The fields are arbitrary text and need not be numbers, so NotCellFields is an accepted
    // answer; another error fails the check.
    require(!std::holds_alternative<service::MapRequestError>(read) ||
                std::get<service::MapRequestError>(read) == service::MapRequestError::NotCellFields,
            "a token sealed with the key always opens");
    if (const auto* mapRequest = std::get_if<service::MapRequest>(&read)) {
        // The expected numbers are read from the original fields and not from the token, so a cell
        // and area swapped on the way through would show here.
        require(
            cellspot::readWholeNumber(cell) == cellspot::WholeNumber(mapRequest->query.cell) &&
                cellspot::readWholeNumber(lac) == cellspot::WholeNumber(mapRequest->query.area) &&
                cellspot::readWholeNumber(mnc) == cellspot::WholeNumber(mapRequest->query.mnc),
            "the identities are the fields' whole numbers");
        require(mapRequest->operatorText == u"联通", "operator code 2 is China Unicom");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The raw query takes its bytes first and the sealed fields get what is left. Once the input
    // is used up the provider hands out empty strings, so the sealed check still runs, on empty
    // fields.
    const std::string rawQuery = input.ConsumeRandomLengthString(8192);
    const service::MapRequestResult read = service::readMapRequest(rawQuery, kKey);
    if (const auto* mapRequest = std::get_if<service::MapRequest>(&read)) {
        // Zero passes. A refused query is not checked further: here it is enough that
        // readMapRequest returns.
        require(mapRequest->query.mnc >= 0 && mapRequest->query.area >= 0 &&
                    mapRequest->query.cell >= 0,
                "identities are not negative");
    }
    checkSealedFields(input);
    return 0;
}
