/*
 * Shows open and save file dialogs through Qt, or passes each request to an installed hook, and
 * offers the dialog and the clipboard as the runtime classes "XbpFileDialog" and "XbpClipboard".
 * requestOf reads a dialog object's member slots into a FileDialogRequest. runFileDialog answers
 * that request and adds any missing extension. The class methods then store the answer back in
 * fileName. Text crosses between 8-bit code pages and QString through toQ and fromQ, while file
 * names are read as UTF-8 when they decode as such.
 */
#include "runtime/ui/filedialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QMimeData>
#include <QRegularExpression>

#include "runtime/core/error.h"
#include "runtime/ui/bitmap.h"
#include "runtime/ui/bitmap_p.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

namespace {
// Shared by setFileDialogHook and runFileDialog; while it is empty, runFileDialog shows a real
// dialog.
FileDialogHook g_hook;

// The one extension of a file type "Reports (*.qrf)" or of a pattern
// "*.qrf"; empty for a type of several patterns or of any extension.
QString typeExtension(const QString& type) {
    // For "Reports (*.qrf)" open is 8 and close is 14, so the pattern is "*.qrf" and the result is
    // "qrf"; "*.qrf;*.txt", "*.*" and "*.tar.gz" all give empty.
    const qsizetype open = type.lastIndexOf('('), close = type.lastIndexOf(')');
    const QString pattern = (open >= 0 && close > open ? type.mid(open + 1, close - open - 1) : type).trimmed();
    if (!pattern.startsWith("*.") || pattern.contains(' ') || pattern.contains(';')) return {};
    const QString ext = pattern.mid(2);
    if (ext.isEmpty() || ext.contains('*') || ext.contains('?') || ext.contains('.')) return {};
    return ext;
}

// A saved name whose ending is the extension of none of the dialog's file
// types ("Sales 16.12.2026", "Invoice No.5") takes the extension of the type
// picked, as a name without extension does: the ending is part of the name,
// and the file would otherwise be of no type the dialog offered.
QString withTypeExtension(const QString& file, const QString& picked, const FileDialogRequest& req, int cp) {
    // Example: picked "Reports (*.qrf)" and file "Sales 16.12.2026" give suffix "2026", which
    // matches neither the default nor any filter, so the result is "Sales 16.12.2026.qrf". A name
    // with no suffix is returned unchanged here and gets its extension later.
    const QString ext = typeExtension(picked);
    const QString suffix = QFileInfo(file).suffix();
    if (ext.isEmpty() || suffix.isEmpty()) return file;
    // Compared without case, so "REPORT.QRF" keeps its ending.
    if (suffix.compare(toQ(req.defExtension, cp), Qt::CaseInsensitive) == 0) return file;
    // Each pattern is split on ';' and blanks, so "*.txt;*.csv" accepts both "txt" and "csv".
    for (const auto& type : req.filters)
        for (const QString& one : toQ(type.second, cp).split(QRegularExpression("[; ]"), Qt::SkipEmptyParts))
            if (suffix.compare(typeExtension(one), Qt::CaseInsensitive) == 0) return file;
    return file + "." + ext;
}
}  // namespace

// Hands back the previous hook so a caller can restore it; installing an empty function brings
// back the real dialog.
FileDialogHook setFileDialogHook(FileDialogHook hook) {
    FileDialogHook prev = std::move(g_hook);
    g_hook = std::move(hook);
    return prev;
}

