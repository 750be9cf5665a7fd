#pragma once
// Small wrappers of the platform: directories, version text, thread
// priority, processor affinity, file copy.

#include <string>
#include <string_view>

namespace voska {

bool CREATEDIRECTORY(std::string_view path);
bool REMOVEDIRECTORY(std::string_view path);
std::string LOADVERSIONID();
void SETTASKPRTY(int level);
void SETSPECIALPRTY();
void SETNORMALPRTY();
long long GETSYSCPU();
bool SETSYSCPU(int cpu);
std::string CR_LF();
bool FILECOPY(std::string_view source, std::string_view target);

// The thread priority value SETTASKPRTY last set (2 highest .. -2 lowest);
// kept even where the system refused the change, so callers can see it.
int lastTaskPriority();

}  // namespace voska
