#include "runtime/data/order_impl.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "runtime/core/compiler.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/scope.h"
#include "runtime/core/text.h"
#include "runtime/data/cdx_key.h"
#include "runtime/data/collation.h"
#include "runtime/data/fieldcodec.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

namespace rt {

namespace {

[[noreturn]] void orderError(int gen, const std::string& file, const std::string& what, const char* op, int sub = 0, int os = 0) {
    raise({.genCode = gen, .subCode = sub, .osCode = os, .subSystem = "DBFCDX", .operation = op, .description = what, .fileName = file});
}

int osCodeOf(const cdx::Error& e) {
    auto* io = dynamic_cast<const cdx::IoError*>(&e);
    return io ? io->osCode : 0;
}

// Runs an index operation; a damaged file becomes the runtime's error.
template <class F>
auto guardCdx(cdx::File& f, const char* op, F&& fn, cdx::Cursor* cur = nullptr) -> decltype(fn()) {
    try {
        // One bracket for the whole operation, run again (from the cursor as
        // it was) when another process changed the file under it.
        return f.readOp(cur, fn);
    } catch (const cdx::Error& e) {
        raiseCdxError(e, f.path(), op);
    }
}

// For changes: the body brackets its writes itself.
template <class F>
auto guardWrite(const cdx::File& f, const char* op, F&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const cdx::Error& e) {
        raiseCdxError(e, f.path(), op);
    }
}

// The field a key expression names alone ("CODE", "FIELD->CODE", "ALIAS->CODE").
std::string bareField(const std::string& expr) {
    std::string s = upperAscii(expr);
    auto trim = [](std::string x) {
        while (!x.empty() && x.back() == ' ') x.pop_back();
        std::size_t i = 0;
        while (i < x.size() && x[i] == ' ') ++i;
        return x.substr(i);
    };
    s = trim(s);
    auto arrow = s.rfind("->");
    if (arrow != std::string::npos) s = trim(s.substr(arrow + 2));
    if (s.empty()) return {};
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return {};
    return s;
}

std::uint8_t fillFor(char enc) { return enc == 'C' ? ' ' : 0; }

// The number a numeric field's text holds, correctly rounded as the other
// engines read it (their keys hold that exact double); junk and asterisks are 0.
double fieldNumber(const std::uint8_t* p, std::size_t n) {
    const char* b = reinterpret_cast<const char*>(p);
    const char* e = b + n;
    while (b < e && *b == ' ') ++b;
    while (e > b && e[-1] == ' ') --e;
    if (b < e && *b == '+') ++b;
    double d = 0;
    auto r = std::from_chars(b, e, d);
    if (r.ec != std::errc() || r.ptr != e) return 0;
    return d;
}

}  // namespace

[[noreturn]] void raiseCdxError(const cdx::Error& e, const std::string& file, const char* operation) {
    // A refused read or write (a full disk) is no damage to the file.
    if (auto* io = dynamic_cast<const cdx::IoError*>(&e))
        orderError(io->write ? EG_WRITE : EG_READ, file, e.what(), operation, 0, io->osCode);
    orderError(EG_CORRUPTION, file, e.what(), operation);
}

std::string structuralIndexPath(const std::string& tablePath) {
    namespace fs = std::filesystem;
    fs::path p(tablePath);
    std::string ext = p.extension().string();
    bool upper = !ext.empty() && std::all_of(ext.begin() + 1, ext.end(), [](char c) { return !(c >= 'a' && c <= 'z'); });
    fs::path a = p, b = p;
    a.replace_extension(upper ? ".CDX" : ".cdx");
    b.replace_extension(upper ? ".cdx" : ".CDX");
    if (!fs::exists(a) && fs::exists(b)) return b.string();
    return a.string();
}

// ---------------------------------------------------------------- CdxOrder

CdxOrder::CdxOrder(CdxBag& bag, cdx::Tag* tag) : bag_(bag), tag_(tag) {}

std::string CdxOrder::name() const { return tag_->name(); }
std::string CdxOrder::keyExpr() const { return tag_->keyExpr(); }
std::string CdxOrder::forExpr() const { return tag_->forExpr(); }
bool CdxOrder::descending() const { return tag_->descending(); }
bool CdxOrder::unique() const { return tag_->unique(); }

void CdxOrder::prepare() {
    WorkArea& a = bag_.area();
    const std::string& file = bag_.file().path();
    CompileError ce;
    if (!tryCompile(tag_->keyExpr(), key_, &ce))
        orderError(EG_SYNTAX, file, "order " + tag_->name() + ": key expression \"" + tag_->keyExpr() + "\" does not compile: " + ce.message, "order");
    if (!tag_->forExpr().empty() && !tryCompile(tag_->forExpr(), for_, &ce))
        orderError(EG_SYNTAX, file, "order " + tag_->name() + ": FOR expression \"" + tag_->forExpr() + "\" does not compile: " + ce.message, "order");
    field_ = -1;
    nullable_ = false;
    std::string fld = bareField(tag_->keyExpr());
    if (!fld.empty()) field_ = a.fieldIndex(fld);
    if (field_ >= 0) {
        const DbfField& f = a.field(field_);
        nullable_ = f.nullBit >= 0;
        switch (f.type) {
        case 'C': enc_ = 'C'; type_ = 'C'; break;
        case 'N': case 'F': enc_ = 'N'; type_ = 'N'; break;
        case 'B': enc_ = 'B'; type_ = 'N'; break;
        case 'I': enc_ = 'I'; type_ = 'N'; break;
        case 'Y': enc_ = 'Y'; type_ = 'N'; break;
        case 'D': enc_ = 'D'; type_ = 'D'; break;
        case 'T': enc_ = 'T'; type_ = 'T'; break;
        case 'L': enc_ = 'L'; type_ = 'L'; break;
        default: field_ = -1;
        }
    }
    if (field_ < 0) {
        Value v = a.evalFor(key_.get());
        switch (v.type()) {
        case Type::Char: enc_ = type_ = 'C'; break;
        case Type::Number: enc_ = type_ = 'N'; break;
        case Type::Date: enc_ = type_ = 'D'; break;
        case Type::Logical: enc_ = type_ = 'L'; break;
        default:
            orderError(EG_DATATYPE, file, "order " + tag_->name() + ": key expression \"" + tag_->keyExpr() + "\" gives no text, number, date or logical value", "order");
        }
    }
    // The key length the header gives must fit the key: a field alone or a
    // number, date or logical has a fixed one.
    unsigned want = 0;
    if (field_ >= 0 && enc_ == 'C') want = a.field(field_).len;
    else if (enc_ == 'I') want = 4;
    else if (enc_ == 'L') want = 1;
    else if (enc_ != 'C') want = 8;
    if (want && nullable_) ++want;
    if (want && tag_->keyLen() != want)
        orderError(EG_CORRUPTION, file,
                   "order " + tag_->name() + ": wrong key length " + std::to_string(tag_->keyLen()) + " for \"" +
                       tag_->keyExpr() + "\" (" + std::to_string(want) + " expected)", "order");
    tag_->setFill(fillFor(enc_));
    collGen_ = 0;
    findSpellingSites();
    variants_.clear();
}

void CdxOrder::checkCollation() {
    if (!usesCollation() || collGen_ == collationGeneration()) return;
    const Collation& c = currentCollation();
    if (tag_->collation() != c.name) {
        // Keys sorted by another collation would answer wrongly: rebuild them
        // when nobody else can be reading this file, refuse otherwise.
        if (bag_.file().shared() || bag_.file().readOnly()) {
            orderError(EG_CORRUPTION, bag_.file().path(),
                       "order " + tag_->name() + " was built with collation \"" + tag_->collation() +
                           "\" but \"" + c.name + "\" is in force: rebuild the index", "order", 1026);
        }
        collGen_ = collationGeneration();
        bag_.rebuild({this});
    }
    collGen_ = collationGeneration();
}

