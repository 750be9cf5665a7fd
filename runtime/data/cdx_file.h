#pragma once
// Compact compound index files (CDX): a tag directory and any number of tags
// in one file of 512-byte nodes, byte-compatible with the files other engines
// write. This layer knows key bytes and record numbers only; what a key means
// (expression, type, collation) is the order layer's business.
//
// Entries of a tag are kept in ascending (key bytes, record number) order;
// descending tags are stored the same way and only flagged.
//
// Shared access: every operation runs under a byte-range lock on the index
// file (shared for readers, exclusive for writers) and checks the change
// counter in the directory header, dropping cached nodes when another
// process has changed the file. Exclusive opens skip both.
//
// A write that changes more than one page in place first saves the pages'
// old contents in a journal beside the file (name.cdx.~undo, see
// cdx_journal.cpp); a process killed part way leaves it, and whoever next opens
// or changes the file puts the old pages back, so a kill never leaves the
// file torn. Readers that may not write read through the journal instead.
// While the pages in place are written the first page says so (a note that
// every record may be behind): an index whose journal is lost or belongs to
// another state of it is rebuilt or refused, never used torn.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/data/node_pool.h"

namespace rt::cdx {

constexpr unsigned kPage = 512;
constexpr unsigned kMaxKeyLen = 240;

// A damaged or unreadable index file; the text names the file and the fault.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A read or write the system refused (a full disk, a failing device): not a
// damaged file. osCode is the errno value.
class IoError : public Error {
public:
    IoError(const std::string& what, int os, bool isWrite) : Error(what), osCode(os), write(isWrite) {}
    int osCode;
    bool write;
};

struct Node;
class File;
class WaitingEntries;
class LoopGuard;

// Position on one entry of a tag. It stays meaningful across changes of the
// tag: when the tag has changed since, the entry is found again by its key
// and record number.
struct Cursor {
    std::uint32_t leaf = 0;  // node offset; 0 = not on an entry
    int idx = 0;
    std::uint64_t gen = 0;
    std::uint32_t rec = 0;
    std::vector<std::uint8_t> key;
    bool valid() const { return leaf != 0; }
    void clear() { leaf = 0; rec = 0; key.clear(); }
};

// What a tag is made of, as its header stores it.
struct TagDef {
    std::string name;        // up to 10 characters, stored upper case
    std::string keyExpr;
    std::string forExpr;     // empty: no condition
    unsigned keyLen = 0;     // 1..240
    bool unique = false;
    bool descending = false;
    std::string collation;   // up to 8 bytes; empty = byte order
    std::uint8_t fill = ' '; // trailing fill byte: blank for character keys, 0 otherwise
};

// One (key, record) pair, for bulk builds.
struct Entry {
    const std::uint8_t* key;
    std::uint32_t rec;
};

class Tag {
public:
    const std::string& name() const { return def_.name; }
    const std::string& keyExpr() const { return def_.keyExpr; }
    const std::string& forExpr() const { return def_.forExpr; }
    unsigned keyLen() const { return def_.keyLen; }
    bool unique() const { return def_.unique; }
    bool descending() const { return def_.descending; }
    const std::string& collation() const { return def_.collation; }
    std::uint8_t fill() const { return def_.fill; }
    // The fill byte is not stored in the file: the opener sets it from the
    // key's type before reading keys.
    void setFill(std::uint8_t f);
    // Records the collation the keys are now built with (written on flush).
    void setCollation(const std::string& name);
    std::uint32_t headerOffset() const { return hdr_; }
    File& file() const { return *file_; }
    const TagDef& def() const { return def_; }

    // Navigation in ascending (physical) order; false at either end.
    bool first(Cursor& c);
    bool last(Cursor& c);
    bool next(Cursor& c);
    bool prev(Cursor& c);
    // First entry whose first len key bytes are >= key (len <= keyLen).
    bool seek(const std::uint8_t* key, std::size_t len, Cursor& c);
    // Last entry whose first len key bytes are <= key.
    bool seekLast(const std::uint8_t* key, std::size_t len, Cursor& c);
    // The entry (key, rec) itself (true), or the first one after it (false,
    // cursor invalid at the end).
    bool find(const std::uint8_t* key, std::uint32_t rec, Cursor& c);
    // Brings a cursor up to date after changes; false when its entry is gone
    // (the cursor then stands on the next entry, or is invalid).
    bool refresh(Cursor& c);
    // The cursor is on its entry still, as far as this process knows: no
    // change of the tag since it was set (refresh also asks the file).
    bool current(const Cursor& c) const { return c.valid() && c.gen == gen_; }

