/*
 * Keeps the process-wide set of work areas, each tying an open table (and its memo file) to a
 * one-record buffer, a record pointer with Eof and Bof flags, a filter, relations to child areas
 * and a list of order bags. Every move (goTo, goTop, skip, seek, goPosition) first flushes a
 * changed buffer, then loads records until one is visible under SET DELETED and the filter,
 * falling back to the phantom record one past the last. Each move ends in afterMove, which
 * repositions related children. Field reads and writes work on the buffer bytes; the first change
 * tells the orders through markChanging, and flush later writes the table and updates every order.
 * useArea opens tables into numbered slots and closeArea releases them, bumping dataState().epoch
 * on each change.
 */
#include "runtime/data/workarea.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <map>

#include "runtime/core/datahooks.h"
#include "runtime/core/error.h"
#include "runtime/core/path.h"
#include "runtime/core/scope.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/data/bytes.h"
#include "runtime/data/fieldcodec.h"

namespace rt {

namespace {

// The registry behind every free function here: a slot per area number, null while that area is
// closed. netErr holds the outcome of the last lock, append or open attempt.
struct AreaSet {
    std::vector<std::unique_ptr<WorkArea>> areas{1};  // index = area number; 0 unused
    // The selected area is dataState().current: compiled names read it there.
    bool netErr = false;
    // Opens refused because another holds the table, and the last of them.
    std::uint64_t refusedOpens = 0;
    RefusedOpen lastRefusal;
};

// Returns the one registry, allocated on first use and shared by every caller.
AreaSet& set() {
    // Never destroyed: exit handlers may still close areas; the tables
    // themselves are closed by the handler useArea installs.
    static AreaSet* s = new AreaSet;
    return *s;
}

StructuralIndexOpener g_opener = nullptr;

// Strips leading and trailing spaces only (tabs stay) and uppercases ASCII, e.g. "  cust " becomes
// "CUST"; aliases are stored and compared in this form.
std::string upperTrim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return upperAscii(s.substr(b, e - b));
}


}  // namespace

// useArea is the only caller of the opener; while it is null no structural index is opened
// automatically.
void setStructuralIndexOpener(StructuralIndexOpener opener) { g_opener = opener; }
StructuralIndexOpener structuralIndexOpener() { return g_opener; }

// Set by lockRecord, lockFile, append and useArea: true after a refusal, false after a success.
bool netErr() { return set().netErr; }
void setNetErr(bool v) { set().netErr = v; }
std::uint64_t refusedOpens() { return set().refusedOpens; }
const RefusedOpen& lastRefusedOpen() { return set().lastRefusal; }

// Turns an error from the file layer into a runtime error; only open and create failures are
// marked as answerable with a default by a handler.
void raiseDbfError(const DbfError& e, std::string_view operation) {
    raise({.genCode = e.genCode,
           .osCode = e.osCode,
           .subSystem = "DBFCDX",
           .operation = std::string(operation),
           .description = e.what(),
           .fileName = e.fileName,
           .canDefault = e.genCode == EG_OPEN || e.genCode == EG_CREATE});
}

// ---------------------------------------------------------------- WorkArea

WorkArea::WorkArea(int number, std::string alias, std::unique_ptr<DbfFile> table, std::unique_ptr<MemoFile> memo)
    : number_(number), alias_(std::move(alias)), table_(std::move(table)), memo_(std::move(memo)) {
    // Each constructed area takes the next value of one counter shared by all areas, so two areas
    // never have the same gen_, even when they occupy the same slot one after the other.
    static unsigned nextGen = 0;
    gen_ = ++nextGen;
    // blank_ is the template for new and phantom records: every field starts as blankField writes
    // it for the table's style.
    std::size_t rl = table_->recordLen();
    blank_.assign(rl, ' ');
    for (const auto& f : table_->allFields()) blankField(f, table_->laterStyle(), blank_.data() + f.offset);
    // A new record's V and Q fields hold the empty value, not blanks.
    buf_ = blank_;
    // A V or Q field with a flag bit gets a length byte of 0 and its bit set, so it reads back as
    // empty text: e.g. a V field of length 10 gets byte 9 set to 0, and varLength then returns 0.
    for (const auto& f : table_->allFields()) {
        if (!hasFlagBit(f.varBit)) continue;
        setFlagBit(f.varBit, true);
        buf_[f.offset + f.len - 1u] = 0;
    }
    // The adjusted buffer becomes the template, so append, goPhantom and loadRecord all start from
    // the same empty values.
    blank_ = buf_;
}

WorkArea::~WorkArea() {
    // Closing without DbCloseArea (program end): the changed record still goes to the file.
    try {
        flush();
    } catch (...) {
    }
}

// The description always carries the alias first and the error names the table's file.
void WorkArea::fail(int genCode, const std::string& what, int subCode) const {
    raise({.genCode = genCode,
           .subCode = subCode,
           .subSystem = "DBFCDX",
           .description = alias_ + ": " + what,
           .fileName = table_->path()});
}

// Reads the raw record into buf_ without flushing and without checking range or visibility;
// callers flush first and set bof_ themselves. Only eof_ is cleared here.
void WorkArea::load(std::uint32_t recno) {
    try {
        table_->readRecord(recno, buf_.data());
    } catch (const DbfError& e) {
        raiseDbfError(e, "read");
    }
    recno_ = recno;
    eof_ = false;  // the buffer holds a real record: fields read from it
}

// Unlike goTo this neither refreshes the count, clears found_ nor syncs children; out of range it
// shows the phantom and leaves bof_ as it was.
void WorkArea::loadRecord(std::uint32_t recno) {
    flush();
    if (recno >= 1 && recno <= table_->recCount()) {
        load(recno);
        eof_ = bof_ = false;
    } else {
        buf_ = blank_;
        recno_ = table_->recCount() + 1;
        eof_ = true;
    }
}

// The phantom never counts as deleted, whatever byte 0 of the buffer holds.
bool WorkArea::deleted() const { return !eof_ && buf_[0] == '*'; }

// Evaluates the block inside inArea for this area's number; filter conditions and relation keys
// are evaluated through here.
Value WorkArea::evalFor(Block* b) {
    return inArea(number_, [&] { return evalBlock(b); });
}

// A record is hidden when SET DELETED is on and byte 0 holds the delete mark, or when the filter
// does not yield true. It tests buf_ directly, so it judges whatever load last read.
bool WorkArea::visible() {
    if (settings().deleted && buf_[0] == '*') return false;
    if (filter_) {
        Value v = evalFor(filter_.get());
        if (!v.b()) return false;
    }
    return true;
}

// The buffer is written first, then the count is read again from the file, so records appended by
// other processes are counted.
std::uint32_t WorkArea::lastRec() {
    flush();
    try {
        return table_->refreshCount();
    } catch (const DbfError& e) {
        raiseDbfError(e, "LastRec");
    }
}

