#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>
#include <vector>

#include "runtime/data/node_pool.h"

namespace {

struct PoolBlock {
    std::uint8_t* p;
    std::size_t n;
    std::uint8_t mark;
};

bool holdsMark(const PoolBlock& b) {
    for (std::size_t i = 0; i < b.n; i += 61)
        if (b.p[i] != b.mark) return false;
    return b.p[b.n - 1] == b.mark;
}

// Blocks of many sizes, kept while more are taken: tens of megabytes, so
// the pool takes many chunks, each one made ready on another thread while
// the one before is cut up. No block may share a byte with another.
void takeAndCheck(std::uint8_t firstMark, int& bad) {
    std::vector<PoolBlock> held;
    std::uint32_t x = firstMark * 7919u + 1;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 400; ++i) {
            x = x * 1664525u + 1013904223u;
            const std::size_t n = (x >> 8) % 3 == 0 ? 16 + (x >> 12) % 700 : 4096 + (x >> 12) % (200 * 1024);
            const auto mark = std::uint8_t(firstMark + i);
            auto* p = static_cast<std::uint8_t*>(rt::poolAlloc(n));
            std::memset(p, mark, n);
            held.push_back({p, n, mark});
        }
        for (const PoolBlock& b : held) bad += !holdsMark(b);
        // Every other one goes back, to be taken again in the next round.
        std::vector<PoolBlock> kept;
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (i % 2) rt::poolFree(held[i].p, held[i].n);
            else kept.push_back(held[i]);
        }
        held.swap(kept);
    }
    for (const PoolBlock& b : held) {
        bad += !holdsMark(b);
        rt::poolFree(b.p, b.n);
    }
}

TEST(NodePool, BlocksTakenByThreadsAtOnceNeverShareMemory) {
    int bad[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([t, &bad] { takeAndCheck(std::uint8_t(t * 64), bad[t]); });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

// A process forked once the pool's helper runs has no helper of its own:
// its chunks must still come, and its blocks stay whole.
TEST(NodePool, ForkedChildTakesChunksOfItsOwn) {
    int bad = 0;
    takeAndCheck(3, bad);
    ASSERT_EQ(bad, 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int childBad = 0;
        takeAndCheck(5, childBad);
        ::_exit(childBad == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
