# How the build stays fast (BUILDING.md): the compiler cache shared by every clone, the
# prefix maps that keep the checkout's path out of the objects, and a faster linker.
# Precompiled headers and unity batches are per target, in Varlo.cmake.
include_guard(GLOBAL)

# The compiler cache, set up by the project so that every clone of the repository shares
# its results: absolute paths under the source root are hashed relative to it, the
# working directory stays out of the hash (the prefix maps below make an object the same
# in every clone, so no clone's directory can be wrong in a shared one), and precompiled
# headers are cacheable. These settings override the user's ccache.conf for this
# project's compilations only. Each compilation's outcome is also logged in the build
# directory, for the hit rate that scripts/test prints.
option(VARLO_CCACHE "Compile through ccache when it is installed" ON)
find_program(CCACHE_PROGRAM ccache)
if(VARLO_CCACHE AND CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(VARLO_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env --unset=CCACHE_HASHDIR
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_STATSLOG=${PROJECT_BINARY_DIR}/ccache-stats.log
    ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${VARLO_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VARLO_CCACHE_LAUNCHER})
endif()
# No absolute path of the checkout in any object: debug information and __FILE__ name the
# sources relative to the build directory (../../base/src/log.cpp from build/ci), which
# is also how ccache passes them to the compiler, and the working directory is ".". An
# object is then the same whichever clone compiled it, with the cache or without; a
# debugger or symbolizer started in the build directory finds the sources. GCC applies
# the last matching map, so the build directory's comes second.
file(RELATIVE_PATH VARLO_SOURCE_FROM_BUILD ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
if(VARLO_SOURCE_FROM_BUILD STREQUAL "")
  set(VARLO_SOURCE_FROM_BUILD .)
endif()
string(REGEX REPLACE "/$" "" VARLO_SOURCE_FROM_BUILD "${VARLO_SOURCE_FROM_BUILD}")
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=${VARLO_SOURCE_FROM_BUILD}/
                    -fdebug-prefix-map=${PROJECT_BINARY_DIR}=.)

# The linker: mold, else lld, else the compiler's default (GNU ld), whichever first links
# a program here; VARLO_LINKER names one (mold, lld, gold, bfd) or "default".
set(VARLO_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: mold, else lld, else the default)")
include(CheckLinkerFlag)
if(VARLO_LINKER STREQUAL "")
  set(candidates mold lld)
elseif(VARLO_LINKER STREQUAL "default")
  set(candidates)
else()
  set(candidates ${VARLO_LINKER})
endif()
foreach(linker IN LISTS candidates)
  check_linker_flag(CXX -fuse-ld=${linker} VARLO_LINKER_${linker}_WORKS)
  if(VARLO_LINKER_${linker}_WORKS)
    add_link_options(-fuse-ld=${linker})
    message(STATUS "Linker: ${linker}")
    break()
  elseif(NOT VARLO_LINKER STREQUAL "")
    message(FATAL_ERROR "VARLO_LINKER=${VARLO_LINKER} does not link here (is it installed?)")
  endif()
endforeach()