// The phantom is record recCount()+1 with blank fields; Bof is set too only when the table is
// empty. Children follow through afterMove.
void WorkArea::goPhantom() {
    flush();
    buf_ = blank_;
    recno_ = table_->recCount() + 1;
    eof_ = true;
    bof_ = table_->recCount() == 0;
    afterMove();
}

void WorkArea::afterMove() {
    if (!relations_.empty()) syncChildren();
}

// The count is refreshed only when asked beyond it, so a record another process appended can be
// reached: with 10 known records, goTo(11) refreshes and, if the file now has 11, loads it. Record
// 0 or a number still beyond the count goes to the phantom.
void WorkArea::goTo(std::uint32_t recno) {
    flush();
    found_ = false;
    if (recno > table_->recCount()) table_->refreshCount();
    if (recno >= 1 && recno <= table_->recCount()) {
        load(recno);
        eof_ = bof_ = false;
        afterMove();
    } else {
        goPhantom();
    }
}

// Returns false when no visible record lies in that direction; buf_ then holds the last record
// tried, and the caller repositions. Going forward at the end the count is refreshed once before
// giving up.
bool WorkArea::stepNatural(int dir) {
    // From the current record to the next visible one in record order.
    std::uint32_t r = recno_;
    std::uint32_t n = table_->recCount();
    for (;;) {
        if (dir > 0) {
            if (r >= n) {
                n = table_->refreshCount();
                if (r >= n) return false;
            }
            ++r;
        } else {
            if (r <= 1) return false;
            --r;
            // From the phantom or from past a shrunken count the first backward step lands on the
            // last record: with 5 records and recno_ 6, r becomes 5.
            if (r > n) r = n;
            if (r == 0) return false;
        }
        load(r);
        if (visible()) return true;
    }
}

// Walks the order from its first or last key until a record is visible; 0 means none is. The
// order's cursor stays where the scan stopped.
std::uint32_t WorkArea::orderFirst(Order* o, bool fromEnd) {
    std::uint32_t r = fromEnd ? o->last() : o->first();
    while (r) {
        if (r > table_->recCount()) table_->refreshCount();
        load(r);
        if (visible()) return r;
        r = fromEnd ? o->prev() : o->next();
    }
    return 0;
}

// Needs a controlling order (callers check). The order's cursor is placed on the current record,
// then moved one key at a time past hidden records.
bool WorkArea::stepOrdered(int dir) {
    Order* o = controllingOrder();
    std::uint32_t r;
    // From the phantom no forward step exists, and a backward one starts at the last key.
    if (eof_) {
        if (dir > 0) return false;
        r = o->last();
    } else if (o->locateForStep(recno_)) {
        r = dir > 0 ? o->next() : o->prev();
    } else {
        // The record has no entry (its FOR condition is false): continue from
        // where its key would stand.
        OrderSeek s = o->seek(o->keyValue(), false);
        // A forward step takes the seek result itself; a backward one steps back from it, or
        // starts at the last key when the seek returned no record.
        r = s.recno;
        if (dir < 0) r = r ? o->prev() : o->last();
    }
    while (r) {
        // Keys may name records appended by another process after the count was read.
        if (r > table_->recCount()) table_->refreshCount();
        load(r);
        if (visible()) return true;
        r = dir > 0 ? o->next() : o->prev();
    }
    return false;
}

void WorkArea::goTop() { goEnd(false); }

void WorkArea::goBottom() { goEnd(true); }

// First (or last) visible record in the controlling order, else the phantom.
void WorkArea::goEnd(bool bottom) {
    flush();
    found_ = false;
    // The count is refreshed so records appended elsewhere are included.
    table_->refreshCount();
    bool ok = false;
    if (Order* o = controllingOrder()) {
        ok = orderFirst(o, bottom) != 0;
    } else {
        const std::uint32_t n = table_->recCount();
        // Without an order the scan runs 1 upward or n downward: with n = 3 and bottom, records 3,
        // 2, 1 are tried.
        for (std::uint32_t i = 1; i <= n; ++i) {
            load(bottom ? n + 1 - i : i);
            if (visible()) { ok = true; break; }
        }
    }
    // No visible record: the phantom, with Bof and Eof both set.
    if (!ok) {
        goPhantom();
        bof_ = true;
        return;
    }
    eof_ = bof_ = false;
    afterMove();
}

// n counts visible records, not record numbers; positive moves forward, negative backward.
void WorkArea::skip(long n) {
    flush();
    found_ = false;
    if (n == 0) {
        // Re-read the current record (another process may have changed it).
        if (!eof_) {
            if (recno_ > table_->recCount()) table_->refreshCount();
            load(recno_);
        }
        afterMove();
        return;
    }
    Order* o = controllingOrder();
    if (n > 0) {
        // At Eof a forward skip stays on the phantom and leaves Bof as it was.
        if (eof_) {
            afterMove();
            return;
        }
        bof_ = false;
        for (long i = 0; i < n; ++i) {
            bool ok = o ? stepOrdered(1) : stepNatural(1);
            if (!ok) {
                // Running off the end leaves the phantom with Eof; Bof was already cleared.
                buf_ = blank_;
                recno_ = table_->recCount() + 1;
                eof_ = true;
                break;
            }
        }
        afterMove();
        return;
    }
    // Backward.
    if (eof_) {
        // From the phantom record the first step lands on the last record.
        bool wasEmpty = table_->recCount() == 0;
        // goBottom uses up one backward step: skip(-3) from the phantom lands on the last visible
        // record and then takes two more steps, as ++n turns -3 into -2. With nothing visible the
        // area stays on the phantom with Bof set.
        goBottom();
        if (eof_ || wasEmpty) {
            bof_ = true;
            return;
        }
        ++n;
        if (n == 0) return;
    }
    eof_ = false;
    bof_ = false;
    for (long i = 0; i > n; --i) {
        // The step functions leave buf_ on whatever record they tried last, so the starting record
        // is kept to return to.
        std::uint32_t here = recno_;
        bool ok = o ? stepOrdered(-1) : stepNatural(-1);
        if (!ok) {
            // Ran off the top: stay on the first visible record with Bof set.
            load(here);
            if (!visible()) {
                goTop();
            }
            bof_ = true;
            eof_ = recno_ > table_->recCount();
            break;
        }
    }
    afterMove();
}

