#include "runtime/core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include "runtime/core/date.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/path.h"

namespace rt {
namespace {

// Handles are our own numbers: descriptors 0-4 would look like failures to
// callers that test for a handle below 5, and a reused number could reach a
// file its old owner never opened.
struct OpenFile {
    int fd = -1;
    int lockFd = -1;  // a second descriptor when the lock needs other access than fd has
};
struct HandleTable {
    std::mutex mu;
    std::map<int, OpenFile> fds;
    int next = 5;
};
HandleTable& handles() {
    static auto* t = new HandleTable;
    return *t;
}

thread_local int t_fileError = 0;

int fdOf(int handle) {
    auto& t = handles();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.fds.find(handle);
    return it == t.fds.end() ? -1 : it->second.fd;
}

int addHandle(OpenFile f) {
    auto& t = handles();
    std::lock_guard<std::mutex> g(t.mu);
    int h = t.next++;
    t.fds.emplace(h, f);
    return h;
}

void closeFile(const OpenFile& f) {
    if (f.lockFd >= 0) ::close(f.lockFd);
    if (f.fd >= 0) ::close(f.fd);
}

bool isFolder(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT means "file not found" when the folder exists, else "path not found".
int notFoundCode(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return FE_NOTFOUND;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    return isFolder(dir) ? FE_NOTFOUND : FE_NOPATH;
}

int failWith(int code) {
    t_fileError = code;
    return -1;
}

int openError(const std::string& path, int e) {
    return failWith(e == ENOENT ? notFoundCode(path) : fileErrorFromErrno(e));
}

// Sharing between opens, also of other processes: every open holds a lock
// on one byte far past any data, the byte the table engine's opens lock too,
// a write lock for an exclusive open and a read lock for any other. So an
// exclusive open is refused while the file is open anywhere, and every open
// while it is open exclusively. Answers 0 or the file error.
constexpr off_t kOpenLockByte = 0x7FFFFFFF;

int takeShareLock(OpenFile& f, int access, const std::string& path, int mode) {
    bool exclusive = (mode & 0x70) == FO_EXCLUSIVE;
    int lockFd = f.fd;
    if (exclusive && access == O_RDONLY) lockFd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    else if (!exclusive && access == O_WRONLY) lockFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (lockFd < 0) return FE_ACCESS;
    if (lockFd != f.fd) f.lockFd = lockFd;
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kOpenLockByte;
    fl.l_len = 1;
    while (::fcntl(lockFd, F_OFD_SETLK, &fl) != 0) {
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EACCES) ? FE_SHARING : fileErrorFromErrno(errno);
    }
    return FE_OK;
}

// True while any open (of this process or another, FOPEN or the table
// engine) holds the file: Windows refuses to erase or rename such a file,
// and callers rely on it (a busy marker is "busy" while it cannot be erased).
bool heldOpen(const std::string& path) {
    // A pipe with no writer would hold a plain open for ever.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kOpenLockByte;
    fl.l_len = 1;
    bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace

namespace {
std::mutex g_faultMu;
WriteFaultHook& faultHook() {
    static auto* h = new WriteFaultHook;
    return *h;
}
bool g_faultArmed = false;
}  // namespace

WriteFaultHook setWriteFaultHook(WriteFaultHook hook) {
    std::lock_guard<std::mutex> g(g_faultMu);
    WriteFaultHook old = std::move(faultHook());
    faultHook() = std::move(hook);
    g_faultArmed = static_cast<bool>(faultHook());
    return old;
}

WriteOutcome writeFaultCheck(int fd, std::size_t n, long long off) {
    if (!g_faultArmed) return {n, 0};
    WriteFaultHook hook;
    {
        std::lock_guard<std::mutex> g(g_faultMu);
        hook = faultHook();
    }
    if (!hook) return {n, 0};
    WriteRequest rq;
    rq.bytes = n;
    struct stat st;
    if (off < 0) off = (long long)::lseek(fd, 0, SEEK_CUR);
    if (off >= 0 && ::fstat(fd, &st) == 0) {
        long long end = (long long)st.st_size;
        long long past = (long long)n - std::max(0LL, end - off);
        rq.pastEnd = std::size_t(std::clamp(past, 0LL, (long long)n));
    }
    WriteOutcome o = hook(rq);
    if (o.written >= n) return {n, 0};
    if (o.error == 0) o.error = ENOSPC;
    return o;
}

void renameFaultCheck() {
    if (!g_faultArmed) return;
    WriteFaultHook hook;
    {
        std::lock_guard<std::mutex> g(g_faultMu);
        hook = faultHook();
    }
    WriteRequest rq;
    rq.rename = true;
    if (hook) hook(rq);
}

long long readAllAt(int fd, void* data, std::size_t n, long long off) {
    char* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, off_t(off + (long long)done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += std::size_t(r);
    }
    return (long long)done;
}

int writeAllAt(int fd, const void* data, std::size_t n, long long off) {
    const char* p = static_cast<const char*>(data);
    const WriteOutcome fault = writeFaultCheck(fd, n, off);
    if (fault.written < n) n = fault.written;
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, off_t(off));
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return ENOSPC;
        p += w;
        n -= std::size_t(w);
        off += w;
    }
    return fault.error;
}

int fileError() { return t_fileError; }
void setFileError(int code) { t_fileError = code; }

int fileErrorFromErrno(int e) {
    switch (e) {
    case 0: return FE_OK;
    case ENOENT: return FE_NOTFOUND;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return FE_NOPATH;
    case EMFILE: case ENFILE: return FE_TOOMANY;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: return FE_ACCESS;
    case EBADF: return FE_BADHANDLE;
    case ENOMEM: return FE_NOMEM;
    case EROFS: return FE_WRITEPROTECT;
    case EIO: return FE_WRITEFAULT;
    case EWOULDBLOCK: return FE_SHARING;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return FE_DISKFULL;
    case EEXIST: return FE_EXISTS;
    case EINVAL: return FE_BADARG;
    default: return FE_GENERAL;
    }
}

std::string fileErrorText(int code) {
    switch (code) {
    case FE_OK: return "No error";
    case FE_NOTFOUND: return "File not found";
    case FE_NOPATH: return "Path not found";
    case FE_TOOMANY: return "Too many open files";
    case FE_ACCESS: return "Access denied";
    case FE_BADHANDLE: return "Invalid handle";
    case FE_NOMEM: return "Insufficient memory";
    case FE_BADACCESS: return "Invalid access code";
    case FE_WRITEPROTECT: return "Write protected";
    case FE_WRITEFAULT: return "Write fault";
    case FE_READFAULT: return "Read fault";
    case FE_SHARING: return "Sharing violation";
    case FE_LOCK: return "Lock violation";
    case FE_DISKFULL: return "Disk full";
    case FE_EXISTS: return "File exists";
    case FE_BADARG: return "Invalid parameter";
    default: return "General failure";
    }
}

namespace {
// An open by name as FOPEN makes it. plainOnly: only a plain file is
// opened, and the open never waits (a pipe without a writer, a device
// waiting for its line); anything else is refused (FE_ACCESS) before a byte
// is read.
int openHandle(std::string_view name, int mode, bool plainOnly) {
    std::string path = resolvePath(name);
    if (path.empty()) return failWith(FE_NOTFOUND);
    int flags;
    switch (mode & 3) {
    case FO_READ: flags = O_RDONLY; break;
    case FO_WRITE: flags = O_WRONLY; break;
    case FO_READWRITE: flags = O_RDWR; break;
    default: return failWith(FE_BADACCESS);
    }
    OpenFile f;
    f.fd = ::open(path.c_str(), flags | O_CLOEXEC | (plainOnly ? O_NONBLOCK : 0));
    if (f.fd < 0) return openError(path, errno);
    struct stat st;
    if (::fstat(f.fd, &st) != 0 || S_ISDIR(st.st_mode) || (plainOnly && !S_ISREG(st.st_mode))) {
        closeFile(f);
        return failWith(FE_ACCESS);
    }
    if (int e = takeShareLock(f, flags, path, mode)) {
        closeFile(f);
        return failWith(e);
    }
    t_fileError = FE_OK;
    return addHandle(f);
}
}  // namespace

int fileOpen(std::string_view name, int mode) { return openHandle(name, mode, false); }

int fileCreate(std::string_view name, int attr) {
    std::string path = resolvePath(name);
    if (path.empty()) return failWith(FE_NOTFOUND);
    OpenFile f;
    f.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, (attr & 1) ? 0444 : 0666);
    if (f.fd < 0) return openError(path, errno);
    struct stat st;
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeFile(f);
        return failWith(FE_ACCESS);
    }
    // An existing file that someone holds exclusively stays as it is.
    if (int e = takeShareLock(f, O_RDWR, path, FO_SHARED)) {
        closeFile(f);
        return failWith(e);
    }
    if (::ftruncate(f.fd, 0) != 0) {
        int e = errno;
        closeFile(f);
        return failWith(fileErrorFromErrno(e));
    }
    t_fileError = FE_OK;
    return addHandle(f);
}

