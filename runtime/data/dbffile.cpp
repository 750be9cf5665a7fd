#include "runtime/data/dbffile.h"


#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "runtime/core/scope.h"
#include "runtime/data/bytes.h"
#include "runtime/data/mapped_read.h"

namespace rt {

using bytes::le16;
using bytes::le32;
using bytes::put16;
using bytes::put32;

void writeTableBytes(int fd, const void* data, std::size_t n, std::uint64_t off, const std::string& path) {
    if (int e = bytes::pwriteAll(fd, data, n, off))
        throw DbfError(EG_WRITE, path, path + ": write error: " + std::strerror(e), e);
}

namespace {

constexpr std::uint64_t kLockBase = 0x40000000ULL;
constexpr std::uint64_t kFileLockLen = 0x3FFFFFFFULL;
constexpr std::uint64_t kHighLock = 0x7FFFFFFEULL;
// Every open holds this byte: shared opens a read lock, exclusive opens a
// write lock, so the two refuse each other across processes.
constexpr std::uint64_t kOpenLock = 0x7FFFFFFFULL;
// Another engine's exclusive open write-locks bytes 0 to 999,999,999 and its
// shared open tests them: our shared opens read-lock them too.
constexpr std::uint64_t kPeerOpenLen = 1000000000ULL;
// An exclusive open write-locks every byte up to its open byte: the other
// engine's open range, every record and append lock and the open byte, in
// one call. So it is refused while any of them is held elsewhere, and
// another process's record locks and appends are refused while it is open.
constexpr std::uint64_t kWholeLockLen = kOpenLock + 1;
// A read of the mapping past the file's end: another program (a copy or a
// restore over the table) cut the file while it was open here.
constexpr const char* kCutShort = "the file was cut short while open (another program truncated or replaced it)";
// Appends that wait at most, in bytes: their block is cut from the pool's
// shared memory (a larger one takes large pages of its own).
constexpr std::size_t kPendingMax = 1 << 19;
constexpr std::size_t kPendingFirst = 1 << 16;
// The note of an append under way, in header bytes 16-27 (reserved, zero in
// other engines' files): the mark, the count before the append and the count
// it takes the table to (little-endian). It is written before the records
// and cleared with the count that takes them in, so records past the count
// it covers are this engine's own unacknowledged append.
constexpr std::uint64_t kAppendNoteAt = 16;
constexpr std::size_t kAppendNoteLen = 12;
constexpr char kAppendNoteMark[4] = {'Q', 'R', 'A', '1'};


bool knownVersion(std::uint8_t v) {
    switch (v) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32: case 0x43: case 0x63:
    case 0x83: case 0x8B: case 0x8E: case 0xCB: case 0xE5: case 0xF5: case 0xFB:
        return true;
    default:
        return false;
    }
}

void today(std::uint8_t out[3]) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    int y = tm.tm_year + 1900;
    out[0] = std::uint8_t(y >= 2000 ? y - 2000 : y - 1900);
    out[1] = std::uint8_t(tm.tm_mon + 1);
    out[2] = std::uint8_t(tm.tm_mday);
}


