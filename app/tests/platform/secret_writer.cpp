// A writer of the session file for the tests, run as a child that the kernel stops half way
// through its write (a file size limit): secret_writer FOLDER SIZE writes a pair whose access
// token is SIZE bytes into FOLDER's session file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/secret_store.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  app::platform::FileSecretStore store(argv[1]);
  const auto size = std::strtoull(argv[2], nullptr, 10);
  const auto written = store.write({std::string(size, 'n'), "new-refresh"});
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