bool fileClose(int handle) {
    OpenFile f;
    {
        auto& t = handles();
        std::lock_guard<std::mutex> g(t.mu);
        auto it = t.fds.find(handle);
        if (it == t.fds.end()) {
            t_fileError = FE_BADHANDLE;
            return false;
        }
        f = it->second;
        t.fds.erase(it);
    }
    if (f.lockFd >= 0) ::close(f.lockFd);
    if (::close(f.fd) != 0) {
        t_fileError = fileErrorFromErrno(errno);
        return false;
    }
    t_fileError = FE_OK;
    return true;
}

long long fileRead(int handle, char* buf, long long n) {
    int fd = fdOf(handle);
    if (fd < 0) { t_fileError = FE_BADHANDLE; return 0; }
    long long done = 0;
    while (done < n) {
        ssize_t r = ::read(fd, buf + done, std::size_t(std::min<long long>(n - done, 1 << 30)));
        if (r < 0) {
            if (errno == EINTR) continue;
            t_fileError = (errno == EISDIR || errno == EBADF) ? FE_ACCESS : FE_READFAULT;
            return done;
        }
        if (r == 0) break;
        done += r;
    }
    t_fileError = FE_OK;
    return done;
}

long long fileWrite(int handle, const char* buf, long long n) {
    int fd = fdOf(handle);
    if (fd < 0) { t_fileError = FE_BADHANDLE; return 0; }
    const WriteOutcome fault = writeFaultCheck(fd, n < 0 ? 0 : std::size_t(n), -1);
    const long long allowed = std::min<long long>(n, (long long)fault.written);
    long long done = 0;
    while (done < allowed) {
        ssize_t w = ::write(fd, buf + done, std::size_t(std::min<long long>(allowed - done, 1 << 30)));
        if (w < 0) {
            if (errno == EINTR) continue;
            t_fileError = errno == EBADF ? FE_ACCESS : fileErrorFromErrno(errno);
            return done;
        }
        done += w;
    }
    if (done < n) {
        t_fileError = fileErrorFromErrno(fault.error);
        return done;
    }
    t_fileError = FE_OK;
    return done;
}

