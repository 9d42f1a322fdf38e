#pragma once

#include <string>

// What names an import of a log: its content, not its file name, so that trust given to one
// file never passes to another that happens to be named alike.
namespace cellspot::learning {

// The SHA-256 of the file's bytes (as stored: a .gz file's compressed bytes), in lower-case
// hexadecimal. Throws std::runtime_error naming the file when it cannot be read whole.
[[nodiscard]] std::string fileDigest(const std::string& path);

// The source name an import of a log is kept under: "walk.csv sha256:<digest>". Two files
// of one content share it; two files of one name but other contents do not.
[[nodiscard]] std::string logSourceName(const std::string& fileName, const std::string& digest);

// The name as people are shown it: a log import's digest cut to its first 12 digits
// ("walk.csv sha256:3fa29c1e8b7d…"); any other name as it is.
[[nodiscard]] std::string shownSourceName(const std::string& name);

}  // namespace cellspot::learning
