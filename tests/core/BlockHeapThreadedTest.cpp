// The block heap: objects made on several threads and freed on others never overlap, keep their
// bytes, and every block goes back once its last object is freed.
#include "core/BlockHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

TEST(BlockHeapThreaded, ObjectsFreedOnAnyThreadGiveTheirBlocksBack) {
    const int32_t before = TBlockHeap().BlocksMapped();
    {
        TBlockHeap heap(1);
        constexpr int kThreads = 6, kEach = 40000;
        std::vector<std::vector<char *>> made(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    const size_t bytes = 8 + size_t(i % 5) * 60; // 8 .. 248
                    char *p = static_cast<char *>(heap.Allocate(bytes));
                    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
                    std::memset(p, t * 31 + i % 7, bytes);
                    made[size_t(t)].push_back(p);
                }
            });
        for (std::thread &th : threads) th.join();
        threads.clear();
        // 240,000 objects of 136 bytes on average: about 16 blocks of 2 MiB.
        EXPECT_GE(heap.BlocksMapped() - before, 14);
        // Every object still holds what its thread wrote: no two overlap.
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kEach; ++i) {
                const char *p = made[size_t(t)][size_t(i)];
                const size_t bytes = 8 + size_t(i % 5) * 60;
                for (size_t b = 0; b < bytes; ++b)
                    ASSERT_EQ(p[b], char(t * 31 + i % 7)) << t << ' ' << i;
            }
        // Freed by other threads than their makers, while one thread still makes more.
        std::vector<char *> late;
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) late.push_back(static_cast<char *>(heap.Allocate(64)));
        });
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (char *p : made[size_t((t + 1) % kThreads)]) TBlockHeap::Free(p);
            });
        for (std::thread &th : threads) th.join();
        // The block still cut from and the late objects' blocks stay; the rest went back.
        EXPECT_LE(heap.BlocksMapped() - before, 3);
        for (char *p : late) TBlockHeap::Free(p);
    }
    TBlockHeap::Free(nullptr);
}
