#include "runtime/data/memofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/scope.h"
#include "runtime/data/bytes.h"
#include "runtime/data/dbffile.h"

namespace rt {

using bytes::be32;
using bytes::putBe32;

MemoFile::~MemoFile() {
    if (fd_ >= 0) ::close(fd_);
}

MemoFile::Kind MemoFile::kindFor(const std::string& path, std::uint8_t tableVersion) {
    const std::size_t dot = path.find_last_of('.');
    const bool dbt = dot != std::string::npos && ::strcasecmp(path.c_str() + dot, ".dbt") == 0;
    if (!dbt) return Kind::Fpt;
    return (tableVersion & 0x0F) == 3 ? Kind::Dbt3 : Kind::Dbt4;
}

std::unique_ptr<MemoFile> MemoFile::open(const std::string& path, bool readOnly, Kind kind) {
    std::unique_ptr<MemoFile> m(new MemoFile());
    m->path_ = path;
    m->readOnly_ = readOnly;
    m->kind_ = kind;
    m->fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (m->fd_ < 0) {
        int e = errno;
        throw DbfError(EG_OPEN, path, path + ": cannot open the memo file: " + std::strerror(e), e);
    }
    std::uint8_t h[24] = {};
    const ssize_t got = ::pread(m->fd_, h, sizeof h, 0);
    if (got < (kind == Kind::Fpt ? 8 : 4))
        throw DbfError(EG_CORRUPTION, path, path + ": damaged memo file: header too short");
    if (kind == Kind::Fpt) {
        m->blockSize_ = bytes::be16(h + 6);
    } else {
        // dBase III marks its files with 3 in byte 16 and always uses 512.
        if (got > 16 && h[16] == 3) m->kind_ = Kind::Dbt3;
        // A dBase IV header without its block size is damaged: the bytes a
        // later write puts there would give another size at the next open.
        if (m->kind_ == Kind::Dbt4 && got < 22)
            throw DbfError(EG_CORRUPTION, path, path + ": damaged memo file: header too short for its block size");
        m->blockSize_ = m->kind_ == Kind::Dbt4 ? bytes::le16(h + 20) : 512;
        if (m->blockSize_ == 0) m->blockSize_ = 512;
    }
    if (m->blockSize_ == 0)
        throw DbfError(EG_CORRUPTION, path, path + ": damaged memo file: block size 0");
    m->openSize_ = m->fileSize();
    return m;
}

void MemoFile::create(const std::string& path, std::uint32_t blockSize) {
    if (blockSize == 0 || blockSize > 65535) blockSize = 64;
    std::vector<std::uint8_t> h(512, 0);
    putBe32(h.data(), (512 + blockSize - 1) / blockSize);
    h[6] = std::uint8_t(blockSize >> 8);
    h[7] = std::uint8_t(blockSize);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        int e = errno;
        throw DbfError(EG_CREATE, path, path + ": cannot create the memo file: " + std::strerror(e), e);
    }
    rt::AtScopeExit closeFd([fd] { ::close(fd); });
    writeTableBytes(fd, h.data(), h.size(), 0, path);
}

std::uint32_t MemoFile::blocksFor(std::uint64_t bytes) const {
    return std::uint32_t((bytes + blockSize_ - 1) / blockSize_);
}

// A dBase III memo: the bytes up to its end mark. One that meets the end of
// the file first was cut short.
std::string MemoFile::readDbt3(std::uint32_t block, std::uint64_t off, std::uint64_t size) {
    std::string s;
    char chunk[512];
    while (off < size) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(sizeof chunk, size - off));
        if (readAllAt(fd_, chunk, n, (long long)off) != (long long)n)
            throw DbfError(EG_READ, path_, path_ + ": cannot read the memo file", errno);
        if (const void* end = std::memchr(chunk, 0x1A, n)) {
            s.append(chunk, std::size_t(static_cast<const char*>(end) - chunk));
            return s;
        }
        s.append(chunk, n);
        off += n;
    }
    throw DbfError(EG_CORRUPTION, path_, path_ + ": damaged memo: the memo at block " + std::to_string(block) +
                                             " has no end mark (the memo file is cut short)");
}

