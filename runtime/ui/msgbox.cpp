#include "runtime/ui/msgbox.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QGuiApplication>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#include <cstdio>

#include "runtime/core/registry.h"
#include "runtime/ui/app.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/part.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

namespace {

MessageBoxHook g_hook;

QWidget* ownerWidget(const rt::Value& owner) {
    Part* p = partOf(owner);
    QWidget* w = p ? static_cast<QWidget*>(p->d()->w) : nullptr;
    return w && w->isVisible() ? w->window() : nullptr;
}

// A box says the program's own texts: they are in the code page of the
// program's dialog font, the desktop's (the font every top-level window
// without one of its own takes); without it, in the owner's.
int boxCodePage(const rt::Value& owner) {
    if (Part* desk = partOf(appDesktop()); desk && !desk->fontName().empty()) return desk->codePage();
    if (Part* p = partOf(owner)) return (p->container() ? p->container() : p)->codePage();
    return defaultCodePage();
}

QMessageBox::Icon iconOf(int style) {
    switch (style & 0xF0) {
    case mb::IconStop: return QMessageBox::Critical;
    case mb::IconQuestion: return QMessageBox::Question;
    case mb::IconWarning: return QMessageBox::Warning;
    case mb::IconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

const QChar kBreak(char16_t(0x200B));  // zero width: a place a line may break

// A long run without blanks (a file name with its folders) may break after a
// folder separator, or else every so many characters: the box grows no wider
// than its limit, and the rest of such a run was cut off unseen.
QString breakableRuns(const QString& s) {
    constexpr qsizetype kLongRun = 40, kPiece = 30;
    QString out;
    out.reserve(s.size() + s.size() / 8);
    for (qsizetype i = 0; i < s.size();) {
        qsizetype end = i;
        while (end < s.size() && !s[end].isSpace()) ++end;
        if (end - i <= kLongRun) {
            out += s.mid(i, end - i);
        } else {
            qsizetype since = 0;
            for (qsizetype k = i; k < end; ++k) {
                out += s[k];
                ++since;
                if (k + 1 < end && (s[k] == '/' || s[k] == '\\' || since >= kPiece)) {
                    out += kBreak;
                    since = 0;
                }
            }
        }
        for (i = end; i < s.size() && s[i].isSpace(); ++i) out += s[i];
    }
    return out;
}

// Shift Out and Shift In: control bytes no message of the program holds.
constexpr char kNameOpen = '\x0E', kNameClose = '\x0F';

QString boxQ(std::string_view text8, int cp) {
    QString out;
    for (size_t i = 0; i < text8.size();) {
        const size_t open = text8.find(kNameOpen, i);
        const size_t close = open == std::string_view::npos ? open : text8.find(kNameClose, open + 1);
        if (close == std::string_view::npos) {
            out += toQ(text8.substr(i), cp);
            break;
        }
        out += toQ(text8.substr(i, open - i), cp);
        out += QString::fromUtf8(text8.data() + open + 1, qsizetype(close - open - 1));
        i = close + 1;
    }
    return out;
}

QString boxText(const std::string& text8, int cp) {
    QString s = boxQ(text8, cp);
    s.replace("\r\n", "\n");
    return breakableRuns(s);
}

// What the user copies from a box (selected with the mouse, then Ctrl+C, the
// text's menu or the X selection) is the text as the program gave it, without
// the places added for breaking lines. Only the program's own copies are
// touched: the box is modal, so they come from it.
void copyWithoutBreaks(QMessageBox& box) {
    QClipboard* clip = QGuiApplication::clipboard();
    auto clean = [clip](QClipboard::Mode mode) {
        if (!(mode == QClipboard::Selection ? clip->ownsSelection() : clip->ownsClipboard())) return;
        QString t = clip->text(mode);
        if (t.contains(kBreak)) clip->setText(t.remove(kBreak), mode);
    };
    QObject::connect(clip, &QClipboard::dataChanged, &box, [clean] { clean(QClipboard::Clipboard); });
    QObject::connect(clip, &QClipboard::selectionChanged, &box, [clean] { clean(QClipboard::Selection); });
}

// A box of a short text is as wide as its title needs beside the frame's
// icon and buttons: the box sizes itself by its text, and a window manager
// then showed the program's name in the title as "...".
void fitTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || box.windowTitle().isEmpty()) return;
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The frame's icon and its three buttons stand about as wide as the
    // title bar is high, each.
    const int bar = fm.height() + 6;
    const int need = std::min(fm.horizontalAdvance(box.windowTitle()) + 4 * bar + 24, 500);
    grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// A text taller than the screen allows is shown in a scrolling area of the
// box: the box grew past the bottom of the screen, and the lines below it and
// the box's buttons were out of reach.
void fitScreen(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    QScreen* screen = box.screen();
    if (!grid || !label || !screen) return;
    const QRect avail = screen->availableGeometry();
    // As wide as a box lays out a long text, at most.
    const int wrap = std::min(avail.width() / 2, 500);
    const QRect need = QFontMetrics(label->font()).boundingRect(QRect(0, 0, wrap, 1 << 20), Qt::TextWordWrap, label->text());
    const int room = avail.height() * 2 / 3;
    if (need.height() <= room) return;
    int row = 0, col = 0, rows = 1, cols = 1;
    grid->getItemPosition(grid->indexOf(label), &row, &col, &rows, &cols);
    grid->removeWidget(label);
    auto* area = new QScrollArea(&box);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(label);
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    area->setMinimumSize(std::min(need.width(), wrap) + bar + 4, room);
    grid->addWidget(area, row, col, rows, cols);
}

// Runs the box; closing it without a button gives the escape button.
int runBox(QMessageBox& box, const std::vector<std::pair<QAbstractButton*, int>>& buttons, int escapeResult) {
    closeUnansweredOffscreen(&box);
    fitTitle(box);
    fitScreen(box);
    copyWithoutBreaks(box);
    // A box has neither a minimise nor a maximise button.
    refuseFrameStates(&box, [] { return Qt::WindowMinimized | Qt::WindowMaximized; });
    // A box without an owner stands over the window the user works in: a
    // window manager gives the keyboard to a box over the active window, and
    // one that stood for the program as a whole waited for a click.
    if (QWidget* active = QApplication::activeWindow(); !box.parentWidget() && active && active != &box) {
        box.winId();
        if (QWindow* w = box.windowHandle()) w->setTransientParent(active->windowHandle());
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (auto& [b, r] : buttons)
        if (b == clicked) return r;
    return escapeResult;
}

}  // namespace

void closeUnansweredOffscreen(QWidget* modal, QObject* scope) {
    int ms = unattendedTimeoutMs();
    if (ms < 0) return;
    QPointer<QWidget> w(modal);
    QTimer::singleShot(ms, scope ? scope : modal, [w] {
        if (!w || !w->isVisible()) return;
        QString text = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w.data())) text += ": " + box->text();
        std::fprintf(stderr, "apprt-ui: closing unanswered box \"%s\"\n", text.toUtf8().constData());
        if (auto* dlg = qobject_cast<QDialog*>(w.data()); dlg && !qobject_cast<QMessageBox*>(dlg)) dlg->reject();
        else w->close();
    });
}

