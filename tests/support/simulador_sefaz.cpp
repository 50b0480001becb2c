// The tax-authority simulator on its own, for trying the program by hand: it serves HTTPS on
// loopback with a whole download scripted (a batch of real distributed documents, then
// nothing more; status and events answered), prepares the program's folder to use it and
// runs until Ctrl+C or SIGTERM. Everything it writes is test material made at start.
//
//   simulador_sefaz [program folder]

#include "LoteDistribuido.h"
#include "SefazSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>

#include <pthread.h>

using namespace testsupport::sefaz;

namespace {

void Dizer(const QString& texto)
{
    std::printf("%s\n", texto.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString Resumo(const Pedido& p)
{
    QString r = NomeServico(p.servico);
    if (p.servico == Servico::Distribuicao)
        r += QStringLiteral(" ultNSU=") + p.Campo(QStringLiteral("ultNSU"));
    else if (p.servico == Servico::RecepcaoEvento)
        r += (p.nacional ? QStringLiteral(" (ambiente nacional) ") : QStringLiteral(" ")) +
             p.Campos(QStringLiteral("chNFe")).join(QLatin1Char(' '));
    if (!p.soapActionConfere || !p.soap12)
        r += QStringLiteral(" (pedido recusado: SOAP)");
    else if (!p.assinaturaConfere)
        r += QStringLiteral(" (assinatura inválida: %1)").arg(p.erroAssinatura);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() > 1 || (!args.isEmpty() && args[0].startsWith(QLatin1Char('-')))) {
        Dizer(QStringLiteral("uso: simulador_sefaz [pasta do programa]"));
        return 2;
    }
    if (!DistribuidosPresentes()) {
        Dizer(AvisoDistribuidosAusentes());
        return 1;
    }

    // The server's threads inherit this mask, so the signals reach only the wait below.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    try {
        auto sim = SefazSimulador::Iniciar();
        if (!sim) {
            Dizer(QStringLiteral("O simulador não pôde iniciar."));
            return 1;
        }
        const QList<DocDistribuido> lote = LoteDemonstracao();
        RoteirizarDownload(*sim, lote);
        Dizer(QStringLiteral("Simulador da SEFAZ em %1 (lote de %2 documentos, NSU %3 a %4)")
                  .arg(sim->BaseUrl())
                  .arg(lote.size())
                  .arg(lote.first().nsu, lote.last().nsu));

        if (!args.isEmpty()) {
            const QString pasta = QDir(args[0]).absolutePath();
            const PastaComSimulador p = PrepararPastaPrograma(*sim, pasta);
            Dizer(QStringLiteral("Tabela de serviços: %1").arg(p.iniServicos));
            Dizer(QStringLiteral("AC de teste:        %1").arg(p.arquivoCA));
            Dizer(QStringLiteral("Certificado PFX:    %1").arg(p.pfx));
            Dizer(QStringLiteral("Senha do PFX:       %1").arg(kSenhaPfxTeste));
            Dizer(QStringLiteral("Inicie (ou reinicie) o programa dessa pasta depois do simulador: a AC e o "
                                 "certificado mudam a cada início."));
        } else {
            Dizer(QStringLiteral("Sem pasta do programa: nada foi escrito."));
        }
        Dizer(QStringLiteral("Ctrl+C encerra."));

        // Waits for the signal, telling each request as it comes.
        qsizetype vistos = 0;
        const timespec espera{0, 300 * 1000 * 1000};
        while (sigtimedwait(&sinais, nullptr, &espera) < 0) {
            const QList<Pedido> pedidos = sim->Pedidos();
            for (; vistos < pedidos.size(); ++vistos)
                Dizer(QStringLiteral("pedido: ") + Resumo(pedidos[vistos]));
        }
        Dizer(QStringLiteral("Encerrando."));
        sim->Parar();
    } catch (const std::exception& e) {
        Dizer(QStringLiteral("Falha: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return 0;
}
