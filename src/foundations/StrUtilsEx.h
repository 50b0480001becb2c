#pragma once
// Fast replace for whole documents: match positions are collected first and the
// result is built in one allocation.

#include <QFlags>
#include <QString>

// Bit 1 replaces every occurrence (without it only the first); bit 2 ignores letter case.
enum TOpcaoSubstituicao : unsigned {
    soSubstituirTodas = 0x1,
    soIgnorarCaixa = 0x2,
};
Q_DECLARE_FLAGS(TOpcoesSubstituicao, TOpcaoSubstituicao)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOpcoesSubstituicao)

// Replaces the old text by the new one in the source; matches never overlap and an
// empty old text finds nothing. The characters kept always come from the source.
QString SubstituirOcorrencias(const QString& origem, const QString& antigo, const QString& novo,
                              TOpcoesSubstituicao opcoes);
