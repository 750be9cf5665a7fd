#include "runtime/ui/dialog.h"

#include <algorithm>
#include <QApplication>
#include <QIcon>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionTitleBar>
#include <QTimer>

#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/ui/app_p.h"
#include "runtime/ui/dialog_p.h"
#include "runtime/ui/menu.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/qt_p.h"
#include "runtime/ui/resources.h"
#include "runtime/ui/resources_p.h"

namespace rt::ui {

namespace {

// A title that names an existing file (a report shown under its file's
// name) is shown as the file system spells the name; any other title is
// text of the window's code page. Plain ASCII reads the same either way.
QString titleToQ(std::string_view title, int cp) {
    const bool national = std::any_of(title.begin(), title.end(), [](char c) { return (unsigned char)c >= 0x80; });
    return national && rt::fileExists(title) ? fileNameToQ(title, cp) : toQ(title, cp);
}

// The frame of a child window. Inside another window's drawing area no
// window manager draws a border and a title bar, so the window draws its
// own: the style's window frame and title bar (icon, title, minimise,
// maximise and close buttons), and the user moves the window by its title
// bar, resizes it by its border and uses the buttons as on a top-level
// window. The close button posts the close event, as the window manager's
// does: the part decides. The decoration lies under the drawing area and the
// menu bar, so only the frame's own strips take its mouse.
class FrameDecor : public QWidget {
public:
    explicit FrameDecor(QWidget* frame) : QWidget(frame) {
        setMouseTracking(true);
        setAttribute(Qt::WA_NoMousePropagation);
        connect(qApp, &QApplication::focusChanged, this, [this] { update(); });
    }

    bool titled = true, minButton = true, maxButton = true, closeButton = true, sizable = true;
    Dialog* dlg = nullptr;

