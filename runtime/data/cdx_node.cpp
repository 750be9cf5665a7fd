// Node pages: how they are encoded and decoded, and the nodes this process
// holds of them (read, changed, or held encoded for a bulk change).

#include "runtime/data/cdx_node.h"

#include <cstdio>
#include <utility>

namespace rt::cdx {

namespace {
// How a fault names the tree it found it in (built only on a fault).
std::string treeName(const Tag& t) { return t.name().empty() ? std::string("tag directory") : "tag " + t.name(); }
}  // namespace

std::string hexOff(std::uint64_t off) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(off));
    return b;
}

unsigned bitLength(std::uint64_t n) {
    return n ? unsigned(64 - __builtin_clzll(n)) : 0;
}

std::size_t leafBytes(const Node& nd, int from, int to, std::uint8_t fill) {
    std::uint32_t maxRec = 0;
    for (int i = from; i < to; ++i) maxRec = std::max(maxRec, nd.recs[std::size_t(i)]);
    LeafParams p = leafParams(maxRec, nd.kl);
    std::size_t size = std::size_t(to - from) * p.bpe;
    unsigned prevTrail = 0;
    for (int i = from; i < to; ++i) {
        const std::uint8_t* k = nd.key(i);
        const unsigned t = trailCount(k, nd.kl, fill);
        const unsigned d = i > from ? dupAfter(k, nd.key(i - 1), nd.kl, t, prevTrail) : 0;
        size += nd.kl - d - t;
        prevTrail = t;
    }
    return size;
}

void encodeLeaf(const Node& nd, std::uint8_t fill, std::uint8_t* buf) {
    std::uint32_t maxRec = 0;
    for (auto r : nd.recs) maxRec = std::max(maxRec, r);
    const LeafParams p = leafParams(maxRec, nd.kl);
    put16(buf, nd.isRoot ? 3 : 2);
    put16(buf + 2, std::uint32_t(nd.n));
    put32(buf + 4, nd.left);
    put32(buf + 8, nd.right);
    put32(buf + 14, p.recBits >= 32 ? 0xFFFFFFFFu : ((1u << p.recBits) - 1));
    buf[18] = std::uint8_t((1u << p.dupBits) - 1);
    buf[19] = std::uint8_t((1u << p.dupBits) - 1);
    buf[20] = std::uint8_t(p.recBits);
    buf[21] = std::uint8_t(p.dupBits);
    buf[22] = std::uint8_t(p.dupBits);
    buf[23] = std::uint8_t(p.bpe);
    const unsigned kl = nd.kl;
    unsigned keyEnd = kPage;
    unsigned ent = 24;
    const std::uint8_t* prev = nullptr;
    unsigned prevTrail = 0;
    for (int i = 0; i < nd.n; ++i) {
        const std::uint8_t* k = nd.key(i);
        const unsigned t = trailCount(k, kl, fill);
        const unsigned d = prev ? dupAfter(k, prev, kl, t, prevTrail) : 0;
        const unsigned stored = kl - d - t;
        keyEnd -= stored;
        std::memcpy(buf + keyEnd, k + d, stored);
        const std::uint64_t v = std::uint64_t(nd.recs[std::size_t(i)]) | (std::uint64_t(d) << p.recBits) |
                                (std::uint64_t(t) << (p.recBits + p.dupBits));
        // A whole word where it reaches no key written: the bytes past the
        // entry are the next entry's or the gap, cleared below.
        if (ent + 8 <= keyEnd) put64(buf + ent, v);
        else
            for (unsigned b = 0; b < p.bpe; ++b) buf[ent + b] = std::uint8_t(v >> (8 * b));
        ent += p.bpe;
        prev = k;
        prevTrail = t;
    }
    std::memset(buf + ent, 0, keyEnd - ent);
    put16(buf + 12, keyEnd - ent);
}

