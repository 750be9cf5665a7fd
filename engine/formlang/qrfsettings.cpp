// QRFSettings: a form's settings, read from its sections "Control" and
// "Repeat" when a form is run or listed.

#include <array>

#include "engine/formlang/formlang.h"
#include "engine/formlang/textutil.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/settingstext.h"
#include "runtime/core/text.h"

namespace qrfeng {

namespace {

constexpr int kSettingCount = int(Setting::Count);

constexpr std::array<const char*, kSettingCount> kMemberNames{
    "FormName",      "Font",          "ViewPortLimit", "PrintEmptyDigit", "TableAlign", "DoublePrn",
    "Round",         "PrnTitle",      "AutoWidth",     "VertDelimiter",   "HorzDelimiter", "LeftBorder",
    "TopBorder",     "Show",          "FormWhile",     "FormCond",        "FormStep",   "FormEval",
    "FormSplit",     "ExportFormFile", "lPrintable",   "lNVBrackets"};

std::array<int, kSettingCount> gSlots{};

// The header of a saved report while its settings are made from it, else null.
const std::string_view* gHeader = nullptr;

// A key of a section of the header as the settings reader finds it: the
// rest of the line after "key=" on a line of the section, names compared
// without regard to case.
rt::Value headerEntry(std::string_view header, std::string_view section, std::string_view key, const rt::Value& def) {
    const rt::ini::Section s = rt::ini::findSection(header, section);
    rt::Value found = def;
    if (!s.found) return found;
    rt::ini::forEachBodyLine(header, s, [&](const rt::ini::Line& line) {
        std::string_view k, v;
        if (!rt::ini::entryOf(line.text, k, v) || !rt::iequals(k, key)) return true;
        found = rt::Value(v);
        return false;
    });
    return found;
}

rt::Value readEntry(const std::string& cFile, const char* key, const char* section, const rt::Value& def) {
    if (gHeader) return headerEntry(*gHeader, section, key, def);
    return voska::READINIENTRY(rt::Value(key), rt::Value(section), rt::Value(cFile), def);
}

std::string asText(const rt::Value& v) { return v.isStr() ? v.str() : std::string(); }

// VAL and INT of the runtime, so the numbers carry the runtime's decimals.
rt::Value valOf(const rt::Value& text) {
    if (!text.isStr()) rt::argError("VAL", {text});
    return rt::val(text.sv());
}
rt::Value intOf(const rt::Value& text) { return rt::intPart(valOf(text).n()); }

// A settings variable named bare, as a form expression would name it, so
// that a missing one raises the runtime's own error.
rt::Value settingsVariable(const char* name) { return rt::evalText(name); }

// The print font size as text without blanks.
std::string sizeText(const rt::Value& v) {
    std::string s = v.isNum() ? rt::numDefault(v) : asText(v);
    std::string r;
    for (char c : s)
        if (c != ' ') r.push_back(c);
    return r;
}

std::string fontNameVar() {
    rt::Value v = settingsVariable("StdBrwsFntName");
    if (!v.isStr()) rt::argError("StdBrwsFntName", {v});
    return v.str();
}

void init(rt::Object& self, rt::Args& args) {
    const rt::Value& fileArg = args[0];
    if (!fileArg.isStr()) args.argError("file name");
    const std::string cFile = fileArg.str();
    const bool lNameOnly = args.log(1, false);
    auto set = [&](Setting m, rt::Value v) { settingRef(self, m) = std::move(v); };

    // Titles per language, separated by ";"; with the first left out the file
    // name stands for every language (a blank one drops no other title).
    const rt::Value formName = readEntry(cFile, "FormName", "Control", rt::Value(""));
    if (!formName.isStr()) rt::argError("STOA", {formName, rt::Value(";")});
    rt::Value titles = voska::textArray(voska::STOA(formName.sv(), ";"));
    rt::Array* list = titles.arr();
    if (!list || list->size() == 0 || asText((*list)[0]).empty()) {
        titles = rt::makeArray({rt::Value(cFile), rt::Value(cFile)});
        list = titles.arr();
    }

    if (!lNameOnly) {
        const std::string defFont = sizeText(settingsVariable("StdPrnFntSize")) + "." + fontNameVar();
        rt::Value font = readEntry(cFile, "Font", "Control", rt::Value(defFont));
        set(Setting::Font, font);
        set(Setting::ViewPortLimit, valOf(readEntry(cFile, "ViewPortLimit", "Control", rt::Value("1.0"))));
        auto yes = [&](Setting m, const char* key, const char* def) {
            set(m, rt::Value(formYesNo(asText(readEntry(cFile, key, "Control", rt::Value(def))))));
        };
        yes(Setting::TableAlign, "TableAlign", "No");
        yes(Setting::PrintEmptyDigit, "PrintEmptyDigit", "No");
        yes(Setting::DoublePrn, "DoublePrn", "No");
        yes(Setting::AutoWidth, "AutoWidth", "No");
        yes(Setting::VertDelimiter, "VertDelimiter", "Y");
        yes(Setting::HorzDelimiter, "HorzDelimiter", "Y");
        set(Setting::Round, intOf(readEntry(cFile, "Round", "Control", rt::Value("-100"))));
        yes(Setting::Show, "Show", "Y");
        yes(Setting::lNVBrackets, "NVBrackets", "N");
        set(Setting::FormWhile, readEntry(cFile, "While", "Repeat", rt::Value(".T.")));
        set(Setting::FormCond, readEntry(cFile, "Condition", "Repeat", rt::Value(".T.")));
        set(Setting::FormEval, readEntry(cFile, "Execute", "Repeat", rt::Value(".T.")));
        set(Setting::FormStep, readEntry(cFile, "Step", "Repeat", rt::Value()));
        set(Setting::FormSplit,
            rt::Value(formYesNo(asText(readEntry(cFile, "Split", "Repeat", rt::Value("Yes"))))));
        set(Setting::ExportFormFile, rt::Value(""));
        set(Setting::LeftBorder, intOf(readEntry(cFile, "LeftBorder", "Control", rt::Value("0"))));
        set(Setting::TopBorder, intOf(readEntry(cFile, "TopBorder", "Control", rt::Value("0"))));

        // A bare size gets the browse font's name; a bare name (or nothing)
        // falls back to the default font.
        std::string f = asText(font);
        if (f.find('.') == std::string::npos) {
            rt::Value n = valOf(rt::Value(f));
            if (n.n() != 0)
                set(Setting::Font, rt::Value(std::string(detail::trim(f)) + "." + fontNameVar()));
            else
                set(Setting::Font, rt::Value(defFont));
        }
    }

    rt::Value lang = settingsVariable("StdLang");
    if (!lang.isNum()) rt::argError("StdLang", {lang});
    const long long n = lang.asInt();
    // A language whose title is left empty or blank (FormName=Sales;) gets
    // the first title, as a language beyond the list does, and the file name
    // when that is blank too: an empty title left the viewer window and the
    // menu item without a name.
    auto named = [](const rt::Value& t) { return !detail::trim(asText(t)).empty(); };
    const rt::Value& first = named((*list)[0]) ? (*list)[0] : fileArg;
    if (n > (long long)list->size()) {
        set(Setting::FormName, first);
    } else if (n >= 1) {
        const rt::Value& own = (*list)[std::size_t(n - 1)];
        set(Setting::FormName, named(own) ? own : first);
    } else {
        rt::raiseBound("QRFSettings:init", {lang}, "Bound error: StdLang must be a positive language number");
    }
    set(Setting::lPrintable, rt::Value(true));
}

}  // namespace

bool formYesNo(std::string_view text) { return !text.empty() && (text[0] == 'Y' || text[0] == 'y'); }

rt::ClassDesc* QRFSettingsClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("QRFSettings");
        for (int i = 0; i < kSettingCount; ++i) gSlots[std::size_t(i)] = c->addMember(kMemberNames[std::size_t(i)]);
        c->addMethod("init", [](rt::Object& self, rt::Args& args) -> rt::Value {
            init(self, args);
            return self.self();
        });
        c->addMethod("destroy", [](rt::Object&, rt::Args&) -> rt::Value { return {}; });
        return c;
    }();
    return cls;
}

