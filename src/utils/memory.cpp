#include "utils/memory.h"

// Any C library header says which library this is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace memory {

void give_back_free_pages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace memory
