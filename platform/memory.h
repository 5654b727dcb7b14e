#pragma once

namespace memory
{

// Keeps memory the program frees for its next allocations instead of handing it back to the system at
// once. Every search hands over a new list of ids (8 MB for a million tasks) and every window a new
// back buffer; memory fresh from the system is faulted in page by page, which made opening the
// browser on a hundred thousand tasks half again as slow as its search. Where the allocator has no such
// setting this does nothing.
void keep_freed_memory();

} // namespace memory
