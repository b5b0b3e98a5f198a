// ChunkPool, PooledList, KeyedTree and sortList.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"

using namespace qvx;

// Pools take their chunks with the nothrow operator new; replacing it here
// (as the library's own does, on top of the plain one) lets a test refuse
// chunks.
namespace {
int g_chunksAllowed = -1;  // nothrow allocations still granted; -1 = all
}

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (g_chunksAllowed == 0) return nullptr;
    if (g_chunksAllowed > 0) --g_chunksAllowed;
    try {
        return ::operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

// Refuses chunk allocations after `allowed` more, while it lives.
struct RefuseChunks {
    explicit RefuseChunks(int allowed) { g_chunksAllowed = allowed; }
    ~RefuseChunks() { g_chunksAllowed = -1; }
};

std::vector<std::uint32_t> chunkSizes(const ChunkPool& pool) {
    std::vector<std::uint32_t> sizes;
    for (const PoolChunk* c = pool.firstChunk; c; c = c->next) sizes.push_back(c->size);
    return sizes;
}

}  // namespace

// ---------------------------------------------------------------------------
// ChunkPool

TEST(ChunkPool, PiecesAndChunks) {
    const std::uint32_t own3000 = sizeof(PoolChunk) + 3002;
    const std::uint32_t own2032 = sizeof(PoolChunk) + 2034;
    const std::uint32_t own2040 = sizeof(PoolChunk) + 2042;
    struct Case {
        const char* what;
        std::vector<std::size_t> pieces;
        std::vector<std::uint32_t> chunks;
        std::uint32_t used;
    } cases[] = {
        {"small pieces share a chunk, rounded to 8", {5, 8}, {2048}, 16},
        {"below capacity - 16 stays", {2016, 8}, {2048}, 2024},
        {"reaching capacity - 16 opens a chunk", {2016, 16}, {2048, 2048}, 16},
        {"the largest piece for a pool-size chunk", {8, 2024}, {2048, 2048}, 2024},
        {"larger pieces get their own chunk", {2025}, {2048, own2032}, 2032},
        {"one that would overrun a pool-size chunk", {2033}, {2048, own2040}, 2040},
        {"3000 bytes: own chunk, then a fresh one", {3000, 8}, {2048, own3000, 2048}, 8},
    };
    for (const Case& c : cases) {
        ChunkPool pool;
        poolCreate(&pool, 2048);
        ASSERT_EQ(pool.capacity, 2046u);
        for (std::size_t n : c.pieces) {
            char* piece = static_cast<char*>(carve(&pool, n));
            ASSERT_NE(piece, nullptr) << c.what;
            // Every piece lies behind the header of the current chunk, aligned.
            char* chunk = reinterpret_cast<char*>(pool.currentChunk);
            EXPECT_GE(piece, chunk + sizeof(PoolChunk)) << c.what;
            EXPECT_LE(piece + n, chunk + pool.currentChunk->size) << c.what;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % 8, 0u) << c.what;
            std::memset(piece, 0xAB, n);
        }
        EXPECT_EQ(chunkSizes(pool), c.chunks) << c.what;
        EXPECT_EQ(pool.used, c.used) << c.what;
        EXPECT_EQ(pool.failed, 0) << c.what;
        freeAll(&pool);
        EXPECT_EQ(pool.firstChunk, nullptr);
        EXPECT_EQ(pool.currentChunk, nullptr);
        EXPECT_EQ(pool.used, 4u);
        EXPECT_EQ(pool.failed, 1);
    }
}

TEST(ChunkPool, RefusedChunks) {
    ChunkPool pool;
    {
        RefuseChunks refuse(0);
        poolCreate(&pool, 2048);
    }
    EXPECT_EQ(pool.failed, 1);
    EXPECT_EQ(pool.firstChunk, nullptr);
    EXPECT_EQ(pool.currentChunk, nullptr);

    // Once memory is back, carving starts the chain.
    ASSERT_NE(carve(&pool, 16), nullptr);
    EXPECT_EQ(pool.firstChunk, pool.currentChunk);
    {
        RefuseChunks refuse(0);
        EXPECT_NE(carve(&pool, 16), nullptr);  // still room in the chunk
        EXPECT_EQ(carve(&pool, 3000), nullptr);
    }
    EXPECT_EQ(pool.failed, 1);
    EXPECT_EQ(chunkSizes(pool).size(), 1u);
    EXPECT_EQ(carve(&pool, SIZE_MAX / 2), nullptr);  // beyond any chunk size
    freeAll(&pool);
}

// ---------------------------------------------------------------------------
// PooledList

