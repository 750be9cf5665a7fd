// Notes an index file keeps of what a kill may leave behind: records whose
// keys the table has ahead of the index, and pages kept for splits that no
// tree or list holds yet.
//
// Bytes 48-459 of the first page (left zero by other engines, and zero here
// when nothing is noted): "QRK1", how many records are named (little-endian,
// 2 bytes), flags (2 bytes: 1 = every record may be behind, 2 = pages in place
// are being written, always with 1), the offset from which kept pages may lie
// (4 bytes, 0: none), then the records (4 bytes each).

#include "runtime/data/cdx_node.h"

#include <fcntl.h>
#include <unistd.h>

namespace rt::cdx {

namespace {
constexpr char kMarkTag[4] = {'Q', 'R', 'K', '1'};
constexpr std::size_t kMarkAt = 48;
constexpr std::size_t kMarkRecords = 100;
constexpr std::size_t kMarkBytes = 12 + 4 * kMarkRecords;
constexpr std::uint16_t kEvery = 1;
constexpr std::uint16_t kWriting = 2;
}  // namespace

File::Marks File::marksIn(const std::uint8_t* page) {
    const std::uint8_t* b = page + kMarkAt;
    Marks m;
    if (std::memcmp(b, kMarkTag, 4) != 0) return m;
    const std::size_t n = std::min<std::size_t>(le16(b + 4), kMarkRecords);
    m.every = (le16(b + 6) & (kEvery | kWriting)) != 0;
    m.writing = (le16(b + 6) & kWriting) != 0;
    m.keptFrom = le32(b + 8);
    for (std::size_t i = 0; i < n; ++i) m.recs.push_back(le32(b + 12 + 4 * i));
    return m;
}

File::Marks File::readMarks() {
    std::uint8_t b[kMarkAt + kMarkBytes];
    readWhole(kMarkAt, b + kMarkAt, kMarkBytes);
    Marks m = marksIn(b);
    if (asIfTorn_) m.every = m.writing = true;
    return m;
}

void File::encodeMarks(std::uint8_t* page, const Marks& m) const {
    std::uint8_t* at = page + kMarkAt;
    std::memset(at, 0, kMarkBytes);
    // While pages in place are written, the index as the disk has it may be
    // torn: an open that finds it so (a copy of the folder without the
    // journal, a journal of another state) builds it again or refuses it.
    const bool writing = m.writing || underWay_, every = m.every || writing;
    if (!every && m.recs.empty() && !m.keptFrom) return;
    std::memcpy(at, kMarkTag, 4);
    put16(at + 4, std::uint32_t(m.recs.size()));
    put16(at + 6, std::uint32_t((every ? kEvery : 0) | (writing ? kWriting : 0)));
    put32(at + 8, m.keptFrom);
    for (std::size_t i = 0; i < m.recs.size() && i < kMarkRecords; ++i) put32(at + 12 + 4 * i, m.recs[i]);
}

void File::writeMarks(const Marks& m) {
    std::uint8_t b[kMarkAt + kMarkBytes];
    encodeMarks(b, m);
    writeAt(kMarkAt, b + kMarkAt, kMarkBytes);
}

void File::keysFallBehind(std::uint32_t rec) {
    if (readOnly_) return;
    if (!shared_) {
        // Alone with the file, the changes wait in memory for the next write:
        // every record changed until then may be behind.
        if (everyNoted_) return;
        Marks m = readMarks();
        if (!m.every) {
            m.every = true;
            writeMarks(m);
        }
        everyNoted_ = true;
        changed_ = true;
        return;
    }
    // Shared, the caller holds the change lock until the keys are written.
    Marks m = readMarks();
    changed_ = true;
    // A record named already is one whose writer died or failed: its note
    // stays (this write does not give it the keys it lacks).
    if (m.every || std::find(m.recs.begin(), m.recs.end(), rec) != m.recs.end()) return;
    if (m.recs.size() < kMarkRecords) m.recs.push_back(rec);
    else m.every = true;
    writeMarks(m);
    mine_.push_back(rec);
}

bool File::keysBehind(std::vector<std::uint32_t>& recs) {
    const Marks m = readMarks();
    recs = m.every ? std::vector<std::uint32_t>() : m.recs;
    return m.every || !m.recs.empty();
}

void File::keysCaughtUp() {
    caughtUp_ = true;
    changed_ = true;
}

void File::prepareMarks() {
    // Shared, a write that clears no note of this process's and does not
    // rewrite the directory's page (which carries the notes) leaves them
    // as they stand: nothing to read at every change.
    if (shared_ && !caughtUp_ && mine_.empty() && !dir_->dirtyHeader_) {
        marksDirty_ = false;
        return;
    }
    const Marks disk = readMarks();
    Marks out = disk;
    // Only the notes this process made go: one a dead writer left stays
    // for the open that looks at the table's records.
    if (caughtUp_) {
        out.every = false;
        out.writing = false;
        out.recs.clear();
    } else if (!shared_) {
        if (everyNoted_) out.every = false;
    } else {
        out.recs.erase(std::remove_if(out.recs.begin(), out.recs.end(),
                                      [this](std::uint32_t r) { return std::find(mine_.begin(), mine_.end(), r) != mine_.end(); }),
                       out.recs.end());
    }
    // Alone with the file, this write makes every page it took part of a
    // tree or of the list, but the spare ones.
    if (!shared_) out.keptFrom = spare_.empty() ? 0 : *std::min_element(spare_.begin(), spare_.end());
    marksOut_ = out;
    marksDirty_ = !(out == disk);
}

void File::noteKeptFrom(std::uint32_t off) {
    if (readOnly_ || scratch_ || !dir_ || dir_->freshHeader_) return;
    if (keptKnown_ && keptKnown_ <= off) return;
    Marks m = readMarks();
    if (!m.keptFrom || m.keptFrom > off) {
        m.keptFrom = off;
        writeMarks(m);
    }
    keptKnown_ = m.keptFrom;
}

void File::reclaimKept() {
    if (readOnly_ || shared_) return;
    const std::uint32_t noted = readMarks().keptFrom;
    if (!noted) return;
    const std::uint64_t from = std::max<std::uint64_t>(noted, 2 * kPage);
    const std::size_t pages = from < fileEnd_ ? std::size_t((fileEnd_ - from) / kPage) : 0;
    std::vector<bool> used(pages, false);
    auto use = [&](std::uint32_t off) {
        if (off >= from && off < from + std::uint64_t(pages) * kPage) used[(off - from) / kPage] = true;
    };
    try {
        for (std::uint32_t off : dir_->treePages()) use(off);
        for (auto& t : tags_) {
            if (t->dead_) continue;
            use(t->hdr_);
            use(t->hdr_ + kPage);
            for (std::uint32_t off : t->treePages()) use(off);
        }
        freeAvailable(SIZE_MAX);
        for (std::uint32_t off : freeKnown_) use(off);
    } catch (const IoError&) {
        throw;
    } catch (const Error&) {
        // A damaged tree: what it holds is not known, so nothing is taken.
        return;
    }
    WriteScope ws(*this);
    std::size_t last = pages;
    while (last > 0 && !used[last - 1]) --last;
    const std::uint64_t end = from + std::uint64_t(last) * kPage;
    if (last < pages && fileEnd_ % kPage == 0) cutTo(end);
    if (fileEnd_ != end) last = pages;
    for (std::size_t i = 0; i < last; ++i)
        if (!used[i]) freePage(std::uint32_t(from + i * kPage), true);
    // The note goes with this write.
    changed_ = true;
    flush();
}

}  // namespace rt::cdx