    int border() const { return style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this); }
    int titleHeight() const {
        if (!titled) return 0;
        QStyleOptionTitleBar o = titleOption();
        return style()->pixelMetric(QStyle::PM_TitleBarHeight, &o, this);
    }
    // The drawing area's room within the frame.
    QRect inner() const {
        int b = border(), t = titleHeight();
        QWidget* f = parentWidget();
        return QRect(b, b + t, std::max(0, f->width() - 2 * b), std::max(0, f->height() - 2 * b - t));
    }
    QRect titleRect() const {
        int b = border();
        return QRect(b, b, std::max(0, width() - 2 * b), titleHeight());
    }
    bool active() const {
        QWidget* f = QApplication::focusWidget();
        return f && parentWidget()->isAncestorOf(f);
    }
    QStyleOptionTitleBar titleOption() const {
        QStyleOptionTitleBar o;
        o.initFrom(this);
        QWidget* f = parentWidget();
        o.text = f->windowTitle();
        o.icon = f->windowIcon();
        o.rect = QRect(border(), border(), std::max(0, width() - 2 * border()), 0);
        o.titleBarFlags = Qt::Window | Qt::WindowTitleHint;
        o.subControls = QStyle::SC_TitleBarLabel;
        if (closeButton) {
            o.titleBarFlags |= Qt::WindowSystemMenuHint;
            o.subControls |= QStyle::SC_TitleBarSysMenu | QStyle::SC_TitleBarCloseButton;
        }
        bool minimised = f->windowState() & Qt::WindowMinimized, maximised = f->windowState() & Qt::WindowMaximized;
        if (minButton) {
            o.titleBarFlags |= Qt::WindowMinimizeButtonHint;
            o.subControls |= minimised ? QStyle::SC_TitleBarNormalButton : QStyle::SC_TitleBarMinButton;
        }
        if (maxButton) {
            o.titleBarFlags |= Qt::WindowMaximizeButtonHint;
            o.subControls |= maximised ? QStyle::SC_TitleBarNormalButton : QStyle::SC_TitleBarMaxButton;
        }
        // The styles read the active look from the state bits in titleBarState.
        o.titleBarState = int(f->windowState());
        if (active()) {
            o.state |= QStyle::State_Active;
            o.titleBarState |= int(QStyle::State_Active);
            o.palette.setCurrentColorGroup(QPalette::Active);
        } else {
            o.state &= ~QStyle::State_Active;
            o.palette.setCurrentColorGroup(QPalette::Inactive);
        }
        return o;
    }
    QStyleOptionTitleBar fullTitleOption() const {
        QStyleOptionTitleBar o = titleOption();
        o.rect = titleRect();
        return o;
    }
    // The title-bar button under a point, or SC_None (SC_TitleBarLabel for the bar itself).
    QStyle::SubControl hitButton(QPoint at) const {
        if (!titled || !titleRect().contains(at)) return QStyle::SC_None;
        QStyleOptionTitleBar o = fullTitleOption();
        for (QStyle::SubControl sc : {QStyle::SC_TitleBarCloseButton, QStyle::SC_TitleBarMaxButton,
                                      QStyle::SC_TitleBarMinButton, QStyle::SC_TitleBarNormalButton}) {
            if (!(o.subControls & sc)) continue;
            if (style()->subControlRect(QStyle::CC_TitleBar, &o, sc, this).contains(at)) return sc;
        }
        return QStyle::SC_TitleBarLabel;
    }
    QPoint buttonCenter(QStyle::SubControl sc) const {
        QStyleOptionTitleBar o = fullTitleOption();
        if (!(o.subControls & sc)) return QPoint(-1, -1);
        return style()->subControlRect(QStyle::CC_TitleBar, &o, sc, this).center();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The frame is opaque: the style leaves parts of the border strips
        // and the title bar's corners undrawn, and over a minimised window
        // the content, kept at the window's foot, lies right under them.
        p.fillRect(rect(), palette().window());
        QStyleOptionFrame fo;
        fo.initFrom(this);
        fo.lineWidth = border();
        if (active()) fo.state |= QStyle::State_Active;
        style()->drawPrimitive(QStyle::PE_FrameWindow, &fo, &p, this);
        if (!titled) return;
        QStyleOptionTitleBar o = fullTitleOption();
        if (pressed_ != QStyle::SC_None && pressed_ != QStyle::SC_TitleBarLabel) {
            o.activeSubControls = pressed_;
            o.state |= QStyle::State_Sunken;
        }
        style()->drawComplexControl(QStyle::CC_TitleBar, &o, &p, this);
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        QWidget* f = parentWidget();
        f->raise();
        if (dlg) {
            if (DrawingArea* da = dlg->drawingArea(); da && da->d()->w && !active())
                da->d()->w->setFocus(Qt::MouseFocusReason);
        }
        QPoint at = e->position().toPoint();
        pressed_ = hitButton(at);
        edges_ = pressed_ == QStyle::SC_None || pressed_ == QStyle::SC_TitleBarLabel ? edgesAt(at) : Qt::Edges();
        if (edges_) pressed_ = QStyle::SC_None;
        start_ = e->globalPosition().toPoint();
        startGeom_ = f->geometry();
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        QWidget* f = parentWidget();
        if (!(e->buttons() & Qt::LeftButton)) {
            Qt::Edges ed = edgesAt(e->position().toPoint());
            setCursor(ed == (Qt::LeftEdge | Qt::TopEdge) || ed == (Qt::RightEdge | Qt::BottomEdge) ? Qt::SizeFDiagCursor
                      : ed == (Qt::RightEdge | Qt::TopEdge) || ed == (Qt::LeftEdge | Qt::BottomEdge) ? Qt::SizeBDiagCursor
                      : ed & (Qt::LeftEdge | Qt::RightEdge) ? Qt::SizeHorCursor
                      : ed ? Qt::SizeVerCursor : Qt::ArrowCursor);
            return;
        }
        QPoint d = e->globalPosition().toPoint() - start_;
        if (pressed_ == QStyle::SC_TitleBarLabel && f->windowState() == Qt::WindowNoState) {
            f->move(startGeom_.topLeft() + d);
        } else if (edges_) {
            QRect g = startGeom_;
            QSize lo = f->minimumSize().expandedTo(QSize(2 * border() + 40, 2 * border() + titleHeight()));
            QSize hi = f->maximumSize();
            if (edges_ & Qt::LeftEdge) g.setLeft(std::clamp(g.left() + d.x(), g.right() + 1 - hi.width(), g.right() + 1 - lo.width()));
            if (edges_ & Qt::RightEdge) g.setRight(std::clamp(g.right() + d.x(), g.left() - 1 + lo.width(), g.left() - 1 + hi.width()));
            if (edges_ & Qt::TopEdge) g.setTop(std::clamp(g.top() + d.y(), g.bottom() + 1 - hi.height(), g.bottom() + 1 - lo.height()));
            if (edges_ & Qt::BottomEdge) g.setBottom(std::clamp(g.bottom() + d.y(), g.top() - 1 + lo.height(), g.top() - 1 + hi.height()));
            f->setGeometry(g);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        QStyle::SubControl was = pressed_;
        pressed_ = QStyle::SC_None;
        edges_ = Qt::Edges();
        update();
        if (e->button() != Qt::LeftButton || !dlg || was == QStyle::SC_None || was == QStyle::SC_TitleBarLabel) return;
        if (hitButton(e->position().toPoint()) != was) return;
        buttonChosen(was);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && maxButton && hitButton(e->position().toPoint()) == QStyle::SC_TitleBarLabel)
            buttonChosen(parentWidget()->windowState() & Qt::WindowMaximized ? QStyle::SC_TitleBarNormalButton
                                                                              : QStyle::SC_TitleBarMaxButton);
    }

private:
    void buttonChosen(QStyle::SubControl sc) {
        Dialog* d = dlg;
        switch (sc) {
        case QStyle::SC_TitleBarCloseButton: enqueueFor(d, ev::Close); break;
        case QStyle::SC_TitleBarMinButton: d->setFrameState(kFrameMinimized); break;
        case QStyle::SC_TitleBarMaxButton: d->setFrameState(kFrameMaximized); break;
        case QStyle::SC_TitleBarNormalButton: d->setFrameState(kFrameNormal); break;
        default: break;
        }
    }
    Qt::Edges edgesAt(QPoint at) const {
        QWidget* f = parentWidget();
        if (!sizable || f->windowState() != Qt::WindowNoState || f->minimumSize() == f->maximumSize()) return {};
        int b = std::max(4, border());
        Qt::Edges e;
        if (at.x() < b) e |= Qt::LeftEdge;
        if (at.x() >= width() - b) e |= Qt::RightEdge;
        if (at.y() < b) e |= Qt::TopEdge;
        if (at.y() >= height() - b) e |= Qt::BottomEdge;
        return e;
    }

