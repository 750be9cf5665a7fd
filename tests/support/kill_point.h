#pragma once
// Runs an operation in a child process that is killed (SIGKILL) at the k-th
// write or rename of the runtime's files (1 = the first), as a kill -9 at that
// point would end it. Answers the child's wait status; a child that got
// through exits with 0, one whose operation threw with 3.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <functional>

#include "runtime/core/files.h"

namespace testsupport {

// The same, killed at the first write or rename for which `at` answers true.
inline int runKilledWhen(const std::function<bool(const rt::WriteRequest&)>& at, const std::function<void()>& op) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        rt::setWriteFaultHook([&](const rt::WriteRequest& r) {
            if (at(r)) ::kill(::getpid(), SIGKILL);
            return rt::WriteOutcome{r.bytes, 0};
        });
        try {
            op();
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

inline int runKilledAt(std::size_t k, const std::function<void()>& op) {
    std::size_t n = 0;
    return runKilledWhen([&](const rt::WriteRequest&) { return ++n == k; }, op);
}

inline bool killedBySignal(int status) { return status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

}  // namespace testsupport
