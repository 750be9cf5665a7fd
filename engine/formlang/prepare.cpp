// Body preparation: the prepared line list the interpreter walks, the
// condition blocks of block-opening lines and the lines where a block's
// branches end.

#include <unordered_map>
#include <utility>

#include "engine/formlang/formlang.h"
#include "engine/formlang/textutil.h"
#include "library/base/tokens.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/data/workarea.h"

namespace qrfeng {

using detail::startsWith;
using detail::trim;
using detail::upper;

namespace {

bool keywordMatches(const std::string& upperText) {
    for (const auto& k : bodyKeywords()) {
        if (startsWith(upperText, k)) return true;
        if (upperText == detail::rtrim(k)) return true;
    }
    return false;
}

std::string textOf(const rt::Value& v) { return v.isStr() ? v.str() : std::string(); }

// The n-th word of a line cut at single blanks (two blanks make an empty word).
std::string word(std::string_view line, int n) {
    return std::string(trim(voska::TTOKEN(line, " ", n)));
}

// The run's error block: any error breaks out of the line being prepared.
rt::Value breakingErrorBlock() {
    return rt::makeBlock([](rt::Args&) -> rt::Value { throw rt::BreakException(); });
}

// The blocks an INSERT line's FOR text gives, evaluated once in the alias's
// work area (a FOR that asks the user for a range asks once); NIL when it
// gives no array.
rt::Value forBlocks(const std::string& cond, const std::string& condWritten, const std::string& alias,
                    const std::string& aliasWritten, const rt::Value& refObj, const rt::Value& oVars) {
    // A text that does not compile or fails (or names a work area that is
    // not open) is the line's error: a slip in it passed for a range
    // without records.
    rt::compile(condWritten);
    const std::string src = "{ |refObj,QRFVars| " + alias + "->(" + cond + ") }";
    rt::Value blocks = rt::evalBlock(formBlock(src, aliasWritten), {refObj, oVars});
    return blocks.isArray() ? blocks : rt::Value();
}

// The blocks rememberAreaStep was told of, each held so that its address
// stays its own. Never destroyed: blocks must not outlive the runtime.
using AreaSteps = std::unordered_map<const rt::Block*, std::pair<rt::Ref<rt::Block>, std::string>>;
AreaSteps& areaSteps(AreaStep step) {
    static AreaSteps* const steps = new AreaSteps[2];
    return steps[step == AreaStep::GoesOn ? 0 : 1];
}

}  // namespace

void rememberAreaStep(AreaStep step, const rt::Value& block, const std::string& alias) {
    if (rt::Block* b = block.block()) areaSteps(step).try_emplace(b, rt::Ref<rt::Block>(b), alias);
}

const std::string* areaStepAlias(AreaStep step, const rt::Value& block) {
    const rt::Block* b = block.block();
    if (!b) return nullptr;
    const AreaSteps& known = areaSteps(step);
    const auto it = known.find(b);
    return it == known.end() ? nullptr : &it->second.second;
}

rt::Value PREPAREFORM(const rt::Value& aLines, const rt::Value& oVars) {
    rt::Array* in = aLines.arr();
    if (!in) rt::argError("PREPAREFORM", {aLines});
    std::vector<rt::Value> out;
    out.reserve(in->size());
    bool body = false;
    for (const rt::Value& lineValue : in->items) {
        const std::string line = textOf(lineValue);
        const std::string header = TRUPR(line);
        if (startsWith(header, "[BEGIN]")) {
            body = true;
            continue;
        }
        if (startsWith(header, "[END]")) break;
        std::string text(trim(line));
        if (startsWith(text, "//")) continue;
        if (!body) continue;
        if (!text.empty() && (text[0] == '#' || (text[0] != '{' && !keywordMatches(upper(text))))) {
            if (text[0] == '#') text.erase(0, 1);
            // A statement runs as an output group of width 0: no cell.
            text = "{" + text + ", 0}";
        }
        if (startsWith(text, "{"))
            insFormVarsInGroups(text, oVars);
        else
            INSFORMVARS(text, oVars);
        out.emplace_back(std::move(text));
    }
    in->items.clear();
    return rt::makeArray(std::move(out));
}

rt::Value formBlock(const std::string& src, std::string_view asWritten) {
    rt::Ref<rt::Block> b;
    if (!rt::tryCompile(src, b)) {
        rt::compile(asWritten);
        rt::compile(src);
    }
    return rt::compileBlock(src);
}

QRF_GCC12_RESTRICT_OFF
rt::Value GETFORCONDITION(std::string_view cLine, const rt::Value& refObj, const rt::Value& oVars, bool lLoop,
                          bool lIf, std::string_view asWritten) {
    const char* key = !lLoop ? " FOR " : (lIf ? "IF " : " WHILE ");
    // The type test and the evaluation below may name the caller and the
    // variables object.
    rt::PrivateFrame frame;
    rt::privateCreate("refObj", refObj);
    rt::privateCreate("QRFVars", oVars);

    // The condition runs as the upper-cased line has it, so a text in it
    // compares in capitals (IF cCity == 'riga' holds for "RIGA"): stored
    // forms are written for that. Upper-casing keeps every character in its
    // place, so one that does not compile is named as written, at the same
    // position.
    const std::string_view line = asWritten.size() == cLine.size() ? asWritten : cLine;
    std::size_t pos = cLine.find(key);
    std::string cond, condWritten;
    if (pos != std::string_view::npos) {
        cond = std::string(trim(cLine.substr(pos + std::string_view(key).size())));
        condWritten = std::string(trim(line.substr(pos + std::string_view(key).size())));
    }

    std::string alias, aliasWritten;
    if (!lLoop) {
        alias = word(cLine, 3);
        aliasWritten = word(line, 3);
        if (alias.empty() || alias == "FOR") alias = aliasWritten = rt::currentAlias();
    } else {
        alias = word(cLine, 1);
    }

    if (pos != std::string_view::npos && !cond.empty()) {
        if (lLoop) {
            // A DO or IF condition is compiled here, never run: it may ask the
            // user or count, and it runs where the block tests it. (One that
            // gives an array fails there, as it would in the work area of the
            // keyword, which no table has as its alias.)
            rt::Value block = formBlock("{ |refObj, QRFVars, settings| " + cond + " }", condWritten);
            return rt::makeArray({rt::compileBlock("{ || .T. }"), std::move(block), rt::compileBlock("{ || .T. }"),
                                  rt::Value()});
        }
        if (rt::Value blocks = forBlocks(cond, condWritten, alias, aliasWritten, refObj, oVars); !blocks.isNil())
            return blocks;
        // An INSERT condition that is not an array covers no records.
        return rt::makeArray({rt::compileBlock("{ || dbGoTop() }"), rt::compileBlock("{ || .F. }"),
                              rt::compileBlock("{ || .F. }"), rt::Value()});
    }
    // The default blocks walk the whole work area; the alias is kept as a
    // value so that a missing one fails when the block is entered.
    const std::string a = "(" + detail::quoteLiteral(alias) + ")";
    rt::Value goesOn = rt::compileBlock("{ || " + a + "->( !Eof() ) }");
    rememberAreaStep(AreaStep::GoesOn, goesOn, alias);
    return rt::makeArray({rt::compileBlock("{ || " + a + "->(dbGoTop()) }"), std::move(goesOn),
                          rt::compileBlock("{ || .T. }"), rt::Value()});
}
QRF_GCC12_RESTRICT_ON

BlockEnds blockEnds(const rt::Value& aLines, long long nLine) {
    rt::Array* lines = aLines.arr();
    if (!lines) rt::argError("LOOPENDPOS", {aLines, rt::Value(nLine)});
    const long long count = (long long)lines->size();
    BlockEnds ends{count, 0};
    int depth = 1;
    bool elseSeen = false;
    for (long long j = std::max(nLine + 1, 1LL); j <= count; ++j) {
        const std::string t = upper(trim(textOf((*lines)[std::size_t(j - 1)])));
        if (startsWith(t, "END")) {
            --depth;
        } else if (startsWith(t, "DO ") || startsWith(t, "IF ") || startsWith(t, "IF(") || startsWith(t, "INSERT")) {
            ++depth;
        } else if (!elseSeen && startsWith(t, "ELSE") && depth == 1) {
            ends.exitLine = j + 1;
            elseSeen = true;
        }
        if (depth == 0) {
            if (!elseSeen)
                ends.exitLine = j + 1;
            else
                ends.endAfterElse = j + 1;
            break;
        }
    }
    return ends;
}

void LOOPENDPOS(const rt::Value& aLines, long long nLine, const rt::Value& aFrames) {
    rt::Array* frames = aFrames.arr();
    if (!aLines.isArray() || !frames) rt::argError("LOOPENDPOS", {aLines, rt::Value(nLine), aFrames});
    const BlockEnds ends = blockEnds(aLines, nLine);
    if (frames->size() == 0) rt::raiseBound("LOOPENDPOS", {aFrames}, rt::kBoundArrayAccess);
    rt::Array* frame = frames->items.back().arr();
    if (!frame || frame->size() < 7) rt::raiseBound("LOOPENDPOS", {frames->items.back()}, rt::kBoundArrayAccess);
    (*frame)[5] = rt::Value(ends.exitLine);
    (*frame)[6] = rt::Value(ends.endAfterElse);
}

rt::Value STR2BLOCK(const rt::Value& cExpr) {
    rt::ErrorBlockScope errors(breakingErrorBlock());
    rt::Value result = rt::compileBlock("{ || \"Error\" }");
    rt::sequence([&] {
        if (!cExpr.isStr()) rt::argError("STR2BLOCK", {cExpr});
        std::string type;
        {
            CheckingScope checking;
            type = rt::typeOfText(cExpr.sv());
        }
        if (!startsWith(type, "U") && !startsWith(type, "O"))
            result = rt::compileBlock(" { || " + cExpr.str() + " }");
    });
    return result;
}

RT_FUNCTION(PREPAREFORM) { return PREPAREFORM(args[0], args[1]); }

RT_FUNCTION(GETFORCONDITION) {
    return GETFORCONDITION(args.str(0), args[1], args[2], args.log(3, false), args.log(4, false));
}

RT_FUNCTION(LOOPENDPOS) {
    LOOPENDPOS(args[0], args.integer(1), args[2]);
    return {};
}

RT_FUNCTION(STR2BLOCK) { return STR2BLOCK(args[0]); }

}  // namespace qrfeng
