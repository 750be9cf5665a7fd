// The tree of a tag: walks, changes that keep its nodes nearly full, a
// build from sorted entries, counts and positions.

#include "runtime/data/cdx_node.h"


namespace rt::cdx {

void LoopGuard::fail(const Node* at) const {
    file_.fail("tag " + tag_ + ": loop in node chain" + (at ? " at " + hexOff(at->off) : std::string()));
}

LoopGuard Tag::alongLevel() const {
    return LoopGuard(*file_, def_.name, file_->fileEnd_ / kPage);
}

unsigned Tag::height() {
    unsigned h = 0;
    LoopGuard down = LoopGuard::down(*file_, def_.name);
    for (Node* nd = root(); !nd->leaf; nd = kid(nd, 0)) {
        down.step();
        ++h;
    }
    return h;
}

void Tag::reserveForInsert(std::size_t interiorLevels) {
    // A split on every level and a new root at most; entries in key order
    // split leaf after leaf, so pages for many are taken at once.
    file_->reserve(unsigned(interiorLevels) + 2, inOrder_ && !fewInOrder_ ? 64 : 0);
}

void Tag::touch() {
    ++gen_;
    file_->changed_ = true;
}

Node* Tag::kid(Node* p, int i) {
    Node*& k = p->kids[std::size_t(i)];
    if (!k) k = file_->node(p->child[std::size_t(i)], *this);
    else if (!k->loaded) file_->load(k, *this);
    // A parent's cached child is the node of the page it names.
    CDX_INVARIANT(k->off == p->child[std::size_t(i)]);
    return k;
}

Node* Tag::root() {
    if (dead_) file_->fail("tag " + def_.name + " no longer exists");
    Node* r = file_->node(rootOff_, *this);
    return r;
}

void Tag::setCursor(Cursor& c, Node* leaf, int idx) {
    c.leaf = leaf->off;
    c.idx = idx;
    c.rec = leaf->recs[std::size_t(idx)];
    c.key.assign(leaf->key(idx), leaf->key(idx) + def_.keyLen);
    c.gen = gen_;
}

bool Tag::descendFirstGE(const std::uint8_t* key, std::size_t len, bool strict, Cursor& c) {
    Node* nd = root();
    LoopGuard down = LoopGuard::down(*file_, def_.name);
    while (!nd->leaf) {
        down.step();
        int i = nd->prefixBound(key, len, strict);
        if (i == nd->n) { c.clear(); return false; }
        nd = kid(nd, i);
    }
    int i = nd->prefixBound(key, len, strict);
    LoopGuard along = alongLevel();
    while (i == nd->n) {
        if (nd->right == kNone) { c.clear(); return false; }
        along.step();
        nd = file_->node(nd->right, *this);
        i = nd->prefixBound(key, len, strict);
    }
    setCursor(c, nd, i);
    return true;
}

bool Tag::first(Cursor& c) { return edge(c, false); }

bool Tag::last(Cursor& c) { return edge(c, true); }

bool Tag::edge(Cursor& c, bool atEnd) {
    settle();
    return file_->readOp(&c, [&]() -> bool {
        Node* nd = root();
        LoopGuard down = LoopGuard::down(*file_, def_.name);
        while (!nd->leaf) {
            down.step();
            nd = kid(nd, atEnd ? nd->n - 1 : 0);
        }
        LoopGuard along = alongLevel();
        while (nd->n == 0) {
            const std::uint32_t to = atEnd ? nd->left : nd->right;
            if (to == kNone) { c.clear(); return false; }
            along.step();
            nd = file_->node(to, *this);
        }
        setCursor(c, nd, atEnd ? nd->n - 1 : 0);
        return true;
    });
}

bool Tag::refresh(Cursor& c) {
    if (!c.valid()) return false;
    settle();
    return file_->readOp(&c, [&]() -> bool {
        if (c.gen == gen_) return true;
        std::vector<std::uint8_t> k = c.key;
        return find(k.data(), c.rec, c);
    });
}

bool Tag::next(Cursor& c) {
    settle();
    if (!c.valid()) return false;
    return file_->readOp(&c, [&]() -> bool {
        if (c.gen != gen_ && !refresh(c)) return c.valid();
        Node* nd = file_->node(c.leaf, *this);
        int i = c.idx + 1;
        LoopGuard along = alongLevel();
        while (i >= nd->n) {
            if (nd->right == kNone) { c.clear(); return false; }
            along.step();
            nd = file_->node(nd->right, *this);
            i = 0;
        }
        if (cmpEntry(nd->key(i), nd->recs[std::size_t(i)], c.key.data(), c.rec, def_.keyLen) <= 0)
            along.fail(nd);
        setCursor(c, nd, i);
        return true;
    });
}

bool Tag::prev(Cursor& c) {
    settle();
    if (!c.valid()) return false;
    return file_->readOp(&c, [&]() -> bool {
        if (c.gen != gen_ && !refresh(c)) {
            // The entry is gone: the one before its place is the previous one.
            if (!c.valid()) return last(c);
        }
        Node* nd = file_->node(c.leaf, *this);
        int i = c.idx - 1;
        LoopGuard along = alongLevel();
        while (i < 0) {
            if (nd->left == kNone) { c.clear(); return false; }
            along.step();
            nd = file_->node(nd->left, *this);
            i = nd->n - 1;
        }
        if (cmpEntry(nd->key(i), nd->recs[std::size_t(i)], c.key.data(), c.rec, def_.keyLen) >= 0)
            along.fail(nd);
        setCursor(c, nd, i);
        return true;
    });
}

bool Tag::seek(const std::uint8_t* key, std::size_t len, Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> bool {
        if (len > def_.keyLen) len = def_.keyLen;
        return descendFirstGE(key, len, false, c);
    });
}

