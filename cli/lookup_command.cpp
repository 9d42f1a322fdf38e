/*
 * Looks cells up in one of three ways: a file of rows, a free text, or MNC, LAC and cell ID given
 * apart. runLookup tries them in that order, so a batch hides a query and a query hides the three
 * numbers. The third way parses the values, resolves the operator and checks the ranges before it
 * opens the database, and each step can end the run. Answers go to out and notes to err, so JSON
 * on out stays readable by programs. A learnt position or an area estimate also counts as an
 * answer for the exit code.
 */
#include "lookup_command.h"

#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "celldb/cell_lookup.h"
#include "celldb/data_age.h"
#include "celldb/database_path.h"
#include "celldb/identity_range.h"
#include "celldb/lookup_json.h"
#include "celldb/lookup_warnings.h"
#include "celldb/station_split.h"
#include "cli/cli_app.h"
#include "cli/line_wrap.h"
#include "cli/lookup_batch.h"
#include "cli/lookup_database.h"
#include "cli/lookup_text.h"
#include "cli/search_command.h"
#include "cli/street_lines.h"
#include "cli/text_argument.h"
#include "core/printable.h"
#include "core/utf8.h"
#include "operators/network_operator.h"
#include "operators/operator_alias.h"
#include "places/place_json.h"
#include "places/place_source.h"
#include "streets/street_json.h"

