// Every NF-e and nfeProc written by other projects must read, and the model must agree
// with what libxml2 finds in the same file: the reader cuts text by substring search,
// libxml2 parses, so agreement on the key fields is an independent check.

#include "tessalNFe.h"
#include "tessalNFeR.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <memory>

namespace {

// XPath over the namespace-free names of a path such as "//det[2]/prod/qCom" or
// "//infNFe/@Id": every element step matches by local name, so documents with or
// without the layout's namespace read alike.
QString SemNamespace(const QString& caminho)
{
    static const QRegularExpression passo(QStringLiteral("(^|/)([A-Za-z_][\\w]*)"));
    QString r = caminho;
    r.replace(passo, QStringLiteral("\\1*[local-name()='\\2']"));
    return r;
}

class TDocumentoXml {
public:
    // The size is narrowed to int for libxml2, so a buffer is read whole only below 2 GiB.
    explicit TDocumentoXml(const QByteArray& xml)
    {
        // No network, no entity substitution, no DTD loading: outside input.
        FDoc.reset(xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
        // The XPath context is made only over a parsed document, so both a parse failure and a
        // failed context allocation leave the object reporting not valid.
        if (FDoc)
            FContexto.reset(xmlXPathNewContext(FDoc.get()));
    }

    // Every query goes through the context, so callers must check this before any Texto, Contar or
    // Numero.
    bool Valido() const { return FContexto != nullptr; }

    // XPath string() on a node-set gives the text of the first match in document order, and an
    // empty string when nothing matches, so an absent element and an empty one read alike.
    QString Texto(const QString& caminho) const
    {
        return Avaliar(QStringLiteral("string(") + SemNamespace(caminho) + u')').trimmed();
    }

    // count() is a number; Avaliar prints it with 17 significant digits, and this turns it back
    // into an integer, e.g. "3" to 3.
    int Contar(const QString& caminho) const
    {
        return int(Avaliar(QStringLiteral("count(") + SemNamespace(caminho) + u')').toDouble());
    }

    // Goes through a double, so an absent element compares as Currency(0.0) and a value like
    // "10.125" is carried at double precision.
    Currency Decimal(const QString& caminho) const { return Currency(Numero(caminho)); }

    double Numero(const QString& caminho) const
    {
        const QString t = Texto(caminho);
        return t.isEmpty() ? 0.0 : t.toDouble();
    }

private:
    // Only string() and count() expressions reach here: numbers are formatted from floatval, and
    // any other result type is read from stringval.
    QString Avaliar(const QString& expressao) const
    {
        const QByteArray e = expressao.toUtf8();
        // The XPath result is owned here and freed on every return path.
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> r(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(e.constData()), FContexto.get()),
            &xmlXPathFreeObject);
        // A null result, as from an expression libxml2 cannot evaluate, reads as empty text, which
        // Numero then turns into 0.
        if (!r)
            return QString();
        // Seventeen significant digits let a double printed here read back to the same value.
        if (r->type == XPATH_NUMBER)
            return QString::number(r->floatval, 'g', 17);
        return QString::fromUtf8(reinterpret_cast<const char*>(r->stringval));
    }

