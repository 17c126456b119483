# zelquin_use_openmp(target): compile and link a target with the compiler's OpenMP runtime.
# The Windows module passes -fopenmp itself and links libgomp statically (CMake's OpenMP
# target would pull in the DLL import library), so only native builds use FindOpenMP.
function(zelquin_use_openmp target)
  if(WIN32)
    target_compile_options(${target} PUBLIC -fopenmp)
    target_link_options(${target} PUBLIC -fopenmp)
  else()
    find_package(OpenMP REQUIRED COMPONENTS CXX)
    target_link_libraries(${target} PUBLIC OpenMP::OpenMP_CXX)
  endif()
endfunction()
