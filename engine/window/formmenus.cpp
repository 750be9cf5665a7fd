// Form menus for host programs.

#include "engine/window/formmenus.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/formlang/formlang.h"
#include "engine/window/entry.h"
#include "library/base/tokens.h"
#include "runtime/core/block.h"
#include "runtime/core/files.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/ui/app.h"
#include "runtime/ui/menu.h"

namespace qrfeng {

namespace {

rt::Value& menuCaller() {
    static rt::Value obj;
    return obj;
}

bool blank(const rt::Value& v) { return !v.isStr() || rt::trimBoth(v.sv()).empty(); }

// The host's path of a form; "" when it has none.
std::string formFilePath(const std::string& name) {
    rt::Value path = rt::callFunction("FormFilePath", {rt::Value(name)});
    return path.isStr() ? path.str() : std::string();
}

// One listed form whose file exists.
struct Form {
    rt::Value title;     // FormName in the user's language
    std::string path;    // as FormFilePath gave it
    std::string listed;  // the name as the list holds it (untrimmed)
};

std::vector<Form> loadForms(const std::vector<std::string>& names) {
    std::vector<Form> out;
    for (const std::string& listed : names) {
        std::string name(rt::trimBoth(listed));
        if (name.find('.') == std::string::npos) name += ".FRM";
        std::string path = formFilePath(name);
        if (path.empty() || !rt::fileExists(path)) continue;
        // Only the title is read (name-only settings).
        rt::Value oSet = newQRFSettings(path, true);
        out.push_back({setting(oSet, Setting::FormName), path, listed});
    }
    return out;
}

// A pop-up menu owned by oOwner with one item per caption and action,
// shown on oParent at aPos (default {0, 0}).
void popUp(const rt::Value& oOwner, const rt::Value& oParent, const rt::Value& aPos,
           const std::vector<std::pair<rt::Value, rt::Value>>& items) {
    rt::Ref<rt::Object> o = rt::ui::Menu::classDesc()->instantiate();
    auto* menu = static_cast<rt::ui::Menu*>(o.get());
    menu->setup(rt::ui::appDesktop(), {0, 0}, {0, 0});
    if (oOwner.isObject()) menu->setOwnerValue(oOwner);
    menu->createNow();
    for (const auto& [caption, action] : items) menu->addItem(rt::makeArray({caption, action}));
    rt::ui::Point at{0, 0};
    if (rt::Array* p = aPos.arr(); p && p->size() >= 2) at = {int((*p)[0].asInt()), int((*p)[1].asInt())};
    menu->popup(rt::ui::partOf(oParent), at);
}

}  // namespace

rt::Value PRNMONITORSTATOBJ() { return menuCaller(); }

rt::Value PRNMONITORSTATOBJ(const rt::Value& oObj) {
    if (!oObj.isNil()) menuCaller() = oObj;
    return menuCaller();
}

rt::Value LOADFORMS(const rt::Value& aNames) {
    std::vector<std::string> names;
    if (rt::Array* a = aNames.arr())
        for (const rt::Value& n : a->items) names.push_back(n.isStr() ? n.str() : std::string());
    rt::Value list = rt::makeArray();
    for (const Form& f : loadForms(names)) list.arr()->push(rt::makeArray({f.title, rt::Value(f.path)}));
    return list;
}

void FORMVIEWMONITOR(const rt::Value& cForms, const rt::Value& refObj, const rt::Value& oParent, const rt::Value& aPos,
                     const rt::Value& lMsgBack, const rt::Value& oOwner) {
    if (blank(cForms)) return;
    const std::string forms = cForms.str();
    if (forms.find(';') == std::string::npos) {
        const std::string path = formFilePath(forms);
        // A form the host has no file for is said with its name: the choice
        // did nothing without a word.
        if (path.empty()) formRunnable(path, forms);
        else VIEWPRINTFORM(rt::Value(path), refObj, lMsgBack);
        return;
    }
    std::vector<Form> loaded = loadForms(voska::STOA(forms, ";"));
    PRNMONITORSTATOBJ(refObj);
    std::vector<std::pair<rt::Value, rt::Value>> items;
    for (const Form& f : loaded) {
        rt::Value path(f.path);
        // The item holds the path as a value: no file name becomes code.
        items.emplace_back(f.title, rt::makeBlock([path](rt::Args&) {
                               VIEWPRINTFORM(path, PRNMONITORSTATOBJ());
                               return rt::Value();
                           }));
    }
    if (!items.empty()) popUp(oOwner.isNil() ? refObj : oOwner, oParent, aPos, items);
}

void FORMEDITMONITOR(const rt::Value& cForms, const rt::Value& oOwner, const rt::Value& oParent, const rt::Value& aPos) {
    if (blank(cForms)) return;
    const std::string forms = cForms.str();
    if (forms.find(';') == std::string::npos) {
        rt::callFunction("StartEditor", {cForms});
        return;
    }
    std::vector<Form> loaded = loadForms(voska::STOA(forms, ";"));
    PRNMONITORSTATOBJ(oOwner);
    std::vector<std::pair<rt::Value, rt::Value>> items;
    for (const Form& f : loaded) {
        std::string caption = std::string(rt::trimBoth(f.listed)) + ":  " + (f.title.isStr() ? f.title.str() : std::string());
        // The editor gets the name as a value, never as text of code.
        rt::Value listed(f.listed);
        items.emplace_back(rt::Value(caption), rt::makeBlock([listed](rt::Args&) {
                               rt::callFunction("StartEditor", {listed});
                               return rt::Value();
                           }));
    }
    if (!items.empty()) popUp(oOwner, oParent, aPos, items);
}

namespace {
const bool registered = [] {
    rt::registerFunction("FORMVIEWMONITOR", [](rt::Args& a) {
        FORMVIEWMONITOR(a[0], a[1], a[2], a[3], a[4], a[5]);
        return rt::Value();
    });
    rt::registerFunction("FORMEDITMONITOR", [](rt::Args& a) {
        FORMEDITMONITOR(a[0], a[1], a[2], a[3]);
        return rt::Value();
    });
    rt::registerFunction("LOADFORMS", [](rt::Args& a) { return LOADFORMS(a[0]); });
    rt::registerFunction("PRNMONITORSTATOBJ", [](rt::Args& a) {
        return a.count() > 0 ? PRNMONITORSTATOBJ(a[0]) : PRNMONITORSTATOBJ();
    });
    return true;
}();
}  // namespace

}  // namespace qrfeng
