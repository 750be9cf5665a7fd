#include "runtime/ui/part.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/ui/app.h"
#include "runtime/ui/app_p.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/font.h"
#include "runtime/ui/font_p.h"
#include "runtime/ui/keys_p.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/ps.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

namespace {

long long g_nextHandle = 1000;
int g_popupDepth = 0;
const char* kPartProp = "rtPart";
const char* kLastHeightProp = "rtLastH";
const char* kHiddenFrameProp = "rtHiddenFrame";

rt::Value pointValue(int x, int y) { return rt::makeArray({rt::Value(x), rt::Value(y)}); }
rt::Value sizeValue(Size s) { return rt::makeArray({rt::Value(s.w), rt::Value(s.h)}); }

bool readPoint(const rt::Value& v, int& x, int& y) {
    rt::Array* a = v.arr();
    if (!a || a->size() < 2 || !(*a)[0].isNum() || !(*a)[1].isNum()) return false;
    x = int((*a)[0].asInt());
    y = int((*a)[1].asInt());
    return true;
}

// Event code -> the callback that handles it.
const char* callbackOf(int code) {
    switch (code) {
    case ev::Keyboard: return "keyboard";
    case ev::Enter: return "enter";
    case ev::Leave: return "leave";
    case ev::LbDown: return "lbDown";
    case ev::MbDown: return "mbDown";
    case ev::RbDown: return "rbDown";
    case ev::LbUp: return "lbUp";
    case ev::MbUp: return "mbUp";
    case ev::RbUp: return "rbUp";
    case ev::LbClick: return "lbClick";
    case ev::MbClick: return "mbClick";
    case ev::RbClick: return "rbClick";
    case ev::LbDblClick: return "lbDblClick";
    case ev::MbDblClick: return "mbDblClick";
    case ev::RbDblClick: return "rbDblClick";
    case ev::Motion: return "motion";
    case ev::Wheel: return "wheel";
    case ev::Activate: return "activate";
    case ev::ItemMarked: return "itemMarked";
    case ev::ItemSelected: return "itemSelected";
    case ev::Selected: return "selected";
    case ev::Scroll: return "scroll";
    case ev::TabActivate: return "tabActivate";
    case ev::ItemExpanded: return "itemExpanded";
    case ev::ItemCollapsed: return "itemCollapsed";
    case ev::SetInputFocus: return "setInputFocus";
    case ev::KillInputFocus: return "killInputFocus";
    case ev::SetDisplayFocus: return "setDisplayFocus";
    case ev::KillDisplayFocus: return "killDisplayFocus";
    case ev::Move: return "move";
    case ev::Resize: return "resize";
    case ev::Paint: return "paint";
    case ev::EndSpin: return "endSpin";
    case ev::Close: return "close";
    case ev::Quit: return "quit";
    default: return nullptr;
    }
}

// Turns Qt input on part widgets into the runtime's queued events.
class EventRouter : public QObject {
public:
    struct Press {
        QPointer<QObject> target;
        Qt::MouseButton button = Qt::NoButton;
    } press;

    bool eventFilter(QObject* o, QEvent* e) override {
        if (replaying()) return false;
        // A pop-up menu runs its own event loop: its input goes to it directly.
        if (o->property(kPassInputProp).toBool()) return false;
        Part* p = partOfWidget(o);
        if (!p || !p->isCreated() || p->d()->nativeInput) return false;
        QWidget* w = static_cast<QWidget*>(o);
        switch (e->type()) {
        case QEvent::KeyPress: {
            if (!inputAllowed(p)) return true;
            auto* ke = static_cast<QKeyEvent*>(e);
            int code = keyCodeForPart(*p, ke);
            if (code == kUntypable) return true;
            if (!code) return false;
            queue(p, o, ev::Keyboard, rt::Value(code), rt::Value(), e, false, o == QApplication::focusWidget());
            return true;
        }
        case QEvent::KeyRelease:
            if (!inputAllowed(p)) return true;
            return attachRelease(o, e);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            if (!inputAllowed(p)) return true;
            auto* me = static_cast<QMouseEvent*>(e);
            QWidget* pw = p->d()->w;
            QPointF local = pw ? pw->mapFromGlobal(me->globalPosition()) : me->position();
            rt::Value pos = mousePos(pw ? pw : w, local);
            int base = me->button() == Qt::RightButton ? 2 : me->button() == Qt::MiddleButton ? 1 : 0;
            if (e->type() == QEvent::MouseButtonPress) {
                press.target = o;
                press.button = me->button();
                // The window system has moved the focus to a button it
                // pressed before this filter saw the press.
                bool tookFocus = qobject_cast<QAbstractButton*>(o) && w->hasFocus();
                queue(p, o, ev::LbDown + base, pos, rt::Value(), e, tookFocus);
            } else if (e->type() == QEvent::MouseButtonDblClick) {
                queue(p, o, ev::LbDblClick + base, pos, rt::Value(), e);
            } else {
                queue(p, o, ev::LbUp + base, pos, rt::Value(), e);
                if (press.target == o && press.button == me->button() && w->rect().contains(me->position().toPoint()))
                    queue(p, nullptr, ev::LbClick + base, pos, rt::Value(), nullptr);
                press.target = nullptr;
            }
            return true;
        }
        case QEvent::MouseMove: {
            if (!inputAllowed(p)) return true;
            auto* me = static_cast<QMouseEvent*>(e);
            QWidget* pw = p->d()->w;
            QPointF local = pw ? pw->mapFromGlobal(me->globalPosition()) : me->position();
            queue(p, o, ev::Motion, mousePos(pw ? pw : w, local), rt::Value(), e);
            return true;
        }
        case QEvent::Wheel: {
            if (!inputAllowed(p)) return true;
            auto* we = static_cast<QWheelEvent*>(e);
            QWidget* pw = p->d()->w;
            QPointF local = pw ? pw->mapFromGlobal(we->globalPosition()) : we->position();
            rt::Value mp2 = rt::makeArray({rt::Value(0), rt::Value(we->angleDelta().y())});
            queue(p, o, ev::Wheel, mousePos(pw ? pw : w, local), mp2, e);
            return true;
        }
        case QEvent::Enter:
            // Where the mouse came in: a part shown under a resting mouse
            // gets its crossing and no motion.
            if (o == p->d()->w) {
                QPointF local = w->mapFromGlobal(static_cast<QEnterEvent*>(e)->globalPosition());
                queue(p, nullptr, ev::Enter, mousePos(w, local), rt::Value(), nullptr);
            }
            return false;
        case QEvent::Leave:
            if (o == p->d()->w) queue(p, nullptr, ev::Leave, rt::Value(), rt::Value(), nullptr);
            return false;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // A pop-up menu over the part leaves it the input focus.
            if (g_popupDepth > 0 || static_cast<QFocusEvent*>(e)->reason() == Qt::PopupFocusReason) return false;
            // The program's own focus move is the parts' to know before keys
            // typed ahead reach the part that now has the focus.
            queue(p, nullptr, e->type() == QEvent::FocusIn ? ev::SetInputFocus : ev::KillInputFocus, rt::Value(),
                  rt::Value(), nullptr, false, false, programMovesFocus());
            return false;
        case QEvent::Close:
            if (o == p->d()->w && w->isWindow()) {
                // The window manager's close button: the part decides in its handler.
                static_cast<QCloseEvent*>(e)->ignore();
                queue(p, nullptr, ev::Close, rt::Value(), rt::Value(), nullptr);
                return true;
            }
            return false;
        case QEvent::WindowActivate:
            if (g_popupDepth > 0) return false;
            if (o == p->d()->w) {
                // While an application-modal window is up, a window that takes
                // no input passes the keyboard on to it: the window manager may
                // activate the one behind (when a dialog opened over the modal
                // window closes), and keys typed there would be dropped.
                if (w->isWindow() && !inputAllowed(p)) {
                    Part* m = modalWindow();
                    QPointer<QWidget> mw = m ? m->d()->w.data() : nullptr;
                    if (mw)
                        QTimer::singleShot(0, mw, [mw] {
                            if (mw && mw->isVisible() && !mw->isActiveWindow()) mw->activateWindow();
                        });
                }
                queue(p, nullptr, ev::SetDisplayFocus, rt::Value(), rt::Value(), nullptr);
            }
            return false;
        case QEvent::WindowDeactivate:
            if (g_popupDepth > 0) return false;
            if (o == p->d()->w) queue(p, nullptr, ev::KillDisplayFocus, rt::Value(), rt::Value(), nullptr);
            return false;
        case QEvent::Move: {
            if (o != p->d()->w || !w->isWindow() || !w->isVisible()) return false;
            if (frameArrived(w)) return false;
            Point before = p->d()->pos, now = p->currentPos();
            if (before == now) return false;
            p->d()->pos = now;
            queue(p, nullptr, ev::Move, pointValue(before.x, before.y), pointValue(now.x, now.y), nullptr);
            return false;
        }
        case QEvent::Resize: {
            if (o != p->d()->w) return false;
            if (w->isWindow() && w->isVisible() && frameArrived(w)) return false;
            auto* re = static_cast<QResizeEvent*>(e);
            Size before = p->d()->size;
            Size now = p->currentSize();
            p->d()->size = now;
            syncAnchors(w);
            if (re->oldSize().isValid() && !(before == now))
                queue(p, nullptr, ev::Resize, sizeValue(before), sizeValue(now), nullptr);
            return false;
        }
        default:
            return false;
        }
    }