// A lock of this open file description (F_UNLCK drops one); false when
// another open holds a lock in the way.
bool setLock(int fd, short type, std::uint64_t off, std::uint64_t len, bool wait = false) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(off);
    fl.l_len = off_t(len);
    fl.l_pid = 0;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool validFieldName(std::string_view n) {
    if (n.empty() || n.size() > 10) return false;
    if (!std::isalpha(static_cast<unsigned char>(n[0]))) return false;
    for (char c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

}  // namespace

std::int32_t julianFromYmd(int y, int m, int d) {
    int a = (14 - m) / 12;
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void ymdFromJulian(std::int32_t jd, int& y, int& m, int& d) {
    int a = jd + 32044;
    int b = (4 * a + 3) / 146097;
    int c = a - 146097 * b / 4;
    int dd = (4 * c + 3) / 1461;
    int e = c - 1461 * dd / 4;
    int mm = (5 * e + 2) / 153;
    d = e - (153 * mm + 2) / 5 + 1;
    m = mm + 3 - 12 * (mm / 10);
    y = 100 * b + dd - 4800 + mm / 10;
}

DbfFile::~DbfFile() {
    if (fd_ >= 0) {
        try {
            flush(false);
        } catch (...) {
        }
        ::close(fd_);  // releases every lock of this open
    }
    if (map_) ::munmap(map_, mapLen_);
}

void DbfFile::fail(int genCode, const std::string& what, int os) const {
    throw DbfError(genCode, path_, path_ + ": " + what, os);
}

std::string DbfFile::journalOf(const std::string& tablePath) { return tablePath + ".~journal"; }

std::unique_ptr<DbfFile> DbfFile::open(const std::string& path, bool shared, bool readOnly) {
    // A PACK or rebuild that ended part way is finished (or taken back)
    // before the table is read, so it never opens with an index of its
    // other state. One that ended after this look and before the open lock
    // was taken shows as a journal under the lock: looked at again.
    const std::string journal = journalOf(path);
    for (int attempt = 0;; ++attempt) {
        int e = settleFileSet(journal);
        if (e == FE_SHARING)
            throw DbfRefused(EG_OPEN, path, path + ": open refused, the table's files are being replaced", EACCES);
        if (e != FE_OK)
            throw DbfError(EG_OPEN, path,
                           path + ": cannot finish replacing the table's files (" + journal + "): " + fileErrorText(e));
        std::unique_ptr<DbfFile> f = openOnce(path, shared, readOnly);
        if (attempt >= 3 || !nameTaken(journal)) return f;
    }
}

std::unique_ptr<DbfFile> DbfFile::openOnce(const std::string& path, bool shared, bool readOnly) {
    std::unique_ptr<DbfFile> f(new DbfFile());
    f->path_ = path;
    f->shared_ = shared;
    f->readOnly_ = readOnly;
    // An exclusive open needs a writable descriptor for its write lock even
    // when the area itself is read-only.
    int fd = -1;
    if (!readOnly || !shared) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) f->fdWritable_ = true;
        else if (!readOnly) {
            int e = errno;
            throw DbfError(EG_OPEN, path, path + ": cannot open: " + std::strerror(e), e);
        }
    }
    if (fd < 0) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            int e = errno;
            throw DbfError(EG_OPEN, path, path + ": cannot open: " + std::strerror(e), e);
        }
    }
    f->fd_ = fd;
    const bool locked = shared ? f->rangeLock(kOpenLock, 1, false) && f->rangeLock(0, kPeerOpenLen, false)
                               : f->rangeLock(0, kWholeLockLen, true);
    if (!locked) {
        ::close(fd);
        f->fd_ = -1;
        throw DbfRefused(EG_OPEN, path,
                         path + (shared ? ": open refused, the table is in use by another program or work area that "
                                          "holds it exclusively"
                                        : ": exclusive open refused, the table is in use"),
                         EACCES);
    }
    // The header first, the file size after: another process appends the
    // record before it counts it, so the size then covers the count.
    std::vector<std::uint8_t> head(32);
    if (::pread(fd, head.data(), 32, 0) != 32) f->fail(EG_CORRUPTION, "not a table: file is too short for a header");
    std::uint16_t hl = le16(&head[8]);
    if (hl < 33) f->fail(EG_CORRUPTION, "damaged header: header length " + std::to_string(hl));
    head.resize(hl);
    if (::pread(fd, head.data(), hl, 0) != ssize_t(hl))
        f->fail(EG_CORRUPTION, "damaged header: header length " + std::to_string(hl) + " does not fit the file");
    struct stat st{};
    if (::fstat(fd, &st) != 0) f->fail(EG_READ, "cannot read file status", errno);
    std::uint64_t size = std::uint64_t(st.st_size);
    f->parseHeader(head.data(), hl, size);
    f->lookPastCount(head.data(), size);
    f->scratch_.resize(std::size_t(f->recordLen_) + 1);
    f->mapLen_ = size;
    mapped::prepare();
    void* m = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) f->fail(EG_READ, "cannot map the file", errno);
    f->map_ = static_cast<std::uint8_t*>(m);
    return f;
}

