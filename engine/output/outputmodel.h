#pragma once
// The report output model: the cell of rendered output (HFElement), a value
// recomputed from an expression (HFERefreshData), a table field shown in a
// report and written back from the viewer (dbFieldEditQRF), one column of a
// report table (ReportColumn) and one section handed to an export form
// (QRFSectionData). Each class is also registered under its name, so forms
// and the viewer create them with Name():new(...).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace qrfeng {

// One cell. A report holds hundreds of thousands of them, so a cell is
// 56 bytes: the object header and the members that nearly every cell
// carries in compact form (the text in the shared text store, font and frame
// texts as numbers of shared texts, a whole-number width, one-letter
// alignment and type, tri-state flags). Any other value of those members,
// and the rare members (command, position, editable field, refresh block,
// ...), live in a side table, keyed by the cell, made on first use. From
// the expression language the members read and write as ordinary members.
class HFElement final : public rt::Object {
public:
    enum Member : std::uint8_t {
        Data, Font, oFont, Part, Line, Box, Align, Cmd, position, cpos, space, bRefresh,
        lBitmap, drawDown, lZoom, lPrintable, type, dbFieldEdit, MemberCount
    };
    // A font or frame text shared by every cell that uses it; 0 = none.
    using SharedText = std::uint16_t;

    explicit HFElement(rt::ClassDesc* cls);
    ~HFElement() override;
    HFElement(const HFElement&) = delete;
    HFElement& operator=(const HFElement&) = delete;

    // Cells come from slabs of their own: a report makes them by the hundred
    // thousand, and the general heap would add its header and its search to
    // every one.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);
    // Memory held by the cell slabs and the text store (kept for reuse).
    static std::size_t poolBytes();

    static rt::ClassDesc* classDesc();
    // A cell as HFElement():new(xData, cFont) makes it, without the message send.
    static rt::Ref<HFElement> make(const rt::Value& data, const rt::Value& font);
    // A cell as make(NIL, NIL) gives it.
    static rt::Ref<HFElement> blank();
    // The cell behind a value, or null.
    static HFElement* of(const rt::Value& v) {
        rt::Object* o = v.obj();
        if (!o) return nullptr;
        if (o->cls() == classDesc()) return static_cast<HFElement*>(o);
        return dynamic_cast<HFElement*>(o);
    }

    rt::Value get(Member m) const;
    void set(Member m, const rt::Value& v);

    // Fast paths for the cell builder and the viewer.
    void setText(std::string_view s, bool memo = false);
    std::optional<std::string_view> text() const;  // none when Data is not a text
    void setPartNumber(const rt::Value& n);
    void setAlignLetter(char c);      // 0: empty text
    void setFlag(Member m, bool b) {  // Box, lBitmap, drawDown, lZoom, lPrintable
        const int sh = flagShift(m);
        clearExtra(m);
        flags_ = std::uint16_t((flags_ & ~(3u << sh)) | ((b ? 2u : 1u) << sh));
    }
    void setInterned(Member m, std::string_view s);  // Font or Line
    // The shared copy of a font or frame text (0 when too many distinct
    // texts are in use), for builders that keep it between cells.
    static SharedText interned(std::string_view s);
    static std::string_view sharedView(SharedText n);
    void setInterned(Member m, SharedText shared);

private:
    struct Extras;
    struct ExtrasTable;
    static ExtrasTable& extrasTable();
    bool inExtras(Member m) const;
    Extras& extras();
    void setExtra(Member m, const rt::Value& v);
    void clearExtra(Member m) {
        if (flags_ & kHasExtras) dropExtra(m);
    }
    void dropExtra(Member m);
    void clearText();
    static constexpr int flagShift(Member m) {
        switch (m) {
            case Box: return 0;
            case lBitmap: return 2;
            case drawDown: return 4;
            case lZoom: return 6;
            case lPrintable: return 8;
            default: return -1;
        }
    }

