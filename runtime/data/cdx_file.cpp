// Opening and closing an index file, its locks and change counter, the tag
// directory and the tags' headers.

#include "runtime/data/cdx_node.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "runtime/core/files.h"
#include "runtime/core/scope.h"
#include "runtime/data/mapped_read.h"

namespace rt::cdx {

namespace {
// The byte of the index file that brackets changes (far past any real node).
constexpr off_t kLockByte = 0x7FFFFFFE;
}  // namespace

// ---------------------------------------------------------------- File

void File::fail(const std::string& what) const {
    throw Error("index file " + path_ + ": " + what);
}

void File::failIo(const std::string& what, int os, bool write) const {
    throw IoError("index file " + path_ + ": " + what + ": " + std::strerror(os), os, write);
}

void File::readAt(std::uint64_t off, void* buf, std::size_t n) {
    // The first page: an open asks it for the counter, the count, the notes
    // and the table's state one after the other. Shared, its mapping shows
    // the file as it is; alone with the file, it is what this process last
    // read or wrote there.
    if (off + n <= kPage && head_) {
        copyHead(std::size_t(off), buf, n);
        return;
    }
    if (off + n <= kPage && !shared_ && firstKnown_) {
        std::memcpy(buf, first_ + off, n);
        return;
    }
    long long got = readAllAt(fd_, buf, n, (long long)off);
    if (got < 0) failIo("read error at " + hexOff(off), errno, false);
    if (std::size_t(got) < n) fail("unexpected end of file at " + hexOff(off + std::uint64_t(got)));
    if (!shared_ && off == 0 && n >= kPage) {
        std::memcpy(first_, buf, kPage);
        firstKnown_ = true;
    }
}

void File::writeAt(std::uint64_t off, const void* buf, std::size_t n) {
    if (aheadLen_ && off < aheadOff_ + aheadLen_ && off + n > aheadOff_) aheadLen_ = 0;
    if (off < kPage) firstKnown_ = false;
    if (underWay_ && journalLive_ && off < journalOld_) noteWritten(off, static_cast<const std::uint8_t*>(buf), n);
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
        std::uint32_t v = 0;
        if (!mapped::load32(head_ + 8, v)) failCut();
        std::memcpy(b, &v, 4);
    } else {
        readAt(8, b, 4);
    }
    return be32(b);
}

std::array<std::uint64_t, 7> File::identity() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) failIo("cannot stat", errno, false);
    std::uint8_t first[kPage];
    readAt(0, first, kPage);
    std::uint64_t h = 1469598103934665603ULL;
    for (std::uint8_t b : first) h = (h ^ b) * 1099511628211ULL;
    auto ns = [](const struct timespec& t) { return std::uint64_t(t.tv_sec) * 1000000000ull + std::uint64_t(t.tv_nsec); };
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size), ns(st.st_mtim), ns(st.st_ctim),
            be32(first + 8), h};
}

void File::mapHead() {
    // Only a shared file changes behind this process's back. Without the
    // mapping the counter is read from the file, as before.
    if (!shared_ || head_ || fd_ < 0) return;
    mapped::prepare();
    void* m = ::mmap(nullptr, kPage, PROT_READ, MAP_SHARED, fd_, 0);
    if (m != MAP_FAILED) head_ = static_cast<const std::uint8_t*>(m);
}

void File::copyHead(std::size_t off, void* buf, std::size_t n) {
    if (!mapped::copy(buf, head_ + off, n)) failCut();
}

void File::failCut() const {
    fail("the file was cut short while open (another program truncated or replaced it)");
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
        file_->encodeTableState(h + 28, counter);
        file_->encodeMarks(h, file_->marksOut_);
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

}  // namespace rt::cdx
