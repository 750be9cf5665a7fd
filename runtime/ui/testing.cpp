/*
 * Sends synthesized Qt input to the widgets behind runtime parts, so that tests drive them the way
 * a user would. Keys go to the focused widget inside the part, or to an open pop-up that is not a
 * menu. Mouse events go to the innermost child under the point, with the runtime's y-up positions
 * flipped to Qt's y-down. The scroll bar helpers find the visible bar of one orientation and ask
 * its style where the arrow, track or thumb lies before pressing there. answerNextBox polls with a
 * single-shot timer for the next modal widget and clicks one of its buttons.
 */
#include "runtime/ui/testing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <QPointer>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <chrono>

#include "runtime/ui/dialog_p.h"
#include "runtime/ui/keys_p.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui::testing {

namespace {

// Uses the application's focus widget when partOfWidget maps it to this part, as with an inner
// edit of a composite part; otherwise uses the widget's focus proxy or the widget itself. Returns
// null when the part has no widget.
QWidget* focusTarget(Part* p) {
    QWidget* w = p ? static_cast<QWidget*>(p->d()->w) : nullptr;
    if (!w) return nullptr;
    if (QWidget* f = QApplication::focusWidget(); f && partOfWidget(f) == p) return f;
    return w->focusProxy() ? w->focusProxy() : w;
}

// fromWindowSystem: delivered as the window system's own input is, so Qt
// also moves the focus on a press as the widget's focus policy says.
void mouse(Part* p, Point pos, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
           bool fromWindowSystem = false) {
    QWidget* w = p ? static_cast<QWidget*>(p->d()->w) : nullptr;
    if (!w) return;
    // Flips y so that row 0 is the bottom row: for a widget 100 high, pos.y 0 becomes Qt y 99 and
    // pos.y 99 becomes 0.
    QPointF local(pos.x, w->height() - 1 - pos.y);
    // Input lands on the innermost widget under the point (a viewport, an inner edit).
    QWidget* target = w->childAt(local.toPoint());
    // Falls back to the part's own widget when no child lies under the point or the child maps to
    // no part.
    if (!target || !partOfWidget(target)) target = w;
    // The position is re-expressed in the target's coordinates, and the global position is taken
    // from the target so both agree.
    QPointF tl = target->mapFrom(w, local);
    QMouseEvent e(type, tl, target->mapToGlobal(tl), button, buttons, Qt::NoModifier);
    // Qt applies click-to-focus only to spontaneous presses, so the mark is set and notify is
    // called directly.
    if (fromWindowSystem) {
        // sendEvent would clear the mark again.
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(target, &e);
    } else {
        QApplication::sendEvent(target, &e);
    }
}

}  // namespace

void typeKey(Part* p, int keyCode) {
    // An open pop-up list takes the keyboard, as the window system routes it:
    // to the part of it that has the focus.
    QWidget* popup = QApplication::activePopupWidget();
    // A QMenu pop-up does not take the keys here; the key falls through to the part's own focus
    // target.
    QWidget* t = popup && !qobject_cast<QMenu*>(popup) ? (popup->focusWidget() ? popup->focusWidget() : popup)
                                                       : focusTarget(p);
    if (!t) return;
    // keyEventFor turns the runtime key code into Qt events using the part's code page; both
    // events are built before either is sent.
    auto press = keyEventFor(keyCode, p->codePage(), QEvent::KeyPress);
    auto release = keyEventFor(keyCode, p->codePage(), QEvent::KeyRelease);
    // Press then release go to the same widget synchronously, so their effects are done when this
    // returns.
    QApplication::sendEvent(t, press.get());
    QApplication::sendEvent(t, release.get());
}

void typeQtKey(Part* p, int qtKey, int qtModifiers, const std::string& utf8Text) {
    QWidget* t = focusTarget(p);
    if (!t) return;
    // An empty default gives a key event with no text, like a bare navigation key.
    QString text = QString::fromUtf8(utf8Text.c_str());
    // The modifier bits are cast straight to Qt::KeyboardModifiers, so callers pass Qt's own flag
    // values.
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::KeyboardModifiers(qtModifiers), text);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::KeyboardModifiers(qtModifiers), text);
    QApplication::sendEvent(t, &press);
    QApplication::sendEvent(t, &release);
}

void click(Part* p, Point pos, int button) {
    // Every value other than 2 means the left button: 1, 0 and 3 all press left.
    Qt::MouseButton b = button == 2 ? Qt::RightButton : Qt::LeftButton;
    // The press reports the button as held; the release reports no buttons held, as Qt expects
    // after a release.
    mouse(p, pos, QEvent::MouseButtonPress, b, b);
    mouse(p, pos, QEvent::MouseButtonRelease, b, Qt::NoButton);
}

