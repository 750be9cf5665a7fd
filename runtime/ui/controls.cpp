/*
 * Implements the native widgets behind the runtime's window-part classes: static, push button,
 * single- and multi-line edit, spin button, list and combo box, check box, radio button, tab page,
 * tree view with its items, scroll bar and help label. Each part creates its Qt widget in
 * createNative and binds it to itself, applyConfig copies the part's member slots onto the widget,
 * and value/setValue move data between runtime values and widget state, with text passing through
 * the part's code page. Qt signals become part events through notify. Each classDesc builds its
 * script class once on first call; a file-scope registrar calls them all at load time. Tree items
 * keep a Qt item only while attached to a tree whose widget exists, found from Qt's side through a
 * global table.
 */
#include "runtime/ui/controls.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <map>

#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/ui/app.h"
#include "runtime/ui/app_p.h"
#include "runtime/ui/bitmap.h"
#include "runtime/ui/bitmap_p.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/qt_p.h"
#include "runtime/ui/resources.h"
#include "runtime/ui/resources_p.h"

namespace rt::ui {

namespace {


// Null when the part has no widget yet or its widget is not a W, so callers treat null as nothing
// to update.
template <class W>
W* widgetOf(const Part* p) {
    return p->d()->w ? qobject_cast<W*>(p->d()->w.data()) : nullptr;
}

void notify(Part* p, int code, const rt::Value& mp1 = {}, const rt::Value& mp2 = {}) { enqueueFor(p, code, mp1, mp2); }

// Ampersands are doubled first so a literal '&' stays literal, then '~' becomes Qt's mnemonic
// marker: "Save ~As & Quit" becomes "Save &As && Quit", underlining the A. In the other order the
// '&' made from '~' would be doubled as well. A non-string value gives an empty caption.
QString caption(Part* p, const rt::Value& v) {
    if (!v.isStr()) return {};
    QString s = toQ(v.sv(), p->codePage());
    s.replace("&", "&&");
    s.replace("~", "&");
    return s;
}

// The image a caption names: a bitmap object or a resource number.
QImage imageOf(const rt::Value& v) {
    // A bitmap object wins; a number names a resource image; anything else gives a null image,
    // which callers take as no picture.
    if (Bitmap* b = bitmapOf(v)) return drawableImage(*b);
    if (v.isNum()) {
        return resourceImage(int(v.asInt()));
    }
    return {};
}

// A logical or numeric member's value, or def when it holds none.
bool logOr(const rt::Value& v, bool def) { return v.isLog() ? v.b() : def; }
long long numOr(const rt::Value& v, long long def) { return v.isNum() ? v.asInt() : def; }

// The methods of a data part (its dataLink member is among its slots).
void dataMethods(rt::ClassDesc* c) {
    c->addMethod("setData", [](rt::Object& o, rt::Args& a) { return rt::native<DataPart>(o, "window part").setData(a); });
    c->addMethod("getData", [](rt::Object& o, rt::Args&) { return rt::native<DataPart>(o, "window part").getData(); });
}

// ---- static ----------------------------------------------------------------

// The colour a transparent part shows around what it draws: the ground of
// the first parent that paints one.
QColor groundOf(const QWidget* w) {
    // Walks up from the widget: a Canvas with a transparent background is skipped, one that paints
    // gives its own background colour or its palette's window colour, and any widget that fills
    // its background or is a window gives its palette's window colour. With no such parent the
    // application palette decides.
    for (; w; w = w->parentWidget()) {
        if (auto* c = dynamic_cast<const Canvas*>(w); c && !c->transparentBackground)
            return c->background.isValid() ? c->background : c->palette().color(QPalette::Window);
        if (w->autoFillBackground() || w->isWindow()) return w->palette().color(QPalette::Window);
    }
    return QApplication::palette().color(QPalette::Window);
}

class StaticWidget : public Canvas {
public:
    using Canvas::Canvas;

protected:
    // Draws over what the Canvas paints, reading type, options and caption from the part on each
    // paint, so changed members show at the next repaint.
    void paintContent(QPainter& p) override {
        Canvas::paintContent(p);
        // A widget not bound to a Static draws only the canvas.
        auto* part = dynamic_cast<Static*>(partOfWidget(this));
        if (!part) return;
        int type = int(numOr(part->at(Static::M::type), stat::Text));
        int opt = int(numOr(part->at(Static::M::options), 0));
        rt::Value cap = part->at(Static::M::caption);
        QRect r = rect();
        switch (type) {
        case stat::Text: {
            int flags = Qt::TextShowMnemonic;
            // Center wins over Right and VCenter over Bottom; with none set the text sits at the
            // top left.
            flags |= (opt & stat::Center) ? Qt::AlignHCenter : (opt & stat::Right) ? Qt::AlignRight : Qt::AlignLeft;
            flags |= (opt & stat::VCenter) ? Qt::AlignVCenter : (opt & stat::Bottom) ? Qt::AlignBottom : Qt::AlignTop;
            if (opt & stat::WordBreak) flags |= Qt::TextWordWrap;
            p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
            p.setFont(font());
            p.drawText(r, flags, caption(part, cap));
            break;
        }
        case stat::GroupBox: {
            QFontMetrics m(font());
            // The frame starts half a line down so its top edge runs through the middle of the
            // title.
            int top = m.height() / 2;
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(r.adjusted(0, top, -1, -1));
            QString t = caption(part, cap);
            if (!t.isEmpty()) {
                // The title box starts 8 pixels in and is measured without the '&' markers, which
                // are not drawn, plus 4 pixels; filling it with the window colour cuts the frame
                // line behind the title.
                QRect tr(8, 0, m.horizontalAdvance(QString(t).remove('&')) + 4, m.height());
                p.fillRect(tr, palette().color(QPalette::Window));
                p.setPen(palette().color(QPalette::WindowText));
                p.drawText(tr, Qt::AlignCenter | Qt::TextShowMnemonic, t);
            }
            break;
        }
        case stat::Icon:
        case stat::SysIcon:
        case stat::Bitmap: {
            QImage img = imageOf(cap);
            if (img.isNull()) break;
            // A scaled bitmap is stretched over the part; an unscaled one is anchored at the lower
            // left, so one taller than the part is cut at the top. Icons are always stretched.
            if (type == stat::Bitmap && (opt & stat::BitmapScaled)) p.drawImage(r, img);
            else if (type == stat::Bitmap) p.drawImage(0, r.height() - img.height(), img);  // lower-left
            else p.drawImage(r, img);
            break;
        }
        case stat::FgndRect: p.fillRect(r, palette().color(QPalette::WindowText)); break;
        case stat::BgndRect: p.fillRect(r, palette().color(QPalette::Window)); break;
        case stat::HalftoneRect: p.fillRect(r, palette().color(QPalette::Mid)); break;
        case stat::FgndFrame:
        case stat::BgndFrame:
        case stat::HalftoneFrame:
            p.setPen(palette().color(type == stat::FgndFrame ? QPalette::WindowText
                                     : type == stat::BgndFrame ? QPalette::Window : QPalette::Mid));
            // Shrunk by one so the right and bottom lines fall inside the widget.
            p.drawRect(r.adjusted(0, 0, -1, -1));
            break;
        case stat::RaisedBox:
        case stat::RecessedBox:
        case stat::RaisedRect:
        case stat::RecessedRect: {
            // Raised shapes have light top and left edges and dark bottom and right edges;
            // recessed ones swap them.
            bool raised = type == stat::RaisedBox || type == stat::RaisedRect;
            QColor tl = palette().color(raised ? QPalette::Light : QPalette::Dark);
            QColor br = palette().color(raised ? QPalette::Dark : QPalette::Light);
            // A box is filled: in its own background colour when it has one.
            const bool box = type == stat::RaisedBox || type == stat::RecessedBox;
            if (box) p.fillRect(r, background.isValid() ? background : palette().color(QPalette::Button));
            // The light edges of a frame stand out also on a ground as light
            // as they are: the wait window's frame on its white ground showed
            // only its top and left edges.
            const QColor ground = box ? QColor() : groundOf(this);
            // Frames only, not boxes: an edge within 8 of the ground's lightness is drawn Midlight
            // instead. A Light edge of lightness 255 on a white ground of 255 differs by 0 and is
            // replaced.
            for (QColor* edge : {&tl, &br})
                if (ground.isValid() && std::abs(edge->lightness() - ground.lightness()) < 8)
                    *edge = palette().color(QPalette::Midlight);
            p.setPen(tl);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(br);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
            break;
        }
        case stat::RaisedLine:
        case stat::RecessedLine: {
            bool raised = type == stat::RaisedLine;
            p.setPen(palette().color(raised ? QPalette::Light : QPalette::Dark));
            // A part at least as wide as high gets a horizontal line, otherwise a vertical one;
            // the second colour goes one pixel below or to the right of the first.
            if (r.width() >= r.height()) p.drawLine(0, 0, r.width(), 0);
            else p.drawLine(0, 0, 0, r.height());
            p.setPen(palette().color(raised ? QPalette::Dark : QPalette::Light));
            if (r.width() >= r.height()) p.drawLine(0, 1, r.width(), 1);
            else p.drawLine(1, 0, 1, r.height());
            break;
        }
        default: break;
        }
    }
};

// ---- tab page --------------------------------------------------------------

class TabPageWidget : public Canvas {
public:
    using Canvas::Canvas;
    // preOffset and postOffset are percentages of the width: the tab runs from pre% to (100 -
    // post)%. With the defaults 0 and 70 on a 400-pixel page the tab spans x 0 to 120. A missing
    // or non-positive tabHeight becomes the font height plus 8, and the tab is at least one pixel
    // wide.
    QRect tabRect() const {
        auto* part = dynamic_cast<TabPage*>(partOfWidget(this));
        int pre = part ? int(numOr(part->at(TabPage::M::preOffset), 0)) : 0;
        int post = part ? int(numOr(part->at(TabPage::M::postOffset), 70)) : 70;
        int th = part ? int(numOr(part->at(TabPage::M::tabHeight), -1)) : -1;
        if (th <= 0) th = fontMetrics().height() + 8;
        int x1 = width() * pre / 100, x2 = width() * (100 - post) / 100;
        return QRect(x1, 0, std::max(1, x2 - x1), th);
    }
    // A page behind shows only its tab; the page in front leaves the tab row
    // beside its own tab to the pages behind, whose tabs the user clicks there.
    void updateMask(bool minimized) {
        QRect t = tabRect();
        QRegion shown(t);
        // The body starts one pixel above the tab's bottom so tab and body share a border line.
        if (!minimized) shown += QRegion(0, t.height() - 1, width(), height() - t.height() + 1);
        setMask(shown);
    }