// Percentage of the way through: by key number under an order, else by record number. E.g. 5
// records at record 3 gives (3-1)*100/4 = 50. The phantom gives 100 when there are keys or
// records, 0 when there are none; a single record gives 0.
double WorkArea::position() {
    flush();
    if (Order* o = controllingOrder()) {
        std::uint32_t cnt = o->keyCount();
        if (eof_ || cnt == 0) return eof_ && cnt ? 100.0 : 0.0;
        std::uint32_t k = o->keyNo(recno_);
        // keyNo returns 0 for a record with no entry in this order, reported as position 0.
        if (k == 0) return 0.0;
        return cnt <= 1 ? 0.0 : double(k - 1) * 100.0 / double(cnt - 1);
    }
    std::uint32_t cnt = table_->refreshCount();
    if (cnt == 0) return 0.0;
    if (eof_) return 100.0;
    return cnt <= 1 ? 0.0 : double(recno_ - 1) * 100.0 / double(cnt - 1);
}

// The inverse of position: pct is clamped to 0..100 and mapped to key or record number 1 +
// round(pct*(cnt-1)/100); e.g. 50 with 5 records gives 1 + round(2) = 3. A hidden target moves on
// to the next visible record, or back to the previous one when none follows.
void WorkArea::goPosition(double pct) {
    flush();
    if (pct < 0) pct = 0;
    if (pct > 100) pct = 100;
    if (Order* o = controllingOrder()) {
        std::uint32_t cnt = o->keyCount();
        if (cnt == 0) {
            goPhantom();
            return;
        }
        std::uint32_t k = 1 + std::uint32_t(std::lround(pct / 100.0 * double(cnt - 1)));
        std::uint32_t r = o->goKeyNo(k);
        // No record at that key number: the last visible record is taken instead.
        if (r == 0) {
            goBottom();
            return;
        }
        goTo(r);
    } else {
        std::uint32_t cnt = table_->refreshCount();
        if (cnt == 0) {
            goPhantom();
            return;
        }
        goTo(1 + std::uint32_t(std::lround(pct / 100.0 * double(cnt - 1))));
    }
    if (!eof_ && !visible()) {
        skip(1);
        if (eof_) skip(-1);
    }
}

// ---------------------------------------------------------------- fields

std::uint32_t WorkArea::memoBlock(const DbfField& f) const {
    const std::uint8_t* p = buf_.data() + f.offset;
    if (binaryMemoPointer(f)) return bytes::le32(p);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < f.len; ++i) {
        if (p[i] >= '0' && p[i] <= '9') v = v * 10 + std::uint32_t(p[i] - '0');
        else if (p[i] != ' ') return 0;
    }
    return v;
}

// The real length of a V or Q value: the full width unless its bit in _NullFlags is set, and then
// the last byte, capped at the width. E.g. width 10 with last byte 4 gives 4.
std::size_t WorkArea::varLength(const DbfField& f) const {
    const DbfField* nf = table_->nullFlagsField();
    if (!hasFlagBit(f.varBit)) return f.len;
    if (!((buf_[nf->offset + std::size_t(f.varBit / 8)] >> (f.varBit % 8)) & 1)) return f.len;
    return std::min<std::size_t>(buf_[f.offset + f.len - 1u], f.len);
}

// Copies at most the field's width and pads with zero bytes for Q, spaces otherwise. E.g. "abc" in
// a V field of width 10 stores "abc", spaces, then 3 in byte 9 with the bit set; a 10-byte value
// stores no length byte and clears the bit.
void WorkArea::putTextField(const DbfField& f, std::string_view s) {
    std::uint8_t* p = buf_.data() + f.offset;
    const std::size_t n = std::min<std::size_t>(s.size(), f.len);
    if (n) std::memcpy(p, s.data(), n);
    std::memset(p + n, f.type == 'Q' ? 0 : ' ', f.len - n);
    // A shorter V or Q value keeps its length in the last byte, marked in
    // _NullFlags. Without room for the mark the field is of fixed width: a
    // length byte there would read back as part of the value.
    if (!hasFlagBit(f.varBit)) return;
    if (n < f.len) p[f.len - 1] = std::uint8_t(n);
    setFlagBit(f.varBit, n < f.len);
}

// A bit is usable only when it is non-negative, the table has _NullFlags, and the bit's byte lies
// inside that field; a negative bit means the field has none.
bool WorkArea::hasFlagBit(int bit) const {
    const DbfField* nf = table_->nullFlagsField();
    return bit >= 0 && nf && std::size_t(bit / 8) < nf->len;
}

// Does nothing for a bit hasFlagBit refuses.
void WorkArea::setFlagBit(int bit, bool on) {
    const DbfField* nf = table_->nullFlagsField();
    if (!hasFlagBit(bit)) return;
    std::uint8_t& b = buf_[nf->offset + std::size_t(bit / 8)];
    const auto mask = std::uint8_t(1u << (bit % 8));
    b = on ? std::uint8_t(b | mask) : std::uint8_t(b & ~mask);
}

// What each field reads as on the phantom: C gives width-many spaces while V and Q give empty
// text, and T is formatted from eight zero bytes.
Value WorkArea::emptyValue(int i) const {
    const DbfField& f = field(i);
    switch (f.type) {
    case 'C': return Value(std::string(f.len, ' '));
    case 'N': case 'F': case 'B': return Value::num(0, f.dec);
    case 'I': return Value::num(0, 0);
    case 'Y': return Value::num(0, 4);
    case 'D': return Value::emptyDate();
    case 'L': return Value(false);
    case 'M': case 'G': case 'P': case 'W': return Value::memo("");
    case 'V': case 'Q': return Value(std::string());
    case 'T': {
        const std::uint8_t none[8] = {};
        return Value(datetimeText(none));
    }
    default: return Value(std::string(f.len, ' '));
    }
}

