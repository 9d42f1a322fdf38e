#include "submission_spool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "files/folder_sync.h"
#include "files/private_folder.h"

namespace cellspot::service {
namespace {

constexpr std::string_view kExtension = ".jsonl";
constexpr int kNumberWidth = 20;  // file names sort as their numbers do

std::string systemReason() {
    return std::strerror(errno);
}

bool allOf(std::string_view text, std::string_view characters) {
    return !text.empty() && text.find_first_not_of(characters) == std::string_view::npos;
}

// What a spool file's name tells: "<sequence>-<process id>-<random>.jsonl", or
// "<sequence>.jsonl" as earlier versions wrote it, which names no process.
struct SpoolName {
    std::uint64_t sequence = 0;
    std::optional<pid_t> owner;
};

std::optional<std::uint64_t> decimal(std::string_view digits) {
    constexpr std::string_view kDigits = "0123456789";
    if (!allOf(digits, kDigits) || digits.size() > kNumberWidth) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (const char digit : digits) {
        number = number * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return number;
}

// The name of a spool file, or nullopt for any other file.
std::optional<SpoolName> spoolName(const std::filesystem::path& path) {
    constexpr std::string_view kHex = "0123456789abcdef";
    const std::string name = path.filename().string();
    if (!name.ends_with(kExtension) || name.size() < kNumberWidth + kExtension.size()) {
        return std::nullopt;
    }
    const std::string_view stem = std::string_view(name).substr(0, name.size() - kExtension.size());
    const auto sequence = decimal(stem.substr(0, kNumberWidth));
    if (!sequence) {
        return std::nullopt;
    }
    if (stem.size() == kNumberWidth) {
        return SpoolName{*sequence, std::nullopt};
    }
    const std::string_view rest = stem.substr(kNumberWidth);
    const std::size_t dash = rest.find('-', 1);
    if (rest.front() != '-' || dash == std::string_view::npos ||
        !allOf(rest.substr(dash + 1), kHex)) {
        return std::nullopt;
    }
    const auto owner = decimal(rest.substr(1, dash - 1));
    if (!owner || *owner == 0 || *owner > static_cast<std::uint64_t>(INT32_MAX)) {
        return std::nullopt;
    }
    return SpoolName{*sequence, static_cast<pid_t>(*owner)};
}

// Whether another process that runs now wrote the file: it is still that process's to
// store (and to append to), so it is not taken from under it.
bool ownedByAnotherRunningProcess(const SpoolName& name) {
    if (!name.owner || *name.owner == ::getpid()) {
        return false;
    }
    return ::kill(*name.owner, 0) == 0 || errno == EPERM;
}

// 64 random bits as 16 hexadecimal digits.
std::string randomPart() {
    std::random_device device;
    const std::uint64_t bits = (std::uint64_t{device()} << 32) | device();
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(bits));
    return text.data();
}

// The spool files in the folder, oldest first; without those of other running processes
// when leaveOthers says so.
std::vector<std::filesystem::path> spoolFiles(const std::filesystem::path& folder,
                                              bool leaveOthers) {
    std::vector<std::filesystem::path> files;
    std::error_code missing;  // no folder: nothing was ever spooled
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
        const auto name = spoolName(entry.path());
        if (entry.is_regular_file() && name &&
            !(leaveOthers && ownedByAnotherRunningProcess(*name))) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

template <typename T>
nlohmann::json optionalJson(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

template <typename T>
std::optional<T> optionalFrom(const nlohmann::json& value) {
    return value.is_null() ? std::nullopt : std::optional<T>(value.get<T>());
}

}  // namespace

SpoolFile::SpoolFile(std::filesystem::path path) : path_(std::move(path)) {
    descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC,
                         S_IRUSR | S_IWUSR);
    if (descriptor_ < 0) {
        throw std::runtime_error("cannot create " + path_.string() + ": " + systemReason());
    }
    // A new entry in the folder survives a crash only once the folder itself is flushed; the
    // lines appended are flushed each, so a failed flush here is not fatal.
    static_cast<void>(files::syncFolder(path_.parent_path()));
}

SpoolFile::~SpoolFile() {
    ::close(descriptor_);
}

std::optional<std::string> SpoolFile::append(const std::string& line) {
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t done = ::write(descriptor_, line.data() + written, line.size() - written);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            const std::string reason = done < 0 ? systemReason() : "nothing written";
            // A part of a line would be read as damaged: the file keeps whole lines only.
            (void)::ftruncate(descriptor_, static_cast<off_t>(size_));
            return "cannot write " + path_.string() + ": " + reason;
        }
        written += static_cast<std::size_t>(done);
    }
    size_ += line.size();
    return std::nullopt;
}

