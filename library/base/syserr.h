#pragma once
// The library's runtime-error handler for host programs and its error log.

#include <functional>
#include <string>

#include "runtime/core/value.h"

namespace voska {

// Answers 0, .F. or .T. to the failed operation, breaks with the error, or
// shows the error, logs it and ends the program.
rt::Value STANDARDSYSEH(const rt::Value& error);
std::string ERRORMESSAGE(const rt::Value& error);
// Appends one record to ERROR.LOG (or ERROR.001...) in the current folder;
// returns the name of the file written, "" when none could be opened.
std::string ERRORLOG(const rt::Value& error, int level);

// How the handler ends the program (replaceable for tests).
void setProgramEnd(std::function<void(int exitCode)> end);
void endProgram(int exitCode);

}  // namespace voska