void focusingClick(Part* p, Point pos) {
    // Both halves are marked as window-system input so the press can move the focus; the release
    // matches.
    mouse(p, pos, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, true);
    mouse(p, pos, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, true);
}

void doubleClick(Part* p, Point pos) {
    // Follows Qt's real sequence: press, release, double-click event, release.
    click(p, pos);
    mouse(p, pos, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
    mouse(p, pos, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
}

// A move with no button held, for hover handling.
void moveMouse(Part* p, Point pos) { mouse(p, pos, QEvent::MouseMove, Qt::NoButton, Qt::NoButton); }

void drag(Part* p, Point from, Point to) {
    mouse(p, from, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    // The move changes no button but reports the left one as held, which is how Qt widgets
    // recognise a drag.
    mouse(p, to, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    // There is one jump from start to end with no intermediate moves.
    mouse(p, to, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
}

void wheel(Part* p, Point pos, int notches) {
    QWidget* w = p ? static_cast<QWidget*>(p->d()->w) : nullptr;
    if (!w) return;
    // The same y flip as for mouse input; the event goes to the part's widget itself, not to a
    // child under the point.
    QPointF local(pos.x, w->height() - 1 - pos.y);
    // 120 angle units per notch, the standard step of one wheel notch: -2 notches give an
    // angleDelta y of -240. pixelDelta stays empty.
    QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

namespace {
// Searches all descendants; when several visible bars match the orientation, the last one
// findChildren returns wins.
QScrollBar* shownBar(Part* p, bool horizontal) {
    QWidget* w = p ? static_cast<QWidget*>(p->d()->w) : nullptr;
    QScrollBar* bar = nullptr;
    Qt::Orientation o = horizontal ? Qt::Horizontal : Qt::Vertical;
    if (w)
        for (QScrollBar* b : w->findChildren<QScrollBar*>())
            if (b->orientation() == o && b->isVisible()) bar = b;
    return bar;
}
// Copies the bar's current range, position and steps, so subControlRect reports where the style
// draws its parts right now.
QStyleOptionSlider sliderOption(QScrollBar* bar) {
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.pageStep = bar->pageStep();
    opt.singleStep = bar->singleStep();
    return opt;
}
}  // namespace

bool clickScrollBar(Part* p, bool page, bool horizontal) {
    QScrollBar* bar = shownBar(p, horizontal);
    if (!bar) return false;
    QStyleOptionSlider opt = sliderOption(bar);
    // AddLine is the down (right) arrow; AddPage is the track after the thumb.
    QRect r = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt,
                                           page ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarAddLine, bar);
    // An empty rectangle means the style draws no such part, for example a style without arrows,
    // so nothing is pressed.
    if (r.isEmpty()) return false;
    QPoint at = r.center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), bar->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), bar->mapToGlobal(QPointF(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QApplication::sendEvent(bar, &release);
    return true;
}

bool dragScrollThumb(Part* p, double fraction, bool horizontal) {
    QScrollBar* bar = shownBar(p, horizontal);
    if (!bar) return false;
    QStyleOptionSlider opt = sliderOption(bar);
    QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
    QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarGroove, bar);
    // The press starts at the thumb's centre; the end keeps that grab offset from the thumb's top
    // or left edge.
    QPoint start = handle.center();
    QPoint end;
    if (horizontal) {
        int span = groove.width() - handle.width();
        end = QPoint(groove.left() + int(fraction * span + 0.5) + (start.x() - handle.left()), start.y());
    } else {
        // The thumb's edge lands at the fraction of the free span: with groove top 16, groove
        // height 200 and thumb 40, the span is 160. A fraction of 0.5 gives 80, plus a grab offset
        // of 20, so the end is y 116.
        int span = groove.height() - handle.height();
        end = QPoint(start.x(), groove.top() + int(fraction * span + 0.5) + (start.y() - handle.top()));
    }
    auto send = [bar](QEvent::Type t, QPoint at, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(t, QPointF(at), bar->mapToGlobal(QPointF(at)), b, bs, Qt::NoModifier);
        QApplication::sendEvent(bar, &e);
    };
    // Press on the thumb, one move to the target, release there.
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    return true;
}

namespace {

// Press and release (with a move between) on the frame a child window draws itself.
bool onChildFrame(Part* window, FrameSpot spot, QPoint moveBy = QPoint()) {
    QWidget* f = childFrameWidget(window);
    QPoint at = childFrameSpot(window, spot);
    // A spot with negative x means the window has no such spot, as does a missing frame widget.
    if (!f || at.x() < 0) return false;
    auto send = [f](QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(t, QPointF(p), f->mapToGlobal(QPointF(p)), b, bs, Qt::NoModifier);
        QApplication::sendEvent(f, &e);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // The move is sent only when there is an offset; the release then lands where the move ended,
    // or at the press point.
    if (!moveBy.isNull()) send(QEvent::MouseMove, at + moveBy, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + moveBy, Qt::LeftButton, Qt::NoButton);
    return true;
}

}  // namespace

void closeByUser(Part* window) {
    // A child window's own close button; the window manager's for a top-level one.
    if (onChildFrame(window, FrameSpot::Close)) return;
    if (QWidget* w = window ? static_cast<QWidget*>(window->d()->w) : nullptr) w->close();
}

bool frameButtonByUser(Part* window, int button) {
    // Any button other than 1 or 2 means close: 0 and 7 both press the close spot.
    return onChildFrame(window, button == 1 ? FrameSpot::Minimize : button == 2 ? FrameSpot::Maximize : FrameSpot::Close);
}

bool moveByUser(Part* window, Point delta) {
    // The title bar dragged; y up, as every position of the runtime.
    return onChildFrame(window, FrameSpot::Title, QPoint(delta.x, -delta.y));
}

void resizeByUser(Part* window, Size size) {
    QWidget* w = window ? static_cast<QWidget*>(window->d()->w) : nullptr;
    if (!w) return;
    // A child window's frame is dragged at its lower right corner.
    if (QWidget* f = childFrameWidget(window)) {
        QSize now = f->size();
        // The corner moves by the difference from the frame's current size: a 300x200 frame asked
        // for 350x180 is dragged by (50, -20).
        onChildFrame(window, FrameSpot::BottomRight, QPoint(size.w - now.width(), size.h - now.height()));
        // Pending events are processed so the new geometry is applied before the caller checks it.
        QApplication::processEvents();
        return;
    }
    // For a top-level window, the outer frame is set directly, keeping its current top-left.
    QRect fg = outerFrame(w);
    // The window manager keeps the top-left corner where it is.
    setOuterFrame(w, QRect(fg.topLeft(), QSize(size.w, size.h)));
    QApplication::processEvents();
}

bool screenshot(Part* p, const std::string& pngPath) {
    QWidget* w = p ? static_cast<QWidget*>(p->d()->w) : nullptr;
    if (!w) return false;
    // Pending layout and paint events run first so the grab shows the current state.
    QApplication::processEvents();
    QPixmap px = w->grab();
    // The path is decoded as local 8-bit text; false also when the file cannot be written.
    return px.save(QString::fromLocal8Bit(pngPath.c_str()), "PNG");
}

void answerNextBox(int delayMs, const std::string& buttonTextUtf8) {
    // Makes sure the application object exists, since the timer and qApp parent need it.
    ensureApp();
    QString text = QString::fromUtf8(buttonTextUtf8.c_str());
    // The box that opens next: a modal window open now is not it. The box is
    // waited for (a busy machine may be slow to open it) and answered once.
    QPointer<QWidget> before = QApplication::activeModalWidget();
    // The timer is parented to qApp and deletes itself on the path that answers and on the one
    // that gives up.
    auto* poll = new QTimer(qApp);
    // Gives up 30 seconds after the first check is due, which is delayMs from now.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs) + std::chrono::seconds(30);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text, before, deadline] {
        QWidget* m = QApplication::activeModalWidget();
        // No modal widget yet, or still the one open before: check again in 10 ms, or stop after
        // the deadline.
        if (!m || m == before.data()) {
            if (std::chrono::steady_clock::now() > deadline) poll->deleteLater();
            else poll->start(10);
            return;
        }
        // Deleted before acting, so the box is answered at most once.
        poll->deleteLater();
        // A message box with empty text gets its default button, or is closed when it has none.
        if (auto* box = qobject_cast<QMessageBox*>(m)) {
            if (text.isEmpty()) {
                if (QAbstractButton* d = box->defaultButton()) d->click();
                else box->close();
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove('&') == text) { b->click(); return; }
            return;
        }
        // Any other modal widget with empty text is closed; otherwise the first push button among
        // its descendants with matching text is clicked.
        if (text.isEmpty()) {
            m->close();
            return;
        }
        for (QPushButton* b : m->findChildren<QPushButton*>())
            if (b->text().remove('&') == text) { b->click(); return; }
    });
    // Single shot: each check re-arms the timer itself, and the first check comes after delayMs.
    poll->setSingleShot(true);
    poll->start(delayMs);
}

}  // namespace rt::ui::testing
