#pragma once
// DBF table files and their byte-range locks, in plain C++ types. The work
// area (workarea.h) builds navigation and values on top of this.
//
// Layout and lock offsets are the ones other engines use on the same files,
// so a table can be shared with them: readers honour the record and append
// locks, and the record count in the header is updated under the append lock
// after the record itself is written.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/data/node_pool.h"

namespace rt {

// A fault in a table or memo file, or an operating-system failure on one.
// genCode is one of the runtime's generic codes (EG_OPEN, EG_CORRUPTION, ...).
// Writes all n bytes at off; a failed write throws DbfError (EG_WRITE with the OS code).
void writeTableBytes(int fd, const void* data, std::size_t n, std::uint64_t off, const std::string& path);

class DbfError : public std::runtime_error {
public:
    DbfError(int gen, std::string file, const std::string& what, int os = 0)
        : std::runtime_error(what), genCode(gen), osCode(os), fileName(std::move(file)) {}
    int genCode;
    int osCode;
    std::string fileName;
};

// Another process holds the file in a way that refuses this open.
class DbfRefused : public DbfError {
public:
    using DbfError::DbfError;
};

struct DbfField {
    std::string name;        // upper case as stored
    char type = 'C';         // letter as stored
    std::uint32_t offset = 0;  // inside the record; byte 0 is the deletion flag
    std::uint16_t len = 0;
    std::uint8_t dec = 0;
    std::uint8_t flags = 0;  // 0x01 system, 0x02 nullable, 0x04 binary, 0x08 numbered
    int nullBit = -1;        // bit in _NullFlags for a nullable field
    // V and Q fields: the bit in _NullFlags set when the value is shorter
    // than the field, its length then in the field's last byte.
    int varBit = -1;
    // An I field the table numbers itself: each new record takes the next
    // value its descriptor holds (bytes 19-22, at descAt + 19) and the
    // descriptor moves on by the step (byte 23).
    bool autoInc = false;
    std::uint32_t descAt = 0;  // header offset of the field's descriptor
};

// The kind of value a field of this type gives and takes: 'C' for texts
// (memo and binary fields too), 'N' for numbers of every storage, else the
// type itself. Fields of one kind copy into each other.
inline char valueKind(char fieldType) {
    switch (fieldType) {
    case 'C': case 'V': case 'Q': case 'M': case 'G': case 'P': case 'W': return 'C';
    case 'N': case 'F': case 'I': case 'B': case 'Y': return 'N';
    default: return fieldType;
    }
}

// Field definition for creating a table (offsets are computed).
struct DbfFieldDef {
    std::string name;
    char type = 'C';
    int len = 0;
    int dec = 0;
};

class DbfFile {
public:
    ~DbfFile();
    DbfFile(const DbfFile&) = delete;
    DbfFile& operator=(const DbfFile&) = delete;

    // Opens a table. shared=false is an exclusive open, refused (DbfRefused)
    // while another open has the table open or holds a record, append or
    // file lock on it (docs/tables.md); a shared open is refused while
    // another open holds it exclusively. Damaged headers raise DbfError with
    // EG_CORRUPTION.
    static std::unique_ptr<DbfFile> open(const std::string& path, bool shared, bool readOnly);
    // Creates a table (replacing an existing file). A memo field gives version
    // 0xF5 and the memo file beside it is created by the caller. Raises
    // DbfError for a bad structure.
    static void create(const std::string& path, const std::vector<DbfFieldDef>& fields);
    // Checks a structure; "" when good, else what is wrong.
    static std::string checkStructure(const std::vector<DbfFieldDef>& fields);

    const std::string& path() const { return path_; }
    bool shared() const { return shared_; }
    bool readOnly() const { return readOnly_; }
    std::uint8_t version() const { return version_; }
    bool hasMemo() const;
    bool laterStyle() const { return version_ == 0x30 || version_ == 0x31 || version_ == 0x32; }
    std::uint8_t tableFlags() const { return tableFlags_; }
    // Sets bits of the table flags (header byte 28) on disk and here, so the
    // lock offsets that depend on them follow at once; a read-only open
    // changes nothing. Raises the write error.
    void addTableFlags(std::uint8_t bits);
    std::uint8_t codePageMark() const { return codePage_; }
    // Sets the code-page mark (header byte 29) on disk and here; a read-only
    // open changes nothing. Raises the write error.
    void setCodePageMark(std::uint8_t mark);
    std::uint16_t headerLen() const { return headerLen_; }
    std::uint16_t recordLen() const { return recordLen_; }
    // Last update as YYYYMMDD numbers (y, m, d).
    void lastUpdate(int& y, int& m, int& d) const;

