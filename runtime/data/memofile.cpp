#include "runtime/data/memofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {



}  // namespace

MemoFile::~MemoFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<MemoFile> MemoFile::open(const std::string& path, bool readOnly) {
    std::unique_ptr<MemoFile> m(new MemoFile());
    m->path_ = path;
    m->readOnly_ = readOnly;
    m->fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (m->fd_ < 0) {
        int e = errno;
        throw DbfError(EG_OPEN, path, path + ": cannot open the memo file: " + std::strerror(e), e);
    }
    std::uint8_t h[8];
    if (::pread(m->fd_, h, 8, 0) != 8)
        throw DbfError(EG_CORRUPTION, path, path + ": damaged memo file: header too short");
    m->blockSize_ = bytes::be16(h + 6);
    if (m->blockSize_ == 0)
        throw DbfError(EG_CORRUPTION, path, path + ": damaged memo file: block size 0");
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

std::string MemoFile::read(std::uint32_t block, std::uint32_t* type) {
    if (type) *type = 1;
    if (block == 0) return {};
    std::uint64_t off = std::uint64_t(block) * blockSize_;
    if (off < 512)
        throw DbfError(EG_CORRUPTION, path_, path_ + ": damaged memo pointer: block " + std::to_string(block) + " lies in the header");
    struct stat st{};
    ::fstat(fd_, &st);
    std::uint64_t size = std::uint64_t(st.st_size);
    if (off + 8 > size)
        throw DbfError(EG_CORRUPTION, path_, path_ + ": damaged memo pointer: block " + std::to_string(block) + " is past the end of the memo file");
    std::uint8_t h[8];
    if (::pread(fd_, h, 8, off_t(off)) != 8)
        throw DbfError(EG_READ, path_, path_ + ": cannot read the memo file", errno);
    std::uint32_t len = be32(h + 4);
    if (type) *type = be32(h);
    if (off + 8 + len > size)
        throw DbfError(EG_CORRUPTION, path_, path_ + ": damaged memo: block " + std::to_string(block) + " holds " +
                                                std::to_string(len) + " bytes, more than the memo file has");
    std::string s(len, '\0');
    if (readAllAt(fd_, s.data(), len, (long long)(off + 8)) != (long long)len)
        throw DbfError(EG_READ, path_, path_ + ": cannot read the memo file", errno);
    return s;
}

std::uint32_t MemoFile::readNextFree() {
    std::uint8_t h[4];
    if (::pread(fd_, h, 4, 0) != 4) throw DbfError(EG_READ, path_, path_ + ": cannot read the memo header", errno);
    std::uint32_t next = be32(h);
    struct stat st{};
    ::fstat(fd_, &st);
    // Never hand out blocks that hold data, whatever the header says.
    std::uint32_t atEnd = blocksFor(std::uint64_t(st.st_size));
    std::uint32_t first = blocksFor(512);
    if (next < atEnd) next = atEnd;
    if (next < first) next = first;
    return next;
}

std::uint32_t MemoFile::write(std::uint32_t oldBlock, std::string_view data, std::uint32_t type) {
    if (readOnly_) throw DbfError(EG_READONLY, path_, path_ + ": the memo file is open read-only");
    if (data.empty()) return 0;
    std::uint64_t need = 8 + std::uint64_t(data.size());
    std::uint32_t block = 0;
    if (oldBlock != 0 && std::uint64_t(oldBlock) * blockSize_ >= 512) {
        std::uint8_t h[8];
        if (::pread(fd_, h, 8, off_t(std::uint64_t(oldBlock) * blockSize_)) == 8) {
            std::uint64_t oldNeed = 8 + std::uint64_t(be32(h + 4));
            if (blocksFor(oldNeed) >= blocksFor(need)) block = oldBlock;
        }
    }
    bool atEnd = block == 0;
    if (atEnd) block = readNextFree();
    std::vector<std::uint8_t> buf(std::size_t(blocksFor(need)) * blockSize_, 0);
    putBe32(buf.data(), type);
    putBe32(buf.data() + 4, std::uint32_t(data.size()));
    std::memcpy(buf.data() + 8, data.data(), data.size());
    // In place only the used bytes are written; at the end whole blocks.
    writeTableBytes(fd_, buf.data(), atEnd ? buf.size() : std::size_t(need), std::uint64_t(block) * blockSize_, path_);
    if (atEnd) {
        std::uint8_t h[4];
        putBe32(h, block + blocksFor(need));
        writeTableBytes(fd_, h, 4, 0, path_);
    }
    return block;
}

void MemoFile::flush(bool sync) {
    if (sync && fd_ >= 0) ::fdatasync(fd_);
}

}  // namespace rt
