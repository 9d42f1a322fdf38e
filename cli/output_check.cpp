#include "output_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/cli_app.h"
#include "core/printable.h"

namespace cellspot::cli {
namespace {

// "standard output (/mnt/small/out.json)" when it goes to a file, so the user knows which
// file holds a part only; else "standard output".
std::string standardOutputName() {
    struct stat target {};
    if (::fstat(STDOUT_FILENO, &target) != 0 || !S_ISREG(target.st_mode)) {
        return "standard output";
    }
    std::array<char, 4096> path{};
    const ssize_t length = ::readlink("/proc/self/fd/1", path.data(), path.size() - 1);
    if (length <= 0) {
        return "standard output";
    }
    return "standard output (" + escapeControls(std::string(path.data(), length)) + ")";
}

std::string failureText(const std::string& what, const std::string& reason) {
    return "error: " + what + " could not be written whole (" + reason +
           "): what it holds is incomplete\n";
}

}  // namespace

std::optional<std::string> outputProblem(std::ostream& out) {
    const bool failedBefore = out.fail();
    errno = 0;
    out.flush();
    if (!out.fail()) {
        return std::nullopt;
    }
    // errno tells the reason only when the flush itself failed: an earlier failure's errno
    // has been overwritten by whatever ran since.
    if (!failedBefore && errno != 0) {
        return std::strerror(errno);
    }
    return "a write to it failed";
}

int checkedOutput(int status, std::ostream& out, std::ostream& err) {
    const auto problem = outputProblem(out);
    if (!problem) {
        return status;
    }
    const std::string what = &out == &std::cout ? standardOutputName() : "the output";
    err << failureText(what, *problem);
    return status == kExitOk ? kExitRefused : status;
}

int closeStandardOutput(int status, std::ostream& err) {
    errno = 0;
    if (std::fclose(stdout) == 0) {
        return status;
    }
    const std::string reason = errno != 0 ? std::strerror(errno) : "closing it failed";
    err << failureText("standard output", reason);
    return status == kExitOk ? kExitRefused : status;
}

}  // namespace cellspot::cli
