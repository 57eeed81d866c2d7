# Cross-building for 64-bit Windows with Debian's mingw-w64. The posix thread
# model is the one whose libstdc++ has std::thread and std::mutex, which Qt needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NUVOLA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NUVOLA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NUVOLA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${NUVOLA_MINGW}-windres)

# Libraries and headers come from the target's tree and from the roots given
# on the command line (-DCMAKE_FIND_ROOT_PATH=the cross-built Qt and OpenSSL),
# never from the host's; programs from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${NUVOLA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