    // The tab row beside the tab shows the pages behind.
    bool coversWhenOpaque() const override { return false; }

protected:
    // Fills and frames the body and the tab; the page in front then paints over the line under its
    // tab, so its tab opens into the body while tabs behind stay closed.
    void paintContent(QPainter& p) override {
        auto* part = dynamic_cast<TabPage*>(partOfWidget(this));
        QRect t = tabRect();
        QRect body(0, t.height() - 1, width() - 1, height() - t.height());
        p.fillRect(rect().adjusted(0, t.height(), 0, 0), palette().color(QPalette::Window));
        p.fillRect(t, palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(body);
        p.drawRect(t.adjusted(0, 0, -1, 0));
        if (part && !part->minimized()) p.fillRect(t.adjusted(1, t.height() - 1, -1, 1), palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::WindowText));
        if (part) p.drawText(t, Qt::AlignCenter | Qt::TextShowMnemonic, caption(part, part->at(TabPage::M::caption)));
    }
    // The mask depends on width and height, so it is recomputed on every resize.
    void resizeEvent(QResizeEvent* e) override {
        Canvas::resizeEvent(e);
        if (auto* part = dynamic_cast<TabPage*>(partOfWidget(this))) updateMask(part->minimized());
    }
};

// ---- tree view items -------------------------------------------------------

std::map<const QTreeWidgetItem*, TreeItem*>& itemTable() {
    // Maps each Qt item to its runtime item so Qt signals, which give QTreeWidgetItem pointers,
    // can find it. Entries are added by attach and by TreeView::createNative for the root, and
    // removed by detach, by the item's destructor and when the tree widget is destroyed.
    static std::map<const QTreeWidgetItem*, TreeItem*> t;
    return t;
}

TreeItem* itemOfQt(const QTreeWidgetItem* qi) {
    auto it = itemTable().find(qi);
    return it == itemTable().end() ? nullptr : it->second;
}

// Nil for a null or unknown Qt item, for example when the current item changes to none.
rt::Value treeItemValue(const QTreeWidgetItem* qi) {
    TreeItem* t = itemOfQt(qi);
    return t ? rt::Value(rt::Ref<rt::Object>(t)) : rt::Value();
}

}  // namespace

// Both pointers are set while the item is attached to a created tree. The root's qi is the
// widget's invisible root item, which the widget owns.
struct TreeItem::Native {
    QTreeWidgetItem* qi = nullptr;
    TreeView* tree = nullptr;
};

// The Qt side of items: made when an item meets a created tree, gone with
// the item's removal or the tree's widget.
struct TreeAccess {
    // Does nothing while the item has no Qt side, and never for the root. An expanded item with an
    // expanded image shows it in place of the normal image; the marked image serves for the
    // selected state only when the expanded image is not showing.
    static void apply(TreeItem& t) {
        QTreeWidgetItem* qi = t.n_->qi;
        if (!qi || !t.n_->tree || t.root_) return;
        rt::Value cap = t.at(TreeItem::M::caption);
        if (cap.isStr()) qi->setText(0, toQ(cap.sv(), t.n_->tree->codePage()));
        QImage normal = imageOf(t.at(TreeItem::M::image));
        QImage marked = imageOf(t.at(TreeItem::M::markedImage));
        QImage expanded = imageOf(t.at(TreeItem::M::expandedImage));
        if (qi->isExpanded() && !expanded.isNull()) normal = expanded;
        QIcon icon;
        if (!normal.isNull()) icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
        if (!marked.isNull() && !(qi->isExpanded() && !expanded.isNull()))
            icon.addPixmap(QPixmap::fromImage(marked), QIcon::Selected);
        qi->setIcon(0, icon);
    }
    // Does nothing unless the parent belongs to a created tree, or when the child already has a Qt
    // item. The child's Qt item goes to the top level under the root, otherwise under the parent's
    // Qt item; the recursion then gives the child's whole subtree Qt items.
    static void attach(TreeItem& parent, TreeItem& child) {
        if (!parent.n_->tree || !parent.n_->qi || child.n_->qi) return;
        auto* tw = widgetOf<QTreeWidget>(parent.n_->tree);
        if (!tw) return;
        child.n_->tree = parent.n_->tree;
        child.n_->qi = new QTreeWidgetItem();
        itemTable()[child.n_->qi] = &child;
        if (parent.root_) tw->addTopLevelItem(child.n_->qi);
        else parent.n_->qi->addChild(child.n_->qi);
        apply(child);
        for (auto& c : child.children_)
            if (TreeItem* ci = treeItemOf(c)) attach(child, *ci);
    }
    // Children go first, because deleting a QTreeWidgetItem also deletes the items below it; their
    // table entries and pointers must be cleared before that. The root's Qt item belongs to the
    // widget and is not deleted, and the root keeps its tree.
    static void detach(TreeItem& t) {
        for (auto& c : t.children_)
            if (TreeItem* ci = treeItemOf(c)) detach(*ci);
        if (t.n_->qi) {
            itemTable().erase(t.n_->qi);
            if (!t.root_) delete t.n_->qi;
            t.n_->qi = nullptr;
        }
        if (!t.root_) t.n_->tree = nullptr;
    }
    // Takes a child out of its parent's list; its own children stay.
    static void unhook(TreeItem& child) {
        TreeItem* parent = treeItemOf(child.parent_);
        detach(child);
        if (parent) {
            auto& list = parent->children_;
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->obj() == &child) {
                    list.erase(it);
                    break;
                }
        }
        child.parent_ = rt::Value();
    }
};

// Null for a non-object or an object of another class.
TreeItem* treeItemOf(const rt::Value& v) { return v.isObject() ? dynamic_cast<TreeItem*>(v.obj()) : nullptr; }

TreeItem::TreeItem(rt::ClassDesc* cls) : rt::Object(cls), n_(new Native) {}

TreeItem::~TreeItem() {
    // Removes the table entry so a later Qt signal cannot map to this destroyed item.
    if (n_->qi) itemTable().erase(n_->qi);
    delete n_;
}

// Instantiated through the class so the child is a script object of the same class; the returned
// value is what holds the new item's reference.
rt::Value TreeItem::addItem(const rt::Value& caption, const rt::Value& image, const rt::Value& marked,
                            const rt::Value& expanded) {
    rt::Value v(classDesc()->instantiate());
    TreeItem& child = *treeItemOf(v);
    child.at(M::caption) = caption;
    child.at(M::image) = image;
    child.at(M::markedImage) = marked;
    child.at(M::expandedImage) = expanded;
    addItem(child);
    return v;
}

bool TreeItem::addItem(TreeItem& item) {
    // Refuses the root and any item that is this item or one of its ancestors, which would make a
    // cycle.
    if (item.root_ || item.contains(*this)) return false;
    // Holds a reference while unhook drops the item from its old parent's list, which may hold the
    // last one.
    rt::Ref<rt::Object> keep(&item);
    // Takes the item from any old parent before it joins this one.
    TreeAccess::unhook(item);
    item.parent_ = self();
    children_.push_back(item.self());
    TreeAccess::attach(*this, item);
    return true;
}

bool TreeItem::delItem(TreeItem& child) {
    // Only a direct child can be deleted. Its own children lose their parent link and the list is
    // cleared, so the removed subtree falls apart.
    if (child.parent_.obj() != this) return false;
    rt::Ref<rt::Object> keep(&child);
    TreeAccess::unhook(child);
    for (auto& c : child.children_)
        if (TreeItem* ci = treeItemOf(c)) ci->parent_ = rt::Value();
    child.children_.clear();
    return true;
}

bool TreeItem::contains(const TreeItem& item) const {
    // Walks up the parent chain from item; true when item is this item or lies below it.
    for (const TreeItem* t = &item; t; t = treeItemOf(t->parent_))
        if (t == this) return true;
    return false;
}

void TreeItem::setCaption(const rt::Value& caption) {
    at(M::caption) = caption;
    TreeAccess::apply(*this);
}

std::string TreeItem::caption() {
    rt::Value c = at(M::caption);
    return c.isStr() ? std::string(c.sv()) : std::string();
}

// Has no effect before the item is attached, or on the root.
void TreeItem::expand(bool open) {
    if (n_->qi && !root_) n_->qi->setExpanded(open);
}