    void queue(Part* p, QObject* receiver, int code, const rt::Value& mp1, const rt::Value& mp2, QEvent* native,
               bool tookClickFocus = false, bool typedAtFocus = false, bool beforeInput = false) {
        QueuedEvent q;
        q.tookClickFocus = tookClickFocus;
        q.typedAtFocus = typedAtFocus;
        q.code = code;
        q.mp1 = mp1;
        q.mp2 = mp2;
        q.target = p->self();
        if (native) q.native.reset(native->clone());
        q.receiver = receiver;
        if (beforeInput) enqueueBeforeInput(std::move(q));
        else enqueue(std::move(q));
    }
};

EventRouter* router() {
    static EventRouter* r = new EventRouter;
    return r;
}

// The desktop: parent of top-level windows; it has no widget of its own.
class Desktop : public Part {
public:
    explicit Desktop(rt::ClassDesc* cls) : Part(cls) {
        d_->created = true;
        d_->hwnd = 1;
    }
};

}  // namespace

PopupScope::PopupScope() { ++g_popupDepth; }
PopupScope::~PopupScope() { --g_popupDepth; }

// ---- geometry: the one place where y-up meets Qt's y-down ---------------------

int containerHeight(QWidget* container) {
    if (container) return container->height();
    ensureApp();
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}

QRect toQtRect(QWidget* container, Point pos, Size size) {
    return QRect(pos.x, containerHeight(container) - (pos.y + size.h), size.w, size.h);
}

Point fromQtPos(QWidget* container, const QRect& r) {
    return Point{r.x(), containerHeight(container) - (r.y() + r.height())};
}

QMargins windowFrameMargins(QWidget* w) {
    // The window's own answer: the widget's frame strut is brought up to
    // date only when the window moves, and a window manager may frame a
    // window without moving it.
    QWindow* h = w->isWindow() ? w->windowHandle() : nullptr;
    if (!h) return QMargins();
    // A window manager lets a hidden window go, frame and all: a hidden
    // window keeps the place and size of the frame it had on the screen.
    if (!w->isVisible())
        if (QVariant kept = w->property(kHiddenFrameProp); kept.isValid()) return kept.value<QMargins>();
    return h->frameMargins();
}

QRect outerFrame(QWidget* w) { return w->isWindow() ? w->geometry().marginsAdded(windowFrameMargins(w)) : w->geometry(); }

void setOuterFrame(QWidget* w, const QRect& frame) {
    if (!w->isWindow()) {
        w->setGeometry(frame);
        return;
    }
    QMargins m = windowFrameMargins(w);
    int dw = m.left() + m.right(), dh = m.top() + m.bottom();
    w->setGeometry(frame.x() + m.left(), frame.y() + m.top(), std::max(0, frame.width() - dw),
                   std::max(0, frame.height() - dh));
    // A window manager puts its frame around a window some time after the
    // window is shown: until then the frame counts as nothing, and the outer
    // frame asked for is given again once the frame is there (else every
    // window would come up as much larger as its frame, and a size saved
    // at close would grow by it at each start).
    bool framed = dw != 0 || dh != 0 || (w->windowFlags() & Qt::FramelessWindowHint) ||
                  QGuiApplication::platformName() == QLatin1String("offscreen");
    w->setProperty(kPendingFrameProp, framed ? QVariant() : QVariant(frame));
}

bool frameArrived(QWidget* w) {
    QVariant pending = w->property(kPendingFrameProp);
    if (!pending.isValid() || windowFrameMargins(w).isNull()) return false;
    w->setProperty(kPendingFrameProp, QVariant());
    if (Part* p = partOfWidget(w)) p->frameKnown();
    setOuterFrame(w, pending.toRect());
    if (Part* p = partOfWidget(w)) p->frameSettled();
    return true;
}

