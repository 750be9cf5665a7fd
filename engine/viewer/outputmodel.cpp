// The report output model: cells, refreshable values, editable table
// fields, report columns and the sections handed to export forms.

#include "engine/viewer/outputmodel.h"


#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include "library/base/locks.h"
#include "library/base/msgbox.h"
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

// Names in the order of the Member enumeration: entry i names Member(i), and classDesc pairs them
// that way to build the accessors.
constexpr std::array<const char*, HFElement::MemberCount> kCellMembers{
    "Data",   "Font",     "oFont",   "Part",   "Line",      "Box",        "Align", "Cmd",        "position",
    "cpos",   "space",    "bRefresh", "lBitmap", "drawDown", "lZoom",     "lPrintable", "type", "dbFieldEdit"};

// Font names and frame letters repeat across a report: every cell shares one
// copy of each distinct text.
struct TextHash {
    using is_transparent = void;
    // Marked transparent so the table can be searched with a string_view without building a
    // std::string first.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

const rt::Value* internTextLocked(std::string_view s);

// A one-entry cache per thread of the last text found. A miss goes to the shared table. A null
// answer (table full) leaves the cache as it was.
const rt::Value* internText(std::string_view s) {
    // Most cells repeat the texts of the cell before them.
    thread_local const rt::Value* last = nullptr;
    if (last && last->sv() == s) return last;
    const rt::Value* v = internTextLocked(s);
    if (v) last = v;
    return v;
}

// The table and its values are never deleted here, so a returned pointer stays usable for as long
// as any cell holds it. Once 8192 distinct texts are held, new texts get null, while texts already
// held are still found.
const rt::Value* internTextLocked(std::string_view s) {
    static std::mutex mu;
    static auto* table = new std::unordered_map<std::string, rt::Value*, TextHash, std::equal_to<>>;
    std::lock_guard<std::mutex> g(mu);
    auto it = table->find(s);
    if (it != table->end()) return it->second;
    if (table->size() >= 8192) return nullptr;  // a form inventing texts: keep them per cell
    auto* v = new rt::Value(s);
    table->emplace(std::string(s), v);
    return v;
}

// Strips only spaces, not tabs: "  a b " becomes "a b", and a text of only spaces becomes "".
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
    // A freed block is reused first, newest freed first. Otherwise the next unused block of the
    // current slab is taken, and a new slab is mapped when it runs out. Both pointers start null,
    // so the first call maps a slab. Slabs are never given back here.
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
            // Only whole blocks are used; the slab's tail is left over. For example, 56-byte
            // blocks give 37449 per 2 MB slab, leaving 8 bytes.
            end_ = next_ + kSize * (kSlabBytes / kSize);
            slabBytes_ += kSlabBytes;
        }
        void* p = next_;
        next_ += kSize;
        return p;
    }
    std::size_t slabBytes() const { return slabBytes_; }
    // A freed block's own memory holds the list link, so a block must be at least one pointer
    // wide.
    void put(void* p) {
        Node* n = static_cast<Node*>(p);
        n->next = free_;
        free_ = n;
    }

private:
    struct Node {
        Node* next;
    };
    // The cell size rounded up to a multiple of its alignment, so consecutive blocks stay aligned.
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
    // Never deleted, so cells destroyed during static teardown still have a pool to return to.
    static auto* pool = new CellPool;  // outlives every cell
    return *pool;
}

}  // namespace

// Any other size goes to the global heap. operator delete makes the same size test, so each block
// goes back to where it came from.
void* HFElement::operator new(std::size_t size) {
    if (size != sizeof(HFElement)) return ::operator new(size);
    return cellPool().get();
}

void HFElement::operator delete(void* p, std::size_t size) {
    if (!p) return;
    if (size != sizeof(HFElement)) return ::operator delete(p);
    cellPool().put(p);
}

const rt::Value* HFElement::interned(std::string_view s) { return internText(s); }

std::size_t HFElement::poolBytes() { return cellPool().slabBytes(); }

// A null shared text stores NIL through set. Otherwise any value this member held in extras is
// dropped, so the shared text is what get reads.
void HFElement::setInterned(Member m, const rt::Value* shared) {
    if (!shared) return set(m, rt::Value());
    clearExtra(m);
    (m == Font ? font_ : line_) = shared;
}

