// The journal of a write that changes several pages in place (name.cdx.~undo),
// little-endian:
//   "CDXUNDO3", the index's change counter before the write and after it (4
//   bytes each), its length before the write (8) and when the journal was
//   written (8: the write's new pages there), the number of runs (4), 4
//   zero bytes, the size of all this and the runs (8);
//   per run: its offset and length (4 each) and the old bytes, the first
//   page's first;
//   right after, written on its own: "UNDO-END" and a hash (8) of all before
//   (FNV-1a over 8-byte words);
//   then, as the write goes, before each write of pages in place: how many
//   pages (4), a check (4: of the entries, seeded by the end mark's hash and
//   the note's place), and per page its offset (4), 4 zero bytes and a hash
//   (8) of what the write puts there (of the first page, of its bytes
//   outside 8-459, which change on their own).
// A journal without that end mark or with a wrong hash is one the writer
// never finished: the index was not touched yet, it is ignored.
// The journal names its index by what it holds, not by where it lies, so a
// folder copied or moved after a kill settles as it would in place. It
// belongs to the index while the index is as the write left it: the counter
// before the write and every page the journal holds as saved, the file as
// long as it was then (nothing in place written yet), or the counter after
// it with the first page's note that pages in place are being written, and
// every page the journal holds either as saved or as a note says the write
// put it. Any other state (another engine changed the file since, its
// rebuild even with the first page kept; or the write got through) is not
// the journal's: it is ignored, and the note, which stays until a write of
// ours clears it, says whether the index may be torn. Journals of earlier
// builds note no pages written: "CDXUNDO2" is put back only where nothing
// in place was written yet; "CDXUNDO1" named the index's device and file
// number and left no note in the index, so one that cannot show the index
// untouched has the index taken as torn (built again or refused), never put
// back over pages another program may have written since.
// Once the pages are written the journal goes; a shared open only clears the
// end mark's first bytes: the file stays for the process's next write
// (creating and removing a file for every split would cost more than the
// split), and goes at its close.
// Rolling back puts the old bytes back, moves the change counter on (so other
// processes drop what they cached) and removes the journal; it is safe to
// repeat.

#include "runtime/data/cdx_node.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "runtime/core/files.h"
#include "runtime/core/scope.h"

