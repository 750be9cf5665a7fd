#pragma once
// Running a report form: the report run (REPORT, EXECFORM), the body
// interpreter (STREXEC) with its named sections, the output-cell builder
// (FRMBLOCKPARM, FRMBLOCK) and the form function library. Every upper-case
// function here is also registered under its name.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/core/value.h"

namespace rt {
struct Symbol;
}

namespace qrfeng {

// ---- Report run -----------------------------------------------------------------

// REPORT(cFile, refObj, lData, xIgnored, lMessages, @oMsg). oMsg is null when
// the caller passes no variable for the progress window; the window is then
// closed by the run.
rt::Value REPORT(std::string_view cFile, const rt::Value& refObj, bool lData, bool lMessages = true,
                 rt::Value* oMsg = nullptr);
// The folder of the form REPORT is running, from the root and with its
// separator ("" outside a run): a picture the form names without a folder
// that the system folder does not have is looked for there, as its tables are.
const std::string& runningFormFolder();
// failed, when given, receives the text of every error row the run makes.
rt::Value EXECFORM(const std::string& cText, rt::Value& cAlias, const rt::Value& refObj, rt::Value& oVars,
                   bool& lError, const rt::Value& oSet, bool lMessages, rt::Value& oMsg, rt::Value& aSections,
                   std::vector<std::string>* failed = nullptr);
// The body of the run's error block: breaks out to the nearest guarded sequence.
[[noreturn]] void breakFormRun();

// ---- Body interpreter -------------------------------------------------------------

// One open block of the body (DO, IF or record loop); the run keeps them on
// a stack, the innermost last. Forms that call STREXEC by name see each one
// as an array of these eight values in this order.
struct BlockFrame {
    long long firstLine = 0;     // the opening line's index + 1
    rt::Value cond;              // the ConditionBlocks array {start, while, filter, key}
    rt::Value skip;              // moves to the next record ({ || .T. } for DO and IF)
    bool started = false;        // the start block has run
    bool isIf = false;
    long long exitLine = 0;      // the line after the ELSE, or after the END
    long long endAfterElse = 0;  // the line after the END when there is an ELSE, else 0
    bool advanced = false;       // the entry step has run once
    // DO and IF: nothing but the condition moves the block (its start, skip
    // and filter blocks do nothing).
    bool whileOnly = false;
    // A record loop's own condition and step over a work area (see
    // areaStepAlias): the alias each names, null for any other block, and
    // the area it was last found in.
    const std::string* goesOnAlias = nullptr;
    const std::string* stepAlias = nullptr;
    struct AreaFound {
        int area = 0;  // 0: no open area has the alias
        unsigned epoch = 0;
        const void* hooks = nullptr;
    };
    mutable AreaFound goesOnArea, stepArea;
};

struct BodyCaches;  // parsed output lines and the names the interpreter reads

// What the body interpreter keeps from line to line of one run.
struct StrExecState {
    std::vector<BlockFrame> frames;  // the frame stack
    bool lEnter = false;             // pending entry
    long long nTableLine = 0;        // the table-line marker
    rt::Value aSections;             // NIL or array of QRFSection objects
    // The body runs once (no Step rule): a line run outside every block is
    // not met again, so its compiled groups are not kept.
    bool bodyRunsOnce = false;
    // The line list is the run's own and stays as it is while the body runs,
    // so what is found in it once (where a block ends) holds for every pass.
    bool linesFixed = false;
    // The line just run found the condition of the DO or IF block at this
    // depth of the stack true (an IF line, an END line that sent its loop
    // back): the entry step of the next line takes that answer instead of
    // running the condition again, which may ask the user or count. 0: none.
    std::size_t heldDepth = 0;
    // Asked for every record a loop passes over within one line (its filter
    // refuses it): true when the user has cancelled the run. The line then
    // ends with cancelled set.
    std::function<bool()> cancelRequested;
    bool cancelled = false;
    std::shared_ptr<BodyCaches> caches;  // made on first use
};

// Runs line nLine of the prepared list (or cLine when it is a text) and
// returns its row: an array of cells, {"//"}, or in plain mode {text}.
rt::Value STREXEC(const rt::Value& aLines, long long& nLine, const rt::Value& cLine, const rt::Value& refObj,
                  const rt::Value& oVars, bool lForm, StrExecState& st, const rt::Value& oSet, long long nRow);
// The report run's form of STREXEC: line nLine of the prepared list in form
// mode; the row, or NIL when the line yields none.
rt::Value bodyRow(const rt::Value& aLines, long long& nLine, const rt::Value& refObj, const rt::Value& oVars,
                  StrExecState& st, const rt::Value& oSet, long long nRow);

rt::ClassDesc* QRFSectionClass();
// QRFSection's members, as forms name them.
struct QRFSection {
#define QRFSECTION_MEMBERS(X) X(Name) X(Top) X(Bottom)
    RT_MEMBER_SLOTS(QRFSECTION_MEMBERS);
    // The section behind v when it is a QRFSection (or a subclass), else null.
    static rt::Object* of(const rt::Value& v);
};

// ---- Output cells -----------------------------------------------------------------

rt::Value FRMBLOCKPARM(const rt::Value& xValue, const rt::Value& nPart = {}, const rt::Value& cFont = {},
                       const rt::Value& cFrame = {}, const rt::Value& cAlign = {}, const rt::Value& cPos = {});
// The cell, or the text "//" when the item yields none.
rt::Value FRMBLOCK(const rt::Value& aParm, const rt::Value& oSet, const rt::Value& cCmd = {}, bool lBitmap = false,
                   bool lSkip = true);

// FRMBLOCK(FRMBLOCKPARM(parm...), oSet, , lBitmap) without the parameter
// array: how the output groups of a form line make their cells. With
// literalText a text value is the cell's text as it stands (a saved
// report's cells): never an element command, kept when it begins with "//".
rt::Value frmBlockOf(const rt::Args& parm, const rt::Value& oSet, bool lBitmap, bool literalText = false);

// What the cells of one run share: the name of the form's base font and the
// last font made from it (every cell of a form asks for the same few).
struct CellCache {
    rt::Symbol* voskFont = nullptr;
    std::string lastBase, lastArg;
    std::uint16_t lastFont = 0;  // a shared text of the cells (HFElement::SharedText)
    // The last font named whole (with a "." in it), as given, and its shared text.
    std::string lastNamedArg;
    std::uint16_t lastNamedFont = 0;
    // The last frame argument, as given, and its shared upper-case text.
    std::string lastFrameArg;
    std::uint16_t lastFrame = 0;
};
// FRMBLOCK, however it is called, uses the cache while the scope lasts; the
// body interpreter sets it around a line's output groups.
class CellCacheScope {
public:
    explicit CellCacheScope(CellCache& c);
    ~CellCacheScope();
    CellCacheScope(const CellCacheScope&) = delete;
    CellCacheScope& operator=(const CellCacheScope&) = delete;

private:
    CellCache* prev_;
};

// ---- Form function library ----------------------------------------------------------

rt::Value STRNUM(const rt::Value& lReset = {});
rt::Value ROWNUM(const rt::Value& lReset = {});
rt::Value SETFRMRETCODE(const rt::Value& xCode);
rt::Value GETFRMRETCODE();
rt::Value SENDPARAMETERS(std::vector<rt::Value> params);
rt::Value QRF_PARM(const rt::Value& n, const rt::Value& xNew = {});
rt::Value SYSSENDINGPARM(const rt::Value* aParms = nullptr);
rt::Value SYSSENDINGSECTIONS(const rt::Value* aSections = nullptr);
rt::Value GETSECTIONDATA(const rt::Value& cName);
void ADDREPORTPARMSTACK(const rt::Value& cName, const rt::Value& xValue);
rt::Value GETPARMFROMSTACK(const rt::Value& cName);
// Empties the named parameter stacks (after a run that is not in data mode).
void clearReportParmStacks();

}  // namespace qrfeng
