// containers.h - pooled lists, keyed trees, directory lists.
//
// Every in-memory collection of the reader is one of these. Nodes (and
// usually the items too) are carved from a ChunkPool and released together
// when the container is destroyed, so building a list of many thousand
// entries costs a heap call per chunk, not per element. Containers never copy
// items: they hold pointers to items the caller built.
//
// Result codes shared by the containers (ListResult).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#include <functional>
#include <memory>
#include <new>

namespace qvx {

enum ListResult : int {
    LIST_OK = 0,
    LIST_NO_MEMORY = 8,   // a pool got no new chunk
    LIST_EMPTY = 60,      // the list has no current node
    LIST_AT_END = 61,     // no further node in that direction
    TREE_NO_ITEM = 100,   // insert received no item
    TREE_DUPLICATE = 101, // insert found an equal key; nothing inserted
};

// ---------------------------------------------------------------------------
// ChunkPool: hands out pieces of large chunks, frees them all at once.
//
// A chunk is one heap block: a PoolChunk header (link to the next chunk and
// the chunk's size), then the data area. Pieces are carved one after the
// other from the data area of the current chunk, each rounded up to 8 bytes
// so that nodes and records carved from it stay aligned.

struct PoolChunk {
    PoolChunk* next;      // null in the last chunk
    std::uint32_t size;   // bytes of the whole block, header included
};

struct ChunkPool {
    std::uint32_t capacity = 0;    // chunk size given at creation minus 2
    std::uint32_t used = 0;        // bytes handed out from the current chunk
    int failed = 0;                // 1 after a failed allocation or freeAll
    PoolChunk* firstChunk = nullptr;
    PoolChunk* currentChunk = nullptr;
};

// Allocates the first chunk of chunkSize bytes (header included). When the
// heap refuses, failed = 1 and both chunk pointers stay null.
void poolCreate(ChunkPool* pool, std::uint32_t chunkSize);
// A piece of n bytes, or null (failed = 1) when no chunk could be had.
// While used + n stays below capacity - 16 the piece comes from the current
// chunk; otherwise a new chunk is made: of the creation size when
// n <= capacity - sizeof(PoolChunk) (so the piece fits behind the header),
// else just large enough for the piece (header + n + 2).
void* carve(ChunkPool* pool, std::size_t n);
// Frees every chunk; the pool is not used again (used = 4, failed = 1).
void freeAll(ChunkPool* pool);

// ---------------------------------------------------------------------------
// PooledListBase: circular doubly linked list with a cursor, untyped items.
// PooledList<T> below is the typed face everyone uses.

struct ListNode {
    ListNode* next;
    ListNode* prev;
    void* item;
};

using FreeItemFn = void (*)(void* item);

class PooledListBase {
public:
    // An empty list with a fresh pool. With ownsItems, destroy() frees every
    // item with freeItem.
    PooledListBase(bool ownsItems, std::uint32_t chunkSize, FreeItemFn freeItem);
    ~PooledListBase() { destroy(); }
    PooledListBase(const PooledListBase&) = delete;
    PooledListBase& operator=(const PooledListBase&) = delete;

    // New node after the cursor; the cursor moves to it. LIST_OK or
    // LIST_NO_MEMORY (list unchanged).
    int insertAfter(void* item);
    // New node before the cursor; the cursor moves to it, position stays.
    int insertBefore(void* item);
    // Unlinks the cursor node and returns its item (not freed); the cursor
    // moves to the following node, or to the previous one when the last
    // node was removed. Null and lastError = LIST_EMPTY on an empty list.
    void* removeCurrent();
    void* current();                   // null and lastError = LIST_EMPTY when empty
    void* replaceCurrent(void* item);  // the old item; null/LIST_EMPTY when empty
    int next();                        // LIST_OK or LIST_AT_END (cursor stays)
    int prev();
    int first();                       // LIST_OK or LIST_EMPTY
    int last();
    void* seek(std::int32_t n);        // item at 0-based n (cursor moves there), or null
    // Frees owned items (the last node's first, then from the first on) and
    // the pool. Safe to call twice; the list is empty afterwards.
    void destroy();
    // A piece from the list's own pool, freed with the list.
    void* carve(std::size_t n) { return qvx::carve(&pool, n); }

    ChunkPool pool;
    ListNode* lastNode = nullptr;  // the first node is lastNode->next
    ListNode* cursor = nullptr;
    std::int32_t count = 0;
    std::int32_t position = 0;     // 1-based index of the cursor node; 0 when empty
    bool ownsItems = false;
    std::uint8_t lastError = 0;
    FreeItemFn freeItem = nullptr;

private:
    ListNode* newNode(void* item);
    void startRing(ListNode* node);
};

template <class T>
class PooledList : public PooledListBase {
public:
    static void deleteItem(void* item) { delete static_cast<T*>(item); }

    explicit PooledList(bool ownsItems = false, std::uint32_t chunkSize = 2048,
                        FreeItemFn freeItem = &deleteItem)
        : PooledListBase(ownsItems, chunkSize, freeItem) {}

