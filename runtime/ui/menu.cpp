#include "runtime/ui/menu.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/ui/app.h"
#include "runtime/ui/app_p.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/font.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/ps_p.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

struct MenuPrivate {
    std::vector<rt::Value> items;
    std::vector<QPointer<QAction>> actions;
};

namespace {

// Owner-drawn items carry this mark, their number and, after a TAB, their
// caption as text: the style asks the menu for the size of the numbered
// item, and the toolkit finds the item's mnemonic letter in the caption
// (Alt+F on the bar, F in an open drop-down) though the menu draws it.
const QChar kOwnerMark(0x0001);

bool isOwnerDrawn(const rt::Value& item) {
    rt::Array* a = item.arr();
    return a && a->size() >= 4 && (*a)[3].isNum() && ((*a)[3].asInt() & kMenuAttrOwnerDraw);
}
bool isSeparator(const rt::Value& item) {
    rt::Array* a = item.arr();
    return a && a->size() >= 3 && (*a)[2].isNum() && ((*a)[2].asInt() & kMenuStyleSeparator);
}
int attrOf(const rt::Value& item) {
    rt::Array* a = item.arr();
    return a && a->size() >= 4 && (*a)[3].isNum() ? int((*a)[3].asInt()) : 0;
}

std::string captionOf(const rt::Value& item) {
    rt::Array* a = item.arr();
    if (!a || a->size() == 0) return {};
    const rt::Value& c = (*a)[0];
    if (c.isStr()) return c.str();
    // A submenu, or any object of a form's with a title.
    if (c.isObject() && c.obj()->hasMember("title")) {
        rt::Value t = c.obj()->get("title");
        if (t.isStr()) return t.str();
    }
    return {};
}

// "~" marks the mnemonic letter; Qt uses "&".
QString qtCaption(const std::string& cap8, int cp) {
    QString s = toQ(cap8, cp);
    s.replace("&", "&&");
    s.replace("~", "&");
    return s;
}

MenuBase* menuOfWidget(const QWidget* w) { return dynamic_cast<MenuBase*>(partOfWidget(w)); }

// A check mark's width, which the window system adds to an owner-drawn item.
constexpr int kOwnerDrawnExtraWidth = 12;

QSize measured(MenuBase* m, int n) {
    rt::Value dims = rt::makeArray({rt::Value(0), rt::Value(0)});
    rt::Value argv[2] = {rt::Value(n), dims};
    m->send("measureItem", {argv[0], argv[1]});
    rt::Array* d = dims.arr();
    return QSize(int((*d)[0].asInt()), int((*d)[1].asInt()));
}

class OwnerDrawStyle : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* opt, const QSize& size, const QWidget* w) const override {
        if ((type == CT_MenuItem || type == CT_MenuBarItem) && opt) {
            if (auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt); mi && mi->text.startsWith(kOwnerMark)) {
                if (MenuBase* m = menuOfWidget(w)) {
                    QSize s = measured(m, mi->text.mid(1).section('\t', 0, 0).toInt());
                    // The window system the menus were made for widens every
                    // owner-drawn item by a check mark's width beyond what
                    // its menu measured: the drawing counts on that room (a
                    // bar item's caption starts 11 pixels in, and a short
                    // one ran past its item's end into the next).
                    if (s.isValid() && s.width() > 0) return s + QSize(kOwnerDrawnExtraWidth, 0);
                }
            }
        }
        return QProxyStyle::sizeFromContents(type, opt, size, w);
    }
    // Owner-drawn items are drawn by their menu alone.
    void drawControl(ControlElement el, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
        if ((el == CE_MenuItem || el == CE_MenuBarItem) && opt) {
            if (auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt); mi && mi->text.startsWith(kOwnerMark))
                return;
        }
        QProxyStyle::drawControl(el, opt, p, w);
    }
};

OwnerDrawStyle* ownerStyle() {
    static OwnerDrawStyle* s = new OwnerDrawStyle;
    return s;
}

