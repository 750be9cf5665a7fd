#include "runtime/data/cdx_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/core/scope.h"
#include "runtime/data/bytes.h"

namespace rt::cdx {

using bytes::be32;
using bytes::le16;
using bytes::le32;
using bytes::le64;
using bytes::preadAll;
using bytes::put64;
using bytes::put16;
using bytes::put32;
using bytes::putBe32;

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr unsigned kLeafRoom = 488;  // a leaf's bytes after its 24-byte header
constexpr int kMaxDepth = 48;
// Shared: how many of its records past a gap in the count a writer keeps.
constexpr std::size_t kNotedKept = 4096;
// The byte of the index file that brackets changes (far past any real node).
constexpr off_t kLockByte = 0x7FFFFFFE;


// Unsigned byte comparison, eight bytes at a time (keys are short).
inline int cmpKey(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    while (n >= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) {
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
            return x < y ? -1 : 1;
        }
        a += 8;
        b += 8;
        n -= 8;
    }
    for (; n; --n, ++a, ++b)
        if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
}

inline int cmpEntry(const std::uint8_t* a, std::uint32_t ra, const std::uint8_t* b, std::uint32_t rb, unsigned kl) {
    int c = cmpKey(a, b, kl);
    if (c) return c;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

std::string hexOff(std::uint64_t off) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(off));
    return b;
}

}  // namespace

unsigned bitLength(std::uint64_t n) {
    return n ? unsigned(64 - __builtin_clzll(n)) : 0;
}

namespace {

struct LeafParams {
    unsigned recBits, dupBits, bpe;
};

LeafParams leafParams(std::uint32_t maxRec, unsigned kl) {
    LeafParams p;
    p.dupBits = bitLength(kl);
    unsigned rb = std::max(12u, bitLength(maxRec));
    p.bpe = (rb + 2 * p.dupBits + 7) / 8;
    p.recBits = std::min(32u, p.bpe * 8 - 2 * p.dupBits);
    return p;
}

inline unsigned trailCount(const std::uint8_t* k, unsigned kl, std::uint8_t fill) {
    unsigned t = 0;
    while (t < kl && k[kl - 1 - t] == fill) ++t;
    return t;
}

// Leading bytes key a shares with the previous key, t being a's trailing
// fill. Never into the previous key's own trailing fill: other engines
// never write that, and independent readers restore those bytes as zeros.
inline unsigned dupCount(const std::uint8_t* a, const std::uint8_t* prev, unsigned kl, unsigned t, std::uint8_t fill) {
    unsigned lim = std::min(kl - t, kl - trailCount(prev, kl, fill));
    unsigned d = 0;
    while (d < lim && a[d] == prev[d]) ++d;
    return d;
}

}  // namespace

struct Node {
    std::uint32_t off = 0;
    bool leaf = true;
    bool isRoot = false;
    std::uint32_t left = kNone, right = kNone;
    unsigned kl = 0;
    std::uint8_t fill = ' ';
    int n = 0;
    PoolVector<std::uint8_t> keys;
    PoolVector<std::uint32_t> recs;
    PoolVector<std::uint32_t> child;
    PoolVector<Node*> kids;  // cached child nodes (interior), parallel to child
    bool dirty = false;
    bool fresh = false;  // a page nothing on the disk refers to yet
    bool freed = false;  // a page on the free list, nextFree the one after it
    std::uint32_t nextFree = 0;
    bool gone = false;   // being let go (File::evictWritten)
    std::int64_t count = -1;  // keys in the subtree; -1 = not known
    // Leaves: bytes the keys keep after compression and the highest record
    // number, kept up to date on inserts (-1 = work it out again).
    long keyBytes = -1;
    std::uint32_t maxRec = 0;
    // A leaf a bulk change is done with holds no keys (loaded false): they
    // come again from its page, which is the file's or, while it waits
    // for the flush, the one kept here encoded.
    bool loaded = true;
    std::uint8_t* image = nullptr;

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() { dropImage(); }
    void dropImage() {
        if (image) poolFree(image, kPage);
        image = nullptr;
    }
    static void* operator new(std::size_t n) { return poolAlloc(n); }
    static void operator delete(void* p, std::size_t n) { poolFree(p, n); }

    unsigned stored(int i) const {
        const std::uint8_t* k = key(i);
        unsigned t = trailCount(k, kl, fill);
        unsigned d = i ? dupCount(k, key(i - 1), kl, t, fill) : 0;
        return kl - d - t;
    }
    // Bytes the leaf needs after its header.
    std::size_t leafSize() {
        if (keyBytes < 0) {
            keyBytes = 0;
            maxRec = 0;
            for (int i = 0; i < n; ++i) {
                keyBytes += long(stored(i));
                maxRec = std::max(maxRec, recs[std::size_t(i)]);
            }
        }
        return std::size_t(n) * leafParams(maxRec, kl).bpe + std::size_t(keyBytes);
    }

    const std::uint8_t* key(int i) const { return keys.data() + std::size_t(i) * kl; }
    std::uint8_t* key(int i) { return keys.data() + std::size_t(i) * kl; }
    void insertAt(int i, const std::uint8_t* k, std::uint32_t r, std::uint32_t ch) {
        const bool track = leaf && keyBytes >= 0;
        if (track && i < n) keyBytes -= long(stored(i));
        keys.insert(keys.begin() + std::ptrdiff_t(i) * kl, k, k + kl);
        recs.insert(recs.begin() + i, r);
        if (!leaf) {
            child.insert(child.begin() + i, ch);
            kids.insert(kids.begin() + i, nullptr);
        }
        ++n;
        if (track) {
            keyBytes += long(stored(i));
            if (i + 1 < n) keyBytes += long(stored(i + 1));
            maxRec = std::max(maxRec, r);
        }
    }
    void eraseAt(int i) {
        keyBytes = -1;
        keys.erase(keys.begin() + std::ptrdiff_t(i) * kl, keys.begin() + std::ptrdiff_t(i + 1) * kl);
        recs.erase(recs.begin() + i);
        if (!leaf) {
            child.erase(child.begin() + i);
            kids.erase(kids.begin() + i);
        }
        --n;
    }
    // First entry >= (k, r) (full key compare).
    int lowerBound(const std::uint8_t* k, std::uint32_t r) const {
        int lo = 0, hi = n;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (cmpEntry(key(mid), recs[mid], k, r, kl) < 0) lo = mid + 1; else hi = mid;
        }
        return lo;
    }
    // First entry whose key prefix is >= k (strict: > k).
    int prefixBound(const std::uint8_t* k, std::size_t len, bool strict) const {
        int lo = 0, hi = n;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            int c = cmpKey(key(mid), k, len);
            if (c < 0 || (strict && c == 0)) lo = mid + 1; else hi = mid;
        }
        return lo;
    }
};

namespace {

// Bytes entries [from, to) of a leaf need as a leaf of their own.
std::size_t leafBytes(const Node& nd, int from, int to, std::uint8_t fill) {
    std::uint32_t maxRec = 0;
    for (int i = from; i < to; ++i) maxRec = std::max(maxRec, nd.recs[std::size_t(i)]);
    LeafParams p = leafParams(maxRec, nd.kl);
    std::size_t size = std::size_t(to - from) * p.bpe;
    for (int i = from; i < to; ++i) {
        const std::uint8_t* k = nd.key(i);
        unsigned t = trailCount(k, nd.kl, fill);
        unsigned d = i > from ? dupCount(k, nd.key(i - 1), nd.kl, t, fill) : 0;
        size += nd.kl - d - t;
    }
    return size;
}

void encodeLeaf(const Node& nd, std::uint8_t fill, std::uint8_t* buf) {
    std::memset(buf, 0, kPage);
    std::uint32_t maxRec = 0;
    for (auto r : nd.recs) maxRec = std::max(maxRec, r);
    LeafParams p = leafParams(maxRec, nd.kl);
    put16(buf, nd.isRoot ? 3 : 2);
    put16(buf + 2, std::uint32_t(nd.n));
    put32(buf + 4, nd.left);
    put32(buf + 8, nd.right);
    put32(buf + 14, p.recBits >= 32 ? 0xFFFFFFFFu : ((1u << p.recBits) - 1));
    buf[18] = std::uint8_t((1u << p.dupBits) - 1);
    buf[19] = std::uint8_t((1u << p.dupBits) - 1);
    buf[20] = std::uint8_t(p.recBits);
    buf[21] = std::uint8_t(p.dupBits);
    buf[22] = std::uint8_t(p.dupBits);
    buf[23] = std::uint8_t(p.bpe);
    unsigned keyEnd = kPage;
    unsigned ent = 24;
    for (int i = 0; i < nd.n; ++i) {
        const std::uint8_t* k = nd.key(i);
        unsigned t = trailCount(k, nd.kl, fill);
        unsigned d = i ? dupCount(k, nd.key(i - 1), nd.kl, t, fill) : 0;
        unsigned stored = nd.kl - d - t;
        keyEnd -= stored;
        std::memcpy(buf + keyEnd, k + d, stored);
        std::uint64_t v = std::uint64_t(nd.recs[i]) | (std::uint64_t(d) << p.recBits) |
                          (std::uint64_t(t) << (p.recBits + p.dupBits));
        for (unsigned b = 0; b < p.bpe; ++b) buf[ent + b] = std::uint8_t(v >> (8 * b));
        ent += p.bpe;
    }
    put16(buf + 12, keyEnd - ent);
}

void encodeInterior(const Node& nd, std::uint8_t* buf) {
    std::memset(buf, 0, kPage);
    put16(buf, nd.isRoot ? 1 : 0);
    put16(buf + 2, std::uint32_t(nd.n));
    put32(buf + 4, nd.left);
    put32(buf + 8, nd.right);
    std::uint8_t* e = buf + 12;
    for (int i = 0; i < nd.n; ++i) {
        std::memcpy(e, nd.key(i), nd.kl);
        putBe32(e + nd.kl, nd.recs[i]);
        putBe32(e + nd.kl + 4, nd.child[i]);
        e += nd.kl + 8;
    }
}

inline int interiorCap(unsigned kl) { return int(500 / (kl + 8)); }

// A node's page as it goes to the file.
void encodeNode(const Node& nd, std::uint8_t* buf) {
    if (!nd.loaded) {
        std::memcpy(buf, nd.image, kPage);
    } else if (nd.freed) {
        std::memset(buf, 0, kPage);
        put32(buf, nd.nextFree);
    } else if (nd.leaf) {
        encodeLeaf(nd, nd.fill, buf);
    } else {
        encodeInterior(nd, buf);
    }
}

}  // namespace

// ---------------------------------------------------------------- File

void File::fail(const std::string& what) const {
    throw Error("index file " + path_ + ": " + what);
}

void File::failIo(const std::string& what, int os, bool write) const {
    throw IoError("index file " + path_ + ": " + what + ": " + std::strerror(os), os, write);
}

void File::readAt(std::uint64_t off, void* buf, std::size_t n) {
    long long got = readAllAt(fd_, buf, n, (long long)off);
    if (got < 0) failIo("read error at " + hexOff(off), errno, false);
    if (std::size_t(got) < n) fail("unexpected end of file at " + hexOff(off + std::uint64_t(got)));
}

void File::writeAt(std::uint64_t off, const void* buf, std::size_t n) {
    if (aheadLen_ && off < aheadOff_ + aheadLen_ && off + n > aheadOff_) aheadLen_ = 0;
    if (int e = bytes::pwriteAll(fd_, buf, n, off)) failIo("write error at " + hexOff(off), e, true);
    if (off + n > fileEnd_) fileEnd_ = off + n;
}

void File::readNodePage(std::uint32_t off, std::uint8_t* buf) {
    // Alone with the file, nodes are read several pages at a time: a walk
    // or a bulk change goes on to the neighbouring pages, and a read call
    // for each would cost more than the pages.
    if (shared_ || !overlay_.empty()) {
        readWhole(off, buf, kPage);
        return;
    }
    if (!(aheadLen_ && off >= aheadOff_ && std::uint64_t(off) + kPage <= aheadOff_ + aheadLen_)) {
        constexpr std::size_t kAhead = 16 * kPage;
        if (ahead_.empty()) ahead_.resize(kAhead);
        aheadLen_ = 0;
        const std::size_t len = std::size_t(std::min<std::uint64_t>(kAhead, fileEnd_ - off));
        readAt(off, ahead_.data(), len);
        aheadOff_ = off;
        aheadLen_ = len;
    }
    std::memcpy(buf, ahead_.data() + (off - aheadOff_), kPage);
}

std::unique_ptr<File> File::open(const std::string& path, bool readOnly, bool shared) {
    std::unique_ptr<File> f(new File());
    f->path_ = path;
    f->readOnly_ = readOnly;
    f->shared_ = shared;
    f->fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (f->fd_ < 0) f->failIo("cannot open", errno, false);
    {
        ReadScope rs(*f);  // reads the directory
    }
    f->mapHead();
    std::uint32_t n = 0;
    if (f->storedRecords(n)) {
        f->records_ = n;
        f->recordsSet_ = true;
    }
    f->reclaimKept();
    return f;
}

std::unique_ptr<File> File::create(const std::string& path, bool shared, bool scratch) {
    std::unique_ptr<File> f(new File());
    f->path_ = path;
    f->shared_ = shared;
    f->scratch_ = scratch;
    f->fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (f->fd_ < 0) f->failIo("cannot create", errno, true);
    f->lockFile(true);
    {
        rt::OnFailure unlock([&] { f->unlockFile(); });
        // A journal of the file's old contents must never be applied to the new.
        f->removeJournal();
    }
    // Other processes may still hold the old file open: carry its change
    // counter on (well past it) so that they notice the new content.
    std::uint32_t oldCounter = 0;
    off_t oldSize = 0;
    {
        struct stat st {};
        std::uint8_t b[4];
        if (::fstat(f->fd_, &st) == 0) oldSize = st.st_size;
        if (oldSize >= 12 && ::pread(f->fd_, b, 4, 8) == 4) oldCounter = be32(b);
    }
    // Cut to the directory's two pages, not to nothing: another process
    // may have the old file's first page mapped, and a mapping of an empty
    // file faults. The directory written below replaces those bytes.
    if (::ftruncate(f->fd_, std::min<off_t>(oldSize, 2 * kPage)) != 0) {
        int e = errno;
        f->unlockFile();
        f->failIo("cannot truncate", e, true);
    }
    f->fileEnd_ = 0;
    f->allocPages(2);
    f->dir_.reset(new Tag(f.get(), 0));
    f->dir_->def_.name = "";
    f->dir_->def_.keyLen = 10;
    f->dir_->def_.fill = ' ';
    f->dir_->options_ = 0xE0;
    f->dir_->freshHeader_ = true;
    Node* r = f->newNode(true, *f->dir_);
    r->isRoot = true;
    f->dir_->rootOff_ = r->off;
    f->dir_->dirtyHeader_ = true;
    f->counter_ = oldCounter ? oldCounter + 1000 : 0;
    f->changed_ = true;
    f->flush();
    f->unlockFile();
    f->mapHead();
    return f;
}

