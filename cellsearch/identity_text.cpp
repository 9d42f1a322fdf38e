/*
 * Turns typed text into candidate cell identities. readIdentityText splits the text into
 * lower-case parts and sorts them into radio words, names and numbers; then namedReading
 * interprets numbers that had names, while unnamedReadings goes by how many numbers there are and
 * how large they are. Both fill a base Reading with the network and area known so far and hand
 * copies of it to the per-radio builders, which add radio, cell and summary. The builders write
 * the summary from the base, so network and area must be set before the call. A refusal travels
 * back as a problem without readings.
 */
#include "identity_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/ascii.h"

namespace cellspot::cellsearch {
namespace {

// The country assumed when the text gives none, and the one set in every CDMA reading.
constexpr std::int64_t kChinaMcc = 460;
// Inclusive, unlike the limits below, which are the first value too large. pairReadings also uses
// it as the largest first number it takes for an area.
constexpr std::int64_t kLargestGsmCell = 65'535;
constexpr std::int64_t kLteLimit = std::int64_t{1} << 28;  // ECI and UTRAN cell ID: 28 bits
constexpr std::int64_t kNrLimit = std::int64_t{1} << 36;
// An ECI is the eNB number times 256 plus the sector, so the low 8 bits are the sector.
constexpr std::int64_t kSectorsPerENodeB = 256;
// 20 bits of eNB and 8 of sector make up the 28 bits of kLteLimit.
constexpr std::int64_t kENodeBLimit = std::int64_t{1} << 20;
// Both ends belong to the range. A first number inside it turns three bare numbers into a CDMA
// triple.
constexpr std::int64_t kFirstTelecomSid = 13'824;
constexpr std::int64_t kLastTelecomSid = 14'335;
// Twelve digits fit std::int64_t in either base (twelve hex digits are 48 bits) and still hold the
// largest 36-bit NCI, which has 11 decimal digits.
constexpr std::size_t kMostDigits = 12;

// Full-width separators as Chinese input methods type them (UTF-8).
constexpr std::array<std::string_view, 6> kWideSeparators = {"，", "：", "／",
                                                             "；", "＝", "\u3000"};

// Looks at one byte at a time, so the multi-byte full-width separators must have become spaces
// before this is asked.
bool isSeparator(char c) {
    return c == '-' || c == ' ' || c == ',' || c == ':' || c == '/' || c == ';' || c == '=' ||
           c == '\t' || c == '_';
}

std::string withPlainSeparators(std::string_view text) {
    std::string plain(text);
    for (const std::string_view wide : kWideSeparators) {
        // Three bytes shrink to one, so the search resumes at the replaced position; starting
        // further on could miss a separator that directly followed.
        for (auto at = plain.find(wide); at != std::string::npos; at = plain.find(wide, at)) {
            plain.replace(at, wide.size(), " ");
        }
    }
    return plain;
}

// Runs of separators count as one and empty parts are dropped: "460-00 / 22547" gives "460", "00"
// and "22547". The lower-casing here is what lets the word tables and readNumber look for lower
// case alone, so "0X1F" arrives as "0x1f".
std::vector<std::string> partsOf(std::string_view text) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : asciiLower(withPlainSeparators(text))) {
        if (isSeparator(c)) {
            if (!part.empty()) {
                parts.push_back(std::move(part));
                // A moved-from string has unspecified contents, so it is emptied before the next
                // part is collected.
                part.clear();
            }
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) {
        parts.push_back(std::move(part));
    }
    return parts;
}

struct Number {
    std::int64_t value = 0;
    // Kept so that the summary can show the number in the base it was typed in.
    bool hex = false;
    // isMccText and gluedNetwork go by this count, which the value alone cannot give.
    std::size_t digits = 0;  // as typed, leading zeros included
};

// Expects a lower-case part. "460" is decimal, "75bcd15" is hex because of its letters, "0x10" is
// 16, and "face" is refused for want of a digit or a prefix.
std::optional<Number> readNumber(std::string_view part) {
    const bool prefixed = part.starts_with("0x");
    const std::string_view digits = prefixed ? part.substr(2) : part;
    if (digits.empty() || digits.size() > kMostDigits) {
        return std::nullopt;
    }
    const bool decimal = std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    const bool hex = std::ranges::all_of(
        digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    const bool hasDigit = std::ranges::any_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    // Bare hex needs a digit besides its letters, so that words are not read as numbers.
    if (!hex || (!prefixed && !hasDigit)) {
        return std::nullopt;
    }
    const int base = prefixed || !decimal ? 16 : 10;
    Number number{0, base == 16, digits.size()};
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number.value, base);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

// An enumerator's position is its index in Named::values, so a new field needs that array enlarged
// as well.
enum class Field { Mcc, Mnc, Area, Cell, Station, Local, Sid, Nid, Bid };

// A name that can stand before a number, the field it fills and the radio it implies; an empty
// radio leaves that question open.
struct Label {
    std::string_view word;
    Field field;
    std::string_view radio;
};

constexpr std::array<Label, 20> kLabels = {{
    {"mcc", Field::Mcc, ""},           {"mnc", Field::Mnc, ""},
    {"net", Field::Mnc, ""},           {"lac", Field::Area, ""},
    {"tac", Field::Area, ""},          {"ci", Field::Cell, ""},
    {"cid", Field::Cell, ""},          {"cellid", Field::Cell, ""},
    {"cell", Field::Cell, ""},         {"eci", Field::Cell, "LTE"},
    {"nci", Field::Cell, "NR"},        {"enb", Field::Station, "LTE"},
    {"enodeb", Field::Station, "LTE"}, {"gnb", Field::Station, "NR"},
    {"sector", Field::Local, "LTE"},   {"sid", Field::Sid, "CDMA"},
    {"nid", Field::Nid, "CDMA"},       {"bid", Field::Bid, "CDMA"},
    {"rnc", Field::Station, "UMTS"},   {"eutran", Field::Cell, "LTE"},
}};

// These words need no number after them. Without named parts they narrow the readings in ofRadio;
// with them they pick the builder in namedReading.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kRadioWords = {{
    {"gsm", "GSM"},
    {"2g", "GSM"},
    {"umts", "UMTS"},
    {"wcdma", "UMTS"},
    {"3g", "UMTS"},
    {"lte", "LTE"},
    {"4g", "LTE"},
    {"nr", "NR"},
    {"5g", "NR"},
    {"cdma", "CDMA"},
}};