namespace rt::cdx {

namespace {

constexpr char kUndoMagic[8] = {'C', 'D', 'X', 'U', 'N', 'D', 'O', '3'};
constexpr char kUndoMagicUnnoted[8] = {'C', 'D', 'X', 'U', 'N', 'D', 'O', '2'};
constexpr char kUndoMagicByFile[8] = {'C', 'D', 'X', 'U', 'N', 'D', 'O', '1'};
constexpr char kUndoEnd[8] = {'U', 'N', 'D', 'O', '-', 'E', 'N', 'D'};
constexpr std::size_t kUndoHead = 48;

// FNV-1a over 8-byte words (every part of a journal is a multiple of 8 bytes).
constexpr std::uint64_t kHashSeed = 1469598103934665603ULL;
std::uint64_t hash64(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h ^= w;
        h *= 1099511628211ULL;
    }
    return h;
}

// A page as a write leaves it. Of the first page only the bytes outside
// 8-459 (the counter, the count, the table's state and the notes): the
// write changes those on their own, and they say the rest by themselves.
constexpr std::size_t kFirstOwnAt = 8, kFirstOwnEnd = 460;
std::uint64_t pageHash(std::uint64_t off, const std::uint8_t* p) {
    if (off != 0) return hash64(kHashSeed, p, kPage);
    std::uint8_t b[kPage];
    std::memcpy(b, p, kPage);
    std::memset(b + kFirstOwnAt, 0, kFirstOwnEnd - kFirstOwnAt);
    return hash64(kHashSeed, b, kPage);
}

// A note of pages written: its entries' check, seeded by the journal's hash
// and the note's place (bytes of an earlier journal in the same file fail).
std::uint32_t noteCheck(std::uint64_t journalHash, std::uint64_t at, const std::uint8_t* entries, std::size_t n) {
    return std::uint32_t(hash64(journalHash ^ at, entries, n));
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool inGroup(uid_t uid, gid_t gid) {
    struct passwd pw {}, *found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
    std::vector<gid_t> groups(64);
    int n = int(groups.size());
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
        groups.resize(std::size_t(n));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// A journal is outside input: rolled back, it writes its pages into the
// index. One is read when everyone who may write it may write the index as
// well (this account's own; on an index several accounts share, one of
// those accounts'), so that it puts there nothing they could not have.
bool journalTrusted(const struct stat& j, const struct stat& index) {
    if (!S_ISREG(j.st_mode)) return false;
    const bool othersWriteIndex = index.st_mode & S_IWOTH;
    const bool groupWritesIndex = (index.st_mode & S_IWGRP) && j.st_gid == index.st_gid;
    if ((j.st_mode & S_IWOTH) && !othersWriteIndex) return false;
    if ((j.st_mode & S_IWGRP) && !othersWriteIndex && !groupWritesIndex) return false;
    if (j.st_uid == ::geteuid() || othersWriteIndex) return true;
    if (j.st_uid == index.st_uid) return index.st_mode & S_IWUSR;
    return (index.st_mode & S_IWGRP) && inGroup(j.st_uid, index.st_gid);
}

}  // namespace

void File::readWhole(std::uint64_t off, void* buf, std::size_t n) {
    readAt(off, buf, n);
    for (const Saved& r : overlay_.runs) {
        const std::uint64_t a = std::max<std::uint64_t>(off, r.off), b = std::min<std::uint64_t>(off + n, std::uint64_t(r.off) + r.len);
        if (a < b) std::memcpy(static_cast<std::uint8_t*>(buf) + (a - off), overlay_.bytes.data() + r.at + (a - r.off), std::size_t(b - a));
    }
}

void File::removeJournal() {
    if (::unlink(journalPath().c_str()) != 0 && errno != ENOENT) failIo("cannot remove the journal " + journalPath(), errno, true);
}

int File::journalFile() {
    // Whoever removes a journal moves the counter: unmoved since our last
    // write, the file we hold is still the one under the name.
    if (journalFd_ >= 0 && journalCounter_ == counter_) return journalFd_;
    const std::string name = journalPath();
    struct stat a {}, b {};
    const bool named = ::lstat(name.c_str(), &b) == 0;
    if (journalFd_ >= 0) {
        if (named && ::fstat(journalFd_, &a) == 0 && sameFile(a, b)) return journalFd_;
        ::close(journalFd_);  // another process removed it
        journalFd_ = -1;
    }
    if (named && ::fstat(fd_, &a) == 0 && journalTrusted(b, a)) {
        // Another process's journal, finished (the change lock is ours and
        // the counter has not moved since we read the file): taken over.
        int fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::fstat(fd, &a) == 0 && sameFile(a, b)) return journalFd_ = fd;
        if (fd >= 0) ::close(fd);
    }
    // Else only a new file is written: whatever has the name (a link
    // included) goes first, and a name planted meanwhile makes this fail.
    removeJournal();
    journalFd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (journalFd_ < 0) failIo("cannot create the journal " + name, errno, true);
    return journalFd_;
}

bool File::journalRefused() {
    // Such folders are common on shared data (the files writable by a
    // group, the folder not), and the other engines write there: refusing
    // every change that splits a node would leave the table changed and
    // its index not. A name already taken, or any other failure, still
    // stops the change.
    try {
        journalFile();
        return false;
    } catch (const IoError& e) {
        if (e.osCode == EACCES || e.osCode == EPERM || e.osCode == EROFS) return true;
        throw;
    }
}

void File::closeJournal() {
    if (journalFd_ < 0) return;
    // A journal of a write that failed and was not rolled back stays.
    if (!journalLive_) {
        try {
            lockFile(true);
            struct stat a {}, b {};
            if (::fstat(journalFd_, &a) == 0 && ::lstat(journalPath().c_str(), &b) == 0 && sameFile(a, b) &&
                ::unlink(journalPath().c_str()) == 0)
                journalGone();
            unlockFile();
        } catch (...) {
        }
    }
    ::close(journalFd_);
    journalFd_ = -1;
}

void File::writeJournal(const Undo& u) {
    const int fd = journalFile();
    const std::string name = journalPath();
    std::size_t body = kUndoHead;
    for (const Saved& r : u.runs) body += 8 + r.len;
    // Streamed through a small buffer: the old pages may be megabytes. From
    // the pool, so that the next journal reuses its memory (from the heap,
    // a buffer this size is fresh memory mapped for each one).
    constexpr std::size_t kChunk = 256 * 1024;
    PoolVector<std::uint8_t> out;
    out.reserve(kChunk + 2 * kPage + 64);
    std::uint64_t pos = 0, hash = kHashSeed;
    auto put = [&](bool last) {
        if (int e = bytes::pwriteAll(fd, out.data(), out.size(), pos)) failIo("cannot write the journal " + name, e, true);
        if (!last) hash = hash64(hash, out.data(), out.size());
        pos += out.size();
        out.clear();
    };
    out.resize(kUndoHead, 0);
    std::memcpy(out.data(), kUndoMagic, 8);
    put32(out.data() + 8, u.counterBefore);
    put32(out.data() + 12, u.counterAfter);
    put64(out.data() + 16, u.oldLength);
    put64(out.data() + 24, u.length);
    put32(out.data() + 32, std::uint32_t(u.runs.size()));
    put64(out.data() + 40, body);
    for (const Saved& r : u.runs) {
        std::size_t at = out.size();
        out.resize(at + 8);
        put32(out.data() + at, r.off);
        put32(out.data() + at + 4, r.len);
        for (std::uint32_t done = 0; done < r.len;) {
            const std::uint32_t n = std::min<std::uint32_t>(r.len - done, std::uint32_t(kChunk));
            at = out.size();
            out.resize(at + n);
            // The first page, shared, comes from its mapping (no read call).
            if (head_ && r.off == 0 && done == 0 && n >= kPage) {
                copyHead(0, out.data() + at, kPage);
                if (n > kPage) readAt(kPage, out.data() + at + kPage, n - kPage);
            } else {
                readAt(std::uint64_t(r.off) + done, out.data() + at, n);
            }
            // The first page as saved: the write moves the counter from it.
            if (r.off == 0 && done == 0) std::memcpy(journalHead_, out.data() + at, kPage);
            done += n;
            if (out.size() >= kChunk) put(false);
        }
    }
    if (!out.empty()) put(false);
    // The end mark last, on its own: a journal cut short by a kill has none.
    out.resize(16);
    std::memcpy(out.data(), kUndoEnd, 8);
    put64(out.data() + 8, hash);
    put(true);
    journalLive_ = true;
    journalEnd_ = body;
    journalHash_ = hash;
    journalNoteAt_ = body + 16;
    journalOld_ = u.oldLength;
}

void File::noteWritten(std::uint64_t off, const std::uint8_t* buf, std::size_t n) {
    std::uint8_t out[8 + 16 * 64];
    std::size_t len = 8;
    auto put = [&] {
        if (len == 8) return;
        put32(out, std::uint32_t((len - 8) / 16));
        put32(out + 4, noteCheck(journalHash_, journalNoteAt_, out + 8, len - 8));
        if (int e = bytes::pwriteAll(journalFd_, out, len, journalNoteAt_))
            failIo("cannot write the journal " + journalPath(), e, true);
        journalNoteAt_ += len;
        len = 8;
    };
    // Whole pages only: the first page's own bytes change by themselves.
    for (std::uint64_t p = (off + kPage - 1) / kPage * kPage; p + kPage <= off + n && p < journalOld_; p += kPage) {
        if (len == sizeof out) put();
        put32(out + len, std::uint32_t(p));
        put32(out + len + 4, 0);
        put64(out + len + 8, pageHash(p, buf + (p - off)));
        len += 16;
    }
    put();
}

bool File::pagesAsLeft(const Undo& u, bool before) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> written = u.written;
    std::sort(written.begin(), written.end());
    constexpr std::size_t kChunk = 256 * 1024;
    std::vector<std::uint8_t> now;
    for (const Saved& r : u.runs) {
        for (std::uint32_t done = 0; done < r.len;) {
            const std::uint32_t n = std::min<std::uint32_t>(r.len - done, std::uint32_t(kChunk));
            now.resize(n);
            readAt(std::uint64_t(r.off) + done, now.data(), n);
            for (std::uint32_t i = 0; i < n; i += kPage) {
                const std::uint32_t off = r.off + done + i;
                const std::uint8_t* saved = u.bytes.data() + r.at + done + i;
                const std::uint8_t* have = now.data() + i;
                // Nothing in place written yet: every page as saved. Else
                // each page as saved or as the write noted putting it.
                if (off == 0 && !before ? pageHash(0, have) == pageHash(0, saved) : std::memcmp(have, saved, kPage) == 0) continue;
                if (before || !std::binary_search(written.begin(), written.end(), std::make_pair(off, pageHash(off, have))))
                    return false;
            }
            done += n;
        }
    }
    return true;
}