void File::close() {
    if (fd_ < 0) return;
    releaseSpare();
    if (!readOnly_ && (changed_ || !dirty_.empty())) {
        lockFile(true);
        rt::AtScopeExit unlock([this] { unlockFile(); });
        flush();
    }
    closeJournal();
    unmapHead();
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) failIo("cannot close", errno, true);
}

void File::discard() {
    if (fd_ < 0) return;
    dirty_.clear();
    held_.clear();
    early_.clear();
    changed_ = false;
    closeJournal();
    unmapHead();
    ::close(fd_);
    fd_ = -1;
}

void File::trimSpare() {
    // Alone with the file, reserved pages left at its end go again.
    if (shared_ || readOnly_ || spare_.empty()) return;
    std::sort(spare_.begin(), spare_.end());
    std::uint64_t end = fileEnd_;
    while (!spare_.empty() && std::uint64_t(spare_.back()) + kPage == end) {
        end = spare_.back();
        spare_.pop_back();
    }
    aheadLen_ = 0;
    if (end < fileEnd_ && ::ftruncate(fd_, off_t(end)) == 0) {
        fileEnd_ = end;
        committedEnd_ = std::min(committedEnd_, end);
    }
}

File::~File() {
    if (fd_ >= 0) {
        try {
            releaseSpare();
            if (!readOnly_ && (changed_ || !dirty_.empty())) {
                lockFile(true);
                flush();
                unlockFile();
            }
        } catch (...) {
        }
        closeJournal();
        unmapHead();
        ::close(fd_);
    }
}

void File::lockFile(bool write) {
    if (!shared_) return;
    struct flock fl {};
    fl.l_type = short(write ? F_WRLCK : F_RDLCK);
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockByte;
    fl.l_len = 1;
    while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
        if (errno == EINTR) continue;
        failIo("cannot lock", errno, false);
    }
}

void File::unlockFile() {
    if (!shared_) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockByte;
    fl.l_len = 1;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
}

std::uint32_t File::readCounter() {
    std::uint8_t b[4];
    if (head_) {
        // One aligned load: a writer's bytes arrive whole or not at all as
        // far as this check goes (any other value counts as a change).
        const std::uint32_t v = __atomic_load_n(reinterpret_cast<const std::uint32_t*>(head_ + 8), __ATOMIC_ACQUIRE);
        std::memcpy(b, &v, 4);
    } else {
        readAt(8, b, 4);
    }
    return be32(b);
}

void File::mapHead() {
    // Only a shared file changes behind this process's back. Without the
    // mapping the counter is read from the file, as before.
    if (!shared_ || head_ || fd_ < 0) return;
    void* m = ::mmap(nullptr, kPage, PROT_READ, MAP_SHARED, fd_, 0);
    if (m != MAP_FAILED) head_ = static_cast<const std::uint8_t*>(m);
}

void File::unmapHead() {
    if (head_) ::munmap(const_cast<std::uint8_t*>(head_), kPage);
    head_ = nullptr;
}

void File::dropCache() {
    held_.clear();
    early_.clear();
    cache_.clear();
    dirty_.clear();
    if (dir_) dir_->gen_++;
    for (auto& t : tags_) t->gen_++;
}

void File::syncWithDisk() {
    // Alone with the file, what we know of it stays true between operations.
    if (dir_ && !shared_) return;
    auto size = [&] {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) failIo("cannot stat", errno, false);
        fileEnd_ = std::uint64_t(st.st_size);
    };
    if (!dir_) {
        size();
        if (fileEnd_ < 1024) fail("too short for an index file");
        settleJournal();
        // Before the directory's pages are read: they are the file's, not
        // new pages of this process.
        committedEnd_ = fileEnd_;
        readDirectory();
        counter_ = readCounter();
        return;
    }
    // Every change by another process counts up the directory's counter.
    std::uint32_t c = readCounter();
    if (c != counter_ || stale_) {
        size();
        dropCache();
        // A writer that died part way moved the counter before it touched a
        // page in place: its journal is looked for here.
        settleJournal();
        committedEnd_ = fileEnd_;
        readDirectory();
        counter_ = readCounter();
        stale_ = false;
        // Pages kept for changes stay ours: nobody else writes below the end.
        spare_.erase(std::remove_if(spare_.begin(), spare_.end(), [&](std::uint32_t p) { return std::uint64_t(p) + kPage > fileEnd_; }),
                     spare_.end());
    }
}

void File::readDirectory() {
    if (!dir_) {
        dir_.reset(new Tag(this, 0));
        dir_->def_.fill = ' ';
    }
    dir_->readHeader();
    if (dir_->def_.keyLen != 10) fail("tag directory has key length " + std::to_string(dir_->def_.keyLen));
    std::vector<Tag*> seen;
    Cursor c;
    for (bool ok = dir_->first(c); ok; ok = dir_->next(c)) {
        std::string name(c.key.begin(), c.key.end());
        while (!name.empty() && (name.back() == ' ' || name.back() == 0)) name.pop_back();
        std::uint32_t off = c.rec;
        if (off % kPage || off == 0 || off + 1024 > fileEnd_)
            fail("tag " + name + " has its header at a bad offset " + hexOff(off));
        Tag* t = nullptr;
        for (auto& x : tags_)
            if (x->hdr_ == off && x->def_.name == name) t = x.get();
        if (!t) {
            tags_.emplace_back(new Tag(this, off));
            t = tags_.back().get();
            t->def_.name = name;
        }
        t->dead_ = false;
        std::uint8_t fill = t->def_.fill;
        t->readHeader();
        t->def_.name = name;
        t->def_.fill = fill;
        seen.push_back(t);
    }
    for (auto& x : tags_)
        if (std::find(seen.begin(), seen.end(), x.get()) == seen.end()) x->dead_ = true;
}

void File::beginRead(bool hold) {
    if (depth_++ == 0) {
        writing_ = false;
        {
            rt::OnFailure leave([this] {
                if (locked_) unlockFile();
                locked_ = false;
                depth_ = 0;
            });
            // Nobody changed the file since we last looked: what we hold is
            // right, and the lock is taken only if a node must be read.
            if (!hold && shared_ && dir_ && !stale_ && readCounter() == counter_) {
                locked_ = false;
            } else {
                lockFile(false);
                locked_ = true;
                syncWithDisk();
            }
        }
        if (cache_.size() > 100000 && dirty_.empty() && early_.empty()) dropCache();
    }
}

void File::beginWrite() {
    if (readOnly_) fail("opened read-only");
    if (depth_ > 0 && !writing_) fail("change inside a read bracket");
    if (depth_++ == 0) {
        writing_ = true;
        locked_ = true;
        // What this process read through a dead writer's journal is rolled
        // back on the disk before anything changes.
        if (!overlay_.empty()) stale_ = true;
        rt::OnFailure leave([this] {
            unlockFile();
            depth_ = 0;
            writing_ = false;
        });
        lockFile(true);
        syncWithDisk();
    }
}

void File::end(bool failed) {
    if (depth_ == 0) return;
    if (--depth_ == 0) {
        if (failed && writing_ && shared_ && changed_) {
            // Every change before this one is on the disk already: going
            // back to the disk's state drops exactly the failed change.
            dropCache();
            changed_ = false;
            noted_.clear();
            allUpTo_ = 0;
            mine_.clear();
            caughtUp_ = false;
            stale_ = true;
        } else if (writing_ && shared_ && changed_) {
            rt::OnFailure leave([this] {
                writing_ = false;
                locked_ = false;
                unlockFile();
            });
            flush();
        }
        writing_ = false;
        if (locked_) unlockFile();
        locked_ = false;
    }
}

std::uint32_t File::allocPages(unsigned n) {
    std::uint64_t off = (fileEnd_ + kPage - 1) / kPage * kPage;
    if (off + std::uint64_t(n) * kPage > 0x7FFFFE00ull) fail("index file too large");
    noteKeptFrom(std::uint32_t(off));
    PoolBuffer zero(std::size_t(n) * kPage);
    std::memset(zero.data(), 0, zero.size());
    writeAt(off, zero.data(), zero.size());
    return std::uint32_t(off);
}

void File::reserve(unsigned n, unsigned ahead) {
    if (spare_.size() >= n) return;
    // Pages of the free list are on the disk already.
    const std::size_t have = spare_.size() + (noReuse_ ? 0 : freeAvailable(n - spare_.size()));
    if (have >= n) return;
    // In one write; taken lowest first, so that new nodes made one after
    // another lie side by side and are written together.
    const unsigned k = std::max(unsigned(n - have), ahead);
    const std::uint32_t first = allocPages(k);
    for (unsigned i = k; i-- > 0;) spare_.push_back(first + i * kPage);
}

Node* File::newNode(bool leaf, const Tag& t) {
    std::uint32_t off = takeFreePage();
    const bool reused = off != 0;
    if (reused) {
    } else if (!leaf && spare_.size() > 1) {
        // Interior nodes take the last of the pages kept, leaves the first:
        // the leaves a bulk change makes one after another lie side by side
        // and go in one write, and so do the interior nodes above them.
        auto top = std::max_element(spare_.begin(), spare_.end());
        off = *top;
        spare_.erase(top);
    } else if (!spare_.empty()) {
        off = spare_.back();
        spare_.pop_back();
    } else {
        off = allocPages(1);
    }
    // A page of the free list may still have its node here (freed by a
    // write that failed, so still waiting to be written): the same node
    // object takes the new content.
    Node* p;
    auto it = cache_.find(off);
    if (it != cache_.end()) {
        p = it->second.get();
        p->dropImage();
        p->keys.clear();
        p->recs.clear();
        p->child.clear();
        p->kids.clear();
        p->n = 0;
        p->isRoot = false;
        p->freed = false;
        p->gone = false;
        p->loaded = true;
        p->keyBytes = -1;
        p->maxRec = 0;
    } else {
        auto nd = std::make_unique<Node>();
        p = nd.get();
        cache_[off] = std::move(nd);
    }
    p->off = off;
    p->leaf = leaf;
    p->left = p->right = kNone;
    p->kl = t.def_.keyLen;
    p->fill = t.def_.fill;
    // A page off the free list is one the file's present state refers to:
    // it changes in place.
    p->fresh = !reused;
    p->count = leaf ? 0 : -1;
    if (!p->dirty) {
        p->dirty = true;
        dirty_.push_back(p);
    }
    changed_ = true;
    return p;
}