struct Part {
    std::optional<Number> number;
    std::optional<Label> label;
    std::string_view radio;  // a radio word
    std::string text;
};

// The cast matches the %llX format whatever type std::int64_t is. The longest result, "0x" with 16
// digits and the terminator, takes 19 bytes.
std::string hexText(std::int64_t value) {
    std::array<char, 24> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "0x%llX", static_cast<unsigned long long>(value));
    return buffer.data();
}

std::string shown(std::int64_t value, bool hex) {
    return hex ? hexText(value) : std::to_string(value);
}

// Pads to two digits, so 0 shows as "00" and 11 as "11"; an MNC typed "001" shows as "01".
std::string mncText(std::int64_t mnc) {
    return mnc < 10 ? "0" + std::to_string(mnc) : std::to_string(mnc);
}

// "460-00 " when the operator is known.
std::string networkPrefix(const Reading& reading) {
    if (reading.mnc < 0) {
        return "";
    }
    return std::to_string(reading.mcc) + "-" + mncText(reading.mnc) + " ";
}

// Gives text such as "TAC 22547, " ready to be joined, or nothing when the area is open. The
// caller supplies the name because it differs by radio.
std::string areaText(const Reading& reading, std::string_view name) {
    return reading.area < 0 ? "" : std::string(name) + " " + std::to_string(reading.area) + ", ";
}

struct Split {
    std::int64_t station = 0;
    std::int64_t local = 0;
};

// The high gnbBits of the 36 are the gNB and the rest the cell: with 24 bits, 4886718345 is gNB
// 1193046, cell 1929. The shift relies on readIdentityText having clamped gnbBits, which leaves 4
// to 14 cell bits.
Split splitNr(std::int64_t nci, int gnbBits) {
    const int cellBits = 36 - gnbBits;
    return {nci >> cellBits, nci & ((std::int64_t{1} << cellBits) - 1)};
}

// Works on its own copy of the base, so a caller can build several readings from one base. For
// 123456789 the summary shows 482253 and 21, as 482253 × 256 + 21 gives the number back.
Reading lteReading(Reading base, std::int64_t eci, bool hex) {
    base.radio = "LTE";
    base.cell = eci;
    base.summary = networkPrefix(base) + "LTE " + areaText(base, "TAC") + "ECI " + shown(eci, hex) +
                   " = eNB " + std::to_string(eci / kSectorsPerENodeB) + ", sector " +
                   std::to_string(eci % kSectorsPerENodeB);
    return base;
}

