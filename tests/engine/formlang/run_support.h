#pragma once
// Helpers of the report-run tests: forms written to files and run, rendered
// rows described as short texts, the example tables, and a stand-in for the
// window framework's progress window.

#include <atomic>
#include <string>
#include <vector>

#include "engine/formlang/report.h"
#include "engine/output/outputmodel.h"
#include "library/base/rsc.h"
#include "library/windows/msgdialog.h"
#include "support.h"

namespace runtest {

using formtest::crlf;
using formtest::TempDir;

// One cell as "text|width|font|frame|align" plus markers for what is not
// the usual: " box", " cmd=XX", " np" (not printable), " pos=x,y".
inline std::string describe(const rt::Value& cell) {
    qrfeng::HFElement* e = qrfeng::HFElement::of(cell);
    if (!e) return cell.isStr() ? "<text " + cell.str() + ">" : "<not a cell>";
    auto s = [](const rt::Value& v) {
        if (v.isStr()) return v.str();
        if (v.isNum()) return rt::numDefault(v).substr(rt::numDefault(v).find_first_not_of(' '));
        if (v.isNil()) return std::string("NIL");
        return std::string("<") + v.typeLetter() + ">";
    };
    std::string r = s(e->get(qrfeng::HFElement::Data)) + "|" + s(e->get(qrfeng::HFElement::Part)) + "|" +
                    s(e->get(qrfeng::HFElement::Font)) + "|" + s(e->get(qrfeng::HFElement::Line)) + "|" +
                    s(e->get(qrfeng::HFElement::Align));
    if (e->get(qrfeng::HFElement::Box).b()) r += " box";
    const rt::Value cmd = e->get(qrfeng::HFElement::Cmd);
    if (cmd.isStr()) r += " cmd=" + cmd.str().substr(1);
    if (!e->get(qrfeng::HFElement::lPrintable).b()) r += " np";
    if (auto* p = e->get(qrfeng::HFElement::position).arr())
        r += " pos=" + s((*p)[0]) + "," + s((*p)[1]);
    return r;
}

// A row as its cells' descriptions joined by " ; ".
inline std::string describeRow(const rt::Value& row) {
    std::string r;
    if (auto* a = row.arr())
        for (std::size_t i = 0; i < a->size(); ++i) r += (i ? " ; " : "") + describe((*a)[i]);
    return r;
}

// The texts of a row's cells joined by " ; ".
inline std::string rowText(const rt::Value& row) {
    std::string r;
    if (auto* a = row.arr())
        for (std::size_t i = 0; i < a->size(); ++i) {
            auto* e = qrfeng::HFElement::of((*a)[i]);
            const rt::Value d = e ? e->get(qrfeng::HFElement::Data) : (*a)[i];
            r += (i ? " ; " : "") + (d.isStr() ? d.str() : std::string("<") + d.typeLetter() + ">");
        }
    return r;
}

// Every row of a rendered report (elements 3 and 4) as texts.
inline std::vector<std::string> allTexts(const rt::Value& qrf) {
    std::vector<std::string> r;
    for (std::size_t part : {2u, 3u})
        for (const auto& row : (*qrf.arr())[part].arr()->items) r.push_back(rowText(row));
    return r;
}

// STR's default text: ten places for the whole part, then the decimals.
inline std::string str(const std::string& digits, int decimals) {
    const std::size_t w = 10 + (decimals > 0 ? decimals + 1 : 0);
    return std::string(w > digits.size() ? w - digits.size() : 0, ' ') + digits;
}

// The progress window stand-in: records what the run does with it; Cancel
// is pressed from a thread, as the real window's button does.
struct MessageLog {
    std::vector<std::string> calls;
    std::atomic<bool> terminated{false};
    int open = 0;
};

inline MessageLog*& currentLog() {
    static MessageLog* log = nullptr;
    return log;
}

inline rt::ClassDesc* testWindowClass() {
    static rt::ClassDesc* c = [] {
        rt::ClassDesc* cls = rt::defineClass("RunTestMsgDialog");
        cls->addMember("cText");
        cls->addAccessor("terminated", [](rt::Object&) {
            return rt::Value(currentLog() && currentLog()->terminated.load());
        });
        cls->addMethod("destroy", [](rt::Object& self, rt::Args&) -> rt::Value {
            if (currentLog()) {
                currentLog()->calls.push_back("destroy " + self.get("cText").str());
                --currentLog()->open;
            }
            return {};
        });
        return cls;
    }();
    return c;
}

// Puts a progress-window stand-in and a message lookup that answers the key
// itself in place for the scope's lifetime.
class ProgressStandIn {
public:
    explicit ProgressStandIn(voska::MessageWindowFactory factory)
        : prevWindow_(voska::setMessageWindowFactory(std::move(factory))),
          prevLookup_(voska::setMessageLookup([](const rt::Value& key, const rt::Value&) { return key; })) {}
    ~ProgressStandIn() {
        voska::setMessageWindowFactory(std::move(prevWindow_));
        voska::setMessageLookup(std::move(prevLookup_));
    }
    ProgressStandIn(const ProgressStandIn&) = delete;
    ProgressStandIn& operator=(const ProgressStandIn&) = delete;

private:
    voska::MessageWindowFactory prevWindow_;
    voska::MessageLookup prevLookup_;
};

// Progress windows that log what the run does with them.
class ProgressWindows {
public:
    ProgressWindows()
        : standIn_([this](const rt::Value& text, const rt::Value&, const rt::Value& cancel, const rt::Value&) {
              rt::Value w = rt::newObject(testWindowClass());
              rt::setMember(w, "cText", text);
              log.calls.push_back("open " + text.str() + (cancel.isLog() && cancel.b() ? " cancel" : ""));
              ++log.open;
              return w;
          }) {
        currentLog() = &log;
    }
    ~ProgressWindows() { currentLog() = nullptr; }
    MessageLog log;

private:
    ProgressStandIn standIn_;
};

// Creates the example tables in folder (CLIENTS, INVOICES, LINES, TOTALS).
void makeExampleTables(const std::string& folder);
// Opens one table of folder under its alias (shared, in a new area).
void useTable(const std::string& folder, const std::string& name);
void closeTables();

}  // namespace runtest
