/*
 * Implements the shared window helpers. Message sends and member access give NIL or false when the
 * target is no object or lacks the member. The rest read runtime arrays as numbers, points and
 * sizes, trim and parse texts in the language's manner, build the font text from two settings
 * variables, read a steady clock and find a part's parent or a window's drawing area.
 */
#include "library/windows/wincommon.h"

#include <chrono>

#include "runtime/core/runtime.h"
#include "runtime/core/text.h"
#include "runtime/ui/dialog.h"

namespace voska::win {

rt::Value send(const rt::Value& obj, std::string_view msg, std::vector<rt::Value> args) {
    // A receiver that is no object gives NIL, so callers can send to a value that may be NIL
    // without checking it first.
    if (!obj.isObject()) return rt::Value();
    return rt::sendMessage(obj, msg, args.data(), nullptr, nullptr, int(args.size()));
}

rt::Value member(const rt::Value& obj, std::string_view name) {
    if (!obj.isObject() || !obj.obj()->hasMember(name)) return rt::Value();
    return obj.obj()->get(name);
}

bool setMember(const rt::Value& obj, std::string_view name, const rt::Value& v) {
    if (!obj.isObject() || !obj.obj()->hasMember(name)) return false;
    obj.obj()->set(name, v);
    return true;
}

rt::Value pair(double a, double b) { return rt::makeArray({rt::Value(a), rt::Value(b)}); }

double at(const rt::Value& arr, std::size_t i) {
    rt::Array* a = arr.arr();
    // A missing array or an index past its end reads as 0: the array {5} gives the point {5, 0}.
    if (!a || i >= a->size()) return 0;
    return (*a)[i].n();
}

rt::ui::Point pointOf(const rt::Value& arr) { return {int(at(arr, 0)), int(at(arr, 1))}; }
rt::ui::Size sizeOf(const rt::Value& arr) { return {int(at(arr, 0)), int(at(arr, 1))}; }

double val(const rt::Value& v) {
    if (v.isNum()) return v.n();
    // Types other than number and text, such as NIL or logicals, count as 0.
    if (!v.isStr()) return 0;
    return rt::val(v.sv()).n();
}

std::string trim(std::string_view s) { return std::string(rt::trimBoth(s)); }

bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

std::string trimmed(const rt::Value& v) { return v.isStr() ? trim(v.sv()) : std::string(); }

std::string settingsFont(std::string_view sizeVar, std::string_view faceVar) {
    rt::Value size, face;
    // Both variables must exist; if either lookup fails the result is "" rather than a partial
    // font.
    if (!rt::memvarGet(sizeVar, size) || !rt::memvarGet(faceVar, face)) return {};
    size = size.deref();
    face = face.deref();
    // A numeric size goes through the runtime's default number text and is then trimmed, so size
    // 10 and face "Arial" give "10.Arial"; a face that is no text leaves "10.".
    std::string s = size.isNum() ? trim(rt::numDefault(size)) : trimmed(size);
    return s + "." + (face.isStr() ? face.str() : std::string());
}

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

rt::Value parentOf(const rt::Value& part) {
    rt::ui::Part* p = rt::ui::partOf(part);
    return p ? p->parentValue() : rt::Value();
}

rt::Value drawingAreaOf(const rt::Value& window) {
    // The library's dialogs are asked through C++ first; the fallback by member name covers other
    // windows, and the window itself is returned last so callers always get something to place
    // parts in.
    if (auto* dialog = dynamic_cast<rt::ui::Dialog*>(window.obj())) return dialog->drawingAreaValue();
    // Another window that offers one by name: a bottom bar (itself), a
    // host's own main window, a form's window.
    if (window.isObject() && window.obj()->hasMember("drawingArea")) return window.obj()->get("drawingArea");
    return window;
}

}  // namespace voska::win
