#pragma once
// A private print service for tests: a scheduler of its own (its own
// configuration, spool and output folders under a temporary folder, on a
// loopback port) with a PDF queue description; the machine's own print
// set-up is never touched.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/core/gcc12.h"
#include "tests/support/pdf_tools.h"

namespace cupstest {

namespace fs = std::filesystem;

inline int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

inline bool accepts(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

inline void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// Points this process's print clients at a scheduler. The print client
// library reads CUPS_SERVER once and keeps that server and its connection
// for the process: a second service on a new port is told to it directly.
// Before the window system's print support has loaded the library, the
// variable alone does.
inline void useServer(const std::string& server) {
    ::setenv("CUPS_SERVER", server.c_str(), 1);
    if (void* lib = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD)) {
        using SetServer = void (*)(const char*);
        if (auto set = reinterpret_cast<SetServer>(::dlsym(lib, "cupsSetServer"))) set(server.c_str());
        ::dlclose(lib);
    }
}

// A PDF printer description: the job's PDF passes the scheduler's PDF
// filter and reaches the device as PDF.
inline const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "FILEPDF.PPD"
*Manufacturer: "Local"
*Product: "(File PDF)"
*ModelName: "File PDF"
*ShortNickName: "File PDF"
*NickName: "File PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)PPD";

class PrintService {
public:
    bool start() {
        std::string t = (fs::temp_directory_path() / "qrfcupsXXXXXX").string();
        if (!::mkdtemp(t.data())) return false;
        root_ = t;
        for (const char* d : {"etc/ppd", "spool/tmp", "cache", "state", "log", "out"}) fs::create_directories(root_ / d);
        // The scheduler checks that its folders are not open to everybody;
        // the output folder is, so the job may write there whoever runs it.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(root_ / "out", fs::perms::all);
        port_ = freePort();
        std::string r = root_.string();
        write(root_ / "etc/cups-files.conf",
              "ServerRoot " + r + "/etc\nRequestRoot " + r + "/spool\nTempDir " + r + "/spool/tmp\nCacheDir " + r +
                  "/cache\nStateDir " + r + "/state\nDataDir /usr/share/cups\nServerBin /usr/lib/cups\nAccessLog " +
                  r + "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r +
                  "/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n");
        write(root_ / "etc/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                                            "\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                            "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                                            "  </Limit>\n</Policy>\n");
        write(root_ / "file-pdf.ppd", kPpd);
        std::string conf = (root_ / "etc/cupsd.conf").string(), files = (root_ / "etc/cups-files.conf").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), (char*)nullptr);
            ::_exit(127);
        }
        if (pid_ < 0) return false;
        for (int i = 0; i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!accepts(port_)) return false;
        // Every client of this process, and the commands it starts, talk to this scheduler.
        useServer(server());
        return true;
    }
    ~PrintService() {
        end();
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    fs::path out(const std::string& name) const { return root_ / "out" / name; }
    std::string run(const std::string& cmd) const { return pdftest::run("CUPS_SERVER=" + server() + " " + cmd + " 2>&1"); }
    QRF_GCC12_RESTRICT_OFF
    std::string log() const {
        std::ifstream in(root_ / "log/error_log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    QRF_GCC12_RESTRICT_ON
    fs::path root() const { return root_; }
    // Stops and continues the scheduler: a service that does not answer
    // for a while, or at all.
    void pause() const { signal(SIGSTOP); }
    void resume() const { signal(SIGCONT); }
    // Ends the scheduler: nothing listens on its port any more.
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        int st;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
    }
    QRF_GCC12_RESTRICT_OFF
    // The pages the service printed, a line each.
    std::string pageLog() const {
        std::ifstream in(root_ / "log/page_log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    QRF_GCC12_RESTRICT_ON
    QRF_GCC12_RESTRICT_OFF
    // The requests the service took, a line each.
    std::string accessLog() const {
        std::ifstream in(root_ / "log/access_log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    QRF_GCC12_RESTRICT_ON
    // The jobs the service still holds (none printed nor cancelled).
    std::string queued() const { return run("lpstat -o"); }

private:
    // Only ever the scheduler: once it has ended there is no process to tell.
    void signal(int sig) const {
        if (pid_ > 0) ::kill(pid_, sig);
    }

    fs::path root_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Continues a stopped service after `ms`, unless ended first: a window that
// waits for the service anyway does not wait for ever. resumed() tells
// whether it did: an answer seen while it still says false came while the
// service was stopped, not from the service continued.
struct LateResume {
    LateResume(const PrintService& cups, int ms) : thread([this, &cups, ms] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop; })) late = true;
        cups.resume();
    }) {}
    bool resumed() const { return late; }
    ~LateResume() {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        cv.notify_all();
        thread.join();
    }
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::atomic<bool> late{false};
    std::thread thread;
};

// Stops the service the moment a job's document begins to arrive (the
// service writes it into its spool folder as it comes): a service that
// stalls while a job goes in.
class StallOnDocument {
public:
    explicit StallOnDocument(const PrintService& cups) : fd_(::inotify_init1(IN_NONBLOCK)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, (cups.root() / "spool").c_str(), IN_CREATE);
        thread_ = std::thread([this, &cups] {
            alignas(inotify_event) char buffer[4096];
            pollfd p{fd_, POLLIN, 0};
            while (!end_ && !stalled_) {
                if (::poll(&p, 1, 20) <= 0) continue;
                const ssize_t got = ::read(fd_, buffer, sizeof buffer);
                for (ssize_t at = 0; at < got;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (e->len > 0) {
                        cups.pause();
                        stalled_ = true;
                    }
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
        });
    }
    ~StallOnDocument() {
        end_ = true;
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool stalled() const { return stalled_; }

private:
    int fd_;
    std::atomic<bool> end_{false}, stalled_{false};
    std::thread thread_;
};

// Waits for a complete PDF (pdfinfo reads it) in the output folder.
inline bool arrives(const fs::path& p, int pagesWanted) {
    for (int i = 0; i < 300; ++i) {
        if (fs::exists(p) && pdftest::pages(p.string()) == pagesWanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace cupstest