bool Tag::seekLast(const std::uint8_t* key, std::size_t len, Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> bool {
        if (len > def_.keyLen) len = def_.keyLen;
        if (descendFirstGE(key, len, true, c)) return prev(c);
        return last(c);
    });
}

bool Tag::find(const std::uint8_t* key, std::uint32_t rec, Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> bool {
        Node* nd = root();
        LoopGuard down = LoopGuard::down(*file_, def_.name);
        while (!nd->leaf) {
            down.step();
            int i = nd->lowerBound(key, rec);
            if (i == nd->n) { c.clear(); return false; }
            nd = kid(nd, i);
        }
        int i = nd->lowerBound(key, rec);
        LoopGuard along = alongLevel();
        while (i == nd->n) {
            if (nd->right == kNone) { c.clear(); return false; }
            along.step();
            nd = file_->node(nd->right, *this);
            i = nd->lowerBound(key, rec);
        }
        setCursor(c, nd, i);
        return c.rec == rec && std::memcmp(c.key.data(), key, def_.keyLen) == 0;
    });
}

bool Tag::contains(const std::uint8_t* key) {
    Cursor c;
    return seek(key, def_.keyLen, c) && std::memcmp(c.key.data(), key, def_.keyLen) == 0;
}

Node* Tag::descendExact(const std::uint8_t* key, std::uint32_t rec, std::vector<std::pair<Node*, int>>& path) {
    Node* nd = root();
    LoopGuard down = LoopGuard::down(*file_, def_.name);
    while (!nd->leaf) {
        down.step();
        int i = nd->lowerBound(key, rec);
        if (i == nd->n) i = nd->n - 1;
        path.emplace_back(nd, i);
        nd = kid(nd, i);
        if (nd->kl != def_.keyLen) file_->fail("tag " + def_.name + ": node shared with another tag");
    }
    return nd;
}

void Tag::fixMaxAlongPath(std::vector<std::pair<Node*, int>>& path) {
    // path holds the parents; the child of the last one is the changed node.
    for (std::size_t k = path.size(); k-- > 0;) {
        Node* p = path[k].first;
        int i = path[k].second;
        Node* ch = kid(p, i);
        if (ch->n == 0) return;
        const std::uint8_t* mk = ch->key(ch->n - 1);
        std::uint32_t mr = ch->recs[std::size_t(ch->n - 1)];
        // Keys are short: compared here, not by a call, as this runs for
        // nearly every entry of a change in key order.
        if (p->recs[std::size_t(i)] == mr && cmpKey(p->key(i), mk, def_.keyLen) == 0) return;
        std::memcpy(p->key(i), mk, def_.keyLen);
        p->recs[std::size_t(i)] = mr;
        markDirty(file_->dirty_, p);
        if (i != p->n - 1) return;
    }
}

namespace {
// Neighbours on either side a leaf shares its entries with.
constexpr int kSpreadSide = 8;
}  // namespace