void encodeInterior(const Node& nd, std::uint8_t* buf) {
    std::memset(buf, 0, kPage);
    put16(buf, nd.isRoot ? 1 : 0);
    put16(buf + 2, std::uint32_t(nd.n));
    put32(buf + 4, nd.left);
    put32(buf + 8, nd.right);
    std::uint8_t* e = buf + 12;
    for (int i = 0; i < nd.n; ++i) {
        std::memcpy(e, nd.key(i), nd.kl);
        putBe32(e + nd.kl, nd.recs[i]);
        putBe32(e + nd.kl + 4, nd.child[i]);
        e += nd.kl + 8;
    }
}

void encodeNode(const Node& nd, std::uint8_t* buf) {
    if (!nd.loaded) {
        std::memcpy(buf, nd.image, kPage);
    } else if (nd.freed) {
        std::memset(buf, 0, kPage);
        put32(buf, nd.nextFree);
    } else if (nd.leaf) {
        encodeLeaf(nd, nd.fill, buf);
    } else {
        encodeInterior(nd, buf);
    }
}

Node* File::node(std::uint32_t off, const Tag& t) {
    auto it = cache_.find(off);
    if (it != cache_.end()) {
        CDX_INVARIANT(it->second->off == off);
        // Nodes are cached by offset alone: a tag that points into another tag's tree
        // (a damaged file) would read that node with the wrong key length.
        if (it->second->kl != t.def_.keyLen)
            fail(treeName(t) + ": node at " + hexOff(off) + " belongs to another tag");
        Node* nd = it->second.get();
        if (nd->freed) fail(treeName(t) + ": node at " + hexOff(off) + " is a free page");
        if (!nd->loaded) load(nd, t);
        return nd;
    }
    if (shared_ && depth_ > 0 && !locked_) {
        // A node must come from the file: take the lock now; if the file
        // changed meanwhile, what this operation saw so far is stale.
        lockFile(false);
        locked_ = true;
        if (readCounter() != counter_) throw Stale{};
    }
    if (off == 0 || off % kPage || std::uint64_t(off) + kPage > fileEnd_)
        fail(treeName(t) + ": node offset " + hexOff(off) + " is outside the file");
    std::uint8_t buf[kPage];
    readNodePage(off, buf);
    auto nd = std::make_unique<Node>();
    nd->off = off;
    nd->kl = t.def_.keyLen;
    nd->fill = t.def_.fill;
    decode(nd.get(), buf, t);
    Node* p = nd.get();
    // Past the file's last whole state: a page of this change written
    // before the flush and let go since. It stays fresh until the flush.
    const bool fresh = !shared_ && off >= committedEnd_;
    if (fresh) roomForEarly(1);
    cache_[off] = std::move(nd);
    if (fresh) {
        early_.push_back(p);
        p->fresh = true;
    }
    return p;
}

void File::load(Node* nd, const Tag& t) {
    std::uint8_t buf[kPage];
    if (nd->image) std::memcpy(buf, nd->image, kPage);
    else readNodePage(nd->off, buf);
    decode(nd, buf, t);
    nd->dropImage();
}

namespace {
unsigned heldPages = 1024;
}  // namespace

unsigned heldLimit() { return heldPages; }

unsigned File::setHeldLimit(unsigned pages) {
    return std::exchange(heldPages, std::max(1u, pages));
}

void File::unload(Node* nd) {
    if (!nd->loaded || !nd->leaf) return;
    const bool hold = nd->dirty && (nd->fresh || journaled(nd->off)) && !shared_ && !heldFailed_;
    if (nd->dirty) {
        nd->image = static_cast<std::uint8_t*>(poolAlloc(kPage));
        encodeLeaf(*nd, nd->fill, nd->image);
    }
    PoolVector<std::uint8_t>().swap(nd->keys);
    PoolVector<std::uint32_t>().swap(nd->recs);
    nd->keyBytes = -1;
    nd->loaded = false;
    lastUnloaded_ = nd;
    if (hold) {
        held_.push_back(nd);
        if (held_.size() >= heldLimit()) writeHeld();
    }
}

