// The count of table records an index file holds keys for, in bytes 16-27
// of the first page (left zero by other engines): "QRN1", the
// change counter the count was written with (big-endian, as the counter),
// the count (little-endian). Bytes 28-43 (zero there too): "QRT1", the
// counter the table's state was written with, the state (little-endian).

#include "runtime/data/cdx_node.h"

namespace rt::cdx {

namespace {
constexpr char kStampMark[4] = {'Q', 'R', 'N', '1'};
constexpr char kStateMark[4] = {'Q', 'R', 'T', '1'};
}  // namespace

bool File::stampAt(std::uint32_t counter, std::uint32_t& n) {
    std::uint8_t b[12];
    // Shared, through the mapping of the first page: a shared change asks
    // for every order it writes, and a read call each time shows.
    if (head_) copyHead(16, b, sizeof b);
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

bool File::tableState(std::uint64_t& state, std::uint32_t* count, bool* counted) {
    // With the counter (and the count) in one read, as the count.
    std::uint8_t b[36];
    readWhole(8, b, sizeof b);
    if (count) {
        *counted = std::memcmp(b + 8, kStampMark, 4) == 0 && be32(b + 12) == be32(b);
        *count = *counted ? le32(b + 16) : 0;
    }
    if (std::memcmp(b + 20, kStateMark, 4) != 0 || be32(b + 24) != be32(b)) return false;
    state = std::uint64_t(le32(b + 28)) | std::uint64_t(le32(b + 32)) << 32;
    return true;
}

void File::setTableState(std::uint64_t state) {
    std::uint64_t now = 0;
    if (!tableState(now) || now != state) changed_ = true;
    tableState_ = state;
    tableStateSet_ = true;
}

bool File::pending() const {
    if (changed_ || !dirty_.empty() || !freed_.empty()) return true;
    for (auto& t : tags_)
        if (!t->dead_ && t->waiting_) return true;
    return false;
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
        copyHead(12, b + 4, 4);
        encodeStamp(b + 8, counter);
        writeAt(8, b, sizeof b);
    } else {
        writeAt(8, b, 4);
        writeStamp(counter);
    }
    writeTableState(counter);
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

void File::encodeTableState(std::uint8_t* at, std::uint32_t counter) const {
    if (!tableStateSet_) return;  // what stands there is of another counter: it stands for nothing
    std::memcpy(at, kStateMark, 4);
    putBe32(at + 4, counter);
    put32(at + 8, std::uint32_t(tableState_));
    put32(at + 12, std::uint32_t(tableState_ >> 32));
}

void File::writeTableState(std::uint32_t counter) {
    // After the counter: a kill between leaves a state of another counter,
    // which stands for nothing.
    if (!tableStateSet_) return;
    std::uint8_t b[16];
    encodeTableState(b, counter);
    writeAt(28, b, sizeof b);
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

void File::countRecordsToStore() {
    // The count in the file (of the state this write builds on) and the
    // records this process added since.
    std::uint32_t onDisk = 0;
    const bool stood = stampAt(counter_, onDisk);
    records_ = std::max(stood ? onDisk : 0, allUpTo_);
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

}  // namespace rt::cdx
