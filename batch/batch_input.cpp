/*
 * Turns the text of a batch file into column positions and typed queries. readHeader runs first
 * and finds where each column stands; readRow then uses those positions on every data row, and
 * both split their line with splitCsv. insideQuotes lets the caller join physical lines into one
 * record before readRow sees it. Failures come back as text in the variant, so one bad row need
 * not end the batch.
 */
#include "batch_input.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/ascii.h"
#include "core/numeric.h"
#include "core/printable.h"
#include "core/utf8.h"

namespace cellspot::batch {
namespace {

// Reasons are written in English, as every other reason in a batch file is.
std::string_view englishReason(WholeNumberError error) {
    switch (error) {
        case WholeNumberError::NotANumber:
            return "is not a number";
        case WholeNumberError::Negative:
            return "is negative";
        case WholeNumberError::Fraction:
            return "is not a whole number";
        case WholeNumberError::TooLarge:
            return "is too large";
    }
    return "is not a cell identity";
}

// The lambda takes unsigned char because std::toupper is undefined for negative values, which
// bytes above 0x7F would be where char is signed.
std::string uppercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Blank text gives an empty string, which readRow relies on to tell an unfilled mcc from a wrong
// one.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The value of one identity field, or why not, naming the column and the value.
std::variant<std::int64_t, std::string> identity(const std::vector<std::string>& fields,
                                                 std::size_t column, std::string_view name) {
    // A row may be shorter than its header, so the column is checked before the field is read.
    if (column >= fields.size()) {
        return std::string(name) + " missing";
    }
    const Utf8Decoded text = fromUtf8(fields[column]);
    const WholeNumber number =
        text.ok() ? readWholeNumber(text.text) : WholeNumber(WholeNumberError::NotANumber);
    if (const auto* value = std::get_if<std::int64_t>(&number)) {
        return *value;
    }
    // Only the first 40 bytes are quoted, so that a huge field cannot swell the reason.
    return std::string(name) + " \"" + escapeControls(fields[column].substr(0, 40)) + "\" " +
           std::string(englishReason(std::get<WholeNumberError>(number)));
}

}  // namespace

std::vector<std::string> splitCsv(std::string_view line) {
    // There is one field from the start, so an empty line gives one empty field and "a,,b" gives
    // three. The record "a ""b"", c",d gives two: a "b", c and then d.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one, or the first of the pair
            // would end the field. The extra step skips the second.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            // A quote opens a quoted part even in the middle of a field: ab"c,d" is read as abc,d.
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            // Outside quotes a carriage return is dropped, which takes care of CRLF line ends;
            // inside quotes it stays part of the value.
            fields.back() += c;
        }
    }
    return fields;
}

bool insideQuotes(std::string_view record) {
    // A doubled quote adds two and leaves the parity alone, so an odd count means open, in step
    // with how splitCsv switches state. 1,"a has one quote and is open; 1,"a ""b""" has six and is
    // closed.
    return std::count(record.begin(), record.end(), '"') % 2 != 0;
}

std::variant<BatchColumns, std::string> readHeader(std::string_view line) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // as spreadsheets write
    // Left in place, the mark would stick to the first name, and a file starting with mnc would
    // seem to lack that column.
    if (line.starts_with(kByteOrderMark)) {
        line.remove_prefix(kByteOrderMark.size());
    }
    const std::vector<std::string> names = splitCsv(line);
    // The required columns are gathered as optionals because BatchColumns holds them as plain
    // numbers, where a missing one would look like column 0.
    std::optional<std::size_t> mnc;
    std::optional<std::size_t> lac;
    std::optional<std::size_t> cellId;
    BatchColumns columns;
    // OpenCellID's dumps name the columns net, area and cell; loggers write tac, eci and
    // cell_id.
    const auto isOneOf = [](const std::string& name,
                            std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        // When two columns mean the same, such as mnc and net, the later one wins. Names that
        // match nothing are ignored.
        const std::string name = asciiLower(trimmed(names[i]));
        if (isOneOf(name, {"mnc", "net"})) {
            mnc = i;
        } else if (isOneOf(name, {"lac", "area", "tac"})) {
            lac = i;
        } else if (isOneOf(name, {"cellid", "cell", "cell_id", "eci", "ci"})) {
            cellId = i;
        } else if (name == "mcc") {
            columns.mcc = i;
        } else if (name == "radio") {
            columns.radio = i;
        } else if (name == "operator") {
            columns.operatorName = i;
        }
    }
    if (!mnc || !lac || !cellId) {
        std::string why =
            "the first line must name the columns mnc (or net), lac (or area, tac) and cellid "
            "(or cell, cell_id, eci); mcc, radio and operator are optional";
        // A spreadsheet saved with another separator: say which, and what is read.
        for (const auto& [separator, name] :
             {std::pair{';', "semicolons"}, std::pair{'\t', "tabs"}}) {
            // A line such as "mcc;mnc;lac;cellid" has no comma and so splits into a single name;
            // only then is another separator worth reporting.
            if (names.size() == 1 && line.find(separator) != std::string_view::npos) {
                why += std::string("; this file's columns are separated by ") + name +
                       ", but a batch file is CSV: its columns are separated by commas";
            }
        }
        return why;
    }
    columns.mnc = *mnc;
    columns.lac = *lac;
    columns.cellId = *cellId;
    return columns;
}

std::variant<BatchQuery, std::string> readRow(std::string_view line, const BatchColumns& columns) {
    const std::vector<std::string> fields = splitCsv(line);
    BatchQuery row;
    // Stores the number and returns nullopt, or returns the reason and leaves value untouched. The
    // calls below stop at the first bad column, in the order mnc, lac, cellid, mcc.
    const auto take = [&](std::size_t column, std::string_view name,
                          std::int64_t& value) -> std::optional<std::string> {
        auto read = identity(fields, column, name);
        if (auto* error = std::get_if<std::string>(&read)) {
            return std::move(*error);
        }
        value = std::get<std::int64_t>(read);
        return std::nullopt;
    };
    if (auto error = take(columns.mnc, "mnc", row.query.mnc)) {
        return std::move(*error);
    }
    if (auto error = take(columns.lac, "lac", row.query.area)) {
        return std::move(*error);
    }
    if (auto error = take(columns.cellId, "cellid", row.query.cell)) {
        return std::move(*error);
    }
    // An absent or blank mcc keeps the default that CellQuery starts with, while a filled one that
    // is no whole number refuses the row.
    if (columns.mcc && *columns.mcc < fields.size() && !trimmed(fields[*columns.mcc]).empty()) {
        if (auto error = take(*columns.mcc, "mcc", row.query.mcc)) {
            return std::move(*error);
        }
    }
    if (columns.radio && *columns.radio < fields.size()) {
        // Upper case makes "lte" equal to "LTE", since the lookup compares radios exactly. The
        // name itself is not checked here.
        row.radio = uppercase(trimmed(fields[*columns.radio]));
    }
    if (columns.operatorName && *columns.operatorName < fields.size()) {
        row.operatorName = trimmed(fields[*columns.operatorName]);
    }
    return row;
}

}  // namespace cellspot::batch
