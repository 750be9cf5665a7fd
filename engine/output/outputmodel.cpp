// The report output model: cells, refreshable values, editable table
// fields, report columns and the sections handed to export forms.

#include "engine/output/outputmodel.h"


#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "library/base/locks.h"
#include "library/base/msgbox.h"
#include "library/base/storedchange.h"
#include "library/base/tableboxes.h"
#include "library/base/tokens.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/datahooks.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/system.h"
#include "runtime/core/text.h"
#include "runtime/core/transform.h"
#include "runtime/data/workarea.h"

namespace qrfeng {

namespace {

constexpr std::array<const char*, HFElement::MemberCount> kCellMembers{
    "Data",   "Font",     "oFont",   "Part",   "Line",      "Box",        "Align", "Cmd",        "position",
    "cpos",   "space",    "bRefresh", "lBitmap", "drawDown", "lZoom",     "lPrintable", "type", "dbFieldEdit"};

// Font names and frame letters repeat across a report: every cell keeps the
// number of one shared copy of each distinct text.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

constexpr std::size_t kMaxSharedTexts = 8192;  // a form inventing texts: keep them per cell

struct SharedTexts {
    std::mutex mu;  // for adding; a number, once given out, reads without it
    std::unordered_map<std::string, HFElement::SharedText, TextHash, std::equal_to<>> byText;
    // By number - 1; never moved or freed.
    std::array<const rt::Value*, kMaxSharedTexts> values{};
    std::size_t count = 0;
};

SharedTexts& sharedTexts() {
    static auto* t = new SharedTexts;  // outlives every cell
    return *t;
}

const rt::Value& sharedText(HFElement::SharedText n) {
    return *sharedTexts().values[n - 1u];
}

HFElement::SharedText internTextLocked(std::string_view s) {
    SharedTexts& t = sharedTexts();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.byText.find(s);
    if (it != t.byText.end()) return it->second;
    if (t.count >= kMaxSharedTexts) return 0;
    t.values[t.count++] = new rt::Value(s);
    const auto n = HFElement::SharedText(t.count);
    t.byText.emplace(std::string(s), n);
    return n;
}

HFElement::SharedText internText(std::string_view s) {
    // Most cells repeat the texts of the cell before them.
    thread_local HFElement::SharedText last = 0;
    thread_local std::string lastText;
    if (last && lastText == s) return last;
    const HFElement::SharedText n = internTextLocked(s);
    if (n) {
        last = n;
        lastText.assign(s);
    }
    return n;
}

std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace

// ---- HFElement ----------------------------------------------------------------

namespace {

// Fixed-size blocks carved from large slabs, with a free list. Values and
// their objects belong to the user-interface thread (see runtime/core/value.h),
// so the pool takes no lock.
class CellPool {
public:
    void* get() {
        if (free_) {
            Node* n = free_;
            free_ = n->next;
            return n;
        }
        // Fresh cells are handed out in order, so a slab's memory is touched
        // once, by the cells themselves.
        if (next_ == end_) {
            // Slabs of 2 MB on a 2 MB boundary may be backed by one large
            // page each: a big report then costs far fewer page faults.
            next_ = static_cast<char*>(mapSlab());
            end_ = next_ + kSize * (kSlabBytes / kSize);
            slabBytes_ += kSlabBytes;
        }
        void* p = next_;
        next_ += kSize;
        return p;
    }
    std::size_t slabBytes() const { return slabBytes_; }
    void put(void* p) {
        Node* n = static_cast<Node*>(p);
        n->next = free_;
        free_ = n;
    }

private:
    struct Node {
        Node* next;
    };
    static constexpr std::size_t kSize = (sizeof(HFElement) + alignof(HFElement) - 1) /
                                         alignof(HFElement) * alignof(HFElement);
    static constexpr std::size_t kSlabBytes = std::size_t(2) << 20;
    static void* mapSlab() { return rt::mapAlignedBlock(kSlabBytes); }
    Node* free_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t slabBytes_ = 0;
};

CellPool& cellPool() {
    static auto* pool = new CellPool;  // outlives every cell
    return *pool;
}

// The texts of cells, packed one after another in 64 KiB chunks: each is its
// length (one byte below 255, else 0xFF and eight bytes) and then its bytes.
// A chunk counts the texts that still use it and is reused once none does,
// so the texts of a closed report go back to the store without a heap block
// (and its header) per text. Long texts get a heap block of their own in
// the same form. Like the cells, the store belongs to the user-interface
// thread.
class TextStore {
public:
    // null for "".
    const char* put(std::string_view s, bool& onHeap) {
        onHeap = false;
        if (s.empty()) return nullptr;
        const std::size_t head = s.size() < 255 ? 1 : 1 + sizeof(std::size_t);
        const std::size_t need = head + s.size();
        char* p;
        if (s.size() > kLongText) {
            p = static_cast<char*>(::operator new(need));
            onHeap = true;
        } else {
            if (!cur_ || header(cur_)->used + need > kChunk) nextChunk();
            Header* h = header(cur_);
            p = cur_ + h->used;
            h->used += std::uint32_t(need);
            ++h->live;
        }
        if (head == 1) {
            p[0] = char(s.size());
        } else {
            p[0] = char(0xFF);
            const std::size_t n = s.size();
            std::memcpy(p + 1, &n, sizeof n);
        }
        std::memcpy(p + head, s.data(), s.size());
        return p;
    }

