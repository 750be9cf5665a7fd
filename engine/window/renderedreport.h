#pragma once
// The rendered report of a form's run in data mode. Forms and host programs
// get it as an eight-element array (REPORT's result, the viewer window's
// QRFData member); the viewer's C++ reads it through these named fields,
// taken from the array once where it comes in.

#include <string>

#include "runtime/core/value.h"

namespace qrfeng {

struct RenderedReport {
    rt::Value alias;       // the work area of the inserted table ("" or NIL without one)
    rt::Value tableSpec;   // the table's description: {control, column descriptions...}
    rt::Value rowsBefore;  // the rows before the table position
    rt::Value rowsAfter;   // the rows from the table position on
    rt::Value fontSize;    // text
    rt::Value fontName;    // text
    rt::Value settings;    // the form's QRFSettings object
    rt::Value sections;    // the QRFSection objects; NIL when the form names none

    // The fields of a QRFData array; what it lacks stays NIL.
    static RenderedReport of(const rt::Value& qrfData);
    // The report font: size "." name, for example "8.Arial".
    std::string font() const { return fontSize.str() + "." + fontName.str(); }
};

inline RenderedReport RenderedReport::of(const rt::Value& qrfData) {
    RenderedReport r;
    rt::Array* a = qrfData.arr();
    if (!a) return r;
    rt::Value* fields[] = {&r.alias,    &r.tableSpec, &r.rowsBefore, &r.rowsAfter,
                           &r.fontSize, &r.fontName,  &r.settings,   &r.sections};
    for (std::size_t i = 0; i < std::size(fields) && i < a->size(); ++i) *fields[i] = (*a)[i];
    return r;
}

}  // namespace qrfeng