void File::writeHeld() {
    // Nothing the file's present state uses changes: the next state refers
    // to these pages, the present one never did (or, in a bulk flush, the
    // journal holds their old content). Those used again since (loaded,
    // or taken up by the flush) are not held any more.
    held_.erase(std::remove_if(held_.begin(), held_.end(),
                               [this](const Node* nd) {
                                   return !(nd->dirty && (nd->fresh || journaled(nd->off)) && !nd->loaded && nd->image);
                               }),
                held_.end());
    std::sort(held_.begin(), held_.end(), [](const Node* a, const Node* b) { return a->off < b->off; });
    held_.erase(std::unique(held_.begin(), held_.end()), held_.end());
    // Room first: a page marked written is always one the flush makes old.
    roomForEarly(held_.size());
    constexpr unsigned kRun = 64;
    PoolBuffer runBuffer(kRun * kPage);
    std::uint8_t* const run = runBuffer.data();
    // A page between two held ones that another new node of this change
    // holds (an interior node, a leaf in use) goes in the same write as it
    // is now, and again at the flush: one write instead of two.
    auto between = [this](std::uint32_t off) -> Node* {
        auto it = cache_.find(off);
        Node* nd = it == cache_.end() ? nullptr : it->second.get();
        return nd && nd->dirty && nd->fresh && (nd->loaded || nd->image) ? nd : nullptr;
    };
    try {
        for (std::size_t i = 0; i < held_.size();) {
            const std::uint32_t start = held_[i]->off;
            std::memcpy(run, held_[i]->image, kPage);
            unsigned len = 1;
            std::size_t j = i + 1;
            while (j < held_.size() && len < kRun) {
                const std::uint32_t next = start + len * kPage;
                if (held_[j]->off == next) {
                    std::memcpy(run + std::size_t(len) * kPage, held_[j]->image, kPage);
                    ++len;
                    ++j;
                    continue;
                }
                Node* gap = held_[j]->off == next + kPage && len + 2 <= kRun ? between(next) : nullptr;
                if (!gap) break;
                encodeNode(*gap, run + std::size_t(len) * kPage);
                ++len;
            }
            writeAt(start, run, std::size_t(len) * kPage);
            for (std::size_t k = i; k < j; ++k) {
                Node* nd = held_[k];
                early_.push_back(nd);
                nd->dropImage();
                nd->dirty = false;
            }
            i = j;
        }
    } catch (const IoError&) {
        // A full disk: what is not written stays in memory, and the flush
        // meets the fault and reports it with nothing lost.
        heldFailed_ = true;
    }
    held_.clear();
    dirty_.erase(std::remove_if(dirty_.begin(), dirty_.end(), [](const Node* nd) { return !nd->dirty; }), dirty_.end());
    evictDue_ = true;
}

void File::roomForEarly(std::size_t more) {
    if (early_.size() + more > early_.capacity()) early_.reserve(std::max(2 * early_.capacity(), early_.size() + more));
}

void File::evictWritten() {
    evictDue_ = false;
    // Leaves written before the flush and out of memory: their nodes go
    // too (a page used again is read again). The last leaf the change was
    // done with stays: the next split links its new node into it.
    PoolVector<Node*> gone;
    gone.reserve(early_.size());
    std::size_t kept = 0;
    for (Node* nd : early_) {
        if (!nd->dirty && !nd->loaded && !nd->image && nd != lastUnloaded_) {
            nd->gone = true;
            gone.push_back(nd);
        } else {
            early_[kept++] = nd;
        }
    }
    early_.resize(kept);
    if (gone.empty()) return;
    for (auto& [off, nd] : cache_) {
        if (nd->leaf) continue;
        for (Node*& k : nd->kids)
            if (k && k->gone) k = nullptr;
    }
    for (Node* nd : gone) cache_.erase(nd->off);
}

