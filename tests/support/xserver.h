#pragma once
// A test program's own X server (Xvfb, on a display of its own choosing)
// with a small window manager (openbox) on it, for windows that need a real
// frame, stacking and placement; both ended with the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

inline bool onPath(const char* prog) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (::access((std::string(dir) + prog).c_str(), X_OK) == 0) return true;
    return false;
}

class XServer : public ::testing::Environment {
public:
    void SetUp() override {
        if (!onPath("Xvfb")) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        xvfb_ = ::fork();
        if (xvfb_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test program killed takes its server along
            ::close(fds[0]);
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        display_ = ":" + number;
        wmLog_ = (std::filesystem::temp_directory_path() / ("qrf-openbox-" + number + ".log")).string();
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // A window manager that dies as it starts (seen once on a loaded
        // machine) would leave every window of the program unframed: it is
        // started again, a few times at most.
        for (int attempt = 0; attempt < 3; ++attempt)
            if (startWindowManager()) break;
    }
    void TearDown() override {
        std::error_code ec;
        if (managing()) std::filesystem::remove(wmLog_, ec);  // kept only when the manager died
        for (pid_t p : {wm_, xvfb_})
            if (p > 0) {
                ::kill(p, SIGTERM);
                ::waitpid(p, nullptr, 0);
            }
    }
    static bool running() { return !display_.empty(); }
    // The window manager is running: without it no window is ever framed,
    // and a test that waits for a frame says why it failed at once, where
    // the manager's own words are.
    static bool managing() {
        if (wm_ > 0 && ::waitpid(wm_, nullptr, WNOHANG) == wm_) wm_ = -1;
        return wm_ > 0;
    }
    static std::string managerLog() { return wmLog_; }
    // The window manager stops, or goes on: one that is busy on a loaded
    // machine, and frames the windows shown meanwhile only once it goes on.
    static void pauseWindowManager(bool pause) {
        if (wm_ > 0) ::kill(wm_, pause ? SIGSTOP : SIGCONT);
    }

private:
    // Starts openbox and waits until it announces itself on the screen (a
    // window shown while it is still starting may never be framed; a loaded
    // machine can take many seconds) and is still running a moment later.
    bool startWindowManager() {
        wm_ = ::fork();
        if (wm_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            int log = ::open(wmLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log < 0) log = ::open("/dev/null", O_WRONLY);
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (wm_ < 0) return false;
        auto died = [this] {
            if (::waitpid(wm_, nullptr, WNOHANG) != wm_) return false;
            wm_ = -1;
            return true;
        };
        for (int i = 0; i < 300 && !died(); ++i) {
            if (std::system("xdotool get_num_desktops >/dev/null 2>&1") == 0) break;
            ::usleep(100000);
        }
        ::usleep(300000);
        return !died();
    }

    static inline std::string display_, wmLog_;
    pid_t xvfb_ = -1;
    static inline pid_t wm_ = -1;
};

}  // namespace testsupport
