// Writing a change: new pages first, then those changed in place (through
// the journal when they are several), then memory marked as the disk's.

#include "runtime/data/cdx_node.h"

#include "runtime/core/files.h"
#include "runtime/core/scope.h"

namespace rt::cdx {

namespace {
// Shared: how many of its records past a gap in the count a writer keeps.
constexpr std::size_t kNotedKept = 4096;
}  // namespace

void File::flush() {
    if (readOnly_) return;
    if (undoLeft_) {
        // An earlier write failed part way and could not be taken back then.
        Undo back;
        if (readJournal(back, true) != JournalState::Valid) fail("the journal of a failed write is gone: rebuild the index");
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
    checkDirty();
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
        // As the other engines write it, the counter first, so that shared
        // readers drop what they hold, then the pages in place; the notes
        // say meanwhile that a kill leaves the index to be built again.
        rt::AtScopeExit done([this] { underWay_ = false; });
        beginInPlace(counter, nullptr);
        writeInPlace();
        endInPlace();
    } else {
        writeThroughJournal(u, counter, writeInPlace);
    }
    if (journalKnown) journalCounter_ = counter;
    markWritten(headers, counter);
    if (cut) cutTo(cut);
}

void File::beginInPlace(std::uint32_t counter, const std::uint8_t* page0) {
    // The notes the write leaves: those it prepared, or those that stand.
    if (!marksDirty_) marksOut_ = page0 ? marksIn(page0) : readMarks();
    underWay_ = true;
    if (!page0) {
        writeMarks(marksOut_);
        writeCounterAndStamp(counter, false);
        return;
    }
    // Bytes 8-459 in one write (a kill cannot part them): the counter, the
    // count, the table's state and the notes, the bytes between as they are.
    std::uint8_t b[460];
    std::memcpy(b, page0, sizeof b);
    putBe32(b + 8, counter);
    if (recordsSet_) encodeStamp(b + 16, counter);
    encodeTableState(b + 28, counter);
    encodeMarks(b, marksOut_);
    writeAt(8, b + 8, sizeof b - 8);
}

void File::endInPlace() {
    underWay_ = false;
    // Alone with the file, every page the write took is in a tree or on the
    // list now, but those still kept.
    if (!shared_) marksOut_.keptFrom = spare_.empty() ? 0 : *std::min_element(spare_.begin(), spare_.end());
    writeMarks(marksOut_);
}

void File::sortDirty() {
    std::sort(dirty_.begin(), dirty_.end(), [](Node* a, Node* b) { return a->off < b->off; });
}

void File::checkDirty() const {
#ifndef NDEBUG
    for (std::size_t i = 0; i < dirty_.size(); ++i) {
        const Node* nd = dirty_[i];
        // One node per page: a page written twice in one write would hold
        // whichever came last.
        CDX_INVARIANT(i == 0 || dirty_[i - 1]->off < nd->off);
        // A page of a tree is never one the free list holds.
        CDX_INVARIANT(nd->freed || !nd->dirty || !freeKnownSet_.count(nd->off));
    }
#endif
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
    if (waiting < bulkMinimum(heldLimit()) || journalRefused()) return false;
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
    u.length = fileEnd_;
    u.counterBefore = counter_;
    u.counterAfter = counter;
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
            if (readJournal(back, true) != JournalState::Valid) return;
            try {
                rollBack(back, true);
                undoLeft_ = false;
            } catch (...) {
                overlay_ = std::move(back);
            }
        });
        prepareMarks();
        rt::AtScopeExit over([this] { underWay_ = false; });
        beginInPlace(counter, journalHead_);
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
        endInPlace();
        renameFaultCheck();  // a kill before the journal is retired leaves the new state: the note is gone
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
    stateBehind_ = !tableStateSet_;
    mine_.clear();
    everyNoted_ = false;
    caughtUp_ = false;
    marksDirty_ = false;
    if (!shared_) keptKnown_ = marksOut_.keptFrom;
}

}  // namespace rt::cdx
