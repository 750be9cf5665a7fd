#include "runtime/ui/scrollpane.h"

#include <algorithm>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "runtime/ui/part_p.h"

namespace rt::ui {

namespace {

// The sheet the pane's children lie on: the scroll area's widget.
class Sheet : public IWindow {
public:
    explicit Sheet(rt::ClassDesc* cls) : IWindow(cls) {}
    static rt::ClassDesc* classDesc() {
        static rt::ClassDesc* cls = defineNativePartClass<Sheet>("XbpScrollSheet", IWindow::classDesc());
        return cls;
    }

protected:
    void createNative() override {
        auto* area = qobject_cast<QScrollArea*>(d_->frame ? d_->frame->d()->w.data() : nullptr);
        auto* c = new Canvas(area ? area->viewport() : nullptr);
        bindWidget(this, c);
    }
};

QScrollArea* areaOf(const Part* p) { return qobject_cast<QScrollArea*>(p->d()->w.data()); }

// The room left of the scroll bar (the viewport learns its own size only
// when the toolkit lays the area out).
int sheetWidth(QScrollArea* area) { return std::max(1, area->width() - ScrollPane::barWidth()); }

}  // namespace

ScrollPane::ScrollPane(rt::ClassDesc* cls) : Part(cls) {}

ScrollPane::~ScrollPane() {
    d_->release(partOf(sheet_));
}

rt::ClassDesc* ScrollPane::classDesc() {
    static rt::ClassDesc* cls = defineNativePartClass<ScrollPane>("XbpScrollPane", Part::classDesc());
    return cls;
}

rt::Ref<ScrollPane> ScrollPane::make(const rt::Value& parent, Point pos, Size size, int sheetHeight) {
    rt::Value v = rt::newObject(classDesc(), {parent, rt::Value(), rt::makeArray({rt::Value(pos.x), rt::Value(pos.y)}),
                                              rt::makeArray({rt::Value(size.w), rt::Value(size.h)})});
    auto* pane = static_cast<ScrollPane*>(v.obj());
    pane->sheetH_ = sheetHeight;
    pane->createNow();
    return rt::Ref<ScrollPane>(pane);
}

Part* ScrollPane::container() { return partOf(sheet_); }

void ScrollPane::createNative() {
    auto* area = new QScrollArea(parentContainerWidget(this));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar only when the sheet is higher than the pane: a page whose items
    // fit has nothing to scroll.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidgetResizable(false);
    // The pane itself never takes the focus: its children do.
    area->setFocusPolicy(Qt::NoFocus);
    bindWidget(this, area);
    if (sheet_.isNil()) {
        sheet_ = rt::Value(Sheet::classDesc()->instantiate());
        partOf(sheet_)->d()->frame = this;
    }
    Part* sheet = partOf(sheet_);
    sheet->createNow();
    QWidget* c = sheet->d()->w;
    if (!c) return;
    area->setWidget(c);
    setSheetHeight(sheetH_);
    // A child the keys or the program move the focus to is brought into view.
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        if (now && area->widget() && area->widget()->isAncestorOf(now)) area->ensureWidgetVisible(now, 0, 8);
    });
}

int ScrollPane::barWidth() {
    QStyle* s = QApplication::style();
    return s ? s->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
}

void ScrollPane::setSheetHeight(int h) {
    sheetH_ = h;
    QScrollArea* area = areaOf(this);
    Part* sheet = partOf(sheet_);
    if (!area || !sheet || !sheet->d()->w) return;
    QWidget* c = sheet->d()->w;
    c->resize(sheetWidth(area), std::max(1, h));
    sheet->d()->size = {c->width(), c->height()};
    syncAnchors(c);
}

Size ScrollPane::sheetSize() const {
    Part* sheet = partOf(sheet_);
    QWidget* c = sheet ? sheet->d()->w.data() : nullptr;
    return c ? Size{c->width(), c->height()} : Size{};
}

int ScrollPane::scrolled() const {
    QScrollArea* area = areaOf(this);
    return area ? area->verticalScrollBar()->value() : 0;
}

void ScrollPane::layoutChildren() {
    // The sheet follows the pane's width.
    if (QScrollArea* area = areaOf(this); area && area->widget())
        area->widget()->resize(sheetWidth(area), area->widget()->height());
}

namespace {
struct Registrar {
    Registrar() {
        ScrollPane::classDesc();
        Sheet::classDesc();
    }
} g_registrar;
}  // namespace

}  // namespace rt::ui
