# Compile options shared by every target of the project.
#
# Determinism: replays must play identically on every build, so floating-point
# contraction into FMA is off and no fast-math flag is ever set.

# Links with lld where the toolchain has it: the test binaries each link most of
# the tree, and the default linker spends minutes of a clean build on them.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" MAROVIN_HAVE_LLD)
if(MAROVIN_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_library(marovin_options INTERFACE)
target_compile_options(marovin_options INTERFACE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    -ffp-contract=off -fno-fast-math
    # failure lines name our own source files relative to the tree
    -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
# A unity build (every preset but debug) compiles each source as an
# included file, where GCC takes the anonymous-namespace test fixtures and
# helpers for ones of a header shared between translation units.
if(CMAKE_UNITY_BUILD)
  target_compile_options(marovin_options INTERFACE
      $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>
      # GCC 12 at -O3 warns of overlapping copies inside std::string's own
      # inlined appends once many of them meet in one unit (a false positive)
      $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
endif()
# With the sanitizers' checks inlined beside it, GCC 12's flow-based warnings
# misfire inside the standard library's own inlined code (impossible sizes in
# vector::resize and string appends, std::regex's states "maybe uninitialized");
# the release build keeps them.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  target_compile_options(marovin_options INTERFACE
      $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow -Wno-array-bounds -Wno-restrict
                               -Wno-maybe-uninitialized>)
endif()
if(MAROVIN_WARNINGS_AS_ERRORS)
  target_compile_options(marovin_options INTERFACE -Werror)
endif()

# Declares a module library: marovin_module(<name> SOURCES ... DEPS ...)
# Public headers are included as "<folder>/<file>.h" from the tree root.
function(marovin_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC marovin_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()
