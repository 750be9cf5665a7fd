#include "runtime/data/node_pool.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>

namespace rt {

namespace {

// Sizes in 16-byte steps up to 256 bytes, then four steps per power of two.
constexpr std::size_t kSmall = 256;
constexpr unsigned kSmallClasses = kSmall / 16;
constexpr unsigned kTopBits = 26;  // blocks up to 64 MB; larger ones go to the heap
constexpr unsigned kClasses = kSmallClasses + (kTopBits - 8) * 4;
constexpr std::size_t kChunk = std::size_t(2) << 20;  // one large page
// Blocks up to this size are cut from shared chunks; larger ones get their
// own mapping of whole large pages.
constexpr std::size_t kCutMax = std::size_t(1) << 20;

unsigned bitWidth(std::size_t n) { return n ? unsigned(64 - __builtin_clzll(n)) : 0; }

unsigned classOf(std::size_t n) {
    if (n <= kSmall) return n ? unsigned((n - 1) / 16) : 0;
    const unsigned b = bitWidth(n - 1);  // 2^(b-1) < n <= 2^b
    const std::size_t half = std::size_t(1) << (b - 1), step = std::size_t(1) << (b - 3);
    const unsigned q = unsigned((n - half + step - 1) / step);  // 1..4
    return kSmallClasses + (b - 9) * 4 + (q - 1);
}

std::size_t sizeOf(unsigned c) {
    if (c < kSmallClasses) return std::size_t(c + 1) * 16;
    const unsigned b = 9 + (c - kSmallClasses) / 4, q = (c - kSmallClasses) % 4 + 1;
    return (std::size_t(1) << (b - 1)) + q * (std::size_t(1) << (b - 3));
}

struct FreeBlock {
    FreeBlock* next;
};

// Plain data with a spin lock: nothing to construct or destroy, so tables
// closed by exit handlers after static destructors still find it whole.
struct Pool {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    FreeBlock* free[kClasses] = {};
    char* cur = nullptr;
    char* end = nullptr;
};
Pool pool;

struct Hold {
    Hold() {
        while (pool.busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Hold() { pool.busy.clear(std::memory_order_release); }
};

// Whole large pages, aligned to one, that the system may back with large pages.
char* mapPages(std::size_t bytes) {
    const std::size_t len = bytes + kChunk;
    void* m = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    char* raw = static_cast<char*>(m);
    char* at = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(raw) + kChunk - 1) & ~(kChunk - 1));
    if (at > raw) ::munmap(raw, std::size_t(at - raw));
    if (char* tail = at + bytes; tail < raw + len) ::munmap(tail, std::size_t(raw + len - tail));
    ::madvise(at, bytes, MADV_HUGEPAGE);
    return at;
}

// The chunks after the one being cut, their pages touched on another
// thread: the first bulk change of a process then waits for no fault of its
// own (on a virtual machine a fresh page costs more than the work on it).
// Two ahead at most, made when one is taken: a sort of a bulk change's
// entries takes two lists of up to 1 MB at once.
constexpr int kReady = 2;
std::atomic<char*> ready[kReady] = {};

// One helper for the process, asleep until the cutting side takes a chunk:
// a thread started for each chunk cost the appending thread its start and,
// at its end, the release of its stack, several times in a first bulk change.
std::atomic<unsigned> taken{0};
std::atomic_flag helperStarted = ATOMIC_FLAG_INIT;

void touchPages(char* at, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; i += 4096) static_cast<volatile char*>(at)[i] = 0;
}

char* takeReady() {
    for (auto& r : ready) {
        if (char* chunk = r.exchange(nullptr, std::memory_order_acq_rel)) return chunk;
    }
    return nullptr;
}

// Fills the empty places until the system has no memory to give (the
// cutting side then maps its own when it needs one).
void fillReady() {
    for (auto& r : ready) {
        if (r.load(std::memory_order_acquire)) continue;
        char* chunk = nullptr;
        try {
            chunk = mapPages(kChunk);
        } catch (const std::bad_alloc&) {
            return;
        }
        touchPages(chunk, kChunk);
        char* none = nullptr;
        if (!r.compare_exchange_strong(none, chunk, std::memory_order_acq_rel)) ::munmap(chunk, kChunk);
    }
}

void prepareNext() {
    taken.fetch_add(1, std::memory_order_acq_rel);
    taken.notify_one();
    if (helperStarted.test_and_set(std::memory_order_acq_rel)) return;
    try {
        std::thread([] {
            for (;;) {
                // A chunk taken while the places were filled moves the count
                // past what was seen, and the wait returns at once.
                const unsigned seen = taken.load(std::memory_order_acquire);
                fillReady();
                taken.wait(seen, std::memory_order_acquire);
            }
        }).detach();
        // A child of fork() has no helper: its first take starts one.
        static const bool once = [] {
            ::pthread_atfork(nullptr, nullptr, [] { helperStarted.clear(std::memory_order_release); });
            return true;
        }();
        (void)once;
    } catch (const std::system_error&) {
        helperStarted.clear(std::memory_order_release);  // no thread: chunks are made when needed
    }
}

void pushFree(unsigned c, void* p) {
    auto* f = static_cast<FreeBlock*>(p);
    f->next = pool.free[c];
    pool.free[c] = f;
}

// What is left of the chunk goes to the lists in blocks of class sizes.
void keepRest() {
    while (pool.end - pool.cur >= 16) {
        const std::size_t left = std::size_t(pool.end - pool.cur);
        unsigned c = classOf(left);
        if (sizeOf(c) > left) --c;
        pushFree(c, pool.cur);
        pool.cur += sizeOf(c);
    }
    pool.cur = pool.end = nullptr;
}

}  // namespace

void* poolAlloc(std::size_t n) {
    const unsigned c = classOf(n);
    if (c >= kClasses) return ::operator new(n);
    void* p = nullptr;
    bool tookChunk = false;
    {
        Hold h;
        if (FreeBlock* f = pool.free[c]) {
            pool.free[c] = f->next;
            return f;
        }
        const std::size_t size = sizeOf(c);
        if (size > kCutMax) return mapPages((size + kChunk - 1) & ~(kChunk - 1));
        if (std::size_t(pool.end - pool.cur) < size) {
            char* chunk = takeReady();
            if (!chunk) chunk = mapPages(kChunk);
            tookChunk = true;
            keepRest();
            pool.cur = chunk;
            pool.end = chunk + kChunk;
        }
        p = pool.cur;
        pool.cur += size;
    }
    // (Outside the lock: waking or starting the helper takes a while.)
    if (tookChunk) prepareNext();
    return p;
}

void poolFree(void* p, std::size_t n) noexcept {
    if (!p) return;
    const unsigned c = classOf(n);
    if (c >= kClasses) {
        ::operator delete(p);
        return;
    }
    Hold h;
    pushFree(c, p);
}

}  // namespace rt
