/*
 * Passes the process arguments to the application and returns its result.
 */
#include "native_app/native_app.hpp"

int main(int argc, char** argv) { return app::native_app::main(argc, argv); }
