// The retDistDFeInt answer: a real 50-document answer, corrupt documents spliced into it,
// and the classification rules on documents made here.

#include "GZIPUtils.h"
#include "KerboCompress.h"
#include "KerboNFeWebServices.h"
#include "KerboUtilXml.h"
#include "TestSupport.h"
#include "tessalRetDistDFeInt.h"

#include <QDir>
#include <QMap>

#include <gtest/gtest.h>

using testsupport::Fixture;
using testsupport::ReadFixture;

namespace {

// Recorded answer holding 50 docZip entries. The first test requires exactly that count, and the
// corrupt-document test splices its bad entries into this same text.
const QString kResposta = QStringLiteral("sped-nfe/retDistDFeInt_soap_138_docs_DistDFe_md.xml");
// One file per document of that answer, already unpacked. The name runs NSU, then schema stem,
// separated by underscores, which is how DocumentosDecodificados below splits it.
const QString kDecodificados = QStringLiteral("sped-nfe/distdfe_decoded");
// The declaration the reader is expected to put in front of each document element in XML.
// XMLOriginal, by contrast, keeps the unpacked bytes unchanged.
const QByteArray kDeclaracao = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// The decoded documents beside the answer, by NSU: (schema stem, bytes).
QMap<QString, QPair<QString, QByteArray>> DocumentosDecodificados()
{
    // Keyed by NSU. QMap::insert replaces on a repeated key, so if two files share an NSU, the
    // last by name wins.
    QMap<QString, QPair<QString, QByteArray>> r;
    const QDir pasta(Fixture(kDecodificados));
    // Listing by name keeps the order fixed. For a file named 000000000006762_resNFe_x.xml,
    // section 0 gives the key 000000000006762 and section 1 gives the stem resNFe.
    for (const QString& nome : pasta.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
        r.insert(nome.section(u'_', 0, 0),
                 {nome.section(u'_', 1, 1), ReadFixture(kDecodificados + u'/' + nome)});
    return r;
}

// Expected values come from the decoded file through ConteudoEntreTags, not from the reader under
// test, so both sides are not taken from the same parse.
QString Conteudo(const QByteArray& xml, const QString& tag)
{
    return ConteudoEntreTags(QString::fromUtf8(xml), tag);
}

// Builds a docZip the way the answer carries one: the document gzip-compressed, then base64, with
// NSU and schema as attributes. Neither attribute is escaped, so callers pass plain text.
QString DocZip(const QString& nsu, const QString& schema, const QByteArray& documento)
{
    return QStringLiteral("<docZip NSU=\"%1\" schema=\"%2\">%3</docZip>")
        .arg(nsu, schema, QString::fromLatin1(CompactarTextoGZip(documento).toBase64()));
}

// Minimal answer around the given docZips. When docZips is empty, loteDistDFeInt is left out
// entirely, as in the 137 case of CasosDeBorda. ultNSU and maxNSU are fixed texts that
// CasosDeBorda checks as sent.
QString Resposta(const QString& docZips, int cStat = 138)
{
    return QStringLiteral("<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>2</tpAmb>"
                          "<verAplic>1.5.0</verAplic><cStat>%1</cStat><xMotivo>Documento(s) localizado(s)</xMotivo>"
                          "<dhResp>2024-03-11T10:00:00-03:00</dhResp><ultNSU>000000000000012</ultNSU>"
                          "<maxNSU>000000000000099</maxNSU>%2</retDistDFeInt>")
        .arg(cStat)
        .arg(docZips.isEmpty() ? QString() : QStringLiteral("<loteDistDFeInt>") + docZips + QStringLiteral("</loteDistDFeInt>"));
}

// Complete invoice with its protocol. The emission-date element is passed whole, so one helper
// serves dhEmi (4.00) and dEmi (2.00). The key the tests expect is the infNFe Id without its
// leading NFe, and the &amp; in the emitter name checks entity decoding.
QByteArray NfeProc(int cStatProt, const QString& data, const QString& infCpl = QString())
{
    // The two-argument arg fills %1 and %2 (date, infCpl). The following arg(cStatProt) then takes
    // the lowest placeholder left, %3, inside infProt.
    return QStringLiteral(
               "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe versao=\"4.00\" "
               "Id=\"NFe35240311222333000181550010000001421107140047\"><ide><cUF>35</cUF>%1<tpNF>1</tpNF></ide>"
               "<emit><CNPJ>11222333000181</CNPJ><xNome>ACME &amp; FILHOS</xNome><IE>111111111111</IE></emit>"
               "<total><ICMSTot><vNF>150.25</vNF></ICMSTot></total><infAdic><infCpl>%2</infCpl></infAdic></infNFe>"
               "</NFe><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><digVal>abc=</digVal>"
               "<dhRecbto>2024-03-10T11:00:00-03:00</dhRecbto><nProt>135240000000001</nProt><cStat>%3</cStat>"
               "</infProt></protNFe></nfeProc>")
        .arg(data, infCpl)
        .arg(cStatProt)
        .toUtf8();
}

}  // namespace

// Reads the recorded answer and checks every document against its decoded copy, then the first
// summary and the event at index 14 field by field.
TEST(RetDistDFeInt, RespostaRealCom50Documentos)
{
    REQUIRE_FIXTURES();
    const auto decodificados = DocumentosDecodificados();
    // A wrong fixture folder stops here, before the per-document lookups, which need one decoded
    // file per docZip.
    ASSERT_EQ(decodificados.size(), 50);

    TRetDistDFeInt ret;
    ret.Leitor.Arquivo = QString::fromUtf8(ReadFixture(kResposta));
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 138);
    EXPECT_EQ(ret.tpAmb, taProducao);
    EXPECT_EQ(ret.versao, QStringLiteral("1.01"));
    EXPECT_EQ(ret.verAplic, QStringLiteral("1.1.9"));
    EXPECT_EQ(ret.xMotivo, QStringLiteral("Documento(s) localizado(s)"));
    // Compared as a plain date plus time of day built from EncodeDate and EncodeTime.
    EXPECT_EQ(ret.dhResp, EncodeDate(2017, 4, 9) + EncodeTime(18, 39, 56, 0));
    EXPECT_EQ(ret.ultNSU, QStringLiteral("000000000006811"));
    EXPECT_EQ(ret.maxNSU, QStringLiteral("000000000006991"));
    ASSERT_EQ(ret.docZip.Count(), 50);

