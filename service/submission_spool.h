#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "celldb/observation.h"

// Submitted observations kept on disk until the cell database holds them, so that what a
// client was told is stored survives SIGTERM, a crash and a database busy with an import.
// The spool is a folder of files, one line per submission; a file is removed once every
// submission in it is stored.
namespace cellspot::service {

// One spool file, open for appending; written under the spool's owner's lock, made durable
// outside it (several submissions then share the disk's flush).
class SpoolFile {
  public:
    // Creates the file (0600); throws std::runtime_error naming it when that fails.
    explicit SpoolFile(std::filesystem::path path);
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;
    SpoolFile(SpoolFile&&) = delete;
    SpoolFile& operator=(SpoolFile&&) = delete;
    ~SpoolFile();

    // Appends one line whole; the reason when the disk took it only in part (the part is
    // cut off again, so the file holds whole lines only).
    [[nodiscard]] std::optional<std::string> append(const std::string& line);
    // Flushes what was appended to the disk; the reason when that failed.
    [[nodiscard]] std::optional<std::string> sync() const;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }

  private:
    std::filesystem::path path_;
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

// What an earlier run left: its observations in the order they came, and the files that
// hold them.
struct SpooledObservations {
    std::vector<celldb::Observation> observations;
    std::vector<std::filesystem::path> files;
    std::uint64_t damagedLines = 0;  // not whole lines (a write cut by a crash): never acknowledged
};

class SubmissionSpool {
  public:
    // The folder is made, readable by the user alone, with the first submission.
    explicit SubmissionSpool(std::filesystem::path folder);

    // Reads every spool file there is, oldest first, but those another running process
    // writes (named with its process id): they are its to store. Call once, before the
    // first append.
    [[nodiscard]] SpooledObservations replay() const;

    // Appends the observations as one line of the current file; the reason when the disk
    // refused. The caller serialises appends and then syncs the file returned.
    struct Appended {
        std::shared_ptr<SpoolFile> file;
        std::optional<std::string> problem;
    };
    [[nodiscard]] Appended append(const std::vector<celldb::Observation>& observations);

    // Closes the current file and returns its path (nullopt when nothing was appended);
    // later appends go to a new file.
    [[nodiscard]] std::optional<std::filesystem::path> rotate();

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

  private:
    // Why the folder (and the database's folder) could not be made; nullopt once it is there.
    [[nodiscard]] std::optional<std::string> makeFolder() const;
    [[nodiscard]] std::filesystem::path nextPath();

    std::filesystem::path folder_;
    std::uint64_t nextNumber_ = 0;
    std::shared_ptr<SpoolFile> current_;
};

// A submission as one line of text, and back; nullopt for a line that is not one.
[[nodiscard]] std::string spoolLine(const std::vector<celldb::Observation>& observations);
[[nodiscard]] std::optional<std::vector<celldb::Observation>> readSpoolLine(
    const std::string& line);

// The spool folder of a database: "<database>.submitted".
[[nodiscard]] std::filesystem::path spoolFolderOf(const std::string& databasePath);

}  // namespace cellspot::service