// Raises for a number outside the fields, naming it 1-based. A set null bit yields Nil before the
// type is looked at.
Value WorkArea::getField(int i) {
    if (i < 0 || i >= fieldCount()) fail(EG_BOUND, "field number " + std::to_string(i + 1) + " out of range");
    const DbfField& f = field(i);
    if (eof_) return emptyValue(i);
    const std::uint8_t* p = buf_.data() + f.offset;
    if (f.nullBit >= 0 && table_->nullFlagsField()) {
        const DbfField* nf = table_->nullFlagsField();
        int byte = f.nullBit / 8;
        if (byte < nf->len && (buf_[nf->offset + std::size_t(byte)] >> (f.nullBit % 8)) & 1) return Value();
    }
    switch (f.type) {
    case 'C':
        // C returns the full width, trailing spaces included.
        return Value(std::string_view(reinterpret_cast<const char*>(p), f.len));
    case 'N': case 'F':
        return Value::num(parseNumberField(p, f.len), f.dec);
    case 'D':
        return Value::date(parseDateField(p));
    case 'L':
        // Only T, t, Y or y read as true; any other byte, a blank included, reads as false.
        return Value(*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y');
    case 'V': case 'Q':
        return Value(std::string_view(reinterpret_cast<const char*>(p), varLength(f)));
    case 'M': case 'G': case 'P': case 'W': {
        std::uint32_t b = memoBlock(f);
        // Block 0 reads as an empty memo without touching memo_, so it works even when there is no
        // memo file.
        if (b == 0) return Value::memo("");
        if (!memo_) fail(EG_CORRUPTION, "memo file missing for field " + f.name);
        try {
            return Value::memo(memo_->read(b));
        } catch (const DbfError& e) {
            raiseDbfError(e, f.name);
        }
    }
    case 'I': {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return Value::num(v, 0);
    }
    case 'B': {
        double d;
        std::memcpy(&d, p, 8);
        return Value::num(d, f.dec);
    }
    case 'Y': {
        std::int64_t v;
        std::memcpy(&v, p, 8);
        return Value::num(double(v) / 10000.0, 4);
    }
    case 'T':
        return Value(datetimeText(p));
    default:
        return Value(std::string_view(reinterpret_cast<const char*>(p), f.len));
    }
}

// Writes are refused on the phantom, on read-only tables, and in shared mode unless isRecordLocked
// reports the current record held.
void WorkArea::checkWritable() {
    if (eof_) fail(EG_WRITE, "cannot write on the end-of-file record", 1021);
    if (table_->readOnly()) fail(EG_READONLY, "the table is open read-only");
    if (table_->shared() && !table_->isRecordLocked(recno_)) fail(EG_UNLOCKED, "record " + std::to_string(recno_) + " is not locked");
}

// On the first change to a loaded record every order hears recordChanging while the buffer still
// holds the old values. A freshly appended record is skipped: writeBuffer calls recordAppended for
// it instead. hot_ keeps this to once per record.
void WorkArea::markChanging() {
    if (hot_) return;
    if (!appended_) {
        for (auto& bag : bags_)
            for (int i = 0; i < bag->orderCount(); ++i) bag->order(i)->recordChanging(recno_);
    }
    hot_ = true;
}

// References are dereferenced first. Each case checks the type before markChanging, so a value of
// the wrong type leaves the record unchanged and not marked.
void WorkArea::putField(int i, const Value& vIn) {
    if (i < 0 || i >= fieldCount()) fail(EG_BOUND, "field number " + std::to_string(i + 1) + " out of range");
    checkWritable();
    const DbfField& f = field(i);
    Value v = vIn.isRef() ? vIn.deref() : vIn;
    auto typeError = [&]() {
        raise({.genCode = EG_DATATYPE,
               .subCode = 1020,
               .subSystem = "DBFCDX",
               .operation = f.name,
               .description = alias_ + ": value of type " + std::string(1, v.typeLetter()) + " does not fit field " +
                              f.name + " of type " + std::string(1, f.type),
               .fileName = table_->path(),
               .args = {v}});
    };
    std::uint8_t* p = buf_.data() + f.offset;
    const DbfField* nf = table_->nullFlagsField();
    // Nil is accepted only by a field with a null bit inside _NullFlags; it sets that bit and
    // leaves the stored bytes as they are.
    if (v.isNil()) {
        if (f.nullBit < 0 || !nf || std::size_t(f.nullBit / 8) >= nf->len) typeError();
        markChanging();
        buf_[nf->offset + std::size_t(f.nullBit / 8)] |= std::uint8_t(1u << (f.nullBit % 8));
        return;
    }
    // Scratch room for formatDateField's eight bytes.
    std::uint8_t tmp[64];
    // A value the field's binary form cannot hold.
    auto outOfRange = [&](const char* kind) {
        raise({.genCode = EG_DATAWIDTH,
               .subSystem = "DBFCDX",
               .operation = f.name,
               .description = alias_ + ": " + numToStr(v) + " is out of range for " + kind + " field " + f.name,
               .fileName = table_->path()});
    };
    switch (f.type) {
    case 'C': {
        if (!v.isStr()) typeError();
        std::string_view s = v.sv();
        markChanging();
        std::size_t n = std::min<std::size_t>(s.size(), f.len);
        if (n) std::memcpy(p, s.data(), n);  // an empty text may have no buffer at all
        std::memset(p + n, ' ', f.len - n);
        break;
    }
    case 'N': case 'F': {
        if (!v.isNum()) typeError();
        std::string text;
        // formatNumberField always yields width-many characters; those bytes are stored even when
        // the value did not fit, before the recoverable error is raised.
        bool fits = formatNumberField(v.n(), f.len, f.dec, text);
        markChanging();
        std::memcpy(p, text.data(), f.len);
        if (!fits) {
            // A handler that answers leaves the asterisks.
            raiseRecoverable({.genCode = EG_DATAWIDTH,
                              .subCode = 1021,
                              .subSystem = "DBFCDX",
                              .operation = f.name,
                              .description = alias_ + ": " + numToStr(v) + " is too wide for field " + f.name + " (" +
                                             std::to_string(f.len) + "," + std::to_string(f.dec) + ")",
                              .fileName = table_->path(),
                              .args = {v},
                              .canDefault = true});
        }
        break;
    }
    case 'D':
        if (!v.isDate()) typeError();
        markChanging();
        formatDateField(v.day(), tmp);
        std::memcpy(p, tmp, 8);
        break;
    case 'L':
        if (!v.isLog()) typeError();
        markChanging();
        *p = v.b() ? 'T' : 'F';
        break;
    case 'M': case 'G': case 'P': case 'W': {
        if (!v.isStr()) typeError();
        if (!memo_) fail(EG_CORRUPTION, "memo file missing for field " + f.name);
        std::uint32_t old = memoBlock(f);
        std::uint32_t nb;
        // Memo writes hold the table's append lock, released on both the failure and the success
        // path. write gets the old block and an id of the record number shifted left 16 bits
        // joined with the 1-based field number, e.g. record 3, field 2 gives 0x30002. The buffer
        // changes only after the memo file has taken the text.
        bool locked = table_->lockAppend();
        if (!locked) fail(EG_LOCK, "memo file is locked by another process");
        try {
            nb = memo_->write(old, v.sv(), 1, (std::uint64_t(recno_) << 16) | std::uint64_t(i + 1));
        } catch (const DbfError& e) {
            table_->unlockAppend();
            raiseDbfError(e, f.name);
        }
        table_->unlockAppend();
        markChanging();
        if (binaryMemoPointer(f)) {
            std::memcpy(p, &nb, 4);
        } else if (nb == 0) {
            // Block 0 is stored as spaces, which memoBlock reads back as 0.
            std::memset(p, ' ', f.len);
        } else {
            // The block number is right-aligned in spaces, e.g. width 10 and block 345 gives seven
            // spaces then "345"; more digits than the width raise EG_LIMIT.
            std::string s = std::to_string(nb);
            if (s.size() > f.len) fail(EG_LIMIT, "memo file too large");
            std::memset(p, ' ', f.len);
            std::memcpy(p + f.len - s.size(), s.data(), s.size());
        }
        break;
    }
    case 'I': {
        if (!v.isNum()) typeError();
        // The value is rounded half away from zero before the range test: 2147483647.4 becomes
        // 2147483647 and fits, while 2147483647.5 becomes 2147483648 and is refused.
        double d = std::round(v.n());
        if (d < -2147483648.0 || d > 2147483647.0) outOfRange("integer");
        markChanging();
        std::int32_t x = std::int32_t(d);
        std::memcpy(p, &x, 4);
        break;
    }
    case 'B': {
        if (!v.isNum()) typeError();
        markChanging();
        double d = v.n();
        std::memcpy(p, &d, 8);
        break;
    }
    case 'Y': {
        if (!v.isNum()) typeError();
        // The value is scaled by 10000 and rounded, e.g. 1.23456 gives 12345.6, then 12346. The
        // negated test refuses NaN too, since every comparison with NaN is false.
        double d = std::round(v.n() * 10000.0);
        // A number holds the field's extremes only to within a unit of its
        // last decimal: the largest one read back comes to 2^63, which is
        // the field's largest value, not past it.
        constexpr double kTwo63 = 9223372036854775808.0;
        if (!(std::fabs(d) <= kTwo63)) outOfRange("currency");
        markChanging();
        // 2^63 itself has no int64 form, so it is stored as INT64_MAX.
        std::int64_t x = d >= kTwo63 ? INT64_MAX : std::int64_t(d);
        std::memcpy(p, &x, 8);
        break;
    }
    case 'T': {
        std::uint8_t b[8];
        if (!datetimeFieldBytes(v, p, b)) typeError();
        markChanging();
        std::memcpy(p, b, 8);
        break;
    }
    default: {  // V, Q and fields of types not known here take texts
        if (!v.isStr()) typeError();
        markChanging();
        putTextField(f, v.sv());
        break;
    }
    }
    // Any stored value clears the null bit; a field without one is untouched.
    setFlagBit(f.nullBit, false);
}

// ---------------------------------------------------------------- changes

void WorkArea::writeBuffer() {
    const bool wasAppend = appended_;
    // A changed record's bags note it before the table has it, and hear
    // when its keys are in (or the write failed).
    rt::OnFailure failed([&] {
        if (wasAppend) return;
        for (auto& bag : bags_) {
            try {
                bag->recordWritten(true);
            } catch (...) {
            }
        }
    });
    if (!wasAppend)
        for (auto& bag : bags_) bag->recordWriting(recno_);
    try {
        table_->writeRecord(recno_, buf_.data());
    } catch (const DbfError& e) {
        raiseDbfError(e, "write");
    }
    // Once the table holds the record, the buffer no longer counts as changed or appended, before
    // the orders are updated.
    hot_ = false;
    appended_ = false;
    // Lists the orders already updated, so a failed append is taken back from those only.
    std::vector<Order*> done;
    // A failed append (a full disk) is taken back from the orders that
    // took it, and from the table while it is not written yet, so the
    // indexes never name a record the table lacks.
    rt::OnFailure undoAppend([&] {
        if (!wasAppend) return;
        for (Order* o : done) o->appendUndone(recno_);
        if (table_->dropPendingAppend(recno_)) {
            // When the table drops the unwritten append, the area moves to the phantom.
            buf_ = blank_;
            recno_ = table_->recCount() + 1;
            eof_ = true;
        }
    });
    for (auto& bag : bags_)
        for (int i = 0; i < bag->orderCount(); ++i) {
            Order* o = bag->order(i);
            if (wasAppend) o->recordAppended(recno_);
            else o->recordChanged(recno_);
            done.push_back(o);
        }
    if (!wasAppend)
        for (auto& bag : bags_) bag->recordWritten(false);
}

// Only a changed real record is written; nothing is written from the phantom.
void WorkArea::flush() {
    if (hot_ && !eof_) writeBuffer();
}

// The previous record is written first. With releaseLocks in shared mode all record locks go
// before the append, iterating a copy so the removals unlockRecord makes cannot disturb the loop.
bool WorkArea::append(bool releaseLocks) {
    flush();
    found_ = false;
    if (table_->readOnly()) fail(EG_READONLY, "the table is open read-only");
    if (table_->shared() && releaseLocks) {
        // Record locks go; a file lock stays (appends under it need no other).
        for (std::uint32_t r : std::vector<std::uint32_t>(table_->lockedRecords())) table_->unlockRecord(r);
    }
    std::uint32_t r;
    try {
        r = table_->appendRecord(blank_.data(), table_->shared());
    } catch (const DbfError& e) {
        raiseDbfError(e, "append");
    }
    // A refused append returns false with NetErr set; the area keeps its place and buffer.
    if (r == 0) {
        setNetErr(true);
        return false;
    }
    setNetErr(false);
    buf_ = blank_;
    // When the table numbers records, the buffer is read back so it holds what appendRecord stored
    // rather than the blank template.
    if (table_->numbersRecords()) {
        try {
            table_->readRecord(r, buf_.data());
        } catch (const DbfError& e) {
            raiseDbfError(e, "append");
        }
    }
    recno_ = r;
    eof_ = bof_ = false;
    // The new record starts changed and appended: markChanging then skips recordChanging for it,
    // and the next flush writes it and calls recordAppended on every order.
    hot_ = true;
    appended_ = true;
    afterMove();
    return true;
}

// Only byte 0 of the buffer changes; the file sees it at the next flush.
void WorkArea::deleteRecord() {
    checkWritable();
    markChanging();
    buf_[0] = '*';
}

void WorkArea::recall() {
    checkWritable();
    markChanging();
    buf_[0] = ' ';
}

// The buffer goes to the table first, then the table and each bag are flushed.
void WorkArea::commit() {
    flush();
    try {
        table_->flush(false);
    } catch (const DbfError& e) {
        raiseDbfError(e, "commit");
    }
    for (auto& bag : bags_) bag->flush();
}

void WorkArea::pack() {
    flush();
    if (table_->readOnly()) fail(EG_READONLY, "the table is open read-only");
    if (table_->shared()) fail(EG_SHARED, "PACK needs the table open exclusively");
    // The packed table and every index are built beside the old files and
    // take their places together (a journal names them) only when all are
    // complete: a failure or a kill part way leaves the old table with its
    // old indexes, or the next open finishes the renames.
    const std::string path = table_->path();
    FileSet files;
    if (!files.begin(DbfFile::journalOf(path)))
        raiseDbfError(DbfError(EG_WRITE, path, path + ": cannot start replacing the table's files: " + fileErrorText(fileError()),
                               files.osError()),
                      "pack");
    std::string packed;
    std::vector<std::uint32_t> newNumber;
    std::uint32_t kept = 0;
    try {
        const std::uint32_t n = table_->recCount();
        // Both vectors are indexed by old record number from 1, slot 0 unused. E.g. 4 records with
        // record 2 deleted give newNumber {0, 1, 0, 2, 3} and kept = 3.
        std::vector<bool> keep(std::size_t(n) + 1, false);
        newNumber.assign(std::size_t(n) + 1, 0);
        for (std::uint32_t r = 1; r <= n; ++r)
            if ((keep[r] = table_->record(r)[0] != '*')) newNumber[r] = ++kept;
        packed = files.addBeside(path);
        if (packed.empty())
            throw DbfError(EG_CREATE, path, path + ": cannot create a file beside it: " + fileErrorText(fileError()), files.osError());
        table_->packInto(packed, keep);
    } catch (const DbfError& e) {
        raiseDbfError(e, "pack");
    }
    // prepared counts the bags whose preparePack finished; abandon undoes only those.
    std::size_t prepared = 0;
    auto abandon = [&] {
        for (std::size_t i = 0; i < prepared; ++i) bags_[i]->abandonPack();
    };
    {
        // If a preparePack throws, the bags prepared so far abandon their work.
        rt::OnFailure undo(abandon);
        for (; prepared < bags_.size(); ++prepared) bags_[prepared]->preparePack(newNumber, files);
    }
    try {
        table_->replaceWithPacked(packed, kept, [&] {
            // This runs inside replaceWithPacked; a failed commit throws so that replaceWithPacked
            // fails too.
            if (!files.commit()) {
                throw DbfError(EG_WRITE, path, path + ": cannot put the packed files in place: " + fileErrorText(fileError()),
                               files.osError());
            }
        });
    } catch (const DbfError& e) {
        abandon();
        if (files.renamed() > 0) {
            // Some files took their new places, the others follow at the
            // next open: this area, holding the old ones, must not go on.
            const int self = number_;
            const DbfError copy = e;
            try {
                closeArea(self);
            } catch (...) {
            }
            raiseDbfError(copy, "pack");
        }
        raiseDbfError(e, "pack");
    }
    // The bags commit only after the table has been replaced; goTop then starts on the renumbered
    // records.
    for (auto& bag : bags_) bag->commitPack();
    goTop();
}

void WorkArea::zap() {
    flush();
    if (table_->readOnly()) fail(EG_READONLY, "the table is open read-only");
    if (table_->shared()) fail(EG_SHARED, "ZAP needs the table open exclusively");
    // The orders first: an index that still held keys of records the table
    // no longer has would be refused at every open.
    for (auto& bag : bags_) bag->tableZapped();
    try {
        table_->zap();
    } catch (const DbfError& e) {
        raiseDbfError(e, "zap");
    }
    // With the table now empty goTop ends on the phantom with Bof and Eof set.
    goTop();
}

// ---------------------------------------------------------------- locks

bool WorkArea::lockRecord(std::uint32_t recno) {
    // 0 means the current record. The phantom counts as locked without taking a lock.
    if (recno == 0) recno = recno_;
    if (recno > table_->recCount()) table_->refreshCount();
    if (recno == table_->recCount() + 1) {
        // The phantom record (a related area without a match, an area at its
        // end): nothing can be written there, so there is nothing to hold.
        setNetErr(false);
        return true;
    }
    if (recno == 0 || recno > table_->recCount()) {
        setNetErr(true);
        return false;
    }
    bool ok = table_->lockRecord(recno);
    setNetErr(!ok);
    // Another process may have changed the record before we held it.
    if (ok && recno == recno_ && !hot_ && !eof_) load(recno_);
    return ok;
}

void WorkArea::unlockRecord(std::uint32_t recno) {
    // Unlocking the current record writes its pending changes first, while the lock still holds.
    if (recno == recno_) flush();
    table_->unlockRecord(recno);
}

// Writes the buffer, then takes the file lock and, on success, rereads the current record unless
// the area is on the phantom or has changes.
bool WorkArea::lockFile() {
    flush();
    bool ok = table_->lockFile();
    setNetErr(!ok);
    if (ok && !eof_ && !hot_) load(recno_);
    return ok;
}

void WorkArea::unlockAll() {
    flush();
    table_->unlockAll();
}

std::vector<std::uint32_t> WorkArea::lockedRecords() const {
    std::vector<std::uint32_t> v = table_->lockedRecords();
    // The table's list is copied and returned in ascending order.
    std::sort(v.begin(), v.end());
    return v;
}

// ---------------------------------------------------------------- filter, relations

void WorkArea::setFilter(Ref<Block> block, std::string text) {
    filter_ = std::move(block);
    filterText_ = std::move(text);
}

void WorkArea::clearFilter() {
    filter_ = Ref<Block>();
    filterText_.clear();
}

// Before the relation is added, a depth-first walk follows the relations reachable from child;
// meeting this area means a cycle and raises. seen keeps a shared descendant from being walked
// twice. The child is then positioned at once.
void WorkArea::addRelation(WorkArea* child, Ref<Block> expr, std::string text) {
    if (child == this) fail(EG_ARG, "a work area cannot be related to itself");
    // Refused before it is set: a cycle left in place would fail every later
    // move of the areas in it.
    std::vector<const WorkArea*> seen, next{child};
    while (!next.empty()) {
        const WorkArea* a = next.back();
        next.pop_back();
        if (a == this) fail(EG_LIMIT, "relations form a cycle");
        if (std::find(seen.begin(), seen.end(), a) != seen.end()) continue;
        seen.push_back(a);
        for (const Relation& r : a->relations_) next.push_back(r.child);
    }
    relations_.push_back(Relation{child, std::move(expr), std::move(text)});
    syncChildren();
}

void WorkArea::clearRelations() { relations_.clear(); }

// closeArea calls this for every area, so no area keeps a relation to one that is closed.
void WorkArea::dropRelationsTo(WorkArea* child) {
    relations_.erase(std::remove_if(relations_.begin(), relations_.end(), [&](const Relation& r) { return r.child == child; }),
                     relations_.end());
}

void WorkArea::syncChildren() {
    // A per-thread depth bounds nested syncs at 64 levels; Leave lowers the depth on every exit,
    // exceptions included.
    static thread_local int depth = 0;
    if (depth > 64) fail(EG_LIMIT, "relations form a cycle");
    ++depth;
    struct Leave { ~Leave() { --depth; } } leave;
    for (const Relation& rel : relations_) {
        // On the phantom the key is not evaluated and every child goes to its phantom.
        Value key = eof_ ? Value() : evalFor(rel.expr.get());
        WorkArea* c = rel.child;
        if (eof_) {
            c->goPhantom();
            continue;
        }
        // A child with a controlling order is sought exactly, so a miss puts it on its phantom.
        // Otherwise a numeric key is a record number, negatives becoming 0 and fractions truncated
        // (7.9 gives record 7); any other key sends the child to its phantom.
        if (c->controllingOrder()) {
            c->seek(key, false);
        } else if (key.isNum()) {
            c->goTo(std::uint32_t(key.n() < 0 ? 0 : key.n()));
        } else {
            c->goPhantom();
        }
    }
}

// ---------------------------------------------------------------- orders

void WorkArea::addOrderBag(std::unique_ptr<OrderBag> bag, bool controlling) {
    flush();
    bags_.push_back(std::move(bag));
    // controlling selects order 1 only when none is selected yet and at least one order exists;
    // order numbers continue across bags.
    if (controlling && orderNo_ == 0 && orderCount() > 0) orderNo_ = 1;
}

void WorkArea::clearOrderBags() {
    flush();
    for (auto& b : bags_) b->flush();
    bags_.clear();
    orderNo_ = 0;
}

int WorkArea::orderCount() const {
    int n = 0;
    for (auto& b : bags_) n += b->orderCount();
    return n;
}

// Numbers are 1-based across the bags in the order they were added: with bags of 2 and 3 orders, n
// = 4 is the second bag's order at index 1.
Order* WorkArea::order(int n) const {
    if (n <= 0) return nullptr;
    for (auto& b : bags_) {
        if (n <= b->orderCount()) return b->order(n - 1);
        n -= b->orderCount();
    }
    return nullptr;
}

void WorkArea::setOrder(int n) {
    flush();
    // An out-of-range number becomes 0, natural order, without an error; the record pointer does
    // not move.
    if (n < 0 || n > orderCount()) n = 0;
    orderNo_ = n;
}

// Needs a controlling order. With last the seek takes the last matching key and steps backward
// over hidden records.
bool WorkArea::seek(const Value& key, bool soft, bool last) {
    flush();
    Order* o = controllingOrder();
    if (!o) fail(EG_NOORDER, "no controlling order", 1020);
    OrderSeek s = o->seek(key, last);
    std::uint32_t r = s.recno;
    bool foundIt = s.found;
    while (r) {
        if (r > table_->recCount()) table_->refreshCount();
        load(r);
        if (visible()) break;
        r = last ? o->prev() : o->next();
        foundIt = false;
    }
    if (r && !foundIt && s.found && !last) {
        // The exact key was hidden; a later visible record may still carry it.
        Value k = o->keyValue();
        // Text keys are compared with compareText, other keys with valueEqual.
        foundIt = key.isStr() && k.isStr() ? compareText(k.sv(), key.sv(), false) == 0 : valueEqual(k, key, false);
    }
    // A soft seek stays on the first visible record after the key with found false; otherwise the
    // area goes to the phantom.
    if (r && (foundIt || soft)) {
        eof_ = bof_ = false;
        found_ = foundIt;
        afterMove();
        return found_;
    }
    goPhantom();
    found_ = false;
    return false;
}

// ---------------------------------------------------------------- area set

WorkArea* currentArea() {
    AreaSet& s = set();
    const int cur = dataState().current;
    // Null when the selected number lies beyond the slots or its slot is empty.
    return cur < int(s.areas.size()) ? s.areas[std::size_t(cur)].get() : nullptr;
}

int currentAreaNo() { return dataState().current; }

void selectAreaNo(int n) {
    // Numbers below 1 select area 1; there is no upper bound, and currentArea then returns null.
    if (n < 1) n = 1;
    dataState().current = n;
}

WorkArea* areaByNo(int n) {
    AreaSet& s = set();
    return (n >= 1 && n < int(s.areas.size())) ? s.areas[std::size_t(n)].get() : nullptr;
}

std::string aliasOfArea(int n) {
    WorkArea* w = areaByNo(n);
    return w ? w->alias() : std::string();
}

std::string currentAlias() { return aliasOfArea(currentAreaNo()); }

WorkArea* areaByAlias(std::string_view alias) {
    // The alias is compared after upperTrim; an empty one matches nothing, and the first match
    // wins.
    std::string a = upperTrim(alias);
    if (a.empty()) return nullptr;
    for (auto& w : set().areas)
        if (w && w->alias() == a) return w.get();
    return nullptr;
}

int areaNoOfAlias(std::string_view alias) {
    WorkArea* w = areaByAlias(alias);
    return w ? w->number() : 0;
}

// The lowest empty slot from 1, else the slot one past the end, which useArea grows to hold.
int freeAreaNo() {
    AreaSet& s = set();
    for (std::size_t i = 1; i < s.areas.size(); ++i)
        if (!s.areas[i]) return int(i);
    return int(s.areas.size());
}

std::vector<WorkArea*> openAreas() {
    std::vector<WorkArea*> v;
    for (auto& w : set().areas)
        if (w) v.push_back(w.get());
    return v;
}

// Trailing spaces go, and ".dbf" is added when the last path part has no dot: "data/cust" and
// "a.b/cust" gain it, "cust.txt" does not. resolvePath then gives the final form.
std::string tableFileName(std::string_view name) {
    std::string n(name);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    std::size_t slash = n.find_last_of("\\/");
    std::size_t dot = n.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) n += ".dbf";
    return resolvePath(n);
}

