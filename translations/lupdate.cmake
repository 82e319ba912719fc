# lupdate over the translated sources (cmake -P), in one of two modes:
#   MODE=update  writes the sources' strings into the .ts files of the tree;
#   MODE=check   does the same to copies in WORK and fails when a copy then holds a string
#                without a finished translation, or one the sources no longer have.
# Reads LUPDATE, SOURCE_DIR, SOURCES (paths relative to SOURCE_DIR), TS_FILES, WORK; the
# lists joined by "|".
cmake_minimum_required(VERSION 3.22)
string(REPLACE "|" ";" SOURCES "${SOURCES}")
string(REPLACE "|" ";" TS_FILES "${TS_FILES}")

function(run_lupdate ts_files)
  execute_process(
    # No line numbers in the catalogues: an edit elsewhere in a file changes no .ts file.
    COMMAND ${LUPDATE} -locations none -extensions cpp,h ${SOURCES} -ts ${ts_files}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed:\n${output}")
  endif()
  # lupdate says so when it meets a call it cannot read (a tr() outside a Q_OBJECT class).
  string(REGEX MATCHALL "[^\n]*(warning|Warning)[^\n]*" warnings "${output}")
  if(warnings)
    string(REPLACE ";" "\n" warnings "${warnings}")
    message(FATAL_ERROR "lupdate warns:\n${warnings}")
  endif()
endfunction()

if(MODE STREQUAL "update")
  run_lupdate("${TS_FILES}")
  return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(copies)
foreach(ts IN LISTS TS_FILES)
  get_filename_component(name ${ts} NAME)
  configure_file(${ts} ${WORK}/${name} COPYONLY)
  list(APPEND copies ${WORK}/${name})
endforeach()
run_lupdate("${copies}")

set(problems "")
foreach(copy IN LISTS copies)
  get_filename_component(name ${copy} NAME)
  file(READ ${copy} catalogue)
  # One <message> element at a time (its text may hold what a CMake list would split at).
  while(TRUE)
    string(FIND "${catalogue}" "</message>" end)
    if(end EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${catalogue}" 0 ${end} message)
    math(EXPR next "${end} + 10")
    string(SUBSTRING "${catalogue}" ${next} -1 catalogue)
    if(message MATCHES "<translation type=\"(unfinished|vanished|obsolete)\"")
      set(kind ${CMAKE_MATCH_1})
      string(REGEX MATCH "<source>([^<]*)</source>" ignored "${message}")
      string(APPEND problems "  ${name}: ${kind}: ${CMAKE_MATCH_1}\n")
    endif()
  endwhile()
endforeach()
if(problems)
  message(FATAL_ERROR "Strings without a finished translation, or kept but no longer in the "
                      "sources:\n${problems}"
                      "Run `cmake --build build --target update-translations`, translate the "
                      "new strings (Qt Linguist, or the .ts files by hand) and remove the "
                      "translation's type=\"unfinished\".")
endif()
message(STATUS "Every string of ${SOURCES} has its translation in every catalogue.")
