// Preloaded into the built program by the tests (LD_PRELOAD) to stand for a file system it cannot
// be given here: one without hard links (FAT, exFAT, many network shares), without the rename
// that never replaces, or that reports no size (some FUSE and network file systems).
// TRATAXML_TESTE_RECUSAR lists what the file system refuses: "link", "renameat2" and "tamanho".
// Built without the sanitizers: it only answers calls.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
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

// As a file system that reports no size: no blocks at all, free or in use.
template <typename T>
int SemTamanho(int ARetorno, T* AInfo)
{
    if (ARetorno == 0 && Recusado("tamanho"))
        AInfo->f_blocks = AInfo->f_bfree = AInfo->f_bavail = 0;
    return ARetorno;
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

int statvfs(const char* ACaminho, struct statvfs* AInfo)
{
    static const auto real = reinterpret_cast<int (*)(const char*, struct statvfs*)>(dlsym(RTLD_NEXT, "statvfs"));
    return SemTamanho(real(ACaminho, AInfo), AInfo);
}

int fstatvfs(int AArquivo, struct statvfs* AInfo)
{
    static const auto real = reinterpret_cast<int (*)(int, struct statvfs*)>(dlsym(RTLD_NEXT, "fstatvfs"));
    return SemTamanho(real(AArquivo, AInfo), AInfo);
}

// Also asked from a signal handler: straight to the system, nothing resolved there.
int statfs(const char* ACaminho, struct statfs* AInfo)
{
    return SemTamanho(int(::syscall(SYS_statfs, ACaminho, AInfo)), AInfo);
}

int fstatfs(int AArquivo, struct statfs* AInfo)
{
    return SemTamanho(int(::syscall(SYS_fstatfs, AArquivo, AInfo)), AInfo);
}

int statvfs64(const char* ACaminho, struct statvfs64* AInfo)
{
    static const auto real = reinterpret_cast<int (*)(const char*, struct statvfs64*)>(dlsym(RTLD_NEXT, "statvfs64"));
    return SemTamanho(real(ACaminho, AInfo), AInfo);
}

int fstatvfs64(int AArquivo, struct statvfs64* AInfo)
{
    static const auto real = reinterpret_cast<int (*)(int, struct statvfs64*)>(dlsym(RTLD_NEXT, "fstatvfs64"));
    return SemTamanho(real(AArquivo, AInfo), AInfo);
}

int statfs64(const char* ACaminho, struct statfs64* AInfo)
{
    return SemTamanho(int(::syscall(SYS_statfs, ACaminho, AInfo)), AInfo);
}

int fstatfs64(int AArquivo, struct statfs64* AInfo)
{
    return SemTamanho(int(::syscall(SYS_fstatfs, AArquivo, AInfo)), AInfo);
}
}
