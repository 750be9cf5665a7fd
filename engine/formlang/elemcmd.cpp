// Element commands: output values that instruct the renderer or the running
// form's settings instead of showing text. A command is CHR(27), a two-letter
// code and, for some codes, an argument.

#include "engine/formlang/formlang.h"
#include "engine/formlang/textutil.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"

namespace qrfeng {

namespace {

// Every command is ESC, the two-letter code, then the argument as plain text; the cell builder
// reads the first three bytes as the code and drops them with that code's prefix to get the
// argument.
std::string command(const char* code, std::string_view arg = {}) {
    std::string r("\x1b");
    r += code;
    r += arg;
    return r;
}

// Raises the argument error under fn for a non-number; otherwise returns the same value.
const rt::Value& number(const rt::Value& n, const char* fn) {
    if (!n.isNum()) rt::argError(fn, {n});
    return n;
}

// NIL gives empty text, so SETPRNTITLE(NIL) still makes a command: a bare ESC ST that sets an
// empty title.
std::string text(const rt::Value& v, const char* fn) {
    if (v.isNil()) return {};
    if (!v.isStr()) rt::argError(fn, {v});
    return v.str();
}

}  // namespace

std::string FRMGOBOTTOM() { return command("GB"); }
std::string FRMGOHALF() { return command("GH"); }
std::string FRMPAGEBREAK() { return command("FF"); }

// NIL makes no command (empty text). A number is sent, but the cell builder applies it only when
// it lies strictly between 0.1 and 10.
std::string SETVIEWPORT(const rt::Value& n) {
    if (n.isNil()) return {};
    return command("VP", detail::trim(rt::numDefault(number(n, "SETVIEWPORT"))));
}

std::string SETPRNTITLE(const rt::Value& cTitle) { return command("ST", text(cTitle, "SETPRNTITLE")); }

std::string SETEXPORTFRMFILE(const rt::Value& cFile) { return command("EF", text(cFile, "SETEXPORTFRMFILE")); }

// The cell builder places this command at vertical position n * 10 plus the form's TopBorder.
std::string FRMGOPOS(const rt::Value& n) {
    return command("SP", detail::rtrim(rt::numDefault(number(n, "FRMGOPOS"))));
}

std::string EAN13BARCODE(const rt::Value& cCode, const rt::Value& nHeight) {
    if (!cCode.isStr()) rt::argError("EAN13BARCODE", {cCode, nHeight});
    // A NIL height counts as 1; the block then gives 100. The argument becomes the trimmed code,
    // "#" and that product's text.
    rt::Value height = nHeight.isNil() ? rt::Value(1) : number(nHeight, "EAN13BARCODE");
    // The runtime's own product, so the text carries the decimals it would.
    static const rt::Value* times100 = new rt::Value(rt::compileBlock("{ |n| n * 100 }"));
    rt::Value h = rt::evalBlock(*times100, {height});
    return command("BC", std::string(detail::trim(cCode.sv())) + "#" + std::string(detail::ltrim(rt::numDefault(h))));
}

RT_FUNCTION(FRMGOBOTTOM) { return rt::Value(FRMGOBOTTOM()); }
RT_FUNCTION(FRMGOHALF) { return rt::Value(FRMGOHALF()); }
RT_FUNCTION(FRMPAGEBREAK) { return rt::Value(FRMPAGEBREAK()); }
RT_FUNCTION(SETVIEWPORT) { return rt::Value(SETVIEWPORT(args[0])); }
RT_FUNCTION(SETPRNTITLE) { return rt::Value(SETPRNTITLE(args[0])); }
RT_FUNCTION(SETEXPORTFRMFILE) { return rt::Value(SETEXPORTFRMFILE(args[0])); }
RT_FUNCTION(FRMGOPOS) { return rt::Value(FRMGOPOS(args[0])); }
RT_FUNCTION(EAN13BARCODE) { return rt::Value(EAN13BARCODE(args[0], args[1])); }

}  // namespace qrfeng
