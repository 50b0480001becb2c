// The program: one instance per installation, the data module, the main window.

#include "BancoFirebird.h"
#include "CadeiaAC.h"
#include "ConfiguracoesAplicativo.h"
#include "Encerramento.h"
#include "InstanciaUnica.h"
#include "Traducao.h"
#include "dXML.h"
#include "uXML.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<bool> gEncerrar{false};

void AoSinalDeEncerrar(int) { gEncerrar = true; }

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    // A second start brings the running one forward and ends; while that one is closing it
    // waits for its end, and says so when it does not come.
    TInstanciaUnica instancia(QCoreApplication::applicationFilePath());
    switch (instancia.Iniciar()) {
    case TInstanciaUnica::TPartida::Primeira:
        break;
    case TInstanciaUnica::TPartida::OutraVeioParaFrente:
        return 0;
    case TInstanciaUnica::TPartida::OutraAindaEncerrando:
        // Said on the terminal too: without a display nobody would see the box.
        std::fprintf(stderr, "%s\n", qUtf8Printable(TInstanciaUnica::MensagemAindaEncerrando()));
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::warning(nullptr, QStringLiteral("Marvato - Trata XML"),
                                 TInstanciaUnica::MensagemAindaEncerrando());
        return 1;
    }
    instancia.EmEncerramento = &EncerramentoPedido;

    QApplication::setApplicationName(QStringLiteral("Marvato - Trata XML"));
    // Brazilian Portuguese whatever the machine's locale, before any window exists.
    const auto idioma = InstalarIdiomaDoPrograma();
    QApplication::setQuitOnLastWindowClosed(false);
    const QString pasta = QCoreApplication::applicationDirPath();

    // The authority's CA chain, besides the system's CAs.
    QDir().mkpath(PastaCertificadosAC(pasta));
    InstalarCadeiaAC(PastaCertificadosAC(pasta), QDir(pasta).filePath(QStringLiteral("Dados/cadeia-ac.pem")));

    int resultado = 0;
    try {
        TDM dm(pasta, ArquivoIniDoPrograma(pasta, QCoreApplication::applicationFilePath()));
        Tfrmxml janela(dm, QDir::currentPath(), QCoreApplication::arguments().mid(1));
        instancia.AoSerChamada = [&janela] { janela.Abrir(); };
        // Ctrl+C or a stop request closes the program as the tray's "&Fechar" does (the
        // database engine's own handlers would otherwise keep it running).
        std::signal(SIGINT, AoSinalDeEncerrar);
        std::signal(SIGTERM, AoSinalDeEncerrar);
        QTimer vigia;
        QObject::connect(&vigia, &QTimer::timeout, &janela, [&janela] {
            if (gEncerrar.exchange(false))
                janela.Fechar(true);
        });
        vigia.start(300);
        janela.show();
        resultado = app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromUtf8(e.what()));
        resultado = 1;
    }
    EncerrarFirebird();
    return resultado;
}