void DbfFile::parseHeader(const std::uint8_t* h, std::size_t n, std::uint64_t fileSize) {
    version_ = h[0];
    if (!knownVersion(version_)) fail(EG_CORRUPTION, "not a table: unknown version byte " + std::to_string(version_));
    std::memcpy(upd_, h + 1, 3);
    count_ = le32(h + 4);
    headerLen_ = le16(h + 8);
    recordLen_ = le16(h + 10);
    tableFlags_ = h[28];
    codePage_ = h[29];
    std::memcpy(fixed_, h + 8, sizeof fixed_);
    if (recordLen_ < 1) fail(EG_CORRUPTION, "damaged header: record length 0");
    std::uint32_t pos = 1;
    int nullBit = 0;
    for (std::size_t off = 32; off < n; off += 32) {
        if (h[off] == 0x0D) break;
        if (off + 32 > n) fail(EG_CORRUPTION, "damaged header: field list runs past the header");
        DbfField fd;
        std::size_t nl = 0;
        while (nl < 11 && h[off + nl] != 0) ++nl;
        fd.name.assign(reinterpret_cast<const char*>(h + off), nl);
        while (!fd.name.empty() && fd.name.back() == ' ') fd.name.pop_back();
        for (char& c : fd.name) c = char(std::toupper(static_cast<unsigned char>(c)));
        fd.type = char(std::toupper(h[off + 11]));
        fd.len = h[off + 16];
        fd.dec = h[off + 17];
        fd.flags = h[off + 18];
        fd.autoInc = fd.type == 'I' && (fd.flags & 0x08);
        fd.descAt = std::uint32_t(off);
        if (fd.type == 'C' && fd.dec != 0 && !laterStyle()) {
            // Long character fields keep the high byte of the length in the decimals.
            fd.len = std::uint16_t(fd.len | (fd.dec << 8));
            fd.dec = 0;
        }
        if (fd.name.empty() || fd.len == 0 || fd.type < 0x20)
            fail(EG_CORRUPTION, "damaged header: bad field descriptor " + std::to_string((off - 32) / 32 + 1));
        // Types of one width are read and written at that width: any other
        // would read and write past the field.
        std::size_t need = 0;
        switch (fd.type) {
        case 'L': need = 1; break;
        case 'I': need = 4; break;
        case 'D': case 'B': case 'Y': case 'T': need = 8; break;
        default: break;
        }
        if (need && fd.len != need)
            fail(EG_CORRUPTION, "damaged header: field " + fd.name + " of type " + std::string(1, fd.type) + " has width " +
                                    std::to_string(fd.len));
        fd.offset = pos;
        pos += fd.len;
        if (pos > recordLen_) fail(EG_CORRUPTION, "damaged header: fields are longer than the record length");
        fields_.push_back(fd);
    }
    if (fields_.empty()) fail(EG_CORRUPTION, "damaged header: no fields");
    // In field order: a V or Q field's length bit, then its null bit.
    for (auto& f : fields_) {
        if (f.type == 'V' || f.type == 'Q') f.varBit = nullBit++;
        if (f.flags & 0x02) f.nullBit = nullBit++;
    }
    for (auto& f : fields_) {
        if ((f.flags & 0x01) == 0) visible_.push_back(f);
    }
    for (auto& f : fields_) {
        if (f.type == '0') nullFlags_ = &f;
        numbersRecords_ = numbersRecords_ || f.autoInc;
    }
    std::uint64_t need = std::uint64_t(headerLen_) + std::uint64_t(count_) * recordLen_;
    if (need > fileSize)
        fail(EG_CORRUPTION, "truncated file: the header counts " + std::to_string(count_) + " records, the file holds " +
                                std::to_string((fileSize - headerLen_) / recordLen_));
}

bool DbfFile::hasMemo() const {
    for (auto& f : fields_)
        if (f.type == 'M' || f.type == 'G' || f.type == 'P' || f.type == 'W') return true;
    return false;
}

void DbfFile::lastUpdate(int& y, int& m, int& d) const {
    // Some engines count the year from 1900, others (the later ones) from
    // 2000: a year from 2000 that lies in the future is one from 1900.
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    int thisYear = tm.tm_year + 1900;
    y = upd_[0] >= 100 || 2000 + upd_[0] > thisYear + 1 ? 1900 + upd_[0] : 2000 + upd_[0];
    m = upd_[1];
    d = upd_[2];
}

int DbfFile::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < visible_.size(); ++i) {
        const std::string& n = visible_[i].name;
        if (n.size() != name.size()) continue;
        bool eq = true;
        for (std::size_t k = 0; k < n.size() && eq; ++k)
            eq = n[k] == std::toupper(static_cast<unsigned char>(name[k]));
        if (eq) return int(i);
    }
    return -1;
}

std::string DbfFile::checkStructure(const std::vector<DbfFieldDef>& fields) {
    if (fields.empty()) return "no fields";
    if (fields.size() > 255) return "too many fields";
    std::vector<std::string> seen;
    long total = 1;
    for (auto& f : fields) {
        std::string n;
        for (char c : f.name) n += char(std::toupper(static_cast<unsigned char>(c)));
        while (!n.empty() && n.back() == ' ') n.pop_back();
        if (!validFieldName(n)) return "bad field name \"" + f.name + "\"";
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) return "field name \"" + n + "\" given twice";
        seen.push_back(n);
        char t = char(std::toupper(static_cast<unsigned char>(f.type)));
        switch (t) {
        case 'C':
            if (f.len < 1 || f.len > 254) return "field " + n + ": width must be 1 to 254";
            break;
        case 'N': case 'F':
            if (f.len < 1 || f.len > 20) return "field " + n + ": width must be 1 to 20";
            if (f.dec < 0 || (f.dec > 0 && f.dec > f.len - 2)) return "field " + n + ": bad decimals";
            break;
        case 'D': case 'L': case 'M':
            break;
        default:
            return "field " + n + ": type " + std::string(1, f.type) + " is not supported for new tables";
        }
        total += t == 'D' ? 8 : t == 'L' ? 1 : t == 'M' ? 10 : f.len;
    }
    if (total > 65535) return "record too long";
    return {};
}