    // Changes. insert is refused (false) when the tag is unique and the key is
    // already there; remove is false when the entry is not there. Alone with
    // a writable file, an entry of a tag that allows equal keys waits and
    // goes in with the others that wait, in key order, before anything else
    // uses the tag and at the flush (an entry already there is not added
    // twice): bulk appends then change the tree leaf after leaf instead of
    // all over it.
    bool insert(const std::uint8_t* key, std::uint32_t rec);
    bool remove(const std::uint8_t* key, std::uint32_t rec);
    // Some entry of the key exists (unique tags).
    bool contains(const std::uint8_t* key);
    // Replaces the whole content with entries already sorted by (key, rec).
    void build(const std::vector<Entry>& sorted);
    void clear() { build({}); }

    // Positions computed from the tree (node counts are cached per node).
    std::uint64_t count();
    std::uint64_t position(Cursor& c);  // 1-based; 0 when the cursor is invalid
    bool gotoPosition(std::uint64_t pos, Cursor& c);

    // Checks the whole tree (sibling chains, order, counts); throws Error.
    void verify();
    // The highest record number an entry names (0 for none), from the
    // leaves' record numbers alone.
    std::uint32_t highestRecord();

private:
    friend class File;
    Tag(File* f, std::uint32_t hdr) : file_(f), hdr_(hdr) {}
    void readHeader();
    void encodeHeader(std::uint8_t* h, std::uint32_t counter) const;
    Node* root();
    Node* kid(Node* p, int i);
    void setCursor(Cursor& c, Node* leaf, int idx);
    // The first entry (atEnd: the last one).
    bool edge(Cursor& c, bool atEnd);
    bool descendFirstGE(const std::uint8_t* key, std::size_t len, bool strict, Cursor& c);
    Node* descendExact(const std::uint8_t* key, std::uint32_t rec, std::vector<std::pair<Node*, int>>& path);
    void fixMaxAlongPath(std::vector<std::pair<Node*, int>>& path);
    // at: the entry of nd that was just put in.
    // (false: nd fits, nothing split)
    bool splitUp(std::vector<std::pair<Node*, int>>& path, Node* nd, int at);
    // Nodes stay nearly full under changes all over the tag, as a rebuild
    // packs them: a node that overflows shares its entries out with its
    // neighbours under the same parent (path.back()), taking a new page
    // only when they are all about full; a leaf that a removal left less than
    // three quarters full gives its page up when its neighbours take its
    // entries. False when nothing was done.
    bool spreadNode(std::vector<std::pair<Node*, int>>& path, Node* nd);
    bool mergeLeaf(std::vector<std::pair<Node*, int>>& path, Node* nd);
    // Shares the entries of children [lo, hi] of p (path.back()) out over
    // `parts` of them (one fewer: without child `drop`, which is left
    // empty; one more: a new node before lo). False when they do not fit.
    bool redistribute(std::vector<std::pair<Node*, int>>& path, int lo, int hi, int parts, int drop);
    bool insertNow(const std::uint8_t* key, std::uint32_t rec);
    bool mayWait() const;
    // Puts the waiting entries in (every use of the tree but insert first).
    void settle() {
        if (waiting_) insertWaiting();
    }
    void wait(const std::uint8_t* key, std::uint32_t rec);
    void insertWaiting();
    void dropWaiting();
    // The steps of a bulk flush (File::flushBulk): the waiting entries
    // sorted; the pages of the tree putting them in may change in place
    // (added to pages); the entries put in, kept waiting until the flush
    // is whole.
    void sortWaiting();
    void pagesForWaiting(PoolVector<std::uint32_t>& pages);
    void putWaitingIn();
    // The entries go in from position j on, in order.
    void putInOrder(WaitingEntries& entries, std::size_t& j);
    void removeNodeFromParent(std::vector<std::pair<Node*, int>>& path, std::size_t level);
    std::uint64_t subtreeCount(Node* nd, int depth);
    // The pages of the tag's tree (its leaves read from their parents).
    std::vector<std::uint32_t> treePages();
    // The same, or none for a damaged tree (a read that fails still raises).
    std::vector<std::uint32_t> pagesToFree();
    void touch();
    // The guard of a walk along one level of the tree (see LoopGuard).
    LoopGuard alongLevel() const;
    unsigned height();
    void reserveForInsert(std::size_t interiorLevels);

