#pragma once
// Reading and preparing report forms: the form text, its settings object,
// the body's prepared line list and block ends, the declared variables with
// the rewriting of form expressions, and the element commands forms output.
// Every upper-case function here is also registered under its name, so forms
// and host programs can call it.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace qrfeng {

// ---- Form text --------------------------------------------------------------

// The body keywords in their fixed order, trailing blanks as written; with
// lAll the words DATA and TABLE follow.
rt::Value QRFKEYWORDS(bool lAll = false);
const std::vector<std::string>& bodyKeywords();  // the short form
// The text with every space removed, upper-cased (header line tests).
std::string TRUPR(std::string_view cStr);

// The whole form file as 8-bit text (UTF-16 converted) with every TAB
// replaced by seven spaces and every LF line end made CR LF (a file of LF
// lines, or lines another tool added among CR LF ones); "" when the file
// cannot be read.
std::string readFormText(std::string_view cFile);
// What keeps a file from being read as a report form (a form or a saved
// report), in words that follow its name; "" when it is one.
std::string formFault(std::string_view cFile);
// Says in a warning box what keeps the form cFile from running (shown as
// shownName when given: a form the host has no file for) and answers
// false; true when it is a form.
bool formRunnable(std::string_view cFile, std::string_view shownName = {});
// A form file's lines, read a chunk at a time: each as readFormText's text
// cut at CR LF gives it (UTF-16 converted, TABs as seven blanks), the text
// after the last CR LF included. A file that cannot be read has one empty line.
// With lfEndsLine false (a saved report, whose quoted texts may hold an LF
// of their own) an LF alone ends a line only in a file whose first line end
// is one.
class FormFileLines {
public:
    explicit FormFileLines(std::string_view cFile, bool lfEndsLine = false);
    ~FormFileLines();
    // False when the file could not be opened (rt::fileError() says why).
    bool isOpen() const { return opened_; }
    FormFileLines(const FormFileLines&) = delete;
    FormFileLines& operator=(const FormFileLines&) = delete;
    // The next line, without its CR LF; false after the last.
    bool next(std::string& line);
    // The same line in place: valid until the next call.
    bool next(std::string_view& line);
    // Appends the next chunk of the file as 8-bit text; false at the end.
    bool readChunk(std::string& out);
    // Whether the file is UTF-16 text (known once a line has been read).
    bool isUnicode() const { return unicode_; }
    // Known once next() gave the file's last line: whether no line end
    // followed it (the file ends inside it), and whether the file's last
    // byte was half a UTF-16 letter, left out.
    bool lastLineUnended() const { return done_ && unended_; }
    bool halfLetterLeft() const { return halfLetter_; }

private:
    int h_ = -1;
    // Whether the file ends its lines with LF alone (no CR): such a file is
    // cut at LF as a CR LF file is, as settings files are read.
    void settle(std::string& out, std::size_t from);

    bool known_ = false, unicode_ = false, done_ = false;
    bool endsKnown_ = false, lfOnly_ = false, lfEndsLine_ = false;
    bool opened_ = false;
    bool unended_ = false, halfLetter_ = false;
    std::string raw_;   // bytes read, not yet converted
    std::string text_;  // converted text not yet given out as lines
    std::size_t pos_ = 0;
    std::string tabbed_;  // the last line given out, when its TABs were replaced
};
// The converted form text cut into its logical lines (continued lines joined,
// broken output groups split).
rt::Value formLines(std::string_view cText);

// ---- Form settings ----------------------------------------------------------

// Members of QRFSettings in declaration order.
enum class Setting : int {
    FormName, Font, ViewPortLimit, PrintEmptyDigit, TableAlign, DoublePrn, Round, PrnTitle,
    AutoWidth, VertDelimiter, HorzDelimiter, LeftBorder, TopBorder, Show, FormWhile, FormCond,
    FormStep, FormEval, FormSplit, ExportFormFile, lPrintable, lNVBrackets, Count
};
rt::ClassDesc* QRFSettingsClass();
// QRFSettings():new(cFile, lNameOnly)
rt::Value newQRFSettings(std::string_view cFile, bool lNameOnly = false);
// The settings of a saved report, read from its header text (the lines
// before [Begin]) as from the file: the rest of the file is never taken for
// settings, and the file is not read again.
rt::Value newQRFSettingsOfHeader(std::string_view cFile, std::string_view header);
// Direct access to a member of a settings object (no name lookup).
rt::Value& settingRef(rt::Object& oSet, Setting m);
rt::Value setting(const rt::Value& oSet, Setting m);
void setSetting(const rt::Value& oSet, Setting m, const rt::Value& v);
// The yes/no rule of form settings: only a first letter Y (any case) is yes.
bool formYesNo(std::string_view text);

// ---- Body preparation and block structure -------------------------------------

