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
#define RT_UI_STATIC_MEMBERS(X) X(type) X(caption) X(options) X(autoSize)
    RT_MEMBER_SLOTS(RT_UI_STATIC_MEMBERS);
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
    // Written out rather than with RT_MEMBER_SLOTS: the member "default" is
    // a C++ keyword, so its slot is M::default_. activate is the callback.
    struct M {
        enum Slot : int { caption, preSelect, default_, border, cancel, activate, Count };
        static constexpr const char* names[] = {"caption", "preSelect", "default", "border", "cancel", "activate"};
        static_assert(std::size(names) == std::size_t(Count));
        inline static int base = -1;
        friend int slotBase(Slot) { return base; }
        friend const char* slotName(Slot s) { return names[s]; }
    };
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
    // The dataLink member: each data part class has it among its own slots.
    virtual rt::Value& dataLink() = 0;
    // setData(): from the dataLink; setData(x): x. getData(): the value, also stored through the dataLink.
    rt::Value setData(rt::Args& a);
    rt::Value getData();
};

class Sle : public DataPart {
public:
    explicit Sle(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
#define RT_UI_SLE_MEMBERS(X) X(bufferLength) X(editable) X(unReadable) X(align) X(autoTab) X(autoSize) X(autoKeyboard) X(border) \
    X(editBufferValue) X(dataLink) X(hScroll) X(typeOut)
    RT_MEMBER_SLOTS(RT_UI_SLE_MEMBERS);
    rt::Value& dataLink() override { return at(M::dataLink); }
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
#define RT_UI_MLE_MEMBERS(X) X(bufferLength) X(editable) X(wordWrap) X(ignoreTab) X(border) X(horizScroll) X(vertScroll) X(dataLink)
    RT_MEMBER_SLOTS(RT_UI_MLE_MEMBERS);
    rt::Value& dataLink() override { return at(M::dataLink); }
    rt::Value value() override;
    void setValue(const rt::Value& v) override;
protected:
    void createNative() override;
    void applyConfig() override;
private:
    std::string editText() const;
    // The value last given and the text it showed as: a text the user left
    // as it was gives that value back byte for byte (its own line ends).
    rt::Value given_;
    std::string givenShown_;
};

class SpinButton : public DataPart {
public:
    explicit SpinButton(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
#define RT_UI_SPINBUTTON_MEMBERS(X) X(master) X(padWithZeros) X(fastSpin) X(align) X(buttons) X(editable) X(autoSize) X(dataLink) \
    X(endSpin)
    RT_MEMBER_SLOTS(RT_UI_SPINBUTTON_MEMBERS);
    rt::Value& dataLink() override { return at(M::dataLink); }
    rt::Value value() override;
    void setValue(const rt::Value& v) override;
    // setNumLimits(nMin, nMax): the range the value spins in (the created part).
    void setNumLimits(int lo, int hi);
protected:
    void createNative() override;
    void applyConfig() override;
private:
    // The number last given and the whole number shown for it: a value the
    // user did not spin away from is given back as it was given, unless
    // limits set for the part leave it out.
    rt::Value given_;
    int shownForGiven_ = 0;
    bool limited_ = false;
};

class ListBox : public DataPart {
public:
    explicit ListBox(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
#define RT_UI_LISTBOX_MEMBERS(X) X(markMode) X(horizScroll) X(vertScroll) X(adjustHeight) X(drawMode) X(dataLink) X(itemMarked) \
    X(itemSelected)
    RT_MEMBER_SLOTS(RT_UI_LISTBOX_MEMBERS);
    rt::Value& dataLink() override { return at(M::dataLink); }
    rt::Value value() override;      // array of the marked item numbers
    void setValue(const rt::Value& v) override;
    std::vector<std::string> items;  // 8-bit captions
    void rebuild();
    // One more item at index `at` (from 0) of items and of the list.
    void insertItem(std::size_t at, const std::string& text8);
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
#define RT_UI_COMBOBOX_MEMBERS(X) X(type) X(drawMode) X(dataLink) X(itemMarked) X(itemSelected) X(drawItem) X(measureItem)
    RT_MEMBER_SLOTS(RT_UI_COMBOBOX_MEMBERS);
    rt::Value& dataLink() override { return at(M::dataLink); }
    rt::Value value() override;      // array with the marked item number
    void setValue(const rt::Value& v) override;
    std::vector<std::string> items;
    void rebuild();
    // One more item at index `at` (from 0) of items and of the list; the
    // entry part's text stays.
    void insertItem(std::size_t at, const std::string& text8);
    // Whether the list is open.
    bool popupShown() const;
    void showPopup(bool show);
    // The entry part's text (a list-only box: the current item's); setting
    // it in a list-only box selects the item of that text.
    std::string editText() const;
    void setEditText(const std::string& text8);
    // The entry part's own undo.
    void undoEdit();
    // The most letters the entry part takes (typed, pasted or set); no
    // effect on a list-only box, which has no entry part.
    void setEntryMaxLength(int n);
    // The size that shows its longest item beside the arrow.
    Size naturalSize() const override;
protected:
    void createNative() override;
    void applyConfig() override;
};

class CheckBox : public DataPart {
public:
    explicit CheckBox(rt::ClassDesc* cls) : DataPart(cls) {}
    static rt::ClassDesc* classDesc();
#define RT_UI_CHECKBOX_MEMBERS(X) X(caption) X(selection) X(autoSize) X(dataLink) X(selected)
    RT_MEMBER_SLOTS(RT_UI_CHECKBOX_MEMBERS);
    rt::Value& dataLink() override { return at(M::dataLink); }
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
#define RT_UI_RADIOBUTTON_MEMBERS(X) X(caption) X(selection) X(autoSize) X(dataLink) X(selected)
    RT_MEMBER_SLOTS(RT_UI_RADIOBUTTON_MEMBERS);
    rt::Value& dataLink() override { return at(M::dataLink); }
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
#define RT_UI_TABPAGE_MEMBERS(X) X(caption) X(minimized) X(preOffset) X(postOffset) X(tabHeight) X(type) X(tabActivate)
    RT_MEMBER_SLOTS(RT_UI_TABPAGE_MEMBERS);
    void minimize();
    void maximize();
    bool minimized() const;
    bool showsChildren() const override { return !minimized(); }
protected:
    void createNative() override;
    void applyConfig() override;
    bool defaultAction(int nEvent, const rt::Value& mp1, const rt::Value& mp2) override;
};

class TreeView;

// An item of a tree view (class "XbpTreeViewItem"): a caption, three images
// (normal, marked, expanded; resource numbers or bitmaps), child items and
// a value. The value is the item's dataLink block, read with getData(), so
// an item can stand for a record (the block yields its number) without the
// tree knowing any table. Items are plain objects: they exist before their
// tree is created and outlive it.
class TreeItem : public rt::Object {
public:
    explicit TreeItem(rt::ClassDesc* cls);
    ~TreeItem() override;
    static rt::ClassDesc* classDesc();
#define RT_UI_TREEITEM_MEMBERS(X) X(caption) X(image) X(expandedImage) X(markedImage) X(cargo) X(dataLink)
    RT_MEMBER_SLOTS(RT_UI_TREEITEM_MEMBERS);

