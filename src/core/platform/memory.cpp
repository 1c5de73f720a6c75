/*
 * Applies glibc's heap settings and trim only where __GLIBC__ is defined; with any other C library
 * both functions compile to empty bodies.
 */
#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace veltrano {

void keep_freed_heap_returnable() {
#if defined(__GLIBC__)
    static std::once_flag once;
    // std::call_once runs the settings once even when several threads make the first call
    // together.
    std::call_once(once, [] {
        constexpr int THRESHOLD = 128 * 1024;
        mallopt(M_MMAP_THRESHOLD, THRESHOLD);
        mallopt(M_TRIM_THRESHOLD, THRESHOLD);
    });
#endif
}

void release_free_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace veltrano