void File::journalGone() {
    // Other processes that hold the journal open notice by the counter.
    if (!shared_) return;
    moveCounterOn(readCounter(), Undone::Nothing);
}

void File::retireJournal() {
    if (!shared_) {
        // Alone with the file, writes are few (a commit, the close): the
        // journal goes at once, as nobody expects a file beside the index.
        removeJournal();
        ::close(journalFd_);
        journalFd_ = -1;
        journalLive_ = false;
        return;
    }
    static const std::uint8_t zero[8] = {};
    if (int e = bytes::pwriteAll(journalFd_, zero, sizeof zero, journalEnd_))
        failIo("cannot write the journal " + journalPath(), e, true);
    journalLive_ = false;
}

File::JournalState File::readJournal(Undo& u, bool own) {
    const std::string name = journalPath();
    struct stat ls {};
    if (::lstat(name.c_str(), &ls) != 0) return JournalState::None;
    struct stat fs {};
    if (::fstat(fd_, &fs) != 0) failIo("cannot stat", errno, false);
    if (!journalTrusted(ls, fs))
        fail("the journal " + name + " of an interrupted change is not a plain file of one who may write the index: refused");
    int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return JournalState::Ignored;
    struct JournalFd {
        int fd;
        ~JournalFd() { ::close(fd); }
    } closer{fd};
    struct stat js {};
    std::uint8_t h[kUndoHead], mark[16];
    if (::fstat(fd, &js) != 0 || !sameFile(js, ls) || !preadAll(fd, h, sizeof h, 0)) return JournalState::Ignored;
    const bool byFile = std::memcmp(h, kUndoMagicByFile, 8) == 0;
    const bool noted = std::memcmp(h, kUndoMagic, 8) == 0;
    if (byFile) {
        // Of this very file (not of one that has since taken its name).
        if (le64(h + 8) != std::uint64_t(fs.st_dev) || le64(h + 16) != std::uint64_t(fs.st_ino)) return JournalState::Ignored;
        u.oldLength = le64(h + 24);
        u.length = u.oldLength;
    } else {
        if (!noted && std::memcmp(h, kUndoMagicUnnoted, 8) != 0) return JournalState::Ignored;
        u.counterBefore = le32(h + 8);
        u.counterAfter = le32(h + 12);
        u.oldLength = le64(h + 16);
        u.length = le64(h + 24);
        if (u.length < u.oldLength || u.length > std::uint64_t(fs.st_size)) return JournalState::Ignored;
    }
    const std::uint32_t n = le32(h + 32);
    const std::uint64_t body = le64(h + 40);
    // Its runs lie inside the file's old length, one after another.
    if (u.oldLength < 2 * kPage || u.oldLength > std::uint64_t(fs.st_size) || body < kUndoHead || body % 8 ||
        body > kUndoHead + std::uint64_t(n) * 8 + u.oldLength || body + 16 > std::uint64_t(js.st_size))
        return JournalState::Ignored;
    if (!preadAll(fd, mark, sizeof mark, body) || std::memcmp(mark, kUndoEnd, 8) != 0) return JournalState::Ignored;
    std::vector<std::uint8_t> j(static_cast<std::size_t>(body));
    if (!preadAll(fd, j.data(), j.size(), 0) || std::memcmp(j.data(), h, sizeof h) != 0 ||
        le64(mark + 8) != hash64(kHashSeed, j.data(), j.size()))
        return JournalState::Ignored;
    std::size_t pos = kUndoHead;
    std::uint64_t prevEnd = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (body - pos < 8) return JournalState::Ignored;
        const std::uint32_t off = le32(j.data() + pos), len = le32(j.data() + pos + 4);
        if (off % kPage || len % kPage || len == 0 || off < prevEnd || std::uint64_t(off) + len > u.oldLength ||
            body - pos - 8 < len)
            return JournalState::Ignored;
        u.runs.push_back({off, len, pos + 8});
        prevEnd = std::uint64_t(off) + len;
        pos += 8 + len;
    }
    if (pos != body) return JournalState::Ignored;
    u.bytes = std::move(j);
    if (noted) {
        // The notes of pages written, up to the first that fails its check
        // (a kill cut it short, or bytes of an earlier journal follow).
        std::vector<std::uint8_t> tail(static_cast<std::size_t>(std::uint64_t(js.st_size) - body - 16));
        if (!tail.empty() && !preadAll(fd, tail.data(), tail.size(), body + 16)) tail.clear();
        for (std::size_t at = 0; tail.size() - at >= 8;) {
            const std::uint32_t k = le32(tail.data() + at);
            if (k == 0 || (tail.size() - at - 8) / 16 < k ||
                le32(tail.data() + at + 4) != noteCheck(le64(mark + 8), body + 16 + at, tail.data() + at + 8, std::size_t(k) * 16))
                break;
            for (std::uint32_t e = 0; e < k; ++e) {
                const std::uint8_t* x = tail.data() + at + 8 + std::size_t(e) * 16;
                u.written.emplace_back(le32(x), le64(x + 8));
            }
            at += 8 + std::size_t(k) * 16;
        }
    }
    if (own) return JournalState::Valid;
    if (byFile) {
        // It cannot say whether its write had begun in place, nor whether
        // another program wrote since: only an index untouched is shown to
        // be its own (and what lies past its old length may be another's).
        u.mayCut = false;
        return pagesAsLeft(u, true) ? JournalState::Valid : JournalState::Unproven;
    }
    // The index as the write left it, or another state of it.
    if (u.runs.empty() || u.runs[0].off != 0) return JournalState::Ignored;
    const std::uint8_t* saved = u.bytes.data() + u.runs[0].at;
    std::uint8_t now[kPage];
    readAt(0, now, kPage);
    const std::uint32_t counter = be32(now + 8);
    if (counter == u.counterBefore && std::memcmp(now, saved, kPage) == 0)
        return u.length == std::uint64_t(fs.st_size) && pagesAsLeft(u, true) ? JournalState::Valid : JournalState::Ignored;
    if (counter == u.counterAfter && counter != u.counterBefore && marksIn(now).writing)
        return noted && pagesAsLeft(u, false) ? JournalState::Valid : JournalState::Ignored;
    return JournalState::Ignored;
}

