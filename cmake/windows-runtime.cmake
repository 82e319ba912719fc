# Puts beside Windows programs what they load: the Qt plugins they need, each in its
# plugin-type folder (platforms/, styles/, ...), and every DLL that the programs and the
# plugins load, directly or through another DLL. Windows' own DLLs are left out; a DLL that
# is neither found among ours nor one of Windows' own stops the copy, as the program would
# stop on a user's machine.
#
# Included by an install rule (packaging/windows/) or run with `cmake -P`; it reads:
#   RELAY_RUNTIME_DESTINATION  the programs' folder
#   RELAY_RUNTIME_PROGRAMS     the programs (.exe) whose DLLs are wanted
#   RELAY_RUNTIME_PLUGINS      Qt plugins (.dll), each copied to <destination>/<its folder's name>
#   RELAY_RUNTIME_DLL_DIRS     the folders our DLLs are taken from, searched in this order
#   RELAY_RUNTIME_SYSTEM_DIR   a folder holding Windows' own DLLs (Wine's), to tell them apart
#   RELAY_RUNTIME_OBJDUMP      the MinGW-w64 objdump, which reads a DLL's imports
#   RELAY_RUNTIME_WORK         a folder of the build for the script's own use
#   RELAY_RUNTIME_STRIP        when set, the strip that drops what a user's copy does not need
cmake_minimum_required(VERSION 3.21)

foreach(var DESTINATION PROGRAMS DLL_DIRS SYSTEM_DIR OBJDUMP WORK)
  if("${RELAY_RUNTIME_${var}}" STREQUAL "")
    message(FATAL_ERROR "windows-runtime.cmake: RELAY_RUNTIME_${var} is not set")
  endif()
endforeach()

set(copied "")
set(plugins_here "")
foreach(plugin IN LISTS RELAY_RUNTIME_PLUGINS)
  get_filename_component(dir "${plugin}" DIRECTORY)
  get_filename_component(type "${dir}" NAME)
  file(INSTALL "${plugin}" DESTINATION "${RELAY_RUNTIME_DESTINATION}/${type}")
  get_filename_component(name "${plugin}" NAME)
  list(APPEND plugins_here "${RELAY_RUNTIME_DESTINATION}/${type}/${name}")
endforeach()
list(APPEND copied ${plugins_here})

# CMake reads a DLL's imports lower-cased (Windows ignores case) but looks the names up on
# this file system as they are: Qt6Core.dll would never be found. So each folder of ours is
# searched through a folder of lower-case links to its DLLs, in the same order; `origin`
# maps each lower-case name back to the first file of that name.
set(links "${RELAY_RUNTIME_WORK}/dll-links")
file(REMOVE_RECURSE "${links}")
set(search "")
set(index 0)
foreach(dir IN LISTS RELAY_RUNTIME_DLL_DIRS)
  file(GLOB dlls LIST_DIRECTORIES false "${dir}/*.dll" "${dir}/*.DLL")
  file(MAKE_DIRECTORY "${links}/${index}")
  foreach(dll IN LISTS dlls)
    get_filename_component(name "${dll}" NAME)
    string(TOLOWER "${name}" lower)
    if(NOT EXISTS "${links}/${index}/${lower}")
      file(CREATE_LINK "${dll}" "${links}/${index}/${lower}" SYMBOLIC)
    endif()
    if(NOT DEFINED origin_${lower})
      set(origin_${lower} "${dll}")
    endif()
  endforeach()
  list(APPEND search "${links}/${index}")
  math(EXPR index "${index} + 1")
endforeach()

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${RELAY_RUNTIME_OBJDUMP}")
# Windows looks beside the depending file first, so a DLL that an earlier run copied there
# may be found twice; each name is taken from its first folder of ours below all the same.
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${RELAY_RUNTIME_PROGRAMS}
  MODULES ${plugins_here}
  DIRECTORIES ${search}
  RESOLVED_DEPENDENCIES_VAR dlls
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  CONFLICTING_DEPENDENCIES_PREFIX conflict)

set(missing "")
foreach(name IN LISTS unresolved)
  # An API set (api-ms-win-..., ext-ms-...) is a name the Windows loader maps to a system DLL
  # of its own choosing, not a file: Qt's platform plugin imports a few; Windows 8 and later
  # have them all.
  if(name MATCHES "^(api|ext)-ms-")
    continue()
  endif()
  if(NOT EXISTS "${RELAY_RUNTIME_SYSTEM_DIR}/${name}")
    list(APPEND missing "${name}")
  endif()
endforeach()
if(missing)
  string(REPLACE ";" ", " missing "${missing}")
  string(REPLACE ";" ", " dirs "${RELAY_RUNTIME_DLL_DIRS}")
  message(FATAL_ERROR "Found neither in ${dirs} nor among Windows' own DLLs "
                      "(${RELAY_RUNTIME_SYSTEM_DIR}): ${missing}")
endif()

foreach(dll IN LISTS dlls)
  get_filename_component(lower "${dll}" NAME)
  if(DEFINED origin_${lower})
    file(INSTALL "${origin_${lower}}" DESTINATION "${RELAY_RUNTIME_DESTINATION}")
    get_filename_component(name "${origin_${lower}}" NAME)
    list(APPEND copied "${RELAY_RUNTIME_DESTINATION}/${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES copied)

if(RELAY_RUNTIME_STRIP)
  foreach(file IN LISTS copied)
    execute_process(COMMAND "${RELAY_RUNTIME_STRIP}" --strip-unneeded "${file}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