    int insertAfter(T* item) { return PooledListBase::insertAfter(item); }
    int insertBefore(T* item) { return PooledListBase::insertBefore(item); }
    T* removeCurrent() { return static_cast<T*>(PooledListBase::removeCurrent()); }
    T* current() { return static_cast<T*>(PooledListBase::current()); }
    T* replaceCurrent(T* item) { return static_cast<T*>(PooledListBase::replaceCurrent(item)); }
    T* seek(std::int32_t n) { return static_cast<T*>(PooledListBase::seek(n)); }
    // A T constructed in the list's pool (freed with the list, never deleted:
    // use it for trivially destructible records only).
    template <class... Args>
    T* make(Args&&... args) {
        void* p = carve(sizeof(T));
        return p ? new (p) T{static_cast<Args&&>(args)...} : nullptr;
    }

    // Iteration from the first to the last item; does not move the cursor.
    class iterator {
    public:
        iterator(ListNode* node, ListNode* end) : node_(node), last_(end) {}
        T* operator*() const { return static_cast<T*>(node_->item); }
        iterator& operator++() {
            node_ = node_ == last_ ? nullptr : node_->next;
            return *this;
        }
        bool operator!=(const iterator& o) const { return node_ != o.node_; }

    private:
        ListNode* node_;
        ListNode* last_;
    };
    iterator begin() const { return iterator(lastNode ? lastNode->next : nullptr, lastNode); }
    iterator end() const { return iterator(nullptr, lastNode); }
};

// ---------------------------------------------------------------------------
// KeyedTree: unbalanced sorted tree over items, keyed by a byte offset.

// Compares the keys of two items (pointers to the keys, not the items);
// compareArg is passed through unchanged (often a length). <0, 0, >0.
using TreeCompare = int (*)(const void* keyA, const void* keyB, int compareArg);
using TreeVisit = void (*)(void* item, std::int32_t value, void* context);

struct TreeNode {
    TreeNode* left;
    TreeNode* right;
    void* item;
    std::int32_t value;
};

class KeyedTree {
public:
    // With no compare, keys are zero-terminated texts compared byte by byte
    // with a-z folded to A-Z (bytes signed, so 0x80 and above sort first).
    KeyedTree(TreeCompare compare, TreeVisit visit, void* visitContext,
              std::uint32_t chunkSize, int keyOffset, int compareArg);
    ~KeyedTree() { destroy(); }
    KeyedTree(const KeyedTree&) = delete;
    KeyedTree& operator=(const KeyedTree&) = delete;

    // LIST_OK, LIST_NO_MEMORY, TREE_NO_ITEM or TREE_DUPLICATE (also kept in
    // lastError); the tree is unchanged unless LIST_OK.
    int insert(void* item, std::int32_t value);
    // Calls visit(item, value, context) for every node in key order.
    void walk();
    // Frees the tree's pool; items are untouched.
    void destroy();

    ChunkPool pool;
    std::uint8_t lastError = 0;
    TreeNode* root = nullptr;
    TreeCompare compare;
    TreeVisit visit;
    void* visitContext;
    int keyOffset;
    int compareArg;
};

// The built-in key comparison of KeyedTree (see above).
int compareKeyText(const void* keyA, const void* keyB, int compareArg);

// Reorders the items of a list in place by their keys; for each item in its
// new order calls visit(item, oldIndex, newIndex, context), 0-based. Items
// whose keys compare equal keep their old order.
using SortVisit = void (*)(void* item, std::int32_t oldIndex, std::int32_t newIndex, void* context);
void sortList(PooledListBase* list, int keyOffset, int compareArg, TreeCompare compare,
              SortVisit visit, void* context);
// Sorts the list stably by less(a, b) over the items' indexes before the
// sort. Returns, for each new place, the old index of the item now there.
std::vector<std::int32_t> sortListByIndex(PooledListBase* list,
                                          const std::function<bool(std::int32_t, std::int32_t)>& less);

// ---------------------------------------------------------------------------
// DirectoryList: the result of a wildcard search of a directory.

struct DirectoryEntry {
    std::uint8_t attribute;  // FILE_* bits of platform.h
    std::uint16_t time;      // last write, packed as FoundFile::time
    std::uint16_t date;      // last write, packed as FoundFile::date
    std::uint64_t size;      // bytes
    char name[1];            // zero-terminated; the entry is carved just large enough
};

class DirectoryList : public PooledList<DirectoryEntry> {
public:
    DirectoryList() : PooledList<DirectoryEntry>(false, 4096) {}
    int fileCount = 0;  // files added
    int status = 0;     // 0, or LIST_NO_MEMORY when the list is incomplete
};

enum : int { DIR_BY_NAME = 0, DIR_NEWEST_FIRST = 1 };

// Lists the entries matching pattern (see searchDirectory in platform.h) in
// name order (case-insensitive; equal names keep arrival order) or newest
// first (by date, then time; among equal stamps the later arrival first).
// The cursor is on the first entry. Never null.
std::unique_ptr<DirectoryList> listDirectory(const char* pattern, unsigned attributes, int order);
}  // namespace qvx
