/*
 * Builds the distribution documents that a simulated download hands out and scripts the simulator
 * to serve them. Documents come from the decoded fixture folder (Distribuido) or from the
 * published authorised invoice. NotaCompleta can renumber that invoice and readdress it to the
 * test company. AssinarNota then signs it again and copies the new digest into the protocol's
 * digVal. RoteirizarDownload relies on the batches being in rising NSU order: it serves everything
 * past the NSU asked and takes the last entry's NSU as the end.
 */
#include "LoteDistribuido.h"

#include "IcpPki.h"
#include "KerboDFeSSL.h"
#include "KerboUtilXml.h"
#include "TestSupport.h"
#include "tessalAuxiliar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace testsupport::sefaz {

namespace {

QByteArray Ler(const QString& caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + caminho.toStdString());
    return f.readAll();
}

}  // namespace

QString PastaDistribuidos()
{
    return Fixture(QStringLiteral("sped-nfe/distdfe_decoded/"));
}

bool DistribuidosPresentes()
{
    return QFileInfo(PastaDistribuidos()).isDir();
}

QString AvisoDistribuidosAusentes()
{
    return QStringLiteral("Documentos de teste ausentes: a pasta %1 não existe. O simulador usa os documentos de teste "
                          "compartilhados (a pasta %2, esperada como ../shared/fixtures ao lado do clone); para usar "
                          "outra pasta, defina TRATAXML_FIXTURES=/caminho/da/pasta antes de iniciá-lo.")
        .arg(QDir::toNativeSeparators(PastaDistribuidos()), QDir::toNativeSeparators(FixturesDir()));
}

DocDistribuido Distribuido(const QString& arquivo, const QString& nsu)
{
    const QString caminho = PastaDistribuidos() + arquivo;
    // A missing file throws here, with the full path in the message.
    if (!QFileInfo::exists(caminho))
        throw std::runtime_error("fixture absent: " + caminho.toStdString());
    DocDistribuido d = DocDistribuido::DeArquivo(caminho);
    // An empty nsu leaves d.nsu as DeArquivo set it; any other value replaces it.
    if (!nsu.isEmpty())
        d.nsu = nsu;
    return d;
}

QString ChaveNotaNumero(int nNF)
{
    // Dropping the 44th character removes the check digit. The nine characters from index 25 hold
    // the invoice number (000000026 in the published key). For nNF 27 they become 000000027,
    // CalcularDigitoChave fills digito from those 43 characters, and appending it gives 44 again.
    QString chave = kChaveNotaPublicada.left(43);
    chave.replace(25, 9, QString::number(nNF).rightJustified(9, QLatin1Char('0')));
    int digito = 0;
    CalcularDigitoChave(digito, chave);
    return chave + QString::number(digito);
}

DocDistribuido NotaCompleta(const QString& nsu, int nNFDaEmpresa)
{
    DocDistribuido d;
    d.nsu = nsu;
    d.schema = QStringLiteral("procNFe_v4.00.xsd");
    d.xml = Ler(Fixture(QStringLiteral("sped-nfe/nfe_layout4_com_prot.xml")));
    // QByteArray::replace changes every match, so the key, the nNF element and the CNPJ
    // 58716523000119 are replaced throughout and agree with each other.
    if (nNFDaEmpresa > 0) {
        d.xml.replace(kChaveNotaPublicada.toLatin1(), ChaveNotaNumero(nNFDaEmpresa).toLatin1());
        d.xml.replace("<nNF>26</nNF>", "<nNF>" + QByteArray::number(nNFDaEmpresa) + "</nNF>");
        d.xml.replace("<CNPJ>58716523000119</CNPJ>", "<CNPJ>" + icp::kCNPJ.toLatin1() + "</CNPJ>");
    }
    // The published sample was reformatted after signing: its signature no longer holds.
    d.xml = AssinarNota(d.xml);
    return d;
}