std::uint64_t MemoFile::fileSize() {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) {
        int e = errno;
        throw DbfError(EG_READ, path_, path_ + ": cannot read the memo file's status: " + std::strerror(e), e);
    }
    return std::uint64_t(st.st_size);
}

namespace {

constexpr std::size_t kAddedMax = 1 << 16;

bool dbaseFourMark(const std::uint8_t* h) { return h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00; }

}  // namespace

std::string MemoFile::read(std::uint32_t block, std::uint32_t* type) {
    if (type) *type = 1;
    if (block == 0) return {};
    std::uint64_t off = std::uint64_t(block) * blockSize_;
    if (off < 512)
        throw DbfError(EG_CORRUPTION, path_, path_ + ": damaged memo pointer: block " + std::to_string(block) + " lies in the header");
    const std::uint64_t size = fileSize();
    if (off + (kind_ == Kind::Dbt3 ? 1 : 8) > size)
        throw DbfError(EG_CORRUPTION, path_, path_ + ": damaged memo pointer: block " + std::to_string(block) + " is past the end of the memo file");
    std::uint8_t h[8] = {};
    if (::pread(fd_, h, std::size_t(std::min<std::uint64_t>(8, size - off)), off_t(off)) < 0)
        throw DbfError(EG_READ, path_, path_ + ": cannot read the memo file", errno);
    std::uint32_t len;
    if (kind_ == Kind::Fpt) {
        len = be32(h + 4);
        if (type) *type = be32(h);
    } else if (dbaseFourMark(h) && bytes::le32(h + 4) >= 8) {
        // dBase IV blocks (also met in files whose table says dBase III).
        len = bytes::le32(h + 4) - 8;
    } else {
        return readDbt3(block, off, size);
    }
    if (off + 8 + len > size)
        throw DbfError(EG_CORRUPTION, path_, path_ + ": damaged memo: block " + std::to_string(block) + " holds " +
                                                std::to_string(len) + " bytes, more than the memo file has");
    std::string s(len, '\0');
    if (readAllAt(fd_, s.data(), len, (long long)(off + 8)) != (long long)len)
        throw DbfError(EG_READ, path_, path_ + ": cannot read the memo file", errno);
    return s;
}

std::uint64_t MemoFile::storedBytes(std::uint32_t block) {
    const std::uint64_t off = std::uint64_t(block) * blockSize_;
    if (block == 0 || off < 512) return 0;
    try {
        const std::uint64_t size = fileSize();
        std::uint8_t h[8];
        if (off + 8 > size || ::pread(fd_, h, 8, off_t(off)) != 8) return 0;
        std::uint64_t bytes = 0;
        if (kind_ == Kind::Fpt) {
            bytes = 8 + std::uint64_t(be32(h + 4));
        } else if (dbaseFourMark(h) && bytes::le32(h + 4) >= 8) {
            bytes = bytes::le32(h + 4);
        } else {
            // A text and the file's end marks; a NUL byte in it is no text
            // but empty blocks, which say nothing of where it ends.
            const std::string text = readDbt3(block, off, size);
            if (text.find('\0') != std::string::npos) return 0;
            bytes = text.size() + 2;
        }
        if (off + bytes > size) return 0;
        // A memo that was there when the file was opened ends before what
        // was added since: one that reaches into it was cut short, and what
        // it seems to take is another memo's.
        if (off < openSize_ && off + bytes > openSize_) return 0;
        return bytes;
    } catch (const DbfError&) {
        return 0;
    }
}

