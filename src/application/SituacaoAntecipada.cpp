/*
 * Keeps a DF-e situation that was stated for a key before the key had a row, and applies it to the
 * row later. TextoSituacao names the situations for log lines. TSituacoesDaChave prepares four
 * statements once, on one connection. Guardar stores a key's situation unless one is already kept,
 * and Guardada reads it back. Aplicar passes the kept situation to the key's row through Mudar,
 * then deletes the entry.
 */
#include "SituacaoAntecipada.h"

#include "JBCommand.h"


QString TextoSituacao(TSituacaoDFe ASituacao)
{
    switch (ASituacao) {
        case snAutorizado: return QStringLiteral("Autorizado");
        case snDenegado: return QStringLiteral("Denegado");
        case snCancelado: return QStringLiteral("Cancelado");
        case snEncerrado: return QStringLiteral("Encerrado");
    }
    return QString();
}

TSituacoesDaChave::TSituacoesDaChave(const QSqlDatabase& ABanco)
    : FBanco(ABanco), FMuda(ABanco), FBusca(ABanco), FGuarda(ABanco), FApaga(ABanco)
{
    PrepararSQL(FMuda, QStringLiteral("update xmlnfe set CSITNFE = ? where ID = ?"));
    PrepararSQL(FBusca, QStringLiteral("select CSITNFE, NSU from SITUACAOANTECIPADA where CHNFE = ?"));
    PrepararSQL(FGuarda, QStringLiteral("insert into SITUACAOANTECIPADA (CHNFE, CSITNFE, NSU, DATA) values (?, ?, ?, "
                                        "current_timestamp)"));
    PrepararSQL(FApaga, QStringLiteral("delete from SITUACAOANTECIPADA where CHNFE = ?"));
}

std::optional<TSituacoesDaChave::TGuardada> TSituacoesDaChave::Guardada(const QString& AChave)
{
    FBusca.bindValue(0, AChave);
    ExecutarSQL(FBusca);
    std::optional<TGuardada> r;
    if (FBusca.next()) {
        const int s = FBusca.value(0).toInt();
        // Only values after snAutorizado, up to snEncerrado in the enum's order, count as kept.
        // Any other stored value reads as nothing kept.
        if (s > snAutorizado && s <= snEncerrado)
            r = TGuardada{TSituacaoDFe(s), FBusca.value(1).toString()};
    }
    // Freeing the result lets the same prepared statement run again for the next key.
    FBusca.finish();
    return r;
}

QSet<QString> TSituacoesDaChave::Chaves()
{
    QSqlQuery q(FBanco);
    q.setForwardOnly(true);
    PrepararSQL(q, QStringLiteral("select CHNFE from SITUACAOANTECIPADA"));
    ExecutarSQL(q);
    QSet<QString> r;
    while (q.next())
        r.insert(q.value(0).toString().trimmed());
    return r;
}

void TSituacoesDaChave::Guardar(const QString& AChave, TSituacaoDFe ASituacao, const QString& ANSU)
{
    // The first entry for a key wins and a later one is dropped. This also keeps the insert clear
    // of the table's primary key on CHNFE.
    if (Guardada(AChave))
        return;
    FGuarda.bindValue(0, AChave);
    FGuarda.bindValue(1, int(ASituacao));
    // The NSU is cut to 15 characters, the width of its column.
    FGuarda.bindValue(2, ANSU.left(15));
    ExecutarSQL(FGuarda);
}

QString TSituacoesDaChave::Mudar(qint64 AId, std::optional<int> AAtual, TSituacaoDFe ANova, const QString& ANSU,
                                 const QString& AChave)
{
    // Returns early when the row already has ANova, or holds any set situation other than
    // authorised. A row with no situation always takes ANova. For example, current snAutorizado
    // and new snCancelado updates the row, and the line ends " (era Autorizado)".
    if (AAtual == int(ANova) || (AAtual && *AAtual != snAutorizado))
        return QString();
    FMuda.bindValue(0, int(ANova));
    FMuda.bindValue(1, AId);
    ExecutarSQL(FMuda);
    return QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2: a situação da nota passa a %3%4")
        .arg(ANSU, AChave, TextoSituacao(ANova),
             AAtual && *AAtual >= snAutorizado && *AAtual <= snEncerrado
                 ? QStringLiteral(" (era %1)").arg(TextoSituacao(TSituacaoDFe(*AAtual)))
                 : QString());
}

QString TSituacoesDaChave::Aplicar(const TGuardada& AGuardada, qint64 AId, std::optional<int> AAtual,
                                   const QString& AChave)
{
    const QString linha = Mudar(AId, AAtual, AGuardada.Situacao, AGuardada.NSU, AChave);
    // The entry is deleted even when Mudar left the row as it was, so a kept situation is applied
    // at most once.
    FApaga.bindValue(0, AChave);
    ExecutarSQL(FApaga);
    return linha;
}
