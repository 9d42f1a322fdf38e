/*
 * Runs the command-line program inside the test process and checks the exit status, standard
 * output and standard error of its commands. runWith hands the arguments to runCli, which takes
 * settings from environment variables, so the fixtures set them before a test and clear them after
 * it. CellDatabaseCliTest adds a scratch directory with a small dump, which many tests import
 * before they look cells up. Status 0 means the command did its work, 1 a refusal, a miss or a
 * failure while running, and 2 an unusable command line, setting or input.
 */
#include "cli/cli_app.h"
#include "cli_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace cellspot::cli {
namespace {

using testing_support::CliRun;
using testing_support::joined;
using testing_support::runWith;

// Drops the line break that ends a command's output, so that a token from seal can be passed on to
// open. Text with no break is returned whole, since find then gives npos.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class CliTest : public testing::Test {
  protected:
    // The environment belongs to the whole process, so the values are set for each test and do not
    // depend on the shell that started it. The map base is a local address that must reappear at
    // the start of any address the program prints.
    void SetUp() override {
        setenv("CELLSPOT_SEALING_KEY", "abcdefg1234", 1);
        setenv("CELLSPOT_MAP_BASE", "http://127.0.0.1:8437", 1);
    }
    void TearDown() override {
        unsetenv("CELLSPOT_SEALING_KEY");
        unsetenv("CELLSPOT_MAP_BASE");
        for (const char* path :
             {"CELLSPOT_DB", "CELLSPOT_TILES", "CELLSPOT_ONLINE_MAP", "CELLSPOT_OPENCELLID_URL"}) {
            unsetenv(path);
        }
    }
};

TEST_F(CliTest, SealThenOpenRoundTripsUtf8) {
    const CliRun sealed = runWith({"seal", "移动ABCD"});
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    const CliRun opened = runWith({"open", firstLine(sealed.out)});
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "移动ABCD\n");
}

// A token fixed in advance holds the format still: sealing and opening could change together and
// still pass the round trip above. It depends on the key from SetUp.
TEST_F(CliTest, OpensASharedVector) {
    const CliRun opened = runWith({"open", "0000ni2a/8CSBxwmYjG9+sZoaO1eSay9FcqCnRJIjtR10I7wmA"});
    EXPECT_EQ(opened.status, 0);
    EXPECT_EQ(opened.out, "移动ABCD\n");
}

TEST_F(CliTest, RefusedTokenExitsOneWithAMessage) {
    for (const std::string token : {"1a2b", "1a2bYuS8WJAZSIlGh4wNVqzbT4kjNPly+GLxA+Azjkgo", "x"}) {
        SCOPED_TRACE(token);
        const CliRun opened = runWith({"open", token});
        EXPECT_EQ(opened.status, 1);
        // A refused token must not leave part of its text on standard output, where a script would
        // take it for the answer.
        EXPECT_EQ(opened.out, "");
        EXPECT_NE(opened.err.find("refused"), std::string::npos);
    }
}

TEST_F(CliTest, KeyComesFromTheEnvironment) {
    const std::string token = firstLine(runWith({"seal", "test text"}).out);
    // The key changes between two runs in one process, so this also shows that each run reads it
    // anew and does not keep the first one.
    setenv("CELLSPOT_SEALING_KEY", "otherkey9999", 1);
    EXPECT_EQ(runWith({"open", token}).status, 1);
}

