# Shared helpers: one library target, one test binary and any benchmarks per folder.
include_guard(GLOBAL)

find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(Threads REQUIRED)
if(VARLO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VARLO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
option(VARLO_BENCH_COMPILE_ONLY "Compile the benchmarks without linking them (the ci preset)" OFF)

set(VARLO_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# Precompiled headers: a library may precompile the heavy third-party
# headers its sources include (PCH <header>...), as the toolkit does with Qt's. Only
# third-party and standard headers go there, never the project's own, so that an edit
# rebuilds only the files that include what changed. Measured on the ci preset (g++ 12,
# ASan, -g1), a precompiled GoogleTest, gMock, Asio or nlohmann-json made the build
# slower, not faster: each translation unit loads a header image of 150 MB or more,
# which costs about what parsing the headers it actually includes does; unity batches
# below save more. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, e.g. to
# check that every file includes what it uses.

# Unity batches: a library or test binary that says UNITY compiles its sources in
# batches of VARLO_UNITY_BATCH_SIZE files (or BATCH_SIZE n of its own, for a target whose
# batches are dear enough to measure), each batch one translation unit, which saves
# compiling the same headers and inline code (Asio, fmt, GoogleTest, the standard library)
# once per file. The files of a batch then share one scope: two helpers or loggers of the
# same name in anonymous namespaces collide, so file-local names are the file's own (a
# library's logger is kHlcLog, not kLog). A clash of the same signature stops the build
# (redefinition); an overload could be picked silently instead, so a target says UNITY
# only where its files were checked, and a new file that clashes leaves the batches with
# NO_UNITY <file> (or renames its helper). -DVARLO_UNITY=OFF compiles every file alone.
option(VARLO_UNITY "Compile the libraries and test binaries that allow it in unity batches" ON)
set(VARLO_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")

# Tests, benchmarks and examples find the checkout through varlo_test/paths.hpp. Its
# absolute path is compiled into this one generated file only, never into a compile
# definition, so that every other object is the same in any clone and the compiler cache
# shares it.
if(NOT TARGET varlo_test_paths)
  configure_file(${PROJECT_SOURCE_DIR}/tests/support/paths.cpp.in ${PROJECT_BINARY_DIR}/varlo_test_paths.cpp @ONLY)
  add_library(varlo_test_paths STATIC ${PROJECT_BINARY_DIR}/varlo_test_paths.cpp)
  target_include_directories(varlo_test_paths PUBLIC ${PROJECT_SOURCE_DIR}/tests/support/include)
  target_compile_options(varlo_test_paths PRIVATE ${VARLO_WARNINGS})
endif()

function(varlo_add_library name)
  cmake_parse_arguments(ARG "UNITY" "BATCH_SIZE" "SOURCES;DEPS;PRIVATE_DEPS;PCH;NO_UNITY" ${ARGN})
  set(target varlo_${name})
  string(REPLACE "-" "_" target ${target})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    target_compile_options(${target} PRIVATE ${VARLO_WARNINGS})
    if(ARG_PCH)
      target_precompile_headers(${target} PRIVATE ${ARG_PCH})
    endif()
    if(ARG_UNITY AND VARLO_UNITY)
      varlo_unity_batches(${target} ${ARG_SOURCES} NO_UNITY ${ARG_NO_UNITY} BATCH_SIZE ${ARG_BATCH_SIZE})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  string(REPLACE "-" "_" alias ${name})
  add_library(varlo::${alias} ALIAS ${target})
endfunction()

# Compiles the target's sources (but those after NO_UNITY) in batches. CMake's own
# UNITY_BUILD writes the sources' absolute paths into the batch files, which would make
# every batch miss the compiler cache in another clone; these name them relative to the
# folder, found through an include path that ccache rewrites. A batched source is marked
# a header for the whole folder, so a file that another target of the folder compiles
# too must be left out with NO_UNITY.
function(varlo_unity_batches target)
  cmake_parse_arguments(ARG "" "BATCH_SIZE" "NO_UNITY" ${ARGN})
  if(NOT ARG_BATCH_SIZE)
    set(ARG_BATCH_SIZE ${VARLO_UNITY_BATCH_SIZE})
  endif()
  set(batched ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_NO_UNITY)
    list(REMOVE_ITEM batched ${ARG_NO_UNITY})
  endif()
  # Generated sources and those of other folders stay alone: the batch would name them
  # by an absolute path, which differs between clones.
  list(FILTER batched EXCLUDE REGEX "^/")
  set(index 0)
  set(count 0)
  set(text "")
  list(LENGTH batched left)
  foreach(source IN LISTS batched)
    string(APPEND text "#include \"${source}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR left "${left} - 1")
    if(count EQUAL ARG_BATCH_SIZE OR left EQUAL 0)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "// Generated by varlo_unity_batches (cmake/Varlo.cmake).\n${text}")
      target_sources(${target} PRIVATE ${batch})
      set_source_files_properties(${batch} PROPERTIES INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR})
      math(EXPR index "${index} + 1")
      set(count 0)
      set(text "")
    endif()
  endforeach()
  set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
  # Within a batch the files are included ones, so g++ would warn about every type of an
  # anonymous namespace that a template instantiated in another file holds.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

function(varlo_add_tests label)
  if(NOT VARLO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "UNITY" "BATCH_SIZE" "SOURCES;DEPS;NO_UNITY" ${ARGN})
  string(REPLACE "-" "_" target ${label}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} varlo_test_paths GTest::gmock_main GTest::gmock GTest::gtest)
  target_compile_options(${target} PRIVATE ${VARLO_WARNINGS})
  if(ARG_UNITY AND VARLO_UNITY)
    varlo_unity_batches(${target} ${ARG_SOURCES} NO_UNITY ${ARG_NO_UNITY} BATCH_SIZE ${ARG_BATCH_SIZE})
  endif()
  add_test(NAME ${label} COMMAND ${target})
  set_tests_properties(${label} PROPERTIES LABELS ${label}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

function(varlo_add_benchmark name)
  if(NOT VARLO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(VARLO_BENCH_COMPILE_ONLY)
    # CI compiles every benchmark, so that none stops building unnoticed, and links none: the objects come from the
    # compiler cache when nothing they include changed, a link never does (BUILDING.md, "Benchmarks in CI").
    add_library(bench_${name} OBJECT ${ARG_SOURCES})
  else()
    add_executable(bench_${name} ${ARG_SOURCES})
  endif()
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} varlo_test_paths benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/support)
endfunction()
