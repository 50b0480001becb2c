// The program's grids show a zero or null date as an empty cell.

#include "ModeloJBQuery.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QVariant>

TEST(DataVaziaGrade, CelulaDeDataZeroOuNulaFicaVazia)
{
    // 1899-12-30 is the zero day of the date count, so it shows as empty, as null and invalid
    // dates do; real dates show as dd/MM/yyyy, and a date-time drops its time.
    const struct {
        const char* caso;
        QVariant valor;
        QString esperado;
    } casos[] = {
        {"data e hora do dia zero", QDateTime(QDate(1899, 12, 30), QTime(0, 0)), QString()},
        {"data do dia zero", QDate(1899, 12, 30), QString()},
        {"data e hora nula", QVariant(QMetaType(QMetaType::QDateTime)), QString()},
        {"data inválida", QDate(), QString()},
        {"data e hora", QDateTime(QDate(2018, 9, 12), QTime(10, 0)), QStringLiteral("12/09/2018")},
        {"data", QDate(2017, 3, 1), QStringLiteral("01/03/2017")},
    };
    // Texto is called on the class itself, so each value is formatted with no model or query
    // behind it.
    for (const auto& c : casos)
        EXPECT_EQ(TModeloJBQuery::Texto(c.valor), c.esperado) << c.caso;
}
