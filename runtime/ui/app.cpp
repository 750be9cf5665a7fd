#include "runtime/ui/app.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QStyle>
#include <QGuiApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QWheelEvent>
#include <QTranslator>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <time.h>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/ui/app_p.h"
#include "runtime/ui/font_p.h"
#include "runtime/ui/keys_p.h"
#include "runtime/ui/part.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

namespace {

using Clock = std::chrono::steady_clock;

std::recursive_mutex g_mutex;  // the queue may be posted to from other threads
std::deque<QueuedEvent> g_queue;
QueuedEvent g_last;            // the event being (or last) handled
// The last event fetched that was not a paint: {code, mp1, mp2, target}.
struct {
    int code = 0;
    rt::Value mp1, mp2, target;
} g_lastNoPaint;
std::vector<QEventLoop*> g_waiting;
bool g_woken = false;  // wakeAppEvent asked the waiting appEvent to return
std::vector<rt::Value> g_idleRelease;
rt::Value g_appWindow;
int g_replayDepth = 0;
int g_programFocus = 0;  // setAppFocus is moving the focus

bool onGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

void wakeWaiting() {
    if (!qApp) return;
    if (onGuiThread()) {
        if (!g_waiting.empty()) g_waiting.back()->quit();
    } else {
        QMetaObject::invokeMethod(qApp, [] { if (!g_waiting.empty()) g_waiting.back()->quit(); }, Qt::QueuedConnection);
    }
}

bool popEvent(QueuedEvent& out) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_queue.empty()) return false;
    out = std::move(g_queue.front());
    g_queue.pop_front();
    return true;
}

bool queueEmpty() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_queue.empty();
}

// A key typed while the program was busy went to the widget that had the
// focus then. When the events handled before it have moved the focus on (a
// Tab, a cell the first key opened, a dialog a key opened), the key is the
// new focus's: the user typed it ahead into where the focus would be, as
// the window system gives typed keys to the focus when they are taken.
// A list that opened meanwhile (Alt+Down on a combo box, typed ahead of the
// arrows and Enter that choose in it) takes such keys itself, as it takes
// keys typed once it is open: sent to the box, they changed its choice
// behind the open list, which then kept the keyboard. Answers whether the
// key went to such a list.
bool followFocus(QueuedEvent& e) {
    if (e.code != ev::Keyboard || !e.typedAtFocus || !e.native) return false;
    QWidget* now = QApplication::focusWidget();
    if (!now || now == e.receiver.data()) return false;
    if (QWidget* popup = QApplication::activePopupWidget();
        popup && now->window() == popup && !qobject_cast<QMenu*>(popup) && !partOfWidget(now)) {
        ReplayScope scope;
        std::shared_ptr<QEvent> press(e.native->clone());
        QCoreApplication::sendEvent(now, press.get());
        if (e.follow) {
            std::shared_ptr<QEvent> release(e.follow->clone());
            QCoreApplication::sendEvent(now, release.get());
        }
        return true;
    }
    Part* p = partOfWidget(now);
    if (!p || !p->isCreated() || p->d()->nativeInput) return false;
    int code = keyCodeForPart(*p, static_cast<const QKeyEvent*>(e.native.get()));
    if (code <= 0) return false;
    e.target = p->self();
    e.receiver = now;
    e.mp1 = rt::Value(code);
    return false;
}

int fetch(rt::Value& mp1, rt::Value& mp2, rt::Value& target) {
    QueuedEvent e;
    do {
        if (!popEvent(e)) return ev::None;
    } while (followFocus(e));
    g_last = std::move(e);
    if (g_last.code != ev::Paint) g_lastNoPaint = {g_last.code, g_last.mp1, g_last.mp2, g_last.target};
    mp1 = g_last.mp1;
    mp2 = g_last.mp2;
    target = g_last.target;
    return g_last.code;
}

}  // namespace

void ensureApp() { initApplication(); }

