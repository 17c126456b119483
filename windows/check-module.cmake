# Checks a built module file with objdump, the way the host sees it:
#   cmake -DOBJDUMP=<objdump> -DMODULE=<file> [-DEXPECT_NAME=<name>] -P check-module.cmake
# - a 64-bit PE image whose export table is named EXPECT_NAME (the file's own name by default),
# - exporting exactly VirtualdubFilterModuleInit2 and VirtualdubFilterModuleDeinit, by name,
# - importing only Windows' own DLLs (no compiler runtime DLL has to sit beside it).
# Prints the module size and its import list, fails with every problem found.

if(NOT OBJDUMP OR NOT MODULE)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=... -DMODULE=... -P check-module.cmake")
endif()
if(NOT EXPECT_NAME)
  get_filename_component(EXPECT_NAME "${MODULE}" NAME)
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}"
                OUTPUT_VARIABLE dump ERROR_VARIABLE dumpErrors RESULT_VARIABLE dumpResult)
if(NOT dumpResult EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}: ${dumpErrors}")
endif()

set(problems "")

if(NOT dump MATCHES "file format pei-x86-64")
  list(APPEND problems "not a 64-bit Windows image")
endif()

# Export directory name.
if(dump MATCHES "\nName[ \t]+[0-9a-fA-F]+ ([^\n]*)\n")
  set(exportName "${CMAKE_MATCH_1}")
  if(NOT exportName STREQUAL EXPECT_NAME)
    list(APPEND problems "export table named '${exportName}', expected '${EXPECT_NAME}'")
  endif()
else()
  list(APPEND problems "no export table")
endif()

# Exported names: the lines of the "[Ordinal/Name Pointer] Table" block.
set(exports "")
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" namesAt)
if(namesAt GREATER -1)
  string(SUBSTRING "${dump}" ${namesAt} -1 namesBlock)
  string(REGEX MATCHALL "\n[ \t]+\\[[ 0-9]+\\] [^\n]+" nameLines "${namesBlock}")
  foreach(line IN LISTS nameLines)
    string(REGEX REPLACE "^\n[ \t]+\\[[ 0-9]+\\] " "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND exports "${name}")
  endforeach()
endif()
# Every export has a name: the address count must match the named ones.
if(dump MATCHES "Export Address Table[ \t]+([0-9a-fA-F]+)\n")
  math(EXPR addressCount "0x${CMAKE_MATCH_1}")
else()
  set(addressCount 0)
endif()
list(SORT exports)
set(expectedExports VirtualdubFilterModuleDeinit VirtualdubFilterModuleInit2)
if(NOT exports STREQUAL expectedExports)
  list(JOIN exports ", " shown)
  list(APPEND problems "exports [${shown}], expected exactly VirtualdubFilterModuleInit2 and VirtualdubFilterModuleDeinit")
endif()
if(NOT addressCount EQUAL 2)
  list(APPEND problems "${addressCount} entries in the export address table, expected 2")
endif()

# Imported DLLs.
string(REGEX MATCHALL "DLL Name: [^\n]+" importLines "${dump}")
set(imports "")
foreach(line IN LISTS importLines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(APPEND imports "${dll}")
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32|user32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    list(APPEND problems "imports ${dll}, which is not part of Windows")
  endif()
endforeach()

# Numbers become text and text numbers only through MinGW's standard-conforming stdio: msvcrt's
# own formatting rounds decimal ties differently (6.25 with "%.1f" gives 6.3) and its strtod
# knows no hexadecimal or infinity, so the module would read and print unlike the Linux build.
string(REGEX MATCH "DLL Name: msvcrt\\.dll\n[^\n]*\n([^\n]+\n)*" msvcrtBlock "${dump}")
string(REGEX MATCHALL "\n[ \t]+[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+[A-Za-z0-9_]+" msvcrtLines "${msvcrtBlock}")
foreach(line IN LISTS msvcrtLines)
  string(REGEX REPLACE ".*[ \t]" "" function "${line}")
  if(function MATCHES "^_?v?sn?w?printf|^_?v?sn?w?scanf|^(strtod|strtof|strtold|atof|_atof_l|_strtod_l)$")
    list(APPEND problems "uses msvcrt's ${function}, not the standard-conforming one")
  endif()
endforeach()

file(SIZE "${MODULE}" moduleSize)
list(JOIN imports ", " importText)
get_filename_component(moduleName "${MODULE}" NAME)
message(STATUS "${moduleName}: ${moduleSize} bytes, imports: ${importText}")

if(problems)
  list(JOIN problems "\n  " problemText)
  message(FATAL_ERROR "${MODULE}:\n  ${problemText}")
endif()