    QMap<TSchemaDFe, int> porClasse;
    for (const TdocZipCollectionItem* d : ret.docZip) {
        SCOPED_TRACE(d->NSU.toStdString());
        // ASSERT rather than EXPECT: on a const QMap, operator[] on a missing NSU returns an empty
        // default, and every check below would compare against nothing.
        ASSERT_TRUE(decodificados.contains(d->NSU));
        const auto& [stem, bytes] = decodificados[d->NSU];
        EXPECT_TRUE(d->Erro.isEmpty()) << d->Erro.toStdString();
        // XMLOriginal must be the unpacked bytes exactly. The next line shows XML is the
        // declaration followed by those same bytes, so these fixture files carry no declaration of
        // their own.
        EXPECT_EQ(d->XMLOriginal, bytes);
        EXPECT_EQ(d->XML, kDeclaracao + bytes);
        ++porClasse[d->schema];
        // Every kind of document here carries a chNFe. The 44-character length is required whether
        // it is a summary, a summary event or a full event.
        const QString chave = Conteudo(bytes, QStringLiteral("chNFe"));
        ASSERT_EQ(chave.size(), 44);
        // The branch is chosen from the file-name stem, which is independent of the schema
        // attribute the reader classified by.
        if (stem == QStringLiteral("resNFe")) {
            EXPECT_EQ(d->schema, schresNFe);
            EXPECT_EQ(d->resDFe.chDFe, chave);
            EXPECT_EQ(d->resDFe.nProt, Conteudo(bytes, QStringLiteral("nProt")));
            EXPECT_EQ(d->resDFe.vNF, Currency(Conteudo(bytes, QStringLiteral("vNF")).toDouble()));
        } else if (stem == QStringLiteral("resEvento")) {
            EXPECT_EQ(d->schema, schresEvento);
            EXPECT_EQ(d->resEvento.chDFe, chave);
            EXPECT_EQ(d->resEvento.nProt, Conteudo(bytes, QStringLiteral("nProt")));
            EXPECT_NE(d->resEvento.tpEvento, teNaoMapeado);
            EXPECT_EQ(d->resEvento.xEvento, Conteudo(bytes, QStringLiteral("xEvento")));
        } else {
            EXPECT_EQ(d->schema, schprocEventoNFe);
            EXPECT_EQ(d->procEvento.chDFe, chave);
            EXPECT_EQ(d->procEvento.Id.size(), 54);
            EXPECT_EQ(d->procEvento.RetinfEvento.cStat, Conteudo(bytes, QStringLiteral("cStat")).toInt());
            EXPECT_FALSE(d->procEvento.RetinfEvento.nProt.isEmpty());
            EXPECT_EQ(d->procEvento.detEvento.descEvento, Conteudo(bytes, QStringLiteral("descEvento")));
        }
    }
    // 6 + 33 + 11 = 50, so every document falls into one of these three classes and none is left
    // unclassified.
    EXPECT_EQ(porClasse[schresNFe], 6);
    EXPECT_EQ(porClasse[schresEvento], 33);
    EXPECT_EQ(porClasse[schprocEventoNFe], 11);