namespace {

char A[] = "A";
char B[] = "B";
char C[] = "C";
char N[] = "N";

std::string order(const PooledList<char>& list) {
    std::string s;
    for (char* item : list) s += item;
    return s;
}

std::string text(const char* item) { return item ? item : "null"; }

}  // namespace

TEST(PooledList, CursorOperationsOnThreeItems) {
    using List = PooledList<char>;
    struct Case {
        const char* what;
        std::int32_t startAt;                    // 1-based cursor before the operation
        std::function<std::string(List&)> op;    // its result as text
        std::string result;
        std::string order;
        std::string cursor;
        std::int32_t position;
    } cases[] = {
        {"insertBefore the first becomes first", 1, [](List& l) { return std::to_string(l.insertBefore(N)); },
         "0", "NABC", "N", 1},
        {"insertBefore in the middle", 2, [](List& l) { return std::to_string(l.insertBefore(N)); }, "0", "ANBC",
         "N", 2},
        {"insertAfter the last becomes last", 3, [](List& l) { return std::to_string(l.insertAfter(N)); }, "0",
         "ABCN", "N", 4},
        {"insertAfter in the middle", 2, [](List& l) { return std::to_string(l.insertAfter(N)); }, "0", "ABNC", "N",
         3},
        {"removeCurrent at the last", 3, [](List& l) { return text(l.removeCurrent()); }, "C", "AB", "B", 2},
        {"removeCurrent in the middle", 2, [](List& l) { return text(l.removeCurrent()); }, "B", "AC", "C", 2},
        {"removeCurrent at the first", 1, [](List& l) { return text(l.removeCurrent()); }, "A", "BC", "B", 1},
        {"replaceCurrent", 2, [](List& l) { return text(l.replaceCurrent(N)); }, "B", "ANC", "N", 2},
        {"next at the last stays", 3, [](List& l) { return std::to_string(l.next()); }, "61", "ABC", "C", 3},
        {"prev at the first stays", 1, [](List& l) { return std::to_string(l.prev()); }, "61", "ABC", "A", 1},
        {"next", 1, [](List& l) { return std::to_string(l.next()); }, "0", "ABC", "B", 2},
        {"prev", 3, [](List& l) { return std::to_string(l.prev()); }, "0", "ABC", "B", 2},
        {"first", 3, [](List& l) { return std::to_string(l.first()); }, "0", "ABC", "A", 1},
        {"last", 1, [](List& l) { return std::to_string(l.last()); }, "0", "ABC", "C", 3},
        {"seek back", 3, [](List& l) { return text(l.seek(0)); }, "A", "ABC", "A", 1},
        {"seek forward", 1, [](List& l) { return text(l.seek(1)); }, "B", "ABC", "B", 2},
        {"seek past the end", 1, [](List& l) { return text(l.seek(3)); }, "null", "ABC", "C", 3},
        {"seek negative", 2, [](List& l) { return text(l.seek(-1)); }, "null", "ABC", "B", 2},
    };
    for (const Case& c : cases) {
        List list;
        list.insertAfter(A);
        list.insertAfter(B);
        list.insertAfter(C);
        ASSERT_EQ(order(list), "ABC");
        list.seek(c.startAt - 1);
        ASSERT_EQ(list.position, c.startAt);

        EXPECT_EQ(c.op(list), c.result) << c.what;
        EXPECT_EQ(order(list), c.order) << c.what;
        EXPECT_EQ(text(list.current()), c.cursor) << c.what;
        EXPECT_EQ(list.position, c.position) << c.what;
        EXPECT_EQ(list.count, static_cast<std::int32_t>(c.order.size())) << c.what;
        // The ring stays closed both ways.
        EXPECT_EQ(list.lastNode->next->prev, list.lastNode) << c.what;
        EXPECT_EQ(list.lastNode->prev->next, list.lastNode) << c.what;
        list.first();
        EXPECT_EQ(text(list.current()), c.order.substr(0, 1)) << c.what;
    }
}