void DbfFile::create(const std::string& path, const std::vector<DbfFieldDef>& fields) {
    std::string bad = checkStructure(fields);
    if (!bad.empty()) throw DbfError(EG_CREATE, path, path + ": cannot create: " + bad);
    bool memo = false;
    std::vector<std::uint8_t> h(32 + 32 * fields.size() + 1, 0);
    std::uint32_t pos = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        std::uint8_t* d = &h[32 + 32 * i];
        std::string n;
        for (char c : f.name) n += char(std::toupper(static_cast<unsigned char>(c)));
        while (!n.empty() && n.back() == ' ') n.pop_back();
        std::memcpy(d, n.data(), n.size());
        char t = char(std::toupper(static_cast<unsigned char>(f.type)));
        int len = t == 'D' ? 8 : t == 'L' ? 1 : t == 'M' ? 10 : f.len;
        int dec = (t == 'N' || t == 'F') ? f.dec : 0;
        if (t == 'M') memo = true;
        d[11] = std::uint8_t(t);
        put32(d + 12, pos);
        d[16] = std::uint8_t(len);
        d[17] = std::uint8_t(dec);
        pos += std::uint32_t(len);
    }
    h[0] = memo ? 0xF5 : 0x03;
    today(&h[1]);
    put16(&h[8], std::uint32_t(h.size()));
    put16(&h[10], pos);
    h.back() = 0x0D;
    h.push_back(0x1A);
    // A replacement of the old table's files left part way is finished
    // first, so that it never lands on the new table later.
    if (int e = settleFileSet(journalOf(path)); e != FE_OK)
        throw DbfError(EG_CREATE, path, path + ": cannot create: its old files are being replaced: " + fileErrorText(e),
                       e == FE_SHARING ? EACCES : 0);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        int e = errno;
        throw DbfError(EG_CREATE, path, path + ": cannot create: " + std::strerror(e), e);
    }
    // A table open anywhere (by this engine or another) is not replaced
    // under its users.
    if (!setLock(fd, F_WRLCK, 0, kWholeLockLen)) {
        ::close(fd);
        throw DbfError(EG_CREATE, path, path + ": cannot create: the table is in use", EACCES);
    }
    rt::AtScopeExit closeFd([fd] { ::close(fd); });
    if (::ftruncate(fd, 0) != 0) throw DbfError(EG_CREATE, path, path + ": cannot create: " + std::strerror(errno), errno);
    writeTableBytes(fd, h.data(), h.size(), 0, path);
}

void DbfFile::ensureMapped(std::uint64_t end) {
    if (end <= mapLen_) return;
    struct stat st{};
    if (::fstat(fd_, &st) != 0) fail(EG_READ, "cannot read file status", errno);
    std::uint64_t size = std::uint64_t(st.st_size);
    if (size < end) fail(EG_CORRUPTION, "truncated file: record past the end of the file");
    void* m = ::mremap(map_, mapLen_, size, MREMAP_MAYMOVE);
    if (m == MAP_FAILED) fail(EG_READ, "cannot map the file", errno);
    map_ = static_cast<std::uint8_t*>(m);
    mapLen_ = size;
}

std::uint32_t DbfFile::refreshCount() {
    if (!shared_) return count_;
    // The header is in the shared mapping, where other processes' appends
    // show at once: no read call (programs ask for the count per record).
    // This engine never cuts a shared table shorter; another program that
    // does makes the read fail, not fault.
    std::uint8_t b[4];
    std::uint32_t v = 0;
    if (!mapped::load32(map_ + 4, v)) fail(EG_CORRUPTION, kCutShort);
    std::memcpy(b, &v, 4);
    std::uint32_t c = le32(b);
    if (c > count_) count_ = c;
    return count_;
}

// Inline: a walk reads every record it steps on through here.
[[gnu::always_inline]] inline void DbfFile::copyMapped(std::uint64_t off, std::uint8_t* out, std::size_t n) {
    if (off + n > mapLen_) ensureMapped(off + n);
    if (!mapped::copy(out, map_ + off, n)) fail(EG_CORRUPTION, kCutShort);
}

const std::uint8_t* DbfFile::record(std::uint32_t recno) {
    if (recno != 0 && recno <= count_ && !pending_.empty() && recno >= pendingFirst_)
        return pending_.data() + std::size_t(recno - pendingFirst_) * recordLen_;
    copied_.resize(recordLen_);
    readRecord(recno, copied_.data());
    return copied_.data();
}

void DbfFile::readRecord(std::uint32_t recno, std::uint8_t* out) {
    if (recno == 0 || recno > count_) fail(EG_BOUND, "record " + std::to_string(recno) + " does not exist");
    if (!pending_.empty() && recno >= pendingFirst_) {
        std::memcpy(out, pending_.data() + std::size_t(recno - pendingFirst_) * recordLen_, recordLen_);
        return;
    }
    copyMapped(headerLen_ + std::uint64_t(recno - 1) * recordLen_, out, recordLen_);
}