    File* file_;
    std::uint32_t hdr_;
    std::uint32_t rootOff_ = 0;
    TagDef def_;
    std::uint8_t options_ = 0x60;
    std::uint64_t gen_ = 1;
    bool dirtyHeader_ = false;
    bool freshHeader_ = false;  // header pages nothing on the disk refers to yet
    bool dead_ = false;
    bool detached_ = false;  // built outside the directory (File::newTag)
    bool lastInsertAtEnd_ = false;
    // Entries go in in key order: a split keeps at least half the node and
    // everything up to the new entry on the left, as nothing more comes there.
    bool inOrder_ = false;
    bool fewInOrder_ = false;  // ... and only a few of them: leaves are kept full as for single changes
    std::vector<std::pair<Node*, int>> path_;
    // Waiting entries side by side, each its key and its record number (4
    // bytes, this machine's order).
    std::vector<PoolVector<std::uint8_t>> waitBlocks_;
    std::size_t waiting_ = 0;
    bool waitSorted_ = false;  // the waiting entries lie in key order
    std::size_t waitPer_ = 0;  // entries a block of them holds
    PoolVector<Node*> touched_;  // leaves an ordered change went through lately
    Node* finger_ = nullptr;      // the leaf of the last entry in order, path_ its parents
};

class File {
public:
    // Opens an existing index file. readOnly: no changes allowed; shared: other
    // processes may use the file at the same time (locks and change checks).
    static std::unique_ptr<File> open(const std::string& path, bool readOnly, bool shared);
    // Creates (or truncates) an index file with an empty tag directory.
    // scratch: a file built beside another, which nobody opens before it
    // takes that one's place whole: its writes need no journal.
    static std::unique_ptr<File> create(const std::string& path, bool shared, bool scratch = false);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    const std::string& path() const { return path_; }
    bool readOnly() const { return readOnly_; }
    bool shared() const { return shared_; }

    // Tags in directory order (by name).
    std::vector<Tag*> tags();
    Tag* tag(std::string_view name);
    // Adds an empty tag (replacing a tag of the same name).
    Tag* addTag(const TagDef& def);
    void removeTag(std::string_view name);
    // A tag outside the directory, to be built (Tag::build) and then put
    // in the directory by attachTag (replacing a tag of the same name) or
    // given up by discardTag: a tag that could not be built whole never
    // shows, and one of the same name stays until the new one is complete.
    Tag* newTag(const TagDef& def);
    void attachTag(Tag* t);
    void discardTag(Tag* t);

    // Writes changed nodes and headers and counts the change.
    void flush();
    // Flushes and closes the file; errors are raised (the destructor
    // swallows them).
    void close();
    // Closes the file without writing what is pending (another file took
    // its place).
    void discard();

    // Operation brackets. Nesting is allowed; the outermost one takes the
    // file lock (shared mode) and checks for changes by other processes.
    // hold: the lock is held from the start (shared), so no change by
    // another process comes between what the bracket reads.
    void beginRead(bool hold = false);
    void beginWrite();
    void end(bool failed = false);
    struct ReadScope {
        explicit ReadScope(File& f, bool hold = false) : f_(f) { f_.beginRead(hold); }
        ~ReadScope() { f_.end(); }
        File& f_;
    };
    // A change that fails part way, shared, leaves nothing of itself: what
    // it changed in memory is dropped, the file keeps the state before it.
    struct WriteScope {
        explicit WriteScope(File& f) : f_(f), unwinding_(std::uncaught_exceptions()) { f_.beginWrite(); }
        ~WriteScope() noexcept(false) { f_.end(std::uncaught_exceptions() > unwinding_); }
        File& f_;
        int unwinding_;
    };

