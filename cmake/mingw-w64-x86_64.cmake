# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix thread model, so std::thread works).
# KORVANA_WINDOWS_PREFIX is the folder holding the Windows builds of Qt, libcurl and nlohmann-json;
# nothing from the host's /usr may be found for the target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)

if(NOT KORVANA_WINDOWS_PREFIX AND DEFINED ENV{KORVANA_WINDOWS_PREFIX})
  set(KORVANA_WINDOWS_PREFIX "$ENV{KORVANA_WINDOWS_PREFIX}")
endif()
# try_compile projects inherit the prefix through the environment-free variable list.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVANA_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_triplet})
if(KORVANA_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${KORVANA_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${KORVANA_WINDOWS_PREFIX}")
endif()
# Programs (moc, rcc, uic) come from the host; headers and libraries only from the target folders.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
