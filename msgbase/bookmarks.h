// bookmarks.h - the bookmark table: per-message status bits and reading
// statistics of a packet, kept in "qvxbm.bin" and in the packet's "QVX.BM"
// attribute (layouts in bookmarks.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvx {

struct HeaderIndex;

struct BookmarkTable {
    std::vector<unsigned char> bytes;  // the table exactly as stored in the file
    bool present = false;              // false: no table (statuses neither shown nor stored)
    bool wide = false;                 // the wide layout (32-bit keys and counts)
    std::FILE* file = nullptr;         // "qvxbm.bin", open for reading and writing
    // key -> index of its (key, flags) pair, so lookups cost no walk.
    std::unordered_map<std::uint32_t, std::uint32_t> slotOfKey;
    std::uint32_t pairCount = 0;
    // Bytes changed since the table was last written, beyond the fixed
    // fields (which are always written): [dirtyFrom, dirtyTo).
    std::size_t dirtyFrom = SIZE_MAX, dirtyTo = 0;
};

// Used by the header index and the status code (bookmarks.cpp).

// Opens "qvxbm.bin" in the current directory and loads it, or creates it
// for index->totalMessages and index->personalCount when it does not exist
// or is not a bookmark table (the reason then goes to index->notice). Sets
// index->nextLogical from the table. Without a file that can be opened or
// created the index has no table.
void openBookmarkTable(HeaderIndex* index);
// Writes the table back to its file: the fixed fields and what changed
// (everything with whole). 0, or -1 when there is no table or file, or the
// write failed.
int writeBookmarkTable(HeaderIndex* index, bool whole);
// The packet file the marks belong to (byte 2 of the table).
std::string bookmarkPacketPath(const HeaderIndex* index);
}  // namespace qvx
