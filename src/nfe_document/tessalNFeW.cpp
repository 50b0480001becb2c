/*
 * Writes an NF-e document from a TNFe model, as XML and, when the options ask for it, the TXT
 * layout alongside, through one TGerador whose buffers, alert list and IDNivel every group writer
 * shares. GerarXml first builds the access key and writes the Id, cDV and cNF back into the model.
 * It then opens nfeProc (only when a protocol number exists), NFe and infNFe, and lets GerarInfNFe
 * call each group writer in layout order; infNFeSupl, the signature, the closing tags and the
 * protProc text follow. Each writer reads its part of FNFe, chooses fields by DesdeVersao, and
 * records invalid content or excess occurrences as alerts while still writing the fields. GerarXml
 * reports success only when this run raised no alert. Besides the key fields, the writer changes
 * the model in two more places: signature.URI, and Dest.indIEDest for layouts before 3.10.
 */
#include "tessalNFeW.h"

#include "Exception.h"
#include "KerboDFeUtil.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboValidador.h"
#include "tessalAuxiliar.h"
#include "tessalConversaoNFe.h"
#include "tessalLayoutTXT.h"

namespace {

// Namespace written both on nfeProc and on NFe, so the wrapped and unwrapped forms carry the same
// one.
const QString NamespaceNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
// Prefix for occurrence-limit alerts; each caller appends its limit as text, e.g. MsgMaximo +
// "500" for NFref.
const QString MsgMaximo = QStringLiteral("Número de ocorrências maior que o máximo permitido - Máximo ");
// Shared message for every alert raised when a validator rejects a value that has already been
// written.
const QString MsgConteudoInvalido = QStringLiteral("Conteúdo inválido");

// Wraps text in double quotes without escaping it, so callers pass keys, numbers or text they have
// already escaped (GerarObservacao escapes its model text first).
QString Aspas(const QString& s)
{
    return u'"' + s + u'"';
}

}  // namespace

// The writer keeps only a pointer to the model, so it must not outlive it; the generator and the
// options are owned through unique_ptr and live as long as the writer.
TNFeW::TNFeW(TNFe& AOwner)
    : FGerador(std::make_unique<TGerador>()), FNFe(&AOwner),
      FOpcoes(std::make_unique<tessalNFeW::TGeradorOpcoes>())
{
    // Bar-separated list of tag openings handed to the generator; its entries match openings this
    // writer produces: the declaration, "NFe xmlns", "infNFe versao", and the obsCont and obsFisco
    // groups that carry an xCampo attribute.
    FGerador->FIgnorarTagNivel = QStringLiteral("|?xml version|NFe xmlns|infNFe versao|obsCont|obsFisco|");
    FGerador->Opcoes.QuebraLinha = QStringLiteral(";");
}

TNFeW::~TNFeW() = default;

// Read from the model on every call, so a version changed between two GerarXml runs takes effect
// on the next one.
double TNFeW::VersaoDF() const
{
    return FNFe->infNFe.Versao();
}

// Every version gate in this writer goes through here: a model at 3.10 passes DesdeVersao(3.00)
// and DesdeVersao(3.10) but fails DesdeVersao(4.00).
bool TNFeW::DesdeVersao(double Limite) const
{
    // The version is a double read from text: compare with a margin so 3.10 passes 3.10.
    return VersaoDF() >= Limite - 1e-9;
}

// Only meaningful after GerarXml has set the Id: an Id of "NFe" plus 44 digits yields those 44
// digits followed by "-nfe.xml".
QString TNFeW::ObterNomeArquivo() const
{
    return ApenasDigitos(FNFe->infNFe.ID) + QStringLiteral("-nfe.xml");
}

// Fills the generator's buffers with the whole document and returns false when any alert was
// raised; the text is produced either way, so a caller that sends it must check the result first.
bool TNFeW::GerarXml()
{
    TNFe& nfe = *FNFe;
    TGerador& g = *FGerador;

    // Alerts from the previous run are dropped here, so the return value depends on this run
    // alone; every wAlerta call below adds to this one list.
    g.ListaDeAlertas.clear();
    FUsar_tcDe4 = DesdeVersao(3.10);
    // Takes four characters starting at offset 8 of the version attribute text; for a text of the
    // form versao="4.00" that is 4.00, and it selects the TXT layout below.
    FVersao = nfe.infNFe.VersaoStr().mid(8, 4);

    // Access key, and its parts written back into the model.
    const QString documento = Trim(nfe.Avulsa.CNPJ).isEmpty() ? nfe.Emit.CNPJCPF : nfe.Avulsa.CNPJ;
    // The key uses the separate-issue CNPJ when one is filled and the emitter's CNPJ/CPF
    // otherwise. GerarGrupoAvulsa tests the same condition, so the key's document and the avulsa
    // group stay consistent. tpEmis is converted to its text code and then to a number.
    FChaveNFe = MontarChaveAcesso(nfe.Ide.cUF, documento, nfe.Ide.serie, nfe.Ide.dEmi, nfe.Ide.nNF,
                                  TipoEmissaoParaTexto(nfe.Ide.tpEmis).toInt(), nfe.Ide.cNF, nfe.Ide.modelo);
    // The check digit and the numeric code are read back out of the finished Id rather than kept
    // from the model, so ide.cDV and ide.cNF always agree with the key that was written.
    nfe.infNFe.ID = QStringLiteral("NFe") + FChaveNFe;
    nfe.Ide.cDV = DigitoDaChave(nfe.infNFe.ID);
    nfe.Ide.cNF = CodigoNumericoDaChave(nfe.infNFe.ID);
    // A code that really is zero stays marked, or the next run would draw a new one.
    if (nfe.Ide.cNF == 0)
        nfe.Ide.cNF = -2;

    // Cleared on every run, so a layout loaded by an earlier run is not reused once
    // GerarTXTSimultaneamente has been turned off.
    g.LayoutArquivoTXT.clear();
    if (FOpcoes->GerarTXTSimultaneamente)
        g.LayoutArquivoTXT = tessalGerador::DividirEmLinhas(CarregarLayoutTXT(FVersao));

    // Room for a text of the size written last time: the invoice list writes the same
    // invoice again after each change.
    const qsizetype tamanhoAnterior = g.ArquivoFormatoXML.size();
    g.ArquivoFormatoXML.clear();
    // Never reserves less than 4096: a first run with an empty buffer reserves 4096 characters,
    // while a later run after a 9000-character document reserves 9000.
    g.ArquivoFormatoXML.reserve(std::max<qsizetype>(tamanhoAnterior, 4096));
    // The TXT buffer is emptied here together with the XML buffer, so text from an earlier run
    // never carries over.
    g.ArquivoFormatoTXT.clear();

    // Evaluated once and used both for the opening wrapper and for the closing part, so nfeProc is
    // opened and closed together or not at all.
    const bool comProtocolo = !nfe.procNFe.nProt.isEmpty();
    if (comProtocolo)
        g.wGrupo(QStringLiteral("nfeProc ") + nfe.infNFe.VersaoStr() + QStringLiteral(" xmlns=") +
                     Aspas(NamespaceNFe),
                 QString());
    // Order of the outer shell: NFe, infNFe with version and Id, the infNFe content, then /infNFe.
    g.wGrupo(QStringLiteral("NFe xmlns=") + Aspas(NamespaceNFe));
    g.wGrupo(QStringLiteral("infNFe ") + nfe.infNFe.VersaoStr() + QStringLiteral(" Id=") + Aspas(nfe.infNFe.ID));
    GerarInfNFe();
    g.wGrupo(QStringLiteral("/infNFe"));

    // infNFeSupl and the signature sit inside NFe, after /infNFe; moving either call would place
    // it inside infNFe or outside NFe.
    GerarGrupoInfNFeSupl();
    GerarGrupoAssinatura();

    g.wGrupo(QStringLiteral("/NFe"));

    if (comProtocolo) {
        // The protocol is added as ready-made text through wTexto rather than field by field,
        // between /NFe and /nfeProc.
        g.wTexto(TextoProtNFe());
        g.wGrupo(QStringLiteral("/nfeProc"));
    }

    g.gtAjustarRegistros(nfe.infNFe.ID);
    // Signature alerts live in the signature's own generator and are not counted here; only alerts
    // raised through g during this run make the result false.
    return g.ListaDeAlertas.isEmpty();
}

// Writes nothing when qrCode is empty.
void TNFeW::GerarGrupoInfNFeSupl()
{
    TNFe& nfe = *FNFe;
    TGerador& g = *FGerador;
    if (nfe.infNFeSupl.qrCode.isEmpty())
        return;
    g.wGrupo(QStringLiteral("infNFeSupl"));
    QString q = nfe.infNFeSupl.qrCode;
    // A QR code text that contains "?p=" is written as it stands, while any other text is wrapped
    // in a CDATA section. The 100–600 size limits in wCampo are then applied to the wrapped text,
    // markers included.
    if (!q.contains(QStringLiteral("?p=")))
        q = QStringLiteral("<![CDATA[") + q + QStringLiteral("]]>");
    g.wCampo(tcStr, QStringLiteral("ZX02"), QStringLiteral("qrCode"), 100, 600, 1, q,
             QStringLiteral("Texto com o QR-Code impresso no DANFE NFC-e."), false);
    // urlChave exists only from 4.00; before that, infNFeSupl carries the QR code alone.
    if (DesdeVersao(4.00))
        g.wCampo(tcStr, QStringLiteral("ZX03"), QStringLiteral("urlChave"), 21, 85, 1, nfe.infNFeSupl.urlChave,
                 QStringLiteral("URL de consulta por chave de acesso a ser impressa no DANFE NFC-e"), false);
    g.wGrupo(QStringLiteral("/infNFeSupl"));
}

// The option decides the signature group. A signature with some of its three values filled and
// others empty matches neither temValores nor semValores, so it is skipped under
// taSomenteSeAssinada and under taSomenteParaNaoAssinada, and written only under taSempre.
void TNFeW::GerarGrupoAssinatura()
{
    TNFe& nfe = *FNFe;
    TGerador& g = *FGerador;
    const TSignature& s = nfe.signature;
    const bool temValores = !s.DigestValue.isEmpty() && !s.SignatureValue.isEmpty() && !s.X509Certificate.isEmpty();
    const bool semValores = s.DigestValue.isEmpty() && s.SignatureValue.isEmpty() && s.X509Certificate.isEmpty();
    bool gerar = false;
    switch (FOpcoes->GerarTagAssinatura) {
    case taNunca: gerar = false; break;
    case taSempre: gerar = true; break;
    case taSomenteSeAssinada: gerar = temValores; break;
    case taSomenteParaNaoAssinada: gerar = semValores; break;
    }
    if (!gerar)
        return;
    // The reference is set before GerarXML so the signature points at this document's Id: "#NFe"
    // followed by the 44 key digits.
    nfe.signature.URI = QStringLiteral("#NFe") + ApenasDigitos(nfe.infNFe.ID);
    // The signature's own alerts (a certificate is longer than its layout size) are never
    // read here: cleared per document, they do not pile up over the writer's life.
    nfe.signature.Gerador.ListaDeAlertas.clear();
    // Indentation follows the main generator, so the appended signature text is formatted like the
    // rest of the document.
    nfe.signature.Gerador.Opcoes.IdentarXML = g.Opcoes.IdentarXML;
    nfe.signature.GerarXML();
    // Appended as raw text to the XML buffer, not through wGrupo or wCampo.
    g.ArquivoFormatoXML += nfe.signature.Gerador.ArquivoFormatoXML;
}