long long fileSeek(int handle, long long offset, int origin) {
    int fd = fdOf(handle);
    if (fd < 0) { t_fileError = FE_BADHANDLE; return -1; }
    int whence = origin == FS_RELATIVE ? SEEK_CUR : origin == FS_END ? SEEK_END : origin == FS_SET ? SEEK_SET : -1;
    if (whence < 0) { t_fileError = FE_BADARG; return -1; }
    off_t r = ::lseek(fd, off_t(offset), whence);
    if (r < 0) {
        t_fileError = fileErrorFromErrno(errno);
        return -1;
    }
    t_fileError = FE_OK;
    return (long long)r;
}

bool folderExists(std::string_view name) {
    const std::string path = resolvePath(name);
    return !path.empty() && isFolder(path);
}

bool fileExists(std::string_view name) {
    std::size_t cut = name.find_last_of("\\/");
    std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
    if (hasWildcards(last)) return !listDirectory(name).empty();
    std::string path = resolvePath(name);
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool fileErase(std::string_view name) {
    std::string path = resolvePath(name);
    if (path.empty()) { t_fileError = FE_NOTFOUND; return false; }
    if (isFolder(path)) { t_fileError = FE_ACCESS; return false; }
    if (heldOpen(path)) { t_fileError = FE_SHARING; return false; }
    if (::unlink(path.c_str()) != 0) {
        openError(path, errno);
        return false;
    }
    t_fileError = FE_OK;
    return true;
}

int fileCreateBeside(std::string_view target, std::string& tempName) {
    std::string path = resolvePath(target);
    if (path.empty()) return failWith(FE_NOTFOUND);
    std::string tmpl = path + ".~XXXXXX";
    OpenFile f;
    f.fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (f.fd < 0) return openError(path, errno);
    tempName = tmpl;
    t_fileError = FE_OK;
    return addHandle(f);
}

bool fileReplace(std::string_view from, std::string_view to) {
    std::string a = resolvePath(from), b = resolvePath(to);
    if (a.empty() || b.empty()) { t_fileError = FE_NOTFOUND; return false; }
    int fd = ::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        openError(a, errno);
        return false;
    }
    bool synced = ::fsync(fd) == 0;
    int e = errno;
    ::close(fd);
    if (!synced) {
        t_fileError = fileErrorFromErrno(e);
        return false;
    }
    struct stat old;
    if (::stat(b.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) { t_fileError = FE_ACCESS; return false; }
        ::chmod(a.c_str(), old.st_mode & 07777);
    } else {
        // A new file gets the permissions a created file would get.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(a.c_str(), 0666 & ~mask);
    }
    renameFaultCheck();
    if (::rename(a.c_str(), b.c_str()) != 0) {
        openError(b, errno);
        return false;
    }
    t_fileError = FE_OK;
    return true;
}

