// fontconfig, loaded by Qt's font database, loses a few bytes of its configuration once per
// process; the leak checker of the sanitizer builds is told to look past that library only.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