TEST(PooledList, EmptyList) {
    PooledList<char> list;
    EXPECT_EQ(list.current(), nullptr);
    EXPECT_EQ(list.lastError, LIST_EMPTY);
    list.lastError = 0;
    EXPECT_EQ(list.replaceCurrent(A), nullptr);
    EXPECT_EQ(list.lastError, LIST_EMPTY);
    list.lastError = 0;
    EXPECT_EQ(list.removeCurrent(), nullptr);
    EXPECT_EQ(list.lastError, LIST_EMPTY);
    EXPECT_EQ(list.first(), LIST_EMPTY);
    EXPECT_EQ(list.last(), LIST_EMPTY);
    EXPECT_EQ(list.next(), LIST_AT_END);
    EXPECT_EQ(list.prev(), LIST_AT_END);
    EXPECT_EQ(list.seek(0), nullptr);
    EXPECT_EQ(order(list), "");

    // The only node removed leaves an empty list that works as new.
    list.insertBefore(A);
    EXPECT_EQ(list.position, 1);
    EXPECT_EQ(text(list.removeCurrent()), "A");
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.position, 0);
    EXPECT_EQ(list.lastNode, nullptr);
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(list.insertAfter(B), LIST_OK);
    EXPECT_EQ(order(list), "B");
}

namespace {
std::vector<int> g_freed;
void recordAndFree(void* item) {
    g_freed.push_back(*static_cast<int*>(item));
    delete static_cast<int*>(item);
}
}  // namespace

TEST(PooledList, DestroyFreesOwnedItemsLastFirst) {
    g_freed.clear();
    {
        PooledList<int> list(true, 2048, &recordAndFree);
        for (int i = 1; i <= 5; ++i) list.insertAfter(new int(i));
        list.seek(2);
        delete list.removeCurrent();  // a removed item is the caller's
        list.destroy();
        EXPECT_EQ(g_freed, (std::vector<int>{5, 1, 2, 4}));
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.current(), nullptr);
        list.destroy();  // and again, from the destructor
    }
    EXPECT_EQ(g_freed.size(), 4u);

    g_freed.clear();
    {
        PooledList<int> borrowed(false, 2048, &recordAndFree);
        int item = 7;
        borrowed.insertAfter(&item);
    }
    EXPECT_TRUE(g_freed.empty());
}

TEST(PooledList, RefusedNodeLeavesListUnchanged) {
    // 64-byte chunks hold one node, so the second insert needs a new chunk.
    PooledList<char> list(false, 64);
    ASSERT_EQ(list.insertAfter(A), LIST_OK);
    {
        RefuseChunks refuse(0);
        EXPECT_EQ(list.insertAfter(B), LIST_NO_MEMORY);
        EXPECT_EQ(list.insertBefore(B), LIST_NO_MEMORY);
    }
    EXPECT_EQ(order(list), "A");
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.position, 1);
    EXPECT_EQ(text(list.current()), "A");
    EXPECT_EQ(list.insertAfter(B), LIST_OK);
    EXPECT_EQ(order(list), "AB");
}

// ---------------------------------------------------------------------------
// KeyedTree

namespace {

struct Record {
    int id;
    char key[12];
};

void collect(void* item, std::int32_t value, void* context) {
    auto* out = static_cast<std::vector<std::pair<int, int>>*>(context);
    out->push_back({static_cast<Record*>(item)->id, value});
}

// Compares the first compareArg bytes only.
int comparePrefix(const void* a, const void* b, int length) { return std::memcmp(a, b, static_cast<std::size_t>(length)); }

}  // namespace

TEST(KeyedTree, CompareKeyText) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},     // a-z folded
        {"ABD", "abc", 1},
        {"_", "a", 1},         // folded 'a' is 'A' (0x41), below '_' (0x5F)
        {"\x80", "A", -1},     // signed bytes: 0x80 sorts first
        {"\xE1", "\x20", -1},
        {"AB", "ABC", -1},
        {"ABC", "AB", 1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        int r = compareKeyText(c.a, c.b, 0);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    }
}

TEST(KeyedTree, InsertAndWalkInKeyOrder) {
    std::vector<std::pair<int, int>> seen;
    KeyedTree tree(nullptr, &collect, &seen, 2048, offsetof(Record, key), 0);
    Record records[] = {{1, "mango"}, {2, "Apple"}, {3, "zebra"}, {4, "banana"}, {5, "APPLE"}, {6, "\x80x"}};
    EXPECT_EQ(tree.insert(&records[0], 10), LIST_OK);
    EXPECT_EQ(tree.insert(&records[1], 20), LIST_OK);
    EXPECT_EQ(tree.insert(&records[2], 30), LIST_OK);
    EXPECT_EQ(tree.insert(&records[3], 40), LIST_OK);
    EXPECT_EQ(tree.insert(&records[4], 50), TREE_DUPLICATE);
    EXPECT_EQ(tree.lastError, TREE_DUPLICATE);
    EXPECT_EQ(tree.insert(nullptr, 0), TREE_NO_ITEM);
    EXPECT_EQ(tree.lastError, TREE_NO_ITEM);
    EXPECT_EQ(tree.insert(&records[5], 60), LIST_OK);
    tree.walk();
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{6, 60}, {2, 20}, {4, 40}, {1, 10}, {3, 30}}));

    tree.destroy();
    seen.clear();
    tree.walk();
    EXPECT_TRUE(seen.empty());
}

