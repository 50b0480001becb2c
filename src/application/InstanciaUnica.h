#pragma once
// One running instance per program: the first start listens on a local socket keyed by
// the program's path; a later start tells it to come forward and ends.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

class TInstanciaUnica : public QObject {
public:
    // AChave: usually the program's full path (different installations do not meet).
    explicit TInstanciaUnica(const QString& AChave, QObject* AParent = nullptr);
    ~TInstanciaUnica() override;

    // True when this is the first instance (it now listens); false when another one
    // answered and was asked to come forward.
    bool Iniciar();
    // Called in the first instance each time a later start asks it to come forward.
    std::function<void()> AoSerChamada;
    QString NomeServidor() const { return FNome; }

private:
    QString FNome;
    QLocalServer* FServidor = nullptr;
};
