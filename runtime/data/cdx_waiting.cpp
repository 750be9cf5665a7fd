// Entries that wait to go into a tag's tree together, in key order.

#include "runtime/data/cdx_node.h"

#include "runtime/core/scope.h"

namespace rt::cdx {

namespace {
// Entries that wait at most, so that their memory stays small beside the nodes'.
constexpr std::size_t kMaxWaiting = std::size_t(1) << 20;
// Waiting entries are kept in blocks of about this size: no copies as they
// grow. A block holds a power of two of them, so that the sort reaches any
// one with a shift and a mask.
constexpr std::size_t kWaitBlock = std::size_t(1) << 16;
}  // namespace

// The waiting entries of a tag side by side, each its key and its record
// number (4 bytes, this machine's order). Sorting puts them in order where
// they lie, through lists of one word per entry (its first five key bytes
// and where it lies): lists of the whole entries, or of their first eight
// bytes with a pointer, would cost a bulk change of 100,000 entries
// megabytes more of fresh memory.
class WaitingEntries {
public:
    WaitingEntries(std::vector<PoolVector<std::uint8_t>>& blocks, std::size_t n, unsigned kl)
        : blocks_(blocks), n_(n), kl_(kl), size_(kl + 4), shift_(waitShift(kl)) {}
    // Entries a block holds (as a power of two): one 64 KB block at most.
    static unsigned waitShift(unsigned kl) {
        unsigned sh = 0;
        while ((std::size_t(2) << sh) * (kl + 4) <= kWaitBlock) ++sh;
        return sh;
    }
    std::size_t size() const { return n_; }
    // The key and record number of the j-th entry (in order once sorted).
    const std::uint8_t* key(std::size_t j) const { return at(j); }
    std::uint32_t rec(std::size_t j) const { return recAt(j); }
    // By (key bytes, record number), as the tree orders them, where the
    // entries lie.
    void sort() {
        if (n_ < 2) return;
        Words one(n_), two(n_);
        std::uint64_t* items = one.p;
        std::uint64_t* spare = two.p;
        // The key's first bytes, most significant first, over the slot.
        const std::uint64_t headMask = (~std::uint64_t(0) << (64 - 8 * std::min(kl_, kHeadBytes))) & ~kSlotMask;
        for (std::size_t i = 0; i < n_; ++i) {
            std::uint64_t h = 0;
            if (size_ >= 8) std::memcpy(&h, at(i), 8);
            else std::memcpy(&h, at(i), size_);
            items[i] = (__builtin_bswap64(h) & headMask) | i;
        }
        // Byte by byte from the last of the five (each pass keeps the order
        // of the one before); bytes all entries share need no pass.
        for (unsigned shift = kSlotBits; shift < 64; shift += 8) {
            std::size_t count[257] = {};
            for (std::size_t i = 0; i < n_; ++i) ++count[((items[i] >> shift) & 0xFF) + 1];
            if (std::find(count + 1, count + 257, n_) != count + 257) continue;
            for (unsigned d = 1; d <= 256; ++d) count[d] += count[d - 1];
            for (std::size_t i = 0; i < n_; ++i) spare[count[(items[i] >> shift) & 0xFF]++] = items[i];
            std::swap(items, spare);
        }
        (items == one.p ? two : one).release();
        // Equal first bytes: the rest of the key, then the record.
        auto less = [this](std::uint64_t a, std::uint64_t b) {
            const std::size_t x = a & kSlotMask, y = b & kSlotMask;
            if (kl_ > kHeadBytes) {
                if (int c = cmpKey(at(x) + kHeadBytes, at(y) + kHeadBytes, kl_ - kHeadBytes)) return c < 0;
            }
            return recAt(x) < recAt(y);
        };
        for (std::size_t a = 0; a < n_;) {
            std::size_t b = a + 1;
            while (b < n_ && (items[b] & ~kSlotMask) == (items[a] & ~kSlotMask)) ++b;
            if (b - a > 1) std::sort(items + a, items + b, less);
            a = b;
        }
        permute(items);
    }

private:
    static constexpr unsigned kHeadBytes = 5;
    static constexpr unsigned kSlotBits = 24;  // as many entries as may wait
    static constexpr std::uint64_t kSlotMask = (std::uint64_t(1) << kSlotBits) - 1;
    static_assert(kMaxWaiting < (std::size_t(1) << kSlotBits), "a slot holds any waiting entry's place");

