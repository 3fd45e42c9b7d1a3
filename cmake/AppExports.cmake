# Writes the version script of kestrand-app.so. The module is opened RTLD_LOCAL and entered through
# its entries (kestrand_...), so its own definitions need no place in its dynamic table: ld binds the
# module's calls and tables to them when it links, and ld.so has no symbol to look up for them at each
# start. A C++ name that the executable or libstdc++ also defines (inline functions, template
# instances, vague-linkage tables, statics of inline functions) stays exported, so that the module
# keeps binding to that one copy as before.
# Run with -DNM=<nm> -DOUT=<script> -DARCHIVES=<a.a;...> -DLIBRARIES=<x.so;...>.
set(names "")
# Archives by their symbol tables, shared libraries by their dynamic ones.
macro(collect_names table_option files)
  foreach(file IN ITEMS ${files})
    execute_process(COMMAND ${NM} ${table_option} --defined-only --format=posix ${file} OUTPUT_VARIABLE table
      RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      message(FATAL_ERROR "nm could not read ${file}")
    endif()
    string(REGEX MATCHALL "(^|\n)_Z[^ @\n]+" found "${table}")
    list(APPEND names ${found})
  endforeach()
endmacro()
collect_names(-g "${ARCHIVES}")
collect_names(-D "${LIBRARIES}")
list(TRANSFORM names STRIP)
list(REMOVE_DUPLICATES names)
list(SORT names)
list(JOIN names ";\n    " body)
set(text "{\n  global:\n    kestrand_*;\n    ${body};\n  local:\n    *;\n};\n")
include(${CMAKE_CURRENT_LIST_DIR}/WriteIfChanged.cmake)
write_if_changed(${OUT} "${text}")