void syncAnchors(QWidget* container) {
    if (!container) return;
    QVariant last = container->property(kLastHeightProp);
    int h = container->height();
    container->setProperty(kLastHeightProp, h);
    if (!last.isValid()) return;
    int dh = h - last.toInt();
    if (dh == 0) return;
    for (QObject* c : container->children()) {
        auto* cw = qobject_cast<QWidget*>(c);
        if (!cw || cw->isWindow() || !partOfWidget(cw)) continue;
        Part* cp = partOfWidget(cw);
        if (cp->d()->w != cw) continue;
        // A maximised child window fills its parent by itself; moved, it
        // would also lose its maximised state.
        if (cw->isMaximized()) continue;
        cw->move(cw->x(), cw->y() + dh);
    }
}

rt::Value mousePos(QWidget* w, QPointF local) {
    int h = w ? w->height() : 0;
    return pointValue(int(local.x()), h - 1 - int(local.y()));
}


QWidget* parentContainerWidget(Part* p) {
    Part* parent = p->parentPart();
    if (!parent) return nullptr;
    Part* c = parent->container();
    return c ? static_cast<QWidget*>(c->d()->w) : nullptr;
}

Part* partOfWidget(const QObject* o) {
    if (!o) return nullptr;
    QVariant v = o->property(kPartProp);
    return v.isValid() ? reinterpret_cast<Part*>(v.value<quintptr>()) : nullptr;
}

void bindWidget(Part* p, QWidget* w, std::initializer_list<QWidget*> inner) {
    p->d()->w = w;
    w->setProperty(kPartProp, QVariant::fromValue(quintptr(p)));
    w->setProperty(kLastHeightProp, w->height());
    w->installEventFilter(router());
    w->setMouseTracking(true);
    for (QWidget* i : inner) {
        if (!i) continue;
        i->setProperty(kPartProp, QVariant::fromValue(quintptr(p)));
        i->installEventFilter(router());
        i->setMouseTracking(true);
    }
}

QColor qcolorOf(long long c, const QColor& def) {
    if (c >= 16777216) {
        long long v = c - 16777216;
        return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    }
    static const QColor named[] = {QColor(255, 255, 255), QColor(0, 0, 255), QColor(255, 0, 0), QColor(255, 0, 255),
                                   QColor(0, 255, 0), QColor(0, 255, 255), QColor(255, 255, 0), QColor(128, 128, 128),
                                   QColor(64, 64, 64), QColor(0, 0, 128), QColor(128, 0, 0), QColor(128, 0, 128),
                                   QColor(0, 128, 0), QColor(0, 128, 128), QColor(128, 128, 0), QColor(192, 192, 192)};
    if (c >= 0 && c <= 15) return named[c];
    QPalette pal = qApp ? QApplication::palette() : QPalette();
    switch (c) {
    case -1: return QColor(0, 0, 0);
    case -2: return QColor(255, 255, 255);
    case -255: return QColor(Qt::transparent);
    case -47: return pal.color(QPalette::Base);          // entry field background
    case -56: return pal.color(QPalette::ToolTipText);   // tool tip text
    case -57: return pal.color(QPalette::ToolTipBase);   // tool tip background
    case -48: return pal.color(QPalette::Text);          // entry field text
    case -42: return pal.color(QPalette::Window);        // dialog background
    case -43: return pal.color(QPalette::WindowText);
    case -17: return pal.color(QPalette::Text);          // menu shortcut text
    case -20: return pal.color(QPalette::Highlight);     // selected menu-bar item
    case -53: return pal.color(QPalette::Button);        // menu bar
    case -29: return pal.color(QPalette::Disabled, QPalette::Text);  // disabled text
    default: return def;
    }
}

// ---- Canvas ---------------------------------------------------------------