HFElement::HFElement(rt::ClassDesc* cls) : rt::Object(cls) {}
HFElement::~HFElement() = default;

// The side record is made on first need and kept afterwards, even when every member is cleared.
HFElement::Extras& HFElement::extras() {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
}

// Unmarks the member and releases its stored value; it does nothing when the cell has no side
// record.
void HFElement::clearExtra(Member m) {
    if (!extras_) return;
    extras_->mask &= ~(1u << m);
    extras_->v[m] = rt::Value();
}

// Each of the five tri-state members takes two bits of flags_; any other member gives -1, which
// setFlag and get use only for those five.
int HFElement::flagShift(Member m) const {
    switch (m) {
        case Box: return 0;
        case lBitmap: return 2;
        case drawDown: return 4;
        case lZoom: return 6;
        case lPrintable: return 8;
        default: return -1;
    }
}

// Every member gets an accessor that goes through get and set. Init sets Data and Font through
// set, then space 0, type "U" and lPrintable .T.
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

// The same state as Init gives, without sending the message.
rt::Ref<HFElement> HFElement::make(const rt::Value& data, const rt::Value& font) {
    rt::Ref<HFElement> e(new HFElement(classDesc()));
    e->set(Data, data);
    e->set(Font, font);
    e->type_ = 'U';
    e->setFlag(lPrintable, true);
    return e;
}

HFElement* HFElement::of(const rt::Value& v) { return dynamic_cast<HFElement*>(v.obj()); }

void HFElement::setText(std::string s) {
    clearExtra(Data);
    text_ = std::move(s);
    dataKind_ = 1;
}

// Non-null only for kind 1 (text) and kind 2 (memo); NIL and other values give null.
const std::string* HFElement::text() const { return (dataKind_ == 1 || dataKind_ == 2) ? &text_ : nullptr; }

// Keeps the number with its count of decimals; bit 0x8000 marks that Part holds a number, and get
// rebuilds it from both.
void HFElement::setPartNumber(const rt::Value& n) {
    clearExtra(Part);
    part_ = n.n();
    partDec_ = std::int16_t(n.decimals());
    flags_ |= 0x8000;
}

// Letter 0 is kept as 1, the code for "", because 0 means NIL.
void HFElement::setAlignLetter(char c) {
    clearExtra(Align);
    align_ = c ? c : 1;
}

// Two bits hold 0 for NIL, 1 for .F. and 2 for .T. For example, lPrintable .T. puts 2 into bits 8
// and 9.
void HFElement::setFlag(Member m, bool b) {
    const int sh = flagShift(m);
    clearExtra(m);
    flags_ = std::uint16_t((flags_ & ~(3u << sh)) | ((b ? 2u : 1u) << sh));
}

// When the table refuses the text, the cell keeps its own copy in extras and the shared pointer is
// cleared, so get reads it back from extras.
void HFElement::setInterned(Member m, std::string_view s) {
    const rt::Value* v = internText(s);
    if (!v) {
        extras().mask |= 1u << m;
        extras_->v[m] = rt::Value(s);
        (m == Font ? font_ : line_) = nullptr;
        return;
    }
    clearExtra(m);
    (m == Font ? font_ : line_) = v;
}

// A member marked in extras takes precedence over the compact field. Each compact case decodes the
// encodings that set writes.
rt::Value HFElement::get(Member m) const {
    if (inExtras(m)) return extras_->v[m];
    switch (m) {
        case Data:
            if (dataKind_ == 1) return rt::Value(text_);
            if (dataKind_ == 2) return rt::Value::memo(text_);
            return {};
        case Font: return font_ ? *font_ : rt::Value();
        case Line: return line_ ? *line_ : rt::Value();
        case Part: return (flags_ & 0x8000) ? rt::Value::num(part_, partDec_) : rt::Value();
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
            // 0 reads as NIL, and otherwise the value is .T. only for code 2.
            return f == 0 ? rt::Value() : rt::Value(f == 2);
        }
        default: return {};  // rare members: NIL unless set (then in extras)
    }
}

