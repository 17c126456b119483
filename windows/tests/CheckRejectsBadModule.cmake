# The module check run on a faulty fixture must fail and name each fault.
execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DMODULE=${MODULE}
                        -DEXPECT_NAME=TarvikZelquin_64bit.vdf -P ${CHECK}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
set(out "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check accepted a faulty module:\n${out}")
endif()
foreach(fault
    "export table named 'zelquin_fixture_bad_module.vdf'"
    "exports \\[VirtualdubFilterModuleDeinit, VirtualdubFilterModuleInit2, zelquinStrayExport\\]"
    "3 entries in the export address table"
    "imports libzelquin_fixture_companion.dll"
    "uses msvcrt.s _snprintf")
  if(NOT out MATCHES "${fault}")
    message(FATAL_ERROR "the check did not report: ${fault}\n${out}")
  endif()
endforeach()