// Here gnbBits affects the summary alone; the cell kept is the whole NCI.
Reading nrReading(Reading base, std::int64_t nci, bool hex, int gnbBits) {
    const Split split = splitNr(nci, gnbBits);
    base.radio = "NR";
    base.cell = nci;
    base.summary = networkPrefix(base) + "NR " + areaText(base, "TAC") + "NCI " + shown(nci, hex) +
                   " = gNB " + std::to_string(split.station) + ", cell " +
                   std::to_string(split.local);
    return base;
}

// The low 16 bits number the cell within its RNC: 1000000 is RNC 15, cell 16960, as 15 × 65536 +
// 16960 gives it back.
Reading umtsReading(Reading base, std::int64_t cell, bool hex) {
    constexpr int kLocalBits = 16;
    base.radio = "UMTS";
    base.cell = cell;
    base.summary = networkPrefix(base) + "UMTS " + areaText(base, "LAC") + "cell ID " +
                   shown(cell, hex) + " = RNC " + std::to_string(cell >> kLocalBits) + ", cell " +
                   std::to_string(cell & ((std::int64_t{1} << kLocalBits) - 1));
    return base;
}

Reading gsmReading(Reading base, std::int64_t cell, bool hex) {
    base.radio = "GSM";
    base.cell = cell;
    base.summary =
        networkPrefix(base) + "GSM " + areaText(base, "LAC") + "cell ID " + shown(cell, hex);
    return base;
}

// The SID takes the MNC's place, the NID the area's and the BID the cell's, so the triple counts
// as a full key. The values are set by position and depend on the order of Reading's fields.
Reading cdmaReading(std::int64_t sid, std::int64_t nid, std::int64_t bid) {
    Reading reading{"", "CDMA", kChinaMcc, sid, nid, bid};
    reading.summary = "CDMA SID " + std::to_string(sid) + ", NID " + std::to_string(nid) +
                      ", BID " + std::to_string(bid);
    return reading;
}

// A key of all four values, its radio left to the database.
Reading keyReading(std::int64_t mcc, std::int64_t mnc, std::int64_t area, const Number& cell) {
    // The second empty string is the radio; ofRadio fills it in when the text names one.
    Reading reading{"", "", mcc, mnc, area, cell.value};
    reading.summary = "MCC " + std::to_string(mcc) + ", MNC " + mncText(mnc) + ", LAC/TAC " +
                      std::to_string(area) + ", cell ID " + shown(cell.value, cell.hex);
    // In this range the cell may be an ECI or a UMTS cell ID, so the eNB split is added as a
    // remark and the radio stays open.
    if (cell.value > kLargestGsmCell && cell.value < kLteLimit) {
        reading.summary += " (LTE: eNB " + std::to_string(cell.value / kSectorsPerENodeB) +
                           ", sector " + std::to_string(cell.value % kSectorsPerENodeB) + ")";
    }
    return reading;
}

// One number alone: each radio whose identities reach that far, the likeliest first.
std::vector<Reading> cellReadings(const Reading& base, const Number& cell, int gnbBits) {
    // 1234 gives GSM then LTE, 123456789 gives LTE then UMTS, and 5000000000 gives NR alone. A
    // value of 2^36 or more gives an empty list.
    std::vector<Reading> readings;
    const std::int64_t value = cell.value;
    if (value <= kLargestGsmCell) {
        readings.push_back(gsmReading(base, value, cell.hex));
    }
    if (value < kLteLimit) {
        readings.push_back(lteReading(base, value, cell.hex));
    }
    // Up to 65535 the RNC part would be 0, so UMTS is offered above that.
    if (value > kLargestGsmCell && value < kLteLimit) {
        readings.push_back(umtsReading(base, value, cell.hex));
    }
    // NR begins where the 28-bit identities end. A smaller number alone is not offered as NR, but
    // the name nci reads it so.
    if (value < kNrLimit && value >= kLteLimit) {
        readings.push_back(nrReading(base, value, cell.hex, gnbBits));
    }
    return readings;
}

