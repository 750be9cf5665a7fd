#pragma once
// A writer of XML text collected in a buffer (class XMLData).

#include <string>
#include <string_view>

#include "runtime/core/object.h"

namespace voska {

// The five reserved characters replaced by their entity references.
std::string XMLNORMSTR(std::string_view text);
// Position (1-based) of the single "." of a text that is a plain number, else 0.
int FINDDECPOINT(std::string_view text);

rt::ClassDesc* xmlDataClass();
// The members of class XMLData (its objects are plain objects).
struct XMLDataSlots {
#define XMLDATA_MEMBERS(X) X(dataBuffer) X(cr_lf) X(fieldID) X(valueID) X(DecSmb)
    RT_MEMBER_SLOTS(XMLDATA_MEMBERS);
};

}  // namespace voska
