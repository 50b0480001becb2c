/*
 * Builds the nfeProc document that joins one NF-e with its authorisation protocol. GerarXML uses
 * XML_NFe and XML_prot as they stand when either is already set. When both are empty, it loads the
 * NF-e file and takes the protocol from one of three sources: this object's fields, a
 * receipt-query answer or a situation-query answer. Every problem becomes an alert in Gerador. The
 * nfeProc text is written only when no alert is left and both texts are non-empty.
 */
#include "tessalProcNFe.h"

#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"
#include "tessalAuxiliar.h"
#include "tessalLeitor.h"

#include <QFile>

namespace {

const QString NamespaceNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString ArquivoNaoEncontrado = QStringLiteral("Arquivo não encontrado");
const QString NenhumValor = QStringLiteral("Nenhum valor informado");

QString Entre(const QString& texto, const QString& inicio, const QString& fim)
{
    return TextoEntreMarcadores(texto, inicio, fim);
}

// "<tag>" + what stands between the first "<tag>" and the next "</tag>" of the source
// + "</tag>"; an element missing from its source is written empty.
QString CopiarElemento(const QString& origem, const QString& tag)
{
    const QString abre = u'<' + tag + u'>';
    const QString fecha = QStringLiteral("</") + tag + u'>';
    return abre + Entre(origem, abre, fecha) + fecha;
}

// A value of this object put inside an element of the protocol it writes itself.
QString Elemento(const QString& tag, const QString& valor)
{
    return u'<' + tag + u'>' + valor.toHtmlEscaped() + QStringLiteral("</") + tag + u'>';
}

// The file's lines, each followed by CR LF, as the field reader loads them.
QString CarregarTexto(const QString& caminho)
{
    TLeitor leitor;
    leitor.CarregarArquivo(caminho);
    return leitor.Arquivo;
}

}  // namespace

void TProcNFe::Assign(const TProcNFe& Source)
{
    if (&Source == this)
        return;
    // Gerador is left out, so the target keeps its own alert list and output text.
    PathNFe = Source.PathNFe;
    PathRetConsReciNFe = Source.PathRetConsReciNFe;
    PathRetConsSitNFe = Source.PathRetConsSitNFe;
    tpAmb = Source.tpAmb;
    verAplic = Source.verAplic;
    chNFe = Source.chNFe;
    dhRecbto = Source.dhRecbto;
    nProt = Source.nProt;
    digVal = Source.digVal;
    cStat = Source.cStat;
    xMotivo = Source.xMotivo;
    Versao = Source.Versao;
    cMsg = Source.cMsg;
    xMsg = Source.xMsg;
    XML_NFe = Source.XML_NFe;
    XML_prot = Source.XML_prot;
}

QString TProcNFe::ProtocoloDaSituacao(const QString& S) const
{
    // A cancelled document answers with infCanc in place of infProt.
    const QString c = Trim(Entre(S, QStringLiteral("<cStat>"), QStringLiteral("</cStat>")));
    // These three codes select the infCanc block. Any other status, including a missing cStat,
    // reads infProt.
    const bool cancelada = c == u"101" || c == u"151" || c == u"155";
    // The start marker has no closing '>', so P begins with the block's attributes and still holds
    // nProt and dhRecbto.
    const QString P = cancelada ? Entre(S, QStringLiteral("<infCanc"), QStringLiteral("</infCanc>"))
                                : Entre(S, QStringLiteral("<infProt"), QStringLiteral("</infProt>"));

    QString prot = QStringLiteral("<protNFe versao=\"") + Versao + QStringLiteral("\">");
    // If P has no nProt, the Id comes out as just "ID".
    prot += QStringLiteral("<infProt Id=\"ID") + Entre(P, QStringLiteral("<nProt>"), QStringLiteral("</nProt>")) +
            QStringLiteral("\">");
    // The tags are appended in this fixed order. tpAmb, verAplic and chNFe are copied from the
    // whole answer, and dhRecbto and nProt from the selected block.
    for (const char16_t* tag : {u"tpAmb", u"verAplic", u"chNFe"})
        prot += CopiarElemento(S, QString::fromUtf16(tag));
    for (const char16_t* tag : {u"dhRecbto", u"nProt"})
        prot += CopiarElemento(P, QString::fromUtf16(tag));
    // These take the first match in S, so cStat here is the same one tested above, not one inside
    // the block.
    for (const char16_t* tag : {u"digVal", u"cStat", u"xMotivo", u"cMsg", u"xMsg"})
        prot += CopiarElemento(S, QString::fromUtf16(tag));
    prot += QStringLiteral("</infProt></protNFe>");
    return prot;
}

