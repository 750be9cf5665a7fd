#pragma once
// Reads through a shared mapping of a file that another program may cut
// shorter meanwhile (a copy or a restore over it empties it first). A page
// of the mapping past the file's new end faults (SIGBUS) when touched; the
// reads here turn that fault into a failed read, so the caller raises its
// error instead of the process ending. Checking the size first would not
// do: the file may shrink between the check and the read.

#include <cstddef>
#include <cstdint>

namespace rt::mapped {

// Installs, once per process, the handler that takes a fault of the reads
// below back to them; a fault anywhere else goes on to the handler that was
// there before (or ends the process, as it would have). Call it before the
// first read of a mapping.
void prepare();

// n bytes from `from` (inside a mapping) to `to`; false when the file ended
// before them. Nothing else is guarded: no other code runs meanwhile.
bool copy(void* to, const void* from, std::size_t n) noexcept;

// The 4 bytes at `from`, aligned, in one load with acquire order (a
// counter another process writes); false when the file ended before them.
bool load32(const void* from, std::uint32_t& out) noexcept;

}  // namespace rt::mapped