    QStyle::SubControl pressed_ = QStyle::SC_None;
    Qt::Edges edges_;
    QPoint start_;
    QRect startGeom_;
};

class DialogFrame : public QWidget {
public:
    explicit DialogFrame(Dialog* d, QWidget* parent) : QWidget(parent, parent ? Qt::Widget : Qt::Window), dlg(d) {
        if (!parent) refuseFrameStates(this, [this] { return refusedStates(); });
        decor = new FrameDecor(this);
        decor->dlg = d;
        decor->hide();  // until the configuration says the window has a frame
        decor->lower();
        if (parent) parent->installEventFilter(this);
    }
    Dialog* dlg;
    // A child window's whole frame; of a top-level window only the border
    // of one without a title bar (the window manager frames the others).
    FrameDecor* decor = nullptr;
    QRect normalGeom;

    bool decorated() const { return decor && !decor->isHidden(); }

    // A child window's frame state: minimised it is a title bar at the foot
    // of its parent, maximised it fills the parent, normal it has its place back.
    void setChildState(int state) {
        QWidget* pw = parentWidget();
        Qt::WindowStates now = windowState();
        if (now == Qt::WindowNoState) normalGeom = geometry();
        if (state == kFrameMinimized) {
            setWindowState(Qt::WindowMinimized);
            int h = decorated() ? decor->titleHeight() + 2 * decor->border() : 24;
            int w = std::min(std::max(160, h * 8), std::max(1, pw->width()));
            int slot = 0;
            for (QObject* o : pw->children())
                if (auto* s = dynamic_cast<DialogFrame*>(o); s && s != this && s->isVisible() && s->isMinimized()) ++slot;
            int perRow = std::max(1, pw->width() / w);
            setGeometry((slot % perRow) * w, pw->height() - h * (1 + slot / perRow), w, h);
            if (decor) decor->raise();
        } else if (state == kFrameMaximized) {
            // A new geometry given outside a state change ends the maximised state: the state comes last.
            setGeometry(pw->rect());
            setWindowState(Qt::WindowMaximized);
            if (decor) decor->lower();
        } else {
            setWindowState(Qt::WindowNoState);
            if (normalGeom.isValid()) setGeometry(normalGeom);
            if (decor) decor->lower();
        }
        show();
        if (decor) decor->update();
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (decor) decor->setGeometry(rect());
        if (partOfWidget(this) == dlg) dlg->layoutChildren();
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (decor && (e->type() == QEvent::WindowTitleChange || e->type() == QEvent::WindowIconChange)) decor->update();
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        // A maximised child window follows its parent's size.
        if (o == parentWidget() && e->type() == QEvent::Resize && isMaximized()) {
            setGeometry(parentWidget()->rect());
            setWindowState(Qt::WindowMaximized);
        }
        return false;
    }

public:
    // The frame state the program itself last asked for.
    Qt::WindowStates programState = Qt::WindowNoState;

