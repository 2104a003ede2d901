# Build contracts every target shares: the same warnings (errors with KIVO_WERROR) and, with
# KIVO_SANITIZE, the same sanitizers.
option(KIVO_WERROR "Treat compiler warnings as errors" OFF)
set(KIVO_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
set_property(CACHE KIVO_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")

set(KIVO_WARNING_FLAGS -Wall -Wextra -Wpedantic)
if(KIVO_WERROR)
  list(APPEND KIVO_WARNING_FLAGS -Werror)
endif()

# Applies to everything built from here on, host and server, product, tests and tools alike.
function(kivo_apply_sanitizers)
  if(KIVO_SANITIZE STREQUAL "")
    return()
  endif()
  if(NOT KIVO_SANITIZE MATCHES "^(address,undefined|thread)$")
    message(FATAL_ERROR "KIVO_SANITIZE must be address,undefined or thread, not ${KIVO_SANITIZE}")
  endif()
  set(flags -fsanitize=${KIVO_SANITIZE} -fno-omit-frame-pointer)
  if(KIVO_SANITIZE MATCHES "undefined")
    # A report fails the test instead of scrolling by.
    list(APPEND flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${flags})
  add_link_options(${flags})
endfunction()

# The targets defined in `dir` and in every folder below it.
function(kivo_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kivo_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Puts the warning flags on every compiled target of the project.
function(kivo_apply_warnings_everywhere)
  kivo_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${KIVO_WARNING_FLAGS})
    endif()
  endforeach()
endfunction()