bool setToolkitLanguage(const std::string& lang) {
    ensureApp();
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    if (lang.empty()) return false;
    auto* t = new QTranslator(qApp);
    if (!t->load(QString::fromStdString("qtbase_" + lang), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    installed = t;
    return true;
}

void initApplication(int argc, char** argv) {
    if (QCoreApplication::instance()) return;
    // Without a display the offscreen platform keeps windows working.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int s_argc = 1;
    static char s_name[] = "apprt";
    static char* s_argv[] = {s_name, nullptr};
    if (argc > 0 && argv) {
        static std::vector<char*> keep(argv, argv + argc);
        keep.push_back(nullptr);
        s_argc = argc;
        new QApplication(s_argc, keep.data());
    } else {
        new QApplication(s_argc, s_argv);
    }
    // The toolkit takes the environment's locale for the whole process; a
    // Latvian or Russian one reads and writes numbers with a decimal comma,
    // and forms, settings and tables write theirs with a point.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    installFontSubstitutes();
    // The accessibility bridge joins the session bus when first asked, and
    // where there is no bus yet it starts one, forking the process: asked
    // now, while the process is small, the fork is cheap and leaves no page
    // of a large report to be copied again on its next write.
    QAccessible::isActive();
}

void enqueue(QueuedEvent e) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        g_queue.push_back(std::move(e));
    }
    wakeWaiting();
}

void enqueueBeforeInput(QueuedEvent e) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        auto input = std::find_if(g_queue.begin(), g_queue.end(), [](const QueuedEvent& q) { return q.native != nullptr; });
        g_queue.insert(input, std::move(e));
    }
    wakeWaiting();
}

bool programMovesFocus() { return g_programFocus > 0; }

void enqueuePaint(Part* p, const rt::Value& rect) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        for (auto& q : g_queue)
            if (q.code == ev::Paint && partOf(q.target) == p) return;
    }
    enqueueFor(p, ev::Paint, rect);
}

void enqueueFor(Part* p, int code, const rt::Value& mp1, const rt::Value& mp2) {
    QueuedEvent e;
    e.code = code;
    e.mp1 = mp1;
    e.mp2 = mp2;
    e.target = p->self();
    enqueue(std::move(e));
}

bool replaying() { return g_replayDepth > 0; }
ReplayScope::ReplayScope() { ++g_replayDepth; }
ReplayScope::~ReplayScope() { --g_replayDepth; }

bool attachRelease(QObject* receiver, QEvent* release) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto it = g_queue.rbegin(); it != g_queue.rend(); ++it) {
        if (it->code == ev::Keyboard && it->receiver == receiver && it->native && !it->follow) {
            it->follow.reset(release->clone());
            return true;
        }
    }
    return false;
}

void suppressDefaultHandling() { g_last.replayed = true; }

bool defaultHandled(Part* target, int code) {
    return g_last.replayed && g_last.code == code && partOf(g_last.target) == target;
}

namespace {
// A wheel its widget leaves unused goes on to the scrolled pane the widget
// lies on (a ScrollPane's area), as the window system passes it up to the
// parents: the replay goes to the widget alone.
void wheelToPane(QObject* receiver, QEvent* e) {
    auto* we = static_cast<QWheelEvent*>(e);
    auto* from = qobject_cast<QWidget*>(receiver);
    for (QWidget* w = from; w && !w->isWindow(); w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w->parentWidget());
        if (!area || area->viewport() != w) continue;
        QWheelEvent up(w->mapFromGlobal(we->globalPosition()), we->globalPosition(), we->pixelDelta(),
                       we->angleDelta(), we->buttons(), we->modifiers(), we->phase(), we->inverted(), we->source());
        QCoreApplication::sendEvent(w, &up);
        return;
    }
}
}  // namespace