bool fileRename(std::string_view from, std::string_view to) {
    std::string a = resolvePath(from), b = resolvePath(to);
    if (a.empty() || b.empty()) { t_fileError = FE_NOTFOUND; return false; }
    struct stat st;
    if (::stat(a.c_str(), &st) != 0) {
        openError(a, errno);
        return false;
    }
    // Never replace a file that exists: Windows refuses, and callers rely on it.
    struct stat target;
    if (a != b && ::lstat(b.c_str(), &target) == 0) {
        t_fileError = FE_EXISTS;
        return false;
    }
    if (S_ISREG(st.st_mode) && heldOpen(a)) {
        t_fileError = FE_SHARING;
        return false;
    }
    if (::rename(a.c_str(), b.c_str()) != 0) {
        openError(b, errno);
        return false;
    }
    t_fileError = FE_OK;
    return true;
}

namespace {
FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.changedNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}
}  // namespace

bool fileStamp(std::string_view name, FileStamp& out) {
    std::string path = resolvePath(name);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = stampOf(st);
    return true;
}

namespace {
bool readWhole(std::string_view name, std::string& out, FileStamp* stamp, bool plainOnly) {
    out.clear();
    int h = openHandle(name, FO_READ | FO_SHARED, plainOnly);
    if (h < 0) return false;
    int fd = fdOf(h);
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        if (st.st_size > 0) out.reserve(std::size_t(st.st_size));
        if (stamp) *stamp = stampOf(st);
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        long long r = fileRead(h, buf, sizeof buf);
        if (fileError() != FE_OK) { ok = false; break; }
        if (r == 0) break;
        out.append(buf, std::size_t(r));
    }
    int err = fileError();
    fileClose(h);
    t_fileError = ok ? FE_OK : err;
    if (!ok) out.clear();
    return ok;
}
}  // namespace

