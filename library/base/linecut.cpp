#include "library/base/linecut.h"

#include "runtime/core/registry.h"
#include "runtime/core/text.h"

namespace voska {

namespace {
// What is left of the text being cut; one for the process, as the callers
// expect (a new text discards the rest of the previous one).
std::string& rest() {
    static std::string r;
    return r;
}
}  // namespace

std::string STRSIZEDELIM(std::optional<std::string_view> text, long long width) {
    // A line is filled to the width: one past what a text can hold is an
    // error, and the rest of the text cut before stays for the next call.
    rt::checkTextLength(width, "STRSIZEDELIM");
    std::string remain = text ? std::string(*text) : rest();
    std::string line;
    if ((long long)remain.size() < width) {
        line = remain + " ";
        remain.clear();
    } else {
        long long running = 0;
        while (running < width) {
            std::size_t blank = remain.find(' ');
            bool cut = blank == std::string::npos;
            long long p = cut ? width : (long long)blank + 1;  // 1-based position
            running += p;
            bool lineBlank = line.find_first_not_of(' ') == std::string::npos;
            if (!(running <= width || lineBlank)) break;
            std::size_t take = std::size_t(std::max(0LL, p - 1));
            if (take > remain.size()) take = remain.size();
            line.append(remain, 0, take);
            line += ' ';
            // After a blank the blank goes too; at a cut the rest keeps
            // every character from the cut position on.
            remain.erase(0, cut ? take : take + 1);
        }
    }
    if ((long long)line.size() < width) line.resize(std::size_t(width), ' ');
    rest() = std::move(remain);
    return line;
}

}  // namespace voska

RT_FUNCTION(STRSIZEDELIM) {
    long long width = args[1].isNum() ? args[1].asInt() : 100;
    if (args[0].isNil()) return rt::Value(voska::STRSIZEDELIM(std::nullopt, width));
    if (!args[0].isStr()) args.argError();
    return rt::Value(voska::STRSIZEDELIM(args[0].sv(), width));
}