// Two numbers: an eNB and its sector, a gNB and its cell, or an area and a cell.
std::vector<Reading> pairReadings(const Reading& base, const Number& first, const Number& second,
                                  int gnbBits) {
    // The shapes are not exclusive, and the order of the checks is the order of the answer: "22547
    // 21" gives eNB 22547 with sector 21 first, then cell 21 in area 22547 as GSM and as LTE.
    std::vector<Reading> readings;
    // A second number of 256 or more would carry into the eNB part of the product, so it cannot be
    // a sector.
    if (second.value < kSectorsPerENodeB && first.value < kENodeBLimit) {
        readings.push_back(
            lteReading(base, first.value * kSectorsPerENodeB + second.value, first.hex));
    }
    const int cellBits = 36 - gnbBits;
    // The bounds keep each number within its own bits, so the OR below joins them without overlap:
    // with 24 bits, 1193046 and 1929 become 4886718345.
    if (first.value >= kENodeBLimit && first.value < (std::int64_t{1} << gnbBits) &&
        second.value < (std::int64_t{1} << cellBits)) {
        readings.push_back(
            nrReading(base, (first.value << cellBits) | second.value, first.hex, gnbBits));
    }
    // 482253 is too large for an area here, which leaves "482253-21" with its eNB reading alone.
    if (first.value <= kLargestGsmCell) {
        Reading inArea = base;
        inArea.area = first.value;
        for (Reading& reading : cellReadings(inArea, second, gnbBits)) {
            readings.push_back(std::move(reading));
        }
    }
    return readings;
}

bool isTelecomSid(std::int64_t value) {
    return value >= kFirstTelecomSid && value <= kLastTelecomSid;
}

// A known country code typed before the rest: mainland China, Hong Kong, Macao, Taiwan.
bool isMccText(const Number& number) {
    // Exactly three decimal digits must have been typed, so "0460" is not taken for a country
    // code.
    return !number.hex && number.digits == 3 &&
           (number.value == 460 || number.value == 454 || number.value == 455 ||
            number.value == 466);
}

// "46000" or "460011": the country code and the network code typed as one number.
std::optional<std::pair<std::int64_t, std::int64_t>> gluedNetwork(const Number& number) {
    // The digit count chooses where to cut: "46000" is divided by 100 into 460 and 0, "460011" by
    // 1000 into 460 and 11.
    if (number.hex || (number.digits != 5 && number.digits != 6)) {
        return std::nullopt;
    }
    const std::int64_t scale = number.digits == 5 ? 100 : 1000;
    // Marked as three digits so that isMccText decides on the value; "046000" yields 46 and is
    // turned down.
    const Number mcc{number.value / scale, false, 3};
    if (!isMccText(mcc)) {
        return std::nullopt;
    }
    return std::pair{mcc.value, number.value % scale};
}

IdentityText refused(std::string problem) {
    return {{}, std::move(problem)};
}

// Takes a network off the front if there is one, then goes by how many numbers are left. "46000
// 22547 123456789" leaves two after the network and becomes a full key.
IdentityText unnamedReadings(const std::vector<Number>& numbers, int gnbBits) {
    Reading base;
    std::size_t at = 0;
    // A network needs something after it. "46000" alone is therefore read as a cell identity, and
    // "460 5" as a pair.
    if (numbers.size() >= 2) {
        if (const auto network = gluedNetwork(numbers[0])) {
            base.mcc = network->first;
            base.mnc = network->second;
            at = 1;
        } else if (numbers.size() >= 3 && isMccText(numbers[0])) {
            base.mcc = numbers[0].value;
            base.mnc = numbers[1].value;
            at = 2;
        }
    }
    const std::vector<Number> rest(numbers.begin() + static_cast<std::ptrdiff_t>(at),
                                   numbers.end());
    // The MNC is still kAnyValue unless a network was taken above, so it also tells whether one
    // was.
    if (base.mnc >= 0) {
        if (rest.size() == 1) {
            return {cellReadings(base, rest[0], gnbBits), ""};
        }
        if (rest.size() == 2) {
            return {{keyReading(base.mcc, base.mnc, rest[0].value, rest[1])}, ""};
        }
        // TAC, eNB and sector: "460 0 22547 482253 21" gives ECI 123456789 in TAC 22547. The area
        // is set before lteReading so that the summary includes it.
        if (rest.size() == 3 && rest[2].value < kSectorsPerENodeB) {
            base.area = rest[0].value;
            return {
                {lteReading(base, rest[1].value * kSectorsPerENodeB + rest[2].value, rest[1].hex)},
                ""};
        }
        return refused("after the network code " + std::to_string(base.mcc) + "-" +
                       mncText(base.mnc) + " come " + std::to_string(rest.size()) +
                       " numbers; expected LAC and cell ID, one cell identity, or TAC, eNB and "
                       "sector");
    }
    // From here the MNC stays open unless a key or a CDMA triple fixes it.
    base.mcc = kChinaMcc;
    if (rest.size() == 1) {
        return {cellReadings(base, rest[0], gnbBits), ""};
    }
    if (rest.size() == 2) {
        return {pairReadings(base, rest[0], rest[1], gnbBits), ""};
    }
    if (rest.size() == 3) {
        // SIDs start well above 999, so the two tests cannot both hold: "13824 1 3456" is CDMA,
        // while "0 22547 123456789" is MNC 0 with area and cell.
        if (isTelecomSid(rest[0].value)) {
            return {{cdmaReading(rest[0].value, rest[1].value, rest[2].value)}, ""};
        }
        if (rest[0].value <= 999) {
            return {{keyReading(kChinaMcc, rest[0].value, rest[1].value, rest[2])}, ""};
        }
        return refused("three numbers whose first, " + std::to_string(rest[0].value) +
                       ", is neither an MNC (up to 999) nor a China Telecom SID (13824 to 14335)");
    }
    // A recognised country code would have been taken off with its MNC, leaving two numbers, so
    // the first of four was not one.
    if (rest.size() == 4) {
        return refused("four numbers whose first, " + std::to_string(rest[0].value) +
                       ", is not a country code (460, 454, 455, 466)");
    }
    return refused(std::to_string(rest.size()) +
                   " numbers; a cell identity has at most four (MCC, "
                   "MNC, LAC, cell ID)");
}

