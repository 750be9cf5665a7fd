// QRFView: shows one saved report file.
#include <QFontDatabase>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "runtime/common/common.h"
#include "runtime/core/runtime.h"
#include "runtime/core/system.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/msgbox.h"
#include "viewer/viewer.h"

namespace {

// Scripted runs (tests): every message box is answered with the number in
// QRF_BOX_ANSWER and written to the standard error output; the language
// dialog takes QRF_LANGUAGE_ANSWER; QRF_SAVE_SHOWN names a file the shown
// report is saved to before its window closes.
void installScriptedAnswers() {
    if (const char* box = std::getenv("QRF_BOX_ANSWER")) {
        int answer = std::atoi(box);
        rt::ui::setMessageBoxHook([answer](const rt::ui::MessageBoxRequest& r) {
            // A file name the box shows in its own letters is written as its bytes.
            std::fprintf(stderr, "BOX %s|%s|%s\n", r.kind.c_str(), r.title.c_str(), rt::ui::boxTextUnmarked(r.text).c_str());
            return answer;
        });
    }
    if (const char* copy = std::getenv("QRF_SAVE_SHOWN")) qrfview::scriptedCopy() = copy;
    if (const char* lang = std::getenv("QRF_LANGUAGE_ANSWER")) {
        int answer = std::atoi(lang);
        common::setLanguageAnswer([answer](int preset) {
            std::fprintf(stderr, "LANGUAGE %d\n", preset);
            return answer;
        });
    }
}

// The program's end: tables and indexes are closed (their last writes made),
// and then the process ends without freeing, one by one, what a large report
// holds; the system takes back its memory at once. Under the leak checker the
// program ends the usual way, so what it would free is still checked.
int finish(int code) {
    try {
        rt::closeAll();
    } catch (const std::exception& e) {
        // Every table was closed but this one could not take its last changes.
        std::fprintf(stderr, "QRFView: %s\n", e.what());
    }
#if !defined(__SANITIZE_ADDRESS__)
    std::fflush(nullptr);
    std::_Exit(code);
#endif
    return code;
}

// Qt reads its font database (fontconfig's configuration and the list of
// installed faces) when the first text is measured, and that is when the
// report's window is built, after the form has run. Read on a thread of its
// own from the start, it is ready by then where a second processor ran it
// beside the form. The database guards itself: a text measured sooner (a
// question the form asks) waits for it.
class FontDatabaseReader {
public:
    FontDatabaseReader() : reader_([] { QFontDatabase::families(); }) {}
    ~FontDatabaseReader() { reader_.join(); }
    FontDatabaseReader(const FontDatabaseReader&) = delete;
    FontDatabaseReader& operator=(const FontDatabaseReader&) = delete;

private:
    std::thread reader_;
};

}  // namespace

int main(int argc, char** argv) {
    // A large report is a great many small blocks: on huge pages they cost
    // far fewer page faults.
    rt::reserveHugeHeap(std::size_t(64) << 20);
    rt::ui::initApplication(argc, argv);
    FontDatabaseReader fonts;
    installScriptedAnswers();
    try {
        qrfview::DBESYS();
        qrfview::APPSYS();
        qrfview::MAIN(argc > 1 ? rt::Value(argv[1]) : rt::Value());
    } catch (const qrfview::ProgramExit& e) {
        return finish(e.code);
    } catch (const rt::RuntimeError& e) {
        // The runtime's default handler: say what went wrong and end.
        std::fprintf(stderr, "QRFView: %s\n", e.message().c_str());
        rt::ui::msgBox(e.message(), "QRFView");
        return 1;
    } catch (const rt::BreakException&) {
        return 1;
    }
    return finish(0);
}
