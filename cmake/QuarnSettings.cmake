# One interface target carries the language standard, warnings and sanitizer
# flags; every target of the project links it.
add_library(quarn_settings INTERFACE)
add_library(quarn::settings ALIAS quarn_settings)
target_compile_features(quarn_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(quarn_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  $<$<BOOL:${QUARN_WERROR}>:-Werror>)
target_compile_definitions(quarn_settings INTERFACE
  QUARN_VERSION="${PROJECT_VERSION}" _FILE_OFFSET_BITS=64)
if(QUARN_SANITIZE STREQUAL "thread")
  target_compile_options(quarn_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quarn_settings INTERFACE -fsanitize=thread)
elseif(QUARN_SANITIZE)
  target_compile_options(quarn_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quarn_settings INTERFACE -fsanitize=address,undefined)
endif()
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
