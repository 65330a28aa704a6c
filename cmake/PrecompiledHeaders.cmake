# Precompiled headers. Most of a build's compile time goes into parsing the
# same standard headers (and GoogleTest, for the tests) again for every file;
# a precompiled header parses them once per target configuration.
#
# Only system headers go in, never our own, so a file that forgets an include
# of ours still fails to build. ORVANE_PCH=OFF builds without them, to check
# that every file also includes the standard headers it uses.
option(ORVANE_PCH "Precompile the standard (and test framework) headers" ON)

# The standard headers more than half of the library sources include.
set(ORVANE_PCH_STANDARD_HEADERS
  <algorithm> <any> <atomic> <cmath> <cstdint> <cstring> <functional> <map> <memory> <mutex>
  <optional> <stdexcept> <string> <unordered_map> <variant> <vector>)
# Every test file includes GoogleTest, which brings streams and threads along.
set(ORVANE_PCH_TEST_HEADERS ${ORVANE_PCH_STANDARD_HEADERS} <filesystem> <sstream> <thread> <gtest/gtest.h>)

function(orvane_precompile_headers target)
  if(ORVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# The test executables share one precompiled header: the first test target
# built makes it, the others (compiled with the same flags) reuse it.
function(orvane_test_precompiled_headers target)
  if(NOT ORVANE_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY ORVANE_TEST_PCH_OWNER)
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ORVANE_PCH_TEST_HEADERS})
    set_property(GLOBAL PROPERTY ORVANE_TEST_PCH_OWNER ${target})
  endif()
endfunction()
