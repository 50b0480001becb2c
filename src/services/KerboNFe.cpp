/*
 * Implements the NF-e component on top of TKerboDFe. It creates its parts (invoice list,
 * correction letter, events, inutilização data and web services), keeps a two-way link to a DANFE
 * printout, maps layouts, schemas and status codes, and builds NFC-e QR code URLs and contingency
 * keys. Most tax-authority operations follow one pattern: they fill a web-service object from
 * FWebServices, call Executar, and on failure pass its Msg to GerarException and return false.
 * Cancelamento and EnviarCartaCorrecao fill FEventoNFe and then hand over to EnviarEvento, which
 * completes missing event data from the loaded invoices.
 */
#include "KerboNFe.h"

#include "Ansi.h"
#include "KerboDFeDANFeReport.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"
#include "tessalAuxiliar.h"

#include <QBuffer>
#include <QCryptographicHash>

#include <mutex>

namespace {

const QString kNameSpaceNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// std::call_once makes the conversion registration run once per process, even when components are
// built at the same time on several threads.
void RegistrarConversaoUmaVez()
{
    static std::once_flag registrado;
    std::call_once(registrado, [] { RegistrarConversaoNFe(); });
}

}  // namespace

TKerboNFe::TKerboNFe(TKerboComponent* AOwner) : TKerboDFe(AOwner, TCriacaoAdiada{})
{
    RegistrarConversaoUmaVez();
    // Registration comes first, then Inicializar, and only then the parts; FNotasFiscais and
    // FWebServices are handed this component as their owner.
    Inicializar();
    FNotasFiscais = std::make_unique<TNotasFiscais>(this);
    FCartaCorrecao = std::make_unique<TCartaCorrecao>();
    FEventoNFe = std::make_unique<TEventoNFe>();
    FInutNFe = std::make_unique<TinutNFe>();
    FWebServices = std::make_unique<TWebServices>(this);
}

TKerboNFe::~TKerboNFe()
{
    // The printout must not keep pointing here.
    SetDANFE(nullptr);
    // The parts are released in this fixed order before the members themselves go, so
    // FWebServices, which holds a pointer back here, is released last.
    FNotasFiscais.reset();
    FCartaCorrecao.reset();
    FEventoNFe.reset();
    FInutNFe.reset();
    FWebServices.reset();
}

std::unique_ptr<TConfiguracoes> TKerboNFe::CreateConfiguracoes()
{
    return std::make_unique<TConfiguracoesNFe>(this);
}

// --- Printout link -------------------------------------------------------------------------

void TKerboNFe::SetDANFE(TKerboDFeDANFeReport* AValue)
{
    if (AValue == FDANFE)
        return;
    // FDANFE is changed before either side is told. The KerboNFe() checks mean each printout is
    // only called when its own link disagrees, which keeps the two setters from calling each other
    // without end.
    TKerboDFeDANFeReport* antigo = FDANFE;
    FDANFE = AValue;
    if (antigo && antigo->KerboNFe() == this)
        antigo->SetKerboNFe(nullptr);
    if (AValue && AValue->KerboNFe() != this)
        AValue->SetKerboNFe(this);
}

void TKerboNFe::Notification(TKerboDFeDANFeReport* AComponent, TOperation Operation)
{
    // Only the removal of the linked printout clears the pointer; any other component or operation
    // is ignored.
    if (Operation == opRemove && AComponent && AComponent == FDANFE)
        FDANFE = nullptr;
}

TKerboDFeDANFeReport* TKerboNFe::DANFEObrigatorio()
{
    // Callers below still test the result for null, so they do nothing if GerarException returns
    // instead of raising.
    if (!FDANFE)
        GerarException(QStringLiteral("Componente DANFE não associado."));
    return FDANFE;
}

void TKerboNFe::SetStatus(TStatusKerboNFe stNewStatus)
{
    // OnStatusChange fires only on a real change, so setting the same status twice notifies once.
    if (stNewStatus == FStatus)
        return;
    FStatus = stNewStatus;
    if (OnStatusChange)
        OnStatusChange();
}

// --- Identification and schemas ----------------------------------------------------------

QString TKerboNFe::GetNomeModeloDFe()
{
    return ModeloDFParaSigla(Configuracoes()->Geral()->ModeloDF());
}

