/*
 * Supplies the per-type texts and derived values of TInfEvento and TDetEvento, and reads event
 * documents and service responses into TRetEventoNFe. One table, Descricoes, gives each event type
 * its descEvento text and its display name, and both DescEvento and DescricaoTipoEvento read it.
 * TRetEventoNFe::LerXml opens the text in Leitor, then reads the event part (LerEvento) and the
 * response part (LerResposta), and succeeds when either is found. TEventoNFe::LerXMLFromString
 * depends on that result to decide whether to append an event.
 */
#include "tessalEventoNFe.h"

#include "FormatSettings.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"

using namespace tessalMensagens;

namespace {

// One row of the type table: the text written as descEvento and, where it differs, the name shown
// to users.
struct TDescricaoEvento {
    QString Desc;       // descEvento
    QString Descricao;  // display name; empty: the same as Desc
};

// Types without a case give both texts empty, which DescEvento returns as is and
// DescricaoTipoEvento turns into "Não Definido".
TDescricaoEvento Descricoes(TtessalTpEvento t)
{
    switch (t) {
    case teCCe: return {QStringLiteral("Carta de Correcao"), QStringLiteral("CARTA DE CORREÇÃO ELETRÔNICA")};
    case teCancelamento: return {QStringLiteral("Cancelamento"), QStringLiteral("CANCELAMENTO DE NF-e")};
    case teManifDestConfirmacao:
        return {QStringLiteral("Confirmacao da Operacao"), QStringLiteral("CONFIRMAÇÃO DA OPERAÇÃO")};
    case teManifDestCiencia: return {QStringLiteral("Ciencia da Operacao"), QStringLiteral("CIÊNCIA DA OPERAÇÃO")};
    case teManifDestDesconhecimento:
        return {QStringLiteral("Desconhecimento da Operacao"), QStringLiteral("DESCONHECIMENTO DA OPERAÇÃO")};
    case teManifDestOperNaoRealizada:
        return {QStringLiteral("Operacao nao Realizada"), QStringLiteral("OPERAÇÃO NÃO REALIZADA")};
    case teEncerramento: return {QStringLiteral("Encerramento"), QStringLiteral("ENCERRAMENTO")};
    case teEPEC:
    case teEPECNFe: return {QStringLiteral("EPEC"), QStringLiteral("EPEC")};
    case teInclusaoCondutor: return {QStringLiteral("Inclusao Condutor"), QStringLiteral("INCLUSAO CONDUTOR")};
    case teMultiModal: return {QStringLiteral("Registro Multimodal"), QStringLiteral("REGISTRO MULTIMODAL")};
    case teRegistroPassagem: return {QStringLiteral("Registro de Passagem"), QStringLiteral("REGISTRO DE PASSAGEM")};
    case teRegistroPassagemBRId:
        return {QStringLiteral("Registro de Passagem BRId"), QStringLiteral("REGISTRO DE PASSAGEM BRId")};
    // An empty display name makes DescricaoTipoEvento fall back to Desc.
    case teRegistroCTe: return {QStringLiteral("CT-e Autorizado para NF-e"), {}};
    case teRegistroPassagemNFeCancelado: return {QStringLiteral("Registro de Passagem para NF-e Cancelado"), {}};
    case teRegistroPassagemNFeRFID: return {QStringLiteral("Registro de Passagem para NF-e RFID"), {}};
    case teCTeCancelado: return {QStringLiteral("CT-e Cancelado"), {}};
    case teMDFeCancelado:
    case teMDFeCancelado2: return {QStringLiteral("MDF-e Cancelado"), {}};
    case teVistoriaSuframa: return {QStringLiteral("Vistoria SUFRAMA"), {}};
    case tePedProrrog1:
    case tePedProrrog2: return {QStringLiteral("Pedido de Prorrogacao"), {}};
    case teCanPedProrrog1:
    case teCanPedProrrog2: return {QStringLiteral("Cancelamento de Pedido de Prorrogacao"), {}};
    case teEventoFiscoPP1:
    case teEventoFiscoPP2:
    case teEventoFiscoCPP1:
    case teEventoFiscoCPP2: return {QStringLiteral("Evento Fisco"), {}};
    case teRegistroPassagemNFe:
        return {QStringLiteral("Registro de Passagem NF-e"), QStringLiteral("REGISTRO DE PASSAGEM NF-e")};
    case teConfInternalizacao: return {QStringLiteral("Confirmacao de Internalizacao da Mercadoria na SUFRAMA"), {}};
    case teCTeAutorizado: return {QStringLiteral("CT-e Autorizado"), {}};
    case teMDFeAutorizado:
    case teMDFeAutorizado2: return {QStringLiteral("MDF-e Autorizado"), {}};
    case teCancSubst: return {QStringLiteral("Cancelamento por substituicao"), {}};
    case teComprEntrega: return {QStringLiteral("Comprovante de Entrega do CT-e"), {}};
    case teComprEntregaNFe: return {QStringLiteral("Comprovante de Entrega da NF-e"), {}};
    case teCancComprEntregaNFe: return {QStringLiteral("Cancelamento do Comprovante de Entrega da NF-e"), {}};
    case teAtorInteressadoNFe: return {QStringLiteral("Ator interessado na NF-e"), {}};
    default: return {};
    }
}

// True only for a non-empty text made entirely of ASCII 0 to 9; empty text is false.
bool SoDigitos(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

}  // namespace

// --- TDetEvento ---

const QString& TDetEvento::CondicaoDeUsoCCe()
{
    // Built once on first use, and every caller gets a reference to the same string.
    static const QString texto = QStringLiteral(
        "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro "
        "de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde "
        "que o erro nao esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: "
        "base de calculo, aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a "
        "correcao de dados cadastrais que implique mudanca do remetente ou do destinatario; III - a data de "
        "emissao ou de saida.");
    return texto;
}

void TDetEvento::SetxCondUso(const QString& Value)
{
    // An empty value is replaced by the correction-letter condition, whatever the event type.
    FxCondUso = Value.isEmpty() ? CondicaoDeUsoCCe() : Value;
}

// --- TInfEvento ---

int TInfEvento::cOrgao() const
{
    // An explicitly set organ wins. Otherwise the first two characters of the key are used, so a
    // key starting "35" gives 35; a key that is shorter or begins with a non-digit gives 0.
    if (FcOrgao != 0)
        return FcOrgao;
    const QString uf = chNFe.left(2);
    return SoDigitos(uf) ? uf.toInt() : 0;
}

QString TInfEvento::DescEvento() const
{
    return Descricoes(tpEvento).Desc;
}

QString TInfEvento::TipoEvento() const
{
    // Only an exact six-digit code is returned; any other text becomes empty, which GerarXML
    // catches through the id length.
    const QString codigo = TpEventoParaTexto(tpEvento);
    return (codigo.size() == 6 && SoDigitos(codigo)) ? codigo : QString();
}

QString TInfEvento::DescricaoTipoEvento(TtessalTpEvento ATipo)
{
    const TDescricaoEvento d = Descricoes(ATipo);
    if (d.Desc.isEmpty())
        return QStringLiteral("Não Definido");
    return d.Descricao.isEmpty() ? d.Desc : d.Descricao;
}

// --- TRetInfEvento ---

void TRetInfEvento::CopiarCampos(const TRetInfEvento& S)
{
    // chNFePend is not among the copied fields, so the target's pending-key list stays as it was.
    Id = S.Id;
    tpAmb = S.tpAmb;
    verAplic = S.verAplic;
    cOrgao = S.cOrgao;
    cStat = S.cStat;
    xMotivo = S.xMotivo;
    chNFe = S.chNFe;
    tpEvento = S.tpEvento;
    xEvento = S.xEvento;
    nSeqEvento = S.nSeqEvento;
    cOrgaoAutor = S.cOrgaoAutor;
    CNPJDest = S.CNPJDest;
    emailDest = S.emailDest;
    dhRegEvento = S.dhRegEvento;
    nProt = S.nProt;
    XML = S.XML;
}

// --- TRetEventoNFe ---

bool TRetEventoNFe::LerXml()
{
    // Any std::exception thrown while reading is turned into a false result.
    try {
        if (!AbrirResposta(Leitor))
            return false;
        // Both reads run before the test, so a document holding only a response still fills
        // retEvento, and one holding only an event still fills InfEvento.
        const bool evento = LerEvento();
        const bool resposta = LerResposta();
        return evento || resposta;
    } catch (const std::exception&) {
        return false;
    }
}

bool TRetEventoNFe::LerEvento()
{
    TLeitor& L = Leitor;
    // Without a level-1 evento element nothing of the event is read, and the signature is skipped
    // as well.
    if (L.rExtrai(1, QStringLiteral("evento")).isEmpty())
        return false;

    if (!L.rExtrai(2, QStringLiteral("infEvento")).isEmpty()) {
        bool ok = false;
        InfEvento.id = L.rAtributo(QStringLiteral("Id"), QStringLiteral("infEvento"));
        InfEvento.SetcOrgao(LerInteiro(L, QStringLiteral("cOrgao")));
        InfEvento.tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
        InfEvento.CNPJ = LerCNPJouCPF(L);
        InfEvento.chNFe = LerTexto(L, QStringLiteral("chNFe"));
        InfEvento.dhEvento = LerDataHora(L, QStringLiteral("dhEvento"));
        InfEvento.tpEvento = TextoParaTpEventoNFe(ok, LerTexto(L, QStringLiteral("tpEvento")));
        InfEvento.nSeqEvento = LerInteiro(L, QStringLiteral("nSeqEvento"));
        // verEvento is read as a number and formatted back into text with the given format
        // settings.
        InfEvento.versaoEvento = FloatParaTexto(LerNumero(L, QStringLiteral("verEvento")), FormatSettings());

        if (!L.rExtrai(3, QStringLiteral("detEvento")).isEmpty()) {
            TDetEvento& d = InfEvento.detEvento;
            d.versao = L.rAtributo(QStringLiteral("versao"), QStringLiteral("detEvento"));
            d.descEvento = LerTexto(L, QStringLiteral("descEvento"));
            d.xCorrecao = LerTexto(L, QStringLiteral("xCorrecao"));
            d.SetxCondUso(LerTexto(L, QStringLiteral("xCondUso")));
            d.nProt = LerTexto(L, QStringLiteral("nProt"));
            d.xJust = LerTexto(L, QStringLiteral("xJust"));
            d.cOrgaoAutor = LerInteiro(L, QStringLiteral("cOrgaoAutor"));
            d.tpAutor = TextoParaTipoAutor(ok, LerTexto(L, QStringLiteral("tpAutor")));
            d.verAplic = LerTexto(L, QStringLiteral("verAplic"));
            d.chNFeRef = LerTexto(L, QStringLiteral("chNFeRef"));
            d.dhEmi = LerDataHora(L, QStringLiteral("dhEmi"));
            d.tpNF = TextoParaTipoNFe(ok, LerTexto(L, QStringLiteral("tpNF")));
            d.IE = LerTexto(L, QStringLiteral("IE"));
            d.dhEntrega = LerDataHora(L, QStringLiteral("dhEntrega"));
            d.nDoc = LerTexto(L, QStringLiteral("nDoc"));
            d.xNome = LerTexto(L, QStringLiteral("xNome"));
            d.latGPS = LerNumero(L, QStringLiteral("latGPS"), tcDe6);
            d.longGPS = LerNumero(L, QStringLiteral("longGPS"), tcDe6);
            d.hashComprovante = LerTexto(L, QStringLiteral("hashComprovante"));
            d.dhHashComprovante = LerDataHora(L, QStringLiteral("dhHashComprovante"));
            d.nProtEvento = LerTexto(L, QStringLiteral("nProtEvento"));
            d.tpAutorizacao = TextoParaAutorizacao(ok, LerTexto(L, QStringLiteral("tpAutorizacao")));
            // An EPEC of model 65 writes its values outside dest: read them where they stand.
            d.vNF = LerNumero(L, QStringLiteral("vNF"));
            d.vICMS = LerNumero(L, QStringLiteral("vICMS"));
            d.vST = LerNumero(L, QStringLiteral("vST"));

            // When dest is present, the values are read again from inside it and replace those
            // read before it, which covers model 55.
            if (!L.rExtrai(4, QStringLiteral("dest")).isEmpty()) {
                d.dest.UF = LerTexto(L, QStringLiteral("UF"));
                d.dest.CNPJCPF = LerCNPJouCPF(L);
                d.dest.idEstrangeiro = LerTexto(L, QStringLiteral("idEstrangeiro"));
                d.dest.IE = LerTexto(L, QStringLiteral("IE"));
                d.vNF = LerNumero(L, QStringLiteral("vNF"));
                d.vICMS = LerNumero(L, QStringLiteral("vICMS"));
                d.vST = LerNumero(L, QStringLiteral("vST"));
            }
            // Occurrences are numbered from 1 and read until the first one that is missing.
            for (int n = 1; !L.rExtrai(4, QStringLiteral("autXML"), QString(), n).isEmpty(); ++n)
                d.autXML.New()->CNPJCPF = LerCNPJouCPF(L);
        }
    }

    if (!L.rExtrai(2, QStringLiteral("Signature")).isEmpty()) {
        signature.URI = L.rAtributo(QStringLiteral("URI"), QStringLiteral("Reference"));
        signature.DigestValue = LerTexto(L, QStringLiteral("DigestValue"));
        signature.SignatureValue = LerTexto(L, QStringLiteral("SignatureValue"));
        signature.X509Certificate = LerTexto(L, QStringLiteral("X509Certificate"));
    }
    // True as soon as the evento element exists, even if infEvento or detEvento were absent.
    return true;
}

bool TRetEventoNFe::LerResposta()
{
    TLeitor& L = Leitor;
    // Accepts either the batch reply (retEnvEvento) or a single event reply (retEvento).
    if (L.rExtrai(1, QStringLiteral("retEnvEvento")).isEmpty()
        && L.rExtrai(1, QStringLiteral("retEvento")).isEmpty())
        return false;

    bool ok = false;
    versao = L.rAtributo(QStringLiteral("versao"), QString());
    // A missing or non-numeric idLote converts to 0.
    idLote = L.rCampo(tcStr, QStringLiteral("idLote")).toString().toLongLong();
    tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
    verAplic = LerTexto(L, QStringLiteral("verAplic"));
    cOrgao = LerInteiro(L, QStringLiteral("cOrgao"));
    cStat = LerInteiro(L, QStringLiteral("cStat"));
    xMotivo = LerTexto(L, QStringLiteral("xMotivo"));

    // Each level-2 infEvento becomes one retEvento item, and its raw text is kept in r.XML.
    for (int n = 1;; ++n) {
        const QString inf = L.rExtrai(2, QStringLiteral("infEvento"), QString(), n);
        if (inf.isEmpty())
            break;
        TRetInfEventoCollectionItem* item = retEvento.New();
        TRetInfEvento& r = item->RetInfEvento;
        r.XML = inf;
        r.Id = L.rAtributo(QStringLiteral("Id"), QStringLiteral("infEvento"));
        r.tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
        r.verAplic = LerTexto(L, QStringLiteral("verAplic"));
        r.cOrgao = LerInteiro(L, QStringLiteral("cOrgao"));
        r.cStat = LerInteiro(L, QStringLiteral("cStat"));
        r.xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
        r.chNFe = LerTexto(L, QStringLiteral("chNFe"));
        r.tpEvento = TextoParaTpEventoNFe(ok, LerTexto(L, QStringLiteral("tpEvento")));
        r.xEvento = LerTexto(L, QStringLiteral("xEvento"));
        r.nSeqEvento = LerInteiro(L, QStringLiteral("nSeqEvento"));
        r.CNPJDest = LerCNPJouCPF(L, QStringLiteral("CNPJDest"), QStringLiteral("CPFDest"));
        r.emailDest = LerTexto(L, QStringLiteral("emailDest"));
        r.cOrgaoAutor = LerInteiro(L, QStringLiteral("cOrgaoAutor"));
        r.dhRegEvento = LerDataHora(L, QStringLiteral("dhRegEvento"));
        r.nProt = LerTexto(L, QStringLiteral("nProt"));
        // Pending keys of this item, read from 1 until the first missing occurrence.
        for (int m = 1; !L.rExtrai(3, QStringLiteral("chNFePend"), QString(), m).isEmpty(); ++m)
            r.chNFePend.New()->ChavePend = LerTexto(L, QStringLiteral("chNFePend"));
    }
    return true;
}