bool Tag::redistribute(std::vector<std::pair<Node*, int>>& path, int lo, int hi, int parts, int drop) {
    const unsigned kl = def_.keyLen;
    const std::uint8_t fill = def_.fill;
    Node* p = path.back().first;
    const bool leaf = kid(p, lo)->leaf;
    // Every entry of the children, in order, in one node.
    Node all;
    all.kl = kl;
    all.fill = fill;
    all.leaf = leaf;
    for (int j = lo; j <= hi; ++j) {
        Node* c = kid(p, j);
        if (c->leaf != leaf) return false;
        all.keys.insert(all.keys.end(), c->keys.begin(), c->keys.end());
        all.recs.insert(all.recs.end(), c->recs.begin(), c->recs.end());
        if (!leaf) {
            all.child.insert(all.child.end(), c->child.begin(), c->child.end());
            all.kids.insert(all.kids.end(), c->kids.begin(), c->kids.end());
        }
        all.n += c->n;
    }
    const int n = all.n;
    if (n < parts) return false;
    std::vector<int> start{0};
    if (leaf) {
        std::uint32_t maxRec = 0;
        for (auto r : all.recs) maxRec = std::max(maxRec, r);
        const unsigned bpe = leafParams(maxRec, kl).bpe;
        // What an entry costs first in a leaf and after another; the rest
        // of the entries from each one on.
        std::vector<std::size_t> first(std::size_t(n) + 1, 0), after(std::size_t(n) + 1, 0), rest(std::size_t(n) + 1, 0);
        unsigned prevTrail = 0;
        for (int j = 0; j < n; ++j) {
            const unsigned t = trailCount(all.key(j), kl, fill);
            first[std::size_t(j)] = bpe + kl - t;
            after[std::size_t(j)] = j ? bpe + kl - t - dupAfter(all.key(j), all.key(j - 1), kl, t, prevTrail) : first[0];
            prevTrail = t;
        }
        for (int j = n - 1; j >= 0; --j) rest[std::size_t(j)] = after[std::size_t(j)] + rest[std::size_t(j) + 1];
        // Each leaf about its share of what is left.
        int pos = 0;
        for (int part = 0; part + 1 < parts; ++part) {
            const std::size_t left = rest[std::size_t(pos)] - after[std::size_t(pos)] + first[std::size_t(pos)];
            const std::size_t target = left / std::size_t(parts - part);
            std::size_t used = 0;
            while (pos < n - (parts - part - 1)) {
                const std::size_t c = used ? after[std::size_t(pos)] : first[std::size_t(pos)];
                if (used && used + c / 2 > target) break;
                used += c;
                ++pos;
            }
            start.push_back(pos);
        }
    } else {
        for (int part = 1; part < parts; ++part) start.push_back(int(std::int64_t(n) * part / parts));
    }
    start.push_back(n);
    for (int part = 0; part < parts; ++part) {
        const int a = start[std::size_t(part)], b = start[std::size_t(part) + 1];
        if (a >= b || (leaf ? leafBytes(all, a, b, fill) > kLeafRoom : b - a > interiorCap(kl))) return false;
    }
    // The nodes that take them, in order.
    std::vector<Node*> to;
    if (parts > hi - lo + 1 - (drop >= 0 ? 1 : 0)) {
        // A new node before the first, linked in as a split links it.
        Node* nd = kid(p, lo);
        Node* nw = file_->newNode(leaf, *this);
        nw->left = nd->left;
        nw->right = nd->off;
        if (nd->left != kNone) {
            Node* l = file_->node(nd->left, *this);
            l->right = nw->off;
            markDirty(file_->dirty_, l);
        }
        nd->left = nw->off;
        markDirty(file_->dirty_, nd);
        // Its parent entry, set below.
        p->insertAt(lo, all.key(n - 1), all.recs[std::size_t(n - 1)], nw->off);
        p->kids[std::size_t(lo)] = nw;
        ++hi;
        if (drop >= 0) ++drop;
    }
    for (int j = lo; j <= hi; ++j)
        if (j != drop) to.push_back(kid(p, j));
    for (int part = 0; part < parts; ++part) {
        Node* c = to[std::size_t(part)];
        const int a = start[std::size_t(part)], b = start[std::size_t(part) + 1];
        c->keys.assign(all.keys.begin() + std::ptrdiff_t(a) * kl, all.keys.begin() + std::ptrdiff_t(b) * kl);
        c->recs.assign(all.recs.begin() + a, all.recs.begin() + b);
        if (!leaf) {
            c->child.assign(all.child.begin() + a, all.child.begin() + b);
            c->kids.assign(all.kids.begin() + a, all.kids.begin() + b);
        }
        c->n = b - a;
        c->count = leaf ? c->n : -1;
        c->keyBytes = -1;
        markDirty(file_->dirty_, c);
    }
    if (drop >= 0) {
        Node* c = kid(p, drop);
        c->makeEmpty();
        markDirty(file_->dirty_, c);
    }
    // Each child's parent entry is its last one (the last child's is
    // unchanged: the entries as a whole are).
    for (int j = lo; j <= hi; ++j) {
        Node* c = kid(p, j);
        if (c->n == 0) continue;
        std::memcpy(p->key(j), c->key(c->n - 1), kl);
        p->recs[std::size_t(j)] = c->recs[std::size_t(c->n - 1)];
    }
    p->count = -1;
    for (auto& pe : path) pe.first->count = -1;
    markDirty(file_->dirty_, p);
    touch();
    return true;
}

