#pragma once
// Work areas: an open table under an alias with its record pointer, record
// buffer, filter, relations, locks and attached orders. Areas are numbered
// from 1; the current area is the one expressions and the table functions
// work on.
//
// Record buffer: field writes change the buffer and mark it changed; the
// buffer is written (and the orders told) before any move, on commit, on
// unlock and on close.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/block.h"
#include "runtime/core/value.h"
#include "runtime/data/dbffile.h"
#include "runtime/data/memofile.h"
#include "runtime/data/order_iface.h"

namespace rt {

class WorkArea;

struct Relation {
    WorkArea* child = nullptr;
    Ref<Block> expr;
    std::string text;
};

class WorkArea {
public:
    WorkArea(int number, std::string alias, std::unique_ptr<DbfFile> table, std::unique_ptr<MemoFile> memo);
    ~WorkArea();
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    int number() const { return number_; }
    // Unique per open area in this process: names cache their field index by it.
    unsigned generation() const { return gen_; }
    const std::string& alias() const { return alias_; }
    DbfFile& table() { return *table_; }
    MemoFile* memo() { return memo_.get(); }
    bool shared() const { return table_->shared(); }
    bool readOnly() const { return table_->readOnly(); }

    // Structure (visible fields, 0-based here).
    int fieldCount() const { return int(table_->fields().size()); }
    const DbfField& field(int i) const { return table_->fields()[std::size_t(i)]; }
    int fieldIndex(std::string_view name) const { return table_->fieldIndex(name); }

    // Navigation. Moves honour the controlling order, the filter and the
    // deleted setting; goTo goes to a physical record whatever they say.
    void goTop();
    void goBottom();
    void skip(long n);
    void goTo(std::uint32_t recno);
    void goPhantom();
    std::uint32_t recNo() const { return recno_; }
    std::uint32_t lastRec();
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    bool found() const { return found_; }
    void setFound(bool f) { found_ = f; }
    bool deleted() const;
    // Relative position 0-100 in the controlling order (natural order:
    // record number over the count).
    double position();
    void goPosition(double pct);

    // Fields (0-based index). Reading on the phantom record gives the empty
    // value; writing there raises an error.
    Value getField(int i);
    void putField(int i, const Value& v);
    Value emptyValue(int i) const;

    // Changes.
    // Appends a blank record and makes it current; in shared mode it is
    // locked (other record locks released when releaseLocks). False when
    // the table refused the append (NetErr).
    bool append(bool releaseLocks = true);
    void deleteRecord();
    void recall();
    void commit();
    void flush();
    void pack();
    void zap();

    // Locks. lockRecord(0) locks the current record.
    bool lockRecord(std::uint32_t recno);
    void unlockRecord(std::uint32_t recno);
    bool lockFile();
    void unlockAll();
    std::vector<std::uint32_t> lockedRecords() const;
    bool fileLocked() const { return table_->fileLocked(); }

    // Filter.
    void setFilter(Ref<Block> block, std::string text);
    void clearFilter();
    const std::string& filterText() const { return filterText_; }
    Block* filterBlock() const { return filter_.get(); }

    // Relations into child areas, positioned after every move.
    void addRelation(WorkArea* child, Ref<Block> expr, std::string text);
    void clearRelations();
    const std::vector<Relation>& relations() const { return relations_; }
    void dropRelationsTo(WorkArea* child);
    void syncChildren();

    // Orders (the index engine plugs in through order_iface.h).
    // Attaching makes the bag's first order the controlling one when the
    // area had none (as attaching an index file does); the structural index
    // opened with the table leaves the natural order (controlling = false).
    void addOrderBag(std::unique_ptr<OrderBag> bag, bool controlling = true);
    void clearOrderBags();
    const std::vector<std::unique_ptr<OrderBag>>& orderBags() const { return bags_; }
    int orderCount() const;
    Order* order(int n) const;  // 1-based over every bag in attach order; null when out of range
    int orderNo() const { return orderNo_; }
    void setOrder(int n);       // 0 = natural order
    Order* controllingOrder() const { return order(orderNo_); }
    // Seek in the controlling order; answers Found(). No order: an error.
    bool seek(const Value& key, bool soft, bool last = false);

    // For the index engine: evaluates a block with this area selected and
    // its buffer on the current record; loadRecord puts the buffer on a
    // record without moving relations or honouring filters.
    Value evalFor(Block* b);
    void loadRecord(std::uint32_t recno);

    // Raw buffer of the current record (recordLen bytes).
    const std::uint8_t* buffer() const { return buf_.data(); }

