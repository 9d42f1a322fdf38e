/*
 * Opens a PMTiles archive and finds single tiles in it. The constructor checks the header and the
 * sections' bounds before it decodes the root directory and the metadata, and later reads rely on
 * those checks. A tile lookup starts at the root, follows leaf directories as far as needed and
 * then reads the tile's bytes. Decoded leaves and refused ones are shared between threads under
 * one mutex, while the header and root stay unchanged after construction.
 */
#include "archive_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cellspot::pmtiles {
namespace {

// The end of a section, or nullopt when offset + length wraps around.
std::optional<std::uint64_t> endOf(std::uint64_t offset, std::uint64_t length) {
    // Compared by subtraction because the sum itself could wrap and pass for a small, valid end.
    if (offset > UINT64_MAX - length) {
        return std::nullopt;
    }
    return offset + length;
}

}  // namespace

ArchiveReader::ArchiveReader(const std::string& path, ReaderLimits limits)
    : path_(path), limits_(limits), file_(path) {
    // A file shorter than a header is read only as far as it goes, so the header parser gets to
    // say what is wrong with it.
    const auto parsed = readHeader(readAt(0, std::min<std::uint64_t>(kHeaderBytes, file_.size())));
    if (const auto* why = std::get_if<std::string>(&parsed)) {
        throw damaged(*why);
    }
    header_ = std::get<Header>(parsed);
    // decodeDirectory and the metadata step below take whatever is not gzip as plain bytes, so
    // other compressions have to be turned away first.
    if (header_.internalCompression != Compression::None &&
        header_.internalCompression != Compression::Gzip) {
        throw damaged("its directories are compressed with " +
                      std::string(nameOf(header_.internalCompression)) +
                      ", which this reader does not read (only gzip or none)");
    }
    checkSections();
    root_ = decodeDirectory(header_.rootOffset, header_.rootLength, "root directory");
    metadata_ = "{}";
    if (header_.metadataLength > 0) {
        // The stored size is limited before the read allocates it; gunzip gets the same limit
        // again, since a small stored block can expand to a very large one.
        if (header_.metadataLength > limits_.maxMetadataBytes) {
            throw damaged("its metadata takes " + std::to_string(header_.metadataLength) +
                          " bytes, more than " + std::to_string(limits_.maxMetadataBytes));
        }
        std::string stored = readAt(header_.metadataOffset, header_.metadataLength);
        if (header_.internalCompression == Compression::Gzip) {
            auto text = gunzip(stored, limits_.maxMetadataBytes);
            if (!text) {
                throw damaged("its metadata is not sound gzip within " +
                              std::to_string(limits_.maxMetadataBytes) + " bytes");
            }
            stored = std::move(*text);
        }
        metadata_ = std::move(stored);
    }
}

std::runtime_error ArchiveReader::damaged(const std::string& what) const {
    return std::runtime_error("the PMTiles archive " + path_ + " cannot be read: " + what);
}

void ArchiveReader::checkSections() const {
    const std::uint64_t size = file_.size();
    for (const auto& [name, offset, length] :
         {std::tuple{"root directory", header_.rootOffset, header_.rootLength},
          std::tuple{"metadata", header_.metadataOffset, header_.metadataLength},
          std::tuple{"leaf directory section", header_.leafOffset, header_.leafLength},
          std::tuple{"tile data section", header_.tileDataOffset, header_.tileDataLength}}) {
        const auto end = endOf(offset, length);
        // An empty section passes wherever its offset points, as nothing is read from it. The
        // message leaves offset and length unsummed because their sum may have wrapped.
        if (length > 0 && (!end || *end > size)) {
            throw damaged(std::string("its ") + name + " (bytes " + std::to_string(offset) +
                          " to " + std::to_string(offset) + "+" + std::to_string(length) +
                          ") lies beyond the end of the file (" + std::to_string(size) + " bytes)");
        }
    }
}