    // The first summary, field by field.
    const TresDFe& r = ret.docZip[0]->resDFe;
    // docZip keeps the order of the answer. This is its first entry; index 14 below has NSU 6776.
    EXPECT_EQ(ret.docZip[0]->NSU, QStringLiteral("000000000006762"));
    EXPECT_EQ(r.chDFe, QStringLiteral("35170307705364000116550010000158771254375877"));
    EXPECT_EQ(r.CNPJCPF, QStringLiteral("07705364000116"));
    EXPECT_EQ(r.xNome, QStringLiteral("COGERAL COMERCIO E LAMINACAO DE ACOS EM GERAL LTDA"));
    EXPECT_EQ(r.IE, QStringLiteral("401179620113"));
    EXPECT_EQ(r.dhEmi, EncodeDate(2017, 3, 17) + EncodeTime(14, 52, 25, 0));
    EXPECT_EQ(r.tpNF, tnSaida);
    EXPECT_EQ(r.vNF, Currency(3290.20));
    EXPECT_EQ(r.digVal, QStringLiteral("zHNc9jjSx2W4QjHLgVwGcgmHVLA="));
    EXPECT_EQ(r.nProt, QStringLiteral("135170169434440"));
    EXPECT_EQ(r.cSitDFe, snAutorizado);
    // A full event with its answer.
    const TprocEvento& p = ret.docZip[14]->procEvento;
    EXPECT_EQ(ret.docZip[14]->NSU, QStringLiteral("000000000006776"));
    EXPECT_EQ(p.Id, QStringLiteral("ID2102103517034960736900015655001000022948139869406001"));
    EXPECT_EQ(p.cOrgao, 91);
    EXPECT_EQ(p.CNPJ, QStringLiteral("69161982000108"));
    EXPECT_EQ(p.tpEvento, teManifDestCiencia);
    EXPECT_EQ(p.nSeqEvento, 1);
    EXPECT_EQ(p.verEvento, QStringLiteral("1.00"));
    EXPECT_EQ(p.detEvento.versao, QStringLiteral("1.00"));
    EXPECT_EQ(p.detEvento.descEvento, QStringLiteral("Ciencia da Operacao"));
}