QString TProcNFe::ProtocoloDosCampos() const
{
    // The state whose UTC offset goes behind dhRecbto: the authority's application names
    // it, except the contingency servers ("SV..."), for which the key does.
    QString uf = verAplic.left(2);
    // For an "SV" application, the first two digits of the key give the state code. For example, a
    // key starting "35" calls SiglaDoCodigoUF(35).
    if (uf == u"SV")
        uf = SiglaDoCodigoUF(chNFe.left(2).toInt());
    // An nProt of "123" becomes "ID123". One that already contains "ID" is kept as it is.
    const QString id = nProt.contains(QStringLiteral("ID")) ? nProt : QStringLiteral("ID") + nProt;

    QString dataHora = FormatDateTime(QStringLiteral("yyyy-mm-dd\"T\"hh:nn:ss"), dhRecbto);
    // The comparison is of strings, so "4.00" and "3.10" add the state's offset while "2.00" gets
    // none.
    if (QString::compare(Versao, QStringLiteral("3.10")) >= 0)
        dataHora += FusoHorarioPorUF(uf, dhRecbto);

    QString prot = QStringLiteral("<protNFe versao=\"") + Versao + QStringLiteral("\">");
    prot += QStringLiteral("<infProt Id=\"") + id.toHtmlEscaped() + QStringLiteral("\">");
    // Elemento escapes every value. cStat and cMsg are written in decimal, so their defaults
    // appear as "0".
    prot += Elemento(QStringLiteral("tpAmb"), TipoAmbienteParaTexto(tpAmb));
    prot += Elemento(QStringLiteral("verAplic"), verAplic);
    prot += Elemento(QStringLiteral("chNFe"), chNFe);
    prot += Elemento(QStringLiteral("dhRecbto"), dataHora);
    prot += Elemento(QStringLiteral("nProt"), nProt);
    prot += Elemento(QStringLiteral("digVal"), digVal);
    prot += Elemento(QStringLiteral("cStat"), QString::number(cStat));
    prot += Elemento(QStringLiteral("xMotivo"), xMotivo);
    prot += Elemento(QStringLiteral("cMsg"), QString::number(cMsg));
    prot += Elemento(QStringLiteral("xMsg"), xMsg);
    prot += QStringLiteral("</infProt></protNFe>");
    return prot;
}

