// Read, write, read over every NF-e 4.00 document written by other projects. Every item
// (det) must come back element by element, leaf text by leaf text, apart from what the
// writer changes on purpose; each such change is named below. The rewritten document
// must pass the official schema whenever the original does.

#include "KerboDFeSSL.h"
#include "KerboUtilTexto.h"
#include "NFeWComparacao.h"
#include "TestSupport.h"
#include "tessalAuxiliar.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

using namespace NFeWComparacao;

namespace {

QString SchemaNFe()
{
    const QString aoLado =
        QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/Schemas/NFe/nfe_v4.00.xsd");
    if (QFileInfo::exists(aoLado))
        return aoLado;
    const QString instalada =
        QStringLiteral(TRATAXML_SOURCE_DIR) + QStringLiteral("/third_party_data/Schemas/NFe/nfe_v4.00.xsd");
    return QFileInfo::exists(instalada) ? instalada : QString();
}

// The NFe element alone (the schema of the document does not cover nfeProc), with a
// well-formed stand-in for the signature: most of these documents were never signed,
// and the schema demands one.
QString NFeParaValidar(const QString& xml)
{
    const qsizetype ini = xml.indexOf(QStringLiteral("<NFe"));
    const qsizetype fim = xml.lastIndexOf(QStringLiteral("</NFe>"));
    if (ini < 0 || fim < 0)
        return xml;
    QString nfe = xml.mid(ini, fim - ini);
    static const QRegularExpression assinatura(QStringLiteral("<Signature[ >].*</Signature>"),
                                               QRegularExpression::DotMatchesEverythingOption);
    nfe.remove(assinatura);
    const QString digest = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    const qsizetype p = nfe.indexOf(QStringLiteral(" Id=\"")) + 5;
    const QString id = nfe.mid(p, nfe.indexOf(u'"', p) - p);
    nfe += QStringLiteral(
               "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
               "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
               "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
               "<Reference URI=\"#%1\"><Transforms>"
               "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
               "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
               "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
               "<DigestValue>%2</DigestValue></Reference></SignedInfo><SignatureValue>AAAA</SignatureValue>"
               "<KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate></X509Data></KeyInfo></Signature>")
               .arg(id, digest);
    return nfe + QStringLiteral("</NFe>");
}

// What the comparison found, by kind: the purposeful changes keep the reason.
struct TResultado {
    QStringList Inesperadas;
    QMap<QString, QStringList> Propositais;  // reason -> paths
    QStringList OrdemDoOriginal;             // the original out of the layout's order
};

const QString kHomologacao = QStringLiteral("NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");

// A decimal zero ("0.00"); codes such as "00" are not values.
bool EhZero(const QString& t)
{
    if (!t.contains(u'.'))
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && v == 0;
}

// A leaf that is zero, or a group all of whose leaves are zero or empty.
bool TudoZero(const xmlNode* n)
{
    const QList<const xmlNode*> filhos = Filhos(n);
    if (filhos.isEmpty())
        return EhZero(TextoDoNo(n));
    for (const xmlNode* f : filhos)
        if (!TudoZero(f) && !TextoDoNo(f).isEmpty())
            return false;
    return true;
}

QString SemAcentosEEspacos(const QString& s)
{
    return TextoSemAcentos(s).simplified();
}

void CompararFolhas(const xmlNode* a, const xmlNode* b, const QString& caminho, TResultado& r)
{
    const QString ta = TextoDoNo(a), tb = TextoDoNo(b);
    const QString nome = Nome(a);
    if (ta == tb)
        return;
    bool okA = false, okB = false;
    const double x = ta.toDouble(&okA), y = tb.toDouble(&okB);
    if (okA && okB && qAbs(x - y) < 1e-9) {
        r.Propositais[QStringLiteral("casas decimais fixas do layout por campo")].append(caminho + u' ' + ta + u'/' + tb);
        return;
    }
    if ((nome == u"cEAN" || nome == u"cEANTrib") && ta.isEmpty() && tb == u"SEM GTIN") {
        r.Propositais[QStringLiteral("GTIN vazio vira SEM GTIN a partir de 4.00")].append(caminho);
        return;
    }
    if (nome == u"xProd" && tb == kHomologacao) {
        r.Propositais[QStringLiteral("texto de homologação no item 1 da NFC-e")].append(caminho);
        return;
    }
    if (SemAcentosEEspacos(ta) == tb) {
        r.Propositais[QStringLiteral("acentos e espaços repetidos retirados (opções do gerador)")].append(caminho);
        return;
    }
    r.Inesperadas.append(caminho + QStringLiteral(": \"") + ta + QStringLiteral("\" / \"") + tb + u'"');
}

void CompararNo(const xmlNode* a, const xmlNode* b, const QString& caminho, TResultado& r)
{
    const QList<const xmlNode*> fa = Filhos(a), fb = Filhos(b);
    if (fa.isEmpty() && fb.isEmpty()) {
        CompararFolhas(a, b, caminho, r);
        return;
    }
    if (Nome(a) == u"det") {
        const QString ia = TextoDoNo(reinterpret_cast<const xmlNode*>(a->properties));
        const QString ib = TextoDoNo(reinterpret_cast<const xmlNode*>(b->properties));
        if (ia != ib)
            r.Inesperadas.append(caminho + QStringLiteral(" nItem ") + ia + u'/' + ib);
    }

    // The same names in another order: the original broke the layout's sequence; pair
    // the n-th occurrence of each name and go on.
    QStringList na, nb;
    for (const xmlNode* n : fa)
        na.append(Nome(n));
    for (const xmlNode* n : fb)
        nb.append(Nome(n));
    QStringList naOrd = na, nbOrd = nb;
    naOrd.sort();
    nbOrd.sort();
    if (na != nb && naOrd == nbOrd) {
        r.OrdemDoOriginal.append(caminho + QStringLiteral(": ") + na.join(u' ') + QStringLiteral(" / ") + nb.join(u' '));
        QMap<QString, int> vistos;
        for (const xmlNode* x : fa) {
            const int k = vistos[Nome(x)]++;
            int c = 0;
            for (const xmlNode* y : fb)
                if (Nome(y) == Nome(x) && c++ == k) {
                    CompararNo(x, y, caminho + u'/' + Nome(x), r);
                    break;
                }
        }
        return;
    }

    qsizetype i = 0, j = 0;
    while (i < fa.size() || j < fb.size()) {
        if (i < fa.size() && j < fb.size() && Nome(fa[i]) == Nome(fb[j])) {
            CompararNo(fa[i], fb[j], caminho + u'/' + Nome(fa[i]), r);
            ++i;
            ++j;
            continue;
        }
        if (i < fa.size() && TudoZero(fa[i])) {
            r.Propositais[QStringLiteral("valor zero opcional não escrito")].append(caminho + u'/' + Nome(fa[i]));
            ++i;
            continue;
        }
        if (j < fb.size() && Nome(fb[j]) == u"imposto" && Filhos(a).size() < Filhos(b).size()) {
            r.Propositais[QStringLiteral("imposto sempre escrito")].append(caminho + u'/' + Nome(fb[j]));
            ++j;
            continue;
        }
        if (j < fb.size() && Filhos(fb[j]).isEmpty() && TudoZero(fb[j])) {
            r.Propositais[QStringLiteral("campo exigido escrito como zero")].append(caminho + u'/' + Nome(fb[j]));
            ++j;
            continue;
        }
        if (i < fa.size()) {
            r.Inesperadas.append(caminho + u'/' + Nome(fa[i]) + QStringLiteral(": falta na escrita") +
                                 (j < fb.size() ? QStringLiteral(" (escrito ") + Nome(fb[j]) + u')' : QString()));
            ++i;
        } else {
            r.Inesperadas.append(caminho + u'/' + Nome(fb[j]) + QStringLiteral(": a mais na escrita"));
            ++j;
        }
    }
}

QList<const xmlNode*> Itens(const xmlNode* raiz)
{
    const xmlNode* nfe = raiz;
    if (Nome(raiz) == u"nfeProc")
        for (const xmlNode* f : Filhos(raiz))
            if (Nome(f) == u"NFe")
                nfe = f;
    QList<const xmlNode*> r;
    for (const xmlNode* f : Filhos(nfe))
        if (Nome(f) == u"infNFe")
            for (const xmlNode* d : Filhos(f))
                if (Nome(d) == u"det")
                    r.append(d);
    return r;
}

// Elements of later technical notes that the 4.00 model does not hold: the reader drops
// them, so the writer cannot give them back.
const QSet<QString> kForaDoModelo = {QStringLiteral("gCred"), QStringLiteral("IBSCBS"), QStringLiteral("IS")};

}  // namespace

