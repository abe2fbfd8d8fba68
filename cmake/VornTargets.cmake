# Helpers shared by the subsystem folders.

# Adds every CMakeLists.txt one level below DIR as a subdirectory, so that each subsystem owns
# its own build file.
function(vorn_add_child_dirs dir)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

set(VORN_IS_WINDOWS OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(VORN_IS_WINDOWS ON)
endif()
