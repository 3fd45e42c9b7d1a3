# Writes the executable's dynamic list: the C++ symbols the modules take from it or also define.
# Only those are exported, so that every library ld.so binds, at start and when a module opens,
# looks its symbols up in a small table instead of every layer's. A symbol both sides define stays
# exported so that the modules keep using the executable's one copy (inline variables, guards,
# statics of inline functions). Run with -DNM=<nm> -DOUT=<list> -DMODULES=<a.so;b.so;...>.
set(names "")
foreach(module IN LISTS MODULES)
  execute_process(COMMAND ${NM} -D --format=posix ${module} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "nm could not read ${module}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  foreach(line IN LISTS lines)
    # "name type [value size]"; versioned names come as name@VERSION.
    if(line MATCHES "^(_Z[^ @]+)")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(JOIN names ";\n  " body)
set(text "{\n  GOMP_parallel;\n  ${body};\n};\n")
include(${CMAKE_CURRENT_LIST_DIR}/WriteIfChanged.cmake)
write_if_changed(${OUT} "${text}")
