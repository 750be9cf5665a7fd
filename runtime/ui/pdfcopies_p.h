#pragma once
#include <QString>

namespace rt::ui {

// Whether a finished PDF file of the toolkit's writer is whole: it ends as
// the writer ends a file, with its cross-reference table where the end says.
// The writer says nothing of a write that failed (a full disk) and leaves a
// file cut short.
bool wholePdf(const QString& path);

// Makes a finished PDF file of the toolkit's writer hold its pages `copies`
// times: the whole set again and again when collated, else each page
// repeated before the next. False when the file could not be read or
// written as such a file.
bool repeatPdfPages(const QString& path, int copies, bool collated);

}  // namespace rt::ui
