// Output cells: every value a form outputs becomes one HFElement, formatted
// by its type under the form's settings; element commands either change the
// settings or ride on the cell to the renderer.


#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/formlang/textutil.h"
#include "engine/output/outputmodel.h"
#include "library/base/convert.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/memvar.h"
#include "runtime/core/path.h"
#include "runtime/core/registry.h"
#include "runtime/core/symbol.h"
#include "runtime/core/text.h"
#include "runtime/ui/bitmap.h"

namespace qrfeng {

using detail::ltrim;
using detail::startsWith;
using detail::trim;

namespace {

const std::string kEsc("\x1b");

rt::Value valOf(std::string_view s) { return rt::val(s); }

std::string textArg(const rt::Value& v, const char* what) {
    if (v.isNil()) return {};
    if (!v.isStr()) rt::argError(what, {v});
    return v.str();
}

// The run's own QRFSettings object behind oSet, or null (any other value).
rt::Object* ownSettings(const rt::Value& oSet) {
    static rt::ClassDesc* const own = QRFSettingsClass();
    rt::Object* o = oSet.obj();
    return o && o->cls() == own ? o : nullptr;
}

// A member of the settings; the run's own QRFSettings object is read in
// place, any other object by member name (the value kept in spare). A cell
// reads several: own, when given, is ownSettings(oSet) found once for them.
const rt::Value& settingOf(const rt::Value& oSet, Setting m, rt::Value& spare, rt::Object* own = nullptr) {
    if (!own) own = ownSettings(oSet);
    if (own) return settingRef(*own, m);
    spare = setting(oSet, m);
    return spare;
}

bool yes(const rt::Value& oSet, Setting m, rt::Object* own = nullptr) {
    rt::Value spare;
    const rt::Value& v = settingOf(oSet, m, spare, own);
    return v.isLog() && v.b();
}

double numberSetting(const rt::Value& oSet, Setting m) {
    if (oSet.isNil()) return 0;
    rt::Value spare;
    return settingOf(oSet, m, spare).n();
}

// Whether a number's text reads as zero: digits, all of them 0.
bool shownAsZero(std::string_view s) {
    bool digit = false;
    for (char c : s) {
        if (c >= '1' && c <= '9') return false;
        digit = digit || c == '0';
    }
    return digit;
}

QRF_GCC12_RESTRICT_OFF
std::string numberText(const rt::Value& v, const rt::Value& oSet, rt::Object* own) {
    if (oSet.isNil()) rt::argError("FRMBLOCK", {v, oSet});
    if (!yes(oSet, Setting::PrintEmptyDigit, own) && v.n() == 0) return {};
    rt::Value spare;
    const rt::Value& round = settingOf(oSet, Setting::Round, spare, own);
    std::string s;
    if (!(round.isNum() && round.n() == -100)) {
        const long long dec = round.asInt();
        // The text rounds to its decimals itself (to the same value).
        if (dec >= 0 && dec <= 15)
            s = rt::numToStr(v.n(), -1, int(dec));
        else
            s = rt::numDefault(rt::Value::num(rt::roundHalfUp(v.n(), int(dec)), dec < 0 ? 0 : int(dec)));
    } else {
        s = rt::numDefault(v);
    }
    // A negative value shown as zero (-0.004 at two decimals) is no debt:
    // it keeps the zero's text instead of "(0.00)".
    if (yes(oSet, Setting::lNVBrackets, own) && v.n() < 0 && !shownAsZero(s)) {
        std::string digits;
        for (char c : s)
            if (c != '-') digits.push_back(c);
        s = "(" + std::string(trim(digits)) + ")";
    }
    return s;
}
QRF_GCC12_RESTRICT_ON

// Removes every occurrence of what from s.
std::string without(std::string_view s, std::string_view what) { return detail::replaceAll(s, what, ""); }

std::string upperTrim(std::string_view s) { return detail::upper(trim(s)); }

// The pieces of a bitmap value "file;width,align;D;N" (missing ones empty).
std::string piece(std::string_view s, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) {
        const std::size_t p = s.find(';', start);
        if (p == std::string_view::npos) return {};
        start = p + 1;
    }
    const std::size_t e = s.find(';', start);
    return std::string(s.substr(start, e == std::string_view::npos ? std::string_view::npos : e - start));
}

}  // namespace