QString TNFeW::TextoProtNFe() const
{
    // The protocol texts come from an answer: escaped, so that no character of theirs can
    // change the structure of the document.
    const TNFe& nfe = *FNFe;
    const TProcNFe& p = nfe.procNFe;
    auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
    // Built before the version check, so layouts before 3.10 get the bare local date and time with
    // no offset.
    QString dh = FormatDateTime(QStringLiteral("yyyy-mm-dd\"T\"hh:nn:ss"), p.dhRecbto);
    // From 3.10 the receipt time gets the offset of the emitter's state, taken from ide.cUF, the
    // same source dhEmi uses.
    if (DesdeVersao(3.10))
        dh += FusoHorarioPorUF(SiglaDoCodigoUF(nfe.Ide.cUF), p.dhRecbto);
    // The version attribute text is inserted unescaped; it comes from the model's version, not
    // from the answer.
    QString t = QStringLiteral("<protNFe ") + nfe.infNFe.VersaoStr() + QStringLiteral("><infProt>");
    t += QStringLiteral("<tpAmb>") + TipoAmbienteParaTexto(p.tpAmb) + QStringLiteral("</tpAmb>");
    t += QStringLiteral("<verAplic>") + esc(p.verAplic) + QStringLiteral("</verAplic>");
    t += QStringLiteral("<chNFe>") + esc(p.chNFe) + QStringLiteral("</chNFe>");
    t += QStringLiteral("<dhRecbto>") + dh + QStringLiteral("</dhRecbto>");
    t += QStringLiteral("<nProt>") + esc(p.nProt) + QStringLiteral("</nProt>");
    t += QStringLiteral("<digVal>") + esc(p.digVal) + QStringLiteral("</digVal>");
    // cStat is a number and needs no escaping; tpAmb goes through its converter.
    t += QStringLiteral("<cStat>") + QString::number(p.cStat) + QStringLiteral("</cStat>");
    t += QStringLiteral("<xMotivo>") + esc(p.xMotivo) + QStringLiteral("</xMotivo>");
    // The message pair is written when either half is set, so a cMsg of 0 with a non-empty xMsg
    // still writes <cMsg>0</cMsg>.
    if (p.cMsg > 0 || !p.xMsg.isEmpty())
        t += QStringLiteral("<cMsg>") + QString::number(p.cMsg) + QStringLiteral("</cMsg>") + QStringLiteral("<xMsg>") +
             esc(p.xMsg) + QStringLiteral("</xMsg>");
    t += QStringLiteral("</infProt></protNFe>");
    return t;
}

// ---------------------------------------------------------------------------
// Group order inside infNFe

void TNFeW::GerarInfNFe()
{
    TNFe& nfe = *FNFe;
    // The calls follow the element order of infNFe; moving one moves its group in the output,
    // which the layout's order does not allow.
    GerarGrupoIde();
    GerarGrupoEmit();
    GerarGrupoAvulsa();
    // dest is written for every model other than 65. For model 65 it appears only when a buyer
    // CNPJ/CPF or foreign id is set, or the address UF is "EX"; a model 65 invoice with no buyer
    // id omits the group.
    if (!nfe.Dest.CNPJCPF.isEmpty() || !nfe.Dest.idEstrangeiro.isEmpty() || nfe.Dest.EnderDest.UF == QStringLiteral("EX") ||
        nfe.Ide.modelo != 65)
        GerarGrupoDest();
    GerarGrupoRetirada();
    GerarGrupoEntrega();
    GerarGrupoAutXML();
    GerarGrupoDet();
    GerarGrupoTotal();
    GerarGrupoTransp();
    GerarGrupoCobr();
    // Payments: from 3.00 for models other than 55, from 4.00 for every model. A 3.10 model 55
    // invoice has no pag, while a 3.10 model 65 invoice has one.
    if ((DesdeVersao(3.00) && nfe.Ide.modelo != 55) || DesdeVersao(4.00))
        GerarGrupoPag();
    // infIntermed and infRespTec exist only from 4.00; earlier layouts never reach those writers.
    if (DesdeVersao(4.00))
        GerarGrupoInfIntermed();
    GerarGrupoInfAdic();
    GerarGrupoExporta();
    GerarGrupoCompra();
    GerarGrupoCana();
    if (DesdeVersao(4.00))
        GerarGrupoInfRespTec();
}

// ---------------------------------------------------------------------------
// ide

