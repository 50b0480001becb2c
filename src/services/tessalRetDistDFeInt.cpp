#include "tessalRetDistDFeInt.h"

#include "Exception.h"
#include "KerboBase64.h"
#include "KerboCompress.h"
#include "KerboDFeXsShared.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilXml.h"
#include "tessalConversaoNFe.h"

#include <libxml/tree.h>

#include <QRegularExpression>

using namespace tessalMensagens;

namespace {

// Strict base64: blanks and line breaks between the characters are allowed, anything else
// outside the alphabet is a fault.
bool DecodificarBase64Estrito(const QString& texto, QByteArray& bytes)
{
    // Characters above Latin-1 become '?', which the decoder refuses like any other stray byte.
    bool ok = false;
    QByteArray r = DecodificarBase64(texto.toLatin1(), &ok);
    if (!ok || r.isEmpty())
        return false;
    bytes = std::move(r);
    return true;
}

// The key a text that could not be read plainly shows, for its line: its ASCII, the NULs of a
// two- or four-byte encoding left out, holding the key's element or the document's Id. Empty
// when none shows.
QString ChaveVisivel(const QByteArray& bytes, const QString& tipo)
{
    QByteArray ascii;
    ascii.reserve(bytes.size());
    for (const char c : bytes)
        if (c != '\0')
            ascii += c;
    const QRegularExpression chave(
        QStringLiteral("<(?:[\\w.-]+:)?ch%1>\\s*([0-9]{44})\\s*</|\\bId\\s*=\\s*[\"']%1([0-9]{44})[\"']")
            .arg(QRegularExpression::escape(tipo)));
    const QRegularExpressionMatch m = chave.match(QString::fromLatin1(ascii));
    return m.hasMatch() ? (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)) : QString();
}

QString NomeLocal(const QString& qualificado)
{
    const qsizetype p = qualificado.indexOf(u':');
    return p >= 0 ? qualificado.mid(p + 1) : qualificado;
}

TtessalTpEvento TpEventoDFe(const QString& codigo, const QString& tpDFe)
{
    bool ok = false;
    return TextoParaTpEventoDFe(ok, codigo, tpDFe);
}

// The fields of one element: its own child elements of its namespace, the first of each
// name. One nested deeper, or of another namespace, never answers for them. Each value is
// converted as the field reader converts it.
class TCampos {
public:
    explicit TCampos(xmlNodePtr ANo) : FNo(ANo), FNs(KerboDFeXs::NamespaceDe(ANo)) {}

    bool Existe() const { return FNo != nullptr; }
    QList<xmlNodePtr> Filhos(const QString& ANome) const
    {
        QList<xmlNodePtr> r;
        for (xmlNodePtr n = FNo ? FNo->children : nullptr; n; n = n->next)
            if (n->type == XML_ELEMENT_NODE && KerboDFeXs::NomeLocal(n) == ANome && KerboDFeXs::NamespaceDe(n) == FNs)
                r << n;
        return r;
    }
    xmlNodePtr Filho(const QString& ANome) const
    {
        const QList<xmlNodePtr> f = Filhos(ANome);
        return f.isEmpty() ? nullptr : f.first();
    }
    QVariant Campo(TtessalTipoCampo ATipo, const QString& ANome) const
    {
        TLeitor L;
        if (const xmlNodePtr f = Filho(ANome))
            L.Grupo = u'<' + ANome + u'>' + KerboDFeXs::Conteudo(f).toHtmlEscaped() + QStringLiteral("</") + ANome + u'>';
        return L.rCampo(ATipo, ANome);
    }
    QString Texto(const QString& ANome) const { return Campo(tcStr, ANome).toString(); }
    int Inteiro(const QString& ANome) const { return Campo(tcInt, ANome).toInt(); }
    TDateTime DataHora(const QString& ANome) const { return TDateTime(Campo(tcDatHor, ANome).toDouble()); }
    double Numero(const QString& ANome) const { return Campo(tcDe2, ANome).toDouble(); }
    QString CNPJouCPF() const
    {
        const QString cnpj = Texto(QStringLiteral("CNPJ"));
        return cnpj.isEmpty() ? Texto(QStringLiteral("CPF")) : cnpj;
    }
    QString Atributo(const QString& ANome) const { return KerboDFeXs::Atributo(FNo, ANome); }

private:
    xmlNodePtr FNo;
    QString FNs;
};

