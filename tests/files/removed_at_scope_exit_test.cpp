/*
 * Exercises a guard that deletes a file when its scope ends, using real files in the test temp
 * directory. The guard is built before the file is written, and the disk is looked at after its
 * destructor has run, by normal exit or by unwinding.
 */
#include "files/removed_at_scope_exit.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <stdexcept>

namespace cellspot::files {
namespace {

namespace fs = std::filesystem;

TEST(RemovedAtScopeExit, RemovesTheFileUnlessKept) {
    const fs::path top =
        fs::path(::testing::TempDir()) / ("removed_at_scope_exit-" + std::to_string(::getpid()));
    // A process id can come round again, so leftovers under that name are cleared first.
    fs::remove_all(top);
    fs::create_directories(top);
    struct Case {
        const char* name;
        bool written;
        bool kept;
        bool remains;
    };
    const Case cases[] = {
        {"dropped", true, false, false},
        {"kept", true, true, true},
        {"never-written", false, false, false},  // nothing to remove is no failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = top / c.name;
        {
            RemovedAtScopeExit file(path);
            EXPECT_EQ(file.path(), path);
            if (c.written) {
                std::ofstream(path) << "x";
            }
            if (c.kept) {
                file.keep();
            }
        }
        EXPECT_EQ(fs::exists(path), c.remains);
    }
}

TEST(RemovedAtScopeExit, RemovesTheFileWhenAnExceptionEndsTheWork) {
    const fs::path path = fs::path(::testing::TempDir()) /
                          ("removed_at_scope_exit_thrown-" + std::to_string(::getpid()));
    try {
        const RemovedAtScopeExit file(path);
        std::ofstream(path) << "x";
        // Unwinding destroys the guard before the handler is entered, so the file is already gone
        // when the check after it runs.
        throw std::runtime_error("the work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace cellspot::files
