#pragma once
// Class "Thread" over the runtime's one GUI thread: windows live on that
// thread only, so a thread object runs its code there, in slices. start()
// runs the first slice at once (the object's atStart, then the body: the
// block given to start, or the object's execute); while an interval is set
// (hundredths of a second) a timer runs the body again after each interval;
// without one the thread ends after its body (atEnd). quit() ends it from
// inside or outside; synchronize() waits for its end. A running thread is
// kept alive by the runtime until it ends, as a real thread would be.

#include <functional>
#include <memory>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace rt::ui {

class Thread : public rt::Object {
public:
    explicit Thread(rt::ClassDesc* cls);
    ~Thread() override;
    static rt::ClassDesc* classDesc();

    // False when the thread is already running.
    bool start(const rt::Value& block, std::vector<rt::Value> args = {});
    void quit();
    // Hundredths of a second between slices; NIL or negative: no repeat
    // (the slice already due still runs).
    void setInterval(const rt::Value& hundredths);
    // Waits until the thread has ended, running its due slices; 0: no time
    // limit. True when it ended.
    bool synchronize(int hundredths);
    bool active() const;
    // From now on each slice runs `pass` instead of the body, every
    // `hundredths`: how a routine that loops as a thread's body keeps
    // looping without holding the GUI thread.
    void repeat(std::function<void()> pass, int hundredths);

private:
    void runSlice();
    void schedule();
    void finish();
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace rt::ui