rt::Value FRMBLOCKPARM(const rt::Value& xValue, const rt::Value& nPart, const rt::Value& cFont,
                       const rt::Value& cFrame, const rt::Value& cAlign, const rt::Value& cPos) {
    return rt::makeArray({xValue, nPart, cFont.isNil() ? rt::Value("") : cFont,
                          cFrame.isNil() ? rt::Value("") : cFrame, cAlign.isNil() ? rt::Value("L") : cAlign, cPos});
}

namespace {

// ---- The cell's content ------------------------------------------------------------

// What an output item shows and carries, before the cell is built.
struct CellContent {
    std::string text;
    // A text value shown as it is, read in place instead of copied to text.
    const rt::Value* textValue = nullptr;
    std::string_view shown() const { return textValue ? textValue->sv() : std::string_view(text); }
    rt::Value width;
    // The alignment text: the argument read in place, or alignOwn.
    std::string_view align;
    std::string alignOwn;
    rt::Value cmd;
    rt::Value fieldEdit, refresh, position;
    bool bitmap = false;
    bool drawDown = false, zoom = false;
    // A saved report's text: shown as it stands, never a command, never dropped for "//".
    bool literal = false;
    // The run's own settings object (ownSettings), found once for the cell.
    rt::Object* ownSet = nullptr;
};

// An element command in the value: the settings commands change the
// settings and make no cell; the others ride on the cell to the renderer.
void parseCommand(CellContent& c, const rt::Value& value, const rt::Value& oSet) {
    const std::string_view s = value.sv();
    c.text = "//";
    c.cmd = value;
    const std::string_view code = s.substr(0, 3);
    if (code == "\x1bVP") {
        const rt::Value n = valOf(without(s, kEsc + "VP"));
        if (n.n() > 0.1 && n.n() < 10) setSetting(oSet, Setting::ViewPortLimit, n);
        c.cmd = {};
    } else if (code == "\x1bST") {
        setSetting(oSet, Setting::PrnTitle, rt::Value(without(s, kEsc + "ST")));
        c.cmd = {};
    } else if (code == "\x1b" "EF") {
        setSetting(oSet, Setting::ExportFormFile, rt::Value(without(s, kEsc + "EF")));
        c.cmd = {};
    } else if (code == "\x1bSP") {
        const double n = valOf(without(s, kEsc + "SP")).n();
        c.cmd = rt::Value(kEsc + "SP");
        c.position = rt::makeArray({rt::Value(0), rt::Value(n * 10 + numberSetting(oSet, Setting::TopBorder))});
    } else if (code == "\x1b" "BC") {
        c.text = std::string(s.size() > 3 ? s.substr(3) : std::string_view());
        c.cmd = rt::Value(kEsc + "BC");
    }
}

// A bitmap value "file;width,align;D;N": its size and flags, and the file,
// loaded once to prove it can be read. One that cannot be read becomes a
// text cell saying so.
void checkBitmap(CellContent& c, std::string_view spec) {
    const std::string sizeAlign = upperTrim(piece(spec, 2));
    if (!sizeAlign.empty()) {
        const std::size_t comma = sizeAlign.find(',');
        if (comma != std::string::npos) {
            c.width = valOf(sizeAlign.substr(0, comma));
            c.alignOwn = std::string(trim(std::string_view(sizeAlign).substr(comma + 1)));
        } else {
            c.alignOwn = sizeAlign;
        }
        c.align = c.alignOwn;
    }
    c.drawDown = startsWith(upperTrim(piece(spec, 3)), "D");
    c.zoom = !startsWith(upperTrim(piece(spec, 4)), "N");
    std::string file(trim(piece(spec, 1)));
    std::string besideForm;  // the second place looked in, when there is one
    // A name with a drive or from the root (as a saved report writes it) is a full path.
    if (file.find(':') == std::string::npos && !startsWith(file, "\\") && !startsWith(file, "/")) {
        const rt::Value folder = rt::callFunction("ResourcePath");
        const std::string named = file;
        file = (folder.isStr() ? folder.str() : std::string()) + named;
        // Not in the system folder: beside the form, as the form's tables are
        // found (the system folder may belong to another account).
        if (!runningFormFolder().empty() && runningFormFolder() + named != file) besideForm = runningFormFolder() + named;
        if (rt::fileExists(file)) {
            besideForm.clear();
        } else if (!besideForm.empty() && rt::fileExists(besideForm)) {
            file = besideForm;
            besideForm.clear();
        }
    }
    auto bmp = rt::ui::Bitmap::make();
    if (bmp->loadFile(rt::resolvePath(file))) {
        c.text = file;
    } else {
        // The row names every place looked in, whole: the picture's own
        // width would cut the text to a stub of the name.
        c.text = "Error loading " + file + (besideForm.empty() ? "" : ", " + besideForm);
        c.width = rt::Value::num(-1, 1);
        c.bitmap = false;
    }
}

// The text (or value) the item shows, by the value's type.
void formatValue(CellContent& c, const rt::Value& value, const rt::Value& oSet) {
    switch (value.type()) {
        case rt::Type::Number: c.text = numberText(value, oSet, c.ownSet); break;
        case rt::Type::Date: c.text = rt::dateToText(value.day()); break;
        case rt::Type::Object:
            if (rt::isDerivedFrom(value, "dbFieldEditQRF")) {
                // A field without a template shows its value as text from the start,
                // so drawing, editing and saving all see a text.
                const rt::Value data = rt::sendMessage(value, "Value", nullptr, nullptr, nullptr, 0);
                c.text = data.isStr() ? data.str() : voska::XTOC(data);
                c.fieldEdit = value;
            } else if (rt::isDerivedFrom(value, "HFERefreshData")) {
                c.text = voska::XTOC(value.obj()->at(HFERefreshData::M::Data));
                c.refresh = value.obj()->at(HFERefreshData::M::bRefresh);
            } else {
                c.text = "//";
            }
            break;
        case rt::Type::Char: {
            const std::string_view s = value.sv();
            if (c.literal)
                c.textValue = &value;
            else if (!s.empty() && s[0] == '\x1b')
                parseCommand(c, value, oSet);
            else if (c.bitmap)
                checkBitmap(c, s);
            else
                c.textValue = &value;
            break;
        }
        default: break;  // arrays, logicals, NIL and blocks show nothing
    }
}

// A "//" text without a command, and every item of width 0, make no cell
// (a bitmap always makes one).
bool yieldsNoCell(const CellContent& c) {
    if (c.bitmap) return false;
    if (c.literal) return c.width.isNum() && c.width.n() == 0;
    return (startsWith(ltrim(c.shown()), "//") && c.cmd.isNil()) || (c.width.isNum() && c.width.n() == 0);
}

// ---- The cell's font ----------------------------------------------------------------

CellCache* gRunCells = nullptr;  // the cache of the running line's cells, if any

struct CellFont {
    HFElement::SharedText shared = 0;   // a shared text
    std::string text;                   // or this text
    bool nil = true;                    // or no font
};

// A compound name as given, or a style word added to the form's font.
CellFont cellFont(const rt::Value& fontArg) {
    CellFont f;
    CellCache* cache = gRunCells;
    if (fontArg.isStr() && fontArg.sv().find('.') != std::string_view::npos) {
        f.nil = false;
        // A saved report names the whole font on every cell: the run keeps the last one.
        if (cache && cache->lastNamedFont && fontArg.sv() == cache->lastNamedArg) {
            f.shared = cache->lastNamedFont;
            return f;
        }
        f.text = std::string(trim(fontArg.sv()));
        if (cache && (f.shared = HFElement::interned(f.text))) {
            cache->lastNamedArg = fontArg.str();
            cache->lastNamedFont = f.shared;
        }
        return f;
    }
    if (!fontArg.isNil() && !fontArg.isStr()) rt::argError("FRMBLOCK", {fontArg});
    rt::Symbol* voskFont = cache ? cache->voskFont : rt::intern("__VoskFont");
    const rt::VarCell* var = voskFont->visible();
    if (!var) return f;
    const rt::Value& base = var->value;
    if (!base.isStr()) rt::argError("FRMBLOCK", {base});
    f.nil = false;
    // Every cell of a form asks for the same few fonts: the run keeps the
    // last one with the two texts it was made of.
    if (cache && cache->lastFont && base.sv() == cache->lastBase && fontArg.sv() == cache->lastArg) {
        f.shared = cache->lastFont;
        return f;
    }
    f.text = detail::rtrim(base.str() + " " + std::string(fontArg.sv()));
    f.shared = HFElement::interned(f.text);
    if (f.shared && cache) {
        cache->lastBase = base.str();
        cache->lastArg = std::string(fontArg.sv());
        cache->lastFont = f.shared;
    }
    return f;
}

// ---- Building the cell --------------------------------------------------------------

// "x,y" in drawing units with the form's borders; a text without the
// second number places nothing.
rt::Value positionOf(const std::string& p, const rt::Value& oSet) {
    const std::size_t comma = p.find(',');
    if (comma == std::string::npos) return {};
    const std::size_t comma2 = p.find(',', comma + 1);
    double x = valOf(std::string_view(p).substr(0, comma)).n() * 10;
    const std::string_view second =
        std::string_view(p).substr(comma + 1, comma2 == std::string::npos ? std::string::npos : comma2 - comma - 1);
    double y = (valOf(second).n() + 13) * 10;
    if (!oSet.isNil()) {
        x += numberSetting(oSet, Setting::LeftBorder);
        y += numberSetting(oSet, Setting::TopBorder);
    }
    return rt::makeArray({rt::Value(x), rt::Value(y)});
}

// The shared upper-case text of a frame argument (its leading blanks
// dropped); the run's cache keeps the last one.
HFElement::SharedText frameText(const rt::Value& frameArg, std::string& frame) {
    CellCache* cache = gRunCells;
    const bool isText = frameArg.isStr();
    if (cache && cache->lastFrame && isText && frameArg.sv() == cache->lastFrameArg) {
        frame.clear();
        return cache->lastFrame;
    }
    frame = detail::upper(ltrim(textArg(frameArg, "FRMBLOCK")));
    const HFElement::SharedText shared = HFElement::interned(frame);
    if (cache && shared && isText) {
        cache->lastFrameArg = frameArg.str();
        cache->lastFrame = shared;
    }
    return shared;
}

rt::Value buildCell(CellContent& c, const CellFont& font, const rt::Value& frameArg, const rt::Value& pos,
                    const rt::Value& oSet) {
    std::string frameOwn;  // the frame text when it is not shared
    const HFElement::SharedText frame = frameText(frameArg, frameOwn);
    const std::string_view frameView = frame ? HFElement::sharedView(frame) : std::string_view(frameOwn);
    const std::string_view alignText = ltrim(c.align);

    rt::Ref<HFElement> cell = HFElement::blank();
    if (font.shared)
        cell->setInterned(HFElement::Font, font.shared);
    else if (!font.nil)
        cell->setInterned(HFElement::Font, std::string_view(font.text));
    cell->setText(c.shown());
    if (c.width.isNum())
        cell->setPartNumber(c.width);
    else
        cell->setPartNumber(rt::Value(10));
    cell->setAlignLetter(alignText.empty() ? 0 : char(std::toupper((unsigned char)alignText[0])));
    cell->setFlag(HFElement::Box, !frameView.empty() && frameView[0] == 'F');
    if (frame)
        cell->setInterned(HFElement::Line, frame);
    else
        cell->setInterned(HFElement::Line, frameView);
    if (!c.cmd.isNil()) cell->set(HFElement::Cmd, c.cmd);
    cell->setFlag(HFElement::lBitmap, c.bitmap);
    if (!c.fieldEdit.isNil()) cell->set(HFElement::dbFieldEdit, c.fieldEdit);
    if (!c.refresh.isNil()) cell->set(HFElement::bRefresh, c.refresh);
    if (c.bitmap) {
        cell->setFlag(HFElement::drawDown, c.drawDown);
        cell->setFlag(HFElement::lZoom, c.zoom);
    }
    if (!pos.isNil()) {
        if (!pos.isStr()) rt::argError("FRMBLOCK", {pos});
        if (rt::Value p = positionOf(pos.str(), oSet); !p.isNil()) c.position = std::move(p);
        cell->set(HFElement::cpos, pos);
    }
    if (!c.position.isNil()) cell->set(HFElement::position, c.position);
    if (pos.isNil() && !oSet.isNil()) {
        rt::Value spare;
        const rt::Value& pr = settingOf(oSet, Setting::lPrintable, spare, c.ownSet);
        cell->setFlag(HFElement::lPrintable, !pr.isLog() || pr.b());
    }
    return rt::Value(rt::Ref<rt::Object>(cell.get()));
}

}  // namespace