    // Every field as stored, system fields included.
    const std::vector<DbfField>& allFields() const { return fields_; }
    // The fields a program sees (system fields such as _NullFlags hidden).
    const std::vector<DbfField>& fields() const { return visible_; }
    int fieldIndex(std::string_view name) const;  // visible fields; -1 when none
    const DbfField* nullFlagsField() const { return nullFlags_; }

    // Record count as last read; refreshCount() re-reads it from the header
    // (in shared mode other processes append).
    std::uint32_t recCount() const { return count_; }
    std::uint32_t refreshCount();

    // Raw record bytes (recordLen() of them), valid until the next call of
    // record() or the next write. Raises DbfError when the file is shorter
    // than the header says, also when another program cut it since the open.
    const std::uint8_t* record(std::uint32_t recno);
    // The same bytes copied into `out`.
    void readRecord(std::uint32_t recno, std::uint8_t* out);
    // The bytes of `n` records from `recno` on read into `out` without
    // touching the mapping: a few records spread over a large table cost a
    // read each run instead of a page of the mapping each to map and unmap.
    // False when the file is short.
    bool copyRecords(std::uint32_t recno, std::uint32_t n, std::uint8_t* out);
    void writeRecord(std::uint32_t recno, const std::uint8_t* data);
    // Appends a record. Shared: takes the append lock (false when refused),
    // re-reads the count, writes record, count and end mark, locks the new
    // record when lockNew, releases the append lock. Answers the new record
    // number, 0 when refused. Fields the table numbers itself take
    // their numbers in the record written (read it back to see them).
    std::uint32_t appendRecord(const std::uint8_t* data, bool lockNew);
    // Whether some field of the table is numbered by the table itself.
    bool numbersRecords() const { return numbersRecords_; }
    // Takes back the last append while it is still pending (exclusive
    // opens); false when it is on the disk already.
    bool dropPendingAppend(std::uint32_t recno);
    // Writes pending appends, the header count and date; fsync when sync.
    void flush(bool sync = false);
    // Removes every record.
    void zap();
    // PACK (keeping the records whose keep[recno] is true) in two steps,
    // so that a failure or a kill part way leaves the old table whole:
    // packInto writes the packed table into a new empty file beside this
    // one (this table stays as it is); replaceWithPacked holds that file,
    // runs putInPlace (which renames it over this one, with the table's
    // other files: a FileSet) and works on it from then on. When
    // putInPlace throws, this table stays as it was.
    void packInto(const std::string& packed, const std::vector<bool>& keep);
    void replaceWithPacked(const std::string& packed, std::uint32_t count, const std::function<void()>& putInPlace);
    // The journal of the table's files while they are replaced together
    // (PACK, a rebuilt index): opens settle what a process that ended part
    // way left in it.
    static std::string journalOf(const std::string& tablePath);
    // Drops the appends that could not be written (a failed close): the
    // file is cut back to the records it held before them, so nothing
    // writes them later.
    void abandonPending();

    // Locks; in an exclusive open every lock succeeds at once.
    bool lockRecord(std::uint32_t recno);
    void unlockRecord(std::uint32_t recno);
    bool isRecordLocked(std::uint32_t recno) const;  // by this open
    const std::vector<std::uint32_t>& lockedRecords() const { return recLocks_; }
    bool lockFile();
    void unlockFile();
    bool fileLocked() const { return fileLock_; }
    void unlockAll();
    bool lockAppend();
    void unlockAppend();
    // Lock offsets as other engines place them.
    std::uint64_t recordLockOffset(std::uint32_t recno) const;
    std::uint64_t appendLockOffset() const;

    // Test whether another open (any process) holds the record lock.
    bool recordLockedElsewhere(std::uint32_t recno);
    // Whether another open holds any record (or the whole file).
    bool anyRecordLockedElsewhere();

