// containers.cpp - ChunkPool, PooledListBase, KeyedTree and sortList.
#include "msgbase/containers.h"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace qvx {

// ---------------------------------------------------------------------------
// ChunkPool

namespace {

constexpr std::uint32_t CHUNK_HEADER = sizeof(PoolChunk);
// Pieces are handed out in multiples of this, so carved records stay aligned.
constexpr std::size_t PIECE_ALIGN = 8;

PoolChunk* newChunk(std::uint64_t size) {
    auto* chunk = static_cast<PoolChunk*>(::operator new(size, std::nothrow));
    if (chunk) {
        chunk->next = nullptr;
        chunk->size = static_cast<std::uint32_t>(size);
    }
    return chunk;
}

}  // namespace

void poolCreate(ChunkPool* pool, std::uint32_t chunkSize) {
    pool->capacity = chunkSize >= 2 ? chunkSize - 2 : 0;
    pool->used = 0;
    pool->failed = 0;
    pool->firstChunk = pool->currentChunk = newChunk(std::max(chunkSize, CHUNK_HEADER));
    if (!pool->firstChunk) pool->failed = 1;
}

void* carve(ChunkPool* pool, std::size_t n) {
    // Chunk sizes are 32-bit; a piece that cannot be described is refused.
    if (n > UINT32_MAX - CHUNK_HEADER - 2 * PIECE_ALIGN) {
        pool->failed = 1;
        return nullptr;
    }
    const std::int64_t size = static_cast<std::int64_t>((n + PIECE_ALIGN - 1) & ~(PIECE_ALIGN - 1));
    const std::int64_t capacity = pool->capacity;
    const std::int64_t used = pool->used;
    if (pool->currentChunk && used + size < capacity - 16) {
        pool->used = static_cast<std::uint32_t>(used + size);
        return reinterpret_cast<char*>(pool->currentChunk) + CHUNK_HEADER + used;
    }
    // A piece that fits behind a header in a chunk of the creation size gets
    // such a chunk; a larger one a chunk of its own.
    std::uint64_t chunkSize = size <= capacity - CHUNK_HEADER ? static_cast<std::uint64_t>(capacity) + 2
                                                              : CHUNK_HEADER + static_cast<std::uint64_t>(size) + 2;
    PoolChunk* chunk = newChunk(chunkSize);
    if (!chunk) {
        pool->failed = 1;
        return nullptr;
    }
    if (pool->currentChunk)
        pool->currentChunk->next = chunk;
    else
        pool->firstChunk = chunk;
    pool->currentChunk = chunk;
    pool->used = static_cast<std::uint32_t>(size);
    return reinterpret_cast<char*>(chunk) + CHUNK_HEADER;
}

void freeAll(ChunkPool* pool) {
    for (PoolChunk* chunk = pool->firstChunk; chunk;) {
        PoolChunk* next = chunk->next;
        ::operator delete(chunk);
        chunk = next;
    }
    pool->firstChunk = pool->currentChunk = nullptr;
    pool->used = 4;
    pool->failed = 1;
}

// ---------------------------------------------------------------------------
// PooledListBase

PooledListBase::PooledListBase(bool owns, std::uint32_t chunkSize, FreeItemFn freeFn)
    : ownsItems(owns), freeItem(freeFn) {
    poolCreate(&pool, chunkSize);
}

ListNode* PooledListBase::newNode(void* item) {
    auto* node = static_cast<ListNode*>(carve(sizeof(ListNode)));
    if (node) *node = ListNode{node, node, item};
    return node;
}

// The first node of an empty list is the whole ring.
void PooledListBase::startRing(ListNode* node) {
    lastNode = cursor = node;
    count = position = 1;
}

int PooledListBase::insertAfter(void* item) {
    ListNode* node = newNode(item);
    if (!node) return LIST_NO_MEMORY;
    if (!cursor) {
        startRing(node);
        return LIST_OK;
    }
    node->prev = cursor;
    node->next = cursor->next;
    cursor->next->prev = node;
    cursor->next = node;
    if (cursor == lastNode) lastNode = node;
    cursor = node;
    ++position;
    ++count;
    return LIST_OK;
}

int PooledListBase::insertBefore(void* item) {
    ListNode* node = newNode(item);
    if (!node) return LIST_NO_MEMORY;
    if (!cursor) {
        startRing(node);
        return LIST_OK;
    }
    // Before the first node is after the last one in the ring, so the new
    // node becomes the first without touching lastNode.
    node->next = cursor;
    node->prev = cursor->prev;
    cursor->prev->next = node;
    cursor->prev = node;
    cursor = node;
    ++count;
    return LIST_OK;
}

void* PooledListBase::removeCurrent() {
    if (!cursor) {
        lastError = LIST_EMPTY;
        return nullptr;
    }
    ListNode* node = cursor;
    if (count == 1) {
        lastNode = cursor = nullptr;
        count = position = 0;
        return node->item;
    }
    node->prev->next = node->next;
    node->next->prev = node->prev;
    if (node == lastNode) {
        lastNode = cursor = node->prev;
        --position;
    } else {
        cursor = node->next;
    }
    --count;
    return node->item;
}

void* PooledListBase::current() {
    if (!cursor) {
        lastError = LIST_EMPTY;
        return nullptr;
    }
    return cursor->item;
}

void* PooledListBase::replaceCurrent(void* item) {
    if (!cursor) {
        lastError = LIST_EMPTY;
        return nullptr;
    }
    void* old = cursor->item;
    cursor->item = item;
    return old;
}

int PooledListBase::next() {
    if (position >= count) return LIST_AT_END;
    cursor = cursor->next;
    ++position;
    return LIST_OK;
}

