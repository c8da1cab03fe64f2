// Where the tests and benchmarks find their fixtures, peers and helper programs.
//
// The checkout's absolute path is compiled into one generated source file only
// (paths.cpp.in), never into a compile definition: every other object then builds the
// same in any clone, and the compiler cache shares it between clones (see BUILDING.md).
#pragma once

#include <string>

namespace varlo_test {

// The root of the checkout the build was configured from, e.g. for
// source_dir() + "/crdt/tests/cases/scenarios.json".
const std::string& source_dir();

// The Node.js test peers: source_dir() + "/tests/peers".
const std::string& peers_dir();

// The folder of the running executable, where the helper programs that the same
// folder's CMakeLists.txt builds beside it are found.
const std::string& executable_dir();

}  // namespace varlo_test