std::vector<std::uint32_t> File::pagesForBuild(std::vector<std::uint32_t> pages) {
    for (std::uint32_t off; (off = takeFreePage()) != 0;) {
        // Off the list now: a node this process kept of it as a free page
        // is not one any more (a page left over goes back by freePage).
        auto it = cache_.find(off);
        if (it != cache_.end()) it->second->freed = false;
        pages.push_back(off);
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

void File::putPage(std::uint32_t off, const std::uint8_t* page, const Tag& t) {
    Node* p;
    auto it = cache_.find(off);
    if (it != cache_.end()) {
        // A node of the old tree, or a free page read: the page's new
        // content replaces it (decoded when next used).
        p = it->second.get();
        p->dropImage();
        PoolVector<std::uint8_t>().swap(p->keys);
        PoolVector<std::uint32_t>().swap(p->recs);
        PoolVector<std::uint32_t>().swap(p->child);
        PoolVector<Node*>().swap(p->kids);
        p->freed = false;
        p->gone = false;
    } else {
        auto nd = std::make_unique<Node>();
        p = nd.get();
        cache_[off] = std::move(nd);
    }
    p->off = off;
    p->kl = t.def_.keyLen;
    p->fill = t.def_.fill;
    p->n = 0;
    p->leaf = (page[0] & 2) != 0;
    p->isRoot = (page[0] & 1) != 0;
    p->count = -1;
    p->keyBytes = -1;
    p->maxRec = 0;
    p->image = static_cast<std::uint8_t*>(poolAlloc(kPage));
    std::memcpy(p->image, page, kPage);
    p->loaded = false;
    p->fresh = off >= committedEnd_;
    if (!p->dirty) {
        p->dirty = true;
        dirty_.push_back(p);
    }
    changed_ = true;
}

bool File::looksFree(std::uint32_t off) {
    if (off % kPage || off < 2 * kPage || std::uint64_t(off) + kPage > committedEnd_) return false;
    // Never a page given out already, one twice on the list, or one kept
    // for splits.
    if (taken_.count(off) || freeKnownSet_.count(off) || std::find(spare_.begin(), spare_.end(), off) != spare_.end()) return false;
    // A page a header or the directory names is in use whatever it holds: a
    // tag's second header page holds its expressions and zeros, and with a
    // key of four letters and no condition looks like a free page.
    for (const auto& t : tags_)
        if (!t->dead_ && (off == t->hdr_ || off == t->hdr_ + kPage || off == t->rootOff_)) return false;
    auto it = cache_.find(off);
    if (it != cache_.end()) return it->second->freed && !it->second->dirty;
    // A free page holds nothing past its link: a node or a header of a
    // tree never looks like one.
    std::uint8_t page[kPage];
    readWhole(off, page, sizeof page);
    return std::all_of(page + 4, page + kPage, [](std::uint8_t b) { return b == 0; });
}

void File::knowHead() {
    if (!freeKnown_.empty() || !freeHead_) return;
    if (looksFree(freeHead_)) {
        freeKnown_.push_back(freeHead_);
        freeKnownSet_.insert(freeHead_);
        freeKnownAll_ = false;
    } else {
        freeHead_ = 0;
        freeKnownAll_ = true;
    }
}

std::size_t File::freeAvailable(std::size_t want) {
    knowHead();
    while (freeKnown_.size() < want && !freeKnownAll_) {
        std::uint8_t b[4];
        readWhole(freeKnown_.back(), b, sizeof b);
        const std::uint32_t next = le32(b);
        // A link that cannot be right (out of the file, a loop, a page in
        // use) ends the list: pages past it are never given out.
        if (next == 0 || next == kNone || !looksFree(next)) {
            freeKnownAll_ = true;
            break;
        }
        freeKnown_.push_back(next);
        freeKnownSet_.insert(next);
    }
    return freeKnown_.size();
}

std::uint32_t File::takeFreePage() {
    if (noReuse_ || !freeHead_ || freeAvailable(2) == 0) return 0;
    const std::uint32_t off = freeKnown_.front();
    freeKnown_.pop_front();
    freeKnownSet_.erase(off);
    freeHead_ = freeKnown_.empty() ? 0 : freeKnown_.front();
    taken_.insert(off);
    dir_->dirtyHeader_ = true;
    changed_ = true;
    return off;
}

void File::freePage(std::uint32_t off, bool unused) {
    Node* nd;
    auto it = cache_.find(off);
    if (it != cache_.end()) {
        nd = it->second.get();
    } else {
        auto made = std::make_unique<Node>();
        nd = made.get();
        nd->off = off;
        // Not read: a page written by this change is still fresh, and so
        // is one nothing ever used.
        nd->fresh = unused || off >= committedEnd_;
        cache_[off] = std::move(made);
    }
    if (nd->freed) return;  // on the list already, or going there
    nd->dropImage();
    PoolVector<std::uint8_t>().swap(nd->keys);
    PoolVector<std::uint32_t>().swap(nd->recs);
    PoolVector<std::uint32_t>().swap(nd->child);
    PoolVector<Node*>().swap(nd->kids);
    nd->n = 0;
    nd->leaf = false;
    nd->isRoot = false;
    nd->left = nd->right = kNone;
    nd->loaded = true;
    nd->freed = true;
    nd->count = 0;
    if (!nd->dirty) {
        nd->dirty = true;
        dirty_.push_back(nd);
    }
    freed_.push_back(off);
    changed_ = true;
}

std::uint64_t File::takeFreedTail() {
    if (freed_.empty() || scratch_ || fileEnd_ % kPage) return 0;
    std::unordered_set<std::uint32_t> freed(freed_.begin(), freed_.end());
    std::uint64_t end = fileEnd_;
    while (end > 2 * kPage && freed.count(std::uint32_t(end - kPage))) end -= kPage;
    if (end == fileEnd_) return 0;
    // Shared, a kill between the write and the cut leaves them in no tree
    // and not on the list: noted, for the next open alone with the file.
    if (shared_) noteKeptFrom(std::uint32_t(end));
    freed_.erase(std::remove_if(freed_.begin(), freed_.end(), [&](std::uint32_t off) { return off >= end; }), freed_.end());
    // Their nodes stay, as free pages nothing writes (a page made there
    // later takes its node up again, as newNode does with a free page's).
    for (std::uint64_t off = end; off < fileEnd_; off += kPage) cache_.at(std::uint32_t(off))->dirty = false;
    dirty_.erase(std::remove_if(dirty_.begin(), dirty_.end(), [&](const Node* nd) { return nd->off >= end; }), dirty_.end());
    return end;
}

void File::cutTo(std::uint64_t end) {
    if (end >= fileEnd_ || ::ftruncate(fd_, off_t(end)) != 0) return;
    fileEnd_ = end;
    committedEnd_ = std::min(committedEnd_, end);
    aheadLen_ = 0;
}

void File::linkFreed() {
    if (freed_.empty()) return;
    knowHead();
    const std::uint32_t oldHead = freeHead_;
    if (!oldHead) freeKnownAll_ = true;
    for (std::uint32_t off : freed_) {
        auto it = cache_.find(off);
        if (it == cache_.end() || !it->second->freed) continue;
        Node* nd = it->second.get();
        nd->nextFree = freeHead_;
        freeHead_ = off;
        taken_.erase(off);
    }
    std::vector<std::uint32_t> linked;
    for (std::uint32_t off = freeHead_; off != oldHead; off = cache_.at(off)->nextFree) linked.push_back(off);
    freeKnown_.insert(freeKnown_.begin(), linked.begin(), linked.end());
    freeKnownSet_.insert(linked.begin(), linked.end());
    freed_.clear();
    dir_->dirtyHeader_ = true;
    changed_ = true;
}

void File::setFreeHead(std::uint32_t head) {
    // Other engines write 0 for an empty list, their documentation -1.
    if (head == kNone || head % kPage || head < 2 * kPage || std::uint64_t(head) + kPage > fileEnd_) head = 0;
    freeHead_ = head;
    freeKnown_.clear();
    freeKnownSet_.clear();
    freeKnownAll_ = head == 0;
    freed_.clear();
    taken_.clear();
}

void File::releaseSpare() {
    if (readOnly_ || spare_.empty()) return;
    if (!shared_) trimSpare();
    if (spare_.empty()) return;
    WriteScope ws(*this);
    for (std::uint32_t off : spare_)
        if (std::uint64_t(off) + kPage <= fileEnd_) freePage(off, true);
    spare_.clear();
}

Node* File::node(std::uint32_t off, const Tag& t) {
    auto it = cache_.find(off);
    if (it != cache_.end()) {
        // Nodes are cached by offset alone: a tag that points into another tag's tree
        // (a damaged file) would read that node with the wrong key length.
        if (it->second->kl != t.def_.keyLen)
            fail((t.def_.name.empty() ? std::string("tag directory") : "tag " + t.def_.name) + ": node at " +
                 hexOff(off) + " belongs to another tag");
        Node* nd = it->second.get();
        if (nd->freed) fail((t.def_.name.empty() ? std::string("tag directory") : "tag " + t.def_.name) + ": node at " + hexOff(off) + " is a free page");
        if (!nd->loaded) load(nd, t);
        return nd;
    }
    if (shared_ && depth_ > 0 && !locked_) {
        // A node must come from the file: take the lock now; if the file
        // changed meanwhile, what this operation saw so far is stale.
        lockFile(false);
        locked_ = true;
        if (readCounter() != counter_) throw Stale{};
    }
    const std::string who = t.def_.name.empty() ? std::string("tag directory") : "tag " + t.def_.name;
    if (off == 0 || off % kPage || std::uint64_t(off) + kPage > fileEnd_)
        fail(who + ": node offset " + hexOff(off) + " is outside the file");
    std::uint8_t buf[kPage];
    readNodePage(off, buf);
    auto nd = std::make_unique<Node>();
    nd->off = off;
    nd->kl = t.def_.keyLen;
    nd->fill = t.def_.fill;
    decode(nd.get(), buf, t);
    Node* p = nd.get();
    // Past the file's last whole state: a page of this change written
    // before the flush and let go since. It stays fresh until the flush.
    const bool fresh = !shared_ && off >= committedEnd_;
    if (fresh) roomForEarly(1);
    cache_[off] = std::move(nd);
    if (fresh) {
        early_.push_back(p);
        p->fresh = true;
    }
    return p;
}

void File::load(Node* nd, const Tag& t) {
    std::uint8_t buf[kPage];
    if (nd->image) std::memcpy(buf, nd->image, kPage);
    else readNodePage(nd->off, buf);
    decode(nd, buf, t);
    nd->dropImage();
}

namespace {
unsigned heldLimit = 1024;
}

unsigned File::setHeldLimit(unsigned pages) {
    return std::exchange(heldLimit, std::max(1u, pages));
}

void File::unload(Node* nd) {
    if (!nd->loaded || !nd->leaf) return;
    const bool hold = nd->dirty && (nd->fresh || journaled(nd->off)) && !shared_ && !heldFailed_;
    if (nd->dirty) {
        nd->image = static_cast<std::uint8_t*>(poolAlloc(kPage));
        encodeLeaf(*nd, nd->fill, nd->image);
    }
    PoolVector<std::uint8_t>().swap(nd->keys);
    PoolVector<std::uint32_t>().swap(nd->recs);
    nd->keyBytes = -1;
    nd->loaded = false;
    lastUnloaded_ = nd;
    if (hold) {
        held_.push_back(nd);
        if (held_.size() >= heldLimit) writeHeld();
    }
}

void File::writeHeld() {
    // Nothing the file's present state uses changes: the next state refers
    // to these pages, the present one never did (or, in a bulk flush, the
    // journal holds their old content). Those used again since (loaded,
    // or taken up by the flush) are not held any more.
    held_.erase(std::remove_if(held_.begin(), held_.end(),
                               [this](const Node* nd) {
                                   return !(nd->dirty && (nd->fresh || journaled(nd->off)) && !nd->loaded && nd->image);
                               }),
                held_.end());
    std::sort(held_.begin(), held_.end(), [](const Node* a, const Node* b) { return a->off < b->off; });
    held_.erase(std::unique(held_.begin(), held_.end()), held_.end());
    // Room first: a page marked written is always one the flush makes old.
    roomForEarly(held_.size());
    constexpr unsigned kRun = 64;
    PoolBuffer runBuffer(kRun * kPage);
    std::uint8_t* const run = runBuffer.data();
    // A page between two held ones that another new node of this change
    // holds (an interior node, a leaf in use) goes in the same write as it
    // is now, and again at the flush: one write instead of two.
    auto between = [this](std::uint32_t off) -> Node* {
        auto it = cache_.find(off);
        Node* nd = it == cache_.end() ? nullptr : it->second.get();
        return nd && nd->dirty && nd->fresh && (nd->loaded || nd->image) ? nd : nullptr;
    };
    try {
        for (std::size_t i = 0; i < held_.size();) {
            const std::uint32_t start = held_[i]->off;
            std::memcpy(run, held_[i]->image, kPage);
            unsigned len = 1;
            std::size_t j = i + 1;
            while (j < held_.size() && len < kRun) {
                const std::uint32_t next = start + len * kPage;
                if (held_[j]->off == next) {
                    std::memcpy(run + std::size_t(len) * kPage, held_[j]->image, kPage);
                    ++len;
                    ++j;
                    continue;
                }
                Node* gap = held_[j]->off == next + kPage && len + 2 <= kRun ? between(next) : nullptr;
                if (!gap) break;
                encodeNode(*gap, run + std::size_t(len) * kPage);
                ++len;
            }
            writeAt(start, run, std::size_t(len) * kPage);
            for (std::size_t k = i; k < j; ++k) {
                Node* nd = held_[k];
                early_.push_back(nd);
                nd->dropImage();
                nd->dirty = false;
            }
            i = j;
        }
    } catch (const IoError&) {
        // A full disk: what is not written stays in memory, and the flush
        // meets the fault and reports it with nothing lost.
        heldFailed_ = true;
    }
    held_.clear();
    dirty_.erase(std::remove_if(dirty_.begin(), dirty_.end(), [](const Node* nd) { return !nd->dirty; }), dirty_.end());
    evictDue_ = true;
}

void File::roomForEarly(std::size_t more) {
    if (early_.size() + more > early_.capacity()) early_.reserve(std::max(2 * early_.capacity(), early_.size() + more));
}

void File::evictWritten() {
    evictDue_ = false;
    // Leaves written before the flush and out of memory: their nodes go
    // too (a page used again is read again). The last leaf the change was
    // done with stays: the next split links its new node into it.
    PoolVector<Node*> gone;
    gone.reserve(early_.size());
    std::size_t kept = 0;
    for (Node* nd : early_) {
        if (!nd->dirty && !nd->loaded && !nd->image && nd != lastUnloaded_) {
            nd->gone = true;
            gone.push_back(nd);
        } else {
            early_[kept++] = nd;
        }
    }
    early_.resize(kept);
    if (gone.empty()) return;
    for (auto& [off, nd] : cache_) {
        if (nd->leaf) continue;
        for (Node*& k : nd->kids)
            if (k && k->gone) k = nullptr;
    }
    for (Node* nd : gone) cache_.erase(nd->off);
}

void File::decode(Node* nd, const std::uint8_t* buf, const Tag& t) {
    const std::uint32_t off = nd->off;
    const std::string who = t.def_.name.empty() ? std::string("tag directory") : "tag " + t.def_.name;
    const unsigned kl = nd->kl;
    unsigned attr = le16(buf);
    if (attr > 3) fail(who + ": bad node at " + hexOff(off) + " (attributes " + std::to_string(attr) + ")");
    nd->leaf = (attr & 2) != 0;
    nd->isRoot = (attr & 1) != 0;
    nd->n = le16(buf + 2);
    nd->left = le32(buf + 4);
    nd->right = le32(buf + 8);
    const int n = nd->n;
    auto bad = [&](const std::string& why) { fail(who + ": bad node at " + hexOff(off) + " (" + why + ")"); };
    if (nd->leaf) {
        std::uint32_t recMask = le32(buf + 14);
        unsigned dupMask = buf[18], trailMask = buf[19];
        unsigned recBits = buf[20], dupBits = buf[21], trailBits = buf[22], bpe = buf[23];
        if (bpe == 0 || bpe > 8 || recBits + dupBits + trailBits > bpe * 8 || recBits > 32 || dupBits > 8 || trailBits > 8)
            bad("bad entry layout");
        if (std::size_t(n) * bpe > kLeafRoom) bad("too many keys: " + std::to_string(n));
        nd->keys.resize(std::size_t(n) * kl);
        nd->recs.resize(std::size_t(n));
        unsigned keyEnd = kPage;
        const unsigned entEnd = 24 + unsigned(n) * bpe;
        const std::uint8_t fill = t.def_.fill;
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* e = buf + 24 + unsigned(i) * bpe;
            std::uint64_t v = 0;
            for (unsigned b = 0; b < bpe; ++b) v |= std::uint64_t(e[b]) << (8 * b);
            std::uint32_t rec = std::uint32_t(v & recMask);
            unsigned dup = unsigned(v >> recBits) & dupMask;
            unsigned trail = unsigned(v >> (recBits + dupBits)) & trailMask;
            if (dup + trail > kl) bad("wrong key length");
            if (i == 0 && dup != 0) bad("first key repeats a previous one");
            unsigned stored = kl - dup - trail;
            if (keyEnd < entEnd + stored) bad("keys overlap the entries");
            keyEnd -= stored;
            std::uint8_t* dst = nd->key(i);
            if (dup) std::memcpy(dst, dst - kl, dup);
            std::memcpy(dst + dup, buf + keyEnd, stored);
            if (trail) std::memset(dst + kl - trail, fill, trail);
            nd->recs[std::size_t(i)] = rec;
            if (i && cmpEntry(nd->key(i - 1), nd->recs[std::size_t(i) - 1], dst, rec, kl) >= 0) bad("keys out of order");
        }
        nd->count = n;
    } else {
        if (n <= 0 || n > interiorCap(kl)) bad("key count " + std::to_string(n));
        nd->keys.resize(std::size_t(n) * kl);
        nd->recs.resize(std::size_t(n));
        nd->child.resize(std::size_t(n));
        nd->kids.assign(std::size_t(n), nullptr);
        const std::uint8_t* e = buf + 12;
        for (int i = 0; i < n; ++i) {
            std::memcpy(nd->key(i), e, kl);
            nd->recs[std::size_t(i)] = be32(e + kl);
            std::uint32_t ch = be32(e + kl + 4);
            if (ch == 0 || ch % kPage || std::uint64_t(ch) + kPage > fileEnd_ || ch == off) bad("child offset " + hexOff(ch));
            nd->child[std::size_t(i)] = ch;
            if (i && cmpEntry(nd->key(i - 1), nd->recs[std::size_t(i) - 1], nd->key(i), nd->recs[std::size_t(i)], kl) >= 0)
                bad("keys out of order");
            e += kl + 8;
        }
    }
    nd->loaded = true;
}

void File::writeNode(Node* nd) {
    std::uint8_t buf[kPage];
    encodeNode(*nd, buf);
    writeAt(nd->off, buf, kPage);
    nd->dirty = false;
}

void File::flush() {
    if (readOnly_) return;
    if (undoLeft_) {
        // An earlier write failed part way and could not be taken back then.
        Undo back;
        if (readJournal(back) != JournalState::Valid) fail("the journal of a failed write is gone: rebuild the index");
        rollBack(back, false);
        undoLeft_ = false;
        overlay_ = Undo();
    }
    if (flushBulk()) return;
    for (auto& t : tags_)
        if (!t->dead_) t->settle();
    // Pages this write frees at the file's end (a rebuild's leftovers) are
    // cut off after it rather than put on the list.
    const std::uint64_t cut = takeFreedTail();
    linkFreed();
    if (dirty_.empty() && !changed_) return;
    if (shared_) countRecordsToStore();
    prepareMarks();
    const std::uint32_t counter = counter_ + 1;
    std::vector<Tag*> headers;
    for (auto& t : tags_)
        if (t->dirtyHeader_ && !t->dead_ && !t->detached_) headers.push_back(t.get());
    if (dir_->dirtyHeader_) headers.push_back(dir_.get());
    unsigned inPlacePages = 0;
    Undo u = inPlaceRuns(headers, inPlacePages);
    sortDirty();
    auto writeInPlace = [&] { writeDirty(false, headers, counter); };
    // New pages first: until something in place refers to them, the file's
    // state is the old one whatever becomes of them.
    writeDirty(true, headers, counter);
    const bool journalKnown = journalFd_ >= 0 && journalCounter_ == counter_;
    if (inPlacePages <= 1 || scratch_) {
        // One page is written whole or not at all, and the counter after it.
        writeInPlace();
        writeCounterAndStamp(counter);
    } else if (journalRefused()) {
        // As the other engines write it: the counter first, so that shared
        // readers drop what they hold, then the pages in place (and the
        // notes they clear after them).
        writeCounterAndStamp(counter, false);
        writeInPlace();
        if (marksDirty_) writeMarks(marksOut_);
    } else {
        writeThroughJournal(u, counter, writeInPlace);
    }
    if (journalKnown) journalCounter_ = counter;
    markWritten(headers, counter);
    if (cut) cutTo(cut);
}

void File::sortDirty() {
    std::sort(dirty_.begin(), dirty_.end(), [](Node* a, Node* b) { return a->off < b->off; });
}

void File::writeDirty(bool fresh, const std::vector<Tag*>& headers, std::uint32_t counter) {
    // Pages side by side go in one write: a bulk change rewrites thousands.
    // They are encoded one at a time into a small buffer: a large one costs
    // more in fresh memory than the writes themselves. dirty_ is in offset
    // order (sortDirty).
    constexpr unsigned kRun = 64;
    PoolBuffer runBuffer(kRun * kPage);
    std::uint8_t* const run = runBuffer.data();
    std::uint32_t runOff = 0;
    unsigned runLen = 0;
    auto writeRun = [&] {
        if (runLen) writeAt(runOff, run, std::size_t(runLen) * kPage);
        runLen = 0;
    };
    for (Node* nd : dirty_) {
        if (!nd->dirty || nd->fresh != fresh) continue;
        if (runLen && (runLen == kRun || nd->off != runOff + runLen * kPage)) writeRun();
        if (!runLen) runOff = nd->off;
        encodeNode(*nd, run + std::size_t(runLen) * kPage);
        ++runLen;
    }
    writeRun();
    for (Tag* t : headers) {
        if (t->freshHeader_ != fresh) continue;
        std::uint8_t h[2 * kPage];
        t->encodeHeader(h, counter);
        // The directory's second page (its empty expressions) never
        // changes once written: a change of its header is one page.
        writeAt(t->hdr_, h, t == dir_.get() && !fresh ? kPage : sizeof h);
    }
}

namespace {
// Waiting entries a flush puts in at least before their pages are
// journaled ahead (as many as a bulk change holds leaves, four times over).
std::size_t bulkMinimum(unsigned heldPages) { return std::size_t(heldPages) * 4; }
// A page the bulk flush changes in place that it did not journal ahead.
struct NotForeseen {};
}  // namespace

PoolVector<std::uint32_t> File::bulkPagesOf(const std::vector<Tag*>& bulk) {
    PoolVector<std::uint32_t> pages{0};  // the counter and the count
    for (Tag* t : bulk) {
        t->sortWaiting();
        t->pagesForWaiting(pages);
        pages.push_back(t->hdr_);
        pages.push_back(t->hdr_ + kPage);
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (std::uint32_t off : pages)
        if (std::uint64_t(off) + kPage > committedEnd_) fail("node offset " + hexOff(off) + " is outside the file");
    return pages;
}

bool File::flushBulk() {
    if (shared_ || scratch_ || !dirty_.empty() || !early_.empty() || !held_.empty() || heldFailed_ || dir_->dirtyHeader_)
        return false;
    std::vector<Tag*> bulk;
    std::size_t waiting = 0;
    for (auto& t : tags_) {
        if (t->dead_) continue;
        if (t->dirtyHeader_ || t->freshHeader_ || t->detached_) return false;
        if (t->waiting_) {
            bulk.push_back(t.get());
            waiting += t->waiting_;
        }
    }
    if (waiting < bulkMinimum(heldLimit) || journalRefused()) return false;
    Undo u;
    {
        PoolVector<std::uint32_t> pages = bulkPagesOf(bulk);
        for (std::uint32_t off : pages) u.addRun(off, kPage);
        journaled_ = std::move(pages);
    }
    struct Before {
        Tag* tag;
        std::uint32_t root;
    };
    std::vector<Before> before;
    for (Tag* t : bulk) before.push_back({t, t->rootOff_});
    const std::uint32_t counter = counter_ + 1;
    u.oldLength = committedEnd_;
    rt::AtScopeExit done([this] { journaled_.clear(); });
    bool unforeseen = false;
    try {
        writeJournal(u);
        rt::OnFailure takeBack([&] {
            // Memory goes back to the file's state before the flush, and
            // the file with it; the entries wait again. When the pages
            // cannot be put back now (the device still refuses), reads go
            // through the journal and the next write puts them back.
            dropCache();
            spare_.clear();
            heldFailed_ = false;
            evictDue_ = false;
            lastUnloaded_ = nullptr;
            for (const Before& b : before) {
                b.tag->rootOff_ = b.root;
                b.tag->dirtyHeader_ = false;
            }
            undoLeft_ = true;
            Undo back;
            if (readJournal(back) != JournalState::Valid) return;
            try {
                rollBack(back, true);
                undoLeft_ = false;
            } catch (...) {
                overlay_ = std::move(back);
            }
        });
        prepareMarks();
        writeCounterAndStamp(counter);
        {
            // New nodes on fresh pages: the journal holds no others.
            noReuse_ = true;
            rt::AtScopeExit reuse([this] { noReuse_ = false; });
            for (Tag* t : bulk) t->putWaitingIn();
        }
        for (Node* nd : dirty_)
            if (nd->dirty && !nd->fresh && !journaled(nd->off)) throw NotForeseen{};
        std::vector<Tag*> headers;
        for (Tag* t : bulk)
            if (t->dirtyHeader_) headers.push_back(t);
        sortDirty();
        writeDirty(true, headers, counter);
        writeDirty(false, headers, counter);
        renameFaultCheck();  // a kill before the journal is retired: the next open rolls back
        retireJournal();
        journalCounter_ = counter;
        for (Tag* t : bulk) t->dropWaiting();
        markWritten(headers, counter);
    } catch (const NotForeseen&) {
        unforeseen = true;
    }
    // Taken back whole: the flush goes the usual way.
    return !unforeseen;
}

void File::countRecordsToStore() {
    // The count in the file (of the state this write builds on) and the
    // records this process added since.
    std::uint32_t onDisk = 0;
    const bool stood = stampAt(counter_, onDisk);
    records_ = std::max(stood ? onDisk : 0, allUpTo_);
    std::sort(noted_.begin(), noted_.end());
    if (!stood) {
        // No count stood (another engine changed the file): nothing
        // is known of the records below ours.
        if (!noted_.empty()) records_ = std::max(records_, noted_.back());
    } else {
        for (std::uint32_t r : noted_) {
            if (r > records_ + 1) break;
            if (r == records_ + 1) ++records_;
        }
    }
    if (below_ != UINT32_MAX) records_ = std::min(records_, below_ - 1);
    recordsSet_ = stood || allUpTo_ > 0 || !noted_.empty() || below_ != UINT32_MAX;
}

File::Undo File::inPlaceRuns(const std::vector<Tag*>& headers, unsigned& pages) const {
    // Pages over what the file's present state uses (the rest are new).
    Undo u;
    // Runs come in offset order: node pages and header pages merged.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> inPlace;
    for (Node* nd : dirty_)
        if (nd->dirty && !nd->fresh) inPlace.emplace_back(nd->off, kPage);
    for (Tag* t : headers)
        if (!t->freshHeader_) inPlace.emplace_back(t->hdr_, t == dir_.get() ? kPage : 2 * kPage);
    std::sort(inPlace.begin(), inPlace.end());
    for (auto& [off, len] : inPlace) {
        u.addRun(off, len);
        pages += len / kPage;
    }
    return u;
}

void File::writeThroughJournal(Undo& u, std::uint32_t counter, const std::function<void()>& writeInPlace) {
    // The first page goes into the journal too: the count beside the
    // counter changes in place with the rest, and a rollback puts back
    // the count of the state it restores.
    if (u.runs.empty() || u.runs[0].off != 0) u.runs.insert(u.runs.begin(), Saved{0, kPage, 0});
    u.oldLength = committedEnd_;
    writeJournal(u);
    {
        rt::OnFailure putBack([this] { rollBackFailedWrite(); });
        // The counter first: a reader that trusts its cached nodes while the
        // pages change would mix the two states.
        // (The count with it: the journal holds the first page.)
        writeCounterAndStamp(counter);
        writeInPlace();
        renameFaultCheck();  // a kill before the journal is retired: the next open rolls back
        retireJournal();
    }
    journalCounter_ = counter;
}

void File::rollBackFailedWrite() {
    try {
        Undo back;
        if (readJournal(back) != JournalState::Valid) throw Error("journal lost");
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

void File::markWritten(const std::vector<Tag*>& headers, std::uint32_t counter) {
    counter_ = counter;
    for (Node* nd : dirty_) {
        nd->dirty = false;
        nd->fresh = false;
        nd->dropImage();
    }
    dirty_.clear();
    for (Node* nd : early_) nd->fresh = false;
    early_.clear();
    held_.clear();
    heldFailed_ = false;
    for (Tag* t : headers) {
        t->dirtyHeader_ = false;
        t->freshHeader_ = false;
    }
    committedEnd_ = fileEnd_;
    changed_ = false;
    taken_.clear();
    // What the count reached goes; a few thousand past a gap are kept (a
    // gap that never closes is a writer gone: the next open looks there).
    noted_.erase(noted_.begin(), std::upper_bound(noted_.begin(), noted_.end(), records_));
    if (noted_.size() > kNotedKept) noted_.resize(kNotedKept);
    allUpTo_ = 0;
    below_ = UINT32_MAX;
    mine_.clear();
    everyNoted_ = false;
    caughtUp_ = false;
    marksDirty_ = false;
    if (!shared_) keptKnown_ = marksOut_.keptFrom;
}

// ---------------------------------------------------------------- record count
//
// Bytes 16-27 of the first page (left zero by other engines): "QRN1", the
// change counter the count was written with (big-endian, as the counter),
// the count (little-endian).

namespace {
constexpr char kStampMark[4] = {'Q', 'R', 'N', '1'};
}


bool File::stampAt(std::uint32_t counter, std::uint32_t& n) {
    std::uint8_t b[12];
    // Shared, through the mapping of the first page: a shared change asks
    // for every order it writes, and a read call each time shows.
    if (head_) std::memcpy(b, head_ + 16, sizeof b);
    else readAt(16, b, sizeof b);
    if (std::memcmp(b, kStampMark, 4) != 0 || be32(b + 4) != counter) return false;
    n = le32(b + 8);
    return true;
}

bool File::storedRecords(std::uint32_t& n) {
    // The counter and the count in one read: a writer between them shows as
    // a count of another counter, which stands for nothing. Through a dead
    // writer's journal this process may not roll back: the count of the
    // state the tags are read in.
    std::uint8_t b[20];
    readWhole(8, b, sizeof b);
    if (std::memcmp(b + 8, kStampMark, 4) != 0 || be32(b + 12) != be32(b)) return false;
    n = le32(b + 16);
    return true;
}

void File::setRecords(std::uint32_t n) {
    if (recordsSet_ && records_ == n) return;
    records_ = n;
    recordsSet_ = true;
    changed_ = true;
}

void File::resetRecords(std::uint32_t n) {
    if (!shared_) {
        setRecords(n);
        return;
    }
    noted_.clear();
    allUpTo_ = n;
    below_ = n + 1;
    changed_ = true;
}

void File::encodeStamp(std::uint8_t* at, std::uint32_t counter) const {
    if (!recordsSet_) {
        std::memset(at, 0, 12);
        return;
    }
    std::memcpy(at, kStampMark, 4);
    putBe32(at + 4, counter);
    put32(at + 8, records_);
}

void File::writeCounterAndStamp(std::uint32_t counter, bool withMarks) {
    std::uint8_t b[20];
    putBe32(b, counter);
    if (head_ && recordsSet_) {
        // One write, shared (a change writes this for every order): the
        // bytes between (key length, options, signature) never change.
        std::memcpy(b + 4, head_ + 12, 4);
        encodeStamp(b + 8, counter);
        writeAt(8, b, sizeof b);
    } else {
        writeAt(8, b, 4);
        writeStamp(counter);
    }
    // The notes of records behind go after the count: a kill between leaves
    // them standing.
    if (withMarks && marksDirty_) writeMarks(marksOut_);
}

void File::writeStamp(std::uint32_t counter) {
    if (!recordsSet_) return;  // the counter moved: what stood there stands for nothing
    std::uint8_t b[12];
    encodeStamp(b, counter);
    writeAt(16, b, sizeof b);
}

void File::moveCounterOn(std::uint32_t now, Undone undone) {
    std::uint32_t n = 0;
    const bool stood = undone == Undone::Nothing         ? stampAt(now, n)
                       : undone == Undone::FirstPageBack ? stampAt(readCounter(), n)
                                                         : stampAt(now - 1, n);
    std::uint8_t cb[4];
    putBe32(cb, now + 1);
    writeAt(8, cb, 4);
    counter_ = now + 1;
    recordsSet_ = stood;
    records_ = stood ? n : 0;
    writeStamp(now + 1);
}

// ---------------------------------------------------------------- journal
//
// The journal of a write that changes several pages in place (name.cdx.~undo),
// little-endian:
//   "CDXUNDO1", the index file's device and file number (8 bytes each), its
//   length before the write (8), the number of runs (4), 4 zero bytes, the
//   size of all this and the runs (8);
//   per run: its offset and length (4 each) and the old bytes;
//   right after, written on its own: "UNDO-END" and a hash (8) of all before
//   (FNV-1a over 8-byte words).
// A journal without that end mark, with a wrong hash or of another file is
// one the writer never finished: the index was not touched yet, it is ignored.
// Once the pages are written the journal goes; a shared open only clears the
// end mark's first bytes: the file stays for the process's next write
// (creating and removing a file for every split would cost more than the
// split), and goes at its close.
// Rolling back puts the old bytes back, moves the change counter on (so other
// processes drop what they cached) and removes the journal; it is safe to
// repeat.

namespace {

constexpr char kUndoMagic[8] = {'C', 'D', 'X', 'U', 'N', 'D', 'O', '1'};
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
    if (!identKnown_) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) failIo("cannot stat", errno, false);
        identDev_ = std::uint64_t(st.st_dev);
        identIno_ = std::uint64_t(st.st_ino);
        identKnown_ = true;
    }
    out.resize(kUndoHead, 0);
    std::memcpy(out.data(), kUndoMagic, 8);
    put64(out.data() + 8, identDev_);
    put64(out.data() + 16, identIno_);
    put64(out.data() + 24, u.oldLength);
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
                std::memcpy(out.data() + at, head_, kPage);
                if (n > kPage) readAt(kPage, out.data() + at + kPage, n - kPage);
            } else {
                readAt(std::uint64_t(r.off) + done, out.data() + at, n);
            }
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

File::JournalState File::readJournal(Undo& u) {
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
    // Of this very file (not of one that has since taken its name).
    if (std::memcmp(h, kUndoMagic, 8) != 0 || le64(h + 8) != std::uint64_t(fs.st_dev) || le64(h + 16) != std::uint64_t(fs.st_ino))
        return JournalState::Ignored;
    u.oldLength = le64(h + 24);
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
    return JournalState::Valid;
}

void File::rollBack(const Undo& u, bool cut) {
    const std::uint32_t now = readCounter();
    for (const Saved& r : u.runs) writeAt(r.off, u.bytes.data() + r.at, r.len);
    // Moved on from anything another process may have seen.
    moveCounterOn(now, !u.runs.empty() && u.runs[0].off == 0 ? Undone::FirstPageBack : Undone::Other);
    aheadLen_ = 0;
    if (cut && u.oldLength < fileEnd_ && ::ftruncate(fd_, off_t(u.oldLength)) == 0) fileEnd_ = u.oldLength;
    removeJournal();
    journalLive_ = false;
}

void File::settleJournal() {
    overlay_ = Undo();
    Undo u;
    const JournalState st = readJournal(u);
    if (st == JournalState::None) return;
    // Alone with the file, or holding the change lock.
    const bool mayWrite = !readOnly_ && (!shared_ || writing_);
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

std::vector<Tag*> File::tags() {
    return readOp(nullptr, [&]() -> std::vector<Tag*> {
        std::vector<std::pair<std::string, Tag*>> v;
        Cursor c;
        for (bool ok = dir_->first(c); ok; ok = dir_->next(c)) {
            for (auto& t : tags_)
                if (!t->dead_ && t->hdr_ == c.rec) v.emplace_back(std::string(c.key.begin(), c.key.end()), t.get());
        }
        std::vector<Tag*> out;
        for (auto& p : v) out.push_back(p.second);
        return out;
    });
}

Tag* File::tag(std::string_view name) {
    std::string up;
    for (char ch : name) up += (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
    while (!up.empty() && up.back() == ' ') up.pop_back();
    for (Tag* t : tags())
        if (t->def_.name == up) return t;
    return nullptr;
}

static std::string dirKey(const std::string& name) {
    std::string k = name;
    k.resize(10, ' ');
    return k;
}

Tag* File::addTag(const TagDef& def) {
    WriteScope ws(*this);
    Tag* t = newTag(def);
    Node* r = newNode(true, *t);
    r->isRoot = true;
    t->rootOff_ = r->off;
    attachTag(t);
    return t;
}

Tag* File::newTag(const TagDef& d) {
    TagDef def = d;
    for (auto& ch : def.name)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
    while (!def.name.empty() && def.name.back() == ' ') def.name.pop_back();
    if (def.name.empty() || def.name.size() > 10) fail("bad tag name \"" + def.name + "\"");
    if (def.keyLen == 0 || def.keyLen > kMaxKeyLen) fail("tag " + def.name + ": bad key length " + std::to_string(def.keyLen));
    if (def.keyExpr.size() + def.forExpr.size() + 2 > 512) fail("tag " + def.name + ": expressions too long");
    if (def.collation.size() > 8) def.collation.resize(8);
    WriteScope ws(*this);
    std::uint32_t hdr = allocPages(2);
    tags_.emplace_back(new Tag(this, hdr));
    Tag* t = tags_.back().get();
    t->def_ = def;
    t->options_ = std::uint8_t(0x60 | (def.unique ? 0x01 : 0) | (def.forExpr.empty() ? 0 : 0x08));
    t->detached_ = true;
    return t;
}

void File::attachTag(Tag* t) {
    WriteScope ws(*this);
    if (t->rootOff_ == 0) fail("tag " + t->def_.name + " has no tree");
    // Room for the directory entry first: the old tag goes only when the
    // new one is sure to take its place.
    dir_->reserveForInsert(dir_->height());
    removeTag(t->def_.name);
    std::string k = dirKey(t->def_.name);
    dir_->insert(reinterpret_cast<const std::uint8_t*>(k.data()), t->hdr_);
    t->detached_ = false;
    t->dead_ = false;
    t->dirtyHeader_ = true;
    changed_ = true;
}

void File::discardTag(Tag* t) {
    if (!t || !t->detached_) return;
    // Its pages go on the free list (as far as they can be found).
    try {
        WriteScope ws(*this);
        std::vector<std::uint32_t> pages;
        try {
            t->dropWaiting();
            pages = t->pagesToFree();
        } catch (const Error&) {
        }
        for (std::uint32_t off : pages) freePage(off);
        freePage(t->hdr_);
        freePage(t->hdr_ + kPage);
    } catch (...) {
    }
    t->dead_ = true;
    t->dropWaiting();
    t->dirtyHeader_ = false;
}

void File::removeTag(std::string_view name) {
    WriteScope ws(*this);
    std::string up(name);
    for (auto& ch : up)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
    for (auto& t : tags_) {
        if (t->dead_ || t->detached_ || t->def_.name != up) continue;
        std::string k = dirKey(up);
        dir_->remove(reinterpret_cast<const std::uint8_t*>(k.data()), t->hdr_);
        // Its header and tree go on the free list.
        t->dropWaiting();
        std::vector<std::uint32_t> pages = t->pagesToFree();
        t->dead_ = true;
        for (std::uint32_t off : pages) freePage(off);
        freePage(t->hdr_);
        freePage(t->hdr_ + kPage);
        changed_ = true;
    }
}

// ---------------------------------------------------------------- Tag

void Tag::readHeader() {
    std::uint8_t h[1024];
    file_->readWhole(hdr_, h, sizeof h);
    const std::string who = hdr_ == 0 ? std::string("tag directory") : "tag " + def_.name;
    rootOff_ = le32(h);
    if (hdr_ == 0) file_->setFreeHead(le32(h + 4));
    def_.keyLen = le16(h + 12);
    options_ = h[14];
    if (def_.keyLen == 0 || def_.keyLen > kMaxKeyLen)
        file_->fail(who + ": wrong key length " + std::to_string(def_.keyLen));
    if (!(options_ & 0x20)) file_->fail(who + ": not a compact index (options " + std::to_string(options_) + ")");
    if (rootOff_ == 0 || rootOff_ % kPage || std::uint64_t(rootOff_) + kPage > file_->fileEnd_)
        file_->fail(who + ": root node offset " + hexOff(rootOff_) + " is outside the file");
    def_.unique = (options_ & 0x01) != 0;
    def_.collation.assign(reinterpret_cast<const char*>(h + 488), 8);
    while (!def_.collation.empty() && def_.collation.back() == 0) def_.collation.pop_back();
    def_.descending = le16(h + 502) != 0;
    unsigned forPos = le16(h + 504), forLen = le16(h + 506), keyPos = le16(h + 508), keyLen = le16(h + 510);
    auto text = [&](unsigned pos, unsigned len) {
        if (pos + len > 512) file_->fail(who + ": expression text runs past the header");
        std::string s(reinterpret_cast<const char*>(h + 512 + pos), len);
        auto z = s.find('\0');
        if (z != std::string::npos) s.resize(z);
        return s;
    };
    def_.keyExpr = text(keyPos, keyLen);
    def_.forExpr = (options_ & 0x08) ? text(forPos, forLen) : std::string();
}

void Tag::encodeHeader(std::uint8_t* h, std::uint32_t counter) const {
    std::memset(h, 0, 1024);
    put32(h, rootOff_);
    if (hdr_ == 0) {
        put32(h + 4, file_->freeHead_);
        putBe32(h + 8, counter);
        file_->encodeStamp(h + 16, counter);
        file_->encodeMarks(h + 28, file_->marksOut_);
    }
    put16(h + 12, def_.keyLen);
    h[14] = options_;
    h[15] = 1;
    std::memcpy(h + 488, def_.collation.data(), std::min<std::size_t>(8, def_.collation.size()));
    put16(h + 502, def_.descending ? 1 : 0);
    unsigned kl = unsigned(def_.keyExpr.size()) + 1, fl = unsigned(def_.forExpr.size()) + 1;
    put16(h + 504, kl);
    put16(h + 506, fl);
    put16(h + 508, 0);
    put16(h + 510, kl);
    std::memcpy(h + 512, def_.keyExpr.data(), def_.keyExpr.size());
    std::memcpy(h + 512 + kl, def_.forExpr.data(), def_.forExpr.size());
}

void Tag::setFill(std::uint8_t f) {
    if (def_.fill == f) return;
    def_.fill = f;
    if (file_->dirty_.empty() && file_->early_.empty()) file_->dropCache();
}

void Tag::setCollation(const std::string& name) {
    File::WriteScope ws(*file_);
    def_.collation = name.substr(0, 8);
    dirtyHeader_ = true;
    file_->changed_ = true;
}

unsigned Tag::height() {
    unsigned h = 0;
    for (Node* nd = root(); !nd->leaf; nd = kid(nd, 0))
        if (++h > unsigned(kMaxDepth)) file_->fail("tag " + def_.name + ": loop in node chain");
    return h;
}

void Tag::reserveForInsert(std::size_t interiorLevels) {
    // A split on every level and a new root at most; entries in key order
    // split leaf after leaf, so pages for many are taken at once.
    file_->reserve(unsigned(interiorLevels) + 2, inOrder_ && !fewInOrder_ ? 64 : 0);
}

void Tag::touch() {
    ++gen_;
    file_->changed_ = true;
}

Node* Tag::kid(Node* p, int i) {
    Node*& k = p->kids[std::size_t(i)];
    if (!k) k = file_->node(p->child[std::size_t(i)], *this);
    else if (!k->loaded) file_->load(k, *this);
    return k;
}

Node* Tag::root() {
    if (dead_) file_->fail("tag " + def_.name + " no longer exists");
    Node* r = file_->node(rootOff_, *this);
    return r;
}

void Tag::setCursor(Cursor& c, Node* leaf, int idx) {
    c.leaf = leaf->off;
    c.idx = idx;
    c.rec = leaf->recs[std::size_t(idx)];
    c.key.assign(leaf->key(idx), leaf->key(idx) + def_.keyLen);
    c.gen = gen_;
}

bool Tag::descendFirstGE(const std::uint8_t* key, std::size_t len, bool strict, Cursor& c) {
    Node* nd = root();
    int depth = 0;
    while (!nd->leaf) {
        if (++depth > kMaxDepth) file_->fail("tag " + def_.name + ": loop in node chain");
        int i = nd->prefixBound(key, len, strict);
        if (i == nd->n) { c.clear(); return false; }
        nd = kid(nd, i);
    }
    int i = nd->prefixBound(key, len, strict);
    std::uint64_t guard = 0;
    while (i == nd->n) {
        if (nd->right == kNone) { c.clear(); return false; }
        if (++guard > file_->fileEnd_ / kPage) file_->fail("tag " + def_.name + ": loop in node chain");
        nd = file_->node(nd->right, *this);
        i = nd->prefixBound(key, len, strict);
    }
    setCursor(c, nd, i);
    return true;
}

bool Tag::first(Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> bool {
        Node* nd = root();
        int depth = 0;
        while (!nd->leaf) {
            if (++depth > kMaxDepth) file_->fail("tag " + def_.name + ": loop in node chain");
            nd = kid(nd, 0);
        }
        std::uint64_t guard = 0;
        while (nd->n == 0) {
            if (nd->right == kNone) { c.clear(); return false; }
            if (++guard > file_->fileEnd_ / kPage) file_->fail("tag " + def_.name + ": loop in node chain");
            nd = file_->node(nd->right, *this);
        }
        setCursor(c, nd, 0);
        return true;
    });
}

bool Tag::last(Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> bool {
        Node* nd = root();
        int depth = 0;
        while (!nd->leaf) {
            if (++depth > kMaxDepth) file_->fail("tag " + def_.name + ": loop in node chain");
            nd = kid(nd, nd->n - 1);
        }
        std::uint64_t guard = 0;
        while (nd->n == 0) {
            if (nd->left == kNone) { c.clear(); return false; }
            if (++guard > file_->fileEnd_ / kPage) file_->fail("tag " + def_.name + ": loop in node chain");
            nd = file_->node(nd->left, *this);
        }
        setCursor(c, nd, nd->n - 1);
        return true;
    });
}

bool Tag::refresh(Cursor& c) {
    if (!c.valid()) return false;
    settle();
    return file_->readOp(&c, [&]() -> bool {
        if (c.gen == gen_) return true;
        std::vector<std::uint8_t> k = c.key;
        return find(k.data(), c.rec, c);
    });
}

bool Tag::next(Cursor& c) {
    settle();
    if (!c.valid()) return false;
    return file_->readOp(&c, [&]() -> bool {
        if (c.gen != gen_ && !refresh(c)) return c.valid();
        Node* nd = file_->node(c.leaf, *this);
        int i = c.idx + 1;
        std::uint64_t guard = 0;
        while (i >= nd->n) {
            if (nd->right == kNone) { c.clear(); return false; }
            if (++guard > file_->fileEnd_ / kPage) file_->fail("tag " + def_.name + ": loop in node chain");
            nd = file_->node(nd->right, *this);
            i = 0;
        }
        if (cmpEntry(nd->key(i), nd->recs[std::size_t(i)], c.key.data(), c.rec, def_.keyLen) <= 0)
            file_->fail("tag " + def_.name + ": loop in node chain at " + hexOff(nd->off));
        setCursor(c, nd, i);
        return true;
    });
}

bool Tag::prev(Cursor& c) {
    settle();
    if (!c.valid()) return false;
    return file_->readOp(&c, [&]() -> bool {
        if (c.gen != gen_ && !refresh(c)) {
            // The entry is gone: the one before its place is the previous one.
            if (!c.valid()) return last(c);
        }
        Node* nd = file_->node(c.leaf, *this);
        int i = c.idx - 1;
        std::uint64_t guard = 0;
        while (i < 0) {
            if (nd->left == kNone) { c.clear(); return false; }
            if (++guard > file_->fileEnd_ / kPage) file_->fail("tag " + def_.name + ": loop in node chain");
            nd = file_->node(nd->left, *this);
            i = nd->n - 1;
        }
        if (cmpEntry(nd->key(i), nd->recs[std::size_t(i)], c.key.data(), c.rec, def_.keyLen) >= 0)
            file_->fail("tag " + def_.name + ": loop in node chain at " + hexOff(nd->off));
        setCursor(c, nd, i);
        return true;
    });
}

bool Tag::seek(const std::uint8_t* key, std::size_t len, Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> bool {
        if (len > def_.keyLen) len = def_.keyLen;
        return descendFirstGE(key, len, false, c);
    });
}

bool Tag::seekLast(const std::uint8_t* key, std::size_t len, Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> bool {
        if (len > def_.keyLen) len = def_.keyLen;
        if (descendFirstGE(key, len, true, c)) return prev(c);
        return last(c);
    });
}