Canvas::Canvas(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

QPainter* Canvas::painter() {
    if (!painter_) {
        QImage* img = backing();
        painter_ = std::make_unique<QPainter>(img);
        QTimer::singleShot(0, this, [this] { endPainting(); });
    }
    return painter_.get();
}

void Canvas::clearBacking() {
    if (image_.isNull()) return;
    endPainting();
    // Only what was drawn is cleared: a report area is far wider than the
    // window, and filling all of it would cost more than drawing a screen.
    const QRect r = dirty_ & image_.rect();
    dirty_ = QRect();
    if (!r.isEmpty()) {
        QPainter p(&image_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(r, Qt::transparent);
    }
    update();
}

void Canvas::endPainting() {
    if (!painter_) return;
    painter_.reset();
    update();
}

namespace {
// A transparent image whose memory the system hands out zeroed and maps only
// where it is drawn on: a wide, mostly empty image costs what is drawn.
QImage zeroedImage(QSize s) {
    const qsizetype line = qsizetype(s.width()) * 4;
    void* mem = std::calloc(std::size_t(line) * std::size_t(s.height()), 1);
    if (!mem) {
        QImage img(s, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        return img;
    }
    return QImage(static_cast<uchar*>(mem), s.width(), s.height(), line, QImage::Format_ARGB32_Premultiplied,
                  [](void* m) { std::free(m); }, mem);
}
}  // namespace

void Canvas::cover(const QRect& r) {
    // In steps of a good screen's width: a screen of drawing grows the image
    // once at most.
    constexpr qint64 kStep = 1024;
    const qint64 right = qint64(r.x()) + r.width() + 64;  // and a margin for a glyph that overhangs
    if (right <= coverWidth_) return;
    const int need = int(std::min<qint64>(width(), (right + kStep - 1) / kStep * kStep));
    if (need <= coverWidth_) return;
    coverWidth_ = need;
    if (!image_.isNull()) backing();
}

QImage* Canvas::backing() {
    // A surface as wide as the widest window (a report whose page is
    // millions of pixels wide) keeps at most 1 GiB of image: what lies
    // beyond it is not drawn, where the whole width asked for tens of
    // gigabytes and the allocation failed.
    constexpr qint64 kMaxImageBytes = qint64(1) << 30;
    const int widest = int(std::min<qint64>(INT_MAX, kMaxImageBytes / (4 * qint64(std::max(1, height())))));
    QSize s = QSize(std::min({width(), coverWidth_, widest}), height()).expandedTo(QSize(1, 1));
    if (image_.size() != s) {
        endPainting();
        QImage next = zeroedImage(s);
        const QRect old = dirty_ & image_.rect();
        // Keep the drawing anchored to the lower-left corner.
        dirty_ = old.translated(0, s.height() - image_.height()) & next.rect();
        if (!old.isEmpty()) {
            QPainter p(&next);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(old.translated(0, s.height() - image_.height()).topLeft(), image_, old);
        }
        image_ = std::move(next);
    }
    return &image_;
}

void Canvas::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (!image_.isNull()) backing();
    exposed_ = true;
}

void Canvas::paintContent(QPainter& p) {
    if (transparentBackground) return;
    QColor bg = background.isValid() ? background : palette().color(QPalette::Window);
    p.fillRect(rect(), bg);
}

void Canvas::paintEvent(QPaintEvent*) {
    endPainting();
    QPainter p(this);
    paintContent(p);
    if (!image_.isNull()) p.drawImage(0, 0, image_);
    if (exposed_) {
        exposed_ = false;
        if (Part* part = partOfWidget(this)) {
            Size s{width(), height()};
            enqueuePaint(part, rt::makeArray({rt::Value(0), rt::Value(0), rt::Value(s.w), rt::Value(s.h)}));
        }
    }
}

// ---- Part -----------------------------------------------------------------

Part::Part(rt::ClassDesc* cls) : rt::Object(cls), d_(new PartPrivate(this)) {}

Part::~Part() {
    if (Part* parent = parentPart()) {
        parent->d_->forget(this);
    }
    for (Part* c : d_->children) {  // never reached while children hold us
        c->d_->parent = rt::Value();
        if (c->d_->frame == this) c->d_->frame = nullptr;
    }
    if (d_->w) {
        d_->w->setProperty(kPartProp, QVariant());
        d_->w->deleteLater();
    }
    delete d_;
}

Part* partOf(const rt::Value& v) { return v.isObject() ? dynamic_cast<Part*>(v.obj()) : nullptr; }

bool Part::isCreated() const { return d_->created && (d_->w || dynamic_cast<const Desktop*>(this)); }
bool Part::wasDestroyed() const { return d_->destroyed; }
rt::Value Part::parentValue() const {
    return d_->parent.isNil() && d_->frame ? d_->frame->self() : d_->parent;
}
Part* Part::parentPart() const { return d_->parent.isNil() && d_->frame ? d_->frame : partOf(d_->parent); }
rt::Value Part::ownerValue() const { return d_->owner.isNil() && d_->frame ? d_->frame->self() : d_->owner; }
void Part::setOwnerValue(const rt::Value& o) { d_->owner = o; }

void Part::setParentValue(const rt::Value& p) {
    if (partOf(p) == this) return;
    Part* old = parentPart();
    if (old) {
        old->d_->forget(this);
    }
    d_->parent = p;
    d_->frame = nullptr;
    Part* np = partOf(p);
    if (np && isCreated()) np->d_->children.push_back(this);
    if (d_->w && isCreated()) {
        Point pos = currentPos();
        Size size = currentSize();
        QWidget* pc = parentContainerWidget(this);
        Qt::WindowFlags f = d_->w->windowFlags();
        d_->w->setParent(pc, pc ? (f & ~Qt::Window) : (f | Qt::Window));
        setPosAndSize(pos, size);
        if (d_->visible) d_->w->show();
    }
}

std::vector<rt::Value> Part::childList() const {
    std::vector<rt::Value> out;
    for (Part* c : d_->children)
        if (c->isCreated()) out.push_back(c->self());
    return out;
}

Part* Part::container() { return this; }

Part* Part::topLevel() {
    Part* p = this;
    while (Part* parent = p->parentPart()) {
        if (dynamic_cast<Desktop*>(parent)) break;
        p = parent;
    }
    return p;
}

void Part::init(rt::Args& a) {
    if (!a[0].isNil()) d_->parent = a[0];
    else if (d_->parent.isNil() && !d_->frame) d_->parent = appDesktop();
    if (!a[1].isNil()) d_->owner = a[1];
    else if (d_->owner.isNil() && !d_->frame) d_->owner = d_->parent;
    int x, y;
    if (readPoint(a[2], x, y)) d_->pos = {x, y};
    if (readPoint(a[3], x, y)) d_->size = {x, y};
    if (rt::Array* pp = a[4].arr()) {
        for (auto& pair : pp->items) {
            rt::Array* kv = pair.arr();
            if (!kv || kv->size() < 2) continue;
            int key = int((*kv)[0].asInt());
            if (key == 2) at(M::colorFG) = (*kv)[1];
            else if (key == 4) at(M::colorBG) = (*kv)[1];
        }
    }
    if (a[5].isLog()) at(M::visible) = a[5];
}

void Part::setup(const rt::Value& parent, Point pos, Size size, bool visible) {
    rt::Value argv[6] = {parent, rt::Value(), pointValue(pos.x, pos.y), sizeValue(size), rt::Value(), rt::Value(visible)};
    rt::Args a(argv, nullptr, nullptr, 6);
    init(a);
}

void Part::createNow() {
    rt::Args a(nullptr, nullptr, nullptr, 0);
    create(a);
}

void Part::create(rt::Args& a) {
    if (a.count() > 0) init(a);
    if (isCreated()) return;
    ensureApp();
    // A part is made on a parent that has its widget already (or the desktop).
    if (Part* pp = parentPart(); pp && !dynamic_cast<Desktop*>(pp) && !pp->d_->w) return;
    rt::Value vis = at(M::visible);
    d_->visible = !vis.isLog() || vis.b();
    createNative();
    if (!d_->w) return;
    d_->created = true;
    d_->destroyed = false;
    d_->hwnd = ++g_nextHandle;
    d_->keepAlive = rt::Ref<rt::Object>(this);
    QWidget* w = d_->w;
    d_->widgetGone = QObject::connect(w, &QObject::destroyed, [this] {
        // The widget went with its parent's: the part stays, without widget.
        d_->w = nullptr;
        d_->created = false;
        rt::Ref<rt::Object> drop = std::move(d_->keepAlive);
        d_->keepAlive = rt::Ref<rt::Object>();
    });
    std::string fn = fontName();
    if (!fn.empty()) w->setFont(qfontFor(FontSpec::parse(fn)));
    setPosAndSize(d_->pos, d_->size);
    if (Part* parent = parentPart()) parent->d_->children.push_back(this);
    applyConfig();
    // autoSize is a member of several part classes, each its own slot.
    if (hasMember("autoSize")) {
        rt::Value as = get("autoSize");
        if (as.isLog() && as.b()) {
            Size n = naturalSize();
            if (n.w > 0 && n.h > 0) setSize(n);
        }
    }
    // Hidden on purpose, or the toolkit shows it with its parent.
    if (d_->visible) show();
    else w->hide();
}

Size Part::naturalSize() const {
    if (!d_->w) return {};
    QSize h = d_->w->sizeHint();
    if (!h.isValid()) return {};
    return {h.width(), h.height()};
}

void Part::configure(rt::Args& a) {
    if (a.count() > 0) {
        init(a);
        if (isCreated()) setPosAndSize(d_->pos, d_->size);
    }
    if (isCreated()) applyConfig();
}

void Part::destroy() {
    rt::Ref<rt::Object> hold(this);
    std::vector<Part*> kids = d_->children;
    for (Part* c : kids) c->destroy();
    if (Part* parent = parentPart()) {
        parent->d_->forget(this);
    }
    if (d_->w) {
        QWidget* w = d_->w;
        d_->w = nullptr;
        w->setProperty(kPartProp, QVariant());
        for (QObject* c : w->findChildren<QObject*>())
            if (partOfWidget(c) == this) c->setProperty(kPartProp, QVariant());
        w->hide();
        QObject::disconnect(d_->widgetGone);
        w->deleteLater();
    }
    d_->created = false;
    d_->destroyed = true;
    d_->ps = rt::Ref<rt::Object>();
    d_->keepAlive = rt::Ref<rt::Object>();
}

rt::Value Part::runCallback(std::string_view slot, const rt::Value& mp1, const rt::Value& mp2) {
    const rt::MemberInfo* m = cls()->findMember(slot);
    if (!m) return rt::Value();
    return runBlock(get(slot), mp1, mp2);
}

rt::Value Part::runBlock(const rt::Value& block, const rt::Value& mp1, const rt::Value& mp2) {
    if (!block.isBlock()) return rt::Value();
    return rt::evalBlock(block, {mp1, mp2, self()});
}

rt::Value Part::handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) {
    rt::Ref<rt::Object> hold(this);
    if (nEvent == ev::Paint) {
        if (auto* c = dynamic_cast<Canvas*>(d_->w.data())) c->clearBacking();
    }
    if (const char* cb = callbackOf(nEvent)) {
        if (hasMethod(cb)) send(cb, {mp1, mp2});
    }
    // A suppressed event gets nothing, also not the typing of a posted key.
    if (defaultHandled(this, nEvent)) return self();
    if (!replayNative(this, nEvent)) defaultAction(nEvent, mp1, mp2);
    return self();
}

bool Part::defaultHandling(int nEvent, const rt::Value& mp1, const rt::Value& mp2) {
    rt::Ref<rt::Object> hold(this);
    if (defaultHandled(this, nEvent)) return true;
    return replayNative(this, nEvent) || defaultAction(nEvent, mp1, mp2);
}

bool Part::defaultAction(int nEvent, const rt::Value& mp1, const rt::Value&) {
    if (nEvent == ev::Keyboard && d_->w && mp1.isNum()) {
        // A posted key is typed into the widget as if it came from the keyboard.
        QWidget* target = d_->w->focusProxy() ? d_->w->focusProxy() : d_->w.data();
        if (QWidget* fw = QApplication::focusWidget(); fw && partOfWidget(fw) == this) target = fw;
        int code = int(mp1.asInt());
        auto press = keyEventFor(code, codePage(), QEvent::KeyPress);
        auto release = keyEventFor(code, codePage(), QEvent::KeyRelease);
        ReplayScope scope;
        QCoreApplication::sendEvent(target, press.get());
        QCoreApplication::sendEvent(target, release.get());
        return true;
    }
    return false;
}

void Part::createNative() {
    auto* c = new Canvas(parentContainerWidget(this));
    if (!c->parentWidget()) c->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    bindWidget(this, c);
}

void Part::applyConfig() {
    QWidget* w = d_->w;
    if (!w) return;
    rt::Value bg = at(M::colorBG), fg = at(M::colorFG);
    if (bg.isNum()) {
        QColor c = qcolorOf(bg.asInt());
        if (auto* cv = dynamic_cast<Canvas*>(w)) {
            cv->transparentBackground = c.alpha() == 0;
            cv->background = c;
            cv->setAttribute(Qt::WA_OpaquePaintEvent, c.alpha() == 255 && cv->coversWhenOpaque());
        } else {
            QPalette pal = w->palette();
            pal.setColor(QPalette::Window, c);
            pal.setColor(QPalette::Base, c);
            w->setPalette(pal);
            w->setAutoFillBackground(c.alpha() != 0);
        }
    }
    if (fg.isNum()) {
        QPalette pal = w->palette();
        QColor c = qcolorOf(fg.asInt());
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::Text, c);
        pal.setColor(QPalette::ButtonText, c);
        w->setPalette(pal);
    }
    rt::Value tab = at(M::tabStop);
    if (tab.isLog() && !tab.b() && w->focusPolicy() != Qt::NoFocus) w->setFocusPolicy(Qt::ClickFocus);
    rt::Value help = at(M::helpLink);
    // The help link is any object with a caption (a help label or a form's own).
    if (help.isObject() && help.obj()->hasMember("caption")) {
        rt::Value cap = help.obj()->get("caption");
        if (cap.isStr()) w->setToolTip(toQ(cap.sv(), codePage()));
    } else if (help.isStr()) {
        w->setToolTip(toQ(help.sv(), codePage()));
    }
    w->update();
}

