# payroll_add_policy(NAME [OUTPUT_DIRECTORY DIR] SOURCES...): the policy
# library NAME.dll (target NAME, no "lib" prefix), linked against the data
# module, C++20, exporting only what carries PAYROLL_EXPORT (the entry and
# the boundary version that PAYROLL_POLICY_ENTRY defines). A symbol that
# neither the library nor the data module defines fails the link, not the
# load at run time. Used by this tree's own policies and, installed with the
# package, by policies built outside it.
function(payroll_add_policy name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY" "")
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "payroll_add_policy(${name}): no sources")
  endif()
  add_library(${name} MODULE ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE payroll::data)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  target_compile_features(${name} PRIVATE cxx_std_20)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".dll"
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()
endfunction()