void File::decode(Node* nd, const std::uint8_t* buf, const Tag& t) {
    const std::uint32_t off = nd->off;
    const unsigned kl = nd->kl;
    unsigned attr = le16(buf);
    if (attr > 3) fail(treeName(t) + ": bad node at " + hexOff(off) + " (attributes " + std::to_string(attr) + ")");
    nd->leaf = (attr & 2) != 0;
    nd->isRoot = (attr & 1) != 0;
    nd->n = le16(buf + 2);
    nd->left = le32(buf + 4);
    nd->right = le32(buf + 8);
    const int n = nd->n;
    auto bad = [&](const std::string& why) { fail(treeName(t) + ": bad node at " + hexOff(off) + " (" + why + ")"); };
    if (nd->leaf) {
        std::uint32_t recMask = le32(buf + 14);
        unsigned dupMask = buf[18], trailMask = buf[19];
        unsigned recBits = buf[20], dupBits = buf[21], trailBits = buf[22], bpe = buf[23];
        if (bpe == 0 || bpe > 8 || recBits + dupBits + trailBits > bpe * 8 || recBits > 32 || dupBits > 8 || trailBits > 8)
            bad("bad entry layout");
        if (std::size_t(n) * bpe > kLeafRoom) bad("too many keys: " + std::to_string(n));
        nd->keys.resize(std::size_t(n) * kl);
        nd->recs.resize(std::size_t(n));
        unsigned keyEnd = kPage;
        const unsigned entEnd = 24 + unsigned(n) * bpe;
        const std::uint8_t fill = t.def_.fill;
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* e = buf + 24 + unsigned(i) * bpe;
            std::uint64_t v = 0;
            if (e + 8 <= buf + kPage) v = le64(e) & (bpe == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * bpe)) - 1);
            else
                for (unsigned b = 0; b < bpe; ++b) v |= std::uint64_t(e[b]) << (8 * b);
            std::uint32_t rec = std::uint32_t(v & recMask);
            unsigned dup = unsigned(v >> recBits) & dupMask;
            unsigned trail = unsigned(v >> (recBits + dupBits)) & trailMask;
            if (dup + trail > kl) bad("wrong key length");
            if (i == 0 && dup != 0) bad("first key repeats a previous one");
            unsigned stored = kl - dup - trail;
            if (keyEnd < entEnd + stored) bad("keys overlap the entries");
            keyEnd -= stored;
            std::uint8_t* dst = nd->key(i);
            if (dup) std::memcpy(dst, dst - kl, dup);
            std::memcpy(dst + dup, buf + keyEnd, stored);
            if (trail) std::memset(dst + kl - trail, fill, trail);
            nd->recs[std::size_t(i)] = rec;
            if (i && cmpEntry(nd->key(i - 1), nd->recs[std::size_t(i) - 1], dst, rec, kl) >= 0) bad("keys out of order");
        }
        nd->count = n;
    } else {
        if (n <= 0 || n > interiorCap(kl)) bad("key count " + std::to_string(n));
        nd->keys.resize(std::size_t(n) * kl);
        nd->recs.resize(std::size_t(n));
        nd->child.resize(std::size_t(n));
        nd->kids.assign(std::size_t(n), nullptr);
        const std::uint8_t* e = buf + 12;
        for (int i = 0; i < n; ++i) {
            std::memcpy(nd->key(i), e, kl);
            nd->recs[std::size_t(i)] = be32(e + kl);
            std::uint32_t ch = be32(e + kl + 4);
            if (ch == 0 || ch % kPage || std::uint64_t(ch) + kPage > fileEnd_ || ch == off) bad("child offset " + hexOff(ch));
            nd->child[std::size_t(i)] = ch;
            if (i && cmpEntry(nd->key(i - 1), nd->recs[std::size_t(i) - 1], nd->key(i), nd->recs[std::size_t(i)], kl) >= 0)
                bad("keys out of order");
            e += kl + 8;
        }
    }
    nd->loaded = true;
}

void File::writeNode(Node* nd) {
    std::uint8_t buf[kPage];
    encodeNode(*nd, buf);
    writeAt(nd->off, buf, kPage);
    nd->dirty = false;
}

}  // namespace rt::cdx