Point Part::currentPos() const {
    if (dynamic_cast<const Desktop*>(this)) return {0, 0};
    if (!d_->w) return d_->pos;
    QWidget* pc = d_->w->isWindow() ? nullptr : d_->w->parentWidget();
    return fromQtPos(pc, outerFrame(d_->w));
}

Size Part::currentSize() const {
    if (dynamic_cast<const Desktop*>(this)) {
        int h = containerHeight(nullptr);
        QScreen* s = qApp ? QGuiApplication::primaryScreen() : nullptr;
        return {s ? s->geometry().width() : 1024, h};
    }
    if (!d_->w) return d_->size;
    QRect r = outerFrame(d_->w);
    return {r.width(), r.height()};
}

void keepInSight(Part* parent, Point& pos, Size& size, bool shrink) {
    std::vector<QRect> rooms;
    int h = 0;
    const bool screens = !parent || dynamic_cast<const Desktop*>(parent);
    if (screens) {
        ensureApp();
        if (QScreen* first = QGuiApplication::primaryScreen()) rooms.push_back(first->geometry());
        for (QScreen* s : QGuiApplication::screens())
            if (s != QGuiApplication::primaryScreen()) rooms.push_back(s->geometry());
        h = containerHeight(nullptr);
    } else {
        Size ps = parent->currentSize();
        rooms.push_back(QRect(0, 0, ps.w, ps.h));
        h = ps.h;
    }
    // A parent not laid out yet has no room to speak of.
    rooms.erase(std::remove_if(rooms.begin(), rooms.end(), [](const QRect& r) { return r.isEmpty(); }), rooms.end());
    if (rooms.empty() || size.w <= 0 || size.h <= 0) return;
    QRect r(pos.x, h - (pos.y + size.h), size.w, size.h);
    const QRect* best = &rooms.front();
    long long most = 0;
    for (const QRect& room : rooms) {
        QRect common = room.intersected(r);
        long long area = common.isEmpty() ? 0 : (long long)common.width() * common.height();
        if (area > most) most = area, best = &room;
    }
    // A top above the screen's hides the title bar, by which the user would
    // move the window back (a child window may stand so in its parent).
    const bool fits = r.width() <= best->width() && r.height() <= best->height();
    if (most > 0 && (!screens || r.top() >= best->top()) && (!shrink || fits)) return;
    int w = shrink ? std::min(r.width(), best->width()) : r.width();
    int hh = shrink ? std::min(r.height(), best->height()) : r.height();
    // Too large for the room, it keeps its top left corner, with the title
    // bar, in sight.
    int x = std::clamp(r.x(), best->left(), std::max(best->left(), best->left() + best->width() - w));
    int y = std::clamp(r.y(), best->top(), std::max(best->top(), best->top() + best->height() - hh));
    size = {w, hh};
    pos = {x, h - (y + hh)};
}