QString TKerboNFe::GetNameSpaceURI()
{
    return kNameSpaceNFe;
}

QString TKerboNFe::NomeServicoToNomeSchema(const QString& NomeServico)
{
    // An unknown service name gives an empty schema name, and GerarNomeArqSchema passes that on as
    // an empty file name.
    bool ok = false;
    const TLayOut layout = TextoParaLayOut(ok, NomeServico);
    if (!ok)
        return QString();
    return SchemaNFeParaTexto(LayOutParaSchema(layout));
}

QString TKerboNFe::GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico)
{
    const QString nome = NomeServicoToNomeSchema(LayOutParaTexto(ALayOut));
    if (nome.isEmpty())
        return QString();
    double versao = VersaoServico;
    return LocalizarArquivoSchema(nome, versao);
}

QString TKerboNFe::GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico)
{
    // Version 0 gives no file name. Otherwise the name is the schema path, the event prefix (plus
    // the model name for EPEC), "_v", the version with two decimals and ".xsd"; version 1 gives
    // "…_v1.00.xsd".
    if (VersaoServico == 0)
        return QString();
    QString nome = SchemaNFeParaPrefixoEvento(ASchemaEventoNFe);
    if (ASchemaEventoNFe == schEnvEPEC)
        nome += GetNomeModeloDFe();
    return PastaComBarra(Configuracoes()->Arquivos()->PathSchemas()) + nome + QStringLiteral("_v") +
           NumeroParaTextoComSeparador(VersaoServico, u'.', QStringLiteral("0.00")) + QStringLiteral(".xsd");
}

TSchemaNFe TKerboNFe::IdentificaSchema(const QString& AXML)
{
    // The markers are tested in this order, so a text holding several is classed by the first
    // match; XML with none of them falls back to schNfe.
    if (AXML.contains(QLatin1String("<infNFe")))
        return schNfe;
    if (AXML.contains(QLatin1String("<infCanc")))
        return schcancNFe;
    if (AXML.contains(QLatin1String("<infInut")))
        return schInutNFe;
    if (!AXML.contains(QLatin1String("<infEvento")))
        return schNfe;
    const QString tipo = TextoEntreMarcadores(AXML, QStringLiteral("<tpEvento>"), QStringLiteral("</tpEvento>")).trimmed();
    if (tipo == u"110111")
        return schEnvEventoCancNFe;
    if (tipo == u"210200" || tipo == u"210210" || tipo == u"210220" || tipo == u"210240")
        return schEnvConfRecebto;
    if (tipo == u"110140")
        return schEnvEPEC;
    // Any event type not listed above, including an empty tpEvento, is treated as schEnvCCe.
    return schEnvCCe;
}

bool TKerboNFe::CstatConfirmada(int AValue)
{
    switch (AValue) {
        case 100: case 110: case 150: case 301: case 302: case 303: return true;
        default: return false;
    }
}

bool TKerboNFe::CstatProcessado(int AValue)
{
    // Uses the same set of codes as CstatConfirmada.
    return CstatConfirmada(AValue);
}

bool TKerboNFe::CstatCancelada(int AValue)
{
    switch (AValue) {
        case 101: case 135: case 151: case 155: return true;
        default: return false;
    }
}

bool TKerboNFe::EhAutorizacao(TtessalVersaoDF AVersao, TtessalModeloDF AModelo, int AUFCodigo)
{
    // Versions before ve310 are never authorization; at ve310 only NFC-e with UF code 13 is
    // excluded, and every later version counts.
    if (AVersao < ve310)
        return false;
    return !(AVersao == ve310 && AModelo == moNFCe && AUFCodigo == 13);
}

// --- Services table ----------------------------------------------------------------------

