// The example tables, written with the project's own table engine: a few
// clients, their invoices with lines, and a month's weekly totals. The same
// helper wrote the copies under examples/ (QRF_WRITE_EXAMPLES=1 runs it there).

#include <cstdlib>
#include <filesystem>

#include "run_support.h"
#include "runtime/core/registry.h"

namespace runtest {

namespace {

// Builds an array from a braced list. It is used both for a field descriptor (name, type, length,
// decimals) and for the structure made of them.
rt::Value row(std::initializer_list<rt::Value> l) { return rt::makeArray(l); }

// Creates folder/NAME.DBF from the structure and opens it in a new area, under the table name as
// alias, not shared. It then appends one record per row. Finally it commits and closes, so the
// file is complete on disk before anything opens it.
void create(const std::string& folder, const std::string& name, rt::Value structure,
            const std::vector<std::vector<rt::Value>>& records) {
    const std::string file = folder + "/" + name + ".DBF";
    rt::callFunction("DbCreate", {rt::Value(file), structure});
    rt::callFunction("DbUseArea", {rt::Value(true), rt::Value(), rt::Value(file), rt::Value(name), rt::Value(false)});
    for (const auto& rec : records) {
        rt::callFunction("DbAppend");
        // FieldPut counts fields from 1, so value i goes into field i + 1. Each row must list its
        // values in structure order.
        for (std::size_t i = 0; i < rec.size(); ++i) rt::callFunction("FieldPut", {rt::Value(int(i + 1)), rec[i]});
    }
    rt::callFunction("DbCommit");
    rt::callFunction("DbCloseArea");
}

// Two decimals, matching the N 10,2 money fields.
rt::Value money(double d) { return rt::Value::num(d, 2); }
// STOD reads a YYYYMMDD text as a date.
rt::Value date(const char* s) { return rt::callFunction("STOD", {rt::Value(s)}); }

}  // namespace

// INVOICES.CLIENT refers to CLIENTS.ID, and LINES.INVNO to INVOICES.NO. Each invoice amount equals
// the sum of its lines. INV-001 is 10 × 5 + 2 × 50 = 150, INV-002 is 15 × 3.7 + 20 × 1 = 75.5, and
// INV-003 is 2 × 20 = 40.
void makeExampleTables(const std::string& folder) {
    create(folder, "CLIENTS",
           row({row({"ID", "N", 4, 0}), row({"NAME", "C", 20, 0}), row({"CITY", "C", 12, 0}),
                row({"DEBT", "N", 10, 2})}),
           {{1, "Apex Ltd", "Riga", money(120.5)},
            {2, "Birch & Co", "Jelgava", money(0)},
            {3, "Cobalt SIA", "Riga", money(-45)},
            {4, "Delta AS", "Tallinn", money(980.25)}});
    create(folder, "INVOICES",
           row({row({"NO", "C", 7, 0}), row({"CLIENT", "N", 4, 0}), row({"DATE", "D", 8, 0}),
                row({"AMOUNT", "N", 10, 2})}),
           {{"INV-001", 1, date("20261103"), money(150)},
            {"INV-002", 3, date("20261110"), money(75.5)},
            {"INV-003", 1, date("20261121"), money(40)}});
    create(folder, "LINES",
           row({row({"INVNO", "C", 7, 0}), row({"ITEM", "C", 20, 0}), row({"QTY", "N", 6, 0}),
                row({"PRICE", "N", 10, 2})}),
           {{"INV-001", "Paper A4", 10, money(5)},
            {"INV-001", "Toner", 2, money(50)},
            {"INV-002", "Folders", 15, money(3.7)},
            {"INV-002", "Pens", 20, money(1)},
            {"INV-003", "Stapler", 2, money(20)}});
    create(folder, "TOTALS",
           row({row({"WEEK", "N", 2, 0}), row({"SALES", "N", 10, 2}), row({"RETURNS", "N", 10, 2})}),
           {{1, money(1200), money(35.5)}, {2, money(980.4), money(0)}, {3, money(1510), money(120)},
            {4, money(760.6), money(12.25)}});
}

// Opens an existing table shared, in a new area, with the table name as alias, so a form can refer
// to it as NAME->field.
void useTable(const std::string& folder, const std::string& name) {
    rt::callFunction("DbUseArea", {rt::Value(true), rt::Value(), rt::Value(folder + "/" + name + ".DBF"),
                                   rt::Value(name), rt::Value(true)});
}

// Closes every open work area, including those opened by useTable.
void closeTables() { rt::callFunction("DbCloseAll"); }

// Writes the example tables into examples/ when asked to (the files there
// are committed; this is how they were made).
TEST(ExampleTables, WrittenIntoExamplesWhenAsked) {
    const char* flag = std::getenv("QRF_WRITE_EXAMPLES");
    // The test writes into the source tree, so it runs only when the variable is exactly "1".
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "set QRF_WRITE_EXAMPLES=1 to rewrite examples/*.DBF";
    const std::string folder = std::string(QRF_SOURCE_DIR) + "/examples";
    std::filesystem::create_directories(folder);
    // The old files are removed first, so only freshly written tables are left.
    for (const char* t : {"CLIENTS", "INVOICES", "LINES", "TOTALS"}) std::filesystem::remove(folder + "/" + t + ".DBF");
    makeExampleTables(folder);
}

}  // namespace runtest
