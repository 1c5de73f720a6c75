#pragma once
// Giving freed heap back to the system.

namespace veltrano {

// Returns the free pages of every heap arena to the system (glibc's
// malloc_trim): after a burst of work on many threads (a search preload
// parses its pages on 16), glibc keeps what they freed resident in their
// arenas. Takes a few milliseconds; call it from a worker, not the window's
// thread. A no-op where the C library has no such call.
void release_free_heap();

}  // namespace veltrano
