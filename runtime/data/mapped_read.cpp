// The guard of reads through a file's mapping: a thread-local jump target
// set only for the length of one copy, and a SIGBUS handler that jumps back
// there when the fault lies in the bytes being copied.

#include "runtime/data/mapped_read.h"

#include <csetjmp>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace rt::mapped {

namespace {

struct Guard {
    sigjmp_buf back;
    const char* from;
    const char* to;
};

// Initial-exec: the handler reads it, and a lazily allocated thread-local
// block is no place to be in a signal handler.
thread_local Guard* tGuard __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction gBefore {};

void onBus(int sig, siginfo_t* info, void* context) {
    Guard* g = tGuard;
    const char* at = static_cast<const char*>(info->si_addr);
    if (g && info->si_code > 0 && at >= g->from && at < g->to) {
        tGuard = nullptr;
        siglongjmp(g->back, 1);
    }
    // Not a guarded read: whatever handled the signal before does.
    if (gBefore.sa_handler == SIG_DFL || gBefore.sa_handler == SIG_IGN) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        // A fault comes again when the handler returns, and ends the process;
        // a signal sent by another process is sent again.
        if (info->si_code <= 0) ::raise(sig);
        return;
    }
    if (gBefore.sa_flags & SA_SIGINFO) gBefore.sa_sigaction(sig, info, context);
    else gBefore.sa_handler(sig);
}

}  // namespace

void prepare() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = onBus;
        sigemptyset(&sa.sa_mask);
        // Left by a jump that saves no signal mask: SIGBUS must not stay
        // blocked after it (saving the mask would cost a system call a read).
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        ::sigaction(SIGBUS, &sa, &gBefore);
    });
}

bool copy(void* to, const void* from, std::size_t n) noexcept {
    Guard g;
    g.from = static_cast<const char*>(from);
    g.to = g.from + n;
    if (sigsetjmp(g.back, 0) != 0) return false;
    tGuard = &g;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tGuard = nullptr;
    return true;
}

bool load32(const void* from, std::uint32_t& out) noexcept {
    Guard g;
    g.from = static_cast<const char*>(from);
    g.to = g.from + 4;
    if (sigsetjmp(g.back, 0) != 0) return false;
    tGuard = &g;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    out = __atomic_load_n(static_cast<const std::uint32_t*>(from), __ATOMIC_ACQUIRE);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tGuard = nullptr;
    return true;
}

}  // namespace rt::mapped
