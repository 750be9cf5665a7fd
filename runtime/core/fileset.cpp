// Files replaced together through a journal (FileSet in files.h).
//
// The journal is a small text file of our own:
//   FILESET 2
//   H <folder>                      the folder the journal was written in
//   N <six characters> <target>     one line per new file, named target.~<six characters>;
//                                   the target relative to the journal's folder
//   C <count> <size>... <hash>      written once every new file is complete and on the disk
// A journal without its C line (or with a wrong hash) is one whose new files
// may be incomplete: they are erased. With it, every new file is complete:
// those still under their own names are renamed over their targets. Both are
// safe to repeat, so a settle that is itself interrupted is settled again.
// Names relative to the journal keep a folder that was moved or copied
// whole settling in itself: a settle never touches a file outside the
// journal's folder unless the journal still lies in the folder it was
// written in (a journal of the first version named absolute paths: only
// those in its own folder are touched). What a moved or copied part of the
// files leaves apart (only the table and its index copied, say) the index's
// record count tells (cdx::File::storedRecords).
// A journal is outside input: only a regular file of our own named
// target.~XXXXXX (fileCreateBeside's pattern) is ever renamed or erased.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "runtime/core/files.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/path.h"

namespace rt {
namespace {

constexpr const char* kHeader = "FILESET 2\n";
constexpr const char* kHeaderV1 = "FILESET 1\n";
constexpr std::size_t kSuffixLen = 6;  // mkostemp's XXXXXX

std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes renames and removals in a folder last across a power failure.
void syncFolder(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool lockWhole(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The name still leads to the open file (a settler may have removed it
// between its creation and its lock).
bool stillNamed(int fd, const std::string& name) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool validSuffix(const std::string& s) {
    if (s.size() != kSuffixLen) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// A new file of ours under that name: a regular file (no link) this user owns.
bool ownNewFile(const std::string& name, struct stat& st) {
    return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Two names of one folder (also when links lead there).
bool sameFolder(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

struct Journal {
    std::string home;                                        // the folder it was written in ("" in a first version)
    std::vector<std::pair<std::string, std::string>> files;  // new file, target (as written: relative, or absolute)
    std::vector<long long> sizes;
    bool complete = false;
};

Journal parse(const std::string& text) {
    Journal j;
    const bool v1 = text.compare(0, std::string(kHeaderV1).size(), kHeaderV1) == 0;
    if (!v1 && text.compare(0, std::string(kHeader).size(), kHeader) != 0) return j;
    std::size_t pos = std::string(kHeader).size();
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) break;  // a line cut short
        std::string line = text.substr(pos, end - pos);
        if (!v1 && j.home.empty() && j.files.empty() && line.size() > 2 && line[0] == 'H' && line[1] == ' ') {
            j.home = line.substr(2);
            if (j.home[0] != '/' || j.home.find('\0') != std::string::npos) break;
        } else if (line.size() > kSuffixLen + 3 && line[0] == 'N' && line[1] == ' ' && line[2 + kSuffixLen] == ' ' &&
                   (v1 || !j.home.empty())) {
            std::string suffix = line.substr(2, kSuffixLen), target = line.substr(3 + kSuffixLen);
            if (!validSuffix(suffix) || target.empty() || (v1 != (target[0] == '/')) || target.find('\0') != std::string::npos) break;
            j.files.emplace_back(target + ".~" + suffix, target);
        } else if (line.size() > 2 && line[0] == 'C' && line[1] == ' ' && end + 1 == text.size()) {
            std::size_t hashAt = line.rfind(' ');
            std::string hashed = text.substr(0, pos + hashAt + 1);
            char want[32];
            std::snprintf(want, sizeof want, "%016llx", (unsigned long long)fnv1a(hashed));
            if (line.substr(hashAt + 1) != want) break;
            std::vector<long long> nums;
            for (std::size_t i = 2; i < hashAt;) {
                std::size_t sp = line.find(' ', i);
                if (sp == std::string::npos || sp > hashAt) sp = hashAt;
                try {
                    nums.push_back(std::stoll(line.substr(i, sp - i)));
                } catch (...) {
                    return j;
                }
                i = sp + 1;
            }
            if (nums.empty() || nums[0] != (long long)j.files.size() || nums.size() != j.files.size() + 1) break;
            j.sizes.assign(nums.begin() + 1, nums.end());
            j.complete = true;
        } else {
            break;
        }
        pos = end + 1;
    }
    return j;
}

bool readAll(int fd, std::string& out) {
    char buf[4096];
    long long off = 0;
    for (;;) {
        ssize_t r = ::pread(fd, buf, sizeof buf, off);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return true;
        out.append(buf, std::size_t(r));
        off += r;
        if (out.size() > (1u << 20)) return false;  // no journal of ours is this long
    }
}

}  // namespace

std::string absoluteFolder(const std::string& path) {
    return std::filesystem::absolute(resolvePath(folderOf(path))).lexically_normal().string();
}

FileSet::~FileSet() {
    if (renamed_ == 0) abandon();
    else if (fd_ >= 0) ::close(fd_);  // the journal stays for the next open to finish
}

bool FileSet::begin(const std::string& journal) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(journal.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            // Left by a process that ended, or being settled by an opener
            // that has not seen it is empty yet.
            int e = settleFileSet(journal);
            if (e != FE_OK && e != FE_SHARING) {
                setFileError(e);
                return false;
            }
            ::usleep(1000);
            continue;
        }
        if (fd < 0) {
            os_ = errno;
            setFileError(fileErrorFromErrno(errno));
            return false;
        }
        if (lockWhole(fd) && stillNamed(fd, journal)) {
            fd_ = fd;
            journal_ = journal;
            text_.clear();
            files_.clear();
            renamed_ = 0;
            os_ = 0;
            // The folder, for a settle to tell whether the journal still lies
            // where it was written.
            const std::string home = absoluteFolder(journal);
            if (home.find('\n') != std::string::npos) {
                abandon();
                setFileError(FE_BADARG);
                return false;
            }
            if (append(std::string(kHeader) + "H " + home + "\n")) {
                home_ = home;
                return true;
            }
            abandon();
            return false;
        }
        ::close(fd);  // a settler took it for a dead one's: make another
    }
    setFileError(FE_SHARING);
    return false;
}

bool FileSet::append(const std::string& line) {
    if (int e = writeAllAt(fd_, line.data(), line.size(), (long long)text_.size())) {
        os_ = e;
        setFileError(fileErrorFromErrno(e));
        return false;
    }
    text_ += line;
    return true;
}

std::string FileSet::addBeside(const std::string& target) {
    if (fd_ < 0) {
        setFileError(FE_BADHANDLE);
        return {};
    }
    const std::string full = std::filesystem::absolute(resolvePath(target)).lexically_normal().string();
    // Named relative to the journal's folder, so that the folder moved or
    // copied whole settles in itself.
    const std::string rel = std::filesystem::path(full).lexically_relative(home_).string();
    if (full.find('\n') != std::string::npos || rel.empty() || rel[0] == '/') {
        setFileError(FE_BADARG);
        return {};
    }
    // The name goes into the journal before the file exists, so a kill at
    // any point leaves no new file the journal does not name.
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string suffix;
        for (std::size_t i = 0; i < kSuffixLen; ++i) suffix += kChars[rd() % (sizeof kChars - 1)];
        const std::string temp = full + ".~" + suffix;
        if (!append("N " + suffix + " " + rel + "\n")) return {};
        int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            files_.emplace_back(temp, full);
            setFileError(FE_OK);
            return temp;
        }
        if (errno != EEXIST) {
            os_ = errno;
            setFileError(fileErrorFromErrno(errno));
            return {};
        }
    }
    setFileError(FE_EXISTS);
    return {};
}

QRF_GCC12_RESTRICT_OFF
bool FileSet::commit() {
    if (fd_ < 0) {
        setFileError(FE_BADHANDLE);
        return false;
    }
    // Every new file is on the disk before the journal says it is complete.
    std::string line = "C " + std::to_string(files_.size());
    for (auto& [temp, target] : files_) {
        int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        bool ok = fd >= 0 && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
        int e = errno;
        if (fd >= 0) ::close(fd);
        if (!ok) {
            os_ = e;
            setFileError(fileErrorFromErrno(e));
            abandon();
            return false;
        }
        line += " " + std::to_string((long long)st.st_size);
    }
    line += " ";
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx\n", (unsigned long long)fnv1a(text_ + line));
    if (!append(line + hash) || ::fsync(fd_) != 0) {
        if (os_ == 0) os_ = errno;
        if (fileError() == FE_OK) setFileError(fileErrorFromErrno(errno));
        abandon();
        return false;
    }
    syncFolder(folderOf(journal_));
    std::set<std::string> folders;
    for (auto& [temp, target] : files_) {
        if (!fileReplace(temp, target)) {
            os_ = errno;
            int e = fileError();
            if (renamed_ == 0) abandon();
            setFileError(e);
            return false;
        }
        ++renamed_;
        folders.insert(folderOf(target));
    }
    for (const auto& d : folders) syncFolder(d);
    ::unlink(journal_.c_str());
    ::close(fd_);
    fd_ = -1;
    files_.clear();
    setFileError(FE_OK);
    return true;
}
QRF_GCC12_RESTRICT_ON

void FileSet::abandon() {
    if (fd_ < 0 || renamed_ > 0) return;
    const int err = fileError();
    for (auto& [temp, target] : files_) ::unlink(temp.c_str());
    files_.clear();
    ::unlink(journal_.c_str());
    ::close(fd_);
    fd_ = -1;
    setFileError(err);
}

int settleFileSet(const std::string& journal) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(journal.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT ? FE_OK : fileErrorFromErrno(errno);
        if (!lockWhole(fd)) {
            int e = errno;
            ::close(fd);
            return (e == EAGAIN || e == EACCES) ? FE_SHARING : fileErrorFromErrno(e);
        }
        if (!stillNamed(fd, journal)) {
            ::close(fd);  // settled by another process meanwhile
            continue;
        }
        std::string text;
        if (!readAll(fd, text)) {
            ::close(fd);
            return FE_READFAULT;
        }
        Journal j = parse(text);
        // Names as the journal's folder has them now. A file outside it is
        // touched only while the journal lies where it was written: a
        // folder moved or copied never reaches back into the one it came
        // from (or any other).
        const std::string here = absoluteFolder(journal);
        const bool atHome = !j.home.empty() && sameFolder(j.home, here);
        std::vector<bool> mayTouch;
        for (auto& [temp, target] : j.files) {
            if (target[0] != '/') {
                const std::string rel = target;
                target = (std::filesystem::path(here) / rel).lexically_normal().string();
                temp = target + temp.substr(rel.size());
            }
            mayTouch.push_back(atHome || folderOf(target) == here);
        }
        std::set<std::string> folders{folderOf(journal)};
        struct stat st {};
        if (j.complete) {
            // Every new file is whole; each one still under its own name
            // takes its target's place (the others did already).
            for (std::size_t i = 0; i < j.files.size(); ++i) {
                const auto& [temp, target] = j.files[i];
                if (!mayTouch[i]) continue;
                if (::lstat(temp.c_str(), &st) != 0 && errno == ENOENT) continue;
                if (!ownNewFile(temp, st) || st.st_size != j.sizes[i]) {
                    ::close(fd);
                    return FE_GENERAL;
                }
                if (!fileReplace(temp, target)) {
                    int e = fileError();
                    ::close(fd);
                    return e;
                }
                folders.insert(folderOf(target));
            }
        } else {
            for (std::size_t i = 0; i < j.files.size(); ++i)
                if (mayTouch[i] && ownNewFile(j.files[i].first, st)) ::unlink(j.files[i].first.c_str());
        }
        for (const auto& d : folders) syncFolder(d);
        ::unlink(journal.c_str());
        ::close(fd);
        return FE_OK;
    }
    return FE_SHARING;
}

}  // namespace rt
