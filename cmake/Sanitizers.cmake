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
  add_compile_options(${_san} -g)
  add_link_options(${_san})
endif()