std::string boxFileName(std::string_view name) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || name.find_first_of(std::string_view("\x0E\x0F", 2)) != std::string_view::npos) return std::string(name);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(QByteArrayView(name.data(), qsizetype(name.size())));
    if (utf8.hasError() || decoded.isEmpty()) return std::string(name);
    return kNameOpen + std::string(name) + kNameClose;
}

std::string boxTextUtf8(std::string_view text8, int cp) { return boxQ(text8, cp).toStdString(); }

std::string boxTextUnmarked(std::string_view text8) {
    std::string out(text8);
    std::erase_if(out, [](char c) { return c == kNameOpen || c == kNameClose; });
    return out;
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
    MessageBoxHook prev = std::move(g_hook);
    g_hook = std::move(hook);
    return prev;
}

void msgBox(const std::string& text8, const std::string& title8) {
    if (g_hook) {
        MessageBoxRequest r{"MsgBox", text8, title8, mb::Ok, 0, 1, {}};
        g_hook(r);
        return;
    }
    ensureApp();
    int cp = boxCodePage(rt::Value());
    QMessageBox box(QMessageBox::NoIcon, toQ(title8, cp), boxText(text8, cp), QMessageBox::NoButton, nullptr);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setEscapeButton(ok);
    box.setDefaultButton(ok);
    runBox(box, {}, 0);
}

