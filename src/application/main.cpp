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
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> gEncerrar{false};
// A stop was asked for at some point: never cleared, so that a later start is told at once that
// this one is closing (the watch below serves the request only at its next tick).
std::atomic<bool> gParadaPedida{false};
// The window is up: from then on its close serves a stop request.
std::atomic<bool> gJanelaFeita{false};

void AoSinalDeEncerrar(int)
{
    gParadaPedida = true;
    gEncerrar = true;
}

// The terminal or session that ran the program going away ends it as Ctrl+C does, unless it was
// started to outlive them (nohup: SIGHUP ignored from the start).
bool gServirSIGHUP = true;

// Ctrl+C, a stop request, and SIGHUP as above.
sigset_t SinaisDeParada()
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    if (gServirSIGHUP)
        sigaddset(&s, SIGHUP);
    return s;
}

// A start stuck in a call that does not come back (a database server that does not answer)
// still ends this long after a stop request, without its window.
constexpr auto kPrazoPartidaParada = std::chrono::seconds(5);

// While the signals are held back (the whole start, and for good in every thread the engine and
// Qt start), this thread takes them and marks the request.
void VigiarSinaisDeParada()
{
    std::thread([] {
        const sigset_t s = SinaisDeParada();
        bool prazoCorrendo = false;
        for (;;) {
            int sinal = 0;
            if (sigwait(&s, &sinal) != 0)
                continue;
            AoSinalDeEncerrar(sinal);
            if (prazoCorrendo)
                continue;
            prazoCorrendo = true;
            std::thread([] {
                std::this_thread::sleep_for(kPrazoPartidaParada);
                if (gJanelaFeita.load())
                    return;
                static const char aviso[] =
                    "Trata XML: parada pedida durante a partida, que não terminou a tempo; o programa termina sem "
                    "abrir.\n";
                const ssize_t escrito = ::write(STDERR_FILENO, aviso, sizeof aviso - 1);
                (void)escrito;
                ::_exit(1);
            }).detach();
        }
    }).detach();
}

// Once the window is up a stop request also reaches this thread's handler, which only marks it;
// children started from this thread get the signals back as they were.
void AtenderPedidosDeParada()
{
    struct sigaction acao;
    std::memset(&acao, 0, sizeof acao);
    acao.sa_handler = AoSinalDeEncerrar;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    sigaction(SIGINT, &acao, nullptr);
    sigaction(SIGTERM, &acao, nullptr);
    if (gServirSIGHUP)
        sigaction(SIGHUP, &acao, nullptr);
    const sigset_t s = SinaisDeParada();
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

// A box of the start: said on stderr always; shown only with a screen, and not once a stop was
// asked for (nobody may be there to click it).
void AvisarNaPartida(QMessageBox::Icon AIcone, const QString& ATexto)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(ATexto));
    if (gEncerrar.load() || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    QMessageBox caixa(AIcone, QStringLiteral("Marvato - Trata XML"), ATexto, QMessageBox::Ok);
    caixa.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    // Held back while the program starts: the database engine puts its own handlers in place as
    // it starts, and one of them stops the engine under a start half done (a database created
    // without its tables). Every thread started from here on keeps them held back for good; the
    // thread below takes them meanwhile.
    struct sigaction herdada;
    gServirSIGHUP = sigaction(SIGHUP, nullptr, &herdada) != 0 || herdada.sa_handler != SIG_IGN;
    const sigset_t parada = SinaisDeParada();
    pthread_sigmask(SIG_BLOCK, &parada, nullptr);
    VigiarSinaisDeParada();
    QApplication app(argc, argv);

    // Ctrl+C or a stop request closes the program as the tray's "&Fechar" does; before the
    // window, a box of the start closes and the start ends.
    Tfrmxml* janelaAberta = nullptr;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, &app, [&janelaAberta] {
        if (!gEncerrar.load())
            return;
        if (janelaAberta) {
            gEncerrar = false;
            janelaAberta->Fechar(true);
        } else if (QWidget* caixa = QApplication::activeModalWidget()) {
            caixa->close();
        }
    });
    vigia.start(300);

    // A second start brings the running one forward and ends; while that one is closing it
    // waits for its end, and says so when it does not come.
    TInstanciaUnica instancia(QCoreApplication::applicationFilePath());
    instancia.Parar = [] { return gEncerrar.load(); };
    switch (instancia.Iniciar()) {
    case TInstanciaUnica::TPartida::Primeira:
        break;
    case TInstanciaUnica::TPartida::OutraVeioParaFrente:
        return 0;
    case TInstanciaUnica::TPartida::Interrompida:
        std::fprintf(stderr, "Trata XML: a partida foi interrompida por um pedido de parada.\n");
        return 1;
    case TInstanciaUnica::TPartida::OutraAindaEncerrando:
        AvisarNaPartida(QMessageBox::Warning, TInstanciaUnica::MensagemAindaEncerrando());
        return 1;
    }
    instancia.EmEncerramento = [] { return gParadaPedida.load() || EncerramentoPedido(); };

    QApplication::setApplicationName(QStringLiteral("Marvato - Trata XML"));
    // Brazilian Portuguese whatever the machine's locale, before any window exists.
    const auto idioma = InstalarIdiomaDoPrograma();
    QApplication::setQuitOnLastWindowClosed(false);
    const QString pasta = QCoreApplication::applicationDirPath();

    // The authority's CA chain, besides the system's CAs.
    QDir().mkpath(PastaCertificadosAC(pasta));
    QStringList ignoradosAC;
    InstalarCadeiaAC(PastaCertificadosAC(pasta), QDir(pasta).filePath(QStringLiteral("Dados/cadeia-ac.pem")),
                     &ignoradosAC);

    int resultado = 0;
    try {
        TDM dm(pasta, ArquivoIniDoPrograma(pasta, QCoreApplication::applicationFilePath()));
        Tfrmxml janela(dm, QDir::currentPath(), QCoreApplication::arguments().mid(1));
        // What the CA folder holds that was not taken, once there is a message list to say it.
        for (const QString& linha : std::as_const(ignoradosAC))
            janela.AdicionaMensagem(linha);
        instancia.AoSerChamada = [&janela] { janela.Abrir(); };
        janelaAberta = &janela;
        gJanelaFeita = true;
        MarcarPartidaConcluida();
        AtenderPedidosDeParada();
        janela.show();
        resultado = app.exec();
        janelaAberta = nullptr;
    } catch (const std::exception& e) {
        janelaAberta = nullptr;
        AvisarNaPartida(QMessageBox::Critical, QString::fromUtf8(e.what()));
        resultado = 1;
    }
    EncerrarFirebird();
    return resultado;
}