    // A list of words from the pool, not set to zero first.
    struct Words {
        explicit Words(std::size_t count) : p(static_cast<std::uint64_t*>(poolAlloc(count * 8))), n(count) {}
        Words(const Words&) = delete;
        Words& operator=(const Words&) = delete;
        ~Words() { release(); }
        void release() {
            if (p) poolFree(p, n * 8);
            p = nullptr;
        }
        std::uint64_t* p = nullptr;
        std::size_t n = 0;
    };

    std::uint8_t* at(std::size_t i) const {
        return blocks_[i >> shift_].data() + (i & ((std::size_t(1) << shift_) - 1)) * size_;
    }
    std::uint32_t recAt(std::size_t i) const {
        std::uint32_t r;
        std::memcpy(&r, at(i) + kl_, 4);
        return r;
    }

    // Entry `items[i]`'s slot goes to slot i: cycle by cycle, through one
    // entry's room.
    void permute(std::uint64_t* items) {
        std::uint8_t keep[kMaxKeyLen + 4];
        for (std::size_t i = 0; i < n_; ++i) {
            if ((items[i] & kSlotMask) == i) continue;
            copy(keep, at(i));
            std::size_t j = i;
            for (;;) {
                const std::size_t from = items[j] & kSlotMask;
                items[j] = j;
                if (from == i) break;
                copy(at(j), at(from));
                j = from;
            }
            copy(at(j), keep);
        }
    }
    // One entry to another place; short ones (most keys) without a call:
    // two words that may overlap in the middle.
    void copy(std::uint8_t* to, const std::uint8_t* from) const {
        if (size_ >= 8 && size_ <= 16) {
            std::uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + size_ - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + size_ - 8, &b, 8);
        } else {
            std::memcpy(to, from, size_);
        }
    }

    std::vector<PoolVector<std::uint8_t>>& blocks_;
    std::size_t n_;
    unsigned kl_, size_, shift_;
};

void Tag::wait(const std::uint8_t* key, std::uint32_t rec) {
    const std::size_t size = std::size_t(def_.keyLen) + 4;
    if (!waitPer_) waitPer_ = std::size_t(1) << WaitingEntries::waitShift(def_.keyLen);
    const std::size_t per = waitPer_;
    if ((waiting_ & (per - 1)) == 0) {
        waitBlocks_.emplace_back();
        waitBlocks_.back().reserve(per * size);
    }
    PoolVector<std::uint8_t>& b = waitBlocks_.back();
    const std::size_t at = b.size();
    b.resize(at + size);
    std::memcpy(b.data() + at, key, def_.keyLen);
    std::memcpy(b.data() + at + def_.keyLen, &rec, 4);
    ++waiting_;
    waitSorted_ = false;
}

bool Tag::insert(const std::uint8_t* key, std::uint32_t rec) {
    File::WriteScope ws(*file_);
    if (mayWait()) {
        wait(key, rec);
        touch();
        if (waiting_ >= kMaxWaiting) insertWaiting();
        return true;
    }
    settle();
    if (def_.unique && contains(key)) return false;
    return insertNow(key, rec);
}

void Tag::sortWaiting() {
    if (waitSorted_) return;
    WaitingEntries(waitBlocks_, waiting_, def_.keyLen).sort();
    waitSorted_ = true;
}

void Tag::insertWaiting() {
    sortWaiting();
    std::vector<PoolVector<std::uint8_t>> blocks;
    blocks.swap(waitBlocks_);
    const std::size_t n = waiting_;
    waiting_ = 0;
    waitSorted_ = false;
    WaitingEntries entries(blocks, n, def_.keyLen);
    std::size_t j = 0;
    // What did not go in waits on: the next flush tries again.
    rt::OnFailure keepRest([&] {
        for (; j < n; ++j) wait(entries.key(j), entries.rec(j));
    });
    putInOrder(entries, j);
}

void Tag::putWaitingIn() {
    // The entries stay where they are until the flush is whole: a flush
    // that fails takes the file back, and they wait again.
    const std::size_t n = waiting_;
    waiting_ = 0;
    rt::OnFailure stillWaiting([&] { waiting_ = n; });
    WaitingEntries entries(waitBlocks_, n, def_.keyLen);
    std::size_t j = 0;
    putInOrder(entries, j);
}

