/*
 * Writes the envEvento batch of NF-e events through TGerador, and fills a TEventoNFe's list from a
 * stored event document or from an INI text. GerarXML writes the batch header, then, for each
 * event, derives its id, writes infEvento, hands the detEvento content to GerarDetalhe (EPEC goes
 * on to GerarEPEC), and inserts the event's signature when it has a URI. Problems become alerts in
 * Gerador.ListaDeAlertas and never stop the writing, so the message is always finished.
 * LerXMLFromString parses through TRetEventoNFe and copies its fields into a new list item, and
 * LerFromIni reads numbered sections until one has no key.
 */
#include "tessalEnvEventoNFe.h"

#include "IniFiles.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "tessalAuxiliar.h"

namespace {

// Used both on the envEvento root and on every evento group inside it.
const QString kNamespaceNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString kConteudoInvalido = QStringLiteral("Conteúdo inválido");

// Written as xCondUso (P27) of an interested-actor event, and only when tpAutorizacao is
// taPermite.
const QString kCondUsoAtorInteressado = QStringLiteral(
    "O emitente ou destinatário da NF-e, declara que permite o transportador declarado no campo CNPJ/CPF deste "
    "evento a autorizar os transportadores subcontratados ou redespachados a terem acesso ao download da NF-e");

// The four recipient-manifestation types; GerarXML keeps their 14-digit author as a CNPJ even in
// the series range where other types cut it to a CPF.
bool EhManifestacao(TtessalTpEvento t)
{
    return t == teManifDestConfirmacao || t == teManifDestCiencia || t == teManifDestDesconhecimento
           || t == teManifDestOperNaoRealizada;
}

// Date-time of an event field: local time and the UTC offset of the state that receives it
// (the national codes 90 and 91 count as DF).
QString DataHoraComFuso(TDateTime dt, int cUF)
{
    const QString sigla = (cUF == 90 || cUF == 91) ? QStringLiteral("DF") : SiglaDoCodigoUF(cUF);
    // The T is quoted so the format does not read it as a pattern letter; the offset is appended
    // right after the seconds, with no separator.
    return FormatDateTime(QStringLiteral("yyyy-mm-dd\"T\"hh:nn:ss"), dt) + FusoHorarioPorUF(sigla, dt);
}

// CPF (11 digits) or CNPJ (14 digits) of a dest group; any other length writes nothing.
void GerarDocumentoDest(TGerador& G, const QString& CNPJCPF, const QString& idCNPJ, const QString& idCPF)
{
    // Only the digit count chooses the group, so a punctuated document is matched by its digits. A
    // document that fails the check-digit test is still written, with an alert after it, so the
    // message stays complete while GerarXML returns false.
    const QString doc = ApenasDigitos(CNPJCPF);
    if (doc.size() == 11) {
        G.wCampo(tcStr, idCPF, QStringLiteral("CPF"), 11, 11, 1, doc, QStringLiteral("CPF"));
        if (!CPFEhValido(doc))
            G.wAlerta(idCPF, QStringLiteral("CPF"), QStringLiteral("CPF"), kConteudoInvalido);
    } else if (doc.size() == 14) {
        G.wCampo(tcStr, idCNPJ, QStringLiteral("CNPJ"), 14, 14, 1, doc, QStringLiteral("CNPJ(MF)"));
        if (!CNPJEhValido(doc))
            G.wAlerta(idCNPJ, QStringLiteral("CNPJ"), QStringLiteral("CNPJ(MF)"), kConteudoInvalido);
    }
}

// The three author fields, P20 to P22, shared by the EPEC, delivery-proof, delivery-proof
// cancellation and interested-actor details.
void GerarAutorComum(TGerador& G, const TDetEvento& d)
{
    G.wCampo(tcInt, QStringLiteral("P20"), QStringLiteral("cOrgaoAutor"), 1, 2, 1, d.cOrgaoAutor);
    G.wCampo(tcStr, QStringLiteral("P21"), QStringLiteral("tpAutor"), 1, 1, 1, TipoAutorParaTexto(d.tpAutor));
    G.wCampo(tcStr, QStringLiteral("P22"), QStringLiteral("verAplic"), 1, 20, 1, d.verAplic);
}

// The modelo argument is the two model digits of the access key. Model "55" always writes dest,
// with vNF, vICMS and vST inside it. Any other model writes dest only when it has a UF and a
// document, then writes vNF and vICMS after the group and no vST.
void GerarEPEC(TGerador& G, const TDetEvento& d, const QString& modelo)
{
    GerarAutorComum(G, d);
    G.wCampo(tcStr, QStringLiteral("P23"), QStringLiteral("dhEmi"), 1, 50, 1, DataHoraComFuso(d.dhEmi, d.cOrgaoAutor));
    G.wCampo(tcStr, QStringLiteral("P24"), QStringLiteral("tpNF"), 1, 1, 1, TipoNFeParaTexto(d.tpNF));
    G.wCampo(tcStr, QStringLiteral("P25"), QStringLiteral("IE"), 2, 14, 1, d.IE);

    // A foreign id is written whenever one is given or UF is "EX", even when it is empty;
    // otherwise the CPF or CNPJ is chosen by its digit count.
    auto documento = [&] {
        if (!d.dest.idEstrangeiro.isEmpty() || d.dest.UF == QStringLiteral("EX"))
            G.wCampo(tcStr, QStringLiteral("P30"), QStringLiteral("idEstrangeiro"), 5, 20, 1, d.dest.idEstrangeiro);
        else
            GerarDocumentoDest(G, d.dest.CNPJCPF, QStringLiteral("P28"), QStringLiteral("P29"));
    };
    const QString descVNF = QStringLiteral("Valor Total do DF-e");
    const QString descVICMS = QStringLiteral("Valor do ICMS");

    if (modelo == QStringLiteral("55")) {
        G.wGrupo(QStringLiteral("dest"));
        G.wCampo(tcStr, QStringLiteral("P27"), QStringLiteral("UF"), 2, 2, 1, d.dest.UF);
        documento();
        G.wCampo(tcStr, QStringLiteral("P31"), QStringLiteral("IE"), 2, 14, 0, d.dest.IE);
        G.wCampo(tcDe2, QStringLiteral("P32"), QStringLiteral("vNF"), 1, 15, 1, d.vNF, descVNF);
        G.wCampo(tcDe2, QStringLiteral("P33"), QStringLiteral("vICMS"), 1, 15, 1, d.vICMS, descVICMS);
        G.wCampo(tcDe2, QStringLiteral("P34"), QStringLiteral("vST"), 1, 15, 1, d.vST,
                 QStringLiteral("Valor TOTAL Icms substituição Tributária"));
        G.wGrupo(QStringLiteral("/dest"));
    } else {
        // Needs both the UF and one identifier; with a UF but neither a CNPJ/CPF nor a foreign id,
        // the whole dest group is left out.
        if (!d.dest.UF.isEmpty() && (!d.dest.CNPJCPF.isEmpty() || !d.dest.idEstrangeiro.isEmpty())) {
            G.wGrupo(QStringLiteral("dest"));
            G.wCampo(tcStr, QStringLiteral("P27"), QStringLiteral("UF"), 2, 2, 1, d.dest.UF);
            documento();
            G.wGrupo(QStringLiteral("/dest"));
        }
        G.wCampo(tcDe2, QStringLiteral("P32"), QStringLiteral("vNF"), 1, 15, 1, d.vNF, descVNF);
        G.wCampo(tcDe2, QStringLiteral("P33"), QStringLiteral("vICMS"), 1, 15, 1, d.vICMS, descVICMS);
    }
}

// Writes the detEvento fields after descEvento, chosen by tpEvento; types without a case add
// nothing.
void GerarDetalhe(TGerador& G, const TInfEvento& e, const QString& modelo)
{
    const TDetEvento& d = e.detEvento;
    switch (e.tpEvento) {
    case teCCe:
        G.wCampo(tcStr, QStringLiteral("HP20"), QStringLiteral("xCorrecao"), 15, 1000, 1, d.xCorrecao);
        // After SetxCondUso, an empty text has been replaced by the correction-letter condition,
        // so this field is not left empty after that call.
        G.wCampo(tcStr, QStringLiteral("HP20a"), QStringLiteral("xCondUso"), 1, 5000, 1, d.xCondUso());
        break;
    case teCancelamento:
        G.wCampo(tcStr, QStringLiteral("HP20"), QStringLiteral("nProt"), 15, 15, 1, d.nProt);
        G.wCampo(tcStr, QStringLiteral("HP21"), QStringLiteral("xJust"), 15, 255, 1, d.xJust);
        break;
    case teManifDestOperNaoRealizada:
        G.wCampo(tcStr, QStringLiteral("HP21"), QStringLiteral("xJust"), 15, 255, 1, d.xJust);
        break;
    case teEPECNFe:
        GerarEPEC(G, d, modelo);
        break;
    case tePedProrrog1:
    case tePedProrrog2:
        G.wCampo(tcStr, QStringLiteral("P19"), QStringLiteral("nProt"), 15, 15, 1, d.nProt);
        // One itemPedido group per requested item, with its number carried as the numItem
        // attribute instead of a field.
        for (const TitemPedidoCollectionItem* item : d.itemPedido) {
            G.wGrupo(QStringLiteral("itemPedido numItem=\"%1\"").arg(item->numItem));
            G.wCampo(tcDe2, QStringLiteral("P22"), QStringLiteral("qtdeItem"), 1, 15, 1, item->qtdeItem,
                     QStringLiteral("***"));
            G.wGrupo(QStringLiteral("/itemPedido"));
        }
        break;
    case teCanPedProrrog1:
    case teCanPedProrrog2:
        G.wCampo(tcStr, QStringLiteral("P19"), QStringLiteral("idPedidoCancelado"), 54, 54, 1, d.idPedidoCancelado);
        G.wCampo(tcStr, QStringLiteral("P20"), QStringLiteral("nProt"), 15, 15, 1, d.nProt);
        break;
    case teCancSubst:
        G.wCampo(tcInt, QStringLiteral("HP20"), QStringLiteral("cOrgaoAutor"), 1, 2, 1, d.cOrgaoAutor);
        // The author type here is always 1, whatever d.tpAutor holds.
        G.wCampo(tcInt, QStringLiteral("HP21"), QStringLiteral("tpAutor"), 1, 1, 1, 1);
        G.wCampo(tcStr, QStringLiteral("HP22"), QStringLiteral("verAplic"), 1, 20, 1, d.verAplic);
        G.wCampo(tcStr, QStringLiteral("HP23"), QStringLiteral("nProt"), 15, 15, 1, d.nProt);
        G.wCampo(tcStr, QStringLiteral("HP30"), QStringLiteral("xJust"), 15, 255, 1, d.xJust);
        G.wCampo(tcStr, QStringLiteral("HP31"), QStringLiteral("chNFeRef"), 44, 44, 1, d.chNFeRef,
                 QStringLiteral("Chave do DFe"));
        // The key is written first and checked afterwards, so a bad key yields both the field and
        // an alert.
        if (!ConferirChaveAcesso(d.chNFeRef))
            G.wAlerta(QStringLiteral("HP31"), QStringLiteral("chNFeRef"), QStringLiteral("Chave do DFe"),
                      QStringLiteral("Chave de NFe Refenciada inválida"));
        break;
    case teComprEntregaNFe:
        GerarAutorComum(G, d);
        // The date-time part is 19 characters, so the fixed length of 25 is met only when the
        // offset from FusoHorarioPorUF has 6 characters.
        G.wCampo(tcStr, QStringLiteral("EP05"), QStringLiteral("dhEntrega"), 25, 25, 1,
                 DataHoraComFuso(d.dhEntrega, d.cOrgaoAutor), QStringLiteral("Data de emissão"));
        G.wCampo(tcStr, QStringLiteral("EP04"), QStringLiteral("nDoc"), 2, 20, 1, d.nDoc);
        G.wCampo(tcStr, QStringLiteral("EP06"), QStringLiteral("xNome"), 2, 60, 1, d.xNome);
        G.wCampo(tcDe6, QStringLiteral("EP07"), QStringLiteral("latGPS"), 1, 10, 0, d.latGPS);
        G.wCampo(tcDe6, QStringLiteral("EP08"), QStringLiteral("longGPS"), 1, 11, 0, d.longGPS);
        G.wCampo(tcStr, QStringLiteral("EP09"), QStringLiteral("hashComprovante"), 28, 28, 1, d.hashComprovante);
        G.wCampo(tcStr, QStringLiteral("EP10"), QStringLiteral("dhHashComprovante"), 25, 25, 1,
                 DataHoraComFuso(d.dhHashComprovante, d.cOrgaoAutor), QStringLiteral("Data de emissão"));
        break;
    case teCancComprEntregaNFe:
        GerarAutorComum(G, d);
        G.wCampo(tcStr, QStringLiteral("P23"), QStringLiteral("nProtEvento"), 15, 15, 1, d.nProtEvento);
        break;
    case teAtorInteressadoNFe:
        GerarAutorComum(G, d);
        // One autXML group per item; wCampoCNPJCPF picks CNPJ (P24) or CPF (P25) from the item's
        // document.
        for (const TautXMLCollectionItem* aut : d.autXML) {
            G.wGrupo(QStringLiteral("autXML"));
            G.wCampoCNPJCPF(QStringLiteral("P24"), QStringLiteral("P25"), aut->CNPJCPF, true, true);
            G.wGrupo(QStringLiteral("/autXML"));
        }
        G.wCampo(tcStr, QStringLiteral("P26"), QStringLiteral("tpAutorizacao"), 1, 1, 1,
                 AutorizacaoParaTexto(d.tpAutorizacao));
        if (d.tpAutorizacao == taPermite)
            G.wCampo(tcStr, QStringLiteral("P27"), QStringLiteral("xCondUso"), 1, 255, 1, kCondUsoAtorInteressado);
        break;
    default:  // the confirmation, the awareness and the unrecognised operation carry nothing more
        break;
    }
}

}  // namespace

