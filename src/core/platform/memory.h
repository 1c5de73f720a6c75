#pragma once
// Giving freed heap back to the system.

namespace veltrano {

// Fixes glibc's thresholds for giving memory back (the first call; later
// calls do nothing): blocks of 128 KiB and more are mapped on their own and
// unmapped when freed, and the free end of every arena is given back once it
// passes 128 KiB. Without this glibc raises both thresholds after the first
// large block is freed (to several MB), and each of the 16 arenas a search
// preload's page threads use keeps a megabyte or more of freed pages.
void keep_freed_heap_returnable();

// Returns the free pages of every heap arena to the system (glibc's
// malloc_trim): after a burst of work on many threads (a search preload
// parses its pages on 16), glibc keeps what they freed resident in their
// arenas. Takes a few milliseconds; call it from a worker, not the window's
// thread. A no-op where the C library has no such call.
void release_free_heap();

}  // namespace veltrano