    // Runs a reading operation; when another process changed the file while
    // it ran without the lock, it runs again (the cursor as it was).
    struct Stale {};
    template <class F>
    auto readOp(Cursor* c, F&& f) -> decltype(f()) {
        if (depth_ > 0) {
            ReadScope rs(*this);
            return f();
        }
        for (int attempt = 0;; ++attempt) {
            // Only a shared file can change under the operation. The cursor as
            // it was goes to a copy kept with the file, whose key keeps its
            // room: a walk saves it on every step.
            if (c && shared_) saved_ = *c;
            try {
                ReadScope rs(*this);
                return f();
            } catch (const Stale&) {
                if (c) *c = saved_;
                if (attempt > 100) fail("changes by other processes never settle");
            }
        }
    }

    // How many table records the file holds keys for, kept beside the change
    // counter (bytes 16-27 of the first page: a mark, the counter it was
    // written with, the count), so that an open tells an index that lags
    // behind its table (a kill between the table's write and the index's)
    // from one of another state of the table (an interrupted PACK or ZAP,
    // files copied apart). Other engines leave those bytes zero, and a change
    // they make moves the counter: the count then stands for nothing.
    // False when no count stands.
    bool storedRecords(std::uint32_t& n);
    // Alone with the file: the count the next write stores.
    void setRecords(std::uint32_t n);
    // The file holds keys of the records up to n and of no others (an open
    // looked): the next write stores n, also below the count in the file.
    void resetRecords(std::uint32_t n);
    // Shared: a record whose keys the next write stores. The count stored
    // moves from the one in the file over the records so noted that follow
    // it without a gap: a record in a gap is another process's, which may
    // still be writing its keys (or be gone without them), and the count
    // never passes a record that may lack its keys. Records past a gap are
    // kept for later writes (the gap's writer moves the count up to them).
    // Kept in order as they come (a writer's records ascend): a write need
    // not sort them.
    void noteRecord(std::uint32_t rec) {
        if (noted_.empty() || noted_.back() < rec) noted_.push_back(rec);
        else if (auto at = std::lower_bound(noted_.begin(), noted_.end(), rec); at == noted_.end() || *at != rec) noted_.insert(at, rec);
    }
    // Shared: every record up to n has its keys (an open looked at them, or
    // the file was built from the table).
    void noteAllUpTo(std::uint32_t n) { allUpTo_ = std::max(allUpTo_, n); }
    // Shared: a record whose keys the file does not hold (an append taken
    // back): the next write stores a count below it.
    void unnoteRecord(std::uint32_t rec) {
        below_ = std::min(below_, rec);
        noted_.erase(std::remove(noted_.begin(), noted_.end(), rec), noted_.end());
    }
    // What the index remembers of the table it was written with (bytes
    // 28-43 of the first page, zero in other engines' files: a mark, the
    // counter it was written with, the state), an opaque number the order
    // layer makes: an open that finds the table so need not look at the
    // keys. False when none stands (a change by another engine, or by a
    // write that stored none, moved the counter since). With `count`, what
    // storedRecords answers comes from the same read.
    bool tableState(std::uint64_t& state, std::uint32_t* count = nullptr, bool* counted = nullptr);
    // Stored with every write from now on (that of the next flush happens
    // when no state stands or another does), until forgotten: the table
    // changed.
    void setTableState(std::uint64_t state);
    void forgetTableState() { tableStateSet_ = false; }
    // Changes wait to be written (flush writes something).
    bool pending() const;
    // This process wrote the file since it last stored the table's state.
    bool stateBehind() const { return stateBehind_; }

    // Records whose keys fall behind the table: a changed record goes to the
    // table before its keys go to the index, and a kill between would leave
    // its old keys in the orders unseen. Before such a record reaches the
    // table, keysFallBehind notes it in the file; the write that carries its
    // keys clears the note (bytes 48-459 of the first page: other engines leave
    // them zero). Alone with the file the note says "every record" until
    // the next write; shared, it names the record (inside a write bracket
    // held until the keys are written, so a note seen under the lock is one
    // whose writer died or failed). keysBehind answers whether a note stands,
    // and the records it names (none: every record may be behind).
    void keysFallBehind(std::uint32_t rec);
    bool keysBehind(std::vector<std::uint32_t>& recs);
    // Every key was built again from the table: the next write clears every note.
    void keysCaughtUp();

