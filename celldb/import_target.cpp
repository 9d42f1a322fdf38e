#include "import_target.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace cellspot::celldb {
namespace {

// SQLite pairs these with a database by name: a new file must not meet an old one's.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// An empty file is what a service or an interrupted start left: nothing to keep. Only a
// regular file is ever written or replaced.
bool holdsADatabase(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw std::runtime_error(path + " is not a regular file, so it cannot be a cell database");
    }
    return std::filesystem::file_size(path, error) > 0 && !error;
}

void removeWithCompanions(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    for (const char* companion : kCompanions) {
        std::filesystem::remove(path + companion, ignored);
    }
}

}  // namespace

ImportTarget::ImportTarget(std::string path)
    : path_(std::move(path)),
      writePath_(holdsADatabase(path_) ? path_ : path_ + ".new-" + std::to_string(::getpid())) {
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
    for (const char* companion : kCompanions) {
        std::error_code ignored;
        std::filesystem::remove(path_ + companion, ignored);
    }
    if (std::rename(writePath_.c_str(), path_.c_str()) != 0) {
        throw std::runtime_error("cannot put the new database in place at " + path_ + ": " +
                                 std::strerror(errno));
    }
    completed_ = true;
}

}  // namespace cellspot::celldb