// Each case either stores the value in compact form and returns, or resets the compact field and
// falls through to the tail. There NIL clears extras and any other value goes to extras.
void HFElement::set(Member m, const rt::Value& v) {
    switch (m) {
        case Data:
            if (v.isStr()) {
                clearExtra(Data);
                text_ = v.str();
                dataKind_ = v.isMemo() ? 2 : 1;
                return;
            }
            // Text that is not stored is released. Kind 3 means Data lives in extras; NIL gives
            // kind 0.
            text_.clear();
            text_.shrink_to_fit();
            dataKind_ = v.isNil() ? 0 : 3;
            break;
        case Font:
        case Line:
            if (v.isStr()) return setInterned(m, v.sv());
            (m == Font ? font_ : line_) = nullptr;
            break;
        case Part:
            if (v.isNum()) return setPartNumber(v);
            flags_ &= ~0x8000;
            break;
        case Align:
            // Accepts "" or one character whose code is above 1, since 0 and 1 are the NIL and ""
            // codes; anything else goes to extras.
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
            // Only whole numbers without decimals that fit a signed byte (-128 to 127) stay
            // compact; 200 or 2.5 go to extras.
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
            // A value that is not logical sets the tri-state to NIL and goes on to extras.
            if (v.isLog()) return setFlag(m, v.b());
            flags_ = std::uint16_t(flags_ & ~(3u << flagShift(m)));
            break;
        default: break;
    }
    // For space even NIL goes to extras, because the compact field reads back as 0 and NIL must
    // read back as NIL.
    if (v.isNil() && m != space) {
        clearExtra(m);
        return;
    }
    extras().mask |= 1u << m;
    extras_->v[m] = v;
}

// ---- HFERefreshData -----------------------------------------------------------

