#pragma once
// Another process for tests of what two processes do to the same files.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

namespace testsupport {

// Runs a check in a child process that an alarm ends after `seconds`: a call
// that would wait for ever fails the test instead of holding the run. The
// check's result is the exit code; answers it, or 128 + the signal that
// ended the child (SIGALRM: it waited), -1 when no child started.
inline int runGuarded(unsigned seconds, const std::function<int()>& check) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::alarm(seconds);
        int rc = 4;
        try {
            rc = check();
        } catch (...) {
        }
        _exit(rc);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Another process over two pipes: it reads the bytes the test writes (end
// of input when the test finishes) and answers with bytes of its own. The
// body's result is its exit code; an exception ends it with code 4.
class OtherProcess {
public:
    explicit OtherProcess(const std::function<int(int in, int out)>& body) {
        if (::pipe(toOther_) != 0 || ::pipe(fromOther_) != 0) return;
        pid_ = fork();
        if (pid_ != 0) {
            ::close(toOther_[0]);
            ::close(fromOther_[1]);
            return;
        }
        ::close(toOther_[1]);
        ::close(fromOther_[0]);
        int rc = 4;
        try {
            rc = body(toOther_[0], fromOther_[1]);
        } catch (...) {
        }
        _exit(rc);
    }
    ~OtherProcess() { finish(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // A byte to the other process and its answer.
    bool ask() { return tell() && answered(); }
    // A byte to the other process, not waiting for an answer.
    bool tell() {
        char c = 'g';
        return ::write(toOther_[1], &c, 1) == 1;
    }
    bool answered() {
        char c;
        return ::read(fromOther_[0], &c, 1) == 1;
    }
    // Whether it has ended, without waiting for it.
    bool ended() {
        if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = 0;
        return pid_ <= 0;
    }
    // Ends its input and waits for it: its exit code, 128 + the signal that
    // killed it, or -1 when it never started.
    int finish() {
        if (toOther_[1] >= 0) ::close(toOther_[1]);
        toOther_[1] = -1;
        if (pid_ > 0) waitpid(pid_, &status_, 0);
        if (pid_ >= 0) pid_ = 0;
        if (fromOther_[0] >= 0) ::close(fromOther_[0]);
        fromOther_[0] = -1;
        if (pid_ < 0) return -1;
        return WIFSIGNALED(status_) ? 128 + WTERMSIG(status_) : WEXITSTATUS(status_);
    }

private:
    int toOther_[2] = {-1, -1}, fromOther_[2] = {-1, -1};
    pid_t pid_ = -1;
    int status_ = 0;
};

}  // namespace testsupport