void MemoFile::putHeader(std::uint8_t* out, std::string_view data, std::uint32_t type) const {
    switch (formOf(data)) {
    case Kind::Fpt:
        putBe32(out, type);
        putBe32(out + 4, std::uint32_t(data.size()));
        break;
    case Kind::Dbt4:
        out[0] = 0xFF;
        out[1] = 0xFF;
        out[2] = 0x08;
        out[3] = 0x00;
        bytes::put32(out + 4, std::uint32_t(data.size() + 8));
        break;
    case Kind::Dbt3:
        break;
    }
}

std::uint32_t MemoFile::readNextFree() {
    std::uint8_t h[4];
    if (::pread(fd_, h, 4, 0) != 4) throw DbfError(EG_READ, path_, path_ + ": cannot read the memo header", errno);
    std::uint32_t next = kind_ == Kind::Fpt ? be32(h) : bytes::le32(h);
    // Never hand out blocks that hold data, whatever the header says; a
    // header that points past the end of the file is damaged, and a memo
    // written there would grow the file by all that lies between.
    const std::uint32_t atEnd = blocksFor(fileSize());
    if (next > atEnd)
        throw DbfError(EG_CORRUPTION, path_, path_ + ": damaged memo file: its header gives block " + std::to_string(next) +
                                                 " as the next free one, past the end of the file (" +
                                                 std::to_string(atEnd) + " blocks)");
    const std::uint32_t first = blocksFor(512);
    if (next < atEnd) next = atEnd;
    if (next < first) next = first;
    return next;
}

MemoFile::Kind MemoFile::formOf(std::string_view data) const {
    // A dBase III text that begins as a dBase IV block would read back as
    // one: it goes in that form, which reads back whole.
    if (kind_ == Kind::Dbt3 && data.size() >= 4 && dbaseFourMark(reinterpret_cast<const std::uint8_t*>(data.data())))
        return Kind::Dbt4;
    return kind_;
}

std::uint32_t MemoFile::write(std::uint32_t oldBlock, std::string_view data, std::uint32_t type, std::uint64_t owner) {
    if (readOnly_) throw DbfError(EG_READONLY, path_, path_ + ": the memo file is open read-only");
    if (data.empty()) return 0;
    const Kind form = formOf(data);
    const std::uint32_t head = form == Kind::Dbt3 ? 0 : 8, tail = form == Kind::Dbt3 ? 2 : 0;
    const std::uint64_t need = head + std::uint64_t(data.size()) + tail;
    std::uint32_t block = 0;
    // In place only into the blocks the old memo surely takes; one added
    // since the open only for its own field.
    bool mine = std::uint64_t(oldBlock) * blockSize_ < openSize_;
    if (!mine && owner) {
        const auto it = added_.find(oldBlock);
        mine = it != added_.end() && it->second == owner;
    }
    if (const std::uint64_t oldNeed = mine ? storedBytes(oldBlock) : 0; oldNeed && blocksFor(oldNeed) >= blocksFor(need))
        block = oldBlock;
    bool atEnd = block == 0;
    if (atEnd) block = readNextFree();
    std::vector<std::uint8_t> buf(std::size_t(blocksFor(need)) * blockSize_, 0);
    putHeader(buf.data(), data, type);
    std::memcpy(buf.data() + head, data.data(), data.size());
    if (tail) std::memset(buf.data() + head + data.size(), 0x1A, tail);
    // In place only the used bytes are written; at the end whole blocks.
    writeTableBytes(fd_, buf.data(), atEnd ? buf.size() : std::size_t(need), std::uint64_t(block) * blockSize_, path_);
    if (atEnd) {
        std::uint8_t h[4];
        if (kind_ == Kind::Fpt) putBe32(h, block + blocksFor(need));
        else bytes::put32(h, block + blocksFor(need));
        writeTableBytes(fd_, h, 4, 0, path_);
        // Remembered up to a bound: past it a memo rewritten goes to the end.
        if (owner && added_.size() < kAddedMax) added_[block] = owner;
    }
    return block;
}

void MemoFile::flush(bool sync) {
    if (sync && fd_ >= 0) ::fdatasync(fd_);
}

}  // namespace rt