TEST_F(CliTest, UnusableSettingsAreRefusedNotReplacedByTheBuiltIn) {
    struct Case {
        const char* variable;
        std::vector<std::string> arguments;
    };
    // Each setting is paired with a command that reads it. The serve cases must be turned down
    // before serving begins, because runWith returns only when runCli does.
    const std::vector<Case> cases = {
        {"CELLSPOT_SEALING_KEY", {"seal", "test text"}},
        {"CELLSPOT_SEALING_KEY", {"open", "0000ni2a/8CSBxwmYjG9+sZoaO1eSay9FcqCnRJIjtR10I7wmA"}},
        {"CELLSPOT_SEALING_KEY", {"address", "--mnc", "0", "--lac", "1", "--cellid", "2"}},
        {"CELLSPOT_SEALING_KEY", {"serve", "--listen", "127.0.0.1:0"}},
        {"CELLSPOT_MAP_BASE", {"address", "--mnc", "0", "--lac", "1", "--cellid", "2"}},
        {"CELLSPOT_DB", {"lookup", "--mnc", "0", "--lac", "1", "--cellid", "2"}},
        {"CELLSPOT_DB", {"import", "/dev/null"}},
        {"CELLSPOT_TILES", {"serve", "--listen", "127.0.0.1:0"}},
        {"CELLSPOT_ONLINE_MAP", {"serve", "--listen", "127.0.0.1:0"}},
        {"CELLSPOT_OPENCELLID_URL", {"status"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable + (" " + c.arguments.front()));
        // 0xC3 opens a two-byte UTF-8 sequence and must be followed by a byte from 0x80 to 0xBF;
        // the bracket is 0x28, so the value is malformed. Its readable start gives the checks
        // below a word to look for in the error text.
        setenv(c.variable, "secret\xC3(", 1);
        const CliRun run = runWith(c.arguments);
        // As CELLSPOT_DB the value is a relative path, so a run that went ahead could create that
        // file in the working directory.
        EXPECT_FALSE(std::filesystem::exists("secret\xC3(")) << "no file is made by that name";
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.variable), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("not valid UTF-8"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << "the value is never shown";
        // Clears the bad value and restores the usual key and map base, so that the next case
        // differs from a working setup in one variable only.
        TearDown();
        SetUp();
    }
}

TEST_F(CliTest, AddressPrintsAMapAddress) {
    const CliRun run = runWith(
        {"address", "--mnc", "0", "--lac", "4321", "--cellid", "12345", "--operator", "联通"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("http://127.0.0.1:8437/mapv3/?p=", 0), 0U) << run.out;
    EXPECT_NE(run.out.find("&t"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, AddressInputErrorsUseTheWindowMessagesInOrder) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The checks go MNC, then Cellid, then Lac: the first case has all three wrong and reports
    // MNC, the second has Lac and Cellid empty and reports Cellid. Comparing the whole of standard
    // error also shows that one message is printed and no more.
    const std::vector<Case> cases = {
        {{"--mnc", "abc", "--lac", "", "--cellid", ""}, "您输入的MNC不正确，请重新输入!"},
        {{"--mnc", "460", "--lac", "", "--cellid", ""}, "您输入的Cellid不正确，请重新输入!"},
        {{"--mnc", "460", "--lac", "x", "--cellid", "1"}, "您输入的Lac不正确，请重新输入!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments{"address"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CliRun run = runWith(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message + "\n");
    }
}

TEST_F(CliTest, ServeStopsWhenTheTilePackageCannotBeRead) {
    setenv("CELLSPOT_TILES", "mbtiles:/nonexistent/city.mbtiles", 1);
    const CliRun run = runWith({"serve", "--listen", "127.0.0.1:0"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("error: CELLSPOT_TILES: the tile package cannot be read"),
              std::string::npos)
        << run.err;
}

TEST_F(CliTest, VersionHelpAndUnknownCommandsAreAnswered) {
    const CliRun version = runWith({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("cellspot-cli ") + CELLSPOT_VERSION + "\n");
    const CliRun help = runWith({"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("lookup"), std::string::npos) << help.out;
    const CliRun unknown = runWith({"frobnicate", "--db", "x"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown command \"frobnicate\""), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("lookup"), std::string::npos) << "the commands are named";
}

TEST_F(CliTest, HelpForACommandAgreesWithItsOwnHelp) {
    for (const char* command : {"lookup", "update", "import", "locate", "band"}) {
        SCOPED_TRACE(command);
        const CliRun asked = runWith({"help", command});
        const CliRun own = runWith({command, "--help"});
        EXPECT_EQ(asked.status, 0) << asked.err;
        // The same title, usage and options; CLI11 may list "Excludes:" in another order.
        const auto options = [](const std::string& help) {
            // A set drops order and repeats, so what counts is which options are named.
            std::set<std::string> found;
            const std::regex option("--[a-z][a-z-]*");
            for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
                 it != std::sregex_iterator(); ++it) {
                found.insert(it->str());
            }
            return found;
        };
        EXPECT_EQ(asked.out.substr(0, asked.out.find("Options:")),
                  own.out.substr(0, own.out.find("Options:")));
        EXPECT_EQ(options(asked.out), options(own.out));
        // Two empty sets are equal, so without this the comparison above would pass on help that
        // lists no options.
        EXPECT_GT(options(asked.out).size(), 1U) << "options are listed";
    }
    const CliRun import = runWith({"import", "--help"});
    for (const char* format : {"measurement CSV", "Android logger CSV", "Geosubmit JSON"}) {
        EXPECT_NE(joined(import.out).find(format), std::string::npos) << "import names " << format;
    }
    const CliRun overview = runWith({"help"});
    // Gives the position of a name in the overview. The two leading spaces pick out an entry of
    // the command list over a mention in running text. A name that is absent gives npos, the
    // largest value, so it fails as the left side of EXPECT_LT.
    const auto at = [&overview](const char* name) { return overview.out.find(name); };
    EXPECT_LT(at("  lookup"), at("  update")) << overview.out;
    EXPECT_LT(at("  update"), at("  seal")) << "the token tools come last";
    EXPECT_EQ(overview.out.find("seal cell lookups"), std::string::npos) << overview.out;
}

TEST_F(CliTest, ANearMissNamesTheCommandMeant) {
    // Two kinds of near miss are covered: another word for the same task, as batch for lookup
    // --batch, and a misspelling, as updte for update. The advice must also come when the name
    // follows help, and in each case the run still ends with status 2.
    struct Case {
        std::vector<std::string> arguments;
        const char* suggestion;
    } const cases[] = {
        {{"batch", "cells.csv"}, "did you mean: cellspot-cli lookup --batch FILE?"},
        {{"geolocate"}, "did you mean: cellspot-cli locate?"},
        {{"lokup", "--mnc", "0"}, "did you mean: cellspot-cli lookup?"},
        {{"updte"}, "did you mean: cellspot-cli update?"},
        {{"help", "geolocate"}, "did you mean: cellspot-cli locate?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const CliRun run = runWith(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.suggestion), std::string::npos) << run.err;
    }
    EXPECT_EQ(runWith({"frobnicate"}).err.find("did you mean"), std::string::npos)
        << "nothing close: no guess";
}

TEST_F(CliTest, UsageErrorsAndBadUtf8ExitTwo) {
    struct Case {
        const char* why;
        std::vector<std::string> arguments;
        std::string said;  // what the error names
    };
    // The bytes D2 C6 B6 AF are 移动 in GBK. C6 cannot follow D2 in UTF-8, so the sequence that
    // starts at byte 0 is the one named. The literal is split before ABCD because a hex escape
    // takes in every hex digit that follows it, and A to D are such digits.
    const std::vector<Case> cases = {
        {"no subcommand", {}, "A subcommand is required"},
        {"unknown subcommand", {"frobnicate"}, "unknown command \"frobnicate\""},
        {"missing --cellid", {"address", "--mnc", "0", "--lac", "1"}, "--cellid is required"},
        {"text not UTF-8",
         {"seal",
          "\xD2\xC6\xB6\xAF"
          "ABCD"},
         "TEXT is not valid UTF-8 (bad byte sequence at byte 0)"},
        {"text too short to seal", {"seal", "abc"}, "at least 4 characters"},
        {"key never taken from arguments", {"seal", "--key", "x", "abcd"}, "not expected"},
        {"a batch format without a batch",
         {"lookup", "--format", "kml", "--mnc", "0", "--lac", "1", "--cellid", "1"},
         "--format requires --batch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const CliRun run = runWith(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

TEST_F(CliTest, BandNamesTheBandAndFrequenciesOfAChannel) {
    // In band 3 the downlink starts at 1805 MHz with EARFCN 1200 and goes in steps of 0.1 MHz, so
    // 1300 is 1805 + 10 = 1815 MHz; the uplink lies 95 MHz lower.
    const CliRun lte = runWith({"band", "--earfcn", "1300"});
    EXPECT_EQ(lte.status, 0) << lte.err;
    EXPECT_EQ(lte.out, "EARFCN 1300: B3 FDD, downlink 1815.000 MHz, uplink 1720.000 MHz\n");
    // Below 3000 MHz an NR-ARFCN counts steps of 5 kHz: 504990 * 0.005 = 2524.95 MHz. Two bands
    // share that frequency, so each gets a line of its own.
    EXPECT_EQ(runWith({"band", "--nrarfcn", "504990"}).out,
              "NR-ARFCN 504990: n41 TDD, downlink 2524.950 MHz\n"
              "NR-ARFCN 504990: n90 TDD, downlink 2524.950 MHz\n");
    EXPECT_EQ(runWith({"band", "--arfcn", "1"}).out.substr(0, 17), "ARFCN 1: GSM 900 ");
    const CliRun nowhere = runWith({"band", "--arfcn", "2000"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("ARFCN 2000 lies in no known band"), std::string::npos);
    // An uplink EARFCN in this band is 18000 above its downlink partner, so 19850 belongs to 1850:
    // 1805 + 65 = 1870 MHz down and 95 MHz less, 1775, up. The break before the last words is the
    // program's own wrapping, so the expected text holds it with its indent.
    EXPECT_EQ(runWith({"band", "--earfcn", "19850"}).out,
              "EARFCN 19850 is an uplink channel: B3 FDD, downlink 1870.000 MHz, uplink 1775.000 "
              "MHz (its downlink\n  is EARFCN 1850)\n");
    for (const char* option : {"--arfcn", "--earfcn", "--nrarfcn"}) {
        SCOPED_TRACE(option);
        const CliRun negative = runWith({"band", option, "-5"});
        EXPECT_EQ(negative.status, 2);
        EXPECT_NE(negative.err.find("a channel number is 0 or more"), std::string::npos)
            << negative.err;
        EXPECT_LT(negative.err.size(), 200U) << "a short error, not a 309-digit range";
    }
    EXPECT_EQ(runWith({"band"}).status, 2) << "one channel is needed";
    EXPECT_EQ(runWith({"band", "--arfcn", "1", "--earfcn", "1"}).status, 2);
}

TEST_F(CliTest, AFailureIsReportedEscapedByTheOneHandler) {
    struct Case {
        std::string what;
        std::string printed;
    };
    // ESC ] 0 ; up to BEL sets a terminal's title, so control bytes must be printed as hex
    // escapes. A line break inside a message is escaped too, which keeps an error on one line; the
    // final break is the one reportFailure adds.
    const std::vector<Case> cases = {
        {"database is locked", "error: database is locked\n"},
        {"cannot open \x1B]0;owned\x07.sqlite", "error: cannot open \\x1B]0;owned\\x07.sqlite\n"},
        {"line\nbreak", "error: line\\x0Abreak\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.printed);
        std::ostringstream err;
        EXPECT_EQ(reportFailure(std::runtime_error(test.what), err), kExitRefused);
        EXPECT_EQ(err.str(), test.printed);
    }
}

TEST_F(CliTest, TextCommandsConvertUtf8) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // A character beyond U+FFFF is written as its UTF-16 pair: U+1F600 less 0x10000 is 0xF600,
    // whose upper ten bits give D83D and lower ten DE00. gbk-encode writes the character's GBK
    // bytes instead, so 中 becomes %D6%D0, while plain letters stay as they are.
    const std::vector<Case> cases = {
        {{"escape", "a+b/中 😀"}, "a%2Bb%2F%u4E2D%20%uD83D%uDE00\n"},
        {{"unescape", "a%2Bb%2F%u4E2D%20%uD83D%uDE00"}, "a+b/中 😀\n"},
        {{"gbk-encode", "a b中"}, "a%20b%D6%D0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const CliRun run = runWith(c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

TEST_F(CliTest, UnescapeReportsTheMalformedEscape) {
    // A %u escape takes exactly four hex digits, so %u4E2D is one character and 100 is plain text.
    // The last percent sign has nothing after it. Positions count from 1 in the input: six
    // characters of escape, three of 100, then the tenth.
    const CliRun run = runWith({"unescape", "%u4E2D100%"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: malformed escape \"%\" at position 10\n");
}

TEST_F(CliTest, TextCommandsRejectInvalidUtf8) {
    for (const std::string command : {"escape", "unescape", "gbk-encode"}) {
        SCOPED_TRACE(command);
        const CliRun run = runWith({command, "ab\xFF"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("not valid UTF-8"), std::string::npos) << run.err;
    }
}

class CellDatabaseCliTest : public CliTest {
  protected:
    // The process id keeps test programs that run at the same time out of each other's files. db
    // and dump are built from dir, so it must stay declared above them.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("cellspot-cli-" + std::to_string(getpid()));
    // Names a path only: no database exists there until a test imports into it, and lookups before
    // that answer from the sample.
    std::string db = (dir / "cells.sqlite").string();
    std::string dump = (dir / "dump.csv").string();

    void SetUp() override {
        CliTest::SetUp();
        std::filesystem::create_directories(dir);
        std::ofstream(dump) << "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,"
                               "created,updated,averageSignal\n"
                               "GSM,460,0,4321,777,,116.397428,39.90923,800,9,1,1600000000,"
                               "1700000000,0\n"
                               "oops\n"
                               "GSM,262,1,5,5,,13.4,52.5,100,1,1,1,1,0\n";
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        CliTest::TearDown();
    }
};

TEST_F(CellDatabaseCliTest, ImportReportsEveryCount) {
    const CliRun run = runWith({"import", "--db", db, "--mcc", "460", dump});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string line : {"rows read:    3", "kept (new):   1", "filtered out: 1",
                                   "malformed:    1", "dump.csv line 3: only 1 of 14 fields"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
    }
    // Without files, an import only brings the file's schema and index up to date.
    const CliRun upgrade = runWith({"import", "--db", db});
    EXPECT_EQ(upgrade.status, 0) << upgrade.err;
    EXPECT_NE(upgrade.out.find("rows read:    0"), std::string::npos) << upgrade.out;
}

TEST_F(CellDatabaseCliTest, HostileTextsReachTheTerminalEscaped) {
    // The name holds ESC, BEL and 0xD2, a UTF-8 lead byte with no continuation byte after it. The
    // first row below puts an escape sequence in its radio field, so the import has to quote
    // hostile text from inside the file as well.
    const std::string hostileName = (dir / "dump\x1B]0;owned\x07\xD2.csv").string();
    std::ofstream(hostileName) << "GSM\x1B[2J,460,0,1,1,,1,1,1,1,1,1,1,0\n"
                               << "GSM,460,0,1,2,,116.4,39.9,800,9,1,1600000000,1700000000,0\n";
    const CliRun imported = runWith({"import", "--db", db, hostileName});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("GSM\\x1B[2J"), std::string::npos) << imported.out;
    const CliRun found =
        runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "1", "--cellid", "2"});
    // EF BF BD is U+FFFD, the replacement character: the stray 0xD2 is shown as that, while the
    // control bytes are shown as hex escapes.
    EXPECT_NE(found.out.find("dump\\x1B]0;owned\\x07\xEF\xBF\xBD.csv"), std::string::npos)
        << found.out;
    const CliRun json =
        runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "1", "--cellid", "2", "--json"});
    EXPECT_EQ(json.status, 0) << json.err << " (the stored name is valid UTF-8)";

    const CliRun sealed = runWith({"seal", "bell\a and \x1B[2J clear"});
    const CliRun opened = runWith({"open", firstLine(sealed.out)});
    EXPECT_EQ(opened.out, "bell\\x07 and \\x1B[2J clear\n");
    for (const CliRun* run : {&imported, &found, &opened}) {
        EXPECT_EQ(run->out.find('\x1B'), std::string::npos);
        EXPECT_EQ(run->err.find('\x1B'), std::string::npos);
    }
}

TEST_F(CellDatabaseCliTest, NrCellsShowTheirGnbForTheChosenIdLength) {
    struct Case {
        std::vector<std::string> extra;
        const char* setting;  // CELLSPOT_GNB_BITS, or nullptr
        int status;
        std::string shown;
    };
    // The cell id is 0xFC000001, and a 36-bit identity leaves 36 less the gNB length for the cell:
    // 24 bits shift it by 12 to 0xFC000, which is 1032192; 32 bits by 4 to 264241152; 22 bits by
    // 14 to 258048. A setting of 99 is refused when it is needed, but does no harm when the option
    // gives the length.
    const std::vector<Case> cases = {
        {{}, nullptr, 0, "gNB 1032192, cell 1 (24-bit gNB ID)"},
        {{"--gnb-bits", "32"}, nullptr, 0, "gNB 264241152, cell 1 (32-bit gNB ID)"},
        {{}, "22", 0, "gNB 258048, cell 1 (22-bit gNB ID)"},
        {{"--gnb-bits", "24"}, "99", 0, "gNB 1032192, cell 1"},  // the option wins
        {{}, "99", 2, "CELLSPOT_GNB_BITS must be a whole number from 22 to 32"},
        {{"--gnb-bits", "40"}, nullptr, 2, "--gnb-bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.setting != nullptr) {
            setenv("CELLSPOT_GNB_BITS", c.setting, 1);
        }
        std::vector<std::string> arguments = {"lookup", "--db",  db,         "--mnc",     "0",
                                              "--lac",  "22801", "--cellid", "4227858433"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const CliRun run = runWith(arguments);
        // TearDown does not clear this variable, so it is cleared here after each run, before the
        // checks.
        unsetenv("CELLSPOT_GNB_BITS");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE((run.out + run.err).find(c.shown), std::string::npos) << run.out << run.err;
    }
}

TEST_F(CellDatabaseCliTest, LocateReadsAGeolocationRequest) {
    ASSERT_EQ(runWith({"import", "--db", db, dump}).status, 0);
    const std::string request = (dir / "request.json").string();
    std::ofstream(request) << R"({"radioType":"gsm","homeMobileCountryCode":460,"cellTowers":[)"
                              R"({"mobileNetworkCode":0,"locationAreaCode":4321,"cellId":777}]})";
    const CliRun text = runWith({"locate", "--db", db, request});
    EXPECT_EQ(text.status, 0) << text.err;
    // About two thirds of devices lie within 0.71 of a dump's range of 800 m.
    EXPECT_EQ(text.out, "39.909230,116.397428  ± 568 m (WGS-84)\n");
    const CliRun json = runWith({"locate", "--db", db, "--json", request});
    EXPECT_NE(json.out.find("\"accuracy\": 568"), std::string::npos) << json.out;

    // The request now asks for a cell the dump lacks. A miss is status 1, and its advice names the
    // country that was asked about.
    std::ofstream(request, std::ios::trunc)
        << R"({"homeMobileCountryCode":460,"cellTowers":[)"
           R"({"mobileNetworkCode":5,"locationAreaCode":5,"cellId":5}]})";
    const CliRun miss = runWith({"locate", "--db", db, request});
    EXPECT_EQ(miss.status, 1);
    EXPECT_NE(miss.err.find("no cell of the request is known"), std::string::npos) << miss.err;
    EXPECT_NE(miss.err.find("cellspot-cli update --mcc 460"), std::string::npos) << miss.err;

    // Text that is not JSON is unusable input and gives status 2, unlike the miss above.
    std::ofstream(request, std::ios::trunc) << "[broken";
    const CliRun broken = runWith({"locate", "--db", db, request});
    EXPECT_EQ(broken.status, 2);
    EXPECT_NE(broken.err.find("Parse Error"), std::string::npos) << broken.err;
}

TEST_F(CellDatabaseCliTest, BatchLookupStreamsEveryRow) {
    ASSERT_EQ(runWith({"import", "--db", db, dump}).status, 0);
    const std::string cells = (dir / "cells.csv").string();
    // One row for each outcome: 777 is in the dump; cell 1 is not, but area 4321 has a known cell
    // to estimate from; area 9 has none; x is no number. There is no mcc column, so 460 is
    // assumed. Rows that are unknown or malformed leave the status at 0.
    std::ofstream(cells) << "mnc,lac,cellid\n0,4321,777\n0,4321,1\n0,9,9\n0,x,1\n";
    const CliRun run = runWith({"lookup", "--db", db, "--batch", cells});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2,460,0,4321,777,GSM,found,39.909230,116.397428,800,dump.csv,"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(",area_estimate,"), std::string::npos);
    EXPECT_NE(run.out.find(",unknown,"), std::string::npos);
    EXPECT_NE(run.err.find("4 rows: 1 found, 1 area estimate, 1 unknown, 1 malformed"),
              std::string::npos)
        << run.err;
    // A header without the cell columns fails the whole batch, where a bad row is merely counted.
    std::ofstream(cells, std::ios::trunc) << "a,b\n1,2\n";
    EXPECT_EQ(runWith({"lookup", "--db", db, "--batch", cells}).status, 2);
    EXPECT_EQ(runWith({"lookup", "--db", db, "--mnc", "0"}).status, 2) << "lac and cellid missing";
}

TEST_F(CellDatabaseCliTest, LookupFindsImportedCellsInJson) {
    ASSERT_EQ(runWith({"import", "--db", db, dump}).status, 0);
    // Cell ids may be typed in hexadecimal: 0x309 is 3 * 256 + 9 = 777.
    const CliRun run = runWith(
        {"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "0x309", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"found\": true"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"source\": \"dump.csv\""), std::string::npos);
    EXPECT_NE(run.out.find("\"sample_data\": false"), std::string::npos);
    EXPECT_NE(run.out.find("\"gcj02\""), std::string::npos);
    const nlohmann::json place = nlohmann::json::parse(run.out)["cells"][0]["place"];
    EXPECT_EQ(place["line"], "北京市 东城区（近西城区界）");
    EXPECT_EQ(place["province_code"], "110000");
}

TEST_F(CellDatabaseCliTest, LookupNamesThePlaceOfTheCellAndOfAnAreaEstimate) {
    ASSERT_EQ(runWith({"import", "--db", db, dump}).status, 0);
    const CliRun cell =
        runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "777"});
    EXPECT_NE(cell.out.find("      place 北京市 东城区（近西城区界）\n"), std::string::npos)
        << cell.out;
    // Cell 1 is unknown, so the known cells of its area give an estimate. Area 4321 has one cell
    // in the dump, which puts the estimate in the same district; the wording must still say that
    // the place is the estimate's and not the cell's.
    const CliRun estimate =
        runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "1"});
    EXPECT_NE(estimate.out.find("      area estimate's place 北京市 东城区（近西城区界）\n"),
              std::string::npos)
        << estimate.out;
    const CliRun json =
        runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "1", "--json"});
    EXPECT_EQ(nlohmann::json::parse(json.out)["area_estimate"]["place"]["line"],
              "北京市 东城区（近西城区界）");
}

TEST_F(CellDatabaseCliTest, LookupNamesTheOperatorAndNotesAnotherPick) {
    ASSERT_EQ(runWith({"import", "--db", db, dump}).status, 0);
    const std::vector<std::string> cell = {"lookup", "--db", db,         "--mnc", "0",
                                           "--lac",  "4321", "--cellid", "777"};
    const CliRun plain = runWith(cell);
    EXPECT_NE(plain.out.find("  operator 中国移动 (460-00)\n"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.err.find("所选运营商"), std::string::npos) << "nothing was picked";
    std::vector<std::string> picked = cell;
    picked.insert(picked.end(), {"--operator", "联通"});
    // The pick does not change the lookup: MNC 0 stays 中国移动, and the mismatch is a note on
    // standard error, so the JSON on standard output can still be parsed below.
    EXPECT_NE(runWith(picked).err.find("note: MNC 0 is 中国移动's, not 联通's\n"),
              std::string::npos);
    EXPECT_EQ(runWith(picked).err.find("所选运营商"), std::string::npos) << "one language a line";
    picked.push_back("--json");
    const nlohmann::json json = nlohmann::json::parse(runWith(picked).out);
    EXPECT_EQ(json["query"]["operator"]["name"], "中国移动");
    EXPECT_EQ(json["query"]["operator"]["code"], "460-00");
}

TEST_F(CellDatabaseCliTest, ATelecomMissWithAnOperatorsMncExplainsHowCdmaCellsAreTyped) {
    ASSERT_EQ(runWith({"import", "--db", db, dump}).status, 0);
    struct Case {
        const char* mnc;
        const char* picked;  // empty: no --operator
        bool advice;
        const char* operatorLine;
    };
    // The advice goes with 中国电信, recognised by its MNC even when no operator is picked, as 11
    // shows. 14000 gets none because it already is a SID, and 0 belongs to another operator.
    const std::vector<Case> cases = {
        {"3", "电信", true, "  operator 中国电信 (460-03)\n"},
        {"11", "", true, "  operator 中国电信 (460-11)\n"},
        {"14000", "电信", false, "  operator 中国电信 (SID 14000)\n"},
        {"0", "", false, "  operator 中国移动 (460-00)\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.mnc) + " " + test.picked);
        std::vector<std::string> arguments = {"lookup", "--db", db,         "--mnc", test.mnc,
                                              "--lac",  "1",    "--cellid", "1"};
        if (*test.picked != '\0') {
            arguments.insert(arguments.end(), {"--operator", test.picked});
        }
        const CliRun run = runWith(arguments);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.err.find("typed as SID, NID and BID") != std::string::npos, test.advice)
            << run.err;
        EXPECT_NE(run.out.find(test.operatorLine), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("未知运营商"), std::string::npos) << run.out;
    }
    // With a SID the three numbers carry their CDMA labels in place of MNC, LAC and Cell ID.
    const CliRun sid =
        runWith({"lookup", "--db", db, "--mnc", "14000", "--lac", "1", "--cellid", "1"});
    EXPECT_NE(sid.out.find("SID 14000, NID 1, BID 1"), std::string::npos) << sid.out;
}

TEST_F(CellDatabaseCliTest, StatusSaysOnceWhatLookupsAnswerFromWithoutADatabase) {
    // Nothing was imported, so db does not exist. One notice covers that; further messages about
    // an empty database would contradict the sample answers.
    const CliRun run = runWith({"status", "--db", db});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("lookups answer from the bundled SAMPLE DATA"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("answers unknown"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("holds no cells"), std::string::npos) << run.err;
}

TEST_F(CellDatabaseCliTest, StatusSumsUpDailyDiffsInOneLine) {
    const std::string header =
        "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,"
        "averageSignal\n";
    std::vector<std::string> files;
    int cell = 1;
    for (const char* day : {"2026-11-01", "2026-11-02", "2026-12-13"}) {
        const std::string file =
            (dir / ("OCID-diff-cell-export-" + std::string(day) + "-T000000.csv")).string();
        // Each file gets a cell of its own, so three files add up to three cells.
        std::ofstream(file) << header << "GSM,460,0,9," << cell++
                            << ",,116.4,39.9,800,9,1,1600000000,1700000000,0\n";
        files.push_back(file);
    }
    std::vector<std::string> import = {"import", "--db", db, "--mcc", "460", dump};
    import.insert(import.end(), files.begin(), files.end());
    ASSERT_EQ(runWith(import).status, 0);
    const CliRun run = runWith({"status", "--db", db});
    ASSERT_EQ(run.status, 0) << run.err;
    // The 43 days are the span with both ends counted, 30 in November and 13 in December, and not
    // the number of files. No provider was given to the import, so the credit to OpenCellID rests
    // on the files themselves.
    EXPECT_NE(run.out.find("  diffs 2026-11-01 … 2026-12-13, 43 days: 3 files, 3 cells, "
                           "OpenCellID, CC BY-SA 4.0\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("  OCID-diff-"), std::string::npos) << "no line per diff\n" << run.out;
    EXPECT_NE(run.out.find("  dump.csv: 1 cell, "), std::string::npos) << run.out;
}

TEST_F(CellDatabaseCliTest, ImportCreditsTheProviderAndLicenceItIsGiven) {
    struct Case {
        std::vector<std::string> credit;
        const char* lookupLine;  // what the lookup says of the data
        const char* statusLine;
    };
    // An import of dump.csv without a credit is shown with an unknown source, unlike the diff
    // files above; with the options, both lookup and status must repeat the words as given.
    const std::vector<Case> cases = {
        {{}, "      data from an unknown provider", "dump.csv: 1 cell, source unknown"},
        {{"--provider", "Bureau Survey", "--licence", "CC-BY-4.0"},
         "      data Bureau Survey, CC-BY-4.0",
         "dump.csv: 1 cell, Bureau Survey, CC-BY-4.0"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.lookupLine);
        // Starts each case from a new database, so that the credit of the earlier import cannot
        // answer for this one. Removing a file that is not there is no error.
        std::filesystem::remove(db);
        std::vector<std::string> import = {"import", "--db", db, "--mcc", "460"};
        import.insert(import.end(), test.credit.begin(), test.credit.end());
        import.push_back(dump);
        ASSERT_EQ(runWith(import).status, 0);
        const CliRun lookup =
            runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "777"});
        EXPECT_NE(lookup.out.find(test.lookupLine), std::string::npos) << lookup.out;
        const CliRun status = runWith({"status", "--db", db});
        EXPECT_NE(status.out.find(test.statusLine), std::string::npos) << status.out;
    }
}

TEST_F(CellDatabaseCliTest, EveryCommandsFailureReachesTheTerminalEscaped) {
    // A file that is no database, named with an escape sequence, fails each command.
    const std::string hostile = (dir / "x\x1B[2J.sqlite").string();
    // SQLite takes an empty file for a new database, so the file must have content, and this
    // content lacks SQLite's header.
    std::ofstream(hostile) << std::string(4096, 'x');
    const std::string request = (dir / "request.json").string();
    std::ofstream(request) << R"({"cellTowers":[{"mobileCountryCode":460,"mobileNetworkCode":0,)"
                              R"("locationAreaCode":4321,"cellId":777}]})";
    const std::vector<std::vector<std::string>> commands = {
        {"lookup", "--db", hostile, "--mnc", "0", "--lac", "4321", "--cellid", "777"},
        {"locate", "--db", hostile, request},
        {"status", "--db", hostile},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        const CliRun run = runWith(command);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("error: "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << "a raw escape reached the terminal";
    }
}

TEST_F(CellDatabaseCliTest, LteAndNrAreasAreTacsWhileGsmKeepsLac) {
    // Replaces the fixture's dump with one cell for each of three radios, each in an area of its
    // own, because the label of an area depends on the radio of its cells.
    std::ofstream(dump)
        << "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,"
           "created,updated,averageSignal\n"
           "GSM,460,0,4321,777,,116.39,39.90,800,9,1,1600000000,1700000000,0\n"
           "LTE,460,0,5000,25600001,,116.40,39.91,800,9,1,1600000000,1700000000,0\n"
           "NR,460,0,6000,4227858433,,116.41,39.92,800,9,1,1600000000,1700000000,0\n";
    ASSERT_EQ(runWith({"import", "--db", db, dump}).status, 0);
    struct Case {
        const char* lac;
        const char* cell;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"4321", "777", "MCC 460, MNC 0, LAC 4321, Cell ID 777\n"},
        {"5000", "25600001", "MCC 460, MNC 0, TAC 5000, Cell ID 25600001\n"},
        {"6000", "4227858433", "MCC 460, MNC 0, TAC 6000, Cell ID 4227858433\n"},
        {"5000", "1", "1 known cell of TAC 5000:"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        // The last case asks for an unknown cell, where the label comes from the known cell of
        // that area, so the status is left unchecked here.
        const CliRun run =
            runWith({"lookup", "--db", db, "--mnc", "0", "--lac", test.lac, "--cellid", test.cell});
        EXPECT_NE(run.out.find(test.line), std::string::npos) << run.out;
    }
}

TEST_F(CellDatabaseCliTest, StatusTellsTheDataAgeOnTheClocksDay) {
    ASSERT_EQ(runWith({"import", "--db", db, "--mcc", "460", dump}).status, 0);
    // Exactly 30 days, from 14 November to 14 December, is still young; one day more brings the
    // warning. 1126 is three years of 365 days, the leap day of 2024 and 30 days more.
    struct Case {
        std::chrono::sys_days day;
        const char* warning;  // nullptr: none
    };
    using std::chrono::December;
    using std::chrono::November;
    using std::chrono::year;
    // The dump's newest row is of 2023-11-14.
    const std::vector<Case> cases = {
        {year(2023) / November / 20, nullptr},
        {year(2023) / December / 14, nullptr},
        {year(2023) / December / 15, "the newest data is from 2023-11-14, 31 days ago"},
        {year(2026) / December / 14, "the newest data is from 2023-11-14, 1126 days ago"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.warning == nullptr ? "young" : test.warning);
        // The day is fixed because with the system clock the expected number of days would change
        // daily.
        const FixedClock clock(test.day);
        const CliRun run = runWith({"status", "--db", db}, clock);
        ASSERT_EQ(run.status, 0) << run.err;
        if (test.warning == nullptr) {
            EXPECT_EQ(run.err.find("days ago"), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find(test.warning), std::string::npos) << run.err;
        }
    }
}

TEST_F(CellDatabaseCliTest, LookupTellsTheDataAgeAndAnOldCellOnTheClocksDay) {
    ASSERT_EQ(runWith({"import", "--db", db, "--mcc", "460", dump}).status, 0);
    // Two ages are told apart: that of the newest data, told past 30 days, and that of the cell
    // itself, which brings doubt later. At 31 days the first is told and the second is not.
    struct Case {
        std::chrono::sys_days day;
        const char* age;    // nullptr: none told
        const char* doubt;  // nullptr: none told
    };
    using std::chrono::December;
    using std::chrono::year;
    // The cell was last updated, and the dump's newest row is, of 2023-11-14.
    const std::vector<Case> cases = {
        {year(2023) / December / 14, nullptr, nullptr},
        {year(2023) / December / 15, "31 days old", nullptr},
        {year(2026) / December / 14, "1126 days old", "last updated 3 years ago"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.age == nullptr ? "young" : test.age);
        const FixedClock clock(test.day);
        const CliRun run = runWith(
            {"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "777"}, clock);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("days old") != std::string::npos, test.age != nullptr) << run.out;
        if (test.age != nullptr) {
            EXPECT_NE(run.out.find(test.age), std::string::npos) << run.out;
        }
        EXPECT_EQ(run.out.find("doubtful") != std::string::npos, test.doubt != nullptr) << run.out;
        if (test.doubt != nullptr) {
            EXPECT_NE(run.out.find(test.doubt), std::string::npos) << run.out;
        }
    }
}

TEST_F(CellDatabaseCliTest, WithoutADatabaseTheSampleAnswersAndSaysSo) {
    const CliRun run =
        runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "12345"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The sample is named in the answer itself and a notice goes to standard error, so a reader of
    // either stream alone still learns of it.
    EXPECT_NE(run.out.find("SAMPLE DATA"), std::string::npos);
    EXPECT_NE(run.err.find("no cell database"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(db)) << "a lookup never creates the database";
}

TEST_F(CellDatabaseCliTest, AdviceNamesUpdateFirstAndSwitchesAHandImportedDatabase) {
    const CliRun sample =
        runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "12345"});
    EXPECT_NE(sample.err.find("cellspot-cli update --mcc 460"), std::string::npos) << sample.err;
    ASSERT_EQ(runWith({"import", "--db", db, dump}).status, 0);
    // The dump's data is of 2023: old, imported by hand, so diffs have nothing to apply to.
    const CliRun old =
        runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "777"});
    ASSERT_EQ(old.status, 0) << old.err;
    EXPECT_NE(old.out.find("imported by hand"), std::string::npos) << old.out;
    EXPECT_NE(old.out.find("cellspot-cli update --mcc 460"), std::string::npos) << old.out;
    EXPECT_EQ(old.out.find("update --diffs"), std::string::npos) << old.out;
    EXPECT_NE(old.out.find("last updated 3 years ago"), std::string::npos) << old.out;
    const CliRun status = runWith({"status", "--db", db});
    EXPECT_NE(joined(status.err).find("cellspot-cli update --mcc 460"), std::string::npos)
        << status.err;
    const CliRun unknown =
        runWith({"lookup", "--db", db, "--mnc", "5", "--lac", "5", "--cellid", "5"});
    // Both commands are named, but update has to come first; were it absent, find would give npos
    // and the comparison would fail.
    EXPECT_LT(unknown.err.find("cellspot-cli update --mcc 460"),
              unknown.err.find("cellspot-cli import"))
        << unknown.err;
}

TEST_F(CellDatabaseCliTest, LookupErrors) {
    ASSERT_EQ(runWith({"import", "--db", db, dump}).status, 0);
    const CliRun unknown =
        runWith({"lookup", "--db", db, "--mnc", "5", "--lac", "5", "--cellid", "5"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("cellspot-cli import"), std::string::npos);
    // 12.5 is not cut down to 12: it is refused as a usage error and quoted back with its option.
    const CliRun bad =
        runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", "12.5"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("--cellid \"12.5\" is not a cell identity"), std::string::npos);
    const CliRun missing = runWith({"import", "--db", db, (dir / "absent.csv").string()});
    EXPECT_EQ(missing.status, 2) << "a file that does not exist is a usage error";

    // A FIFO at the database's path would block whoever opens it.
    const std::string fifo = (dir / "fifo.sqlite").string();
    // Opening a FIFO for reading waits until something opens it for writing, and nothing here
    // does, so the kind of file has to be checked before the open; a run that opened it first
    // could hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"lookup", "--db", fifo, "--mnc", "0", "--lac", "1", "--cellid",
                                   "1"},
          std::vector<std::string>{"import", "--db", fifo, dump}}) {
        const CliRun refused = runWith(command);
        EXPECT_NE(refused.status, 0) << command.front();
        EXPECT_NE(refused.err.find("is not a regular file"), std::string::npos) << refused.err;
    }
}

}  // namespace
}  // namespace cellspot::cli