// What the named parts gave. An unset value is a missing name, which keeps it apart from a typed
// 0; the radio is the last one the text named or implied.
struct Named {
    std::array<std::optional<std::int64_t>, 9> values;  // by Field
    std::string_view radio;
    bool hexCell = false;
};

// Settles CDMA first, then joins a station with its local number into one identity, and finally
// picks the builder by radio. With no radio it falls back on a full key or on the size of the
// number.
IdentityText namedReading(const Named& named, int gnbBits) {
    const auto value = [&](Field field) {
        return named.values.at(static_cast<std::size_t>(field));
    };
    // Comes before the cell check because BID has a field of its own; a CDMA cell would otherwise
    // be refused for having no cell identity.
    if (value(Field::Sid) || value(Field::Nid) || value(Field::Bid)) {
        if (!value(Field::Sid) || !value(Field::Nid) || !value(Field::Bid)) {
            return refused("a CDMA cell needs all three of SID, NID and BID");
        }
        return {{cdmaReading(*value(Field::Sid), *value(Field::Nid), *value(Field::Bid))}, ""};
    }
    Reading base;
    base.mcc = value(Field::Mcc).value_or(kChinaMcc);
    base.mnc = value(Field::Mnc).value_or(kAnyValue);
    base.area = value(Field::Area).value_or(kAnyValue);
    std::optional<std::int64_t> cell = value(Field::Cell);
    // Until the join below, `cell` may hold just the number within the station; afterwards it
    // holds the whole identity the builders expect.
    if (const auto station = value(Field::Station)) {
        // "gnb 1193046 cell 1929": after a station, "cell" numbers the cell within it.
        const std::optional<std::int64_t> local = value(Field::Local) ? value(Field::Local) : cell;
        if (!local) {
            return refused("an eNB or gNB needs its sector or cell as well");
        }
        if (named.radio == "NR") {
            // The station fills the high bits, with the same split that splitNr undoes.
            cell = (*station << (36 - gnbBits)) | *local;
        } else if (named.radio == "UMTS") {
            cell = (*station << 16) | *local;
        } else {
            // "enb 482253 sector 21" becomes 482253 × 256 + 21 = 123456789.
            cell = *station * kSectorsPerENodeB + *local;
        }
    }
    // Tests for presence, not value, so a cell identity of 0 passes.
    if (!cell) {
        return refused(
            "no cell identity: name it with ci, eci, nci or bid, or give eNB and sector");
    }
    // The digit count matters for finding a network in bare numbers and is not used past this
    // point, so 0 will do.
    const Number number{*cell, named.hexCell, 0};
    // A known radio gives one reading whatever the number's size: "nci 1234" is NR although
    // cellReadings would offer GSM and LTE.
    if (named.radio == "LTE") {
        return {{lteReading(base, *cell, named.hexCell)}, ""};
    }
    if (named.radio == "NR") {
        return {{nrReading(base, *cell, named.hexCell, gnbBits)}, ""};
    }
    if (named.radio == "UMTS") {
        return {{umtsReading(base, *cell, named.hexCell)}, ""};
    }
    if (named.radio == "GSM") {
        return {{gsmReading(base, *cell, named.hexCell)}, ""};
    }
    // The country has a default, so an MNC, an area and a cell are enough: "mnc 0 lac 22547 ci
    // 1234" is a full key.
    if (base.fullKey()) {
        return {{keyReading(base.mcc, base.mnc, base.area, number)}, ""};
    }
    return {cellReadings(base, number, gnbBits), ""};
}

