# For the scripts that make link inputs: a file rewritten only when its text changes, so that what
# links against it relinks only when it must.
function(write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()
