#pragma once
// Window parts: runtime objects (rt::Object) over Qt widgets. A part is set up
// with init (new), gets its widget with create, is reconfigured with
// configure and loses the widget with destroy; the object itself may live on
// after its widget is gone, and every call on it stays safe.
//
// Geometry: positions are the lower-left corner within the parent's drawing
// area (the desktop for top-level windows), y growing upward; sizes of
// windows are outer-frame sizes. Children keep their distance from the
// parent's lower-left corner when the parent is resized.

#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/ui/events.h"

namespace rt::ui {

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Size {
    int w = 0, h = 0;
    bool operator==(const Size&) const = default;
};

struct PartPrivate;
class PresSpace;

// Mouse pointers: type 2 names the system's pointers by number.
namespace pointer {
constexpr int SystemType = 2;
constexpr int Arrow = 1, Text = 2, Wait = 3, Move = 4;
}  // namespace pointer

class Part : public rt::Object {
public:
    explicit Part(rt::ClassDesc* cls);
    ~Part() override;
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    // Class "XbpWindow": the base of every window part.
    static rt::ClassDesc* classDesc();

    // The members every window part has, then its event callbacks (a block
    // each; the method of the same name assigns it or runs it). Forms reach
    // them by these names; C++ reaches them as at(Part::M::visible).
#define RT_UI_PART_MEMBERS(X)                                                                                  \
    X(cargo) X(clipSiblings) X(clipChildren) X(group) X(tabStop) X(helpLink) X(pointerFocus) X(visible)        \
    X(sizeRedraw) X(colorBG) X(colorFG) X(animate)                                                             \
    X(keyboard) X(enter) X(leave) X(lbDown) X(mbDown) X(rbDown) X(lbUp) X(mbUp) X(rbUp) X(lbClick) X(mbClick) \
    X(rbClick) X(lbDblClick) X(mbDblClick) X(rbDblClick) X(motion) X(wheel) X(setInputFocus)                 \
    X(killInputFocus) X(setDisplayFocus) X(killDisplayFocus) X(move) X(resize) X(paint) X(close) X(quit)     \
    X(helpRequest)
    RT_MEMBER_SLOTS(RT_UI_PART_MEMBERS);

    // init(oParent, oOwner, aPos, aSize, aPP, lVisible): the set-up, no widget yet.
    virtual void init(rt::Args& a);
    // create(...same arguments...): makes the widget; arguments given replace the set-up.
    virtual void create(rt::Args& a);
    // configure(...): applies changed members (and arguments) to the widget.
    virtual void configure(rt::Args& a);
    // Destroys the widget and those of the children; the object stays usable.
    virtual void destroy();
    // The part's event handler: runs the callback of the event, then the
    // default handling. A subclass that does not call it suppresses both.
    virtual rt::Value handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2);
    // The default handling of the event being handled (its kept Qt event
    // handed to the widget, or a posted key typed into it), for a subclass
    // that runs it only when its own handling passes the event on.
    bool defaultHandling(int nEvent, const rt::Value& mp1, const rt::Value& mp2 = {});

    // C++ convenience for init/create without an argument list.
    void setup(const rt::Value& parent, Point pos, Size size, bool visible = true);
    void createNow();

    bool isCreated() const;  // the widget exists
    bool wasDestroyed() const;

    rt::Value parentValue() const;
    Part* parentPart() const;
    rt::Value ownerValue() const;
    void setParentValue(const rt::Value& p);
    void setOwnerValue(const rt::Value& o);
    std::vector<rt::Value> childList() const;

    Point currentPos() const;
    Size currentSize() const;
    void setPos(Point p);
    void setSize(Size s);
    void setPosAndSize(Point p, Size s);

    void show();
    void hide();
    // Shown on the screen: its window shows it and no tab page it lies on is
    // behind another.
    bool isVisible() const;
    // Whether the parts inside it are seen: a tab page behind another shows
    // only its tab.
    virtual bool showsChildren() const { return true; }
    void enable();
    void disable();
    bool isEnabled() const;
    void toFront();
    bool hasInputFocus() const;
    void setInputFocus();
    void invalidate();

    // Compound font name of the part (empty: inherited from the parent).
    std::string fontName() const;
    void setFontCompoundName(const std::string& name);
    // Code page of the part's text: its own font's, else its parent's, else the default.
    int codePage() const;