int confirmBox(const rt::Value& owner, const std::string& text8, const std::string& title8, int buttons, int style,
               int defaultValue) {
    int def = defaultValue >= 512 ? 3 : defaultValue >= 256 ? 2 : 1;
    if (g_hook) {
        MessageBoxRequest r{"ConfirmBox", text8, title8, buttons, style, def, {}};
        return g_hook(r);
    }
    ensureApp();
    int cp = boxCodePage(owner);
    QMessageBox box(iconOf(style), toQ(title8, cp), boxText(text8, cp), QMessageBox::NoButton, ownerWidget(owner));
    std::vector<std::pair<QMessageBox::StandardButton, int>> set;
    switch (buttons) {
    case mb::OkCancel: set = {{QMessageBox::Ok, mb::ResOk}, {QMessageBox::Cancel, mb::ResCancel}}; break;
    case mb::AbortRetryIgnore:
        set = {{QMessageBox::Abort, mb::ResAbort}, {QMessageBox::Retry, mb::ResRetry}, {QMessageBox::Ignore, mb::ResIgnore}};
        break;
    case mb::YesNoCancel:
        set = {{QMessageBox::Yes, mb::ResYes}, {QMessageBox::No, mb::ResNo}, {QMessageBox::Cancel, mb::ResCancel}};
        break;
    case mb::YesNo: set = {{QMessageBox::Yes, mb::ResYes}, {QMessageBox::No, mb::ResNo}}; break;
    case mb::RetryCancel: set = {{QMessageBox::Retry, mb::ResRetry}, {QMessageBox::Cancel, mb::ResCancel}}; break;
    default: set = {{QMessageBox::Ok, mb::ResOk}}; break;
    }
    std::vector<std::pair<QAbstractButton*, int>> made;
    QAbstractButton* cancel = nullptr;
    for (auto& [sb, res] : set) {
        QAbstractButton* b = box.addButton(sb);
        made.push_back({b, res});
        if (res == mb::ResCancel) cancel = b;
    }
    if (!cancel) {
        // Sets without Cancel still close with Cancel's result (Esc, the close button).
        cancel = box.addButton(QMessageBox::Cancel);
        cancel->hide();
    }
    box.setEscapeButton(cancel);
    if (def >= 1 && def <= int(made.size())) box.setDefaultButton(static_cast<QPushButton*>(made[size_t(def - 1)].first));
    return runBox(box, made, mb::ResCancel);
}

int alert(const std::string& text8, const std::vector<std::string>& options, const std::string& title8) {
    std::vector<std::string> opts = options.empty() ? std::vector<std::string>{"Ok"} : options;
    // A semicolon in the message starts a new line.
    std::string text;
    for (char c : text8) {
        if (c == ';') text += "\r\n";
        else text += c;
    }
    if (g_hook) {
        MessageBoxRequest r{"Alert", text, title8, 0, 0, 1, opts};
        return g_hook(r);
    }
    ensureApp();
    int cp = boxCodePage(rt::Value());
    QMessageBox box(QMessageBox::Warning, toQ(title8, cp), boxText(text, cp), QMessageBox::NoButton, nullptr);
    std::vector<std::pair<QAbstractButton*, int>> made;
    for (size_t i = 0; i < opts.size(); ++i) {
        QString cap = toQ(opts[i], cp);
        made.push_back({box.addButton(cap, QMessageBox::AcceptRole), int(i + 1)});
    }
    QAbstractButton* esc = box.addButton(QMessageBox::Cancel);
    esc->hide();
    box.setEscapeButton(esc);
    box.setDefaultButton(static_cast<QPushButton*>(made.front().first));
    return runBox(box, made, 0);
}

namespace {

std::string textOf(const rt::Value& v) {
    if (v.isStr()) return v.str();
    if (v.isNil()) return {};
    if (v.isNum()) return std::to_string(v.asInt());
    if (v.isLog()) return v.b() ? ".T." : ".F.";
    return {};
}

rt::FunctionRegistrar regMsgBox("MsgBox", [](rt::Args& a) {
    std::string t = textOf(a[0]);
    // CR LF and LF both break lines in the box.
    msgBox(t, textOf(a[1]));
    return rt::Value();
});
rt::FunctionRegistrar regConfirmBox("ConfirmBox", [](rt::Args& a) {
    // ConfirmBox(oOwner, cMessage, cTitle, nButtons, nStyle, nDefault)
    return rt::Value(confirmBox(a[0], textOf(a[1]), textOf(a[2]), int(a[3].asInt()), int(a[4].asInt()),
                                int(a[5].asInt())));
});
rt::FunctionRegistrar regAlert("Alert", [](rt::Args& a) {
    // Alert(cMessage, aOptions, cColor, nDelay, cTitle)
    std::vector<std::string> opts;
    if (rt::Array* arr = a[1].arr())
        for (auto& o : arr->items) opts.push_back(textOf(o));
    return rt::Value(alert(textOf(a[0]), opts, textOf(a[4])));
});

}  // namespace

}  // namespace rt::ui