    std::uint32_t changeCounter() const { return counter_; }
    // What tells this file's content from another's without reading more
    // than its first page: device, file number, size, the times of the last
    // write and of the last change of the file's status (ns; no program
    // sets that one back), the change counter as the file holds it now and
    // a hash of the first page (read already by every open).
    std::array<std::uint64_t, 7> identity();
    // Nothing changed the file since this process last read it, so what it
    // holds in memory is still the file's content (always so when exclusive).
    bool unchanged() { return !shared_ || (dir_ && !stale_ && readCounter() == counter_); }
    // Drops every cached node (the next access reads the file again).
    void dropCache();
    // A rebuild of several tags in one write: the pages of all their old
    // trees and of the free list make one pool that each new tree takes its
    // pages from, lowest first. Tag by tag, a tree built first would keep
    // its old pages high in the file while another's freed pages lie below
    // it, and the file could not be cut. What the pool has left goes on the
    // free list (or off the file's end) at endBuilds; one that failed part
    // way (done false) leaves them to the write's own undoing.
    void beginBuilds(const std::vector<Tag*>& tags);
    void endBuilds(bool done = true);

    // How many finished new leaves a bulk change holds in memory at most
    // before it writes them (tests make it small); returns the old limit.
    static unsigned setHeldLimit(unsigned pages);

private:
    friend class Tag;
    File() = default;
    Node* node(std::uint32_t off, const Tag& t);
    void decode(Node* nd, const std::uint8_t* page, const Tag& t);
    void load(Node* nd, const Tag& t);
    // A leaf out of memory until used again (see Node::loaded).
    void unload(Node* nd);
    // Writes the pages of held leaves (see held_) and lets their memory go.
    void writeHeld();
    // Lets the nodes of leaves so written go (no leaf is in use: between
    // two entries of a bulk change).
    void evictWritten();
    void roomForEarly(std::size_t more);
    Node* newNode(bool leaf, const Tag& t);
    std::uint32_t allocPages(unsigned n);
    // The free list: pages no tag uses, each naming the next in its first
    // four bytes, the first named in the directory's header (bytes 4-7).
    // New nodes take their pages from it, and pages that leave a tree go
    // on it at the next write, as in-place changes (through the journal).
    // How many pages the list holds, counted up to `want`.
    std::size_t freeAvailable(std::size_t want);
    // A page off the list for a new node (0: none).
    std::uint32_t takeFreePage();
    // A page this change no longer uses: on the list from the next write.
    // unused: nothing on the disk ever referred to it (a spare page).
    void freePage(std::uint32_t off, bool unused = false);
    // The node of a page that takes new content, emptied (release: its
    // memory let go) and on the write list.
    Node* nodeForPage(std::uint32_t off, const Tag& t, bool fresh, bool release);
    // A rebuild of a tag in the directory: the pages its new tree takes
    // first (the old tree's, given, and every page off the free list),
    // lowest first; those it leaves go back on the list.
    std::vector<std::uint32_t> pagesForBuild(std::vector<std::uint32_t> pages);
    // A page of a rebuilt tree that changes in place: written at the next
    // write, through the journal like any node.
    void putPage(std::uint32_t off, const std::uint8_t* page, const Tag& t);
    // Whether a page a link names may be free: inside the file, not given
    // out or on the list already, and holding nothing but its link.
    bool looksFree(std::uint32_t off);
    // The head, as the first page known (none when it cannot be right).
    void knowHead();
    // The pages freed since the last write that end the file: taken out
    // of them and of memory, the offset the file is cut to after the write
    // answered (0: none).
    std::uint64_t takeFreedTail();
    void cutTo(std::uint64_t end);
    // Links the pages freed since the last write into the list.
    void linkFreed();
    // The head of the list as a header holds it (0 or -1 for none).
    void setFreeHead(std::uint32_t head);
    // The free list's bookkeeping holds together (debug builds): the pages
    // known of it once each from the head, none of them given out since the
    // last write (all: taken_ is looked through as well).
    void checkFreeList(bool all) const;
    // Spare pages go: those at the file's end are cut off (alone with the
    // file), the others go on the free list.
    void releaseSpare();
    // Makes sure n free pages are on the disk before a change begins, so
    // that a full disk stops the change before it touched any node.
    // ahead: as many at least, when more are wanted.
    void reserve(unsigned n, unsigned ahead = 0);
    void trimSpare();
    void readDirectory();
    void syncWithDisk();
    void writeNode(Node* nd);
    void lockFile(bool write);
    void unlockFile();
    // The change counter as the file holds it now. Shared opens read it
    // through a mapping of the first page: every operation of a walk asks,
    // and a system call each time would cost more than the walk itself.
    std::uint32_t readCounter();
    void mapHead();
    void unmapHead();
    // n bytes of the mapped first page from `off`: an error, not a fault,
    // when another program cut the file shorter meanwhile.
    void copyHead(std::size_t off, void* buf, std::size_t n);
    void readAt(std::uint64_t off, void* buf, std::size_t n);
    std::uint8_t first_[kPage];  // the first page, alone with the file (readAt)
    bool firstKnown_ = false;
    // A node's page (see readWhole), with the pages after it kept for the next reads.
    void readNodePage(std::uint32_t off, std::uint8_t* buf);
    // readAt as the file's last whole state has it: a dead writer's journal
    // this process may not roll back is read through.
    void readWhole(std::uint64_t off, void* buf, std::size_t n);
    void writeAt(std::uint64_t off, const void* buf, std::size_t n);

