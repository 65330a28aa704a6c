# ORVANE_SANITIZE=address : AddressSanitizer + UndefinedBehaviorSanitizer, halting on the first report.
# ORVANE_SANITIZE=thread  : ThreadSanitizer.
if(ORVANE_SANITIZE STREQUAL "address")
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(ORVANE_SANITIZE STREQUAL "thread")
  set(_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVANE_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(_san)
  add_compile_options(${_san})
  # Reports need file:line stack traces. Line tables are enough for those and
  # cost far less compile and link time than full debug information, so a
  # build type without debug information of its own gets just them.
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo)$")
    add_compile_options(-g1)
  endif()
  add_link_options(${_san})
endif()
