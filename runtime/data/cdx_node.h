#pragma once
// What the parts of the index file's code share (cdx_file.cpp: opening,
// the tag directory, tag headers; cdx_node.cpp: node pages and the node
// cache; cdx_pages.cpp: page allocation and the free list; cdx_flush.cpp:
// writing changes; cdx_journal.cpp; cdx_record_count.cpp; cdx_tree.cpp and
// cdx_waiting.cpp: the trees of the tags). Not for use outside them.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/data/bytes.h"
#include "runtime/data/cdx_file.h"

// Invariants of the file's bookkeeping (the free list, nodes shared between
// the cache, their parents and the write list): checked in debug builds,
// which the tests run, and left out of release builds (NDEBUG). Each check
// costs a few comparisons, or one pass over a write's pages.
#ifdef NDEBUG
#define CDX_INVARIANT(cond) ((void)0)
#else
#define CDX_INVARIANT(cond) assert(cond)
#endif

namespace rt::cdx {

using bytes::be32;
using bytes::le16;
using bytes::le32;
using bytes::le64;
using bytes::preadAll;
using bytes::put16;
using bytes::put32;
using bytes::put64;
using bytes::putBe32;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr unsigned kLeafRoom = 488;  // a leaf's bytes after its 24-byte header
constexpr int kMaxDepth = 48;

// Unsigned byte comparison, eight bytes at a time (keys are short).
inline int cmpKey(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    while (n >= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) {
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
            return x < y ? -1 : 1;
        }
        a += 8;
        b += 8;
        n -= 8;
    }
    for (; n; --n, ++a, ++b)
        if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
}

inline int cmpEntry(const std::uint8_t* a, std::uint32_t ra, const std::uint8_t* b, std::uint32_t rb, unsigned kl) {
    int c = cmpKey(a, b, kl);
    if (c) return c;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

std::string hexOff(std::uint64_t off);

struct LeafParams {
    unsigned recBits, dupBits, bpe;
};

inline LeafParams leafParams(std::uint32_t maxRec, unsigned kl) {
    LeafParams p;
    p.dupBits = bitLength(kl);
    unsigned rb = std::max(12u, bitLength(maxRec));
    p.bpe = (rb + 2 * p.dupBits + 7) / 8;
    p.recBits = std::min(32u, p.bpe * 8 - 2 * p.dupBits);
    return p;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "keys are compared as little-endian words");

// Trailing fill bytes of a key, eight at a time from its end.
inline unsigned trailCount(const std::uint8_t* k, unsigned kl, std::uint8_t fill) {
    const std::uint64_t fills = 0x0101010101010101ull * fill;
    unsigned t = 0;
    for (; t + 8 <= kl; t += 8) {
        std::uint64_t x;
        std::memcpy(&x, k + kl - t - 8, 8);
        // Little-endian: the key's last byte is the word's highest.
        x ^= fills;
        if (x) return t + unsigned(__builtin_clzll(x)) / 8;
    }
    while (t < kl && k[kl - 1 - t] == fill) ++t;
    return t;
}

// Leading bytes a and b share, at most lim; eight at a time.
inline unsigned samePrefix(const std::uint8_t* a, const std::uint8_t* b, unsigned lim) {
    unsigned d = 0;
    for (; d + 8 <= lim; d += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + d, 8);
        std::memcpy(&y, b + d, 8);
        // Little-endian: the lowest set bit is in the first byte that differs.
        if (x != y) return d + unsigned(__builtin_ctzll(x ^ y)) / 8;
    }
    while (d < lim && a[d] == b[d]) ++d;
    return d;
}

// Leading bytes key a shares with the previous key, t and prevTrail being
// their trailing fill. Never into the previous key's own trailing fill:
// other engines never write that, and independent readers restore those
// bytes as zeros.
inline unsigned dupAfter(const std::uint8_t* a, const std::uint8_t* prev, unsigned kl, unsigned t, unsigned prevTrail) {
    return samePrefix(a, prev, std::min(kl - t, kl - prevTrail));
}

