#pragma once
// The process and the machine it runs on, for the layers above the runtime.

#include <cstddef>
#include <string>

namespace rt {

// The running program's file; "" when it cannot be told.
std::string programPath();
// The operating system's name and release ("Linux 6.1.0").
std::string systemName();
int processId();

// The calling thread's scheduling niceness (-20 favoured .. 19); false when
// refused (raising it needs a right the process may lack).
bool setThreadNiceness(int nice);
// The processors the process may run on, bit 0 the first; 0 when unknown.
long long processorMask();
// Binds every thread of the process (and those it starts later) to one
// processor, 0 the first.
bool bindToProcessor(int index);

// A block of fresh zeroed memory of size bytes (a power of two), aligned to
// its own size and backed by huge pages where the system offers them; for
// pools that keep their blocks until the process ends. Throws
// std::bad_alloc when the system has none.
void* mapAlignedBlock(std::size_t size);

// Lets the heap's next `bytes` be backed by huge pages where the system
// offers them: a process that builds a large structure of small blocks then
// takes one page fault per 2 MB instead of one per 4 KB. For a program that
// is about to fill that much; ignored under the address checker.
void reserveHugeHeap(std::size_t bytes);

}  // namespace rt
