#pragma once

#include <string>

#include "update/result.h"

// Whether a downloaded file is a whole cell dump, before anything of it is imported.
namespace cellspot::update {

// Done when the file is a gzip stream read to its end with a sound check sum whose first
// line is the dump's header row; else a failure saying what is wrong, in a few words
// ("damaged (…)", "cut short (…)", "not a cell dump: its first line is …"). Reads the file
// once, in chunks.
[[nodiscard]] Result<Done> checkDumpFile(const std::string& path);

}  // namespace cellspot::update