int PooledListBase::prev() {
    if (position <= 1) return LIST_AT_END;
    cursor = cursor->prev;
    --position;
    return LIST_OK;
}

int PooledListBase::first() {
    if (count == 0) return LIST_EMPTY;
    cursor = lastNode->next;
    position = 1;
    return LIST_OK;
}

int PooledListBase::last() {
    if (count == 0) return LIST_EMPTY;
    cursor = lastNode;
    position = count;
    return LIST_OK;
}

void* PooledListBase::seek(std::int32_t n) {
    if (count == 0 || n < 0) return nullptr;
    if (n >= count) {
        // Where walking forward from the first node would stop.
        last();
        return nullptr;
    }
    // Walk from whichever of first node, cursor and last node is nearest.
    std::int32_t target = n + 1;
    std::int32_t fromFirst = target - 1;
    std::int32_t fromLast = count - target;
    std::int32_t fromCursor = target > position ? target - position : position - target;
    if (fromFirst <= fromCursor && fromFirst <= fromLast)
        first();
    else if (fromLast < fromCursor)
        last();
    while (position < target) next();
    while (position > target) prev();
    return cursor->item;
}

void PooledListBase::destroy() {
    if (ownsItems && freeItem && lastNode) {
        freeItem(lastNode->item);
        ListNode* node = lastNode->next;
        for (std::int32_t i = 1; i < count; ++i, node = node->next) freeItem(node->item);
    }
    freeAll(&pool);
    lastNode = cursor = nullptr;
    count = position = 0;
}

// ---------------------------------------------------------------------------
// KeyedTree

KeyedTree::KeyedTree(TreeCompare compareFn, TreeVisit visitFn, void* context, std::uint32_t chunkSize,
                     int offset, int arg)
    : compare(compareFn), visit(visitFn), visitContext(context), keyOffset(offset), compareArg(arg) {
    poolCreate(&pool, chunkSize);
}

int compareKeyText(const void* keyA, const void* keyB, int /*compareArg*/) {
    const auto* a = static_cast<const signed char*>(keyA);
    const auto* b = static_cast<const signed char*>(keyB);
    for (;; ++a, ++b) {
        int ca = (*a >= 'a' && *a <= 'z') ? *a - 'a' + 'A' : *a;
        int cb = (*b >= 'a' && *b <= 'z') ? *b - 'a' + 'A' : *b;
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

int KeyedTree::insert(void* item, std::int32_t value) {
    if (!item) return lastError = TREE_NO_ITEM;
    const char* key = static_cast<const char*>(item) + keyOffset;
    TreeNode** place = &root;
    while (*place) {
        const char* nodeKey = static_cast<const char*>((*place)->item) + keyOffset;
        int c = compare ? compare(key, nodeKey, compareArg) : compareKeyText(key, nodeKey, compareArg);
        if (c == 0) return lastError = TREE_DUPLICATE;
        place = c < 0 ? &(*place)->left : &(*place)->right;
    }
    auto* node = static_cast<TreeNode*>(carve(&pool, sizeof(TreeNode)));
    if (!node) return lastError = LIST_NO_MEMORY;
    *node = TreeNode{nullptr, nullptr, item, value};
    *place = node;
    return lastError = LIST_OK;
}

void KeyedTree::walk() {
    if (!visit) return;
    // An unbalanced tree of sorted input is one long branch: no recursion.
    std::vector<TreeNode*> stack;
    TreeNode* node = root;
    while (node || !stack.empty()) {
        while (node) {
            stack.push_back(node);
            node = node->left;
        }
        node = stack.back();
        stack.pop_back();
        visit(node->item, node->value, visitContext);
        node = node->right;
    }
}

void KeyedTree::destroy() {
    freeAll(&pool);
    root = nullptr;
}

// ---------------------------------------------------------------------------
// sortList

// Sorting through a KeyedTree, as the list once did, degenerates to quadratic
// time on sorted input and on long runs of equal keys (a conference of
// 30,000 messages with one subject); a stable sort of the items with their
// old indexes gives the same order, equal keys keeping their old order.
std::vector<std::int32_t> sortListByIndex(PooledListBase* list,
                                          const std::function<bool(std::int32_t, std::int32_t)>& less) {
    std::vector<std::int32_t> order(static_cast<std::size_t>(list->count));
    if (order.empty()) return order;
    std::vector<void*> items;
    items.reserve(order.size());
    ListNode* node = list->lastNode->next;
    for (std::int32_t i = 0; i < list->count; ++i, node = node->next) {
        items.push_back(node->item);
        order[static_cast<std::size_t>(i)] = i;
    }
    std::stable_sort(order.begin(), order.end(), less);

    // Written back first to last; the cursor ends on the last node.
    list->first();
    for (std::int32_t old : order) {
        list->replaceCurrent(items[static_cast<std::size_t>(old)]);
        list->next();
    }
    return order;
}

void sortList(PooledListBase* list, int keyOffset, int compareArg, TreeCompare compare, SortVisit visit,
              void* context) {
    std::vector<void*> items;
    for (ListNode* node = list->count ? list->lastNode->next : nullptr; items.size() < std::size_t(list->count);
         node = node->next)
        items.push_back(node->item);
    TreeCompare cmp = compare ? compare : compareKeyText;
    auto key = [&](std::int32_t i) { return static_cast<const char*>(items[static_cast<std::size_t>(i)]) + keyOffset; };
    const std::vector<std::int32_t> order =
        sortListByIndex(list, [&](std::int32_t a, std::int32_t b) { return cmp(key(a), key(b), compareArg) < 0; });
    if (!visit) return;
    for (std::size_t i = 0; i < order.size(); ++i)
        visit(items[static_cast<std::size_t>(order[i])], order[i], static_cast<std::int32_t>(i), context);
}
}  // namespace qvx