TEST(KeyedTree, CallerCompareWithArgumentAndRefusedNode) {
    std::vector<std::pair<int, int>> seen;
    KeyedTree tree(&comparePrefix, &collect, &seen, 64, offsetof(Record, key), 2);
    Record records[] = {{1, "ABx"}, {2, "ABy"}, {3, "AA"}, {4, "AC"}};
    EXPECT_EQ(tree.insert(&records[0], 0), LIST_OK);
    EXPECT_EQ(tree.insert(&records[1], 0), TREE_DUPLICATE);  // equal over 2 bytes
    {
        RefuseChunks refuse(0);
        // One 64-byte chunk holds one node only.
        EXPECT_EQ(tree.insert(&records[2], 0), LIST_NO_MEMORY);
        EXPECT_EQ(tree.lastError, LIST_NO_MEMORY);
    }
    EXPECT_EQ(tree.insert(&records[3], 0), LIST_OK);
    tree.walk();
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 0}, {4, 0}}));
}

// ---------------------------------------------------------------------------
// sortList

namespace {

struct Visit {
    int id;
    std::int32_t oldIndex;
    std::int32_t newIndex;
    bool operator==(const Visit&) const = default;
};

void recordVisit(void* item, std::int32_t oldIndex, std::int32_t newIndex, void* context) {
    static_cast<std::vector<Visit>*>(context)->push_back({static_cast<Record*>(item)->id, oldIndex, newIndex});
}

std::vector<int> ids(const PooledList<Record>& list) {
    std::vector<int> out;
    for (Record* r : list) out.push_back(r->id);
    return out;
}

}  // namespace

TEST(SortList, EqualKeysKeepOldOrder) {
    Record records[] = {{0, "b"}, {1, "A"}, {2, "B"}, {3, "a"}, {4, "c"}, {5, "b"}};
    PooledList<Record> list;
    for (Record& r : records) list.insertAfter(&r);
    list.first();

    std::vector<Visit> visits;
    sortList(&list, offsetof(Record, key), 0, nullptr, &recordVisit, &visits);
    EXPECT_EQ(ids(list), (std::vector<int>{1, 3, 0, 2, 5, 4}));
    EXPECT_EQ(visits, (std::vector<Visit>{{1, 1, 0}, {3, 3, 1}, {0, 0, 2}, {2, 2, 3}, {5, 5, 4}, {4, 4, 5}}));
    EXPECT_EQ(list.count, 6);
    EXPECT_EQ(list.position, 6);  // the cursor ends on the last node
}

TEST(SortList, CallerCompareAndEmptyList) {
    Record records[] = {{0, "zz9"}, {1, "aa5"}, {2, "mm1"}};
    PooledList<Record> list;
    for (Record& r : records) list.insertAfter(&r);
    // Keys from the third byte on, one byte long.
    sortList(&list, offsetof(Record, key) + 2, 1, &comparePrefix, nullptr, nullptr);
    EXPECT_EQ(ids(list), (std::vector<int>{2, 1, 0}));

    PooledList<Record> empty;
    std::vector<Visit> visits;
    sortList(&empty, offsetof(Record, key), 0, nullptr, &recordVisit, &visits);
    EXPECT_TRUE(visits.empty());
    EXPECT_EQ(empty.count, 0);
}

TEST(SortList, LongSortedRunsStayFast) {
    // 30,000 equal keys then reversed ones: the shape that made a tree sort
    // quadratic. Finishing at all is the check.
    std::vector<Record> records(60000);
    for (int i = 0; i < 60000; ++i) {
        records[static_cast<std::size_t>(i)].id = i;
        std::snprintf(records[static_cast<std::size_t>(i)].key, sizeof records[0].key, "%s",
                      i < 30000 ? "SAME" : std::to_string(99999 - i).c_str());
    }
    PooledList<Record> list;
    for (Record& r : records) list.insertAfter(&r);
    sortList(&list, offsetof(Record, key), 0, nullptr, nullptr, nullptr);
    std::vector<int> sorted = ids(list);
    EXPECT_EQ(sorted.front(), 59999);  // "40000" is the smallest key
    EXPECT_EQ(sorted[30000], 0);       // then the equal keys, in their old order
    EXPECT_EQ(sorted.back(), 29999);
}
