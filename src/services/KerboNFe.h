#pragma once
// The NF-e component: the base fiscal component with the NF-e configuration, the invoice
// list, the event, correction-letter and voiding requests, the container of NF-e services
// and the link to a DANFE printout. Applications call its DF-e distribution, events,
// authorisation, consultation, voiding and CSC operations, the print delegation and the
// NFC-e QR-code addresses.

#include "KerboDFe.h"
#include "KerboDFeException.h"
#include "KerboNFeConfiguracoes.h"
#include "KerboNFeNotasFiscais.h"
#include "KerboNFeWebServices.h"
#include "tessalConversaoNFe.h"
#include "tessalEnvEventoNFe.h"
#include "tessalInutNFe.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

class TKerboDFeDANFeReport;

// Holder of a correction-letter request.
class TCartaCorrecao {
public:
    TEventoNFe CCe;
};

class TKerboNFe : public TKerboDFe {
public:
    // The first component created registers the NF-e event-code parser for the whole
    // process, so no caller has to remember it.
    explicit TKerboNFe(TKerboComponent* AOwner = nullptr);
    ~TKerboNFe() override;

    TConfiguracoesNFe* Configuracoes() const { return static_cast<TConfiguracoesNFe*>(FPConfiguracoes.get()); }

    TNotasFiscais& NotasFiscais() { return *FNotasFiscais; }
    TCartaCorrecao& CartaCorrecao() { return *FCartaCorrecao; }
    TEventoNFe& EventoNFe() { return *FEventoNFe; }
    TinutNFe& InutNFe() { return *FInutNFe; }
    TWebServices& WebServices() { return *FWebServices; }
    TStatusKerboNFe Status() const { return FStatus; }

    // --- Printout link: both directions always agree ---
    TKerboDFeDANFeReport* DANFE() const { return FDANFE; }
    void SetDANFE(TKerboDFeDANFeReport* AValue);
    // A printout being freed tells its component, which drops the link.
    void Notification(TKerboDFeDANFeReport* AComponent, TOperation Operation);
    using TKerboDFe::Notification;

    // When the value changes, stores it and fires OnStatusChange.
    void SetStatus(TStatusKerboNFe stNewStatus);

    // --- Identification and schemas ---
    QString GetNomeModeloDFe() override;
    QString GetNameSpaceURI() override;
    QString NomeServicoToNomeSchema(const QString& NomeServico) override;
    QString GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico);
    QString GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico);
    TSchemaNFe IdentificaSchema(const QString& AXML);

    static bool CstatConfirmada(int AValue);
    static bool CstatProcessado(int AValue);
    static bool CstatCancelada(int AValue);
    static bool EhAutorizacao(TtessalVersaoDF AVersao, TtessalModeloDF AModelo, int AUFCodigo);

    // --- Services table ---
    void LerServicoDeParams(TLayOut LayOutServico, double& Versao, QString& URL, QString& Servico,
                            QString& SoapAction);
    void LerServicoDeParams(TLayOut LayOutServico, double& Versao, QString& URL);
    QString LerVersaoDeParams(TLayOut LayOutServico);
    using TKerboDFe::LerServicoDeParams;
    using TKerboDFe::LerVersaoDeParams;

    static TtessalVersaoQrCode AjustarVersaoQRCode(TtessalVersaoQrCode AVersaoQRCode, TtessalVersaoDF AVersaoXML);
    QString GetURLConsultaNFCe(int CUF, TtessalTipoAmbiente TipoAmbiente, double Versao);
    // Raises EKerboNFeException when no CSC is configured: the token secret is never made up.
    QString GetURLQRCode(int CUF, TtessalTipoAmbiente TipoAmbiente, const QString& AChaveNFe,
                         const QString& Destinatario, TDateTime DataHoraEmissao, Currency ValorTotalNF,
                         Currency ValorTotalICMS, const QString& DigestValue, double Versao);

    // --- Tax-authority operations ---
    bool DistribuicaoDFe(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU, const QString& ANSU,
                         const QString& AchNFe = QString());
    bool DistribuicaoDFePorUltNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU);
    bool DistribuicaoDFePorNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& ANSU);
    bool DistribuicaoDFePorChaveNFe(int AcUFAutor, const QString& ACNPJCPF, const QString& AchNFe);

    bool EnviarEvento(int idLote);
    bool EnviarCartaCorrecao(int idLote);
    bool AdministrarCSC(const QString& ARaizCNPJ, TtessalIndOperacao AIndOP, int AIdCSC, const QString& ACodigoCSC);
    // Cancels every loaded invoice, each consulted first; a failure is raised with its own message.
    bool Cancelamento(const QString& AJustificativa, int ALote = 0);
    // Signs, validates and sends the loaded invoices (1 to 50), waiting for the receipt when
    // asynchronous; Imprimir prints the confirmed ones through the linked printout.
    bool Enviar(const QString& ALote, bool Imprimir = true, bool Sincrono = false, bool Zipado = false);
    bool Enviar(int ALote, bool Imprimir = true, bool Sincrono = false, bool Zipado = false);
    // With a key: the list is emptied and that key consulted; without: every loaded invoice.
    // A consultation that fails is raised with its message.
    bool Consultar(const QString& AChave = QString(), bool AExtrairEventos = false);
    bool Inutilizar(const QString& ACNPJ, const QString& AJustificativa, int AAno, int ASerie, int ANumInicial,
                    int ANumFinal);

    // --- Printing and e-mail ---
    void ImprimirEvento();
    void ImprimirEventoPDF();
    void ImprimirInutilizacao();
    void ImprimirInutilizacaoPDF();
    bool GravarStream(QIODevice& AStream);
    void EnviarEmail(const QString& sPara, const QString& sAssunto, const QStringList* sMensagem = nullptr,
                     const QStringList* sCC = nullptr, const QStringList* Anexos = nullptr,
                     QIODevice* StreamNFe = nullptr, const QString& NomeArq = QString(),
                     const QStringList* sReplyTo = nullptr) override;
    void EnviarEmailEvento(const QString& sPara, const QString& sAssunto, const QStringList* sMensagem = nullptr,
                           const QStringList* sCC = nullptr, const QStringList* Anexos = nullptr,
                           const QStringList* sReplyTo = nullptr);

    // The 36-digit key printed on a DANFE in contingency.
    static QString GerarChaveContingencia(const TNFe& FNFe);

protected:
    std::unique_ptr<TConfiguracoes> CreateConfiguracoes() override;

private:
    TKerboDFeDANFeReport* DANFEObrigatorio();

    TKerboDFeDANFeReport* FDANFE = nullptr;
    TStatusKerboNFe FStatus = stIdle;
    std::unique_ptr<TNotasFiscais> FNotasFiscais;
    std::unique_ptr<TCartaCorrecao> FCartaCorrecao;
    std::unique_ptr<TEventoNFe> FEventoNFe;
    std::unique_ptr<TinutNFe> FInutNFe;
    std::unique_ptr<TWebServices> FWebServices;
};
