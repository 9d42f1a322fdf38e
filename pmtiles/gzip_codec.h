#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Whole gzip streams (RFC 1952) in memory, for directories, metadata and tiles of an archive.
namespace cellspot::pmtiles {

// The bytes of one gzip stream; nullopt when the bytes are not a whole, sound gzip stream
// (bad header, corrupt data, a check sum that fails, cut short, bytes after its end) or
// when they would decompress to more than maxBytes (a size bomb is stopped there).
[[nodiscard]] std::optional<std::string> gunzip(std::string_view compressed, std::size_t maxBytes);

// One gzip stream of the bytes (zlib's default level).
[[nodiscard]] std::string gzip(std::string_view bytes);

// Whether the bytes start a gzip stream (1F 8B, deflate).
[[nodiscard]] bool looksGzipped(std::string_view bytes);

}  // namespace cellspot::pmtiles