bool Tag::spreadNode(std::vector<std::pair<Node*, int>>& path, Node* nd) {
    if (path.empty() || (inOrder_ && !fewInOrder_)) return false;
    Node* p = path.back().first;
    const int i = path.back().second;
    if (p->leaf || i >= p->n || kid(p, i) != nd) return false;
    // Shared, every node looked at may be a read from the file, and every
    // change is written at once: only the next neighbours take part.
    const int side = file_->shared() ? 1 : kSpreadSide;
    const int lo = std::max(0, i - side), hi = std::min(p->n - 1, i + side);
    if (lo == hi) return false;
    const std::size_t unit = def_.keyLen + 8;
    const std::size_t room = nd->leaf ? kLeafRoom : std::size_t(interiorCap(def_.keyLen)) * unit;
    auto sizeOf = [&](int j) {
        Node* c = kid(p, j);
        return c->leaf ? c->leafSize() : std::size_t(c->n) * unit;
    };
    // The nearest neighbour with a sixteenth of a page free takes part of
    // the overflow, through the nodes between: only those change (and only
    // those are read: shared, each may be a read from the file).
    for (int d = 1; d <= side; ++d) {
        for (int j : {i - d, i + d}) {
            if (j < lo || j > hi) continue;
            if (kid(p, j)->leaf != nd->leaf) return false;
            if (sizeOf(j) + room / 16 > room) continue;
            const int a = std::min(i, j), b = std::max(i, j);
            std::size_t bytes = 0;
            for (int k = a; k <= b; ++k) bytes += sizeOf(k);
            if (bytes <= std::size_t(b - a + 1) * room && redistribute(path, a, b, b - a + 1, -1)) return true;
        }
    }
    // All about full: one page more for them all.
    if (!redistribute(path, lo, hi, hi - lo + 2, -1)) return false;
    // The parent took an entry: it may overflow in its turn.
    Node* pp = path.back().first;
    path.pop_back();
    splitUp(path, pp, lo);
    return true;
}

bool Tag::mergeLeaf(std::vector<std::pair<Node*, int>>& path, Node* nd) {
    if (path.empty() || nd->n == 0 || nd->leafSize() * 4 > kLeafRoom * 3) return false;
    Node* p = path.back().first;
    const int i = path.back().second;
    if (kid(p, i) != nd) return false;
    const int lo = std::max(0, i - kSpreadSide), hi = std::min(p->n - 1, i + kSpreadSide);
    if (lo == hi) return false;
    std::size_t bytes = 0;
    for (int j = lo; j <= hi; ++j) {
        Node* c = kid(p, j);
        if (!c->leaf) return false;
        bytes += c->leafSize();
    }
    const int have = hi - lo + 1;
    // The others take its entries when half a page stays free among them.
    if (bytes + kLeafRoom / 2 > std::size_t(have - 1) * kLeafRoom) return false;
    if (!redistribute(path, lo, hi, have - 1, i)) return false;
    // The emptied leaf leaves the tree (and its page goes on the free list).
    removeNodeFromParent(path, path.size());
    return true;
}

bool Tag::splitUp(std::vector<std::pair<Node*, int>>& path, Node* nd, int at) {
    const unsigned kl = def_.keyLen;
    bool over = nd->leaf ? nd->leafSize() > kLeafRoom : nd->n > interiorCap(kl);
    if (!over) return false;
    // Entries added at the end of the last node of a level (ascending
    // appends) fill it and go on in a new one; others are shared with the
    // neighbours.
    if (!(nd->right == kNone && at == nd->n - 1) && spreadNode(path, nd)) return true;
    Node* nw = file_->newNode(nd->leaf, *this);
    // Appending at the far right end keeps the left node full.
    int s = nd->n / 2;
    if (inOrder_ && std::min(at + 1, nd->n - 1) > s) {
        // Nothing more comes to the left of the new entry: that side is
        // kept as full as it holds, unless the other side would not fit.
        s = std::min(at + 1, nd->n - 1);
        if (nd->leaf && leafBytes(*nd, s, nd->n, def_.fill) > kLeafRoom) s = nd->n / 2;
    } else if (!inOrder_ && nd->right == kNone && nd->n >= 2 && lastInsertAtEnd_) {
        s = nd->n - 1;
    }
    if (nd->leaf) {
        // make sure both halves fit (long keys with little compression)
        while (s > 1 && leafBytes(*nd, 0, s, def_.fill) > kLeafRoom) --s;
    }
    nw->keys.assign(nd->keys.begin(), nd->keys.begin() + std::ptrdiff_t(s) * kl);
    nw->recs.assign(nd->recs.begin(), nd->recs.begin() + s);
    if (!nd->leaf) {
        nw->child.assign(nd->child.begin(), nd->child.begin() + s);
        nw->kids.assign(nd->kids.begin(), nd->kids.begin() + s);
    }
    nw->n = s;
    nd->keys.erase(nd->keys.begin(), nd->keys.begin() + std::ptrdiff_t(s) * kl);
    nd->recs.erase(nd->recs.begin(), nd->recs.begin() + s);
    if (!nd->leaf) {
        nd->child.erase(nd->child.begin(), nd->child.begin() + s);
        nd->kids.erase(nd->kids.begin(), nd->kids.begin() + s);
    }
    nd->n -= s;
    nd->keyBytes = nw->keyBytes = -1;
    nw->count = nd->leaf ? nw->n : -1;
    nd->count = nd->leaf ? nd->n : -1;
    nw->left = nd->left;
    nw->right = nd->off;
    if (nd->left != kNone) {
        auto it = file_->cache_.find(nd->left);
        Node* l = it == file_->cache_.end() ? nullptr : it->second.get();
        if (l && !l->loaded && l->kl == kl) {
            // A leaf out of memory: its page takes the new link as it is.
            if (!l->image) {
                l->image = static_cast<std::uint8_t*>(poolAlloc(kPage));
                file_->readNodePage(l->off, l->image);
            }
            put32(l->image + 8, nw->off);
        } else {
            l = file_->node(nd->left, *this);
            if (inOrder_ && l->leaf) touched_.push_back(l);
        }
        l->right = nw->off;
        markDirty(file_->dirty_, l);
    }
    if (inOrder_ && nw->leaf) touched_.push_back(nw);
    nd->left = nw->off;
    markDirty(file_->dirty_, nd);
    if (path.empty()) {
        Node* r = file_->newNode(false, *this);
        r->isRoot = true;
        nd->isRoot = false;
        r->insertAt(0, nw->key(nw->n - 1), nw->recs[std::size_t(nw->n - 1)], nw->off);
        r->insertAt(1, nd->key(nd->n - 1), nd->recs[std::size_t(nd->n - 1)], nd->off);
        r->count = -1;
        rootOff_ = r->off;
        dirtyHeader_ = true;
        return true;
    }
    Node* p = path.back().first;
    int i = path.back().second;
    path.pop_back();
    p->insertAt(i, nw->key(nw->n - 1), nw->recs[std::size_t(nw->n - 1)], nw->off);
    p->count = -1;
    markDirty(file_->dirty_, p);
    splitUp(path, p, i);
    return true;
}