inline unsigned dupCount(const std::uint8_t* a, const std::uint8_t* prev, unsigned kl, unsigned t, std::uint8_t fill) {
    return dupAfter(a, prev, kl, t, trailCount(prev, kl, fill));
}

struct Node {
    std::uint32_t off = 0;
    bool leaf = true;
    bool isRoot = false;
    std::uint32_t left = kNone, right = kNone;
    unsigned kl = 0;
    std::uint8_t fill = ' ';
    int n = 0;
    PoolVector<std::uint8_t> keys;
    PoolVector<std::uint32_t> recs;
    PoolVector<std::uint32_t> child;
    PoolVector<Node*> kids;  // cached child nodes (interior), parallel to child
    bool dirty = false;
    bool fresh = false;  // a page nothing on the disk refers to yet
    bool freed = false;  // a page on the free list, nextFree the one after it
    std::uint32_t nextFree = 0;
    bool gone = false;   // being let go (File::evictWritten)
    std::int64_t count = -1;  // keys in the subtree; -1 = not known
    // Leaves: bytes the keys keep after compression and the highest record
    // number, kept up to date on inserts (-1 = work it out again).
    long keyBytes = -1;
    std::uint32_t maxRec = 0;
    // A leaf a bulk change is done with holds no keys (loaded false): they
    // come again from its page, which is the file's or, while it waits
    // for the flush, the one kept here encoded.
    bool loaded = true;
    std::uint8_t* image = nullptr;

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() { dropImage(); }
    void dropImage() {
        if (image) poolFree(image, kPage);
        image = nullptr;
    }
    // The node holds no entries: every node emptied (a page taken up again
    // or given up, a leaf a merge emptied, a root that lost its last
    // child) is emptied here. Its kind, place and links stay as they are.
    // release: its memory goes as well (a page that leaves the tree).
    void makeEmpty(bool release = false) {
        dropImage();
        if (release) {
            PoolVector<std::uint8_t>().swap(keys);
            PoolVector<std::uint32_t>().swap(recs);
            PoolVector<std::uint32_t>().swap(child);
            PoolVector<Node*>().swap(kids);
        } else {
            keys.clear();
            recs.clear();
            child.clear();
            kids.clear();
        }
        n = 0;
        count = 0;
        keyBytes = -1;
        maxRec = 0;
        loaded = true;
    }
    static void* operator new(std::size_t n) { return poolAlloc(n); }
    static void operator delete(void* p, std::size_t n) { poolFree(p, n); }

    unsigned stored(int i) const {
        const std::uint8_t* k = key(i);
        unsigned t = trailCount(k, kl, fill);
        unsigned d = i ? dupCount(k, key(i - 1), kl, t, fill) : 0;
        return kl - d - t;
    }
    // Bytes the leaf needs after its header.
    std::size_t leafSize() {
#ifndef NDEBUG
        // What inserts and removals kept must be what the keys take: a
        // leaf thought smaller than it is would not fit its page.
        if (keyBytes >= 0) {
            long bytes = 0;
            std::uint32_t top = 0;
            for (int i = 0; i < n; ++i) {
                bytes += long(stored(i));
                top = std::max(top, recs[std::size_t(i)]);
            }
            CDX_INVARIANT(bytes == keyBytes && top == maxRec);
        }
#endif
        if (keyBytes < 0) {
            keyBytes = 0;
            maxRec = 0;
            for (int i = 0; i < n; ++i) {
                keyBytes += long(stored(i));
                maxRec = std::max(maxRec, recs[std::size_t(i)]);
            }
        }
        return std::size_t(n) * leafParams(maxRec, kl).bpe + std::size_t(keyBytes);
    }