std::optional<std::string> SpoolFile::sync() const {
    if (::fdatasync(descriptor_) != 0) {
        return "cannot flush " + path_.string() + " to disk: " + systemReason();
    }
    return std::nullopt;
}

SubmissionSpool::SubmissionSpool(std::filesystem::path folder) : folder_(std::move(folder)) {
    constexpr bool kLeaveOthers = true;
    for (const auto& file : spoolFiles(folder_, !kLeaveOthers)) {
        nextNumber_ = std::max(nextNumber_, spoolName(file)->sequence + 1);
    }
}

std::optional<std::string> SubmissionSpool::makeFolder() const {
    // The database's own folder too, as an import would make it: the user's alone.
    if (auto problem = files::makePrivateFolders(folder_)) {
        return "no folder for submitted observations: " + *problem;
    }
    return std::nullopt;
}

SpooledObservations SubmissionSpool::replay() const {
    SpooledObservations spooled;
    constexpr bool kLeaveOthers = true;
    for (const auto& file : spoolFiles(folder_, kLeaveOthers)) {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            // The last line lacks its end when a crash cut its write short.
            auto observations = in.eof() ? std::nullopt : readSpoolLine(line);
            if (!observations) {
                ++spooled.damagedLines;
                continue;
            }
            spooled.observations.insert(spooled.observations.end(),
                                        std::make_move_iterator(observations->begin()),
                                        std::make_move_iterator(observations->end()));
        }
        spooled.files.push_back(file);
    }
    return spooled;
}

SubmissionSpool::Appended SubmissionSpool::append(
    const std::vector<celldb::Observation>& observations) {
    if (!current_) {
        if (auto problem = makeFolder()) {
            return {nullptr, std::move(problem)};
        }
    }
    // A name is new to every process (created O_EXCL); one taken after all, by a chance
    // of 2^-64, is tried again with another random part.
    constexpr int kTries = 3;
    for (int tried = 1; !current_; ++tried) {
        try {
            current_ = std::make_shared<SpoolFile>(nextPath());
        } catch (const std::exception& error) {
            if (tried == kTries) {
                return {nullptr, error.what()};
            }
        }
    }
    auto problem = current_->append(spoolLine(observations));
    return {current_, std::move(problem)};
}

std::optional<std::filesystem::path> SubmissionSpool::rotate() {
    if (!current_) {
        return std::nullopt;
    }
    std::filesystem::path path = current_->path();
    const bool empty = current_->empty();
    current_.reset();
    if (empty) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return std::nullopt;
    }
    return path;
}

std::filesystem::path SubmissionSpool::nextPath() {
    // The sequence keeps one process's files in order; the process id and the random part
    // keep two services on one database (or two in one process) from choosing one name.
    std::string number = std::to_string(nextNumber_++);
    number.insert(0, kNumberWidth - number.size(), '0');
    return folder_ / (number + '-' + std::to_string(::getpid()) + '-' + randomPart() +
                      std::string(kExtension));
}

std::string spoolLine(const std::vector<celldb::Observation>& observations) {
    nlohmann::json rows = nlohmann::json::array();
    for (const celldb::Observation& o : observations) {
        rows.push_back({o.key.mcc, o.key.mnc, o.key.area, o.key.cell, o.key.radio, o.timeMs,
                        o.position.lat, o.position.lon, o.accuracyMetres, optionalJson(o.signalDbm),
                        optionalJson(o.timingAdvance), optionalJson(o.arfcn)});
    }
    return rows.dump() + '\n';
}

std::optional<std::vector<celldb::Observation>> readSpoolLine(const std::string& line) {
    constexpr std::size_t kFields = 12;
    try {
        const nlohmann::json rows = nlohmann::json::parse(line);
        std::vector<celldb::Observation> observations;
        for (const nlohmann::json& row : rows) {
            if (!row.is_array() || row.size() != kFields) {
                return std::nullopt;
            }
            celldb::Observation o;
            o.key = {row[0].get<std::int64_t>(), row[1].get<std::int64_t>(),
                     row[2].get<std::int64_t>(), row[3].get<std::int64_t>(),
                     row[4].get<std::string>()};
            o.timeMs = row[5].get<std::int64_t>();
            o.position = {row[6].get<double>(), row[7].get<double>()};
            o.accuracyMetres = row[8].get<double>();
            o.signalDbm = optionalFrom<double>(row[9]);
            o.timingAdvance = optionalFrom<std::int64_t>(row[10]);
            o.arfcn = optionalFrom<std::int64_t>(row[11]);
            observations.push_back(std::move(o));
        }
        return rows.is_array() ? std::optional(std::move(observations)) : std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::filesystem::path spoolFolderOf(const std::string& databasePath) {
    return databasePath + ".submitted";
}

}  // namespace cellspot::service