    // A new last child with a caption and its images (NIL: none); the child.
    rt::Value addItem(const rt::Value& caption, const rt::Value& image = {}, const rt::Value& marked = {},
                      const rt::Value& expanded = {});
    // An existing item becomes the last child; it is first taken away from
    // the item it hangs under. False for no item, or for this item or one of
    // its parents (an item never hangs below itself).
    bool addItem(TreeItem& item);
    // Removes a child and, as the window system's trees do, its child items
    // with it: the removed item comes back childless when it is added again.
    bool delItem(TreeItem& child);
    const std::vector<rt::Value>& childItems() const { return children_; }
    // The item it hangs under (NIL for a root or an item not added).
    rt::Value parentItem() const { return parent_; }
    bool isRoot() const { return root_; }
    // Whether item is this one or hangs somewhere below it.
    bool contains(const TreeItem& item) const;

    void setCaption(const rt::Value& caption);
    std::string caption();
    void expand(bool open);
    bool isExpanded() const;

    // The value: the dataLink block evaluated; NIL without a block.
    void setDataLink(const rt::Value& block);
    rt::Value getData();

    struct Native;  // the window system's side, internal
    Native* native() const { return n_; }

private:
    friend class TreeView;
    friend struct TreeAccess;
    Native* n_;
    bool root_ = false;
    rt::Value parent_;
    std::vector<rt::Value> children_;
};

// The item a value holds, or null.
TreeItem* treeItemOf(const rt::Value& v);

// A tree view (class "XbpTreeView"). Its item marked and item selected
// events carry the item and, as mp2, the item's rectangle {left, top,
// right, bottom} in the tree's own coordinates (y up, so top >= bottom).
class TreeView : public Part {
public:
    explicit TreeView(rt::ClassDesc* cls) : Part(cls) {}
    static rt::ClassDesc* classDesc();
#define RT_UI_TREEVIEW_MEMBERS(X) X(hasLines) X(hasButtons) X(alwaysShowSelection) X(editLabels) X(itemMarked) X(itemSelected) \
    X(itemExpanded) X(itemCollapsed)
    RT_MEMBER_SLOTS(RT_UI_TREEVIEW_MEMBERS);
    // The invisible root item that holds the top-level items.
    rt::Value rootItem();
    // The selected item (getData) and selecting one (setData); NIL: none.
    rt::Value selectedItem() const;
    void selectItem(const rt::Value& item);
    // The item's rectangle as the events report it; all 0 when it is not shown.
    rt::Value itemRect(const TreeItem& item) const;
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
#define RT_UI_SCROLLBAR_MEMBERS(X) X(type) X(range) X(scrollBoxSize) X(autoTrack) X(dataLink) X(scroll)
    RT_MEMBER_SLOTS(RT_UI_SCROLLBAR_MEMBERS);
    rt::Value& dataLink() override { return at(M::dataLink); }
    rt::Value value() override;
    void setValue(const rt::Value& v) override;
protected:
    void createNative() override;
    void applyConfig() override;
};

// A help label: the text shown as the tip of the parts that link to it.
// Its objects are plain objects; HelpLabel only names their slots.
rt::ClassDesc* helpLabelClass();
struct HelpLabel {
#define RT_UI_HELPLABEL_MEMBERS(X) X(caption) X(helpObject)
    RT_MEMBER_SLOTS(RT_UI_HELPLABEL_MEMBERS);
};

}  // namespace rt::ui