bool TProcNFe::GerarXML()
{
    // Clearing first makes the return value reflect only this call.
    Gerador.ListaDeAlertas.clear();

    // Loading happens only when both texts are empty. A text set by the caller is never checked
    // against the files.
    if (XML_NFe.isEmpty() && XML_prot.isEmpty()) {
        QString textoNFe;
        if (QFile::exists(PathNFe))
            textoNFe = CarregarTexto(PathNFe);
        else
            Gerador.wAlerta(QStringLiteral("XR04"), QStringLiteral("NFE"), QStringLiteral("NFE"), ArquivoNaoEncontrado);

        // chNFe is overwritten with the Id found in the file. It becomes empty when the file is
        // missing or has no Id="NFe.
        chNFe = Entre(textoNFe, QStringLiteral("Id=\"NFe"), QStringLiteral("\""));
        if (Trim(chNFe).isEmpty())
            Gerador.wAlerta(QStringLiteral("XR01"), QStringLiteral("ID/NFE"), QStringLiteral("Numero da chave da NFe"),
                            NenhumValor);

        QString protocolo;
        // The branch depends on which answer paths are set: none means the protocol is written
        // from the fields, and exactly one means that file is read.
        const bool semRespostas = PathRetConsReciNFe.isEmpty() && PathRetConsSitNFe.isEmpty();
        if (semRespostas) {
            if (!chNFe.isEmpty() || !nProt.isEmpty())
                protocolo = ProtocoloDosCampos();
            else
                Gerador.wAlerta(QStringLiteral("XR06"), QStringLiteral("RECIBO/SITUAÇÃO"),
                                QStringLiteral("RECIBO/SITUAÇÃO"), ArquivoNaoEncontrado);
        } else if (!PathRetConsReciNFe.isEmpty() && PathRetConsSitNFe.isEmpty()) {
            if (!QFile::exists(PathRetConsReciNFe)) {
                Gerador.wAlerta(QStringLiteral("XR06"), QStringLiteral("PROTOCOLO"), QStringLiteral("PROTOCOLO"),
                                ArquivoNaoEncontrado);
            } else {
                TLeitor leitor;
                leitor.CarregarArquivo(PathRetConsReciNFe);
                // rExtrai returns the i-th protNFe, counting from 1, and the loop stops at the
                // first empty result.
                for (int i = 1;; ++i) {
                    const QString prot = leitor.rExtrai(1, QStringLiteral("protNFe"), QString(), i);
                    if (prot.isEmpty())
                        break;
                    if (leitor.rCampo(tcStr, QStringLiteral("chNFe")).toString() == chNFe)
                        nProt = leitor.rCampo(tcStr, QStringLiteral("nProt")).toString();
                    // A non-empty nProt, whether matched just now or set before the call, accepts
                    // the current protNFe. It also clears the alerts raised by earlier entries.
                    if (!Trim(nProt).isEmpty()) {
                        protocolo = prot;
                        Gerador.ListaDeAlertas.clear();
                        break;
                    }
                    // Each entry that yields no protocol adds an alert. A later match wipes these
                    // alerts.
                    Gerador.wAlerta(QStringLiteral("XR01"), QStringLiteral("PROTOCOLO/NFe"),
                                    QStringLiteral("Numero do protocolo"), NenhumValor);
                }
            }
        } else if (!PathRetConsSitNFe.isEmpty() && PathRetConsReciNFe.isEmpty()) {
            if (!QFile::exists(PathRetConsSitNFe))
                Gerador.wAlerta(QStringLiteral("XR06"), QStringLiteral("SITUAÇÃO"), QStringLiteral("SITUAÇÃO"),
                                ArquivoNaoEncontrado);
            else
                protocolo = ProtocoloDaSituacao(CarregarTexto(PathRetConsSitNFe));
        }

        // Storing both texts lets a later call reuse them without reading the files again.
        XML_NFe = textoNFe;
        XML_prot = protocolo;
    }

    if (Gerador.ListaDeAlertas.isEmpty() && !XML_NFe.isEmpty() && !XML_prot.isEmpty()) {
        Gerador.ArquivoFormatoXML.clear();
        const QString declaracao = DeclaracaoXmlUTF8();
        // mid drops the first and last characters of the declaration before it is handed to
        // wGrupo.
        Gerador.wGrupo(declaracao.mid(1, declaracao.size() - 2), QString(), false);
        Gerador.wGrupo(QStringLiteral("nfeProc versao=\"") + Versao + QStringLiteral("\" xmlns=\"") + NamespaceNFe +
                       u'"');
        // Only the span from "<NFe xmlns" to the first "</NFe>" is kept, so anything around the
        // NFe element in the file is dropped.
        Gerador.wTexto(QStringLiteral("<NFe xmlns") + Entre(XML_NFe, QStringLiteral("<NFe xmlns"), QStringLiteral("</NFe>")) +
                       QStringLiteral("</NFe>"));
        Gerador.wTexto(XML_prot);
        Gerador.wGrupo(QStringLiteral("/nfeProc"));
    }
    // True means no alert remains. The nfeProc text is in Gerador.ArquivoFormatoXML only if both
    // texts were also non-empty.
    return Gerador.ListaDeAlertas.isEmpty();
}