    void drop(const char* p, bool onHeap) {
        if (!p) return;
        if (onHeap) {
            ::operator delete(const_cast<char*>(p));
            return;
        }
        char* chunk = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(kChunk - 1));
        Header* h = header(chunk);
        assert(h->live > 0);
        if (--h->live) return;
        if (chunk == cur_)
            h->used = sizeof(Header);
        else
            free_.push_back(chunk);
    }

    static std::string_view view(const char* p) {
        if (!p) return {};
        const auto n = static_cast<unsigned char>(p[0]);
        if (n < 255) return {p + 1, n};
        std::size_t len;
        std::memcpy(&len, p + 1, sizeof len);
        return {p + 1 + sizeof len, len};
    }

    std::size_t mappedBytes() const { return mapped_; }

private:
    struct Header {
        std::uint32_t live;  // texts in the chunk still in use
        std::uint32_t used;  // bytes handed out, the header included
    };
    static constexpr std::size_t kChunk = std::size_t(64) << 10;
    // 2 MB on a 2 MB boundary, as the cell slabs: one large page each.
    static constexpr std::size_t kSlab = std::size_t(2) << 20;
    static constexpr std::size_t kLongText = kChunk / 8;

    static Header* header(char* chunk) { return reinterpret_cast<Header*>(chunk); }

    void nextChunk() {
        char* c;
        if (!free_.empty()) {
            c = free_.back();
            free_.pop_back();
        } else {
            if (slabNext_ == slabEnd_) {
                slabNext_ = static_cast<char*>(rt::mapAlignedBlock(kSlab));
                slabEnd_ = slabNext_ + kSlab;
                mapped_ += kSlab;
            }
            c = slabNext_;
            slabNext_ += kChunk;
        }
        // The chunk left behind still has texts in use (one without would
        // have been emptied in place), so it joins the free list when its
        // last one goes.
        *header(c) = Header{0, sizeof(Header)};
        cur_ = c;
    }

    char* cur_ = nullptr;
    std::vector<char*> free_;
    char* slabNext_ = nullptr;
    char* slabEnd_ = nullptr;
    std::size_t mapped_ = 0;
};

TextStore& textStore() {
    static auto* store = new TextStore;  // outlives every cell
    return *store;
}

}  // namespace

// The rare members, as (member, value) pairs; mask says which are here.
struct HFElement::Extras {
    std::uint32_t mask = 0;
    std::vector<std::pair<Member, rt::Value>> items;

