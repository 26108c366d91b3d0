#pragma once

namespace memory {

// Hands the heap's free pages back to the system. After a busy spell the
// allocator keeps the space of the most cards ever shown; the board calls
// this once it has shrunk. Only where the allocator can (glibc); elsewhere
// it does nothing.
void give_back_free_pages();

} // namespace memory