bool Tag::mayWait() const {
    // Shared, every change is written at once for the others; the directory
    // and unique tags answer whether the entry went in.
    return !file_->shared_ && !file_->readOnly_ && !def_.unique && hdr_ != 0 && !dead_;
}

bool Tag::insertNow(const std::uint8_t* key, std::uint32_t rec) {
    auto& path = path_;  // reused: no allocation per change
    Node* leaf = finger_;
    // In key order, the next entry goes to the leaf of the last one as long
    // as it is not past that leaf's last entry (or that leaf is the last):
    // path_ still holds its parents then.
    if (!leaf || !leaf->loaded || leaf->n == 0 ||
        (leaf->right != kNone &&
         cmpEntry(key, rec, leaf->key(leaf->n - 1), leaf->recs[std::size_t(leaf->n - 1)], def_.keyLen) > 0)) {
        path.clear();
        leaf = descendExact(key, rec, path);
    }
    finger_ = nullptr;
    if (inOrder_ && !fewInOrder_) {
        // Entries come in key order: the leaves before this one are done.
        for (Node* t : touched_)
            if (t != leaf) file_->unload(t);
        touched_.clear();
        touched_.push_back(leaf);
        if (file_->evictDue_) file_->evictWritten();
    }
    int pos = leaf->lowerBound(key, rec);
    if (pos < leaf->n && leaf->recs[std::size_t(pos)] == rec && std::memcmp(leaf->key(pos), key, def_.keyLen) == 0)
        return false;
    reserveForInsert(path.size());
    leaf->insertAt(pos, key, rec, 0);
    leaf->count = leaf->n;
    for (auto& pe : path) pe.first->count = -1;
    markDirty(file_->dirty_, leaf);
    touch();
    if (pos == leaf->n - 1) fixMaxAlongPath(path);
    lastInsertAtEnd_ = pos == leaf->n - 1;
    if (!splitUp(path, leaf, pos) && inOrder_) finger_ = leaf;
    return true;
}

void Tag::removeNodeFromParent(std::vector<std::pair<Node*, int>>& path, std::size_t level) {
    // path[level - 1] is the parent of the empty node.
    Node* p = path[level - 1].first;
    int i = path[level - 1].second;
    Node* nd = kid(p, i);
    if (nd->left != kNone) {
        Node* l = file_->node(nd->left, *this);
        l->right = nd->right;
        markDirty(file_->dirty_, l);
    }
    if (nd->right != kNone) {
        Node* r = file_->node(nd->right, *this);
        r->left = nd->left;
        markDirty(file_->dirty_, r);
    }
    p->eraseAt(i);
    p->count = -1;
    markDirty(file_->dirty_, p);
    file_->freePage(nd->off);
    if (p->n == 0) {
        if (level - 1 == 0) {
            // The root lost its last child: it becomes an empty root leaf.
            p->makeEmpty();
            p->leaf = true;
            p->left = p->right = kNone;
            return;
        }
        removeNodeFromParent(path, level - 1);
        return;
    }
    if (i == p->n) {
        path.resize(level - 1);
        fixMaxAlongPath(path);
    }
}