// The stateless decoder flags any invalid UTF-8 byte through hasError, and then the whole name is
// decoded in the code page instead; a pure-ASCII name decodes the same either way.
QString fileNameToQ(std::string_view name, int cp) {
    const QByteArray bytes(name.data(), qsizetype(name.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8.decode(bytes);
    return utf8.hasError() ? toQ(name, cp) : asUtf8;
}

std::optional<std::string> runFileDialog(const FileDialogRequest& req) {
    std::optional<std::string> answer;
    // A hook's answer still passes through the default-extension step at the end, but not through
    // withTypeExtension.
    if (g_hook) {
        answer = g_hook(req);
    } else {
        ensureApp();
        int cp = defaultCodePage();
        QFileDialog dlg(nullptr, toQ(req.title, cp));
        dlg.setAcceptMode(req.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(req.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dlg.setOption(QFileDialog::DontUseNativeDialog, true);
        // Inverted because the option suppresses the question that confirmOverwrite asks for.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !req.confirmOverwrite);
        QStringList filters;
        for (auto& [name, pattern] : req.filters) {
            QString pat = toQ(pattern, cp);
            // Qt separates the patterns of one name filter with blanks, so "*.txt;*.csv" becomes
            // "Text (*.txt *.csv)".
            pat.replace(';', ' ');
            filters << toQ(name, cp) + " (" + pat + ")";
        }
        if (!filters.isEmpty()) dlg.setNameFilters(filters);
        if (!req.defExtension.empty()) {
            dlg.setDefaultSuffix(toQ(req.defExtension, cp));
            // A name typed without extension takes the one of the file type
            // the user picked, as the system's own save dialog does; a type
            // of several patterns or of any extension keeps the default.
            QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, &req, cp](const QString& filter) {
                const QString ext = typeExtension(filter);
                dlg.setDefaultSuffix(ext.isEmpty() ? toQ(req.defExtension, cp) : ext);
            });
        }
        if (!req.defaultFile.empty()) {
            QFileInfo fi(fileNameToQ(req.defaultFile, cp));
            // Only a directory part other than "." moves the dialog; a bare "report.qrf" keeps the
            // starting directory and just fills in the name.
            if (!fi.path().isEmpty() && fi.path() != ".") dlg.setDirectory(fi.path());
            dlg.selectFile(fi.fileName());
        }
        closeUnansweredOffscreen(&dlg);
        // Cancel and an empty selection both return nullopt at once, skipping the extension step.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
        // The chosen name goes to the file system as it is: its letters in
        // the file system's own encoding, whatever the screen's code page.
        QString chosen = dlg.selectedFiles().first();
        if (req.save && !req.defExtension.empty()) chosen = withTypeExtension(chosen, dlg.selectedNameFilter(), req, cp);
        answer = QFile::encodeName(chosen).toStdString();
    }
    // A hook returning nullopt counts as a cancel.
    if (!answer) return std::nullopt;
    // A name without extension gets the default one.
    std::string name = *answer;
    if (!req.defExtension.empty()) {
        // The last slash of either kind bounds the name: "out.d/report" has its dot before the
        // slash and gets ".qrf", while "report." and ".profile" count as having an extension and
        // stay unchanged.
        size_t slash = name.find_last_of("/\\");
        size_t dot = name.find_last_of('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += "." + req.defExtension;
    }
    return name;
}

void setClipboardText(const std::string& text8, int codePage) {
    ensureApp();
    QString s = toQ(text8, codePage);
    // CR LF becomes LF for Qt; clipboardText restores CR LF, so text keeps its line ends through a
    // round trip.
    s.replace("\r\n", "\n");
    QApplication::clipboard()->setText(s);
}

std::string clipboardText(int codePage) {
    ensureApp();
    QString s = QApplication::clipboard()->text();
    // Line ends as the system's texts have them, whichever form another
    // program put on the clipboard: CR LF stays one line end.
    s.replace("\r\n", "\n");
    // The collapse above comes first, so existing CR LF is not doubled: "a\r\nb\nc" becomes
    // "a\nb\nc" and then "a\r\nb\r\nc".
    s.replace("\n", "\r\n");
    return fromQ(s, codePage);
}

bool clipboardHasText() {
    ensureApp();
    const QMimeData* m = QApplication::clipboard()->mimeData();
    // mimeData can be null, which counts as no text.
    return m && m->hasText();
}

bool clipboardTextFits(int codePage) {
    ensureApp();
    return representable(QApplication::clipboard()->text(), codePage);
}

namespace {

// NIL, numbers and other non-strings read as empty, so unset member slots give an empty title or
// extension.
std::string str(const rt::Value& v) { return v.isStr() ? v.str() : std::string(); }

FileDialogRequest requestOf(rt::Object& o, bool save, const rt::Value& defaultFile) {
    FileDialogRequest r;
    r.save = save;
    r.title = str(o.at(FileDialog::M::title));
    // A string argument passed to open or saveAs takes precedence over the fileName member.
    r.defaultFile = defaultFile.isStr() ? defaultFile.str() : str(o.at(FileDialog::M::fileName));
    r.defExtension = str(o.at(FileDialog::M::defExtension));
    while (!r.defExtension.empty() && r.defExtension.front() == '.') r.defExtension.erase(r.defExtension.begin());
    if (rt::Array* f = o.at(FileDialog::M::fileFilters).arr()) {
        for (auto& e : f->items)
            if (rt::Array* pair = e.arr(); pair && pair->size() >= 2) r.filters.push_back({str((*pair)[0]), str((*pair)[1])});
    }
    return r;
}

rt::ClassDesc* fileDialogClass() {
    // The class is defined once, on the first call, which Registrar makes when statics are
    // initialized.
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpFileDialog");
        rt::addMemberSlots<FileDialog::M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) { o.at(FileDialog::M::parent) = a[0]; return o.self(); });
        c->addMethod("create", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("configure", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) { return o.self(); });
        // a[0] is the default file and a[2] the multiple-selection flag; since the dialog runs in
        // ExistingFile mode, the array returned then always holds one name.
        c->addMethod("open", [](rt::Object& o, rt::Args& a) {
            auto r = runFileDialog(requestOf(o, false, a[0]));
            // A cancel returns NIL and leaves fileName as it was.
            if (!r) return rt::Value();
            o.at(FileDialog::M::fileName) = rt::Value(*r);
            // With multiple selection allowed the answer is an array.
            if (a[2].isLog() && a[2].b()) return rt::makeArray({rt::Value(*r)});
            return rt::Value(*r);
        });
        c->addMethod("saveAs", [](rt::Object& o, rt::Args& a) {
            auto r = runFileDialog(requestOf(o, true, a[0]));
            if (!r) return rt::Value();
            o.at(FileDialog::M::fileName) = rt::Value(*r);
            return rt::Value(*r);
        });
        return c;
    }();
    return cls;
}

// The format numbers that queryFormats reports and that setBuffer and getBuffer take; a missing
// format means text.
constexpr int kClipText = 1;
constexpr int kClipBitmap = 2;

rt::ClassDesc* clipboardClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpClipboard");
        rt::addMemberSlots<Clipboard::M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("create", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) { return o.self(); });
        // Only records the state; no other method here checks isOpen.
        c->addMethod("open", [](rt::Object& o, rt::Args&) { o.at(Clipboard::M::isOpen) = rt::Value(true); return rt::Value(true); });
        c->addMethod("close", [](rt::Object& o, rt::Args&) { o.at(Clipboard::M::isOpen) = rt::Value(false); return rt::Value(true); });
        c->addMethod("clear", [](rt::Object&, rt::Args&) {
            ensureApp();
            QApplication::clipboard()->clear();
            return rt::Value(true);
        });
        c->addMethod("queryFormats", [](rt::Object&, rt::Args&) {
            ensureApp();
            std::vector<rt::Value> f;
            const QMimeData* m = QApplication::clipboard()->mimeData();
            if (m && m->hasText()) f.push_back(rt::Value(kClipText));
            if (m && m->hasImage()) f.push_back(rt::Value(kClipBitmap));
            return rt::makeArray(std::move(f));
        });
        c->addMethod("setBuffer", [](rt::Object& o, rt::Args& a) {
            rt::Value cp = o.at(Clipboard::M::codePage);
            // Uses the object's codePage member when it is numeric, else the default code page.
            int page = cp.isNum() ? int(cp.asInt()) : defaultCodePage();
            int fmt = a[1].isNum() ? int(a[1].asInt()) : kClipText;
            if (fmt == kClipBitmap) {
                Bitmap* b = bitmapOf(a[0]);
                // Returns false when the value holds no bitmap.
                if (!b) return rt::Value(false);
                ensureApp();
                QApplication::clipboard()->setImage(b->d()->image);
                return rt::Value(true);
            }
            if (!a[0].isStr()) return rt::Value(false);
            setClipboardText(a[0].str(), page);
            return rt::Value(true);
        });
        c->addMethod("getBuffer", [](rt::Object& o, rt::Args& a) {
            rt::Value cp = o.at(Clipboard::M::codePage);
            int page = cp.isNum() ? int(cp.asInt()) : defaultCodePage();
            int fmt = a[0].isNum() ? int(a[0].asInt()) : kClipText;
            if (fmt == kClipBitmap) {
                ensureApp();
                QImage img = QApplication::clipboard()->image();
                // With no image on the clipboard the result is NIL.
                if (img.isNull()) return rt::Value();
                auto b = Bitmap::make();
                // The image is converted to ARGB32 whatever format the clipboard gave.
                b->d()->image = img.convertToFormat(QImage::Format_ARGB32);
                return rt::Value(rt::Ref<rt::Object>(b.get()));
            }
            // Returns NIL rather than an empty string when there is no text.
            if (!clipboardHasText()) return rt::Value();
            return rt::Value(clipboardText(page));
        });
        return c;
    }();
    return cls;
}

// Its constructor runs when this file's statics are initialized and defines both classes then,
// instead of on first use.
struct Registrar {
    Registrar() {
        fileDialogClass();
        clipboardClass();
    }
} g_registrar;

}  // namespace

}  // namespace rt::ui