CellCacheScope::CellCacheScope(CellCache& c) : prev_(gRunCells) { gRunCells = &c; }
CellCacheScope::~CellCacheScope() { gRunCells = prev_; }

namespace {

// FRMBLOCK over the six values of FRMBLOCKPARM, however they are held.
template <class At>
rt::Value cellOf(At at, const rt::Value& oSet, const rt::Value& cCmd, bool lBitmap, bool lSkip,
                 bool literal = false) {
    CellContent c;
    c.literal = literal;
    c.ownSet = ownSettings(oSet);
    c.width = at(1);
    if (c.width.isNil())
        c.width = (!oSet.isNil() && yes(oSet, Setting::AutoWidth, c.ownSet)) ? rt::Value::num(-1, 1) : rt::Value(100);
    c.cmd = cCmd;
    const rt::Value& align = at(4);
    if (!align.isNil() && !align.isStr()) rt::argError("FRMBLOCK", {align});
    c.align = align.sv();
    c.bitmap = lBitmap;
    formatValue(c, at(0), oSet);
    if (lSkip && yieldsNoCell(c)) return rt::Value("//");
    const CellFont font = cellFont(at(2));
    return buildCell(c, font, at(3), at(5), oSet);
}

}  // namespace

rt::Value FRMBLOCK(const rt::Value& aParm, const rt::Value& oSet, const rt::Value& cCmd, bool lBitmap, bool lSkip) {
    rt::Array* parm = aParm.arr();
    if (!parm) rt::argError("FRMBLOCK", {aParm});
    auto at = [&](std::size_t i) -> const rt::Value& {
        return i < parm->size() ? (*parm)[i] : rt::Args::nilValue();
    };
    return cellOf(at, oSet, cCmd, lBitmap, lSkip);
}

rt::Value frmBlockOf(const rt::Args& parm, const rt::Value& oSet, bool lBitmap, bool literalText) {
    // The defaults FRMBLOCKPARM gives.
    static const rt::Value* const empty = new rt::Value("");
    static const rt::Value* const left = new rt::Value("L");
    static const rt::Value* const nil = new rt::Value();
    const std::size_t given = std::size_t(parm.count());
    auto at = [&](std::size_t i) -> const rt::Value& {
        const rt::Value& v = i < given ? parm[int(i)] : *nil;
        if (v.isNil()) {
            if (i == 2 || i == 3) return *empty;
            if (i == 4) return *left;
        }
        return v;
    };
    return cellOf(at, oSet, rt::Args::nilValue(), lBitmap, true, literalText && !lBitmap);
}

RT_FUNCTION(FRMBLOCKPARM) { return FRMBLOCKPARM(args[0], args[1], args[2], args[3], args[4], args[5]); }

RT_FUNCTION(FRMBLOCK) {
    return FRMBLOCK(args[0], args[1], args[2], args.log(3, false), args[4].isNil() ? true : args.log(4, true));
}

}  // namespace qrfeng
