#pragma once
// Driving the report viewer window in tests: real keys to the report area
// (or to the cell editor while it is open), double clicks on drawn rows, the
// message texts the viewer's commands show, and reading a written file.

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/viewer/qrfdialog.h"
#include "tests/library/windows/windows_testutil.h"

namespace viewertest {

using wintest::Point;
using wintest::settle;

inline const std::vector<std::vector<rt::Value>> kMessages = {
    {"QST_SAVE", "\"Save the changes?\"", "", ""},
    {"QST_FILEXSCONT", "\"The file exists. Overwrite it?\"", "", ""},
    {"MSG_UNABLECREATE", "\"Unable to create\"", "", ""},
    {"MSG_SAVING", "\"Saving...\"", "", ""},
    {"MSG_DRECVERR", "\"Write error\"", "", ""},
    {"MSG_EXPORT", "\"Exporting...\"", "", ""},
    {"PRM_DENIED", "\"Access denied\"", "", ""},
};

inline std::string readFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The open viewer window (`viewer`) as a user works it.
struct ViewerDriver {
    rt::Value viewer;

    qrfeng::QRFDialog* q() { return dynamic_cast<qrfeng::QRFDialog*>(viewer.obj()); }
    rt::ui::Part* area() { return rt::ui::partOf(q()->get("ReportArea")); }
    void key(int code, int ms = 60) {
        rt::ui::Part* target = q()->get("GetActivate").b() ? rt::ui::partOf(q()->get("XbpGet")) : area();
        rt::ui::testing::typeKey(target, code);
        settle(ms);
    }
    void type(const std::string& s) {
        for (char c : s) key(static_cast<unsigned char>(c), 20);
    }
    double dev(const char* m) { return rt::getMember(q()->get("QRFDev"), m).n(); }
    // The middle of the band of the n-th drawn row (from 1), at x.
    Point rowPoint(int n, int x) {
        double y = dev("StartY") - (n - 1) * dev("vStep");
        return {x, int(y - std::trunc(dev("vStep") / 4) + dev("vStep") / 2)};
    }
    void doubleClick(Point p) {
        rt::ui::testing::doubleClick(area(), p);
        settle(120);
    }
};

}  // namespace viewertest
