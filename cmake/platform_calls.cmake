# The Linux-only calls of src/platform, each behind an LT_HAVE_* switch
# with a portable fallback beside it (docs/porting.md). A platform that has
# a call gets it; LT_PORTABLE builds every fallback instead, so that the
# fallbacks are built and tested here, on Linux, too.
include(CheckSymbolExists)

option(LT_PORTABLE "Build the portable fallbacks in place of the Linux-only calls" OFF)

set(LT_PLATFORM_CALLS
  "LT_HAVE_INOTIFY|inotify_init1|sys/inotify.h"
  "LT_HAVE_SYNCFS|syncfs|unistd.h"
  "LT_HAVE_POSIX_FADVISE|posix_fadvise|fcntl.h"
  "LT_HAVE_MAP_ANONYMOUS|MAP_ANONYMOUS|sys/mman.h"
  "LT_HAVE_PIDFD_OPEN|SYS_pidfd_open|sys/syscall.h")

set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
foreach(entry IN LISTS LT_PLATFORM_CALLS)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 switch)
  list(GET entry 1 symbol)
  list(GET entry 2 header)
  if(LT_PORTABLE)
    set(have 0)
  else()
    check_symbol_exists(${symbol} ${header} ${switch}_FOUND)
    if(${switch}_FOUND)
      set(have 1)
    else()
      set(have 0)
    endif()
  endif()
  target_compile_definitions(logtrawler_core PRIVATE ${switch}=${have})
endforeach()
unset(CMAKE_REQUIRED_DEFINITIONS)