void workArea(Point& pos, Size& size) {
    ensureApp();
    QScreen* s = QGuiApplication::primaryScreen();
    const QRect r = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    size = {r.width(), r.height()};
    pos = {r.x(), containerHeight(nullptr) - (r.y() + r.height())};
}

void keepInWorkArea(Point& pos, Size& size) {
    Point roomAt;
    Size room;
    workArea(roomAt, room);
    size = {std::min(size.w, room.w), std::min(size.h, room.h)};
    pos.x = std::clamp(pos.x, roomAt.x, roomAt.x + room.w - size.w);
    pos.y = std::clamp(pos.y, roomAt.y, roomAt.y + room.h - size.h);
}

void Part::setPos(Point p) { setPosAndSize(p, currentSize()); }
void Part::setSize(Size s) { setPosAndSize(currentPos(), s); }

void Part::setPosAndSize(Point p, Size s) {
    d_->pos = p;
    d_->size = s;
    QWidget* w = d_->w;
    if (!w) return;
    QWidget* pc = w->isWindow() ? nullptr : w->parentWidget();
    setOuterFrame(w, toQtRect(pc, p, s));
    // Hidden widgets get their resize events late: keep children anchored now.
    syncAnchors(w);
    layoutChildren();
}

void Part::layoutChildren() {}

QWidget* ownerWindowOnScreen(Part* p) {
    Part* owner = partOf(p->ownerValue());
    Part* top = owner && owner != p ? owner->topLevel() : nullptr;
    QWidget* ow = top && top != p && top->d()->w ? top->d()->w->window() : nullptr;
    if (!ow || ow == p->d()->w || !ow->isVisible() || !ow->windowHandle()) return nullptr;
    return ow;
}

namespace {
void tieToOwner(Part* self, QWidget* w) {
    // A window of its own with an owner on the screen belongs to it: the
    // window manager keeps it above the owner and minimises and restores
    // the two together (an about box or the printer settings dialog over a
    // window the user minimised stayed alone, the window minimised with no
    // task bar to bring it back).
    QWidget* ow = ownerWindowOnScreen(self);
    if (!ow) return;
    w->winId();
    if (QWindow* h = w->windowHandle()) h->setTransientParent(ow->windowHandle());
}
}  // namespace

