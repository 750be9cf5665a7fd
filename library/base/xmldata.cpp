#include "library/base/xmldata.h"

#include "runtime/core/files.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/runtime.h"
#include "runtime/core/text.h"
#include "runtime/core/valueaccess.h"

namespace voska {

std::string XMLNORMSTR(std::string_view text) {
    std::string r;
    r.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        case '\'': r += "&apos;"; break;
        default: r += c;
        }
    }
    return r;
}

int FINDDECPOINT(std::string_view text) {
    int dots = 0, pos = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c >= '0' && c <= '9') || c == '-' || c == '+') continue;
        if (c == '.') {
            ++dots;
            pos = int(i) + 1;
            continue;
        }
        return 0;
    }
    return dots == 1 ? pos : 0;
}

namespace {

using M = XMLDataSlots::M;

std::string trimmed(std::string_view s) { return std::string(rt::trimBoth(s)); }

// Text of a member or argument; other types are refused as the runtime
// would refuse them in a text operation.
std::string textArg(rt::Args& a, int i) {
    if (!a[i].isStr()) a.argError();
    return a[i].str();
}

// The buffer grows where it lies: a record written field by field must not
// copy everything written before it.
void append(rt::Object& self, std::string_view s) { rt::appendText(self.at(M::dataBuffer), s); }

std::string textAt(rt::Object& self, M::Slot slot) {
    const rt::Value& v = self.at(slot);
    return v.isStr() ? v.str() : std::string();
}

std::string systemDecimal() {
    if (!rt::functionExists("SysNlsDecimal")) return ".";
    rt::Value d = rt::callFunction("SysNlsDecimal");
    return d.isStr() && !d.sv().empty() ? d.str() : ".";
}

}  // namespace

QRF_GCC12_RESTRICT_OFF
rt::ClassDesc* xmlDataClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("XMLData");
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& self, rt::Args&) -> rt::Value {
            self.at(M::dataBuffer) = rt::Value("");
            self.at(M::fieldID) = rt::Value("");
            self.at(M::valueID) = rt::Value("");
            self.at(M::cr_lf) = rt::Value("\r\n");
            self.at(M::DecSmb) = rt::Value(systemDecimal());
            return self.self();
        });
        c->addMethod("destroy", [](rt::Object& self, rt::Args&) -> rt::Value {
            self.at(M::dataBuffer) = rt::Value("");
            return self.self();
        });
        c->addMethod("sText", [](rt::Object& self, rt::Args& a) -> rt::Value {
            // Written as given: a caller escapes its text with XMLNORMSTR, or
            // hands over markup of its own.
            append(self, trimmed(textArg(a, 0)));
            return rt::Value();
        });
        c->addMethod("data", [](rt::Object& self, rt::Args& a) -> rt::Value {
            std::string s = "<" + trimmed(textArg(a, 0)) + (a.log(1, false) ? " />" : ">");
            if (a.log(2, true)) s += textAt(self, M::cr_lf);
            append(self, s);
            return rt::Value();
        });
        c->addMethod("bTag", [](rt::Object& self, rt::Args& a) -> rt::Value {
            std::string s = "<" + trimmed(XMLNORMSTR(textArg(a, 0)));
            std::string attr = a[1].isNil() ? std::string() : trimmed(XMLNORMSTR(textArg(a, 1)));
            // An attribute value needs a name to be XML; the writer names it "value".
            if (!attr.empty()) s += " value=\"" + attr + "\"";
            s += ">";
            if (a.log(2, true)) s += textAt(self, M::cr_lf);
            append(self, s);
            return rt::Value();
        });
        c->addMethod("eTag", [](rt::Object& self, rt::Args& a) -> rt::Value {
            std::string s = "</" + trimmed(XMLNORMSTR(textArg(a, 0))) + ">";
            if (a.log(1, true)) s += textAt(self, M::cr_lf);
            append(self, s);
            return rt::Value();
        });
        c->addMethod("FieldValue", [](rt::Object& self, rt::Args& a) -> rt::Value {
            std::string field = trimmed(XMLNORMSTR(textArg(a, 0)));
            std::string value = trimmed(XMLNORMSTR(textArg(a, 1)));
            std::string dec = textAt(self, M::DecSmb);
            if (dec != ".") {
                if (int p = FINDDECPOINT(value)) value.replace(std::size_t(p - 1), 1, dec);
            }
            append(self, "<" + textAt(self, M::fieldID) + "=\"" + field + "\" " + textAt(self, M::valueID) + "=\"" + value +
                             "\" />" + textAt(self, M::cr_lf));
            return rt::Value();
        });
        c->addMethod("save", [](rt::Object& self, rt::Args& a) -> rt::Value {
            // The new text goes to a file beside the old one and takes its
            // place only once it is written whole: a full disk or a failed
            // write leaves the earlier file as it was.
            return rt::Value(rt::replaceWholeFile(textArg(a, 0), textAt(self, M::dataBuffer)));
        });
        return c;
    }();
    return cls;
}
QRF_GCC12_RESTRICT_ON

namespace {
const bool registered = [] {
    xmlDataClass();
    rt::registerFunction("XMLNORMSTR", [](rt::Args& a) { return rt::Value(XMLNORMSTR(a.str(0))); });
    rt::registerFunction("FINDDECPOINT", [](rt::Args& a) { return rt::Value(FINDDECPOINT(a.str(0))); });
    return true;
}();
}  // namespace

}  // namespace voska