bool replayNative(Part* target, int code) {
    if (g_last.replayed || !g_last.native || g_last.code != code || partOf(g_last.target) != target) return false;
    g_last.replayed = true;
    if (!g_last.receiver) return true;  // the widget is gone: nothing to do
    // The press gave its button the focus, and a focus callback handled
    // before it took the focus back (a refused validation): the button is
    // not pressed, as the window system cancels a click on a button that
    // loses the focus. Its release then clicks nothing.
    if (g_last.tookClickFocus && g_last.native->type() == QEvent::MouseButtonPress) {
        auto* w = qobject_cast<QWidget*>(g_last.receiver.data());
        if (w && !w->hasFocus()) return true;
    }
    std::shared_ptr<QEvent> ev(g_last.native->clone());
    ReplayScope scope;
    QCoreApplication::sendEvent(g_last.receiver, ev.get());
    if (ev->type() == QEvent::Wheel && !ev->isAccepted() && g_last.receiver) wheelToPane(g_last.receiver, ev.get());
    if (g_last.follow && g_last.receiver) {
        std::shared_ptr<QEvent> rel(g_last.follow->clone());
        QCoreApplication::sendEvent(g_last.receiver, rel.get());
    }
    return true;
}

int appEvent(rt::Value& mp1, rt::Value& mp2, rt::Value& target, int timeout) {
    ensureApp();
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout * 10);
    // Qt input that waits is turned into runtime events first.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (queueEmpty()) {
        if (!g_idleRelease.empty()) {
            // Freeing may run handlers' destructors: take the list first.
            std::vector<rt::Value> done;
            done.swap(g_idleRelease);
            done.clear();
            continue;
        }
        int remaining = -1;
        if (timeout > 0) {
            remaining = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (remaining <= 0) return ev::None;
        }
        QEventLoop loop;
        QTimer timer;
        if (remaining > 0) {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(remaining);
        }
        g_waiting.push_back(&loop);
        if (queueEmpty() && !g_woken) loop.exec();
        g_waiting.pop_back();
        if (g_woken) {
            g_woken = false;
            return ev::None;
        }
    }
    return fetch(mp1, mp2, target);
}

void releaseWhenIdle(rt::Value v) { g_idleRelease.push_back(std::move(v)); }

void wakeAppEvent() {
    if (!onGuiThread() || g_waiting.empty()) return;
    g_woken = true;
    g_waiting.back()->quit();
}

int pollAppEvent(rt::Value& mp1, rt::Value& mp2, rt::Value& target) {
    static Clock::time_point lastInput{};
    if (queueEmpty()) {
        auto now = Clock::now();
        if (now - lastInput < std::chrono::milliseconds(20)) return ev::None;
        lastInput = now;
        ensureApp();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return fetch(mp1, mp2, target);
}

void postAppEvent(int code, const rt::Value& mp1, const rt::Value& mp2, const rt::Value& target) {
    QueuedEvent e;
    e.code = code;
    e.mp1 = mp1;
    e.mp2 = mp2;
    e.target = target;
    // A posted event comes before the input still waiting, as the window
    // system hands a program its posted messages first: the key that opened
    // a cell, posted to the cell, precedes the keys typed after it.
    enqueueBeforeInput(std::move(e));
}

int lastAppEvent(rt::Value* mp1, rt::Value* mp2, rt::Value* target) {
    if (mp1) *mp1 = g_last.mp1;
    if (mp2) *mp2 = g_last.mp2;
    if (target) *target = g_last.target;
    return g_last.code;
}

int lastAppEventNotPaint(rt::Value* mp1, rt::Value* mp2, rt::Value* target) {
    if (mp1) *mp1 = g_lastNoPaint.mp1;
    if (mp2) *mp2 = g_lastNoPaint.mp2;
    if (target) *target = g_lastNoPaint.target;
    return g_lastNoPaint.code;
}

rt::Value dispatchEvent(int code, const rt::Value& mp1, const rt::Value& mp2, const rt::Value& target) {
    if (!target.isObject() || code == ev::None) return rt::Value();
    rt::Object* o = target.obj();
    if (!o->hasMethod("handleEvent")) return rt::Value();
    return o->send("handleEvent", {rt::Value(code), mp1, mp2});
}

bool runEventLoop(const std::function<bool()>& done, int timeoutMs) {
    ensureApp();
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        int t = 0;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            t = int((left + 9) / 10);
        }
        rt::Value mp1, mp2, target;
        int code = appEvent(mp1, mp2, target, t);
        if (code != ev::None) dispatchEvent(code, mp1, mp2, target);
    }
    return true;
}

