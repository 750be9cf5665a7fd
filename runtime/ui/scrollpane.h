#pragma once
// A pane whose children lie on a sheet that may be higher than the pane
// itself: a vertical scroll bar at the pane's right and the mouse wheel move
// the sheet, and a child that takes the input focus is scrolled into view.
// For parts that would not fit on the screen all at once.

#include "runtime/ui/part.h"

namespace rt::ui {

class ScrollPane : public Part {
public:
    explicit ScrollPane(rt::ClassDesc* cls);
    ~ScrollPane() override;
    static rt::ClassDesc* classDesc();

    // A pane on `parent`, created, with a sheet `sheetHeight` high.
    static rt::Ref<ScrollPane> make(const rt::Value& parent, Point pos, Size size, int sheetHeight);

    // The children lie on the sheet: their positions are the sheet's.
    Part* container() override;
    // The sheet is as wide as the pane less its scroll bar.
    void setSheetHeight(int h);
    Size sheetSize() const;
    // How far the sheet is scrolled: 0 shows its top.
    int scrolled() const;
    // The width the scroll bar takes at the pane's right.
    static int barWidth();
    void layoutChildren() override;

protected:
    void createNative() override;

private:
    rt::Value sheet_;
    int sheetH_ = 0;
};

}  // namespace rt::ui
