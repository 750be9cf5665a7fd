#pragma once
// A selection list over a small customer table, run as the user meets it:
// each step of the user once the list is on the screen with the focus in
// it, each later one once the list has handled the step before.
#include "forms_testutil.h"
#include "library/forms/getlist.h"
#include "runtime/core/compiler.h"

namespace formtest {

class ListTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        cust = makeTable("CUST", rt::makeArray({row("CODE", "C", 4), row("NAME", "C", 20), row("CITY", "C", 10)}),
                         {{"C03", "Ozols", "Riga"},
                          {"C01", "Berzs", "Liepaja"},
                          {"C04", "Liepa", "Riga"},
                          {"C02", "Kalns", "Cesis"}},
                         rt::makeArray({"CODE", "NAME"}));
        other = makeTable("OTHER", rt::makeArray({row("X", "C", 2)}), {{"a"}});
    }

    // Runs a list; inside, each step gets the dialog and the browse: the
    // first once the list is on the screen with the focus in it, each later
    // one once the list has handled what the step before did.
    using During = std::function<void(const rt::Value&, const rt::Value&)>;
    rt::Value runList(voska::GetListArgs a, During during, std::vector<During> then = {}) {
        auto dlg = std::make_shared<rt::Value>(), brw = std::make_shared<rt::Value>();
        rt::Value userSetup = a.setup;
        a.setup = rt::makeBlock([dlg, brw, userSetup](rt::Args& args) {
            *dlg = args[0];
            *brw = args[1];
            if (userSetup.isBlock()) rt::evalBlock(userSetup, {args[0], args[1]});
            return rt::Value();
        });
        std::vector<std::function<void()>> steps;
        then.insert(then.begin(), std::move(during));
        for (auto& step : then) steps.push_back([=] { step(*dlg, *brw); });
        auto user = uitest::driveModal([dlg] { return dlg->isObject() && focusIn(*dlg); }, std::move(steps), [dlg] {
            if (dlg->isObject()) ui::closeByUser(part(*dlg));
            rt::ui::wakeAppEvent();
        });
        rt::ProcScope caller("PICKCUSTOMER");
        rt::Value result = voska::GETLISTBROWSE(a);
        user->over = true;
        EXPECT_FALSE(user->gaveUp);
        return result;
    }
    // A list of a code, a name, a city and an amount over a new table of
    // two customers, its fields as wide as given.
    voska::GetListArgs amountsList(const std::string& alias, int code, int name, int city, int debt, const rt::Value& headers) {
        makeTable(alias, rt::makeArray({row("CODE", "C", code), row("NAME", "C", name), row("CITY", "C", city), row("DEBT", "N", debt, 2)}),
                  {{"C03", "Ozols", "Riga", rt::Value::num(1234567.5, 2)}, {"C01", "Berzs", "Liepaja", rt::Value::num(12.5, 2)}},
                  rt::makeArray({"CODE"}));
        voska::GetListArgs a;
        a.alias = rt::Value(alias);
        a.title = rt::Value(alias);
        a.fields = rt::makeArray({"CODE", "NAME", "CITY", "DEBT"});
        a.headers = headers;
        a.result = rt::Value("NAME");
        return a;
    }
    voska::GetListArgs plain() {
        voska::GetListArgs a;
        a.alias = rt::Value("CUST");
        a.title = rt::Value("Customers");
        a.fields = rt::makeArray({"CODE", "NAME"});
        a.headers = rt::makeArray({"Code", "Name"});
        a.result = rt::Value("NAME");
        return a;
    }

    rt::WorkArea* cust = nullptr;
    rt::WorkArea* other = nullptr;
};

}  // namespace formtest
