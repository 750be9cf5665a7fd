// The library's error handler: quiet answers, the box, the log and the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base_testutil.h"
#include "library/base/syserr.h"
#include "runtime/core/runtime.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/msgbox.h"

using namespace rt;

namespace {

class ErrorHandler : public ::testing::Test {
protected:
    void SetUp() override {
        voska::setProgramEnd([this](int code) { exitCode = code; });
        rt::ui::setMessageBoxHook([this](const rt::ui::MessageBoxRequest& r) {
            boxText = r.text;
            boxTitle = r.title;
            return 1;
        });
    }
    void TearDown() override {
        voska::setProgramEnd([](int code) { std::exit(code); });
        rt::ui::setMessageBoxHook({});
    }
    Value error(int gen, const char* op, std::vector<Value> args, int os = 0, bool canDefault = false) {
        return makeErrorObject({.genCode = gen,
                                .osCode = os,
                                .operation = op,
                                .description = "Something;went wrong",
                                .args = std::move(args),
                                .canDefault = canDefault});
    }
    int exitCode = -1;
    std::string boxText, boxTitle;
    basetest::InTempDir tmp;
};

TEST_F(ErrorHandler, QuietAnswers) {
    EXPECT_EQ(voska::STANDARDSYSEH(error(EG_NUMERR, "*", {})).n(), 0);
    EXPECT_EQ(voska::STANDARDSYSEH(error(EG_ZERODIV, "/", {Value(0), Value(0)})).n(), 0);
    EXPECT_EQ(voska::STANDARDSYSEH(error(EG_ZERODIV, "%", {Value(0)})).n(), 0);
    Value share = voska::STANDARDSYSEH(error(EG_OPEN, "DBUSEAREA", {}, 32, true));
    EXPECT_TRUE(share.isLog() && !share.b());
    EXPECT_EQ(exitCode, -1);
    EXPECT_FALSE(std::filesystem::exists("ERROR.LOG"));
}

TEST_F(ErrorHandler, ShownLoggedAndEnded) {
    voska::STANDARDSYSEH(error(EG_ZERODIV, "/", {Value(5), Value(0)}));
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(boxTitle, "Runtime Error");
    EXPECT_EQ(boxText.substr(0, 26), "\rDescription : Something\rw");
    std::string log = basetest::readBytes("ERROR.LOG");
    EXPECT_EQ(log.substr(0, 80), "\r\n" + std::string(78, '*'));
    EXPECT_NE(log.find("\r\noError:args         :\r\n          -> VALTYPE: N VALUE: 5\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\noError:operation    : /\r\n"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    // A second record is appended; a NIL args logs one "-> NIL" line.
    voska::STANDARDSYSEH(error(EG_OPEN, "FOPEN", {}, 5));
    std::string log2 = basetest::readBytes("ERROR.LOG");
    EXPECT_EQ(log2.substr(0, log.size()), log);
    Value nilArgs = error(EG_ARG, "X", {});
    nilArgs.obj()->set("args", Value());
    voska::ERRORLOG(nilArgs, 2);
    EXPECT_NE(basetest::readBytes("ERROR.LOG").find("\r\n           -> NIL\r\n"), std::string::npos);
    // A read-only ERROR.LOG sends the record to ERROR.001.
    if (::geteuid() != 0) {
        std::filesystem::permissions("ERROR.LOG", std::filesystem::perms::owner_read);
        EXPECT_EQ(voska::ERRORLOG(nilArgs, 2), "ERROR.001");
    }
}

// The box and the log both begin their call stack at the routine in which
// the error arose: the handler and the host's error block have no frame.
// Each routine is named with its source line, so the reader finds it.
TEST_F(ErrorHandler, BoxAndLogNameTheRoutineWhereTheErrorArose) {
    int hostLine = 0, failingLine = 0;
    {
        hostLine = __LINE__ + 1;
        rt::ProcScope host("HOSTMAIN");
        failingLine = __LINE__ + 1;
        rt::ProcScope failing("SAVEORDER");
        voska::STANDARDSYSEH(error(EG_ARG, "+", {Value(1), Value("x")}));
    }
    EXPECT_EQ(exitCode, 1);
    const std::string saveOrder = "Called from SAVEORDER(" + std::to_string(failingLine) + ")";
    const std::string hostMain = "Called from HOSTMAIN(" + std::to_string(hostLine) + ")";
    const std::string calls = saveOrder + "\r" + hostMain;
    ASSERT_GE(boxText.size(), calls.size());
    EXPECT_EQ(boxText.substr(boxText.size() - calls.size()), calls);
    const std::string log = basetest::readBytes("ERROR.LOG");
    EXPECT_NE(log.find("CALLSTACK:\r\n" + std::string(78, '-') + "\r\n" + saveOrder + "\r\n" + hostMain + "\r\n"),
              std::string::npos)
        << log;
}

// A host's own error block reaches the message and the log by name, as a
// C++ host does: the texts are the handler's, the log goes to ERROR.LOG and
// its name is the answer. A value that is no error object is refused.
TEST_F(ErrorHandler, MessageAndLogByName) {
    rt::publicCreate("oFailed", error(EG_ZERODIV, "/", {Value(5), Value(0)}));
    EXPECT_EQ(rt::evalText("ErrorMessage(oFailed)").str(), voska::ERRORMESSAGE(rt::memvarGet("oFailed")));
    EXPECT_EQ(rt::evalText("ErrorLog(oFailed)").str(), "ERROR.LOG");
    const std::string log = basetest::readBytes("ERROR.LOG");
    EXPECT_NE(log.find("\r\noError:operation    : /\r\n"), std::string::npos) << log;
    EXPECT_EQ(exitCode, -1);
    for (const char* bad : {"ErrorMessage('x')", "ErrorLog(NIL, 2)"})
        EXPECT_THROW(rt::evalText(bad), rt::RuntimeError) << bad;
    EXPECT_EQ(basetest::readBytes("ERROR.LOG"), log);
    rt::memvarRelease("oFailed");
}

TEST_F(ErrorHandler, IndexOpenFailureErasesTheIndex) {
    std::ofstream("CLIENTS.CDX") << "x";
    voska::STANDARDSYSEH(error(EG_OPEN, "DbSetIndex", {Value("CLIENTS.CDX ")}));
    EXPECT_FALSE(std::filesystem::exists("CLIENTS.CDX"));
    EXPECT_EQ(boxText, "CLIENTS.CDX: Open error\r\nPlease restart the program");
    EXPECT_EQ(exitCode, 1);
}

// The table engine names a damaged index in the error's file name and
// passes no operands: that file is erased, so the next open builds it again
// instead of failing at every start.
TEST_F(ErrorHandler, ADamagedIndexTheEngineReportsIsErased) {
    rt::createTable("CLIENTS.dbf", {{.name = "NAME", .type = 'C', .len = 10}});
    std::ofstream("CLIENTS.cdx") << std::string(2048, 'x');
    rt::WorkArea* a = rt::useArea(0, "CLIENTS.dbf", "CLIENTS", true, false);
    ASSERT_NE(a, nullptr);
    Value err;
    try {
        rt::attachIndexFile(*a, "CLIENTS.cdx");
    } catch (const rt::RuntimeError& e) {
        err = e.error();
    }
    ASSERT_TRUE(err.isObject()) << "a damaged index is an error";
    voska::STANDARDSYSEH(err);
    EXPECT_FALSE(std::filesystem::exists("CLIENTS.cdx"));
    EXPECT_TRUE(std::filesystem::exists("CLIENTS.dbf"));
    EXPECT_NE(boxText.find("CLIENTS.cdx: Open error\r\nPlease restart the program"), std::string::npos) << boxText;
    EXPECT_EQ(exitCode, 1);
}

}  // namespace
