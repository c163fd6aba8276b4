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

# The hardening a distribution gives its packages (dpkg-buildflags), carried
# by the build itself so that a plain `cmake` gives it whatever CPPFLAGS or
# LDFLAGS say: CMake never reads CPPFLAGS. Position-independent programs in
# every build (the distributions' compilers make them by default anyway);
# the rest only in the optimised builds that are shipped: _FORTIFY_SOURCE
# needs optimisation, and a sanitizer build stays as the sanitizer wants
# it. Compile options come after CMAKE_CXX_FLAGS
# on the command line, so the -U drops any _FORTIFY_SOURCE from the compiler
# or the environment before ours, without a redefinition warning.
# tests/packaging/hardening.sh reads the result off the programs.
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE quarn_pie_message LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "The linker cannot make position-independent executables: ${quarn_pie_message}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(quarn_hardened_config "$<AND:$<CONFIG:Release,RelWithDebInfo>,$<NOT:$<BOOL:${QUARN_SANITIZE}>>>")
target_compile_options(quarn_settings INTERFACE
  "$<${quarn_hardened_config}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
target_link_options(quarn_settings INTERFACE
  "$<${quarn_hardened_config}:-Wl,-z,relro,-z,now>")
# Whether this build is one of them, for the tests: multi-config
# generators decide per build, so only a single-config build can tell here.
set(QUARN_HARDENED OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" AND NOT QUARN_SANITIZE)
  set(QUARN_HARDENED ON)
endif()