rt::ClassDesc* HFERefreshDataClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("HFERefreshData");
        c->addMember("bRefresh");
        c->addMember("Data");
        c->addMethod("init", [](rt::Object& self, rt::Args& a) -> rt::Value {
            rt::Value me = self.self();
            const rt::Value& cExpr = a[0];
            // The type test evaluates the text; an expression it cannot type
            // leaves both members NIL.
            if (cExpr.isStr() && rt::typeOfText(cExpr.sv()).rfind('U', 0) != 0) {
                rt::Value b = voska::STOB(cExpr);
                self.set("bRefresh", b);
                self.set("Data", rt::evalBlock(b));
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
    // Without data hooks this raises the no-alias error. The previous area is restored by a
    // destructor, so it comes back even when fn raises.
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
    // Blanks around the name are ignored. A missing area, a name that is not text or an unknown
    // field all raise the no-variable error.
    const int i = w && fieldName.isStr() ? w->fieldIndex(rt::trimBoth(fieldName.sv())) : -1;
    if (i < 0) rt::raiseNoVariable(fieldName.isStr() ? fieldName.sv() : std::string_view());
    return i;
}

rt::Value fieldValue(const rt::Value& fieldName) {
    rt::WorkArea* w = rt::currentArea();
    return w->getField(fieldIndexOf(w, fieldName));
}

}  // namespace

// Returns whether the record lock was got. The record is taken from RecNo, with a negative number
// going to record 0. The lock is tried before the text is converted by the stored type letter.
bool modifyField(rt::Object& self, const rt::Value& text) {
    const rt::Value alias = self.get("Alias");
    bool locked = false;
    inArea(alias, [&] {
        rt::WorkArea* w = rt::currentArea();
        const long long recno = self.get("RecNo").asInt();
        w->goTo(recno < 0 ? 0u : std::uint32_t(recno));
        locked = voska::lockRecord();
        rt::Value v = text;
        const rt::Value t = self.get("type");
        const std::string_view type = t.isStr() ? t.sv() : std::string_view();
        if (type == "N") {
            if (!v.isStr()) rt::argError("VAL", {v});
            v = rt::val(v.sv());
        } else if (type == "D") {
            if (!v.isStr()) rt::argError("CTOD", {v});
            v = rt::Value::date(rt::textToDate(v.sv()));
        } else if (type == "L" && v.isStr()) {
            // For type "L" only the first letter counts: "T" or "Y" give .T., while "yes", "no"
            // and "" give .F.
            v = rt::Value(!v.sv().empty() && (v.sv()[0] == 'Y' || v.sv()[0] == 'T'));
        }
        // The write happens only under the lock: put the field, run bModifyed, commit, unlock,
        // flush. Without the lock, SAYPD is called with the alias and the field is left unwritten.
        if (locked) {
            w->putField(fieldIndexOf(w, self.get("FieldName")), v);
            rt::evalBlock(self.get("bModifyed"));
            w->commit();
            // Releases every record the area has locked, not only this one.
            for (std::uint32_t r : w->lockedRecords()) w->unlockRecord(r);
            w->flush();
        } else {
            voska::SAYPD(alias);
        }
        return 0;
    });
    return locked;
}

rt::ClassDesc* dbFieldEditQRFClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("dbFieldEditQRF");
        for (const char* m : {"Alias", "RecNo", "FieldName", "Picture", "type", "bModifyed"}) c->addMember(m);
        // The spec is split at "->" into alias and field, each trimmed. The record number and the
        // field's type letter are taken from the area as it is at creation. A NIL third argument
        // gives the text ".T." to STOB.
        c->addMethod("init", [](rt::Object& self, rt::Args& a) -> rt::Value {
            rt::Value me = self.self();
            if (!a[0].isStr()) a.argError("alias->field");
            const std::string spec = a[0].str();
            const rt::Value alias(trimmed(voska::TTOKEN(spec, "->", 1)));
            const rt::Value field(trimmed(voska::TTOKEN(spec, "->", 2)));
            self.set("Alias", alias);
            self.set("FieldName", field);
            rt::Value recno, value;
            inArea(alias, [&] {
                recno = rt::Value(long(rt::currentArea()->recNo()));
                value = fieldValue(field);
                return 0;
            });
            self.set("RecNo", recno);
            self.set("Picture", a[1]);
            self.set("bModifyed", voska::STOB(a[2].isNil() ? rt::Value(".T.") : a[2]));
            self.set("type", rt::Value(std::string(1, value.typeLetter())));
            return me;
        });
        c->addMethod("Value", [](rt::Object& self, rt::Args&) -> rt::Value {
            // Reads the field at the area's current record, not at RecNo. A Picture that is not
            // NIL is applied with transform; one that is not text gives an empty picture.
            rt::Value v = inArea(self.get("Alias"), [&] { return fieldValue(self.get("FieldName")); });
            rt::Value pic = self.get("Picture");
            if (pic.isNil()) return v;
            return rt::Value(rt::transform(v, pic.isStr() ? pic.sv() : std::string_view()));
        });
        c->addMethod("Modify", [](rt::Object& self, rt::Args& a) -> rt::Value {
            // The lock result is dropped; the message returns the object.
            modifyField(self, a[0]);
            return self.self();
        });
        c->addMethod("INITCLASS", [c](rt::Object&, rt::Args&) -> rt::Value { return rt::classObject(c); });
        return c;
    }();
    return cls;
}

rt::Value newDbFieldEditQRF(const rt::Value& cAliasField, const rt::Value& cPicture, const rt::Value& cModifyed) {
    return rt::newObject(dbFieldEditQRFClass(), {cAliasField, cPicture, cModifyed});
}

// ---- ReportColumn -----------------------------------------------------------------

rt::ClassDesc* ReportColumnClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("ReportColumn");
        for (const char* m : {"DataLink", "Font", "Part", "lRightAlign", "bCondSumTotal"}) c->addMember(m);
        c->addMethod("Init", [](rt::Object& self, rt::Args& a) -> rt::Value {
            self.set("DataLink", a[0]);
            self.set("Font", a[1]);
            self.set("Part", a[2]);
            self.set("lRightAlign", rt::Value(false));
            // Compiled once, so every column shares the same always-true block until it is
            // replaced.
            static const rt::Value always = rt::compileBlock("{ || .T. }");
            self.set("bCondSumTotal", always);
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
        // Name and Data are the only members; no init is defined, so both start as the runtime
        // leaves them.
        rt::ClassDesc* c = rt::defineClass("QRFSectionData");
        c->addMember("Name");
        c->addMember("Data");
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
