#pragma once
// Channel to the local fiscal integrator program. A command is an XML file written into
// the integrator's input folder; its answer is an XML file picked up from the output
// folder, told apart from other programs' answers by the session number inside it.
// TComandoIntegrador does the file exchange; TKerboIntegrador writes the commands, keeps
// the session and the trace, and carries the VFP-e payment messages. A fiscal component
// linked to it sends its SOAP envelopes through it (IKerboIntegradorWS).
//
// Card data (BIN, holder, expiry, last digits) never reaches a trace or a backup copy in
// the clear, and the trace, the backups and the folders this channel creates are the
// owner's only.

#include "DateTime.h"
#include "Exception.h"
#include "KerboBase.h"
#include "KerboDFe.h"
#include "KerboDFeWebService.h"
#include "KerboIntegradorResposta.h"
#include "tessalGerador.h"
#include "tessalVFPe.h"
#include "tessalVFPeW.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class EIntegradorException : public Exception {
public:
    using Exception::Exception;
};

class EComandoIntegradorException : public Exception {
public:
    using Exception::Exception;
};

using TKerboIntegradorGetNumeroSessao = std::function<void(int& NumeroSessao)>;

// Time of the command exchange. The program uses the wall clock and real pauses; tests
// give a clock of their own so that the long waits cost nothing.
struct TRelogioIntegrador {
    std::function<TDateTime()> Agora;
    std::function<void(int Milissegundos)> Aguardar;
    static TRelogioIntegrador Sistema();
};

// Text with the card data of payment commands and answers masked: elements Bin,
// DonoCartao, DataExpiracao, UltimosQuatroDigitos and the command parameters of those names.
QString OcultarDadosCartao(const QString& ATexto);

class TKerboIntegrador;

class TComandoIntegrador {
public:
    explicit TComandoIntegrador(TKerboIntegrador* AOwner);
    TComandoIntegrador(const TComandoIntegrador&) = delete;
    TComandoIntegrador& operator=(const TComandoIntegrador&) = delete;

    // Error text, time-out flag, last answer and answer header cleared.
    void Clear();
    // Writes the command, waits for its answer (at least 25 s; TimeOutComando below 1 means
    // Timeout) and gives what it holds: the whole answer for code "EE", else the text of its
    // first retorno (or Resposta) element, else the whole answer.
    QString EnviaComando(int numeroSessao, const QString& Nome, const QString& Comando, int TimeOutComando);

    // Folders end in the separator. Defaults: Integrador/Input and Integrador/Output beside
    // the program (the integrator program's own folders on its platform).
    const QString& PastaInput() const { return FPastaInput; }
    void SetPastaInput(const QString& AValue);
    const QString& PastaOutput() const { return FPastaOutput; }
    void SetPastaOutput(const QString& AValue);
    // Empty: no copies kept.
    const QString& PastaBackup() const { return FPastaBackup; }
    void SetPastaBackup(const QString& AValue);
    int Timeout() const { return FTimeout; }
    void SetTimeout(int AValue) { FTimeout = AValue; }
    const QString& Erro() const { return FErro; }
    bool ErroTimeout() const { return FErroTimeout; }
    const QString& Resposta() const { return FResposta; }
    const TIntegradorResposta& IntegradorResposta() const { return FIntegradorResposta; }

    TRelogioIntegrador& Relogio() { return FRelogio; }

private:
    QString AguardaArqResposta(int numeroSessao);
    void Backup(const QString& FileName, const QString& Content);
    void CriarArquivo(const QString& ANomeBase, const QString& AComando, QString& ANomeXml);
    void DoLog(const QString& AString);
    [[noreturn]] void Falhar(const QString& AMsg);

    TKerboIntegrador* FOwner;
    QString FPastaInput;
    QString FPastaOutput;
    int FTimeout = 30;
    QString FErro;
    bool FErroTimeout = false;
    QString FResposta;
    TIntegradorResposta FIntegradorResposta;
    QString FPastaBackup;
    TRelogioIntegrador FRelogio;
};

class TKerboIntegrador : public TKerboComponent, public IKerboIntegradorWS {
public:
    explicit TKerboIntegrador(TKerboComponent* AOwner = nullptr);
    ~TKerboIntegrador() override;
    TKerboIntegrador(const TKerboIntegrador&) = delete;
    TKerboIntegrador& operator=(const TKerboIntegrador&) = delete;

