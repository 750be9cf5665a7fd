#pragma once
// The runtime's event and key numbers. Events are 1048576 plus a small
// number; a key code is the character's 8-bit code in the window's code page
// for character keys, else 65536 plus the virtual-key code; Shift, Alt and
// Ctrl add 131072, 262144 and 524288.

namespace rt::ui {

namespace ev {
constexpr int Base = 1048576;
constexpr int None = 0;
constexpr int Keyboard = Base + 4;      // mp1: key code
constexpr int Enter = Base + 5;         // mouse enters the part; mp1: {x, y} where it came in
constexpr int Leave = Base + 6;
constexpr int LbDown = Base + 7;        // mp1: {x, y} from the part's lower-left
constexpr int MbDown = Base + 8;
constexpr int RbDown = Base + 9;
constexpr int LbUp = Base + 10;
constexpr int MbUp = Base + 11;
constexpr int RbUp = Base + 12;
constexpr int LbClick = Base + 13;
constexpr int MbClick = Base + 14;
constexpr int RbClick = Base + 15;
constexpr int LbDblClick = Base + 16;
constexpr int MbDblClick = Base + 17;
constexpr int RbDblClick = Base + 18;
constexpr int Motion = Base + 22;       // mp1: {x, y}
constexpr int Wheel = Base + 23;        // mp1: {x, y}; mp2: {keys, rotation} (120 per notch away)
constexpr int Activate = Base + 33;     // push button activation, menu/list selection
constexpr int ItemMarked = Base + 34;
constexpr int ItemSelected = Base + 35;
constexpr int Selected = Base + 36;     // check box, radio button
constexpr int Scroll = Base + 37;       // mp1: {position, command}
constexpr int TabActivate = Base + 38;
constexpr int ItemExpanded = Base + 39;
constexpr int ItemCollapsed = Base + 40;
constexpr int SetInputFocus = Base + 41;
constexpr int KillInputFocus = Base + 42;
constexpr int SetDisplayFocus = Base + 43;   // window activated
constexpr int KillDisplayFocus = Base + 44;
constexpr int Move = Base + 48;         // mp1: old position, mp2: new position
constexpr int Resize = Base + 49;       // mp1: old size, mp2: new size
constexpr int Paint = Base + 50;        // mp1: {x1, y1, x2, y2}
constexpr int EndSpin = Base + 51;
constexpr int Close = Base + 56;
constexpr int Quit = Base + 57;
constexpr int User = Base + 4096;       // first number free for programs
}  // namespace ev

namespace key {
constexpr int Virtual = 65536;
constexpr int Shift = 131072;
constexpr int Alt = 262144;
constexpr int Ctrl = 524288;

constexpr int Backspace = 8;
constexpr int Tab = 9;
constexpr int CtrlEnter = 10;
constexpr int Enter = 13;
constexpr int Esc = 27;
constexpr int ShiftTab = Shift + Tab;
constexpr int CtrlBackspace = Ctrl + 127;  // 524415

// Virtual-key codes of the non-character keys.
constexpr int PgUp = Virtual + 0x21;
constexpr int PgDn = Virtual + 0x22;
constexpr int End = Virtual + 0x23;
constexpr int Home = Virtual + 0x24;
constexpr int Left = Virtual + 0x25;
constexpr int Up = Virtual + 0x26;
constexpr int Right = Virtual + 0x27;
constexpr int Down = Virtual + 0x28;
constexpr int Ins = Virtual + 0x2D;
constexpr int Del = Virtual + 0x2E;
constexpr int F1 = Virtual + 0x70;  // F1..F24 follow in order
constexpr int F4 = F1 + 3;
constexpr int F10 = F1 + 9;
constexpr int F12 = F1 + 11;
constexpr int AltF4 = Alt + F4;         // 327795
constexpr int CtrlPgUp = Ctrl + PgUp;   // 589857
}  // namespace key

// Modal states of window parts.
constexpr int kModeless = 1;
constexpr int kAppModal = 2;

// Frame states of dialogs.
constexpr int kFrameMinimized = 1;
constexpr int kFrameMaximized = 2;
constexpr int kFrameNormal = 3;

}  // namespace rt::ui
