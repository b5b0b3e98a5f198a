// bookmarks.h - the bookmark table: per-message status bits and reading
// statistics of a packet, kept in "qvxbm.bin" and in the packet's "QVX.BM"
// attribute (layouts in bookmarks.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

struct BookmarkTable {
    std::vector<unsigned char> bytes;  // the table exactly as stored in the file
    bool present = false;              // false: no table (statuses neither shown nor stored)
    bool wide = false;                 // the wide layout (32-bit keys and counts)
    std::FILE* file = nullptr;         // "qvxbm.bin", open for reading and writing
    // key -> index of its (key, flags) pair, so lookups cost no walk.
    std::unordered_map<std::uint32_t, std::uint32_t> slotOfKey;
    std::uint32_t pairCount = 0;
};