std::string tableToOpen(std::string_view name) {
    std::string path = tableFileName(name);
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return path;
    // A bare name that the current folder lacks is looked for in the folders
    // of SET PATH, in their order, as the other engines do.
    const std::string bare(trimRight(name));
    // Names with a separator or drive colon are not searched. Folders are split on ";" or "," and
    // trimmed, and the first that holds the file wins; otherwise the path in the current folder is
    // returned, so the open reports that name.
    if (bare.find_first_of("\\/:") != std::string::npos) return path;
    const std::string& folders = settings().path;
    for (std::size_t at = 0; at < folders.size();) {
        std::size_t end = folders.find_first_of(";,", at);
        if (end == std::string::npos) end = folders.size();
        std::string folder(trimBoth(std::string_view(folders).substr(at, end - at)));
        at = end + 1;
        if (folder.empty()) continue;
        std::string there = tableFileName(folder + "/" + bare);
        if (::stat(there.c_str(), &st) == 0) return there;
    }
    return path;
}

namespace {

// dBase tables keep their memos in a .dbt file, the others in a .fpt file.
bool dbaseMemoVersion(int v) { return v == 0x83 || v == 0x8B || v == 0x8E || v == 0xCB; }

// The memo file of that extension beside the table, in the letter case it has.
std::string existingMemoFile(const std::string& base, bool upper, const char* ext, bool& found) {
    std::string p = base + "." + (upper ? upperAscii(ext) : std::string(ext));
    struct stat st{};
    found = ::stat(p.c_str(), &st) == 0;
    if (!found) {
        std::string other = resolvePath(p);
        if ((found = ::stat(other.c_str(), &st) == 0)) return other;
    }
    return p;
}

}  // namespace