void Part::show() {
    d_->visible = true;
    if (d_->w) {
        QWidget* w = d_->w;
        if (w->isWindow() && !w->isVisible()) {
            // The frame's margins are known only once the window is shown:
            // the outer frame keeps the position and size the program gave.
            Point pos = currentPos();
            Size size = currentSize();
            tieToOwner(this, w);
            w->show();
            frameKnown();
            if (!(currentPos() == pos) || !(currentSize() == size)) setPosAndSize(pos, size);
            // The window manager tells no widget when its frame is there
            // (a window placed by its client area is not moved): look for
            // it until it comes, for as long as the window is shown. A
            // window manager that is still starting, or busy, on a loaded
            // machine frames a window many seconds late, and a window that
            // stopped looking kept the size it was shown with plus the frame
            // for good. After the first seconds it looks less often (a
            // window that no manager frames costs next to nothing).
            if (w->property(kPendingFrameProp).isValid()) {
                auto* poll = new QTimer(w);
                auto tries = std::make_shared<int>(0);
                QObject::connect(poll, &QTimer::timeout, poll, [poll, w, tries] {
                    if (frameArrived(w) || !w->property(kPendingFrameProp).isValid() || !w->isVisible()) {
                        poll->deleteLater();
                        return;
                    }
                    if (++*tries == 400) poll->setInterval(250);
                });
                poll->start(25);
            }
        } else {
            w->show();
        }
        if (auto* c = dynamic_cast<Canvas*>(d_->w.data())) c->markExposed();
    }
}
void Part::hide() {
    d_->visible = false;
    if (!d_->w) return;
    if (d_->w->isWindow() && d_->w->isVisible())
        d_->w->setProperty(kHiddenFrameProp, QVariant::fromValue(windowFrameMargins(d_->w)));
    d_->w->hide();
}
bool Part::isVisible() const {
    if (!d_->w || !d_->w->isVisible()) return false;
    for (QWidget* w = d_->w->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (const Part* p = partOfWidget(w); p && !p->showsChildren()) return false;
    return true;
}
// A window disabled under a modal dialog (or a part disabled inside it)
// loses the control that holds the window's focus: the toolkit forgets it,
// and the window, activated again, gives the keys to its first control. The
// control is given back the window's focus when the part is enabled, unless
// the window's focus was set anew meanwhile.
void Part::enable() {
    if (!d_->w) return;
    d_->w->setEnabled(true);
    QPointer<QWidget> had = std::exchange(d_->focusBeforeDisable, nullptr);
    if (had && had->isEnabled() && !had->window()->focusWidget()) had->setFocus(Qt::OtherFocusReason);
}
void Part::disable() {
    if (!d_->w) return;
    QWidget* window = d_->w->window();
    QWidget* had = window->focusWidget();
    d_->w->setEnabled(false);
    if (had && !window->focusWidget()) d_->focusBeforeDisable = had;
}
bool Part::isEnabled() const { return d_->w ? d_->w->isEnabled() : false; }

void Part::toFront() {
    if (!d_->w) return;
    d_->w->raise();
    if (d_->w->isWindow() && !d_->w->testAttribute(Qt::WA_ShowWithoutActivating)) d_->w->activateWindow();
}

bool Part::hasInputFocus() const {
    QWidget* f = qApp ? QApplication::focusWidget() : nullptr;
    return f && partOfWidget(f) == this;
}

void Part::setInputFocus() {
    if (!d_->w) return;
    QWidget* win = d_->w->window();
    if (win && !win->isActiveWindow()) win->activateWindow();
    if (d_->w->focusPolicy() == Qt::NoFocus && !d_->w->focusProxy()) d_->w->setFocusPolicy(Qt::ClickFocus);
    // A focus the program moves in answer to a key (a form's Tab, Enter or
    // arrow) is a change by the keyboard, as the toolkit's own Tab is: only
    // after one do buttons and check boxes show their focus mark.
    if (win && lastAppEvent() == ev::Keyboard) win->setAttribute(Qt::WA_KeyboardFocusChange);
    d_->w->setFocus(Qt::OtherFocusReason);
}

void Part::invalidate() {
    if (!d_->w) return;
    if (auto* c = dynamic_cast<Canvas*>(d_->w.data())) {
        // A shown part is asked to draw at once; a window-system paint of the
        // old picture first would only delay the new one.
        if (c->isVisible() && c->hasBacking()) {
            enqueuePaint(this, rt::makeArray({rt::Value(0), rt::Value(0), rt::Value(c->width()), rt::Value(c->height())}));
            return;
        }
        c->markExposed();
    }
    d_->w->update();
}

std::string Part::fontName() const {
    if (!d_->font.empty()) return d_->font;
    if (Part* p = parentPart()) return p->fontName();
    return {};
}

void Part::setFontCompoundName(const std::string& name) {
    d_->font = name;
    if (d_->w && !name.empty()) d_->w->setFont(qfontFor(FontSpec::parse(name)));
}

int Part::codePage() const {
    std::string f = fontName();
    return f.empty() ? defaultCodePage() : FontSpec::parse(f).codePage();
}

int Part::modalState() const { return d_->modal; }

bool Part::setPointer(int id, int type) {
    static const std::map<int, Qt::CursorShape> shapes = {{pointer::Arrow, Qt::ArrowCursor},
                                                          {pointer::Text, Qt::IBeamCursor},
                                                          {pointer::Wait, Qt::WaitCursor},
                                                          {pointer::Move, Qt::DragMoveCursor}};
    auto it = shapes.find(id);
    if (type != pointer::SystemType || it == shapes.end()) return false;
    d_->pointer = id;
    if (QWidget* w = d_->w) {
        w->setCursor(it->second);
        // A scrolled view shows its viewport's pointer.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) area->viewport()->setCursor(it->second);
    }
    return true;
}

int Part::pointerId() const { return d_->pointer; }

void Part::setModalState(int state) {
    d_->modal = state == kAppModal ? kAppModal : kModeless;
    // Input filtering makes the window modal also after it was shown.
    if (d_->w && d_->modal == kAppModal && d_->w->isVisible()) toFront();
}

long long Part::handle() const { return d_->created ? d_->hwnd : 0; }

PresSpace* Part::presSpace() {
    if (!d_->ps) d_->ps = rt::Ref<rt::Object>(PresSpace::forPart(this).get());
    return static_cast<PresSpace*>(d_->ps.get());
}

// ---- registration ---------------------------------------------------------

namespace {

// The members of a part's place, parents, looks, modal state and device.
void registerPartPlaceAndLooks(rt::ClassDesc* c) {
    using M = Part::M;
    c->addMethod("currentPos", [](rt::Object& o, rt::Args&) {
        Point p = rt::native<Part>(o, "window part").currentPos();
        return pointValue(p.x, p.y);
    });
    c->addMethod("currentSize", [](rt::Object& o, rt::Args&) { return sizeValue(rt::native<Part>(o, "window part").currentSize()); });
    c->addMethod("setPos", [](rt::Object& o, rt::Args& a) {
        int x, y;
        if (readPoint(a[0], x, y)) rt::native<Part>(o, "window part").setPos({x, y});
        return rt::Value(true);
    });
    c->addMethod("setSize", [](rt::Object& o, rt::Args& a) {
        int x, y;
        if (readPoint(a[0], x, y)) rt::native<Part>(o, "window part").setSize({x, y});
        return rt::Value(true);
    });
    c->addMethod("setPosAndSize", [](rt::Object& o, rt::Args& a) {
        int x, y, w, h;
        if (readPoint(a[0], x, y) && readPoint(a[1], w, h)) rt::native<Part>(o, "window part").setPosAndSize({x, y}, {w, h});
        return rt::Value(true);
    });
    c->addMethod("setParent", [](rt::Object& o, rt::Args& a) {
        rt::Value prev = rt::native<Part>(o, "window part").parentValue();
        if (a.count() > 0 && partOf(a[0])) rt::native<Part>(o, "window part").setParentValue(a[0]);
        return prev;
    });
    c->addMethod("setOwner", [](rt::Object& o, rt::Args& a) {
        rt::Value prev = rt::native<Part>(o, "window part").ownerValue();
        if (a.count() > 0 && partOf(a[0])) rt::native<Part>(o, "window part").setOwnerValue(a[0]);
        return prev;
    });
    c->addMethod("childList", [](rt::Object& o, rt::Args&) { return rt::makeArray(rt::native<Part>(o, "window part").childList()); });
    c->addMethod("setFontCompoundName", [](rt::Object& o, rt::Args& a) {
        rt::Value prev(rt::native<Part>(o, "window part").d()->font);
        if (a[0].isStr()) rt::native<Part>(o, "window part").setFontCompoundName(a[0].str());
        return prev;
    });
    c->addMethod("setFont", [](rt::Object& o, rt::Args& a) {
        if (Font* f = fontOf(a[0])) rt::native<Part>(o, "window part").setFontCompoundName(f->spec.compoundName());
        return rt::Value(true);
    });
    c->addMethod("setColorBG", [](rt::Object& o, rt::Args& a) {
        rt::Value prev = o.at(M::colorBG);
        if (a[0].isNum()) { o.at(M::colorBG) = a[0]; rt::native<Part>(o, "window part").applyConfigPublic(); }
        return prev;
    });
    c->addMethod("setColorFG", [](rt::Object& o, rt::Args& a) {
        rt::Value prev = o.at(M::colorFG);
        if (a[0].isNum()) { o.at(M::colorFG) = a[0]; rt::native<Part>(o, "window part").applyConfigPublic(); }
        return prev;
    });
    c->addMethod("setPresParam", [](rt::Object& o, rt::Args& a) {
        if (rt::Array* pp = a[0].arr()) {
            for (auto& pair : pp->items) {
                rt::Array* kv = pair.arr();
                if (!kv || kv->size() < 2) continue;
                int key = int((*kv)[0].asInt());
                if (key == 2) o.at(M::colorFG) = (*kv)[1];
                else if (key == 4) o.at(M::colorBG) = (*kv)[1];
            }
            rt::native<Part>(o, "window part").applyConfigPublic();
        }
        return rt::Value();
    });
    c->addMethod("hasInputFocus", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Part>(o, "window part").hasInputFocus()); });
    c->addMethod("setModalState", [](rt::Object& o, rt::Args& a) {
        rt::native<Part>(o, "window part").setModalState(int(a[0].asInt()));
        return rt::Value(true);
    });
    c->addMethod("getModalState", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Part>(o, "window part").modalState()); });
    c->addMethod("getHWND", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Part>(o, "window part").handle()); });
    c->addMethod("status", [](rt::Object& o, rt::Args&) {
        // 0 not created, 1 created, 2 destroyed (failure counts as not created).
        return rt::Value(rt::native<Part>(o, "window part").isCreated() ? 1 : rt::native<Part>(o, "window part").wasDestroyed() ? 2 : 0);
    });
    c->addMethod("invalidateRect", [](rt::Object& o, rt::Args&) { rt::native<Part>(o, "window part").invalidate(); return rt::Value(true); });
    c->addMethod("lockPS", [](rt::Object& o, rt::Args&) { return rt::Value(rt::Ref<rt::Object>(rt::native<Part>(o, "window part").presSpace())); });
    c->addMethod("unlockPS", [](rt::Object& o, rt::Args&) { return rt::Value(true); });
    c->addMethod("presSpace", [](rt::Object& o, rt::Args&) { return rt::Value(rt::Ref<rt::Object>(rt::native<Part>(o, "window part").presSpace())); });
    c->addMethod("winDevice", [](rt::Object& o, rt::Args&) { return o.self(); });
    c->addMethod("setPointer", [](rt::Object& o, rt::Args& a) {
        // setPointer(cDll, nId, nType)
        int type = a[2].isNum() ? int(a[2].asInt()) : pointer::SystemType;
        return rt::Value(a[1].isNum() && rt::native<Part>(o, "window part").setPointer(int(a[1].asInt()), type));
    });
    c->addMethod("captureMouse", [](rt::Object& o, rt::Args& a) {
        if (QWidget* w = rt::native<Part>(o, "window part").d()->w) { if (a[0].b()) w->grabMouse(); else w->releaseMouse(); }
        return rt::Value(true);
    });
}

}  // namespace

