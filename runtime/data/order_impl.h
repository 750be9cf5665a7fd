#pragma once
// Orders of a work area kept in a compact compound index file: every tag of
// the file is one order. Keys are evaluated with the work area's record in
// its buffer and encoded as the other engines encode them (cdx_key.h);
// character keys go through the collation in force (collation.h).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/core/block.h"
#include "runtime/core/value.h"
#include "runtime/data/cdx_file.h"
#include "runtime/data/order_iface.h"

namespace rt {

class CdxBag;

class CdxOrder final : public Order {
public:
    CdxOrder(CdxBag& bag, cdx::Tag* tag);

    std::string name() const override;
    std::string keyExpr() const override;
    std::string forExpr() const override;
    char keyType() const override { return type_; }
    bool descending() const override;
    bool unique() const override;
    Value keyValue() override;
    std::uint32_t first() override;
    std::uint32_t last() override;
    std::uint32_t next() override;
    std::uint32_t prev() override;
    bool locate(std::uint32_t recno) override;
    bool locateForStep(std::uint32_t recno) override;
    OrderSeek seek(const Value& key, bool last) override;
    std::uint32_t keyNo(std::uint32_t recno) override;
    std::uint32_t keyCount() override;
    std::uint32_t goKeyNo(std::uint32_t n) override;
    void recordChanging(std::uint32_t recno) override;
    void recordChanged(std::uint32_t recno) override;
    void recordAppended(std::uint32_t recno) override;
    void appendUndone(std::uint32_t recno) override;

    cdx::Tag* tag() const { return tag_; }
    CdxBag& bag() const { return bag_; }
    // Key bytes of the record in the buffer (full key length); `expr`, when
    // given, stands for the key expression.
    std::string currentKey(Block* expr = nullptr);
    // FOR condition on the record in the buffer (true without one).
    bool currentFor();
    // Bytes to search for a value of the key's type (a text may be shorter).
    std::string searchBytes(const Value& v);
    // How keys are encoded: C text, N double, D date, L logical, I int32,
    // Y currency, T date-time, B double read from the record.
    char encoding() const { return enc_; }
    bool usesCollation() const { return enc_ == 'C'; }
    void prepare();  // compiles the expressions and works out the key type
    void checkCollation();
    // Whether the order holds the entry the record in the buffer (number
    // recno) gives it, or one another engine writes for its value; true for
    // a record outside its FOR condition, and for an order whose keys say
    // nothing of a record (built with another collation than the one in
    // force). A unique order holds a key for whichever record had it first
    // (the others of the key have none): it answers true, with the entry at
    // or after the key in `held` for the caller to look at.
    bool holdsKeyOf(std::uint32_t recno, cdx::Cursor* held = nullptr);
    // Whether the record in the buffer gives the order's entry `key` (this
    // engine's key or another engine's for its values, inside the FOR
    // condition); true when the order's keys say nothing of it.
    bool givesKey(const std::vector<std::uint8_t>& key);
    // The key the record in the buffer should have, as a reader takes it.
    std::string expectedKeyText();
    // Before a changed record (number recno, recordChanging came first) is
    // written to the table: whether its key or FOR result in this order
    // changes. The new key is kept for recordChanged.
    bool keyChanges(std::uint32_t recno);

private:
    std::uint32_t answer(bool ok);
    // Removes the entry another engine wrote for the old value when it is
    // not the key this engine gives it (negative zero, date-times).
    void removeForeignKey(std::uint32_t recno);
    // The entries other engines (and earlier builds) write for the value
    // this engine keys as `key`, where they differ from it (negative zero,
    // date-times): the one list of them, which every use takes them from.
    std::vector<std::string> foreignKeys(const std::string& key) const;
    // Of those, the one that sorts just below `key` with nothing between
    // (a date-time one unit in the last place below; empty when none).
    std::string foreignKeyBelow(const std::string& key) const;
    // The keys other engines write for the record in the buffer where they
    // read or spell its values otherwise than this engine (see
    // SpellingSite), besides those foreignKeys derives from the key.
    std::vector<std::string> otherSpellings();
    // Every key another engine may hold for the record in the buffer whose
    // key here is `key`.
    std::vector<std::string> otherKeys(const std::string& key);
    // A call in the key expression whose text other engines write otherwise
    // for some values: DTOS of a date field that holds no valid date (they
    // give its stored digits), DTOC (another date setting), STR of a numeric
    // field without a width (the field's width there) or of a value that
    // rounds to zero from below ("-0" there).
    struct SpellingSite {
        std::size_t begin = 0, end = 0;  // the call's text in the expression
        char fn = 0;                     // 'S' DTOS, 'C' DTOC, 'N' STR
        int field = -1;
        int width = -1, dec = -1;        // STR's arguments; -1: not given
    };
    void findSpellingSites();
    std::vector<std::string> siteTexts(const SpellingSite& s);
    // For a date-time text: the key of the last millisecond of its second
    // (empty when the value is not such a text).
    std::string datetimeSecondEnd(const Value& value, const std::string& key) const;
    CdxBag& bag_;
    cdx::Tag* tag_;
    Ref<Block> key_, for_;
    char type_ = 'C';
    char enc_ = 'C';
    bool nullable_ = false;
    int field_ = -1;  // the key is this field alone (raw encodings)
    cdx::Cursor cur_;
    std::string oldKey_;
    bool oldIn_ = false;
    bool haveOld_ = false;
    bool oldNegZero_ = false;
    std::uint32_t oldRec_ = 0;
    std::string newKey_;  // keyChanges' answer for newRec_
    bool newIn_ = false;
    std::uint32_t newRec_ = 0;
    unsigned collGen_ = 0;
    std::vector<SpellingSite> sites_;
    std::unordered_map<std::string, Ref<Block>> variants_;  // compiled key expressions of other spellings
    std::vector<std::string> oldOthers_;  // other engines' keys of the record before its change
};

// What OrdCreate makes.
struct OrderSpec {
    std::string tag;
    std::string keyExpr;
    std::string forExpr;
    bool unique = false;
    bool descending = false;
};

class CdxBag final : public OrderBag {
public:
    // Opens an index file for a work area; raises the runtime's open error.
    static std::unique_ptr<CdxBag> open(WorkArea& area, const std::string& path, bool structural);
    // Creates an empty index file (replacing one of that name).
    static std::unique_ptr<CdxBag> create(WorkArea& area, const std::string& path, bool structural);
    // Shared, the index remembers the table's state when it goes (see
    // stampShared).
    ~CdxBag() override;