    // The states the user may not put the window in: those of the buttons it
    // has not, unless the program itself asked for them.
    Qt::WindowStates refusedStates() {
        if (partOfWidget(this) != dlg) return Qt::WindowNoState;
        if (windowState() == Qt::WindowNoState) programState = Qt::WindowNoState;
        auto offered = [this](Dialog::M::Slot m) {
            rt::Value v = dlg->at(m);
            return !v.isLog() || v.b();
        };
        Qt::WindowStates refused = Qt::WindowNoState;
        if (!offered(Dialog::M::minButton)) refused |= Qt::WindowMinimized;
        if (!offered(Dialog::M::maxButton)) refused |= Qt::WindowMaximized;
        return refused & ~programState;
    }
};

class FrameStateKeeper : public QObject {
public:
    FrameStateKeeper(QWidget* w, std::function<Qt::WindowStates()> refused) : QObject(w), refused_(std::move(refused)) {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = static_cast<QWidget*>(o);
        if (e->type() != QEvent::WindowStateChange || !w->isWindow()) return false;
        Qt::WindowStates unwanted = w->windowState() & refused_() & (Qt::WindowMinimized | Qt::WindowMaximized);
        if (unwanted == Qt::WindowNoState) return false;
        // Not from inside the state change itself: the window system is still at it.
        QTimer::singleShot(0, w, [w, unwanted] {
            if (!(w->windowState() & unwanted)) return;
            w->setWindowState(w->windowState() & ~unwanted);
            w->show();
            w->raise();
            w->activateWindow();
        });
        return false;
    }

private:
    std::function<Qt::WindowStates()> refused_;
};

}  // namespace

void refuseFrameStates(QWidget* window, std::function<Qt::WindowStates()> refused) {
    new FrameStateKeeper(window, std::move(refused));
}

void DrawingArea::createNative() {
    Part* dlg = parentPart();
    QWidget* frame = dlg ? static_cast<QWidget*>(dlg->d()->w) : nullptr;
    auto* c = new Canvas(frame);
    c->setFocusPolicy(Qt::StrongFocus);
    bindWidget(this, c);
}

