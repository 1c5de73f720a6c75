#pragma once
// Scheduling hints for the threads of this process.

namespace veltrano {

// Lets the calling thread yield the CPU to the window's thread and other
// interactive work: used by bulk workers (page fetches and parsing): ten nice
// steps on Linux, below-normal priority on Windows; a no-op elsewhere.
void make_this_thread_background();

}  // namespace veltrano