DocDistribuido ResumoNota(int nNF, qint64 nsu)
{
    DocDistribuido d;
    d.nsu = QString::number(nsu);
    d.schema = QStringLiteral("resNFe_v1.01.xsd");
    // vNF and nProt follow nNF so each summary differs: for nNF 27, vNF is 27.00 and nProt is
    // 143180000 followed by 000027.
    d.xml = QStringLiteral("<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>%1</chNFe>"
                           "<CNPJ>06929383000163</CNPJ><xNome>EMITENTE DE TESTE LTDA</xNome><IE>0963233556</IE>"
                           "<dhEmi>2018-09-20T10:00:00-03:00</dhEmi><tpNF>1</tpNF><vNF>%2.00</vNF>"
                           "<digVal>zHNc9jjSx2W4QjHLgVwGcgmHVLA=</digVal><dhRecbto>2018-09-20T10:05:00-03:00</dhRecbto>"
                           "<nProt>143180000%3</nProt><cSitNFe>1</cSitNFe></resNFe>")
                .arg(ChaveNotaNumero(nNF))
                .arg(nNF)
                .arg(nNF, 6, 10, QLatin1Char('0'))
                .toUtf8();
    return d;
}

QByteArray AssinarNota(const QByteArray& documento)
{
    return AssinarNota(documento, icp::Empresa());
}