void Tag::putInOrder(WaitingEntries& entries, std::size_t& j) {
    const unsigned kl = def_.keyLen;
    const std::size_t n = entries.size();
    inOrder_ = true;
    fewInOrder_ = n - j < 64;
    touched_.clear();
    finger_ = nullptr;
    // Runs first, before the rest is put back to wait.
    rt::AtScopeExit leave([this] {
        touched_.clear();
        finger_ = nullptr;
        inOrder_ = false;
        fewInOrder_ = false;
    });
    for (; j < n; ++j) {
        const std::uint8_t* e = entries.key(j);
        const std::uint32_t rec = entries.rec(j);
        if (j && entries.rec(j - 1) == rec && std::memcmp(entries.key(j - 1), e, kl) == 0) continue;
        insertNow(e, rec);
    }
    // The leaves a large change went through hold their pages only: the
    // memory of one goes to the next, and it needs little. Those of a few
    // entries stay as they are: the next change likely reads them again.
    if (!fewInOrder_)
        for (Node* t : touched_) file_->unload(t);
    touched_.clear();
    if (file_->evictDue_) file_->evictWritten();
}

void Tag::pagesForWaiting(PoolVector<std::uint32_t>& pages) {
    // Putting an entry in changes its leaf and the nodes above it; a split
    // adds a new node on the left, which changes the node before the split
    // one on its level too. New nodes are fresh pages: no journal for them.
    Node* r = root();
    pages.push_back(rootOff_);
    if (r->leaf) return;
    const unsigned h = height();
    const unsigned kl = def_.keyLen;
    WaitingEntries entries(waitBlocks_, waiting_, kl);
    std::vector<Node*> above(h, nullptr);  // the last path, level by level
    std::uint32_t lastLeaf = kNone;
    auto add = [&pages](std::uint32_t off) {
        if (off != kNone) pages.push_back(off);
    };
    // Entries after j at most that are not past the key (one leaf's worth
    // is a few dozen): by steps that double, then halving.
    auto pastBound = [&](std::size_t j, const std::uint8_t* key, std::uint32_t rec) {
        auto within = [&](std::size_t k) { return cmpEntry(entries.key(k), entries.rec(k), key, rec, kl) <= 0; };
        std::size_t lo = j, step = 1;  // entries up to lo are within
        while (lo + step < waiting_ && within(lo + step)) {
            lo += step;
            step *= 2;
        }
        std::size_t hi = std::min(lo + step, waiting_);  // hi is past (or the end)
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            (within(mid) ? lo : hi) = mid;
        }
        return hi;
    };
    for (std::size_t j = 0; j < waiting_;) {
        const std::uint8_t* key = entries.key(j);
        const std::uint32_t rec = entries.rec(j);
        Node* nd = r;
        int i = 0;
        for (unsigned level = 0;; ++level) {
            i = nd->lowerBound(key, rec);
            if (i == nd->n) i = nd->n - 1;
            if (above[level] != nd) {
                above[level] = nd;
                add(nd->off);
                add(nd->left);
            }
            if (level + 1 >= h) break;
            nd = kid(nd, i);
        }
        const std::uint32_t leaf = nd->child[std::size_t(i)];
        std::uint32_t before = kNone;
        if (i > 0) {
            before = nd->child[std::size_t(i) - 1];
        } else if (nd->left != kNone) {
            Node* b = file_->node(nd->left, *this);
            if (b->leaf || b->n == 0) file_->fail("tag " + def_.name + ": node levels differ");
            before = b->child.back();
        }
        if (before != lastLeaf) add(before);
        add(leaf);
        lastLeaf = leaf;
        // The entries up to the leaf's last one go to the same leaf; past
        // the last leaf's last one, all do.
        const std::uint8_t* lastKey = nd->key(i);
        const std::uint32_t lastRec = nd->recs[std::size_t(i)];
        if (cmpEntry(key, rec, lastKey, lastRec, kl) > 0) break;
        j = pastBound(j, lastKey, lastRec);
    }
}

void Tag::dropWaiting() {
    waitBlocks_.clear();
    waiting_ = 0;
    waitSorted_ = false;
}

}  // namespace rt::cdx