void File::rollBack(const Undo& u, bool cut) {
    const std::uint32_t now = readCounter();
    for (const Saved& r : u.runs) writeAt(r.off, u.bytes.data() + r.at, r.len);
    // Moved on from anything another process may have seen.
    moveCounterOn(now, !u.runs.empty() && u.runs[0].off == 0 ? Undone::FirstPageBack : Undone::Other);
    aheadLen_ = 0;
    if (cut && u.mayCut && u.oldLength < fileEnd_ && ::ftruncate(fd_, off_t(u.oldLength)) == 0) fileEnd_ = u.oldLength;
    removeJournal();
    journalLive_ = false;
}

void File::settleJournal() {
    overlay_ = Undo();
    asIfTorn_ = false;
    Undo u;
    const JournalState st = readJournal(u);
    if (st == JournalState::None) return;
    // Alone with the file, or holding the change lock.
    const bool mayWrite = !readOnly_ && (!shared_ || writing_);
    if (st == JournalState::Unproven) {
        // The note an earlier build did not leave: the index is built again
        // (or refused) as any index a write may have torn.
        asIfTorn_ = true;
        if (mayWrite) {
            Marks m = readMarks();
            writeMarks(m);
            asIfTorn_ = false;
            removeJournal();
            journalGone();
        }
        return;
    }
    if (st == JournalState::Ignored) {
        if (mayWrite) {
            removeJournal();
            journalGone();
        }
        return;
    }
    if (mayWrite) {
        rollBack(u, !shared_);
    } else {
        overlay_ = std::move(u);
    }
}