void TKerboNFe::LerServicoDeParams(TLayOut LayOutServico, double& Versao, QString& URL, QString& Servico,
                                   QString& SoapAction)
{
    QString uf;
    // In the SVC-AN and SVC-RS emission forms the service table is read under those names instead
    // of the configured UF.
    switch (Configuracoes()->Geral()->FormaEmissao()) {
        case teSVCAN: uf = QStringLiteral("SVC-AN"); break;
        case teSVCRS: uf = QStringLiteral("SVC-RS"); break;
        default: uf = Configuracoes()->WebServices()->UF(); break;
    }
    // Versao starts at the configured DF version and goes to the table lookup by reference, which
    // can replace it; the text outputs are cleared first so no caller value survives into the
    // result.
    Versao = VersaoDFParaNumero(Configuracoes()->Geral()->VersaoDF());
    URL.clear();
    Servico.clear();
    SoapAction.clear();
    TKerboDFe::LerServicoDeParams(GetNomeModeloDFe(), uf, Configuracoes()->WebServices()->Ambiente(),
                                  LayOutParaTexto(LayOutServico), Versao, URL, Servico, SoapAction);
}

void TKerboNFe::LerServicoDeParams(TLayOut LayOutServico, double& Versao, QString& URL)
{
    QString servico, soapAction;
    LerServicoDeParams(LayOutServico, Versao, URL, servico, soapAction);
}

QString TKerboNFe::LerVersaoDeParams(TLayOut LayOutServico)
{
    // Unlike LerServicoDeParams this always uses the configured UF, with no switch for the SVC
    // emission forms, and returns the version as text with two decimals.
    const double versao = TKerboDFe::LerVersaoDeParams(GetNomeModeloDFe(), Configuracoes()->WebServices()->UF(),
                                                       Configuracoes()->WebServices()->Ambiente(),
                                                       LayOutParaTexto(LayOutServico),
                                                       VersaoDFParaNumero(Configuracoes()->Geral()->VersaoDF()));
    return NumeroParaTextoComSeparador(versao, u'.', QStringLiteral("0.00"));
}

TtessalVersaoQrCode TKerboNFe::AjustarVersaoQRCode(TtessalVersaoQrCode AVersaoQRCode, TtessalVersaoDF AVersaoXML)
{
    // From ve400 on the QR code version is raised to at least veqr100; older layouts get veqr000.
    if (AVersaoXML >= ve400)
        return AVersaoQRCode < veqr100 ? veqr100 : AVersaoQRCode;
    return veqr000;
}

QString TKerboNFe::GetURLConsultaNFCe(int CUF, TtessalTipoAmbiente TipoAmbiente, double Versao)
{
    bool ok = false;
    const TtessalVersaoQrCode q =
        AjustarVersaoQRCode(Configuracoes()->Geral()->VersaoQRCode(), NumeroParaVersaoDF(ok, Versao));
    return LerURLDeParams(QStringLiteral("NFCe"), CodigoUFParaSigla(CUF), TipoAmbiente,
                          QStringLiteral("URL-ConsultaNFCe"), VersaoQrCodeParaNumero(q));
}