std::string CdxOrder::currentKey(Block* expr) {
    Block* const ke = expr ? expr : key_.get();
    WorkArea& a = bag_.area();
    const unsigned kl = tag_->keyLen();
    std::string k(kl, char(fillFor(enc_)));
    auto* out = reinterpret_cast<std::uint8_t*>(k.data());
    std::size_t at = 0;
    if (nullable_) {
        Value v = a.getField(field_);
        if (v.isNil()) {
            std::memset(out, 0, kl);
            return k;
        }
        out[0] = 0x80;
        at = 1;
    }
    const std::size_t room = kl - at;
    auto raw = [&]() -> const std::uint8_t* {
        const DbfField& f = a.field(field_);
        return a.eof() ? nullptr : a.buffer() + f.offset;
    };
    switch (enc_) {
    case 'C': {
        if (!expr && field_ >= 0 && a.field(field_).type == 'C') {
            // A character field alone: its bytes are the key.
            const std::uint8_t* p = raw();
            std::string s(room, ' ');
            if (p) std::memcpy(s.data(), p, std::min<std::size_t>(room, a.field(field_).len));
            currentCollation().apply(s);
            std::memcpy(out + at, s.data(), room);
            break;
        }
        Value v = a.evalFor(ke);
        std::string s = v.isStr() ? v.str() : std::string();
        if (!v.isStr())
            orderError(EG_DATATYPE, bag_.file().path(), "order " + tag_->name() + ": key is not text for record " + std::to_string(a.recNo()), "key");
        s.resize(room, ' ');
        currentCollation().apply(s);
        std::memcpy(out + at, s.data(), room);
        break;
    }
    case 'I': {
        const std::uint8_t* p = raw();
        std::int32_t v = 0;
        if (p) std::memcpy(&v, p, 4);
        if (room >= 4) cdx::encodeInt32(v, out + at);
        break;
    }
    case 'Y': {
        const std::uint8_t* p = raw();
        std::int64_t v = 0;
        if (p) std::memcpy(&v, p, 8);
        if (room >= 8) cdx::encodeInt64(v, out + at);
        break;
    }
    case 'B': {
        const std::uint8_t* p = raw();
        double v = 0;
        if (p) std::memcpy(&v, p, 8);
        if (room >= 8) cdx::encodeDoubleBits(v, out + at);
        break;
    }
    case 'T': {
        const std::uint8_t* p = raw();
        std::int32_t day = 0, ms = 0;
        if (p) {
            std::memcpy(&day, p, 4);
            std::memcpy(&ms, p + 4, 4);
        }
        if (room >= 8) cdx::encodeDouble(cdx::datetimeKeyNumber(day, ms), out + at);
        break;
    }
    case 'L': {
        Value v = a.evalFor(ke);
        out[at] = v.b() ? 'T' : 'F';
        break;
    }
    case 'D': {
        double day;
        if (!expr && field_ >= 0) {
            const std::uint8_t* p = raw();
            day = p ? storageToDate(std::string_view(reinterpret_cast<const char*>(p), 8)) : 0;
        } else {
            day = a.evalFor(ke).day();
        }
        if (room >= 8) cdx::encodeDouble(day, out + at);
        break;
    }
    default: {
        if (!expr && field_ >= 0) {
            const std::uint8_t* p = raw();
            if (room >= 8) cdx::encodeDouble(p ? fieldNumber(p, a.field(field_).len) : 0.0, out + at);
            break;
        }
        Value v = a.evalFor(ke);
        if (!v.isNum())
            orderError(EG_DATATYPE, bag_.file().path(), "order " + tag_->name() + ": key is not a number for record " + std::to_string(a.recNo()), "key");
        if (room >= 8) cdx::encodeDouble(v.n(), out + at);
        break;
    }
    }
    return k;
}

bool CdxOrder::currentFor() {
    if (!for_) return true;
    return bag_.area().evalFor(for_.get()).b();
}

// A number that carries display decimals and lies within a few units in the
// last place of its decimal text is taken as that text says: a value read
// from a field (or computed from one) a hair off still finds its key.
static double searchNumber(const Value& v) {
    double d = v.n();
    int dec = v.decimals();
    if (dec <= 0 || dec > 15 || !std::isfinite(d) || std::fabs(d) >= 1e15) return d;
    const std::string t = decimalText(d, dec);
    double c = d;
    if (t.empty() || std::from_chars(t.data(), t.data() + t.size(), c).ec != std::errc()) return d;
    if (c == d) return d;
    double ulp = std::nextafter(std::fabs(c), INFINITY) - std::fabs(c);
    return std::fabs(c - d) <= 4 * ulp ? c : d;
}

std::string CdxOrder::searchBytes(const Value& vIn) {
    Value v = vIn.isRef() ? vIn.deref() : vIn;
    const unsigned kl = tag_->keyLen();
    std::string out;
    if (nullable_) {
        if (v.isNil()) return std::string(kl, '\0');
        out += char(0x80);
    }
    const std::size_t room = kl - out.size();
    auto bad = [&]() -> std::string {
        orderError(EG_DATATYPE, bag_.file().path(),
                   "order " + tag_->name() + ": cannot seek a value of type " + std::string(1, v.typeLetter()) +
                       " in keys of type " + std::string(1, type_), "DbSeek", 1020);
    };
    std::uint8_t b[8];
    switch (enc_) {
    case 'C': {
        if (!v.isStr()) return bad();
        std::string s = v.str();
        if (s.size() > room) s.resize(room);
        currentCollation().apply(s);
        return out + s;
    }
    case 'D': {
        double day;
        if (v.isDate()) day = v.day();
        else if (v.isStr() && (v.sv().size() == 8)) {
            // Only the eight digits of the date or blanks: another text of
            // eight (a date in the date format) would seek the empty date.
            day = storageToDate(v.sv());
            if (day == 0 && v.sv().find_first_not_of(' ') != std::string_view::npos) return bad();
        } else if (v.isNum()) day = v.n();
        else return bad();
        cdx::encodeDouble(day, b);
        break;
    }
    case 'T': {
        // A date-time field's own text seeks it, and so does the compact "YYYYMMDDhh:mm:ss".
        std::int32_t day = 0, ms = 0;
        if (v.isDate()) cdx::encodeDouble(v.day(), b);
        else if (v.isNum()) cdx::encodeDouble(v.n(), b);
        else if (v.isStr() && parseDatetimeText(v.sv(), day, ms)) cdx::encodeDouble(cdx::datetimeKeyNumber(day, ms), b);
        else return bad();
        break;
    }
    case 'L': {
        if (v.isLog()) return out + (v.b() ? "T" : "F");
        if (v.isStr() && !v.sv().empty()) return out + std::string(1, char(std::toupper(static_cast<unsigned char>(v.sv()[0]))));
        return bad();
    }
    case 'I': {
        if (!v.isNum()) return bad();
        cdx::encodeInt32(std::int32_t(std::llround(v.n())), b);
        return out + std::string(reinterpret_cast<char*>(b), 4);
    }
    case 'Y': {
        if (!v.isNum()) return bad();
        cdx::encodeInt64(cdx::currencyUnits(v.n()), b);
        break;
    }
    default: {
        if (v.isNum()) cdx::encodeDouble(searchNumber(v), b);
        else if (v.isDate()) cdx::encodeDouble(v.day(), b);
        else return bad();
    }
    }
    return out + std::string(reinterpret_cast<char*>(b), std::min<std::size_t>(8, room));
}

Value CdxOrder::keyValue() { return bag_.area().evalFor(key_.get()); }

std::uint32_t CdxOrder::answer(bool ok) { return ok && cur_.valid() ? cur_.rec : 0; }

std::uint32_t CdxOrder::first() {
    checkCollation();
    return guardCdx(bag_.file(), "first", [&] { return answer(tag_->descending() ? tag_->last(cur_) : tag_->first(cur_)); }, &cur_);
}

std::uint32_t CdxOrder::last() {
    checkCollation();
    return guardCdx(bag_.file(), "last", [&] { return answer(tag_->descending() ? tag_->first(cur_) : tag_->last(cur_)); }, &cur_);
}

std::uint32_t CdxOrder::next() {
    checkCollation();
    return guardCdx(bag_.file(), "skip", [&] { return answer(tag_->descending() ? tag_->prev(cur_) : tag_->next(cur_)); }, &cur_);
}

std::uint32_t CdxOrder::prev() {
    checkCollation();
    return guardCdx(bag_.file(), "skip", [&] { return answer(tag_->descending() ? tag_->next(cur_) : tag_->prev(cur_)); }, &cur_);
}

bool CdxOrder::locate(std::uint32_t recno) {
    checkCollation();
    // A walk asks this on every step: a cursor on the record with no change
    // since, by this process or (shared) any other, is the answer.
    if (cur_.rec == recno && tag_->current(cur_) && bag_.file().unchanged()) return true;
    return guardCdx(bag_.file(), "locate", [&] {
        if (cur_.valid() && cur_.rec == recno && tag_->refresh(cur_) && cur_.rec == recno) return true;
        if (!currentFor()) return false;
        std::string k = currentKey();
        return tag_->find(reinterpret_cast<const std::uint8_t*>(k.data()), recno, cur_);
    }, &cur_);
}

bool CdxOrder::locateForStep(std::uint32_t recno) {
    checkCollation();
    // The record read since may show another process's newer key: its place
    // in the order is not where this walk stands. The entry the cursor holds
    // is; Tag::next and Tag::prev go on from its place even when it is gone.
    if (cur_.valid() && cur_.rec == recno) return true;
    return locate(recno);
}

OrderSeek CdxOrder::seek(const Value& key, bool last) {
    checkCollation();
    std::string s = searchBytes(key);
    return guardCdx(bag_.file(), "DbSeek", [&] {
        OrderSeek r;
        const std::size_t len = s.size();
        // A key other engines write for the value just below this engine's
        // (date-times one unit in the last place below) is equal too.
        std::string low = s.size() == tag_->keyLen() ? foreignKeyBelow(s) : std::string();
        // A date-time text names a whole second: values another program
        // stored with milliseconds within it are equal too.
        std::string high = s.size() == tag_->keyLen() ? datetimeSecondEnd(key, s) : std::string();
        // Keys from lb to hb (the first len bytes) are equal to the value.
        auto lb = reinterpret_cast<const std::uint8_t*>(low.empty() ? s.data() : low.data());
        auto hb = reinterpret_cast<const std::uint8_t*>(high.empty() ? s.data() : high.data());
        auto matches = [&] {
            return cur_.valid() && std::memcmp(cur_.key.data(), lb, len) >= 0 && std::memcmp(cur_.key.data(), hb, len) <= 0;
        };
        // Physically: the first of equal keys, or the last of them.
        bool firstOfEqual = tag_->descending() == last;
        if (firstOfEqual) {
            tag_->seek(lb, len, cur_);
            if (matches()) {
                r.found = true;
            } else if (tag_->descending()) {
                // Next in a descending order: the greatest key below the value.
                if (cur_.valid()) tag_->prev(cur_);
                else tag_->last(cur_);
            }
        } else {
            tag_->seekLast(hb, len, cur_);
            if (matches()) {
                r.found = true;
            } else if (!tag_->descending()) {
                if (cur_.valid()) tag_->next(cur_);
                else tag_->first(cur_);
            }
        }
        r.recno = cur_.valid() ? cur_.rec : 0;
        return r;
    }, &cur_);
}