    // Old contents of pages, as the journal keeps them.
    struct Saved {
        std::uint32_t off;
        std::uint32_t len;
        std::size_t at;  // into bytes
    };
    struct Undo {
        std::uint64_t oldLength = 0;
        // The change counter before the write and after it, and the file's
        // length when the journal was written (its new pages there).
        std::uint32_t counterBefore = 0, counterAfter = 0;
        std::uint64_t length = 0;
        std::vector<Saved> runs;
        std::vector<std::uint8_t> bytes;
        // The pages the write put in place, as it noted them before each
        // (offset, pageHash of the new bytes); journals of earlier builds
        // note none.
        std::vector<std::pair<std::uint32_t, std::uint64_t>> written;
        bool mayCut = true;  // the pages past oldLength are the write's (not so where it cannot tell)
        bool empty() const { return runs.empty(); }
        // Appends a run, joined to the last one when they touch (runs come
        // in offset order).
        void addRun(std::uint32_t off, std::uint32_t len) {
            if (!runs.empty() && std::uint64_t(runs.back().off) + runs.back().len == off) runs.back().len += len;
            else runs.push_back({off, len, 0});
        }
    };
    std::string journalPath() const { return path_ + ".~undo"; }
    // Looks for a journal a dead writer left: rolls it back when this
    // process may write, else reads through it; a damaged or cut-short one
    // is ignored (the file was never touched), as is one of another state
    // of the file (the first page's note says whether the write had begun
    // in place); one of a foreign owner is refused.
    void settleJournal();
    // Unproven: a journal of an earlier build that cannot show the index is
    // as its write left it (torn by that write, or changed since by another
    // program): not put back, and the index is taken as torn.
    enum class JournalState { None, Ignored, Unproven, Valid };
    // own: the journal of this process's failed write, known to be the
    // file's (not looked at against its state).
    JournalState readJournal(Undo& u, bool own = false);
    void writeJournal(const Undo& u);
    // Whether every page the journal would put back holds what the write
    // found there or what it noted putting there.
    bool pagesAsLeft(const Undo& u, bool before);
    // Before pages in place are written (a journal stands and the notes say
    // a write is under way): notes in the journal what they will hold.
    void noteWritten(std::uint64_t off, const std::uint8_t* buf, std::size_t n);
    // Clears the end mark once the pages are written (the file stays for
    // the next write).
    void retireJournal();
    void rollBack(const Undo& u, bool cut);
    void removeJournal();
    int journalFile();
    // True when the folder lets this user write the index but not create
    // its journal beside it: the change is then written without one.
    bool journalRefused();
    void closeJournal();
    // Moves the counter after a journal was removed otherwise than by a
    // rollback (shared: the lock is held).
    void journalGone();
    // The steps of flush: the count the write stores (shared opens); the
    // pages it changes in place, sorted and joined (pages: how many); those
    // pages changed through the journal, taken back when a write fails part
    // way; memory marked as matching the disk again.
    void countRecordsToStore();
    Undo inPlaceRuns(const std::vector<Tag*>& headers, unsigned& pages) const;
    void writeThroughJournal(Undo& u, std::uint32_t counter, const std::function<void()>& writeInPlace);
    void rollBackFailedWrite();
    void markWritten(const std::vector<Tag*>& headers, std::uint32_t counter);
    // Puts dirty_ in offset order, for writeDirty.
    void sortDirty();
    // The pages a write changes (sorted) are each changed by one node, and
    // none of a tree is on the free list (debug builds).
    void checkDirty() const;
    // The changed pages of dirty_, fresh ones or those in place, in runs
    // of pages side by side; then the headers of the same kind.
    void writeDirty(bool fresh, const std::vector<Tag*>& headers, std::uint32_t counter);
    // A flush of many waiting entries and nothing else, alone with the
    // file: the old pages they may change go to the journal first, so
    // that each leaf can go out as soon as the change is done with it
    // instead of waiting in memory. False when it does not apply (or it
    // met a page it had not foreseen, and took everything back).
    bool flushBulk();
    PoolVector<std::uint32_t> bulkPagesOf(const std::vector<Tag*>& bulk);
    // A page whose old content the journal of the running bulk flush holds.
    bool journaled(std::uint32_t off) const {
        return std::binary_search(journaled_.begin(), journaled_.end(), off);
    }
public:
    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void failCut() const;  // a mapped read past the file's end
    [[noreturn]] void failIo(const std::string& what, int os, bool write) const;

private:

