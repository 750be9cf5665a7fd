#pragma once
// Memory for the table engine's bulk work (index nodes, their decoded keys,
// index entries that wait to go in, table appends that wait to be written):
// drawn from large blocks the system is asked to back with 2 MB pages, and
// kept for reuse once freed. A process touches megabytes of fresh memory on
// its first bulk change of a table; page by page, on a virtual machine, the
// faults cost more than the change itself. Freed blocks stay with the pool
// (as a heap keeps them) for the next file, and the next large block is
// faulted in on another thread while the present one is cut up (two ahead), so the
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

}  // namespace rt