    std::string fileName() const override { return file_->path(); }
    int orderCount() const override { return int(orders_.size()); }
    Order* order(int i) override;
    void tableZapped() override;
    void preparePack(const std::vector<std::uint32_t>& newNumber, FileSet& files) override;
    void commitPack() override;
    void abandonPack() override;
    void flush() override;
    void discardPending() override;
    void recordWriting(std::uint32_t recno) override;
    void recordWritten(bool failed) override;
    std::string damagedOrder(const std::string& name) const override;
    bool anyDamaged() const { return !damaged_.empty(); }
    // The tags left out for a damaged header, by name.
    std::vector<std::string> damagedTags() const;

    WorkArea& area() const { return area_; }
    cdx::File& file() const { return *file_; }
    bool structural() const { return structural_; }
    CdxOrder* find(const std::string& tag) const;
    // Adds a tag built from the table (replacing a tag of the same name).
    CdxOrder* create(const OrderSpec& spec);
    // Builds the given orders' tags again from every record of the table.
    void rebuild(const std::vector<CdxOrder*>& which);
    void rebuildAll();
    // This area changed the table (a record changed, added or taken back).
    void noteTableChanged() {
        tableChanged_ = true;
        file_->forgetTableState();
    }

private:
    CdxBag(WorkArea& area, std::unique_ptr<cdx::File> f, bool structural);
    void reload();
    // Compares the records the file holds keys for with the table's: keys
    // of records the table lacks refuse the open; records the index lacks
    // (whose writers are gone, when shared) get their keys when the open
    // may write, and refuse it when not.
    void checkRecords();
    // Records a writer changed without writing their keys (a kill between
    // the table's write and the index's): the index is built again from the
    // table when the open may write, refused otherwise. True when it was.
    bool checkChanges();
    // Whether the keys of the file belong to the table's records as they
    // are now: a sample of the records up to `upTo` (the last of them among
    // it) each find their entries, and with `tableCount` (not 0) no entry
    // names a record past it. False, with the reason in `why`, when they do
    // not (or a damaged node stood in the way).
    // The first and last leaf of each order are looked at too: an entry
    // naming a record past `tableCount` belongs to another state of the
    // table; with `everyEntry` every entry is.
    // With `uncounted` (the index stores no count), one order's leaves are
    // looked at whole for records past `tableCount`.
    bool keysBelong(std::uint32_t upTo, std::uint32_t tableCount, bool everyEntry, bool uncounted, std::string& why);
    // An index whose keys were found to be those of the table's n records
    // (past: its count said more) stores that count and the table's state,
    // when it may.
    void storeCount(std::uint32_t n, bool past);
    // The records the look takes: pairs of neighbours spread over 1..upTo,
    // the first and last among them.
    static std::vector<std::uint32_t> sampleOf(std::uint32_t upTo);
    // Whether the record the unique order's entry at `c` names gives it that
    // key (a record past `tableCount` gives none); the reason in `why` if not.
    bool entryBelongs(CdxOrder& o, const cdx::Cursor& c, std::uint32_t tableCount, std::string& why);
    // An index whose keys do not belong to the table: built again from the
    // table when the open may write, refused otherwise.
    void renewOrRefuse(const std::string& why);
    // How many of the records lack a key some order should hold (a count
    // left behind is no loss by itself: a shared writer moves it only over
    // its own records).
    std::size_t withoutKeys(const std::vector<std::uint32_t>& recs);
    // The open's refusal of an index that lacks keys it cannot give.
    [[noreturn]] void lacksKeys(std::uint32_t known, std::uint32_t n, std::size_t lost);
    // Puts the area on each record in turn and calls fn(tag, record, key)
    // for each order that takes it, until fn answers false; the area then
    // goes back where it stood.
    template <class F>
    void forEachKey(const std::vector<std::uint32_t>& recs, F&& fn);
    // Gives the records their keys in every order; the file then holds
    // keys for `count` records (`known` before).
    void giveKeys(const std::vector<std::uint32_t>& recs, std::uint32_t known, std::uint32_t count);
    // The whole file built again in a new file of the set, beside this one
    // (the name answered); reopen works on the file under this one's name
    // once the set put it there.
    std::string buildBeside(FileSet& files);
    void reopen();
    // What the index remembers of the table it was written with: a hash of
    // the table's record count and layout and of every record the look
    // at the keys takes (the last among them). An open that finds the table
    // so (and the index as this engine wrote it) does not look.
    std::uint64_t tableState();
    // The same for a table of n records (its count as just read).
    std::uint64_t tableState(std::uint32_t n);
    // Shared: stores the table's state with the index's change counter when
    // no other process may be between a change of a record the look takes
    // and its keys.
    void stampShared();
    WorkArea& area_;
    bool tableChanged_ = false;
    const std::vector<std::uint32_t>* renumber_ = nullptr;  // while a PACK builds
    std::string packed_;
    std::unique_ptr<cdx::File> file_;
    bool structural_;
    std::vector<std::unique_ptr<CdxOrder>> orders_;
    // Tags whose header lost its expressions (a torn write, another
    // program): left out of the orders, each with why it cannot be used.
    std::vector<std::pair<std::string, std::string>> damaged_;
    bool writing_ = false;  // a changed record's write bracket is open (recordWriting)
};

// Raises the runtime error for an index file fault.
[[noreturn]] void raiseCdxError(const cdx::Error& e, const std::string& file, const char* operation);

// The structural index file of a table (same name, extension .cdx).
std::string structuralIndexPath(const std::string& tablePath);

}  // namespace rt
