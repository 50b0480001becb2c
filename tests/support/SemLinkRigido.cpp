// Preloaded into the built program by the tests (LD_PRELOAD) to stand for a file system it cannot
// be given here: one without hard links (FAT, exFAT, many network shares) and, when asked,
// without the rename that never replaces. TRATAXML_TESTE_RECUSAR lists what is refused:
// "link" and "renameat2". Built without the sanitizers: it only answers calls.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool Recusado(const char* AChamada)
{
    const char* lista = std::getenv("TRATAXML_TESTE_RECUSAR");
    if (!lista)
        return false;
    const size_t n = std::strlen(AChamada);
    for (const char* p = std::strstr(lista, AChamada); p; p = std::strstr(p + 1, AChamada))
        if ((p == lista || p[-1] == ',') && (p[n] == 0 || p[n] == ','))
            return true;
    return false;
}

}  // namespace

extern "C" {

// As vfat answers a hard link.
int link(const char* AOrigem, const char* ADestino)
{
    if (Recusado("link")) {
        errno = EPERM;
        return -1;
    }
    return int(::syscall(SYS_link, AOrigem, ADestino));
}

int linkat(int ADirOrigem, const char* AOrigem, int ADirDestino, const char* ADestino, int AFlags)
{
    if (Recusado("link")) {
        errno = EPERM;
        return -1;
    }
    return int(::syscall(SYS_linkat, ADirOrigem, AOrigem, ADirDestino, ADestino, AFlags));
}

// As a file system without RENAME_NOREPLACE answers it.
int renameat2(int ADirOrigem, const char* AOrigem, int ADirDestino, const char* ADestino, unsigned int AFlags)
{
    if (AFlags != 0 && Recusado("renameat2")) {
        errno = EINVAL;
        return -1;
    }
    return int(::syscall(SYS_renameat2, ADirOrigem, AOrigem, ADirDestino, ADestino, AFlags));
}
}
