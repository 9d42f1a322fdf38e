/*
 * Gives tests a private folder on disk and the means to put plain or gzip files in it and read
 * files back. The writing methods return the full path, which can be passed straight to the code
 * under test. The folder lives as long as its TempDir object, so whatever has files open in it
 * should be destroyed first.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <zlib.h>

namespace cellspot::celldb::testing_support {

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
  public:
    TempDir() {
        // Two random numbers in the name keep tests running at the same time out of each other's
        // folders.
        std::random_device device;
        path_ = std::filesystem::temp_directory_path() /
                ("cellspot-test-" + std::to_string(device()) + std::to_string(device()));
        std::filesystem::create_directories(path_);
    }
    // One object owns the folder: with a copy, the first destructor would remove it while the
    // other still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&&) = delete;
    TempDir& operator=(TempDir&&) = delete;
    ~TempDir() {
        // With an error code, a failed removal is ignored and does not throw out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] std::string file(const std::string& name) const {
        return (path_ / name).string();
    }

    [[nodiscard]] std::string write(const std::string& name, const std::string& content) const {
        // The unnamed stream is closed at the end of this statement, so the content is on disk
        // before the path is returned.
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }

    [[nodiscard]] std::string writeGzip(const std::string& name, const std::string& content) const {
        gzFile out = gzopen(file(name).c_str(), "wb");
        gzwrite(out, content.data(), static_cast<unsigned>(content.size()));
        // Closing writes out what zlib still holds and the gzip trailer; without it the file would
        // be incomplete.
        gzclose(out);
        return file(name);
    }

  private:
    std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ends in a newline, so rows can be appended directly. Longitude comes before latitude.
inline const std::string kHeader =
    "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,"
    "averageSignal\n";

}  // namespace cellspot::celldb::testing_support
