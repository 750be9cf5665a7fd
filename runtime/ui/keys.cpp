#include <QKeyEvent>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/ui/codepage.h"
#include "runtime/ui/events.h"
#include "runtime/ui/keys_p.h"
#include "runtime/ui/part.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

namespace {

// Virtual-key codes of the keys that type no character.
int virtualKeyOf(int qtKey) {
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Menu: return 0x5D;
    case Qt::Key_Clear: return 0x0C;
    default: return 0;
    }
}

int qtKeyOfVirtual(int vk) {
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    switch (vk) {
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    case 0x13: return Qt::Key_Pause;
    case 0x2C: return Qt::Key_Print;
    case 0x5D: return Qt::Key_Menu;
    default: return 0;
    }
}

// The Latin letter or digit that a key of the typing block carries on the
// standard keyboard, by the key's place (the window system's key number),
// 0 for other keys. A layout of other letters (Cyrillic) gives Ctrl and Alt
// with its letter keys the letter of the key's place, as the program's keys
// (Ctrl+S, Alt+P) are meant and as the other window systems give them.
int latinAtPlace(quint32 scanCode) {
    // Key numbers of the rows: 1..0, Q..P, A..L, Z..M.
    static const struct {
        quint32 first;
        const char* keys;
    } rows[] = {{10, "1234567890"}, {24, "QWERTYUIOP"}, {38, "ASDFGHJKL"}, {52, "ZXCVBNM"}};
    for (const auto& r : rows) {
        const std::size_t n = std::strlen(r.keys);
        if (scanCode >= r.first && scanCode < r.first + n) return r.keys[scanCode - r.first];
    }
    return 0;
}

int modifierBits(Qt::KeyboardModifiers m) {
    int bits = 0;
    if (m & Qt::ShiftModifier) bits += key::Shift;
    if (m & Qt::AltModifier) bits += key::Alt;
    if (m & Qt::ControlModifier) bits += key::Ctrl;
    return bits;
}

std::vector<TypedCodePageChooser>& typedCodePageChoosers() {
    static std::vector<TypedCodePageChooser> choosers;
    return choosers;
}

}  // namespace

void addTypedCodePageChooser(TypedCodePageChooser chooser) {
    if (chooser) typedCodePageChoosers().push_back(std::move(chooser));
}

int keyCodeForPart(Part& p, const QKeyEvent* e) {
    const int own = p.codePage();
    int code = keyCodeFor(e, own);
    if (code != kUntypable) return code;
    const std::string typed = e->text().left(1).toStdString();
    int cp = 0;
    for (const TypedCodePageChooser& choose : typedCodePageChoosers())
        if ((cp = choose(p, typed)) > 0) break;
    if (cp <= 0 || cp == own) return kUntypable;
    code = keyCodeFor(e, cp);
    return code > 0 ? code : kUntypable;
}

int keyCodeFor(const QKeyEvent* e, int codePage) {
    int k = e->key();
    const Qt::KeyboardModifiers m = e->modifiers();
    const bool ctrl = m & Qt::ControlModifier, alt = m & Qt::AltModifier, shift = m & Qt::ShiftModifier;
    switch (k) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_AltGr:
    case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_ScrollLock:
        return 0;
    default: break;
    }
    // Keys that are control characters keep their code; modifiers add to it.
    int ch = 0;
    switch (k) {
    case Qt::Key_Escape: ch = key::Esc; break;
    case Qt::Key_Return: case Qt::Key_Enter: ch = key::Enter; break;
    case Qt::Key_Tab: ch = key::Tab; break;
    case Qt::Key_Backtab: return key::ShiftTab + (alt ? key::Alt : 0) + (ctrl ? key::Ctrl : 0);
    case Qt::Key_Backspace: ch = key::Backspace; break;
    default: break;
    }
    if (ch) {
        if (ch == key::Enter && ctrl && !alt && !shift) return key::CtrlEnter;
        if (ch == key::Backspace && ctrl && !alt && !shift) return key::CtrlBackspace;
        return ch + modifierBits(m);
    }
    if (int vk = virtualKeyOf(k)) return key::Virtual + vk + modifierBits(m);
    // Letters and digits with Ctrl or Alt: Ctrl+letter is its control
    // character; otherwise the virtual-key code (the upper-case letter).
    bool letter = k >= Qt::Key_A && k <= Qt::Key_Z;
    bool digit = k >= Qt::Key_0 && k <= Qt::Key_9;
    if ((ctrl || alt) && !letter && !digit && k > 0x7f && k < Qt::Key_Escape) {
        // A letter of another alphabet: the Latin one of the key's place.
        if (const int place = latinAtPlace(e->nativeScanCode())) {
            letter = place >= 'A';
            digit = !letter;
            k = letter ? Qt::Key_A + (place - 'A') : Qt::Key_0 + (place - '0');
        }
    }
    if (ctrl && !alt && letter) return 1 + (k - Qt::Key_A);
    if ((ctrl || alt) && (letter || digit)) {
        int vk = letter ? 'A' + (k - Qt::Key_A) : '0' + (k - Qt::Key_0);
        return key::Virtual + vk + modifierBits(m);
    }
    // A typed character: its byte in the window's code page.
    QString text = e->text();
    if (text.isEmpty() || text.at(0).unicode() < 32) {
        if (ctrl || alt) {
            int vk = (k >= 0x20 && k < 0x7f) ? k : 0;
            return vk ? key::Virtual + vk + modifierBits(m) : 0;
        }
        return 0;
    }
    std::string b = fromQ(text.left(1), codePage);
    if (b.size() != 1) return 0;
    // Not a '?' in its place: the text would hold a letter never typed.
    if (b[0] == '?' && text.at(0) != QChar('?')) return kUntypable;
    return (unsigned char)b[0];
}

std::unique_ptr<QKeyEvent> keyEventFor(int code, int codePage, QEvent::Type type) {
    Qt::KeyboardModifiers mods;
    int base = code & 0xFFFF;
    bool isVirtual = code & key::Virtual;
    if (code & key::Shift) mods |= Qt::ShiftModifier;
    if (code & key::Alt) mods |= Qt::AltModifier;
    if (code & key::Ctrl) mods |= Qt::ControlModifier;
    int qk = 0;
    QString text;
    if (isVirtual) {
        qk = qtKeyOfVirtual(base);
    } else if (code == key::CtrlBackspace) {
        qk = Qt::Key_Backspace;
    } else if (code == key::CtrlEnter) {
        qk = Qt::Key_Return;
        mods |= Qt::ControlModifier;
    } else {
        switch (base) {
        case key::Esc: qk = Qt::Key_Escape; text = QString(QChar(27)); break;
        case key::Enter: qk = Qt::Key_Return; text = QString(QChar('\r')); break;
        case key::Tab: qk = (mods & Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab; text = QString(QChar('\t')); break;
        case key::Backspace: qk = Qt::Key_Backspace; text = QString(QChar(8)); break;
        default:
            if (base >= 1 && base <= 26) {
                qk = Qt::Key_A + base - 1;
                mods |= Qt::ControlModifier;
                text = QString(QChar(base));
            } else {
                text = toQ(std::string(1, char(base)), codePage);
                QChar c = text.isEmpty() ? QChar() : text.at(0);
                if (c.isLetter() && c.toUpper().unicode() < 128) qk = c.toUpper().unicode();
                else if (c.unicode() < 128 && c.unicode() >= 32) qk = c.unicode();
                else qk = Qt::Key_unknown;
            }
        }
    }
    return std::make_unique<QKeyEvent>(type, qk, mods, text);
}

}  // namespace rt::ui
