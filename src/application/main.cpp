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
#include <pthread.h>
#include <signal.h>
#include <cstdio>

namespace {

std::atomic<bool> gEncerrar{false};

void AoSinalDeEncerrar(int) { gEncerrar = true; }

sigset_t SinaisDeParada()
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    return s;
}

// From here on a stop request reaches this thread's handler, which only marks it; the window
// closes at the next look.
void AtenderPedidosDeParada()
{
    std::signal(SIGINT, AoSinalDeEncerrar);
    std::signal(SIGTERM, AoSinalDeEncerrar);
    const sigset_t s = SinaisDeParada();
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    // Held back while the program starts: the database engine puts its own handlers in place as
    // it starts, and one of them stops the engine under a start half done (a database created
    // without its tables). Every thread started from here on keeps them held back for good, so
    // only this thread ever takes them.
    const sigset_t parada = SinaisDeParada();
    pthread_sigmask(SIG_BLOCK, &parada, nullptr);
    QApplication app(argc, argv);

    // A second start brings the running one forward and ends; while that one is closing it
    // waits for its end, and says so when it does not come.
    TInstanciaUnica instancia(QCoreApplication::applicationFilePath());
    // Nothing is started yet: while it waits for one that is closing, a stop ends it at once.
    pthread_sigmask(SIG_UNBLOCK, &parada, nullptr);
    const TInstanciaUnica::TPartida partida = instancia.Iniciar();
    pthread_sigmask(SIG_BLOCK, &parada, nullptr);
    switch (partida) {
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

    // Ctrl+C or a stop request closes the program as the tray's "&Fechar" does.
    Tfrmxml* janelaAberta = nullptr;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, &app, [&janelaAberta] {
        if (!gEncerrar.load())
            return;
        if (janelaAberta) {
            gEncerrar = false;
            janelaAberta->Fechar(true);
        } else if (QWidget* caixa = QApplication::activeModalWidget()) {
            // A box of the start (an error) ends the start; the window is never made.
            caixa->close();
        }
    });
    vigia.start(300);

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
        janelaAberta = &janela;
        AtenderPedidosDeParada();
        janela.show();
        resultado = app.exec();
        janelaAberta = nullptr;
    } catch (const std::exception& e) {
        janelaAberta = nullptr;
        AtenderPedidosDeParada();
        // Asked to stop while starting: said on the terminal, no box waits for a click.
        std::fprintf(stderr, "%s\n", e.what());
        if (!gEncerrar.load())
            QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromUtf8(e.what()));
        resultado = 1;
    }
    EncerrarFirebird();
    return resultado;
}