bool readWholeFile(std::string_view name, std::string& out, FileStamp* stamp) { return readWhole(name, out, stamp, false); }

bool readPlainFile(std::string_view name, std::string& out, FileStamp* stamp) { return readWhole(name, out, stamp, true); }

bool writeWholeFile(std::string_view name, std::string_view data) {
    int h = fileCreate(name, 0);
    if (h < 0) return false;
    long long w = fileWrite(h, data.data(), (long long)data.size());
    int err = fileError();
    bool closed = fileClose(h);
    if (w != (long long)data.size()) {
        t_fileError = err != FE_OK ? err : FE_DISKFULL;
        return false;
    }
    return closed;
}

namespace {

// Writes data over an existing file through its own name, for a file that
// cannot be replaced by another: the old contents are read first and put
// back when the write fails part way, so the file is never left half new.
bool overwriteInPlace(const std::string& p, std::string_view data) {
    // Never waits in the open: what is no plain file is refused below.
    int fd = ::open(p.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return openError(p, errno) >= 0;
    std::string old;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int err = ok ? 0 : EACCES;
    if (ok) {
        old.resize(std::size_t(st.st_size));
        long long r = readAllAt(fd, old.data(), old.size(), 0);
        ok = r == (long long)old.size();
        if (!ok) err = r < 0 ? errno : EIO;
    }
    if (ok) {
        err = writeAllAt(fd, data.data(), data.size(), 0);
        if (err == 0 && ::ftruncate(fd, off_t(data.size())) != 0) err = errno;
        if (err == 0 && ::fsync(fd) != 0) err = errno;
        ok = err == 0;
        if (!ok) {
            // The old contents go back in the room they had.
            if (writeAllAt(fd, old.data(), old.size(), 0) == 0 && ::ftruncate(fd, off_t(old.size())) == 0)
                ::fsync(fd);
        }
    }
    ::close(fd);
    t_fileError = ok ? FE_OK : (err == ENOSPC ? FE_DISKFULL : fileErrorFromErrno(err));
    return ok;
}

}  // namespace

bool replaceWholeFile(std::string_view name, std::string_view data) {
    std::string p = resolvePath(name);
    if (p.empty()) return failWith(FE_NOTFOUND) >= 0;
    // A name that is a link keeps pointing where it did: the file it leads to
    // is the one replaced, not the link by a file of its own.
    struct stat link;
    if (::lstat(p.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* target = ::realpath(p.c_str(), nullptr)) {
            p = target;
            std::free(target);
        }
    }
    struct stat st;
    // A file we may not write keeps its contents: opening it for writing
    // would be refused, and the rename would not ask.
    const bool exists = ::stat(p.c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0))
        return failWith(FE_ACCESS) >= 0;
    // A file with more names than this one keeps being one file for all of
    // them: a new file renamed in would part it from the others.
    if (exists && st.st_nlink > 1) return overwriteInPlace(p, data);
    std::string temp;
    int h = fileCreateBeside(p, temp);
    if (h < 0) {
        // A folder we may not add to, holding a file we may write (a shared
        // file another account lets us change): written where it is.
        if (exists && fileError() == FE_ACCESS) return overwriteInPlace(p, data);
        return false;
    }
    long long w = data.empty() ? 0 : fileWrite(h, data.data(), (long long)data.size());
    int err = fileError();
    bool ok = fileClose(h) && w == (long long)data.size();
    if (!ok && err == FE_OK) err = w != (long long)data.size() ? FE_DISKFULL : fileError();
    // The new file would belong to us; one that belongs to another account
    // (or group) keeps its owner, or it is written where it is.
    if (ok && exists && ::lchown(temp.c_str(), st.st_uid, st.st_gid) != 0) {
        ::unlink(temp.c_str());
        return overwriteInPlace(p, data);
    }
    if (ok) {
        ok = fileReplace(temp, p);
        err = fileError();
    }
    if (!ok) {
        ::unlink(temp.c_str());
        t_fileError = err;
    }
    return ok;
}

