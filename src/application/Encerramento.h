#pragma once
// The program is closing for good: the long loops (folder import, list refresh, uploads,
// confirmations) stop at their next file or row, keeping what they recorded, so the process
// ends at once instead of after the whole job.

#include <QString>

#include <atomic>

namespace encerramento_detalhe {
// Atomic: a stop signal may set it from its handler.
inline std::atomic<bool> gPedido{false};
}  // namespace encerramento_detalhe

inline bool EncerramentoPedido() { return encerramento_detalhe::gPedido.load(std::memory_order_relaxed); }

// Set by the window that closes for good; cleared by a window that starts a run.
inline void PedirEncerramento(bool APedido = true)
{
    encerramento_detalhe::gPedido.store(APedido, std::memory_order_relaxed);
}

// The line of a job the closing stopped: the job, the item it had not started yet, and what
// it had done ("Manifestação: parou no fechamento do programa; próximo: chave ...; ...").
inline QString LinhaInterrompida(const QString& ATrabalho, const QString& AProximo, const QString& AFeito)
{
    return ATrabalho + QStringLiteral(": parou no fechamento do programa; próximo: ") + AProximo +
           QStringLiteral("; ") + AFeito;
}
