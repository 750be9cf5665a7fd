#pragma once
// The busy marker of a shared folder and the user-rights settings.

#include <optional>
#include <string>
#include <string_view>

namespace voska {

std::string SYSBUSYTRIGGER();
// Creates the marker and holds it; the handle, or -1.
int SETSYSTEMBUSY(std::string_view path);
void SETSYSTEMREADY(int handle, std::string_view path);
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
