#include "Src/core/object_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "shared/debug_info.h"
#include "tests/support/temp_dir.h"

namespace {

struct Pooled {
    VELLIS_POOLED_CLASS(Pooled)
    Pooled() { ++live; }
    ~Pooled() { --live; }
    static inline int live = 0;
    double payload[4] = {};
};

struct Throwing {
    VELLIS_POOLED_CLASS(Throwing)
    Throwing() { throw std::runtime_error("no"); }
};

struct Refusing {
    VELLIS_POOLED_CLASS(Refusing)
    int value = 0;
};

struct Grown {
    VELLIS_POOLED_CLASS(Grown)
    int value = 0;
};

// As large as a bullet object: its slabs soon reach huge-page sizes.
struct Large {
    VELLIS_POOLED_CLASS(Large)
    char bytes[896] = {};
};

}  // namespace

VELLIS_POOL_TRAITS(Pooled, "PooledAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)
VELLIS_POOL_TRAITS(Throwing, "ThrowingAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)
VELLIS_POOL_TRAITS(Refusing, "LaserObjectAllocator", PoolLocking::None, PoolWhenEmpty::Null)
VELLIS_POOL_TRAITS(Grown, "GrownAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)
VELLIS_POOL_TRAITS(Large, "LargeAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)

namespace {

// The pool of Pooled as a fresh process has it: no ready object, no raw
// block (tests of this process share the singleton).
ObjectAllocator<Pooled>& emptyPooledPool() {
    auto& pool = ObjectAllocator<Pooled>::instance();
    while (pool.readyCount() > 0) {
        delete pool.acquire();
    }
    pool.freeAll();
    return pool;
}

}  // namespace

TEST(ObjectPool, AcquireFromEmptyPoolMakesANewSlab) {
    auto& pool = emptyPooledPool();
    Pooled* object = pool.acquire();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(pool.slabCount(), 1u);
    EXPECT_EQ(pool.rawCount(), BlockPool::kMinSlabBlocks - 1);
    delete object;
    // The block came back to the raw list, beside the rest of its slab.
    EXPECT_EQ(pool.rawCount(), BlockPool::kMinSlabBlocks);
    EXPECT_EQ(pool.readyCount(), 0u);
    pool.freeAll();
    EXPECT_EQ(pool.slabCount(), 0u);
    EXPECT_EQ(pool.heapBlocks(), 0u);
}

TEST(ObjectPool, GrowthTakesFewLargeSlabsAndObjectsStayPut) {
    // A burst of 100k creations from an empty pool: a handful of heap
    // calls, each object a distinct, aligned block that never moves.
    auto& pool = emptyPooledPool();
    std::vector<Pooled*> held;
    for (int i = 0; i < 100000; ++i) {
        held.push_back(new Pooled);
        held.back()->payload[0] = i;
    }
    EXPECT_LE(pool.slabCount(), 16u);
    EXPECT_GE(pool.heapBlocks(), held.size());
    std::vector<Pooled*> sorted = held;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (size_t i = 0; i < held.size(); ++i) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(held[i]) % alignof(Pooled), 0u);
        ASSERT_EQ(held[i]->payload[0], double(i));
    }
    for (Pooled* object : held) {
        delete object;
    }
    pool.freeAll();
    EXPECT_EQ(pool.slabCount(), 0u);
    EXPECT_EQ(pool.heapBlocks(), 0u);
}

TEST(ObjectPool, LargeSlabsFillWholeHugePages) {
    // Once a slab reaches an eighth of a huge page it holds as many blocks
    // as whole huge pages do (its last huge page would be faulted in whole
    // anyway): a prefilled pool of large objects that grows takes one slab
    // for the next 2 MiB of objects, not slabs of a few hundred KiB.
    auto& pool = ObjectAllocator<Large>::instance();
    pool.prefill(500);  // as the bullet pool's prefill
    std::vector<Large*> held;
    for (int i = 0; i < 501; ++i) {
        held.push_back(new Large);
    }
    ASSERT_EQ(pool.slabCount(), 2u);  // the prefill's and the grown one
    const size_t stride = (sizeof(Large) + alignof(std::max_align_t) - 1) /
                          alignof(std::max_align_t) * alignof(std::max_align_t);
    const size_t slabBlocks = pool.heapBlocks() - 500;
    EXPECT_LE(slabBlocks * stride, size_t{2} << 20);
    EXPECT_GT((slabBlocks + 1) * stride, size_t{2} << 20);
    // It is aligned to huge pages (and so asks for them) although its blocks
    // fill them up to less than one block: its first block, the first one
    // handed out, starts one.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(held[500]) % (size_t{2} << 20), 0u);
    for (Large* object : held) {
        delete object;
    }
    pool.freeAll();
    EXPECT_EQ(pool.heapBlocks(), 0u);
}

TEST(ObjectPool, AGrownSlabIsHandedOutInAddressOrderAfterTheBlocksGivenBack) {
    // A burst walks a new slab's blocks in address order; a block given back
    // meanwhile comes first, and what freeAll keeps of the slab goes on in
    // the same order. The next block is known ahead (the creations'
    // prefetch).
    auto& pool = emptyPooledPool();
    const auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    Pooled* a = pool.acquire();
    Pooled* b = pool.acquire();
    Pooled* c = pool.acquire();
    const uintptr_t stride = at(b) - at(a);
    EXPECT_GE(stride, sizeof(Pooled));
    EXPECT_EQ(at(c) - at(b), stride);
    EXPECT_EQ(at(pool.upcomingRawBlock(0)), at(c) + stride);
    delete a;
    EXPECT_EQ(pool.upcomingRawBlock(0), static_cast<const void*>(a));
    EXPECT_EQ(at(pool.upcomingRawBlock(1)), at(c) + stride);
    Pooled* again = pool.acquire();
    EXPECT_EQ(again, a);
    pool.freeAll();  // the slab holds objects: its raw blocks stay
    EXPECT_EQ(pool.slabCount(), 1u);
    EXPECT_EQ(pool.rawCount(), BlockPool::kMinSlabBlocks - 3);
    Pooled* d = pool.acquire();
    EXPECT_EQ(at(d), at(c) + stride);
    EXPECT_EQ(at(pool.upcomingRawBlock(0)), at(d) + stride);
    for (Pooled* object : {again, b, c, d}) {
        delete object;
    }
    EXPECT_EQ(pool.rawCount(), BlockPool::kMinSlabBlocks);
    pool.freeAll();
    EXPECT_EQ(pool.heapBlocks(), 0u);
}

TEST(ObjectPool, ASlabMadeAheadIsHandedOutAfterWhatThePoolHeld) {
    // Memory made and touched ahead (on any thread) joins the pool under the
    // blocks it holds: a block given back first, then the rest of the grown
    // slab in its order, then the new slab from its lowest address; freeAll
    // gives the adopted slab back once all its blocks are raw.
    auto& pool = emptyPooledPool();
    const auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    Pooled* a = pool.acquire();
    Pooled* b = pool.acquire();
    const uintptr_t stride = at(b) - at(a);
    delete a;
    BlockPool::TouchedSlab ahead;
    std::thread maker([&] { ahead = pool.makeTouchedSlab(300); });
    maker.join();
    ASSERT_GE(ahead.blocks(), 300u);
    const size_t aheadBlocks = ahead.blocks();
    const size_t before = pool.rawCount();
    pool.adoptSlab(std::move(ahead));
    EXPECT_EQ(ahead.blocks(), 0u);
    EXPECT_EQ(pool.slabCount(), 2u);
    EXPECT_EQ(pool.rawCount(), before + aheadBlocks);
    std::vector<Pooled*> held;
    held.push_back(pool.acquire());
    EXPECT_EQ(held.back(), a);
    for (size_t i = 0; i + 2 < BlockPool::kMinSlabBlocks; ++i) {
        held.push_back(pool.acquire());
        ASSERT_EQ(at(held.back()), at(b) + (i + 1) * stride);
    }
    Pooled* first = pool.acquire();
    held.push_back(first);
    for (size_t i = 1; i < aheadBlocks; ++i) {
        held.push_back(pool.acquire());
        ASSERT_EQ(at(held.back()), at(first) + i * stride);
    }
    EXPECT_EQ(pool.rawCount(), 0u);
    held.push_back(b);
    for (Pooled* object : held) {
        delete object;
    }
    pool.freeAll();
    EXPECT_EQ(pool.slabCount(), 0u);
    EXPECT_EQ(pool.heapBlocks(), 0u);
}

TEST(ObjectPool, AnEmptyOrUnadoptedSlabChangesNothing) {
    auto& pool = emptyPooledPool();
    EXPECT_EQ(pool.makeTouchedSlab(0).blocks(), 0u);
    pool.adoptSlab(BlockPool::TouchedSlab{});
    {
        BlockPool::TouchedSlab dropped = pool.makeTouchedSlab(10);  // freed unadopted
        EXPECT_GE(dropped.blocks(), 10u);
    }
    EXPECT_EQ(pool.slabCount(), 0u);
    EXPECT_EQ(pool.rawCount(), 0u);
    EXPECT_EQ(pool.heapBlocks(), 0u);
}

TEST(ObjectPool, FreeAllKeepsASlabThatStillHoldsAnObject) {
    auto& pool = emptyPooledPool();
    Pooled* inUse = pool.acquire();
    pool.freeAll();
    EXPECT_EQ(pool.slabCount(), 1u);
    EXPECT_EQ(pool.rawCount(), BlockPool::kMinSlabBlocks - 1);
    inUse->payload[0] = 1.0;  // still ours
    delete inUse;
    pool.freeAll();
    EXPECT_EQ(pool.slabCount(), 0u);
    EXPECT_EQ(pool.rawCount(), 0u);
}

TEST(ObjectPool, GrowthReservesTheRawListGeometrically) {
    // Every block taken from the heap needs room on the raw list for its
    // return; one reallocation per block would copy the list each time.
    auto& pool = ObjectAllocator<Grown>::instance();
    std::vector<Grown*> held;
    size_t reallocations = 0;
    size_t capacity = pool.rawCapacity();
    for (int i = 0; i < 20000; ++i) {
        held.push_back(new Grown);
        if (pool.rawCapacity() != capacity) {
            ++reallocations;
            capacity = pool.rawCapacity();
        }
    }
    EXPECT_GE(capacity, held.size());
    EXPECT_LE(reallocations, 20u);
    for (Grown* object : held) {
        delete object;
    }
    // Every block is back: the returned ones and the rest of the slabs.
    EXPECT_GE(pool.rawCount(), held.size());
    EXPECT_EQ(pool.rawCount(), pool.heapBlocks());
    pool.freeAll();
}

TEST(ObjectPool, TopUpSettlesAtCapPlusOne) {
    // Prefilled as the bullet pool: 300 frames without creation.
    auto& pool = emptyPooledPool();
    pool.prefill(pool_sizes::kBulletObjectPrefill);
    const size_t raw = pool.rawCount();
    for (int frame = 0; frame < 300; ++frame) {
        pool.topUp(pool_sizes::kBulletObjectCap);
    }
    EXPECT_EQ(pool.readyCount(), 251u);
    EXPECT_EQ(pool.rawCount(), raw - 251);
}

TEST(ObjectPool, DeleteReturnsBlockToRawListAndAcquirePrefersReady) {
    auto& pool = emptyPooledPool();
    pool.prefill(2);
    pool.topUp(10);
    ASSERT_EQ(pool.readyCount(), 1u);
    const int liveBefore = Pooled::live;
    Pooled* ready = pool.acquire();  // the ready one: no construction
    EXPECT_EQ(Pooled::live, liveBefore);
    const size_t raw = pool.rawCount();
    delete ready;
    EXPECT_EQ(pool.rawCount(), raw + 1);
    EXPECT_EQ(pool.readyCount(), 0u);
    Pooled* fresh = pool.acquire();  // constructed in a raw block
    EXPECT_EQ(Pooled::live, liveBefore);
    EXPECT_EQ(pool.rawCount(), raw);
    delete fresh;
}

TEST(ObjectPool, PrefillConstructedBuildsEveryBlock) {
    auto& pool = ObjectAllocator<Pooled>::instance();
    const size_t ready = pool.readyCount();
    const size_t raw = pool.rawCount();
    pool.prefillConstructed(5);
    EXPECT_EQ(pool.readyCount(), ready + 5);
    EXPECT_EQ(pool.rawCount(), raw);
}

TEST(ObjectPool, ThrowingConstructionGivesTheBlockBack) {
    auto& pool = ObjectAllocator<Throwing>::instance();
    pool.prefill(1);
    EXPECT_THROW(pool.acquire(), std::runtime_error);
    EXPECT_EQ(pool.rawCount(), 1u);
    EXPECT_THROW(new Throwing(), std::runtime_error);
    EXPECT_EQ(pool.rawCount(), 1u);
}

TEST(ObjectPool, RefusingPoolReturnsNullAndLogs) {
    test_support::TempDir root;
    std::filesystem::create_directories(root.path() + "/UserData");
    DebugInfo log(root.path() + "/", "debug.txt");
    debugInfo = &log;
    auto& pool = ObjectAllocator<Refusing>::instance();
    pool.prefill(1);
    Refusing* only = pool.acquire();
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(pool.acquire(), nullptr);
    debugInfo = nullptr;
    delete only;
    std::ifstream in(root.path() + "/UserData/debug.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "LaserObjectAllocator EMPTY\n");
}

// A prefill is one heap allocation: its blocks are distinct, aligned,
// consecutive and handed out highest address first (as blocks allocated one
// after another were), and it goes back to the heap once all are raw.
TEST(ObjectPool, PrefillIsOneSlabHandedOutHighestFirst) {
    auto& pool = emptyPooledPool();
    pool.prefill(100);
    EXPECT_EQ(pool.slabCount(), 1u);
    EXPECT_EQ(pool.heapBlocks(), 100u);
    EXPECT_EQ(pool.rawCount(), 100u);
    std::vector<Pooled*> held;
    for (int i = 0; i < 100; ++i) {
        held.push_back(pool.acquire());
        ASSERT_NE(held.back(), nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(held.back()) % alignof(Pooled), 0u);
    }
    EXPECT_EQ(pool.slabCount(), 1u);  // no growth
    const auto stride = static_cast<ptrdiff_t>(reinterpret_cast<char*>(held[0]) -
                                               reinterpret_cast<char*>(held[1]));
    EXPECT_GE(stride, static_cast<ptrdiff_t>(sizeof(Pooled)));
    for (size_t i = 1; i < held.size(); ++i) {
        ASSERT_EQ(reinterpret_cast<char*>(held[i - 1]) - reinterpret_cast<char*>(held[i]), stride);
    }
    for (Pooled* object : held) {
        delete object;
    }
    pool.freeAll();
    EXPECT_EQ(pool.slabCount(), 0u);
    EXPECT_EQ(pool.heapBlocks(), 0u);
}

// Objects in use are never freed: their prefill's raw blocks wait with them.
TEST(ObjectPool, FreeAllReleasesOnlyRawBlocks) {
    auto& pool = emptyPooledPool();
    pool.prefill(4);
    Pooled* inUse = pool.acquire();
    pool.freeAll();
    EXPECT_EQ(pool.rawCount(), 3u);
    inUse->payload[0] = 1.0;  // still ours
    delete inUse;
    EXPECT_EQ(pool.rawCount(), 4u);
    pool.freeAll();
    EXPECT_EQ(pool.rawCount(), 0u);
    EXPECT_EQ(pool.heapBlocks(), 0u);
}

TEST(VecParamAllocator, HoldsItsPrefillBeforeAnyUse) {
    // Filled by static initialisation; the tests of this process never hold
    // more blocks at once than that, so the pool never grew.
    auto& pool = VecParamAllocator::instance();
    EXPECT_EQ(pool.heapBlocks(), pool_sizes::kVecParamPrefill);
    // None is in use between tests: every block is raw or ready.
    EXPECT_EQ(pool.rawCount() + pool.readyCount(), pool_sizes::kVecParamPrefill);
}

TEST(VecParamAllocator, BlocksAreHandedOutZeroed) {
    auto& pool = VecParamAllocator::instance();
    ParamBlock* block = pool.acquire();
    block->count = 3;
    block->values[14] = 2.5;
    pool.release(block);
    ParamBlock* again = pool.acquire();
    EXPECT_EQ(again->count, 0u);
    for (double value : again->values) {
        EXPECT_EQ(value, 0.0);
    }
    pool.release(again);
}

TEST(VecParamAllocator, TopUpPreparesZeroedBlocksUpToCapPlusOne) {
    auto& pool = VecParamAllocator::instance();
    for (int i = 0; i < 1100; ++i) {
        pool.topUp();
    }
    EXPECT_EQ(pool.readyCount(), pool_sizes::kVecParamCap + 1);
    ParamBlock* block = pool.acquire();
    EXPECT_EQ(block->count, 0u);
    EXPECT_EQ(block->values[0], 0.0);
    pool.release(block);
}