bool DbfFile::copyRecords(std::uint32_t recno, std::uint32_t n, std::uint8_t* out) {
    if (recno == 0 || n > count_ || recno > count_ - n + 1) return false;
    // Records still collecting for the file come from there.
    std::uint32_t inFile = n;
    if (!pending_.empty() && recno + n > pendingFirst_) {
        inFile = recno < pendingFirst_ ? pendingFirst_ - recno : 0;
        std::memcpy(out + std::size_t(inFile) * recordLen_,
                    pending_.data() + std::size_t(recno + inFile - pendingFirst_) * recordLen_,
                    std::size_t(n - inFile) * recordLen_);
    }
    return inFile == 0 ||
           bytes::preadAll(fd_, out, std::size_t(inFile) * recordLen_, headerLen_ + std::uint64_t(recno - 1) * recordLen_);
}

void DbfFile::writeRecord(std::uint32_t recno, const std::uint8_t* data) {
    if (readOnly_) fail(EG_READONLY, "the table is open read-only");
    if (recno == 0 || recno > count_) fail(EG_BOUND, "record " + std::to_string(recno) + " does not exist");
    if (!pending_.empty() && recno >= pendingFirst_) {
        std::memcpy(pending_.data() + std::size_t(recno - pendingFirst_) * recordLen_, data, recordLen_);
        return;
    }
    writeTableBytes(fd_, data, recordLen_, headerLen_ + std::uint64_t(recno - 1) * recordLen_, path_);
    headerDirty_ = true;
}

void DbfFile::numberNewRecord(std::uint8_t* rec) {
    if (!numbersRecords_) return;
    for (const DbfField& f : fields_) {
        if (!f.autoInc) continue;
        // Read from the file, under the append lock when shared: another
        // process may have numbered a record since. The descriptor moves on
        // before the record is written, so a kill between leaves a gap in
        // the numbers, never a number given twice.
        std::uint8_t b[5];
        if (::pread(fd_, b, 5, off_t(f.descAt + 19)) != 5) fail(EG_READ, "cannot read the next number of field " + f.name, errno);
        const std::uint32_t next = le32(b);
        std::uint8_t n[4];
        put32(n, next + (b[4] ? b[4] : 1u));
        writeTableBytes(fd_, n, 4, f.descAt + 19, path_);
        put32(rec + f.offset, next);
    }
}

std::uint32_t DbfFile::appendRecord(const std::uint8_t* data, bool lockNew) {
    if (readOnly_) fail(EG_READONLY, "the table is open read-only");
    if (!shared_) {
        if (pending_.empty()) pendingFirst_ = count_ + 1;
        if (pending_.size() + recordLen_ > pending_.capacity()) {
            // A little first, then room for all that waits at most: no
            // steps between that are copied and left to the pool.
            pending_.reserve(pending_.capacity() < kPendingFirst ? kPendingFirst : kPendingMax);
        }
        if (numbersRecords_) {
            // Numbered before it waits: a failure leaves nothing pending.
            std::memcpy(scratch_.data(), data, recordLen_);
            numberNewRecord(scratch_.data());
            data = scratch_.data();
        }
        pending_.insert(pending_.end(), data, data + recordLen_);
        ++count_;
        headerDirty_ = true;
        if (pending_.size() + recordLen_ > kPendingMax) flushPending();
        return count_;
    }
    if (!lockAppend()) return 0;
    rt::AtScopeExit unlock([this] { unlockAppend(); });
    refreshCount();
    const std::uint32_t recno = count_ + 1;
    // The record (with the end mark after it) first, the count after:
    // a reader never counts a record that is not written yet.
    std::uint8_t* rec = scratch_.data();
    std::memcpy(rec, data, recordLen_);
    numberNewRecord(rec);
    std::size_t n = recordLen_;
    if (!laterStyle()) rec[n++] = 0x1A;
    noteAppend(count_, recno);
    writeTableBytes(fd_, rec, n, headerLen_ + std::uint64_t(count_) * recordLen_, path_);
    // Locked before it is counted: a record past what an index holds
    // keys for that nobody holds is one whose writer is gone (an open
    // gives it its keys then; see CdxBag::checkRecords).
    if (lockNew) lockRecord(recno);
    rt::OnFailure uncount([&] {
        count_ = recno - 1;
        if (lockNew) unlockRecord(recno);
    });
    count_ = recno;
    writeCount();
    return recno;
}

bool DbfFile::dropPendingAppend(std::uint32_t recno) {
    if (shared_ || pending_.empty() || recno != count_ || recno < pendingFirst_) return false;
    pending_.resize(pending_.size() - recordLen_);
    --count_;
    return true;
}

void DbfFile::writeEofMark() {
    if (laterStyle()) return;  // the other engine writes none there
    std::uint8_t e = 0x1A;
    writeTableBytes(fd_, &e, 1, headerLen_ + std::uint64_t(count_) * recordLen_, path_);
}

void DbfFile::addTableFlags(std::uint8_t bits) {
    if (readOnly_ || !fdWritable_ || (tableFlags_ & bits) == bits) return;
    std::uint8_t b = std::uint8_t(tableFlags_ | bits);
    writeTableBytes(fd_, &b, 1, 28, path_);
    tableFlags_ = b;
}