// The first element inside the document that only a full document has (the invoice, its
// signed part, its envelope with the protocol); empty when there is none.
QString NotaDentro(xmlNodePtr raiz, const QString& tipo)
{
    const QString inf = tipo == QStringLiteral("CTe") ? QStringLiteral("infCte") : QStringLiteral("inf") + tipo;
    const QStringList nomes{tipo, tipo + QStringLiteral("OS"), inf, tipo.toLower() + QStringLiteral("Proc"),
                            tipo.toLower() + QStringLiteral("OSProc")};
    // Walked without recursion, in document order.
    xmlNodePtr n = raiz ? raiz->children : nullptr;
    while (n) {
        if (n->type == XML_ELEMENT_NODE) {
            if (const QString nome = KerboDFeXs::NomeLocal(n); nomes.contains(nome))
                return nome;
            if (n->children) {
                n = n->children;
                continue;
            }
        }
        while (n != raiz && !n->next)
            n = n->parent;
        n = n == raiz ? nullptr : n->next;
    }
    return QString();
}

void LerResumoDFe(const TCampos& c, const QString& tipo, TresDFe& r)
{
    bool ok = false;
    r.chDFe = c.Texto(QStringLiteral("ch") + tipo);
    r.CNPJCPF = c.CNPJouCPF();
    r.xNome = c.Texto(QStringLiteral("xNome"));
    r.IE = c.Texto(QStringLiteral("IE"));
    r.dhEmi = c.DataHora(QStringLiteral("dhEmi"));
    r.tpNF = TextoParaTipoNFe(ok, c.Texto(QStringLiteral("tpNF")));
    r.vNF = c.Numero(QStringLiteral("vNF"));
    r.digVal = c.Texto(QStringLiteral("digVal"));
    r.dhRecbto = c.DataHora(QStringLiteral("dhRecbto"));
    r.nProt = c.Texto(QStringLiteral("nProt"));
    r.cSitDFe = TextoParaSituacaoDFe(ok, c.Texto(QStringLiteral("cSit") + tipo));
}

void LerResumoEvento(const TCampos& c, const QString& tipo, TresEvento& r)
{
    r.cOrgao = c.Inteiro(QStringLiteral("cOrgao"));
    r.CNPJCPF = c.CNPJouCPF();
    r.chDFe = c.Texto(QStringLiteral("ch") + tipo);
    r.dhEvento = c.DataHora(QStringLiteral("dhEvento"));
    r.tpEvento = TpEventoDFe(c.Texto(QStringLiteral("tpEvento")), tipo);
    r.nSeqEvento = qint8(c.Inteiro(QStringLiteral("nSeqEvento")));
    r.xEvento = c.Texto(QStringLiteral("xEvento"));
    r.dhRecbto = c.DataHora(QStringLiteral("dhRecbto"));
    r.nProt = c.Texto(QStringLiteral("nProt"));
}

