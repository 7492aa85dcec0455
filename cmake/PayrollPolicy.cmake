# Makes a MODULE library target a policy library: <name>.dll, linked against
# the data module, exporting only what carries PAYROLL_EXPORT (the entry and
# the boundary version that PAYROLL_POLICY_ENTRY defines). A symbol that
# neither the library nor the data module defines fails the link, not the
# load at run time. Used by this tree's own policies and by
# payroll_add_policy of the installed package.
function(payroll_policy_target target name)
  target_link_libraries(${target} PRIVATE payroll::data)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  target_compile_features(${target} PRIVATE cxx_std_20)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} SUFFIX ".dll"
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
endfunction()
