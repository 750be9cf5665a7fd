#include "runtime/core/system.h"

#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace rt {

std::string programPath() {
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, std::size_t(n)) : std::string();
}

std::string systemName() {
    struct utsname u {};
    if (::uname(&u) != 0) return {};
    return std::string(u.sysname) + " " + u.release;
}

int processId() { return int(::getpid()); }

bool setThreadNiceness(int nice) {
    return ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), nice) == 0;
}

long long processorMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    long long mask = 0;
    for (int i = 0; i < 63; ++i)
        if (CPU_ISSET(i, &set)) mask |= 1LL << i;
    return mask;
}

bool bindToProcessor(int index) {
    if (index < 0 || index >= CPU_SETSIZE) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(index, &set);
    // Linux binds one thread per call: bind the caller (threads it starts
    // later inherit the mask), then every other thread of the process.
    if (::sched_setaffinity(0, sizeof set, &set) != 0) return false;
    bool ok = true;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        pid_t tid = pid_t(std::atoi(task.path().filename().c_str()));
        // ESRCH: the thread ended meanwhile.
        if (tid > 0 && ::sched_setaffinity(tid, sizeof set, &set) != 0 && errno != ESRCH) ok = false;
    }
    return ok;
}

void* mapAlignedBlock(std::size_t size) {
    // Twice the size, then the unaligned ends given back.
    const std::size_t span = 2 * size;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (a + size - 1) & ~(std::uintptr_t(size) - 1);
    if (aligned > a) ::munmap(p, aligned - a);
    if (aligned + size < a + span) ::munmap(reinterpret_cast<void*>(aligned + size), a + span - aligned - size);
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker looks for pointers in heap blocks only: what lives in
    // this block holds heap blocks too.
    __lsan_register_root_region(reinterpret_cast<void*>(aligned), size);
#endif
    return reinterpret_cast<void*>(aligned);
}

void reserveHugeHeap(std::size_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    // Every later growth of the heap asks the system for this much more at
    // once, and the first one is made now, while the heap's end is known, so
    // that the new stretch can be marked. Setting the pad stops the C
    // library from raising its threshold for blocks of their own mapping
    // (at 4 KB a page): it is set where the library would raise it to.
    if (::mallopt(M_TOP_PAD, int(bytes)) != 1) return;
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    std::vector<void*> taken;
    for (int i = 0; i < 64 && reinterpret_cast<std::uintptr_t>(::sbrk(0)) == before; ++i)
        taken.push_back(std::malloc(64 << 10));
    for (void* p : taken) std::free(p);
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t from = (before + kHuge - 1) & ~(kHuge - 1), to = after & ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)bytes;
#endif
}

}  // namespace rt