void File::writeThroughJournal(Undo& u, std::uint32_t counter, const std::function<void()>& writeInPlace) {
    // The first page goes into the journal too: the count beside the
    // counter changes in place with the rest, and a rollback puts back
    // the count of the state it restores.
    if (u.runs.empty() || u.runs[0].off != 0) u.runs.insert(u.runs.begin(), Saved{0, kPage, 0});
    u.oldLength = committedEnd_;
    u.length = fileEnd_;
    u.counterBefore = counter_;
    u.counterAfter = counter;
    writeJournal(u);
    {
        rt::OnFailure putBack([this] { rollBackFailedWrite(); });
        rt::AtScopeExit over([this] { underWay_ = false; });
        // The counter first: a reader that trusts its cached nodes while the
        // pages change would mix the two states. (The count with it: the
        // journal holds the first page.) The notes the write clears go
        // last: until every page is in place, an open that cannot use the
        // journal finds the index to be built again.
        beginInPlace(counter, journalHead_);
        writeInPlace();
        endInPlace();
        renameFaultCheck();  // a kill before the journal is retired leaves the new state: the note is gone
        retireJournal();
    }
    journalCounter_ = counter;
}

void File::rollBackFailedWrite() {
    try {
        Undo back;
        if (readJournal(back, true) != JournalState::Valid) throw Error("journal lost");
        rollBack(back, false);
    } catch (...) {
        if (shared_) {
            // The next change (ours or another's) rolls it back.
            dropCache();
            stale_ = true;
        } else {
            undoLeft_ = true;
        }
    }
}

}  // namespace rt::cdx
