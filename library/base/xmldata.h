#pragma once
// A writer of XML text collected in a buffer (class XMLData).

#include <string>
#include <string_view>

namespace rt {
class ClassDesc;
}

namespace voska {

// The five reserved characters replaced by their entity references.
std::string XMLNORMSTR(std::string_view text);
// Position (1-based) of the single "." of a text that is a plain number, else 0.
int FINDDECPOINT(std::string_view text);

rt::ClassDesc* xmlDataClass();

}  // namespace voska