// Draws the owner-drawn items of a menu window through its drawItem operation.
template <class Base>
void paintOwnerItems(Base* w, MenuBase* m) {
    if (!m) return;
    auto& acts = m->m()->actions;
    bool any = false;
    for (size_t i = 0; i < acts.size(); ++i)
        if (acts[i] && isOwnerDrawn(m->m()->items[i])) any = true;
    if (!any) return;
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    auto dev = std::make_shared<ImageDevice>(&img);
    auto ps = PresSpace::forDevice(dev);
    ps->pageSize = {double(w->width()), double(w->height())};
    // Captions are drawn in the menu's font, read in the code page the
    // toolkit finds their hot-key letters in: drawn in another one, a
    // Russian menu of a program whose windows speak Russian in a Latvian
    // session showed Latvian letters, with other letters underlined than
    // Alt chose.
    ps->setFont(desktopFontSpec(m->codePage()));
    rt::Value psv(rt::Ref<rt::Object>(ps.get()));
    QAction* active = w->activeAction();
    for (size_t i = 0; i < acts.size(); ++i) {
        if (!acts[i] || !isOwnerDrawn(m->m()->items[i])) continue;
        QRect r = w->actionGeometry(acts[i]);
        int h = w->height();
        rt::Value rect = rt::makeArray({rt::Value(r.left()), rt::Value(h - r.bottom() - 1), rt::Value(r.right() + 1),
                                        rt::Value(h - r.top())});
        // Every paint draws each item whole; the selected one also changed its selection.
        bool selected = acts[i] == active && acts[i]->isEnabled();
        int state = (selected ? kMenuStateSelected : 0) | (acts[i]->isEnabled() ? 0 : kMenuStateDisabled);
        int action = 1 | (selected ? 2 : 0);
        rt::Value info = rt::makeArray({rt::Value(int(i + 1)), rt::Value(action), rt::Value(state), rect});
        m->send("drawItem", {psv, info});
    }
    QPainter p(w);
    p.drawImage(0, 0, img);
    // The window system marks an item that opens a submenu with an arrow
    // at its right end, over what the menu drew: the menu draws none.
    if (qobject_cast<QMenu*>(w)) {
        for (size_t i = 0; i < acts.size(); ++i) {
            if (!acts[i] || !acts[i]->menu() || !isOwnerDrawn(m->m()->items[i])) continue;
            QRect r = w->actionGeometry(acts[i]);
            QStyleOption opt;
            opt.initFrom(w);
            opt.rect = QRect(r.right() - 14, r.top(), 9, r.height());
            if (!acts[i]->isEnabled()) opt.state &= ~QStyle::State_Enabled;
            w->style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &opt, &p, w);
        }
    }
}

class QtMenu : public QMenu {
public:
    using QMenu::QMenu;
    using QMenu::actionGeometry;

protected:
    void paintEvent(QPaintEvent* e) override {
        QMenu::paintEvent(e);
        paintOwnerItems(this, menuOfWidget(this));
    }
};

class QtMenuBar : public QMenuBar {
public:
    using QMenuBar::QMenuBar;

protected:
    void paintEvent(QPaintEvent* e) override {
        QMenuBar::paintEvent(e);
        paintOwnerItems(this, menuOfWidget(this));
    }
};


}  // namespace

MenuBase::MenuBase(rt::ClassDesc* cls) : Part(cls), m_(new MenuPrivate) {}
MenuBase::~MenuBase() { delete m_; }

void MenuBase::destroy() {
    rt::Ref<rt::Object> hold(this);
    Part::destroy();
    m_->actions.clear();
    m_->items.clear();
}

int MenuBase::numItems() const { return int(m_->items.size()); }

rt::Value MenuBase::getItem(int n) const {
    if (n < 1 || n > numItems()) return rt::Value();
    return m_->items[size_t(n - 1)];
}

void MenuBase::addItem(const rt::Value& item) {
    m_->items.push_back(item);
    rebuild();
}
void MenuBase::insItem(int n, const rt::Value& item) {
    if (n < 1) n = 1;
    if (n > numItems() + 1) n = numItems() + 1;
    m_->items.insert(m_->items.begin() + (n - 1), item);
    rebuild();
}
void MenuBase::setItem(int n, const rt::Value& item) {
    if (n < 1 || n > numItems()) return;
    m_->items[size_t(n - 1)] = item;
    rebuild();
}
void MenuBase::delItem(int n) {
    if (n < 1 || n > numItems()) return;
    m_->items.erase(m_->items.begin() + (n - 1));
    rebuild();
}

static void setAttrBit(rt::Value& item, int bit, bool on) {
    rt::Array* a = item.arr();
    if (!a) return;
    while (a->size() < 4) a->push(rt::Value());
    int attr = (*a)[3].isNum() ? int((*a)[3].asInt()) : 0;
    (*a)[3] = rt::Value(on ? (attr | bit) : (attr & ~bit));
}

void MenuBase::enableItem(int n, bool on) {
    if (n < 1 || n > numItems()) return;
    setAttrBit(m_->items[size_t(n - 1)], kMenuAttrDisabled, !on);
    rebuild();
}
void MenuBase::checkItem(int n, bool on) {
    if (n < 1 || n > numItems()) return;
    setAttrBit(m_->items[size_t(n - 1)], kMenuAttrChecked, on);
    rebuild();
}
bool MenuBase::isItemChecked(int n) const { return attrOf(getItem(n)) & kMenuAttrChecked; }

void MenuBase::selectItem(int n) {
    rt::Value item = getItem(n);
    rt::Array* a = item.arr();
    if (a && a->size() >= 2 && (*a)[1].isBlock()) rt::evalBlock((*a)[1], {rt::Value(n), rt::Value(), self()});
    else runCallback(M::itemSelected, rt::Value(n));
}

