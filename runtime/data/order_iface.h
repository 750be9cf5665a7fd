#pragma once
// The contract between a work area and the orders (index tags) attached to
// it. The work area owns navigation, filters, deleted-record visibility,
// relations and the record buffer; an order only answers "which record comes
// first / next / before in key order" and keeps its keys right when records
// change. Index files (order bags) implement these classes; the work area
// never looks inside them.
//
// Record numbers are 1-based physical record numbers; 0 means "none" (ran off
// the end of the order).
//
// Evaluating a key or FOR expression: the order calls WorkArea::evalFor()
// (workarea.h), which evaluates a block with the owning area selected and its
// record buffer on the record asked for, so expressions that name fields
// without an alias read that record.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/value.h"

namespace rt {

class FileSet;

class WorkArea;

// Result of a seek in one order.
struct OrderSeek {
    bool found = false;     // a key equal to the search value (a shorter text matches as a prefix)
    std::uint32_t recno = 0;  // record found or the next greater key; 0 = past the last key
};

// One order (tag). The cursor is the order's own position: navigation calls
// move it and answer the record it stands on.
class Order {
public:
    virtual ~Order() = default;

    virtual std::string name() const = 0;        // tag name, upper case
    virtual std::string keyExpr() const = 0;     // key expression text
    virtual std::string forExpr() const = 0;     // FOR expression text, "" when none
    virtual char keyType() const = 0;            // 'C', 'N', 'D', 'L' ...
    virtual bool descending() const = 0;
    virtual bool unique() const = 0;

    // Key of the record now in the owning area's record buffer, as a value
    // of the key expression (IndexKey/OrdKeyVal).
    virtual Value keyValue() = 0;

    // Cursor moves in logical order (a descending order walks its keys from
    // the greatest). Each answers the record reached or 0 past either end.
    virtual std::uint32_t first() = 0;
    virtual std::uint32_t last() = 0;
    virtual std::uint32_t next() = 0;
    virtual std::uint32_t prev() = 0;
    // Puts the cursor on the entry of record recno, whose current values are
    // in the owning area's record buffer. False when the record has no entry
    // (its FOR condition is false, or a unique order keeps another record).
    virtual bool locate(std::uint32_t recno) = 0;
    // For a step of a walk that stands on record recno: true when the cursor
    // is still where the walk left it, on that record's entry, also when
    // another process has moved or removed the entry since (next and prev go
    // on from the entry's old place, so the walk meets every record nobody
    // changed once, whatever it read from the record meanwhile); otherwise
    // as locate. A change this process makes to the record's key moves the
    // cursor with it.
    virtual bool locateForStep(std::uint32_t recno) = 0;

    // Seek a key value (text, number, date, logical). last: the last of
    // equal keys instead of the first. Leaves the cursor on the answer.
    virtual OrderSeek seek(const Value& key, bool last) = 0;

    // Positions for scroll bars: 1-based key number of record recno
    // (0 when it has no entry) and the number of keys; goKeyNo answers the
    // record at a 1-based key number (0 when out of range).
    virtual std::uint32_t keyNo(std::uint32_t recno) = 0;
    virtual std::uint32_t keyCount() = 0;
    virtual std::uint32_t goKeyNo(std::uint32_t n) = 0;

    // Maintenance, called by the work area:
    // - recordChanging: before the first change of an existing record's
    //   buffer; the buffer still holds the old values (remember the old key
    //   and FOR result).
    // - recordChanged: after the changed record was written to the table;
    //   the buffer holds the new values.
    // - recordAppended: after a new record was written the first time; the
    //   buffer holds its values (no recordChanging came before).
    virtual void recordChanging(std::uint32_t recno) = 0;
    virtual void recordChanged(std::uint32_t recno) = 0;
    virtual void recordAppended(std::uint32_t recno) = 0;
    // An append that failed in another order is taken back: the record in
    // the buffer leaves this order again.
    virtual void appendUndone(std::uint32_t recno) = 0;
};

// One index file attached to a work area, holding one or more orders.
class OrderBag {
public:
    virtual ~OrderBag() = default;
    virtual std::string fileName() const = 0;
    virtual int orderCount() const = 0;
    virtual Order* order(int i) = 0;  // 0-based
    // All records are about to be removed (ZAP): the bag empties itself and
    // writes that before the table is emptied.
    virtual void tableZapped() = 0;
    // PACK renumbers the records: newNumber[r] is record r's number after it
    // (0: removed). preparePack builds the bag's new state in new files of
    // the PACK's file set while the table is still unpacked; the set puts
    // them in place together with the packed table, and commitPack then
    // works on them; abandonPack forgets them (the set erases them). So a
    // failure or a kill part way leaves the old bag whole.
    virtual void preparePack(const std::vector<std::uint32_t>& newNumber, FileSet& files) = 0;
    virtual void commitPack() = 0;
    virtual void abandonPack() = 0;
    // A changed record (recordChanging came before; the buffer holds its new
    // values) is about to be written to the table: a bag whose keys of it
    // change notes that in its file first, so that a kill before its keys
    // are written is found. recordWritten follows once every order took the
    // change (failed: the table's write or an order's change failed).
    virtual void recordWriting(std::uint32_t /*recno*/) {}
    virtual void recordWritten(bool /*failed*/) {}
    // Why the bag's order of that name cannot be used (its tag's header is
    // damaged): empty when it holds no such order, or one that can.
    virtual std::string damagedOrder(const std::string& /*name*/) const { return {}; }
    // Writes pending changes (DbCommit) and releases what it holds (close).
    virtual void flush() = 0;
    // Drops pending changes without writing them: the table could not write
    // the records they refer to.
    virtual void discardPending() = 0;
};

// Opens the structural index (the index file of the table's own name) when
// the table header says there is one. Installed by the index engine; the
// work area calls it on open. Answers null when there is no such file.
using StructuralIndexOpener = std::unique_ptr<OrderBag> (*)(WorkArea& area, const std::string& tablePath);
void setStructuralIndexOpener(StructuralIndexOpener opener);
StructuralIndexOpener structuralIndexOpener();

}  // namespace rt
