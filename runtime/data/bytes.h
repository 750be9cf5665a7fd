#pragma once
// Byte order and positioned writes of the table files: DBF headers are
// little-endian, memo and index node links big-endian. Every file of the
// table engine reads and writes its numbers through these.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "runtime/core/files.h"

namespace rt::bytes {

inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
inline void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
inline std::uint64_t le64(const std::uint8_t* p) {
    return std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32);
}
inline void put64(std::uint8_t* p, std::uint64_t v) {
    put32(p, std::uint32_t(v));
    put32(p + 4, std::uint32_t(v >> 32));
}
inline void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Writes all n bytes at off, however many calls that takes. Answers 0, or
// the errno of the write that failed (ENOSPC when the disk took nothing).
inline int pwriteAll(int fd, const void* data, std::size_t n, std::uint64_t off) {
    return writeAllAt(fd, data, n, (long long)off);
}

// Reads all n bytes at off; false when a read failed or the file ended first.
inline bool preadAll(int fd, void* data, std::size_t n, std::uint64_t off) {
    return readAllAt(fd, data, n, (long long)off) == (long long)n;
}

}  // namespace rt::bytes