QByteArray AssinarNota(const QByteArray& documento, const TestCert& certificado)
{
    // The span runs from the first <NFe to the first </NFe> after it, closing tag included (6
    // characters). In an nfeProc this leaves the protocol in the rest handled below.
    const qsizetype inicio = documento.indexOf("<NFe");
    const qsizetype fim = documento.indexOf("</NFe>", inicio);
    if (inicio < 0 || fim < 0)
        throw std::runtime_error("no NFe element to sign");
    QByteArray nfe = documento.mid(inicio, fim + 6 - inicio);
    // An existing Signature is cut off with everything after it inside NFe, and the element is
    // closed again, so the signer sees an unsigned NFe.
    const qsizetype assinatura = nfe.indexOf("<Signature");
    if (assinatura >= 0)
        nfe = nfe.left(assinatura) + "</NFe>";
    // Signed alone, the element must carry the namespace it inherits inside nfeProc.
    if (nfe.startsWith("<NFe>"))
        nfe.replace(0, 5, "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">");
    // One signer per certificate, kept for the process (the company's signs thousands).
    static std::mutex trava;
    static std::map<QByteArray, std::unique_ptr<TDFeSSL>> assinantes;
    // The guard stays held through the signing below, so concurrent callers sign one at a time.
    // Certificates with the same PEM share one signer.
    std::lock_guard<std::mutex> guarda(trava);
    std::unique_ptr<TDFeSSL>& ssl = assinantes[certificado.CertPem()];
    // The signer is configured only on the first use of a certificate: a PFX under the fixed
    // password assinatura, which SetSenha repeats.
    if (!ssl) {
        ssl = std::make_unique<TDFeSSL>();
        ssl->SetSSLCryptLib(cryOpenSSL);
        ssl->SetSSLXmlSignLib(xsLibXml2);
        ssl->SetDadosPFX(icp::Pfx(certificado, QStringLiteral("assinatura")));
        ssl->SetSenha(QStringLiteral("assinatura"));
    }
    // The signer takes and gives UTF-8 documents one byte per character.
    const QString assinado = ssl->Assinar(QString::fromLatin1(nfe), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    QByteArray r = documento.left(inicio) + RemoverCabecalhoXml(assinado).trimmed().toLatin1();
    // The protocol after it carries the new digest, as the authority's does.
    QByteArray resto = documento.mid(fim + 6);
    // 13 and 8 are the lengths of <DigestValue> and <digVal>. Only the first digVal after NFe is
    // rewritten, and only when both tags exist; otherwise the rest stays as it was.
    const qsizetype abreDigest = r.indexOf("<DigestValue>", inicio);
    const qsizetype abreDigVal = resto.indexOf("<digVal>");
    if (abreDigest >= 0 && abreDigVal >= 0) {
        const qsizetype inicioDigest = abreDigest + 13;
        const QByteArray digest = r.mid(inicioDigest, r.indexOf("</DigestValue>", inicioDigest) - inicioDigest);
        const qsizetype inicioDigVal = abreDigVal + 8;
        resto.replace(inicioDigVal, resto.indexOf("</digVal>", inicioDigVal) - inicioDigVal, digest);
    }
    return r + resto;
}

QString DigestDaNota(const QByteArray& nota)
{
    const qsizetype i = nota.indexOf("<DigestValue>") + 13;
    return QString::fromLatin1(nota.mid(i, nota.indexOf("</DigestValue>", i) - i));
}

QList<DocDistribuido> LoteDistribuido()
{
    // The 6810 event is served as 6902, so the NSUs rise up to the last entry, which
    // RoteirizarDownload takes as the final NSU.
    return {Distribuido("000000000006762_resNFe_v1.01.xml"),
            Distribuido("000000000006763_resNFe_v1.01.xml"),
            Distribuido("000000000006764_resNFe_v1.01.xml"),
            Distribuido("000000000006765_resEvento_v1.01.xml"),
            Distribuido("000000000006776_procEventoNFe_v1.00.xml"),
            NotaCompleta("000000000006900"),
            NotaCompleta("000000000006901", 27),
            Distribuido("000000000006810_resEvento_v1.01.xml", "000000000006902")};
}

QList<DocDistribuido> LoteDemonstracao()
{
    return LoteDistribuido() << NotaCompleta("000000000006903", 28);
}

void RoteirizarDownload(SefazSimulador& sim, const QList<DocDistribuido>& lote)
{
    const QString ultimo = lote.isEmpty() ? QStringLiteral("0") : lote.last().nsu;
    sim.Roteirizar(Servico::Distribuicao, Resposta::Gerada([lote, ultimo](const Pedido& p) {
                       // A request by key or by one NSU finds nothing here.
                       const QString pedido = p.Campo(QStringLiteral("ultNSU"));
                       // All documents above ultNSU come in one 138 response. With ultNSU 6900 the
                       // batch gives 6901 and 6902; with 6902 nothing is left and 137 reports
                       // 6902. A request without ultNSU always gets 137.
                       QList<DocDistribuido> novos;
                       if (!pedido.isEmpty())
                           for (const DocDistribuido& d : lote)
                               if (d.nsu.toLongLong() > pedido.toLongLong())
                                   novos << d;
                       return novos.isEmpty() ? RetDistDFeInt137(ultimo) : RetDistDFeInt138(novos);
                   }));
    sim.Roteirizar(Servico::StatusServico, Resposta::Gerada([](const Pedido& p) {
                       // A missing or zero cUF answers as 35, and any tpAmb but 1 answers as 2.
                       const int cUF = p.Campo(QStringLiteral("cUF")).toInt();
                       const int tpAmb = p.Campo(QStringLiteral("tpAmb")).toInt();
                       return RetConsStatServ(107, QStringLiteral("Serviço em Operação"), cUF > 0 ? cUF : 35,
                                              tpAmb == 1 ? 1 : 2);
                   }));
    sim.Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
}

PastaComSimulador PrepararPastaPrograma(const SefazSimulador& sim, const QString& pasta, const QString& senhaPfx)
{
    PastaComSimulador r;
    // An installation's own table names no SOAP actions: the program's defaults choose them.
    r.iniServicos =
        sim.EscreverIniServicos(pasta, QStringLiteral("UrlsTXT.txt"), SefazSimulador::Acoes::SemSoapAction);
    // The program trusts every CA file of this folder; a fixed name replaces the CA of an
    // earlier start of the simulator instead of piling them up.
    const QString pastaCA = QDir(pasta).filePath(QStringLiteral("CertificadosAC"));
    QDir().mkpath(pastaCA);
    r.arquivoCA = TestPki::WriteFile(pastaCA, QStringLiteral("simulador-sefaz-ca.pem"), TestPki::Shared().Ca().CertPem());
    r.pfx = TestPki::WriteFile(pasta, QStringLiteral("empresa-teste.pfx"), icp::Pfx(icp::Empresa(), senhaPfx));
    return r;
}

}  // namespace testsupport::sefaz
