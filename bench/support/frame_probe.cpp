// Preloaded (LD_PRELOAD) into the viewer program by bench_viewer_window: it
// watches the program's own window from inside its event loop, and plays the
// user. When the report area has painted its first frame it says so, then
// sends the keys and wheel steps of QRF_PROBE_KEYS one by one to the window
// (as the window system delivers them: posted Qt input events), waiting for
// each one's painted frame, and ends with Esc. Each line it writes to the
// file descriptor QRF_PROBE_FD:
//   first <ns> <cpu ns> <rows>  the report area's first frame
//                        (CLOCK_MONOTONIC), the processor time the program
//                        took until then, and the rows of the report shown
//   key <name> <ns>      from posting that input to its painted frame
//   esc <ns>             the moment Esc was posted
// A frame is painted when the report area's Qt paint event that follows the
// window's own drawing of the rows (its paint block, which the probe wraps)
// is done: a key's Qt paint of the area first asks the program to draw, the
// next one shows the drawing.
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/block.h"
#include "runtime/core/object.h"
#include "runtime/ui/app.h"
#include "runtime/ui/part_p.h"

namespace {

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

void say(const std::string& line) {
    static const int fd = [] {
        const char* s = std::getenv("QRF_PROBE_FD");
        return s ? std::atoi(s) : 2;
    }();
    std::string l = line + "\n";
    if (::write(fd, l.data(), l.size()) < 0) std::perror("frame probe");
}

class Probe : public QObject {
public:
    Probe() {
        std::stringstream in(std::getenv("QRF_PROBE_KEYS") ? std::getenv("QRF_PROBE_KEYS") : "");
        for (std::string k; std::getline(in, k, ',');)
            if (!k.empty()) keys_.push_back(k);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType() && isReportArea(o)) {
            watchDrawing();
            if (drawn_) QTimer::singleShot(0, this, [this] { afterPaint(); });
        }
        return false;
    }

private:
    // The report area of the window the program serves.
    static rt::Value reportArea() {
        rt::Value w = rt::ui::appWindow();
        if (!w.isObject() || !w.obj()->hasMember("ReportArea")) return {};
        return w.obj()->get("ReportArea");
    }
    // The rows of the window's report (its table's length), -1 unknown.
    static long long reportRows() {
        rt::Value w = rt::ui::appWindow();
        if (!w.isObject() || !w.obj()->hasMember("TableLen")) return -1;
        rt::Value n = w.obj()->get("TableLen");
        return n.isNum() ? (long long)n.n() : -1;
    }
    static bool isReportArea(QObject* o) {
        rt::ui::Part* p = rt::ui::partOfWidget(o);
        return p && rt::ui::partOf(reportArea()) == p;
    }
    // Wraps the area's paint block once: the wrapper notes that the rows were drawn.
    void watchDrawing() {
        rt::Value area = reportArea();
        if (!area.isObject() || area.obj() == wrapped_) return;
        rt::Value original = area.obj()->get("paint");
        if (!original.isBlock()) return;
        wrapped_ = area.obj();
        area.obj()->set("paint", rt::makeBlock(
                                     [this, original](rt::Args& a) {
                                         std::vector<rt::Value> args;
                                         for (int i = 0; i < a.count(); ++i) args.push_back(a[i]);
                                         rt::Value r = rt::evalBlock(original, args);
                                         if (waiting_) drawn_ = true;
                                         return r;
                                     },
                                     3));
    }
    QWidget* reportWidget() {
        QWidget* f = QApplication::focusWidget();
        return f && isReportArea(f) ? f : nullptr;
    }

    void afterPaint() {
        if (!waiting_ || !drawn_) return;
        const long long t = nowNs();
        waiting_ = false;
        drawn_ = false;
        if (next_ == 0 && !started_) {
            started_ = true;
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            say("first " + std::to_string(t) + " " +
                std::to_string((long long)cpu.tv_sec * 1000000000LL + cpu.tv_nsec) + " " +
                std::to_string(reportRows()));
        } else {
            say("key " + keys_[next_ - 1] + " " + std::to_string(t - sent_));
        }
        // A short rest between inputs, as a person's keys come.
        QTimer::singleShot(20, this, [this] { sendNext(); });
    }

    void sendNext() {
        QWidget* w = reportWidget();
        if (!w) {  // the focus is elsewhere for a moment: try again
            QTimer::singleShot(20, this, [this] { sendNext(); });
            return;
        }
        if (next_ >= keys_.size()) {
            say("esc " + std::to_string(nowNs()));
            postKey(w, Qt::Key_Escape, Qt::NoModifier);
            return;
        }
        const std::string& k = keys_[next_++];
        waiting_ = true;
        sent_ = nowNs();
        if (k == "pgdn") postKey(w, Qt::Key_PageDown, Qt::NoModifier);
        else if (k == "pgup") postKey(w, Qt::Key_PageUp, Qt::NoModifier);
        else if (k == "down") postKey(w, Qt::Key_Down, Qt::NoModifier);
        else if (k == "up") postKey(w, Qt::Key_Up, Qt::NoModifier);
        else if (k == "ctrlend") postKey(w, Qt::Key_End, Qt::ControlModifier);
        else if (k == "ctrlhome") postKey(w, Qt::Key_Home, Qt::ControlModifier);
        else if (k == "wheeldown" || k == "wheelup") {
            const QPointF at(w->width() / 4.0, w->height() / 2.0);
            QCoreApplication::postEvent(
                w, new QWheelEvent(at, w->mapToGlobal(at), QPoint(), QPoint(0, k == "wheelup" ? 120 : -120),
                                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
        } else {
            std::fprintf(stderr, "frame probe: unknown input %s\n", k.c_str());
            std::exit(3);
        }
    }

    static void postKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods) {
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, mods));
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, mods));
    }

    std::vector<std::string> keys_;
    std::size_t next_ = 0;
    bool started_ = false;
    bool waiting_ = true;  // the first frame
    bool drawn_ = false;   // the rows were drawn since the input
    const rt::Object* wrapped_ = nullptr;  // compared only, not held
    long long sent_ = 0;
};

void start() {
    // Processes the program starts do not inherit the report pipe (its end
    // would wait for them).
    if (const char* s = std::getenv("QRF_PROBE_FD"); s && std::atoi(s) > 2) ::fcntl(std::atoi(s), F_SETFD, FD_CLOEXEC);
    new Probe;
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
