// The viewer window's commands: save (as a saved report, TXT or CSV), the
// closing question, export through a second form, and the helpers of
// double printing.

#include <optional>
#include <string>
#include <vector>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/window/commands.h"
#include "engine/window/device.h"
#include "engine/output/outputmodel.h"
#include "engine/window/qrfdialog.h"
#include "engine/window/renderedreport.h"
#include "engine/window/reportprint.h"
#include "engine/window/save.h"
#include "library/windows/busy.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/windows/msgdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/path.h"
#include "runtime/core/registry.h"
#include "runtime/core/runtime.h"
#include "runtime/core/text.h"
#include "runtime/ui/app.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/filedialog.h"

namespace qrfeng {

namespace {


// A message key's text in the screen language ("" when the key is missing).
std::string msg(const char* key) { return voska::RSC(rt::Value(key)).str(); }

// The kind of file a name asks for, by its last three letters; "" for none.
std::string kindOf(std::string_view name) {
    if (name.size() < 3) return {};
    std::string k = rt::upperAscii(name.substr(name.size() - 3));
    return k == "QRF" || k == "TXT" || k == "CSV" ? k : std::string();
}

// A function the host program supplies, called by name; NIL when it has none.
rt::Value hostCall(const char* name, std::vector<rt::Value> args = {}) {
    if (!rt::functionExists(name)) return {};
    return rt::callFunction(name, args);
}

rt::Value cellRow(const rt::Value& cell) { return rt::makeArray({cell}); }

// A command that prints, writes or exports the report takes the cell being
// edited first, as a double click on another cell does: the paper and the
// file hold the text the user sees in the cell. False when the edit could
// not be taken (the linked field refused it, a day that does not exist): it
// stays open to be mended and the command waits.
bool takeOpenEdit(QRFDialog& q) {
    if (!q.at(QRFDialog::M::GetActivate).b()) return true;
    q.closeXbpGet(true);
    return !q.wasDestroyed() && !q.at(QRFDialog::M::GetActivate).b();
}

}  // namespace

// ---- Double printing -------------------------------------------------------------

void ADDDOUBLEDELIM(const rt::Value& rows) {
    rt::Array* list = rows.arr();
    if (!list) rt::argError("ADDDOUBLEDELIM", {rows});
    std::string dots;
    dots.reserve(190 * 3);
    for (int i = 0; i < 190; ++i) dots += ".  ";
    const rt::Value small("7.Arial");
    list->push(cellRow(FRMBLOCK(FRMBLOCKPARM(rt::Value(FRMGOHALF())), {})));
    list->push(cellRow(FRMBLOCK(FRMBLOCKPARM(rt::Value(dots), rt::Value(100), small), {})));
    list->push(cellRow(FRMBLOCK(FRMBLOCKPARM(rt::Value(" "), rt::Value(100), small), {})));
}

rt::Value DUPLICATETABLE(const rt::Value& rows) {
    rt::Array* list = rows.arr();
    if (!list) rt::argError("DUPLICATETABLE", {rows});
    const std::vector<rt::Value>& in = list->items;
    auto separator = [&](std::size_t i) {
        rt::Array* row = in[i].arr();
        HFElement* first = row && !row->items.empty() ? HFElement::of(row->items[0]) : nullptr;
        if (!first) return false;
        const rt::Value cmd = first->get(HFElement::Cmd);
        return cmd.isStr() && cmd.sv() == "\x1b" "FS";
    };
    rt::Value result = rt::makeArray();
    std::vector<rt::Value>& out = result.arr()->items;
    std::size_t start = 0;
    for (std::size_t p = 0; p < in.size(); ++p) {
        if (!separator(p)) continue;
        out.insert(out.end(), in.begin() + std::ptrdiff_t(start), in.begin() + std::ptrdiff_t(p));
        ADDDOUBLEDELIM(result);
        out.insert(out.end(), in.begin() + std::ptrdiff_t(start), in.begin() + std::ptrdiff_t(p + 1));
        start = p + 1;
    }
    out.insert(out.end(), in.begin() + std::ptrdiff_t(start), in.end());
    ADDDOUBLEDELIM(result);
    out.insert(out.end(), in.begin() + std::ptrdiff_t(start), in.end());
    list->items.clear();
    return result;
}

// ---- Printing ------------------------------------------------------------------

// The print job's name: the window's title, the report file's name where
// the window has none.
std::string QRFDialog::jobTitle() const {
    std::string t(rt::trimBoth(title()));
    if (!t.empty()) return t;
    const rt::Value& file = at(M::SourceFileName);
    t = file.isStr() ? std::string(rt::trimBoth(file.sv())) : std::string();
    const std::size_t slash = t.find_last_of("/\\");
    return slash == std::string::npos ? t : t.substr(slash + 1);
}

void QRFDialog::print() {
    rt::Ref<rt::Object> hold(this);
    if (!takeOpenEdit(*this)) return;
    // A copy: new row lists holding the same cells.
    rt::Value rows = rt::makeArray();
    if (rt::Array* shown = at(M::QRFTable).arr())
        for (const auto& r : shown->items)
            rows.arr()->push(rt::makeArray(r.arr() ? r.arr()->items : std::vector<rt::Value>{}));
    const RenderedReport report = RenderedReport::of(at(M::QRFData));
    const rt::Value& settings = report.settings;
    if (settings.isObject() && setting(settings, Setting::DoublePrn).b()) rows = DUPLICATETABLE(rows);
    const rt::Object* device = QRFDevice::of(at(M::QRFDev));
    const bool printed = PRINTQRFREPORT(
        rt::Value(""), rt::makeArray(), rows, rt::makeArray(), report.fontName, report.fontSize,
        device ? device->at(QRFDevice::M::lTableAlign) : rt::Value(), rt::Value(viewerEntry),
        settings.isObject() ? setting(settings, Setting::PrintEmptyDigit) : rt::Value(),
        at(M::HFEHeader), at(M::TablePos), settings.isObject() ? setting(settings, Setting::PrnTitle) : rt::Value(),
        settings, jobTitle());
    const rt::Value ref = at(M::refObj);
    // The calling object's own flag (a host's or a form's member), set only where it has one.
    if (ref.isObject() && ref.obj()->hasMember("lPrinted")) ref.obj()->set("lPrinted", rt::Value(printed));
    rows.arr()->items.clear();
    refocus();
}

// ---- File name -------------------------------------------------------------------

rt::Value GETSAVEREPORTFILENAME(const rt::Value& name, const rt::Value& extraFilters) {
    rt::ui::FileDialogRequest req;
    req.save = true;
    req.title = "Save report";
    // The viewer's save asks about a file that exists itself, once.
    req.confirmOverwrite = false;
    // A name typed without an extension is saved as a report file.
    req.defExtension = "qrf";
    req.filters = {{"QRF file", "*.qrf"}, {"CSV file (EXCEL format)", "*.csv"}, {"TXT file (TAB delimited)", "*.txt"}};
    if (rt::Array* extra = extraFilters.arr())
        for (const auto& f : extra->items)
            if (rt::Array* pair = f.arr(); pair && pair->size() >= 2)
                req.filters.emplace_back((*pair)[0].str(), (*pair)[1].str());
    // The proposal is the name as a report file: its own extension (a
    // form's .FRM) gives way to .qrf; colons and other full stops of the
    // name, which would make it a drive or another kind, become blanks. The
    // folders of a name (the viewer's title is the path it was given) stay
    // as they are: "2026.11" or ".reports" made blank named no folder, and
    // the dialog went to another one.
    std::string start = name.str();
    const std::size_t slash = start.find_last_of("\\/");
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = start.find_last_of('.');
    if (dot != std::string::npos && dot >= nameAt) start.erase(dot);
    for (std::size_t i = nameAt; i < start.size(); ++i)
        if (start[i] == ':' || start[i] == '.') start[i] = ' ';
    if (!rt::trimRight(start).empty()) start += ".qrf";
    const std::string folder = hostCall("BriefCasePath").str();
    if (!folder.empty() && folder.rfind(".\\", 0) != 0) start = folder + start;
    req.defaultFile = start;
    std::optional<std::string> chosen = rt::ui::runFileDialog(req);
    return chosen ? rt::Value(*chosen) : rt::Value();
}

// ---- Saving ----------------------------------------------------------------------

bool QRFDialog::saveAllowed() const { return voska::mayUserSaveReports(); }

bool QRFDialog::sourceIsSavedReport() {
    const std::string src = at(M::SourceFileName).str();
    return kindOf(src) == "QRF" && rt::fileExists(src);
}

void QRFDialog::save(bool overwrite) {
    rt::Ref<rt::Object> hold(this);
    saveFailed_ = false;
    if (!saveAllowed()) return;
    if (!takeOpenEdit(*this)) {
        saveFailed_ = true;
        return;
    }
    std::string proposal = title();
    hostCall("CheckBriefcasePath");
    if (!rt::fileExists(proposal))
        for (char& c : proposal)
            if (c == '\\' || c == '/') c = '-';
    if (overwrite && sourceIsSavedReport()) {
        // Confirmed by the closing question: back into the saved report it was read from.
        saveQRFReport(at(M::SourceFileName).str());
    } else {
        for (;;) {
            rt::Value chosen = GETSAVEREPORTFILENAME(rt::Value(proposal), {});
            if (!chosen.isStr() || rt::trimRight(chosen.sv()).empty()) break;
            // A name of no known kind is refused before anything is asked.
            // A file that is there is replaced only when the user says so,
            // also after Yes to the closing question: that Yes was to
            // saving the report, not to replacing a file picked in the dialog.
            if (!kindOf(chosen.sv()).empty() && rt::fileExists(chosen.sv()) &&
                !voska::YESNO(rt::Value(msg("QST_FILEXSCONT")), self()).b())
                continue;
            saveQRFReport(chosen.str());
            break;
        }
    }
    refocus();
}

bool QRFDialog::saveQRFReport(const std::string& file) {
    rt::Ref<rt::Object> hold(this);
    const std::string kind = kindOf(file);
    auto refuse = [&] {
        voska::MSGWARN(rt::makeArray(
            {rt::Value(msg("MSG_UNABLECREATE") + "  " + rt::ui::boxFileName(file))}));
        saveFailed_ = true;
        return false;
    };
    // Nothing is touched for a name that asks for no writer.
    if (kind.empty()) return refuse();
    if (rt::fileExists(file)) {
        // A file we may not write stays as it is.
        const int h = rt::fileOpen(file, rt::FO_WRITE);
        if (h < 0) return refuse();
        rt::fileClose(h);
    }
    // The report is put together in a file of its own first. A folder we may
    // not add to may still hold a file we may write (one another account
    // shares): it is put together in our own folder then.
    std::string temp;
    int h = rt::fileCreateBeside(file, temp);
    if (h < 0 && rt::fileExists(file)) h = rt::fileCreateBeside(rt::windowsFolder() + "/QRFSAVE", temp);
    if (h < 0) return refuse();
    const rt::Value handle(h);
    rt::Value progress = voska::PUTMESSAGE(rt::Value(msg("MSG_SAVING")));
    const rt::Value settings = RenderedReport::of(at(M::QRFData)).settings;
    bool written = rt::sequence([&] {
        if (kind == "QRF")
            SAVEREPORTASQRFFILE(handle, at(M::QRFTable), settings, at(M::SourceFileName));
        else if (kind == "TXT")
            SAVEREPORTASTXTFILE(handle, at(M::QRFTable));
        else
            SAVEREPORTASTXTFILE(handle, at(M::QRFTable), rt::Value(";"), rt::Value(true),
                                hostCall("SysNlsDecimal"));
    });
    written = rt::fileClose(h) && written;
    // The old file is replaced only by a whole new one, as every file written
    // whole is: a link keeps leading to the file it names, a file of several
    // names stays one file, one of another account keeps its owner.
    written = written && rt::copyFile(temp, file);
    rt::fileErase(temp);
    // The saving is over before it is said how it went: its wait window
    // standing behind the box read as a save still running. By name:
    // PUTMESSAGE's wait window may be a host's own class.
    voska::win::send(progress, "destroy");
    if (written) {
        at(M::lChanged) = rt::Value(false);
    } else {
        voska::MSGWARN(rt::makeArray({rt::Value(msg("MSG_DRECVERR"))}));
        saveFailed_ = true;
    }
    return written;
}

bool QRFDialog::exitPrevalid() {
    if (!at(M::lChanged).b()) return true;
    // Without the right to save there is nothing to offer.
    if (!saveAllowed()) return true;
    const long long answer = voska::YESNOCONT(rt::Value(msg("QST_SAVE")), self()).asInt();
    if (answer == 1) {
        save(true);
        // A save that failed, or whose file name was not given (the file
        // dialog cancelled), keeps the window and the user's edits.
        return !saveFailed_ && !at(M::lChanged).b();
    }
    return answer == 2;
}

// ---- Export ------------------------------------------------------------------------

void QRFDialog::prepareExportSections() {
    rt::Array* sections = at(M::SectionList).arr();
    if (!sections || sections->items.empty()) return;
    // Section rows are numbered as the run recorded them: the rendered
    // report's rows, before the inserted table and from it on.
    const RenderedReport report = RenderedReport::of(at(M::QRFData));
    rt::Array* before = report.rowsBefore.arr();
    rt::Array* after = report.rowsAfter.arr();
    const long long nBefore = before ? (long long)before->size() : 0;
    const long long total = nBefore + (after ? (long long)after->size() : 0);
    auto rowAt = [&](long long r) -> rt::Array* {
        if (r <= nBefore) return (*before)[std::size_t(r - 1)].arr();
        return (*after)[std::size_t(r - nBefore - 1)].arr();
    };
    std::vector<rt::Value> list;
    for (const auto& s : sections->items) {
        rt::Value item = rt::newObject(QRFSectionDataClass());
        // The report's own sections by slot; another object a host put in the list by name.
        const rt::Object* own = QRFSection::of(s);
        item.obj()->at(QRFSectionData::M::Name) = own ? own->at(QRFSection::M::Name) : rt::getMember(s, "Name");
        const rt::Value top = own ? own->at(QRFSection::M::Top) : rt::getMember(s, "Top");
        const rt::Value bottom = own ? own->at(QRFSection::M::Bottom) : rt::getMember(s, "Bottom");
        const long long from = std::max(1LL, top.isNum() ? top.asInt() : 1);
        // A section that was never ended runs to the last row.
        const long long to = std::min(total, bottom.isNum() ? bottom.asInt() : total);
        std::vector<rt::Value> rows;
        for (long long r = from; r <= to; ++r) {
            std::vector<rt::Value> texts;
            if (rt::Array* row = rowAt(r))
                for (const auto& c : row->items) {
                    HFElement* cell = HFElement::of(c);
                    texts.push_back(cell ? cell->get(HFElement::Data) : c);
                }
            rows.push_back(rt::makeArray(std::move(texts)));
        }
        item.obj()->at(QRFSectionData::M::Data) = rt::makeArray(std::move(rows));
        list.push_back(item);
    }
    rt::Value sent = rt::makeArray(std::move(list));
    SYSSENDINGSECTIONS(&sent);
}

void QRFDialog::exportReport() {
    rt::Ref<rt::Object> hold(this);
    const std::string form = at(M::ExportFormFile).str();
    if (rt::trimRight(form).empty()) return;
    if (!takeOpenEdit(*this)) return;
    // The host may keep its forms elsewhere; a form that is not there is
    // said so, not passed over in silence.
    std::string file = form;
    if (!rt::sequence([&] {
            const rt::Value path = hostCall("FormFilePath", {rt::Value(form)});
            if (path.isStr()) file = path.str();
        }))
        return;
    if (!rt::fileExists(file)) {
        voska::MSGWARN(rt::makeArray({rt::Value(msg("MSG_NOEXPFORM")), rt::Value(file)}));
        refocus();
        return;
    }
    const rt::Value icon = rt::memvarExists("ICO_PROGRAM") ? rt::memvarGet("ICO_PROGRAM") : rt::Value();
    rt::Value progress = voska::PUTMESSAGE(rt::Value(msg("MSG_EXPORT")), icon);
    voska::MSGOBJECT(progress);
    rt::sequence([&] {
        rt::Value parms = at(M::sendParm);
        SYSSENDINGPARM(&parms);
        prepareExportSections();
        REPORT(file, at(M::refObj), false, false, nullptr);
        rt::Value left = SYSSENDINGPARM();
        at(M::sendParm) = rt::copyArrayDeep(left);
    });
    SENDPARAMETERS({});
    rt::Value none = rt::makeArray();
    SYSSENDINGSECTIONS(&none);
    voska::MSGOBJECT(rt::Value());
    // By name: PUTMESSAGE's wait window may be a host's own class.
    voska::win::send(progress, "destroy");
    refocus();
}

namespace {
const bool registered = [] {
    rt::registerFunction("ADDDOUBLEDELIM", [](rt::Args& a) {
        ADDDOUBLEDELIM(a[0]);
        return rt::Value();
    });
    rt::registerFunction("DUPLICATETABLE", [](rt::Args& a) { return DUPLICATETABLE(a[0]); });
    rt::registerFunction("GETSAVEREPORTFILENAME", [](rt::Args& a) { return GETSAVEREPORTFILENAME(a[0], a[1]); });
    return true;
}();
}  // namespace

}  // namespace qrfeng
