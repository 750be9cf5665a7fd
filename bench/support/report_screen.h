// Common set-up of the viewer's paint benchmarks: a window with a report
// area and its screen device, as the viewer makes them, made once.
#pragma once

#include <cstdlib>

#include "engine/window/device.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"

namespace viewerbench {

inline rt::Value pair(int a, int b) { return rt::makeArray({rt::Value(a), rt::Value(b)}); }

struct Screen {
    rt::Value window, area, device;
};

// The first call makes the screen with a report area `areaWidth` pixels wide.
inline Screen& screen(int areaWidth) {
    static Screen s = [areaWidth] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        rt::ui::initApplication();
        Screen sc;
        sc.window = rt::newObject(rt::ui::Dialog::classDesc(), {rt::ui::appDesktop(), rt::Value(), pair(0, 0),
                                                               pair(1024, 768), rt::Value(), rt::Value()});
        rt::sendMessage(sc.window, "create", nullptr, nullptr, nullptr, 0);
        rt::Value da = rt::getMember(sc.window, "drawingArea");
        sc.area = rt::newObject(rt::ui::Static::classDesc(),
                                {da, da, pair(0, 16), pair(areaWidth, 680), rt::Value(), rt::Value()});
        sc.area.obj()->set("colorBG", rt::Value(-2));
        rt::sendMessage(sc.area, "create", nullptr, nullptr, nullptr, 0);
        rt::sendMessage(sc.window, "show", nullptr, nullptr, nullptr, 0);
        sc.device = qrfeng::newQRFDevice(sc.area, sc.window, pair(16, 30), rt::makeArray(), rt::Value(1),
                                         rt::Value("8.Arial"));
        return sc;
    }();
    return s;
}

}  // namespace viewerbench