    const rt::Value& at(Member m) const {
        for (const auto& [k, v] : items)
            if (k == m) return v;
        return rt::Args::nilValue();
    }
};

// The side table of the cells that have rare members (few do while a report
// runs). Like the cells, it belongs to the user-interface thread.
struct HFElement::ExtrasTable : std::unordered_map<const HFElement*, Extras> {};

HFElement::ExtrasTable& HFElement::extrasTable() {
    static auto* t = new ExtrasTable;  // outlives every cell
    return *t;
}

static_assert(sizeof(HFElement) <= 56, "a cell is meant to fit in 56 bytes");

// Under the address checker cells are ordinary heap blocks: the checker then
// reports a leaked cell (and what it holds) and a use after its release,
// which it cannot see in blocks of a slab it scans as a root.
#if defined(__SANITIZE_ADDRESS__)
#define QRF_CELLS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRF_CELLS_ON_HEAP 1
#endif
#endif

void* HFElement::operator new(std::size_t size) {
#ifdef QRF_CELLS_ON_HEAP
    return ::operator new(size);
#else
    if (size != sizeof(HFElement)) return ::operator new(size);
    return cellPool().get();
#endif
}

void HFElement::operator delete(void* p, std::size_t size) {
    if (!p) return;
#ifdef QRF_CELLS_ON_HEAP
    (void)size;
    ::operator delete(p);
#else
    if (size != sizeof(HFElement)) return ::operator delete(p);
    cellPool().put(p);
#endif
}

HFElement::SharedText HFElement::interned(std::string_view s) { return internText(s); }

std::string_view HFElement::sharedView(SharedText n) { return sharedText(n).sv(); }

std::size_t HFElement::poolBytes() { return cellPool().slabBytes() + textStore().mappedBytes(); }

void HFElement::setInterned(Member m, SharedText shared) {
    if (!shared) return set(m, rt::Value());
    clearExtra(m);
    (m == Font ? font_ : line_) = shared;
}

HFElement::HFElement(rt::ClassDesc* cls) : rt::Object(cls) {}

HFElement::~HFElement() {
    clearText();
    if (flags_ & kHasExtras) {
        auto& table = extrasTable();
        auto it = table.find(this);
        // The values go after the entry: releasing one may run code that
        // reaches the table.
        Extras gone = std::move(it->second);
        table.erase(it);
    }
}

bool HFElement::inExtras(Member m) const {
    return (flags_ & kHasExtras) && (extrasTable().find(this)->second.mask & (1u << m));
}

HFElement::Extras& HFElement::extras() {
    Extras& x = extrasTable()[this];
    flags_ |= kHasExtras;
    return x;
}

void HFElement::setExtra(Member m, const rt::Value& v) {
    Extras& x = extras();
    if (x.mask & (1u << m)) {
        for (auto& [k, old] : x.items)
            if (k == m) {
                old = v;
                return;
            }
    }
    x.mask |= 1u << m;
    x.items.emplace_back(m, v);
}

void HFElement::dropExtra(Member m) {
    auto& table = extrasTable();
    auto entry = table.find(this);
    Extras& x = entry->second;
    if (!(x.mask & (1u << m))) return;
    x.mask &= ~(1u << m);
    // The value goes last: releasing it may run code that reads this cell.
    rt::Value gone;
    for (auto it = x.items.begin(); it != x.items.end(); ++it)
        if (it->first == m) {
            gone = std::move(it->second);
            x.items.erase(it);
            break;
        }
    if (!x.mask) {
        table.erase(entry);
        flags_ &= std::uint16_t(~kHasExtras);
    }
}

void HFElement::clearText() {
    const char* old = text_;
    text_ = nullptr;
    const bool onHeap = flags_ & kTextOnHeap;
    flags_ &= std::uint16_t(~kTextOnHeap);
    textStore().drop(old, onHeap);
}

rt::ClassDesc* HFElement::classDesc() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("HFElement");
        rt::setNativeFactory<HFElement>(c);
        for (int i = 0; i < MemberCount; ++i) {
            const auto m = Member(i);
            c->addAccessor(
                kCellMembers[std::size_t(i)],
                [m](rt::Object& o) { return static_cast<HFElement&>(o).get(m); },
                [m](rt::Object& o, const rt::Value& v) { static_cast<HFElement&>(o).set(m, v); });
        }
        c->addMethod("Init", [](rt::Object& self, rt::Args& a) -> rt::Value {
            auto& e = static_cast<HFElement&>(self);
            e.set(Data, a[0]);
            e.set(Font, a[1]);
            e.space_ = 0;
            e.type_ = 'U';
            e.setFlag(lPrintable, true);
            return self.self();
        });
        c->addMethod("INITCLASS", [c](rt::Object&, rt::Args&) -> rt::Value { return rt::classObject(c); });
        return c;
    }();
    return cls;
}