bool copyFile(std::string_view from, std::string_view to) {
    std::string data;
    return readWholeFile(from, data) && replaceWholeFile(to, data);
}

bool makeDirectory(std::string_view name) {
    std::string p = resolvePath(name);
    if (p.empty()) return failWith(FE_NOTFOUND) >= 0;
    if (::mkdir(p.c_str(), 0755) != 0) return failWith(errno == EEXIST ? FE_EXISTS : fileErrorFromErrno(errno)) >= 0;
    t_fileError = FE_OK;
    return true;
}

bool removeDirectory(std::string_view name) {
    std::string p = resolvePath(name);
    if (p.empty()) return failWith(FE_NOTFOUND) >= 0;
    if (::rmdir(p.c_str()) != 0) return failWith(fileErrorFromErrno(errno)) >= 0;
    t_fileError = FE_OK;
    return true;
}

bool createNewFile(std::string_view name) {
    std::string p = resolvePath(name);
    if (p.empty()) return failWith(FE_NOTFOUND) >= 0;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return failWith(errno == EEXIST ? FE_EXISTS : fileErrorFromErrno(errno)) >= 0;
    ::close(fd);
    t_fileError = FE_OK;
    return true;
}

bool nameTaken(std::string_view name) {
    std::string p = resolvePath(name);
    struct stat st;
    return !p.empty() && ::lstat(p.c_str(), &st) == 0;
}

namespace {
struct FileLocks {
    std::mutex mu;
    std::map<int, int> fds;  // lock number -> descriptor
    int next = 1;
};
FileLocks& fileLocks() {
    static auto* t = new FileLocks;
    return *t;
}

// A lock number for a descriptor that holds a lock; releaseFileLock closes it.
int keepLock(int fd) {
    auto& t = fileLocks();
    std::lock_guard<std::mutex> g(t.mu);
    int n = t.next++;
    t.fds.emplace(n, fd);
    return n;
}
}  // namespace

int holdFileLock(std::string_view name) {
    std::string p = resolvePath(name);
    int fd = p.empty() ? -1 : ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // Every account that uses the folder looks whether the marker is held;
    // one it may not open it took for a stale marker and erased.
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) (void)::fchmod(fd, (st.st_mode & 07777) | 0444);
    return keepLock(fd);
}

void releaseFileLock(int lock) {
    auto& t = fileLocks();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.fds.find(lock);
    if (it == t.fds.end()) return;
    ::close(it->second);  // ends the lock
    t.fds.erase(it);
}

namespace {
// The byte writers lock, apart from the byte of the sharing modes.
constexpr off_t kWriteLockByte = kOpenLockByte - 1;

bool sameFile(int fd, const std::string& path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}
}  // namespace

