// How expressions reach fields through the data hooks: bare names are
// fields of the current work area first, aliases select another area for
// the time of one access.
#include <gtest/gtest.h>

#include <map>

#include "runtime/core/runtime.h"

using namespace rt;

namespace {

// Two work areas: 1 "CLIENTS" (NAME, NOTES memo), 2 "ORDERS" (NAME, QTY).
class FakeAreas : public DataHooks {
public:
    // The work area every hook reads and writes. selectForAlias switches it and restoreArea puts
    // it back, which is why the test expects it at 1 after each evaluation.
    int current = 1;
    std::map<int, std::map<std::string, Value>> fields{
        {1, {{"NAME", Value("Client")}, {"NOTES", Value::memo("long text")}}},
        {2, {{"NAME", Value("Order")}, {"QTY", Value(3)}}}};
    // Looks the name up only in the current area's map. operator[] makes an empty map for an area
    // number not set up, so "(5)->NAME" finds no field there. A false answer means that area has
    // no such field.
    bool fieldGet(const Symbol& s, Value& out) override {
        auto& f = fields[current];
        auto it = f.find(s.name);
        if (it == f.end()) return false;
        out = it->second;
        return true;
    }
    bool fieldPut(const Symbol& s, const Value& v) override {
        auto& f = fields[current];
        auto it = f.find(s.name);
        if (it == f.end()) return false;
        it->second = v;
        return true;
    }
    // Gives 0 for a name that isn't a field of the current area. The test expects "U" in that
    // case, as for "orders->NOTES".
    char fieldType(const Symbol& s) override {
        Value v;
        return fieldGet(s, v) ? v.typeLetter() : 0;
    }
    // A number selects that area directly, NIL keeps the current one, and the two aliases are
    // matched without regard to case. Any other value raises an argument error. The previous area
    // is returned so the caller can pass it to restoreArea after the access.
    int selectForAlias(const Value& a) override {
        int prev = current;
        if (a.isNum()) current = int(a.n());
        else if (a.isNil()) return prev;
        else if (iequals(a.sv(), "clients")) current = 1;
        else if (iequals(a.sv(), "orders")) current = 2;
        else argError("ALIAS", {a});
        return prev;
    }
    void restoreArea(int area) override { current = area; }
};

class Fields : public ::testing::Test {
protected:
    void SetUp() override { setDataHooks(&areas); }
    void TearDown() override { setDataHooks(nullptr); }
    FakeAreas areas;
    PrivateFrame frame;
};

TEST_F(Fields, NamesAliasesAndAssignments) {
    privateCreate("NAME", Value("variable"));
    privateCreate("cAlias", Value("orders"));
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"NAME", "Client"},                 // a field hides the variable
        {"M->NAME", "variable"},
        {"FIELD->NAME", "Client"},
        {"orders->NAME", "Order"},
        {"ORDERS->(NAME + '!')", "Order!"},
        {"(cAlias)->NAME", "Order"},
        {"(cAlias)->(NAME)", "Order"},
        {"(2)->NAME", "Order"},
        {"NAME := 'Renamed', clients->NAME", "Renamed"},
        {"orders->NAME := 'X', orders->NAME + NAME", "XRenamed"},
    };
    // The cases share state and run in order. The ninth writes 'Renamed' into area 1, and the
    // tenth reads it back after writing 'X' into area 2.
    for (auto& c : cases) EXPECT_EQ(evalText(c.text).str(), c.expected) << c.text;
    EXPECT_EQ(areas.current, 1);  // every alias access came back
    EXPECT_EQ(typeOfText("NOTES"), "M");
    EXPECT_EQ(typeOfText("orders->QTY"), "N");
    EXPECT_EQ(typeOfText("orders->NOTES"), "U");
    // "nowhere" makes selectForAlias raise an argument error, and the type comes out "U".
    EXPECT_EQ(typeOfText("nowhere->NAME"), "U");
    EXPECT_EQ(areas.current, 1);  // also after a failed access
    // The error message must quote the whole aliased name, alias included.
    try {
        evalText("orders->NOSUCH");
        ADD_FAILURE();
    } catch (RuntimeError& e) {
        EXPECT_NE(e.message().find("orders->NOSUCH"), std::string::npos) << e.message();
    }
}

}  // namespace
