#include "tessalRetDistDFeInt.h"

#include "Exception.h"
#include "KerboBase64.h"
#include "KerboCompress.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilXml.h"
#include "tessalConversaoNFe.h"

#include <QStringDecoder>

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

        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString documento = utf8(item.XMLOriginal);
        if (utf8.hasError()) {
            item.Erro = QStringLiteral("Documento NSU %1: texto não está em UTF-8").arg(item.NSU);
            return;
        }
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

        // The element's own bytes, behind the declaration the filed documents carry.
        const QString elementoDoc = doc.InicioRaiz >= 0 ? documento.mid(doc.InicioRaiz, doc.FimRaiz - doc.InicioRaiz)
                                                        : RemoverCabecalhoXml(documento).trimmed();
        item.XML = DeclaracaoXmlUTF8().toUtf8() + elementoDoc.toUtf8();
        ++FLidos;

        TLeitor leitorDoc;
        leitorDoc.Arquivo = doc.Texto;
        switch (classe) {
        case resumo: LerResumoDFe(leitorDoc, item); break;
        case resumoEvento: LerResumoEvento(leitorDoc, item); break;
        case proc:
        case nota: LerProcDFe(leitorDoc, item); break;
        case procEvento: LerProcEvento(leitorDoc, item); break;
        default: break;
        }
    } catch (const std::exception& e) {
        // A field that cannot be read: the document stays as it came, the summary partly filled.
        item.Erro = QStringLiteral("Documento NSU %1: %2").arg(item.NSU, QString::fromUtf8(e.what()));
    }
}

void TRetDistDFeInt::LerResumoDFe(TLeitor& L, TdocZipCollectionItem& item)
{
    bool ok = false;
    L.rExtrai(1, QStringLiteral("res") + FtpDFe);
    TresDFe& r = item.resDFe;
    r.chDFe = LerTexto(L, QStringLiteral("ch") + FtpDFe);
    r.CNPJCPF = LerCNPJouCPF(L);
    r.xNome = LerTexto(L, QStringLiteral("xNome"));
    r.IE = LerTexto(L, QStringLiteral("IE"));
    r.dhEmi = LerDataHora(L, QStringLiteral("dhEmi"));
    r.tpNF = TextoParaTipoNFe(ok, LerTexto(L, QStringLiteral("tpNF")));
    r.vNF = LerNumero(L, QStringLiteral("vNF"));
    r.digVal = LerTexto(L, QStringLiteral("digVal"));
    r.dhRecbto = LerDataHora(L, QStringLiteral("dhRecbto"));
    r.nProt = LerTexto(L, QStringLiteral("nProt"));
    r.cSitDFe = TextoParaSituacaoDFe(ok, LerTexto(L, QStringLiteral("cSit") + FtpDFe));
}

