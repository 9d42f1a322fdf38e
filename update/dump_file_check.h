#pragma once

#include <string>

// Whether a downloaded file is a whole cell dump, before anything of it is imported.
namespace cellspot::update {

// Empty when the file is a gzip stream read to its end with a sound check sum whose first
// line is the dump's header row; else what is wrong, in a few words ("damaged: …", "cut
// short", "not a cell dump: its first line is …"). Reads the file once, in chunks.
[[nodiscard]] std::string checkDumpFile(const std::string& path);

}  // namespace cellspot::update