// Whatever is wrong with one document, it stays in the list with its NSU and the reason,
// and the 50 real ones around it read exactly as without it.
TEST(RetDistDFeInt, DocumentoCorrompidoNaoImpedeORestante)
{
    REQUIRE_FIXTURES();
    const QString original = QString::fromUtf8(ReadFixture(kResposta));
    // Splice point is the start of the docZip with NSU 6772, which is the entry at index 10. A
    // case inserted here becomes index 10 and pushes 6772 to 11.
    const qsizetype ponto = original.indexOf(QStringLiteral("<docZip NSU=\"000000000006772\""));
    // indexOf gives -1 when absent. The envelope precedes every docZip, so a real match is always
    // past 0.
    ASSERT_GT(ponto, 0);

    QByteArray gzipCorrompido = CompactarTextoGZip(QByteArrayLiteral("<resNFe><chNFe>1</chNFe></resNFe>"));
    // XOR 0x55 on a byte in the middle of the stream. The gzip header stays recognisable, but
    // decompression of the altered data cannot succeed intact.
    gzipCorrompido[gzipCorrompido.size() / 2] = char(gzipCorrompido[gzipCorrompido.size() / 2] ^ 0x55);
    // 64 KiB of one letter compresses to very little, but unpacked it passes the 16 KiB limit set
    // at 190.
    const QByteArray enorme(64 * 1024, 'a');

    // unpacked says whether decoding got as far as unpacked bytes, which shows up as a non-empty
    // XMLOriginal. Base64, gzip, size and empty-content failures stop before that; an unknown
    // schema or a broken root does not.
    struct Caso {
        const char* nome;
        QString docZip;
        bool unpacked;
    } casos[] = {
        {"base64 inválido", QStringLiteral("<docZip NSU=\"000000000009001\" schema=\"resNFe_v1.01.xsd\">H4sI*@!</docZip>"),
         false},
        {"gzip corrompido",
         QStringLiteral("<docZip NSU=\"000000000009001\" schema=\"resNFe_v1.01.xsd\">%1</docZip>")
             .arg(QString::fromLatin1(gzipCorrompido.toBase64())),
         false},
        {"schema desconhecido", DocZip(QStringLiteral("000000000009001"), QStringLiteral("foo_v1.00.xsd"),
                                       QByteArrayLiteral("<resNFe><chNFe>1</chNFe></resNFe>")),
         true},
        {"não é XML", DocZip(QStringLiteral("000000000009001"), QStringLiteral("resNFe_v1.01.xsd"),
                             QByteArrayLiteral("<resNFe><chNFe>1</chNFe>")),
         true},
        {"grande demais", DocZip(QStringLiteral("000000000009001"), QStringLiteral("resNFe_v1.01.xsd"), enorme),
         false},
        {"vazio", QStringLiteral("<docZip NSU=\"000000000009001\" schema=\"resNFe_v1.01.xsd\"></docZip>"), false},
    };
    // The limit is process-wide. It is saved, lowered for the loop so the "grande demais" case
    // trips it, and restored at 210.
    const qint64 limite = TamanhoMaximoDescompactado();
    DefinirTamanhoMaximoDescompactado(16 * 1024);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TRetDistDFeInt ret;
        // A fresh copy of the recorded text each time, so only one bad entry is ever present.
        ret.Leitor.Arquivo = QString(original).insert(ponto, c.docZip);
        ASSERT_TRUE(ret.LerXml());
        // 51 = 50 real + 1 bad. The bad entry is kept, not dropped.
        ASSERT_EQ(ret.docZip.Count(), 51);
        // The bad entry keeps its NSU and a reason in Erro, and XML stays empty.
        const TdocZipCollectionItem* ruim = ret.docZip[10];
        EXPECT_EQ(ruim->NSU, QStringLiteral("000000000009001"));
        EXPECT_TRUE(ruim->XML.isEmpty());
        EXPECT_FALSE(ruim->Erro.isEmpty());
        EXPECT_EQ(!ruim->XMLOriginal.isEmpty(), c.unpacked);
        EXPECT_EQ(ret.docZip[11]->NSU, QStringLiteral("000000000006772"));
        int bons = 0;
        for (const TdocZipCollectionItem* d : ret.docZip)
            bons += d->Erro.isEmpty() && !d->XML.isEmpty();
        EXPECT_EQ(bons, 50);
        // Last entry, read after the bad one. Its XML is streamed on failure so the cause is
        // visible.
        EXPECT_EQ(ret.docZip[50]->resDFe.chDFe, QStringLiteral("35170356695943000130550010000165601000523461"))
            << ret.docZip[50]->XML.toStdString();
    }
    DefinirTamanhoMaximoDescompactado(limite);

    // Unknown schema again, now with the default limit, to pin the exact message. The stem foo
    // from foo_v1.00.xsd appears with the sch prefix, as the reader looks it up among the
    // TSchemaDFe names. LerXml's result is not asserted; only the entry matters here.
    TRetDistDFeInt schemaRuim;
    schemaRuim.Leitor.Arquivo = QString(original).insert(ponto, casos[2].docZip);
    schemaRuim.LerXml();
    EXPECT_EQ(schemaRuim.docZip[10]->Erro, QStringLiteral("\"schfoo\" não é um valor TSchemaDFe válido."));
}