void registerPartMembers(rt::ClassDesc* c) {
    using M = Part::M;
    rt::addMemberSlots<M>(c);
    for (int i = M::keyboard; i < M::Count; ++i) {
        c->addMethod(M::names[i], [slot = M::Slot(i)](rt::Object& o, rt::Args& a) {
            // Called with one block the method assigns the callback, else runs it.
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(slot) = a[0];
                return o.self();
            }
            return rt::native<Part>(o, "window part").runCallback(slot, a[0], a[1]);
        });
    }
    c->addMethod("init", [](rt::Object& o, rt::Args& a) { rt::native<Part>(o, "window part").init(a); return o.self(); });
    c->addMethod("create", [](rt::Object& o, rt::Args& a) { rt::native<Part>(o, "window part").create(a); return o.self(); });
    c->addMethod("configure", [](rt::Object& o, rt::Args& a) { rt::native<Part>(o, "window part").configure(a); return o.self(); });
    c->addMethod("destroy", [](rt::Object& o, rt::Args&) { rt::native<Part>(o, "window part").destroy(); return o.self(); });
    c->addMethod("handleEvent", [](rt::Object& o, rt::Args& a) {
        return rt::native<Part>(o, "window part").handleEvent(int(a[0].asInt()), a[1], a[2]);
    });
    c->addMethod("show", [](rt::Object& o, rt::Args&) { rt::native<Part>(o, "window part").show(); return rt::Value(true); });
    c->addMethod("hide", [](rt::Object& o, rt::Args&) { rt::native<Part>(o, "window part").hide(); return o.self(); });
    c->addMethod("enable", [](rt::Object& o, rt::Args&) { rt::native<Part>(o, "window part").enable(); return rt::Value(true); });
    c->addMethod("disable", [](rt::Object& o, rt::Args&) { rt::native<Part>(o, "window part").disable(); return rt::Value(true); });
    c->addMethod("isVisible", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Part>(o, "window part").isVisible()); });
    c->addMethod("isEnabled", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Part>(o, "window part").isEnabled()); });
    c->addMethod("toFront", [](rt::Object& o, rt::Args&) { rt::native<Part>(o, "window part").toFront(); return rt::Value(true); });
    c->addMethod("toBack", [](rt::Object& o, rt::Args&) {
        if (QWidget* w = rt::native<Part>(o, "window part").d()->w) w->lower();
        return rt::Value(true);
    });
    registerPartPlaceAndLooks(c);
}

rt::ClassDesc* Part::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpWindow");
        rt::setNativeFactory<Part>(c);
        registerPartMembers(c);
        return c;
    }();
    return cls;
}

IWindow::IWindow(rt::ClassDesc* cls) : Part(cls) {}

void IWindow::createNative() {
    auto* c = new Canvas(parentContainerWidget(this));
    if (!c->parentWidget()) {
        c->setWindowFlags(Qt::Window);
        // A plain top-level window (a program's invisible main window) shows
        // only when asked to.
        if (at(M::visible).isNil()) d_->visible = false;
    }
    bindWidget(this, c);
}

rt::ClassDesc* IWindow::classDesc() {
    static rt::ClassDesc* cls = [] {
        return defineNativePartClass<IWindow>("XbpIWindow", Part::classDesc());
    }();
    return cls;
}

rt::Value appDesktop() {
    static rt::Value desk = [] {
        ensureApp();
        auto* c = rt::defineClass("XbpDesktop", {IWindow::classDesc()});
        rt::setNativeFactory<Desktop>(c);
        return rt::Value(c->instantiate());
    }();
    return desk;
}

// Class functions are registered when the library loads.
namespace {
struct Registrar {
    Registrar() {
        Part::classDesc();
        IWindow::classDesc();
    }
} g_registrar;
}  // namespace

}  // namespace rt::ui