// Returns exactly length bytes or throws. pread takes its own offset and leaves the shared file
// position alone, which lets threads read at once through one descriptor. The buffer is allocated
// up front, so callers limit length first.
std::string ArchiveReader::readAt(std::uint64_t offset, std::uint64_t length) const {
    std::string bytes(static_cast<std::size_t>(length), '\0');
    std::size_t got = 0;
    // One pread may deliver only part of what was asked, so the loop goes on from got. A signal
    // that interrupts the call just leads to another try.
    while (got < bytes.size()) {
        const ssize_t n = ::pread(file_.descriptor(), bytes.data() + got, bytes.size() - got,
                                  static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw damaged("reading " + std::to_string(length) + " bytes at " +
                          std::to_string(offset) + " failed: " + std::strerror(errno));
        }
        // Sections were checked against the size at opening, so within them this means that the
        // file has shrunk since.
        if (n == 0) {
            throw damaged("the file ends at " + std::to_string(offset + got) + ", before the " +
                          std::to_string(length) + " bytes at " + std::to_string(offset) +
                          " it names (cut short while open?)");
        }
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

ArchiveReader::Directory ArchiveReader::decodeDirectory(std::uint64_t offset, std::uint64_t length,
                                                        std::string_view which) const {
    if (length > limits_.maxDirectoryBytes) {
        throw damaged("its " + std::string(which) + " takes " + std::to_string(length) +
                      " bytes, more than " + std::to_string(limits_.maxDirectoryBytes));
    }
    // Counted before the read, so failed attempts count too.
    ++directoriesDecoded_;
    std::string bytes = readAt(offset, length);
    if (header_.internalCompression == Compression::Gzip) {
        auto plain = gunzip(bytes, limits_.maxDirectoryBytes);
        if (!plain) {
            throw damaged("its " + std::string(which) + " at " + std::to_string(offset) +
                          " is not sound gzip within " + std::to_string(limits_.maxDirectoryBytes) +
                          " bytes");
        }
        bytes = std::move(*plain);
    }
    auto entries = readDirectory(bytes, limits_.maxEntries);
    if (auto* why = std::get_if<std::string>(&entries)) {
        throw damaged("its " + std::string(which) + " at " + std::to_string(offset) + ": " + *why);
    }
    // Shared and const, so a thread can go on searching a directory after the cache has dropped
    // it.
    return std::make_shared<const std::vector<Entry>>(
        std::move(std::get<std::vector<Entry>>(entries)));
}

ArchiveReader::Directory ArchiveReader::leaf(const Entry& entry) const {
    {
        const std::lock_guard lock(cacheMutex_);
        if (const auto found = cached_.find(entry.offset); found != cached_.end()) {
            // Moves the leaf to the front as most recently used. splice relinks the node without
            // copying it, so the iterator kept in cached_ stays valid.
            recent_.splice(recent_.begin(), recent_, found->second);
            return found->second->entries;
        }
        if (const auto refused = refusedLeaves_.find(entry.offset);
            refused != refusedLeaves_.end()) {
            throw std::runtime_error(refused->second);
        }
    }
    // Entry offsets count from the start of the leaf section. Once this holds, adding leafOffset
    // below cannot wrap, because checkSections has placed the section's end within the file.
    const auto end = endOf(entry.offset, entry.length);
    if (!end || *end > header_.leafLength) {
        throw damaged("a leaf directory at " + std::to_string(entry.offset) + "+" +
                      std::to_string(entry.length) + " lies outside the leaf section (" +
                      std::to_string(header_.leafLength) + " bytes)");
    }
    Directory entries;
    try {
        entries =
            decodeDirectory(header_.leafOffset + entry.offset, entry.length, "leaf directory");
    } catch (const std::runtime_error& error) {
        constexpr std::size_t kMaxRefusedLeaves = 4096;
        // The list of refusals is capped as well: once it is full, further damaged leaves are
        // still refused but are decoded again each time.
        const std::lock_guard lock(cacheMutex_);
        if (refusedLeaves_.size() < kMaxRefusedLeaves) {
            refusedLeaves_.emplace(entry.offset, error.what());
        }
        throw;
    }
    const std::lock_guard lock(cacheMutex_);
    // The lock was free during the read, so another thread may have stored this leaf meanwhile; a
    // second list node would count its entries twice. A leaf larger than the whole allowance is
    // returned but not kept, as it would push out all others.
    if (cached_.count(entry.offset) == 0 && entries->size() <= limits_.cachedLeafEntries) {
        recent_.push_front({entry.offset, entries});
        cached_.emplace(entry.offset, recent_.begin());
        cachedEntries_ += entries->size();
        // Drops leaves from the least recently used end. With a limit of 1,048,576, adding 100,000
        // entries to 1,000,000 gives 1,100,000; dropping a last leaf of 60,000 leaves 1,040,000
        // and ends the loop. The new leaf is at the front and fits alone, so it stays.
        while (cachedEntries_ > limits_.cachedLeafEntries) {
            cachedEntries_ -= recent_.back().entries->size();
            cached_.erase(recent_.back().offset);
            recent_.pop_back();
        }
    }
    return entries;
}

std::optional<std::string> ArchiveReader::tile(int zoom, std::uint32_t x, std::uint32_t y) const {
    // Tested before tileId, so an address outside the grid counts as a missing tile and not as an
    // error.
    if (!inGrid(zoom, x, y)) {
        return std::nullopt;
    }
    return tile(tileId(zoom, x, y));
}

std::optional<std::string> ArchiveReader::tile(std::uint64_t id) const {
    Directory directory = root_;
    // Depth 0 is the root, so a maxLeafDepth of 4 allows five directories to be searched. The
    // limit also ends the walk when leaves point back at each other.
    for (int depth = 0; depth <= limits_.maxLeafDepth; ++depth) {
        const auto entry = findEntry(*directory, id);
        if (!entry) {
            return std::nullopt;
        }
        // A run length of 0 marks an entry that points to a leaf directory and not to tile data.
        if (entry->runLength == 0) {
            directory = leaf(*entry);
            continue;
        }
        if (entry->length > limits_.maxTileBytes) {
            throw damaged("tile " + std::to_string(id) + " takes " + std::to_string(entry->length) +
                          " bytes, more than " + std::to_string(limits_.maxTileBytes));
        }
        const auto end = endOf(entry->offset, entry->length);
        if (!end || *end > header_.tileDataLength) {
            throw damaged("tile " + std::to_string(id) + " at " + std::to_string(entry->offset) +
                          "+" + std::to_string(entry->length) +
                          " lies outside the tile data section (" +
                          std::to_string(header_.tileDataLength) + " bytes)");
        }
        return readAt(header_.tileDataOffset + entry->offset, entry->length);
    }
    throw damaged("its directories nest deeper than " + std::to_string(limits_.maxLeafDepth) +
                  " leaves on the way to tile " + std::to_string(id) + " (a loop?)");
}

}  // namespace cellspot::pmtiles