void MenuBase::rebuild() {
    QWidget* w = d_->w;
    if (!w) return;
    auto* qmenu = qobject_cast<QMenu*>(w);
    auto* qbar = qobject_cast<QMenuBar*>(w);
    if (qmenu) qmenu->clear();
    if (qbar) qbar->clear();
    m_->actions.clear();
    int cp = codePage();
    for (size_t i = 0; i < m_->items.size(); ++i) {
        const rt::Value& item = m_->items[i];
        rt::Array* a = item.arr();
        QAction* act = nullptr;
        if (isSeparator(item)) {
            act = qmenu ? qmenu->addSeparator() : qbar->addSeparator();
        } else {
            MenuBase* sub = (a && a->size() > 0) ? dynamic_cast<MenuBase*>(partOf((*a)[0])) : nullptr;
            QString text = qtCaption(captionOf(item), cp);
            if (isOwnerDrawn(item)) text = QString(kOwnerMark) + QString::number(i + 1) + u'\t' + text;
            if (sub) {
                if (!sub->isCreated()) sub->createNow();
                auto* sm = qobject_cast<QMenu*>(sub->d()->w.data());
                if (sm) {
                    sm->setTitle(text);
                    act = qmenu ? qmenu->addMenu(sm) : qbar->addMenu(sm);
                }
            } else {
                act = new QAction(text, w);
                if (qmenu) qmenu->addAction(act);
                else qbar->addAction(act);
                int n = int(i + 1);
                QObject::connect(act, &QAction::triggered, w, [this, n] {
                    QueuedEvent e;
                    e.code = ev::ItemSelected;
                    e.mp1 = rt::Value(n);
                    e.target = self();
                    enqueue(std::move(e));
                });
            }
            if (act) {
                int attr = attrOf(item);
                act->setEnabled(!(attr & kMenuAttrDisabled));
                if (attr & kMenuAttrChecked) {
                    act->setCheckable(true);
                    act->setChecked(true);
                }
            }
        }
        m_->actions.push_back(act);
    }
    if (qbar) {
        if (auto* dlg = dynamic_cast<Dialog*>(parentPart())) dlg->layoutChildren();
    }
}