// The event's fields are those of its infEvento, the authority's those of the infEvento of
// its retEvento.
void LerProcEvento(const TCampos& proc, const QString& tipo, TprocEvento& r)
{
    bool ok = false;
    const QString ch = QStringLiteral("ch") + tipo;
    const TCampos inf(TCampos(proc.Filho(QStringLiteral("evento"))).Filho(QStringLiteral("infEvento")));
    r.Id = inf.Atributo(QStringLiteral("Id"));
    r.cOrgao = inf.Inteiro(QStringLiteral("cOrgao"));
    r.tpAmb = TextoParaTipoAmbiente(ok, inf.Texto(QStringLiteral("tpAmb")));
    r.CNPJ = inf.Texto(QStringLiteral("CNPJ"));
    r.chDFe = inf.Texto(ch);
    r.dhEvento = inf.DataHora(QStringLiteral("dhEvento"));
    r.tpEvento = TpEventoDFe(inf.Texto(QStringLiteral("tpEvento")), tipo);
    r.nSeqEvento = inf.Inteiro(QStringLiteral("nSeqEvento"));
    r.verEvento = inf.Texto(QStringLiteral("verEvento"));

    if (const TCampos det(inf.Filho(QStringLiteral("detEvento"))); det.Existe()) {
        TprocEvento_DetEvento& d = r.detEvento;
        d.versao = det.Atributo(QStringLiteral("versao"));
        d.nProt = det.Texto(QStringLiteral("nProt"));
        d.xJust = det.Texto(QStringLiteral("xJust"));
        d.xCorrecao = det.Texto(QStringLiteral("xCorrecao"));
        d.descEvento = det.Texto(QStringLiteral("descEvento"));
        d.tpAutor = det.Inteiro(QStringLiteral("tpAutor"));
        d.verAplic = det.Texto(QStringLiteral("verAplic"));
        if (const TCampos cte(det.Filho(QStringLiteral("CTe"))); cte.Existe()) {
            d.CTe.chCTe = cte.Texto(QStringLiteral("chCTe"));
            d.CTe.modal = TextoParaModalCTe(ok, cte.Texto(QStringLiteral("modal")));
            d.CTe.dhEmi = cte.DataHora(QStringLiteral("dhEmi"));
            d.CTe.nProt = cte.Texto(QStringLiteral("nProt"));
            d.CTe.dhRecbto = cte.DataHora(QStringLiteral("dhRecbto"));
        }
        if (const TCampos emitente(det.Filho(QStringLiteral("emit"))); emitente.Existe()) {
            d.Emit.CNPJ = emitente.Texto(QStringLiteral("CNPJ"));
            d.Emit.IE = emitente.Texto(QStringLiteral("IE"));
            d.Emit.xNome = emitente.Texto(QStringLiteral("xNome"));
        }
        for (xmlNodePtr no : det.Filhos(QStringLiteral("itensAverbados"))) {
            const TCampos item(no);
            TitensAverbadosCollectionItem* it = d.itensAverbados.New();
            it->dhEmbarque = item.DataHora(QStringLiteral("dhEmbarque"));
            it->dhAverbacao = item.DataHora(QStringLiteral("dhAverbacao"));
            it->nDue = item.Texto(QStringLiteral("nDue"));
            it->nItem = item.Inteiro(QStringLiteral("nItem"));
            it->nItemDue = item.Inteiro(QStringLiteral("nItemDue"));
            it->qItem = item.Inteiro(QStringLiteral("qItem"));
            it->motAlteracao = item.Inteiro(QStringLiteral("motAlteracao"));
        }
    }

    xmlNodePtr retEvento = proc.Filho(QStringLiteral("retEvento"));
    if (!retEvento)
        retEvento = proc.Filho(QStringLiteral("retEvento") + tipo);
    if (!retEvento)
        return;
    const TCampos ret(TCampos(retEvento).Filho(QStringLiteral("infEvento")));
    TprocEvento_RetInfEvento& a = r.RetinfEvento;
    a.Id = ret.Atributo(QStringLiteral("Id"));
    a.tpAmb = TextoParaTipoAmbiente(ok, ret.Texto(QStringLiteral("tpAmb")));
    a.verAplic = ret.Texto(QStringLiteral("verAplic"));
    a.cOrgao = ret.Inteiro(QStringLiteral("cOrgao"));
    a.cStat = ret.Inteiro(QStringLiteral("cStat"));
    a.xMotivo = ret.Texto(QStringLiteral("xMotivo"));
    a.chDFe = ret.Texto(ch);
    a.tpEvento = TpEventoDFe(ret.Texto(QStringLiteral("tpEvento")), tipo);
    a.xEvento = ret.Texto(QStringLiteral("xEvento"));
    a.nSeqEvento = ret.Inteiro(QStringLiteral("nSeqEvento"));
    a.CNPJDest = ret.Texto(QStringLiteral("CNPJDest"));
    a.dhRegEvento = ret.DataHora(QStringLiteral("dhRegEvento"));
    a.nProt = ret.Texto(QStringLiteral("nProt"));
}

}  // namespace

TRetDistDFeInt::TRetDistDFeInt(const QString& AtpDFe) : FtpDFe(AtpDFe)
{
    // The NF-e event codes must be known to the registry before any document is read.
    RegistrarConversaoNFe();
}

