// Replays fuzz inputs through LLVMFuzzerTestOneInput: every file named on the command
// line, and every file of every folder named (a missing folder is skipped). A crash or a
// sanitizer report fails the run; otherwise it prints how many inputs ran.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

void Rodar(const std::filesystem::path& caminho)
{
    std::ifstream f(caminho, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    size_t entradas = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path caminho(argv[i]);
        std::error_code erro;
        if (std::filesystem::is_directory(caminho, erro)) {
            std::vector<std::filesystem::path> arquivos;
            for (const auto& e : std::filesystem::directory_iterator(caminho))
                if (e.is_regular_file())
                    arquivos.push_back(e.path());
            std::sort(arquivos.begin(), arquivos.end());
            for (const auto& a : arquivos) {
                Rodar(a);
                ++entradas;
            }
        } else if (std::filesystem::is_regular_file(caminho, erro)) {
            Rodar(caminho);
            ++entradas;
        }
    }
    std::printf("%zu entradas executadas\n", entradas);
    return 0;
}
