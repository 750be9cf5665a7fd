#pragma once
// Menus driven with the mouse as the user does: moves, press and release on
// a menu or a menu bar, a drop-down of a window's bar opened by a click, and
// a pop-up menu answered once it has opened (however long that takes).
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>

#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/part_p.h"
#include "tests/support/ui_testutil.h"

namespace menutest {

inline void mouseOn(QWidget* w, QPoint p, QEvent::Type type) {
    Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void clickOn(QWidget* w, QPoint p) {
    // A menu takes a release as a choice only after the mouse moved in it.
    for (int i = 7; i >= 0; --i) mouseOn(w, p + QPoint(i, 0), QEvent::MouseMove);
    mouseOn(w, p, QEvent::MouseButtonPress);
    mouseOn(w, p, QEvent::MouseButtonRelease);
}

inline QMenuBar* menuBarOf(const rt::Value& dialog) {
    rt::Value bar = rt::sendMessage(dialog, "MenuBar", nullptr, nullptr, nullptr, 0);
    rt::ui::Part* p = rt::ui::partOf(bar);
    return p ? qobject_cast<QMenuBar*>(static_cast<QWidget*>(p->d()->w)) : nullptr;
}

// Opens drop-down n of the window's bar with a click on its bar item.
inline QMenu* openDropDown(const rt::Value& dialog, int n) {
    QMenuBar* bar = menuBarOf(dialog);
    if (!bar) return nullptr;
    QAction* a = bar->actions().value(n - 1);
    clickOn(bar, bar->actionGeometry(a).center());
    uitest::waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; });
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The item of a menu whose text (without "&") begins with the text given.
inline QAction* itemOf(QMenu* m, const QString& text) {
    for (QAction* a : m->actions())
        if (a->text().remove('&').startsWith(text)) return a;
    return nullptr;
}

// Runs answer with the next pop-up menu that opens (a pop-up shown by a
// modal loop of its own: set this up before the code that shows it).
inline void whenPopupOpens(std::function<void(QMenu*)> answer) {
    QPointer<QWidget> before = QApplication::activePopupWidget();
    auto* poll = new QTimer(qApp);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, before, deadline] {
        auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if ((!m || m == before.data()) && std::chrono::steady_clock::now() < deadline) return;
        poll->stop();
        poll->deleteLater();
        if (m && m != before.data()) answer(m);
    });
    poll->start(10);
}

}  // namespace menutest
