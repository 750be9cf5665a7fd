#pragma once
// Internal: the Qt side of window parts.

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "runtime/core/block.h"
#include "runtime/ui/part.h"

namespace rt::ui {

// A widget with this property set takes its input itself, unrouted.
inline constexpr const char* kPassInputProp = "rtPassInput";
// While a pop-up menu is open the focus and activation changes it causes are
// not events of the parts: the focus stays where it was, as the user sees it.
struct PopupScope {
    PopupScope();
    ~PopupScope();
};

class PresSpace;

struct PartPrivate {
    explicit PartPrivate(Part* part) : q(part) {}
    Part* q;
    QPointer<QWidget> w;
    rt::Value parent;
    rt::Value owner;
    // A dialog's drawing area: its dialog, parent and owner unless set, not
    // held (the dialog holds the area; holding back would keep both forever).
    Part* frame = nullptr;
    std::vector<Part*> children;  // registered while both live
    void forget(Part* child) { children.erase(std::remove(children.begin(), children.end(), child), children.end()); }
    // A framed part (a dialog's drawing area, a pane's sheet) may outlive the
    // part that frames it: it loses its parent.
    void release(Part* framed) {
        if (!framed) return;
        forget(framed);
        framed->d()->frame = nullptr;
    }
    Point pos;
    Size size;
    bool visible = true;
    bool created = false;
    bool destroyed = false;
    // Input goes straight to the widget, not through the event queue: menus
    // choose their items themselves (also inside a modal pop-up loop, where
    // nobody serves the queue) and report the choice as an event.
    bool nativeInput = false;
    std::string font;
    int modal = kModeless;
    int pointer = 1;  // system pointer number
    long long hwnd = 0;
    rt::Ref<rt::Object> keepAlive;  // the widget keeps its part alive
    rt::Ref<rt::Object> ps;         // screen presentation space, on demand
    QMetaObject::Connection widgetGone;
    // The control that held the window's focus until this part was disabled.
    QPointer<QWidget> focusBeforeDisable;
};

// The widget of a part's parent container; null for the desktop.
QWidget* parentContainerWidget(Part* p);
// Binds a widget (and inner widgets that take input) to a part.
void bindWidget(Part* p, QWidget* w, std::initializer_list<QWidget*> inner = {});
// The part a Qt object stands for, or null.
Part* partOfWidget(const QObject* o);

// The one place where lower-left, y-up geometry meets Qt's.
int containerHeight(QWidget* container);  // null: the desktop
QRect toQtRect(QWidget* container, Point pos, Size size);
Point fromQtPos(QWidget* container, const QRect& r);
// The window manager's frame around a top-level widget (none before it
// is there, and on the offscreen platform).
QMargins windowFrameMargins(QWidget* w);
// Outer frame of a top-level widget (frame margins taken into account).
QRect outerFrame(QWidget* w);
void setOuterFrame(QWidget* w, const QRect& frame);
// The outer frame a window was given before its window manager's frame was
// there (a QRect property, given again when the frame comes).
inline constexpr const char* kPendingFrameProp = "rtPendingFrame";
// The window's frame has come: gives the pending outer frame again; true
// when it did.
bool frameArrived(QWidget* w);
// Keeps children anchored to the lower-left after the container's height changed.
void syncAnchors(QWidget* container);
// The method of a callback that is one of the class's member slots (of a
// part or a piece of one; M::names gives its name): given one block it
// assigns it, else it evaluates the block with (mp1, mp2, the object).
template <class M>
void addCallbackMethod(rt::ClassDesc* cls, typename M::Slot slot) {
    cls->addMethod(M::names[slot], [slot](rt::Object& o, rt::Args& a) {
        rt::Value self = o.self();
        if (a.count() == 1 && a[0].isBlock()) {
            o.at(slot) = a[0];
            return self;
        }
        rt::Value b = o.at(slot);
        return b.isBlock() ? rt::evalBlock(b, {a[0], a[1], self}) : rt::Value();
    });
}
// Mouse position in the part's own y-up coordinates.
rt::Value mousePos(QWidget* w, QPointF local);

// A widget with a backing image: drawing through the presentation space
// may happen at any time; paint events blit the image.
class Canvas : public QWidget {
public:
    explicit Canvas(QWidget* parent = nullptr);
    // Sized to the widget's height, and as wide as the drawing on it needs
    // (cover), never wider than the widget: a report area is far wider than
    // what is drawn on it, and every line of a wide image is a page of
    // memory of its own to touch.
    QImage* backing();
    // Drawing is about to go to r: the image reaches that far to the right.
    void cover(const QRect& r);
    // A painter on the backing image, kept open while drawing goes on and
    // ended when control returns to the event loop (or before a paint).
    QPainter* painter();
    void endPainting();
    // Paint events start from the background, as the window system erases
    // before it asks a window to draw.
    void clearBacking();
    // Where drawing went since the last clear (what the next clear erases).
    void noteDrawn(const QRect& r) { dirty_ |= r; }
    void markExposed() { exposed_ = true; }
    bool hasBacking() const { return !image_.isNull(); }
    // Whether paintContent covers every pixel when the background is opaque:
    // such a part spares the toolkit painting what lies under it.
    virtual bool coversWhenOpaque() const { return true; }
    QColor background;           // invalid: the palette's window colour
    bool transparentBackground = false;
    // The colour under the image when no pixel of it shows through; invalid otherwise.
    QColor opaqueBackground() const {
        if (transparentBackground) return {};
        const QColor bg = background.isValid() ? background : palette().color(QPalette::Window);
        return bg.alpha() == 255 ? bg : QColor();
    }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    virtual void paintContent(QPainter& p);  // the part's own look, under the image

private:
    QImage image_;
    QRect dirty_;
    int coverWidth_ = 0;  // how wide the drawing asked the image to be
    std::unique_ptr<QPainter> painter_;
    bool exposed_ = true;
};

QColor qcolorOf(long long c, const QColor& def = QColor());

// The window of the part's owner when it is another window on the screen
// (the part is to stand above it and go and come back with it), else null.
QWidget* ownerWindowOnScreen(Part* p);

}  // namespace rt::ui