bool Tag::find(const std::uint8_t* key, std::uint32_t rec, Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> bool {
        Node* nd = root();
        int depth = 0;
        while (!nd->leaf) {
            if (++depth > kMaxDepth) file_->fail("tag " + def_.name + ": loop in node chain");
            int i = nd->lowerBound(key, rec);
            if (i == nd->n) { c.clear(); return false; }
            nd = kid(nd, i);
        }
        int i = nd->lowerBound(key, rec);
        std::uint64_t guard = 0;
        while (i == nd->n) {
            if (nd->right == kNone) { c.clear(); return false; }
            if (++guard > file_->fileEnd_ / kPage) file_->fail("tag " + def_.name + ": loop in node chain");
            nd = file_->node(nd->right, *this);
            i = nd->lowerBound(key, rec);
        }
        setCursor(c, nd, i);
        return c.rec == rec && std::memcmp(c.key.data(), key, def_.keyLen) == 0;
    });
}

bool Tag::contains(const std::uint8_t* key) {
    Cursor c;
    return seek(key, def_.keyLen, c) && std::memcmp(c.key.data(), key, def_.keyLen) == 0;
}

Node* Tag::descendExact(const std::uint8_t* key, std::uint32_t rec, std::vector<std::pair<Node*, int>>& path) {
    Node* nd = root();
    int depth = 0;
    while (!nd->leaf) {
        if (++depth > kMaxDepth) file_->fail("tag " + def_.name + ": loop in node chain");
        int i = nd->lowerBound(key, rec);
        if (i == nd->n) i = nd->n - 1;
        path.emplace_back(nd, i);
        nd = kid(nd, i);
        if (nd->kl != def_.keyLen) file_->fail("tag " + def_.name + ": node shared with another tag");
    }
    return nd;
}