TEST(RetDistDFeInt, NotaCompletaSituacaoEChave)
{
    // Protocol cStat to expected situation: 100 and 150 give snAutorizado, 101 cancelled, 110
    // denied, 132 closed.
    struct Caso {
        int cStat;
        TSituacaoDFe situacao;
    } casos[] = {{100, snAutorizado}, {101, snCancelado}, {110, snDenegado}, {132, snEncerrado}, {150, snAutorizado}};
    for (const Caso& c : casos) {
        TRetDistDFeInt ret;
        ret.Leitor.Arquivo = Resposta(DocZip(QStringLiteral("000000000000012"), QStringLiteral("procNFe_v4.00.xsd"),
                                             NfeProc(c.cStat, QStringLiteral("<dhEmi>2024-03-10T10:00:00-03:00</dhEmi>"))));
        ASSERT_TRUE(ret.LerXml());
        ASSERT_EQ(ret.docZip.Count(), 1);
        const TdocZipCollectionItem* d = ret.docZip[0];
        EXPECT_EQ(d->schema, schprocNFe);
        EXPECT_EQ(d->resDFe.cSitDFe, c.situacao) << c.cStat;
        EXPECT_EQ(d->resDFe.chDFe, QStringLiteral("35240311222333000181550010000001421107140047"));
        EXPECT_EQ(d->resDFe.xNome, QStringLiteral("ACME & FILHOS"));
        EXPECT_EQ(d->resDFe.vNF, Currency(150.25));
        // tpNF 1 in the invoice reads as tnSaida.
        EXPECT_EQ(d->resDFe.tpNF, tnSaida);
        EXPECT_EQ(d->resDFe.nProt, QStringLiteral("135240000000001"));
    }

    // Layout 2.00: only dEmi.
    TRetDistDFeInt antigo;
    // Layout 2.00 carries only a date, so dhEmi is that date with no time of day. NSU "1" also
    // shows the NSU needs no 15-digit padding.
    antigo.Leitor.Arquivo = Resposta(DocZip(QStringLiteral("1"), QStringLiteral("procNFe_v2.00.xsd"),
                                            NfeProc(100, QStringLiteral("<dEmi>2011-05-06</dEmi>"))));
    ASSERT_TRUE(antigo.LerXml());
    EXPECT_EQ(antigo.docZip[0]->resDFe.dhEmi, EncodeDate(2011, 5, 6));
}

// A protocol forged inside the free text of the invoice stays text.
TEST(RetDistDFeInt, MarcacaoDentroDeInfCplNaoViraEstrutura)
{
    // Three ways to put an infProt into infCpl without making elements: CDATA, escaped markup and
    // a comment. With each one, the situation and nProt must still come from the real protNFe
    // (cStat 100).
    const QString falsos[] = {
        QStringLiteral("<![CDATA[<infProt><cStat>101</cStat><nProt>999</nProt></infProt>]]>"),
        QStringLiteral("&lt;infProt&gt;&lt;cStat&gt;101&lt;/cStat&gt;&lt;/infProt&gt;"),
        QStringLiteral("<!-- <infProt><cStat>101</cStat></infProt> -->obs"),
    };
    for (const QString& falso : falsos) {
        TRetDistDFeInt ret;
        ret.Leitor.Arquivo = Resposta(DocZip(QStringLiteral("1"), QStringLiteral("procNFe_v4.00.xsd"),
                                             NfeProc(100, QStringLiteral("<dhEmi>2024-03-10T10:00:00-03:00</dhEmi>"), falso)));
        ASSERT_TRUE(ret.LerXml());
        EXPECT_EQ(ret.docZip[0]->resDFe.cSitDFe, snAutorizado) << falso.toStdString();
        EXPECT_EQ(ret.docZip[0]->resDFe.nProt, QStringLiteral("135240000000001"));
    }
    // Nor does it in the answer's own text fields.
    TRetDistDFeInt ret;
    // Same rule for the answer's own fields. A CDATA cStat 138 inside xMotivo, placed ahead of the
    // real cStat 656, must neither win nor be stripped from xMotivo.
    ret.Leitor.Arquivo = QStringLiteral(
        "<retDistDFeInt versao=\"1.01\"><tpAmb>1</tpAmb><xMotivo><![CDATA[<cStat>138</cStat>]]></xMotivo>"
        "<cStat>656</cStat><ultNSU>000000000000000</ultNSU><maxNSU>000000000000000</maxNSU></retDistDFeInt>");
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 656);
    EXPECT_EQ(ret.xMotivo, QStringLiteral("<cStat>138</cStat>"));
}

