/*
 * Builds a dialog's menu bar from a definition text. msInit splits the text into trimmed lines at
 * CR LF, blanks "//" lines and copies the lines into aBuff. msCreate then empties the parent's
 * bar, installs owner-draw measure and draw blocks, and hands the root section to createMenu.
 * createMenu finds a section header, turns the section's entry lines into items and recurses for
 * bracketed actions. It clears every line it uses in lines_, so each section builds once and aBuff
 * shows what is used up.
 */
#include "library/windows/menusys.h"

#include "library/windows/imagemenu.h"
#include "library/windows/wincommon.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/text.h"
#include "runtime/core/runtime.h"
#include "runtime/core/settingstext.h"
#include "runtime/ui/dialog.h"

namespace voska {

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool isBracketed(std::string_view s) { return s.size() >= 2 && s.front() == '[' && s.back() == ']'; }

std::string text(const rt::Value& v) { return v.isStr() ? v.str() : std::string(); }

}  // namespace

// Each delimiter found closes one piece, and the rest after the last one is always pushed. So
// "a;;b" with ";" gives "a", "", "b", and an empty delimiter gives the whole trimmed text as one
// piece.
std::vector<std::string> ctoa(std::string_view text, std::string_view delim) {
    std::vector<std::string> out;
    std::string_view rest = text;
    if (!delim.empty()) {
        for (std::size_t n; (n = rest.find(delim)) != std::string_view::npos;) {
            out.push_back(win::trim(rest.substr(0, n)));
            rest = rest.substr(n + delim.size());
        }
    }
    out.push_back(win::trim(rest));
    return out;
}

rt::Value CTOA(const rt::Value& cText, const rt::Value& cDelim) {
    rt::Value arr = rt::makeArray();
    for (auto& piece : ctoa(text(cText), text(cDelim))) arr.arr()->push(rt::Value(piece));
    return arr;
}

MenuSys::MenuSys(rt::ClassDesc* cls) : Menu(cls) {}

void MenuSys::msInit(const rt::Value& oParent, const rt::Value& cText, const rt::Value& cRootArg) {
    rt::Value cRoot = cRootArg.isStr() ? cRootArg : rt::Value("Root");
    // No definition at all builds as an empty one: an empty bar.
    // Only CR LF ends a line of a definition; a text that ends with one has
    // an empty last line, and no text is one empty line.
    const std::string def = text(cText);
    lines_.clear();
    rt::ini::forEachLine(def, [&](const rt::ini::Line& line) {
        lines_.push_back(win::trim(line.text));
        return true;
    }, rt::ini::Ends::CrLfOnly);
    if (def.empty() || (def.size() >= 2 && def.compare(def.size() - 2, 2, "\r\n") == 0)) lines_.emplace_back();
    for (auto& l : lines_)
        if (startsWith(l, "//")) l.clear();
    rt::Value buff = rt::makeArray();
    for (auto& l : lines_) buff.arr()->push(rt::Value(l));
    // aBuff holds the same lines as lines_, one string per line, and BuffSize holds their count.
    at(M::aBuff) = buff;
    at(M::BuffSize) = rt::Value(int(lines_.size()));
    msCreate(oParent, cRoot);
}

void MenuSys::msCreate(const rt::Value& oParent, const rt::Value& cRoot) {
    auto* window = dynamic_cast<rt::ui::Dialog*>(oParent.obj());
    rt::Value bar = window ? window->menuBar() : rt::Value();
    auto* b = dynamic_cast<rt::ui::MenuBase*>(bar.obj());
    if (!b) return;
    // Item 1 is deleted once for each item counted at the start, so the bar ends up empty.
    for (int n = b->numItems(); n > 0; --n) b->delItem(1);
    rt::Value parent = oParent;
    // The bar calls these blocks with three arguments; the helpers get the third one first, and
    // the parent window is captured by value.
    b->at(rt::ui::MenuBase::M::measureItem) = rt::makeBlock([parent](rt::Args& a) {
        return MEASUREMENUBARITEM(parent, a[2], a[0], a[1]);
    }, 3);
    b->at(rt::ui::MenuBase::M::drawItem) = rt::makeBlock([parent](rt::Args& a) {
        return DRAWMENUBARITEM(parent, a[2], a[0], a[1]);
    }, 3);
    createMenu(bar, text(cRoot), rt::Value(), rt::Value());
}

bool MenuSys::preValidate(const std::string& cond) {
    // The condition is evaluated once: its type and its value come from the
    // same evaluation, so a condition with side effects runs once.
    rt::Ref<rt::Block> block;
    // A condition that does not compile, or throws while running under the break error block,
    // counts as false, and its entry is left out.
    if (!rt::tryCompile(cond, block, nullptr)) return false;
    rt::Value v;
    {
        rt::ErrorBlockScope scope(rt::breakErrorBlock());
        try {
            rt::Args a(nullptr, nullptr, nullptr, 0);
            v = block->call(a);
        } catch (...) {
            return false;
        }
    }
    return rt::isTrue(v);
}