std::uint32_t CdxOrder::keyNo(std::uint32_t recno) {
    if (!locate(recno)) return 0;
    return guardCdx(bag_.file(), "OrdKeyNo", [&] {
        std::uint64_t p = tag_->position(cur_);
        if (p && tag_->descending()) p = tag_->count() - p + 1;
        return std::uint32_t(p);
    }, &cur_);
}

std::uint32_t CdxOrder::keyCount() {
    checkCollation();
    return guardCdx(bag_.file(), "OrdKeyCount", [&] { return std::uint32_t(tag_->count()); }, &cur_);
}

std::uint32_t CdxOrder::goKeyNo(std::uint32_t n) {
    checkCollation();
    return guardCdx(bag_.file(), "OrdKeyGoto", [&] {
        std::uint64_t cnt = tag_->count();
        if (n == 0 || n > cnt) return std::uint32_t(0);
        std::uint64_t p = tag_->descending() ? cnt - n + 1 : n;
        return answer(tag_->gotoPosition(p, cur_));
    }, &cur_);
}

void CdxOrder::recordChanging(std::uint32_t recno) {
    checkCollation();
    // Before the table has the change: no write of the index from here on
    // says the table is as it was.
    bag_.noteTableChanged();
    oldIn_ = currentFor();
    oldKey_ = oldIn_ ? currentKey() : std::string();
    // A numeric field reading "-0.00" keys as zero here but has another
    // entry from other engines: it must be replaced even when the key stays.
    oldNegZero_ = false;
    if (oldIn_ && enc_ == 'N' && field_ >= 0 && !bag_.area().eof()) {
        const DbfField& f = bag_.area().field(field_);
        double d = fieldNumber(bag_.area().buffer() + f.offset, f.len);
        oldNegZero_ = d == 0.0 && std::signbit(d);
    }
    // Other engines' keys of the old values, for an index they wrote.
    oldOthers_.clear();
    if (oldIn_ && (!sites_.empty() || (enc_ == 'D' && field_ >= 0))) oldOthers_ = otherSpellings();
    oldRec_ = recno;
    haveOld_ = true;
    newRec_ = 0;
}

bool CdxOrder::keyChanges(std::uint32_t recno) {
    if (!haveOld_ || oldRec_ != recno) return false;
    newIn_ = currentFor();
    newKey_ = newIn_ ? currentKey() : std::string();
    newRec_ = recno;
    return newIn_ != oldIn_ || newKey_ != oldKey_ || oldNegZero_;
}

void CdxOrder::recordChanged(std::uint32_t recno) {
    bag_.noteTableChanged();
    if (!haveOld_ || oldRec_ != recno) {
        // No old state: the record was not seen before its change.
        haveOld_ = false;
        return;
    }
    haveOld_ = false;
    // The new key as the bag worked it out before the table's write.
    if (newRec_ != recno) keyChanges(recno);
    newRec_ = 0;
    const bool in = newIn_;
    const std::string k = std::move(newKey_);
    if (in == oldIn_ && k == oldKey_ && !oldNegZero_) {
        // The same key here; another engine's entry for the old values goes
        // only when the key is not there as this engine writes it.
        cdx::Cursor c;
        if (oldOthers_.empty() || !in ||
            guardCdx(bag_.file(), "update", [&] { return tag_->find(reinterpret_cast<const std::uint8_t*>(k.data()), recno, c); }))
            return;
    }
    guardWrite(bag_.file(), "update", [&] {
        cdx::File::WriteScope ws(bag_.file());
        if (oldIn_ && !tag_->remove(reinterpret_cast<const std::uint8_t*>(oldKey_.data()), recno)) removeForeignKey(recno);
        if (in) tag_->insert(reinterpret_cast<const std::uint8_t*>(k.data()), recno);
        return 0;
    });
    // A record this process changes moves in the order, and a walk standing
    // on it goes on from its new place (or, when it left the order, from
    // where its key would stand).
    if (cur_.valid() && cur_.rec == recno) {
        if (in) {
            cur_.key.assign(k.begin(), k.end());
            cur_.gen = 0;  // found again at the next step
        } else {
            cur_.clear();
        }
    }
}

void CdxOrder::removeForeignKey(std::uint32_t recno) {
    for (const std::string& k : foreignKeys(oldKey_)) tag_->remove(reinterpret_cast<const std::uint8_t*>(k.data()), recno);
    for (const std::string& k : oldOthers_) tag_->remove(reinterpret_cast<const std::uint8_t*>(k.data()), recno);
}

