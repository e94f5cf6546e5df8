# Cross-compiling for 64-bit Windows with Debian's mingw-w64, e.g.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DKORVANE_WINDOWS_DEPS="$(scripts/windows_deps.sh)"
# (scripts/build_windows.sh does both). KORVANE_WINDOWS_DEPS lists the
# install prefixes of the cross-built libraries; the environment variable of
# the same name is read when the cache variable is not given.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(korvane_mingw x86_64-w64-mingw32)
# The posix thread model: the win32 one has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${korvane_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${korvane_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${korvane_mingw}-windres)
set(CMAKE_AR /usr/bin/${korvane_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${korvane_mingw}-ranlib CACHE FILEPATH "")

if(NOT KORVANE_WINDOWS_DEPS AND DEFINED ENV{KORVANE_WINDOWS_DEPS})
  set(KORVANE_WINDOWS_DEPS "$ENV{KORVANE_WINDOWS_DEPS}")
endif()
set(KORVANE_WINDOWS_DEPS "${KORVANE_WINDOWS_DEPS}" CACHE STRING
    "Install prefixes of the cross-built libraries (scripts/windows_deps.sh prints them)")
# Checks run in projects of their own, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVANE_WINDOWS_DEPS)

# The header-only libraries (Boost, nlohmann-json, fmt) are the host's, but
# the host's /usr/include as a whole must stay off the path: its other
# headers are for Linux. A folder of links to just those, in the build tree
# (the source tree is never written), at the same place in every tree, which
# ccache sees as the same path relative to the tree.
set(korvane_host_headers ${CMAKE_BINARY_DIR}/mingw-host-headers)
file(MAKE_DIRECTORY ${korvane_host_headers}/include)
foreach(dir boost nlohmann fmt)
  if(NOT EXISTS ${korvane_host_headers}/include/${dir})
    file(CREATE_LINK /usr/include/${dir} ${korvane_host_headers}/include/${dir} SYMBOLIC)
  endif()
endforeach()
cmake_path(NORMAL_PATH korvane_host_headers)

set(CMAKE_FIND_ROOT_PATH /usr/${korvane_mingw} ${KORVANE_WINDOWS_DEPS} ${korvane_host_headers})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the prefixes' modules and none of the host's.
set(korvane_pc_dirs "")
foreach(prefix IN LISTS KORVANE_WINDOWS_DEPS)
  list(APPEND korvane_pc_dirs ${prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" korvane_pc_dirs "${korvane_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${korvane_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Windows test programs run under Wine; a test that needs a Wine profile of
# its own sets WINEPREFIX.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all /usr/lib/wine/wine64)