rt::Value MenuSys::createMenu(const rt::Value& oMenu, const std::string& cName, const rt::Value& cTitle,
                              const rt::Value& cFrom) {
    std::string wanted = rt::upperAscii(cName);
    // lines_.size() marks "no header found".
    std::size_t header = lines_.size();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string& l = lines_[i];
        std::string_view name;
        if (rt::ini::headerName(l, name, rt::ini::Around::Nothing) && rt::upperAscii(name) == wanted) {
            header = i;
            break;
        }
    }
    if (header == lines_.size()) return rt::Value("");
    // The header is cleared, so a later request for the same section finds nothing and returns "".
    lines_[header].clear();

    rt::Value target = oMenu;
    if (cTitle.isStr()) {
        // Drop-downs of the root section carry their section name on a side bar.
        bool fromRoot = cFrom.isStr() && startsWith(cFrom.sv(), "Root");
        target = newImageMenu(oMenu, cTitle, fromRoot ? cName : std::string());
    }
    bool windows = startsWith(wanted, "WINDOWS");
    // The section runs until the next line that endsSection accepts or until the end of the text;
    // cleared lines are skipped.
    for (std::size_t i = header + 1; i < lines_.size() && !rt::ini::endsSection(lines_[i], rt::ini::Around::Nothing); ++i) {
        if (lines_[i].empty()) continue;
        std::vector<std::string> f = ctoa(lines_[i], ";");
        // Each entry line is cleared once it has been read, so it cannot be read again by another
        // section.
        lines_[i].clear();
        // A line without ';' has only a caption; the empty action added here makes it an inert
        // item, e.g. "Help" gives {"Help", ""}.
        if (f.size() == 1) f.emplace_back();
        // Only a third field is checked as a condition; any fields after it are ignored.
        if (f.size() >= 3 && !preValidate(f[2])) continue;
        const std::string& cap = f[0];
        const std::string& act = f[1];
        rt::Value entry;
        // For example, "File;[FILE]" builds section FILE as a drop-down titled "File", with this
        // section's name as cFrom. "x;[]" fails act.size() > 2 and becomes a command.
        if (isBracketed(act) && act.size() > 2 && !cap.empty()) {
            rt::Value sub = createMenu(target, act.substr(1, act.size() - 2), rt::Value(cap), rt::Value(cName));
            entry = rt::makeArray({sub, rt::Value()});
        } else if (cap.empty() && act.empty()) {
            entry = rt::makeArray({rt::Value(), rt::Value(), rt::Value(rt::ui::kMenuStyleSeparator)});
        } else if (act.empty()) {
            entry = rt::makeArray({rt::Value(cap), rt::Value()});
        } else {
            entry = rt::makeArray({rt::Value(cap), rt::compileBlock(" { || " + act + " }")});
        }
        // Every entry is padded to four elements, so slot 3 can take the owner-draw attribute, a
        // separator's three elements included.
        rt::Array* e = entry.arr();
        while (e->size() < 4) e->push(rt::Value());
        (*e)[3] = rt::Value(rt::ui::kMenuAttrOwnerDraw);
        addMenuItem(target, entry);
        // In a section whose name starts with WINDOWS, each new item, which is the last on the
        // menu, starts disabled.
        if (auto* menu = dynamic_cast<rt::ui::MenuBase*>(target.obj()); menu && windows)
            menu->enableItem(menu->numItems(), false);
    }
    // Copies the cleared lines back into aBuff, so the buffer shows which lines are used up.
    if (rt::Array* buff = at(M::aBuff).arr())
        for (std::size_t i = 0; i < lines_.size() && i < buff->size(); ++i) (*buff)[i] = rt::Value(lines_[i]);
    return target;
}

void buildMenuBar(const rt::Value& oParent, const rt::Value& cText, const rt::Value& cRoot) {
    // cText goes third and cRoot fourth, where init reads a[2] and a[3]; the second argument is
    // not used.
    rt::newObject(MenuSys::classDesc(), {oParent, rt::Value(), cText, cRoot});
}

rt::ClassDesc* MenuSys::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("MenuSys", {rt::ui::Menu::classDesc()});
        rt::setNativeFactory<MenuSys>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<MenuSys>(o, "MenuSys").msInit(a[0], a[2], a[3]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args& a) {
            // A root that is not a string falls back to "Root", the same default msInit uses.
            rt::native<MenuSys>(o, "MenuSys").msCreate(a[0], a[1].isStr() ? a[1] : rt::Value("Root"));
            return o.self();
        });
        c->addMethod("CreateMenu", [](rt::Object& o, rt::Args& a) {
            return rt::native<MenuSys>(o, "MenuSys").createMenu(a[0], text(a[1]), a[2], a[3]);
        });
        c->addMethod("preValidate", [](rt::Object& o, rt::Args& a) { return rt::Value(rt::native<MenuSys>(o, "MenuSys").preValidate(text(a[0]))); });
        return c;
    }();
    return cls;
}

namespace {
// Runs at static initialization, so the class and CTOA are registered before any script call.
const bool registered = [] {
    MenuSys::classDesc();
    rt::registerFunction("CTOA", [](rt::Args& a) { return CTOA(a[0], a[1]); });
    return true;
}();
}  // namespace

}  // namespace voska
