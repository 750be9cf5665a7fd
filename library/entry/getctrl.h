#pragma once
// XbpGetController: the form controller of one window. create() walks the
// window's parts once and sorts them into the focus list (the controls Tab,
// Enter and the arrow keys move between, in child order) and the get list
// (the controls whose data it loads, stores, undoes and post-validates). It
// takes over the window's close and focus callbacks, each focus control's
// keyboard callback (an edit field's is emptied: the field hands its keys
// over itself) and each tab page's tabActivate, and gives them back on
// destroy, last taken first, so every slot ends with what it held before.
//
// Validation: a control gaining the focus asks preValidate, one losing it
// postValidate; a refusal sends the focus back through exitState 10. read()
// shows the window, loads the data, picks the start control and, when
// modal, runs its own event loop until a close or killRead ends it.

#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

class XbpGetController : public rt::Object {
public:
#define XBPGETCONTROLLER_MEMBERS(X)                                                                         \
    X(oWindow) X(thisXbp) X(lastXbp) X(doPostValidate) X(setHome) X(ExitBlock) X(lExit) X(atActivate) \
        X(aHotKeys) X(ExitOnEnter) X(lCanClose)
    RT_MEMBER_SLOTS(XBPGETCONTROLLER_MEMBERS);

    explicit XbpGetController(rt::ClassDesc* cls);
    // Class "XbpGetController"; XbpGetController():new(oWindow).
    static rt::ClassDesc* classDesc();
    static rt::Ref<XbpGetController> make(const rt::Value& window);
    rt::Value self();

    // The exit states.
    enum Exit { None = 0, Previous = 1, Next = 2, First = 3, Last = 4, NoMove = 6, PreRefused = 8, Back = 10 };

    void init(const rt::Value& window);
    void create(const rt::Value& window = {});
    void destroy();
    bool destroyed() const { return destroyed_; }

    // Collection.
    void collect(const rt::Value& part);
    void addEditControl(const rt::Value& part);
    void addFocusControl(const rt::Value& part);
    void replaceFocusControl(const rt::Value& part, int pos);
    void registerXbp(const rt::Value& part, int pos);
    const std::vector<rt::Value>& focusList() const { return controls_; }
    const std::vector<rt::Value>& getList() const { return getList_; }

    // The replacement callbacks.
    rt::Value setInputFocus();
    rt::Value setDisplayFocus();
    void killDisplayFocus();
    void close();
    void tabActivate(const rt::Value& mp1, const rt::Value& mp2, const rt::Value& tab);
    bool keyboard(int key);
    bool handleEvent(int event, const rt::Value& mp1);

    // Focus moves.
    rt::Value activate();
    rt::Value first();
    rt::Value last();
    rt::Value up();
    rt::Value down();
    int controlPos(const rt::Value& part) const;  // 1-based; 0 when absent

    // Validation, the read and the get list.
    bool preValidate(rt::Value part = {});
    bool postValidate(rt::Value part = {});
    bool execPostValidate();
    void read(const rt::Value& start = {}, const rt::Value& modal = {});
    void killRead();
    rt::Value getActive(const rt::Value& part);
    void setData();
    void getData();
    void undo();

    int exitState() const { return exitState_; }
    int current() const { return nCurrent_; }
    bool readExit() const { return readExit_; }

private:
    // The window, held while callbacks run that may let the controller go.
    rt::Value window() const { return at(M::oWindow); }
    struct Saved {
        int slot;
        rt::Value part;
        rt::Value previous;
    };
    void saveCallBack(const rt::Value& part, int slot, const rt::Value& callback);
    rt::Value getCallback(const rt::Value& part, int slot) const;
    void restCallBack();
    void takeKeyboard(const rt::Value& part);
    rt::Value replacement(int slot);
    rt::Value afterFocus(void (*then)(XbpGetController&, const rt::Value& part));
    rt::Value surfaceFocus();
    rt::Value arrival();
    void focusArrived(const rt::Value& part);
    void backToCurrent(const rt::Value& page);
    void keysFrom(const rt::Value& part);
    bool qualifies(const rt::Value& part) const;
    rt::Value runPrevious(int slot, const rt::Value& part, const rt::Value& mp1 = {}, const rt::Value& mp2 = {});

    std::vector<rt::Value> controls_;
    std::vector<rt::Value> getList_;
    std::vector<Saved> callbacks_;
    std::vector<rt::Value> newCallbacks_;  // by slot, 1 to 6
    int nCurrent_ = 1;
    bool readExit_ = false;
    int exitState_ = 0;
    // A refused control must get the focus back from the one it went to.
    bool refusedBack_ = false;
    bool destroyed_ = false;
};

}  // namespace voska