bool TreeItem::isExpanded() const { return n_->qi && !root_ && n_->qi->isExpanded(); }

void TreeItem::setDataLink(const rt::Value& block) { at(M::dataLink) = block; }

// Evaluates the data link block with no arguments; nil when no block is set.
rt::Value TreeItem::getData() {
    rt::Value link = at(M::dataLink);
    return link.isBlock() ? rt::evalBlock(link) : rt::Value();
}

rt::ClassDesc* TreeItem::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpTreeViewItem");
        rt::setNativeFactory<TreeItem>(c);
        rt::addMemberSlots<M>(c);
        auto me = [](rt::Object& o) -> TreeItem& { return rt::native<TreeItem>(o, "tree item"); };
        c->addMethod("init", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("create", [](rt::Object& o, rt::Args&) { return o.self(); });
        // configure shows the current caption and images again; destroy only drops the Qt side,
        // the object stays usable.
        c->addMethod("configure", [me](rt::Object& o, rt::Args&) {
            TreeAccess::apply(me(o));
            return o.self();
        });
        c->addMethod("destroy", [me](rt::Object& o, rt::Args&) {
            TreeAccess::detach(me(o));
            return o.self();
        });
        c->addMethod("setCaption", [me](rt::Object& o, rt::Args& a) {
            me(o).setCaption(a[0]);
            return rt::Value(true);
        });
        c->addMethod("setImage", [me](rt::Object& o, rt::Args& a) {
            o.at(M::image) = a[0];
            TreeAccess::apply(me(o));
            return rt::Value(true);
        });
        c->addMethod("addItem", [me](rt::Object& o, rt::Args& a) {
            // addItem(cCaption | oItem[, xImage, xMarkedImage, xExpandedImage]) -> the item
            if (TreeItem* item = treeItemOf(a[0])) return me(o).addItem(*item) ? a[0] : rt::Value();
            return me(o).addItem(a[0], a[1], a[2], a[3]);
        });
        c->addMethod("delItem", [me](rt::Object& o, rt::Args& a) {
            TreeItem* child = treeItemOf(a[0]);
            return rt::Value(child && me(o).delItem(*child));
        });
        c->addMethod("getChildItems", [me](rt::Object& o, rt::Args&) { return rt::makeArray(me(o).childItems()); });
        c->addMethod("getParentItem", [me](rt::Object& o, rt::Args&) { return me(o).parentItem(); });
        c->addMethod("expand", [me](rt::Object& o, rt::Args& a) {
            // Called without a logical argument, expand opens the item.
            me(o).expand(!a[0].isLog() || a[0].b());
            return rt::Value(true);
        });
        c->addMethod("isExpanded", [me](rt::Object& o, rt::Args&) { return rt::Value(me(o).isExpanded()); });
        c->addMethod("getData", [me](rt::Object& o, rt::Args&) { return me(o).getData(); });
        c->addMethod("setData", [](rt::Object& o, rt::Args& a) {
            // Stored through the data link, as a data part stores its value.
            rt::Value link = o.at(M::dataLink);
            if (link.isBlock() && a.count() > 0) rt::evalBlock(link, {a[0]});
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

namespace {

}  // namespace

// ---- DataPart ----------------------------------------------------------------

rt::Value DataPart::setData(rt::Args& a) {
    // Without an argument the value is read by evaluating the data link; with no link the call
    // returns false and the value stays unchanged.
    rt::Value v;
    if (a.count() == 0 || a.omitted(0)) {
        rt::Value link = dataLink();
        if (link.isBlock()) v = rt::evalBlock(link);
        else return rt::Value(false);
    } else {
        v = a[0];
    }
    setValue(v);
    return rt::Value(true);
}

// Reads the widget's value, passes it to the data link block to store it, and returns it.
rt::Value DataPart::getData() {
    rt::Value v = value();
    rt::Value link = dataLink();
    if (link.isBlock()) rt::evalBlock(link, {v});
    return v;
}

// ---- Static ------------------------------------------------------------------

void Static::createNative() {
    auto* w = new StaticWidget(parentContainerWidget(this));
    // No parent widget means a top-level window on the desktop.
    if (!w->parentWidget()) {
        // A static on the desktop (a notice) takes no input: the window the
        // user types in keeps the focus while it comes and goes.
        w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    bindWidget(this, w);
}

// The background becomes transparent only when colorBG is not a number and the type is text, icon,
// bitmap or one of the raised or recessed lines and rects.
void Static::applyConfig() {
    Part::applyConfig();
    if (auto* c = dynamic_cast<Canvas*>(d_->w.data())) {
        rt::Value bg = at(Part::M::colorBG);
        int type = int(numOr(at(M::type), stat::Text));
        // Icons and bitmaps show the parent's background around their picture.
        if (!bg.isNum() && (type == stat::Icon || type == stat::Bitmap || type == stat::RaisedLine ||
                            type == stat::RecessedLine || type == stat::RaisedRect || type == stat::RecessedRect))
            c->transparentBackground = true;
        if (!bg.isNum() && type == stat::Text) c->transparentBackground = true;
    }
}

// Only a text static is measured, from its caption with mnemonics, plus 4 pixels of width and 2 of
// height; every other type and an uncreated part take the base size.
Size Static::naturalSize() const {
    auto* self = const_cast<Static*>(this);
    QWidget* w = d_->w;
    if (!w || numOr(at(M::type), stat::Text) != stat::Text) return Part::naturalSize();
    QFontMetrics m(w->font());
    QSize t = m.size(Qt::TextShowMnemonic, caption(self, at(M::caption)));
    return {t.width() + 4, t.height() + 2};
}

// The caption is read while painting, so asking for a repaint is enough.
void Static::setCaption(const rt::Value& cap) {
    at(M::caption) = cap;
    if (d_->w) d_->w->update();
}

rt::ClassDesc* Static::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<Static>("XbpStatic", Part::classDesc());
        rt::addMemberSlots<M>(c);
        c->addMethod("setCaption", [](rt::Object& o, rt::Args& a) {
            rt::native<Static>(o, "window part").setCaption(a[0]);
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

// ---- PushButton ----------------------------------------------------------------

void PushButton::createNative() {
    auto* b = new QPushButton(parentContainerWidget(this));
    bindWidget(this, b);
    // A click raises the Activate event.
    QObject::connect(b, &QPushButton::clicked, b, [this] { notify(this, ev::Activate); });
}

void PushButton::applyConfig() {
    Part::applyConfig();
    auto* b = widgetOf<QPushButton>(this);
    if (!b) return;
    rt::Value cap = at(M::caption);
    // A string caption shows as text and clears any icon; otherwise the caption is taken as an
    // image, shown at its own size.
    if (cap.isStr()) {
        b->setText(caption(this, cap));
        b->setIcon(QIcon());
    } else {
        QImage img = imageOf(cap);
        b->setText(QString());
        if (!img.isNull()) {
            b->setIcon(QIcon(QPixmap::fromImage(img)));
            b->setIconSize(img.size());
        }
    }
    // Either preSelect or default_ makes the button the default one, activated by Enter.
    bool pre = logOr(at(M::preSelect), false) || logOr(at(M::default_), false);
    b->setDefault(pre);
    b->setAutoDefault(pre);
    rt::Value pf = at(Part::M::pointerFocus);
    // pointerFocus set to false keeps clicks from taking the focus; Tab still reaches the button.
    if (pf.isLog() && !pf.b()) b->setFocusPolicy(Qt::TabFocus);
}

void PushButton::setCaption(const rt::Value& cap) {
    at(M::caption) = cap;
    applyConfig();
}

rt::ClassDesc* PushButton::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<PushButton>("XbpPushButton", Part::classDesc());
        rt::addMemberSlots<M>(c);
        addCallbackMethod<M>(c, M::activate);
        c->addMethod("setCaption", [](rt::Object& o, rt::Args& a) {
            rt::native<PushButton>(o, "window part").setCaption(a[0]);
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

// ---- Sle ---------------------------------------------------------------------

namespace {

// Hidden text shows one asterisk a letter, as the window system the forms
// were made for shows it and as the forms measure such a field: the dots of
// the toolkit's own style are wider and ran past the field's edge.
class HiddenTextStyle : public QProxyStyle {
public:
    // Only the password character changes; every other hint comes from the base style.
    int styleHint(StyleHint hint, const QStyleOption* opt, const QWidget* w, QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, opt, w, ret);
    }
};

}  // namespace

void Sle::createNative() {
    auto* e = new QLineEdit(parentContainerWidget(this));
    bindWidget(this, e);
}

void Sle::applyConfig() {
    Part::applyConfig();
    auto* e = widgetOf<QLineEdit>(this);
    if (!e) return;
    // bufferLength defaults to 32767 characters.
    e->setMaxLength(int(numOr(at(M::bufferLength), 32767)));
    e->setReadOnly(!logOr(at(M::editable), true));
    const bool hidden = logOr(at(M::unReadable), false);
    if (hidden) {
        // One style object is shared by every hidden field. Turning hiding off later leaves the
        // style in place; it only changes the password character.
        static HiddenTextStyle* asterisks = new HiddenTextStyle;
        if (e->style() != asterisks) e->setStyle(asterisks);
    }
    e->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    int align = int(numOr(at(M::align), 1));
    // align 2 is right, 3 centred, anything else left.
    e->setAlignment(align == 2 ? Qt::AlignRight : align == 3 ? Qt::AlignHCenter : Qt::AlignLeft);
    rt::Value border = at(M::border);
    // The frame changes only when border is logical.
    if (border.isLog()) e->setFrame(border.b());
    e->setContextMenuPolicy(nativeContextMenu ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

// Positions are 1-based, as (anchor, cursor). With "hello" selected from position 4 back to 1, the
// cursor is 1, which equals selectionStart, so the anchor is selectionEnd 4 and the result is {5,
// 2}. Without a selection both are the cursor; without a widget {1, 1}.
std::pair<int, int> Sle::marked() const {
    auto* e = widgetOf<QLineEdit>(this);
    if (!e) return {1, 1};
    int cur = e->cursorPosition();
    if (!e->hasSelectedText()) return {cur + 1, cur + 1};
    int anchor = cur == e->selectionStart() ? e->selectionEnd() : e->selectionStart();
    return {anchor + 1, cur + 1};
}

void Sle::setMarked(int from, int to) {
    // to - from can be negative, which selects backwards, so {5, 2} from marked() restores the
    // same selection with the cursor at the start.
    if (auto* e = widgetOf<QLineEdit>(this)) e->setSelection(from - 1, to - from);
}

void Sle::setFirstChar(int n) {
    auto* e = widgetOf<QLineEdit>(this);
    if (!e) return;
    // n is 1-based.
    e->setCursorPosition(n - 1);
    // The edit scrolls only when it is drawn, and then only as far as the
    // cursor where it stands by then: drawn now, the view starts at n even
    // when the cursor moves on behind it before the next drawing.
    if (e->isVisible()) e->repaint();
}

int Sle::copyMarked() {
    auto* e = widgetOf<QLineEdit>(this);
    if (!e) return 0;
    // The count is of UTF-16 units selected, taken before the copy.
    int n = int(e->selectedText().size());
    e->copy();
    return n;
}

std::string Sle::text() const {
    auto* e = widgetOf<QLineEdit>(this);
    // Before the widget exists the text is the one stored in editBufferValue.
    if (!e) {
        rt::Value v = at(M::editBufferValue);
        return v.isStr() ? v.str() : std::string();
    }
    return fromQ(e->text(), codePage());
}

void Sle::setText(const std::string& text8) {
    if (auto* e = widgetOf<QLineEdit>(this)) {
        QString t = toQ(text8, codePage());
        // The limit holds what the user types: a longer text the program
        // shows is shown whole, and the limit grows to it.
        if (t.size() > e->maxLength()) {
            // Example: a 15-character text in a field limited to 10 raises bufferLength and the
            // limit to 15.
            at(M::bufferLength) = rt::Value(int(t.size()));
            e->setMaxLength(int(t.size()));
        }
        e->setText(t);
        // Text set by the program does not count as a change.
        e->setModified(false);
    } else {
        at(M::editBufferValue) = rt::Value(text8);
    }
}

bool Sle::changed() const {
    auto* e = widgetOf<QLineEdit>(this);
    return e && e->isModified();
}

rt::Value Sle::value() { return rt::Value(text()); }
// A non-string value clears the field.
void Sle::setValue(const rt::Value& v) { setText(v.isStr() ? v.str() : std::string()); }

rt::ClassDesc* Sle::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<Sle>("XbpSLE", Part::classDesc());
        rt::addMemberSlots<M>(c);
        dataMethods(c);
        addCallbackMethod<M>(c, M::hScroll);
        addCallbackMethod<M>(c, M::typeOut);
        c->addAccessor("changed", [](rt::Object& o) { return rt::Value(rt::native<Sle>(o, "window part").changed()); },
                       [](rt::Object& o, const rt::Value& v) {
                           // The changed member can be set, which sets or clears the edit's
                           // modified flag.
                           if (auto* e = widgetOf<QLineEdit>(&rt::native<Sle>(o, "window part"))) e->setModified(v.b());
                       });
        c->addMethod("editBuffer", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Sle>(o, "window part").text()); });
        c->addMethod("clear", [](rt::Object& o, rt::Args&) { rt::native<Sle>(o, "window part").setText(""); return rt::Value(true); });
        c->addMethod("setMarked", [](rt::Object& o, rt::Args& a) {
            rt::Array* r = a[0].arr();
            // Needs an array of at least two positions; anything else is ignored.
            if (r && r->size() >= 2) rt::native<Sle>(o, "window part").setMarked(int((*r)[0].asInt()), int((*r)[1].asInt()));
            return rt::Value(true);
        });
        c->addMethod("queryMarked", [](rt::Object& o, rt::Args&) {
            auto m = rt::native<Sle>(o, "window part").marked();
            return rt::makeArray({rt::Value(m.first), rt::Value(m.second)});
        });
        c->addMethod("copyMarked", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Sle>(o, "window part").copyMarked()); });
        c->addMethod("cutMarked", [](rt::Object& o, rt::Args&) {
            auto* e = widgetOf<QLineEdit>(&rt::native<Sle>(o, "window part"));
            // The count is taken before the cut removes the selection.
            int n = e ? int(e->selectedText().size()) : 0;
            if (e) e->cut();
            return rt::Value(n);
        });
        c->addMethod("pasteMarked", [](rt::Object& o, rt::Args&) {
            auto* e = widgetOf<QLineEdit>(&rt::native<Sle>(o, "window part"));
            if (e) e->paste();
            return rt::Value(true);
        });
        c->addMethod("delMarked", [](rt::Object& o, rt::Args&) {
            auto* e = widgetOf<QLineEdit>(&rt::native<Sle>(o, "window part"));
            int n = e ? int(e->selectedText().size()) : 0;
            if (e) e->del();
            return rt::Value(n);
        });
        c->addMethod("setFirstChar", [](rt::Object& o, rt::Args& a) {
            rt::native<Sle>(o, "window part").setFirstChar(int(a[0].asInt()));
            return rt::Value(true);
        });
        c->addMethod("queryFirstChar", [](rt::Object& o, rt::Args&) {
            auto* e = widgetOf<QLineEdit>(&rt::native<Sle>(o, "window part"));
            // Reports 1 while the widget exists and 0 before.
            return rt::Value(e ? 1 : 0);
        });
        c->addMethod("setEditable", [](rt::Object& o, rt::Args& a) {
            // Called without a logical argument, setEditable makes the field editable.
            o.at(M::editable) = rt::Value(!a[0].isLog() || a[0].b());
            rt::native<Sle>(o, "window part").applyConfigPublic();
            return rt::Value(true);
        });
        c->addMethod("undo", [](rt::Object& o, rt::Args&) {
            if (auto* e = widgetOf<QLineEdit>(&rt::native<Sle>(o, "window part"))) e->undo();
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

// ---- Mle ---------------------------------------------------------------------

namespace {
// A memo's text: a text pasted or dropped with letters the memo's code page
// lacks is not taken; the memo would store a '?' for each.
class MemoText : public QPlainTextEdit {
public:
    // The part is asked for its code page on each drop or paste, so a changed code page applies at
    // once.
    MemoText(QWidget* parent, const Part* part) : QPlainTextEdit(parent), part_(part) {}

protected:
    void insertFromMimeData(const QMimeData* source) override {
        // Non-text data, and text whose every character the code page holds, go through unchanged.
        if (source && source->hasText() && !representable(source->text(), part_->codePage())) return;
        QPlainTextEdit::insertFromMimeData(source);
    }

private:
    const Part* part_;
};
}  // namespace

void Mle::createNative() {
    auto* e = new MemoText(parentContainerWidget(this), this);
    bindWidget(this, e, {e->viewport()});
}

void Mle::applyConfig() {
    Part::applyConfig();
    auto* e = widgetOf<QPlainTextEdit>(this);
    if (!e) return;
    e->setReadOnly(!logOr(at(M::editable), true));
    // Words wrap at the widget's edge unless wordWrap is false.
    e->setLineWrapMode(logOr(at(M::wordWrap), true) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // With ignoreTab set, Tab moves the focus instead of inserting a tab.
    e->setTabChangesFocus(logOr(at(M::ignoreTab), false));
}

std::string Mle::editText() const {
    auto* e = widgetOf<QPlainTextEdit>(this);
    if (!e) return {};
    QString s = e->toPlainText();
    // The editor holds bare LF line ends; the program's text uses CR LF.
    s.replace("\n", "\r\n");
    return fromQ(s, codePage());
}

rt::Value Mle::value() {
    if (!widgetOf<QPlainTextEdit>(this)) return rt::Value("");
    std::string text = editText();
    // Line ends of another kind (a bare LF another program wrote, a lone
    // CR) show as line breaks and would come back as CR LF.
    if (given_.isStr() && text == givenShown_) return given_;
    return rt::Value(std::move(text));
}

void Mle::setValue(const rt::Value& v) {
    auto* e = widgetOf<QPlainTextEdit>(this);
    if (!e) return;
    QString s = toQ(v.isStr() ? v.sv() : std::string_view(), codePage());
    // CR LF pairs become single line breaks for the editor.
    s.replace("\r\n", "\n");
    e->setPlainText(s);
    // Records the given string and the text the editor now reads back, which value() compares
    // against.
    given_ = v.isStr() ? v : rt::Value();
    givenShown_ = editText();
}

rt::ClassDesc* Mle::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<Mle>("XbpMLE", Part::classDesc());
        rt::addMemberSlots<M>(c);
        dataMethods(c);
        c->addAccessor("changed", [](rt::Object& o) {
            auto* e = widgetOf<QPlainTextEdit>(&rt::native<Mle>(o, "window part"));
            return rt::Value(e && e->document()->isModified());
        }, [](rt::Object& o, const rt::Value& v) {
            if (auto* e = widgetOf<QPlainTextEdit>(&rt::native<Mle>(o, "window part"))) e->document()->setModified(v.b());
        });
        c->addMethod("editBuffer", [](rt::Object& o, rt::Args&) { return rt::native<Mle>(o, "window part").value(); });
        c->addMethod("clear", [](rt::Object& o, rt::Args&) { rt::native<Mle>(o, "window part").setValue(rt::Value("")); return rt::Value(true); });
        c->addMethod("copyMarked", [](rt::Object& o, rt::Args&) {
            if (auto* e = widgetOf<QPlainTextEdit>(&rt::native<Mle>(o, "window part"))) e->copy();
            return rt::Value(true);
        });
        c->addMethod("pasteMarked", [](rt::Object& o, rt::Args&) {
            if (auto* e = widgetOf<QPlainTextEdit>(&rt::native<Mle>(o, "window part"))) e->paste();
            return rt::Value(true);
        });
        c->addMethod("cutMarked", [](rt::Object& o, rt::Args&) {
            if (auto* e = widgetOf<QPlainTextEdit>(&rt::native<Mle>(o, "window part"))) e->cut();
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

// ---- SpinButton --------------------------------------------------------------

namespace {
// Shows its value padded with zeros to the width of the upper limit when asked.
class PaddedSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    bool pad = false;

protected:
    // Negative values are never padded. The width is the number of digits of the maximum: with
    // maximum 999, 7 shows as "007".
    QString textFromValue(int v) const override {
        if (!pad || v < 0) return QSpinBox::textFromValue(v);
        int width = int(QString::number(maximum()).size());
        return QString("%1").arg(v, width, 10, QChar('0'));
    }
};
}  // namespace

void SpinButton::createNative() {
    auto* s = new PaddedSpinBox(parentContainerWidget(this));
    // The widest range symmetric around zero that fits an int, until setNumLimits narrows it.
    s->setRange(-2147483647, 2147483647);
    bindWidget(this, s, {s->findChild<QLineEdit*>()});
    // Finishing an edit raises the EndSpin event.
    QObject::connect(s, &QSpinBox::editingFinished, s, [this] { notify(this, ev::EndSpin); });
}

void SpinButton::applyConfig() {
    Part::applyConfig();
    auto* s = dynamic_cast<PaddedSpinBox*>(d_->w.data());
    if (!s) return;
    // align 2 is right, anything else left.
    s->setAlignment(numOr(at(M::align), 1) == 2 ? Qt::AlignRight : Qt::AlignLeft);
    s->pad = logOr(at(M::padWithZeros), false);
    s->setReadOnly(!logOr(at(M::editable), true));
    s->setValue(s->value());  // shows the value in the padding now in force
}

rt::Value SpinButton::value() {
    auto* s = widgetOf<QSpinBox>(this);
    if (!s) return rt::Value(0);
    // The spin shows whole numbers: a number with decimals, or beyond what
    // it can show while no limits were set, that the user left alone is
    // given back unchanged. Limits set for the part hold all the same.
    if (given_.isNum() && s->value() == shownForGiven_ &&
        (!limited_ || (given_.n() >= s->minimum() && given_.n() <= s->maximum())))
        return given_;
    return rt::Value(s->value());
}
void SpinButton::setValue(const rt::Value& v) {
    auto* s = widgetOf<QSpinBox>(this);
    if (!s) return;
    // A number beyond the range shows as the nearest limit, never wrapped
    // round into another number.
    double d = v.isNum() ? std::trunc(v.n()) : double(v.asInt());
    if (std::isnan(d)) d = 0;
    s->setValue(int(std::clamp(d, double(s->minimum()), double(s->maximum()))));
    // A non-number leaves nothing to give back, so value() reports what the spin shows.
    given_ = v.isNum() ? v : rt::Value();
    shownForGiven_ = s->value();
}

rt::ClassDesc* SpinButton::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<SpinButton>("XbpSpinButton", Part::classDesc());
        rt::addMemberSlots<M>(c);
        dataMethods(c);
        addCallbackMethod<M>(c, M::endSpin);
        c->addMethod("setNumLimits", [](rt::Object& o, rt::Args& a) {
            rt::native<SpinButton>(o, "window part").setNumLimits(int(a[0].asInt()), int(a[1].asInt()));
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

void SpinButton::setNumLimits(int lo, int hi) {
    // Set even before the widget exists, so value() applies the range check as soon as it does.
    limited_ = true;
    if (auto* s = widgetOf<QSpinBox>(this)) {
        s->setRange(lo, hi);
        // Shows the value, already pulled into the new range, in the spin's text.
        s->setValue(s->value());
    }
}

// ---- ListBox ------------------------------------------------------------------

namespace {
// The list's texts as the part last gave them, turned into Unicode only for
// the rows the list asks for: a list of many thousand entries is shown as
// soon as one of a few.
class ItemsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // A flat list: only the invisible root has rows.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    // Only display and edit roles answer, each converted from the stored bytes when asked.
    QVariant data(const QModelIndex& i, int role) const override {
        if (!i.isValid() || i.row() >= int(rows_.size()) || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return toQ(rows_[std::size_t(i.row())], codePage_);
    }
    void reset(const std::vector<std::string>& rows, int codePage) {
        beginResetModel();
        rows_ = rows;
        codePage_ = codePage;
        // The longest row is found again on demand after a reset.
        longest_ = -1;
        endResetModel();
    }
    void insert(std::size_t at, const std::string& text8) {
        beginInsertRows({}, int(at), int(at));
        rows_.insert(rows_.begin() + std::ptrdiff_t(at), text8);
        endInsertRows();
        // A known longest row at or after the insertion moves down one; a longer new text then
        // takes its place. Example: longest 3, insert at 2 gives 4. An unknown longest stays
        // unknown until asked.
        if (longest_ >= int(at)) ++longest_;
        if (longest_ >= 0 && text8.size() > rows_[std::size_t(longest_)].size()) longest_ = int(at);
    }
    // The row of the longest text (by its bytes): it stands for every row's
    // width, so the list scrolls sideways to the end of the longest one
    // without measuring them all.
    int longestRow() const {
        // Computed lazily and cached, by byte length; among equal lengths the first row wins.
        if (longest_ < 0 && !rows_.empty()) {
            auto it = std::max_element(rows_.begin(), rows_.end(),
                                       [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
            longest_ = int(it - rows_.begin());
        }
        return longest_;
    }

private:
    std::vector<std::string> rows_;
    int codePage_ = 0;
    mutable int longest_ = -1;
};

// Rows of a list box are as wide as its longest text and as high as the first.
class ListRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& i) const override {
        auto* m = dynamic_cast<const ItemsModel*>(i.model());
        const int longest = m ? m->longestRow() : -1;
        if (longest < 0 || longest == i.row()) return QStyledItemDelegate::sizeHint(opt, i);
        QSize own = QStyledItemDelegate::sizeHint(opt, i);
        // Every row is as wide as the longest row and as high as itself; the longest row itself,
        // or any row while none is known, keeps the base size.
        return {std::max(own.width(), QStyledItemDelegate::sizeHint(opt, m->index(longest)).width()), own.height()};
    }
};

// A list box over the part's texts: all rows are as high, so only the rows
// in view are converted and drawn.
class ListWidget : public QListView {
public:
    explicit ListWidget(QWidget* parent) : QListView(parent), items_(new ItemsModel(this)) {
        setModel(items_);
        setItemDelegate(new ListRowDelegate(this));
        // Uniform sizes let the view measure one row and take it for all.
        setUniformItemSizes(true);
    }
    ItemsModel* items() const { return items_; }
    // Null when the part has no widget or its widget is not a ListWidget.
    static ListWidget* of(const Part* p) { return p->d()->w ? dynamic_cast<ListWidget*>(p->d()->w.data()) : nullptr; }

private:
    ItemsModel* items_;
};

}  // namespace

void ListBox::createNative() {
    auto* l = new ListWidget(parentContainerWidget(this));
    bindWidget(this, l, {l->viewport()});
    // Marking raises ItemMarked; activating a row (double click or Enter) raises ItemSelected.
    QObject::connect(l->selectionModel(), &QItemSelectionModel::selectionChanged, l,
                     [this] { notify(this, ev::ItemMarked); });
    QObject::connect(l, &QAbstractItemView::activated, l, [this] { notify(this, ev::ItemSelected); });
    // Fills the new widget with the items added before it existed.
    rebuild();
}

void ListBox::applyConfig() {
    Part::applyConfig();
    // markMode 2 allows several marked rows; anything else one.
    if (auto* l = ListWidget::of(this))
        l->setSelectionMode(numOr(at(M::markMode), 1) == 2 ? QAbstractItemView::MultiSelection
                                                                : QAbstractItemView::SingleSelection);
}

void ListBox::rebuild() {
    auto* l = ListWidget::of(this);
    if (!l) return;
    // Both blockers keep the repopulating from raising selection events.
    QSignalBlocker block(l);
    QSignalBlocker blockMarks(l->selectionModel());
    l->items()->reset(items, codePage());
}

void ListBox::insertItem(std::size_t at, const std::string& text8) {
    // Positions past the end append; the item list changes even before the widget exists.
    at = std::min(at, items.size());
    items.insert(items.begin() + std::ptrdiff_t(at), text8);
    auto* l = ListWidget::of(this);
    if (!l) return;
    QSignalBlocker block(l);
    QSignalBlocker blockMarks(l->selectionModel());
    l->items()->insert(at, text8);
}

// Marked rows as sorted 1-based numbers; an empty array without a widget or marks.
rt::Value ListBox::value() {
    std::vector<int> rows;
    if (auto* l = ListWidget::of(this))
        for (const QModelIndex& i : l->selectionModel()->selectedIndexes()) rows.push_back(i.row() + 1);
    std::sort(rows.begin(), rows.end());
    std::vector<rt::Value> out(rows.begin(), rows.end());
    return rt::makeArray(std::move(out));
}

void ListBox::setValue(const rt::Value& vIn) {
    auto* l = ListWidget::of(this);
    if (!l) return;
    l->clearSelection();
    // A single item number marks that item.
    rt::Value v = vIn.isNum() ? rt::makeArray({vIn}) : vIn;
    if (rt::Array* a = v.arr()) {
        const int count = l->model()->rowCount();
        for (auto& n : a->items) {
            int i = int(n.asInt()) - 1;
            // Numbers outside 1 to the row count are ignored.
            if (i >= 0 && i < count) l->selectionModel()->setCurrentIndex(l->model()->index(i, 0), QItemSelectionModel::Select);
        }
    }
}

namespace {
// addItem/insItem/delItem/getItem/setItem/clear/numItems on an item list.
template <class T>
void itemMethods(rt::ClassDesc* c) {
    c->addMethod("addItem", [](rt::Object& o, rt::Args& a) {
        auto& t = rt::native<T>(o, "window part");
        // One more row, not the list again: a host adds its entries one by one.
        t.insertItem(t.items.size(), a[0].isStr() ? a[0].str() : std::string());
        return rt::Value(int(t.items.size()));
    });
    c->addMethod("insItem", [](rt::Object& o, rt::Args& a) {
        auto& t = rt::native<T>(o, "window part");
        // The position is clamped to 1 through count + 1 and returned: with 3 items, insItem(9,
        // ...) inserts and returns 4.
        size_t n = size_t(std::clamp<long long>(a[0].asInt(), 1, (long long)t.items.size() + 1));
        t.insertItem(n - 1, a[1].isStr() ? a[1].str() : std::string());
        return rt::Value(int(n));
    });
    c->addMethod("delItem", [](rt::Object& o, rt::Args& a) {
        auto& t = rt::native<T>(o, "window part");
        long long n = a[0].asInt();
        // An out-of-range number deletes nothing, but the list is still rebuilt; the new count is
        // returned.
        if (n >= 1 && n <= (long long)t.items.size()) t.items.erase(t.items.begin() + (n - 1));
        t.rebuild();
        return rt::Value(int(t.items.size()));
    });
    c->addMethod("getItem", [](rt::Object& o, rt::Args& a) {
        auto& t = rt::native<T>(o, "window part");
        long long n = a[0].asInt();
        // Nil for a number outside the list.
        return n >= 1 && n <= (long long)t.items.size() ? rt::Value(t.items[size_t(n - 1)]) : rt::Value();
    });
    c->addMethod("setItem", [](rt::Object& o, rt::Args& a) {
        auto& t = rt::native<T>(o, "window part");
        long long n = a[0].asInt();
        if (n < 1 || n > (long long)t.items.size()) return rt::Value(false);
        t.items[size_t(n - 1)] = a[1].isStr() ? a[1].str() : std::string();
        // Changing, deleting or clearing rebuilds the whole list; only adding and inserting add a
        // single row.
        t.rebuild();
        return rt::Value(true);
    });
    c->addMethod("clear", [](rt::Object& o, rt::Args&) {
        auto& t = rt::native<T>(o, "window part");
        t.items.clear();
        t.rebuild();
        return rt::Value(true);
    });
    c->addMethod("numItems", [](rt::Object& o, rt::Args&) { return rt::Value(int(rt::native<T>(o, "window part").items.size())); });
}
}  // namespace

rt::ClassDesc* ListBox::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<ListBox>("XbpListBox", Part::classDesc());
        rt::addMemberSlots<M>(c);
        dataMethods(c);
        addCallbackMethod<M>(c, M::itemMarked);
        addCallbackMethod<M>(c, M::itemSelected);
        itemMethods<ListBox>(c);
        c->addMethod("getTopItem", [](rt::Object& o, rt::Args&) {
            auto* l = ListWidget::of(&rt::native<ListBox>(o, "window part"));
            // The row at point (1, 1) of the viewport is the top one shown; an empty list gives
            // row -1 and so 0.
            return rt::Value(l ? l->indexAt(QPoint(1, 1)).row() + 1 : 0);
        });
        c->addMethod("setTopItem", [](rt::Object& o, rt::Args& a) {
            auto* l = ListWidget::of(&rt::native<ListBox>(o, "window part"));
            int i = int(a[0].asInt()) - 1;
            // Numbers outside the list are ignored.
            if (l && i >= 0 && i < l->model()->rowCount()) l->scrollTo(l->model()->index(i, 0), QAbstractItemView::PositionAtTop);
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

// ---- ComboBox --------------------------------------------------------------------

namespace {

// The list drops below the box and shows a few rows, as the window system
// the forms were made for drops it; a list laid over the box is sized to
// show every row and measures each one first.
class DropDownStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* opt, const QWidget* w, QStyleHintReturn* ret) const override {
        // Zero lets the list drop below the box instead of laying itself over it.
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, opt, w, ret);
    }
};

// While its list is open the focus and activation changes the list causes
// are not events of the parts (as with a pop-up menu).
class ComboWidget : public QComboBox {
public:
    explicit ComboWidget(QWidget* parent) : QComboBox(parent), items_(new ItemsModel(this)) {
        // One style object is shared by every combo box.
        static DropDownStyle* dropDown = new DropDownStyle;
        setStyle(dropDown);
        setModel(items_);
        if (auto* list = qobject_cast<QListView*>(view())) list->setUniformItemSizes(true);
        // The box keeps the size the part gives it: measuring every row for
        // a size nobody asks for costs a long list its opening.
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    ItemsModel* items() const { return items_; }
    static ComboWidget* of(const Part* p) { return dynamic_cast<ComboWidget*>(p->d()->w.data()); }
    void showPopup() override {
        // The scope is made only once, so a second showPopup while open keeps the same one;
        // hidePopup ends it.
        if (!scope_) scope_.emplace();
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        scope_.reset();
    }

private:
    ItemsModel* items_;
    std::optional<PopupScope> scope_;
};
}  // namespace

void ComboBox::createNative() {
    auto* cb = new ComboWidget(parentContainerWidget(this));
    // Type 3 has no edit field; any other type, 2 when unset, is editable.
    bool editable = numOr(at(M::type), 2) != 3;
    cb->setEditable(editable);
    // The box is never drawn taller than one line.
    cb->setMaximumHeight(cb->sizeHint().height());
    bindWidget(this, cb, {cb->lineEdit()});
    // A change of current row raises ItemMarked; picking an entry raises ItemSelected.
    QObject::connect(cb, &QComboBox::currentIndexChanged, cb, [this] { notify(this, ev::ItemMarked); });
    QObject::connect(cb, &QComboBox::activated, cb, [this] { notify(this, ev::ItemSelected); });
    rebuild();
}

void ComboBox::applyConfig() { Part::applyConfig(); }

Size ComboBox::naturalSize() const {
    auto* cb = widgetOf<QComboBox>(const_cast<ComboBox*>(this));
    if (!cb) return {};
    // The toolkit keeps the size it measured first (an empty list's) unless
    // asked to measure the items as they are now.
    const QComboBox::SizeAdjustPolicy kept = cb->sizeAdjustPolicy();
    // The policy is switched only for this one measurement and then restored.
    cb->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const QSize h = cb->sizeHint();
    cb->setSizeAdjustPolicy(kept);
    return {h.width(), h.height()};
}

bool ComboBox::popupShown() const {
    auto* cb = widgetOf<QComboBox>(const_cast<ComboBox*>(this));
    return cb && cb->view() && cb->view()->isVisible();
}

void ComboBox::showPopup(bool show) {
    auto* cb = widgetOf<QComboBox>(this);
    if (!cb) return;
    if (show) cb->showPopup();
    else cb->hidePopup();
}

std::string ComboBox::editText() const {
    auto* cb = widgetOf<QComboBox>(const_cast<ComboBox*>(this));
    return cb ? fromQ(cb->currentText(), codePage()) : std::string();
}

void ComboBox::setEditText(const std::string& text8) {
    auto* cb = widgetOf<QComboBox>(this);
    if (!cb) return;
    QString t = toQ(text8, codePage());
    if (cb->isEditable()) {
        // Text set by the program does not count as a change.
        cb->setEditText(t);
        if (cb->lineEdit()) cb->lineEdit()->setModified(false);
        return;
    }
    // Without an edit field the text selects the matching entry, trimmed and compared without
    // case: "  Riga " finds "riga". No match leaves no entry selected.
    cb->setCurrentIndex(cb->findText(t.trimmed(), Qt::MatchFixedString));
}

void ComboBox::undoEdit() {
    auto* cb = widgetOf<QComboBox>(this);
    if (cb && cb->lineEdit()) cb->lineEdit()->undo();
}

void ComboBox::setEntryMaxLength(int n) {
    auto* cb = widgetOf<QComboBox>(this);
    // The limit is kept within 0 to 32767.
    if (cb && cb->lineEdit()) cb->lineEdit()->setMaxLength(std::clamp(n, 0, 32767));
}

void ComboBox::rebuild() {
    auto* cb = ComboWidget::of(this);
    if (!cb) return;
    // Blocking keeps the reset and the new current row from raising ItemMarked.
    QSignalBlocker block(cb);
    // The edit text is saved and put back, since resetting the model and setting the current row
    // change it.
    QString text = cb->isEditable() ? cb->currentText() : QString();
    cb->items()->reset(items, codePage());
    // A list that was empty or emptied starts on no row, one filled anew
    // on its first.
    cb->setCurrentIndex(items.empty() ? -1 : 0);
    if (cb->isEditable()) cb->setEditText(text);
}

void ComboBox::insertItem(std::size_t at, const std::string& text8) {
    at = std::min(at, items.size());
    items.insert(items.begin() + std::ptrdiff_t(at), text8);
    auto* cb = ComboWidget::of(this);
    if (!cb) return;
    QSignalBlocker block(cb);
    QString text = cb->isEditable() ? cb->currentText() : QString();
    cb->items()->insert(at, text8);
    if (cb->isEditable()) cb->setEditText(text);
}

// The selected entry as a 1-based number in an array; an empty array when none is selected or
// there is no widget.
rt::Value ComboBox::value() {
    auto* cb = widgetOf<QComboBox>(this);
    if (!cb || cb->currentIndex() < 0) return rt::makeArray();
    return rt::makeArray({rt::Value(cb->currentIndex() + 1)});
}

void ComboBox::setValue(const rt::Value& v) {
    auto* cb = widgetOf<QComboBox>(this);
    if (!cb) return;
    // A string sets the edit text only when the box is editable; otherwise it is ignored.
    if (v.isStr()) {
        if (cb->isEditable()) cb->setEditText(toQ(v.sv(), codePage()));
        return;
    }
    rt::Array* a = v.arr();
    // An array's first element or a plain number names the entry: {3} selects index 2; anything
    // else gives -1, no selection.
    int i = a && a->size() > 0 ? int((*a)[0].asInt()) - 1 : v.isNum() ? int(v.asInt()) - 1 : -1;
    cb->setCurrentIndex(i);
}

rt::ClassDesc* ComboBox::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<ComboBox>("XbpComboBox", Part::classDesc());
        rt::addMemberSlots<M>(c);
        dataMethods(c);
        addCallbackMethod<M>(c, M::itemMarked);
        addCallbackMethod<M>(c, M::itemSelected);
        addCallbackMethod<M>(c, M::drawItem);
        addCallbackMethod<M>(c, M::measureItem);
        itemMethods<ComboBox>(c);
        c->addMethod("editBuffer", [](rt::Object& o, rt::Args&) {
            auto& self = rt::native<ComboBox>(o, "window part");
            auto* cb = widgetOf<QComboBox>(&self);
            return rt::Value(cb ? fromQ(cb->currentText(), self.codePage()) : std::string());
        });
        // listBoxFocus(lOn) opens or closes the list; without an argument: whether it is open.
        c->addMethod("listBoxFocus", [](rt::Object& o, rt::Args& a) {
            auto& self = rt::native<ComboBox>(o, "window part");
            if (a[0].isLog()) {
                self.showPopup(a[0].b());
                return rt::Value(true);
            }
            return rt::Value(self.popupShown());
        });
        return c;
    }();
    return cls;
}

// ---- CheckBox / RadioButton --------------------------------------------------------

void CheckBox::createNative() {
    auto* b = new QCheckBox(parentContainerWidget(this));
    bindWidget(this, b);
    // Only user clicks raise Selected, with the new state; setChecked from the program raises
    // none.
    QObject::connect(b, &QCheckBox::clicked, b, [this](bool on) { notify(this, ev::Selected, rt::Value(on)); });
}
void CheckBox::applyConfig() {
    Part::applyConfig();
    auto* b = widgetOf<QCheckBox>(this);
    if (!b) return;
    b->setText(caption(this, at(M::caption)));
    rt::Value sel = at(M::selection);
    // The state changes only when selection is logical.
    if (sel.isLog()) b->setChecked(sel.b());
}
rt::Value CheckBox::value() {
    auto* b = widgetOf<QCheckBox>(this);
    return rt::Value(b && b->isChecked());
}
void CheckBox::setValue(const rt::Value& v) {
    // Also stored in the slot, so a later applyConfig shows the same state.
    at(M::selection) = rt::Value(v.b());
    if (auto* b = widgetOf<QCheckBox>(this)) b->setChecked(v.b());
}
rt::ClassDesc* CheckBox::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<CheckBox>("XbpCheckBox", Part::classDesc());
        rt::addMemberSlots<M>(c);
        dataMethods(c);
        addCallbackMethod<M>(c, M::selected);
        c->addMethod("setCaption", [](rt::Object& o, rt::Args& a) {
            o.at(M::caption) = a[0];
            rt::native<CheckBox>(o, "window part").applyConfigPublic();
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

void RadioButton::createNative() {
    auto* b = new QRadioButton(parentContainerWidget(this));
    bindWidget(this, b);
    // As for the check box: user clicks raise Selected with the new state.
    QObject::connect(b, &QRadioButton::clicked, b, [this](bool on) { notify(this, ev::Selected, rt::Value(on)); });
}
void RadioButton::applyConfig() {
    Part::applyConfig();
    auto* b = widgetOf<QRadioButton>(this);
    if (!b) return;
    b->setText(caption(this, at(M::caption)));
    rt::Value sel = at(M::selection);
    if (sel.isLog()) b->setChecked(sel.b());
}
rt::Value RadioButton::value() {
    auto* b = widgetOf<QRadioButton>(this);
    return rt::Value(b && b->isChecked());
}
void RadioButton::setValue(const rt::Value& v) {
    // Stored in the slot as for the check box, so applyConfig keeps the state.
    at(M::selection) = rt::Value(v.b());
    if (auto* b = widgetOf<QRadioButton>(this)) b->setChecked(v.b());
}
rt::ClassDesc* RadioButton::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<RadioButton>("XbpRadioButton", Part::classDesc());
        rt::addMemberSlots<M>(c);
        dataMethods(c);
        addCallbackMethod<M>(c, M::selected);
        c->addMethod("setCaption", [](rt::Object& o, rt::Args& a) {
            o.at(M::caption) = a[0];
            rt::native<RadioButton>(o, "window part").applyConfigPublic();
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

// ---- TabPage ------------------------------------------------------------------------

void TabPage::createNative() {
    auto* w = new TabPageWidget(parentContainerWidget(this));
    bindWidget(this, w);
}
void TabPage::applyConfig() {
    Part::applyConfig();
    if (auto* w = dynamic_cast<TabPageWidget*>(d_->w.data())) {
        // The front page is raised above its sibling pages after its mask is set.
        w->updateMask(minimized());
        if (!minimized()) w->raise();
    }
}
bool TabPage::minimized() const {
    rt::Value v = at(M::minimized);
    // Anything but a logical false counts as minimized, so a page stays behind until maximized.
    return !v.isLog() || v.b();
}
void TabPage::minimize() {
    at(M::minimized) = rt::Value(true);
    applyConfig();
}
void TabPage::maximize() {
    at(M::minimized) = rt::Value(false);
    applyConfig();
}
bool TabPage::defaultAction(int nEvent, const rt::Value& mp1, const rt::Value& mp2) {
    if (nEvent == ev::LbClick) {
        auto* w = dynamic_cast<TabPageWidget*>(d_->w.data());
        rt::Array* p = mp1.arr();
        if (w && p && p->size() >= 2) {
            // The click point comes with y counted from the bottom: with height 200, y 195 becomes
            // widget row 4.
            QPoint q(int((*p)[0].asInt()), w->height() - 1 - int((*p)[1].asInt()));
            if (w->tabRect().contains(q)) postAppEvent(ev::TabActivate, rt::Value(), rt::Value(), self());
        }
        // The click is consumed whether or not it hit the tab.
        return true;
    }
    return Part::defaultAction(nEvent, mp1, mp2);
}
rt::ClassDesc* TabPage::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<TabPage>("XbpTabPage", Part::classDesc());
        rt::addMemberSlots<M>(c);
        addCallbackMethod<M>(c, M::tabActivate);
        c->addMethod("minimize", [](rt::Object& o, rt::Args&) { rt::native<TabPage>(o, "window part").minimize(); return rt::Value(true); });
        c->addMethod("maximize", [](rt::Object& o, rt::Args&) { rt::native<TabPage>(o, "window part").maximize(); return rt::Value(true); });
        return c;
    }();
    return cls;
}

// ---- TreeView ------------------------------------------------------------------------

void TreeView::createNative() {
    auto* t = new QTreeWidget(parentContainerWidget(this));
    t->setHeaderHidden(true);
    t->setColumnCount(1);
    bindWidget(this, t, {t->viewport()});
    // Creates the root item if needed and binds it to the widget's invisible root item, then gives
    // Qt items to the children added before the widget existed.
    rt::Value rootV = rootItem();
    TreeItem& root = *treeItemOf(rootV);
    root.n_->tree = this;
    root.n_->qi = t->invisibleRootItem();
    itemTable()[root.n_->qi] = &root;
    for (auto& c : root.children_)
        if (TreeItem* ci = treeItemOf(c)) TreeAccess::attach(root, *ci);
    // Events carry the item and its rectangle; a click on no item carries nil twice.
    auto withRect = [this](int code, QTreeWidgetItem* qi) {
        rt::Value item = treeItemValue(qi);
        TreeItem* ti = treeItemOf(item);
        notify(this, code, item, ti ? itemRect(*ti) : rt::Value());
    };
    QObject::connect(t, &QTreeWidget::currentItemChanged, t,
                     [withRect](QTreeWidgetItem* cur) { withRect(ev::ItemMarked, cur); });
    QObject::connect(t, &QTreeWidget::itemActivated, t,
                     [withRect](QTreeWidgetItem* it) { withRect(ev::ItemSelected, it); });
    // An expanded folder shows its expanded image.
    QObject::connect(t, &QTreeWidget::itemExpanded, t, [this](QTreeWidgetItem* it) {
        if (TreeItem* ti = itemOfQt(it)) TreeAccess::apply(*ti);
        notify(this, ev::ItemExpanded, treeItemValue(it));
    });
    QObject::connect(t, &QTreeWidget::itemCollapsed, t, [this](QTreeWidgetItem* it) {
        if (TreeItem* ti = itemOfQt(it)) TreeAccess::apply(*ti);
        notify(this, ev::ItemCollapsed, treeItemValue(it));
    });
    // The captured root value keeps the root alive for the handler. Every item of this tree loses
    // its Qt item and table entry; items keep their tree pointer.
    QObject::connect(t, &QObject::destroyed, [rootV] {
        // Items outlive the widget: they lose their Qt side with it.
        TreeView* tree = treeItemOf(rootV)->n_->tree;
        std::vector<const QTreeWidgetItem*> gone;
        for (auto& [qi, ti] : itemTable())
            if (ti->n_->tree == tree) {
                ti->n_->qi = nullptr;
                gone.push_back(qi);
            }
        for (auto* qi : gone) itemTable().erase(qi);
    });
    // hasButtons defaults to true, showing expand buttons for top-level items.
    t->setRootIsDecorated(logOr(at(M::hasButtons), true));
}

void TreeView::destroy() {
    // The items stay as objects; they lose their Qt side with the widget.
    if (!root_.isNil()) TreeAccess::detach(*treeItemOf(root_));
    Part::destroy();
}

rt::Value TreeView::rootItem() {
    // Created on first use and marked as root, so it can never be added under another item.
    if (root_.isNil()) {
        root_ = rt::Value(TreeItem::classDesc()->instantiate());
        treeItemOf(root_)->root_ = true;
    }
    return root_;
}

rt::Value TreeView::selectedItem() const {
    auto* t = widgetOf<QTreeWidget>(this);
    return t ? treeItemValue(t->currentItem()) : rt::Value();
}

void TreeView::selectItem(const rt::Value& item) {
    auto* t = widgetOf<QTreeWidget>(this);
    TreeItem* it = treeItemOf(item);
    // Only attached items of this tree, never the root, can be selected.
    if (t && it && it->n_->qi && it->n_->tree == this && !it->root_) t->setCurrentItem(it->n_->qi);
}

rt::Value TreeView::itemRect(const TreeItem& item) const {
    auto* t = widgetOf<QTreeWidget>(this);
    // An item with no Qt side, the root, or one not shown (under a collapsed parent) gives all
    // zeros.
    QRect r = t && item.n_->qi && !item.root_ ? t->visualItemRect(item.n_->qi) : QRect();
    if (r.isEmpty()) return rt::makeArray({rt::Value(0), rt::Value(0), rt::Value(0), rt::Value(0)});
    QPoint tl = t->viewport()->mapTo(t, r.topLeft());
    QPoint br = t->viewport()->mapTo(t, r.bottomRight());
    int h = t->height();
    // Viewport coordinates are mapped to the tree widget, then y is counted from the bottom: with
    // height 300, a top at 20 becomes 279.
    return rt::makeArray({rt::Value(tl.x()), rt::Value(h - 1 - tl.y()), rt::Value(br.x()), rt::Value(h - 1 - br.y())});
}

rt::ClassDesc* TreeView::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<TreeView>("XbpTreeView", Part::classDesc());
        rt::addMemberSlots<M>(c);
        addCallbackMethod<M>(c, M::itemMarked);
        addCallbackMethod<M>(c, M::itemSelected);
        addCallbackMethod<M>(c, M::itemExpanded);
        addCallbackMethod<M>(c, M::itemCollapsed);
        auto me = [](rt::Object& o) -> TreeView& { return rt::native<TreeView>(o, "window part"); };
        c->addAccessor("rootItem", [me](rt::Object& o) { return me(o).rootItem(); });
        // The tree's data is its selected item: setData selects, getData returns it.
        c->addMethod("setData", [me](rt::Object& o, rt::Args& a) {
            me(o).selectItem(a[0]);
            return rt::Value(true);
        });
        c->addMethod("getData", [me](rt::Object& o, rt::Args&) { return me(o).selectedItem(); });
        return c;
    }();
    return cls;
}

// ---- ScrollBar ---------------------------------------------------------------------------

void ScrollBar::createNative() {
    // The type defaults to horizontal.
    auto* s = new QScrollBar(numOr(at(M::type), scroll::Horizontal) == scroll::Vertical ? Qt::Vertical : Qt::Horizontal,
                             parentContainerWidget(this));
    bindWidget(this, s);
    QObject::connect(s, &QScrollBar::actionTriggered, s, [this, s](int action) {
        int cmd = 0;
        // Jumps to either end are reported as page steps. Other actions raise nothing.
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: cmd = scroll::PrevPos; break;
        case QAbstractSlider::SliderSingleStepAdd: cmd = scroll::NextPos; break;
        case QAbstractSlider::SliderPageStepSub: cmd = scroll::PrevPage; break;
        case QAbstractSlider::SliderPageStepAdd: cmd = scroll::NextPage; break;
        case QAbstractSlider::SliderMove: cmd = scroll::SliderTrack; break;
        case QAbstractSlider::SliderToMinimum: cmd = scroll::PrevPage; break;
        case QAbstractSlider::SliderToMaximum: cmd = scroll::NextPage; break;
        default: return;
        }
        // sliderPosition already holds the position the action leads to, while value has not yet
        // changed.
        notify(this, ev::Scroll, rt::makeArray({rt::Value(s->sliderPosition()), rt::Value(cmd)}));
    });
    QObject::connect(s, &QScrollBar::sliderReleased, s, [this, s] {
        // Releasing the slider reports its value with EndTrack.
        notify(this, ev::Scroll, rt::makeArray({rt::Value(s->value()), rt::Value(scroll::EndTrack)}));
    });
}

void ScrollBar::applyConfig() {
    Part::applyConfig();
    auto* s = widgetOf<QScrollBar>(this);
    if (!s) return;
    // The range changes only from an array of at least two numbers.
    if (rt::Array* r = at(M::range).arr(); r && r->size() >= 2) s->setRange(int((*r)[0].asInt()), int((*r)[1].asInt()));
    rt::Value box = at(M::scrollBoxSize);
    // Only a positive scrollBoxSize sets the page step.
    if (box.isNum() && box.asInt() > 0) s->setPageStep(int(box.asInt()));
    rt::Value track = at(M::autoTrack);
    // autoTrack defaults to true; when false, dragging changes the value only on release.
    s->setTracking(!track.isLog() || track.b());
}

rt::Value ScrollBar::value() {
    auto* s = widgetOf<QScrollBar>(this);
    return rt::Value(s ? s->value() : 0);
}
void ScrollBar::setValue(const rt::Value& v) {
    if (auto* s = widgetOf<QScrollBar>(this)) s->setValue(int(v.asInt()));
}

rt::ClassDesc* ScrollBar::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<ScrollBar>("XbpScrollBar", Part::classDesc());
        rt::addMemberSlots<M>(c);
        dataMethods(c);
        addCallbackMethod<M>(c, M::scroll);
        c->addMethod("setRange", [](rt::Object& o, rt::Args& a) {
            rt::Value prev = o.at(M::range);
            o.at(M::range) = a[0];
            rt::native<ScrollBar>(o, "window part").applyConfigPublic();
            // setRange and setScrollBoxSize return the previous member value.
            return prev;
        });
        c->addMethod("setScrollBoxSize", [](rt::Object& o, rt::Args& a) {
            rt::Value prev = o.at(M::scrollBoxSize);
            o.at(M::scrollBoxSize) = a[0];
            rt::native<ScrollBar>(o, "window part").applyConfigPublic();
            return prev;
        });
        return c;
    }();
    return cls;
}

// ---- HelpLabel ---------------------------------------------------------------------------

rt::ClassDesc* helpLabelClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpHelpLabel");
        rt::addMemberSlots<HelpLabel::M>(c);
        // A plain object with no widget; a string argument to init becomes its caption.
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            if (a[0].isStr()) o.at(HelpLabel::M::caption) = a[0];
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

namespace {
struct Registrar {
    // Runs at load time so every class is defined by name before script code asks for it.
    Registrar() {
        Static::classDesc();
        PushButton::classDesc();
        Sle::classDesc();
        Mle::classDesc();
        SpinButton::classDesc();
        ListBox::classDesc();
        ComboBox::classDesc();
        CheckBox::classDesc();
        RadioButton::classDesc();
        TabPage::classDesc();
        TreeView::classDesc();
        TreeItem::classDesc();
        ScrollBar::classDesc();
        helpLabelClass();
    }
} g_registrar;
}  // namespace

}  // namespace rt::ui
