# Writes the release archive of the Windows module (cmake -P, from the windows build):
#   TarvikZelquin-VERSION-win64.zip holding
#     TarvikZelquin_64bit.vdf
#     README.txt            the README's section on installing the plug-in
#     LICENSE               the project's licence, where the source tree has one
#     LICENSES-runtime.txt  the notices of the compiler runtimes linked into the module
# Variables: MODULE, README, SOURCE_DIR, RUNTIME_NOTICES (list of files), OUTPUT.
foreach(required MODULE README SOURCE_DIR OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "MakeModuleZip.cmake needs -D${required}=...")
  endif()
endforeach()

get_filename_component(stage "${OUTPUT}.stage" ABSOLUTE)
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")
file(COPY "${MODULE}" DESTINATION "${stage}")

# The section from its heading up to the next second-level heading.
file(READ "${README}" readme)
string(FIND "${readme}" "## Installing the VirtualDub plug-in" begin)
if(begin LESS 0)
  message(FATAL_ERROR "${README} has no section \"Installing the VirtualDub plug-in\"")
endif()
string(SUBSTRING "${readme}" ${begin} -1 section)
string(SUBSTRING "${section}" 3 -1 rest)
string(FIND "${rest}" "\n## " end)
if(end GREATER_EQUAL 0)
  math(EXPR end "${end} + 3")
  string(SUBSTRING "${section}" 0 ${end} section)
endif()
string(STRIP "${section}" section)
# Windows' Notepad before 2018 wants CRLF line ends.
string(REPLACE "\n" "\r\n" section "${section}\n")
file(WRITE "${stage}/README.txt" "${section}")

set(entries TarvikZelquin_64bit.vdf README.txt)
foreach(name LICENSE LICENSE.txt LICENSE.md COPYING)
  if(EXISTS "${SOURCE_DIR}/${name}")
    file(COPY "${SOURCE_DIR}/${name}" DESTINATION "${stage}")
    list(APPEND entries ${name})
  endif()
endforeach()

set(notices "")
foreach(notice IN LISTS RUNTIME_NOTICES)
  if(EXISTS "${notice}")
    file(READ "${notice}" text)
    string(APPEND notices "==== ${notice}\n\n${text}\n")
  endif()
endforeach()
if(notices)
  file(WRITE "${stage}/LICENSES-runtime.txt" "The module links in the MinGW-w64 runtime and GCC's runtime libraries\n(libgcc, libstdc++, winpthreads). Their notices, as Debian ships them:\n\n${notices}")
  list(APPEND entries LICENSES-runtime.txt)
endif()

file(REMOVE "${OUTPUT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${OUTPUT}" --format=zip ${entries}
                WORKING_DIRECTORY "${stage}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
file(REMOVE_RECURSE "${stage}")