    // Bits of flags_ besides the five tri-states (2 bits each: 0 NIL, 1 .F., 2 .T.).
    static constexpr std::uint16_t kPartNumber = 1u << 10;  // Part is part_ with partDec_ decimals
    static constexpr int kKindShift = 11;                  // Data: 0 NIL, 1 text, 2 memo, 3 in extras
    static constexpr std::uint16_t kKindMask = 3u << kKindShift;
    static constexpr std::uint16_t kTextOnHeap = 1u << 13;  // text_ is a heap block of its own
    static constexpr std::uint16_t kHasExtras = 1u << 14;   // the side table has an entry for the cell

    unsigned dataKind() const { return (flags_ & kKindMask) >> kKindShift; }
    void setDataKind(unsigned k) { flags_ = std::uint16_t((flags_ & ~kKindMask) | (k << kKindShift)); }

    const char* text_ = nullptr;   // a stored text (see the text store), null for ""
    std::int32_t part_ = 0;
    SharedText font_ = 0;
    SharedText line_ = 0;
    std::uint16_t flags_ = 0;
    std::uint8_t partDec_ = 0;
    std::int8_t space_ = 0;            // small whole numbers; others in extras
    char align_ = 0;                   // one letter; 0 = NIL, 1 = ""
    char type_ = 0;                    // one letter; 0 = NIL
};

// The members of the output model's small classes (plain runtime objects).
struct HFERefreshData {
#define HFEREFRESHDATA_MEMBERS(X) X(bRefresh) X(Data)
    RT_MEMBER_SLOTS(HFEREFRESHDATA_MEMBERS);
};
struct DbFieldEditQRF {
#define DBFIELDEDITQRF_MEMBERS(X) X(Alias) X(RecNo) X(FieldName) X(Picture) X(type) X(bModifyed)
    RT_MEMBER_SLOTS(DBFIELDEDITQRF_MEMBERS);
    // The field link of v when it is a dbFieldEditQRF (or a subclass), else null.
    static rt::Object* of(const rt::Value& v);
};
struct ReportColumn {
#define REPORTCOLUMN_MEMBERS(X) X(DataLink) X(Font) X(Part) X(lRightAlign) X(bCondSumTotal)
    RT_MEMBER_SLOTS(REPORTCOLUMN_MEMBERS);
};
struct QRFSectionData {
#define QRFSECTIONDATA_MEMBERS(X) X(Name) X(Data)
    RT_MEMBER_SLOTS(QRFSECTIONDATA_MEMBERS);
    // The section data behind v when it is a QRFSectionData (or a subclass), else null.
    static rt::Object* of(const rt::Value& v);
};

rt::ClassDesc* HFERefreshDataClass();
rt::ClassDesc* dbFieldEditQRFClass();
rt::ClassDesc* ReportColumnClass();
rt::ClassDesc* QRFSectionDataClass();

// HFERefreshData():new(cExpr)
rt::Value newHFERefreshData(const rt::Value& cExpr);
// dbFieldEditQRF:Modify(cText): writes the text into the linked field of
// a dbFieldEditQRF object (or subclass: see DbFieldEditQRF::of). Refused:
// the record lock was refused (the access-denied message was shown), or
// another user deleted the record (that nothing was saved was shown);
// Rejected: the field cannot hold the value (the reason was shown). In
// both cases the field is as it was and the record is not left locked.
// Another user changed the field since the edit opened: TookStored, the user
// took the value stored now (in held); Kept, the user keeps editing.
enum class FieldWrite { Written, Refused, Rejected, TookStored, Kept };
// held, when given, receives the field's value as the table holds it after
// a write (a text cut to the field's width). opened, when given, is the
// field's value the edit started from, checked against what the table holds
// before the write (and set to that once the user was asked).
FieldWrite modifyField(rt::Object& fieldEdit, const rt::Value& text, rt::Value* held = nullptr,
                       rt::Value* opened = nullptr);
// The linked field's value as the file holds it now, the table's position
// kept; raises the runtime's error when the table or the field is gone.
rt::Value linkedStoredValue(rt::Object& fieldEdit);
// The width of the linked field when it is a character field; 0 for any
// other field and when the field's table is not open.
std::size_t linkedTextWidth(rt::Object& fieldEdit);
// dbFieldEditQRF():new(cAliasField, cPicture, cModifyed)
rt::Value newDbFieldEditQRF(const rt::Value& cAliasField, const rt::Value& cPicture, const rt::Value& cModifyed);

}  // namespace qrfeng
