#pragma once
// FPT memo files: a 512-byte header (next free block, block size, both
// big-endian) and memos of whole blocks, each with an 8-byte header (type
// and length, big-endian). A changed memo stays in its blocks when it fits
// and goes to the end of the file otherwise, as the other engines do.
// The older DBT memo files of dBase tables keep the next free block
// little-endian; their memos either end with 0x1A 0x1A in 512-byte blocks
// (dBase III) or start with FF FF 08 00 and their length, header included,
// little-endian (dBase IV, block size in header bytes 20-21).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace rt {

class MemoFile {
public:
    ~MemoFile();
    MemoFile(const MemoFile&) = delete;
    MemoFile& operator=(const MemoFile&) = delete;

    enum class Kind { Fpt, Dbt3, Dbt4 };
    // The kind of memo file a table of this version byte keeps at that path.
    static Kind kindFor(const std::string& path, std::uint8_t tableVersion);

    // Raises DbfError (EG_OPEN, EG_CORRUPTION) when the file is missing or damaged.
    static std::unique_ptr<MemoFile> open(const std::string& path, bool readOnly, Kind kind = Kind::Fpt);
    static void create(const std::string& path, std::uint32_t blockSize = 64);

    const std::string& path() const { return path_; }
    std::uint32_t blockSize() const { return blockSize_; }

    // The memo at a block (0 = no memo: empty text). Raises DbfError for a
    // block or a length past the end of the file, or a dBase III memo
    // without its end mark.
    std::string read(std::uint32_t block, std::uint32_t* type = nullptr);
    // Writes a memo and answers its block (0 for an empty text). oldBlock is
    // the memo it replaces: reused when the new text fits its blocks. The
    // caller holds the table's append lock in shared mode, so the next-free
    // pointer is read and moved by one process at a time. A next-free
    // pointer past the end of the file raises DbfError (EG_CORRUPTION).
    // owner names the field of the record the memo belongs to (0: none): a
    // memo this open put past the file's end as it was at the open is
    // rewritten in place only for the field it was written for, never for
    // a damaged pointer that happens to name its block.
    std::uint32_t write(std::uint32_t oldBlock, std::string_view data, std::uint32_t type = 1, std::uint64_t owner = 0);
    void flush(bool sync = false);

private:
    MemoFile() = default;
    std::uint32_t readNextFree();
    std::uint32_t blocksFor(std::uint64_t bytes) const;
    std::string readDbt3(std::uint32_t block, std::uint64_t off, std::uint64_t size);
    std::uint64_t fileSize();
    // The bytes the memo at a block takes, its header or end mark included;
    // 0 when they cannot be told for sure (a damaged memo), so that nothing
    // is written over blocks it does not own.
    std::uint64_t storedBytes(std::uint32_t block);
    // The form a memo of that text takes in this file.
    Kind formOf(std::string_view data) const;
    void putHeader(std::uint8_t* out, std::string_view data, std::uint32_t type) const;

    std::string path_;
    int fd_ = -1;
    bool readOnly_ = false;
    std::uint32_t blockSize_ = 64;
    Kind kind_ = Kind::Fpt;
    std::uint64_t openSize_ = 0;  // the file's size when it was opened
    // The memos this open put past openSize_, by block, with their owners.
    std::unordered_map<std::uint32_t, std::uint64_t> added_;
};

}  // namespace rt
