#pragma once
// Internal: Qt-side helpers shared by the files of this layer. Not for use
// above runtime/ui.

#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

namespace rt::ui {

QString toQ(std::string_view bytes, int cp);
std::string fromQ(const QString& s, int cp);

// Creates the one QApplication on first use (offscreen-safe).
void ensureApp();

// On the offscreen platform nobody can answer a modal box: it closes itself
// (as the user's close button would) after QRF_UNANSWERED_MS milliseconds,
// 20000 unless set, and says so on stderr, so an unattended run fails
// instead of hanging.
void closeUnansweredOffscreen(QWidget* modal);

}  // namespace rt::ui