int holdWriteLock(std::string_view name, int waitMs, bool create, bool* created) {
    if (created) *created = false;
    std::string p = resolvePath(name);
    if (p.empty()) return failWith(FE_NOTFOUND);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // Never waits in the open: a pipe nobody reads is refused here, one that
    // is read (and a device) once open.
    constexpr int kOpen = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
    for (;;) {
        int fd = ::open(p.c_str(), kOpen);
        if (fd < 0 && errno == ENOENT && create) {
            // Made as a save would make it (the account's umask), so the
            // file the save renames in keeps those permissions.
            fd = ::open(p.c_str(), kOpen | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
            if (fd >= 0 && created) *created = true;
            if (fd < 0 && errno != EEXIST) return openError(p, errno);
            // Another writer made it meanwhile: locked like any other; a
            // link that leads nowhere is no file to lock.
            if (struct stat st; fd < 0 && ::stat(p.c_str(), &st) != 0) return failWith(FE_NOTFOUND);
            if (fd < 0) continue;
        }
        if (fd < 0) return openError(p, errno);
        // No file to read and replace: a read of it could wait for ever.
        if (struct stat st; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return failWith(FE_ACCESS);
        }
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = kWriteLockByte;
        fl.l_len = 1;
        int rc;
        while ((rc = ::fcntl(fd, F_OFD_SETLK, &fl)) != 0 && errno == EINTR) {
        }
        if (rc != 0 && errno != EAGAIN && errno != EACCES) {
            t_fileError = FE_OK;
            return keepLock(fd);  // the file system locks nothing
        }
        if (rc == 0 && sameFile(fd, p)) {
            t_fileError = FE_OK;
            return keepLock(fd);
        }
        // Held by another writer, or replaced while we waited: the file the
        // name leads to is tried again.
        ::close(fd);
        if (rc != 0 && std::chrono::steady_clock::now() >= until) return failWith(FE_LOCK);
        if (rc != 0) ::usleep(5000);
    }
}

bool fileLockedElsewhere(std::string_view name) {
    std::string p = resolvePath(name);
    int fd = p.empty() ? -1 : ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // flock locks belong to the open file: a second open of our own marker
    // is refused too, so a lock we hold ourselves counts as held.
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

QRF_GCC12_RESTRICT_OFF
std::vector<DirEntry> listDirectory(std::string_view spec, std::string_view attrs) {
    std::vector<DirEntry> out;
    std::string s = fileSystemSpelling(spec);
    std::size_t cut = s.find_last_of("\\/");
    std::string folderPart = cut == std::string::npos ? std::string() : s.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? s : s.substr(cut + 1);
    // "C:name" names the drive's folder too.
    if (folderPart.empty() && pattern.size() >= 2 && pattern[1] == ':') {
        folderPart = pattern.substr(0, 2);
        pattern = pattern.substr(2);
    }
    if (pattern.empty()) pattern = "*";
    std::string folder = folderPart.empty() ? std::string(".") : resolvePath(folderPart);
    if (folder.empty()) folder = ".";
    bool wantDirs = false, wantHidden = false;
    for (char c : attrs) {
        if (c == 'D' || c == 'd') wantDirs = true;
        if (c == 'H' || c == 'h' || c == 'S' || c == 's') wantHidden = true;
    }
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        t_fileError = fileErrorFromErrno(errno);
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (!wildcardMatch(pattern, n)) continue;
        bool hidden = n[0] == '.';
        if (hidden && !wantHidden) continue;
        std::string full = folder == "/" ? "/" + n : folder + "/" + n;
        struct stat st;
        if (::stat(full.c_str(), &st) != 0) continue;
        bool dir = S_ISDIR(st.st_mode);
        if (dir && !wantDirs) continue;
        DirEntry de;
        de.name = n;
        de.size = dir ? 0 : (long long)st.st_size;
        std::tm tm{};
        std::time_t mt = st.st_mtime;
        ::localtime_r(&mt, &tm);
        de.date = julianDay(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        de.time = buf;
        de.attr = dir ? "D" : "A";
        if (hidden) de.attr += "H";
        out.push_back(std::move(de));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
        std::size_t n = std::min(a.name.size(), b.name.size());
        for (std::size_t i = 0; i < n; ++i) {
            char x = a.name[i], y = b.name[i];
            if (x >= 'A' && x <= 'Z') x = char(x + 32);
            if (y >= 'A' && y <= 'Z') y = char(y + 32);
            if (x != y) return (unsigned char)x < (unsigned char)y;
        }
        return a.name.size() < b.name.size();
    });
    t_fileError = FE_OK;
    return out;
}
QRF_GCC12_RESTRICT_ON

}  // namespace rt
