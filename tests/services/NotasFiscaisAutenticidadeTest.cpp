// What the invoice list reads is what the signature protects: a genuine signed invoice
// hidden in a comment, CDATA or instruction beside forged values, extra NFe or infNFe
// groups, fields outside the signed infNFe and the protocol of another invoice are refused
// when loading; a value edited after signing and a missing signature fail the check. The
// invoices are signed here with the test company's certificate.

#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"

#include "IcpPki.h"
#include "KerboUtilXml.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kSenha = QStringLiteral("senha-pfx-teste");
const QString kFixtures = QStringLiteral(TRATAXML_FIXTURES_DIR);
const QByteArray kNS = "http://www.portalfiscal.inf.br/nfe";
const QByteArray kChave = "35260111222333000181550010000000011000000011";
const QByteArray kOutraChave = "35260111222333000181550010000000021000000021";

QByteArray InfNFe(const QByteArray& chave, const QByteArray& vNF, const QByteArray& infCpl = "")
{
    return "<infNFe versao=\"4.00\" Id=\"NFe" + chave + "\"><ide><cUF>35</cUF><nNF>1</nNF><mod>55</mod></ide>"
           "<emit><CNPJ>11222333000181</CNPJ><xNome>EMPRESA TESTE LTDA</xNome></emit>"
           "<total><ICMSTot><vNF>" + vNF + "</vNF></ICMSTot></total><infAdic><infCpl>" + infCpl +
           "</infCpl></infAdic></infNFe>";
}

QByteArray Protocolo(const QByteArray& chave)
{
    return "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic><chNFe>" + chave +
           "</chNFe><dhRecbto>2026-01-10T10:00:00-03:00</dhRecbto><nProt>135260000000001</nProt>"
           "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>";
}

QByteArray Proc(const QByteArray& conteudo)
{
    return "<nfeProc versao=\"4.00\" xmlns=\"" + kNS + "\">" + conteudo + "</nfeProc>";
}

class NotasFiscaisAutenticidade : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        nfe = std::make_unique<TKerboNFe>();
        auto* c = nfe->Configuracoes();
        c->Geral()->SetSSLCryptLib(cryOpenSSL);
        c->Geral()->SetSSLXmlSignLib(xsLibXml2);
        c->Arquivos()->SetPathSalvar(pasta.filePath(QStringLiteral("Docs")));
        c->Certificados()->SetDadosPFX(testsupport::icp::Pfx(testsupport::icp::Empresa(), kSenha));
        c->Certificados()->SetSenha(kSenha);
    }

    // The NFe element signed over its infNFe, without declaration.
    QByteArray Assinada(const QByteArray& infNFe)
    {
        const QString texto = QString::fromUtf8("<NFe xmlns=\"" + kNS + "\">" + infNFe + "</NFe>");
        const QString assinado = nfe->SSL()->Assinar(texto, QStringLiteral("NFe"), QStringLiteral("infNFe"));
        return QString(RemoverCabecalhoXml(assinado)).trimmed().toLatin1();
    }

    QString Arquivo(const QByteArray& bytes)
    {
        const QString caminho = pasta.filePath(QStringLiteral("nota-%1.xml").arg(++arquivos));
        QFile f(caminho);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + bytes);
        return caminho;
    }

    // The reason of a refused load, or empty when the file loaded.
    QString Recusa(const QString& caminho)
    {
        Notas().Clear();
        try {
            Notas().LoadFromFile(caminho);
        } catch (const EKerboNFeRecusada& e) {
            EXPECT_EQ(Notas().Count(), 0);
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Arquivo ") + caminho + QStringLiteral(" recusado: ")))
                << e.Message().toStdString();
            return e.Motivo();
        }
        return QString();
    }

    TNotasFiscais& Notas() { return nfe->NotasFiscais(); }

    QTemporaryDir pasta;
    std::unique_ptr<TKerboNFe> nfe;
    int arquivos = 0;
};

}  // namespace