    // Whole records the file held past the count at the open that no note
    // of this engine's append covers (a damaged count, another program's
    // records not counted yet), and a text that says so, naming the table
    // and what a person does about it.
    std::uint32_t uncountedRecords() const { return uncounted_; }
    std::string uncountedText() const;

private:
    DbfFile() = default;
    void parseHeader(const std::uint8_t* h, std::size_t n, std::uint64_t fileSize);
    void ensureMapped(std::uint64_t end);
    // n bytes of the mapping from `off` (inside it) into `out`; raises the
    // table's error when the file was cut shorter under the mapping.
    void copyMapped(std::uint64_t off, std::uint8_t* out, std::size_t n);
    void writeCount();
    void writeEofMark();
    void flushPending();
    void cutBackTo(std::uint32_t count);
    // Looks at what lies past the count and its end mark (h: the header as
    // read, size: the file's). An exclusive open that may write cuts it when
    // it is this engine's own unacknowledged append (its note stands) or
    // less than a record (size: then what is left), and is refused when it
    // holds other whole records; other opens leave it.
    void lookPastCount(const std::uint8_t* h, std::uint64_t& size);
    // The note of an append under way (header bytes 16-27), written before
    // the records go past the count and cleared by the count's write.
    void noteAppend(std::uint32_t before, std::uint32_t after);
    void clearAppendNote();
    static std::unique_ptr<DbfFile> openOnce(const std::string& path, bool shared, bool readOnly);
    bool rangeLock(std::uint64_t off, std::uint64_t len, bool write, bool wait = false);
    void rangeUnlock(std::uint64_t off, std::uint64_t len);
    // Whether another process holds a lock on some byte of the range (shared
    // opens; `unknown` when the system cannot tell).
    bool heldElsewhere(std::uint64_t off, std::uint64_t len, bool unknown);
    [[noreturn]] void fail(int genCode, const std::string& what, int os = 0) const;

    std::string path_;
    int fd_ = -1;
    bool shared_ = true;
    bool readOnly_ = false;
    bool fdWritable_ = false;
    std::uint8_t version_ = 3;
    std::uint8_t tableFlags_ = 0;
    std::uint8_t codePage_ = 0;
    std::uint16_t headerLen_ = 0;
    std::uint16_t recordLen_ = 0;
    std::uint8_t upd_[3] = {0, 0, 0};
    std::uint32_t count_ = 0;
    std::uint8_t fixed_[8] = {};  // header bytes 8-15, written back with a note's clearing
    bool noteOnDisk_ = false;     // a note of an append may stand in the header
    std::uint32_t uncounted_ = 0;
    std::vector<DbfField> fields_;
    std::vector<DbfField> visible_;
    const DbfField* nullFlags_ = nullptr;
    bool numbersRecords_ = false;
    void numberNewRecord(std::uint8_t* rec);

    // Read view of the file: a shared mapping, so other processes' writes
    // show at once; re-mapped when the file grows. Read only through
    // copyMapped and the count's guarded load: another program may cut the
    // file under it.
    std::uint8_t* map_ = nullptr;
    std::uint64_t mapLen_ = 0;
    // Appends of an exclusive open collect here and are written in blocks.
    PoolVector<std::uint8_t> pending_;
    std::vector<std::uint8_t> scratch_;  // one record and its end mark
    std::vector<std::uint8_t> copied_;   // what record() answers
    std::uint32_t pendingFirst_ = 0;  // record number of pending_[0]
    bool headerDirty_ = false;

    std::vector<std::uint32_t> recLocks_;
    bool fileLock_ = false;
    int appendDepth_ = 0;
};

// Julian day numbers for dates (0 = empty date in the runtime).
std::int32_t julianFromYmd(int y, int m, int d);
void ymdFromJulian(std::int32_t jd, int& y, int& m, int& d);

// The first header bytes of a table that is not open, for a look before it
// is opened: false when the file cannot be read. A short file gives what it
// has (size counts the bytes read, at most 32).
struct TableHeader {
    int size = 0;
    std::uint8_t version = 0;       // byte 0
    std::uint8_t codePageMark = 0;  // byte 29
};
bool readTableHeader(const std::string& file, TableHeader& out);
// Sets the code-page mark of a table that is not open, through an exclusive
// open; false when the table cannot be opened so (the write error raises).
bool setTableCodePageMark(const std::string& file, std::uint8_t mark);

}  // namespace rt