rt::Ref<HFElement> HFElement::blank() {
    rt::Ref<HFElement> e(new HFElement(classDesc()));
    e->type_ = 'U';
    e->flags_ = std::uint16_t(2u << flagShift(lPrintable));
    return e;
}

rt::Ref<HFElement> HFElement::make(const rt::Value& data, const rt::Value& font) {
    rt::Ref<HFElement> e = blank();
    e->set(Data, data);
    e->set(Font, font);
    return e;
}

void HFElement::setText(std::string_view s, bool memo) {
    clearExtra(Data);
    // Stored before the old text goes: s may be part of it.
    bool onHeap = false;
    const char* fresh = textStore().put(s, onHeap);
    clearText();
    text_ = fresh;
    if (onHeap) flags_ |= kTextOnHeap;
    setDataKind(memo ? 2 : 1);
}

std::optional<std::string_view> HFElement::text() const {
    const unsigned k = dataKind();
    if (k != 1 && k != 2) return std::nullopt;
    return TextStore::view(text_);
}

void HFElement::setPartNumber(const rt::Value& n) {
    const double d = n.n();
    const int dec = n.decimals();
    // Whole widths with few decimals (nearly all) are kept compact.
    if (d >= -2147483648.0 && d <= 2147483647.0 && d == double(std::int32_t(d)) && !(d == 0 && std::signbit(d)) &&
        dec >= 0 && dec <= 255) {
        clearExtra(Part);
        part_ = std::int32_t(d);
        partDec_ = std::uint8_t(dec);
        flags_ |= kPartNumber;
        return;
    }
    flags_ &= std::uint16_t(~kPartNumber);
    setExtra(Part, n);
}

void HFElement::setAlignLetter(char c) {
    clearExtra(Align);
    align_ = c ? c : 1;
}

void HFElement::setInterned(Member m, std::string_view s) {
    const SharedText n = internText(s);
    if (!n) {
        setExtra(m, rt::Value(s));
        (m == Font ? font_ : line_) = 0;
        return;
    }
    clearExtra(m);
    (m == Font ? font_ : line_) = n;
}

rt::Value HFElement::get(Member m) const {
    if (inExtras(m)) return extrasTable().find(this)->second.at(m);
    switch (m) {
        case Data:
            if (dataKind() == 1) return rt::Value(TextStore::view(text_));
            if (dataKind() == 2) return rt::Value::memo(TextStore::view(text_));
            return {};
        case Font: return font_ ? sharedText(font_) : rt::Value();
        case Line: return line_ ? sharedText(line_) : rt::Value();
        case Part: return (flags_ & kPartNumber) ? rt::Value::num(double(part_), partDec_) : rt::Value();
        case Align:
            if (align_ == 0) return {};
            if (align_ == 1) return rt::Value("");
            return rt::Value(std::string_view(&align_, 1));
        case type: return type_ ? rt::Value(std::string_view(&type_, 1)) : rt::Value();
        case space: return rt::Value(int(space_));
        case Box:
        case lBitmap:
        case drawDown:
        case lZoom:
        case lPrintable: {
            const unsigned f = (flags_ >> flagShift(m)) & 3u;
            return f == 0 ? rt::Value() : rt::Value(f == 2);
        }
        default: return {};  // rare members: NIL unless set (then in extras)
    }
}