rt::Value newQRFSettings(std::string_view cFile, bool lNameOnly) {
    return rt::newObject(QRFSettingsClass(), {rt::Value(cFile), rt::Value(lNameOnly)});
}

rt::Value newQRFSettingsOfHeader(std::string_view cFile, std::string_view header) {
    struct Scope {
        explicit Scope(const std::string_view* h) : prev(gHeader) { gHeader = h; }
        ~Scope() { gHeader = prev; }
        const std::string_view* prev;
    } scope(&header);
    return newQRFSettings(cFile);
}

rt::Value& settingRef(rt::Object& oSet, Setting m) {
    QRFSettingsClass();
    auto slot = std::size_t(gSlots[std::size_t(m)]);
    if (oSet.ivars.size() <= slot) oSet.ivars.resize(slot + 1);
    return oSet.ivars[slot];
}

rt::Value setting(const rt::Value& oSet, Setting m) {
    rt::Object* o = oSet.obj();
    if (!o || !o->cls()->isDerivedFrom("QRFSettings")) return rt::getMember(oSet, kMemberNames[std::size_t(m)]);
    return settingRef(*o, m);
}

void setSetting(const rt::Value& oSet, Setting m, const rt::Value& v) {
    rt::Object* o = oSet.obj();
    if (!o || !o->cls()->isDerivedFrom("QRFSettings")) return rt::setMember(oSet, kMemberNames[std::size_t(m)], v);
    settingRef(*o, m) = v;
}

namespace {
// The class exists from load on, so QRFSettings() answers it at once.
[[maybe_unused]] const bool kDefined = (QRFSettingsClass(), true);
}  // namespace

}  // namespace qrfeng