    std::string path_;
    int fd_ = -1;
    const std::uint8_t* head_ = nullptr;  // first page, mapped (shared opens)
    bool readOnly_ = false;
    bool shared_ = false;
    bool scratch_ = false;
    int depth_ = 0;
    Cursor saved_;  // readOp's copy of its cursor
    bool writing_ = false;
    bool locked_ = false;   // the file lock is held in this bracket
    bool changed_ = false;  // something written in this bracket
    std::uint32_t counter_ = 0;
    std::uint32_t records_ = 0;  // the count the next write stores, when recordsSet_
    bool recordsSet_ = false;
    std::vector<std::uint32_t> noted_;  // shared: noted records the count has not reached
    std::uint32_t allUpTo_ = 0;         // shared: noteAllUpTo since the last write
    std::uint32_t below_ = UINT32_MAX;  // shared: the count stored stays below this
    std::uint64_t tableState_ = 0;      // the table's state writes store, when tableStateSet_
    bool tableStateSet_ = false;
    bool stateBehind_ = false;
    // The count stored with a counter value (read from the file), or none.
    bool stampAt(std::uint32_t counter, std::uint32_t& n);
    void encodeStamp(std::uint8_t* at, std::uint32_t counter) const;
    void writeStamp(std::uint32_t counter);
    void writeTableState(std::uint32_t counter);
    // Bytes 28-43 of the first page, when a state is set (else left as they are).
    void encodeTableState(std::uint8_t* at, std::uint32_t counter) const;
    void writeCounterAndStamp(std::uint32_t counter, bool withMarks = true);
    // A write of several pages in place: before the first of them, the
    // counter and the count move and the notes say a write is under way
    // (from page0, the first page as the journal saved it, in one write;
    // without it, the notes first); after the last, the notes the write
    // leaves.
    void beginInPlace(std::uint32_t counter, const std::uint8_t* page0);
    void endInPlace();
    // Moves the counter on from `now` without changing what the file holds: a
    // count that stood still stands. Its first page put back (a write taken
    // back by a journal that holds it), the count is the one there; another
    // write taken back leaves the count written before it, if any.
    enum class Undone { Nothing, FirstPageBack, Other };
    void moveCounterOn(std::uint32_t now, Undone undone);
    // The notes of records behind and of pages kept for splits (see
    // keysFallBehind, noteKeptFrom), as the first page holds them.
    struct Marks {
        bool every = false;
        bool writing = false;  // pages in place are being written: they may be torn
        std::vector<std::uint32_t> recs;
        std::uint32_t keptFrom = 0;  // pages kept for splits may lie from here on (0: none)
        bool operator==(const Marks&) const = default;
    };
    Marks readMarks();
    static Marks marksIn(const std::uint8_t* page);
    // Into the first page's bytes (the notes' place in it).
    void encodeMarks(std::uint8_t* page, const Marks& m) const;
    void writeMarks(const Marks& m);
    // At a write: the notes it stores (this process's records come off; alone
    // with the file every record does, and the kept pages' note follows spare_).
    void prepareMarks();
    // Pages past the file's last whole state are about to be written from
    // `off` on: noted first, so that a kill before they are in a tree or on
    // the free list leaves them to be found.
    void noteKeptFrom(std::uint32_t off);
    // Alone with the file and allowed to write: pages from the note on that
    // no tree, header or the free list holds (a kill left them) go on the
    // free list, or are cut off at the file's end.
    void reclaimKept();
    Marks marksOut_;
    bool marksDirty_ = false;             // the next write stores marksOut_
    bool underWay_ = false;               // pages in place are being written (the notes say so)
    std::vector<std::uint32_t> mine_;     // shared: records this process noted
    bool everyNoted_ = false;             // exclusive: "every record" stands since the last write
    bool caughtUp_ = false;               // keysCaughtUp since the last write
    std::uint32_t keptKnown_ = 0;         // a note of kept pages known to stand from here on
    std::uint64_t fileEnd_ = 0;
    std::unique_ptr<Tag> dir_;
    std::vector<std::unique_ptr<Tag>> tags_;  // every tag object ever made (stable pointers)
    std::unordered_map<std::uint32_t, std::unique_ptr<Node>, std::hash<std::uint32_t>, std::equal_to<std::uint32_t>,
                       PoolAlloc<std::pair<const std::uint32_t, std::unique_ptr<Node>>>>
        cache_;
    PoolVector<Node*> dirty_;
    // A bulk change alone with the file holds the leaves it is done with as
    // encoded pages; those that nothing on the disk refers to yet (fresh)
    // are written in batches as they pass a limit, so that the change's
    // memory stays small. Their pages are in the file then, but still
    // fresh (early_) until the flush that makes something refer to them.
    PoolVector<Node*> held_;
    PoolVector<Node*> early_;
    bool heldFailed_ = false;  // a batch write failed: the rest waits for the flush
    bool evictDue_ = false;    // leaves written: their nodes may go
    const Node* lastUnloaded_ = nullptr;
    std::vector<std::uint32_t> spare_;  // pages on the disk that nothing uses yet
    // Pages the tags being rebuilt take theirs from (beginBuilds), lowest
    // first; pooled_ while such a rebuild runs.
    std::vector<std::uint32_t> buildPool_;
    std::size_t buildPoolNext_ = 0;
    bool pooled_ = false;
    std::uint32_t freeHead_ = 0;             // the free list's first page as the next write stores it (0: none)
    std::deque<std::uint32_t> freeKnown_;    // the list's first pages as read so far, from freeHead_ on
    std::unordered_set<std::uint32_t> freeKnownSet_;  // the same, to look up
    bool freeKnownAll_ = true;               // freeKnown_ is the whole list
    std::vector<std::uint32_t> freed_;       // pages freed since the last write
    std::unordered_set<std::uint32_t> taken_;  // pages taken off the list since the last write
    bool noReuse_ = false;                   // new nodes take fresh pages (a bulk flush foresees no others)
    PoolVector<std::uint32_t> journaled_;  // see journaled(), sorted
    bool stale_ = false;  // memory no longer matches the disk: read it again
    Undo overlay_;        // a dead writer's journal, read through (readers)
    bool undoLeft_ = false;  // a failed write left its journal (exclusive): rolled back first
    int journalFd_ = -1;     // this process's journal, kept between writes
    bool journalLive_ = false;  // it holds a finished journal whose pages may be written
    std::uint64_t journalEnd_ = 0;
    std::uint32_t journalCounter_ = 0;  // the counter after our last write with journalFd_
    std::uint8_t journalHead_[kPage] = {};  // the first page as the last journal saved it
    std::uint64_t journalHash_ = 0;    // the last journal's end-mark hash (seeds its page notes)
    std::uint64_t journalNoteAt_ = 0;  // where its next note of pages written goes
    std::uint64_t journalOld_ = 0;     // its index length before the write (pages past it are new)
    bool asIfTorn_ = false;            // a journal that could not show the index whole stands: read as torn
    std::uint64_t committedEnd_ = 0;  // file length at the last whole state
    std::vector<std::uint8_t> ahead_;  // pages read ahead (exclusive opens)
    std::uint64_t aheadOff_ = 0;
    std::size_t aheadLen_ = 0;
};

// Bit length of n (0 for 0).
unsigned bitLength(std::uint64_t n);

}  // namespace rt::cdx