bool Tag::remove(const std::uint8_t* key, std::uint32_t rec) {
    File::WriteScope ws(*file_);
    settle();
    auto& path = path_;  // reused: no allocation per change
    path.clear();
    Node* leaf = descendExact(key, rec, path);
    int pos = leaf->lowerBound(key, rec);
    if (pos >= leaf->n || leaf->recs[std::size_t(pos)] != rec || std::memcmp(leaf->key(pos), key, def_.keyLen) != 0)
        return false;
    leaf->eraseAt(pos);
    leaf->count = leaf->n;
    for (auto& pe : path) pe.first->count = -1;
    markDirty(file_->dirty_, leaf);
    touch();
    if (leaf->n == 0 && !path.empty()) {
        removeNodeFromParent(path, path.size());
    } else {
        if (pos == leaf->n) fixMaxAlongPath(path);
        mergeLeaf(path, leaf);
    }
    return true;
}

void Tag::build(const std::vector<Entry>& sorted) {
    File::WriteScope ws(*file_);
    dropWaiting();  // the new content replaces them
    // The old tree's pages go on the free list once the new one is written.
    std::vector<std::uint32_t> old;
    const bool pooled = file_->pooled_ && !detached_;
    if (!dead_ && !pooled) old = pagesToFree();
    const unsigned kl = def_.keyLen;
    const std::uint8_t fill = def_.fill;
    std::uint32_t maxRec = 0;
    for (auto& e : sorted) maxRec = std::max(maxRec, e.rec);
    LeafParams lp = leafParams(maxRec, kl);
    // Level 0: leaves packed full.
    struct Built {
        std::uint32_t off;
        const std::uint8_t* maxKey;
        std::uint32_t maxRec;
    };
    std::vector<std::uint8_t> out;  // encoded new pages, written in one go
    std::vector<Built> level;
    std::uint64_t base = (file_->fileEnd_ + kPage - 1) / kPage * kPage;
    // A tag the directory holds takes the old tree's pages and the free
    // list's first, lowest first, and new pages at the file's end only
    // after them: a rebuild leaves the file no larger than a new one. The
    // pages it takes in place change at the write, through the journal.
    std::vector<std::uint32_t> reuse;
    if (!detached_ && !file_->scratch_ && !pooled) {
        reuse = file_->pagesForBuild(std::move(old));
        old.clear();
    }
    // Count pages first so that sibling offsets are known while encoding.
    std::vector<std::size_t> leafStart;
    {
        std::size_t i = 0;
        while (i < sorted.size()) {
            leafStart.push_back(i);
            std::size_t used = 0;
            const std::uint8_t* prevKey = nullptr;
            unsigned prevTrail = 0;
            while (i < sorted.size()) {
                const std::uint8_t* k = sorted[i].key;
                const unsigned t = trailCount(k, kl, fill);
                const unsigned d = prevKey ? dupAfter(k, prevKey, kl, t, prevTrail) : 0;
                std::size_t need = lp.bpe + (kl - d - t);
                if (used + need > kLeafRoom) break;
                used += need;
                prevKey = k;
                prevTrail = t;
                ++i;
            }
        }
        if (leafStart.empty()) leafStart.push_back(0);
    }
    const std::size_t nLeaves = leafStart.size();
    std::size_t nPages = nLeaves;
    {
        std::size_t cnt = nLeaves;
        const std::size_t cap = std::size_t(interiorCap(kl));
        while (cnt > 1) {
            cnt = (cnt + cap - 1) / cap;
            nPages += cnt;
        }
    }
    if (pooled) {
        // Several tags rebuilt together: this one takes the pool's lowest.
        auto& pool = file_->buildPool_;
        const std::size_t take = std::min(nPages, pool.size() - file_->buildPoolNext_);
        const auto from = pool.begin() + std::ptrdiff_t(file_->buildPoolNext_);
        reuse.assign(from, from + std::ptrdiff_t(take));
        file_->buildPoolNext_ += take;
    }
    const std::size_t nNew = nPages > reuse.size() ? nPages - reuse.size() : 0;
    if (base + nNew * kPage > 0x7FFFFE00ull) file_->fail("index file too large");
    if (nNew) file_->noteKeptFrom(std::uint32_t(base));
    out.assign(nNew * kPage, 0);
    auto pageOff = [&](std::size_t i) {
        return i < reuse.size() ? reuse[i] : std::uint32_t(base + (i - reuse.size()) * kPage);
    };
    std::uint8_t inPlace[kPage];
    // Where page i is encoded: into the new pages' run, or for a page taken
    // in place into a buffer that put() hands to the write.
    auto pageBuf = [&](std::size_t i) { return i < reuse.size() ? inPlace : out.data() + (i - reuse.size()) * kPage; };
    auto put = [&](std::size_t i) {
        if (i < reuse.size()) file_->putPage(reuse[i], inPlace, *this);
    };
    Node tmp;
    tmp.kl = kl;
    for (std::size_t li = 0; li < nLeaves; ++li) {
        std::size_t from = leafStart[li];
        std::size_t to = li + 1 < nLeaves ? leafStart[li + 1] : sorted.size();
        tmp.leaf = true;
        tmp.isRoot = nLeaves == 1;
        tmp.n = int(to - from);
        tmp.keys.resize(std::size_t(tmp.n) * kl);
        tmp.recs.resize(std::size_t(tmp.n));
        for (std::size_t j = from; j < to; ++j) {
            std::memcpy(tmp.key(int(j - from)), sorted[j].key, kl);
            tmp.recs[j - from] = sorted[j].rec;
        }
        std::uint32_t off = pageOff(li);
        tmp.left = li ? pageOff(li - 1) : kNone;
        tmp.right = li + 1 < nLeaves ? pageOff(li + 1) : kNone;
        encodeLeaf(tmp, fill, pageBuf(li));
        put(li);
        level.push_back({off, to > from ? sorted[to - 1].key : nullptr, to > from ? sorted[to - 1].rec : 0});
    }
    std::size_t page = nLeaves;
    const int cap = interiorCap(kl);
    while (level.size() > 1) {
        std::vector<Built> up;
        std::size_t groups = (level.size() + std::size_t(cap) - 1) / std::size_t(cap);
        for (std::size_t g = 0; g < groups; ++g) {
            std::size_t from = g * std::size_t(cap), to = std::min(level.size(), from + std::size_t(cap));
            tmp.leaf = false;
            tmp.isRoot = groups == 1;
            tmp.n = int(to - from);
            tmp.keys.resize(std::size_t(tmp.n) * kl);
            tmp.recs.resize(std::size_t(tmp.n));
            tmp.child.resize(std::size_t(tmp.n));
            for (std::size_t j = from; j < to; ++j) {
                std::memcpy(tmp.key(int(j - from)), level[j].maxKey, kl);
                tmp.recs[j - from] = level[j].maxRec;
                tmp.child[j - from] = level[j].off;
            }
            std::uint32_t off = pageOff(page + g);
            tmp.left = g ? pageOff(page + g - 1) : kNone;
            tmp.right = g + 1 < groups ? pageOff(page + g + 1) : kNone;
            encodeInterior(tmp, pageBuf(page + g));
            put(page + g);
            up.push_back({off, level[to - 1].maxKey, level[to - 1].maxRec});
        }
        page += groups;
        level.swap(up);
    }
    if (!out.empty()) file_->writeAt(base, out.data(), out.size());
    rootOff_ = level[0].off;
    dirtyHeader_ = true;
    for (std::uint32_t off : old) file_->freePage(off);
    for (std::size_t i = nPages; i < reuse.size(); ++i) file_->freePage(reuse[i]);
    touch();
}

