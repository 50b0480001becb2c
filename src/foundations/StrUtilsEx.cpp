/*
 * Replaces text in two passes. The first pass collects match positions, restarting each search
 * just past the previous match so matches never overlap. The second pass builds the result: an
 * equal-length replacement overwrites a copy in place, and otherwise one string of the exact final
 * size is filled from runs of the source and copies of the new text.
 */
#include "StrUtilsEx.h"

#include <QStringMatcher>

#include <cstring>
#include <vector>

QString SubstituirOcorrencias(const QString& origem, const QString& antigo, const QString& novo,
                              TOpcoesSubstituicao opcoes)
{
    if (origem.isEmpty() || antigo.isEmpty())
        return origem;

    // Qt's case-insensitive search folds one code unit at a time, so positions in the
    // folded view are positions in the source.
    const Qt::CaseSensitivity cs =
        opcoes.testFlag(soIgnorarCaixa) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QStringMatcher matcher(antigo, cs);
    const qsizetype nAntigo = antigo.size();
    const qsizetype nNovo = novo.size();
    // One character is found faster by the plain character scan.
    const auto proxima = [&](qsizetype de) {
        return nAntigo == 1 ? origem.indexOf(antigo.front(), de, cs) : matcher.indexIn(origem, de);
    };

    std::vector<qsizetype> posicoes;
    posicoes.reserve(32);  // grows by doubling
    for (qsizetype p = proxima(0); p >= 0; p = proxima(p + nAntigo)) {
        posicoes.push_back(p);
        if (!opcoes.testFlag(soSubstituirTodas))
            break;
    }
    if (posicoes.empty())
        return origem;

    const qsizetype bytesNovo = nNovo * qsizetype(sizeof(QChar));
    if (nNovo == nAntigo) {
        QString resultado = origem;
        QChar* d = resultado.data();  // one detached copy
        for (qsizetype p : posicoes)
            std::memcpy(d + p, novo.constData(), size_t(bytesNovo));
        return resultado;
    }

    // Example: "aXbXc" with "X" replaced by "YY" needs 5 + (2 − 1) × 2 = 7 characters, giving
    // "aYYbYYc".
    const qsizetype tamanho = origem.size() + (nNovo - nAntigo) * qsizetype(posicoes.size());
    QString resultado(tamanho, Qt::Uninitialized);
    QChar* d = resultado.data();
    const QChar* s = origem.constData();
    qsizetype de = 0;
    for (qsizetype p : posicoes) {
        const qsizetype trecho = p - de;
        if (trecho > 0) {
            std::memcpy(d, s + de, size_t(trecho) * sizeof(QChar));
            d += trecho;
        }
        if (nNovo > 0) {
            std::memcpy(d, novo.constData(), size_t(bytesNovo));
            d += nNovo;
        }
        // Skips over the matched text; whatever follows the last match is copied after the loop.
        de = p + nAntigo;
    }
    const qsizetype resto = origem.size() - de;
    if (resto > 0)
        std::memcpy(d, s + de, size_t(resto) * sizeof(QChar));
    return resultado;
}
