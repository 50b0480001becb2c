#include "BancoFirebird.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

// The Firebird client keeps its character-set converters for the life of the process and
// never frees them, and fontconfig (used by the PDF printouts) keeps its configuration; the
// leak checker is told so, and nothing else is hidden.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfbclient.so\n"
           "leak:libfontconfig.so\n";
}

namespace {

// The embedded engine's threads end before the process does, so the leak checker never
// meets them half-way through their exit.
class TEncerramentoFirebird : public ::testing::Environment {
public:
    void TearDown() override { EncerrarFirebird(); }
};

// The engine's plugins and character-set modules carry thread-local data; once the client
// library unloads one, the leak checker would walk its stale thread-local slots and crash.
// Pinned, they are never unloaded.
[[maybe_unused]] const int kModulosFixos = [] {
    int n = 0;
    for (const char* pasta : {"/usr/lib/x86_64-linux-gnu/firebird/3.0/plugins", "/usr/lib/x86_64-linux-gnu/firebird/3.0/intl",
                              "/usr/lib/x86_64-linux-gnu/firebird/3.0/lib"}) {
        std::error_code erro;
        for (const auto& e : std::filesystem::directory_iterator(pasta, erro))
            if (e.path().extension() == ".so" && dlopen(e.path().c_str(), RTLD_LAZY | RTLD_NODELETE))
                ++n;
    }
    return n;
}();

[[maybe_unused]] auto* const kEncerramento = ::testing::AddGlobalTestEnvironment(new TEncerramentoFirebird);

}  // namespace