bool TRetDistDFeInt::LerXMLFromFile(const QString& CaminhoArquivo)
{
    Leitor.CarregarArquivo(CaminhoArquivo);
    return LerXml();
}

bool TRetDistDFeInt::LerXml()
{
    XML = Leitor.Arquivo.toUtf8();
    ErroLeitura.clear();

    const TXmlNormalizado resposta = NormalizarXml(Leitor.Arquivo);
    if (!resposta.Valido) {
        ErroLeitura = QStringLiteral("Resposta da distribuição de DF-e não é um XML válido: ") + resposta.Erro;
        return false;
    }
    Leitor.Arquivo = resposta.Texto;

    TLeitor& L = Leitor;
    const QString ret = L.rExtrai(1, QStringLiteral("retDistDFeInt"));
    if (ret.isEmpty())
        return false;

    try {
        bool ok = false;
        versao = L.rAtributo(QStringLiteral("versao"), QStringLiteral("retDistDFeInt"));
        tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
        verAplic = LerTexto(L, QStringLiteral("verAplic"));
        cStat = LerInteiro(L, QStringLiteral("cStat"));
        xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
        dhResp = LerDataHora(L, QStringLiteral("dhResp"));
        ultNSU = LerTexto(L, QStringLiteral("ultNSU"));
        maxNSU = LerTexto(L, QStringLiteral("maxNSU"));
    } catch (const std::exception& e) {
        throw Exception(QString::fromUtf8(e.what()));
    }

    // The safe form has no "<" that is not a tag, so the documents are found by a plain walk.
    static const QString kAbre = QStringLiteral("<docZip");
    static const QString kFecha = QStringLiteral("</docZip>");
    qsizetype p = ret.indexOf(kAbre);
    while (p >= 0) {
        const QChar depois = p + kAbre.size() < ret.size() ? ret.at(p + kAbre.size()) : QChar();
        if (depois != u' ' && depois != u'>') {
            p = ret.indexOf(kAbre, p + 1);
            continue;
        }
        const qsizetype fim = ret.indexOf(kFecha, p);
        if (fim < 0)
            break;
        TdocZipCollectionItem& item = *docZip.New();
        LerDocumento(item, ret.mid(p, fim + kFecha.size() - p));
        p = ret.indexOf(kAbre, fim);
    }
    return true;
}