void DbfFile::setCodePageMark(std::uint8_t mark) {
    if (readOnly_ || !fdWritable_ || codePage_ == mark) return;
    writeTableBytes(fd_, &mark, 1, 29, path_);
    codePage_ = mark;
}

bool readTableHeader(const std::string& file, TableHeader& out) {
    int h = fileOpen(file, FO_READ);
    if (h < 0) return false;
    std::uint8_t b[32] = {};
    long long n = fileRead(h, reinterpret_cast<char*>(b), sizeof b);
    fileClose(h);
    out.size = int(n);
    out.version = b[0];
    out.codePageMark = b[29];
    return true;
}

bool setTableCodePageMark(const std::string& file, std::uint8_t mark) {
    std::unique_ptr<DbfFile> t;
    try {
        t = DbfFile::open(resolvePath(file), false, false);
    } catch (const DbfError&) {
        return false;
    }
    t->setCodePageMark(mark);
    return true;
}

void DbfFile::writeCount() {
    // The note of an append goes in the same write as the count that takes
    // the append in (the bytes between as they are): a kill leaves one or
    // the other.
    std::uint8_t b[7 + sizeof fixed_ + kAppendNoteLen] = {};
    today(b);
    std::memcpy(upd_, b, 3);
    put32(b + 3, count_);
    std::memcpy(b + 7, fixed_, sizeof fixed_);
    writeTableBytes(fd_, b, noteOnDisk_ ? sizeof b : 7, 1, path_);
    noteOnDisk_ = false;
    headerDirty_ = false;
}

void DbfFile::flushPending() {
    if (pending_.empty()) return;
    try {
        noteAppend(pendingFirst_ - 1, count_);
        writeTableBytes(fd_, pending_.data(), pending_.size(), headerLen_ + std::uint64_t(pendingFirst_ - 1) * recordLen_, path_);
        writeEofMark();
        writeCount();
    } catch (const DbfError&) {
        // The count on the disk still says where the table ends; what was
        // written past it goes again, the end mark back in its place. The
        // records stay pending: a later flush may still write them.
        cutBackTo(pendingFirst_ - 1);
        throw;
    }
    pending_.clear();
}

void DbfFile::cutBackTo(std::uint32_t count) {
    // Best effort, in place: none of it needs room on the disk (the end
    // mark's byte stays in the file), and the count may have been cut short.
    const std::uint64_t end = headerLen_ + std::uint64_t(count) * recordLen_;
    const std::uint8_t mark = 0x1A;
    std::uint8_t n[4];
    put32(n, count);
    if (laterStyle()) {
        if (::ftruncate(fd_, off_t(end)) != 0) return;
    } else if (::ftruncate(fd_, off_t(end + 1)) != 0 || bytes::pwriteAll(fd_, &mark, 1, end) != 0) {
        return;
    }
    if (bytes::pwriteAll(fd_, n, 4, 4) == 0) clearAppendNote();
}

void DbfFile::lookPastCount(const std::uint8_t* h, std::uint64_t& size) {
    // Bytes past the count and its end mark are either an append whose count
    // never came (a kill between the records and the count), or records the
    // count does not take in: a damaged count, or another program's records
    // written before their count. Only the first may go, and only what this
    // engine noted before it wrote it proves that; bytes short of a record
    // are no record anyone wrote whole. Other engines refuse a file that
    // holds more than its count and mark.
    noteOnDisk_ = std::memcmp(h + kAppendNoteAt, kAppendNoteMark, 4) == 0;
    const std::uint64_t end = headerLen_ + std::uint64_t(count_) * recordLen_;
    if (size <= end + 1) return;  // no more than a mark's byte: an append writes whole records
    std::uint8_t b = 0;
    const bool marked = ::pread(fd_, &b, 1, off_t(end)) == 1 && b == 0x1A;
    const auto whole = std::uint32_t(std::min<std::uint64_t>((size - end - (marked ? 1 : 0)) / recordLen_, UINT32_MAX));
    const std::uint32_t after = le32(h + kAppendNoteAt + 8);
    const bool noted = noteOnDisk_ && le32(h + kAppendNoteAt + 4) == count_ && after > count_ &&
                       size <= headerLen_ + std::uint64_t(after) * recordLen_ + 1;
    uncounted_ = noted ? 0 : whole;
    if (shared_ || readOnly_) return;  // they leave the file as it is
    // Alone with the file: the open's lock covers every record and append
    // lock, so no appender that takes them is between its record and its
    // count now. One that takes none (its bytes are past the count without
    // a note of ours) is no one this open can tell from a damaged count.
    if (uncounted_ > 0) throw DbfError(EG_CORRUPTION, path_, uncountedText());
    const std::uint64_t keep = marked || !laterStyle() ? end + 1 : end;
    // Best effort: a table that keeps the bytes still reads right. A file
    // that has no end mark (later-style tables as other engines write them)
    // gets none.
    if (::ftruncate(fd_, off_t(keep)) != 0) return;
    size = keep;
    const std::uint8_t mark = 0x1A;
    if (keep > end) bytes::pwriteAll(fd_, &mark, 1, end);
    clearAppendNote();
}