QString TKerboNFe::GetURLQRCode(int CUF, TtessalTipoAmbiente TipoAmbiente, const QString& AChaveNFe,
                                const QString& Destinatario, TDateTime DataHoraEmissao, Currency ValorTotalNF,
                                Currency ValorTotalICMS, const QString& DigestValue, double Versao)
{
    // A made-up secret would be guessable from the key itself: without a CSC there is no
    // QR code.
    const QString csc = Configuracoes()->Geral()->CSC();
    if (csc.trimmed().isEmpty())
        throw EKerboNFeException(QStringLiteral(
            "CSC não configurado: informe o Código de Segurança do Contribuinte (Geral.CSC e Geral.IdCSC) para gerar o QR Code da NFC-e"));

    bool ok = false;
    const TtessalVersaoQrCode q =
        AjustarVersaoQRCode(Configuracoes()->Geral()->VersaoQRCode(), NumeroParaVersaoDF(ok, Versao));
    const QString sigla = CodigoUFParaSigla(CUF);
    QString url = LerURLDeParams(QStringLiteral("NFCe"), sigla, TipoAmbiente, QStringLiteral("URL-QRCode"),
                                 VersaoQrCodeParaNumero(q));

    // Only the digits of the access key are used, so spaces or separators in AChaveNFe drop out.
    const QString chave = ApenasDigitos(AChaveNFe);
    const QString dest = Destinatario.trimmed();
    // The emission date text plus the UF's time zone is sent as hex of its Latin-1 bytes, as is
    // the digest.
    QString emissao = BinarioParaHex(
        (DataHoraParaTextoXml(DataHoraEmissao) + FusoHorarioPorUF(sigla, DataHoraEmissao)).toLatin1());
    QString digest = BinarioParaHex(DigestValue.toLatin1());
    // For these three UF codes the hex text is lower-cased; every other code keeps the case
    // BinarioParaHex gives.
    if (CUF == 35 || CUF == 41 || CUF == 50) {
        emissao = emissao.toLower();
        digest = digest.toLower();
    }

    // A non-numeric IdCSC reads as 0. Before veqr200 the token is padded to six digits (1 becomes
    // "000001"); from veqr200 on it is written plainly ("1").
    const int idToken = int(TextoParaNumeroDef(Configuracoes()->Geral()->IdCSC(), 0));
    const QString token = q < veqr200 ? InteiroParaTextoFixo(idToken, 6) : QString::number(idToken);
    const QString vNF = NumeroParaTextoComSeparador(ValorTotalNF.ToDouble(), u'.', MascaraDecimais(2, false));
    const QString vICMS = NumeroParaTextoComSeparador(ValorTotalICMS.ToDouble(), u'.', MascaraDecimais(2, false));
    const QString ambiente = TipoAmbienteParaTexto(TipoAmbiente);

    QString p;
    if (q < veqr200) {
        // Version 1 query string: cDest is added only for a non-empty recipient, and p ends with
        // "&cIdToken=" so the token follows right after.
        p = QStringLiteral("chNFe=") + chave + QStringLiteral("&nVersao=100&tpAmb=") + ambiente;
        if (!dest.isEmpty())
            p += QStringLiteral("&cDest=") + dest;
        p += QStringLiteral("&dhEmi=") + emissao + QStringLiteral("&vNF=") + vNF + QStringLiteral("&vICMS=") + vICMS +
             QStringLiteral("&digVal=") + digest + QStringLiteral("&cIdToken=");
    } else {
        // From veqr200 the fields are joined by "|"; the day, total and digest are added only when
        // the key's emission type is 9, with day 5 written "05".
        p = chave + u'|' + VersaoQrCodeParaTexto(q) + u'|' + ambiente + u'|';
        if (TipoEmissaoDaChave(chave) == 9) {
            int ano = 0, mes = 0, dia = 0;
            DecodeDate(DataHoraEmissao, ano, mes, dia);
            p += QString::number(dia).rightJustified(2, u'0') + u'|' + vNF + u'|' + digest + u'|';
        }
    }

    // The hash is upper-case hex SHA-1 of the parameters, the token and the CSC joined without
    // separators, so the CSC itself never appears in the URL.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash((p + token + csc).toLatin1(), QCryptographicHash::Sha1).toHex().toUpper());

    if (q < veqr200)
        return url + (url.contains(u'?') ? u'&' : u'?') + p + token + QStringLiteral("&cHashQRCode=") + hash;
    // "?p=" is added only if missing, so a table URL that already ends with it is not doubled.
    if (!url.contains(QLatin1String("?p=")))
        url += QStringLiteral("?p=");
    return url + p + token + u'|' + hash;
}

// --- Tax-authority operations --------------------------------------------------------------

bool TKerboNFe::DistribuicaoDFe(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU, const QString& ANSU,
                                const QString& AchNFe)
{
    // The three wrappers below each fill just one of last NSU, NSU or access key and leave the
    // other two empty.
    TDistribuicaoDFe& ws = FWebServices->DistribuicaoDFe();
    ws.cUFAutor = AcUFAutor;
    ws.CNPJCPF = ACNPJCPF;
    ws.ultNSU = AultNSU;
    ws.NSU = ANSU;
    ws.chNFe = AchNFe;
    if (!ws.Executar()) {
        GerarException(ws.Msg());
        return false;
    }
    return true;
}

bool TKerboNFe::DistribuicaoDFePorUltNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU)
{
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, AultNSU, QString(), QString());
}

bool TKerboNFe::DistribuicaoDFePorNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& ANSU)
{
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, QString(), ANSU, QString());
}

bool TKerboNFe::DistribuicaoDFePorChaveNFe(int AcUFAutor, const QString& ACNPJCPF, const QString& AchNFe)
{
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, QString(), QString(), AchNFe);
}