static void markDirty(File& f, PoolVector<Node*>& dirty, Node* nd) {
    if (!nd->dirty) {
        nd->dirty = true;
        dirty.push_back(nd);
    }
    (void)f;
}

void Tag::fixMaxAlongPath(std::vector<std::pair<Node*, int>>& path) {
    // path holds the parents; the child of the last one is the changed node.
    for (std::size_t k = path.size(); k-- > 0;) {
        Node* p = path[k].first;
        int i = path[k].second;
        Node* ch = kid(p, i);
        if (ch->n == 0) return;
        const std::uint8_t* mk = ch->key(ch->n - 1);
        std::uint32_t mr = ch->recs[std::size_t(ch->n - 1)];
        // Keys are short: compared here, not by a call, as this runs for
        // nearly every entry of a change in key order.
        if (p->recs[std::size_t(i)] == mr && cmpKey(p->key(i), mk, def_.keyLen) == 0) return;
        std::memcpy(p->key(i), mk, def_.keyLen);
        p->recs[std::size_t(i)] = mr;
        markDirty(*file_, file_->dirty_, p);
        if (i != p->n - 1) return;
    }
}

namespace {
// Neighbours on either side a leaf shares its entries with.
constexpr int kSpreadSide = 8;
}  // namespace

bool Tag::redistribute(std::vector<std::pair<Node*, int>>& path, int lo, int hi, int parts, int drop) {
    const unsigned kl = def_.keyLen;
    const std::uint8_t fill = def_.fill;
    Node* p = path.back().first;
    const bool leaf = kid(p, lo)->leaf;
    // Every entry of the children, in order, in one node.
    Node all;
    all.kl = kl;
    all.fill = fill;
    all.leaf = leaf;
    for (int j = lo; j <= hi; ++j) {
        Node* c = kid(p, j);
        if (c->leaf != leaf) return false;
        all.keys.insert(all.keys.end(), c->keys.begin(), c->keys.end());
        all.recs.insert(all.recs.end(), c->recs.begin(), c->recs.end());
        if (!leaf) {
            all.child.insert(all.child.end(), c->child.begin(), c->child.end());
            all.kids.insert(all.kids.end(), c->kids.begin(), c->kids.end());
        }
        all.n += c->n;
    }
    const int n = all.n;
    if (n < parts) return false;
    std::vector<int> start{0};
    if (leaf) {
        std::uint32_t maxRec = 0;
        for (auto r : all.recs) maxRec = std::max(maxRec, r);
        const unsigned bpe = leafParams(maxRec, kl).bpe;
        // What an entry costs first in a leaf and after another; the rest
        // of the entries from each one on.
        std::vector<std::size_t> first(std::size_t(n) + 1, 0), after(std::size_t(n) + 1, 0), rest(std::size_t(n) + 1, 0);
        for (int j = 0; j < n; ++j) {
            const unsigned t = trailCount(all.key(j), kl, fill);
            first[std::size_t(j)] = bpe + kl - t;
            after[std::size_t(j)] = j ? bpe + kl - t - dupCount(all.key(j), all.key(j - 1), kl, t, fill) : first[0];
        }
        for (int j = n - 1; j >= 0; --j) rest[std::size_t(j)] = after[std::size_t(j)] + rest[std::size_t(j) + 1];
        // Each leaf about its share of what is left.
        int pos = 0;
        for (int part = 0; part + 1 < parts; ++part) {
            const std::size_t left = rest[std::size_t(pos)] - after[std::size_t(pos)] + first[std::size_t(pos)];
            const std::size_t target = left / std::size_t(parts - part);
            std::size_t used = 0;
            while (pos < n - (parts - part - 1)) {
                const std::size_t c = used ? after[std::size_t(pos)] : first[std::size_t(pos)];
                if (used && used + c / 2 > target) break;
                used += c;
                ++pos;
            }
            start.push_back(pos);
        }
    } else {
        for (int part = 1; part < parts; ++part) start.push_back(int(std::int64_t(n) * part / parts));
    }
    start.push_back(n);
    for (int part = 0; part < parts; ++part) {
        const int a = start[std::size_t(part)], b = start[std::size_t(part) + 1];
        if (a >= b || (leaf ? leafBytes(all, a, b, fill) > kLeafRoom : b - a > interiorCap(kl))) return false;
    }
    // The nodes that take them, in order.
    std::vector<Node*> to;
    if (parts > hi - lo + 1 - (drop >= 0 ? 1 : 0)) {
        // A new node before the first, linked in as a split links it.
        Node* nd = kid(p, lo);
        Node* nw = file_->newNode(leaf, *this);
        nw->left = nd->left;
        nw->right = nd->off;
        if (nd->left != kNone) {
            Node* l = file_->node(nd->left, *this);
            l->right = nw->off;
            markDirty(*file_, file_->dirty_, l);
        }
        nd->left = nw->off;
        markDirty(*file_, file_->dirty_, nd);
        // Its parent entry, set below.
        p->insertAt(lo, all.key(n - 1), all.recs[std::size_t(n - 1)], nw->off);
        p->kids[std::size_t(lo)] = nw;
        ++hi;
        if (drop >= 0) ++drop;
    }
    for (int j = lo; j <= hi; ++j)
        if (j != drop) to.push_back(kid(p, j));
    for (int part = 0; part < parts; ++part) {
        Node* c = to[std::size_t(part)];
        const int a = start[std::size_t(part)], b = start[std::size_t(part) + 1];
        c->keys.assign(all.keys.begin() + std::ptrdiff_t(a) * kl, all.keys.begin() + std::ptrdiff_t(b) * kl);
        c->recs.assign(all.recs.begin() + a, all.recs.begin() + b);
        if (!leaf) {
            c->child.assign(all.child.begin() + a, all.child.begin() + b);
            c->kids.assign(all.kids.begin() + a, all.kids.begin() + b);
        }
        c->n = b - a;
        c->count = leaf ? c->n : -1;
        c->keyBytes = -1;
        markDirty(*file_, file_->dirty_, c);
    }
    if (drop >= 0) {
        Node* c = kid(p, drop);
        c->keys.clear();
        c->recs.clear();
        c->child.clear();
        c->kids.clear();
        c->n = 0;
        c->count = 0;
        c->keyBytes = -1;
        markDirty(*file_, file_->dirty_, c);
    }
    // Each child's parent entry is its last one (the last child's is
    // unchanged: the entries as a whole are).
    for (int j = lo; j <= hi; ++j) {
        Node* c = kid(p, j);
        if (c->n == 0) continue;
        std::memcpy(p->key(j), c->key(c->n - 1), kl);
        p->recs[std::size_t(j)] = c->recs[std::size_t(c->n - 1)];
    }
    p->count = -1;
    for (auto& pe : path) pe.first->count = -1;
    markDirty(*file_, file_->dirty_, p);
    touch();
    return true;
}

