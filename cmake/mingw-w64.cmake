# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads compilers,
# for std::thread). The libraries built for Windows (Qt, libmodbus, SQLite) come from the
# cache that scripts/windows.sh fills; its folder is RELAY_WINDOWS_CACHE (a -D option, else
# the environment variable of that name, else ~/.cache/relay-board-windows).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DRELAY_WINDOWS_CACHE=/path/to/cache
#
# The same file builds the cache's Qt: nothing here may need what is not built yet.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RELAY_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RELAY_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RELAY_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RELAY_MINGW_TRIPLET}-windres)

if(NOT RELAY_WINDOWS_CACHE)
  if(DEFINED ENV{RELAY_WINDOWS_CACHE} AND NOT "$ENV{RELAY_WINDOWS_CACHE}" STREQUAL "")
    set(RELAY_WINDOWS_CACHE "$ENV{RELAY_WINDOWS_CACHE}")
  else()
    set(RELAY_WINDOWS_CACHE "$ENV{HOME}/.cache/relay-board-windows")
  endif()
endif()
# Kept, so that a later run of CMake (one the build starts itself) finds the same cache.
set(RELAY_WINDOWS_CACHE "${RELAY_WINDOWS_CACHE}" CACHE PATH
    "The cache of Qt, libmodbus and SQLite built for Windows (scripts/windows.sh)")
# try_compile sees only the variables listed here, and a whole-project try_compile not even
# those: it finds the cache through the environment.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RELAY_WINDOWS_CACHE)
set(ENV{RELAY_WINDOWS_CACHE} "${RELAY_WINDOWS_CACHE}")

# Headers, libraries and CMake packages for Windows come from the compilers' own tree and
# the cache, never from the host; programs (moc, makensis) come from the host.
set(CMAKE_FIND_ROOT_PATH
    /usr/${RELAY_MINGW_TRIPLET}
    "${RELAY_WINDOWS_CACHE}/qt"
    "${RELAY_WINDOWS_CACHE}/modbus"
    "${RELAY_WINDOWS_CACHE}/sqlite")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Qt's tools (moc, rcc, uic) are the host's Qt 6.4.2, the version the cache's Qt is built from.
if(NOT DEFINED QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# pkg-config (libmodbus) reads the cache's .pc files only: the host's would hand a Windows
# build Linux libraries.
set(relay_pc_dirs "")
foreach(prefix modbus sqlite)
  list(APPEND relay_pc_dirs "${RELAY_WINDOWS_CACHE}/${prefix}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" relay_pc_dirs "${relay_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${relay_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
unset(relay_pc_dirs)