    // Visibility of the current buffer under the deleted setting and filter.
    bool visible();

private:
    void goEnd(bool bottom);
    friend class FieldAccess;
    void load(std::uint32_t recno);
    void markChanging();
    void writeBuffer();
    void checkWritable();
    [[noreturn]] void fail(int genCode, const std::string& what, int subCode = 0) const;
    void skipNatural(long n);
    void skipOrdered(long n);
    bool stepNatural(int dir);
    bool stepOrdered(int dir);
    std::uint32_t orderFirst(Order* o, bool fromEnd);
    void afterMove();
    void settleForward();
    void settleBackward();
    std::uint32_t memoBlock(const DbfField& f) const;
    // The length of a V or Q field's value in the buffer.
    std::size_t varLength(const DbfField& f) const;
    // A text into a field of bytes (V, Q, or a type not known here).
    void putTextField(const DbfField& f, std::string_view s);
    // Sets or clears a bit of the record's _NullFlags (none: nothing).
    void setFlagBit(int bit, bool on);
    // Whether _NullFlags has room for the bit (a damaged header may give it
    // fewer bytes than its fields need).
    bool hasFlagBit(int bit) const;

    int number_;
    unsigned gen_;
    std::string alias_;
    std::unique_ptr<DbfFile> table_;
    std::unique_ptr<MemoFile> memo_;
    std::vector<std::uint8_t> buf_;
    std::vector<std::uint8_t> blank_;
    std::uint32_t recno_ = 0;
    bool eof_ = true;
    bool bof_ = true;
    bool found_ = false;
    bool hot_ = false;       // buffer changed since it was loaded
    bool appended_ = false;  // buffer is a new record not yet told to the orders

    Ref<Block> filter_;
    std::string filterText_;
    std::vector<Relation> relations_;
    std::vector<std::unique_ptr<OrderBag>> bags_;
    int orderNo_ = 0;
};

// ---- The set of work areas ----

// Opens a table into an area (0 = the lowest free one). Raises the
// runtime's open error for a missing or damaged file; a refused open sets
// NetErr and answers null.
WorkArea* useArea(int area, const std::string& path, std::string alias, bool shared, bool readOnly);
void closeArea(int area);
void closeAll();

WorkArea* currentArea();        // null when the current area is not in use
// ALIAS(n): the alias of area n (the current one), "" when not in use.
std::string aliasOfArea(int n);
std::string currentAlias();
int currentAreaNo();
void selectAreaNo(int n);       // any number >= 1, used or not
WorkArea* areaByNo(int n);
WorkArea* areaByAlias(std::string_view alias);  // case-insensitive; null when none
int areaNoOfAlias(std::string_view alias);      // 0 when none
int freeAreaNo();
std::vector<WorkArea*> openAreas();  // in area-number order
// Evaluates f with area n selected, then selects the previous one again.
template <class F>
auto inArea(int n, F&& f) {
    struct Restore {
        int prev;
        ~Restore() { selectAreaNo(prev); }
    } r{currentAreaNo()};
    selectAreaNo(n);
    return f();
}

// Keeps an area's controlling order and record and puts them back on every
// way out, for lookups that must leave the area as they found it.
class PositionKeeper {
public:
    explicit PositionKeeper(WorkArea* a) : a_(a), order_(a ? a->orderNo() : 0), rec_(a ? a->recNo() : 0) {}
    ~PositionKeeper() {
        if (!a_) return;
        try {
            a_->setOrder(order_);
            a_->goTo(rec_);
        } catch (...) {
            // An area that fails here has been reported where it failed.
        }
    }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

private:
    WorkArea* a_;
    int order_;
    std::uint32_t rec_;
};

// The runtime's network-error status: set by a refused open, lock or append.
bool netErr();
void setNetErr(bool v);
// A refused open raises no error (NetErr tells it); a caller that must say
// why (a report line) compares the count before and after and reads the
// last refusal: the alias asked for, and the reason (the table's file and
// who holds it).
struct RefusedOpen {
    std::string alias;
    std::string reason;
};
std::uint64_t refusedOpens();
const RefusedOpen& lastRefusedOpen();

// Creates a table and its memo file (when it has memo fields).
void createTable(const std::string& path, const std::vector<DbfFieldDef>& fields);

// Adds the default extension ".dbf" when the name has none; maps the
// name onto this file system (folders, letter case) as the runtime does.
std::string tableFileName(std::string_view name);
// The file an open of that name reads: the table's file, or for a name
// without a folder that the current folder lacks, the first one of the
// folders of SET PATH (";" or "," between them) that has it.
std::string tableToOpen(std::string_view name);
// The memo file of a table: .dbt for a dBase table's version byte, else .fpt
// (or whichever of the two is there). A version of -1 reads the table's.
std::string memoFileName(const std::string& tablePath, int tableVersion = -1);
// Default alias of a file: its base name without extension, upper case.
std::string aliasFromPath(std::string_view path);

// Raises the runtime error for a table failure (keeps the table's name).
[[noreturn]] void raiseDbfError(const DbfError& e, std::string_view operation);

}  // namespace rt