// base is the path without its last extension, and the first letter of that extension decides
// upper case: "/d/CUST.DBF" gives base "/d/CUST" and an upper-case memo name. A negative version
// is read from the file's first byte. When neither kind exists the preferred name is returned.
std::string memoFileName(const std::string& tablePath, int tableVersion) {
    std::size_t slash = tablePath.find_last_of('/');
    std::size_t dot = tablePath.find_last_of('.');
    std::string base = (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? tablePath : tablePath.substr(0, dot);
    bool upper = dot != std::string::npos && dot + 1 < tablePath.size() && std::isupper(static_cast<unsigned char>(tablePath[dot + 1]));
    if (tableVersion < 0) {
        std::uint8_t v = 0;
        const int fd = ::open(tablePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (::pread(fd, &v, 1, 0) == 1) tableVersion = v;
            ::close(fd);
        }
    }
    const bool dbt = dbaseMemoVersion(tableVersion);
    bool found = false;
    std::string p = existingMemoFile(base, upper, dbt ? "dbt" : "fpt", found);
    if (found) return p;
    // A table whose version byte names the other kind: its memo file is the one there is.
    std::string other = existingMemoFile(base, upper, dbt ? "fpt" : "dbt", found);
    return found ? other : p;
}

// The file name up to its first dot, uppercased: "/d/sales.old.dbf" gives "SALES".
std::string aliasFromPath(std::string_view path) {
    std::string p(path);
    std::size_t slash = p.find_last_of("\\/");
    if (slash != std::string::npos) p = p.substr(slash + 1);
    std::size_t dot = p.find('.');
    if (dot != std::string::npos) p = p.substr(0, dot);
    return upperAscii(p);
}

WorkArea* useArea(int area, const std::string& name, std::string alias, bool shared, bool readOnly) {
    AreaSet& s = set();
    // At program end the open tables are committed and closed while the
    // rest of the runtime (compiler, index engine) is still there.
    static const bool closeAtExit = [] {
        std::atexit([] {
            // Nobody is left to catch an error: each goes to standard error,
            // so that a table that could not take its last changes is never
            // passed over in silence.
            AreaSet& all = set();
            for (std::size_t i = 1; i < all.areas.size(); ++i) {
                try {
                    closeArea(int(i));
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "at exit: %s\n", e.what());
                } catch (...) {
                    std::fprintf(stderr, "at exit: a table could not be closed\n");
                }
            }
        });
        return true;
    }();
    (void)closeAtExit;
    // An area number of 0 or below takes the lowest free slot.
    if (area <= 0) area = freeAreaNo();
    std::string path = tableToOpen(name);
    if (alias.empty()) alias = aliasFromPath(path);
    alias = upperTrim(alias);
    // The same alias in the same area is allowed, since that area is about to be reopened.
    if (WorkArea* other = areaByAlias(alias); other && other->number() != area) {
        raise({.genCode = EG_DUPALIAS,
               .subSystem = "DBFCDX",
               .operation = "DbUseArea",
               .description = "Alias already in use: " + alias,
               .fileName = path});
    }
    // The slot's old table is closed before the new one opens, so it stays closed even when the
    // open then fails.
    closeArea(area);
    std::unique_ptr<DbfFile> t;
    std::unique_ptr<MemoFile> m;
    try {
        t = DbfFile::open(path, shared, readOnly);
        if (t->hasMemo()) {
            const std::string memo = memoFileName(path, t->version());
            m = MemoFile::open(memo, readOnly, MemoFile::kindFor(memo, t->version()));
        }
    } catch (const DbfRefused& e) {
        setNetErr(true);
        ++s.refusedOpens;
        s.lastRefusal = {alias, e.what()};
        return nullptr;
    } catch (const DbfError& e) {
        raiseDbfError(e, "DbUseArea");
    }
    setNetErr(false);
    if (int(s.areas.size()) <= area) s.areas.resize(std::size_t(area) + 1);
    auto w = std::make_unique<WorkArea>(area, alias, std::move(t), std::move(m));
    WorkArea* wp = w.get();
    s.areas[std::size_t(area)] = std::move(w);
    // Each change of a slot bumps the epoch; the new area becomes the selected one.
    ++dataState().epoch;
    dataState().current = area;
    // A damaged structural index or first record: the open fails as a whole.
    rt::OnFailure forget([&] {
        s.areas[std::size_t(area)].reset();
        ++dataState().epoch;
    });
    // The opener is asked only when it is set and bit 0 of the table's flags is on. If it or goTop
    // throws, forget empties the slot again.
    if (g_opener && (wp->table().tableFlags() & 0x01)) {
        if (auto bag = g_opener(*wp, path)) wp->addOrderBag(std::move(bag), false);
    }
    wp->goTop();
    return wp;
}