void TRetDistDFeInt::LerDocumento(TdocZipCollectionItem& item, const QString& elemento)
{
    TLeitor atributos;
    atributos.Grupo = elemento;
    item.NSU = atributos.rAtributo(QStringLiteral("NSU"), QStringLiteral("docZip"));
    const QString nomeSchema = atributos.rAtributo(QStringLiteral("schema"), QStringLiteral("docZip"));
    item.SchemaRecebido = nomeSchema;
    const qsizetype inicio = elemento.indexOf(u'>') + 1;
    item.InfZip = elemento.mid(inicio, elemento.lastIndexOf(QStringLiteral("</docZip")) - inicio);

    // The service never sends more; whatever comes beyond is kept, not unpacked.
    if (FLidos >= MaximoDocumentos) {
        TentarTextoParaSchemaDFe(nomeSchema, item.schema);
        item.Erro = QStringLiteral("Documento NSU %1 não lido: a resposta traz mais de %2 documentos")
                        .arg(item.NSU)
                        .arg(MaximoDocumentos);
        return;
    }

    try {
        const bool schemaConhecido = TentarTextoParaSchemaDFe(nomeSchema, item.schema);
        if (!schemaConhecido) {
            // The text of the exception the conversion raises, kept instead of raised.
            try {
                TextoParaSchemaDFe(nomeSchema);
            } catch (const Exception& e) {
                item.Erro = e.Message();
            }
        }

        QByteArray compactado;
        if (!DecodificarBase64Estrito(item.InfZip, compactado)) {
            item.Erro = QStringLiteral("Documento NSU %1: conteúdo base64 inválido").arg(item.NSU);
            return;
        }
        // The smaller of the document's cap and what is left of the answer's: inflating stops
        // there, so a bomb costs no more than the cap.
        const qint64 restante = LimiteResposta - FDescompactados;
        if (restante <= 0) {
            item.Erro = QStringLiteral("Documento NSU %1 não lido: a resposta já passou do limite de %2 bytes "
                                       "descompactados")
                            .arg(item.NSU)
                            .arg(LimiteResposta);
            return;
        }
        const bool peloRestante = restante < LimiteDocumento;
        try {
            item.XMLOriginal = DescompactarDados(compactado, peloRestante ? restante : LimiteDocumento);
        } catch (const EZLimiteDescompactado& e) {
            item.Erro = peloRestante ? QStringLiteral("Documento NSU %1 não lido: a resposta passaria do limite de %2 "
                                                      "bytes descompactados")
                                           .arg(item.NSU)
                                           .arg(LimiteResposta)
                                     : QStringLiteral("Documento NSU %1: não foi possível descompactar (%2)")
                                           .arg(item.NSU, e.Message());
            return;
        } catch (const std::exception& e) {
            item.Erro = QStringLiteral("Documento NSU %1: não foi possível descompactar (%2)")
                            .arg(item.NSU, QString::fromUtf8(e.what()));
            return;
        }
        compactado.clear();
        FDescompactados += item.XMLOriginal.size();
        if (!schemaConhecido)
            return;

        // Read as every other path reads a text, by its mark or declaration as libxml2 reads it:
        // one that is not what it says it is is set aside as it came, with the reason.
        TXmlDecodificado decodificado = DecodificarXml(item.XMLOriginal);
        if (!decodificado.Lido()) {
            item.ConteudoDivergente = decodificado.Motivo;
            item.ChaveAVista = ChaveVisivel(item.XMLOriginal, FtpDFe);
            item.XML = item.XMLOriginal;
            ++FLidos;
            return;
        }
        const QString documento = std::move(decodificado.Texto);
        const TXmlNormalizado doc = NormalizarXml(documento);
        if (!doc.Valido) {
            item.Erro = QStringLiteral("Documento NSU %1: %2").arg(item.NSU, doc.Erro);
            return;
        }

        const QString raiz = NomeLocal(doc.Raiz);
        const QString tipo = FtpDFe;
        enum TClasse { nenhum, resumo, resumoEvento, proc, procEvento, nota } classe = nenhum;
        if (raiz == QStringLiteral("res") + tipo)
            classe = resumo;
        else if (raiz == QStringLiteral("resEvento"))
            classe = resumoEvento;
        else if (raiz == tipo.toLower() + QStringLiteral("Proc") || raiz == tipo.toLower() + QStringLiteral("OSProc"))
            classe = proc;
        else if (raiz == QStringLiteral("procEvento") + tipo)
            classe = procEvento;
        else if (raiz == tipo || raiz == tipo + QStringLiteral("OS"))
            classe = nota;  // a full document without its protocol
        if (classe == nenhum)
            return;
        // What a document is comes from its content: one that is not what its schema
        // attribute says is read for its line, and set aside by whoever files it.
        const TClasse doSchema = [&] {
            switch (item.schema) {
            case schresNFe:
            case schresCTe:
            case schresMDFe:
            case schresBPe: return resumo;
            case schresEvento: return resumoEvento;
            case schprocEventoNFe:
            case schprocEventoCTe:
            case schprocEventoMDFe:
            case schprocEventoBPe: return procEvento;
            default: return proc;
            }
        }();
        if (classe != doSchema)
            item.ConteudoDivergente = QStringLiteral("o documento é um <%1>, não o que o atributo schema diz (%2)")
                                          .arg(raiz.left(64), nomeSchema.left(64));

        // A summary's or an event's fields are its own elements, read from a strict parse of
        // its safe form (the first top-level element of the wrapper), never by a search that
        // would meet an element nested in another.
        KerboDFeXs::TDocXml arvore;
        xmlNodePtr raizDoc = nullptr;
        if (classe == resumo || classe == resumoEvento || classe == procEvento) {
            KerboDFeXs::TErroXml erro;
            arvore = KerboDFeXs::LerXml((QStringLiteral("<r>") + doc.Texto + QStringLiteral("</r>")).toUtf8(), &erro);
            if (!arvore) {
                item.Erro = QStringLiteral("Documento NSU %1: XML inválido (%2)").arg(item.NSU, erro.Mensagem);
                return;
            }
            for (raizDoc = KerboDFeXs::Raiz(arvore.get())->children; raizDoc && raizDoc->type != XML_ELEMENT_NODE;)
                raizDoc = raizDoc->next;
            // Only a full document holds an invoice: one inside a summary or an event is not
            // what its root says.
            if (const QString nota = NotaDentro(raizDoc, tipo); !nota.isEmpty() && item.ConteudoDivergente.isEmpty())
                item.ConteudoDivergente =
                    QStringLiteral("o documento é um <%1> com uma nota (<%2>) dentro").arg(raiz.left(64), nota);
        }

        // The element's own bytes, behind the declaration the filed documents carry.
        const QString elementoDoc = doc.InicioRaiz >= 0 ? documento.mid(doc.InicioRaiz, doc.FimRaiz - doc.InicioRaiz)
                                                        : RemoverCabecalhoXml(documento).trimmed();
        item.XML = DeclaracaoXmlUTF8().toUtf8() + elementoDoc.toUtf8();
        ++FLidos;

        switch (classe) {
        case resumo: LerResumoDFe(TCampos(raizDoc), tipo, item.resDFe); break;
        case resumoEvento: LerResumoEvento(TCampos(raizDoc), tipo, item.resEvento); break;
        case procEvento: LerProcEvento(TCampos(raizDoc), tipo, item.procEvento); break;
        case proc:
        case nota: {
            TLeitor leitorDoc;
            leitorDoc.Arquivo = doc.Texto;
            LerProcDFe(leitorDoc, item);
            break;
        }
        default: break;
        }
    } catch (const std::exception& e) {
        // A field that cannot be read: the document stays as it came, the summary partly filled.
        item.Erro = QStringLiteral("Documento NSU %1: %2").arg(item.NSU, QString::fromUtf8(e.what()));
    }
}

