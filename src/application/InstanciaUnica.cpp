#include "InstanciaUnica.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>

namespace {

enum class TResposta { Ninguem, VeioParaFrente, Encerrando };

// Asks the instance that listens to come forward: "ok" it did, "encerrando" it is closing.
// A socket that connects but never answers belongs to an instance whose loop has stopped
// (its last steps before exit) or is stuck: taken as closing.
TResposta Chamar(const QString& ANome, int AEsperaMs)
{
    QLocalSocket s;
    s.connectToServer(ANome);
    if (!s.waitForConnected(1000))
        return TResposta::Ninguem;
    s.write("mostrar\n");
    s.waitForBytesWritten(1000);
    QByteArray resposta;
    QDeadlineTimer prazo(AEsperaMs);
    while (!resposta.contains('\n') && !prazo.hasExpired() && s.state() == QLocalSocket::ConnectedState) {
        if (s.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(prazo.remainingTime(), 100)))))
            resposta += s.readAll();
    }
    resposta += s.readAll();
    s.disconnectFromServer();
    return resposta.startsWith("ok") ? TResposta::VeioParaFrente : TResposta::Encerrando;
}

}  // namespace

TInstanciaUnica::TInstanciaUnica(const QString& AChave, QObject* AParent) : QObject(AParent)
{
    const QByteArray h = QCryptographicHash::hash(AChave.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    FNome = QStringLiteral("trataxml-") + QString::fromLatin1(h);
}

TInstanciaUnica::~TInstanciaUnica() = default;

QString TInstanciaUnica::MensagemAindaEncerrando()
{
    return QStringLiteral("O Trata XML já aberto nesta pasta ainda está se encerrando (ou não responde): abra o programa "
                          "de novo em alguns segundos.");
}

TInstanciaUnica::TPartida TInstanciaUnica::Iniciar()
{
    // A closing instance still holds the database: this one starts only once it has ended.
    const QDeadlineTimer prazo(EsperaEncerramentoMs);
    const auto parar = [this] { return Parar && Parar(); };
    for (;;) {
        if (parar())
            return TPartida::Interrompida;
        const TResposta r = Chamar(FNome, EsperaRespostaMs);
        if (r == TResposta::VeioParaFrente)
            return TPartida::OutraVeioParaFrente;
        if (r == TResposta::Ninguem)
            break;
        if (parar())
            return TPartida::Interrompida;
        if (prazo.hasExpired())
            return TPartida::OutraAindaEncerrando;
        QThread::msleep(100);
    }
    FServidor = new QLocalServer(this);
    FServidor->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServidor->listen(FNome)) {
        // A socket left behind by a crashed run: nobody answered above, so take it over.
        QLocalServer::removeServer(FNome);
        FServidor->listen(FNome);
    }
    connect(FServidor, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* c = FServidor->nextPendingConnection()) {
            connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            auto ler = [this, c] {
                if (!c->canReadLine() || !c->readLine().startsWith("mostrar"))
                    return;
                // Closing: the window must not come back; the caller waits for the end.
                if (EmEncerramento && EmEncerramento()) {
                    c->write("encerrando\n");
                    c->flush();
                    return;
                }
                c->write("ok\n");
                c->flush();
                if (AoSerChamada)
                    AoSerChamada();
            };
            connect(c, &QLocalSocket::readyRead, this, ler);
            ler();
        }
    });
    return TPartida::Primeira;
}
