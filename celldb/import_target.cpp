#include "import_target.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace cellspot::celldb {
namespace {

// SQLite pairs these with a database by name: a new file must not meet an old one's.
constexpr std::string_view kDraftInfix = ".new-";
constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};

// An empty file is what a service or an interrupted start left: nothing to keep. Only a
// regular file is ever written or replaced.
bool holdsADatabase(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        throw std::runtime_error(path + " is a folder, not a cell database file");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw std::runtime_error(path + " is not a regular file, so it cannot be a cell database");
    }
    return std::filesystem::file_size(path, error) > 0 && !error;
}

void removeWithCompanions(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    for (const std::string_view companion : kCompanions) {
        std::filesystem::remove(path + std::string(companion), ignored);
    }
}

// The process id of a file name that is prefix, digits and nothing or a companion's suffix.
std::optional<pid_t> draftOwner(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    const std::string_view suffix(end, static_cast<std::size_t>(name.data() + name.size() - end));
    if (error != std::errc() || end == name.data() || pid <= 0 ||
        (!suffix.empty() && std::find(std::begin(kCompanions), std::end(kCompanions), suffix) ==
                                std::end(kCompanions))) {
        return std::nullopt;
    }
    return pid;
}

}  // namespace

void removeAbandonedDrafts(const std::string& path) {
    const std::filesystem::path database(path);
    const std::filesystem::path folder =
        database.has_parent_path() ? database.parent_path() : std::filesystem::path(".");
    const std::string prefix = database.filename().string() + std::string(kDraftInfix);
    std::vector<std::filesystem::path> abandoned;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto owner = draftOwner(entry.path().filename().string(), prefix);
        // Only a process that no longer runs has abandoned its draft.
        if (owner && ::kill(*owner, 0) != 0 && errno == ESRCH) {
            abandoned.push_back(entry.path());
        }
    }
    for (const auto& file : abandoned) {
        std::filesystem::remove(file, error);
    }
}

ImportTarget::ImportTarget(std::string path, FolderSync sync)
    : path_(std::move(path)),
      writePath_(holdsADatabase(path_)
                     ? path_
                     : path_ + std::string(kDraftInfix) + std::to_string(::getpid())),
      sync_(std::move(sync)) {
    removeAbandonedDrafts(path_);
    if (buildsNewFile()) {
        removeWithCompanions(writePath_);  // left by an earlier run of this process id
    }
}

ImportTarget::~ImportTarget() {
    if (buildsNewFile() && !completed_) {
        removeWithCompanions(writePath_);
    }
}

void ImportTarget::complete(CellDatabase& database) {
    if (!buildsNewFile() || completed_) {
        return;
    }
    // Everything into the file itself, so that it needs no -wal to be read.
    database.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)");
    {
        // The draft's only connection: as it closes, SQLite removes the draft's -wal and
        // -shm, which it would leave beside a file moved while open.
        const CellDatabase closing = std::move(database);
    }
    for (const std::string_view companion : kCompanions) {
        std::error_code ignored;
        std::filesystem::remove(path_ + std::string(companion), ignored);
    }
    if (std::rename(writePath_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        database = CellDatabase::openForImport(writePath_);
        throw std::runtime_error("cannot put the new database in place at " + path_ + ": " +
                                 std::strerror(error));
    }
    completed_ = true;
    // The move is durable only once the folder's entry is.
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    const auto problem = sync_(folder.empty() ? "." : folder.string());
    database = CellDatabase::openForImport(path_);
    if (problem) {
        throw std::runtime_error("the new database is in place at " + path_ + ", but " + *problem);
    }
}

}  // namespace cellspot::celldb
