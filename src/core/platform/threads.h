#pragma once
// Scheduling hints for the threads of this process.

namespace veltrano {

// Lets the calling thread yield the CPU to the window's thread and other
// interactive work: used by bulk workers (page fetches and parsing). A
// no-op where threads have no priority of their own.
void make_this_thread_background();

}  // namespace veltrano