// Numbers out of range or naming an empty slot are ignored. The buffer, the table and then each
// bag are flushed; release always drops relations pointing here, destroys the area and bumps the
// epoch.
void closeArea(int area) {
    AreaSet& s = set();
    if (area < 1 || area >= int(s.areas.size()) || !s.areas[std::size_t(area)]) return;
    WorkArea* w = s.areas[std::size_t(area)].get();
    // Closing goes on when a flush fails: the handles are released either way.
    rt::AtScopeExit release([&] {
        for (auto& other : s.areas)
            if (other) other->dropRelationsTo(w);
        s.areas[std::size_t(area)].reset();
        ++dataState().epoch;
    });
    w->flush();
    try {
        w->table().flush(false);
    } catch (const DbfError& e) {
        // The appends that did not reach the table are dropped, so that
        // nothing writes them later, and so are the index changes for
        // them: the files keep the state of the last commit.
        w->table().abandonPending();
        for (auto& b : w->orderBags()) b->discardPending();
        raiseDbfError(e, "close");
    }
    for (auto& b : w->orderBags()) b->flush();
}

void closeAll() {
    AreaSet& s = set();
    // Every area closes; the first failure is reported after.
    std::exception_ptr first;
    // Every slot is tried even after a failure; the selection is reset to area 1 before the first
    // error is rethrown.
    for (std::size_t i = 1; i < s.areas.size(); ++i) {
        try {
            closeArea(int(i));
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    dataState().current = 1;
    if (first) std::rethrow_exception(first);
}

// A memo file is created when any field type is M in either case; memoFileName is given a fixed
// version, so it does not read the new table's first byte.
void createTable(const std::string& path, const std::vector<DbfFieldDef>& fields) {
    try {
        DbfFile::create(path, fields);
        bool memo = false;
        for (auto& f : fields)
            if (std::toupper(static_cast<unsigned char>(f.type)) == 'M') memo = true;
        if (memo) MemoFile::create(memoFileName(path, 0xF5), 64);
    } catch (const DbfError& e) {
        raiseDbfError(e, "DbCreate");
    }
}

}  // namespace rt
