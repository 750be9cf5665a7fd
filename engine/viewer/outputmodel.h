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
#include <string>
#include <string_view>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace qrfeng {

// One cell. A report holds hundreds of thousands of them, so the members
// that nearly every cell carries are typed fields (the text, shared font and
// frame texts, the width, one-letter alignment and type, tri-state flags)
// and the rare ones (command, position, editable field, refresh block, ...)
// live in a side record made on first use. From the expression language the
// members read and write as ordinary members.
class HFElement final : public rt::Object {
public:
    enum Member : std::uint8_t {
        Data, Font, oFont, Part, Line, Box, Align, Cmd, position, cpos, space, bRefresh,
        lBitmap, drawDown, lZoom, lPrintable, type, dbFieldEdit, MemberCount
    };

    explicit HFElement(rt::ClassDesc* cls);
    ~HFElement() override;

    // Cells come from slabs of their own: a report makes them by the hundred
    // thousand, and the general heap would add its header and its search to
    // every one.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);
    // Memory held by the cell slabs (they are kept for reuse).
    static std::size_t poolBytes();

    static rt::ClassDesc* classDesc();
    // A cell as HFElement():new(xData, cFont) makes it, without the message send.
    static rt::Ref<HFElement> make(const rt::Value& data, const rt::Value& font);
    // The cell behind a value, or null.
    static HFElement* of(const rt::Value& v);

    rt::Value get(Member m) const;
    void set(Member m, const rt::Value& v);

    // Fast paths for the cell builder.
    void setText(std::string s);
    const std::string* text() const;  // null when Data is not a text
    void setPartNumber(const rt::Value& n);
    void setAlignLetter(char c);      // 0: empty text
    void setFlag(Member m, bool b);   // Box, lBitmap, drawDown, lZoom, lPrintable
    void setInterned(Member m, std::string_view s);  // Font or Line
    // The shared copy of a font or frame text (null when too many distinct
    // texts are in use), for builders that keep it between cells.
    static const rt::Value* interned(std::string_view s);
    void setInterned(Member m, const rt::Value* shared);

private:
    struct Extras {
        std::uint32_t mask = 0;  // members whose value lives in v
        std::array<rt::Value, MemberCount> v;
    };
    bool inExtras(Member m) const { return extras_ && (extras_->mask & (1u << m)); }
    Extras& extras();
    void clearExtra(Member m);
    int flagShift(Member m) const;

    std::string text_;                  // Data when it is a text
    const rt::Value* font_ = nullptr;   // interned text, null = NIL
    const rt::Value* line_ = nullptr;   // interned text, null = NIL
    double part_ = 0;                   // Part when it is a number
    std::unique_ptr<Extras> extras_;
    std::int16_t partDec_ = 0;
    std::int8_t space_ = 0;             // small whole numbers; others in extras
    char align_ = 0;                    // one letter; 0 = NIL, 1 = ""
    char type_ = 0;                     // one letter; 0 = NIL
    std::uint8_t dataKind_ = 0;         // 0 NIL, 1 text, 2 memo, 3 extras
    std::uint16_t flags_ = 0;           // 2 bits each: 0 NIL, 1 .F., 2 .T.; bit 15: Part is a number
};

rt::ClassDesc* HFERefreshDataClass();
rt::ClassDesc* dbFieldEditQRFClass();
rt::ClassDesc* ReportColumnClass();
rt::ClassDesc* QRFSectionDataClass();

// HFERefreshData():new(cExpr)
rt::Value newHFERefreshData(const rt::Value& cExpr);
// dbFieldEditQRF:Modify(cText): writes the text into the linked field of
// a dbFieldEditQRF object; false when the record lock was refused (the
// access-denied message was shown and nothing changed).
bool modifyField(rt::Object& fieldEdit, const rt::Value& text);
// dbFieldEditQRF():new(cAliasField, cPicture, cModifyed)
rt::Value newDbFieldEditQRF(const rt::Value& cAliasField, const rt::Value& cPicture, const rt::Value& cModifyed);

}  // namespace qrfeng
