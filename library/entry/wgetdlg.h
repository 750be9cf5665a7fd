#pragma once
// WGetDlg: the library's general prompt. A modal dialog built from item
// descriptions (caption, the caller's variable, picture, validation blocks,
// ...): the variable's type and the picture choose the control (edit field,
// memo, spin button, combo box, check box, radio button, data-bound push
// button). activate lays the items out in one frame or on tab pages, runs a
// form controller's read and answers whether OK was accepted. Every item is
// bound to the caller's variable itself; OK stores all values, Cancel gives
// every variable back the value it had when the dialog was activated.
//
// C++ use (docs/entry.md):
//   auto dlg = WGetDlg::make("Customer");
//   dlg->createDialog();
//   auto name = rt::make<rt::VarCell>(rt::Value("Anna      "));
//   dlg->addItem("Name", name);
//   if (dlg->activate()) ... name->value holds what was typed ...

#include <string>
#include <vector>

#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace voska {

class XbpGetController;

class WGetDlg : public rt::ui::Dialog {
public:
#define WGETDLG_MEMBERS(X)                                                                                      \
    X(oCtrl) X(Get) X(Caption) X(okBtn) X(escBtn) X(Box) X(lOk) X(TabPage) X(pGet) X(pCaption) X(BtnCaption) \
        X(atActivate) X(lExecPostValidate) X(LastFocus) X(PointHeight) X(oOwner) X(AppWindow)
    RT_MEMBER_SLOTS(WGETDLG_MEMBERS);

    explicit WGetDlg(rt::ClassDesc* cls);
    // Class "WGetDlg", superclass "XbpDialog".
    static rt::ClassDesc* classDesc();
    // WGetDlg():new(cTitle, oOwner): hidden, not created, owner disabled.
    static rt::Ref<WGetDlg> make(const std::string& title, const rt::Value& owner = {});

    void initDialog(const rt::Value& title, const rt::Value& owner);
    // create(): the dialog, its frame and the OK and Cancel buttons.
    void createDialog();
    // A tab page; tabWidth is its tab's share of the tab row in per cent.
    void addPage(const rt::Value& caption, int tabWidth = 20);
    // One item on the dialog (or on page `page`, counted from 1). The
    // variable is shared with the caller; the other arguments as the
    // language's addItem takes them (NIL for the defaults).
    rt::Value addItem(const rt::Value& caption, rt::Ref<rt::RefTarget> var, const rt::Value& picture = {},
                      const rt::Value& post = {}, const rt::Value& pre = {}, bool unreadable = false,
                      const rt::Value& list = {}, const rt::Value& disp = {}, bool editable = true);
    rt::Value addPageItem(int page, const rt::Value& caption, rt::Ref<rt::RefTarget> var,
                          const rt::Value& picture = {}, const rt::Value& post = {}, const rt::Value& pre = {},
                          bool unreadable = false, const rt::Value& list = {}, const rt::Value& disp = {},
                          bool editable = true);
    rt::Value generalAddItem(const rt::Value& parent, int page, const rt::Value& caption, rt::Ref<rt::RefTarget> var,
                             rt::Value picture, rt::Value post, rt::Value pre, bool unreadable, const rt::Value& list,
                             const rt::Value& disp, bool editable);

    // activate(lModal, xStart, lExitOnEnter): lays out, reads, answers lOk.
    bool activate(const rt::Value& modal = {}, const rt::Value& start = {}, const rt::Value& exitOnEnter = {});
    // close(): Cancel's action and OK's last step.
    void closeDialog();
    void tabActivate(const rt::Value& page);
    void layoutPlain();
    void layoutTabs();

    // The values one list of items is measured to.
    struct Measure {
        int count = 0;
        double dlgW = 0, dlgH = 0, boxX = 0, boxY = 0, boxW = 0, boxH = 0, okX = 0, capX = 0, capW = 0, ctlX = 0,
               ctlW = 0, gap = 0, rowH = 0;
    };
    // CalcSize: capW and ctlW are raised from what they hold on entry.
    void calcSize(const std::vector<rt::Value>& controls, const std::vector<rt::Value>& captions, Measure& m);

    bool accepted();
    // OK's validation of every field (lExecPostValidate, Enter).
    bool validated();
    XbpGetController* controller();
    rt::Value okButton() { return at(M::okBtn); }
    rt::Value cancelButton() { return at(M::escBtn); }
    // The controls of the dialog's own items, and of page n (from 1).
    std::vector<rt::Value> items();
    std::vector<rt::Value> pageItems(int page);

private:
    void makeController();
    void noteRowHeight(const rt::Value& ctl, double factor);
    rt::Value choiceItem(const rt::Value& parent, const rt::Value& caption, const rt::Ref<rt::RefTarget>& var,
                         const rt::Value& picture, bool editable);
    void placeControl(const rt::Value& ctl, double x, double y, double w, double h);
    void fitChoices(const rt::Value& ctl, bool measured);
    void layoutButtonsOnly();
    // Where a row's caption and control stand, where a memo starts and ends
    // on the right, and how much lower than a row a combo box moves the next.
    struct RowColumns {
        double capX, capW, ctlX, ctlW, memoX, memoRight, comboStep;
    };
    double placeCaptionRow(const rt::Value& cap, const rt::Value& ctl, double y, const RowColumns& c, double& lowest);
    double placeRows(const std::vector<rt::Value>& controls, const std::vector<rt::Value>& captions, const Measure& m);
    // Where the caption and control columns of the pages stand, and the pages' width.
    struct PageColumns {
        double capX, capW, ctlX, ctlW, pageW;
    };
    double placePageRows(const std::vector<rt::Value>& pages, double pageH, const PageColumns& c);
    void fillCombo(const rt::Value& ctl);
    void scrollItems(const Measure& m, double over, double bar);
    void scrollPage(const rt::Value& page, double full, double over, double rowH);
    double rowHeight();
};

// CALCSIZE(oXbp, cText): {width, INT(height * 1.3)} of the text in the
// part's font.
rt::Value CALCSIZE(const rt::Value& part, const rt::Value& text);
// A2MAX(a1, a2): the larger element at each of the two positions.
rt::Value A2MAX(const rt::Value& a1, const rt::Value& a2);
// The last button ButtonActivate was given; the dialog whose read runs.
rt::Value LASTBUTTONOBJ();
rt::Value ACTIVEWGETOBJ();

}  // namespace voska
