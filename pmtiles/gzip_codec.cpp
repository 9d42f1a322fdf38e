/*
 * Compresses and expands whole gzip streams held in memory through zlib's streaming calls. Both
 * directions run the same loop: hand zlib more input once it has used up the last piece, give it
 * the 64 KiB buffer to fill, and append what it produced. gunzip() answers bad input with nullopt,
 * while gzip() throws when zlib itself fails.
 */
#include "gzip_codec.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace cellspot::pmtiles {
namespace {

constexpr int kGzipWindowBits = 15 + 16;  // zlib's way to ask for a gzip wrapper only
constexpr std::size_t kChunk = 64UL * 1024;

// zlib counts in uInt; larger inputs are fed in pieces.
uInt pieceOf(std::size_t left) {
    return static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
}

// zlib declares next_in without const by default but only reads through it, so the cast does not
// let the input change.
Bytef* bytesOf(const char* data) {
    return reinterpret_cast<Bytef*>(const_cast<char*>(data));  // NOLINT: zlib's C interface
}

}  // namespace

bool looksGzipped(std::string_view bytes) {
    return bytes.size() >= 3 && bytes[0] == '\x1F' && bytes[1] == '\x8B' && bytes[2] == '\x08';
}

std::optional<std::string> gunzip(std::string_view compressed, std::size_t maxBytes) {
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) {
        return std::nullopt;
    }
    std::string out;
    std::array<char, kChunk> buffer{};
    std::size_t fed = 0;
    int code = Z_OK;
    while (code == Z_OK) {
        // When all input is fed and the stream is still unfinished, inflate() ends up returning
        // Z_BUF_ERROR, which ends the loop.
        if (stream.avail_in == 0 && fed < compressed.size()) {
            stream.next_in = bytesOf(compressed.data() + fed);
            stream.avail_in = pieceOf(compressed.size() - fed);
            fed += stream.avail_in;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());  // NOLINT: zlib
        stream.avail_out = static_cast<uInt>(buffer.size());
        code = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = buffer.size() - stream.avail_out;
        // Checked before appending, so out never grows past maxBytes; the error code makes whole
        // false below.
        if (out.size() + produced > maxBytes) {
            code = Z_MEM_ERROR;
            break;
        }
        out.append(buffer.data(), produced);
    }
    // Z_STREAM_END alone is not enough: bytes after the stream's end are still in avail_in or not
    // fed yet.
    const bool whole = code == Z_STREAM_END && stream.avail_in == 0 && fed == compressed.size();
    inflateEnd(&stream);
    if (!whole) {
        return std::nullopt;
    }
    return out;
}

std::string gzip(std::string_view bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib could not start a gzip stream");
    }
    std::string out;
    std::array<char, kChunk> buffer{};
    std::size_t fed = 0;
    int code = Z_OK;
    while (code != Z_STREAM_END) {
        if (stream.avail_in == 0 && fed < bytes.size()) {
            stream.next_in = bytesOf(bytes.data() + fed);
            stream.avail_in = pieceOf(bytes.size() - fed);
            fed += stream.avail_in;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());  // NOLINT: zlib
        stream.avail_out = static_cast<uInt>(buffer.size());
        // Z_FINISH goes with the last piece and is repeated until zlib has put out the trailer.
        // Empty input gets it at the first call and still gives a complete stream.
        code = deflate(&stream, fed == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        if (code == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            throw std::runtime_error("zlib failed while compressing");
        }
        out.append(buffer.data(), buffer.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return out;
}

}  // namespace cellspot::pmtiles
