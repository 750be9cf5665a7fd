#pragma once
// Dialog windows (class "XbpDialog"): a frame with a title, an optional menu
// bar and a drawing area on which the dialog's parts are placed.

#include "runtime/ui/part.h"

namespace rt::ui {

class MenuBar;

class DrawingArea : public IWindow {
public:
    explicit DrawingArea(rt::ClassDesc* cls) : IWindow(cls) {}
    static rt::ClassDesc* classDesc();
protected:
    void createNative() override;
};

class Dialog : public Part {
public:
    explicit Dialog(rt::ClassDesc* cls);
    ~Dialog() override;
    static rt::ClassDesc* classDesc();

#define RT_UI_DIALOG_MEMBERS(X)                                                                          \
    X(title) X(icon) X(border) X(taskList) X(titleBar) X(minButton) X(maxButton) X(sysMenu) X(minSize) \
    X(maxSize) X(moveWithOwner) X(alwaysOnTop) X(origin)
    RT_MEMBER_SLOTS(RT_UI_DIALOG_MEMBERS);

    Part* container() override;
    DrawingArea* drawingArea();
    rt::Value drawingAreaValue();
    // The menu bar, made on first use.
    rt::Value menuBar();

    void setTitle(const std::string& title8);
    std::string title() const;
    int frameState() const;
    void setFrameState(int state);
    void layoutChildren() override;
    void destroy() override;
    void frameKnown() override;

protected:
    void createNative() override;
    void applyConfig() override;
    // minSize and maxSize are outer-frame sizes, as every window size is.
    void applySizeLimits();

private:
    rt::Value da_;
    rt::Value menuBar_;
};

}  // namespace rt::ui
