#include "runtime/ui/dialog.h"

#include <algorithm>
#include <QApplication>
#include <QIcon>
#include <QMenuBar>
#include <QResizeEvent>

#include "runtime/core/error.h"
#include "runtime/ui/menu.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/qt_p.h"
#include "runtime/ui/resources.h"
#include "runtime/ui/resources_p.h"

namespace rt::ui {

namespace {

class DialogFrame : public QWidget {
public:
    explicit DialogFrame(Dialog* d, QWidget* parent) : QWidget(parent, parent ? Qt::Widget : Qt::Window), dlg(d) {}
    Dialog* dlg;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (partOfWidget(this) == dlg) dlg->layoutChildren();
    }
};


}  // namespace

void DrawingArea::createNative() {
    Part* dlg = parentPart();
    QWidget* frame = dlg ? static_cast<QWidget*>(dlg->d()->w) : nullptr;
    auto* c = new Canvas(frame);
    c->setFocusPolicy(Qt::StrongFocus);
    bindWidget(this, c);
}

rt::ClassDesc* DrawingArea::classDesc() {
    static rt::ClassDesc* cls = defineNativePartClass<DrawingArea>("XbpDrawingArea", IWindow::classDesc());
    return cls;
}

Dialog::Dialog(rt::ClassDesc* cls) : Part(cls) {}

Dialog::~Dialog() {
    // The drawing area may outlive its dialog (a form keeps it): it loses its parent.
    if (Part* da = partOf(da_)) {
        auto& ch = d_->children;
        ch.erase(std::remove(ch.begin(), ch.end(), da), ch.end());
        da->d()->frame = nullptr;
    }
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
    for (const char* m : {"colorBG", "colorFG"}) {
        rt::Value v = get(m);
        if (v.isNum() && da->get(m).isNil()) {
            da->set(m, v);
            daChanged = true;
        }
    }
    if (daChanged) da->applyConfigPublic();
    rt::Value t = get("title");
    if (t.isStr()) w->setWindowTitle(toQ(t.sv(), codePage()));
    if (w->isWindow()) {
        Qt::WindowFlags f = Qt::Window;
        rt::Value tb = get("titleBar"), tl = get("taskList"), border = get("border");
        rt::Value minB = get("minButton"), maxB = get("maxButton"), sys = get("sysMenu");
        bool custom = false;
        if (tl.isLog() && !tl.b()) f |= Qt::Tool;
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
        rt::Value top = get("alwaysOnTop");
        if (top.isLog() && top.b()) f |= Qt::WindowStaysOnTopHint;
        if (w->windowFlags() != f) {
            bool vis = w->isVisible();
            QRect g = w->geometry();
            w->setWindowFlags(f);
            w->setGeometry(g);
            if (vis) w->show();
        }
        rt::Value icon = get("icon");
        if (icon.isNum()) {
            QImage img = resourceImage(int(icon.asInt()));
            if (!img.isNull()) w->setWindowIcon(QIcon(QPixmap::fromImage(img)));
        }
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
        dw = w->frameGeometry().width() - w->geometry().width();
        dh = w->frameGeometry().height() - w->geometry().height();
    }
    int x, y;
    if (sizeOf(get("minSize"), x, y)) w->setMinimumSize(std::max(0, x - dw), std::max(0, y - dh));
    if (sizeOf(get("maxSize"), x, y)) w->setMaximumSize(std::max(0, x - dw), std::max(0, y - dh));
}

void Dialog::frameKnown() { applySizeLimits(); }

void Dialog::layoutChildren() {
    QWidget* w = d_->w;
    if (!w) return;
    int top = 0;
    if (MenuBar* mb = dynamic_cast<MenuBar*>(partOf(menuBar_))) {
        if (QWidget* mw = mb->d()->w) {
            int h = mw->sizeHint().height();
            mw->setGeometry(0, 0, w->width(), h);
            top = h;
        }
    }
    DrawingArea* da = drawingArea();
    if (QWidget* dw = da->d()->w) {
        dw->setGeometry(0, top, w->width(), std::max(0, w->height() - top));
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
    set("title", rt::Value(title8));
    if (d_->w) d_->w->setWindowTitle(toQ(title8, codePage()));
}

std::string Dialog::title() const {
    rt::Value t = const_cast<Dialog*>(this)->get("title");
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
    if (state == kFrameMinimized) w->showMinimized();
    else if (state == kFrameMaximized) w->showMaximized();
    else w->showNormal();
}

void Dialog::destroy() {
    rt::Ref<rt::Object> hold(this);
    Part::destroy();
}

rt::ClassDesc* Dialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<Dialog>("XbpDialog", Part::classDesc());
        for (const char* m : {"title", "icon", "border", "taskList", "titleBar", "minButton", "maxButton", "sysMenu",
                              "minSize", "maxSize", "moveWithOwner", "alwaysOnTop", "origin"})
            c->addMember(m);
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