void HFElement::set(Member m, const rt::Value& v) {
    switch (m) {
        case Data:
            if (v.isStr()) return setText(v.sv(), v.isMemo());
            clearText();
            setDataKind(v.isNil() ? 0 : 3);
            break;
        case Font:
        case Line:
            if (v.isStr()) return setInterned(m, v.sv());
            (m == Font ? font_ : line_) = 0;
            break;
        case Part:
            if (v.isNum()) return setPartNumber(v);
            flags_ &= std::uint16_t(~kPartNumber);
            break;
        case Align:
            if (v.isStr() && v.sv().size() <= 1 && (v.sv().empty() || v.sv()[0] > 1))
                return setAlignLetter(v.sv().empty() ? 0 : v.sv()[0]);
            align_ = 0;
            break;
        case type:
            if (v.isStr() && v.sv().size() == 1 && v.sv()[0] != 0) {
                clearExtra(type);
                type_ = v.sv()[0];
                return;
            }
            type_ = 0;
            break;
        case space:
            if (v.isNum() && v.decimals() == 0 && v.n() == double(std::int8_t(v.n()))) {
                clearExtra(space);
                space_ = std::int8_t(v.n());
                return;
            }
            space_ = 0;
            break;
        case Box:
        case lBitmap:
        case drawDown:
        case lZoom:
        case lPrintable:
            if (v.isLog()) return setFlag(m, v.b());
            flags_ = std::uint16_t(flags_ & ~(3u << flagShift(m)));
            break;
        default: break;
    }
    if (v.isNil() && m != space) {
        clearExtra(m);
        return;
    }
    setExtra(m, v);
}

// ---- HFERefreshData -----------------------------------------------------------

rt::ClassDesc* HFERefreshDataClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("HFERefreshData");
        rt::addMemberSlots<HFERefreshData::M>(c);
        c->addMethod("init", [](rt::Object& self, rt::Args& a) -> rt::Value {
            rt::Value me = self.self();
            const rt::Value& cExpr = a[0];
            // The type test evaluates the text; an expression it cannot type
            // leaves both members NIL.
            if (cExpr.isStr() && rt::typeOfText(cExpr.sv()).rfind('U', 0) != 0) {
                rt::Value b = voska::STOB(cExpr);
                self.at(HFERefreshData::M::bRefresh) = b;
                self.at(HFERefreshData::M::Data) = rt::evalBlock(b);
            }
            return me;
        });
        c->addMethod("INITCLASS", [c](rt::Object&, rt::Args&) -> rt::Value { return rt::classObject(c); });
        return c;
    }();
    return cls;
}

rt::Value newHFERefreshData(const rt::Value& cExpr) { return rt::newObject(HFERefreshDataClass(), {cExpr}); }

// ---- dbFieldEditQRF -------------------------------------------------------------

namespace {

// Runs fn with the field's work area selected and puts the previous area back.
template <class F>
auto inArea(const rt::Value& alias, F fn) {
    rt::DataHooks* h = rt::dataHooks();
    if (!h) rt::raiseNoAlias(alias.isStr() ? alias.sv() : std::string_view());
    const int prev = h->selectForAlias(alias);
    struct Back {
        rt::DataHooks* h;
        int area;
        ~Back() { h->restoreArea(area); }
    } back{h, prev};
    return fn();
}

// The current area's field of that name (blanks around it ignored).
int fieldIndexOf(rt::WorkArea* w, const rt::Value& fieldName) {
    const int i = w && fieldName.isStr() ? w->fieldIndex(rt::trimBoth(fieldName.sv())) : -1;
    if (i < 0) rt::raiseNoVariable(fieldName.isStr() ? fieldName.sv() : std::string_view());
    return i;
}

rt::Value fieldValue(const rt::Value& fieldName) {
    rt::WorkArea* w = rt::currentArea();
    return w->getField(fieldIndexOf(w, fieldName));
}

}  // namespace

std::size_t linkedTextWidth(rt::Object& self) {
    std::size_t width = 0;
    rt::guarded([&] {
        inArea(self.at(DbFieldEditQRF::M::Alias), [&] {
            rt::WorkArea* w = rt::currentArea();
            if (!w) return;
            const rt::DbfField& f = w->field(fieldIndexOf(w, self.at(DbFieldEditQRF::M::FieldName)));
            if (f.type == 'C') width = f.len;
        });
    });
    return width;
}

rt::Value linkedStoredValue(rt::Object& self) {
    return inArea(self.at(DbFieldEditQRF::M::Alias), [&] {
        rt::WorkArea* w = rt::currentArea();
        const int field = fieldIndexOf(w, self.at(DbFieldEditQRF::M::FieldName));
        rt::PositionKeeper keep(w);
        const long long recno = self.at(DbFieldEditQRF::M::RecNo).asInt();
        w->goTo(recno < 0 ? 0u : std::uint32_t(recno));
        return w->getField(field);
    });
}