std::string DbfFile::uncountedText() const {
    return path_ + ": the header counts " + std::to_string(count_) + " records, but " + std::to_string(uncounted_) +
           " whole records follow them in the file (a damaged count, or records another program wrote and has not "
           "counted yet): nothing was changed; set the count in the header to take them in, or cut them off, before "
           "the table is opened to write";
}

void DbfFile::noteAppend(std::uint32_t before, std::uint32_t after) {
    std::uint8_t b[kAppendNoteLen];
    std::memcpy(b, kAppendNoteMark, 4);
    put32(b + 4, before);
    put32(b + 8, after);
    writeTableBytes(fd_, b, sizeof b, kAppendNoteAt, path_);
    noteOnDisk_ = true;
}

void DbfFile::clearAppendNote() {
    // Best effort: a note whose count moved on stands for nothing.
    if (!noteOnDisk_) return;
    const std::uint8_t zero[kAppendNoteLen] = {};
    if (bytes::pwriteAll(fd_, zero, sizeof zero, kAppendNoteAt) == 0) noteOnDisk_ = false;
}

void DbfFile::abandonPending() {
    if (pending_.empty()) return;
    const std::uint32_t before = pendingFirst_ - 1;
    pending_.clear();
    count_ = before;
    headerDirty_ = false;
    cutBackTo(before);
}

void DbfFile::flush(bool sync) {
    if (fd_ < 0 || readOnly_) return;
    flushPending();
    if (headerDirty_) {
        if (shared_) {
            // Only the date: the count belongs to whoever holds the append lock.
            std::uint8_t b[3];
            today(b);
            std::memcpy(upd_, b, 3);
            writeTableBytes(fd_, b, 3, 1, path_);
            headerDirty_ = false;
        } else {
            writeCount();
        }
    }
    if (sync) ::fdatasync(fd_);
}

void DbfFile::zap() {
    if (readOnly_) fail(EG_READONLY, "the table is open read-only");
    if (shared_) fail(EG_SHARED, "the table must be open exclusively");
    pending_.clear();
    // The count first: a kill before the file is cut leaves records past
    // the count, unseen; cut first, it left a count the file lacks records
    // for, a table no open takes. Noted before, as an append is: the next
    // exclusive open cuts them then.
    struct stat st{};
    if (::fstat(fd_, &st) != 0) fail(EG_READ, "cannot read file status", errno);
    const std::uint64_t held = std::uint64_t(st.st_size) > headerLen_ ? std::uint64_t(st.st_size) - headerLen_ : 0;
    const std::uint64_t records = std::min<std::uint64_t>((held + recordLen_ - 1) / recordLen_, UINT32_MAX);
    if (records > 0) noteAppend(0, std::uint32_t(records));
    count_ = 0;
    std::uint8_t zero[4] = {};
    writeTableBytes(fd_, zero, sizeof zero, 4, path_);
    if (::ftruncate(fd_, off_t(headerLen_)) != 0) fail(EG_WRITE, "cannot truncate", errno);
    writeEofMark();
    writeCount();
}

void DbfFile::packInto(const std::string& packed, const std::vector<bool>& keep) {
    if (readOnly_) fail(EG_READONLY, "the table is open read-only");
    if (shared_) fail(EG_SHARED, "the table must be open exclusively");
    flushPending();
    int fd = ::open(packed.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fail(EG_CREATE, "cannot open " + packed, errno);
    rt::AtScopeExit closeFd([fd] { ::close(fd); });
    std::uint32_t out = 0;
    for (std::uint32_t r = 1; r <= count_; ++r) out += keep[r] ? 1 : 0;
    std::vector<std::uint8_t> buf(headerLen_);
    copyMapped(0, buf.data(), headerLen_);
    today(&buf[1]);
    put32(&buf[4], out);
    if (std::memcmp(&buf[kAppendNoteAt], kAppendNoteMark, 4) == 0) std::memset(&buf[kAppendNoteAt], 0, kAppendNoteLen);
    const std::size_t chunk = std::max<std::size_t>(1, (1 << 20) / recordLen_);
    std::uint64_t outOff = 0;
    for (std::uint32_t r = 1; r <= count_; ++r) {
        if (!keep[r]) continue;
        const std::size_t at = buf.size();
        buf.resize(at + recordLen_);
        readRecord(r, buf.data() + at);
        if (buf.size() >= chunk * recordLen_) {
            writeTableBytes(fd, buf.data(), buf.size(), outOff, packed);
            outOff += buf.size();
            buf.clear();
        }
    }
    if (!laterStyle()) buf.push_back(0x1A);
    if (!buf.empty()) writeTableBytes(fd, buf.data(), buf.size(), outOff, packed);
}

void DbfFile::replaceWithPacked(const std::string& packed, std::uint32_t count, const std::function<void()>& putInPlace) {
    // The packed file is held exclusively (as the open held the table)
    // before it takes the table's name, so nobody opens it in between.
    int fd = ::open(packed.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || !setLock(fd, F_WRLCK, 0, kWholeLockLen)) {
        int e = errno;
        if (fd >= 0) ::close(fd);
        fail(EG_OPEN, "cannot open the packed table", e);
    }
    {
        rt::OnFailure closeFd([fd] { ::close(fd); });
        putInPlace();
    }
    // From here on the packed file is the table.
    int old = fd_;
    fd_ = fd;
    ::close(old);
    if (map_) ::munmap(map_, mapLen_);
    map_ = nullptr;
    mapLen_ = 0;
    count_ = count;
    headerDirty_ = false;
    struct stat st{};
    if (::fstat(fd_, &st) != 0) fail(EG_READ, "cannot read file status", errno);
    void* m = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) fail(EG_READ, "cannot map the file", errno);
    map_ = static_cast<std::uint8_t*>(m);
    mapLen_ = std::uint64_t(st.st_size);
}