int Menu::popup(Part* over, Point pos, int defaultItem) {
    if (!isCreated()) createNow();
    auto* qm = qobject_cast<QMenu*>(d_->w.data());
    if (!qm) return 0;
    QPoint global;
    if (over && over->d()->w) {
        QWidget* ow = over->d()->w;
        global = ow->mapToGlobal(QPoint(pos.x, ow->height() - 1 - pos.y));
    } else {
        global = QPoint(pos.x, containerHeight(nullptr) - 1 - pos.y);
    }
    QAction* def = nullptr;
    if (defaultItem >= 1 && defaultItem <= int(m_->actions.size())) def = m_->actions[size_t(defaultItem - 1)];
    QAction* chosen = nullptr;
    {
        QObject showing;
        closeUnansweredOffscreen(qm, &showing);
        PopupScope scope;
        QPointer<QWidget> focus = QApplication::focusWidget();
        qm->setProperty(kPassInputProp, true);
        chosen = qm->exec(global, def);
        qm->setProperty(kPassInputProp, false);
        // The window system's answer to the menu closing arrives now.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // A menu answered before the window system reported it active is
        // made active late, after it closed: the window it popped up over
        // would be left without the keyboard. Give that window its
        // activation back while the pop-up scope still hides the change.
        if (focus && !focus->window()->isActiveWindow()) {
            focus->window()->activateWindow();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        if (focus && QApplication::focusWidget() != focus) focus->setFocus(Qt::PopupFocusReason);
    }
    for (size_t i = 0; i < m_->actions.size(); ++i)
        if (chosen && m_->actions[i] == chosen) return int(i + 1);
    return 0;
}

void Menu::createNative() {
    // A menu appears only when it pops up or its bar opens it, never on create.
    d_->visible = false;
    d_->nativeInput = true;
    auto* m = new QtMenu(parentContainerWidget(this));
    m->setStyle(ownerStyle());
    bindWidget(this, m);
    rebuild();
}

void MenuBar::createNative() {
    Part* parent = parentPart();
    QWidget* pw = parent ? static_cast<QWidget*>(parent->d()->w) : nullptr;
    d_->nativeInput = true;
    auto* b = new QtMenuBar(pw);
    b->setStyle(ownerStyle());
    b->setNativeMenuBar(false);
    bindWidget(this, b);
    rebuild();
}

rt::Value newMenuBar(const rt::Value& dialog) {
    auto o = MenuBar::classDesc()->instantiate();
    auto* mb = static_cast<MenuBar*>(o.get());
    mb->setup(dialog, {0, 0}, {0, 0});
    if (Part* p = partOf(dialog); p && p->isCreated()) mb->createNow();
    return rt::Value(o);
}

rt::ClassDesc* MenuBase::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<MenuBase>("XbpMenuBase", Part::classDesc());
        rt::addMemberSlots<M>(c);
        c->addMethod("numItems", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<MenuBase>(o, "menu").numItems()); });
        c->addMethod("getItem", [](rt::Object& o, rt::Args& a) { return rt::native<MenuBase>(o, "menu").getItem(int(a[0].asInt())); });
        c->addMethod("addItem", [](rt::Object& o, rt::Args& a) {
            rt::native<MenuBase>(o, "menu").addItem(a[0]);
            return rt::Value(rt::native<MenuBase>(o, "menu").numItems());
        });
        c->addMethod("insItem", [](rt::Object& o, rt::Args& a) {
            rt::native<MenuBase>(o, "menu").insItem(int(a[0].asInt()), a[1]);
            return rt::Value(rt::native<MenuBase>(o, "menu").numItems());
        });
        c->addMethod("setItem", [](rt::Object& o, rt::Args& a) {
            rt::native<MenuBase>(o, "menu").setItem(int(a[0].asInt()), a[1]);
            return rt::Value(true);
        });
        c->addMethod("delItem", [](rt::Object& o, rt::Args& a) {
            rt::native<MenuBase>(o, "menu").delItem(int(a[0].asInt()));
            return rt::Value(rt::native<MenuBase>(o, "menu").numItems());
        });
        c->addMethod("enableItem", [](rt::Object& o, rt::Args& a) { rt::native<MenuBase>(o, "menu").enableItem(int(a[0].asInt()), true); return rt::Value(true); });
        c->addMethod("disableItem", [](rt::Object& o, rt::Args& a) { rt::native<MenuBase>(o, "menu").enableItem(int(a[0].asInt()), false); return rt::Value(true); });
        c->addMethod("checkItem", [](rt::Object& o, rt::Args& a) {
            rt::native<MenuBase>(o, "menu").checkItem(int(a[0].asInt()), !a[1].isLog() || a[1].b());
            return rt::Value(true);
        });
        c->addMethod("uncheckItem", [](rt::Object& o, rt::Args& a) { rt::native<MenuBase>(o, "menu").checkItem(int(a[0].asInt()), false); return rt::Value(true); });
        c->addMethod("isItemChecked", [](rt::Object& o, rt::Args& a) { return rt::Value(rt::native<MenuBase>(o, "menu").isItemChecked(int(a[0].asInt()))); });
        c->addMethod("setTitle", [](rt::Object& o, rt::Args& a) { o.at(M::title) = a[0]; return rt::Value(true); });
        c->addMethod("getTitle", [](rt::Object& o, rt::Args&) { return o.at(M::title); });
        c->addMethod("itemSelected", [](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) { o.at(M::itemSelected) = a[0]; return o.self(); }
            // The item's own block runs; items without one reach the callback.
            rt::native<MenuBase>(o, "menu").selectItem(int(a[0].asInt()));
            return rt::Value();
        });
        // Owner drawing: the blocks get (nItem, aDims, self) and (oPS, aInfo, self).
        c->addMethod("measureItem", [](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) { o.at(M::measureItem) = a[0]; return o.self(); }
            return rt::native<MenuBase>(o, "menu").runCallback(M::measureItem, a[0], a[1]);
        });
        c->addMethod("drawItem", [](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) { o.at(M::drawItem) = a[0]; return o.self(); }
            return rt::native<MenuBase>(o, "menu").runCallback(M::drawItem, a[0], a[1]);
        });
        return c;
    }();
    return cls;
}

rt::ClassDesc* MenuBar::classDesc() {
    static rt::ClassDesc* cls = defineNativePartClass<MenuBar>("XbpMenuBar", MenuBase::classDesc());
    return cls;
}

rt::ClassDesc* Menu::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = defineNativePartClass<Menu>("XbpMenu", MenuBase::classDesc());
        c->addMethod("popup", [](rt::Object& o, rt::Args& a) {
            auto& m = static_cast<Menu&>(rt::native<MenuBase>(o, "menu"));
            rt::Array* p = a[1].arr();
            Point pos{p && p->size() >= 2 ? int((*p)[0].asInt()) : 0, p && p->size() >= 2 ? int((*p)[1].asInt()) : 0};
            return rt::Value(m.popup(partOf(a[0]), pos, int(a[2].asInt())));
        });
        return c;
    }();
    return cls;
}

namespace {
struct Registrar {
    Registrar() {
        MenuBar::classDesc();
        Menu::classDesc();
    }
} g_registrar;
}  // namespace

}  // namespace rt::ui
