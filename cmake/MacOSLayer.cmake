# The macOS platform layer: the sources of src/macos join the library, which
# then carries ORVANE_MACOS_LAYER (public, since OrvaneSDK.h declares
# loadExtensions only with it). On Apple they link the system frameworks; on
# any other system they link OrvaneMacStandins, a small shared library of
# stand-ins for exactly the framework calls the layer makes, whose headers
# take the place of <CoreFoundation/CoreFoundation.h> and
# <Accelerate/Accelerate.h>.
file(GLOB_RECURSE ORVANE_MACOS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/macos/*.cpp)
list(FILTER ORVANE_MACOS_SOURCES EXCLUDE REGEX "/src/macos/standins/")
target_sources(OrvaneSDK PRIVATE ${ORVANE_MACOS_SOURCES})
target_include_directories(OrvaneSDK PUBLIC ${CMAKE_SOURCE_DIR}/src/macos)
target_compile_definitions(OrvaneSDK PUBLIC ORVANE_MACOS_LAYER=1)
target_link_libraries(OrvaneSDK PRIVATE ${CMAKE_DL_LIBS})

if(APPLE)
  enable_language(OBJCXX)
  target_sources(OrvaneSDK PRIVATE ${CMAKE_SOURCE_DIR}/src/macos/SDK/FoundationTemporaryDirectory.mm)
  target_link_libraries(OrvaneSDK PRIVATE "-framework CoreFoundation" "-framework Foundation" "-framework Accelerate")
else()
  file(GLOB ORVANE_MACOS_STANDIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/macos/standins/*.cpp)
  add_library(OrvaneMacStandins SHARED ${ORVANE_MACOS_STANDIN_SOURCES})
  target_compile_options(OrvaneMacStandins PRIVATE -Wall -Wextra)
  target_include_directories(OrvaneMacStandins
    PUBLIC ${CMAKE_SOURCE_DIR}/src/macos/standins
    PRIVATE ${CMAKE_SOURCE_DIR}/src/macos)
  target_link_libraries(OrvaneSDK PUBLIC OrvaneMacStandins)
endif()