QPoint childFrameSpot(Part* dialog, FrameSpot spot) {
    QWidget* w = dialog ? static_cast<QWidget*>(dialog->d()->w) : nullptr;
    auto* frame = dynamic_cast<DialogFrame*>(w);
    if (!frame || !frame->decorated()) return QPoint(-1, -1);
    FrameDecor* fd = frame->decor;
    switch (spot) {
    case FrameSpot::Title: {
        QRect t = fd->titleRect();
        return QPoint(t.left() + t.width() / 3, t.center().y());
    }
    case FrameSpot::Close: return fd->buttonCenter(QStyle::SC_TitleBarCloseButton);
    case FrameSpot::Minimize:
        return fd->buttonCenter(frame->isMinimized() ? QStyle::SC_TitleBarNormalButton : QStyle::SC_TitleBarMinButton);
    case FrameSpot::Maximize:
        return fd->buttonCenter(frame->isMaximized() ? QStyle::SC_TitleBarNormalButton : QStyle::SC_TitleBarMaxButton);
    case FrameSpot::BottomRight: return QPoint(fd->width() - 2, fd->height() - 2);
    }
    return QPoint(-1, -1);
}

QWidget* childFrameWidget(Part* dialog) {
    QWidget* w = dialog ? static_cast<QWidget*>(dialog->d()->w) : nullptr;
    auto* frame = dynamic_cast<DialogFrame*>(w);
    return frame && frame->decorated() ? frame->decor : nullptr;
}

rt::ClassDesc* DrawingArea::classDesc() {
    static rt::ClassDesc* cls = defineNativePartClass<DrawingArea>("XbpDrawingArea", IWindow::classDesc());
    return cls;
}

Dialog::Dialog(rt::ClassDesc* cls) : Part(cls) {}

Dialog::~Dialog() {
    // The drawing area may outlive its dialog (a form keeps it).
    d_->release(partOf(da_));
}

DrawingArea* Dialog::drawingArea() {
    if (da_.isNil()) {
        auto o = DrawingArea::classDesc()->instantiate();
        da_ = rt::Value(o);
        auto* da = static_cast<DrawingArea*>(o.get());
        da->d()->frame = this;
    }
    return static_cast<DrawingArea*>(da_.obj());
}

rt::Value Dialog::drawingAreaValue() {
    drawingArea();
    return da_;
}

Part* Dialog::container() { return drawingArea(); }

void Dialog::createNative() {
    QWidget* pc = parentContainerWidget(this);
    // The place and size may have been kept from an earlier start on a
    // larger screen or in a larger parent: a window the user could not see
    // or move comes up within sight. A part made of a dialog (a bar, a
    // panel: no title bar) inside a window is placed by that window.
    rt::Value tb = at(M::titleBar);
    if (!pc || !(tb.isLog() && !tb.b())) keepInSight(parentPart(), d_->pos, d_->size, false);
    auto* f = new DialogFrame(this, pc);
    bindWidget(this, f);
    DrawingArea* da = drawingArea();
    Size s = d_->size;
    f->resize(std::max(1, s.w), std::max(1, s.h));
    da->d()->size = s;
    da->createNow();
    layoutChildren();
}