rt::Value PREPAREFORM(const rt::Value& aLines, const rt::Value& oVars);
// The block src builds around a text of the form. When it does not
// compile, the syntax error is the one of the text as the form holds it
// (asWritten), with the position in it: the block around it is the
// engine's, never what the user wrote. (When asWritten compiles alone, the
// error is the block's.)
rt::Value formBlock(const std::string& src, std::string_view asWritten);
// The condition runs as cLine (upper-cased) has it. asWritten: the same
// line before it was upper-cased (default cLine); a condition that does not
// compile is named in the syntax error as it stands there.
rt::Value GETFORCONDITION(std::string_view cLine, const rt::Value& refObj, const rt::Value& oVars,
                          bool lLoop, bool lIf, std::string_view asWritten = {});
// A record loop's own blocks over a work area: the condition that holds
// until the area's end (the loop without FOR) and the step to the next
// record. The body interpreter does what they do without running them; any
// other block runs as a block.
enum class AreaStep : std::uint8_t { GoesOn, Skip };
// Remembers block as that step over the work area of alias (kept to the
// program's end: the compiler gives one block per text).
void rememberAreaStep(AreaStep step, const rt::Value& block, const std::string& alias);
// The alias of the work area the block steps over, or null for any other block.
const std::string* areaStepAlias(AreaStep step, const rt::Value& block);
void LOOPENDPOS(const rt::Value& aLines, long long nLine, const rt::Value& aFrames);
// Where the branches of the block opened at line nLine end (what LOOPENDPOS
// writes into the frame).
struct BlockEnds {
    long long exitLine = 0;      // the line after the ELSE, or after the END
    long long endAfterElse = 0;  // the line after the END when there is an ELSE, else 0
};
BlockEnds blockEnds(const rt::Value& aLines, long long nLine);
rt::Value STR2BLOCK(const rt::Value& cExpr);

// ---- Declared variables and expression rewriting -------------------------------

// With lErrorRows a failing initial value leaves its variable NIL and adds
// "Error: " + name + " := " + value text to aErrors instead of escaping (the
// report run shows those texts as error rows).
rt::Value CREATEQRFVARS(const rt::Value& aLines, const rt::Value& refObj, bool& lError,
                        const rt::Value& oMsg, rt::Value& aErrors, bool lErrorRows = false);
// Appends the declaration messages to aErrors (an array) and returns the
// list of {name, value text} pairs.
rt::Value READQRFCLASSDATA(const rt::Value& aLines, const rt::Value& aErrors);
bool VALIDVARIABLENAME(std::string_view cVar);
bool VALIDLETTER(std::string_view c);
bool VALIDATEEXPR(std::string& cExpr, const rt::Value& oVars);
std::string STREXPR(std::string_view cExpr, std::string_view cName, std::string_view cReplace,
                    bool lQuotes = false);
bool ISTERMINALSIMBOL(std::string_view c, bool lAfter, bool lQuotes);
void INSQRFVARS(std::string& cExpr, const rt::Value& aNames);
void INSFORMVARS(std::string& cExpr, const rt::Value& oVars);
// INSFORMVARS over each output group of a form line on its own: the text
// between the groups is no expression (the line drops it), so a quote
// there ("it's {nCount}") hides nothing of the group after it.
void insFormVarsInGroups(std::string& cLine, const rt::Value& oVars);
// The checking-mode flag: set around type tests so that counting form
// functions answer 0 and change nothing.
bool CHECKING();
bool CHECKING(bool lSet);
void EXECTERMINATE();

// Sets checking mode for its lifetime and clears it afterwards, also when
// the guarded code throws.
class CheckingScope {
public:
    CheckingScope() { CHECKING(true); }
    ~CheckingScope() { CHECKING(false); }
    CheckingScope(const CheckingScope&) = delete;
    CheckingScope& operator=(const CheckingScope&) = delete;
};

// Registers a run's progress window as the current message window (so
// every box hides it while it is up) and puts the window registered before
// back on every way out. Nothing is registered for a run without a window.
class MessageWindowScope {
public:
    explicit MessageWindowScope(const rt::Value& oMsg);
    ~MessageWindowScope();
    MessageWindowScope(const MessageWindowScope&) = delete;
    MessageWindowScope& operator=(const MessageWindowScope&) = delete;

private:
    bool active_;
    rt::Value before_;
};

// ---- Element commands ------------------------------------------------------------

std::string FRMGOBOTTOM();
std::string FRMGOHALF();
std::string FRMPAGEBREAK();
std::string SETVIEWPORT(const rt::Value& n);
std::string SETPRNTITLE(const rt::Value& cTitle);
std::string SETEXPORTFRMFILE(const rt::Value& cFile);
std::string FRMGOPOS(const rt::Value& n);
std::string EAN13BARCODE(const rt::Value& cCode, const rt::Value& nHeight = {});

}  // namespace qrfeng
