#pragma once
// Helpers of the printing tests: a recording printer with a stub metric
// (every character 20 units wide, ascent 30, descent 8, so a row is
// INT(38) * 1.1 = 41.8 units high), the message table of the examples, the
// settings variables, and a small job class over a counted source.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/print/sysprint.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/printer.h"
#include "runtime/ui/ps.h"
#include "tests/library/windows/windows_testutil.h"
#include "tests/support/library_tables.h"

namespace printtest {

using voska::SysPrint;
using M = voska::SysPrint::M;

class StubMetric : public rt::ui::RecordingDevice {
public:
    StubMetric() : RecordingDevice(254) {}
    double textWidth(std::string_view t, const rt::ui::FontSpec&) override { return 20.0 * double(t.size()); }
    double ascent(const rt::ui::FontSpec&) override { return 30; }
    double descent(const rt::ui::FontSpec&) override { return 8; }
    // Lines of the log that start with a prefix.
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (auto& l : log)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    int count(const std::string& prefix) const { return int(lines(prefix).size()); }
};

// A job over `nRows` counted rows: each data row draws "Row <n>" at the
// default cell position, the page-number step advances the page and prints
// "Page <n>", the title "Title", the header "Header", the frame a box.
inline rt::ClassDesc* gridClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("TestGridPrint", {SysPrint::classDesc()});
        rt::setNativeFactory<SysPrint>(c);
        c->addMember("nRows");
        c->addMember("nRec");
        auto J = [](rt::Object& o) -> SysPrint& { return static_cast<SysPrint&>(o); };
        auto text = [J](rt::Object& o, const std::string& s) {
            J(o).ps()->stringAt(J(o).num(M::currentPos) + 6, J(o).num(M::currentRow) + 10, s);
        };
        c->addMethod("init", [J](rt::Object& o, rt::Args& a) {
            SysPrint& j = J(o);
            j.init(a[1], a[2].isLog() && a[2].b());
            if (!j.flag(M::lExecute)) return rt::Value(rt::Ref<rt::Object>(&o));
            o.set("nRows", a[0]);
            o.set("nRec", rt::Value(1));
            rt::Object* self = &o;
            j.at(M::goTopBlock) = rt::makeBlock([self](rt::Args&) {
                self->set("nRec", rt::Value(1));
                return rt::Value();
            });
            j.at(M::skipBlock) = rt::makeBlock([self](rt::Args&) {
                self->set("nRec", rt::Value(self->get("nRec").asInt() + 1));
                return rt::Value();
            });
            j.at(M::isBottomBlock) = rt::makeBlock(
                [self](rt::Args&) { return rt::Value(self->get("nRec").asInt() > self->get("nRows").asInt()); });
            j.at(M::ColCount) = rt::Value(1);
            return rt::Value(rt::Ref<rt::Object>(&o));
        });
        c->addMethod("DefPageColumn", [J](rt::Object& o, rt::Args&) {
            J(o).at(M::begCol) = rt::Value(1);
            J(o).at(M::endCol) = rt::Value(1);
            return rt::Value();
        });
        c->addMethod("printTitle", [text](rt::Object& o, rt::Args&) {
            text(o, "Title");
            return rt::Value();
        });
        c->addMethod("printHeader", [text, J](rt::Object& o, rt::Args&) {
            text(o, "Header");
            J(o).nextRow();
            return rt::Value();
        });
        c->addMethod("printData", [text](rt::Object& o, rt::Args&) {
            text(o, "Row " + std::to_string(o.get("nRec").asInt()));
            return rt::Value();
        });
        c->addMethod("PrintFrame", [J](rt::Object& o, rt::Args&) {
            SysPrint& j = J(o);
            j.ps()->box(j.num(M::StartX), j.num(M::FrameBottom), j.num(M::EndX), j.num(M::FrameTop));
            return rt::Value();
        });
        c->addMethod("PrintPageNumber", [text, J](rt::Object& o, rt::Args&) {
            SysPrint& j = J(o);
            j.at(M::PageNum) = rt::Value(j.integer(M::PageNum) + 1);
            j.setFlag(M::PrintPermission, j.checkPage(j.integer(M::PageNum)));
            j.setFlag(M::lFirstPage, false);
            if (j.flag(M::PrintPermission)) text(o, "Page " + std::to_string(j.integer(M::PageNum)));
            return rt::Value();
        });
        return c;
    }();
    return cls;
}

inline SysPrint* job(const rt::Value& v) { return static_cast<SysPrint*>(v.obj()); }

// Every test: settings variables, the examples' message table, boxes
// answered and recorded, a recording printer "Office" unless it says otherwise.
class PrintTest : public wintest::WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        rt::publicCreate("StdPrnFntSize", rt::Value(8));
        rt::memvarSet("StdPrnFntSize", rt::Value(8));
        ASSERT_TRUE(testsupport::openDeliveredMessages(dir.path()));
        rec = std::make_shared<StubMetric>();
        usePrinters({"Office"});
        eh = rt::errorBlock();
        prevBox = rt::ui::setMessageBoxHook([this](const rt::ui::MessageBoxRequest& r) {
            boxTexts.push_back(r.text);
            return 1;
        });
    }
    void TearDown() override {
        rt::ui::setPrinterSeam(std::nullopt);
        rt::ui::setMessageBoxHook(prevBox);
        // Whatever a test did, the job gave the error block back.
        EXPECT_TRUE(rt::errorBlock().sameIdentity(eh));
        WindowsTest::TearDown();
    }
    void usePrinters(std::vector<std::string> names) {
        auto dev = rec;
        rt::ui::setPrinterSeam(rt::ui::PrinterSeam{std::move(names), [dev](const std::string&) { return dev; }});
    }
    rt::Value grid(int rows, bool dialog = false) {
        return rt::newObject(gridClass(), {rt::Value(rows), rt::Value(), rt::Value(dialog)});
    }
    std::string msg(const char* key) { return voska::RSC(rt::Value(key)).str(); }

    std::shared_ptr<StubMetric> rec;
    rt::Value eh;
    rt::ui::MessageBoxHook prevBox;
};

}  // namespace printtest
