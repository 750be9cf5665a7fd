// Dates, the XML writer, system helpers, the busy marker, the rights
// settings and the error handler of the library.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "library/base/busy.h"
#include "library/base/dates.h"
#include "library/base/syserr.h"
#include "library/base/syshelp.h"
#include "library/base/xmldata.h"
#include "runtime/core/date.h"
#include "runtime/core/runtime.h"

using namespace rt;

namespace {

// Shorthand for julianDay(y, m, d), so the tables below read as years, months and days instead of
// raw day counts.
std::int32_t D(int y, int m, int d) { return julianDay(y, m, d); }
// Turns a day number back into the stored YYYYMMDD text, which every date expectation below
// compares against.
std::string ymd(std::int32_t jd) { return dateToStorage(jd); }

// A scratch folder that is the current folder for the test's length.
class InTempDir {
public:
    InTempDir() {
        // The process id and a per-process counter keep the name unique across test processes
        // running side by side and across several scratch folders in one process.
        dir_ = std::filesystem::temp_directory_path() / ("qrf_s3_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        old_ = std::filesystem::current_path();
        // Changing the current folder makes files named without a path, such as ERROR.LOG or
        // SYSBUSY.$$$, land in the scratch folder.
        std::filesystem::current_path(dir_);
    }
    ~InTempDir() {
        // The old folder is restored before removal so that later tests do not run in a deleted
        // folder; the error_code overload keeps remove_all from throwing out of a destructor.
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return dir_; }

private:
    static int& counter() {
        // A function-local static shared by all instances and only ever incremented, so each
        // scratch folder in a process gets a new number.
        static int c = 0;
        return c;
    }
    std::filesystem::path dir_, old_;
};

std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    // Reads the whole file as raw bytes, so CR LF pairs reach the comparisons unchanged.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A date on the last day of its month lands on the last day of the target month, so 2023-02-28
// plus one month gives 2023-03-31 and not 03-28. Other days are clamped when the target month is
// shorter, so 2023-01-30 plus one month gives 2023-02-28.
TEST(Dates, MonthArithmeticKeepsMonthEnds) {
    const struct {
        std::int32_t from;
        int months;
        const char* expected;
    } cases[] = {
        {D(2024, 1, 31), 1, "20240229"}, {D(2024, 1, 30), 1, "20240229"}, {D(2023, 1, 30), 1, "20230228"},
        {D(2023, 1, 29), 1, "20230228"}, {D(2023, 2, 28), 1, "20230331"}, {D(2024, 4, 30), 1, "20240531"},
        {D(2024, 3, 31), -1, "20240229"}, {D(2024, 1, 15), -1, "20231215"}, {D(2024, 1, 15), -13, "20221215"},
        {D(2024, 11, 15), 14, "20260115"}, {D(2023, 1, 30), 13, "20240229"}, {D(2024, 1, 31), 0, "20240131"},
        {D(2024, 5, 17), 0, "20240517"},
    };
    // The streamed start date and month count name the failing case in the report.
    for (auto& c : cases) EXPECT_EQ(ymd(voska::ADDMONTH(c.from, c.months)), c.expected) << ymd(c.from) << " " << c.months;
    // A NIL month count is expected to act as one month: 2024-01-15 becomes 2024-02-15.
    EXPECT_EQ(ymd(evalText("AddMonth(SToD('20240115'), NIL)").day()), "20240215");
    const struct {
        std::int32_t from;
        int months;
        const char* expected;
    } firsts[] = {{D(2024, 1, 15), 1, "20240201"}, {D(2024, 1, 15), 0, "20240101"}, {D(2024, 12, 31), 1, "20250101"},
                  {D(2024, 1, 15), -1, "20231201"}, {D(2024, 1, 15), 25, "20260201"}};
    // NEXTMNFIRST gives the first day of the month that many months on. For example, 2024-01-15
    // with 25 gives 2026-02-01, and a count of 0 gives the first of the same month.
    for (auto& c : firsts) EXPECT_EQ(ymd(voska::NEXTMNFIRST(c.from, c.months)), c.expected);
    // The class as forms use it.
    EXPECT_EQ(ymd(evalText("xDate():new(SToD('20240315')):addM(12):Date()").day()), "20250315");
    // The form-level method keeps the clamping rule: 2023-01-30 plus one month is 2023-02-28.
    EXPECT_EQ(ymd(evalText("xDate():new(SToD('20230130')):addM(1):Date()").day()), "20230228");
}

TEST(Dates, DayOfYearYearsAndTimes) {
    // Day of year counts from 1. For example, 2023-03-01 is 31 + 28 + 1 = 60, and the last day of
    // a leap year is 366.
    EXPECT_EQ(voska::DOY(D(2024, 1, 1)), 1);
    EXPECT_EQ(voska::DOY(D(2023, 3, 1)), 60);
    EXPECT_EQ(voska::DOY(D(2024, 12, 31)), 366);
    PrivateFrame f;
    // The two-digit year in __CFG_YEAR_ is widened with the split between 89 and 90: 89 becomes
    // 2089 and 90 becomes 1990.
    for (auto [yy, full] : {std::pair{"05", "2005"}, {"89", "2089"}, {"90", "1990"}, {"99", "1999"}}) {
        privateCreate("__CFG_YEAR_", Value(yy));
        EXPECT_EQ(voska::CYEAR(), full);
    }
    // Hours, minutes and seconds are separated by colons or a point. For example, 1:02:05 is 3600
    // + 120 + 5 = 3725 and 8.30 is 8 h 30 min = 30600. The fraction in 1:2:3.5 is dropped, giving
    // 3723, and empty text gives 0.
    const std::pair<const char*, double> times[] = {{"1:02:05", 3725}, {"8.30", 30600}, {"8", 28800}, {"", 0}, {"1:2:3.5", 3723}};
    for (auto& [t, s] : times) EXPECT_EQ(voska::TIME2SEC(t), s) << t;
    // Seconds print as hours:minutes, with :seconds added only when they are not zero: 3600 gives
    // 1:00 and 45 gives 0:00:45. Hours are not wrapped at 24, so 360000 gives 100:00.
    const std::pair<long long, const char*> secs[] = {{3725, "1:02:05"}, {3600, "1:00"}, {45, "0:00:45"}, {0, "0:00"}, {360000, "100:00"}};
    for (auto& [s, t] : secs) EXPECT_EQ(voska::SEC2TIME(s), t);
}

TEST(Dates, DatesInWordsUseTheMonthTexts) {
    // A stand-in for the message lookup: month texts with a leading full stop and blank.
    registerFunction("RSC", [](Args& a) -> Value {
        if (a[0].str() != "DWRD_MONTHS") return Value("");
        std::vector<Value> m;
        for (int i = 1; i <= 12; ++i) m.push_back(Value(". month" + std::to_string(i)));
        return makeArray(m);
    });
    // The full stop and blank at the start of the month text follow the day number directly, as in
    // 05. month3; MONTHWRD leaves the day out.
    EXPECT_EQ(voska::DATEWRD(D(2024, 3, 5)), "2024. gada 05. month3");
    EXPECT_EQ(voska::MONTHWRD(D(2024, 3, 5)), "2024. gada month3");
    // A zero day number counts as an empty date and gives empty text.
    EXPECT_EQ(voska::DATEWRD(0), "");
    EXPECT_EQ(voska::MONTHWRD(0), "");
}

TEST(Xml, WriterAppendsExactText) {
    PrivateFrame f;
    // The decimal separator is a comma here, so FieldValue's change of the point into the
    // separator shows in the output.
    registerFunction("SysNlsDecimal", [](Args&) { return Value(","); });
    privateCreate("oX", evalText("XMLData():new()"));
    // data(tag) opens a tag and ends the line, a true second argument makes an empty-element tag,
    // and a false third argument leaves off the line end. Markup characters in names and values
    // are escaped, and sText also trims the outer blanks.
    const struct {
        const char* call;
        const char* expected;
    } cases[] = {
        {"oX:data('row')", "<row>\r\n"},
        {"oX:data('row', .T.)", "<row />\r\n"},
        {"oX:data('row', .F., .F.)", "<row>"},
        {"oX:data('row id=\"1\"', .T.)", "<row id=\"1\" />\r\n"},
        {"oX:eTag('row')", "</row>\r\n"},
        {"oX:eTag('row', .F.)", "</row>"},
        {"oX:bTag('r<w')", "<r&lt;w>\r\n"},
        {"oX:bTag('row', 'a&b')", "<row value=\"a&amp;b\">\r\n"},
        {"oX:sText('  a<b & c  ')", "a&lt;b &amp; c"},
        {"(oX:fieldID := 'field name', oX:valueID := 'value', oX:FieldValue('SUM', '12.50'))",
         "<field name=\"SUM\" value=\"12,50\" />\r\n"},
        {"oX:FieldValue('A', '1.2.3')", "<field name=\"A\" value=\"1.2.3\" />\r\n"},
        {"oX:FieldValue('A', '1.5e3')", "<field name=\"A\" value=\"1.5e3\" />\r\n"},
    };
    for (auto& c : cases) {
        // The buffer is cleared before each call, so each expectation covers only the text that
        // call appended.
        evalText("oX:dataBuffer := ''");
        evalText(c.call);
        EXPECT_EQ(evalText("oX:dataBuffer").str(), c.expected) << c.call;
    }
    // FINDDECPOINT returns the 1-based position of a single point, or 0 when there is none or more
    // than one: 12.50 gives 3, 1.2.3 gives 0, and a comma is not counted.
    const std::pair<const char*, int> points[] = {{"12.50", 3}, {"-.5", 2}, {".", 1}, {"12", 0}, {"1.2.3", 0}, {"12,5", 0}, {"", 0}};
    for (auto& [t, p] : points) EXPECT_EQ(voska::FINDDECPOINT(t), p) << t;
    // All five XML special characters are escaped; blanks, including the trailing one, are kept.
    EXPECT_EQ(voska::XMLNORMSTR("<&\"' x "), "&lt;&amp;&quot;&apos; x ");
}

TEST(Xml, SavedRecordReadsBackThroughAnXmlParser) {
    InTempDir tmp;
    PrivateFrame f;
    registerFunction("SysNlsDecimal", [](Args&) { return Value("."); });
    privateCreate("oX", evalText("XMLData():new()"));
    // 8-bit Latvian letters (Windows-1257) in a name, quotes, ampersands and angle brackets in values.
    privateCreate("cName", Value(std::string("B\xe7rzi\xf2\xf0 \"&<>'")));
    // The declaration names the 8-bit code page, which lets the outside parser decode the name's
    // high bytes.
    evalText("oX:data('?xml version=\"1.0\" encoding=\"windows-1257\"?')");
    evalText("oX:bTag('record'), oX:fieldID := 'field name', oX:valueID := 'value'");
    evalText("oX:FieldValue('NAME', cName), oX:bTag('note', , .F.), oX:sText(cName), oX:eTag('note'), oX:eTag('record')");
    // save returns true on success. The save into a missing folder must return false and leave the
    // buffer as it was, since the next save writes the same bytes.
    ASSERT_TRUE(evalText("oX:save('rec.xml')").b());
    EXPECT_FALSE(evalText("oX:save('no/such/folder/rec.xml')").b());
    ASSERT_TRUE(evalText("oX:save('again.xml')").b());
    EXPECT_EQ(readFile("rec.xml"), readFile("again.xml"));
    // Python's ElementTree parses the saved file and writes the attribute and the element text
    // back in the same code page; equal bytes show that the escaping and the declared encoding
    // round-trip.
    std::string cmd =
        "python3 -c \"import xml.etree.ElementTree as E; r=E.parse('rec.xml').getroot(); "
        "import sys; sys.stdout.buffer.write((r.find('field').get('value')+'|'+r.find('note').text).encode('cp1257'))\" > out.txt";
    // This step needs python3 on the path; a non-zero status fails the test.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string name = memvarGet("cName").str();
    EXPECT_EQ(readFile("out.txt"), name + "|" + name);
    evalText("oX:destroy()");
    // After destroy the buffer is expected to be empty, and saving still succeeds, writing a
    // zero-byte file.
    ASSERT_TRUE(evalText("oX:save('empty.xml')").b());
    EXPECT_EQ(std::filesystem::file_size("empty.xml"), 0u);
}

TEST(SystemHelpers, DirectoriesPrioritiesAndBoxes) {
    InTempDir tmp;
    // CREATEDIRECTORY returns false when the folder already exists.
    EXPECT_TRUE(voska::CREATEDIRECTORY("Sub"));
    EXPECT_FALSE(voska::CREATEDIRECTORY("Sub"));
    EXPECT_TRUE(evalText("RmDir('SUB')").b());  // found in any letter case
    EXPECT_FALSE(voska::REMOVEDIRECTORY("Sub"));
    EXPECT_EQ(voska::CR_LF(), "\r\n");
    // The stored value is not always the argument: 0 is kept as 0, while 9 is expected to be
    // stored as -2.
    voska::SETTASKPRTY(3);
    voska::SETTASKPRTY(0);
    EXPECT_EQ(voska::lastTaskPriority(), 0);
    voska::SETTASKPRTY(9);
    EXPECT_EQ(voska::lastTaskPriority(), -2);
    publicCreate("SysReportsPrty", Value(0));
    voska::SETTASKPRTY(3);
    // SETSPECIALPRTY reads the public SysReportsPrty: 0 leaves the priority at 0, 2 gives 1, and
    // SETNORMALPRTY then goes back to 0.
    voska::SETSPECIALPRTY();
    EXPECT_EQ(voska::lastTaskPriority(), 0);
    memvarSet("SysReportsPrty", Value(2));
    voska::SETSPECIALPRTY();
    EXPECT_EQ(voska::lastTaskPriority(), 1);
    voska::SETNORMALPRTY();
    EXPECT_EQ(voska::lastTaskPriority(), 0);
    EXPECT_NE(voska::GETSYSCPU(), 0);
    // Two boxes, the inner one unit inside; the caller's arrays unchanged.
    std::vector<std::string> boxes;
    // Records each GRABOX call as lower-left point, upper-right point and argument count, so the
    // boxes GraDblBox draws are compared in call order.
    registerFunction("GRABOX", [&](Args& a) {
        auto p = [](const Value& v) { return std::to_string(int((*v.arr())[0].n())) + "," + std::to_string(int((*v.arr())[1].n())); };
        boxes.push_back(p(a[1]) + "-" + p(a[2]) + "/" + std::to_string(a.count()));
        return Value(true);
    });
    PrivateFrame f;
    privateCreate("aLL", makeArray({Value(0), Value(0)}));
    privateCreate("aUR", makeArray({Value(100), Value(50)}));
    evalText("GraDblBox(NIL, aLL, aUR)");
    EXPECT_EQ(boxes, (std::vector<std::string>{"0,0-100,50/3", "1,1-99,49/3"}));
    EXPECT_EQ(evalText("aLL[1] + aUR[2]").n(), 50);
}

TEST(SystemHelpers, ProcessorMaskHoldsForEveryThread) {
    cpu_set_t allowed;
    // CPU_ISSET numbers processors from 0, while SETSYSCPU numbers them from 1, so bits 1 and 2
    // are processors 2 and 3.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (!CPU_ISSET(1, &allowed) || !CPU_ISSET(2, &allowed)) GTEST_SKIP() << "needs processors 2 and 3";
    // In a child process, so that this one keeps its processors.
    pid_t child = ::fork();
    // In the child, each kind of failed check sets its own bit in failed, and that value becomes
    // the exit status the parent reads.
    if (child == 0) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        // This thread exists before SETSYSCPU runs and waits on the condition variable, so its
        // mask shows whether the setting reaches threads that already exist.
        std::thread other([&] {
            std::unique_lock l(m);
            cv.wait(l, [&] { return done; });
        });
        auto maskOf = [](pthread_t t) {
            cpu_set_t s;
            pthread_getaffinity_np(t, sizeof s, &s);
            // Only the first eight processors are packed into the mask, which is enough for the
            // masks 2 and 4 compared below.
            long long mask = 0;
            for (int i = 0; i < 8; ++i)
                if (CPU_ISSET(i, &s)) mask |= 1LL << i;
            return mask;
        };
        int failed = 0;
        // Processor 3 is bit 2 (mask 4) and processor 2 is bit 1 (mask 2).
        for (auto [cpu, mask] : {std::pair{3, 4LL}, {2, 2LL}}) {
            if (!voska::SETSYSCPU(cpu)) failed |= 1;
            if (voska::GETSYSCPU() != mask) failed |= 2;
            if (maskOf(other.native_handle()) != mask) failed |= 4;  // a thread started before the call
        }
        if (voska::SETSYSCPU(5)) failed |= 8;
        {
            // done is set under the mutex before the notify, so the waiting thread cannot miss the
            // wake-up.
            std::lock_guard l(m);
            done = true;
        }
        cv.notify_all();
        // The thread is joined first. The child then leaves through _exit, which skips the exit
        // handlers and static destructors copied from the parent, so only the failure bits reach
        // the parent.
        other.join();
        ::_exit(failed);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A crash or a signal in the child fails here; otherwise an exit status of 0 means every check
    // passed.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(BusyMarker, SecondProcessWaitsWhileTheFirstHoldsIt) {
    InTempDir tmp;
    // Because the test runs in the scratch folder, the SYSBUSY.$$$ marker is looked for there.
    voska::CHECKSYSTEMBUSY("");  // no marker: returns at once
    // A stale marker (nobody holds it) is removed.
    std::ofstream("SYSBUSY.$$$").close();
    voska::CHECKSYSTEMBUSY("");
    EXPECT_FALSE(std::filesystem::exists("SYSBUSY.$$$"));

    int ready[2];
    // The pipe makes the parent wait until the child has taken the marker, instead of racing it.
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // A handle of 0 or more means the marker is held; the child reports 1 or 0 through the
        // pipe.
        int h = voska::SETSYSTEMBUSY("");
        char c = h >= 0 ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        // Holding the marker for 1.5 s makes the parent's wait measurable, and the checks below
        // expect more than 1 s and less than 5 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        voska::SETSYSTEMREADY(h, "");
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    // While another process holds the marker, taking it returns -1.
    EXPECT_EQ(voska::SETSYSTEMBUSY(""), -1);  // held by the other process
    auto start = std::chrono::steady_clock::now();
    voska::CHECKSYSTEMBUSY("");
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(waited, 1.0);
    EXPECT_LT(waited, 5.0);
    int status = 0;
    ::waitpid(child, &status, 0);

    // A holder that dies leaves a marker that blocks nobody.
    child = ::fork();
    if (child == 0) {
        // The child ends without releasing the marker, so the file stays behind. Because its
        // holder is gone, the next check removes it instead of waiting.
        voska::SETSYSTEMBUSY("");
        ::_exit(0);  // no SETSYSTEMREADY
    }
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(std::filesystem::exists("SYSBUSY.$$$"));
    voska::CHECKSYSTEMBUSY("");
    EXPECT_FALSE(std::filesystem::exists("SYSBUSY.$$$"));
}

TEST(Rights, SavingRuleAndReadOnlyFromForms) {
    // By default the user rank is 0 and the saving limit is -1, and under that limit saving is
    // allowed.
    EXPECT_EQ(voska::SYS_USERPRTY(), 0);
    EXPECT_EQ(voska::SYS_REPSAVEPRTY(), -1);
    EXPECT_TRUE(voska::mayUserSaveReports());
    voska::SYS_REPSAVEPRTY(2);
    // With limit 2, ranks 0 and 2 may save and rank 3 may not, so a rank at or below the limit is
    // allowed.
    for (auto [rank, may] : {std::pair{0, true}, {2, true}, {3, false}}) {
        voska::SYS_USERPRTY(rank);
        EXPECT_EQ(voska::mayUserSaveReports(), may) << rank;
    }
    // A form cannot raise its own rights.
    EXPECT_EQ(evalText("Sys_RepSavePrty(99), Sys_RepSavePrty()").n(), 2);
    EXPECT_EQ(evalText("Sys_UserPrty(0), Sys_UserPrty()").n(), 3);
    // Puts the defaults back, so later tests in the process start from rank 0 and limit -1.
    voska::SYS_USERPRTY(0);
    voska::SYS_REPSAVEPRTY(-1);
}

class ErrorHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // Program end is captured as an exit code instead of ending the test process; -1 means it
        // was never called.
        voska::setProgramEnd([this](int code) { exitCode = code; });
        // The box functions record their text and title and answer 1; CONFIRMBOX takes the text
        // and title from its second and third arguments.
        registerFunction("CONFIRMBOX", [this](Args& a) {
            boxText = a[1].str();
            boxTitle = a[2].str();
            return Value(1);
        });
        registerFunction("MSGBOX", [this](Args& a) {
            boxText = a[0].str();
            return Value(1);
        });
    }
    // Puts back the real exit, so the hook no longer refers to a fixture that is about to be
    // destroyed.
    void TearDown() override { voska::setProgramEnd([](int code) { std::exit(code); }); }
    Value error(int gen, const char* op, std::vector<Value> args, int os = 0, bool canDefault = false) {
        ErrorInfo e;
        e.genCode = gen;
        e.operation = op;
        e.args = std::move(args);
        e.osCode = os;
        e.canDefault = canDefault;
        // The semicolon shows how the description is split into lines: the box shows Something, a
        // CR, then went wrong.
        e.description = "Something;went wrong";
        return makeErrorObject(e);
    }
    int exitCode = -1;
    std::string boxText, boxTitle;
    // Each test runs in its own scratch folder, so ERROR.LOG starts out absent.
    InTempDir tmp;
};