TEST(RetDistDFeInt, CasosDeBorda)
{
    {
        // 137: nothing new, NSU texts as sent.
        TRetDistDFeInt ret;
        // 137 with no documents, so loteDistDFeInt is absent altogether.
        ret.Leitor.Arquivo = Resposta(QString(), 137);
        ASSERT_TRUE(ret.LerXml());
        EXPECT_EQ(ret.cStat, 137);
        EXPECT_EQ(ret.docZip.Count(), 0);
        // NSU values stay text with their leading zeros, not numbers.
        EXPECT_EQ(ret.ultNSU, QStringLiteral("000000000000012"));
        EXPECT_EQ(ret.maxNSU, QStringLiteral("000000000000099"));
    }
    {
        // A summary of a CPF emitter; a document of none of the four kinds.
        const QByteArray res = QByteArrayLiteral(
            "<resNFe versao=\"1.01\"><chNFe>35240312345678909000550010000001421107140047</chNFe><CPF>12345678909</CPF>"
            "<xNome>JO&#195;O</xNome><cSitNFe>3</cSitNFe></resNFe>");
        // Schema of none of the four kinds the reader fills in. It is kept as schprocCTe with its
        // InfZip, but with no XML and no error: not being filled in is not a failure.
        const QByteArray outro = QByteArrayLiteral("<procCTe versao=\"3.00\"><x/></procCTe>");
        TRetDistDFeInt ret;
        ret.Leitor.Arquivo = Resposta(DocZip(QStringLiteral("5"), QStringLiteral("resNFe_v1.01.xsd"), res)
                                      + DocZip(QStringLiteral("6"), QStringLiteral("procCTe_v3.00.xsd"), outro));
        ASSERT_TRUE(ret.LerXml());
        ASSERT_EQ(ret.docZip.Count(), 2);
        EXPECT_EQ(ret.docZip[0]->resDFe.CNPJCPF, QStringLiteral("12345678909"));
        EXPECT_EQ(ret.docZip[0]->resDFe.xNome, QStringLiteral("JOÃO"));
        EXPECT_EQ(ret.docZip[0]->resDFe.cSitDFe, snCancelado);
        const TdocZipCollectionItem* d = ret.docZip[1];
        EXPECT_EQ(d->NSU, QStringLiteral("6"));
        EXPECT_EQ(d->schema, schprocCTe);
        EXPECT_FALSE(d->InfZip.isEmpty());
        EXPECT_TRUE(d->XML.isEmpty());
        EXPECT_TRUE(d->Erro.isEmpty());
    }
    {
        TRetDistDFeInt ret;
        // A root other than retDistDFeInt makes LerXml fail and leaves docZip empty.
        ret.Leitor.Arquivo = QStringLiteral("<retConsSitNFe><cStat>100</cStat></retConsSitNFe>");
        EXPECT_FALSE(ret.LerXml());
        EXPECT_EQ(ret.docZip.Count(), 0);
        TRetDistDFeInt truncada;
        // First 120 characters of a valid answer. Reading fails with a reason in ErroLeitura,
        // while XML is still filled.
        truncada.Leitor.Arquivo = Resposta(QString()).left(120);
        EXPECT_FALSE(truncada.LerXml());
        EXPECT_FALSE(truncada.ErroLeitura.isEmpty());
        EXPECT_FALSE(truncada.XML.isEmpty());
    }
}

// The filed text is the document element itself, cut from the bytes as they came: a
// declaration, a comment or blanks around it stay out, the bytes inside are untouched.
TEST(RetDistDFeInt, XmlDoDocumentoEOProprioElemento)
{
    // CRLF, single-quoted attribute, UTF-8 É, an entity, CDATA and an empty element. All of them
    // must reach XML as the same bytes.
    const QByteArray elemento = QByteArrayLiteral(
        "<resNFe versao='1.01'>\r\n  <chNFe>35240311222333000181550010000001421107140047</chNFe>"
        "<xNome>CAF\xC3\x89 &amp; CIA <![CDATA[<x>]]></xNome><empty/></resNFe>");
    // UTF-8 BOM, declaration and comment ahead; a comment and newlines after. XMLOriginal keeps
    // all of it; XML is the declaration plus the element alone.
    const QByteArray documento = QByteArrayLiteral("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->")
                                 + elemento + QByteArrayLiteral("\n<!-- fim -->\n");
    TRetDistDFeInt ret;
    ret.Leitor.Arquivo = Resposta(DocZip(QStringLiteral("7"), QStringLiteral("resNFe_v1.01.xsd"), documento));
    ASSERT_TRUE(ret.LerXml());
    const TdocZipCollectionItem* d = ret.docZip[0];
    EXPECT_TRUE(d->Erro.isEmpty()) << d->Erro.toStdString();
    EXPECT_EQ(d->XMLOriginal, documento);
    EXPECT_EQ(d->XML, kDeclaracao + elemento);
    // Parsed text resolves the &amp; entity and keeps the CDATA <x> as text.
    EXPECT_EQ(d->resDFe.xNome, QStringLiteral("CAFÉ & CIA <x>"));
    EXPECT_EQ(d->resDFe.chDFe, QStringLiteral("35240311222333000181550010000001421107140047"));

    // Accented letters written as HTML entities are letters, not a reason to drop the document.
    TRetDistDFeInt html;
    // &atilde; is not one of the XML predefined entities. The name must still read as São João,
    // and the document must keep its XML.
    html.Leitor.Arquivo = Resposta(DocZip(QStringLiteral("8"), QStringLiteral("resNFe_v1.01.xsd"),
                                          QByteArrayLiteral("<resNFe><xNome>S&atilde;o Jo&atilde;o</xNome></resNFe>")));
    ASSERT_TRUE(html.LerXml());
    EXPECT_EQ(html.docZip[0]->resDFe.xNome, QStringLiteral("São João"));
    EXPECT_FALSE(html.docZip[0]->XML.isEmpty());
}