FieldWrite modifyField(rt::Object& self, const rt::Value& text, rt::Value* held, rt::Value* opened) {
    const rt::Value alias = self.at(DbFieldEditQRF::M::Alias);
    bool locked = false;
    FieldWrite result = FieldWrite::Refused;
    inArea(alias, [&] {
        rt::WorkArea* w = rt::currentArea();
        const long long recno = self.at(DbFieldEditQRF::M::RecNo).asInt();
        w->goTo(recno < 0 ? 0u : std::uint32_t(recno));
        // A table open for reading only is said to be so, with its file:
        // the refusal of a lock would send the user to look for another one.
        locked = !voska::refusedReadOnly(w) && voska::lockRecord();
        rt::Value v = text;
        const rt::Value t = self.at(DbFieldEditQRF::M::type);
        const std::string_view type = t.isStr() ? t.sv() : std::string_view();
        if (type == "N") {
            if (!v.isStr()) rt::argError("VAL", {v});
            v = rt::val(v.sv());
        } else if (type == "D") {
            if (!v.isStr()) rt::argError("CTOD", {v});
            v = rt::Value::date(rt::textToDate(v.sv()));
        } else if (type == "L" && v.isStr()) {
            v = rt::Value(!v.sv().empty() && (v.sv()[0] == 'Y' || v.sv()[0] == 'T'));
        }
        if (locked && voska::refusedDeletedRecord(*w)) {
            // Another user deleted the record since the report read it: the
            // edit stays open with the typing, as after a refused lock.
            for (std::uint32_t r : w->lockedRecords()) w->unlockRecord(r);
        } else if (locked) {
            // A value the field cannot hold (too wide for a number field) is
            // said and not stored; the user's program and report go on.
            // The runtime leaves asterisks in the field when the number does
            // not fit: the value it had is put back, so none reach the file.
            const int field = fieldIndexOf(w, self.at(DbFieldEditQRF::M::FieldName));
            const rt::Value before = w->getField(field);
            // A date typed with a two-digit year (six figures: dd, mm, yy)
            // whose year is the field's keeps the field's century.
            if (type == "D" && before.isDate() &&
                std::count_if(text.sv().begin(), text.sv().end(), [](char c) { return c >= '0' && c <= '9'; }) == 6)
                v = rt::Value::date(rt::keepCentury(v.day(), before.day()));
            // Another user wrote the field since the cell opened: the user
            // chooses between the two values, and a value not written
            // leaves the record as it is.
            if (opened) {
                const voska::StoredChoice choice = voska::storedChangeChoice(*w, field, *opened, v);
                if (choice != voska::StoredChoice::Write) {
                    for (std::uint32_t r : w->lockedRecords()) w->unlockRecord(r);
                    if (held) *held = before;
                    result = choice == voska::StoredChoice::TakeStored ? FieldWrite::TookStored : FieldWrite::Kept;
                    return 0;
                }
            }
            rt::Value failure;
            const bool stored =
                rt::guarded([&] { w->putField(field, v); }, [&](const rt::Value& e) { failure = e; });
            if (!stored) rt::guarded([&] { w->putField(field, before); });
            if (stored) {
                // The form's own block failing is said; the value written
                // stays, and the viewer with the user's other edits goes on.
                rt::Value blockFailure;
                if (!rt::guarded([&] { rt::evalBlock(self.at(DbFieldEditQRF::M::bModifyed)); },
                                 [&](const rt::Value& e) { blockFailure = e; }))
                    voska::MSGWARN(rt::Value(rt::errorReason(blockFailure)));
                if (held) *held = w->getField(field);
                w->commit();
            }
            for (std::uint32_t r : w->lockedRecords()) w->unlockRecord(r);
            if (stored) {
                w->flush();
                result = FieldWrite::Written;
            } else {
                std::string reason = rt::errorReason(failure);
                if (reason.empty() && text.isStr()) reason = text.str();
                voska::MSGWARN(rt::Value(reason));
                result = FieldWrite::Rejected;
            }
        } else if (!w->readOnly()) {
            voska::SAYPD(alias);
        }
        return 0;
    });
    return result;
}

