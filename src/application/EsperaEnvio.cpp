#include "EsperaEnvio.h"

#include <algorithm>

void TEsperaEnvio::Falhou(const QString& ACausa, int ASegundosPedidos)
{
    FSegundos = FSegundos == 0 ? kPrimeiraSegundos : std::min(FSegundos * 2, kMaiorSegundos);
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