namespace cellspot::cli {
namespace {

// The three identities stay text until runLookup parses them, since they may be written in
// hexadecimal. An empty string means that the option was not given.
struct LookupCommandOptions {
    std::optional<std::string> db;
    std::string mnc;
    std::string lac;
    std::string cellId;
    std::string operatorName;  // when given, a note says if the MNC is another operator's
    std::string radio;         // GSM, UMTS, LTE, NR or CDMA: only its cells and areas
    std::int64_t mcc = celldb::kChinaMcc;
    std::optional<int> gnbBits;  // from CELLSPOT_GNB_BITS when not given
    bool json = false;
    bool site = false;                 // every known cell of the site, not only a summary
    std::optional<std::string> batch;  // a file of cells, or - for standard input
    std::string format = "csv";
    std::string query;  // any shape of cell identity, or a place name (search_command.h)
};

// Works in two steps: decodeArgument gives the text and parseIdentity the number, so 0x1F and 31
// are the same identity. Whether a network could use the value is not judged here; outOfRange does
// that once the whole query is known.
std::optional<std::int64_t> identityArgument(std::string_view name, const std::string& value,
                                             std::ostream& err) {
    const auto text = decodeArgument(name, value, err);
    if (!text) {
        return std::nullopt;
    }
    const auto identity = celldb::parseIdentity(*text);
    if (!identity) {
        err << "error: " << name << " \"" << value
            << "\" is not a cell identity (a whole number, decimal or 0x hexadecimal)\n";
    }
    return identity;
}

// The gNB ID length from the option, else from the setting; nullopt after saying why the
// setting cannot be used.
std::optional<int> usableGnbBits(std::optional<int> option, std::ostream& err) {
    // Returns before the environment is read, so an unusable CELLSPOT_GNB_BITS does not stop a
    // command that gives --gnb-bits.
    if (option) {
        return option;
    }
    const celldb::GnbBitsSetting setting = celldb::gnbBitsFromEnvironment();
    if (const auto* error = std::get_if<std::string>(&setting)) {
        err << "error: " << *error << '\n';
        return std::nullopt;
    }
    return std::get<int>(setting);
}

// The window's choice for --operator's text ("CMCC" is 移动), empty when none was given;
// nullopt after naming a text that is no operator.
std::optional<std::string> pickedOperator(const std::string& text, std::ostream& err) {
    // The caller tells the two apart: an empty string goes on without an expected operator,
    // nullopt ends the run.
    if (text.empty()) {
        return std::string();
    }
    if (auto choice = operators::operatorChoice(text)) {
        return choice;
    }
    err << "error: --operator \"" << escapeControls(text)
        << "\" is an operator this lookup does not know; expected "
        << operators::knownOperatorNames() << '\n';
    return std::nullopt;
}

// A query with a value no network uses: said as such, never as a cell missing from the data.
int answerOutOfRange(const celldb::CellQuery& query, const celldb::WarningContext& context,
                     bool json, std::ostream& out, std::ostream& err) {
    // No search is run. The JSON is built from an empty result, as for an unknown cell, and its
    // warnings, drawn from the context, are what sets it apart.
    if (json) {
        nlohmann::json answer = celldb::lookupToJson(query, celldb::LookupResult{});
        answer["warnings"] =
            celldb::warningsToJson(celldb::lookupWarnings(query, celldb::LookupResult{}, context));
        out << answer.dump(2) << '\n';
    }
    // Printed with --json too, one line for each problem: an MNC and a LAC both out of range give
    // two.
    for (const celldb::RangeProblem& problem : context.outOfRange) {
        err << "error: " << celldb::describeInEnglish(problem) << ", so no cell has it\n";
    }
    return kExitRefused;
}

int runLookup(const LookupCommandOptions& options, std::ostream& out, std::ostream& err,
              const Clock& clock) {
    // A batch takes the file, the format and the database; the other options play no part in it.
    if (options.batch) {
        return runBatch({*options.batch, options.format, options.db}, unixSeconds(clock), out, err);
    }
    // The gNB length is settled first, because an unusable setting has to end the run before the
    // search starts.
    if (!options.query.empty()) {
        const auto gnbBits = usableGnbBits(options.gnbBits, err);
        return gnbBits ? runSearch({options.query, celldb::databasePath(options.db), *gnbBits,
                                    options.json},
                                   out, err)
                       : kExitBadInput;
    }
    if (options.mnc.empty() || options.lac.empty() || options.cellId.empty()) {
        err << "error: --mnc, --lac and --cellid are required (or --batch FILE)\n";
        return kExitBadInput;
    }
    // All five values are worked out before the test below, so a command with two bad ones gets
    // both messages in one run.
    const auto mnc = identityArgument("--mnc", options.mnc, err);
    const auto lac = identityArgument("--lac", options.lac, err);
    const auto cell = identityArgument("--cellid", options.cellId, err);
    const auto operatorText = decodeArgument("--operator", options.operatorName, err);
    const auto gnbBits = usableGnbBits(options.gnbBits, err);
    if (!mnc || !lac || !cell || !operatorText || !gnbBits) {
        return kExitBadInput;
    }
    const auto picked = pickedOperator(toUtf8(*operatorText), err);
    if (!picked) {
        return kExitBadInput;
    }
    const celldb::CellQuery query{options.mcc, *mnc, *lac, *cell, options.radio};
    // The picked operator goes into the range check as well, since --mnc may hold a SID such as
    // 13824, far above any MNC of two or three digits.
    celldb::WarningContext context{unixSeconds(clock), *picked, celldb::outOfRange(query, *picked)};
    if (!context.outOfRange.empty()) {
        return answerOutOfRange(query, context, options.json, out, err);
    }
    const std::string path = celldb::databasePath(options.db);
    const places::PlaceSource placeSource;  // read while the database opens
    const auto streets = streetFinderOnThisMachine();
    try {
        auto database = databaseOrSample(path, err);
        celldb::CellLookup lookup(*database);
        // The gNB length decides where an NR cell identity is split into site and cell: of its 36
        // bits, a length of 24 leaves 12 for the cell.
        const celldb::LookupResult result = lookup.findWithSites(query, *gnbBits);
        const places::PlaceFinder* finder = placeSource.finder();
        // Missing place data costs the names alone: the note is printed and the lookup goes on
        // with a null finder.
        if (finder == nullptr) {
            err << "note: no place names: " << escapeControls(placeSource.error()) << '\n';
        }
        if (options.json) {
            // Places, warnings and streets are added to one object that is printed at the end, so
            // an exception in any of these steps leaves no half-written JSON on out.
            nlohmann::json json = celldb::lookupToJson(query, result, *gnbBits);
            places::addPlaces(json, result, finder);
            json["warnings"] =
                celldb::warningsToJson(celldb::lookupWarnings(query, result, context));
            streets::addStreets(json, result, streets.get());
            out << json.dump(2) << '\n';
        } else {
            // The wrap ends with this block, which hands on the last of the text before the notes
            // below are written to err.
            const ScopedLineWrap wrapped(out);
            printLookup(query, result, *gnbBits, options.site, finder, *streets,
                        celldb::fresheningOf(database->connection()), context.now, out);
        }
        if (!picked->empty()) {
            // An empty result means that the MNC fits the operator. The text itself is not
            // printed; it just decides whether the note is due.
            const std::string mismatch = operators::choiceMismatch(*picked, query.mcc, query.mnc);
            if (!mismatch.empty()) {
                // In English as the rest of the line; the operators keep their names.
                err << "note: MNC " << query.mnc << " is "
                    << operators::operatorOf(query.mcc, query.mnc).name << "'s, not "
                    << escapeControls(toUtf8(*operatorText)) << "'s\n";
            }
        }
        // Comes after the lookup because the test needs the result too. It adds a hint and leaves
        // the exit code alone.
        if (celldb::cdmaTypedAsMnc(query, *picked, result)) {
            err << "note: a China Telecom CDMA cell is typed as SID, NID and BID in place of "
                   "MNC, LAC and Cell ID (its SIDs are 13824 to 14335); China Telecom's LTE "
                   "cells are MNC 11\n";
        }
        // Reached with nothing to show: no cell, no learnt position and no area estimate. rough
        // then tells the two reasons apart, known cells in the area that lie too far apart, or
        // none at all; both end with kExitRefused.
        if (result.cells.empty() && result.learnt.empty() && !result.area) {
            if (!result.rough.empty()) {
                err << "no such cell, and its area's known cells spread too far apart for an "
                       "estimate\n";
                return kExitRefused;
            }
            err << "no such cell, and no known cell in its area; download more data with: "
                   "cellspot-cli update --mcc 460 (or import your own files with: cellspot-cli "
                   "import FILE)\n";
            return kExitRefused;
        }
        return kExitOk;
    } catch (const std::exception& error) {
        return reportFailure(error, err);
    }
}

}  // namespace

void addLookupCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err,
                      const Clock& clock) {
    auto options = std::make_shared<LookupCommandOptions>();
    auto* command = app.add_subcommand("lookup", "Look a cell up in the cell database");
    command->add_option("--db", options->db, "Cell database file");
    command->add_option("--mnc", options->mnc, "MNC (SID for China Telecom CDMA)");
    command->add_option("--lac", options->lac, "LAC or TAC (NID for China Telecom CDMA)");
    command->add_option("--cellid", options->cellId, "Cell ID (BID for China Telecom CDMA)");
    // The first three examples carry the same cell identity: 0x75BCD15 is 123456789, and 482253/21
    // is eNodeB 482253 with cell 21, as 482253 * 256 + 21 = 123456789.
    command->add_option("--query", options->query,
                        "A cell identity as written (\"460-00-22547-123456789\", \"0x75BCD15\", "
                        "\"482253/21\", \"13824-1-3456\") or a place name, in place of the three");
    // Kept in a variable so that --format can name it as needed: --format without --batch is
    // refused while parsing.
    auto* batchOption =
        command->add_option("--batch", options->batch,
                            "Look up every row of a CSV file (header: mnc, lac, cellid, optional "
                            "mcc, radio, operator), or - for standard input");
    command->add_option("--format", options->format, "Batch output: csv, geojson or kml")
        ->capture_default_str()
        ->check(CLI::IsMember({"csv", "geojson", "kml"}))
        ->needs(batchOption);
    command->add_option("--operator", options->operatorName,
                        "移动, 联通 or 电信 (or CMCC, CUCC, CTCC, China Mobile...): the operator "
                        "you expect; a note says when the MNC is another's");
    // The text is put in upper case before it is checked, so "lte" passes as LTE and runLookup
    // sees one of the five names, or an empty string when the option is absent. The cast to
    // unsigned char matters because toupper is undefined for negative values.
    command
        ->add_option("--radio", options->radio,
                     "GSM, UMTS, LTE, NR or CDMA: only that radio's cells, and its own area "
                     "estimate")
        ->transform([](std::string radio) {
            for (char& c : radio) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            return radio;
        })
        ->check(CLI::IsMember({"GSM", "UMTS", "LTE", "NR", "CDMA"}));
    command->add_option("--mcc", options->mcc, "Mobile country code")
        ->capture_default_str()
        ->check(CLI::Range(1, 999));
    // Has no default value here: the optional stays empty when the option is absent, which is how
    // usableGnbBits knows to turn to the setting.
    command
        ->add_option("--gnb-bits", options->gnbBits,
                     "Bits of the gNB ID in a 5G NR cell identity (default 24, or "
                     "CELLSPOT_GNB_BITS)")
        ->check(CLI::Range(celldb::kMinGnbBits, celldb::kMaxGnbBits));
    command->add_flag("--json", options->json, "Answer in JSON");
    command->add_flag("--site", options->site,
                      "Print every known cell of the cell's site (eNodeB, gNB or RNC)");
    // The callback runs while parsing and just stores the runner. The options are shared with it,
    // but the streams and the clock are held by reference, so the caller must keep them alive
    // until the runner has finished.
    command->callback([options, &run, &out, &err, &clock] {
        run = [options, &out, &err, &clock] { return runLookup(*options, out, err, clock); };
    });
}

}  // namespace cellspot::cli
