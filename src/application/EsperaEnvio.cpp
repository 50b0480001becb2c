/*
 * Keeps the back-off of automatic upload rounds: Falhou lengthens the wait, Enviou clears it, and
 * Ate and ProximaTentativa report its end only while it lies ahead.
 */
#include "EsperaEnvio.h"

#include "EsperaSefaz.h"

#include <algorithm>

void TEsperaEnvio::Falhou(const QString& ACausa, int ASegundosPedidos)
{
    FSegundos = FSegundos == 0 ? kPrimeiraSegundos : std::min(FSegundos * 2, kMaiorSegundos);
    // For example, the third failure in a row waits 480 s; if the server asks for 7200 s, that is
    // capped at 3600, which is longer, so it wins.
    FAte = Agora().addSecs(std::max(FSegundos, std::min(ASegundosPedidos, kMaiorSegundos)));
    FCausa = ACausa;
}

void TEsperaEnvio::Enviou()
{
    FSegundos = 0;
    FAte = QDateTime();
    FCausa.clear();
}

QDateTime TEsperaEnvio::Ate() const
{
    return FAte.isValid() && Agora() < FAte ? FAte : QDateTime();
}

QString TEsperaEnvio::ProximaTentativa() const
{
    const QDateTime ate = Ate();
    return ate.isValid() ? QStringLiteral(" - próxima tentativa automática a partir de ") + TEsperaSefaz::Quando(ate)
                         : QString();
}
