/*
 * Reads and writes one service's wait in the xmlcfg settings row, using the column triple it was
 * given (kDistribuicao or kEventos). Ate and Registrar both need TBConfXML open with a row, whose
 * ID identifies the current store's row. Registrar sets the end kMinutos ahead on the database's
 * clock, Ate returns the latest end still in the future, and Quando formats such a moment for
 * messages.
 */
#include "EsperaSefaz.h"

#include "JBCommand.h"
#include "JBQuery.h"
#include "dXML.h"

#include <QDate>

const TEsperaSefaz::TColunas TEsperaSefaz::kDistribuicao{"PROXIMACONSULTA", "CSTATESPERA", "CNPJESPERA"};
const TEsperaSefaz::TColunas TEsperaSefaz::kEventos{"PROXIMAMANIFESTACAO", "CSTATMANIFESTACAO", "CNPJMANIFESTACAO"};

QDateTime TEsperaSefaz::Ate(const QString& ACNPJ, int* ACStat) const
{
    // Zeroed before any return, so a caller sees 0 whenever no wait is found.
    if (ACStat)
        *ACStat = 0;
    const TJBQuery& cfg = FDM.TBConfXML;
    if (!cfg.Active() || cfg.IsEmpty())
        return QDateTime();
    const QString ate = QString::fromLatin1(FColunas.Ate);
    TJBQuery q(FDM.NomeConexao());
    // With a CNPJ, any row whose CNPJ column holds it counts as well, and the latest pending
    // moment wins. Moments already past are dropped by comparing with the database's
    // current_timestamp.
    q.SetSQL(QStringLiteral("select first 1 %1, %2 from xmlcfg where %1 > current_timestamp and (ID = :id%3) "
                            "order by %1 desc")
                 .arg(ate, QString::fromLatin1(FColunas.CStat),
                      ACNPJ.isEmpty() ? QString() : QStringLiteral(" or %1 = :cnpj").arg(QLatin1String(FColunas.CNPJ))));
    q.ParamByName(QStringLiteral("id"), cfg.AsInteger(QStringLiteral("ID")));
    if (!ACNPJ.isEmpty())
        q.ParamByName(QStringLiteral("cnpj"), ACNPJ);
    q.Open();
    if (q.IsEmpty())
        return QDateTime();
    if (ACStat)
        *ACStat = int(q.AsInteger(QString::fromLatin1(FColunas.CStat)));
    return q.FieldByName(ate).toDateTime();
}

void TEsperaSefaz::Registrar(const QString& ACNPJ, int ACStat) const
{
    const TJBQuery& cfg = FDM.TBConfXML;
    if (!cfg.Active() || cfg.IsEmpty())
        return;
    TJBCommand cmd(FDM.NomeConexao());
    // For example, this sets the end column to dateadd(65 minute to current_timestamp), so the
    // database's clock, not this machine's, fixes the moment.
    cmd.CommandText = QStringLiteral("update xmlcfg set %1 = dateadd(%2 minute to current_timestamp), %3 = :cstat, "
                                     "%4 = :cnpj where ID = :id")
                          .arg(QLatin1String(FColunas.Ate))
                          .arg(kMinutos)
                          .arg(QLatin1String(FColunas.CStat), QLatin1String(FColunas.CNPJ));
    cmd.ParamByName(QStringLiteral("cstat"), ACStat);
    // Only the first 14 characters of the CNPJ are stored.
    cmd.ParamByName(QStringLiteral("cnpj"), ACNPJ.left(14));
    cmd.ParamByName(QStringLiteral("id"), cfg.AsInteger(QStringLiteral("ID")));
    cmd.Execute();
}

QString TEsperaSefaz::Quando(const QDateTime& AMomento)
{
    QDateTime minuto = AMomento;
    const QTime hora = AMomento.time();
    // Rounds up to the next whole minute: 14:03:20 gains 40 s and becomes 14:04, while
    // 14:03:00.000 stays 14:03.
    if (hora.second() != 0 || hora.msec() != 0)
        minuto = AMomento.addMSecs(60000 - (hora.second() * 1000 + hora.msec()));
    QString r = minuto.toString(QStringLiteral("HH:mm"));
    // The date is compared after rounding, so 23:59:30 becomes 00:00 of the next day and gains "
    // de dd/MM/yyyy".
    if (minuto.date() != QDate::currentDate())
        r += QStringLiteral(" de ") + minuto.toString(QStringLiteral("dd/MM/yyyy"));
    return r;
}