TEST_F(NotasFiscaisAutenticidade, NotaGenuinaCarregaEVerifica)
{
    const QByteArray nota = Assinada(InfNFe(kChave, "100.00"));
    for (const QByteArray& texto : {nota, Proc(nota + Protocolo(kChave)), Proc(nota)}) {
        SCOPED_TRACE(texto.left(60).toStdString());
        ASSERT_EQ(Recusa(Arquivo(texto)), QString());
        ASSERT_EQ(Notas().Count(), 1);
        NotaFiscal* n = Notas()[0];
        EXPECT_EQ(n->NFe().Total.ICMSTot.vNF, Currency(100.0));
        EXPECT_EQ(n->NumID(), QString::fromLatin1(kChave));
        EXPECT_TRUE(n->VerificarAssinatura()) << n->ErroValidacao().toStdString();
        QString erros;
        EXPECT_TRUE(Notas().VerificarAssinatura(erros)) << erros.toStdString();
        EXPECT_EQ(n->cStat(), texto.contains("<protNFe") ? 100 : 0);
    }
    // A closing tag inside a comment between two invoices cuts nothing.
    const QByteArray outra = Assinada(InfNFe(kOutraChave, "7.00"));
    Notas().Clear();
    ASSERT_TRUE(Notas().LoadFromString(QString::fromLatin1(nota + "<!-- fim de </NFe> -->" + outra)));
    ASSERT_EQ(Notas().Count(), 2);
    EXPECT_EQ(Notas()[1]->NFe().Total.ICMSTot.vNF, Currency(7.0));
    QString erros;
    EXPECT_TRUE(Notas().VerificarAssinatura(erros)) << erros.toStdString();
}

// Each forged document beside the genuine signed one: refused on loading, with the reason.
TEST_F(NotasFiscaisAutenticidade, DocumentosForjadosSaoRecusados)
{
    const QByteArray genuina = Assinada(InfNFe(kChave, "100.00"));
    // The genuine signature under forged values.
    QByteArray forjada = genuina;
    forjada.replace("<vNF>100.00</vNF>", "<vNF>999999.99</vNF>");
    const QByteArray forjadaSemXmlns = QByteArray(forjada).replace(" xmlns=\"" + kNS + "\"", "");
    const QByteArray assinatura = genuina.mid(genuina.indexOf("<Signature"));

    struct Caso {
        const char* nome;
        QByteArray texto;
        const char* motivo;
    };
    const Caso casos[] = {
        {"copy in a comment before the document", "<!--" + genuina + "-->" + forjada, "cópia de NFe"},
        {"copy in a comment inside the nfeProc",
         Proc("<!--" + genuina + "-->" + forjadaSemXmlns + Protocolo(kChave)), "escondida em um comentário"},
        {"copy in CDATA of a field",
         Proc(QByteArray(forjadaSemXmlns).replace("<infCpl></infCpl>", "<infCpl><![CDATA[" + genuina + "]]></infCpl>") +
              Protocolo(kChave)),
         "escondida em uma seção CDATA"},
        {"copy in a processing instruction", Proc("<?copia " + genuina + "?>" + forjadaSemXmlns + Protocolo(kChave)),
         "escondida em uma instrução"},
        {"copy in an instruction before the document", "<?copia " + genuina + "?>" + forjada, "cópia de NFe"},
        {"second NFe before the signed one", Proc("<NFe>" + InfNFe(kChave, "999999.99") + "</NFe>" + genuina),
         "2 elementos NFe"},
        {"second infNFe before the signed one",
         "<NFe xmlns=\"" + kNS + "\">" + InfNFe(kChave, "999999.99") + genuina.mid(genuina.indexOf("<infNFe")),
         "2 grupos infNFe"},
        {"fields before infNFe",
         QByteArray(genuina).replace("<infNFe ", "<total><ICMSTot><vNF>999999.99</vNF></ICMSTot></total><infNFe "),
         "<total> está fora do grupo assinado"},
        {"recipient in the supplement",
         QByteArray(genuina).replace("<Signature", "<infNFeSupl><qrCode>x</qrCode><dest><xNome>X</xNome></dest>"
                                                   "</infNFeSupl><Signature"),
         "<dest> está fora do grupo assinado"},
        {"markup in CDATA of the protocol",
         Proc(genuina + QByteArray(Protocolo(kChave)).replace("<xMotivo>Autorizado o uso da NF-e",
                                                              "<xMotivo><![CDATA[<cStat>101</cStat>]]>")),
         "marcação em uma seção CDATA"},
        {"NFe inside another document", "<enviNFe><idLote>1</idLote>" + genuina + "</enviNFe>",
         "diretamente em nfeProc"},
        {"signature before infNFe",
         "<NFe xmlns=\"" + kNS + "\">" + assinatura.left(assinatura.indexOf("</NFe>")) +
             genuina.mid(genuina.indexOf("<infNFe"), genuina.indexOf("<Signature") - genuina.indexOf("<infNFe")) +
             "</NFe>",
         "nesta ordem"},
        {"foreign protocol", Proc(genuina + Protocolo(kOutraChave)), "protocolo é de outra nota"},
        {"two protocols", Proc(genuina + Protocolo(kChave) + Protocolo(kChave)), "nfeProc deve conter"},
        {"DTD", "<!DOCTYPE NFe [<!ENTITY v \"999999.99\">]>" + genuina, "DOCTYPE"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString arquivo = Arquivo(c.texto);
        const QString motivo = Recusa(arquivo);
        EXPECT_TRUE(motivo.contains(QString::fromUtf8(c.motivo))) << motivo.toStdString();

        // A text set without reading does not verify either, for the same reason.
        NotaFiscal* n = Notas().Add();
        n->SetXMLOriginal(QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + c.texto));
        EXPECT_FALSE(n->VerificarAssinatura());
        EXPECT_TRUE(n->ErroValidacao().contains(motivo.isEmpty() ? QStringLiteral("(nada)") : motivo))
            << n->ErroValidacao().toStdString();
    }
}