    // Custom deleters let unique_ptr free libxml2 objects with their own free functions.
    struct LiberarDoc {
        void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
    };
    struct LiberarContexto {
        void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
    };
    // Members are destroyed in reverse order, so FContexto, declared after FDoc, is freed before
    // the document it points into.
    std::unique_ptr<xmlDoc, LiberarDoc> FDoc;
    std::unique_ptr<xmlXPathContext, LiberarContexto> FContexto;
};

// Every fixture that holds an NF-e: sped-nfe/*.xml with an NFe element, danfe/*.xml.
QStringList DocumentosDeTerceiros()
{
    // Files are listed by name in each folder, so the order of the checks is the same on every
    // run.
    QStringList lista;
    for (const QString& pasta : {QStringLiteral("sped-nfe"), QStringLiteral("danfe")}) {
        const QDir dir(testsupport::Fixture(pasta));
        for (const QString& nome : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
            const QString relativo = pasta + u'/' + nome;
            // A substring test on the raw bytes: a file counts when it contains "<NFe" anywhere,
            // so nfeProc files holding an NFe are included.
            if (testsupport::ReadFixture(relativo).contains("<NFe"))
                lista << relativo;
        }
    }
    return lista;
}

// The model keeps CNPJ or CPF in one field, so the file's CNPJ is taken when present and its CPF
// otherwise.
QString CNPJouCPF(const TDocumentoXml& xml, const QString& grupo)
{
    const QString cnpj = xml.Texto(grupo + QStringLiteral("/CNPJ"));
    return cnpj.isEmpty() ? xml.Texto(grupo + QStringLiteral("/CPF")) : cnpj;
}

// The total fields with their model members.
const std::pair<const char*, Currency TICMSTot::*> CamposICMSTot[] = {
    {"vBC", &TICMSTot::vBC}, {"vICMS", &TICMSTot::vICMS}, {"vICMSDeson", &TICMSTot::vICMSDeson},
    {"vFCPUFDest", &TICMSTot::vFCPUFDest}, {"vICMSUFDest", &TICMSTot::vICMSUFDest},
    {"vICMSUFRemet", &TICMSTot::vICMSUFRemet}, {"vFCP", &TICMSTot::vFCP}, {"vBCST", &TICMSTot::vBCST},
    {"vST", &TICMSTot::vST}, {"vFCPST", &TICMSTot::vFCPST}, {"vFCPSTRet", &TICMSTot::vFCPSTRet},
    {"vProd", &TICMSTot::vProd}, {"vFrete", &TICMSTot::vFrete}, {"vSeg", &TICMSTot::vSeg},
    {"vDesc", &TICMSTot::vDesc}, {"vII", &TICMSTot::vII}, {"vIPI", &TICMSTot::vIPI},
    {"vIPIDevol", &TICMSTot::vIPIDevol}, {"vPIS", &TICMSTot::vPIS}, {"vCOFINS", &TICMSTot::vCOFINS},
    {"vOutro", &TICMSTot::vOutro}, {"vNF", &TICMSTot::vNF}, {"vTotTrib", &TICMSTot::vTotTrib},
};

void CompararComLibxml2(const QString& relativo)
{
    // Every failure below is labelled with the fixture path, so a fault points to one file.
    SCOPED_TRACE(relativo.toStdString());
    const QByteArray bytes = testsupport::ReadFixture(relativo);
    const TDocumentoXml xml(bytes);
    // A fatal assertion in a void helper only ends this helper; the loop in the test goes on to
    // the next file.
    ASSERT_TRUE(xml.Valido()) << "libxml2 não leu o arquivo";

    TNFe nfe;
    TNFeR leitor(&nfe);
    // Loaded as answers are: lines joined with CR LF, which the item cutting removes.
    leitor.Leitor.CarregarArquivo(testsupport::Fixture(relativo));
    // Only the absence of an exception is checked here; the fields below show whether the reading
    // succeeded.
    ASSERT_NO_THROW(leitor.LerXml());

    EXPECT_EQ(nfe.infNFe.ID, xml.Texto(QStringLiteral("//infNFe/@Id")));
    // Both sides are doubles, the model's version and XPath's number, so they are compared within
    // a few ULPs.
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), xml.Numero(QStringLiteral("//infNFe/@versao")));

    EXPECT_EQ(nfe.Emit.CNPJCPF, CNPJouCPF(xml, QStringLiteral("//emit")));
    EXPECT_EQ(nfe.Emit.xNome, xml.Texto(QStringLiteral("//emit/xNome")));
    EXPECT_EQ(nfe.Emit.IE, xml.Texto(QStringLiteral("//emit/IE")));
    EXPECT_EQ(nfe.Dest.CNPJCPF, CNPJouCPF(xml, QStringLiteral("//dest")));
    EXPECT_EQ(nfe.Dest.xNome, xml.Texto(QStringLiteral("//dest/xNome")));
    EXPECT_EQ(nfe.Dest.IE, xml.Texto(QStringLiteral("//dest/IE")));

    // Counts every det element in the file, nested or not, and the reader must produce exactly
    // that many items.
    const int itens = xml.Contar(QStringLiteral("//det"));
    ASSERT_GT(itens, 0);
    // Fatal, so the indexing of Det[i] below stays in range.
    ASSERT_EQ(nfe.Det.Count(), itens);
    for (int i = 0; i < itens; ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1));
        // XPath positions are per parent, so "//det[2]" selects the second det child; with all
        // items as siblings under infNFe that is item i + 1.
        const QString det = QStringLiteral("//det[%1]").arg(i + 1);
        const TProd& prod = nfe.Det[i]->Prod;
        EXPECT_EQ(prod.nItem, xml.Texto(det + QStringLiteral("/@nItem")).toInt());
        EXPECT_EQ(prod.cProd, xml.Texto(det + QStringLiteral("/prod/cProd")));
        EXPECT_EQ(prod.qCom, xml.Decimal(det + QStringLiteral("/prod/qCom")));
        // vUnCom is held as a double in the model, while the quantities and values below are
        // compared as Currency.
        EXPECT_DOUBLE_EQ(prod.vUnCom, xml.Numero(det + QStringLiteral("/prod/vUnCom")));
        EXPECT_EQ(prod.vProd, xml.Decimal(det + QStringLiteral("/prod/vProd")));
    }

    // Each pair gives the element name and the member pointer, so one loop checks every ICMSTot
    // field; an element the file lacks must read as zero in the model too.
    for (const auto& [tag, membro] : CamposICMSTot)
        EXPECT_EQ(nfe.Total.ICMSTot.*membro, xml.Decimal(QStringLiteral("//total/ICMSTot/") + QString::fromLatin1(tag)))
            << tag;

    // Layout 4.00: the payments are the detPag elements, the change is pag's own.
    const int pagamentos = xml.Contar(QStringLiteral("//pag/detPag"));
    // Fatal, so pag[i] below stays in range.
    ASSERT_EQ(nfe.pag.Count(), pagamentos);
    for (int i = 0; i < pagamentos; ++i) {
        SCOPED_TRACE("pagamento " + std::to_string(i + 1));
        const QString detPag = QStringLiteral("//pag/detPag[%1]").arg(i + 1);
        // The enum is turned back into its layout code, e.g. fpDinheiro into the "01" the file
        // holds, so both sides compare as text.
        EXPECT_EQ(FormaPagamentoParaTexto(nfe.pag[i]->tPag), xml.Texto(detPag + QStringLiteral("/tPag")));
        EXPECT_EQ(nfe.pag[i]->vPag, xml.Decimal(detPag + QStringLiteral("/vPag")));
    }
    EXPECT_EQ(nfe.pag.vTroco, xml.Decimal(QStringLiteral("//pag/vTroco")));

    // For a bare NFe these XPaths give empty text and 0, which the freshly built model must also
    // hold.
    EXPECT_EQ(nfe.procNFe.nProt, xml.Texto(QStringLiteral("//protNFe/infProt/nProt")));
    EXPECT_EQ(nfe.procNFe.cStat, xml.Texto(QStringLiteral("//protNFe/infProt/cStat")).toInt());
    EXPECT_EQ(nfe.procNFe.chNFe, xml.Texto(QStringLiteral("//protNFe/infProt/chNFe")));
}

}  // namespace

TEST(tessalNFeRFixtures, CadaDocumentoConfereComLibxml2)
{
    REQUIRE_FIXTURES();
    // The list is built from the fixture folders at run time, so a new third-party file is checked
    // without changing the test.
    const QStringList documentos = DocumentosDeTerceiros();
    // 3 from sped-nfe and the 19 printout inputs.
    ASSERT_GE(documentos.size(), 22);
    // Each file is checked on its own, and a fatal failure in one does not stop the others.
    for (const QString& relativo : documentos)
        CompararComLibxml2(relativo);
}