std::vector<std::uint32_t> Tag::pagesToFree() {
    try {
        return treePages();
    } catch (const IoError&) {
        throw;
    } catch (const Error&) {
        // A damaged tree: its pages cannot all be found, and stay where they are.
        return {};
    }
}

std::vector<std::uint32_t> Tag::treePages() {
    std::vector<std::uint32_t> out;
    if (!rootOff_) return out;
    // Leaves are not read (a damaged one must not stop a rebuild): a level
    // is one of leaves when its first page says so.
    auto leafPage = [this](std::uint32_t off) {
        auto it = file_->cache_.find(off);
        if (it != file_->cache_.end() && it->second->loaded) return it->second->leaf;
        std::uint8_t attr[2];
        file_->readWhole(off, attr, sizeof attr);
        return (attr[0] & 2) != 0;
    };
    out.push_back(rootOff_);
    if (leafPage(rootOff_)) return out;
    std::vector<Node*> level{root()};
    const LoopGuard down = LoopGuard::down(*file_, def_.name);
    for (int depth = 0; !level.empty(); ++depth) {
        down.at(std::uint64_t(depth));
        std::vector<Node*> below;
        const bool leaves = level[0]->n == 0 || leafPage(level[0]->child[0]);
        for (Node* nd : level)
            for (int i = 0; i < nd->n; ++i) {
                out.push_back(nd->child[std::size_t(i)]);
                if (!leaves) below.push_back(kid(nd, i));
            }
        level.swap(below);
    }
    return out;
}

