// dirlist.cpp - listDirectory: a wildcard search as a sorted DirectoryList.
#include <cstddef>
#include <cstring>
#include <vector>

#include "msgbase/containers.h"
#include "platform/platform.h"

namespace qvx {

namespace {

unsigned char foldAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

int compareNames(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = foldAscii(static_cast<unsigned char>(*a));
        int cb = foldAscii(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// Whether entry a was written later than entry b.
bool laterThan(const DirectoryEntry* a, const DirectoryEntry* b) {
    return a->date != b->date ? a->date > b->date : a->time > b->time;
}

// A DirectoryEntry carved from the list's pool just large enough for name.
DirectoryEntry* makeEntry(DirectoryList* list, const char* name) {
    std::size_t length = std::strlen(name);
    auto* entry = static_cast<DirectoryEntry*>(list->carve(offsetof(DirectoryEntry, name) + length + 1));
    if (!entry) return nullptr;
    entry->attribute = 0;
    entry->time = 0;
    entry->date = 0;
    entry->size = 0;
    std::memcpy(entry->name, name, length + 1);
    return entry;
}

}  // namespace

// Each file is placed by scanning back from the end of the list, so a run of
// already ordered names costs one step each; unordered directories cost a
// scan per file, which is fine for the few hundred entries directories hold.
std::unique_ptr<DirectoryList> listDirectory(const char* pattern, unsigned attributes, int order) {
    auto list = std::make_unique<DirectoryList>();

    // The sentinel is later than any file and sorts before any name, so the
    // backward scans always stop at it.
    DirectoryEntry* sentinel = makeEntry(list.get(), "");
    if (!sentinel || list->insertAfter(sentinel) != LIST_OK) {
        list->status = LIST_NO_MEMORY;
        return list;
    }
    sentinel->date = 0xFFFF;

    std::vector<FoundFile> found;
    searchDirectory(pattern, attributes, found);  // unreadable: nothing found
    for (const FoundFile& f : found) {
        DirectoryEntry* entry = makeEntry(list.get(), f.name.c_str());
        if (!entry) {
            list->status = LIST_NO_MEMORY;
            break;
        }
        entry->attribute = static_cast<std::uint8_t>(f.attributes);
        entry->time = f.time;
        entry->date = f.date;
        entry->size = f.size;

        list->last();
        if (order == DIR_NEWEST_FIRST) {
            while (!laterThan(list->current(), entry) && list->prev() == LIST_OK) {
            }
        } else {
            while (compareNames(list->current()->name, entry->name) > 0 && list->prev() == LIST_OK) {
            }
        }
        if (list->insertAfter(entry) != LIST_OK) {
            list->status = LIST_NO_MEMORY;
            break;
        }
        ++list->fileCount;
    }

    list->first();
    list->removeCurrent();
    return list;
}
}  // namespace qvx
