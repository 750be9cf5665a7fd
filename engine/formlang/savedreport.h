#pragma once
// Saved reports read as data. A file the report writer produced (its name
// ends in QRF, or it carries the writer's header) is checked line by line
// against what the writer writes: the [Control] values, an empty [Declare]
// section, rows of literal cell groups and the writer's own commands. It is
// never run as a form: one line outside that grammar refuses the whole file
// before any of it is used.

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace qrfeng {

// Whether the report run reads the file as a saved report: its name ends in
// QRF (any case), or it begins with the writer's header: "[Control]", its
// keys, then the lines of nine blanks around "[Declare]" and "[Begin]".
bool isSavedReport(std::string_view cFile);

// The header of a saved report: its lines before "[Begin]", each with CR LF.
std::string savedReportHeader(std::string_view cFile);

// Why a saved report was refused: the message that says what is wrong, the
// file's line (from 1) and what stands there. The writer never writes that
// line (MSG_QRFREFUSED), the file ends inside it (MSG_QRFCUTLINE: a copy
// broken off, a full disk), or the file ends before its [End] line, which
// the line would be (MSG_QRFNOEND, nothing more to show).
struct SavedReportRefusal {
    const char* message = "MSG_QRFREFUSED";
    long long line = 0;
    std::string what;
};

// The rows of a saved report, made under oSet (the settings read from the
// file's [Control] values; the view-port, title and printable lines change
// them), or NIL with refusal filled in and nothing made.
rt::Value readSavedReport(std::string_view cFile, const rt::Value& oSet, SavedReportRefusal& refusal);

// The refusal's line as the user reads it under its message: the file, the
// line and what stands there.
std::string savedReportRefusalText(std::string_view cFile, const SavedReportRefusal& refusal);

}  // namespace qrfeng