void TRetDistDFeInt::LerResumoEvento(TLeitor& L, TdocZipCollectionItem& item)
{
    L.rExtrai(1, QStringLiteral("resEvento"));
    TresEvento& r = item.resEvento;
    r.cOrgao = LerInteiro(L, QStringLiteral("cOrgao"));
    r.CNPJCPF = LerCNPJouCPF(L);
    r.chDFe = LerTexto(L, QStringLiteral("ch") + FtpDFe);
    r.dhEvento = LerDataHora(L, QStringLiteral("dhEvento"));
    r.tpEvento = TpEventoDFe(LerTexto(L, QStringLiteral("tpEvento")), FtpDFe);
    r.nSeqEvento = qint8(LerInteiro(L, QStringLiteral("nSeqEvento")));
    r.xEvento = LerTexto(L, QStringLiteral("xEvento"));
    r.dhRecbto = LerDataHora(L, QStringLiteral("dhRecbto"));
    r.nProt = LerTexto(L, QStringLiteral("nProt"));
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

void TRetDistDFeInt::LerProcEvento(TLeitor& L, TdocZipCollectionItem& item)
{
    bool ok = false;
    const QString ch = QStringLiteral("ch") + FtpDFe;
    TprocEvento& r = item.procEvento;
    L.rExtrai(1, QStringLiteral("procEvento") + FtpDFe);
    r.Id = L.rAtributo(QStringLiteral("Id"), QString());
    r.cOrgao = LerInteiro(L, QStringLiteral("cOrgao"));
    r.tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
    r.CNPJ = LerTexto(L, QStringLiteral("CNPJ"));
    r.chDFe = LerTexto(L, ch);
    r.dhEvento = LerDataHora(L, QStringLiteral("dhEvento"));
    r.tpEvento = TpEventoDFe(LerTexto(L, QStringLiteral("tpEvento")), FtpDFe);
    r.nSeqEvento = LerInteiro(L, QStringLiteral("nSeqEvento"));
    r.verEvento = LerTexto(L, QStringLiteral("verEvento"));

    if (!L.rExtrai(2, QStringLiteral("detEvento")).isEmpty()) {
        TprocEvento_DetEvento& d = r.detEvento;
        d.versao = L.rAtributo(QStringLiteral("versao"), QStringLiteral("detEvento"));
        d.nProt = LerTexto(L, QStringLiteral("nProt"));
        d.xJust = LerTexto(L, QStringLiteral("xJust"));
        d.xCorrecao = LerTexto(L, QStringLiteral("xCorrecao"));
        d.descEvento = LerTexto(L, QStringLiteral("descEvento"));
        d.tpAutor = LerInteiro(L, QStringLiteral("tpAutor"));
        d.verAplic = LerTexto(L, QStringLiteral("verAplic"));
        if (!L.rExtrai(3, QStringLiteral("CTe")).isEmpty()) {
            d.CTe.chCTe = LerTexto(L, QStringLiteral("chCTe"));
            d.CTe.modal = TextoParaModalCTe(ok, LerTexto(L, QStringLiteral("modal")));
            d.CTe.dhEmi = LerDataHora(L, QStringLiteral("dhEmi"));
            d.CTe.nProt = LerTexto(L, QStringLiteral("nProt"));
            d.CTe.dhRecbto = LerDataHora(L, QStringLiteral("dhRecbto"));
        }
        if (!L.rExtrai(3, QStringLiteral("emit")).isEmpty()) {
            d.Emit.CNPJ = LerTexto(L, QStringLiteral("CNPJ"));
            d.Emit.IE = LerTexto(L, QStringLiteral("IE"));
            d.Emit.xNome = LerTexto(L, QStringLiteral("xNome"));
        }
        for (int m = 1; !L.rExtrai(3, QStringLiteral("itensAverbados"), QString(), m).isEmpty(); ++m) {
            TitensAverbadosCollectionItem* it = d.itensAverbados.New();
            it->dhEmbarque = LerDataHora(L, QStringLiteral("dhEmbarque"));
            it->dhAverbacao = LerDataHora(L, QStringLiteral("dhAverbacao"));
            it->nDue = LerTexto(L, QStringLiteral("nDue"));
            it->nItem = LerInteiro(L, QStringLiteral("nItem"));
            it->nItemDue = LerInteiro(L, QStringLiteral("nItemDue"));
            it->qItem = LerInteiro(L, QStringLiteral("qItem"));
            it->motAlteracao = LerInteiro(L, QStringLiteral("motAlteracao"));
        }
    }

    if (L.rExtrai(2, QStringLiteral("retEvento")).isEmpty() && L.rExtrai(2, QStringLiteral("retEvento") + FtpDFe).isEmpty())
        return;
    TprocEvento_RetInfEvento& a = r.RetinfEvento;
    a.Id = L.rAtributo(QStringLiteral("Id"), QString());
    a.tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
    a.verAplic = LerTexto(L, QStringLiteral("verAplic"));
    a.cOrgao = LerInteiro(L, QStringLiteral("cOrgao"));
    a.cStat = LerInteiro(L, QStringLiteral("cStat"));
    a.xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
    a.chDFe = LerTexto(L, ch);
    a.tpEvento = TpEventoDFe(LerTexto(L, QStringLiteral("tpEvento")), FtpDFe);
    a.xEvento = LerTexto(L, QStringLiteral("xEvento"));
    a.nSeqEvento = LerInteiro(L, QStringLiteral("nSeqEvento"));
    a.CNPJDest = LerTexto(L, QStringLiteral("CNPJDest"));
    a.dhRegEvento = LerDataHora(L, QStringLiteral("dhRegEvento"));
    a.nProt = LerTexto(L, QStringLiteral("nProt"));
}
