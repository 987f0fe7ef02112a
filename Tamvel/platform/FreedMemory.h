#pragma once
// After a large release (a project let go) the allocator keeps the freed
// pages: they sit between pages still in use, so its heaps can't shrink, and
// the process stays as large as it was at its peak until it is asked to
// hand them back.
namespace FreedMemory {

// Hands the free pages of every heap back to the system, on a worker thread
// (it takes a while when much was freed); a call while that runs has it run
// once more after.
void giveBack();

} // namespace FreedMemory