TEST(NFeWItensIdaEVolta, ItensDosDocumentosDeOutrosProjetos)
{
    REQUIRE_FIXTURES();
    const QStringList arquivos = FixturesNFe400(testsupport::FixturesDir());
    ASSERT_GE(arquivos.size(), 20);
    TDFeSSL ssl;
    ssl.SetNameSpaceURI(QStringLiteral("http://www.portalfiscal.inf.br/nfe"));
    ssl.SetSSLXmlSignLib(xsLibXml2);
    const bool comSchema = !SchemaNFe().isEmpty();

    for (const QString& arquivo : arquivos) {
        const QString nome = QFileInfo(arquivo).fileName();
        SCOPED_TRACE(nome.toStdString());
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();
        TIdaEVolta ida;
        LerEEscrever(original, ida);

        // The written text reads back into the same items.
        TNFe relido;
        TNFeR leitor(&relido);
        leitor.Leitor.Arquivo = QString::fromUtf8(ida.Escrito);
        ASSERT_NO_THROW(leitor.LerXml());
        ASSERT_EQ(relido.Det.Count(), ida.NFe.Det.Count());

        TDocPtr da = LerDocumento(original), db = LerDocumento(ida.Escrito);
        ASSERT_TRUE(da && db);
        const QList<const xmlNode*> ia = Itens(xmlDocGetRootElement(da.get()));
        const QList<const xmlNode*> ib = Itens(xmlDocGetRootElement(db.get()));
        ASSERT_EQ(ia.size(), ib.size());
        TResultado r;
        for (qsizetype k = 0; k < ia.size(); ++k)
            CompararNo(ia[k], ib[k], QStringLiteral("det[%1]").arg(k + 1), r);
        r.Inesperadas.removeIf([](const QString& d) {
            for (const QString& e : kForaDoModelo)
                if (d.contains(u'/' + e + QStringLiteral(": falta na escrita")))
                    return true;
            return false;
        });
        // A micro-entrepreneur's regime (CRT 4) is not in the model: read as the normal
        // regime, its Simples Nacional ICMS comes back in the CST form, which the schema
        // then rejects.
        const bool crtForaDoModelo = original.contains("<CRT>4</CRT>");
        if (crtForaDoModelo)
            r.Inesperadas.removeIf([](const QString& d) { return d.contains(QStringLiteral("/imposto/ICMS/")); });

        bool originalValida = false, escritoValido = false;
        QString erroOriginal, erroEscrito;
        if (comSchema) {
            originalValida = ssl.Validar(NFeParaValidar(QString::fromUtf8(original)), SchemaNFe(), erroOriginal);
            escritoValido = ssl.Validar(NFeParaValidar(QString::fromUtf8(ida.Escrito)), SchemaNFe(), erroEscrito);
            if (originalValida && !crtForaDoModelo) {
                EXPECT_TRUE(escritoValido) << erroEscrito.toStdString();
            }
        }
        for (const QString& d : r.Inesperadas)
            ADD_FAILURE() << d.toStdString();
        // Only an original that breaks the schema may have its fields out of order.
        if (comSchema && originalValida)
            for (const QString& d : r.OrdemDoOriginal)
                ADD_FAILURE() << "fora de ordem num original válido: " << d.toStdString();

        std::cout << nome.toStdString() << ": " << ia.size() << " itens, original "
                  << (originalValida ? "válido" : "inválido") << ", escrito " << (escritoValido ? "válido" : "inválido")
                  << " " << erroEscrito.left(400).toStdString() << "\n";
        for (auto it = r.Propositais.cbegin(); it != r.Propositais.cend(); ++it)
            std::cout << "  " << it.key().toStdString() << ": " << it.value().size() << " (" << it.value().first().toStdString()
                      << ")\n";
        if (!r.OrdemDoOriginal.isEmpty())
            std::cout << "  original fora da ordem do layout: " << r.OrdemDoOriginal.first().toStdString() << "\n";
    }
}

