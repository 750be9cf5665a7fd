// Pages for new nodes: those kept for splits, those of the free list, and
// new ones at the end of the file; pages that leave a tree go on the free list.

#include "runtime/data/cdx_node.h"

#include <unistd.h>


namespace rt::cdx {

void File::trimSpare() {
    // Alone with the file, reserved pages left at its end go again.
    if (shared_ || readOnly_ || spare_.empty()) return;
    std::sort(spare_.begin(), spare_.end());
    std::uint64_t end = fileEnd_;
    while (!spare_.empty() && std::uint64_t(spare_.back()) + kPage == end) {
        end = spare_.back();
        spare_.pop_back();
    }
    aheadLen_ = 0;
    cutTo(end);
}

std::uint32_t File::allocPages(unsigned n) {
    std::uint64_t off = (fileEnd_ + kPage - 1) / kPage * kPage;
    if (off + std::uint64_t(n) * kPage > 0x7FFFFE00ull) fail("index file too large");
    noteKeptFrom(std::uint32_t(off));
    PoolBuffer zero(std::size_t(n) * kPage);
    std::memset(zero.data(), 0, zero.size());
    writeAt(off, zero.data(), zero.size());
    return std::uint32_t(off);
}

void File::reserve(unsigned n, unsigned ahead) {
    if (spare_.size() >= n) return;
    // Pages of the free list are on the disk already.
    const std::size_t have = spare_.size() + (noReuse_ ? 0 : freeAvailable(n - spare_.size()));
    if (have >= n) return;
    // In one write; taken lowest first, so that new nodes made one after
    // another lie side by side and are written together.
    const unsigned k = std::max(unsigned(n - have), ahead);
    const std::uint32_t first = allocPages(k);
    for (unsigned i = k; i-- > 0;) spare_.push_back(first + i * kPage);
}

Node* File::newNode(bool leaf, const Tag& t) {
    std::uint32_t off = takeFreePage();
    const bool reused = off != 0;
    if (reused) {
    } else if (!leaf && spare_.size() > 1) {
        // Interior nodes take the last of the pages kept, leaves the first:
        // the leaves a bulk change makes one after another lie side by side
        // and go in one write, and so do the interior nodes above them.
        auto top = std::max_element(spare_.begin(), spare_.end());
        off = *top;
        spare_.erase(top);
    } else if (!spare_.empty()) {
        off = spare_.back();
        spare_.pop_back();
    } else {
        off = allocPages(1);
    }
    // Given out once: off the list, or a page no list ever held.
    CDX_INVARIANT(reused ? taken_.count(off) == 1 : !taken_.count(off) && !freeKnownSet_.count(off));
    CDX_INVARIANT(std::find(spare_.begin(), spare_.end(), off) == spare_.end());
    // A page off the free list is one the file's present state refers to:
    // it changes in place.
    Node* p = nodeForPage(off, t, !reused, false);
    p->leaf = leaf;
    p->left = p->right = kNone;
    p->count = leaf ? 0 : -1;
    return p;
}

Node* File::nodeForPage(std::uint32_t off, const Tag& t, bool fresh, bool release) {
    // A page of the free list may still have its node here (freed by a
    // write that failed, so still waiting to be written), or one of a tree
    // built again: the same node object takes the new content.
    Node* p;
    auto it = cache_.find(off);
    if (it != cache_.end()) {
        p = it->second.get();
        p->makeEmpty(release);
        p->isRoot = false;
        p->freed = false;
        p->gone = false;
    } else {
        auto nd = std::make_unique<Node>();
        p = nd.get();
        cache_[off] = std::move(nd);
    }
    p->off = off;
    p->kl = t.def_.keyLen;
    p->fill = t.def_.fill;
    p->fresh = fresh;
    if (!p->dirty) {
        p->dirty = true;
        dirty_.push_back(p);
    }
    changed_ = true;
    return p;
}

std::vector<std::uint32_t> File::pagesForBuild(std::vector<std::uint32_t> pages) {
    // Pages kept for splits are on the disk and nothing uses them: the new
    // tree takes them too, or they stay at the file's end past the pages
    // the rebuild frees, and the file cannot be cut.
    pages.insert(pages.end(), spare_.begin(), spare_.end());
    spare_.clear();
    for (std::uint32_t off; (off = takeFreePage()) != 0;) {
        // Off the list now: a node this process kept of it as a free page
        // is not one any more (a page left over goes back by freePage).
        auto it = cache_.find(off);
        if (it != cache_.end()) it->second->freed = false;
        pages.push_back(off);
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

void File::beginBuilds(const std::vector<Tag*>& tags) {
    if (scratch_) return;  // a file built anew has nothing to take again
    std::vector<std::uint32_t> old;
    for (Tag* t : tags) {
        if (t->dead_ || t->detached_) continue;
        const std::vector<std::uint32_t> pages = t->pagesToFree();
        old.insert(old.end(), pages.begin(), pages.end());
    }
    buildPool_ = pagesForBuild(std::move(old));
    buildPoolNext_ = 0;
    pooled_ = true;
}

void File::endBuilds(bool done) {
    if (!pooled_) return;
    pooled_ = false;
    if (done)
        for (std::size_t i = buildPoolNext_; i < buildPool_.size(); ++i) freePage(buildPool_[i]);
    buildPool_.clear();
    buildPoolNext_ = 0;
}

void File::putPage(std::uint32_t off, const std::uint8_t* page, const Tag& t) {
    // The page's new content replaces a node of the old tree or a free
    // page read, decoded when next used.
    Node* p = nodeForPage(off, t, off >= committedEnd_, true);
    p->leaf = (page[0] & 2) != 0;
    p->isRoot = (page[0] & 1) != 0;
    p->count = -1;
    p->image = static_cast<std::uint8_t*>(poolAlloc(kPage));
    std::memcpy(p->image, page, kPage);
    p->loaded = false;
}

bool File::looksFree(std::uint32_t off) {
    if (off % kPage || off < 2 * kPage || std::uint64_t(off) + kPage > committedEnd_) return false;
    // Never a page given out already, one twice on the list, or one kept
    // for splits.
    if (taken_.count(off) || freeKnownSet_.count(off) || std::find(spare_.begin(), spare_.end(), off) != spare_.end()) return false;
    // A page a header or the directory names is in use whatever it holds: a
    // tag's second header page holds its expressions and zeros, and with a
    // key of four letters and no condition looks like a free page.
    for (const auto& t : tags_)
        if (!t->dead_ && (off == t->hdr_ || off == t->hdr_ + kPage || off == t->rootOff_)) return false;
    auto it = cache_.find(off);
    if (it != cache_.end()) return it->second->freed && !it->second->dirty;
    // A free page holds nothing past its link: a node or a header of a
    // tree never looks like one.
    std::uint8_t page[kPage];
    readWhole(off, page, sizeof page);
    return std::all_of(page + 4, page + kPage, [](std::uint8_t b) { return b == 0; });
}

void File::knowHead() {
    if (!freeKnown_.empty() || !freeHead_) return;
    if (looksFree(freeHead_)) {
        freeKnown_.push_back(freeHead_);
        freeKnownSet_.insert(freeHead_);
        freeKnownAll_ = false;
    } else {
        freeHead_ = 0;
        freeKnownAll_ = true;
    }
}

std::size_t File::freeAvailable(std::size_t want) {
    knowHead();
    while (freeKnown_.size() < want && !freeKnownAll_) {
        std::uint8_t b[4];
        readWhole(freeKnown_.back(), b, sizeof b);
        const std::uint32_t next = le32(b);
        // A link that cannot be right (out of the file, a loop, a page in
        // use) ends the list: pages past it are never given out.
        if (next == 0 || next == kNone || !looksFree(next)) {
            freeKnownAll_ = true;
            break;
        }
        freeKnown_.push_back(next);
        freeKnownSet_.insert(next);
    }
    checkFreeList(false);
    return freeKnown_.size();
}

std::uint32_t File::takeFreePage() {
    if (noReuse_ || !freeHead_ || freeAvailable(2) == 0) return 0;
    const std::uint32_t off = freeKnown_.front();
    freeKnown_.pop_front();
    freeKnownSet_.erase(off);
    freeHead_ = freeKnown_.empty() ? 0 : freeKnown_.front();
    CDX_INVARIANT(!taken_.count(off));
    taken_.insert(off);
    dir_->dirtyHeader_ = true;
    changed_ = true;
    checkFreeList(false);
    return off;
}

void File::freePage(std::uint32_t off, bool unused) {
    Node* nd;
    auto it = cache_.find(off);
    if (it != cache_.end()) {
        nd = it->second.get();
    } else {
        auto made = std::make_unique<Node>();
        nd = made.get();
        nd->off = off;
        // Not read: a page written by this change is still fresh, and so
        // is one nothing ever used.
        nd->fresh = unused || off >= committedEnd_;
        cache_[off] = std::move(made);
    }
    if (nd->freed) return;  // on the list already, or going there
    nd->makeEmpty(true);
    nd->leaf = false;
    nd->isRoot = false;
    nd->left = nd->right = kNone;
    nd->freed = true;
    if (!nd->dirty) {
        nd->dirty = true;
        dirty_.push_back(nd);
    }
    freed_.push_back(off);
    changed_ = true;
}

std::uint64_t File::takeFreedTail() {
    if (freed_.empty() || scratch_ || fileEnd_ % kPage) return 0;
    std::unordered_set<std::uint32_t> freed(freed_.begin(), freed_.end());
    std::uint64_t end = fileEnd_;
    while (end > 2 * kPage && freed.count(std::uint32_t(end - kPage))) end -= kPage;
    if (end == fileEnd_) return 0;
    // Shared, a kill between the write and the cut leaves them in no tree
    // and not on the list: noted, for the next open alone with the file.
    if (shared_) noteKeptFrom(std::uint32_t(end));
    freed_.erase(std::remove_if(freed_.begin(), freed_.end(), [&](std::uint32_t off) { return off >= end; }), freed_.end());
    // Their nodes stay, as free pages nothing writes (a page made there
    // later takes its node up again, as newNode does with a free page's).
    for (std::uint64_t off = end; off < fileEnd_; off += kPage) cache_.at(std::uint32_t(off))->dirty = false;
    dirty_.erase(std::remove_if(dirty_.begin(), dirty_.end(), [&](const Node* nd) { return nd->off >= end; }), dirty_.end());
    return end;
}

void File::cutTo(std::uint64_t end) {
    if (end >= fileEnd_ || ::ftruncate(fd_, off_t(end)) != 0) return;
    fileEnd_ = end;
    committedEnd_ = std::min(committedEnd_, end);
    aheadLen_ = 0;
}

void File::linkFreed() {
    if (freed_.empty()) return;
    knowHead();
    const std::uint32_t oldHead = freeHead_;
    if (!oldHead) freeKnownAll_ = true;
    for (std::uint32_t off : freed_) {
        auto it = cache_.find(off);
        if (it == cache_.end() || !it->second->freed) continue;
        Node* nd = it->second.get();
        nd->nextFree = freeHead_;
        freeHead_ = off;
        taken_.erase(off);
    }
    std::vector<std::uint32_t> linked;
    for (std::uint32_t off = freeHead_; off != oldHead; off = cache_.at(off)->nextFree) {
        linked.push_back(off);
        CDX_INVARIANT(linked.size() <= freed_.size());
    }
    freeKnown_.insert(freeKnown_.begin(), linked.begin(), linked.end());
    freeKnownSet_.insert(linked.begin(), linked.end());
    freed_.clear();
    dir_->dirtyHeader_ = true;
    changed_ = true;
    checkFreeList(true);
}

void File::setFreeHead(std::uint32_t head) {
    // Other engines write 0 for an empty list, their documentation -1.
    if (head == kNone || head % kPage || head < 2 * kPage || std::uint64_t(head) + kPage > fileEnd_) head = 0;
    freeHead_ = head;
    freeKnown_.clear();
    freeKnownSet_.clear();
    freeKnownAll_ = head == 0;
    freed_.clear();
    taken_.clear();
}

void File::releaseSpare() {
    if (readOnly_ || spare_.empty()) return;
    if (!shared_) trimSpare();
    // Alone with the file, the note of kept pages goes with them (at the
    // close's write), or the next open would look for them.
    if (!shared_ && keptKnown_) changed_ = true;
    if (spare_.empty()) return;
    WriteScope ws(*this);
    for (std::uint32_t off : spare_)
        if (std::uint64_t(off) + kPage <= fileEnd_) freePage(off, true);
    spare_.clear();
}

void File::checkFreeList(bool all) const {
#ifndef NDEBUG
    CDX_INVARIANT(freeKnown_.size() == freeKnownSet_.size());
    CDX_INVARIANT(freeKnown_.empty() || freeHead_ == freeKnown_.front());
    if (all)
        for (std::uint32_t off : taken_) CDX_INVARIANT(!freeKnownSet_.count(off));
#else
    (void)all;
#endif
}

}  // namespace rt::cdx