void TRetDistDFeInt::LerProcDFe(TLeitor& L, TdocZipCollectionItem& item)
{
    bool ok = false;
    TresDFe& r = item.resDFe;
    const QString grupoInf = FtpDFe == QStringLiteral("CTe") ? QStringLiteral("infCte") : QStringLiteral("inf") + FtpDFe;
    const QString inf = L.rExtrai(1, grupoInf);
    const QString marca = QStringLiteral("Id=\"") + FtpDFe;
    const qsizetype p = inf.indexOf(marca);
    if (p >= 0)
        r.chDFe = inf.mid(p + marca.size(), 44);

    if (!L.rExtrai(1, QStringLiteral("emit")).isEmpty()) {
        r.CNPJCPF = LerCNPJouCPF(L);
        r.xNome = LerTexto(L, QStringLiteral("xNome"));
        r.IE = LerTexto(L, QStringLiteral("IE"));
    }
    if (!L.rExtrai(1, QStringLiteral("ide")).isEmpty()) {
        r.dhEmi = LerDataHora(L, QStringLiteral("dhEmi"));
        if (r.dhEmi.IsEmpty())
            r.dhEmi = LerData(L, QStringLiteral("dEmi"));
        r.tpNF = TextoParaTipoNFe(ok, LerTexto(L, QStringLiteral("tpNF")));
    }
    if (!L.rExtrai(1, QStringLiteral("total")).isEmpty())
        r.vNF = LerNumero(L, QStringLiteral("vNF"));
    if (r.vNF == Currency() && !L.rExtrai(1, QStringLiteral("vPrest")).isEmpty())
        r.vNF = LerNumero(L, QStringLiteral("vTPrest"));
    if (!L.rExtrai(1, QStringLiteral("infProt")).isEmpty()) {
        r.digVal = LerTexto(L, QStringLiteral("digVal"));
        r.dhRecbto = LerDataHora(L, QStringLiteral("dhRecbto"));
        r.nProt = LerTexto(L, QStringLiteral("nProt"));
        switch (LerInteiro(L, QStringLiteral("cStat"))) {
        case 100: r.cSitDFe = snAutorizado; break;
        case 101: r.cSitDFe = snCancelado; break;
        case 110: r.cSitDFe = snDenegado; break;
        case 132: r.cSitDFe = snEncerrado; break;
        default: break;
        }
    }
}