// Keeps the readings of the radio the text names, when it names one.
IdentityText ofRadio(IdentityText text, std::string_view radio) {
    if (radio.empty()) {
        return text;
    }
    // Full keys have an open radio and adopt the named one first; the removal below would
    // otherwise drop them.
    for (Reading& reading : text.readings) {
        if (reading.radio.empty()) {
            reading.radio = std::string(radio);
            reading.summary = std::string(radio) + " " + reading.summary;
        }
    }
    std::erase_if(text.readings, [&](const Reading& r) { return r.radio != radio; });
    // A problem found earlier says more and is kept; this one covers readings that were all
    // removed.
    if (text.readings.empty() && text.problem.empty()) {
        text.problem = "the numbers cannot be a " + std::string(radio) + " cell identity";
    }
    return text;
}

}  // namespace

bool looksLikeIdentity(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

IdentityText readIdentityText(std::string_view text, int gnbBits) {
    if (!looksLikeIdentity(text)) {
        return {};
    }
    // A width out of range is moved to the nearest bound rather than refused, and the later shifts
    // by 36 - gnbBits count on that.
    gnbBits = std::clamp(gnbBits, 22, 32);
    std::vector<Number> numbers;
    Named named;
    const Label* pending = nullptr;  // a name still waiting for its number
    bool anyLabel = false;
    for (const std::string& part : partsOf(text)) {
        if (const auto word = std::ranges::find(
                kRadioWords, part, &std::pair<std::string_view, std::string_view>::first);
            word != kRadioWords.end()) {
            // A waiting name keeps waiting, so "eci lte 123" still gives 123 to eci.
            named.radio = word->second;
            continue;
        }
        if (const auto label = std::ranges::find(kLabels, part, &Label::word);
            label != kLabels.end()) {
            // Refuses text such as "lac ci 1234", where the first name would be left without a
            // value.
            if (pending) {
                return refused("“" + part + "” follows a name that has no number after it");
            }
            pending = &*label;
            anyLabel = true;
            // Names that fit several radios leave the radio alone: in "lte tac 5 ci 7" it stays
            // LTE.
            if (!label->radio.empty()) {
                named.radio = label->radio;
            }
            continue;
        }
        const std::optional<Number> number = readNumber(part);
        if (!number) {
            return refused("cannot read “" + part +
                           "”: a part is a decimal number, a hex number (0x75BCD15) or a name "
                           "such as mcc, mnc, lac, tac, ci, eci, nci, enb, sector, sid, nid, bid");
        }
        if (pending != nullptr) {
            // A name given twice keeps its last number.
            named.values.at(static_cast<std::size_t>(pending->field)) = number->value;
            // These two make up the identity the summary shows, so a hex area does not change how
            // it is written.
            if (pending->field == Field::Cell || pending->field == Field::Station) {
                named.hexCell = number->hex;
            }
            pending = nullptr;
        } else {
            numbers.push_back(*number);
        }
    }
    if (pending != nullptr) {
        return refused("the text ends with a name that has no number after it");
    }
    if (anyLabel) {
        // Once there are names, the position of a bare number no longer tells what it is, so "460
        // lac 5 ci 7" is refused.
        if (!numbers.empty()) {
            return refused("the number " + std::to_string(numbers.front().value) +
                           " has no name before it while others do");
        }
        return namedReading(named, gnbBits);
    }
    // Reached by text such as "5g", which has a digit but is a radio word.
    if (numbers.empty()) {
        return refused("no number in the text");
    }
    // Bare numbers are read for every radio first and narrowed afterwards; namedReading has
    // already taken the radio into account.
    return ofRadio(unnamedReadings(numbers, gnbBits), named.radio);
}

}  // namespace cellspot::cellsearch
