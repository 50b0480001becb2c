#pragma once
// One running instance per program: the first start listens on a local socket keyed by
// the program's path; a later start tells it to come forward and ends. A later start that
// finds the first one closing waits for it to end, within a bound, and then runs itself.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

class TInstanciaUnica : public QObject {
public:
    // AChave: usually the program's full path (different installations do not meet).
    explicit TInstanciaUnica(const QString& AChave, QObject* AParent = nullptr);
    ~TInstanciaUnica() override;

    enum class TPartida {
        Primeira,             // this one runs: it now listens
        OutraVeioParaFrente,  // the running one answered and came forward
        OutraAindaEncerrando,  // the running one is closing (or answers nothing) and did not end in time
        Interrompida           // Parar said to stop while waiting
    };
    // Blocks while the running instance closes, at most EsperaEncerramentoMs.
    TPartida Iniciar();
    // Called in the first instance each time a later start asks it to come forward.
    std::function<void()> AoSerChamada;
    // In the first instance: true once it is closing for good; a later start is told so and
    // waits instead of being brought forward.
    std::function<bool()> EmEncerramento;
    // Asked between the waits of Iniciar: true ends the wait at once (a stop request).
    std::function<bool()> Parar;
    QString NomeServidor() const { return FNome; }

    // How long a later start waits for a closing instance to end, and for an answer.
    int EsperaEncerramentoMs = 15000;
    int EsperaRespostaMs = 2000;
    // What a later start says when the running instance did not end in time.
    static QString MensagemAindaEncerrando();

private:
    QString FNome;
    QLocalServer* FServidor = nullptr;
};