std::uint32_t Tag::highestRecord() {
    return file_->readOp(nullptr, [&] {
        settle();
        std::vector<std::uint32_t> pages = treePages();
        std::sort(pages.begin(), pages.end());
        std::uint32_t most = 0;
        // Leaves are read in runs of neighbouring pages and only their record
        // numbers taken out: the keys are not wanted, and a tag built in one
        // pass lies in one run.
        constexpr std::size_t kRun = 64;
        std::vector<std::uint8_t> buf(kRun * kPage);
        for (std::size_t i = 0; i < pages.size();) {
            std::size_t j = i + 1;
            while (j < pages.size() && j - i < kRun && pages[j] == pages[j - 1] + kPage) ++j;
            file_->readWhole(pages[i], buf.data(), (j - i) * kPage);
            for (std::size_t k = i; k < j; ++k) {
                // A page this process changed and has not written: its own state.
                auto it = file_->dirty_.empty() ? file_->cache_.end() : file_->cache_.find(pages[k]);
                if (it != file_->cache_.end() && it->second->dirty) {
                    if (!it->second->loaded) file_->load(it->second.get(), *this);
                    for (std::uint32_t r : it->second->recs) most = std::max(most, r);
                    continue;
                }
                const std::uint8_t* pg = buf.data() + (k - i) * kPage;
                if (!(le16(pg) & 2)) continue;  // an interior node
                const unsigned n = le16(pg + 2), bpe = pg[23];
                const unsigned recBits = pg[20], dupBits = pg[21], trailBits = pg[22];
                // The record number is the low bits of an entry, inside it.
                const std::uint32_t recMask = le32(pg + 14) & (bpe >= 4 ? ~0u : (1u << (8 * bpe)) - 1);
                if (bpe == 0 || bpe > 8 || recBits + dupBits + trailBits > bpe * 8 || recBits > 32 ||
                    std::size_t(n) * bpe > kLeafRoom)
                    file_->fail("tag " + def_.name + ": bad node at " + hexOff(pages[k]) + " (bad entry layout)");
                // Four bytes from each entry, fewer from the last few of a
                // page whose entries fill it (entries of one or two bytes).
                std::uint32_t top = 0;
                const std::uint8_t* const pageEnd = pg + kPage;
                for (const std::uint8_t *e = pg + 24, *end = e + std::size_t(n) * bpe; e < end; e += bpe) {
                    std::uint32_t v = 0;
                    std::memcpy(&v, e, e + 4 <= pageEnd ? 4 : std::size_t(pageEnd - e));
                    v &= recMask;
                    top = v > top ? v : top;
                }
                most = std::max(most, top);
            }
            i = j;
        }
        return most;
    });
}

std::uint64_t Tag::subtreeCount(Node* nd, int depth) {
    if (nd->count >= 0) return std::uint64_t(nd->count);
    LoopGuard::down(*file_, def_.name).at(std::uint64_t(depth));
    std::uint64_t s = 0;
    for (int i = 0; i < nd->n; ++i) s += subtreeCount(kid(nd, i), depth + 1);
    nd->count = std::int64_t(s);
    return s;
}

std::uint64_t Tag::count() {
    settle();
    return file_->readOp(nullptr, [&]() -> std::uint64_t {
        return subtreeCount(root(), 0);
    });
}

std::uint64_t Tag::position(Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> std::uint64_t {
        if (!c.valid()) return 0;
        if (c.gen != gen_ && !refresh(c)) return 0;
        std::vector<std::pair<Node*, int>> path;
        Node* leaf = descendExact(c.key.data(), c.rec, path);
        std::uint64_t pos = 0;
        for (auto& pe : path)
            for (int i = 0; i < pe.second; ++i) pos += subtreeCount(kid(pe.first, i), 1);
        int idx = leaf->lowerBound(c.key.data(), c.rec);
        return pos + std::uint64_t(idx) + 1;
    });
}

bool Tag::gotoPosition(std::uint64_t pos, Cursor& c) {
    settle();
    return file_->readOp(&c, [&]() -> bool {
        if (pos == 0) { c.clear(); return false; }
        Node* nd = root();
        std::uint64_t left = pos - 1;
        const LoopGuard down = LoopGuard::down(*file_, def_.name);
        int depth = 0;
        while (!nd->leaf) {
            down.at(std::uint64_t(++depth));
            int i = 0;
            Node* ch = nullptr;
            for (; i < nd->n; ++i) {
                ch = kid(nd, i);
                std::uint64_t cnt = subtreeCount(ch, depth);
                if (left < cnt) break;
                left -= cnt;
            }
            if (i == nd->n) { c.clear(); return false; }
            nd = ch;
        }
        if (left >= std::uint64_t(nd->n)) { c.clear(); return false; }
        setCursor(c, nd, int(left));
        return true;
    });
}

void Tag::verify() {
    settle();
    return file_->readOp(nullptr, [&]() -> void {
        // Walk the leaf level through the tree and through the sibling chain;
        // both must give the same entries in strictly ascending order.
        std::uint64_t n = 0;
        Cursor c;
        for (bool ok = first(c); ok; ok = next(c)) ++n;
        if (n != count()) file_->fail("tag " + def_.name + ": sibling chain and tree disagree");
    });
}

}  // namespace rt::cdx