bool TEventoNFe::GerarXML()
{
    TGerador& G = Gerador;
    // Nothing is cleared first: the batch is appended after whatever text Gerador already holds.
    G.wGrupo(QStringLiteral("envEvento xmlns=\"%1\" versao=\"%2\"").arg(kNamespaceNFe, Versao));
    G.wCampo(tcInt, QStringLiteral("HP03"), QStringLiteral("idLote"), 1, 15, 1, idLote, QStringLiteral("Numero do Lote"));

    for (TInfEventoCollectionItem* item : Evento) {
        TInfEvento& e = item->InfEvento;
        const QString digitos = ApenasDigitos(e.chNFe);
        // Characters 21 and 22 of the key's digits (index 20, length 2) give the model that
        // GerarEPEC branches on.
        const QString modelo = digitos.mid(20, 2);
        // The id is "ID" + 6-digit type + 44 key digits + 2-digit sequence = 54 characters;
        // nSeqEvento 1 becomes "01". TipoEvento gives an empty text for a type without a six-digit
        // code, which makes the id shorter and triggers the alert below.
        e.id = QStringLiteral("ID") + e.TipoEvento() + digitos
               + QStringLiteral("%1").arg(e.nSeqEvento, 2, 10, QChar(u'0'));

        G.wGrupo(QStringLiteral("evento xmlns=\"%1\" versao=\"%2\"").arg(kNamespaceNFe, Versao));
        G.wGrupo(QStringLiteral("infEvento Id=\"%1\"").arg(e.id));
        // The id is already in the Id attribute, so this only records the alert and writing goes
        // on.
        if (e.id.size() < 54)
            G.wAlerta(QStringLiteral("HP07"), QStringLiteral("ID"), QString(), QStringLiteral("ID de Evento inválido"));

        // cOrgao() falls back to the first two digits of the key when no organ was set.
        G.wCampo(tcInt, QStringLiteral("HP08"), QStringLiteral("cOrgao"), 1, 2, 1, e.cOrgao());
        G.wCampo(tcStr, QStringLiteral("HP09"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteParaTexto(e.tpAmb),
                 QStringLiteral("Identificação do Ambiente"));

        // The author comes from the CNPJ field, or from the issuer in the key when that field has
        // no digits.
        QString autor = ApenasDigitos(e.CNPJ);
        if (autor.isEmpty())
            autor = EmitenteDaChave(e.chNFe);
        const int serie = SerieDaChave(digitos);
        // Series 910 to 969 with a 14-digit author: the last 11 digits are kept, so a CPF
        // left-padded to 14 digits is written as CPF by GerarDocumentoDest.
        if (autor.size() == 14 && serie >= 910 && serie <= 969 && !EhManifestacao(e.tpEvento))
            autor = autor.right(11);  // a CPF written in a 14-digit field
        GerarDocumentoDest(G, autor, QStringLiteral("HP10"), QStringLiteral("HP11"));

        G.wCampo(tcStr, QStringLiteral("HP12"), QStringLiteral("chNFe"), 44, 44, 1, e.chNFe,
                 QStringLiteral("Chave do DFe"));
        if (!ConferirChaveAcesso(e.chNFe))
            G.wAlerta(QStringLiteral("HP12"), QStringLiteral("chNFe"), QStringLiteral("Chave do DFe"),
                      QStringLiteral("Chave de NFe inválida"));
        G.wCampo(tcStr, QStringLiteral("HP13"), QStringLiteral("dhEvento"), 1, 50, 1,
                 DataHoraComFuso(e.dhEvento, e.cOrgao()));
        // An empty TipoEvento converts to 0 here.
        G.wCampo(tcInt, QStringLiteral("HP14"), QStringLiteral("tpEvento"), 6, 6, 1, e.TipoEvento().toLongLong());
        G.wCampo(tcInt, QStringLiteral("HP15"), QStringLiteral("nSeqEvento"), 1, 2, 1, e.nSeqEvento);
        // verEvento takes the batch Versao, not the event's own versaoEvento.
        G.wCampo(tcStr, QStringLiteral("HP16"), QStringLiteral("verEvento"), 1, 4, 1, Versao);

        G.wGrupo(QStringLiteral("detEvento versao=\"%1\"").arg(Versao));
        // The text comes from the Descricoes table; a type missing there writes an empty
        // descEvento.
        G.wCampo(tcStr, QStringLiteral("HP19"), QStringLiteral("descEvento"), 4, 60, 1, e.DescEvento());
        GerarDetalhe(G, e, modelo);
        G.wGrupo(QStringLiteral("/detEvento"));
        G.wGrupo(QStringLiteral("/infEvento"));

        // The signature's own generator is cleared and given the same indentation, so its text
        // fits the batch; it goes after /infEvento and before /evento.
        if (!item->signature.URI.isEmpty()) {
            item->signature.Gerador.ArquivoFormatoXML.clear();
            item->signature.Gerador.Opcoes.IdentarXML = G.Opcoes.IdentarXML;
            item->signature.GerarXML();
            G.wTexto(item->signature.Gerador.ArquivoFormatoXML);
        }
        G.wGrupo(QStringLiteral("/evento"));
    }

    G.wGrupo(QStringLiteral("/envEvento"));
    // The alert list is not cleared here, so alerts left from earlier writing with the same
    // Gerador also make this false.
    return G.ListaDeAlertas.isEmpty();
}

// Names built on idLote for the correction letter, cancellations and manifestations, and on the
// first event's key for EPEC and the extension requests; with an empty list that key part is
// empty.
QString TEventoNFe::ObterNomeArquivo(TtessalTpEvento tpEvento) const
{
    const QString lote = QString::number(idLote);
    const QString chave = Evento.Count() > 0 ? Evento.GetItem(0)->InfEvento.chNFe : QString();
    switch (tpEvento) {
    case teCCe: return lote + QStringLiteral("-cce.xml");
    case teCancelamento:
    case teCancSubst: return lote + QStringLiteral("-can-eve.xml");
    case teManifDestConfirmacao:
    case teManifDestCiencia:
    case teManifDestDesconhecimento:
    case teManifDestOperNaoRealizada: return lote + QStringLiteral("-man-des.xml");
    case teEPECNFe: return chave + QStringLiteral("-ped-epec.xml");
    case tePedProrrog1:
    case tePedProrrog2: return chave + QStringLiteral("-ped-prorr.xml");
    case teCanPedProrrog1:
    case teCanPedProrrog2: return chave + QStringLiteral("-can-prorr.xml");
    default: throw EventoException(QStringLiteral("Obter nome do arquivo de Evento não Implementado!"));
    }
}

// Loads the file into a reader and parses its text the same way as LerXMLFromString.
bool TEventoNFe::LerXML(const QString& CaminhoArquivo)
{
    TLeitor carregador;
    carregador.CarregarArquivo(CaminhoArquivo);
    return LerXMLFromString(carregador.Arquivo);
}

bool TEventoNFe::LerXMLFromString(const QString& AXML)
{
    TRetEventoNFe lido;
    lido.Leitor.Arquivo = AXML;
    if (!lido.LerXml())
        return false;  // a half-read event would be sent or printed as if it were whole

    // The item is created only after a successful read, so a failed read leaves the list
    // unchanged.
    TInfEventoCollectionItem* item = Evento.New();
    // Keeps the whole source text on the item, including any response part.
    item->XML = AXML;
    TInfEvento& e = item->InfEvento;
    const TInfEvento& r = lido.InfEvento;
    e.id = r.id;
    // r.cOrgao() already falls back to the key's state digits, so the copy holds that value
    // explicitly.
    e.SetcOrgao(r.cOrgao());
    e.tpAmb = r.tpAmb;
    e.CNPJ = r.CNPJ;
    e.chNFe = r.chNFe;
    e.dhEvento = r.dhEvento;
    e.tpEvento = r.tpEvento;
    e.nSeqEvento = r.nSeqEvento;
    e.versaoEvento = r.versaoEvento;

    TDetEvento& d = e.detEvento;
    const TDetEvento& rd = r.detEvento;
    d.versao = rd.versao;
    d.descEvento = rd.descEvento;
    d.xCorrecao = rd.xCorrecao;
    // Goes through the setter, so an event read without xCondUso gets the correction-letter
    // condition text.
    d.SetxCondUso(rd.xCondUso());
    d.nProt = rd.nProt;
    d.xJust = rd.xJust;
    d.chNFeRef = rd.chNFeRef;
    d.cOrgaoAutor = rd.cOrgaoAutor;
    d.tpAutor = rd.tpAutor;
    d.verAplic = rd.verAplic;
    d.dhEmi = rd.dhEmi;
    d.tpNF = rd.tpNF;
    d.IE = rd.IE;
    d.dest = rd.dest;
    d.vNF = rd.vNF;
    d.vICMS = rd.vICMS;
    d.vST = rd.vST;
    d.dhEntrega = rd.dhEntrega;
    d.nDoc = rd.nDoc;
    d.xNome = rd.xNome;
    d.latGPS = rd.latGPS;
    d.longGPS = rd.longGPS;
    d.hashComprovante = rd.hashComprovante;
    d.dhHashComprovante = rd.dhHashComprovante;
    d.nProtEvento = rd.nProtEvento;
    d.tpAutorizacao = rd.tpAutorizacao;
    // Each authorised document becomes a new item of this event's own list, filled by Assign.
    for (const TautXMLCollectionItem* aut : rd.autXML)
        d.autXML.New()->Assign(*aut);

    item->signature.Assign(lido.signature);
    // Only the first response item is kept; any further ones in the document are dropped.
    if (lido.retEvento.Count() > 0)
        item->RetInfEvento.CopiarCampos(lido.retEvento.GetItem(0)->RetInfEvento);
    return true;
}

bool TEventoNFe::LerFromIni(const QString& AIniString, bool CCe)
{
    // The list is emptied first, so the INI replaces the events instead of adding to them.
    Evento.Clear();
    TMemIniFile ini;
    CarregarIniDeArquivoOuTexto(AIniString, ini);

    // idLote from [EVENTO], else from [CCE], else "0"; text that is not a number converts to 0.
    idLote = ini.ReadString(QStringLiteral("EVENTO"), QStringLiteral("idLote"),
                            ini.ReadString(QStringLiteral("CCE"), QStringLiteral("idLote"), QStringLiteral("0")))
                 .trimmed()
                 .toLongLong();

    // Missing keys read as empty text; numero turns empty or non-numeric text into 0.
    auto dataHora = [&](const QString& sec, const QString& chave) {
        return TextoParaDataHora(ini.ReadString(sec, chave, QString()));
    };
    auto numero = [&](const QString& sec, const QString& chave) {
        return TextoParaNumeroDef(ini.ReadString(sec, chave, QString()), 0);
    };

    // Sections EVENTO001, EVENTO002 and so on (the width of 3 is a minimum); reading stops at the
    // first section with no chNFe or with chNFe set to FIM.
    for (int i = 1;; ++i) {
        const QString sec = QStringLiteral("EVENTO%1").arg(i, 3, 10, QChar(u'0'));
        const QString chave = ini.ReadString(sec, QStringLiteral("chNFe"), QString());
        if (chave.isEmpty() || chave == QStringLiteral("FIM"))
            break;

        bool ok = false;
        TInfEventoCollectionItem* item = Evento.New();
        TInfEvento& e = item->InfEvento;
        TDetEvento& d = e.detEvento;
        e.chNFe = chave;
        e.SetcOrgao(ini.ReadInteger(sec, QStringLiteral("cOrgao"), 0));
        e.CNPJ = ini.ReadString(sec, QStringLiteral("CNPJ"), QString());
        e.dhEvento = dataHora(sec, QStringLiteral("dhEvento"));
        // With CCe set, every event is a correction letter and tpEvento in the text is ignored.
        e.tpEvento = CCe ? teCCe : TextoParaTpEventoNFe(ok, ini.ReadString(sec, QStringLiteral("tpEvento"), QString()));
        e.nSeqEvento = ini.ReadInteger(sec, QStringLiteral("nSeqEvento"), 1);
        e.versaoEvento = ini.ReadString(sec, QStringLiteral("versaoEvento"), QStringLiteral("1.00"));

        auto autorComum = [&] {
            d.cOrgaoAutor = ini.ReadInteger(sec, QStringLiteral("cOrgaoAutor"), 0);
            d.tpAutor = TextoParaTipoAutor(ok, ini.ReadString(sec, QStringLiteral("tpAutor"), QStringLiteral("1")));
            d.verAplic = ini.ReadString(sec, QStringLiteral("verAplic"), QStringLiteral("1.0"));
        };

        // EPEC reads only its own fields and skips the common block below through continue. Every
        // EPEC in the text reads the same single [DEST] section.
        if (e.tpEvento == teEPECNFe) {
            autorComum();
            d.dhEmi = dataHora(sec, QStringLiteral("dhEmi"));
            d.tpNF = TextoParaTipoNFe(ok, ini.ReadString(sec, QStringLiteral("tpNF"), QStringLiteral("1")));
            d.IE = ini.ReadString(sec, QStringLiteral("IE"), QString());
            const QString dest = QStringLiteral("DEST");
            d.dest.UF = ini.ReadString(dest, QStringLiteral("DestUF"), QString());
            d.dest.CNPJCPF = ini.ReadString(dest, QStringLiteral("DestCNPJCPF"), QString());
            d.dest.IE = ini.ReadString(dest, QStringLiteral("DestIE"), QString());
            // The values sit in DEST; an event section that carries them is read as well.
            auto valor = [&](const QString& k) {
                // A value in DEST wins over one in the event's section; missing from both, it is
                // 0.
                return ini.ValueExists(dest, k) ? numero(dest, k) : numero(sec, k);
            };
            d.vNF = valor(QStringLiteral("vNF"));
            d.vICMS = valor(QStringLiteral("vICMS"));
            d.vST = valor(QStringLiteral("vST"));
            continue;
        }

        // Every other type reads all these common fields, whether or not its detail writes them.
        d.xCorrecao = ini.ReadString(sec, QStringLiteral("xCorrecao"), QString());
        d.SetxCondUso(ini.ReadString(sec, QStringLiteral("xCondUso"), QString()));
        d.nProt = ini.ReadString(sec, QStringLiteral("nProt"), QString());
        d.xJust = ini.ReadString(sec, QStringLiteral("xJust"), QString());
        d.cOrgaoAutor = ini.ReadInteger(sec, QStringLiteral("cOrgaoAutor"), 0);
        d.verAplic = ini.ReadString(sec, QStringLiteral("verAplic"), QStringLiteral("1.0"));
        d.chNFeRef = ini.ReadString(sec, QStringLiteral("chNFeRef"), QString());
        d.nProtEvento = ini.ReadString(sec, QStringLiteral("nProtEvento"), QString());

        if (e.tpEvento == teComprEntregaNFe) {
            autorComum();
            d.dhEntrega = dataHora(sec, QStringLiteral("dhEntrega"));
            d.nDoc = ini.ReadString(sec, QStringLiteral("nDoc"), QString());
            d.xNome = ini.ReadString(sec, QStringLiteral("xNome"), QString());
            d.latGPS = numero(sec, QStringLiteral("latGPS"));
            d.longGPS = numero(sec, QStringLiteral("longGPS"));
            d.hashComprovante = ini.ReadString(sec, QStringLiteral("hashComprovante"), QString());
            d.dhHashComprovante = dataHora(sec, QStringLiteral("dhHashComprovante"));
        } else if (e.tpEvento == teCancComprEntregaNFe) {
            autorComum();
        } else if (e.tpEvento == teAtorInteressadoNFe) {
            autorComum();
            d.tpAutorizacao =
                TextoParaAutorizacao(ok, ini.ReadString(sec, QStringLiteral("tpAutorizacao"), QStringLiteral("0")));
            // Sections autXML01, autXML02 and so on, up to the first one without digits in
            // CNPJCPF. These names carry no event number, so every interested-actor event in the
            // text gets the same list.
            for (int j = 1;; ++j) {
                const QString secAut = QStringLiteral("autXML%1").arg(j, 2, 10, QChar(u'0'));
                const QString doc = ApenasDigitos(ini.ReadString(secAut, QStringLiteral("CNPJCPF"), QString()));
                if (doc.isEmpty())
                    break;
                d.autXML.New()->CNPJCPF = doc;
            }
        }
    }
    // Always true; unreadable values come through as defaults rather than as a failure.
    return true;
}