    int modalState() const;
    void setModalState(int state);
    // setPointer(NIL, id, type): the mouse pointer over the part. Only
    // system pointers (type 2) are known; false for any other.
    bool setPointer(int id, int type = pointer::SystemType);
    int pointerId() const;  // the system pointer set last (Arrow at first)
    long long handle() const;  // a number unique to the created widget

    // Presentation space of the part (screen back end), created on demand.
    PresSpace* presSpace();

    // A callback slot (member) of this part: evaluated with (mp1, mp2, self).
    rt::Value runCallback(std::string_view slot, const rt::Value& mp1 = {}, const rt::Value& mp2 = {});
    // The same for a callback among the typed slots of the part's class.
    template <class Slot, std::enable_if_t<std::is_enum_v<Slot>, int> = 0>
    rt::Value runCallback(Slot slot, const rt::Value& mp1 = {}, const rt::Value& mp2 = {}) {
        return runBlock(at(slot), mp1, mp2);
    }
    // Evaluates a callback block with (mp1, mp2, self); NIL for no block.
    rt::Value runBlock(const rt::Value& block, const rt::Value& mp1 = {}, const rt::Value& mp2 = {});

    // Applies members changed after create (colours, help link, ...).
    void applyConfigPublic() { applyConfig(); }
    // Places inner parts after a size change (a dialog's drawing area).
    virtual void layoutChildren();
    // The window system's frame became known (first show of a window).
    virtual void frameKnown() {}
    // The outer frame the program asked for before the window manager framed
    // the window is now in place around that frame: what was measured inside
    // the window before may have shrunk by the frame's width.
    virtual void frameSettled() {}

    // The size the part takes by itself when its autoSize member is true at
    // create: what its content needs in its font (empty: none).
    virtual Size naturalSize() const;

    // The part that holds the children (a dialog's drawing area, else itself).
    virtual Part* container();
    // The top-level part this part belongs to (itself for top-level windows).
    Part* topLevel();

    PartPrivate* d() const { return d_; }

protected:
    // Makes the widget for the created part; each class has its own.
    virtual void createNative();
    // Applies the members to the widget (create and configure).
    virtual void applyConfig();
    // The native default handling of an event that has no native original.
    virtual bool defaultAction(int nEvent, const rt::Value& mp1, const rt::Value& mp2);

    friend struct PartPrivate;
    friend class PartAccess;
    PartPrivate* d_;
};

// The part held in a value, or null (also for a value that is no part).
Part* partOf(const rt::Value& v);

// The C++ object behind v when v is of class T itself, else null. A subclass
// (a form's or a host's) may replace T's methods by name, so code that would
// call T's C++ for such a method does so only on T's own objects and sends
// the method by name to any other.
template <class T>
T* ofOwnClass(const rt::Value& v) {
    if (!v.isObject() || v.obj()->cls() != T::classDesc()) return nullptr;
    return dynamic_cast<T*>(v.obj());
}

// Registers the common members and methods of every window part on cls.
void registerPartMembers(rt::ClassDesc* cls);

// Helper for native classes: a ClassDesc with a factory and init method.
template <class T>
rt::ClassDesc* defineNativePartClass(const char* name, rt::ClassDesc* super) {
    auto* c = rt::defineClass(name, {super});
    rt::setNativeFactory<T>(c);
    return c;
}

// The desktop (class "XbpIWindow" object with no widget of its own).
rt::Value appDesktop();

// A window's place and outer size in `parent` (the desktop or a drawing area)
// brought within sight, for a geometry kept from an earlier start (another
// screen, a larger parent): a window that no screen shows (no part of the
// parent's area, for a child) is moved onto the first screen, and a
// top-level window whose top (its title bar) lies above the screen that
// shows most of it is moved down onto that screen; with `shrink`, one larger
// than that screen is also shrunk to it and moved onto it; any other keeps
// its place and size. Every window is moved so (without shrinking) when it
// is created.
void keepInSight(Part* parent, Point& pos, Size& size, bool shrink = true);
// The room a new top-level window has on the first screen: the screen less
// the strips its desktop's panels keep (its work area), in the desktop's
// coordinates (y up).
void workArea(Point& pos, Size& size);
// Places a top-level window's frame wholly within that work area: shrunk
// to it when larger, moved in where it would reach past an edge.
void keepInWorkArea(Point& pos, Size& size);

// Plain window with a drawing surface of its own (class "XbpIWindow").
class IWindow : public Part {
public:
    explicit IWindow(rt::ClassDesc* cls);
    static rt::ClassDesc* classDesc();
protected:
    void createNative() override;
};

}  // namespace rt::ui
