/*
 * Checks that syncFolder returns no problem for an existing folder, and for a missing path or a
 * plain file returns a reason containing that path.
 */
#include "files/folder_sync.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>

namespace cellspot::files {
namespace {

namespace fs = std::filesystem;

TEST(FolderSync, FlushesAFolderAndNamesOneItCannotOpen) {
    // The process id keeps parallel runs apart, and clearing the folder first removes leftovers
    // from an earlier run with the same id.
    const fs::path top =
        fs::path(::testing::TempDir()) / ("folder_sync-" + std::to_string(::getpid()));
    fs::remove_all(top);
    fs::create_directories(top / "there");
    std::ofstream(top / "plain") << "x";
    struct Case {
        fs::path folder;
        bool flushed;
        const char* why;
    };
    const Case cases[] = {
        {top / "there", true, "a folder"},
        {top / "missing", false, "no such folder"},
        {top / "plain", false, "a file, no folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto problem = syncFolder(c.folder);
        ASSERT_EQ(!problem.has_value(), c.flushed);
        if (problem) {
            EXPECT_NE(problem->find(c.folder.string()), std::string::npos) << *problem;
        }
    }
}

}  // namespace
}  // namespace cellspot::files