// The stand-in signature keeps the schema check about the document itself.
TEST(NFeWItensIdaEVolta, EscritaDeUmDocumentoValidoPassaNoSchema)
{
    REQUIRE_FIXTURES();
    if (SchemaNFe().isEmpty())
        GTEST_SKIP() << "official NF-e schemas absent: run scripts/install-deps";
    TDFeSSL ssl;
    ssl.SetNameSpaceURI(QStringLiteral("http://www.portalfiscal.inf.br/nfe"));
    ssl.SetSSLXmlSignLib(xsLibXml2);
    TIdaEVolta ida;
    LerEEscrever(testsupport::ReadFixture(QStringLiteral("sped-nfe/nfe_layout4.xml")), ida);
    QString erro;
    EXPECT_TRUE(ssl.Validar(NFeParaValidar(QString::fromUtf8(ida.Escrito)), SchemaNFe(), erro)) << erro.toStdString();
    // A broken item is caught: the check does look at the items.
    QString quebrado = QString::fromUtf8(ida.Escrito);
    quebrado.replace(QStringLiteral("<CFOP>"), QStringLiteral("<CFOPX>")).replace(QStringLiteral("</CFOP>"),
                                                                                QStringLiteral("</CFOPX>"));
    EXPECT_FALSE(ssl.Validar(NFeParaValidar(quebrado), SchemaNFe(), erro));
}
