// Fontconfig, FreeType and D-Bus (the platform's accessibility and theme probes) keep process-lifetime caches
// they never free; those are not our leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libfreetype.so\nleak:libdbus-1.so\n";
}
