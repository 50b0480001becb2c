// Dates shown to the user: the zero date and a null date print as nothing, in every form.

#include "KerboUtilNumero.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

// Day zero is 30/12/1899, and it prints empty in all three types. It does so even with a time of
// day: TDateTime(0.5) is noon of day zero and still prints nothing. The day after, 31/12/1899, is
// a real date and prints.
TEST(DataOuVazio, DataZeroOuNulaNaoViraTrintaDeDezembroDe1899)
{
    // The fixed date has a non-zero time, so the date-only forms must drop it and the
    // date-and-time form must keep its seconds.
    const TDateTime dia = TDateTime::FromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15)));
    const struct {
        const char* caso;
        QString obtido;
        QString esperado;
    } casos[] = {
        {"TDateTime zero, data", DataOuVazio(TDateTime()), QString()},
        {"TDateTime zero, data e hora", DataHoraOuVazio(TDateTime()), QString()},
        {"só uma hora no dia zero", DataHoraOuVazio(TDateTime(0.5)), QString()},
        {"QDate nula", DataOuVazio(QDate()), QString()},
        {"QDate do dia zero", DataOuVazio(QDate(1899, 12, 30)), QString()},
        {"QDateTime nulo", DataOuVazio(QDateTime()), QString()},
        {"QDateTime do dia zero", DataOuVazio(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), QString()},
        // Real dates print as before.
        {"TDateTime, data", DataOuVazio(dia), QStringLiteral("05/03/2024")},
        {"TDateTime, data e hora", DataHoraOuVazio(dia), QStringLiteral("05/03/2024 14:30:15")},
        {"TDateTime, máscara", DataOuVazio(dia, QStringLiteral("MM/YYYY")), QStringLiteral("03/2024")},
        {"QDate", DataOuVazio(QDate(1899, 12, 31)), QStringLiteral("31/12/1899")},
        {"QDateTime", DataOuVazio(QDateTime(QDate(2024, 3, 5), QTime(23, 59))), QStringLiteral("05/03/2024")},
    };
    // Each case carries its label, so a failure names the form and type that broke.
    for (const auto& c : casos)
        EXPECT_EQ(c.obtido, c.esperado) << c.caso;
}
