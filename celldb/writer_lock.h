#pragma once

#include <optional>
#include <string>

// One writer at a time for a cell database: updates and imports take a lock file beside it.
namespace cellspot::celldb {

class WriterLock {
  public:
    // Takes the lock of the database at databasePath without waiting; nullopt when another
    // program holds it. Throws std::runtime_error when the lock file cannot be made.
    [[nodiscard]] static std::optional<WriterLock> tryTake(const std::string& databasePath);

    // The same for a folder that one program at a time may write (the download cache),
    // locked itself, so that no lock file is left in it. Throws std::runtime_error when the
    // folder cannot be opened.
    [[nodiscard]] static std::optional<WriterLock> tryTakeFolder(const std::string& folder);

    WriterLock(WriterLock&& other) noexcept;
    WriterLock& operator=(WriterLock&& other) noexcept;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    ~WriterLock();

  private:
    explicit WriterLock(int descriptor) : descriptor_(descriptor) {}
    // The lock on descriptor without waiting; closes it when another holds the lock.
    static std::optional<WriterLock> taken(int descriptor);
    int descriptor_ = -1;
};

// The message for a database whose lock another program holds.
[[nodiscard]] std::string lockedMessage(const std::string& databasePath);

}  // namespace cellspot::celldb
