// Helpers every window test uses: sending a message to an object, the folder
// screenshots go to, and the settings variables the library's windows read.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/memvar.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"

namespace uitest {

inline rt::Value send(const rt::Value& o, const char* msg, std::vector<rt::Value> args = {}) {
    return rt::sendMessage(o, msg, args.data(), nullptr, nullptr, int(args.size()));
}

// A closed window and what it made are held by nothing but `held`, each
// object by the ones before it at most: releasing them front to back frees
// every one. A reference cycle keeps an object's count above one.
inline std::vector<std::string> notFreed(std::vector<rt::Value> held) {
    std::vector<std::string> kept;
    for (auto& v : held) {
        if (v.isObject() && v.obj()->refCount() != 1) kept.push_back(v.obj()->className());
        v = rt::Value();
    }
    return kept;
}

inline std::string outDir() {
    auto d = std::filesystem::path(QRF_BIN_DIR) / ".." / "test-output";
    std::filesystem::create_directories(d);
    return d.string();
}

inline void defineSettings() {
    struct Var {
        const char* name;
        rt::Value v;
    } vars[] = {{"StdLang", rt::Value(1)},          {"PrnLang", rt::Value(2)},
                {"StdBrwsFntSize", rt::Value(9)},   {"StdBrwsFntName", rt::Value("Arial")},
                {"StdDlgFntSize", rt::Value(9)},    {"StdDlgFntName", rt::Value("Arial")},
                {"__STDPROGT__", rt::Value("QRFView")}};
    for (auto& v : vars) {
        rt::publicCreate(v.name, v.v);
        rt::memvarSet(v.name, v.v);
    }
}

// Serves Qt's and the runtime's events until cond() holds; false when it
// still does not after timeoutMs. Tests wait on what they are about to
// check, never on the clock, so a busy machine only makes them slower.
inline bool waitFor(const std::function<bool()>& cond, int timeoutMs = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        rt::ui::processEvents(5);
    }
    return true;
}

// Every runtime event queued so far has been handled (what a handler posts,
// such as the Enter a Tab leaves behind, included).
inline bool idle() { return rt::ui::pendingEvents() == 0; }

// What is queued now, Qt's and the runtime's, has been handled, and what
// handling it queued in turn: for a step whose effect is that nothing
// changes, or is not to be seen from outside. A step that prints or saves
// can take many seconds on a loaded machine.
inline bool handled(int timeoutMs = 30000) {
    return waitFor([] { return rt::ui::processEvents(0) == 0 && idle(); }, timeoutMs);
}

// Serves events for ms whatever happens: only where nothing observable
// says the step is over (a timer of the window system's own, a repaint);
// the caller says why in a word.
inline void settle(int ms) { rt::ui::processEvents(ms); }

// One thing the user does inside a modal window: act() runs once when()
// holds. An empty when() waits until the window's loop has handled what the
// step before typed.
struct Step {
    std::function<bool()> when;
    std::function<void()> act;
};

// Drives a modal window from inside its own event loop, as a user would:
// polls every 20 ms until the next step's condition holds, then runs it.
// Waiting on the window rather than on the clock keeps a busy machine from
// sending keys before the window is there. When a condition never holds
// (timeoutMs in all) or the steps do not end the window, giveUp() ends it,
// so the test fails instead of hanging. The caller sets `over` once its
// modal call returned.
struct ModalDriver {
    std::vector<Step> steps;
    std::function<void()> giveUp;
    std::size_t done = 0;
    bool over = false;      // the caller's modal call returned
    bool gaveUp = false;
    int waitedMs = 0;
    int timeoutMs = 15000;
    // The caller's modal call returned: stops, and lets go at once of what
    // the steps captured (the window itself, often), which the last timer
    // tick would otherwise hold until it fires.
    void end() {
        over = true;
        steps.clear();
        giveUp = nullptr;
    }
};

inline std::shared_ptr<ModalDriver> driveSteps(std::vector<Step> steps, std::function<void()> giveUp,
                                               int timeoutMs = 15000) {
    auto d = std::make_shared<ModalDriver>();
    d->steps = std::move(steps);
    d->giveUp = std::move(giveUp);
    d->timeoutMs = timeoutMs;
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [d, weak = std::weak_ptr<std::function<void()>>(tick)] {
        auto self = weak.lock();
        if (!self || d->over || d->gaveUp) return;
        auto again = [self] { QTimer::singleShot(20, qApp, [self] { (*self)(); }); };
        if (d->waitedMs >= d->timeoutMs) {
            d->gaveUp = true;
            if (d->giveUp) d->giveUp();
            return;
        }
        // Nothing to end: a driver without giveUp stops after its last step.
        if (d->done == d->steps.size() && !d->giveUp) return;
        if (d->done < d->steps.size()) {
            Step& s = d->steps[d->done];
            if (s.when ? s.when() : idle()) {
                ++d->done;
                s.act();
                return again();
            }
        }
        // Waiting for a condition, or, every step run, for the window to end.
        d->waitedMs += 20;
        again();
    };
    // The last reference to the tick is the timer's own.
    QTimer::singleShot(20, qApp, [tick] { (*tick)(); });
    return d;
}

// The usual case: ready() says the window is up with its focus where the
// keys must go; each later step follows once the one before is handled.
inline std::shared_ptr<ModalDriver> driveModal(std::function<bool()> ready, std::vector<std::function<void()>> steps,
                                               std::function<void()> giveUp, int timeoutMs = 15000) {
    std::vector<Step> all;
    for (auto& act : steps) all.push_back({all.empty() ? ready : std::function<bool()>(), std::move(act)});
    return driveSteps(std::move(all), std::move(giveUp), timeoutMs);
}

// Closes the modal window that opens next (the user's close button),
// however long it takes to come up.
inline std::shared_ptr<ModalDriver> closeNextModal() {
    QWidget* before = QApplication::activeModalWidget();
    return driveSteps({{[before] {
                            QWidget* m = QApplication::activeModalWidget();
                            return m && m != before;
                        },
                        [] { QApplication::activeModalWidget()->close(); }}},
                      {});
}

// The message box that is up, read: its text into shown (the breaking
// points the box adds taken out); false while no box shows its text.
inline bool readBox(QString& shown) {
    QWidget* box = QApplication::activeModalWidget();
    auto* label = box ? box->findChild<QLabel*>("qt_msgbox_label") : nullptr;
    if (!label || !label->isVisible()) return false;
    shown = label->text().remove(QChar(0x200B));
    return true;
}

// The user presses Enter in the modal window that is up.
inline void pressEnterOnModal() {
    QWidget* box = QApplication::activeModalWidget();
    QWidget* to = box->focusWidget() ? box->focusWidget() : box;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(to, &down);
    QApplication::sendEvent(to, &up);
}

// The user reads the message box that opens next and presses Enter on it.
inline std::shared_ptr<ModalDriver> readBoxThenEnter(QString& shown) {
    return driveSteps({{[&shown] { return readBox(shown); }, [] { pressEnterOnModal(); }}}, [] {
        if (QWidget* m = QApplication::activeModalWidget()) m->close();
    });
}

}  // namespace uitest
