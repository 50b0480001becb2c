// The Firebird client keeps its character-set converters for the life of the process and
// never frees them, and fontconfig (used by the PDF printouts) keeps its configuration; the
// leak checker is told so, and nothing else is hidden.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfbclient.so\n"
           "leak:libfontconfig.so\n";
}
