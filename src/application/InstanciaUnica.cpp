#include "InstanciaUnica.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

TInstanciaUnica::TInstanciaUnica(const QString& AChave, QObject* AParent) : QObject(AParent)
{
    const QByteArray h = QCryptographicHash::hash(AChave.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    FNome = QStringLiteral("trataxml-") + QString::fromLatin1(h);
}

TInstanciaUnica::~TInstanciaUnica() = default;

bool TInstanciaUnica::Iniciar()
{
    {
        QLocalSocket s;
        s.connectToServer(FNome);
        if (s.waitForConnected(1000)) {
            s.write("mostrar\n");
            s.waitForBytesWritten(1000);
            s.disconnectFromServer();
            return false;
        }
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
                if (c->canReadLine() && c->readLine().startsWith("mostrar") && AoSerChamada)
                    AoSerChamada();
            };
            connect(c, &QLocalSocket::readyRead, this, ler);
            ler();
        }
    });
    return true;
}
