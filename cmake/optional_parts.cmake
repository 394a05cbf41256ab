# A part whose dependencies are missing is left out with a status line, so
# that a build for one purpose needs only what that purpose uses. With
# LIMITER_REQUIRE_ALL (set by the presets the test command uses) it fails
# the configure instead: a missing dependency must never shrink the suite.
option(LIMITER_REQUIRE_ALL "Fail the configure when a part cannot be built" OFF)

function(limiter_part_not_built what)
  if(LIMITER_REQUIRE_ALL)
    message(FATAL_ERROR "not built: ${what}; LIMITER_REQUIRE_ALL asks for every part")
  endif()
  message(STATUS "not built: ${what}")
endfunction()
