/*
 * Checks that makePrivateFolders creates the missing folders of a path with mode 0700, leaves
 * existing ones alone and explains a failure by naming the path. The tests work in fresh folders
 * under the temporary directory and read the modes back with stat. One of them changes the umask,
 * which belongs to the whole process, so a scope object puts it back.
 */
#include "files/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>
#include <fstream>

namespace cellspot::files {
namespace {

namespace fs = std::filesystem;

// Returns a path with nothing at it; creating the folder is left to the test.
fs::path freshFolder(const std::string& name) {
    const auto folder = fs::path(::testing::TempDir()) /
                        ("private_folder_" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    return folder;
}

// Keeps the nine permission bits and drops the file type. If stat fails, the check is recorded and
// the zeroed struct gives mode 0.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777U;
}

// Sets the process's umask for a scope.
class Umask {
  public:
    // umask() sets the new mask and returns the old one, which the destructor needs. Copies are
    // ruled out because a second destructor would set the mask again at a later time.
    explicit Umask(mode_t mask) : before_(::umask(mask)) {}
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;
    Umask(Umask&&) = delete;
    Umask& operator=(Umask&&) = delete;
    ~Umask() { ::umask(before_); }

  private:
    mode_t before_;
};

TEST(PrivateFolder, EveryFolderMadeIsTheUsersAloneWhateverTheUmask) {
    struct Case {
        mode_t umask;
        const char* why;
    };
    // With 0700 masked, mkdir yields 0700 & ~0700 = 0, so a folder must get its rights back before
    // one can be made inside it.
    const Case cases[] = {
        {0, "nothing masked: mkdir alone would still give 0700"},
        {022, "the usual umask"},
        {077, "a strict umask"},
        {0700, "the owner's own rights masked: only a chmod after mkdir gives them back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path top = freshFolder("umask" + std::to_string(c.umask));
        const fs::path folder = top / "a" / "b";
        {
            // Lives in its own block so that the old umask is back before the modes are read, also
            // when the ASSERT leaves the test early.
            const Umask mask(c.umask);
            ASSERT_EQ(makePrivateFolders(folder), std::nullopt);
        }
        EXPECT_EQ(modeOf(top), 0700U);
        EXPECT_EQ(modeOf(top / "a"), 0700U);
        EXPECT_EQ(modeOf(folder), 0700U);
    }
}

TEST(PrivateFolder, FoldersThereAlreadyAreLeftAsTheyAre) {
    const fs::path top = freshFolder("there");
    fs::create_directories(top);
    // Sets 0755 outright, since the mode create_directories gives depends on the umask of the run.
    fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(makePrivateFolders(top / "inner"), std::nullopt);
    EXPECT_EQ(modeOf(top), 0755U);
    EXPECT_EQ(modeOf(top / "inner"), 0700U);
    EXPECT_EQ(makePrivateFolders(top / "inner"), std::nullopt) << "a second time is fine";
    EXPECT_EQ(makePrivateFolders(""), std::nullopt) << "the working folder is there";
}

TEST(PrivateFolder, APathThatCannotBeAFolderIsNamedInTheReason) {
    const fs::path top = freshFolder("file");
    fs::create_directories(top);
    std::ofstream(top / "plain") << "x";
    struct Case {
        fs::path folder;
        fs::path named;  // the path the reason must name
        const char* why;
    };
    // In the second case the reason must name the folder asked for, not just the file that stands
    // in its way.
    const Case cases[] = {
        {top / "plain", top / "plain", "a file stands at the path"},
        {top / "plain" / "below", top / "plain" / "below", "a file stands above it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto problem = makePrivateFolders(c.folder);
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(c.named.string()), std::string::npos) << *problem;
    }
}

}  // namespace
}  // namespace cellspot::files
