#pragma once

#include <optional>
#include <ostream>
#include <string>

// Whether what a command wrote on its output reached it: a full disk, a closed pipe or
// a file size limit show only when the output is flushed or closed, and a command that
// did not look would exit 0 over a file that holds part of its answer.
namespace cellspot::cli {

// Flushes out; why out could not take what was written to it (or the flush), else nullopt.
[[nodiscard]] std::optional<std::string> outputProblem(std::ostream& out);

// status when out took everything; else says on err what could not be written (naming
// the file standard output goes to, as incomplete) and returns a failing status.
[[nodiscard]] int checkedOutput(int status, std::ostream& out, std::ostream& err);

// Closes the process's standard output, the last chance for a file system to report a
// failed write: status, or a failing status after saying so on err.
[[nodiscard]] int closeStandardOutput(int status, std::ostream& err);

}  // namespace cellspot::cli
