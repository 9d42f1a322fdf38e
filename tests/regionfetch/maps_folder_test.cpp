/*
 * Checks the folder that holds fetched regions: which names may become file names, who may open
 * the folder, which leftovers are cleared, and what is listed or removed. Tests that use the disk
 * take a path from freshFolder and let makeMapsFolder create it, since the helper only clears the
 * path. Tiny files written by touch play the regions and the partial files.
 */
#include "regionfetch/maps_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>
#include <fstream>

namespace cellspot::regionfetch {
namespace {

// The process id in the name keeps test processes that run at the same time from deleting each
// other's folder. The path is cleared but not created, so a test can also look at the state before
// the folder exists.
std::filesystem::path freshFolder(const std::string& name) {
    const auto folder = std::filesystem::path(::testing::TempDir()) /
                        ("maps_folder_" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    return folder;
}

void touch(const std::filesystem::path& path, const std::string& bytes = "x") {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RegionName, IsAFileNameNeverAPath) {
    struct Case {
        std::string name;
        bool ok;
        const char* why;
    };
    // The NUL row gives its length, 3, because a plain literal would end at the NUL and test only
    // the valid name "a". In the UTF-8 row, C3 opens a two-byte character and "(" cannot continue
    // it.
    const Case cases[] = {
        {"杭州市", true, "a Chinese name"},
        {"west-lake_2", true, "letters, digits and marks"},
        {"", false, "empty"},
        {"..", false, "the parent folder"},
        {".hidden", false, "a hidden file"},
        {"../../etc/passwd", false, "a path upwards"},
        {"a/b", false, "a slash"},
        {"/tmp/x", false, "an absolute path"},
        {std::string("a\0b", 3), false, "a NUL"},
        {"a\x1b[2Jb", false, "a terminal escape"},
        {"bad\xC3(", false, "invalid UTF-8"},
        {std::string(101, 'a'), false, "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(!regionNameError(c.name).has_value(), c.ok);
    }
}

TEST(MapsFolder, IsMadeForThisUserAlone) {
    const auto folder = freshFolder("made") / "cellspot" / "maps";
    ASSERT_FALSE(makeMapsFolder(folder).has_value());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits, so only the permissions are compared.
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    ASSERT_EQ(::stat(folder.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    EXPECT_FALSE(makeMapsFolder(folder).has_value()) << "a second time is fine";
}

TEST(MapsFolder, RemovesPartialFilesOnlyOfWritersThatAreGone) {
    const auto folder = freshFolder("stale");
    ASSERT_FALSE(makeMapsFolder(folder).has_value());
    touch(partPath(folder, "dead", 4001));
    touch(partPath(folder, "alive", 4002));
    touch(regionPath(folder, "kept"));
    touch(folder / "notes.pmtiles.part-abc");
    // The callback decides who is alive, so no real process matters: 4002 is running, 4001 is
    // gone. The file ending in "abc" names no process id and has to stay.
    const auto removed = removeStaleParts(folder, [](pid_t pid) { return pid == 4002; });
    EXPECT_EQ(removed, std::vector<std::string>{"dead.pmtiles.part-4001"});
    EXPECT_FALSE(std::filesystem::exists(partPath(folder, "dead", 4001)));
    EXPECT_TRUE(std::filesystem::exists(partPath(folder, "alive", 4002)));
    EXPECT_TRUE(std::filesystem::exists(regionPath(folder, "kept")));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.pmtiles.part-abc"));
}

TEST(MapsFolder, ListsAndRemovesRegionsByName) {
    const auto folder = freshFolder("list");
    EXPECT_TRUE(heldFiles(folder).empty()) << "no folder yet";
    ASSERT_FALSE(makeMapsFolder(folder).has_value());
    touch(regionPath(folder, "b"), "12345");
    touch(regionPath(folder, "a"), "12");
    touch(partPath(folder, "c", 77));
    std::filesystem::create_directory(folder / "d.pmtiles");
    // "b" was written before "a", yet "a" is expected first: the list is in name order, without
    // the partial file and the folder d.pmtiles.
    const auto held = heldFiles(folder);
    ASSERT_EQ(held.size(), 2U);
    EXPECT_EQ(held[0].name, "a");
    EXPECT_EQ(held[0].bytes, 2U);
    EXPECT_EQ(held[1].name, "b");

    struct Case {
        std::string name;
        bool removed;
        const char* why;
    };
    // The rows share one folder and run in order: the first removes "a", which is why the second
    // finds it gone.
    const Case cases[] = {
        {"a", true, "a region"},
        {"a", false, "gone already"},
        {"../list/b", false, "a path to a region"},
        {"d", false, "a folder with the name"},
        {"..", false, "the parent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(!removeRegion(folder, c.name).has_value(), c.removed);
    }
    EXPECT_TRUE(std::filesystem::exists(regionPath(folder, "b")));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "d.pmtiles"));
}

}  // namespace
}  // namespace cellspot::regionfetch