void Dialog::applyConfig() {
    Part::applyConfig();
    QWidget* w = d_->w;
    if (!w) return;
    // The dialog's colours are those of its drawing area unless it has its own.
    DrawingArea* da = drawingArea();
    bool daChanged = false;
    for (Part::M::Slot m : {Part::M::colorBG, Part::M::colorFG}) {
        rt::Value v = at(m);
        if (v.isNum() && da->at(m).isNil()) {
            da->at(m) = v;
            daChanged = true;
        }
    }
    if (daChanged) da->applyConfigPublic();
    rt::Value t = at(M::title);
    // The title is in the code page of the window's texts: its drawing area's font.
    if (t.isStr()) w->setWindowTitle(titleToQ(t.sv(), container() ? container()->codePage() : codePage()));
    if (w->isWindow()) {
        Qt::WindowFlags f = Qt::Window;
        rt::Value tb = at(M::titleBar), tl = at(M::taskList), border = at(M::border);
        rt::Value minB = at(M::minButton), maxB = at(M::maxButton), sys = at(M::sysMenu);
        bool custom = false;
        if (tl.isLog() && !tl.b()) f |= Qt::Tool;
        // A window owned by one on the screen is a dialog of it: only such
        // a window does the window system tie to its owner (Part::show).
        else if (ownerWindowOnScreen(this)) f |= Qt::Dialog;
        if (border.isNum() && border.asInt() == 1) f |= Qt::FramelessWindowHint;
        if (tb.isLog() && !tb.b()) {
            f |= Qt::CustomizeWindowHint;
            custom = true;
        } else {
            f |= Qt::WindowTitleHint;
            if (!sys.isLog() || sys.b()) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (!minB.isLog() || minB.b()) f |= Qt::WindowMinimizeButtonHint;
            if (!maxB.isLog() || maxB.b()) f |= Qt::WindowMaximizeButtonHint;
            custom = true;
        }
        if (custom) f |= Qt::CustomizeWindowHint;
        rt::Value top = at(M::alwaysOnTop);
        if (top.isLog() && top.b()) f |= Qt::WindowStaysOnTopHint;
        if (w->windowFlags() != f) {
            bool vis = w->isVisible();
            QRect g = w->geometry();
            w->setWindowFlags(f);
            w->setGeometry(g);
            if (vis) w->show();
        }
        // A window without a title bar gets no border from the window
        // manager either: it draws its own, unless it is to have none
        // (border style 1), or it would stand bare on what lies behind it
        // (the white wait window over a white report showed only its text).
        if (auto* frame = dynamic_cast<DialogFrame*>(w); frame && frame->decor) {
            FrameDecor* fd = frame->decor;
            bool own = tb.isLog() && !tb.b() && !(border.isNum() && border.asInt() == 1);
            fd->titled = false;
            fd->sizable = false;
            if (own != !fd->isHidden()) {
                fd->setVisible(own);
                fd->setGeometry(w->rect());
                fd->lower();
                layoutChildren();
            }
        }
    } else if (auto* frame = dynamic_cast<DialogFrame*>(w); frame && frame->decor) {
        // A child window draws its own frame: none without a title bar (a
        // bar or a panel made of a dialog) or with border style 1.
        FrameDecor* fd = frame->decor;
        rt::Value tb = at(M::titleBar), border = at(M::border);
        rt::Value minB = at(M::minButton), maxB = at(M::maxButton), sys = at(M::sysMenu);
        bool shown = !(tb.isLog() && !tb.b()) && !(border.isNum() && border.asInt() == 1);
        fd->titled = shown;
        fd->minButton = !minB.isLog() || minB.b();
        fd->maxButton = !maxB.isLog() || maxB.b();
        fd->closeButton = !sys.isLog() || sys.b();
        fd->setVisible(shown);
        fd->setGeometry(w->rect());
        fd->update();
        layoutChildren();
    }
    rt::Value icon = at(M::icon);
    if (icon.isNum()) {
        QImage img = resourceImage(int(icon.asInt()));
        if (!img.isNull()) w->setWindowIcon(QIcon(QPixmap::fromImage(img)));
    }
    applySizeLimits();
}

void Dialog::applySizeLimits() {
    QWidget* w = d_->w;
    if (!w) return;
    auto sizeOf = [](const rt::Value& v, int& x, int& y) {
        rt::Array* a = v.arr();
        if (!a || a->size() < 2) return false;
        x = int((*a)[0].asInt());
        y = int((*a)[1].asInt());
        return true;
    };
    int dw = 0, dh = 0;
    if (w->isWindow()) {
        QMargins m = windowFrameMargins(w);
        dw = m.left() + m.right();
        dh = m.top() + m.bottom();
    }
    int x, y;
    if (sizeOf(at(M::minSize), x, y)) w->setMinimumSize(std::max(0, x - dw), std::max(0, y - dh));
    if (sizeOf(at(M::maxSize), x, y)) w->setMaximumSize(std::max(0, x - dw), std::max(0, y - dh));
}

void Dialog::frameKnown() { applySizeLimits(); }

