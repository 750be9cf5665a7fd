#include "runtime/common/common.h"

#include <cstdio>
#include <locale>

#include "runtime/core/block.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/font.h"
#include "runtime/ui/part.h"

namespace common {

namespace {

std::string g_decimal;
std::function<void(rt::ui::Dialog*)> g_observer;

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// A face from a settings variable, or "Arial" when it is missing or empty.
std::string faceFrom(const char* var) {
    rt::Value v;
    if (rt::memvarGet(var, v) && v.isStr()) {
        std::string f = trim(v.str());
        if (!f.empty()) return f;
    }
    return "Arial";
}

void definePublic(const char* name, const rt::Value& v) {
    rt::publicCreate(name);
    rt::memvarSet(name, v);
}

template <class T>
rt::Ref<T> makePart(const rt::Value& parent, rt::ui::Point pos, rt::ui::Size size) {
    auto o = T::classDesc()->instantiate();
    auto* p = static_cast<T*>(o.get());
    p->setup(parent, pos, size);
    return rt::Ref<T>(p);
}

}  // namespace

QRF_GCC12_RESTRICT_OFF
bool SETSYSTEMLOCALE() {
    // The environment's locale, read without making it the process's own:
    // the runtime formats numbers with "." whatever the locale says.
    try {
        std::locale loc("");
        g_decimal = std::string(1, std::use_facet<std::numpunct<char>>(loc).decimal_point());
    } catch (const std::exception&) {
        g_decimal = ".";
    }
    return true;
}
QRF_GCC12_RESTRICT_ON

std::string SysNlsDecimal() {
    if (g_decimal.empty()) SETSYSTEMLOCALE();
    return g_decimal;
}

bool DEFINEDLGFONT() {
    // The library's texts are stored in the code page of their language
    // (Russian 1251, Latvian 1257): the dialog face names it, so every
    // window, box and printed header reads them right; the toolkit's own
    // texts (Yes, No, Cancel, its dialogs) follow the same language.
    std::string face = faceFrom("DialogFntName");
    rt::Value lang;
    int language = rt::memvarGet("StdLang", lang) && lang.isNum() ? int(lang.asInt()) : 0;
    int charset = rt::ui::FontSpec::parse(face).charset;
    if (charset == 0 && language == 1) face += " Cyr";
    else if (charset == 0 && language == 2) face += " Baltic";
    definePublic("StdDlgFntName", rt::Value(face));
    if (language == 1 || language == 2) {
        rt::ui::setToolkitLanguage(language == 1 ? "ru" : "lv");
        // Text in a font that names no character set (a browse's "Arial", a
        // report's "9.Arial") is read in the code page of the language, as
        // a system set up for that language reads it: Russian titles and
        // typed Russian letters are 1251 text.
        rt::ui::setDefaultCodePage(language == 1 ? 1251 : 1257);
    }
    return true;
}

bool DEFINESYSFONT() {
    definePublic("StdBrwsFntName", rt::Value(faceFrom("BaseFntName")));
    if (!rt::memvarExists("StdDlgFntName")) DEFINEDLGFONT();
    return true;
}

void setLanguageDialogObserver(std::function<void(rt::ui::Dialog*)> observer) { g_observer = std::move(observer); }

namespace {
LanguageAnswer& languageAnswer() {
    static LanguageAnswer f;
    return f;
}
}  // namespace

LanguageAnswer setLanguageAnswer(LanguageAnswer answer) {
    LanguageAnswer prev = std::move(languageAnswer());
    languageAnswer() = std::move(answer);
    return prev;
}

int SELECTLANGUAGEDIALOG(int preset) {
    using namespace rt::ui;
    if (languageAnswer()) return languageAnswer()(preset);
    initApplication();
    const Size dlgSize{260, 170};
    rt::Value desk = appDesktop();
    Size ds = partOf(desk)->currentSize();
    auto dlg = makePart<Dialog>(desk, {(ds.w - dlgSize.w) / 2, (ds.h - dlgSize.h) / 2 + 12}, dlgSize);
    dlg->at(Dialog::M::title) = rt::Value("Language");
    dlg->at(Dialog::M::minButton) = rt::Value(false);
    dlg->at(Dialog::M::maxButton) = rt::Value(false);
    dlg->at(Dialog::M::minSize) = rt::makeArray({rt::Value(dlgSize.w), rt::Value(dlgSize.h)});
    dlg->at(Dialog::M::maxSize) = rt::makeArray({rt::Value(dlgSize.w), rt::Value(dlgSize.h)});
    dlg->at(Part::M::visible) = rt::Value(false);
    dlg->createNow();
    rt::Value da = dlg->drawingAreaValue();
    int result = -1;

    // Each language's name in its own code page: the font suffix tells which.
    auto ru = makePart<RadioButton>(da, {24, 96}, {200, 24});
    ru->at(RadioButton::M::caption) = rt::Value("\xD0\xF3\xF1\xF1\xEA\xE8\xE9");  // "Russian" in 1251
    ru->setFontCompoundName("9.Arial Cyr");
    ru->at(RadioButton::M::selection) = rt::Value(preset == 1);
    ru->createNow();
    auto lv = makePart<RadioButton>(da, {24, 66}, {200, 24});
    lv->at(RadioButton::M::caption) = rt::Value("Latvie\xF0u");  // "Latvian" in 1257
    lv->setFontCompoundName("9.Arial Baltic");
    lv->at(RadioButton::M::selection) = rt::Value(preset != 1);
    lv->createNow();

    auto ok = makePart<PushButton>(da, {24, 16}, {96, 26});
    ok->at(PushButton::M::caption) = rt::Value("OK");
    ok->at(PushButton::M::preSelect) = rt::Value(true);
    auto cancel = makePart<PushButton>(da, {136, 16}, {96, 26});
    cancel->at(PushButton::M::caption) = rt::Value("Cancel");
    ok->at(PushButton::M::activate) = rt::makeBlock([&](rt::Args&) {
        result = ru->value().b() ? 1 : 2;
        return rt::Value();
    });
    cancel->at(PushButton::M::activate) = rt::makeBlock([&](rt::Args&) {
        result = 0;
        return rt::Value();
    });
    dlg->at(Part::M::close) = rt::makeBlock([&](rt::Args&) {
        result = 0;
        return rt::Value();
    });
    ok->createNow();
    cancel->createNow();
    // Enter confirms and Esc cancels wherever the focus is. A key reaches
    // only the handler of the part with the focus: a language picked with
    // the mouse, the drawing area after a click on the background, a button.
    // Enter on Cancel presses Cancel.
    auto keys = rt::makeBlock([&](rt::Args& a) {
        bool onCancel = partOf(a[2]) == cancel.get();
        if (a[0].asInt() == rt::ui::key::Esc || (a[0].asInt() == rt::ui::key::Enter && onCancel)) result = 0;
        else if (a[0].asInt() == rt::ui::key::Enter) result = ru->value().b() ? 1 : 2;
        return rt::Value();
    });
    Part* inside[] = {dlg.get(), dlg->drawingArea(), ru.get(), lv.get(), ok.get(), cancel.get()};
    for (Part* p : inside) p->at(Part::M::keyboard) = keys;

    rt::Value prevFocus = appFocus();
    dlg->show();
    dlg->setModalState(kAppModal);
    ok->setInputFocus();
    if (g_observer) g_observer(dlg.get());
    // Nobody can answer on the offscreen platform: after a while that counts as Cancel.
    if (!runEventLoop([&] { return result >= 0; }, unattendedTimeoutMs())) {
        std::fprintf(stderr, "common: language dialog not answered, cancelled\n");
        result = 0;
    }
    dlg->setModalState(kModeless);
    // Enter on the OK button also queued its activation: an event served
    // after this returns must find no block that reaches into this frame.
    ok->at(PushButton::M::activate) = rt::Value();
    cancel->at(PushButton::M::activate) = rt::Value();
    dlg->at(Part::M::close) = rt::Value();
    for (Part* p : inside) p->at(Part::M::keyboard) = rt::Value();
    dlg->destroy();
    setAppFocus(prevFocus);
    return result;
}

namespace {

rt::FunctionRegistrar regLocale("SETSYSTEMLOCALE", [](rt::Args&) { return rt::Value(SETSYSTEMLOCALE()); });
rt::FunctionRegistrar regSysFont("DEFINESYSFONT", [](rt::Args&) { return rt::Value(DEFINESYSFONT()); });
rt::FunctionRegistrar regDlgFont("DEFINEDLGFONT", [](rt::Args&) { return rt::Value(DEFINEDLGFONT()); });
rt::FunctionRegistrar regDecimal("SysNlsDecimal", [](rt::Args&) { return rt::Value(SysNlsDecimal()); });
rt::FunctionRegistrar regLang("SELECTLANGUAGEDIALOG", [](rt::Args& a) {
    int preset = a[0].isNum() ? int(a[0].asInt()) : 2;
    int r = SELECTLANGUAGEDIALOG(preset);
    a.set(0, rt::Value(r));
    return rt::Value(r);
});

}  // namespace

}  // namespace common
