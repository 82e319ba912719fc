# The uninstaller's list, made from the folder the installer takes: each file, then each
# folder, deepest first (RMDir leaves a folder that still holds something). Only these are
# removed: a folder the user chose may hold other files.
#   cmake -D FOLDER=<installed folder> -D OUT=<file.nsh> -P uninstall-list.cmake
foreach(var FOLDER OUT)
  if(NOT ${var})
    message(FATAL_ERROR "uninstall-list.cmake: ${var} is not set")
  endif()
endforeach()

file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE "${FOLDER}" "${FOLDER}/*")
set(deletes "")
set(folders "")
foreach(path IN LISTS files)
  string(REPLACE "/" "\\" windows_path "${path}")
  if(IS_DIRECTORY "${FOLDER}/${path}")
    list(APPEND folders "${windows_path}")
  else()
    string(APPEND deletes "  Delete \"$INSTDIR\\${windows_path}\"\n")
  endif()
endforeach()
list(SORT folders)
list(REVERSE folders)
set(rmdirs "")
foreach(path IN LISTS folders)
  string(APPEND rmdirs "  RMDir \"$INSTDIR\\${path}\"\n")
endforeach()
file(WRITE "${OUT}" "${deletes}${rmdirs}")