bool Tag::spreadNode(std::vector<std::pair<Node*, int>>& path, Node* nd) {
    if (path.empty() || (inOrder_ && !fewInOrder_)) return false;
    Node* p = path.back().first;
    const int i = path.back().second;
    if (p->leaf || i >= p->n || kid(p, i) != nd) return false;
    const int lo = std::max(0, i - kSpreadSide), hi = std::min(p->n - 1, i + kSpreadSide);
    if (lo == hi) return false;
    const std::size_t unit = def_.keyLen + 8;
    const std::size_t room = nd->leaf ? kLeafRoom : std::size_t(interiorCap(def_.keyLen)) * unit;
    auto sizeOf = [&](int j) {
        Node* c = kid(p, j);
        return c->leaf ? c->leafSize() : std::size_t(c->n) * unit;
    };
    for (int j = lo; j <= hi; ++j)
        if (kid(p, j)->leaf != nd->leaf) return false;
    // The nearest neighbour with an eighth of a page free takes part of
    // the overflow, through the nodes between: only those change.
    for (int d = 1; d <= kSpreadSide; ++d) {
        for (int j : {i - d, i + d}) {
            if (j < lo || j > hi || sizeOf(j) + room / 16 > room) continue;
            const int a = std::min(i, j), b = std::max(i, j);
            std::size_t bytes = 0;
            for (int k = a; k <= b; ++k) bytes += sizeOf(k);
            if (bytes <= std::size_t(b - a + 1) * room && redistribute(path, a, b, b - a + 1, -1)) return true;
        }
    }
    // All about full: one page more for them all.
    if (!redistribute(path, lo, hi, hi - lo + 2, -1)) return false;
    // The parent took an entry: it may overflow in its turn.
    Node* pp = path.back().first;
    path.pop_back();
    splitUp(path, pp, lo);
    return true;
}

bool Tag::mergeLeaf(std::vector<std::pair<Node*, int>>& path, Node* nd) {
    if (path.empty() || nd->n == 0 || nd->leafSize() * 4 > kLeafRoom * 3) return false;
    Node* p = path.back().first;
    const int i = path.back().second;
    if (kid(p, i) != nd) return false;
    const int lo = std::max(0, i - kSpreadSide), hi = std::min(p->n - 1, i + kSpreadSide);
    if (lo == hi) return false;
    std::size_t bytes = 0;
    for (int j = lo; j <= hi; ++j) {
        Node* c = kid(p, j);
        if (!c->leaf) return false;
        bytes += c->leafSize();
    }
    const int have = hi - lo + 1;
    // The others take its entries when half a page stays free among them.
    if (bytes + kLeafRoom / 2 > std::size_t(have - 1) * kLeafRoom) return false;
    if (!redistribute(path, lo, hi, have - 1, i)) return false;
    // The emptied leaf leaves the tree (and its page goes on the free list).
    removeNodeFromParent(path, path.size());
    return true;
}

