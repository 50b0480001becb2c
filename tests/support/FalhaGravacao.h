#pragma once
// Tests: the one writer failing as a full or refusing disk would, for the span of a scope.

#include "KerboUtilArquivo.h"

#include <QString>

#include <cerrno>
#include <functional>

namespace testsupport {

class FalhaDeGravacao {
public:
    // Every write of a file whose path contains ATrecho fails with AErro.
    explicit FalhaDeGravacao(const QString& ATrecho, int AErro = ENOSPC)
    {
        DefinirFalhaGravacao([ATrecho, AErro](const QString& AArquivo) { return AArquivo.contains(ATrecho) ? AErro : 0; });
    }
    explicit FalhaDeGravacao(std::function<int(const QString&)> AFalha) { DefinirFalhaGravacao(std::move(AFalha)); }
    ~FalhaDeGravacao() { DefinirFalhaGravacao({}); }
    FalhaDeGravacao(const FalhaDeGravacao&) = delete;
    FalhaDeGravacao& operator=(const FalhaDeGravacao&) = delete;
};

}  // namespace testsupport