void TNFeW::GerarGrupoIde()
{
    TNFe& nfe = *FNFe;
    TGerador& g = *FGerador;
    const TIde& ide = nfe.Ide;
    // The state abbreviation drawn from cUF picks the time zone offset for every date-time written
    // below.
    const QString uf = SiglaDoCodigoUF(ide.cUF);

    g.wGrupo(QStringLiteral("ide"), QStringLiteral("B01"));
    // cUF is written even when invalid; the alert only marks it, and it makes GerarXml return
    // false.
    g.wCampo(tcInt, QStringLiteral("B02"), QStringLiteral("cUF"), 2, 2, 1, ide.cUF,
             QStringLiteral("Código do UF (Unidade da Federação)"));
    if (!CodigoUFEhValido(ide.cUF))
        g.wAlerta(QStringLiteral("B02"), QStringLiteral("cUF"), QStringLiteral("Código do UF (Unidade da Federação)"),
                  MsgConteudoInvalido);
    // cNF is taken from the key inside infNFe.ID rather than from ide.cNF, so the -2 marker
    // GerarXml may store never reaches the text. It is padded to eight digits: 123 becomes
    // 00000123.
    g.wCampo(tcStr, QStringLiteral("B03"), QStringLiteral("cNF"), 8, 8, 1,
             InteiroComZeros(CodigoNumericoDaChave(nfe.infNFe.ID), 8), QStringLiteral("Número da Nota Fiscal Eletrônica"));
    g.wCampo(tcStr, QStringLiteral("B04"), QStringLiteral("natOp"), 1, 60, 1, ide.natOp,
             QStringLiteral("Descrição da Natureza da Operação"));
    // Before 4.00, indPag is a single ide field; from 4.00 it moves into each detPag in
    // GerarGrupoPag.
    if (!DesdeVersao(4.00))
        g.wCampo(tcStr, QStringLiteral("B05"), QStringLiteral("indPag"), 1, 1, 1, IndicadorPagamentoParaTexto(ide.indPag),
                 QStringLiteral("Indicador da forma de pagamento"));
    g.wCampo(tcInt, QStringLiteral("B06"), QStringLiteral("mod"), 2, 2, 1, ide.modelo, QStringLiteral("Modelo"));
    g.wCampo(tcInt, QStringLiteral("B07"), QStringLiteral("serie"), 1, 3, 1, ide.serie,
             QStringLiteral("Série do Documento Fiscal"));
    g.wCampo(tcInt, QStringLiteral("B08"), QStringLiteral("nNF"), 1, 9, 1, ide.nNF,
             QStringLiteral("Número do Documento Fiscal"));
    // Before 3.00 the date and the exit time are separate fields without an offset; hSaiEnt is
    // written only when dSaiEnt holds a date.
    if (!DesdeVersao(3.00)) {
        g.wCampo(tcDat, QStringLiteral("B09"), QStringLiteral("dEmi"), 10, 10, 1, ide.dEmi, QStringLiteral("Data de emissão"));
        g.wCampo(tcDat, QStringLiteral("B10"), QStringLiteral("dSaiEnt"), 10, 10, 0, ide.dSaiEnt,
                 QStringLiteral("Data de saída ou entrada da mercadoria/produto"));
        if (ide.dSaiEnt.Value > 0)
            g.wCampo(tcHor, QStringLiteral("B10a"), QStringLiteral("hSaiEnt"), 8, 8, 0, ide.hSaiEnt,
                     QStringLiteral("Hora de saída ou entrada da mercadoria/produto"));
    } else {
        // From 3.00 the date and time go in one 25-character field: 19 characters of date and time
        // plus a six-character offset such as -03:00.
        g.wCampo(tcStr, QStringLiteral("B09"), QStringLiteral("dhEmi"), 25, 25, 1,
                 DataHoraParaTextoXml(ide.dEmi) + FusoHorarioPorUF(uf, ide.dEmi), QStringLiteral("Data de emissão"));
        // dhSaiEnt is written only for model 55 and only when a date is set.
        if (ide.modelo == 55 && ide.dSaiEnt.Value != 0)
            g.wCampo(tcStr, QStringLiteral("B10"), QStringLiteral("dhSaiEnt"), 25, 25, 0,
                     DataHoraParaTextoXml(ide.dSaiEnt) + FusoHorarioPorUF(uf, ide.dSaiEnt),
                     QStringLiteral("Data de saída ou entrada da mercadoria/produto"));
    }
    g.wCampo(tcStr, QStringLiteral("B11"), QStringLiteral("tpNF"), 1, 1, 1, TipoNFeParaTexto(ide.tpNF),
             QStringLiteral("Tipo do Documento Fiscal"));
    if (DesdeVersao(3.00))
        g.wCampo(tcStr, QStringLiteral("B11a"), QStringLiteral("idDest"), 1, 1, 1, DestinoOperacaoParaTexto(ide.idDest),
                 QStringLiteral("Destino da Operação"));
    g.wCampo(tcInt, QStringLiteral("B12"), QStringLiteral("cMunFG"), 7, 7, 1, ide.cMunFG,
             QStringLiteral("Código do Município FG"));
    // The alert does not stop the write; the invalid code is still in the output.
    if (!CodigoMunicipioEhValido(ide.cMunFG))
        g.wAlerta(QStringLiteral("B12"), QStringLiteral("cMunFG"), QStringLiteral("Código do Município FG"),
                  MsgConteudoInvalido);
    // NFref sits right after cMunFG before 3.00 and at the end of ide from 3.00 (see the second
    // call below), so exactly one of the two calls runs for any version.
    if (!DesdeVersao(3.00))
        GerarGrupoNFref();
    // IDNivel is set back to the ide group's id after the NFref groups, which open groups under
    // their own ids, so the fields that follow belong to ide.
    g.IDNivel = QStringLiteral("B01");
    g.wCampo(tcStr, QStringLiteral("B21"), QStringLiteral("tpImp"), 1, 1, 1, TipoImpressaoParaTexto(ide.tpImp),
             QStringLiteral("Formato de Impressão do Documento Auxiliar"));
    g.wCampo(tcStr, QStringLiteral("B22"), QStringLiteral("tpEmis"), 1, 1, 1, TipoEmissaoParaTexto(ide.tpEmis),
             QStringLiteral("Forma de Emissão do DF-e"));
    g.wCampo(tcInt, QStringLiteral("B23"), QStringLiteral("cDV"), 1, 1, 1, ide.cDV, QStringLiteral("Digito Verificador"));
    g.wCampo(tcStr, QStringLiteral("B24"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteParaTexto(ide.tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    g.wCampo(tcStr, QStringLiteral("B25"), QStringLiteral("finNFe"), 1, 1, 1, FinalidadeNFeParaTexto(ide.finNFe),
             QStringLiteral("Finalidade de emissão da NFe"));
    if (DesdeVersao(3.00)) {
        g.wCampo(tcStr, QStringLiteral("B25a"), QStringLiteral("indFinal"), 1, 1, 1,
                 ConsumidorFinalParaTexto(ide.indFinal), QStringLiteral("Indicador de Operação com Consumidor Final"));
        g.wCampo(tcStr, QStringLiteral("B25b"), QStringLiteral("indPres"), 1, 1, 1,
                 PresencaCompradorParaTexto(ide.indPres), QStringLiteral("Indicador de Presença do Consumidor Final"));
    }
    // indIntermed is optional (occurrence 0) and exists only from 4.00.
    if (DesdeVersao(4.00))
        g.wCampo(tcStr, QStringLiteral("B25b"), QStringLiteral("indIntermed"), 1, 1, 0,
                 IndIntermedParaTexto(ide.indIntermed), QStringLiteral("Indicador de Intermediador/marketplace"));
    g.wCampo(tcStr, QStringLiteral("B26"), QStringLiteral("procEmi"), 1, 1, 1, ProcessoEmissaoParaTexto(ide.procEmi),
             QStringLiteral("Processo de emissão do DF-e"));
    g.wCampo(tcStr, QStringLiteral("B27"), QStringLiteral("verProc"), 1, 20, 1, ide.verProc,
             QStringLiteral("Versão do Processo de emissão do DF-e"));
    // The contingency block is written when either its time or its reason is set, and both fields
    // are then required. Before 3.00 the time is 19 characters with no offset; from 3.00 it is 25
    // with the offset.
    if (ide.dhCont.Value > 0 || !ide.xJust.isEmpty()) {
        if (!DesdeVersao(3.00))
            g.wCampo(tcStr, QStringLiteral("B28"), QStringLiteral("dhCont"), 19, 19, 1, DataHoraParaTextoXml(ide.dhCont),
                     QStringLiteral("Data e Hora de entrada em contingencia"));
        else
            g.wCampo(tcStr, QStringLiteral("B28"), QStringLiteral("dhCont"), 25, 25, 1,
                     DataHoraParaTextoXml(ide.dhCont) + FusoHorarioPorUF(uf, ide.dhCont),
                     QStringLiteral("Data e Hora de entrada em contingencia"));
        g.wCampo(tcStr, QStringLiteral("B29"), QStringLiteral("xJust"), 1, 256, 1, ide.xJust,
                 QStringLiteral("Justificativa de entrada em contingencia"));
    }
    if (DesdeVersao(3.00))
        GerarGrupoNFref();
    g.wGrupo(QStringLiteral("/ide"));
}

void TNFeW::GerarGrupoNFref()
{
    TNFe& nfe = *FNFe;
    TGerador& g = *FGerador;
    // Each reference becomes one NFref holding every sub-group whose key field is filled. A
    // reference with two filled kinds writes both inside one NFref, and a reference with none
    // writes an empty NFref.
    const int n = nfe.Ide.NFref.Count();
    for (int i = 0; i < n; ++i) {
        const TNFrefCollectionItem& r = *nfe.Ide.NFref[i];
        g.wGrupo(QStringLiteral("NFref"), QStringLiteral("B12a"));
        if (!r.refNFe.isEmpty())
            GerarGrupoRefNFe(i);
        if (r.RefNF.nNF > 0)
            GerarGrupoRefNF(i);
        if (r.RefNFP.nNF > 0)
            GerarGrupoRefNFP(i);
        if (!r.refCTe.isEmpty())
            GerarGrupoRefCTe(i);
        if (!r.RefECF.nCOO.isEmpty())
            GerarGrupoRefECF(i);
        g.wGrupo(QStringLiteral("/NFref"));
    }
    // The limit is checked after the loop, so all n references are written and a count above 500
    // only adds an alert.
    if (n > 500)
        g.wAlerta(QStringLiteral("B12a"), QStringLiteral("NFref"), QStringLiteral("Quantidade de Documento Fiscal"),
                  MsgMaximo + QStringLiteral("500"));
}

void TNFeW::GerarGrupoRefNFe(int i)
{
    TGerador& g = *FGerador;
    const QString& chave = FNFe->Ide.NFref[i]->refNFe;
    const QString desc = QStringLiteral("Chave de acesso das NF-e referenciadas");
    // The key is written as digits only (tcEsp, exactly 44), while ConferirChaveAcesso checks the
    // text as stored in the model.
    g.wCampo(tcEsp, QStringLiteral("B13"), QStringLiteral("refNFe"), 44, 44, 1, ApenasDigitos(chave), desc);
    if (!ConferirChaveAcesso(chave))
        g.wAlerta(QStringLiteral("B13"), QStringLiteral("refNFe"), desc, MsgConteudoInvalido);
}

void TNFeW::GerarGrupoRefNF(int i)
{
    TGerador& g = *FGerador;
    const TRefNF& r = FNFe->Ide.NFref[i]->RefNF;
    g.wGrupo(QStringLiteral("refNF"), QStringLiteral("B14"));
    g.wCampo(tcInt, QStringLiteral("B15"), QStringLiteral("cUF"), 2, 2, 1, r.cUF,
             QStringLiteral("Código do UF (Unidade da Federação)"));
    if (!CodigoUFEhValido(r.cUF))
        g.wAlerta(QStringLiteral("B15"), QStringLiteral("cUF"), QStringLiteral("Código do UF (Unidade da Federação)"),
                  MsgConteudoInvalido);
    // AAMM is written as stored; AnoMesEhValido only raises an alert for a bad period.
    g.wCampo(tcEsp, QStringLiteral("B16"), QStringLiteral("AAMM"), 4, 4, 1, r.AAMM, QStringLiteral("Ano e Mês"));
    if (!AnoMesEhValido(r.AAMM))
        g.wAlerta(QStringLiteral("B16"), QStringLiteral("AAMM"), QStringLiteral("Ano e Mês"),
                  QStringLiteral("Periodo inválido"));
    g.wCampoCNPJCPF(QStringLiteral("B17"), QStringLiteral("B17"), r.CNPJ, true, true);
    g.wCampo(tcInt, QStringLiteral("B18"), QStringLiteral("mod"), 2, 2, 1, r.modelo, QStringLiteral("Modelo"));
    // The allowed referenced models depend on the layout version, so the current version is passed
    // along.
    if (!ModeloReferenciadoEhValido(r.modelo, VersaoDF()))
        g.wAlerta(QStringLiteral("B18"), QStringLiteral("mod"), QStringLiteral("Modelo"),
                  QStringLiteral("Modelo de documento inválido"));
    g.wCampo(tcInt, QStringLiteral("B19"), QStringLiteral("serie"), 1, 3, 1, r.serie,
             QStringLiteral("Série do Documento Fiscal"));
    g.wCampo(tcInt, QStringLiteral("B20"), QStringLiteral("nNF"), 1, 9, 1, r.nNF, QStringLiteral("Número do Documento Fiscal"));
    g.wGrupo(QStringLiteral("/refNF"));
}

void TNFeW::GerarGrupoRefNFP(int i)
{
    TGerador& g = *FGerador;
    const TRefNFP& r = FNFe->Ide.NFref[i]->RefNFP;
    g.wGrupo(QStringLiteral("refNFP"), QStringLiteral("B20a"));
    g.wCampo(tcInt, QStringLiteral("B20b"), QStringLiteral("cUF"), 2, 2, 1, r.cUF,
             QStringLiteral("Código do UF (Unidade da Federação)"));
    if (!CodigoUFEhValido(r.cUF))
        g.wAlerta(QStringLiteral("B20b"), QStringLiteral("cUF"), QStringLiteral("Código do UF (Unidade da Federação)"),
                  MsgConteudoInvalido);
    g.wCampo(tcEsp, QStringLiteral("B20c"), QStringLiteral("AAMM"), 4, 4, 1, r.AAMM, QStringLiteral("Ano e Mês"));
    if (!AnoMesEhValido(r.AAMM))
        g.wAlerta(QStringLiteral("B20c"), QStringLiteral("AAMM"), QStringLiteral("Ano e Mês"),
                  QStringLiteral("Periodo inválido"));
    // The producer's reference takes either a CNPJ or a CPF, under ids B20d and B20e.
    g.wCampoCNPJCPF(QStringLiteral("B20d"), QStringLiteral("B20e"), r.CNPJCPF, true, true);
    g.wCampo(tcStr, QStringLiteral("B20f"), QStringLiteral("IE"), 1, 14, 1, r.IE, QStringLiteral("Inscrição Estadual"));
    g.wCampo(tcInt, QStringLiteral("B20f"), QStringLiteral("mod"), 2, 2, 1, r.modelo, QStringLiteral("Modelo"));
    g.wCampo(tcInt, QStringLiteral("B20g"), QStringLiteral("serie"), 1, 3, 1, r.serie,
             QStringLiteral("Série do Documento Fiscal"));
    g.wCampo(tcInt, QStringLiteral("B20h"), QStringLiteral("nNF"), 1, 9, 1, r.nNF,
             QStringLiteral("Número do Documento Fiscal"));
    g.wGrupo(QStringLiteral("/refNFP"));
}

void TNFeW::GerarGrupoRefCTe(int i)
{
    TGerador& g = *FGerador;
    const QString& chave = FNFe->Ide.NFref[i]->refCTe;
    const QString desc = QStringLiteral("Chave de acesso do CT-e referenciado");
    // Same handling as refNFe: digits written, stored text checked.
    g.wCampo(tcEsp, QStringLiteral("B20i"), QStringLiteral("refCTe"), 44, 44, 1, ApenasDigitos(chave), desc);
    if (!ConferirChaveAcesso(chave))
        g.wAlerta(QStringLiteral("B20i"), QStringLiteral("refCTe"), desc, MsgConteudoInvalido);
}

void TNFeW::GerarGrupoRefECF(int i)
{
    TGerador& g = *FGerador;
    const TRefECF& r = FNFe->Ide.NFref[i]->RefECF;
    g.wGrupo(QStringLiteral("refECF"), QStringLiteral("B20j"));
    // The ECF model goes through its converter to a two-character code, while nECF and nCOO are
    // written as integers.
    g.wCampo(tcStr, QStringLiteral("B20k"), QStringLiteral("mod"), 2, 2, 1, ECFModRefParaTexto(r.modelo),
             QStringLiteral("Modelo"));
    g.wCampo(tcInt, QStringLiteral("B20l"), QStringLiteral("nECF"), 3, 3, 1, r.nECF,
             QStringLiteral("Número de ordem seqüencial do ECF"));
    g.wCampo(tcInt, QStringLiteral("B20m"), QStringLiteral("nCOO"), 6, 6, 1, r.nCOO,
             QStringLiteral("Número do Contador de Ordem de Operação - COO"));
    g.wGrupo(QStringLiteral("/refECF"));
}

// ---------------------------------------------------------------------------
// Parties

void TNFeW::GerarGrupoEmit()
{
    TNFe& nfe = *FNFe;
    TGerador& g = *FGerador;
    const TEmit& e = nfe.Emit;
    g.wGrupo(QStringLiteral("emit"), QStringLiteral("C01"));
    // CNPJ/CPF of the emitter, required.
    g.wCampoCNPJCPF(QStringLiteral("C02"), QStringLiteral("C02a"), e.CNPJCPF, true, true);
    g.wCampo(tcStr, QStringLiteral("C03"), QStringLiteral("xNome"), 2, 60, 1, e.xNome, QStringLiteral("Razão Social ou Nome"));
    g.wCampo(tcStr, QStringLiteral("C04"), QStringLiteral("xFant"), 1, 60, 0, e.xFant, QStringLiteral("Nome de Fantasia"));
    // enderEmit sits between xFant and IE, and IDNivel is reset afterwards so the fields after it
    // belong to emit.
    GerarGrupoEnderEmit();
    g.IDNivel = QStringLiteral("C01");
    const QString descIE = QStringLiteral("Inscrição Estadual");
    // "ISENTO" is kept as the literal word; any other IE is reduced to its digits, so
    // "123.456.789" is written as 123456789.
    g.wCampo(tcStr, QStringLiteral("C17"), QStringLiteral("IE"), 0, 14, 1,
             e.IE == QStringLiteral("ISENTO") ? e.IE : ApenasDigitos(e.IE), descIE);
    // Checked only when the options ask for it and the document is not a separate issue by the tax
    // office (peAvulsaFisco). An empty IE gets its own message; otherwise the stored text is
    // checked against the state of ide.cUF, not against enderEmit.UF.
    if (FOpcoes->ValidarInscricoes && nfe.Ide.procEmi != peAvulsaFisco) {
        if (e.IE.isEmpty())
            g.wAlerta(QStringLiteral("C17"), QStringLiteral("IE"), descIE, QStringLiteral("Nenhum valor informado"));
        else if (!IEEhValida(e.IE, SiglaDoCodigoUF(nfe.Ide.cUF)))
            g.wAlerta(QStringLiteral("C17"), QStringLiteral("IE"), descIE, MsgConteudoInvalido);
    }
    g.wCampo(tcStr, QStringLiteral("C18"), QStringLiteral("IEST"), 2, 14, 0, e.IEST,
             QStringLiteral("Inscrição Estadual do Substituto tributário"));
    g.wCampo(tcStr, QStringLiteral("C19"), QStringLiteral("IM"), 1, 15, 0, e.IM, QStringLiteral("Inscrição Municipal"));
    // CNAE is written only alongside a municipal registration; without IM it is dropped even when
    // filled.
    if (!e.IM.isEmpty())
        g.wCampo(tcStr, QStringLiteral("C20"), QStringLiteral("CNAE"), 7, 7, 0, e.CNAE,
                 QStringLiteral("Classificação Nacional de Atividades Econômicas"));
    // CRT is written from 2.00.
    if (DesdeVersao(2.00))
        g.wCampo(tcStr, QStringLiteral("C21"), QStringLiteral("CRT"), 1, 1, 1, CRTParaTexto(e.CRT),
                 QStringLiteral("Código de Regime Tributário"));
    g.wGrupo(QStringLiteral("/emit"));
}

void TNFeW::GerarGrupoEnderEmit()
{
    TGerador& g = *FGerador;
    const TenderEmit& en = FNFe->Emit.EnderEmit;
    QString uf, xMun;
    int cMun = 0;
    // The emitter is always treated as in Brazil (1058), so its address never becomes EXTERIOR;
    // the normaliser may fill a missing cMun or xMun.
    AjustarMunicipio(uf, xMun, cMun, 1058, en.UF, en.xMun, en.cMun);
    g.wGrupo(QStringLiteral("enderEmit"), QStringLiteral("C05"));
    g.wCampo(tcStr, QStringLiteral("C06"), QStringLiteral("xLgr"), 2, 60, 1, en.xLgr, QStringLiteral("Logradouro"));
    g.wCampo(tcStr, QStringLiteral("C07"), QStringLiteral("nro"), 1, 60, 1, en.nro, QStringLiteral("Número"));
    g.wCampo(tcStr, QStringLiteral("C08"), QStringLiteral("xCpl"), 1, 60, 0, en.xCpl, QStringLiteral("Complemento (Endereço)"));
    g.wCampo(tcStr, QStringLiteral("C09"), QStringLiteral("xBairro"), 2, 60, 1, en.xBairro, QStringLiteral("Bairro"));
    g.wCampo(tcInt, QStringLiteral("C10"), QStringLiteral("cMun"), 1, 7, 1, cMun, QStringLiteral("Código do Município"));
    if (!CodigoMunicipioEhValido(cMun))
        g.wAlerta(QStringLiteral("C10"), QStringLiteral("cMun"), QStringLiteral("Código do Município"), MsgConteudoInvalido);
    g.wCampo(tcStr, QStringLiteral("C11"), QStringLiteral("xMun"), 2, 60, 1, xMun, QStringLiteral("Nome do Município"));
    g.wCampo(tcStr, QStringLiteral("C12"), QStringLiteral("UF"), 2, 2, 1, uf, QStringLiteral("Sigla da UF"));
    if (!SiglaUFEhValida(uf))
        g.wAlerta(QStringLiteral("C12"), QStringLiteral("UF"), QStringLiteral("Sigla da UF"), MsgConteudoInvalido);
    g.wCampo(tcInt, QStringLiteral("C13"), QStringLiteral("CEP"), 8, 8, 1, en.CEP, QStringLiteral("CEP"));
    // cPais is written as 1058 whatever the model holds, while xPais comes from the model
    // unchanged.
    g.wCampo(tcInt, QStringLiteral("C14"), QStringLiteral("cPais"), 4, 4, 0, 1058, QStringLiteral("Código do País"));
    g.wCampo(tcStr, QStringLiteral("C15"), QStringLiteral("xPais"), 1, 60, 0, en.xPais, QStringLiteral("Nome do País"));
    // The phone keeps only its digits, then has to fit 6 to 14 characters.
    g.wCampo(tcStr, QStringLiteral("C16"), QStringLiteral("fone"), 6, 14, 0, ApenasDigitos(en.fone), QStringLiteral("Telefone"));
    g.wGrupo(QStringLiteral("/enderEmit"));
}

void TNFeW::GerarGrupoAvulsa()
{
    TGerador& g = *FGerador;
    const TAvulsa& a = FNFe->Avulsa;
    // The whole group depends on a non-blank CNPJ, the same test that makes GerarXml build the key
    // from this CNPJ.
    if (Trim(a.CNPJ).isEmpty())
        return;
    g.wGrupo(QStringLiteral("avulsa"), QStringLiteral("D01"));
    g.wCampo(tcStr, QStringLiteral("D02"), QStringLiteral("CNPJ"), 14, 14, 1, a.CNPJ, QStringLiteral("CNPJ(MF)"));
    g.wCampo(tcStr, QStringLiteral("D03"), QStringLiteral("xOrgao"), 1, 60, 1, a.xOrgao, QStringLiteral("Orgão emitente"));
    g.wCampo(tcStr, QStringLiteral("D04"), QStringLiteral("matr"), 1, 60, 1, a.matr, QStringLiteral("Matrícula do agente"));
    g.wCampo(tcStr, QStringLiteral("D05"), QStringLiteral("xAgente"), 1, 60, 1, a.xAgente, QStringLiteral("Nome do agente"));
    g.wCampo(tcStr, QStringLiteral("D06"), QStringLiteral("fone"), 6, 14, 0, ApenasDigitos(a.fone), QStringLiteral("Telefone"));
    g.wCampo(tcStr, QStringLiteral("D07"), QStringLiteral("UF"), 2, 2, 1, a.UF, QStringLiteral("Sigla da UF"));
    if (!SiglaUFEhValida(a.UF))
        g.wAlerta(QStringLiteral("D07"), QStringLiteral("UF"), QStringLiteral("Sigla da UF"), MsgConteudoInvalido);
    g.wCampo(tcStr, QStringLiteral("D08"), QStringLiteral("nDAR"), 1, 60, 0, a.nDAR,
             QStringLiteral("Número do Documento Arrecadação de Receita"));
    g.wCampo(tcDat, QStringLiteral("D09"), QStringLiteral("dEmi"), 10, 10, 0, a.dEmi, QStringLiteral("Data de emissão"));
    g.wCampo(tcDe2, QStringLiteral("D10"), QStringLiteral("vDAR"), 1, 15, 0, a.vDAR,
             QStringLiteral("Valor total constante no Documento de arrecadação de Receita"));
    g.wCampo(tcStr, QStringLiteral("D11"), QStringLiteral("repEmi"), 1, 60, 1, a.repEmi,
             QStringLiteral("Repartição Fiscal emitente"));
    g.wCampo(tcDat, QStringLiteral("D12"), QStringLiteral("dPag"), 10, 10, 0, a.dPag,
             QStringLiteral("Data de pagamento do Documento de Arrecadação"));
    g.wGrupo(QStringLiteral("/avulsa"));
}

void TNFeW::GerarGrupoDest()
{
    TNFe& nfe = *FNFe;
    TGerador& g = *FGerador;
    TDest& d = nfe.Dest;
    // Model 55 makes the buyer's CNPJ/CPF and name required and forces the address group to be
    // written; for other models they are optional.
    const bool r = nfe.Ide.modelo == 55;
    g.wGrupo(QStringLiteral("dest"), QStringLiteral("E01"));
    // Before 3.00 the CNPJ/CPF is always written. From 3.00 a foreign id or a country other than 0
    // and 1058 writes idEstrangeiro instead, even when empty (its minimum size is 0); for example,
    // cPais 1600 with no id writes an empty idEstrangeiro.
    if (!DesdeVersao(3.00)) {
        g.wCampoCNPJCPF(QStringLiteral("E02"), QStringLiteral("E03"), d.CNPJCPF, r, true);
    } else if (!d.idEstrangeiro.isEmpty() || (d.EnderDest.cPais != 0 && d.EnderDest.cPais != 1058)) {
        g.wCampo(tcStr, QStringLiteral("E03a"), QStringLiteral("idEstrangeiro"), 0, 20, 1, d.idEstrangeiro,
                 QStringLiteral("Documento de Identificação do Estrangeiro"));
    } else {
        g.wCampoCNPJCPF(QStringLiteral("E02"), QStringLiteral("E03"), d.CNPJCPF, r, true);
    }
    // In the test environment the name is replaced by the fixed test-environment text, whatever
    // the model holds.
    const QString xNome = nfe.Ide.tpAmb == taHomologacao
                              ? QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL")
                              : d.xNome;
    g.wCampo(tcStr, QStringLiteral("E04"), QStringLiteral("xNome"), 2, 60, r ? 1 : 0, xNome,
             QStringLiteral("Razão Social ou Nome"));
    QString ufDest;
    // Without an address the state stays empty, and the IE check below then runs against an empty
    // state.
    if (r || !d.EnderDest.xLgr.isEmpty())
        ufDest = GerarGrupoEnderDest();
    g.IDNivel = QStringLiteral("E01");
    // Before 3.10 the indicator does not exist in the layout; the model's value is overwritten
    // with inContribuinte so that the IE rule below treats the buyer as a taxpayer.
    if (!DesdeVersao(3.10))
        d.indIEDest = inContribuinte;
    else
        g.wCampo(tcStr, QStringLiteral("E16a"), QStringLiteral("indIEDest"), 1, 1, 1, IndIEDestParaTexto(d.indIEDest),
                 QStringLiteral("Indicador da IE do Destinatário"));
    const QString descIE = QStringLiteral("Inscrição Estadual");
    // IE is written only for a buyer who is not marked exempt. From 3.00 it also needs a value, so
    // an empty IE writes nothing; before 3.00 an empty IE is written as an empty required field.
    if (d.indIEDest != inIsento && (!d.IE.isEmpty() || !DesdeVersao(3.00))) {
        if (d.IE.isEmpty())
            g.wCampo(tcStr, QStringLiteral("E17"), QStringLiteral("IE"), 0, 14, 1, d.IE, descIE);
        else if (d.IE == QStringLiteral("ISENTO"))
            g.wCampo(tcStr, QStringLiteral("E17"), QStringLiteral("IE"), 0, 14, 1, d.IE, descIE);
        else if (!(nfe.Ide.modelo == 65 && Trim(d.IE).isEmpty()))
            g.wCampo(tcStr, QStringLiteral("E17"), QStringLiteral("IE"), 0, 14, 1, ApenasDigitos(d.IE), descIE);
        // Validation uses the stored text and the address state returned by GerarGrupoEnderDest;
        // "ISENTO" is never checked.
        if (FOpcoes->ValidarInscricoes && !d.IE.isEmpty() && d.IE != QStringLiteral("ISENTO") && !IEEhValida(d.IE, ufDest))
            g.wAlerta(QStringLiteral("E17"), QStringLiteral("IE"), descIE, MsgConteudoInvalido);
    }
    g.wCampo(tcStr, QStringLiteral("E18"), QStringLiteral("ISUF"), 8, 9, 0, d.ISUF, QStringLiteral("Inscrição na SUFRAMA"));
    // ISUF is written as stored and checked only when the options ask for it and it is filled.
    if (FOpcoes->ValidarInscricoes && !d.ISUF.isEmpty() && !InscricaoSuframaEhValida(d.ISUF))
        g.wAlerta(QStringLiteral("E18"), QStringLiteral("ISUF"), QStringLiteral("Inscrição na SUFRAMA"), MsgConteudoInvalido);
    g.wCampo(tcStr, QStringLiteral("E18a"), QStringLiteral("IM"), 1, 15, 0, d.IM, QStringLiteral("Inscrição Municipal"));
    g.wCampo(tcStr, QStringLiteral("E19"), QStringLiteral("email"), 1, 60, 0, d.Email, QStringLiteral("Endereço de Email"));
    g.wGrupo(QStringLiteral("/dest"));
}

QString TNFeW::GerarGrupoEnderDest()
{
    TGerador& g = *FGerador;
    const TenderDest& en = FNFe->Dest.EnderDest;
    QString uf, xMun;
    int cMun = 0;
    // The country comes from the model, so any cPais other than 1058, including 0, writes cMun
    // 9999999, xMun EXTERIOR and UF EX.
    AjustarMunicipio(uf, xMun, cMun, en.cPais, en.UF, en.xMun, en.cMun);
    g.wGrupo(QStringLiteral("enderDest"), QStringLiteral("E05"));
    g.wCampo(tcStr, QStringLiteral("E06"), QStringLiteral("xLgr"), 2, 60, 1, en.xLgr, QStringLiteral("Logradouro"));
    g.wCampo(tcStr, QStringLiteral("E07"), QStringLiteral("nro"), 1, 60, 1, en.nro, QStringLiteral("Número"));
    g.wCampo(tcStr, QStringLiteral("E08"), QStringLiteral("xCpl"), 1, 60, 0, en.xCpl, QStringLiteral("Complemento (Endereço)"));
    g.wCampo(tcStr, QStringLiteral("E09"), QStringLiteral("xBairro"), 1, 60, 1, en.xBairro, QStringLiteral("Bairro"));
    g.wCampo(tcInt, QStringLiteral("E10"), QStringLiteral("cMun"), 1, 7, 1, cMun, QStringLiteral("Código do Município"));
    if (!CodigoMunicipioEhValido(cMun))
        g.wAlerta(QStringLiteral("E10"), QStringLiteral("cMun"), QStringLiteral("Código do Município"), MsgConteudoInvalido);
    g.wCampo(tcStr, QStringLiteral("E11"), QStringLiteral("xMun"), 2, 60, 1, xMun, QStringLiteral("Nome do Município"));
    g.wCampo(tcStr, QStringLiteral("E12"), QStringLiteral("UF"), 2, 2, 1, uf, QStringLiteral("Sigla da UF"));
    if (!SiglaUFEhValida(uf))
        g.wAlerta(QStringLiteral("E12"), QStringLiteral("UF"), QStringLiteral("Sigla da UF"), MsgConteudoInvalido);
    g.wCampo(tcInt, QStringLiteral("E13"), QStringLiteral("CEP"), 8, 8, 0, en.CEP, QStringLiteral("CEP"));
    g.wCampo(tcInt, QStringLiteral("E14"), QStringLiteral("cPais"), 2, 4, 0, en.cPais, QStringLiteral("Código do País"));
    // A country code of 0 is written without an alert; only a positive code that
    // ConferirCodigoPais does not confirm raises one.
    if (en.cPais > 0 && ConferirCodigoPais(en.cPais) != 1)
        g.wAlerta(QStringLiteral("E14"), QStringLiteral("cPais"), QStringLiteral("Código do País"), MsgConteudoInvalido);
    g.wCampo(tcStr, QStringLiteral("E15"), QStringLiteral("xPais"), 2, 60, 0, en.xPais, QStringLiteral("Nome do País"));
    g.wCampo(tcStr, QStringLiteral("E16"), QStringLiteral("fone"), 6, 14, 0, ApenasDigitos(en.fone), QStringLiteral("Telefone"));
    g.wGrupo(QStringLiteral("/enderDest"));
    // Returns the state as written, after the adjustment, for GerarGrupoDest's IE check; for an
    // address abroad that is "EX".
    return uf;
}

// Pickup (F) and delivery (G) places share their fields; only the delivery place skips
// the address normaliser.
void TNFeW::GerarGrupoLocal(const TLocalNFe& l, const QString& tag, QChar p, bool ajustar)
{
    TGerador& g = *FGerador;
    // Field ids are built from the group letter: 'F' with "02a" gives F02a, 'G' with "07" gives
    // G07.
    auto id = [p](const char* n) { return QString(p) + QLatin1String(n); };
    QString uf = l.UF, xMun = l.xMun;
    int cMun = l.cMun;
    // For the delivery place nothing is adjusted, so its stored city, code and state go out as
    // they are, and a zero cMun is written and raises an alert.
    if (ajustar) {
        // The emitter is always in Brazil (enderEmit writes 1058 whatever the model holds):
        // an emitter country left unset must not make the pickup place an address abroad.
        const int paisEmitente = FNFe->Emit.EnderEmit.cPais == 0 ? 1058 : FNFe->Emit.EnderEmit.cPais;
        AjustarMunicipio(uf, xMun, cMun, paisEmitente, l.UF, l.xMun, l.cMun);
    }
    g.wGrupo(tag, id("01"));
    g.wCampoCNPJCPF(id("02"), id("02a"), l.CNPJCPF, true, false);
    g.wCampo(tcStr, id("02b"), QStringLiteral("xNome"), 2, 60, 0, l.xNome, QStringLiteral("Razão Social ou Nome"));
    g.wCampo(tcStr, id("03"), QStringLiteral("xLgr"), 2, 60, 1, l.xLgr, QStringLiteral("Logradouro"));
    g.wCampo(tcStr, id("04"), QStringLiteral("nro"), 1, 60, 1, l.nro, QStringLiteral("Número"));
    g.wCampo(tcStr, id("05"), QStringLiteral("xCpl"), 1, 60, 0, l.xCpl, QStringLiteral("Complemento (Endereço)"));
    g.wCampo(tcStr, id("06"), QStringLiteral("xBairro"), 1, 60, 1, l.xBairro, QStringLiteral("Bairro"));
    g.wCampo(tcInt, id("07"), QStringLiteral("cMun"), 1, 7, 1, cMun, QStringLiteral("Código do Município"));
    if (!CodigoMunicipioEhValido(cMun))
        g.wAlerta(id("07"), QStringLiteral("cMun"), QStringLiteral("Código do Município"), MsgConteudoInvalido);
    g.wCampo(tcStr, id("08"), QStringLiteral("xMun"), 2, 60, 1, xMun, QStringLiteral("Nome do Município"));
    g.wCampo(tcStr, id("09"), QStringLiteral("UF"), 2, 2, 1, uf, QStringLiteral("Sigla da UF"));
    if (!SiglaUFEhValida(uf))
        g.wAlerta(id("09"), QStringLiteral("UF"), QStringLiteral("Sigla da UF"), MsgConteudoInvalido);
    g.wCampo(tcInt, id("10"), QStringLiteral("CEP"), 8, 8, 0, l.CEP, QStringLiteral("CEP"));
    g.wCampo(tcInt, id("11"), QStringLiteral("cPais"), 2, 4, 0, l.cPais, QStringLiteral("Código do País"));
    if (l.cPais > 0 && ConferirCodigoPais(l.cPais) != 1)
        g.wAlerta(id("11"), QStringLiteral("cPais"), QStringLiteral("Código do País"), MsgConteudoInvalido);
    g.wCampo(tcStr, id("12"), QStringLiteral("xPais"), 2, 60, 0, l.xPais, QStringLiteral("Nome do País"));
    g.wCampo(tcStr, id("13"), QStringLiteral("fone"), 6, 14, 0, ApenasDigitos(l.fone), QStringLiteral("Telefone"));
    g.wCampo(tcStr, id("14"), QStringLiteral("email"), 1, 60, 0, l.Email, QStringLiteral("Endereço de Email"));
    // "ISENTO" is written literally as a required field with no minimum; any other IE is reduced
    // to digits and is optional, with a two-character minimum.
    if (l.IE == QStringLiteral("ISENTO"))
        g.wCampo(tcStr, id("15"), QStringLiteral("IE"), 0, 14, 1, l.IE, QStringLiteral("Inscrição Estadual"));
    else
        g.wCampo(tcStr, id("15"), QStringLiteral("IE"), 2, 14, 0, ApenasDigitos(l.IE), QStringLiteral("Inscrição Estadual"));
    // Closes with the tag given, so one function serves both retirada and entrega.
    g.wGrupo(u'/' + tag);
}

void TNFeW::GerarGrupoRetirada()
{
    // Written only when the street is non-blank; the other fields alone never open the group.
    if (!Trim(FNFe->Retirada.xLgr).isEmpty())
        GerarGrupoLocal(FNFe->Retirada, QStringLiteral("retirada"), u'F', true);
}

void TNFeW::GerarGrupoEntrega()
{
    if (!Trim(FNFe->Entrega.xLgr).isEmpty())
        GerarGrupoLocal(FNFe->Entrega, QStringLiteral("entrega"), u'G', false);
}

void TNFeW::GerarGrupoAutXML()
{
    TGerador& g = *FGerador;
    const int n = FNFe->autXML.Count();
    // Every entry is written, and a count above 10 only adds an alert after the loop.
    for (int i = 0; i < n; ++i) {
        g.wGrupo(QStringLiteral("autXML"), QStringLiteral("G50"));
        g.wCampoCNPJCPF(QStringLiteral("G51"), QStringLiteral("G52"), FNFe->autXML[i]->CNPJCPF, true, true);
        g.wGrupo(QStringLiteral("/autXML"));
    }
    if (n > 10)
        g.wAlerta(QStringLiteral("G50"), QStringLiteral("autXML"), QString(), MsgMaximo + QStringLiteral("10"));
}

// ---------------------------------------------------------------------------
// Totals, transport, billing, payment and closing groups

void TNFeW::AjustarMunicipio(QString& UF, QString& xMun, int& cMun, int cPais, const QString& vUF,
                             const QString& vxMun, int vcMun)
{
    // Outputs first take the stored values for Brazil (1058). Any other country gives 9999999,
    // EXTERIOR and EX, and the normaliser is then never needed, because neither lookup condition
    // can hold.
    const bool brasil = cPais == 1058;
    cMun = brasil ? vcMun : 9999999;
    xMun = brasil ? vxMun : QStringLiteral("EXTERIOR");
    UF = brasil ? vUF : QStringLiteral("EX");
    // Without the option, a zero code or empty city name is written as stored.
    if (!FOpcoes->NormatizarMunicipios)
        return;
    // A lookup that cannot be done (no network, bad cache) must not cost the document:
    // the stored values stay and the problem becomes an alert.
    try {
        // Only a missing value is looked up: a zero code is found from the name and UF, or an
        // empty name from the code. A code and name that are both present are never cross-checked.
        if (cMun == 0 && xMun != QStringLiteral("EXTERIOR"))
            cMun = CodigoMunicipioPorNome(xMun, UF, FOpcoes->PathArquivoMunicipios);
        else if (xMun.isEmpty() && cMun != 9999999)
            xMun = NomeMunicipioPorCodigo(UF, cMun, FOpcoes->PathArquivoMunicipios);
    } catch (const std::exception& e) {
        // The alert carries no field id, because the same helper serves the emitter, buyer and
        // pickup addresses.
        FGerador->wAlerta(QString(), QStringLiteral("cMun"), QStringLiteral("Código do Município"),
                          QStringLiteral("Falha na consulta do município: ") + MensagemDe(e));
    }
}

// ---------------------------------------------------------------------------
// total

void TNFeW::GerarGrupoTotal()
{
    // ICMSTot is always written; ISSQNtot and retTrib decide for themselves whether to appear.
    FGerador->wGrupo(QStringLiteral("total"), QStringLiteral("W01"));
    GerarGrupoICMSTot();
    GerarGrupoISSQNtot();
    GerarGrupoRetTrib();
    FGerador->wGrupo(QStringLiteral("/total"));
}

void TNFeW::GerarGrupoICMSTot()
{
    TGerador& g = *FGerador;
    const TICMSTot& t = FNFe->Total.ICMSTot;
    const bool v310 = DesdeVersao(3.10), v4 = DesdeVersao(4.00);
    // All ICMSTot values share type tcDe2 and size 1–15; only the occurrence changes from field to
    // field.
    auto campo = [&](const char* id, const char* tag, int occ, const Currency& v, const QString& desc) {
        g.wCampo(tcDe2, QLatin1String(id), QLatin1String(tag), 1, 15, occ, v, desc);
    };
    g.wGrupo(QStringLiteral("ICMSTot"), QStringLiteral("W02"));
    campo("W03", "vBC", 1, t.vBC, QStringLiteral("Valor da BC do ICMS"));
    campo("W04", "vICMS", 1, t.vICMS, QStringLiteral("Valor do ICMS"));
    // From 3.10: vICMSDeson is required, while the three interstate-sharing totals are optional.
    if (v310) {
        campo("W04a", "vICMSDeson", 1, t.vICMSDeson, QStringLiteral("Valor do ICMS Desoneração"));
        campo("W04c", "vFCPUFDest", 0, t.vFCPUFDest, QStringLiteral("Valor do ICMS"));
        campo("W04e", "vICMSUFDest", 0, t.vICMSUFDest, QStringLiteral("Valor do ICMS"));
        campo("W04g", "vICMSUFRemet", 0, t.vICMSUFRemet, QStringLiteral("Valor do ICMS"));
    }
    // From 4.00, vFCP is required and sits between the ICMS values and the ST base.
    if (v4)
        campo("W04h", "vFCP", 1, t.vFCP, QStringLiteral("Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
    campo("W05", "vBCST", 1, t.vBCST, QStringLiteral("Valor da BC do ICMS ST"));
    campo("W06", "vST", 1, t.vST, QStringLiteral("Valor TOTAL Icms substituição Tributária"));
    // From 4.00, the two FCP-under-ST totals follow vST.
    if (v4) {
        campo("W06a", "vFCPST", 1, t.vFCPST, QStringLiteral("Valor do FCP retido por Substituição Tributária"));
        campo("W06b", "vFCPSTRet", 1, t.vFCPSTRet, QStringLiteral("Valor do FCP retido por Substituição Tributária"));
    }
    campo("W07", "vProd", 1, t.vProd, QStringLiteral("Valor Total Bruto dos Produtos ou Serviços"));
    campo("W08", "vFrete", 1, t.vFrete, QStringLiteral("Valor Total do Frete"));
    campo("W09", "vSeg", 1, t.vSeg, QStringLiteral("Valor Total do Seguro"));
    campo("W10", "vDesc", 1, t.vDesc, QStringLiteral("Valor do desconto"));
    campo("W11", "vII", 1, t.vII, QStringLiteral("Valor do Imposto de Importação"));
    campo("W12", "vIPI", 1, t.vIPI, QStringLiteral("Valor do Imposto sobre Produtos Industrializados"));
    // vIPIDevol is required from 4.00 and sits between vIPI and vPIS.
    if (v4)
        campo("W12a", "vIPIDevol", 1, t.vIPIDevol, QStringLiteral("Valor do IPI Devolvido"));
    campo("W13", "vPIS", 1, t.vPIS, QStringLiteral("Valor do PIS"));
    campo("W14", "vCOFINS", 1, t.vCOFINS, QStringLiteral("Valor do COFINS"));
    campo("W15", "vOutro", 1, t.vOutro, QStringLiteral("Outras Despesas Acessórias"));
    campo("W16", "vNF", 1, t.vNF, QStringLiteral("Valor Total do DF-e"));
    // vTotTrib is optional, so a zero value may be left out by the generator.
    campo("W16a", "vTotTrib", 0, t.vTotTrib, QStringLiteral("Valor Aproximado Total de Tributos"));
    g.wGrupo(QStringLiteral("/ICMSTot"));
}

void TNFeW::GerarGrupoISSQNtot()
{
    TGerador& g = *FGerador;
    const TISSQNtot& t = FNFe->Total.ISSQNtot;
    // Only the five base values open the group; a model with only the 3.10 deduction fields set
    // writes no ISSQNtot.
    if (!(t.vServ > 0 || t.vBC > 0 || t.vISS > 0 || t.vPIS > 0 || t.vCOFINS > 0))
        return;
    auto campo = [&](const char* id, const char* tag, const Currency& v, const QString& desc) {
        g.wCampo(tcDe2, QLatin1String(id), QLatin1String(tag), 1, 15, 0, v, desc);
    };
    g.wGrupo(QStringLiteral("ISSQNtot"), QStringLiteral("W17"));
    campo("W18", "vServ", t.vServ,
          QStringLiteral("Valor total dos Serviços sob não incidência ou não Tributados pelo ICMS  / Valor do Serviço"));
    campo("W19", "vBC", t.vBC, QStringLiteral("Valor da BC do ICMS"));
    campo("W20", "vISS", t.vISS, QStringLiteral("Valor do Imposto sobre Serviço"));
    campo("W21", "vPIS", t.vPIS, QStringLiteral("Valor do PIS"));
    campo("W22", "vCOFINS", t.vCOFINS, QStringLiteral("Valor do COFINS"));
    // From 3.10 the service date is required once the group is open; the deductions and retention
    // are optional.
    if (DesdeVersao(3.10)) {
        g.wCampo(tcDat, QStringLiteral("W22a"), QStringLiteral("dCompet"), 10, 10, 1, t.dCompet,
                 QStringLiteral("Data da Prestação do Serviço"));
        campo("W22b", "vDeducao", t.vDeducao, QStringLiteral("Valor da Dedução"));
        campo("W22c", "vOutro", t.vOutro, QStringLiteral("Valor Outras Deduções"));
        campo("W22d", "vDescIncond", t.vDescIncond, QStringLiteral("Valor Desconto Incondicionado"));
        campo("W22e", "vDescCond", t.vDescCond, QStringLiteral("Valor Desconto Condicionado"));
        campo("W22f", "vISSRet", t.vISSRet, QStringLiteral("Valor Retenção ISS"));
        // cRegTrib is left out when RTISSNenhum and written as its one-character code otherwise.
        if (t.cRegTrib != RTISSNenhum)
            g.wCampo(tcStr, QStringLiteral("W22g"), QStringLiteral("cRegTrib"), 1, 1, 0, RegTribISSQNParaTexto(t.cRegTrib),
                     QStringLiteral("Código do Regime Especial de Tributação"));
    }
    g.wGrupo(QStringLiteral("/ISSQNtot"));
}

void TNFeW::GerarGrupoRetTrib()
{
    TGerador& g = *FGerador;
    const TretTrib& t = FNFe->Total.retTrib;
    // The group appears when any of its seven values is positive; each field is then optional.
    if (!(t.vRetPIS > 0 || t.vRetCOFINS > 0 || t.vRetCSLL > 0 || t.vBCIRRF > 0 || t.vIRRF > 0 || t.vBCRetPrev > 0 ||
          t.vRetPrev > 0))
        return;
    auto campo = [&](const char* id, const char* tag, const Currency& v, const QString& desc) {
        g.wCampo(tcDe2, QLatin1String(id), QLatin1String(tag), 1, 15, 0, v, desc);
    };
    g.wGrupo(QStringLiteral("retTrib"), QStringLiteral("W23"));
    campo("W24", "vRetPIS", t.vRetPIS, QStringLiteral("Valor Retido do PIS"));
    campo("W25", "vRetCOFINS", t.vRetCOFINS, QStringLiteral("Valor Retido do COFINS"));
    campo("W26", "vRetCSLL", t.vRetCSLL, QStringLiteral("Valor Retido da CONTRIBUIÇÃO SOCIAL SOBRE O LUCRO LÍQUIDO"));
    campo("W27", "vBCIRRF", t.vBCIRRF, QStringLiteral("Base de Cálculo do IRRF"));
    campo("W28", "vIRRF", t.vIRRF, QStringLiteral("Valor do Imposto de Renda Retido na Fonte"));
    campo("W29", "vBCRetPrev", t.vBCRetPrev, QStringLiteral("Base de Cálculo da Retenção da Previdência Social"));
    campo("W30", "vRetPrev", t.vRetPrev, QStringLiteral("Valor da Retenção da Previdência Social"));
    g.wGrupo(QStringLiteral("/retTrib"));
}

// ---------------------------------------------------------------------------
// transp

void TNFeW::GerarGrupoTransp()
{
    TGerador& g = *FGerador;
    const TTransp& t = FNFe->Transp;
    g.wGrupo(QStringLiteral("transp"), QStringLiteral("X01"));
    // modFrete is the only required field of transp; the sub-groups below decide for themselves.
    g.wCampo(tcStr, QStringLiteral("X02"), QStringLiteral("modFrete"), 1, 1, 1, ModalidadeFreteParaTexto(t.modFrete),
             QStringLiteral("Modalidade do Frete"));
    // Order inside transp: transporta, retTransp, veicTransp, reboque, vagao, balsa, vol.
    GerarGrupoTransporta();
    GerarGrupoRetTransp();
    GerarGrupoVeicTransp();
    GerarGrupoReboque();
    g.wCampo(tcStr, QStringLiteral("X25a"), QStringLiteral("vagao"), 1, 20, 0, t.vagao, QStringLiteral("Identificação do vagão"));
    g.wCampo(tcStr, QStringLiteral("X25b"), QStringLiteral("balsa"), 1, 20, 0, t.balsa, QStringLiteral("Identificação da balsa"));
    GerarGrupoVol();
    g.wGrupo(QStringLiteral("/transp"));
}

void TNFeW::GerarGrupoTransporta()
{
    TGerador& g = *FGerador;
    const TTransporta& t = FNFe->Transp.Transporta;
    auto preenchido = [](const QString& s) { return !Trim(s).isEmpty(); };
    // The carrier group appears when any of its six text fields has more than spaces; CNPJ/CPF is
    // then written only when it too is filled.
    if (!(preenchido(t.CNPJCPF) || preenchido(t.xNome) || preenchido(t.IE) || preenchido(t.xEnder) ||
          preenchido(t.xMun) || preenchido(t.UF)))
        return;
    g.wGrupo(QStringLiteral("transporta"), QStringLiteral("X03"));
    if (preenchido(t.CNPJCPF))
        g.wCampoCNPJCPF(QStringLiteral("X04"), QStringLiteral("X05"), t.CNPJCPF, true, true);
    g.wCampo(tcStr, QStringLiteral("X06"), QStringLiteral("xNome"), 1, 60, 0, t.xNome, QStringLiteral("Razão Social ou Nome"));
    const QString descIE = QStringLiteral("Inscrição Estadual");
    // The trimmed IE is compared with "ISENTO", but the stored text, spaces included, is what gets
    // written.
    if (Trim(t.IE) == QStringLiteral("ISENTO")) {
        g.wCampo(tcStr, QStringLiteral("X07"), QStringLiteral("IE"), 2, 14, 0, t.IE, descIE);
    } else {
        g.wCampo(tcStr, QStringLiteral("X07"), QStringLiteral("IE"), 2, 14, 0, ApenasDigitos(t.IE), descIE);
        // Checked against the carrier's own UF, and only when the options ask for it and IE is
        // non-empty.
        if (FOpcoes->ValidarInscricoes && !t.IE.isEmpty() && !IEEhValida(t.IE, t.UF))
            g.wAlerta(QStringLiteral("X07"), QStringLiteral("IE"), descIE, MsgConteudoInvalido);
    }
    g.wCampo(tcStr, QStringLiteral("X08"), QStringLiteral("xEnder"), 1, 60, 0, t.xEnder, QStringLiteral("Endereço Completo"));
    g.wCampo(tcStr, QStringLiteral("X09"), QStringLiteral("xMun"), 1, 60, 0, t.xMun, QStringLiteral("Nome do Município"));
    // UF is written and checked only when filled, so a carrier with no state raises no alert.
    if (preenchido(t.UF)) {
        g.wCampo(tcStr, QStringLiteral("X10"), QStringLiteral("UF"), 1, 2, 0, t.UF, QStringLiteral("Sigla da UF"));
        if (!SiglaUFEhValida(t.UF))
            g.wAlerta(QStringLiteral("X10"), QStringLiteral("UF"), QStringLiteral("Sigla da UF"), MsgConteudoInvalido);
    }
    g.wGrupo(QStringLiteral("/transporta"));
}

void TNFeW::GerarGrupoRetTransp()
{
    TGerador& g = *FGerador;
    const TretTransp& r = FNFe->Transp.retTransp;
    // The retention group appears when any value is positive, the CFOP is non-blank or cMunFG is
    // set; all its fields are then required.
    if (!(r.vServ > 0 || r.vBCRet > 0 || r.pICMSRet > 0 || r.vICMSRet > 0 || !Trim(r.CFOP).isEmpty() || r.cMunFG > 0))
        return;
    g.wGrupo(QStringLiteral("retTransp"), QStringLiteral("X11"));
    g.wCampo(tcDe2, QStringLiteral("X12"), QStringLiteral("vServ"), 1, 15, 1, r.vServ,
             QStringLiteral("Valor total dos Serviços sob não incidência ou não Tributados pelo ICMS  / Valor do Serviço"));
    g.wCampo(tcDe2, QStringLiteral("X13"), QStringLiteral("vBCRet"), 1, 15, 1, r.vBCRet, QStringLiteral("BC da Retenção do ICMS"));
    g.wCampo(tcDe2, QStringLiteral("X14"), QStringLiteral("pICMSRet"), 1, 5, 1, r.pICMSRet, QStringLiteral("Alíquota da Retenção"));
    g.wCampo(tcDe2, QStringLiteral("X15"), QStringLiteral("vICMSRet"), 1, 15, 1, r.vICMSRet, QStringLiteral("Valor do ICMS Retido"));
    g.wCampo(tcEsp, QStringLiteral("X16"), QStringLiteral("CFOP"), 4, 4, 1, ApenasDigitos(r.CFOP), QStringLiteral("CFOP"));
    // cMunFG is written as the text of the number, so a group opened by another field with cMunFG
    // 0 writes "0" and raises the alert below.
    g.wCampo(tcStr, QStringLiteral("X17"), QStringLiteral("cMunFG"), 7, 7, 1, QString::number(r.cMunFG),
             QStringLiteral("Código do Município FG"));
    if (!CodigoMunicipioEhValido(r.cMunFG))
        g.wAlerta(QStringLiteral("X17"), QStringLiteral("cMunFG"), QStringLiteral("Código do Município FG"), MsgConteudoInvalido);
    g.wGrupo(QStringLiteral("/retTransp"));
}

// Shared by the vehicle and trailer groups: the same three fields under ids given by each caller.
void TNFeW::GerarVeiculo(const QString& tag, const QString& idGrupo, const QString& idPlaca, const QString& idUF,
                         const QString& idRNTC, const QString& placa, const QString& uf, const QString& rntc)
{
    TGerador& g = *FGerador;
    g.wGrupo(tag, idGrupo);
    g.wCampo(tcStr, idPlaca, QStringLiteral("placa"), 6, 7, 1, placa, QStringLiteral("Placa do Veículo"));
    g.wCampo(tcStr, idUF, QStringLiteral("UF"), 2, 2, 1, uf, QStringLiteral("Sigla da UF"));
    if (!SiglaUFEhValida(uf))
        g.wAlerta(idUF, QStringLiteral("UF"), QStringLiteral("Sigla da UF"), MsgConteudoInvalido);
    g.wCampo(tcStr, idRNTC, QStringLiteral("RNTC"), 1, 20, 0, rntc,
             QStringLiteral("Registro Nacional de Transportador de Carga (ANTT)"));
    g.wGrupo(u'/' + tag);
}

void TNFeW::GerarGrupoVeicTransp()
{
    const TveicTransp& v = FNFe->Transp.veicTransp;
    // Written when plate, UF or RNTC has more than spaces; plate and UF are then required, and the
    // UF is checked.
    if (Trim(v.placa).isEmpty() && Trim(v.UF).isEmpty() && Trim(v.RNTC).isEmpty())
        return;
    GerarVeiculo(QStringLiteral("veicTransp"), QStringLiteral("X18"), QStringLiteral("X19"), QStringLiteral("X20"),
                 QStringLiteral("X21"), v.placa, v.UF, v.RNTC);
}

void TNFeW::GerarGrupoReboque()
{
    const TreboqueCollection& lista = FNFe->Transp.Reboque;
    // The limit is checked before the loop, and every trailer is written anyway.
    if (lista.Count() > 5)
        FGerador->wAlerta(QStringLiteral("X22"), QStringLiteral("reboque"), QStringLiteral("Reboque"),
                          MsgMaximo + QStringLiteral("5"));
    for (const TreboqueCollectionItem* r : lista)
        GerarVeiculo(QStringLiteral("reboque"), QStringLiteral("X22"), QStringLiteral("X23"), QStringLiteral("X24"),
                     QStringLiteral("X25"), r->placa, r->UF, r->RNTC);
}

void TNFeW::GerarGrupoVol()
{
    TGerador& g = *FGerador;
    const TVolCollection& lista = FNFe->Transp.Vol;
    // Each volume carries its own seals, written inside its vol group before it closes.
    for (int i = 0; i < lista.Count(); ++i) {
        const TVolCollectionItem& v = *lista[i];
        g.wGrupo(QStringLiteral("vol"), QStringLiteral("X26"));
        g.wCampo(tcInt, QStringLiteral("X27"), QStringLiteral("qVol"), 1, 15, 1, v.qVol,
                 QStringLiteral("Quantidade de volumes transportados"));
        g.wCampo(tcStr, QStringLiteral("X28"), QStringLiteral("esp"), 1, 60, 0, v.esp,
                 QStringLiteral("Espécie dos volumes transportados"));
        g.wCampo(tcStr, QStringLiteral("X29"), QStringLiteral("marca"), 1, 60, 0, v.marca,
                 QStringLiteral("Marca dos volumes transportados"));
        g.wCampo(tcStr, QStringLiteral("X30"), QStringLiteral("nVol"), 1, 60, 0, v.nVol,
                 QStringLiteral("Numeração dos volumes transportados"));
        // Weights use three decimal places (tcDe3), unlike the two of the money fields.
        g.wCampo(tcDe3, QStringLiteral("X31"), QStringLiteral("pesoL"), 1, 15, 0, v.pesoL, QStringLiteral("Peso Líquido (em kg)"));
        g.wCampo(tcDe3, QStringLiteral("X32"), QStringLiteral("pesoB"), 1, 15, 0, v.pesoB, QStringLiteral("Peso Bruto (em kg)"));
        GerarGrupoLacres(i);
        g.wGrupo(QStringLiteral("/vol"));
    }
}

// Takes the volume's index to reach that volume's seal list.
void TNFeW::GerarGrupoLacres(int i)
{
    TGerador& g = *FGerador;
    for (const TLacresCollectionItem* l : FNFe->Transp.Vol[i]->Lacres) {
        g.wGrupo(QStringLiteral("lacres"), QStringLiteral("X33"));
        g.wCampo(tcStr, QStringLiteral("X34"), QStringLiteral("nLacre"), 1, 60, 1, l->nLacre, QStringLiteral("Número dos Lacres"));
        g.wGrupo(QStringLiteral("/lacres"));
    }
}

// ---------------------------------------------------------------------------
// cobr and pag

void TNFeW::GerarGrupoCobr()
{
    const TCobr& c = FNFe->Cobr;
    // cobr appears when the invoice has any value or at least one instalment; with only
    // instalments, GerarGrupoFat writes nothing and cobr holds dup groups alone.
    if (Trim(c.Fat.nFat).isEmpty() && !(c.Fat.vOrig > 0) && !(c.Fat.vDesc > 0) && !(c.Fat.vLiq > 0) && c.Dup.Count() == 0)
        return;
    FGerador->wGrupo(QStringLiteral("cobr"), QStringLiteral("Y01"));
    GerarGrupoFat();
    GerarGrupoDup();
    FGerador->wGrupo(QStringLiteral("/cobr"));
}

void TNFeW::GerarGrupoFat()
{
    TGerador& g = *FGerador;
    const TFat& f = FNFe->Cobr.Fat;
    if (Trim(f.nFat).isEmpty() && !(f.vOrig > 0) && !(f.vDesc > 0) && !(f.vLiq > 0))
        return;
    // The invoice fields become required only from 4.00 and only with the CamposFatObrigatorios
    // option; otherwise each is optional.
    const int occ = FOpcoes->CamposFatObrigatorios && DesdeVersao(4.00) ? 1 : 0;
    g.wGrupo(QStringLiteral("fat"), QStringLiteral("Y02"));
    g.wCampo(tcStr, QStringLiteral("Y03"), QStringLiteral("nFat"), 1, 60, occ, f.nFat, QStringLiteral("Número da fatura"));
    g.wCampo(tcDe2, QStringLiteral("Y04"), QStringLiteral("vOrig"), 1, 15, occ, f.vOrig, QStringLiteral("Valor Original da Fatura"));
    g.wCampo(tcDe2, QStringLiteral("Y05"), QStringLiteral("vDesc"), 1, 15, occ, f.vDesc, QStringLiteral("Valor do desconto"));
    g.wCampo(tcDe2, QStringLiteral("Y06"), QStringLiteral("vLiq"), 1, 15, occ, f.vLiq, QStringLiteral("Valor Líquido da Fatura"));
    g.wGrupo(QStringLiteral("/fat"));
}

void TNFeW::GerarGrupoDup()
{
    TGerador& g = *FGerador;
    const TDupCollection& lista = FNFe->Cobr.Dup;
    // From 4.00, nDup and dVenc are required; vDup is required in every version.
    const int occ = DesdeVersao(4.00) ? 1 : 0;
    for (const TDupCollectionItem* d : lista) {
        g.wGrupo(QStringLiteral("dup"), QStringLiteral("Y07"));
        g.wCampo(tcStr, QStringLiteral("Y08"), QStringLiteral("nDup"), 1, 60, occ, d->nDup, QStringLiteral("Número da duplicata"));
        g.wCampo(tcDat, QStringLiteral("Y09"), QStringLiteral("dVenc"), 10, 10, occ, d->dVenc, QStringLiteral("Data de vencimento"));
        g.wCampo(tcDe2, QStringLiteral("Y10"), QStringLiteral("vDup"), 1, 15, 1, d->vDup, QStringLiteral("Valor da duplicata"));
        g.wGrupo(QStringLiteral("/dup"));
    }
    // All instalments are written; more than 120 only adds an alert.
    if (lista.Count() > 120)
        g.wAlerta(QStringLiteral("Y07"), QStringLiteral("dup"), QStringLiteral("Numero do item"), MsgMaximo + QStringLiteral("120"));
}

void TNFeW::GerarGrupoPag()
{
    TGerador& g = *FGerador;
    const TpagCollection& lista = FNFe->pag;
    // From 4.00, one pag wraps a detPag per payment and ends with vTroco. Before 4.00 each payment
    // is its own pag group and there is no vTroco. At 4.00 an empty list still writes pag holding
    // only vTroco.
    const bool v4 = DesdeVersao(4.00);
    if (v4)
        g.wGrupo(QStringLiteral("pag"), QStringLiteral("YA01"));
    for (const TpagCollectionItem* p : lista) {
        if (v4)
            g.wGrupo(QStringLiteral("detPag"), QStringLiteral("YA01a"));
        else
            g.wGrupo(QStringLiteral("pag"), QStringLiteral("YA01"));
        // indPag is written per payment only from 4.00; before that it belongs to ide.
        if (v4)
            g.wCampo(tcStr, QStringLiteral("YA01b"), QStringLiteral("indPag"), 1, 1, 0, IndicadorPagamentoParaTexto(p->indPag),
                     QStringLiteral("Indicador da forma de pagamento"));
        g.wCampo(tcStr, QStringLiteral("YA02"), QStringLiteral("tPag"), 2, 2, 1, FormaPagamentoParaTexto(p->tPag),
                 QStringLiteral("Forma de Pagamento"));
        g.wCampo(tcStr, QStringLiteral("YA02a"), QStringLiteral("xPag"), 2, 60, 0, p->xPag,
                 QStringLiteral("Descrição da forma de Pagamento"));
        g.wCampo(tcDe2, QStringLiteral("YA03"), QStringLiteral("vPag"), 1, 15, 1, p->vPag, QStringLiteral("Valor do Pagamento"));
        // The card group is written only for a credit or debit card that has an acquirer CNPJ or a
        // tpIntegra other than tiNaoInformado. Inside it, tpIntegra is always written, and CNPJ,
        // brand and authorisation only with a CNPJ.
        if ((p->tPag == fpCartaoCredito || p->tPag == fpCartaoDebito) &&
            (!p->CNPJ.isEmpty() || p->tpIntegra != tiNaoInformado)) {
            g.wGrupo(QStringLiteral("card"), QStringLiteral("YA04"));
            g.wCampo(tcStr, QStringLiteral("YA04a"), QStringLiteral("tpIntegra"), 1, 1, 1, TpIntegraParaTexto(p->tpIntegra),
                     QStringLiteral("Tipo de Integração para pagamento"));
            if (!p->CNPJ.isEmpty()) {
                g.wCampo(tcStr, QStringLiteral("YA05"), QStringLiteral("CNPJ"), 14, 14, 0, p->CNPJ, QStringLiteral("CNPJ(MF)"));
                g.wCampo(tcStr, QStringLiteral("YA06"), QStringLiteral("tBand"), 2, 2, 0, BandeiraCartaoParaTexto(p->tBand),
                         QStringLiteral("Bandeira da Operadora de Cartão"));
                g.wCampo(tcStr, QStringLiteral("YA07"), QStringLiteral("cAut"), 1, 20, 0, p->cAut,
                         QStringLiteral("Número da Autorização"));
            }
            g.wGrupo(QStringLiteral("/card"));
        }
        g.wGrupo(v4 ? QStringLiteral("/detPag") : QStringLiteral("/pag"));
    }
    if (v4) {
        g.wCampo(tcDe2, QStringLiteral("YA09"), QStringLiteral("vTroco"), 1, 15, 0, lista.vTroco, QStringLiteral("Valor do Pagamento"));
        g.wGrupo(QStringLiteral("/pag"));
    }
    // Checked after writing, so more than 100 payments are all in the text with one alert.
    if (lista.Count() > 100)
        g.wAlerta(QStringLiteral("YA01"), QStringLiteral("pag"), QString(), MsgMaximo + QStringLiteral("100"));
}

// ---------------------------------------------------------------------------
// Closing groups

void TNFeW::GerarGrupoInfIntermed()
{
    TGerador& g = *FGerador;
    const TinfIntermed& i = FNFe->infIntermed;
    // The group appears when either field has more than spaces, and both are then required.
    if (Trim(i.CNPJ).isEmpty() && Trim(i.idCadIntTran).isEmpty())
        return;
    g.wGrupo(QStringLiteral("infIntermed"), QStringLiteral("YB01"));
    g.wCampo(tcStr, QStringLiteral("YB02"), QStringLiteral("CNPJ"), 14, 14, 1, i.CNPJ,
             QStringLiteral("CNPJ do Intermediador da Transação"));
    g.wCampo(tcStr, QStringLiteral("YB03"), QStringLiteral("idCadIntTran"), 2, 60, 1, i.idCadIntTran,
             QStringLiteral("Nome do usuário ou identificação do perfil do vendedor no site do intermediador"));
    g.wGrupo(QStringLiteral("/infIntermed"));
}

void TNFeW::GerarGrupoInfAdic()
{
    TGerador& g = *FGerador;
    const TInfAdic& a = FNFe->InfAdic;
    // infAdic appears when either text is non-blank or any of the three lists has entries.
    if (Trim(a.infAdFisco).isEmpty() && Trim(a.infCpl).isEmpty() && a.obsCont.Count() == 0 && a.obsFisco.Count() == 0 &&
        a.procRef.Count() == 0)
        return;
    g.wGrupo(QStringLiteral("infAdic"), QStringLiteral("Z01"));
    g.wCampo(tcStr, QStringLiteral("Z02"), QStringLiteral("infAdFisco"), 1, 2000, 0, a.infAdFisco,
             QStringLiteral("Informações adicionais de interesse do Fisco"));
    g.wCampo(tcStr, QStringLiteral("Z03"), QStringLiteral("infCpl"), 1, 5000, 0, a.infCpl,
             QStringLiteral("Informações complementares de interesse do contribuinte"));
    GerarGrupoObsCont();
    GerarGrupoObsFisco();
    GerarGrupoProcRef();
    g.wGrupo(QStringLiteral("/infAdic"));
}

// Shared by obsCont and obsFisco. xCampo goes into the group's attribute, not into a field, so its
// size and presence are checked by hand here: its trimmed text may hold at most 20 characters.
void TNFeW::GerarObservacao(const QString& tag, const QString& idGrupo, const QString& idCampo, const QString& idTexto,
                            const QString& xCampoAtributo, const QString& xCampo, const QString& xTexto)
{
    TGerador& g = *FGerador;
    // The attribute value comes from the model: escaped, so a quote cannot end it early.
    g.wGrupo(tag + QStringLiteral(" xCampo=") + Aspas(xCampoAtributo.toHtmlEscaped()), idGrupo);
    const QString desc = QStringLiteral("Identificação do Campo");
    if (Trim(xCampo).size() > 20)
        g.wAlerta(idCampo, QStringLiteral("xCampo"), desc, QStringLiteral("Tamanho maior que o máximo permitido"));
    if (Trim(xCampo).isEmpty())
        g.wAlerta(idCampo, QStringLiteral("xCampo"), desc, QStringLiteral("Nenhum valor informado"));
    g.wCampo(tcStr, idTexto, QStringLiteral("xTexto"), 1, 60, 1, xTexto, QStringLiteral("Conteúdo do Campo"));
    g.wGrupo(u'/' + tag);
}

void TNFeW::GerarGrupoObsCont()
{
    const TobsContCollection& lista = FNFe->InfAdic.obsCont;
    // Checked before the loop; every observation is still written.
    if (lista.Count() > 10)
        FGerador->wAlerta(QStringLiteral("Z04"), QStringLiteral("obsCont"), QStringLiteral("Observações de interesse do contribuite"),
                          MsgMaximo + QStringLiteral("10"));
    // The attribute gets xCampo as stored, spaces included, while GerarGrupoObsFisco passes it
    // trimmed: " ABC " becomes xCampo=" ABC " here and xCampo="ABC" there.
    for (const TobsContCollectionItem* o : lista)
        GerarObservacao(QStringLiteral("obsCont"), QStringLiteral("Z04"), QStringLiteral("ZO5"), QStringLiteral("Z06"),
                        o->xCampo, o->xCampo, o->xTexto);
}

void TNFeW::GerarGrupoObsFisco()
{
    const TobsFiscoCollection& lista = FNFe->InfAdic.obsFisco;
    if (lista.Count() > 10)
        FGerador->wAlerta(QStringLiteral("Z07"), QStringLiteral("obsFisco"), QStringLiteral("Observações de interesse do fisco"),
                          MsgMaximo + QStringLiteral("10"));
    for (const TobsFiscoCollectionItem* o : lista)
        GerarObservacao(QStringLiteral("obsFisco"), QStringLiteral("Z07"), QStringLiteral("ZO8"), QStringLiteral("Z09"),
                        Trim(o->xCampo), o->xCampo, o->xTexto);
}

void TNFeW::GerarGrupoProcRef()
{
    TGerador& g = *FGerador;
    // Every process reference is written; this list has no occurrence check.
    for (const TprocRefCollectionItem* p : FNFe->InfAdic.procRef) {
        g.wGrupo(QStringLiteral("procRef"), QStringLiteral("Z10"));
        g.wCampo(tcStr, QStringLiteral("Z11"), QStringLiteral("nProc"), 1, 60, 1, p->nProc,
                 QStringLiteral("Identificador do processo ou ato concessório"));
        g.wCampo(tcStr, QStringLiteral("Z12"), QStringLiteral("indProc"), 1, 1, 1, IndicadorProcessoParaTexto(p->indProc),
                 QStringLiteral("Indicador da origem do processo"));
        g.wGrupo(QStringLiteral("/procRef"));
    }
}

void TNFeW::GerarGrupoExporta()
{
    TGerador& g = *FGerador;
    const TExporta& e = FNFe->exporta;
    const QString descUF = QStringLiteral("Sigla da UF onde ocorrerá o embarque dos produtos");
    const QString descLocal = QStringLiteral("Local onde ocorrerá o embarque dos produtos");
    // Before 3.10 the group uses UFEmbarq and xLocEmbarq, and from 3.10 UFSaidaPais, xLocExporta
    // and xLocDespacho. Each version tests only its own fields, so data left in the other
    // version's fields neither opens the group nor gets written.
    if (!DesdeVersao(3.10)) {
        if (Trim(e.UFembarq).isEmpty() && Trim(e.xLocEmbarq).isEmpty())
            return;
        g.wGrupo(QStringLiteral("exporta"), QStringLiteral("ZA01"));
        g.wCampo(tcStr, QStringLiteral("ZA02"), QStringLiteral("UFEmbarq"), 2, 2, 1, e.UFembarq, descUF);
        if (!SiglaUFEhValida(e.UFembarq))
            g.wAlerta(QStringLiteral("ZA02"), QStringLiteral("UFEmbarq"), descUF, MsgConteudoInvalido);
        g.wCampo(tcStr, QStringLiteral("ZA03"), QStringLiteral("xLocEmbarq"), 1, 60, 1, e.xLocEmbarq, descLocal);
    } else {
        if (Trim(e.UFSaidaPais).isEmpty() && Trim(e.xLocExporta).isEmpty())
            return;
        g.wGrupo(QStringLiteral("exporta"), QStringLiteral("ZA01"));
        g.wCampo(tcStr, QStringLiteral("ZA02"), QStringLiteral("UFSaidaPais"), 2, 2, 1, e.UFSaidaPais, descUF);
        if (!SiglaUFEhValida(e.UFSaidaPais))
            g.wAlerta(QStringLiteral("ZA02"), QStringLiteral("UFSaidaPais"), descUF, MsgConteudoInvalido);
        g.wCampo(tcStr, QStringLiteral("ZA03"), QStringLiteral("xLocExporta"), 1, 60, 1, e.xLocExporta, descLocal);
        g.wCampo(tcStr, QStringLiteral("ZA04"), QStringLiteral("xLocDespacho"), 1, 60, 0, e.xLocDespacho,
                 QStringLiteral("Local de Despacho"));
    }
    g.wGrupo(QStringLiteral("/exporta"));
}

void TNFeW::GerarGrupoCompra()
{
    TGerador& g = *FGerador;
    const TCompra& c = FNFe->compra;
    // The purchase group appears when any of its three texts is non-blank; all three fields are
    // then optional.
    if (Trim(c.xNEmp).isEmpty() && Trim(c.xPed).isEmpty() && Trim(c.xCont).isEmpty())
        return;
    g.wGrupo(QStringLiteral("compra"), QStringLiteral("ZB01"));
    g.wCampo(tcStr, QStringLiteral("ZB02"), QStringLiteral("xNEmp"), 1, 22, 0, c.xNEmp, QStringLiteral("Nota de Empenho"));
    g.wCampo(tcStr, QStringLiteral("ZB03"), QStringLiteral("xPed"), 1, 60, 0, c.xPed, QStringLiteral("Pedido"));
    g.wCampo(tcStr, QStringLiteral("ZB04"), QStringLiteral("xCont"), 1, 60, 0, c.xCont, QStringLiteral("Contrato"));
    g.wGrupo(QStringLiteral("/compra"));
}

void TNFeW::GerarGrupoCana()
{
    TGerador& g = *FGerador;
    const TCana& c = FNFe->cana;
    // The sugar-cane group appears when safra or ref is non-blank or either list has entries. Its
    // totals and values are then required even when zero.
    if (Trim(c.safra).isEmpty() && Trim(c.ref).isEmpty() && c.fordia.Count() == 0 && c.deduc.Count() == 0)
        return;
    g.wGrupo(QStringLiteral("cana"), QStringLiteral("ZC01"));
    g.wCampo(tcStr, QStringLiteral("ZC02"), QStringLiteral("safra"), 4, 9, 0, c.safra, QStringLiteral("Identificação da safra"));
    g.wCampo(tcStr, QStringLiteral("ZC03"), QStringLiteral("ref"), 4, 9, 0, c.ref, QStringLiteral("Mês e ano de referência"));
    // Daily supplies sit between ref and qTotMes, and deductions between qTotGer and vFor, as the
    // layout orders them.
    GerarGrupoForDia();
    g.wCampo(tcDe10, QStringLiteral("ZC07"), QStringLiteral("qTotMes"), 1, 21, 1, c.qTotMes, QStringLiteral("Quantidade Total do Mês"));
    g.wCampo(tcDe10, QStringLiteral("ZC08"), QStringLiteral("qTotAnt"), 1, 21, 1, c.qTotAnt, QStringLiteral("Quantidade Total Anterior"));
    g.wCampo(tcDe10, QStringLiteral("ZC09"), QStringLiteral("qTotGer"), 1, 21, 1, c.qTotGer, QStringLiteral("Quantidade Total Geral"));
    GerarGrupoDeduc();
    g.wCampo(tcDe2, QStringLiteral("ZC13"), QStringLiteral("vFor"), 1, 15, 1, c.vFor, QStringLiteral("Valor dos Fornecimentos"));
    g.wCampo(tcDe2, QStringLiteral("ZC14"), QStringLiteral("vTotDed"), 1, 15, 1, c.vTotDed, QStringLiteral("Valor Total da Dedução"));
    g.wCampo(tcDe2, QStringLiteral("ZC15"), QStringLiteral("vLiqFor"), 1, 15, 1, c.vLiqFor,
             QStringLiteral("Valor Líquido dos Fornecimentos"));
    g.wGrupo(QStringLiteral("/cana"));
}

void TNFeW::GerarGrupoForDia()
{
    TGerador& g = *FGerador;
    const TForDiaCollection& lista = FNFe->cana.fordia;
    // At 32 or more days the alert states a maximum of 31; all entries are still written.
    if (lista.Count() >= 32)
        g.wAlerta(QStringLiteral("ZC04"), QStringLiteral("forDia"), QStringLiteral("Grupo de Fornecimento diário de cana"),
                  MsgMaximo + QStringLiteral("31"));
    for (const TForDiaCollectionItem* f : lista) {
        // The day goes into the group's attribute as a plain number, which needs no escaping.
        g.wGrupo(QStringLiteral("forDia dia=") + Aspas(QString::number(f->dia)), QStringLiteral("ZC04"));
        g.wCampo(tcDe10, QStringLiteral("ZC06"), QStringLiteral("qtde"), 11, 21, 1, f->qtde, QStringLiteral("Quantidade"));
        g.wGrupo(QStringLiteral("/forDia"));
    }
}

void TNFeW::GerarGrupoDeduc()
{
    TGerador& g = *FGerador;
    const TDeducCollection& lista = FNFe->cana.deduc;
    // More than ten deductions are all written, with one alert.
    if (lista.Count() > 10)
        g.wAlerta(QStringLiteral("ZC10"), QStringLiteral("deduc"), QStringLiteral("Grupo de Deduções – Taxas e Contribuições"),
                  MsgMaximo + QStringLiteral("10"));
    for (const TDeducCollectionItem* d : lista) {
        g.wGrupo(QStringLiteral("deduc"), QStringLiteral("ZC10"));
        g.wCampo(tcStr, QStringLiteral("ZC11"), QStringLiteral("xDed"), 1, 60, 1, d->xDed, QStringLiteral("Descrição da Dedução"));
        g.wCampo(tcDe2, QStringLiteral("ZC12"), QStringLiteral("vDed"), 1, 15, 1, d->vDed, QStringLiteral("Valor da Dedução"));
        g.wGrupo(QStringLiteral("/deduc"));
    }
}

void TNFeW::GerarGrupoInfRespTec()
{
    TGerador& g = *FGerador;
    const TinfRespTec& r = FNFe->infRespTec;
    // The group appears only with a CNPJ; contact, email and phone are then required.
    if (r.CNPJ.isEmpty())
        return;
    g.wGrupo(QStringLiteral("infRespTec"), QStringLiteral("#081"));
    // The CNPJ is written under country code 1058.
    g.wCampoCNPJ(QStringLiteral("#82"), r.CNPJ, 1058, true);
    g.wCampo(tcStr, QStringLiteral("#083"), QStringLiteral("xContato"), 2, 60, 1, r.xContato, QStringLiteral("Nome do Contato"));
    g.wCampo(tcStr, QStringLiteral("#084"), QStringLiteral("email"), 6, 60, 1, r.email, QStringLiteral("Endereço de Email"));
    g.wCampo(tcStr, QStringLiteral("#085"), QStringLiteral("fone"), 7, 12, 1, r.fone, QStringLiteral("Telefone"));
    // The CSRT pair is written only when both an id and a code are held by the writer. The hash is
    // taken over the code and FChaveNFe, which GerarXml set at the start of this run. A SHA-1
    // digest is 20 bytes, and in Base64 that is exactly 28 characters, the size required here.
    if (FIdCSRT != 0 && !FCSRT.isEmpty()) {
        g.wCampo(tcInt, QStringLiteral("#086"), QStringLiteral("idCSRT"), 2, 2, 1, FIdCSRT,
                 QStringLiteral("Identificador CSRT - Código de Segurança do Responsável Técnico"));
        g.wCampo(tcStr, QStringLiteral("#087"), QStringLiteral("hashCSRT"), 28, 28, 1, DigestoSHA1EmBase64(FCSRT, FChaveNFe),
                 QStringLiteral("Hash do CSRT - Código de Segurança do Responsável Técnico"));
    }
    g.wGrupo(QStringLiteral("/infRespTec"));
}
