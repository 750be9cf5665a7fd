#pragma once
// The busy marker of a shared folder and the user-rights settings.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace voska {

std::string SYSBUSYTRIGGER();
// Creates the marker and holds it; the handle, or -1.
int SETSYSTEMBUSY(std::string_view path);
// Closes the handle and erases the marker. A marker another process holds
// open cannot be erased: tried again each second, ten times, then left. A
// marker already gone ends the call at once.
void SETSYSTEMREADY(int handle, std::string_view path);
// The pause between SETSYSTEMREADY's tries, in hundredths of a second
// (replaceable for tests; empty restores the sleep). Returns the previous.
std::function<void(int hundredths)> setBusyPause(std::function<void(int hundredths)> pause);
// Returns when the folder is free; waits with a message window while another
// process holds the marker.
void CHECKSYSTEMBUSY(std::string_view path);

// Rights: set only from host code (a form must not grant itself rights).
// A rank is kept as given, fraction and all.
double SYS_USERPRTY(std::optional<double> rank = std::nullopt);
double SYS_REPSAVEPRTY(std::optional<double> rank = std::nullopt);
// The saving rule the report windows apply.
bool mayUserSaveReports();

}  // namespace voska
