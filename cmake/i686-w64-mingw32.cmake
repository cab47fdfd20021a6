# Cross build for 32-bit x86 Windows with Debian's mingw-w64 toolchain: the plug-in DLL as the host
# loads it, with the resource script compiled by windres.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)
# The host's support library is imported through a library made from its .def file: the linker's own
# import libraries cannot link the stdcall dialog procedure by its undecorated name.
set(CMAKE_DLLTOOL ${MINGW_PREFIX}-dlltool)

# Headers and libraries come from the mingw sysroot only, programs from the build
# machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