bool DbfFile::rangeLock(std::uint64_t off, std::uint64_t len, bool write, bool wait) {
    return setLock(fd_, short((write && fdWritable_) ? F_WRLCK : F_RDLCK), off, len, wait);
}

void DbfFile::rangeUnlock(std::uint64_t off, std::uint64_t len) { setLock(fd_, F_UNLCK, off, len); }

std::uint64_t DbfFile::recordLockOffset(std::uint32_t recno) const {
    if ((tableFlags_ & 0x01) || laterStyle()) return kHighLock - recno;
    return kLockBase + headerLen_ + std::uint64_t(recno - 1) * recordLen_;
}

std::uint64_t DbfFile::appendLockOffset() const {
    if ((tableFlags_ & 0x01) || laterStyle()) return kHighLock;
    return kLockBase;
}

bool DbfFile::lockRecord(std::uint32_t recno) {
    if (fileLock_) return true;
    if (std::find(recLocks_.begin(), recLocks_.end(), recno) != recLocks_.end()) return true;
    if (shared_ && !rangeLock(recordLockOffset(recno), 1, true)) return false;
    recLocks_.push_back(recno);
    return true;
}

void DbfFile::unlockRecord(std::uint32_t recno) {
    auto it = std::find(recLocks_.begin(), recLocks_.end(), recno);
    if (it == recLocks_.end()) return;
    recLocks_.erase(it);
    if (shared_ && !fileLock_) rangeUnlock(recordLockOffset(recno), 1);
}

bool DbfFile::isRecordLocked(std::uint32_t recno) const {
    return fileLock_ || !shared_ || std::find(recLocks_.begin(), recLocks_.end(), recno) != recLocks_.end();
}

bool DbfFile::heldElsewhere(std::uint64_t off, std::uint64_t len, bool unknown) {
    if (!shared_) return false;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(off);
    fl.l_len = off_t(len);
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return unknown;
    return fl.l_type != F_UNLCK;
}

bool DbfFile::recordLockedElsewhere(std::uint32_t recno) { return heldElsewhere(recordLockOffset(recno), 1, false); }

bool DbfFile::anyRecordLockedElsewhere() { return heldElsewhere(kLockBase, kFileLockLen, true); }

bool DbfFile::lockFile() {
    if (fileLock_) return true;
    // A file lock replaces the record locks.
    while (!recLocks_.empty()) unlockRecord(recLocks_.back());
    if (shared_ && !rangeLock(kLockBase, kFileLockLen, true)) return false;
    fileLock_ = true;
    return true;
}

void DbfFile::unlockFile() {
    if (!fileLock_) return;
    fileLock_ = false;
    if (shared_) rangeUnlock(kLockBase, kFileLockLen);
}

void DbfFile::unlockAll() {
    while (!recLocks_.empty()) unlockRecord(recLocks_.back());
    unlockFile();
}

bool DbfFile::lockAppend() {
    if (!shared_ || fileLock_ || appendDepth_ > 0) {
        ++appendDepth_;
        return true;
    }
    // The append lock guards a few writes only; wait for it a little before
    // reporting a refusal (a file lock held elsewhere keeps it longer).
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (int i = 0;; ++i) {
        if (rangeLock(appendLockOffset(), 1, true)) {
            ++appendDepth_;
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        if (i < 50) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void DbfFile::unlockAppend() {
    if (appendDepth_ == 0) return;
    if (--appendDepth_ > 0) return;
    if (shared_ && !fileLock_) rangeUnlock(appendLockOffset(), 1);
}

}  // namespace rt