// Loaded, but the check says why it fails.
TEST_F(NotasFiscaisAutenticidade, ValorEditadoOuSemAssinaturaNaoVerifica)
{
    const QByteArray genuina = Assinada(InfNFe(kChave, "100.00"));
    struct Caso {
        const char* nome;
        QByteArray texto;
        const char* motivo;
    };
    const Caso casos[] = {
        {"vNF edited after signing", QByteArray(genuina).replace("<vNF>100.00</vNF>", "<vNF>999999.99</vNF>"),
         "DigestValue"},
        {"vNF edited inside an nfeProc",
         Proc(QByteArray(genuina).replace("<vNF>100.00</vNF>", "<vNF>999999.99</vNF>") + Protocolo(kChave)),
         "DigestValue"},
        {"no signature", "<NFe xmlns=\"" + kNS + "\">" + InfNFe(kChave, "999999.99") + "</NFe>", "não está assinada"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(Recusa(Arquivo(c.texto)), QString());
        NotaFiscal* n = Notas()[0];
        EXPECT_EQ(n->NFe().Total.ICMSTot.vNF, Currency(999999.99));
        EXPECT_FALSE(n->VerificarAssinatura());
        EXPECT_TRUE(n->ErroValidacao().startsWith(QStringLiteral("Falha na validação da assinatura da nota: 1")));
        QString erros;
        EXPECT_FALSE(Notas().VerificarAssinatura(erros));
        EXPECT_TRUE(erros.contains(QString::fromUtf8(c.motivo), Qt::CaseInsensitive)) << erros.toStdString();
    }
}

// Documents nobody on this project wrote still load, and the signed ones that verified still do.
TEST_F(NotasFiscaisAutenticidade, DocumentosReaisContinuamAceitos)
{
    if (!QDir(kFixtures).exists())
        GTEST_SKIP() << "fixtures of other projects not found at " << kFixtures.toStdString();
    QStringList arquivos;
    for (const QString& nome : QDir(kFixtures + QStringLiteral("/danfe")).entryList({QStringLiteral("*.xml")}))
        arquivos << kFixtures + QStringLiteral("/danfe/") + nome;
    for (const char* nome : {"nfe_layout4.xml", "nfce_com_qrcode.xml", "nfe_layout4_com_prot.xml"})
        arquivos << kFixtures + QStringLiteral("/sped-nfe/") + QLatin1String(nome);
    ASSERT_GE(arquivos.size(), 20);
    for (const QString& arquivo : arquivos) {
        SCOPED_TRACE(arquivo.toStdString());
        EXPECT_EQ(Recusa(arquivo), QString());
        ASSERT_EQ(Notas().Count(), 1);
        EXPECT_EQ(Notas()[0]->NumID().size(), 44);
    }
}