int processEvents(int forMs) {
    ensureApp();
    int n = 0;
    auto end = Clock::now() + std::chrono::milliseconds(forMs);
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        rt::Value mp1, mp2, target;
        int guard = 0;
        for (int code; (code = fetch(mp1, mp2, target)) != ev::None && guard < 100000; ++guard) {
            dispatchEvent(code, mp1, mp2, target);
            ++n;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    } while (Clock::now() < end);
    return n;
}

void paintNow(Part* window, int maxMs) {
    if (!window || !window->d()->w) return;
    ensureApp();
    QWidget* w = window->d()->w->window();
    if (!w->isVisible()) return;
    auto end = Clock::now() + std::chrono::milliseconds(maxMs);
    auto exposed = [w] { return w->windowHandle() && w->windowHandle()->isExposed(); };
    while (!exposed() && Clock::now() < end) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!exposed()) QThread::msleep(2);
    }
    w->repaint();
    // What was painted goes to the window system before the work goes on.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int unattendedTimeoutMs() {
    ensureApp();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return -1;
    int ms = 20000;
    if (const char* e = std::getenv("QRF_UNANSWERED_MS")) ms = std::max(1, std::atoi(e));
    return ms;
}

int pendingEvents() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return int(g_queue.size());
}

rt::Value appFocus() {
    ensureApp();
    QWidget* w = QApplication::focusWidget();
    for (; w; w = w->parentWidget())
        if (Part* p = partOfWidget(w)) return p->self();
    return rt::Value();
}

rt::Value setAppFocus(const rt::Value& part) {
    rt::Value prev = appFocus();
    Part* p = partOf(part);
    if (p && p->isCreated()) {
        struct Moving {
            Moving() { ++g_programFocus; }
            ~Moving() { --g_programFocus; }
        } moving;
        p->setInputFocus();
    }
    return prev;
}

rt::Value appWindow() { return g_appWindow; }

rt::Value setAppWindow(const rt::Value& part) {
    rt::Value prev = g_appWindow;
    if (part.isNil() || partOf(part)) g_appWindow = part;
    return prev;
}

Part* modalWindow() {
    // The most recent visible application-modal window takes input.
    Part* found = nullptr;
    std::vector<Part*> stack;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        Part* p = partOfWidget(w);
        if (p && p->modalState() == kAppModal && w->isVisible()) stack.push_back(p);
    }
    long long best = -1;
    for (Part* p : stack)
        if (p->handle() > best) { best = p->handle(); found = p; }
    return found;
}

bool inputAllowed(Part* target) {
    Part* m = modalWindow();
    if (!m || !target) return true;
    int depth = 0;
    for (Part* t = target->topLevel(); t && depth < 64; ++depth) {
        if (t == m) return true;
        // Windows owned by the modal one (its own dialogs) take input too.
        Part* owner = partOf(t->ownerValue());
        if (!owner || owner == t) break;
        t = owner->topLevel();
    }
    return false;
}

namespace {
// Milliseconds of the coarse monotonic clock: its few milliseconds of
// resolution do for a pace of tens of them, and a worker that polls on every
// step pays a fraction of what the precise clock costs.
long long coarseMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
}  // namespace