TEST_F(ErrorHandler, QuietAnswers) {
    // Numeric errors and zero divisions are answered with 0, and nothing is shown, logged or
    // ended.
    EXPECT_EQ(voska::STANDARDSYSEH(error(EG_NUMERR, "*", {})).n(), 0);
    EXPECT_EQ(voska::STANDARDSYSEH(error(EG_ZERODIV, "/", {Value(0), Value(0)})).n(), 0);
    EXPECT_EQ(voska::STANDARDSYSEH(error(EG_ZERODIV, "%", {Value(0)})).n(), 0);
    // An open error with OS code 32 that can default is answered with a logical false.
    Value share = voska::STANDARDSYSEH(error(EG_OPEN, "DBUSEAREA", {}, 32, true));
    EXPECT_TRUE(share.isLog() && !share.b());
    EXPECT_EQ(exitCode, -1);
    EXPECT_FALSE(std::filesystem::exists("ERROR.LOG"));
}

TEST_F(ErrorHandler, ShownLoggedAndEnded) {
    voska::STANDARDSYSEH(error(EG_ZERODIV, "/", {Value(5), Value(0)}));
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(boxTitle, "Runtime Error");
    // Each line of the box starts with CR, and the semicolon in the description becomes another
    // CR.
    EXPECT_EQ(boxText.substr(0, 26), "\rDescription : Something\rw");
    std::string log = readFile("ERROR.LOG");
    // Each record begins with CR LF and a rule of 78 asterisks, 80 bytes in all.
    EXPECT_EQ(log.substr(0, 80), "\r\n" + std::string(78, '*'));
    EXPECT_NE(log.find("\r\noError:args         :\r\n          -> VALTYPE: N VALUE: 5\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\noError:operation    : /\r\n"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    // A second record is appended; a NIL args logs one "-> NIL" line.
    voska::STANDARDSYSEH(error(EG_OPEN, "FOPEN", {}, 5));
    std::string log2 = readFile("ERROR.LOG");
    // The first record must still be unchanged at the start of the file, so a second record is
    // appended rather than replacing it.
    EXPECT_EQ(log2.substr(0, log.size()), log);
    Value nilArgs = error(EG_ARG, "X", {});
    nilArgs.obj()->set("args", Value());
    // ERRORLOG is called directly here, with no box and no program end, and logs the NIL args set
    // on the line above.
    voska::ERRORLOG(nilArgs, 2);
    EXPECT_NE(readFile("ERROR.LOG").find("\r\n           -> NIL\r\n"), std::string::npos);
    // A read-only ERROR.LOG sends the record to ERROR.001.
    if (::geteuid() != 0) {
        // The root user ignores permission bits, so this check runs only for other users; ERRORLOG
        // returns the name of the file it wrote.
        std::filesystem::permissions("ERROR.LOG", std::filesystem::perms::owner_read);
        EXPECT_EQ(voska::ERRORLOG(nilArgs, 2), "ERROR.001");
    }
}

TEST_F(ErrorHandler, IndexOpenFailureErasesTheIndex) {
    std::ofstream("CLIENTS.CDX") << "x";
    // The file name arrives with a trailing blank; the handler trims it both to erase the file and
    // to name it in the box.
    voska::STANDARDSYSEH(error(EG_OPEN, "DbSetIndex", {Value("CLIENTS.CDX ")}));
    EXPECT_FALSE(std::filesystem::exists("CLIENTS.CDX"));
    EXPECT_EQ(boxText, "CLIENTS.CDX: Open error\r\nPlease restart the program");
    EXPECT_EQ(exitCode, 1);
}

}  // namespace
