#pragma once
// An index file's pages as a checker sees them, read from the bytes alone:
// the directory's header and tree, each tag's header and tree, and the free
// list (its head in bytes 4-7 of the first page, each free page's first four
// bytes the next one). Every page must be reached exactly once.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dbf_test_util.h"

namespace cdxpages {

struct PageWalk {
    std::uint32_t pages = 0;      // in the file
    std::uint32_t free = 0;       // on the free list
    std::set<std::uint32_t> freePages;
    std::set<std::uint32_t> unreachable;  // page offsets nothing reaches
    std::vector<std::string> faults;      // pages reached twice ("... in use already": a tree's), links out of the file
};

inline PageWalk walkPages(const std::string& path) {
    const std::string b = dbftest::readAll(path);
    PageWalk w;
    w.pages = std::uint32_t(b.size() / 512);
    std::vector<int> seen(w.pages, 0);
    auto u8 = [&](std::size_t o) { return std::uint32_t(std::uint8_t(b[o])); };
    auto le16 = [&](std::size_t o) { return u8(o) | u8(o + 1) << 8; };
    auto le32 = [&](std::size_t o) { return le16(o) | le16(o + 2) << 16; };
    auto be32 = [&](std::size_t o) { return u8(o) << 24 | u8(o + 1) << 16 | u8(o + 2) << 8 | u8(o + 3); };
    auto reach = [&](std::uint32_t off, const char* what) {
        if (off % 512 || off / 512 >= w.pages) {
            w.faults.push_back(std::string(what) + " at " + std::to_string(off) + " is outside the file");
            return false;
        }
        int& by = seen[off / 512];
        const int kind = std::string(what) == "free page" ? 2 : 1;
        if (by) {
            w.faults.push_back(std::string(what) + " at " + std::to_string(off) +
                               (by == 1 ? " is in use" : " is on the free list") + " already");
            return false;
        }
        by = kind;
        return true;
    };
    // A tree from its root: interior entries name their children, leaves
    // of the directory name the tags' headers (as record numbers).
    std::vector<std::uint32_t> headers;
    auto tree = [&](std::uint32_t root, unsigned kl, bool directory) {
        std::vector<std::uint32_t> level{root};
        for (int depth = 0; !level.empty() && depth < 64; ++depth) {
            std::vector<std::uint32_t> below;
            for (std::uint32_t off : level) {
                if (!reach(off, "node")) continue;
                const unsigned n = le16(off + 2);
                if (le16(off) & 2) {
                    if (!directory) continue;
                    const std::uint32_t mask = le32(off + 14);
                    const unsigned bpe = u8(off + 23);
                    for (unsigned i = 0; i < n && bpe && 24 + (i + 1) * bpe <= 512; ++i) {
                        std::uint64_t v = 0;
                        for (unsigned k = 0; k < bpe; ++k) v |= std::uint64_t(u8(off + 24 + i * bpe + k)) << (8 * k);
                        headers.push_back(std::uint32_t(v & mask));
                    }
                } else {
                    for (unsigned i = 0; i < n && 12 + (i + 1) * (kl + 8) <= 512; ++i)
                        below.push_back(be32(off + 12 + i * (kl + 8) + kl + 4));
                }
            }
            level.swap(below);
        }
    };
    if (w.pages < 2) {
        w.faults.push_back("too short");
        return w;
    }
    reach(0, "directory header");
    reach(512, "directory header");
    tree(le32(0), le16(12), true);
    for (std::uint32_t h : headers) {
        if (!reach(h, "tag header") || !reach(h + 512, "tag header")) continue;
        tree(le32(h), le16(h + 12), false);
    }
    for (std::uint32_t off = le32(4); off != 0 && off != 0xFFFFFFFFu; off = le32(off)) {
        if (!reach(off, "free page")) break;
        ++w.free;
        w.freePages.insert(off);
    }
    for (std::uint32_t p = 0; p < w.pages; ++p)
        if (!seen[p]) w.unreachable.insert(p * 512);
    return w;
}

}  // namespace cdxpages