bool serveWindowSlice(Part* window, int intervalMs) {
    static long long last = 0;
    if (coarseMs() - last < intervalMs) return false;
    ensureApp();
    // Takes the events of this window out of the queue, keeps the others in order.
    auto takeMine = [window] {
        std::vector<QueuedEvent> mine;
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        for (auto it = g_queue.begin(); it != g_queue.end();) {
            Part* p = partOf(it->target);
            if (p && window && p->topLevel() == window->topLevel()) {
                mine.push_back(std::move(*it));
                it = g_queue.erase(it);
            } else {
                ++it;
            }
        }
        return mine;
    };
    // Only what waits now is served, and the slice ends when nothing does:
    // a worker that polls pays next to nothing while the user does nothing.
    // What handling an event queues for the window is served in the same
    // slice: a button's release queues its activation, and a click must not
    // wait for the next slice.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::vector<QueuedEvent> mine = takeMine();
        if (mine.empty()) break;
        for (auto& e : mine) {
            g_last = std::move(e);
            rt::Value t = g_last.target;
            dispatchEvent(g_last.code, g_last.mp1, g_last.mp2, t);
        }
    }
    last = coarseMs();
    return true;
}

// ---- the runtime's functions ------------------------------------------------

namespace {

rt::FunctionRegistrar regAppEvent("AppEvent", [](rt::Args& a) {
    rt::Value mp1, mp2, target;
    // A time-out shorter than a hundredth of a second asks without waiting.
    double t = a[3].isNum() ? a[3].n() : 0;
    int code = t > 0 && t < 1 ? pollAppEvent(mp1, mp2, target) : appEvent(mp1, mp2, target, int(t));
    a.set(0, mp1);
    a.set(1, mp2);
    a.set(2, target);
    return rt::Value(code);
});
rt::FunctionRegistrar regPostAppEvent("PostAppEvent", [](rt::Args& a) {
    postAppEvent(int(a[0].asInt()), a[1], a[2], a[3].isNil() ? appFocus() : a[3]);
    return rt::Value(true);
});
rt::FunctionRegistrar regLastAppEvent("LastAppEvent", [](rt::Args& a) {
    rt::Value mp1, mp2, target;
    int code = lastAppEvent(&mp1, &mp2, &target);
    a.set(0, mp1);
    a.set(1, mp2);
    a.set(2, target);
    return rt::Value(code);
});
rt::FunctionRegistrar regSetAppFocus("SetAppFocus", [](rt::Args& a) {
    if (a.count() == 0 || a.omitted(0)) return appFocus();
    return setAppFocus(a[0]);
});
rt::FunctionRegistrar regSetAppWindow("SetAppWindow", [](rt::Args& a) {
    if (a.count() == 0 || a.omitted(0)) return appWindow();
    return setAppWindow(a[0]);
});
rt::FunctionRegistrar regAppDesktop("AppDesktop", [](rt::Args&) { return appDesktop(); });
// The table of blocks registered for key and event codes.
std::map<long long, rt::Value>& appEventTable() {
    static std::map<long long, rt::Value> t;
    return t;
}
rt::FunctionRegistrar regSetAppEvent("SetAppEvent", [](rt::Args& a) {
    long long code = a[0].asInt();
    return a.count() >= 2 ? setAppEventBlock(code, a[1]) : appEventBlock(code);
});
rt::FunctionRegistrar regNextAppEvent("NextAppEvent", [](rt::Args&) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return rt::Value(g_queue.empty() ? 0 : g_queue.front().code);
});

}  // namespace

rt::Value appEventBlock(long long code) {
    auto& t = appEventTable();
    auto it = t.find(code);
    return it == t.end() ? rt::Value() : it->second;
}

rt::Value setAppEventBlock(long long code, const rt::Value& block) {
    rt::Value prev = appEventBlock(code);
    auto& t = appEventTable();
    if (block.isNil()) t.erase(code);
    else t[code] = block;
    return prev;
}

bool visualThemeActive() {
    ensureApp();
    QStyle* st = QApplication::style();
    return st && st->name().compare("windows", Qt::CaseInsensitive) != 0;
}

namespace {
std::function<void()>& quitHandler() {
    static std::function<void()> h;
    return h;
}
}  // namespace

std::function<void()> setQuitHandler(std::function<void()> handler) {
    std::function<void()> prev = std::move(quitHandler());
    quitHandler() = std::move(handler);
    return prev;
}

void quitProgram() {
    if (quitHandler()) {
        quitHandler()();
        return;
    }
    std::fflush(nullptr);
    std::exit(0);
}

}  // namespace rt::ui