void Dialog::layoutChildren() {
    QWidget* w = d_->w;
    if (!w) return;
    QRect room = w->rect();
    auto* frame = dynamic_cast<DialogFrame*>(w);
    if (frame && frame->decorated()) {
        // Minimised, the window is its title bar: the drawing area keeps its
        // size under it, so nothing inside learns of a resize.
        if (frame->isMinimized()) return;
        room = frame->decor->inner();
    }
    int top = room.top();
    if (MenuBar* mb = dynamic_cast<MenuBar*>(partOf(menuBar_))) {
        if (QWidget* mw = mb->d()->w) {
            int h = mw->sizeHint().height();
            mw->setGeometry(room.left(), top, room.width(), h);
            top += h;
        }
    }
    DrawingArea* da = drawingArea();
    if (QWidget* dw = da->d()->w) {
        dw->setGeometry(room.left(), top, room.width(), std::max(0, room.bottom() + 1 - top));
        da->d()->size = {dw->width(), dw->height()};
        syncAnchors(dw);
    }
}

rt::Value Dialog::menuBar() {
    if (menuBar_.isNil()) {
        menuBar_ = newMenuBar(self());
        layoutChildren();
    }
    return menuBar_;
}

void Dialog::setTitle(const std::string& title8) {
    at(M::title) = rt::Value(title8);
    if (d_->w) d_->w->setWindowTitle(titleToQ(title8, container() ? container()->codePage() : codePage()));
}

std::string Dialog::title() const {
    rt::Value t = at(M::title);
    return t.isStr() ? t.str() : std::string();
}

int Dialog::frameState() const {
    QWidget* w = d_->w;
    if (!w) return kFrameNormal;
    if (w->isMinimized()) return kFrameMinimized;
    if (w->isMaximized()) return kFrameMaximized;
    return kFrameNormal;
}

void Dialog::setFrameState(int state) {
    QWidget* w = d_->w;
    if (!w) return;
    if (auto* frame = dynamic_cast<DialogFrame*>(w); frame && !w->isWindow()) {
        frame->setChildState(state);
        layoutChildren();
        return;
    }
    if (auto* frame = dynamic_cast<DialogFrame*>(w))
        frame->programState = state == kFrameMinimized   ? Qt::WindowMinimized
                              : state == kFrameMaximized ? Qt::WindowMaximized
                                                         : Qt::WindowNoState;
    if (state == kFrameMinimized) w->showMinimized();
    else if (state == kFrameMaximized) w->showMaximized();
    else w->showNormal();
}

void Dialog::destroy() {
    rt::Ref<rt::Object> hold(this);
    Part::destroy();
    // The menu bar holds its dialog as its parent: a destroyed dialog lets go
    // of it, or the two would keep each other.
    menuBar_ = rt::Value();
}

rt::ClassDesc* Dialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<Dialog>("XbpDialog", Part::classDesc());
        rt::addMemberSlots<M>(c);
        c->addAccessor("drawingArea", [](rt::Object& o) { return rt::native<Dialog>(o, "dialog").drawingAreaValue(); });
        c->addMethod("menuBar", [](rt::Object& o, rt::Args&) { return rt::native<Dialog>(o, "dialog").menuBar(); });
        c->addMethod("setTitle", [](rt::Object& o, rt::Args& a) {
            rt::Value prev(rt::native<Dialog>(o, "dialog").title());
            if (a[0].isStr()) rt::native<Dialog>(o, "dialog").setTitle(a[0].str());
            return prev;
        });
        c->addMethod("getTitle", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Dialog>(o, "dialog").title()); });
        c->addMethod("getFrameState", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Dialog>(o, "dialog").frameState()); });
        c->addMethod("setFrameState", [](rt::Object& o, rt::Args& a) {
            rt::native<Dialog>(o, "dialog").setFrameState(int(a[0].asInt()));
            return rt::Value(true);
        });
        c->addMethod("calcClientRect", [](rt::Object& o, rt::Args&) {
            Size s = rt::native<Dialog>(o, "dialog").drawingArea()->currentSize();
            return rt::makeArray({rt::Value(0), rt::Value(0), rt::Value(s.w), rt::Value(s.h)});
        });
        return c;
    }();
    return cls;
}

namespace {
struct Registrar {
    Registrar() {
        DrawingArea::classDesc();
        Dialog::classDesc();
    }
} g_registrar;
}  // namespace

}  // namespace rt::ui
