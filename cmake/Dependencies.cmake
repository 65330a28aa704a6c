# The libraries the SDK links, all from Debian packages (scripts/deps installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(RTAUDIO REQUIRED IMPORTED_TARGET rtaudio)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis vorbisenc vorbisfile ogg)
find_library(MP3LAME_LIBRARY NAMES mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR NAMES lame/lame.h REQUIRED)

add_library(orvane_deps INTERFACE)
target_link_libraries(orvane_deps INTERFACE
  nlohmann_json::nlohmann_json
  PkgConfig::SAMPLERATE
  PkgConfig::RTAUDIO
  PkgConfig::VORBIS
  ${MP3LAME_LIBRARY})
target_include_directories(orvane_deps INTERFACE ${MP3LAME_INCLUDE_DIR})
