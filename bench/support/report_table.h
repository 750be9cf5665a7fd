// The report benchmarks' table BIG (NAME, QTY, PRICE, DAY), filled the same
// way in every run so that two runs measure the same work, and the host
// settings they run forms under.
#pragma once

#include <string>

#include "runtime/core/runtime.h"

namespace reportbench {

// The settings a host program gives the engine before it runs a form.
inline void hostSettings() {
    rt::publicCreate("StdLang", rt::Value(1));
    rt::publicCreate("StdPrnFntSize", rt::Value(8));
    rt::publicCreate("StdBrwsFntName", rt::Value("Arial"));
}

inline void makeBigTable(const std::string& file, int records) {
    rt::callFunction("DbCreate", {rt::Value(file), rt::makeArray({rt::makeArray({"NAME", "C", 20, 0}),
                                                                   rt::makeArray({"QTY", "N", 6, 0}),
                                                                   rt::makeArray({"PRICE", "N", 10, 2}),
                                                                   rt::makeArray({"DAY", "D", 8, 0})})});
    rt::callFunction("DbUseArea", {rt::Value(true), rt::Value(), rt::Value(file), rt::Value("BIG"), rt::Value(false)});
    const rt::Value day = rt::callFunction("STOD", {rt::Value("20261101")});
    for (int i = 1; i <= records; ++i) {
        rt::callFunction("DbAppend");
        rt::callFunction("FieldPut", {rt::Value(1), rt::Value("Client " + std::to_string(i % 977))});
        rt::callFunction("FieldPut", {rt::Value(2), rt::Value(i % 50)});
        rt::callFunction("FieldPut", {rt::Value(3), rt::Value::num((i % 10000) / 100.0, 2)});
        rt::callFunction("FieldPut", {rt::Value(4), rt::Value::date(day.day() + i % 30)});
    }
    rt::callFunction("DbCloseArea");
}

}  // namespace reportbench