bool TKerboNFe::EnviarEvento(int idLote)
{
    // A batch must hold between 1 and 20 events; outside that range nothing is sent.
    const int quantidade = FEventoNFe->Evento.Count();
    if (quantidade <= 0) {
        GerarException(QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote"));
        return false;
    }
    if (quantidade > 20) {
        GerarException(QStringLiteral("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: ") +
                       QString::number(quantidade));
        return false;
    }

    TNFeEnvEvento& ws = FWebServices->EnvEvento();
    ws.idLote = idLote;

    for (int i = 0; i < quantidade; ++i) {
        TInfEvento& ev = FEventoNFe->Evento.GetItem(i)->InfEvento;
        // A sequence number of 0 becomes 1, and the environment is always overwritten from the
        // configuration, whatever the caller set.
        if (ev.nSeqEvento == 0)
            ev.nSeqEvento = 1;
        ev.tpAmb = Configuracoes()->WebServices()->Ambiente();

        // With no invoices loaded the events are sent exactly as filled; otherwise each is matched
        // to an invoice to complete its CNPJ, key and protocol.
        if (FNotasFiscais->Count() == 0)
            continue;
        const QString digitos = ApenasDigitos(ev.chNFe);
        NotaFiscal* nota = nullptr;
        // An event with a key must match a loaded invoice by its digits or the whole batch stops;
        // an event without a key borrows from the first invoice.
        if (!digitos.isEmpty()) {
            for (int k = 0; k < FNotasFiscais->Count() && !nota; ++k)
                if (FNotasFiscais->Items(k)->NumID() == digitos)
                    nota = FNotasFiscais->Items(k);
            if (!nota) {
                GerarException(QStringLiteral("Não existe NFe com a chave [") + digitos + QStringLiteral("] carregada"));
                return false;
            }
        } else {
            nota = FNotasFiscais->Items(0);
        }
        if (ev.CNPJ.trimmed().isEmpty())
            ev.CNPJ = nota->NFe().Emit.CNPJCPF;
        if (ev.chNFe.trimmed().isEmpty())
            ev.chNFe = nota->NumID();
        // A cancellation with no protocol takes the invoice's own; if that is empty too, the
        // protocol is fetched by querying the event's key, and a failed query ends the batch.
        if (ev.tpEvento == teCancelamento && ev.detEvento.nProt.trimmed().isEmpty()) {
            ev.detEvento.nProt = nota->NFe().procNFe.nProt;
            if (ev.detEvento.nProt.trimmed().isEmpty()) {
                TNFeConsulta& consulta = FWebServices->Consulta();
                consulta.SetNFeChave(ev.chNFe);
                if (!consulta.Executar()) {
                    GerarException(consulta.Msg());
                    return false;
                }
                ev.detEvento.nProt = consulta.Protocolo;
            }
        }
    }

    const bool resultado = ws.Executar();
    if (!resultado)
        GerarException(ws.Msg());
    return resultado;
}

bool TKerboNFe::EnviarCartaCorrecao(int idLote)
{
    // Any events already in FEventoNFe are dropped; each correction-letter event is copied field
    // by field with the type forced to teCCe, then sent as one batch.
    FEventoNFe->Evento.Clear();
    TEventoNFe& cce = FCartaCorrecao->CCe;
    for (int i = 0; i < cce.Evento.Count(); ++i) {
        const TInfEvento& origem = cce.Evento.GetItem(i)->InfEvento;
        TInfEvento& ev = FEventoNFe->Evento.New()->InfEvento;
        ev.id = origem.id;
        ev.SetcOrgao(origem.cOrgao());
        ev.tpAmb = origem.tpAmb;
        ev.CNPJ = origem.CNPJ;
        ev.chNFe = origem.chNFe;
        ev.dhEvento = origem.dhEvento;
        ev.tpEvento = teCCe;
        ev.nSeqEvento = origem.nSeqEvento;
        ev.versaoEvento = origem.versaoEvento;
        ev.detEvento.versao = origem.detEvento.versao;
        ev.detEvento.descEvento = origem.detEvento.descEvento;
        ev.detEvento.SetxCondUso(origem.detEvento.xCondUso());
        ev.detEvento.xCorrecao = origem.detEvento.xCorrecao;
    }
    return EnviarEvento(idLote);
}

bool TKerboNFe::AdministrarCSC(const QString& ARaizCNPJ, TtessalIndOperacao AIndOP, int AIdCSC,
                               const QString& ACodigoCSC)
{
    TAdministrarCSCNFCe& ws = FWebServices->AdministrarCSCNFCe();
    ws.RaizCNPJ = ARaizCNPJ;
    ws.indOP = AIndOP;
    ws.idCsc = AIdCSC;
    ws.codigoCsc = ACodigoCSC;
    if (!ws.Executar()) {
        GerarException(ws.Msg());
        return false;
    }
    return true;
}

bool TKerboNFe::Cancelamento(const QString& AJustificativa, int ALote)
{
    // Each loaded invoice is queried for its key and protocol and then cancelled in its own
    // one-event batch; the loop stops at the first failure, leaving earlier cancellations in
    // place.
    if (FNotasFiscais->Count() == 0) {
        GerarException(QStringLiteral("ERRO: Nenhuma Nota Fiscal Eletrônica Informada!"));
        return false;
    }
    TNFeConsulta& consulta = FWebServices->Consulta();
    for (int i = 0; i < FNotasFiscais->Count(); ++i) {
        consulta.SetNFeChave(FNotasFiscais->Items(i)->NumID());
        if (!consulta.Executar()) {
            GerarException(consulta.Msg());
            return false;
        }
        FEventoNFe->Evento.Clear();
        TInfEvento& ev = FEventoNFe->Evento.New()->InfEvento;
        ev.CNPJ = FNotasFiscais->Items(i)->NFe().Emit.CNPJCPF;
        bool ok = false;
        // The issuing body comes from the key's first two digits, so a key starting "12" gives 12;
        // a non-numeric start gives 0.
        const int orgao = consulta.NFeChave().left(2).toInt(&ok);
        ev.SetcOrgao(ok ? orgao : 0);
        ev.dhEvento = Now();
        ev.tpEvento = teCancelamento;
        ev.chNFe = consulta.NFeChave();
        ev.detEvento.nProt = consulta.Protocolo;
        ev.detEvento.xJust = AJustificativa;
        // The failure reaches the caller with its own message: the event answer may hold none.
        try {
            if (!EnviarEvento(ALote))
                return false;
        } catch (const Exception& e) {
            GerarException(e.Message());
            return false;
        }
    }
    return true;
}

bool TKerboNFe::Enviar(const QString& ALote, bool Imprimir, bool Sincrono, bool Zipado)
{
    // Earlier send and return results are cleared before the count check, so they are gone even
    // when the batch is refused.
    FWebServices->Enviar().Clear();
    FWebServices->Retorno().Clear();
    const int quantidade = FNotasFiscais->Count();
    if (quantidade <= 0) {
        GerarException(QStringLiteral("ERRO: Nenhuma NF-e adicionada ao Lote"));
        return false;
    }
    // A batch must hold between 1 and 50 invoices.
    if (quantidade > 50) {
        GerarException(
            QStringLiteral("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: ") +
            QString::number(quantidade));
        return false;
    }
    // The invoices are signed and then validated before the send.
    FNotasFiscais->Assinar();
    FNotasFiscais->Validar();
    const bool resultado = FWebServices->Envia(ALote, Sincrono, Zipado);
    // Printing needs a linked DANFE and covers only invoices reported as confirmed, whatever
    // resultado says.
    if (Imprimir && FDANFE)
        for (int i = 0; i < FNotasFiscais->Count(); ++i)
            if (FNotasFiscais->Items(i)->Confirmada())
                FNotasFiscais->Items(i)->Imprimir();
    return resultado;
}

bool TKerboNFe::Enviar(int ALote, bool Imprimir, bool Sincrono, bool Zipado)
{
    return Enviar(QString::number(ALote), Imprimir, Sincrono, Zipado);
}

bool TKerboNFe::Consultar(const QString& AChave, bool AExtrairEventos)
{
    if (FNotasFiscais->Count() == 0 && AChave.trimmed().isEmpty()) {
        GerarException(QStringLiteral("ERRO: Nenhuma Nota Fiscal Eletrônica ou Chave Informada!"));
        return false;
    }
    TNFeConsulta& consulta = FWebServices->Consulta();
    // A key given here clears the loaded invoices and only that key is queried; without one, every
    // loaded invoice is queried in turn until the first failure.
    if (!AChave.trimmed().isEmpty()) {
        FNotasFiscais->Clear();
        consulta.SetNFeChave(AChave);
        consulta.ExtrairEventos = AExtrairEventos;
        if (!consulta.Executar()) {
            GerarException(consulta.Msg());
            return false;
        }
        return true;
    }
    for (int i = 0; i < FNotasFiscais->Count(); ++i) {
        consulta.SetNFeChave(FNotasFiscais->Items(i)->NumID());
        consulta.ExtrairEventos = AExtrairEventos;
        if (!consulta.Executar()) {
            GerarException(consulta.Msg());
            return false;
        }
    }
    return true;
}

bool TKerboNFe::Inutilizar(const QString& ACNPJ, const QString& AJustificativa, int AAno, int ASerie, int ANumInicial,
                           int ANumFinal)
{
    // True only when the service call succeeds and the answer's cStat is 102; any other status
    // returns false without raising here.
    return FWebServices->Inutiliza(ACNPJ, AJustificativa, AAno, Configuracoes()->Geral()->ModeloDFCodigo(), ASerie,
                                   ANumInicial, ANumFinal) &&
           FWebServices->Inutilizacao().cStat == 102;
}

// --- Printing and e-mail -------------------------------------------------------------------

void TKerboNFe::ImprimirEvento()
{
    if (TKerboDFeDANFeReport* d = DANFEObrigatorio())
        d->ImprimirEVENTO(nullptr);
}

void TKerboNFe::ImprimirEventoPDF()
{
    if (TKerboDFeDANFeReport* d = DANFEObrigatorio())
        d->ImprimirEVENTOPDF(nullptr);
}

void TKerboNFe::ImprimirInutilizacao()
{
    if (TKerboDFeDANFeReport* d = DANFEObrigatorio())
        d->ImprimirINUTILIZACAO(nullptr);
}

void TKerboNFe::ImprimirInutilizacaoPDF()
{
    if (TKerboDFeDANFeReport* d = DANFEObrigatorio())
        d->ImprimirINUTILIZACAOPDF(nullptr);
}

bool TKerboNFe::GravarStream(QIODevice& AStream)
{
    // The event XML is generated only if none was generated before, so a later change to the
    // events is not written until it is regenerated.
    if (FEventoNFe->Gerador.ArquivoFormatoXML.isEmpty())
        FEventoNFe->GerarXML();
    // A QBuffer is emptied as well as rewound; other devices are only rewound before the
    // Ansi-encoded XML is written.
    if (auto* buffer = qobject_cast<QBuffer*>(&AStream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    } else {
        AStream.seek(0);
    }
    GravarTextoEmStream(AStream, Ansi::Encode(FEventoNFe->Gerador.ArquivoFormatoXML));
    return true;
}

void TKerboNFe::EnviarEmail(const QString& sPara, const QString& sAssunto, const QStringList* sMensagem,
                            const QStringList* sCC, const QStringList* Anexos, QIODevice* StreamNFe,
                            const QString& NomeArq, const QStringList* sReplyTo)
{
    SetStatus(stNFeEmail);
    // Ocioso's destructor puts the status back to stIdle when the send returns or raises, so the
    // component never stays in stNFeEmail.
    struct Ocioso {
        TKerboNFe* c;
        ~Ocioso() { c->SetStatus(stIdle); }
    } ocioso{this};
    TKerboDFe::EnviarEmail(sPara, sAssunto, sMensagem, sCC, Anexos, StreamNFe, NomeArq, sReplyTo);
}

void TKerboNFe::EnviarEmailEvento(const QString& sPara, const QString& sAssunto, const QStringList* sMensagem,
                                  const QStringList* sCC, const QStringList* Anexos, const QStringList* sReplyTo)
{
    // The caller's list is copied, so adding the PDF never changes it.
    QStringList anexos;
    if (Anexos)
        anexos = *Anexos;
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    GravarStream(stream);
    // Goes through DANFEObrigatorio, so a missing DANFE reaches GerarException here; otherwise the
    // printout's PDF file is attached next to the XML.
    ImprimirEventoPDF();
    if (FDANFE)
        anexos.append(FDANFE->ArquivoPDF());
    // The attachment name is the digits of the first event's id plus "-procEventoNFe.xml"; with no
    // events it is just "-procEventoNFe.xml".
    const QString id = FEventoNFe->Evento.Count() > 0 ? FEventoNFe->Evento.GetItem(0)->InfEvento.id : QString();
    // The buffer is rewound after writing so the mail reads the XML from its start.
    stream.seek(0);
    EnviarEmail(sPara, sAssunto, sMensagem, sCC, &anexos, &stream,
                ApenasDigitos(id) + QStringLiteral("-procEventoNFe.xml"), sReplyTo);
}

// --- Contingency key -----------------------------------------------------------------------

QString TKerboNFe::GerarChaveContingencia(const TNFe& FNFe)
{
    // The key is built from 2 place digits ("99" abroad), the emission-type text or "0", 14
    // recipient document digits (zeros abroad), 14 digits of the total in cents, the ICMS and ST
    // flags, 2 day digits, and a check digit.
    const bool exterior = FNFe.Dest.EnderDest.UF.trimmed().compare(QLatin1String("EX"), Qt::CaseInsensitive) == 0;
    QString chave;
    if (exterior) {
        chave = QStringLiteral("99");
    } else {
        // Outgoing (tnSaida) invoices use the recipient's municipality, others the issuer's;
        // 1234567 gives "12" and 5 gives "05".
        const int cMun = FNFe.Ide.tpNF == tnSaida ? FNFe.Dest.EnderDest.cMun : FNFe.Emit.EnderEmit.cMun;
        chave = QString::number(cMun).rightJustified(2, u'0').left(2);
    }

    switch (FNFe.Ide.tpEmis) {
        case teContingencia:
        case teFSDA:
        case teSVCAN:
        case teSVCRS:
            chave += TipoEmissaoParaTexto(FNFe.Ide.tpEmis);
            break;
        default:
            chave += u'0';
            break;
    }

    chave += exterior ? QString(14, u'0') : CompletarZerosEsquerda(FNFe.Dest.CNPJCPF.trimmed(), 14);

    // Cents, ties to the even cent, in 64 bits: a large total is never cut to 32.
    const qint64 raw = FNFe.Total.ICMSTot.vNF.Raw();  // 1/10000
    // Raw is in ten-thousandths; 12345 gives 123 cents, 12350 gives 124 because 123 is odd, and
    // 12250 stays 122. Negative totals mirror this: -12350 gives -124.
    qint64 centavos = raw / 100;
    const qint64 resto = raw % 100;
    if (resto > 50 || (resto == 50 && (centavos % 2) != 0))
        ++centavos;
    else if (resto < -50 || (resto == -50 && (centavos % 2) != 0))
        --centavos;
    // The sign is dropped, and right(14) keeps only the last 14 digits of a longer number.
    chave += QString::number(centavos < 0 ? -centavos : centavos).rightJustified(14, u'0').right(14);

    // A flag is "1" when the tax is non-zero and "2" when it is zero.
    chave += FNFe.Total.ICMSTot.vICMS.IsZero() ? u'2' : u'1';
    chave += FNFe.Total.ICMSTot.vST.IsZero() ? u'2' : u'1';

    int ano = 0, mes = 0, dia = 0;
    DecodeDate(FNFe.Ide.dEmi, ano, mes, dia);
    chave += QString::number(dia).rightJustified(2, u'0');

    const QString digitos = ApenasDigitos(chave);
    int dv = 0;
    // The check digit is weighted modulo 11 over the first 35 digits: remainder 0 or 1 gives 0,
    // else 11 minus it, so sum 105 (remainder 6) gives 5. With fewer than 35 digits it stays 0.
    if (digitos.size() >= 35) {
        static const char pesos[] = "43298765432987654329876543298765432";
        int soma = 0;
        for (int i = 0; i < 35; ++i)
            soma += (digitos.at(i).unicode() - u'0') * (pesos[i] - '0');
        const int r = soma % 11;
        dv = (r == 0 || r == 1) ? 0 : 11 - r;
    }
    return chave + QString::number(dv);
}
