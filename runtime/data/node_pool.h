#pragma once
// Memory for the table engine's bulk work (index nodes, their decoded keys,
// index entries that wait to go in, table appends that wait to be written):
// drawn from large blocks the system is asked to back with 2 MB pages, and
// kept for reuse once freed. A process touches megabytes of fresh memory on
// its first bulk change of a table; page by page, on a virtual machine, the
// faults cost more than the change itself. Freed blocks stay with the pool
// (as a heap keeps them) for the next file, and the next large block is
// faulted in by a helper thread while the present one is cut up (two ahead), so the
// first bulk change of a process takes no longer than the next ones where a
// second processor core is free.

#include <cstddef>
#include <vector>

namespace rt {

void* poolAlloc(std::size_t n);
void poolFree(void* p, std::size_t n) noexcept;

template <class T>
struct PoolAlloc {
    using value_type = T;
    PoolAlloc() = default;
    template <class U>
    PoolAlloc(const PoolAlloc<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(poolAlloc(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { poolFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAlloc<U>&) const {
        return true;
    }
};

template <class T>
using PoolVector = std::vector<T, PoolAlloc<T>>;

// Bytes from the pool for the time of one piece of work, not set to zero
// first, given back when it ends (a buffer on the stack or the heap is fresh
// memory the first time, and faulted in by the thread that waits for it).
class PoolBuffer {
public:
    explicit PoolBuffer(std::size_t n) : p_(static_cast<unsigned char*>(poolAlloc(n))), n_(n) {}
    PoolBuffer(const PoolBuffer&) = delete;
    PoolBuffer& operator=(const PoolBuffer&) = delete;
    ~PoolBuffer() { poolFree(p_, n_); }
    unsigned char* data() const { return p_; }
    std::size_t size() const { return n_; }

private:
    unsigned char* p_;
    std::size_t n_;
};

}  // namespace rt