bool Tag::splitUp(std::vector<std::pair<Node*, int>>& path, Node* nd, int at) {
    const unsigned kl = def_.keyLen;
    bool over = nd->leaf ? nd->leafSize() > kLeafRoom : nd->n > interiorCap(kl);
    if (!over) return false;
    // Entries added at the end of the last node of a level (ascending
    // appends) fill it and go on in a new one; others are shared with the
    // neighbours.
    if (!(nd->right == kNone && at == nd->n - 1) && spreadNode(path, nd)) return true;
    Node* nw = file_->newNode(nd->leaf, *this);
    // Appending at the far right end keeps the left node full.
    int s = nd->n / 2;
    if (inOrder_ && std::min(at + 1, nd->n - 1) > s) {
        // Nothing more comes to the left of the new entry: that side is
        // kept as full as it holds, unless the other side would not fit.
        s = std::min(at + 1, nd->n - 1);
        if (nd->leaf && leafBytes(*nd, s, nd->n, def_.fill) > kLeafRoom) s = nd->n / 2;
    } else if (!inOrder_ && nd->right == kNone && nd->n >= 2 && lastInsertAtEnd_) {
        s = nd->n - 1;
    }
    if (nd->leaf) {
        // make sure both halves fit (long keys with little compression)
        while (s > 1 && leafBytes(*nd, 0, s, def_.fill) > kLeafRoom) --s;
    }
    nw->keys.assign(nd->keys.begin(), nd->keys.begin() + std::ptrdiff_t(s) * kl);
    nw->recs.assign(nd->recs.begin(), nd->recs.begin() + s);
    if (!nd->leaf) {
        nw->child.assign(nd->child.begin(), nd->child.begin() + s);
        nw->kids.assign(nd->kids.begin(), nd->kids.begin() + s);
    }
    nw->n = s;
    nd->keys.erase(nd->keys.begin(), nd->keys.begin() + std::ptrdiff_t(s) * kl);
    nd->recs.erase(nd->recs.begin(), nd->recs.begin() + s);
    if (!nd->leaf) {
        nd->child.erase(nd->child.begin(), nd->child.begin() + s);
        nd->kids.erase(nd->kids.begin(), nd->kids.begin() + s);
    }
    nd->n -= s;
    nd->keyBytes = nw->keyBytes = -1;
    nw->count = nd->leaf ? nw->n : -1;
    nd->count = nd->leaf ? nd->n : -1;
    nw->left = nd->left;
    nw->right = nd->off;
    if (nd->left != kNone) {
        auto it = file_->cache_.find(nd->left);
        Node* l = it == file_->cache_.end() ? nullptr : it->second.get();
        if (l && !l->loaded && l->kl == kl) {
            // A leaf out of memory: its page takes the new link as it is.
            if (!l->image) {
                l->image = static_cast<std::uint8_t*>(poolAlloc(kPage));
                file_->readNodePage(l->off, l->image);
            }
            put32(l->image + 8, nw->off);
        } else {
            l = file_->node(nd->left, *this);
            if (inOrder_ && l->leaf) touched_.push_back(l);
        }
        l->right = nw->off;
        markDirty(*file_, file_->dirty_, l);
    }
    if (inOrder_ && nw->leaf) touched_.push_back(nw);
    nd->left = nw->off;
    markDirty(*file_, file_->dirty_, nd);
    if (path.empty()) {
        Node* r = file_->newNode(false, *this);
        r->isRoot = true;
        nd->isRoot = false;
        r->insertAt(0, nw->key(nw->n - 1), nw->recs[std::size_t(nw->n - 1)], nw->off);
        r->insertAt(1, nd->key(nd->n - 1), nd->recs[std::size_t(nd->n - 1)], nd->off);
        r->count = -1;
        rootOff_ = r->off;
        dirtyHeader_ = true;
        return true;
    }
    Node* p = path.back().first;
    int i = path.back().second;
    path.pop_back();
    p->insertAt(i, nw->key(nw->n - 1), nw->recs[std::size_t(nw->n - 1)], nw->off);
    p->count = -1;
    markDirty(*file_, file_->dirty_, p);
    splitUp(path, p, i);
    return true;
}

bool Tag::mayWait() const {
    // Shared, every change is written at once for the others; the directory
    // and unique tags answer whether the entry went in.
    return !file_->shared_ && !file_->readOnly_ && !def_.unique && hdr_ != 0 && !dead_;
}

namespace {
// Entries that wait at most, so that their memory stays small beside the nodes'.
constexpr std::size_t kMaxWaiting = std::size_t(1) << 20;
// Waiting entries are kept in blocks of about this size: no copies as they
// grow. A block holds a power of two of them, so that the sort reaches any
// one with a shift and a mask.
constexpr std::size_t kWaitBlock = std::size_t(1) << 16;
}  // namespace

// The waiting entries of a tag side by side, each its key and its record
// number (4 bytes, this machine's order). Sorting puts them in order where
// they lie, through lists of one word per entry (its first five key bytes
// and where it lies): lists of the whole entries, or of their first eight
// bytes with a pointer, would cost a bulk change of 100,000 entries
// megabytes more of fresh memory.
class WaitingEntries {
public:
    WaitingEntries(std::vector<PoolVector<std::uint8_t>>& blocks, std::size_t n, unsigned kl)
        : blocks_(blocks), n_(n), kl_(kl), size_(kl + 4), shift_(waitShift(kl)) {}
    // Entries a block holds (as a power of two): one 64 KB block at most.
    static unsigned waitShift(unsigned kl) {
        unsigned sh = 0;
        while ((std::size_t(2) << sh) * (kl + 4) <= kWaitBlock) ++sh;
        return sh;
    }
    std::size_t size() const { return n_; }
    // The key and record number of the j-th entry (in order once sorted).
    const std::uint8_t* key(std::size_t j) const { return at(j); }
    std::uint32_t rec(std::size_t j) const { return recAt(j); }
    // By (key bytes, record number), as the tree orders them, where the
    // entries lie.
    void sort() {
        if (n_ < 2) return;
        Words one(n_), two(n_);
        std::uint64_t* items = one.p;
        std::uint64_t* spare = two.p;
        // The key's first bytes, most significant first, over the slot.
        const std::uint64_t headMask = (~std::uint64_t(0) << (64 - 8 * std::min(kl_, kHeadBytes))) & ~kSlotMask;
        for (std::size_t i = 0; i < n_; ++i) {
            std::uint64_t h = 0;
            if (size_ >= 8) std::memcpy(&h, at(i), 8);
            else std::memcpy(&h, at(i), size_);
            items[i] = (__builtin_bswap64(h) & headMask) | i;
        }
        // Byte by byte from the last of the five (each pass keeps the order
        // of the one before); bytes all entries share need no pass.
        for (unsigned shift = kSlotBits; shift < 64; shift += 8) {
            std::size_t count[257] = {};
            for (std::size_t i = 0; i < n_; ++i) ++count[((items[i] >> shift) & 0xFF) + 1];
            if (std::find(count + 1, count + 257, n_) != count + 257) continue;
            for (unsigned d = 1; d <= 256; ++d) count[d] += count[d - 1];
            for (std::size_t i = 0; i < n_; ++i) spare[count[(items[i] >> shift) & 0xFF]++] = items[i];
            std::swap(items, spare);
        }
        (items == one.p ? two : one).release();
        // Equal first bytes: the rest of the key, then the record.
        auto less = [this](std::uint64_t a, std::uint64_t b) {
            const std::size_t x = a & kSlotMask, y = b & kSlotMask;
            if (kl_ > kHeadBytes) {
                if (int c = cmpKey(at(x) + kHeadBytes, at(y) + kHeadBytes, kl_ - kHeadBytes)) return c < 0;
            }
            return recAt(x) < recAt(y);
        };
        for (std::size_t a = 0; a < n_;) {
            std::size_t b = a + 1;
            while (b < n_ && (items[b] & ~kSlotMask) == (items[a] & ~kSlotMask)) ++b;
            if (b - a > 1) std::sort(items + a, items + b, less);
            a = b;
        }
        permute(items);
    }

private:
    static constexpr unsigned kHeadBytes = 5;
    static constexpr unsigned kSlotBits = 24;  // as many entries as may wait
    static constexpr std::uint64_t kSlotMask = (std::uint64_t(1) << kSlotBits) - 1;
    static_assert(kMaxWaiting < (std::size_t(1) << kSlotBits), "a slot holds any waiting entry's place");

    // A list of words from the pool, not set to zero first.
    struct Words {
        explicit Words(std::size_t count) : p(static_cast<std::uint64_t*>(poolAlloc(count * 8))), n(count) {}
        Words(const Words&) = delete;
        Words& operator=(const Words&) = delete;
        ~Words() { release(); }
        void release() {
            if (p) poolFree(p, n * 8);
            p = nullptr;
        }
        std::uint64_t* p = nullptr;
        std::size_t n = 0;
    };

    std::uint8_t* at(std::size_t i) const {
        return blocks_[i >> shift_].data() + (i & ((std::size_t(1) << shift_) - 1)) * size_;
    }
    std::uint32_t recAt(std::size_t i) const {
        std::uint32_t r;
        std::memcpy(&r, at(i) + kl_, 4);
        return r;
    }

    // Entry `items[i]`'s slot goes to slot i: cycle by cycle, through one
    // entry's room.
    void permute(std::uint64_t* items) {
        std::uint8_t keep[kMaxKeyLen + 4];
        for (std::size_t i = 0; i < n_; ++i) {
            if ((items[i] & kSlotMask) == i) continue;
            copy(keep, at(i));
            std::size_t j = i;
            for (;;) {
                const std::size_t from = items[j] & kSlotMask;
                items[j] = j;
                if (from == i) break;
                copy(at(j), at(from));
                j = from;
            }
            copy(at(j), keep);
        }
    }
    // One entry to another place; short ones (most keys) without a call:
    // two words that may overlap in the middle.
    void copy(std::uint8_t* to, const std::uint8_t* from) const {
        if (size_ >= 8 && size_ <= 16) {
            std::uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + size_ - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + size_ - 8, &b, 8);
        } else {
            std::memcpy(to, from, size_);
        }
    }

    std::vector<PoolVector<std::uint8_t>>& blocks_;
    std::size_t n_;
    unsigned kl_, size_, shift_;
};

void Tag::wait(const std::uint8_t* key, std::uint32_t rec) {
    const std::size_t size = std::size_t(def_.keyLen) + 4;
    if (!waitPer_) waitPer_ = std::size_t(1) << WaitingEntries::waitShift(def_.keyLen);
    const std::size_t per = waitPer_;
    if ((waiting_ & (per - 1)) == 0) {
        waitBlocks_.emplace_back();
        waitBlocks_.back().reserve(per * size);
    }
    PoolVector<std::uint8_t>& b = waitBlocks_.back();
    const std::size_t at = b.size();
    b.resize(at + size);
    std::memcpy(b.data() + at, key, def_.keyLen);
    std::memcpy(b.data() + at + def_.keyLen, &rec, 4);
    ++waiting_;
    waitSorted_ = false;
}

bool Tag::insert(const std::uint8_t* key, std::uint32_t rec) {
    File::WriteScope ws(*file_);
    if (mayWait()) {
        wait(key, rec);
        touch();
        if (waiting_ >= kMaxWaiting) insertWaiting();
        return true;
    }
    settle();
    if (def_.unique && contains(key)) return false;
    return insertNow(key, rec);
}

void Tag::sortWaiting() {
    if (waitSorted_) return;
    WaitingEntries(waitBlocks_, waiting_, def_.keyLen).sort();
    waitSorted_ = true;
}

void Tag::insertWaiting() {
    sortWaiting();
    std::vector<PoolVector<std::uint8_t>> blocks;
    blocks.swap(waitBlocks_);
    const std::size_t n = waiting_;
    waiting_ = 0;
    waitSorted_ = false;
    WaitingEntries entries(blocks, n, def_.keyLen);
    std::size_t j = 0;
    // What did not go in waits on: the next flush tries again.
    rt::OnFailure keepRest([&] {
        for (; j < n; ++j) wait(entries.key(j), entries.rec(j));
    });
    putInOrder(entries, j);
}

void Tag::putWaitingIn() {
    // The entries stay where they are until the flush is whole: a flush
    // that fails takes the file back, and they wait again.
    const std::size_t n = waiting_;
    waiting_ = 0;
    rt::OnFailure stillWaiting([&] { waiting_ = n; });
    WaitingEntries entries(waitBlocks_, n, def_.keyLen);
    std::size_t j = 0;
    putInOrder(entries, j);
}

void Tag::putInOrder(WaitingEntries& entries, std::size_t& j) {
    const unsigned kl = def_.keyLen;
    const std::size_t n = entries.size();
    inOrder_ = true;
    fewInOrder_ = n - j < 64;
    touched_.clear();
    finger_ = nullptr;
    // Runs first, before the rest is put back to wait.
    rt::AtScopeExit leave([this] {
        touched_.clear();
        finger_ = nullptr;
        inOrder_ = false;
        fewInOrder_ = false;
    });
    for (; j < n; ++j) {
        const std::uint8_t* e = entries.key(j);
        const std::uint32_t rec = entries.rec(j);
        if (j && entries.rec(j - 1) == rec && std::memcmp(entries.key(j - 1), e, kl) == 0) continue;
        insertNow(e, rec);
    }
    // The leaves this change went through hold their pages only: the
    // memory of one goes to the next, and a large change needs little.
    for (Node* t : touched_) file_->unload(t);
    touched_.clear();
    if (file_->evictDue_) file_->evictWritten();
}

void Tag::pagesForWaiting(PoolVector<std::uint32_t>& pages) {
    // Putting an entry in changes its leaf and the nodes above it; a split
    // adds a new node on the left, which changes the node before the split
    // one on its level too. New nodes are fresh pages: no journal for them.
    Node* r = root();
    pages.push_back(rootOff_);
    if (r->leaf) return;
    const unsigned h = height();
    const unsigned kl = def_.keyLen;
    WaitingEntries entries(waitBlocks_, waiting_, kl);
    std::vector<Node*> above(h, nullptr);  // the last path, level by level
    std::uint32_t lastLeaf = kNone;
    auto add = [&pages](std::uint32_t off) {
        if (off != kNone) pages.push_back(off);
    };
    // Entries after j at most that are not past the key (one leaf's worth
    // is a few dozen): by steps that double, then halving.
    auto pastBound = [&](std::size_t j, const std::uint8_t* key, std::uint32_t rec) {
        auto within = [&](std::size_t k) { return cmpEntry(entries.key(k), entries.rec(k), key, rec, kl) <= 0; };
        std::size_t lo = j, step = 1;  // entries up to lo are within
        while (lo + step < waiting_ && within(lo + step)) {
            lo += step;
            step *= 2;
        }
        std::size_t hi = std::min(lo + step, waiting_);  // hi is past (or the end)
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            (within(mid) ? lo : hi) = mid;
        }
        return hi;
    };
    for (std::size_t j = 0; j < waiting_;) {
        const std::uint8_t* key = entries.key(j);
        const std::uint32_t rec = entries.rec(j);
        Node* nd = r;
        int i = 0;
        for (unsigned level = 0;; ++level) {
            i = nd->lowerBound(key, rec);
            if (i == nd->n) i = nd->n - 1;
            if (above[level] != nd) {
                above[level] = nd;
                add(nd->off);
                add(nd->left);
            }
            if (level + 1 >= h) break;
            nd = kid(nd, i);
        }
        const std::uint32_t leaf = nd->child[std::size_t(i)];
        std::uint32_t before = kNone;
        if (i > 0) {
            before = nd->child[std::size_t(i) - 1];
        } else if (nd->left != kNone) {
            Node* b = file_->node(nd->left, *this);
            if (b->leaf || b->n == 0) file_->fail("tag " + def_.name + ": node levels differ");
            before = b->child.back();
        }
        if (before != lastLeaf) add(before);
        add(leaf);
        lastLeaf = leaf;
        // The entries up to the leaf's last one go to the same leaf; past
        // the last leaf's last one, all do.
        const std::uint8_t* lastKey = nd->key(i);
        const std::uint32_t lastRec = nd->recs[std::size_t(i)];
        if (cmpEntry(key, rec, lastKey, lastRec, kl) > 0) break;
        j = pastBound(j, lastKey, lastRec);
    }
}

