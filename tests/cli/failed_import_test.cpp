// An import that fails part way into a database that exists keeps nothing of itself: the
// database answers lookups and status exactly as before, and the command exits 1 naming
// the file and what was wrong with it.
#include "cli_run.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cellspot::cli {
namespace {

using testing_support::CliRun;
using testing_support::joined;
using testing_support::runWith;

const std::string kHeader =
    "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,"
    "averageSignal\n";

// count cells of area 4321 from firstCell on, updated at the time given.
std::string rows(int firstCell, int count, int updated) {
    std::string text;
    for (int cell = firstCell; cell < firstCell + count; ++cell) {
        text += "LTE,460,0,4321," + std::to_string(cell) + ",,120.1" + std::to_string(cell % 10) +
                ",30.2,1000,5,1,1600000000," + std::to_string(updated) + ",0\n";
    }
    return text;
}

std::string gzipped(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size())) + 32;
    std::string out(size, '\0');
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(size);
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

class FailedImportTest : public testing::Test {
  protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("cellspot-failed-import-" + std::to_string(getpid()));
    std::string db = (dir / "cells.sqlite").string();

    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string write(const std::string& name, const std::string& content) const {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // What the database answers: a known cell, one the import would have added, status.
    std::string answers() const {
        std::string text;
        for (const char* cell : {"7", "5000"}) {
            const CliRun run =
                runWith({"lookup", "--db", db, "--mnc", "0", "--lac", "4321", "--cellid", cell});
            text += std::to_string(run.status) + "\n" + run.out;
        }
        const CliRun status = runWith({"status", "--db", db});
        return text + std::to_string(status.status) + "\n" + status.out + status.err;
    }
};

TEST_F(FailedImportTest, AFailedImportLeavesTheDatabaseAsItWas) {
    // 30 000 good rows, more than the reader's first chunk: newer rows of the known cells
    // and new cells from 5000 on.
    const std::string good = kHeader + rows(1, 20, 1700000500) + rows(5000, 29980, 1700000500);
    std::string damaged = gzipped(good);
    damaged[damaged.size() - 6] ^= 0x5A;  // the check sum in the trailer
    const std::string whole = gzipped(good);
    struct Case {
        const char* why;
        std::string name;  // of the file written with content, or the path of one to read
        std::string content;
        std::vector<std::string> said;  // what the error tells, besides the file's path
    };
    const std::vector<Case> cases = {
        {"a gzip file damaged after its good rows",
         "damaged.csv.gz",
         damaged,
         {"damaged after line", "incorrect data check", "rows were kept"}},
        {"a gzip file cut short after its good rows",
         "cut.csv.gz",
         whole.substr(0, whole.size() * 2 / 3),
         {"cannot be read after line", "unexpected end"}},
        // Reading a process's memory at address 0 fails, even for root.
        {"a file that cannot be read",
         "/proc/self/mem",
         "",
         {"cannot be read after line 0", "Input/output error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string known = write("known.csv", kHeader + rows(1, 50, 1700000000));
        ASSERT_EQ(runWith({"import", "--db", db, known}).status, 0);
        const std::string before = answers();

        // A sound file first: the old import committed its rows before the failure.
        const std::string sound = write("sound.csv", kHeader + rows(5000, 10, 1700000500));
        const std::string file = c.name.starts_with('/') ? c.name : write(c.name, c.content);
        const CliRun run = runWith({"import", "--db", db, sound, file});
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string err = joined(run.err);
        EXPECT_NE(err.find("error: " + file + ": "), std::string::npos) << err;
        for (const std::string& said : c.said) {
            EXPECT_NE(err.find(said), std::string::npos) << said << " in\n" << err;
        }
        EXPECT_NE(err.find("the database at " + db + " is as it was before"), std::string::npos)
            << err;
        EXPECT_EQ(answers(), before);
    }
}

}  // namespace
}  // namespace cellspot::cli
