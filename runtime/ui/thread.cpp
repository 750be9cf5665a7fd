/*
 * Runs Thread objects cooperatively on the GUI thread. start() marks the object active, holds a
 * strong reference in a process-wide list and runs the first slice at once. Each slice sends
 * atStart once, then runs the body: a repeat pass, the start block with its arguments, or the
 * object's execute. Afterwards it either re-arms a single-shot timer for the interval or finishes.
 * finish() sends atEnd, drops the body and the list's reference. synchronize runs due slices
 * itself instead of waiting for the timer.
 */
#include "runtime/ui/thread.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "runtime/core/block.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

namespace {

// Running threads, held as a real thread holds itself until it ends. Never
// destroyed: a thread that never ends lives as long as the process.
std::vector<rt::Ref<Thread>>& running() {
    // Created on first call, so a Thread started during static initialisation still finds the
    // list.
    static auto* list = new std::vector<rt::Ref<Thread>>;
    return *list;
}

}  // namespace

// started records that atStart was already sent; pass, when set, replaces the body in every slice.
struct Thread::Impl {
    QTimer timer;
    bool active = false;
    bool started = false;
    int interval = -1;  // hundredths; <0: no repeat
    rt::Value block;
    std::vector<rt::Value> args;
    std::function<void()> pass;
};

Thread::Thread(rt::ClassDesc* cls) : rt::Object(cls), d_(std::make_unique<Impl>()) {
    // Single shot: each slice re-arms the timer after it returns, so the interval counts from the
    // end of a slice and slow slices never pile up.
    d_->timer.setSingleShot(true);
    QObject::connect(&d_->timer, &QTimer::timeout, [this] { runSlice(); });
}

Thread::~Thread() = default;

bool Thread::active() const { return d_->active; }

bool Thread::start(const rt::Value& block, std::vector<rt::Value> args) {
    // Returns false and changes nothing while running.
    if (d_->active) return false;
    ensureApp();
    d_->active = true;
    // Reset so that a thread started again sends atStart again.
    d_->started = false;
    d_->block = block;
    d_->args = std::move(args);
    d_->pass = nullptr;
    // The list's reference keeps the object alive until finish removes it.
    running().push_back(rt::Ref<Thread>(this));
    // The first slice runs before start returns, so a body with no interval has already ended by
    // then.
    runSlice();
    return true;
}

void Thread::runSlice() {
    if (!d_->active) return;
    // Finishing inside the slice drops the list's reference; this local one keeps the object alive
    // until the slice returns.
    rt::Ref<Thread> hold(this);
    if (!d_->started) {
        d_->started = true;
        if (hasMethod("atStart")) send("atStart");
        // atStart may quit the thread; then the body never runs.
        if (!d_->active) return;
    }
    if (d_->pass) {
        // A copy: the pass may end the thread, which lets go of it.
        std::function<void()> pass = d_->pass;
        pass();
    } else if (d_->block.isBlock()) {
        rt::evalBlock(d_->block, d_->args);
    } else if (hasMethod("execute")) {
        send("execute");
    }
    // The body may have called quit, and then finish already ran.
    if (!d_->active) return;
    if (d_->interval >= 0) schedule();
    else finish();
}

void Thread::schedule() {
    // An already running timer is left alone, so calling setInterval again does not push the due
    // slice later. 50 hundredths arm a 500 ms timer.
    if (d_->active && d_->interval >= 0 && !d_->timer.isActive()) d_->timer.start(d_->interval * 10);
}

void Thread::finish() {
    // A second call does nothing, so atEnd is sent at most once per run.
    if (!d_->active) return;
    rt::Ref<Thread> hold(this);
    d_->active = false;
    d_->timer.stop();
    if (d_->started && hasMethod("atEnd")) send("atEnd");
    // What the body held (often the object that started it) goes now.
    d_->block = rt::Value();
    d_->args.clear();
    d_->pass = nullptr;
    // Removes every reference to this thread; hold keeps it alive until the function returns.
    auto& list = running();
    list.erase(std::remove_if(list.begin(), list.end(), [this](const rt::Ref<Thread>& t) { return t.get() == this; }),
               list.end());
}

void Thread::quit() { finish(); }

void Thread::setInterval(const rt::Value& hundredths) {
    // Non-numbers and every negative value become -1: -5 gives -1, 30 stays 30. A timer already
    // armed is not stopped.
    d_->interval = hundredths.isNum() ? int(std::max<long long>(-1, hundredths.asInt())) : -1;
    if (d_->interval >= 0) schedule();
}

void Thread::repeat(std::function<void()> pass, int hundredths) {
    d_->pass = std::move(pass);
    // Negative values clamp to 0, a 0 ms timer that fires on the next event loop pass.
    d_->interval = std::max(0, hundredths);
    schedule();
}

bool Thread::synchronize(int hundredths) {
    using Clock = std::chrono::steady_clock;
    // The deadline is used only when hundredths > 0; 0 waits until the thread ends.
    auto deadline = Clock::now() + std::chrono::milliseconds(hundredths * 10);
    rt::Ref<Thread> hold(this);
    bool first = true;
    // Runs only while a slice is pending; an active thread with no timer armed returns false at
    // once.
    while (d_->active && d_->timer.isActive()) {
        // The slice that is due runs now; later ones keep their pace, and
        // none starts after the time limit.
        if (!first) {
            // At least 1 ms between slices, even with interval 0.
            auto pace = std::chrono::milliseconds(std::max(1, d_->interval * 10));
            // Stops before a sleep would pass the deadline: with a limit of 10 (100 ms) and an
            // interval of 4 (40 ms), the first slice runs at once, then after 40 ms and after 80
            // ms; the next would end past 100 ms, so the loop stops.
            if (hundredths > 0 && Clock::now() + pace > deadline) break;
            std::this_thread::sleep_for(pace);
        }
        first = false;
        // Stopping the timer keeps it from running this slice a second time; the slice re-arms it.
        d_->timer.stop();
        runSlice();
    }
    return !d_->active;
}

rt::ClassDesc* Thread::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("Thread");
        rt::setNativeFactory<Thread>(c);
        auto me = [](rt::Object& o) -> Thread& { return rt::native<Thread>(o, "Thread"); };
        c->addAccessor("active", [me](rt::Object& o) { return rt::Value(me(o).active()); });
        c->addAccessor("interval", [me](rt::Object& o) {
            int n = me(o).d_->interval;
            // NIL when no interval is set.
            return n < 0 ? rt::Value() : rt::Value(n);
        });
        c->addMethod("init", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("start", [me](rt::Object& o, rt::Args& a) {
            std::vector<rt::Value> rest;
            // The first argument is the body; the rest are passed to the block.
            for (int i = 1; i < a.count(); ++i) rest.push_back(a[i]);
            return rt::Value(me(o).start(a[0], std::move(rest)));
        });
        c->addMethod("quit", [me](rt::Object& o, rt::Args&) {
            me(o).quit();
            return rt::Value();
        });
        c->addMethod("setInterval", [me](rt::Object& o, rt::Args& a) {
            me(o).setInterval(a[0]);
            return rt::Value(true);
        });
        c->addMethod("synchronize", [me](rt::Object& o, rt::Args& a) {
            // A non-numeric limit becomes 0, so the wait has no time limit.
            return rt::Value(me(o).synchronize(a[0].isNum() ? int(a[0].asInt()) : 0));
        });
        return c;
    }();
    return cls;
}

namespace {
// Registers the class during static initialisation.
const bool registered = [] {
    Thread::classDesc();
    return true;
}();
}  // namespace

}  // namespace rt::ui
