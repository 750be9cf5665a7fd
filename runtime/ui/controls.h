#pragma once
// The window parts that show and take data: statics, push buttons, single-
// and multi-line edits, spin buttons, combo boxes, list boxes, check boxes,
// radio buttons, tab pages, tree views, scroll bars and help labels. Text
// passes as 8-bit bytes in the code page of the part's font.

#include <string>
#include <utility>
#include <vector>

#include "runtime/ui/part.h"

namespace rt::ui {

// Static types.
namespace stat {
constexpr int Text = 1, GroupBox = 2, Icon = 3, SysIcon = 4, Bitmap = 5, FgndRect = 6, BgndRect = 7, FgndFrame = 8,
              BgndFrame = 9, HalftoneRect = 10, HalftoneFrame = 11, RaisedBox = 12, RecessedBox = 13, RaisedRect = 14,
              RecessedRect = 15, RaisedLine = 16, RecessedLine = 17;
// Text options (added together).
constexpr int Left = 0, Center = 1, Right = 2, Top = 0, VCenter = 4, Bottom = 8, WordBreak = 16;
// Bitmap options.
constexpr int BitmapScaled = 64;
}  // namespace stat

class Static : public Part {
public:
    explicit Static(rt::ClassDesc* cls) : Part(cls) {}
    static rt::ClassDesc* classDesc();
    void setCaption(const rt::Value& caption);
    // A text static: its caption's extent in its font.
    Size naturalSize() const override;
protected:
    void createNative() override;
    void applyConfig() override;
};

class PushButton : public Part {
public:
    explicit PushButton(rt::ClassDesc* cls) : Part(cls) {}
    static rt::ClassDesc* classDesc();
    void setCaption(const rt::Value& caption);
protected:
    void createNative() override;
    void applyConfig() override;
};

// Parts with a value read and written through getData/setData and an
// optional dataLink block.
class DataPart : public Part {
public:
    explicit DataPart(rt::ClassDesc* cls) : Part(cls) {}
    virtual rt::Value value() = 0;
    virtual void setValue(const rt::Value& v) = 0;
    // setData(): from the dataLink; setData(x): x. getData(): the value, also stored through the dataLink.
    rt::Value setData(rt::Args& a);
    rt::Value getData();
};

class Sle : public DataPart {
public:
    explicit Sle(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
    rt::Value value() override;
    void setValue(const rt::Value& v) override;
    std::string text() const;
    void setText(const std::string& text8);
    bool changed() const;
    // The marked range {from, to}, 1-based; to is the cursor's end, so a
    // range marked leftwards has from > to. An empty range is the cursor.
    std::pair<int, int> marked() const;
    void setMarked(int from, int to);
    // Scrolls so that character n (1-based) is the first visible.
    void setFirstChar(int n);
    // The marked text to the clipboard; the number of characters copied.
    int copyMarked();
    // Whether the edit's own context menu pops up (a subclass with a menu of
    // its own turns it off before create).
    bool nativeContextMenu = true;
protected:
    void createNative() override;
    void applyConfig() override;
};

class Mle : public DataPart {
public:
    explicit Mle(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
    rt::Value value() override;
    void setValue(const rt::Value& v) override;
protected:
    void createNative() override;
    void applyConfig() override;
};

class SpinButton : public DataPart {
public:
    explicit SpinButton(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
    rt::Value value() override;
    void setValue(const rt::Value& v) override;
protected:
    void createNative() override;
    void applyConfig() override;
};

class ListBox : public DataPart {
public:
    explicit ListBox(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
    rt::Value value() override;      // array of the marked item numbers
    void setValue(const rt::Value& v) override;
    std::vector<std::string> items;  // 8-bit captions
    void rebuild();
protected:
    void createNative() override;
    void applyConfig() override;
};

// The size given to a combo box includes its list: the entry part keeps its
// natural height at the top of that rectangle.
class ComboBox : public DataPart {
public:
    explicit ComboBox(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
    rt::Value value() override;      // array with the marked item number
    void setValue(const rt::Value& v) override;
    std::vector<std::string> items;
    void rebuild();
    // Whether the list is open.
    bool popupShown() const;
    void showPopup(bool show);
    // The entry part's text (a list-only box: the current item's); setting
    // it in a list-only box selects the item of that text.
    std::string editText() const;
    void setEditText(const std::string& text8);
    // The entry part's own undo.
    void undoEdit();
protected:
    void createNative() override;
    void applyConfig() override;
};

class CheckBox : public DataPart {
public:
    explicit CheckBox(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
    rt::Value value() override;
    void setValue(const rt::Value& v) override;
protected:
    void createNative() override;
    void applyConfig() override;
};

class RadioButton : public DataPart {
public:
    explicit RadioButton(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
    rt::Value value() override;
    void setValue(const rt::Value& v) override;
protected:
    void createNative() override;
    void applyConfig() override;
};

class TabPage : public Part {
public:
    explicit TabPage(rt::ClassDesc* cls) : Part(cls) {}
    static rt::ClassDesc* classDesc();
    void minimize();
    void maximize();
    bool minimized() const;
protected:
    void createNative() override;
    void applyConfig() override;
    bool defaultAction(int nEvent, const rt::Value& mp1, const rt::Value& mp2) override;
};

class TreeView : public Part {
public:
    explicit TreeView(rt::ClassDesc* cls) : Part(cls) {}
    static rt::ClassDesc* classDesc();
    rt::Value rootItem();
    void destroy() override;
protected:
    void createNative() override;
private:
    rt::Value root_;
};

// Scroll commands of the scroll event (first element of mp1 is the position).
namespace scroll {
constexpr int PrevPos = 1, NextPos = 2, PrevPage = 3, NextPage = 4, SliderTrack = 5, EndTrack = 6, EndScroll = 7;
constexpr int Horizontal = 1, Vertical = 2;
}  // namespace scroll

class ScrollBar : public DataPart {
public:
    explicit ScrollBar(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
    rt::Value value() override;
    void setValue(const rt::Value& v) override;
protected:
    void createNative() override;
    void applyConfig() override;
};

// A help label: the text shown as the tip of the parts that link to it.
rt::ClassDesc* helpLabelClass();

}  // namespace rt::ui