    const std::uint8_t* key(int i) const { return keys.data() + std::size_t(i) * kl; }
    std::uint8_t* key(int i) { return keys.data() + std::size_t(i) * kl; }
    void insertAt(int i, const std::uint8_t* k, std::uint32_t r, std::uint32_t ch) {
        const bool track = leaf && keyBytes >= 0;
        if (track && i < n) keyBytes -= long(stored(i));
        keys.insert(keys.begin() + std::ptrdiff_t(i) * kl, k, k + kl);
        recs.insert(recs.begin() + i, r);
        if (!leaf) {
            child.insert(child.begin() + i, ch);
            kids.insert(kids.begin() + i, nullptr);
        }
        ++n;
        if (track) {
            keyBytes += long(stored(i));
            if (i + 1 < n) keyBytes += long(stored(i + 1));
            maxRec = std::max(maxRec, r);
        }
    }
    void eraseAt(int i) {
        // Kept up to date as on inserts, unless the highest record goes.
        const bool track = leaf && keyBytes >= 0 && recs[std::size_t(i)] != maxRec;
        if (track) {
            keyBytes -= long(stored(i));
            if (i + 1 < n) keyBytes -= long(stored(i + 1));
        } else {
            keyBytes = -1;
        }
        keys.erase(keys.begin() + std::ptrdiff_t(i) * kl, keys.begin() + std::ptrdiff_t(i + 1) * kl);
        recs.erase(recs.begin() + i);
        if (!leaf) {
            child.erase(child.begin() + i);
            kids.erase(kids.begin() + i);
        }
        --n;
        if (track && i < n) keyBytes += long(stored(i));
    }
    // First entry >= (k, r) (full key compare).
    int lowerBound(const std::uint8_t* k, std::uint32_t r) const {
        int lo = 0, hi = n;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (cmpEntry(key(mid), recs[mid], k, r, kl) < 0) lo = mid + 1; else hi = mid;
        }
        return lo;
    }
    // First entry whose key prefix is >= k (strict: > k).
    int prefixBound(const std::uint8_t* k, std::size_t len, bool strict) const {
        int lo = 0, hi = n;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            int c = cmpKey(key(mid), k, len);
            if (c < 0 || (strict && c == 0)) lo = mid + 1; else hi = mid;
        }
        return lo;
    }
};

// Bytes entries [from, to) of a leaf need as a leaf of their own.
std::size_t leafBytes(const Node& nd, int from, int to, std::uint8_t fill);
void encodeLeaf(const Node& nd, std::uint8_t fill, std::uint8_t* buf);
void encodeInterior(const Node& nd, std::uint8_t* buf);
inline int interiorCap(unsigned kl) { return int(500 / (kl + 8)); }
// A node's page as it goes to the file.
void encodeNode(const Node& nd, std::uint8_t* buf);

inline void markDirty(PoolVector<Node*>& dirty, Node* nd) {
    if (!nd->dirty) {
        nd->dirty = true;
        dirty.push_back(nd);
    }
}

// How many finished new leaves a bulk change holds in memory at most before
// it writes them (File::setHeldLimit).
unsigned heldLimit();

// The guard of a walk through a tag's tree against the loops a damaged file
// may hold: a walk down takes no more steps than a tree has levels, one
// along a level no more than the file has pages; past that it fails.
class LoopGuard {
public:
    LoopGuard(const File& f, const std::string& tag, std::uint64_t limit) : file_(f), tag_(tag), limit_(limit) {}
    // A walk down (kMaxDepth levels at most).
    static LoopGuard down(const File& f, const std::string& tag) { return LoopGuard(f, tag, std::uint64_t(kMaxDepth)); }
    void step() {
        if (++steps_ > limit_) fail();
    }
    // A walk that has already taken `steps` (a recursive one).
    void at(std::uint64_t steps) const {
        if (steps > limit_) fail();
    }
    // at: the node where the walk came back to where it had been.
    [[noreturn]] void fail(const Node* at = nullptr) const;

private:
    const File& file_;
    const std::string& tag_;
    std::uint64_t limit_;
    std::uint64_t steps_ = 0;
};

}  // namespace rt::cdx