rt::ClassDesc* dbFieldEditQRFClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("dbFieldEditQRF");
        rt::addMemberSlots<DbFieldEditQRF::M>(c);
        c->addMethod("init", [](rt::Object& self, rt::Args& a) -> rt::Value {
            rt::Value me = self.self();
            if (!a[0].isStr()) a.argError("alias->field");
            const std::string spec = a[0].str();
            const rt::Value alias(trimmed(voska::TTOKEN(spec, "->", 1)));
            const rt::Value field(trimmed(voska::TTOKEN(spec, "->", 2)));
            self.at(DbFieldEditQRF::M::Alias) = alias;
            self.at(DbFieldEditQRF::M::FieldName) = field;
            rt::Value recno, value;
            inArea(alias, [&] {
                recno = rt::Value(long(rt::currentArea()->recNo()));
                value = fieldValue(field);
                return 0;
            });
            self.at(DbFieldEditQRF::M::RecNo) = recno;
            self.at(DbFieldEditQRF::M::Picture) = a[1];
            self.at(DbFieldEditQRF::M::bModifyed) = voska::STOB(a[2].isNil() ? rt::Value(".T.") : a[2]);
            self.at(DbFieldEditQRF::M::type) = rt::Value(std::string(1, value.typeLetter()));
            return me;
        });
        c->addMethod("Value", [](rt::Object& self, rt::Args&) -> rt::Value {
            rt::Value v = inArea(self.at(DbFieldEditQRF::M::Alias), [&] { return fieldValue(self.at(DbFieldEditQRF::M::FieldName)); });
            rt::Value pic = self.at(DbFieldEditQRF::M::Picture);
            if (pic.isNil()) return v;
            return rt::Value(rt::transform(v, pic.isStr() ? pic.sv() : std::string_view()));
        });
        c->addMethod("Modify", [](rt::Object& self, rt::Args& a) -> rt::Value {
            modifyField(self, a[0]);
            return self.self();
        });
        c->addMethod("INITCLASS", [c](rt::Object&, rt::Args&) -> rt::Value { return rt::classObject(c); });
        return c;
    }();
    return cls;
}

rt::Object* DbFieldEditQRF::of(const rt::Value& v) {
    return v.isObject() && rt::isDerivedFrom(v, "dbFieldEditQRF") ? v.obj() : nullptr;
}

rt::Object* QRFSectionData::of(const rt::Value& v) {
    return v.isObject() && v.obj()->cls()->isDerivedFrom("QRFSectionData") ? v.obj() : nullptr;
}

rt::Value newDbFieldEditQRF(const rt::Value& cAliasField, const rt::Value& cPicture, const rt::Value& cModifyed) {
    return rt::newObject(dbFieldEditQRFClass(), {cAliasField, cPicture, cModifyed});
}

// ---- ReportColumn -----------------------------------------------------------------

rt::ClassDesc* ReportColumnClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("ReportColumn");
        rt::addMemberSlots<ReportColumn::M>(c);
        c->addMethod("Init", [](rt::Object& self, rt::Args& a) -> rt::Value {
            self.at(ReportColumn::M::DataLink) = a[0];
            self.at(ReportColumn::M::Font) = a[1];
            self.at(ReportColumn::M::Part) = a[2];
            self.at(ReportColumn::M::lRightAlign) = rt::Value(false);
            static const rt::Value always = rt::compileBlock("{ || .T. }");
            self.at(ReportColumn::M::bCondSumTotal) = always;
            return self.self();
        });
        c->addMethod("INITCLASS", [c](rt::Object&, rt::Args&) -> rt::Value { return rt::classObject(c); });
        return c;
    }();
    return cls;
}

// ---- QRFSectionData -----------------------------------------------------------------

rt::ClassDesc* QRFSectionDataClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("QRFSectionData");
        rt::addMemberSlots<QRFSectionData::M>(c);
        c->addMethod("INITCLASS", [c](rt::Object&, rt::Args&) -> rt::Value { return rt::classObject(c); });
        return c;
    }();
    return cls;
}

namespace {
// The classes exist from load on, so their class functions answer at once.
[[maybe_unused]] const bool kDefined =
    (HFElement::classDesc(), HFERefreshDataClass(), dbFieldEditQRFClass(), ReportColumnClass(),
     QRFSectionDataClass(), true);
}  // namespace

}  // namespace qrfeng