    // Session number 0, method and component names empty, parameters cleared.
    void Clear() override;
    void DoLog(const QString& AString);
    // A fresh session number, 1 to 999998, unpredictable; OnGetNumeroSessao may choose
    // another, but never 0 or less.
    int GerarNumeroSessao();
    // "H" + the name in homologation.
    void SetNomeMetodo(const QString& ANomeMetodo, bool Homologacao) override;
    // Writes the command (method, component, parameters), sends it and splits the answer
    // at "|" into Respostas. Raises EIntegradorException.
    QString Enviar(bool AdicionarNumeroSessao) override;
    QString ConsultarNumeroSessaoIntegrador(int ANumeroSessao);

    // The payment commands; each answer object is the caller's.
    std::unique_ptr<TRespostaPagamento> EnviarPagamento(TEnviarPagamento& Pagamento);
    std::unique_ptr<TRespostaStatusPagamento> EnviarStatusPagamento(TStatusPagamento& StatusPagamento);
    std::unique_ptr<TRespostaVerificarStatusValidador> VerificarStatusValidador(
        TVerificarStatusValidador& AVerificarStatusValidador);
    std::unique_ptr<TRetornoRespostaFiscal> RespostaFiscal(TRespostaFiscal& ARespostaFiscal);

    // --- Properties ---
    TComandoIntegrador* ComandoIntegrador() const { return FComandoIntegrador.get(); }
    const QString& NomeMetodo() const { return FNomeMetodo; }
    void SetNomeMetodo(const QString& AValue) { FNomeMetodo = AValue; }
    const QString& NomeComponente() const { return FNomeComponente; }
    void SetNomeComponente(const QString& AValue) override { FNomeComponente = AValue; }
    int NumeroSessao() const { return FNumeroSessao; }
    QStringList& Parametros() override { return FParametros; }
    const QStringList& Respostas() const override { return FRespostas; }
    const QString& ArqLOG() const { return FArqLOG; }
    void SetArqLOG(const QString& AValue) { FArqLOG = AValue; }

    const QString& PastaInput() const { return FComandoIntegrador->PastaInput(); }
    void SetPastaInput(const QString& v) { FComandoIntegrador->SetPastaInput(v); }
    const QString& PastaOutput() const { return FComandoIntegrador->PastaOutput(); }
    void SetPastaOutput(const QString& v) { FComandoIntegrador->SetPastaOutput(v); }
    const QString& PastaBackup() const { return FComandoIntegrador->PastaBackup(); }
    void SetPastaBackup(const QString& v) { FComandoIntegrador->SetPastaBackup(v); }
    int Timeout() const { return FComandoIntegrador->Timeout(); }
    void SetTimeout(int v) { FComandoIntegrador->SetTimeout(v); }
    bool ErroTimeout() const { return FComandoIntegrador->ErroTimeout(); }
    const QString& UltimaResposta() const { return FComandoIntegrador->Resposta(); }
    const QString& ErroResposta() const { return FComandoIntegrador->Erro(); }

    TKerboIntegradorGetNumeroSessao OnGetNumeroSessao;
    TKerboGravarLog OnGravarLog;

    // Components linked to this one, told (Notification, opRemove) when it goes away.
    void FreeNotification(TKerboDFe* AComponent);
    void RemoveFreeNotification(TKerboDFe* AComponent);

private:
    template <typename TResposta, typename TComando>
    std::unique_ptr<TResposta> EnviarComandoVFPe(TComando& AComando, const QString& ANomeOperacao);
    [[noreturn]] void Falhar(const QString& AMsg);

    TGerador FGerador;
    std::unique_ptr<TComandoIntegrador> FComandoIntegrador;
    QString FNomeMetodo;
    QString FNomeComponente;
    int FNumeroSessao = 0;
    std::unique_ptr<TParametro> FParametro;
    std::unique_ptr<TMetodo> FMetodo;
    QStringList FParametros;
    QStringList FRespostas;
    QString FArqLOG;
    QList<TKerboDFe*> FNotificados;
};