std::vector<std::string> CdxOrder::foreignKeys(const std::string& key) const {
    const std::size_t at = nullable_ ? 1 : 0;
    if (key.size() != at + 8) return {};
    if (enc_ == 'T') {
        // Other engines store some date-times one unit in the last place below.
        if (nullable_ && std::uint8_t(key[0]) != 0x80) return {};
        double d = cdx::decodeDouble(reinterpret_cast<const std::uint8_t*>(key.data()) + at);
        if (!(d > 0.0) || !std::isfinite(d)) return {};
        std::string k = key;
        k.replace(at, 8, cdx::doubleKey(std::nextafter(d, 0.0)));
        return {std::move(k)};
    }
    if (enc_ != 'N' && enc_ != 'B') return {};
    bool zero = std::uint8_t(key[at]) == 0x80 && key.find_first_not_of('\0', at + 1) == std::string::npos;
    bool negZero = key.find_first_not_of('\0', at) == std::string::npos;
    std::string k = key;
    if (zero) {
        // Other engines key a field that reads "-0.00" as negative zero
        // with all bits clear; this engine keys it as zero.
        k[at] = 0;
        return {std::move(k)};
    }
    if (negZero && enc_ == 'B') {
        // Earlier builds keyed a B field's -0.0 as zero, and later as just below it.
        k.replace(at, 8, cdx::doubleKey(0.0));
        std::string below = key;
        below.replace(at, 8, std::string("\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
        return {std::move(k), std::move(below)};
    }
    return {};
}

std::string CdxOrder::foreignKeyBelow(const std::string& key) const {
    // A date-time's other key is the only one next to this engine's.
    if (enc_ != 'T') return {};
    std::vector<std::string> others = foreignKeys(key);
    return others.empty() ? std::string() : std::move(others.front());
}

std::string CdxOrder::datetimeSecondEnd(const Value& value, const std::string& key) const {
    const std::size_t at = nullable_ ? 1 : 0;
    std::int32_t day = 0, ms = 0;
    if (enc_ != 'T' || !value.isStr() || key.size() != at + 8 || !parseDatetimeText(value.sv(), day, ms) || (day == 0 && ms == 0))
        return {};
    std::string k = key;
    k.replace(at, 8, cdx::doubleKey(cdx::datetimeKeyNumber(day, ms + 999)));
    return k;
}

// ---------------------------------------------------------------- other engines' spellings
//
// The one place that knows which keys other engines write for a value where
// this engine writes another: foreignKeys (from the key bytes: negative
// zero, date-times) and otherSpellings (from the record: dates stored as
// digits that are no date, DTOC under another date setting, STR without a
// width or of a value that rounds to zero from below). The open's look at
// the keys takes any of them, and a change removes them.

namespace {

// The day a date's digits name when nothing checks them, as engines that
// count months and days on from the year do ("20230231" is 3 March 2023,
// "19000000" 30 November 1899); 0 when they are no digits or fall outside
// the calendar this engine knows.
std::int32_t looseDate(std::string_view t) {
    if (t.size() != 8 || t.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    int y = std::stoi(std::string(t.substr(0, 4)));
    int m = std::stoi(std::string(t.substr(4, 2)));
    const int d = std::stoi(std::string(t.substr(6, 2)));
    y += (m - 1 >= 0 ? (m - 1) / 12 : -((12 - m) / 12));
    m = ((m - 1) % 12 + 12) % 12 + 1;
    const std::int32_t first = julianDay(y, m, 1);
    return first ? addDays(first, d - 1) : 0;
}

// The date formats DTOC may have been set to by another program.
constexpr const char* kDateFormats[] = {"mm/dd/yy", "dd/mm/yy", "dd.mm.yy", "yy.mm.dd", "dd-mm-yy", "yy/mm/dd", "mm-dd-yy"};

// A text as a literal of the expression language (empty when it cannot be).
std::string literal(const std::string& t) {
    if (t.find('"') == std::string::npos) return '"' + t + '"';
    if (t.find('\'') == std::string::npos) return '\'' + t + '\'';
    return {};
}

// The end of the parenthesised text opened at `open` (one past its ")"),
// string literals skipped; npos when it has none.
std::size_t closingParen(const std::string& e, std::size_t open, std::vector<std::size_t>& commas) {
    int depth = 0;
    for (std::size_t i = open; i < e.size(); ++i) {
        const char c = e[i];
        if (c == '"' || c == '\'') {
            const std::size_t q = e.find(c, i + 1);
            if (q == std::string::npos) return std::string::npos;
            i = q;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return i + 1;
        } else if (c == ',' && depth == 1) {
            commas.push_back(i);
        }
    }
    return std::string::npos;
}

bool wholeNumber(std::string_view t, int& out) {
    t = trimBoth(t);
    if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string_view::npos) return false;
    out = std::stoi(std::string(t));
    return true;
}

}  // namespace

void CdxOrder::findSpellingSites() {
    sites_.clear();
    const std::string& e = tag_->keyExpr();
    const std::string up = upperAscii(e);
    WorkArea& a = bag_.area();
    for (std::size_t i = 0; i < up.size(); ++i) {
        const char c = up[i];
        if (c == '"' || c == '\'') {
            const std::size_t q = up.find(c, i + 1);
            if (q == std::string::npos) break;
            i = q;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(c)) || (i > 0 && (std::isalnum(static_cast<unsigned char>(up[i - 1])) || up[i - 1] == '_')))
            continue;
        std::size_t j = i;
        while (j < up.size() && (std::isalnum(static_cast<unsigned char>(up[j])) || up[j] == '_')) ++j;
        const std::string name = up.substr(i, j - i);
        std::size_t open = j;
        while (open < up.size() && up[open] == ' ') ++open;
        SpellingSite site;
        site.fn = name == "DTOS" ? 'S' : name == "DTOC" ? 'C' : name == "STR" ? 'N' : 0;
        if (!site.fn || open >= up.size() || up[open] != '(') {
            i = j - 1;
            continue;
        }
        std::vector<std::size_t> commas;
        const std::size_t end = closingParen(up, open, commas);
        if (end == std::string::npos) break;
        commas.push_back(end - 1);
        const std::string arg = bareField(up.substr(open + 1, commas[0] - open - 1));
        site.field = arg.empty() ? -1 : a.fieldIndex(arg);
        const char type = site.field >= 0 ? a.field(site.field).type : 0;
        bool ok = site.fn == 'N' ? (type == 'N' || type == 'F') && commas.size() <= 3 : type == 'D' && commas.size() == 1;
        if (ok && commas.size() >= 2) ok = wholeNumber(std::string_view(up).substr(commas[0] + 1, commas[1] - commas[0] - 1), site.width);
        if (ok && commas.size() == 3) ok = wholeNumber(std::string_view(up).substr(commas[1] + 1, commas[2] - commas[1] - 1), site.dec);
        if (ok) {
            site.begin = i;
            site.end = end;
            sites_.push_back(site);
        }
        i = end - 1;
    }
}

std::vector<std::string> CdxOrder::siteTexts(const SpellingSite& s) {
    WorkArea& a = bag_.area();
    std::vector<std::string> out;
    if (a.eof()) return out;
    const DbfField& f = a.field(s.field);
    const std::string_view stored(reinterpret_cast<const char*>(a.buffer() + f.offset), f.len);
    auto add = [&](const std::string& t) {
        std::string lit = literal(t);
        if (!lit.empty() && std::find(out.begin(), out.end(), lit) == out.end()) out.push_back(std::move(lit));
    };
    if (s.fn == 'S') {
        // Stored digits that are no date: this engine reads the empty date.
        if (stored.find_first_not_of(' ') == std::string_view::npos || storageToDate(stored)) return out;
        add(std::string(stored));
        if (const std::int32_t d = looseDate(stored)) add(dateToStorage(d));
        return out;
    }
    if (s.fn == 'C') {
        const std::int32_t d = storageToDate(stored);
        const std::string ours = dateToText(d);
        for (const char* fmt : kDateFormats)
            for (bool century : {false, true}) {
                const std::string t = dateToText(d, fmt, century);
                if (t != ours) add(t);
            }
        return out;
    }
    // STR: without a width, other engines take the field's width and
    // decimals; a value below zero that rounds to zero shows its sign there.
    const Value v = a.getField(s.field);
    if (!v.isNum()) return out;
    auto given = [](int n) { return n < 0 ? Value() : Value(double(n)); };
    std::vector<std::string> texts{str(v, given(s.width), given(s.dec)).str()};
    if (s.width < 0) {
        // In the field's width with its decimals, or with none (the other
        // engine keys 0.86 of an N10.2 field as "         1"). Written as
        // calls, the same for every record.
        for (int dec : {int(f.dec), 0}) {
            texts.push_back(str(v, given(f.len), given(dec)).str());
            const std::string call = "STR(" + f.name + "," + std::to_string(f.len) + "," + std::to_string(dec) + ")";
            if (std::find(out.begin(), out.end(), call) == out.end()) out.push_back(call);
        }
    }
    if (v.n() < 0 || std::signbit(v.n()))
        for (const std::string& t : texts) {
            const std::size_t first = t.find_first_not_of(' ');
            if (first == std::string::npos || first == 0 || t.find_first_not_of(" 0.", first) != std::string::npos) continue;
            std::string neg = t;
            neg[first - 1] = '-';
            add(neg);
        }
    return out;
}

std::vector<std::string> CdxOrder::otherSpellings() {
    std::vector<std::string> keys;
    WorkArea& a = bag_.area();
    if (a.eof()) return keys;
    if (enc_ == 'D' && field_ >= 0) {
        // A date field alone holding no date: the day its digits name
        // counted on loosely, or the "illegal date" (day -1) the other
        // engine keys any such text as.
        const DbfField& f = a.field(field_);
        const std::string_view stored(reinterpret_cast<const char*>(a.buffer() + f.offset), f.len);
        if (stored.find_first_not_of(' ') == std::string_view::npos || storageToDate(stored)) return keys;
        const std::string ours = currentKey();
        auto add = [&](std::int32_t day) {
            std::string k = ours;
            k.replace(nullable_ ? 1 : 0, 8, cdx::doubleKey(double(day)));
            if (k != ours) keys.push_back(std::move(k));
        };
        if (const std::int32_t d = looseDate(stored)) add(d);
        add(-1);
        return keys;
    }
    if (sites_.empty()) return keys;
    // Each call as this engine writes it or as another does; every mix of
    // them, up to a bound (one call spelled otherwise is the usual case).
    std::vector<std::vector<std::string>> texts;
    for (const SpellingSite& s : sites_) texts.push_back(siteTexts(s));
    constexpr std::size_t kMostMixes = 64;
    std::vector<std::size_t> pick(sites_.size(), 0);  // 0: this engine's
    const std::string& e = tag_->keyExpr();
    const std::string ours = currentKey();
    for (std::size_t mixes = 0; mixes < kMostMixes; ++mixes) {
        std::size_t i = 0;
        while (i < pick.size() && ++pick[i] > texts[i].size()) pick[i++] = 0;
        if (i == pick.size()) break;
        std::string variant;
        std::size_t at = 0;
        for (std::size_t k = 0; k < sites_.size(); ++k) {
            if (!pick[k]) continue;
            variant += e.substr(at, sites_[k].begin - at) + texts[k][pick[k] - 1];
            at = sites_[k].end;
        }
        variant += e.substr(at);
        Ref<Block>& b = variants_[variant];
        if (!b && !tryCompile(variant, b)) continue;
        try {
            std::string k = currentKey(b.get());
            if (k != ours && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(std::move(k));
        } catch (const RuntimeError&) {
            // A spelling this expression does not take: none.
        }
    }
    // Literal texts make new variants per value: the cache stays small.
    if (variants_.size() > 256) variants_.clear();
    return keys;
}

std::vector<std::string> CdxOrder::otherKeys(const std::string& key) {
    std::vector<std::string> out = foreignKeys(key);
    for (std::string& k : otherSpellings()) {
        if (k == key) continue;
        for (std::string& f : foreignKeys(k)) out.push_back(std::move(f));
        out.push_back(std::move(k));
    }
    return out;
}

void CdxOrder::recordAppended(std::uint32_t recno) {
    checkCollation();
    haveOld_ = false;
    bag_.noteTableChanged();
    // Shared, each order writes on its own: the count the file stores takes
    // the record in with the last order's write, when every order has it.
    if (bag_.file().shared() && bag_.order(bag_.orderCount() - 1) == this) bag_.file().noteRecord(recno);
    if (!currentFor()) return;
    std::string k = currentKey();
    guardWrite(bag_.file(), "append", [&] {
        tag_->insert(reinterpret_cast<const std::uint8_t*>(k.data()), recno);
        return 0;
    });
}

void CdxOrder::appendUndone(std::uint32_t recno) {
    bag_.noteTableChanged();
    // The record stays in a shared table without its keys: the count the
    // file stores must not take it in (the next open that may write adds
    // them once this process lets the record go).
    if (bag_.file().shared()) bag_.file().unnoteRecord(recno);
    if (!currentFor()) return;
    std::string k = currentKey();
    guardWrite(bag_.file(), "append", [&] {
        tag_->remove(reinterpret_cast<const std::uint8_t*>(k.data()), recno);
        return 0;
    });
}

bool CdxOrder::holdsKeyOf(std::uint32_t recno, cdx::Cursor* held) {
    if (usesCollation() && tag_->collation() != currentCollation().name) return true;
    if (!currentFor()) return true;
    const std::string k = currentKey();
    auto has = [&](const std::string& key) {
        cdx::Cursor c;
        return tag_->find(reinterpret_cast<const std::uint8_t*>(key.data()), recno, c);
    };
    if (tag_->unique()) {
        // A unique order holds a key for whichever record had it first: when
        // that one's key changed, the others of the key have none. What it
        // holds at the key must be a record's key all the same.
        if (held) tag_->seek(reinterpret_cast<const std::uint8_t*>(k.data()), k.size(), *held);
        return true;
    }
    if (has(k)) return true;
    // The entries other engines (and earlier builds) write for the value.
    for (const std::string& other : otherKeys(k))
        if (has(other)) return true;
    return false;
}

bool CdxOrder::givesKey(const std::vector<std::uint8_t>& key) {
    if (usesCollation() && tag_->collation() != currentCollation().name) return true;
    if (!currentFor()) return false;
    const std::string k = currentKey();
    const std::string held(key.begin(), key.end());
    if (k == held) return true;
    const std::vector<std::string> others = otherKeys(k);
    return std::find(others.begin(), others.end(), held) != others.end();
}

std::string CdxOrder::expectedKeyText() {
    Value v;
    try {
        v = keyValue();
    } catch (const RuntimeError&) {
        return {};
    }
    if (v.isStr()) return '"' + v.str() + '"';
    if (v.isNum()) return std::string(trimBoth(numDefault(v)));
    if (v.isDate()) return v.day() ? dateToStorage(v.day()) : std::string("the empty date");
    if (v.isLog()) return v.b() ? ".T." : ".F.";
    return {};
}

// ---------------------------------------------------------------- CdxBag

CdxBag::CdxBag(WorkArea& area, std::unique_ptr<cdx::File> f, bool structural)
    : area_(area), file_(std::move(f)), structural_(structural) {}

void CdxBag::recordWriting(std::uint32_t recno) {
    if (file_->readOnly()) return;
    bool changes = false;
    for (auto& o : orders_) changes = o->keyChanges(recno) || changes;
    if (!changes) return;
    // Noted in the index before the table has the record, and cleared by
    // the write that carries its keys; shared, under the change lock held
    // until then.
    guardWrite(*file_, "update", [&] {
        file_->beginWrite();
        rt::OnFailure leave([&] { file_->end(true); });
        file_->keysFallBehind(recno);
        return 0;
    });
    writing_ = true;
}

void CdxBag::recordWritten(bool failed) {
    if (!std::exchange(writing_, false)) return;
    guardWrite(*file_, "update", [&] {
        file_->end(failed);
        return 0;
    });
}

std::unique_ptr<CdxBag> CdxBag::open(WorkArea& area, const std::string& path, bool structural) {
    std::unique_ptr<cdx::File> f;
    try {
        f = cdx::File::open(path, area.readOnly(), area.shared());
    } catch (const cdx::Error& e) {
        orderError(EG_OPEN, path, e.what(), "DbSetIndex", 0, osCodeOf(e));
    }
    std::unique_ptr<CdxBag> b(new CdxBag(area, std::move(f), structural));
    b->reload();
    if (!b->checkChanges()) b->checkRecords();
    return b;
}

namespace {
bool keyCheckAtOpen = true;

// Looks that found an index's keys belong to its table, by the index file's
// identity and the table's state (which takes every record the look reads
// there): an open that may not write cannot store the state in the file, and
// a program that opens such a table again and again (beside the other
// engine's index, or read-only) looks once while neither file changes.
struct PassedLook {
    std::array<std::uint64_t, 7> index;
    std::uint64_t state;
    bool operator==(const PassedLook&) const = default;
};
std::vector<PassedLook> passedLooks;
}

void setKeyCheckAtOpen(bool on) { keyCheckAtOpen = on; }

bool CdxBag::checkChanges() {
    std::vector<std::uint32_t> recs;
    DbfFile& t = area_.table();
    // Shared, under the index's lock: a writer notes its record and clears
    // the note under it, so a note seen here is one whose writer died (or
    // failed, and still holds the record).
    bool behind = false;
    try {
        // Nothing noted needs no lock: only a live writer's note can come
        // meanwhile.
        if (file_->keysBehind(recs)) {
            cdx::File::ReadScope held(*file_, area_.shared());
            behind = file_->keysBehind(recs);
            if (behind && area_.shared() && !recs.empty()) {
                recs.erase(std::remove_if(recs.begin(), recs.end(), [&](std::uint32_t r) { return t.recordLockedElsewhere(r); }),
                           recs.end());
                behind = !recs.empty();
            }
        }
    } catch (const cdx::Error& e) {
        raiseCdxError(e, file_->path(), "DbSetIndex");
    }
    if (!behind) return false;
    std::string which = recs.empty() ? std::string("records") : "record " + std::to_string(recs.front());
    if (recs.size() > 1) which += " and " + std::to_string(recs.size() - 1) + " more";
    renewOrRefuse(which + " of " + t.path() + " changed without their new keys reaching " + file_->path() +
                  " (a write of the index that was cut off)");
    return true;
}

void CdxBag::checkRecords() {
    std::uint32_t known = 0;
    std::uint64_t remembered = 0;
    bool stood = false, asLeft = false;
    guardCdx(*file_, "DbSetIndex", [&] {
        asLeft = file_->tableState(remembered, &known, &stood);
        return 0;
    });
    DbfFile& t = area_.table();
    // Shared, the table is read after the index: a table only grows while
    // shared, so it holds at least every record the count names.
    std::uint32_t n = area_.shared() ? t.refreshCount() : t.recCount();
    const std::string& path = file_->path();
    // A program that does not keep the index (or keeps it without the
    // count) may have packed, emptied or cut the table, appended to it, or
    // the files were copied apart: the count alone does not tell. The keys
    // of a sample of the records do, and the records the first and last
    // leaves name. Not needed where the table is as the index remembers it
    // (its count, and the records the state takes, are those the index was
    // written with).
    const bool past = stood && known > n;
    const std::uint64_t state = keyCheckAtOpen ? tableState(n) : 0;
    const bool lookAtKeys = keyCheckAtOpen && (past || !asLeft || remembered != state);
    // A unique order's look reads records outside those the state takes.
    const bool memo = lookAtKeys && !past && std::none_of(orders_.begin(), orders_.end(), [](auto& o) { return o->unique(); });
    PassedLook seen{};
    if (memo) seen = {guardCdx(*file_, "DbSetIndex", [&] { return file_->identity(); }), state};
    const bool looked = memo && std::find(passedLooks.begin(), passedLooks.end(), seen) != passedLooks.end();
    std::string why;
    if (lookAtKeys && !looked && !keysBelong(stood ? std::min(known, n) : n, n, past, !stood, why)) {
        if (past)
            why = path + " holds keys for " + std::to_string(known) + " records, but the table " + t.path() + " has " +
                  std::to_string(n) + " (" + why + ")" +
                  (t.uncountedRecords() > 0
                       ? ""
                       : ": the index belongs to another state of the table (an interrupted PACK or ZAP, a PACK by a "
                         "program that does not keep the index, or files copied apart)");
        renewOrRefuse(why);
        return;
    }
    // Remembered only when neither file moved meanwhile and no record the
    // look passed over was another process's.
    if (memo && !looked && !(area_.shared() && t.anyRecordLockedElsewhere()) &&
        guardCdx(*file_, "DbSetIndex", [&] { return file_->identity(); }) == seen.index &&
        (!area_.shared() || tableState(n) == state)) {
        if (passedLooks.size() >= 64) passedLooks.erase(passedLooks.begin());
        passedLooks.push_back(seen);
    }
    if (!stood || past) {
        // Keys of exactly the table's records: an index of another engine
        // (which keeps no count), or one it rebuilt (its PACK leaves the
        // count as it was). The count is put right, with the table's state,
        // so that later opens need not look again.
        if (!area_.readOnly() && lookAtKeys) storeCount(n, past);
        return;
    }
    if (known == n) return;
    // The table took records the index never got (a kill between their
    // writes, or a failed write of the index).
    std::vector<std::uint32_t> lost;
    if (!area_.shared()) {
        for (std::uint32_t r = known + 1; r <= n; ++r) lost.push_back(r);
        if (!area_.readOnly()) {
            giveKeys(lost, known, n);
        } else if (const std::size_t missing = withoutKeys(lost)) {
            lacksKeys(known, n, missing);
        }
        return;
    }
    // Shared, another process may be between its table write and its index
    // write: it holds the new record's lock (or the table's file lock) from
    // before the table counts the record until its keys are written, and
    // writes them under the index's lock. So, under that lock, a record past
    // the count that nobody holds is one whose writer is done (a writer
    // moves the count only over its own records) or gone: its keys are
    // looked for.
    auto look = [&] {
        lost.clear();
        n = t.refreshCount();
        for (std::uint32_t r = known + 1; r <= n; ++r)
            if (!t.recordLockedElsewhere(r)) lost.push_back(r);
    };
    look();
    if (lost.empty()) return;
    if (area_.readOnly()) {
        // Looked at again with the index held still (a writer that finished
        // meanwhile moved the count on), and each record's keys looked for.
        std::size_t missing = 0;
        try {
            cdx::File::ReadScope held(*file_, true);
            if (!file_->storedRecords(known)) return;
            look();
            missing = withoutKeys(lost);
        } catch (const cdx::Error& e) {
            raiseCdxError(e, path, "DbSetIndex");
        }
        if (missing) lacksKeys(known, n, missing);
        return;
    }
    // This area's own new record is written first (to the orders it has).
    area_.flush();
    guardWrite(*file_, "DbSetIndex", [&] {
        cdx::File::WriteScope ws(*file_);
        if (!file_->storedRecords(known)) return 0;
        look();
        // The count takes in the records up to the first one a live writer
        // holds: what lies past it is its to write.
        std::uint32_t upTo = known;
        while (upTo - known < lost.size() && lost[upTo - known] == upTo + 1) ++upTo;
        giveKeys(lost, known, upTo);
        return 0;
    });
}

bool CdxBag::entryBelongs(CdxOrder& o, const cdx::Cursor& c, std::uint32_t tableCount, std::string& why) {
    DbfFile& t = area_.table();
    if (c.rec > tableCount) {
        why = "order " + o.name() + " holds a key of record " + std::to_string(c.rec);
        return false;
    }
    // A record another process holds may be between its table write and
    // its index write.
    if (area_.shared() && t.recordLockedElsewhere(c.rec)) return true;
    area_.loadRecord(c.rec);
    if (o.givesKey(c.key)) return true;
    why = "order " + o.name() + " holds a key for record " + std::to_string(c.rec) + " of " + t.path() + " that it does not give";
    const std::string want = o.currentFor() ? o.expectedKeyText() : std::string();
    if (!want.empty()) why += " (it gives " + want + ")";
    return false;
}

void CdxBag::storeCount(std::uint32_t n, bool past) {
    DbfFile& t = area_.table();
    // Shared, a record another process holds may be one it appends, whose
    // keys are not written yet: neither the count nor the state may take it
    // in then (a count above the table's is put right all the same).
    const bool held = area_.shared() && t.anyRecordLockedElsewhere();
    if (held && !past) return;
    guardWrite(*file_, "DbSetIndex", [&] {
        cdx::File::WriteScope ws(*file_);
        file_->resetRecords(n);
        if (!held) file_->setTableState(tableState());
        if (!file_->shared()) file_->flush();
        return 0;
    });
    // Shared, later writes of this process store a state of their own.
    if (area_.shared()) file_->forgetTableState();
}

bool CdxBag::keysBelong(std::uint32_t upTo, std::uint32_t tableCount, bool everyEntry, bool uncounted, std::string& why) {
    DbfFile& t = area_.table();
    const std::vector<std::uint32_t> sample = sampleOf(upTo);
    const std::uint32_t here = area_.recNo();
    const bool wasEof = area_.eof();
    rt::AtScopeExit back([&] { area_.loadRecord(wasEof ? 0 : here); });
    try {
        // Shared, the index is held still while it is looked at.
        cdx::File::ReadScope held(*file_, area_.shared());
        // Shared, a record another process added before the index was held
        // may have its keys: the table counts it by now.
        if (area_.shared()) tableCount = std::max(tableCount, t.refreshCount());
        for (std::uint32_t r : sample) {
            area_.loadRecord(r);
            // A record another process holds may be between its table
            // write and its index write (it holds the record until its keys
            // are written, and the index is held still here): looked at
            // after the read, so that a change read is one still held.
            if (area_.shared() && t.recordLockedElsewhere(r)) continue;
            std::vector<std::pair<CdxOrder*, cdx::Cursor>> unique;
            for (auto& o : orders_) {
                cdx::Cursor at;
                if (o->holdsKeyOf(r, &at)) {
                    if (at.valid()) unique.emplace_back(o.get(), std::move(at));
                    continue;
                }
                why = "record " + std::to_string(r) + " of " + t.path() + " has no key in order " + o->name();
                const std::string want = o->expectedKeyText();
                if (!want.empty()) why += " (" + want + " expected)";
                return false;
            }
            // A unique order's entry at the record's key names a record
            // that gives it.
            for (auto& [o, c] : unique)
                if (!entryBelongs(*o, c, tableCount, why)) return false;
        }
        // From the index's side: the first and last leaf of each order (or
        // every entry) name no record past the table's end, and the entries
        // of a unique order there name records that give them.
        for (auto& o : orders_) {
            cdx::Tag& tag = *o->tag();
            auto look = [&](bool fromEnd) {
                cdx::Cursor c;
                bool ok = fromEnd ? tag.last(c) : tag.first(c);
                const std::uint32_t leaf = c.leaf;
                for (; ok && (everyEntry || c.leaf == leaf); ok = fromEnd ? tag.prev(c) : tag.next(c)) {
                    if (c.rec > tableCount) {
                        why = "order " + o->name() + " holds a key of record " + std::to_string(c.rec);
                        return false;
                    }
                    if (tag.unique() && !entryBelongs(*o, c, tableCount, why)) return false;
                }
                return true;
            };
            if (!look(false) || (!everyEntry && !look(true))) return false;
        }
        // Without a count, a table cut short keeps the removed records' keys
        // anywhere in the orders: one order's record numbers tell, that of
        // the order that holds every record with the shortest keys (every
        // order when none holds every record).
        if (uncounted && !everyEntry) {
            std::vector<CdxOrder*> whole;
            for (auto& o : orders_)
                if (o->forExpr().empty() && !o->unique() &&
                    (whole.empty() || o->tag()->keyLen() < whole.front()->tag()->keyLen()))
                    whole.assign(1, o.get());
            if (whole.empty())
                for (auto& o : orders_) whole.push_back(o.get());
            for (CdxOrder* o : whole)
                if (const std::uint32_t r = o->tag()->highestRecord(); r > tableCount) {
                    why = "order " + o->name() + " holds a key of record " + std::to_string(r);
                    return false;
                }
        }
    } catch (const cdx::IoError& e) {
        raiseCdxError(e, file_->path(), "DbSetIndex");
    } catch (const cdx::Error&) {
        // A damaged node: no answer. Its error comes where it is read, and
        // OrdListRebuild repairs the file.
    }
    return true;
}

std::vector<std::uint32_t> CdxBag::sampleOf(std::uint32_t upTo) {
    // Records spread over the range, its first and last among them: a table
    // packed and grown without the index has other records there. Taken in
    // pairs of neighbours, so that the table's state reads them with a read
    // call a pair.
    std::vector<std::uint32_t> sample;
    constexpr std::uint32_t kPairs = 8;
    if (upTo == 1) sample.push_back(1);
    // Ascending (a small table repeats some).
    for (std::uint32_t k = 0; upTo > 1 && k < kPairs; ++k) {
        const std::uint32_t r = 1 + std::uint32_t(std::uint64_t(upTo - 2) * k / (kPairs - 1));
        sample.push_back(r);
        sample.push_back(r + 1);
    }
    sample.erase(std::unique(sample.begin(), sample.end()), sample.end());
    return sample;
}

void CdxBag::renewOrRefuse(const std::string& why) {
    const std::string& path = file_->path();
    // Not for a count short of the records that follow it: the table (and
    // maybe the index) is right but for the count, which a person mends.
    if (area_.table().uncountedRecords() > 0)
        orderError(EG_CORRUPTION, path, why + "; it is not rebuilt for the table's count: " + area_.table().uncountedText(),
                   "DbSetIndex");
    if (area_.readOnly())
        orderError(EG_CORRUPTION, path,
                   why + ": the index must be rebuilt (an open of the table that may write rebuilds it)", "DbSetIndex");
    // Shared, other processes may be using the table: the rebuild takes it
    // whole for a moment.
    DbfFile& t = area_.table();
    const bool lockHere = area_.shared() && !t.fileLocked();
    if (lockHere && !t.lockFile())
        orderError(EG_CORRUPTION, path,
                   why + ": the index must be rebuilt, and another process holds records of the table (an open that "
                         "may write rebuilds it once it can lock the table)",
                   "DbSetIndex");
    rt::AtScopeExit unlock([&] {
        if (lockHere) t.unlockFile();
    });
    rebuildAll();
}

void CdxBag::lacksKeys(std::uint32_t known, std::uint32_t n, std::size_t lost) {
    const std::string& path = file_->path();
    orderError(EG_CORRUPTION, path,
               path + " holds keys for " + std::to_string(known) + " records, but the table " + area_.table().path() +
                   " has " + std::to_string(n) + ": " + std::to_string(lost) +
                   " records never got their keys (a write of the index that was cut off) and nothing may write here "
                   "to give them; the index must be rebuilt, or opened once by a program that may write",
               "DbSetIndex");
}

template <class F>
void CdxBag::forEachKey(const std::vector<std::uint32_t>& recs, F&& fn) {
    const std::uint32_t here = area_.recNo();
    const bool wasEof = area_.eof();
    for (std::uint32_t r : recs) {
        area_.loadRecord(r);
        for (auto& o : orders_) {
            o->checkCollation();
            if (!o->currentFor()) continue;
            const std::string k = o->currentKey();
            if (!fn(*o->tag(), r, reinterpret_cast<const std::uint8_t*>(k.data()))) break;
        }
    }
    area_.loadRecord(wasEof ? 0 : here);
}

std::size_t CdxBag::withoutKeys(const std::vector<std::uint32_t>& recs) {
    std::size_t missing = 0;
    forEachKey(recs, [&](cdx::Tag& t, std::uint32_t r, const std::uint8_t* key) {
        cdx::Cursor c;
        // A unique order holds a key once, for whichever record came first.
        if (guardCdx(*file_, "DbSetIndex", [&] { return t.unique() ? t.contains(key) : t.find(key, r, c); })) return true;
        ++missing;
        return false;
    });
    return missing;
}

void CdxBag::giveKeys(const std::vector<std::uint32_t>& recs, std::uint32_t known, std::uint32_t count) {
    if (recs.empty()) return;
    std::string damage;
    try {
        cdx::File::WriteScope ws(*file_);
        // An entry already there is not added twice.
        forEachKey(recs, [](cdx::Tag& t, std::uint32_t r, const std::uint8_t* key) {
            t.insert(key, r);
            return true;
        });
        // setRecords makes the write happen when no key was new.
        if (file_->shared()) file_->noteAllUpTo(count);
        if (count > known) file_->setRecords(count);
        if (!file_->shared() && count == area_.table().recCount()) file_->setTableState(tableState());
        file_->flush();
    } catch (const cdx::Error& e) {
        // Alone with the file, a damaged node on the way (a tree another
        // program or a lost write left torn) has the index built again from
        // the table and the tags' headers: the open that may write repairs
        // it as OrdListRebuild would. Shared, the caller holds the file.
        if (file_->shared() || dynamic_cast<const cdx::IoError*>(&e)) raiseCdxError(e, file_->path(), "DbSetIndex");
        damage = e.what();
    }
    if (!damage.empty()) renewOrRefuse(damage);
}

std::unique_ptr<CdxBag> CdxBag::create(WorkArea& area, const std::string& path, bool structural) {
    if (area.readOnly()) orderError(EG_READONLY, path, area.alias() + ": the table is open read-only", "OrdCreate");
    std::unique_ptr<cdx::File> f;
    try {
        f = cdx::File::create(path, area.shared());
    } catch (const cdx::Error& e) {
        orderError(EG_CREATE, path, e.what(), "OrdCreate", 0, osCodeOf(e));
    }
    return std::unique_ptr<CdxBag>(new CdxBag(area, std::move(f), structural));
}

void CdxBag::reload() {
    std::vector<std::unique_ptr<CdxOrder>> old;
    old.swap(orders_);
    std::vector<cdx::Tag*> tags = guardCdx(*file_, "DbSetIndex", [&] { return file_->tags(); });
    // Orders are numbered as their tags were made (a tag's header goes to
    // the end of the file when it is made, and a rebuild makes them again in
    // this order), not by name as the directory lists them: order n of a
    // table opened with a key list is the n-th key of the list.
    std::stable_sort(tags.begin(), tags.end(),
                     [](const cdx::Tag* a, const cdx::Tag* b) { return a->headerOffset() < b->headerOffset(); });
    damaged_.clear();
    for (cdx::Tag* t : tags) {
        // A header whose second page lost its expressions (zeroed by a torn
        // write, overwritten by another program) says nothing of the tag's
        // keys: the tag is left out and the others open, so that they can
        // be used and rebuilt.
        auto lost = [](const std::string& e) {
            return std::any_of(e.begin(), e.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        };
        if (t->keyExpr().empty() || lost(t->keyExpr()) || lost(t->forExpr())) {
            damaged_.emplace_back(t->name(), "order " + t->name() + " of " + file_->path() +
                                                 " cannot be used: its header is damaged (its key expression is lost); "
                                                 "the index must be built again from its key list, or the order "
                                                 "created again");
            continue;
        }
        std::unique_ptr<CdxOrder> o;
        for (auto& x : old)
            if (x && x->tag() == t) o = std::move(x);
        if (!o) o = std::make_unique<CdxOrder>(*this, t);
        o->prepare();
        orders_.push_back(std::move(o));
    }
}

Order* CdxBag::order(int i) {
    if (i < 0 || i >= int(orders_.size())) return nullptr;
    return orders_[std::size_t(i)].get();
}

std::string CdxBag::damagedOrder(const std::string& name) const {
    for (auto& [tag, why] : damaged_)
        if (tag == name) return why;
    return {};
}

std::vector<std::string> CdxBag::damagedTags() const {
    std::vector<std::string> out;
    for (auto& [tag, why] : damaged_) out.push_back(tag);
    return out;
}

bool indexDamaged(WorkArea& w) {
    for (auto& b : w.orderBags())
        if (auto* cb = dynamic_cast<CdxBag*>(b.get()); cb && cb->anyDamaged()) return true;
    return false;
}

CdxOrder* CdxBag::find(const std::string& tag) const {
    std::string up = upperAscii(tag);
    while (!up.empty() && up.back() == ' ') up.pop_back();
    for (auto& o : orders_)
        if (o->name() == up) return o.get();
    return nullptr;
}

void CdxBag::flush() {
    guardWrite(*file_, "flush", [&] {
        if (file_->readOnly()) return 0;
        if (!file_->shared() && (tableChanged_ || file_->pending() || file_->stateBehind())) {
            // Every record the table holds has its keys in the orders by
            // now. Stored with a write that comes anyway or that this area's
            // changes of the table call for: an open that changed nothing
            // leaves the file as it was.
            file_->setRecords(area_.table().recCount());
            file_->setTableState(tableState());
        }
        file_->flush();
        // Shared, the index remembers the table when the area goes.
        if (!file_->shared()) tableChanged_ = false;
        return 0;
    });
}

CdxBag::~CdxBag() {
    // Only at the end: a commit of a shared area would pay for it every time.
    if (!file_ || !file_->shared() || file_->readOnly() || !(tableChanged_ || file_->stateBehind())) return;
    try {
        stampShared();
    } catch (...) {
        // Nothing lost: the next open looks at the keys.
    }
}

std::uint64_t CdxBag::tableState() {
    DbfFile& t = area_.table();
    return tableState(t.shared() ? t.refreshCount() : t.recCount());
}

std::uint64_t CdxBag::tableState(std::uint32_t n) {
    DbfFile& t = area_.table();
    std::uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](const std::uint8_t* p, std::size_t len) {
        for (std::size_t i = 0; i < len; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    };
    const std::uint32_t layout[3] = {n, t.headerLen(), t.recordLen()};
    mix(reinterpret_cast<const std::uint8_t*>(layout), sizeof layout);
    // Every record the look takes: a state that matches spares the look, so
    // it must see every change the look would (a read a run of neighbours,
    // see copyRecords).
    const std::vector<std::uint32_t> sample = sampleOf(n);
    std::vector<std::uint8_t> recs;
    for (std::size_t i = 0; i < sample.size();) {
        std::size_t j = i + 1;
        while (j < sample.size() && sample[j] == sample[j - 1] + 1) ++j;
        const auto run = std::uint32_t(j - i);
        recs.resize(std::size_t(run) * t.recordLen());
        if (!t.copyRecords(sample[i], run, recs.data())) return 0;  // a short file: a state no index stores
        mix(recs.data(), recs.size());
        i = j;
    }
    return h;
}

void CdxBag::stampShared() {
    DbfFile& t = area_.table();
    // Under the index's lock no other process writes keys; one that holds
    // a record the look takes (or the whole table) may be between that
    // record's table write and its keys: then nothing is stored.
    cdx::File::WriteScope ws(*file_);
    std::uint32_t known = 0;
    const std::uint32_t n = t.refreshCount();
    if (!file_->storedRecords(known) || known != n) return;
    for (std::uint32_t r : sampleOf(n))
        if (t.recordLockedElsewhere(r)) return;
    file_->setTableState(tableState());
}

void CdxBag::discardPending() {
    if (!file_->shared()) file_->discard();
}

void CdxBag::tableZapped() {
    guardWrite(*file_, "ZAP", [&] {
        cdx::File::WriteScope ws(*file_);
        for (auto& o : orders_) o->tag()->clear();
        noteTableChanged();
        // On the disk before the table is emptied: a kill between leaves
        // records without keys, which the next open gives them.
        file_->setRecords(0);
        file_->flush();
        return 0;
    });
}

void CdxBag::preparePack(const std::vector<std::uint32_t>& newNumber, FileSet& files) {
    renumber_ = &newNumber;
    rt::AtScopeExit done([this] { renumber_ = nullptr; });
    packed_ = buildBeside(files);
}

void CdxBag::commitPack() {
    packed_.clear();
    reopen();
}

void CdxBag::abandonPack() { packed_.clear(); }

void CdxBag::rebuildAll() {
    if (file_->shared()) {
        // Others may be reading the file: build new trees beside the old
        // ones and switch every tag over in one locked step.
        std::vector<CdxOrder*> all;
        for (auto& o : orders_) all.push_back(o.get());
        rebuild(all);
        return;
    }
    // The new file takes the old one's place through the table's journal,
    // so that a leftover of a kill part way is cleared at the next open.
    const std::string path = file_->path();
    FileSet files;
    if (!files.begin(DbfFile::journalOf(area_.table().path())))
        orderError(EG_WRITE, path, path + ": cannot start replacing the file: " + fileErrorText(fileError()), "OrdListRebuild", 0,
                   files.osError());
    buildBeside(files);
    if (!files.commit())
        orderError(EG_WRITE, path, path + ": cannot put the rebuilt index in place: " + fileErrorText(fileError()), "OrdListRebuild",
                   0, files.osError());
    reopen();
}

std::string CdxBag::buildBeside(FileSet& files) {
    // Alone with the file: a new file with every tag built again, which
    // also gives back the room of the old trees. It is built beside the old
    // one and takes its place only when complete, so a failure or a kill
    // part way leaves the old file and every old tag whole.
    std::vector<OrderSpec> specs;
    for (auto& o : orders_) specs.push_back({o->tag()->name(), o->tag()->keyExpr(), o->tag()->forExpr(), o->tag()->unique(), o->tag()->descending()});
    if (area_.readOnly()) orderError(EG_READONLY, file_->path(), area_.alias() + ": the table is open read-only", "OrdListRebuild");
    const std::string path = file_->path();
    const std::string temp = files.addBeside(path);
    if (temp.empty())
        orderError(EG_CREATE, path, path + ": cannot create a file beside it: " + fileErrorText(fileError()), "OrdListRebuild", 0,
                   files.osError());
    std::unique_ptr<cdx::File> old = std::move(file_);
    std::vector<std::unique_ptr<CdxOrder>> oldOrders;
    oldOrders.swap(orders_);
    rt::AtScopeExit backToOld([&] {
        orders_.clear();
        file_ = std::move(old);
        orders_ = std::move(oldOrders);
    });
    try {
        file_ = cdx::File::create(temp, false, true);
    } catch (const cdx::Error& e) {
        orderError(EG_CREATE, path, e.what(), "OrdListRebuild", 0, osCodeOf(e));
    }
    for (auto& sp : specs) create(sp);
    guardWrite(*file_, "OrdListRebuild", [&] {
        file_->close();
        return 0;
    });
    return temp;
}

void CdxBag::reopen() {
    const std::string path = file_->path();
    // The old file goes without writing: the new one holds everything.
    orders_.clear();
    file_->discard();
    file_.reset();
    try {
        file_ = cdx::File::open(path, false, false);
    } catch (const cdx::Error& e) {
        orderError(EG_OPEN, path, e.what(), "OrdListRebuild", 0, osCodeOf(e));
    }
    reload();
}

void CdxBag::rebuild(const std::vector<CdxOrder*>& which) {
    if (which.empty()) return;
    WorkArea& a = area_;
    if (a.readOnly()) orderError(EG_READONLY, file_->path(), a.alias() + ": the table is open read-only", "OrdListRebuild");
    std::uint32_t here = a.recNo();
    bool wasEof = a.eof();
    std::uint32_t n = a.lastRec();
    struct Keys {
        CdxOrder* o;
        unsigned kl;
        std::vector<char> bytes;
        std::vector<std::uint32_t> recs;
    };
    std::vector<Keys> ks;
    for (CdxOrder* o : which) {
        ks.push_back({o, o->tag()->keyLen(), {}, {}});
        ks.back().bytes.reserve(std::size_t(n) * ks.back().kl);
        ks.back().recs.reserve(n);
    }
    for (std::uint32_t r = 1; r <= n; ++r) {
        // While a PACK builds, records keep their places in the table and
        // take their new numbers in the index.
        const std::uint32_t as = renumber_ ? (r < renumber_->size() ? (*renumber_)[r] : 0) : r;
        if (as == 0) continue;
        a.loadRecord(r);
        for (auto& k : ks) {
            if (!k.o->currentFor()) continue;
            std::string key = k.o->currentKey();
            k.bytes.insert(k.bytes.end(), key.begin(), key.end());
            k.recs.push_back(as);
        }
    }
    guardWrite(*file_, "OrdListRebuild", [&] {
        cdx::File::WriteScope ws(*file_);
        if (ks.size() > 1) {
            std::vector<cdx::Tag*> tags;
            for (auto& k : ks) tags.push_back(k.o->tag());
            file_->beginBuilds(tags);
        }
        rt::AtScopeExit leavePool([&] { file_->endBuilds(false); });
        for (auto& k : ks) {
            std::vector<cdx::Entry> es(k.recs.size());
            for (std::size_t i = 0; i < es.size(); ++i)
                es[i] = {reinterpret_cast<const std::uint8_t*>(k.bytes.data()) + i * k.kl, k.recs[i]};
            const unsigned kl = k.kl;
            std::stable_sort(es.begin(), es.end(), [kl](const cdx::Entry& x, const cdx::Entry& y) {
                int c = std::memcmp(x.key, y.key, kl);
                return c ? c < 0 : x.rec < y.rec;
            });
            if (k.o->unique()) {
                // A unique order keeps the first record of each key.
                es.erase(std::unique(es.begin(), es.end(), [kl](const cdx::Entry& x, const cdx::Entry& y) {
                             return std::memcmp(x.key, y.key, kl) == 0;
                         }),
                         es.end());
            }
            k.o->tag()->build(es);
            if (k.o->usesCollation()) k.o->tag()->setCollation(currentCollation().name);
        }
        file_->endBuilds();
        // A PACK's new file holds the kept records.
        std::uint32_t held = n;
        if (renumber_) held = std::uint32_t(renumber_->size() - 1 - std::size_t(std::count(renumber_->begin() + 1, renumber_->end(), 0u)));
        if (file_->shared()) file_->noteAllUpTo(held);
        else file_->setRecords(held);
        if (!file_->shared() && !renumber_) file_->setTableState(tableState());
        // Every order built from the table as it stands: no record is behind.
        if (!orders_.empty() && std::all_of(orders_.begin(), orders_.end(), [&](const std::unique_ptr<CdxOrder>& o) {
                return std::find(which.begin(), which.end(), o.get()) != which.end();
            }))
            file_->keysCaughtUp();
        file_->flush();
        return 0;
    });
    if (wasEof) a.loadRecord(0);
    else a.loadRecord(here);
}

CdxOrder* CdxBag::create(const OrderSpec& spec) {
    WorkArea& a = area_;
    std::string name = upperAscii(spec.tag);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty() || name.size() > 10)
        orderError(EG_ARG, file_->path(), "order name \"" + spec.tag + "\" must have 1 to 10 characters", "OrdCreate");
    // Work out the key's type and length on the first record (or the blank one).
    std::uint32_t here = a.recNo();
    bool wasEof = a.eof();
    a.loadRecord(a.lastRec() >= 1 ? 1 : 0);
    Ref<Block> kb;
    CompileError ce;
    if (!tryCompile(spec.keyExpr, kb, &ce))
        orderError(EG_SYNTAX, file_->path(), "key expression \"" + spec.keyExpr + "\" does not compile: " + ce.message, "OrdCreate");
    Ref<Block> fb;
    if (!spec.forExpr.empty() && !tryCompile(spec.forExpr, fb, &ce))
        orderError(EG_SYNTAX, file_->path(), "FOR expression \"" + spec.forExpr + "\" does not compile: " + ce.message, "OrdCreate");
    Value v = a.evalFor(kb.get());
    unsigned kl = 0;
    std::string fld = bareField(spec.keyExpr);
    int fi = fld.empty() ? -1 : a.fieldIndex(fld);
    if (fi >= 0 && std::strchr("IYTB", a.field(fi).type)) {
        kl = a.field(fi).type == 'I' ? 4 : 8;
    } else if (v.isStr()) {
        kl = unsigned(v.sv().size());
    } else if (v.isNum() || v.isDate()) {
        kl = 8;
    } else if (v.isLog()) {
        kl = 1;
    } else {
        orderError(EG_DATATYPE, file_->path(), "key expression \"" + spec.keyExpr + "\" gives no text, number, date or logical value", "OrdCreate");
    }
    if (fi >= 0 && a.field(fi).nullBit >= 0) ++kl;
    if (kl == 0 || kl > cdx::kMaxKeyLen)
        orderError(EG_DATAWIDTH, file_->path(), "key expression \"" + spec.keyExpr + "\" gives keys of " + std::to_string(kl) + " bytes (1 to 240 allowed)", "OrdCreate");
    cdx::TagDef d;
    d.name = name;
    d.keyExpr = spec.keyExpr;
    d.forExpr = spec.forExpr;
    d.keyLen = kl;
    d.unique = spec.unique;
    d.descending = spec.descending;
    d.fill = v.isStr() ? ' ' : 0;
    d.collation = v.isStr() ? currentCollation().name : std::string();
    if (wasEof) a.loadRecord(0);
    else a.loadRecord(here);
    // The tag is built outside the directory and goes in only when whole:
    // a failure (a full disk) leaves the file as it was, an old tag of the
    // same name included.
    cdx::Tag* t = guardWrite(*file_, "OrdCreate", [&] { return file_->newTag(d); });
    {
        rt::OnFailure discard([&] { file_->discardTag(t); });
        CdxOrder building(*this, t);
        building.prepare();
        rebuild({&building});
        guardWrite(*file_, "OrdCreate", [&] {
            file_->attachTag(t);
            return 0;
        });
    }
    reload();
    return find(name);
}

// The structural index opens with the table.
namespace {
std::unique_ptr<OrderBag> openStructural(WorkArea& area, const std::string& tablePath) {
    std::string p = structuralIndexPath(tablePath);
    if (!std::filesystem::exists(p)) return nullptr;
    return CdxBag::open(area, p, true);
}
struct InstallOpener {
    InstallOpener() { setStructuralIndexOpener(&openStructural); }
} installOpener;
}  // namespace

}  // namespace rt
