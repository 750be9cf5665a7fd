// QRFSection: a named stretch of the rendered rows, from its SECTION BEGIN
// line to its SECTION END line.

#include "engine/formlang/report.h"
#include "runtime/core/registry.h"

namespace qrfeng {

rt::ClassDesc* QRFSectionClass() {
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("QRFSection");
        rt::addMemberSlots<QRFSection::M>(c);
        c->addMethod("init", [](rt::Object& self, rt::Args&) -> rt::Value { return self.self(); });
        return c;
    }();
    return cls;
}

rt::Object* QRFSection::of(const rt::Value& v) {
    return v.isObject() && v.obj()->cls()->isDerivedFrom("QRFSection") ? v.obj() : nullptr;
}

namespace {
[[maybe_unused]] const bool kDefined = (QRFSectionClass(), true);
}  // namespace

}  // namespace qrfeng