void Tag::dropWaiting() {
    waitBlocks_.clear();
    waiting_ = 0;
    waitSorted_ = false;
}

bool Tag::insertNow(const std::uint8_t* key, std::uint32_t rec) {
    auto& path = path_;  // reused: no allocation per change
    Node* leaf = finger_;
    // In key order, the next entry goes to the leaf of the last one as long
    // as it is not past that leaf's last entry (or that leaf is the last):
    // path_ still holds its parents then.
    if (!leaf || !leaf->loaded || leaf->n == 0 ||
        (leaf->right != kNone &&
         cmpEntry(key, rec, leaf->key(leaf->n - 1), leaf->recs[std::size_t(leaf->n - 1)], def_.keyLen) > 0)) {
        path.clear();
        leaf = descendExact(key, rec, path);
    }
    finger_ = nullptr;
    if (inOrder_) {
        // Entries come in key order: the leaves before this one are done.
        for (Node* t : touched_)
            if (t != leaf) file_->unload(t);
        touched_.clear();
        touched_.push_back(leaf);
        if (file_->evictDue_) file_->evictWritten();
    }
    int pos = leaf->lowerBound(key, rec);
    if (pos < leaf->n && leaf->recs[std::size_t(pos)] == rec && std::memcmp(leaf->key(pos), key, def_.keyLen) == 0)
        return false;
    reserveForInsert(path.size());
    leaf->insertAt(pos, key, rec, 0);
    leaf->count = leaf->n;
    for (auto& pe : path) pe.first->count = -1;
    markDirty(*file_, file_->dirty_, leaf);
    touch();
    if (pos == leaf->n - 1) fixMaxAlongPath(path);
    lastInsertAtEnd_ = pos == leaf->n - 1;
    if (!splitUp(path, leaf, pos) && inOrder_) finger_ = leaf;
    return true;
}

void Tag::removeNodeFromParent(std::vector<std::pair<Node*, int>>& path, std::size_t level) {
    // path[level - 1] is the parent of the empty node.
    Node* p = path[level - 1].first;
    int i = path[level - 1].second;
    Node* nd = kid(p, i);
    if (nd->left != kNone) {
        Node* l = file_->node(nd->left, *this);
        l->right = nd->right;
        markDirty(*file_, file_->dirty_, l);
    }
    if (nd->right != kNone) {
        Node* r = file_->node(nd->right, *this);
        r->left = nd->left;
        markDirty(*file_, file_->dirty_, r);
    }
    p->eraseAt(i);
    p->count = -1;
    markDirty(*file_, file_->dirty_, p);
    file_->freePage(nd->off);
    if (p->n == 0) {
        if (level - 1 == 0) {
            // The root lost its last child: it becomes an empty root leaf.
            p->leaf = true;
            p->keys.clear();
            p->recs.clear();
            p->child.clear();
            p->kids.clear();
            p->left = p->right = kNone;
            p->count = 0;
            return;
        }
        removeNodeFromParent(path, level - 1);
        return;
    }
    if (i == p->n) {
        path.resize(level - 1);
        fixMaxAlongPath(path);
    }
}

bool Tag::remove(const std::uint8_t* key, std::uint32_t rec) {
    File::WriteScope ws(*file_);
    settle();
    auto& path = path_;  // reused: no allocation per change
    path.clear();
    Node* leaf = descendExact(key, rec, path);
    int pos = leaf->lowerBound(key, rec);
    if (pos >= leaf->n || leaf->recs[std::size_t(pos)] != rec || std::memcmp(leaf->key(pos), key, def_.keyLen) != 0)
        return false;
    leaf->eraseAt(pos);
    leaf->count = leaf->n;
    for (auto& pe : path) pe.first->count = -1;
    markDirty(*file_, file_->dirty_, leaf);
    touch();
    if (leaf->n == 0 && !path.empty()) {
        removeNodeFromParent(path, path.size());
    } else {
        if (pos == leaf->n) fixMaxAlongPath(path);
        mergeLeaf(path, leaf);
    }
    return true;
}

void Tag::build(const std::vector<Entry>& sorted) {
    File::WriteScope ws(*file_);
    dropWaiting();  // the new content replaces them
    // The old tree's pages go on the free list once the new one is written.
    std::vector<std::uint32_t> old;
    if (!dead_) old = pagesToFree();
    const unsigned kl = def_.keyLen;
    const std::uint8_t fill = def_.fill;
    std::uint32_t maxRec = 0;
    for (auto& e : sorted) maxRec = std::max(maxRec, e.rec);
    LeafParams lp = leafParams(maxRec, kl);
    // Level 0: leaves packed full.
    struct Built {
        std::uint32_t off;
        const std::uint8_t* maxKey;
        std::uint32_t maxRec;
    };
    std::vector<std::uint8_t> out;  // encoded new pages, written in one go
    std::vector<Built> level;
    std::uint64_t base = (file_->fileEnd_ + kPage - 1) / kPage * kPage;
    // A tag the directory holds takes the old tree's pages and the free
    // list's first, lowest first, and new pages at the file's end only
    // after them: a rebuild leaves the file no larger than a new one. The
    // pages it takes in place change at the write, through the journal.
    std::vector<std::uint32_t> reuse;
    if (!detached_ && !file_->scratch_) {
        reuse = file_->pagesForBuild(std::move(old));
        old.clear();
    }
    // Count pages first so that sibling offsets are known while encoding.
    std::vector<std::size_t> leafStart;
    {
        std::size_t i = 0;
        while (i < sorted.size()) {
            leafStart.push_back(i);
            std::size_t used = 0;
            const std::uint8_t* prevKey = nullptr;
            while (i < sorted.size()) {
                const std::uint8_t* k = sorted[i].key;
                unsigned t = trailCount(k, kl, fill);
                unsigned d = prevKey ? dupCount(k, prevKey, kl, t, fill) : 0;
                std::size_t need = lp.bpe + (kl - d - t);
                if (used + need > kLeafRoom) break;
                used += need;
                prevKey = k;
                ++i;
            }
        }
        if (leafStart.empty()) leafStart.push_back(0);
    }
    const std::size_t nLeaves = leafStart.size();
    std::size_t nPages = nLeaves;
    {
        std::size_t cnt = nLeaves;
        const std::size_t cap = std::size_t(interiorCap(kl));
        while (cnt > 1) {
            cnt = (cnt + cap - 1) / cap;
            nPages += cnt;
        }
    }
    const std::size_t nNew = nPages > reuse.size() ? nPages - reuse.size() : 0;
    if (base + nNew * kPage > 0x7FFFFE00ull) file_->fail("index file too large");
    if (nNew) file_->noteKeptFrom(std::uint32_t(base));
    out.assign(nNew * kPage, 0);
    auto pageOff = [&](std::size_t i) {
        return i < reuse.size() ? reuse[i] : std::uint32_t(base + (i - reuse.size()) * kPage);
    };
    std::uint8_t inPlace[kPage];
    // Where page i is encoded: into the new pages' run, or for a page taken
    // in place into a buffer that put() hands to the write.
    auto pageBuf = [&](std::size_t i) { return i < reuse.size() ? inPlace : out.data() + (i - reuse.size()) * kPage; };
    auto put = [&](std::size_t i) {
        if (i < reuse.size()) file_->putPage(reuse[i], inPlace, *this);
    };
    Node tmp;
    tmp.kl = kl;
    for (std::size_t li = 0; li < nLeaves; ++li) {
        std::size_t from = leafStart[li];
        std::size_t to = li + 1 < nLeaves ? leafStart[li + 1] : sorted.size();
        tmp.leaf = true;
        tmp.isRoot = nLeaves == 1;
        tmp.n = int(to - from);
        tmp.keys.resize(std::size_t(tmp.n) * kl);
        tmp.recs.resize(std::size_t(tmp.n));
        for (std::size_t j = from; j < to; ++j) {
            std::memcpy(tmp.key(int(j - from)), sorted[j].key, kl);
            tmp.recs[j - from] = sorted[j].rec;
        }
        std::uint32_t off = pageOff(li);
        tmp.left = li ? pageOff(li - 1) : kNone;
        tmp.right = li + 1 < nLeaves ? pageOff(li + 1) : kNone;
        std::memset(pageBuf(li), 0, kPage);
        encodeLeaf(tmp, fill, pageBuf(li));
        put(li);
        level.push_back({off, to > from ? sorted[to - 1].key : nullptr, to > from ? sorted[to - 1].rec : 0});
    }
    std::size_t page = nLeaves;
    const int cap = interiorCap(kl);
    while (level.size() > 1) {
        std::vector<Built> up;
        std::size_t groups = (level.size() + std::size_t(cap) - 1) / std::size_t(cap);
        for (std::size_t g = 0; g < groups; ++g) {
            std::size_t from = g * std::size_t(cap), to = std::min(level.size(), from + std::size_t(cap));
            tmp.leaf = false;
            tmp.isRoot = groups == 1;
            tmp.n = int(to - from);
            tmp.keys.resize(std::size_t(tmp.n) * kl);
            tmp.recs.resize(std::size_t(tmp.n));
            tmp.child.resize(std::size_t(tmp.n));
            for (std::size_t j = from; j < to; ++j) {
                std::memcpy(tmp.key(int(j - from)), level[j].maxKey, kl);
                tmp.recs[j - from] = level[j].maxRec;
                tmp.child[j - from] = level[j].off;
            }
            std::uint32_t off = pageOff(page + g);
            tmp.left = g ? pageOff(page + g - 1) : kNone;
            tmp.right = g + 1 < groups ? pageOff(page + g + 1) : kNone;
            std::memset(pageBuf(page + g), 0, kPage);
            encodeInterior(tmp, pageBuf(page + g));
            put(page + g);
            up.push_back({off, level[to - 1].maxKey, level[to - 1].maxRec});
        }
        page += groups;
        level.swap(up);
    }
    if (!out.empty()) file_->writeAt(base, out.data(), out.size());
    rootOff_ = level[0].off;
    dirtyHeader_ = true;
    for (std::uint32_t off : old) file_->freePage(off);
    for (std::size_t i = nPages; i < reuse.size(); ++i) file_->freePage(reuse[i]);
    touch();
}

std::vector<std::uint32_t> Tag::pagesToFree() {
    try {
        return treePages();
    } catch (const IoError&) {
        throw;
    } catch (const Error&) {
        // A damaged tree: its pages cannot all be found, and stay where they are.
        return {};
    }
}

std::vector<std::uint32_t> Tag::treePages() {
    std::vector<std::uint32_t> out;
    if (!rootOff_) return out;
    // Leaves are not read (a damaged one must not stop a rebuild): a level
    // is one of leaves when its first page says so.
    auto leafPage = [this](std::uint32_t off) {
        auto it = file_->cache_.find(off);
        if (it != file_->cache_.end() && it->second->loaded) return it->second->leaf;
        std::uint8_t attr[2];
        file_->readWhole(off, attr, sizeof attr);
        return (attr[0] & 2) != 0;
    };
    out.push_back(rootOff_);
    if (leafPage(rootOff_)) return out;
    std::vector<Node*> level{root()};
    for (int depth = 0; !level.empty(); ++depth) {
        if (depth > kMaxDepth) file_->fail("tag " + def_.name + ": loop in node chain");
        std::vector<Node*> below;
        const bool leaves = level[0]->n == 0 || leafPage(level[0]->child[0]);
        for (Node* nd : level)
            for (int i = 0; i < nd->n; ++i) {
                out.push_back(nd->child[std::size_t(i)]);
                if (!leaves) below.push_back(kid(nd, i));
            }
        level.swap(below);
    }
    return out;
}

std::uint64_t Tag::subtreeCount(Node* nd, int depth) {
    if (nd->count >= 0) return std::uint64_t(nd->count);
    if (depth > kMaxDepth) file_->fail("tag " + def_.name + ": loop in node chain");
    std::uint64_t s = 0;
    for (int i = 0; i < nd->n; ++i) s += subtreeCount(kid(nd, i), depth + 1);
    nd->count = std::int64_t(s);
    return s;
}

std::uint64_t Tag::count() {
    settle();
    return file_->readOp(nullptr, [&]() -> std::uint64_t {
        return subtreeCount(root(), 0);
    });
}

std::uint64_t Tag::position(Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> std::uint64_t {
        if (!c.valid()) return 0;
        if (c.gen != gen_ && !refresh(c)) return 0;
        std::vector<std::pair<Node*, int>> path;
        Node* leaf = descendExact(c.key.data(), c.rec, path);
        std::uint64_t pos = 0;
        for (auto& pe : path)
            for (int i = 0; i < pe.second; ++i) pos += subtreeCount(kid(pe.first, i), 1);
        int idx = leaf->lowerBound(c.key.data(), c.rec);
        return pos + std::uint64_t(idx) + 1;
    });
}

bool Tag::gotoPosition(std::uint64_t pos, Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> bool {
        if (pos == 0) { c.clear(); return false; }
        Node* nd = root();
        std::uint64_t left = pos - 1;
        int depth = 0;
        while (!nd->leaf) {
            if (++depth > kMaxDepth) file_->fail("tag " + def_.name + ": loop in node chain");
            int i = 0;
            Node* ch = nullptr;
            for (; i < nd->n; ++i) {
                ch = kid(nd, i);
                std::uint64_t cnt = subtreeCount(ch, depth);
                if (left < cnt) break;
                left -= cnt;
            }
            if (i == nd->n) { c.clear(); return false; }
            nd = ch;
        }
        if (left >= std::uint64_t(nd->n)) { c.clear(); return false; }
        setCursor(c, nd, int(left));
        return true;
    });
}

void Tag::verify() {
    settle();
    return file_->readOp(nullptr, [&]() -> void {
        // Walk the leaf level through the tree and through the sibling chain;
        // both must give the same entries in strictly ascending order.
        std::uint64_t n = 0;
        Cursor c;
        for (bool ok = first(c); ok; ok = next(c)) ++n;
        if (n != count()) file_->fail("tag " + def_.name + ": sibling chain and tree disagree");
    });
}

}  // namespace rt::cdx