// A summary's and an event's fields are its own elements: what is nested in another of its
// elements, or written in another namespace, answers for none of them; an invoice inside one
// makes it not what its root says.
TEST(RetDistDFeInt, CamposSaoOsDoProprioDocumento)
{
    const QString chave = QStringLiteral("35240311222333000181550010000001421107140047");
    // Elements of the same names, in a child of the document's own and in another namespace,
    // ahead of the document's own.
    const QString intrusos = QStringLiteral(
        "<infAdic Id=\"IDforjado\"><chNFe>35999999999999999999550010000009991000009999</chNFe><CNPJ>99999999000199</CNPJ>"
        "<xNome>INTRUSO</xNome><vNF>99999.99</vNF><digVal>Zm9yamFkbw==</digVal><dhEmi>2001-01-01T00:00:00-03:00</dhEmi>"
        "<dhEvento>2001-01-01T00:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>9</nSeqEvento>"
        "<cStat>573</cStat><nProt>999999999999999</nProt><descEvento>Cancelamento</descEvento></infAdic>"
        "<x:chNFe xmlns:x=\"urn:forja\">35999999999999999999550010000009991000009999</x:chNFe>"
        "<vNF xmlns=\"urn:forja\">88888.88</vNF>");
    const auto documento = [&](const QString& modelo, const QString& dentro) {
        return QString(modelo).replace(QStringLiteral("%I"), dentro).replace(QStringLiteral("CHAVE"), chave).toUtf8();
    };
    const QString resNFe = QStringLiteral(
        "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">%I<chNFe>CHAVE</chNFe>"
        "<CNPJ>11222333000181</CNPJ><xNome>ACME</xNome><IE>111</IE><dhEmi>2024-03-10T10:00:00-03:00</dhEmi>"
        "<tpNF>1</tpNF><vNF>500.00</vNF><digVal>YXV0b3JpZGFkZQ==</digVal><dhRecbto>2024-03-10T10:05:00-03:00</dhRecbto>"
        "<nProt>135240000000001</nProt><cSitNFe>1</cSitNFe></resNFe>");
    const QString resEvento = QStringLiteral(
        "<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">%I<cOrgao>91</cOrgao>"
        "<CNPJ>11222333000181</CNPJ><chNFe>CHAVE</chNFe><dhEvento>2024-03-11T09:00:00-03:00</dhEvento>"
        "<tpEvento>210200</tpEvento><nSeqEvento>1</nSeqEvento><xEvento>Confirmacao da Operacao</xEvento>"
        "<dhRecbto>2024-03-11T09:00:01-03:00</dhRecbto><nProt>891240000000001</nProt></resEvento>");
    // Five insertion points: inside evento, its infEvento, detEvento, retEvento and the answer's
    // infEvento. The Id becomes ID210200 + key + 01.
    const QString procEvento = QStringLiteral(
        "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento versao=\"1.00\">%I"
        "<infEvento Id=\"ID210200CHAVE01\">%I<cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ>"
        "<chNFe>CHAVE</chNFe><dhEvento>2024-03-11T09:00:00-03:00</dhEvento><tpEvento>210200</tpEvento>"
        "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">%I<descEvento>Confirmacao da "
        "Operacao</descEvento></detEvento></infEvento></evento><retEvento versao=\"1.00\">%I<infEvento "
        "Id=\"ID891240000000001\">%I<tpAmb>2</tpAmb><cOrgao>91</cOrgao><cStat>135</cStat><xMotivo>Evento "
        "registrado</xMotivo><chNFe>CHAVE</chNFe><tpEvento>210200</tpEvento><nSeqEvento>1</nSeqEvento>"
        "<dhRegEvento>2024-03-11T09:00:01-03:00</dhRegEvento><nProt>891240000000001</nProt></infEvento></retEvento>"
        "</procEventoNFe>");
    const struct {
        const char* schema;
        QString modelo;
    } casos[] = {
        {"resNFe_v1.01.xsd", resNFe},
        {"resEvento_v1.01.xsd", resEvento},
        {"procEventoNFe_v1.00.xsd", procEvento},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.schema);
        TRetDistDFeInt ret;
        // With the intruders; then with an invoice inside.
        ret.Leitor.Arquivo = Resposta(
            DocZip(QStringLiteral("1"), QString::fromLatin1(c.schema), documento(c.modelo, intrusos)) +
            DocZip(QStringLiteral("2"), QString::fromLatin1(c.schema),
                   documento(c.modelo, QStringLiteral("<infAdic><NFe><infNFe Id=\"NFeCHAVE\"/></NFe></infAdic>"))));
        ASSERT_TRUE(ret.LerXml());
        ASSERT_EQ(ret.docZip.Count(), 2);
        const TdocZipCollectionItem& d = *ret.docZip[0];
        EXPECT_TRUE(d.Erro.isEmpty()) << d.Erro.toStdString();
        // Intruders are ignored without complaint: no error and no divergence note for entry 1.
        EXPECT_TRUE(d.ConteudoDivergente.isEmpty()) << d.ConteudoDivergente.toStdString();
        if (d.schema == schresNFe) {
            EXPECT_EQ(d.resDFe.chDFe, chave);
            EXPECT_EQ(d.resDFe.CNPJCPF, QStringLiteral("11222333000181"));
            EXPECT_EQ(d.resDFe.xNome, QStringLiteral("ACME"));
            EXPECT_EQ(d.resDFe.vNF, Currency(500.00));
            EXPECT_EQ(d.resDFe.digVal, QStringLiteral("YXV0b3JpZGFkZQ=="));
            // Only the day is compared, so the offset in the text does not matter here.
            EXPECT_EQ(d.resDFe.dhEmi.ToQDate(), QDate(2024, 3, 10));
            EXPECT_EQ(d.resDFe.nProt, QStringLiteral("135240000000001"));
        } else if (d.schema == schresEvento) {
            EXPECT_EQ(d.resEvento.chDFe, chave);
            EXPECT_EQ(d.resEvento.CNPJCPF, QStringLiteral("11222333000181"));
            EXPECT_EQ(d.resEvento.tpEvento, teManifDestConfirmacao);
            EXPECT_EQ(d.resEvento.nSeqEvento, 1);
            EXPECT_EQ(d.resEvento.dhEvento.ToQDate(), QDate(2024, 3, 11));
            EXPECT_EQ(d.resEvento.nProt, QStringLiteral("891240000000001"));
        } else {
            const TprocEvento& e = d.procEvento;
            EXPECT_EQ(e.Id, QStringLiteral("ID210200") + chave + QStringLiteral("01"));
            EXPECT_EQ(e.CNPJ, QStringLiteral("11222333000181"));
            EXPECT_EQ(e.chDFe, chave);
            EXPECT_EQ(e.tpEvento, teManifDestConfirmacao);
            EXPECT_EQ(e.nSeqEvento, 1);
            EXPECT_EQ(e.dhEvento.ToQDate(), QDate(2024, 3, 11));
            EXPECT_EQ(e.detEvento.descEvento, QStringLiteral("Confirmacao da Operacao"));
            EXPECT_EQ(e.RetinfEvento.Id, QStringLiteral("ID891240000000001"));
            EXPECT_EQ(e.RetinfEvento.cStat, 135);
            EXPECT_EQ(e.RetinfEvento.chDFe, chave);
            EXPECT_EQ(e.RetinfEvento.nProt, QStringLiteral("891240000000001"));
        }
        // The file name is built from the document's own key, not the intruding one.
        EXPECT_TRUE(TDistribuicaoDFe::NomeArquivoDocumento(d).contains(chave));
        const TdocZipCollectionItem& n = *ret.docZip[1];
        EXPECT_FALSE(n.XML.isEmpty());
        // An invoice inside still yields XML, but the document is marked divergent, with a note
        // ending as shown.
        EXPECT_TRUE(n.ConteudoDivergente.endsWith(QStringLiteral("com uma nota (<NFe>) dentro"))) << n.ConteudoDivergente.toStdString();
    }
}
