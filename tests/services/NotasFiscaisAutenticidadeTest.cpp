// What the invoice list reads is what the signature protects: a genuine signed invoice
// hidden in a comment, CDATA or instruction beside forged values, extra NFe or infNFe
// groups, fields outside the signed infNFe and the protocol of another invoice are refused
// when loading; a value edited after signing and a missing signature fail the check. The
// invoices are signed here with the test company's certificate.

#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"
#include "KerboNFeNotasFiscaisEstrutura.h"

#include "Ansi.h"
#include "IcpPki.h"
#include "KerboUtilXml.h"
#include "TestSupport.h"
#include "Vigia.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

const QString kSenha = QStringLiteral("senha-pfx-teste");
const QString kFixtures = QStringLiteral(TRATAXML_FIXTURES_DIR);
const QByteArray kNS = "http://www.portalfiscal.inf.br/nfe";
const QByteArray kChave = "35260111222333000181550010000000011000000011";
const QByteArray kOutraChave = "35260111222333000181550010000000021000000021";

QByteArray InfNFe(const QByteArray& chave, const QByteArray& vNF, const QByteArray& infCpl = "")
{
    return "<infNFe versao=\"4.00\" Id=\"NFe" + chave + "\"><ide><cUF>35</cUF><nNF>1</nNF><mod>55</mod><tpAmb>2</tpAmb></ide>"
           "<emit><CNPJ>11222333000181</CNPJ><xNome>EMPRESA TESTE LTDA</xNome></emit>"
           "<total><ICMSTot><vNF>" + vNF + "</vNF></ICMSTot></total><infAdic><infCpl>" + infCpl +
           "</infCpl></infAdic></infNFe>";
}

QByteArray Entre(const QByteArray& texto, const QByteArray& abre, const QByteArray& fecha)
{
    const qsizetype i = texto.indexOf(abre);
    return i < 0 ? QByteArray() : texto.mid(i + abre.size(), texto.indexOf(fecha, i) - i - abre.size());
}

// The authority's protocol of an invoice: its digVal is the DigestValue of the signed nota.
QByteArray Protocolo(const QByteArray& chave, const QByteArray& nota, const QByteArray& prefixo = "")
{
    const QByteArray p = prefixo.isEmpty() ? QByteArray() : prefixo + ':';
    QByteArray r = "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic><chNFe>" + chave +
                   "</chNFe><dhRecbto>2026-01-10T10:00:00-03:00</dhRecbto><nProt>135260000000001</nProt><digVal>" +
                   Entre(nota, "<DigestValue>", "</DigestValue>") +
                   "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>";
    if (!p.isEmpty()) {
        r.replace("<", "<" + p).replace("<" + p + "/", "</" + p);
        r.replace("<" + p + "protNFe ", "<" + p + "protNFe xmlns:" + prefixo + "=\"" + kNS + "\" ");
    }
    return r;
}

QByteArray Proc(const QByteArray& conteudo)
{
    return "<nfeProc versao=\"4.00\" xmlns=\"" + kNS + "\">" + conteudo + "</nfeProc>";
}

// The authority's answer to the cancellation of an invoice.
QByteArray Cancelamento(const QByteArray& chave)
{
    return "<retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><cOrgao>35</cOrgao><cStat>135</cStat>"
           "<chNFe>" + chave + "</chNFe><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
           "<nProt>135260000000099</nProt></infEvento></retEvento>";
}

// The cancellation event of an invoice with the authority's answer.
QByteArray ProcEvento(const QByteArray& chave, const QByteArray& chaveDaResposta)
{
    return "<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento><chNFe>" + chave +
           "</chNFe><detEvento><xJust>erro</xJust></detEvento></infEvento></evento>" + Cancelamento(chaveDaResposta) +
           "</procEventoNFe>";
}

// The file of an invoice and its events as the consultation writes it: the content of the
// nfeProc, without its tags, in procNFe.
QByteArray NFeDFe(const QByteArray& nota, const QByteArray& protocolo, const QByteArray& eventos)
{
    return "<NFeDFe><procNFe versao=\"4.00\">" + nota + protocolo + "</procNFe><procEventoNFe versao=\"4.00\">" +
           eventos + "</procEventoNFe></NFeDFe>";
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
        // The signer takes and gives a text declaring UTF-8 as its bytes, one per character of the
        // ANSI code page.
        const QString texto =
            Ansi::Decode("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"" + kNS + "\">" + infNFe + "</NFe>");
        const QString assinado = nfe->SSL()->Assinar(texto, QStringLiteral("NFe"), QStringLiteral("infNFe"));
        return Ansi::Encode(QString(RemoverCabecalhoXml(assinado)).trimmed());
    }

    QString Arquivo(const QByteArray& bytes)
    {
        const QString caminho = pasta.filePath(QStringLiteral("nota-%1.xml").arg(++arquivos));
        QFile f(caminho);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + bytes);
        return caminho;
    }

    // Why the file is not one XML document as the check of what is kept reads it; empty when it is.
    static QString ForaDeUmDocumento(const QString& caminho)
    {
        QFile f(caminho);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("ilegível");
        QString texto = TNotasFiscais::DecodificarBytesXml(f.readAll());
        if (texto.startsWith(QChar(0xFEFF)))
            texto.remove(0, 1);
        try {
            const QString guardado = KerboNFeEstrutura::SemLetrasNomeadas(texto.trimmed());
            KerboNFeEstrutura::RecusarForaDaRaiz(guardado);
            KerboNFeEstrutura::RecusarSenaoUmDocumento(guardado.toUtf8());
        } catch (const EKerboNFeRecusada& e) {
            return e.Motivo();
        }
        return QString();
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
    for (const QByteArray& texto : {nota, Proc(nota + Protocolo(kChave, nota)), Proc(nota)}) {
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
        if (texto.contains("<protNFe")) {
            EXPECT_EQ(n->NFe().procNFe.chNFe, n->NumID());
            EXPECT_EQ(n->NFe().procNFe.digVal, n->NFe().signature.DigestValue);
        }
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
        QByteArray motivo;
    };
    const Caso casos[] = {
        {"copy in a comment before the document", "<!--" + genuina + "-->" + forjada, "cópia de NFe"},
        {"copy in a comment inside the nfeProc",
         Proc("<!--" + genuina + "-->" + forjadaSemXmlns + Protocolo(kChave, genuina)), "escondida em um comentário"},
        {"copy in CDATA of a field",
         Proc(QByteArray(forjadaSemXmlns).replace("<infCpl></infCpl>", "<infCpl><![CDATA[" + genuina + "]]></infCpl>") +
              Protocolo(kChave, genuina)),
         "escondida em uma seção CDATA"},
        {"copy in a processing instruction", Proc("<?copia " + genuina + "?>" + forjadaSemXmlns + Protocolo(kChave, genuina)),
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
         Proc(genuina + QByteArray(Protocolo(kChave, genuina)).replace("<xMotivo>Autorizado o uso da NF-e",
                                                              "<xMotivo><![CDATA[<cStat>101</cStat>]]>")),
         "marcação em uma seção CDATA"},
        {"NFe inside another document", "<retConsSitNFe><cStat>100</cStat>" + genuina + "</retConsSitNFe>",
         "diretamente em nfeProc"},
        {"signature before infNFe",
         "<NFe xmlns=\"" + kNS + "\">" + assinatura.left(assinatura.indexOf("</NFe>")) +
             genuina.mid(genuina.indexOf("<infNFe"), genuina.indexOf("<Signature") - genuina.indexOf("<infNFe")) +
             "</NFe>",
         "nesta ordem"},
        {"foreign protocol", Proc(genuina + Protocolo(kOutraChave, genuina)), "protocolo é de outra nota"},
        {"two protocols", Proc(genuina + Protocolo(kChave, genuina) + Protocolo(kChave, genuina)), "nfeProc deve conter"},
        {"DTD", "<!DOCTYPE NFe [<!ENTITY v \"999999.99\">]>" + genuina, "DOCTYPE"},
        {"another key in protNFe outside infProt",
         Proc(genuina + QByteArray(Protocolo(kChave, genuina))
                            .replace("<infProt>", "<chNFe>" + kOutraChave + "</chNFe><infProt>")),
         "o protNFe deve conter o infProt"},
        {"second chNFe inside infProt",
         Proc(genuina + QByteArray(Protocolo(kChave, genuina))
                            .replace("</chNFe>", "</chNFe><chNFe>" + kOutraChave + "</chNFe>")),
         "o campo <chNFe> aparece mais de uma vez no protocolo"},
        {"protocol of another signature",
         Proc(genuina + QByteArray(Protocolo(kChave, genuina))
                            .replace(Entre(genuina, "<DigestValue>", "</DigestValue>"), "AAAAAAAAAAAAAAAAAAAAAAAAAAA=")),
         "o digVal do protocolo não confere com o DigestValue da assinatura"},
        {"protocol without digVal",
         Proc(genuina + QByteArray(Protocolo(kChave, genuina))
                            .replace("<digVal>" + Entre(genuina, "<DigestValue>", "</DigestValue>") + "</digVal>", "")),
         "o digVal do protocolo não confere"},
        {"protocol beside an unsigned invoice",
         Proc("<NFe>" + InfNFe(kChave, "999999.99") + "</NFe>" + Protocolo(kChave, genuina)),
         "a nota não está assinada (sem o elemento Signature), mas traz o protocolo"},
        {"cancellation of another invoice after the protocol",
         Proc(genuina + Protocolo(kChave, genuina) + Cancelamento(kOutraChave)),
         "o evento <retEvento> é de outra nota (chNFe \"" + kOutraChave + "\""},
        {"event of another invoice after the protocol",
         Proc(genuina + Protocolo(kChave, genuina) + ProcEvento(kOutraChave, kOutraChave)),
         "o evento <procEventoNFe> é de outra nota"},
        {"event answered for another invoice", Proc(genuina + Protocolo(kChave, genuina) + ProcEvento(kChave, kOutraChave)),
         "o evento <procEventoNFe> é de outra nota"},
        {"event without a key",
         Proc(genuina + Protocolo(kChave, genuina) + "<retEvento><infEvento><cStat>135</cStat></infEvento></retEvento>"),
         "o evento <retEvento> não traz a chave da nota"},
        {"NFeDFe with the events of another invoice",
         NFeDFe(genuina, Protocolo(kChave, genuina), ProcEvento(kOutraChave, kOutraChave)),
         "o evento <procEventoNFe> é de outra nota"},
        {"NFeDFe with a second protocol", NFeDFe(genuina, Protocolo(kChave, genuina) + Protocolo(kChave, genuina), ""),
         "o procNFe deve conter a NFe e o seu protocolo"},
        {"procNFe outside an NFeDFe", "<procNFe versao=\"4.00\">" + genuina + Protocolo(kChave, genuina) + "</procNFe>",
         "diretamente em nfeProc (está em <procNFe>)"},
        {"copy in a comment of an event", Proc(forjadaSemXmlns + Protocolo(kChave, genuina) + "<retEvento><!--" + genuina + "--></retEvento>"),
         "escondida em um comentário"},
        {"event before the protocol",
         Proc(genuina + "<retEvento><infEvento><cStat>135</cStat></infEvento></retEvento>" + Protocolo(kChave, genuina)),
         "nfeProc deve conter"},
        {"second NFe in the B2B part",
         "<nfeProcB2B>" + Proc(genuina + Protocolo(kChave, genuina)) + "<NFeB2BFin>" + forjada + "</NFeB2BFin></nfeProcB2B>",
         "2 elementos NFe"},
        {"fields beside the NFeDFe's invoice",
         "<NFeDFe><procNFe versao=\"4.00\">" + Proc(genuina + Protocolo(kChave, genuina)) +
             "</procNFe><total><ICMSTot><vNF>999999.99</vNF></ICMSTot></total></NFeDFe>",
         "<total> está fora do grupo assinado"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString arquivo = Arquivo(c.texto);
        const QString motivo = Recusa(arquivo);
        EXPECT_TRUE(motivo.contains(QString::fromUtf8(c.motivo))) << motivo.toStdString();
        EXPECT_FALSE(motivo.contains(u'\n'));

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
         Proc(QByteArray(genuina).replace("<vNF>100.00</vNF>", "<vNF>999999.99</vNF>") + Protocolo(kChave, genuina)),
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
        EXPECT_EQ(ForaDeUmDocumento(arquivo), QString());
    }
}

// Forms of the same signed document that a parser reads alike give the same values, and the
// signature still holds; the file text is kept as it was.
TEST_F(NotasFiscaisAutenticidade, FormasEquivalentesLeemOsMesmosValores)
{
    const QByteArray genuina =
        Assinada(InfNFe(kChave, "100.00", "Pedido 7 &amp; cia &lt;dest&gt;").replace("<xNome>EMPRESA TESTE LTDA",
                                                                                         "<xNome>EMPRESA D&apos;OESTE"));
    const QByteArray id = "Id=\"NFe" + kChave + "\"";
    struct Caso {
        const char* nome;
        QByteArray texto;
    };
    const Caso casos[] = {
        {"as signed", genuina},
        {"blank before > of an end tag", QByteArray(genuina).replace("</vNF>", "</vNF >")},
        {"line break in a start tag", QByteArray(genuina).replace("<emit>", "<emit\n>")},
        {"tab in an end tag", QByteArray(genuina).replace("</CNPJ>", "</CNPJ\t>")},
        {"character references", QByteArray(genuina)
                                      .replace("<CNPJ>11222333000181", "<CNPJ>&#49;1222333000&#x31;81")
                                      .replace("<vNF>100.00", "<vNF>&#49;00.00")},
        {"blanks around =", QByteArray(genuina).replace(id, "Id = \"NFe" + kChave + "\"")},
        {"single quotes",
         QByteArray(genuina).replace(id, "Id='NFe" + kChave + "'").replace("versao=\"4.00\"", "versao='4.00'")},
        {"CDATA", QByteArray(genuina).replace("<xNome>EMPRESA D&apos;OESTE", "<xNome><![CDATA[EMPRESA D'OESTE]]>")},
        {"prefixed nfeProc and protocol",
         "<nfe:nfeProc xmlns:nfe=\"" + kNS + "\" versao=\"4.00\">" + genuina + Protocolo(kChave, genuina, "nfe") +
             "</nfe:nfeProc>"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString arquivo = Arquivo(c.texto);
        ASSERT_EQ(Recusa(arquivo), QString());
        ASSERT_EQ(Notas().Count(), 1);
        NotaFiscal* n = Notas()[0];
        const TNFe& nfe = n->NFe();
        EXPECT_EQ(n->NumID(), QString::fromLatin1(kChave));
        EXPECT_EQ(nfe.infNFe.Versao(), 4.0);
        EXPECT_EQ(nfe.Total.ICMSTot.vNF, Currency(100.0));
        EXPECT_EQ(nfe.Emit.CNPJCPF, QStringLiteral("11222333000181"));
        EXPECT_EQ(nfe.Emit.xNome, QStringLiteral("EMPRESA D'OESTE"));
        EXPECT_EQ(nfe.InfAdic.infCpl, QStringLiteral("Pedido 7 & cia <dest>"));
        EXPECT_EQ(nfe.Ide.cUF, 35);
        EXPECT_EQ(n->cStat(), c.texto.contains("protNFe") ? 100 : 0);
        EXPECT_TRUE(n->VerificarAssinatura()) << n->ErroValidacao().toStdString();
        EXPECT_TRUE(n->XMLOriginal().endsWith(QString::fromLatin1(c.texto))) << n->XMLOriginal().toStdString();
    }
}

// The shapes genuine signed invoices travel in: each loads as one invoice (a batch as one per
// NFe), with the values of the signed part and the protocol bound to it, and verifies.
TEST_F(NotasFiscaisAutenticidade, FormasReaisCarregam)
{
    const QByteArray nota = Assinada(InfNFe(kChave, "100.00").replace("TESTE LTDA", "SÃO JOSÉ AÇÚCAR"));
    const QByteArray prot = Protocolo(kChave, nota);
    const QByteArray cancelamento = Cancelamento(kChave);
    const QByteArray procEvento = ProcEvento(kChave, kChave);
    const QByteArray entidades = QByteArray(nota).replace("SÃO JOSÉ AÇÚCAR", "S&Atilde;O JOS&Eacute; A&Ccedil;&Uacute;CAR");
    // A CDATA section and a comment signed with the invoice, the comment closing no section.
    const QByteArray comCDATA =
        Assinada(InfNFe(kChave, "100.00", "<![CDATA[&Eacute;]]><!-- ]]> -->").replace("TESTE LTDA", "SÃO JOSÉ AÇÚCAR"))
            .replace("SÃO JOSÉ AÇÚCAR", "S&Atilde;O JOS&Eacute; A&Ccedil;&Uacute;CAR");
    struct Caso {
        const char* nome;
        QByteArray texto;
        int cStat;
    };
    const Caso casos[] = {
        {"nfeProc with the cancellation's retEvento", Proc(nota + prot + cancelamento), 100},
        {"nfeProc with a procEventoNFe", Proc(nota + prot + procEvento), 100},
        {"nfeProcB2B", "<nfeProcB2B>" + Proc(nota + prot) + "<NFeB2BFin><NFeB2B><dest>X</dest></NFeB2B></NFeB2BFin>"
                       "</nfeProcB2B>", 100},
        {"NFeDFe holding an nfeProc", "<NFeDFe><procNFe versao=\"4.00\">" + Proc(nota + prot) +
                                          "</procNFe><procEventoNFe versao=\"4.00\">" + procEvento +
                                          "</procEventoNFe></NFeDFe>", 100},
        {"NFeDFe as the consultation writes it", NFeDFe(nota, prot, procEvento + procEvento), 100},
        {"NFeDFe without events", "<NFeDFe><procNFe versao=\"4.00\">" + nota + prot + "</procNFe></NFeDFe>", 100},
        {"accented letters as HTML entities", entidades, 0},
        {"a comment naming CDATA before the entities", "<!-- sem <![CDATA[ aqui -->" + entidades, 0},
        // Inside the root a comment holding markup is refused (a reader searching tags would
        // take it); beside it, the list reads what stands between invoices as before.
        {"a comment naming CDATA before the nfeProc", "<!-- <![CDATA[ -->" + Proc(entidades + prot), 100},
        {"entities beside a CDATA section and a comment", comCDATA, 0},
        {"protocol with the nfe: prefix", Proc(nota + Protocolo(kChave, nota, "nfe")), 100},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString arquivo = Arquivo(c.texto);
        ASSERT_EQ(Recusa(arquivo), QString());
        ASSERT_EQ(Notas().Count(), 1);
        NotaFiscal* n = Notas()[0];
        EXPECT_EQ(n->NumID(), QString::fromLatin1(kChave));
        EXPECT_EQ(n->NFe().Emit.xNome, QStringLiteral("EMPRESA SÃO JOSÉ AÇÚCAR"));
        EXPECT_EQ(n->NFe().Total.ICMSTot.vNF, Currency(100.0));
        EXPECT_EQ(n->cStat(), c.cStat);
        if (c.cStat) {
            EXPECT_EQ(n->NFe().procNFe.chNFe, n->NumID());
            EXPECT_EQ(n->NFe().procNFe.nProt, QStringLiteral("135260000000001"));
        }
        EXPECT_TRUE(n->VerificarAssinatura()) << n->ErroValidacao().toStdString();
        // The file text is what is kept, in the UTF-8 form of the list.
        EXPECT_EQ(Ansi::Encode(n->XMLOriginal()), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + c.texto);
        // Each is one XML document; markup in a comment beside the root is not kept, though
        // the list reads past it.
        EXPECT_EQ(ForaDeUmDocumento(arquivo), c.texto.startsWith("<!--")
                                                  ? QStringLiteral("há marcação em um comentário fora do elemento raiz")
                                                  : QString());
    }
    // Two files of these shapes in one text are two invoices.
    Notas().Clear();
    ASSERT_TRUE(Notas().LoadFromString(QString::fromLatin1(casos[2].texto + casos[3].texto)));
    EXPECT_EQ(Notas().Count(), 2);
    // What a CDATA section holds is text, never a name to decode.
    Notas().Clear();
    ASSERT_TRUE(Notas().LoadFromString(QString::fromUtf8(comCDATA)));
    EXPECT_EQ(Notas()[0]->NFe().InfAdic.infCpl, QStringLiteral("&Eacute;"));
}

// Each NFe of a batch is its own signed unit: loaded as its own item and checked on its own.
TEST_F(NotasFiscaisAutenticidade, LoteCarregaCadaNotaPorSi)
{
    const QByteArray primeira = Assinada(InfNFe(kChave, "100.00"));
    const QByteArray segunda = Assinada(InfNFe(kOutraChave, "7.00"));
    const QByteArray editada = QByteArray(segunda).replace("<vNF>7.00</vNF>", "<vNF>999.00</vNF>");
    const auto lote = [](const QByteArray& notas) {
        return "<enviNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><idLote>1</idLote><indSinc>1</indSinc>" + notas +
               "</enviNFe>";
    };
    const auto semXmlns = [](QByteArray nota) { return nota.replace(" xmlns=\"" + kNS + "\"", ""); };

    // The inner NFe may inherit the batch's namespace.
    for (const QByteArray& texto : {lote(primeira + segunda), lote(semXmlns(primeira) + semXmlns(segunda))}) {
        ASSERT_EQ(Recusa(Arquivo(texto)), QString());
        ASSERT_EQ(Notas().Count(), 2);
        EXPECT_EQ(Notas()[0]->NumID(), QString::fromLatin1(kChave));
        EXPECT_EQ(Notas()[1]->NFe().Total.ICMSTot.vNF, Currency(7.0));
        EXPECT_TRUE(Notas()[1]->XMLOriginal().contains(QStringLiteral("<NFe xmlns=\"") + QString::fromLatin1(kNS)));
        QString erros;
        EXPECT_TRUE(Notas().VerificarAssinatura(erros)) << erros.toStdString();
    }

    // An invoice edited after signing fails alone.
    ASSERT_EQ(Recusa(Arquivo(lote(primeira + editada))), QString());
    ASSERT_EQ(Notas().Count(), 2);
    EXPECT_TRUE(Notas()[0]->VerificarAssinatura());
    EXPECT_FALSE(Notas()[1]->VerificarAssinatura());

    // What is hidden or out of place in a batch refuses it whole.
    EXPECT_TRUE(Recusa(Arquivo(lote("<!--" + segunda + "-->" + primeira))).contains(QStringLiteral("escondida em um comentário")));
    EXPECT_TRUE(Recusa(Arquivo(lote(primeira + "<dest><xNome>X</xNome></dest>")))
                    .contains(QStringLiteral("o lote enviNFe deve conter")));
    EXPECT_TRUE(Recusa(Arquivo(lote(primeira + "<NFe>" + InfNFe(kChave, "1.00") + InfNFe(kChave, "2.00") + "</NFe>")))
                    .contains(QStringLiteral("2 grupos infNFe")));

    // A batch carries 50 invoices at most.
    ASSERT_EQ(Recusa(Arquivo(lote(primeira.repeated(50)))), QString());
    EXPECT_EQ(Notas().Count(), 50);
    EXPECT_EQ(Recusa(Arquivo(lote(primeira.repeated(51)))),
              QStringLiteral("o lote enviNFe tem mais de 50 NF-e, o máximo que um lote leva"));
}

// What no real invoice has is refused before any parse: a file past the size bound and a tag
// with more attributes than any element of the layout (here on a still valid Signature).
TEST_F(NotasFiscaisAutenticidade, ExcessosRecusadosAntesDaLeitura)
{
    const QByteArray genuina = Assinada(InfNFe(kChave, "100.00"));
    QByteArray atributos;
    for (int k = 0; k < 3000; ++k)
        atributos += " a" + QByteArray::number(k) + "=\"\"";
    const QByteArray muitos = QByteArray(genuina).replace("<Signature ", "<Signature" + atributos + " ");
    EXPECT_TRUE(Recusa(Arquivo(muitos)).contains(QStringLiteral("o elemento <Signature> tem mais de 16 atributos")));

    // 16 attributes still load.
    QByteArray dezesseis;
    for (int k = 0; k < 15; ++k)
        dezesseis += " a" + QByteArray::number(k) + "=\"\"";
    EXPECT_EQ(Recusa(Arquivo(QByteArray(genuina).replace("<Signature ", "<Signature" + dezesseis + " "))), QString());

    QByteArray grande = "<!--" + QByteArray(16 * 1024 * 1024, 'x') + "-->" + genuina;
    EXPECT_TRUE(Recusa(Arquivo(grande)).contains(QStringLiteral("passa de 16 MiB")));
    // Nor is anything but a regular file read, nor waited on.
    {
        const QString fifo = pasta.filePath(QStringLiteral("fifo-nfe.xml"));
        const QString zero = pasta.filePath(QStringLiteral("zero-nfe.xml"));
        ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
        const QString soquete = pasta.filePath(QStringLiteral("soquete-nfe.xml"));
        const testsupport::SoqueteUnix ligado(soquete);
        ASSERT_TRUE(ligado.Ligado());
        const testsupport::Vigia vigia("a leitura de um FIFO ou de /dev/zero");
        EXPECT_EQ(Recusa(fifo), QStringLiteral("não é um arquivo comum, é um FIFO"));
        EXPECT_EQ(Recusa(zero), QStringLiteral("não é um arquivo comum, é um dispositivo"));
        // A socket is there all the same: not "not found".
        EXPECT_EQ(Recusa(soquete), QStringLiteral("não é um arquivo comum, é um soquete"));
    }

    // A batch as large as the bound lets it be, of empty NFe, and one of the genuine invoice
    // nearly as large: refused by their count before the parse, however many follow.
    const QByteArray inicio = "<enviNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><idLote>1</idLote>";
    const QByteArray fim = "</enviNFe>";
    const qsizetype cabe = 16 * 1024 * 1024 - 64 - inicio.size() - fim.size();
    EXPECT_EQ(Recusa(Arquivo(inicio + QByteArray("<NFe/>").repeated(cabe / 6) + fim)),
              QStringLiteral("o elemento <enviNFe> tem mais de 6000 elementos, comentários ou instruções, mais do que "
                             "qualquer grupo de NF-e"));
    EXPECT_EQ(Recusa(Arquivo(inicio + genuina.repeated(4000) + fim)),
              QStringLiteral("o lote enviNFe tem mais de 50 NF-e, o máximo que um lote leva"));

    // Invoices back to back: refused by their count, as many as 16 MiB hold too.
    EXPECT_EQ(Recusa(Arquivo(genuina.repeated(4000))),
              QStringLiteral("o XML traz 4000 NF-e, mais do que as 1000 que se leem de uma vez"));
    const qsizetype cabem = (16 * 1024 * 1024 - 64) / genuina.size();
    EXPECT_EQ(Recusa(Arquivo(genuina.repeated(cabem))),
              QStringLiteral("o XML traz %1 NF-e, mais do que as 1000 que se leem de uma vez").arg(cabem));
    EXPECT_EQ(Recusa(Arquivo(genuina.repeated(1001))),
              QStringLiteral("o XML traz 1001 NF-e, mais do que as 1000 que se leem de uma vez"));
    EXPECT_EQ(Recusa(Arquivo(genuina.repeated(2))), QString());
    EXPECT_EQ(Notas().Count(), 2);

    // Lists longer than the layout's: refused before the invoice is read.
    const auto comItens = [&](const QByteArray& item, int vezes) {
        return QByteArray(genuina).replace("<total>", item.repeated(vezes) + "<total>");
    };
    EXPECT_EQ(Recusa(Arquivo(comItens("<det nItem=\"1\"><prod/></det>", 991))),
              QStringLiteral("a NF-e tem 991 itens (det), mais do que os 990 do leiaute"));
    EXPECT_EQ(Recusa(Arquivo(comItens("<autXML><CNPJ>1</CNPJ></autXML>", 11))),
              QStringLiteral("a NF-e tem 11 autXML, mais do que os 10 do leiaute"));
    EXPECT_EQ(Recusa(Arquivo(comItens("<a/>", 1024 * 1024))),
              QStringLiteral("o elemento <infNFe> tem mais de 6000 elementos, comentários ou instruções, mais do que "
                             "qualquer grupo de NF-e"));
    EXPECT_EQ(Recusa(Arquivo(QByteArray("<!-- -->").repeated(1024 * 1024) + genuina)),
              QStringLiteral("o XML tem mais de 6000 elementos, comentários ou instruções fora de qualquer elemento, "
                             "mais do que qualquer arquivo de NF-e"));
    EXPECT_EQ(Recusa(Arquivo(QByteArray(genuina).replace("<total>", QByteArray("<a>").repeated(2 * 1024 * 1024)))),
              QStringLiteral("o XML aninha mais de 32 elementos, mais do que qualquer NF-e"));
    // Each group within its bound, but 4 million elements in all.
    EXPECT_EQ(Recusa(Arquivo(comItens("<x>" + QByteArray("<a/>").repeated(5000) + "</x>", 800))),
              QStringLiteral("o XML tem mais de 300000 elementos, mais do que qualquer NF-e"));
}

// One text or construct longer than 1 MiB, far past any field of the layout, is refused before
// any parse, by what it is and where; one of 1 MiB loads and verifies.
TEST_F(NotasFiscaisAutenticidade, TextoLongoDemaisRecusadoPeloQueE)
{
    const QByteArray mega(1024 * 1024, 'x');
    const QByteArray genuina = Assinada(InfNFe(kChave, "100.00"));
    const auto dentro = [&](const QByteArray& trecho) {
        return QByteArray(genuina).replace("<total>", trecho + "<total>");
    };
    const QString campo = QStringLiteral(", mais do que qualquer campo de NF-e");
    const struct {
        QByteArray texto;
        QString motivo;
    } casos[] = {
        {dentro("<x>" + mega + "x</x>"), "o elemento <x> traz um texto de mais de 1 MiB" + campo},
        {dentro("<!--" + mega + "-->"), "o XML traz um comentário de mais de 1 MiB" + campo},
        {dentro("<![CDATA[" + mega + "]]>"), "o XML traz uma seção CDATA de mais de 1 MiB" + campo},
        {dentro("<?x " + mega + "?>"), "o XML traz uma instrução de processamento de mais de 1 MiB" + campo},
        {dentro("<x a=\"" + mega + "\"/>"),
         QStringLiteral("a marca de início de <x> passa de 1 MiB, mais do que a de qualquer elemento de NF-e")},
        {QByteArray(mega.size() + 1, ' ') + genuina,
         "o XML traz um texto de mais de 1 MiB fora de qualquer elemento" + campo},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Recusa(Arquivo(c.texto)), c.motivo);

    QString erros;
    const QByteArray longa = Assinada(InfNFe(kChave, "100.00", mega));
    ASSERT_EQ(Recusa(Arquivo(Proc(longa + Protocolo(kChave, longa)))), QString());
    EXPECT_EQ(Notas()[0]->NFe().InfAdic.infCpl.size(), mega.size());
    EXPECT_TRUE(Notas().VerificarAssinatura(erros)) << erros.toStdString();
}

// The layout's largest groups load whole: a transport of 5,000 volumes after its freight mode,
// and a volume of 5,000 seals. One construct past the bound beside them is refused.
TEST_F(NotasFiscaisAutenticidade, MaioresGruposDoLeiauteCarregam)
{
    const QByteArray volumes = "<modFrete>9</modFrete>" + QByteArray("<vol><qVol>1</qVol></vol>").repeated(5000);
    const QByteArray lacres = "<modFrete>9</modFrete><vol><qVol>1</qVol>" +
                              QByteArray("<lacres><nLacre>1</nLacre></lacres>").repeated(5000) + "</vol>";
    const auto comTransporte = [](const QByteArray& transp) {
        return InfNFe(kChave, "100.00").replace("<infAdic>", "<transp>" + transp + "</transp><infAdic>");
    };
    struct Caso {
        QByteArray transp;
        int volumes;
        int lacres;
    } casos[] = {{volumes, 5000, 0}, {lacres, 1, 5000}};
    for (const Caso& c : casos) {
        const QByteArray nota = Assinada(comTransporte(c.transp));
        ASSERT_EQ(Recusa(Arquivo(Proc(nota + Protocolo(kChave, nota)))), QString());
        const TTransp& transp = Notas()[0]->NFe().Transp;
        ASSERT_EQ(transp.Vol.Count(), c.volumes);
        EXPECT_EQ(transp.Vol[c.volumes - 1]->Lacres.Count(), c.lacres);
        QString erros;
        EXPECT_TRUE(Notas().VerificarAssinatura(erros)) << erros.toStdString();
    }
    EXPECT_EQ(Recusa(Arquivo(comTransporte(volumes + QByteArray("<vol/>").repeated(1000)))),
              QStringLiteral("o elemento <transp> tem mais de 6000 elementos, comentários ou instruções, mais do que "
                             "qualquer grupo de NF-e"));
}

// The items are the det children of infNFe: det elements inside any other element are never
// read, however many, so the bound of 990 items counts what is read, and a file that holds
// such det is refused once the rest is read.
TEST_F(NotasFiscaisAutenticidade, ItensForaDoLugarNaoSaoLidos)
{
    const QByteArray item = "<det nItem=\"1\"><prod><cProd>A</cProd></prod></det>";
    const QByteArray embrulhados = "<x>" + item.repeated(1000) + "</x>";
    const QByteArray nota =
        Assinada(InfNFe(kChave, "100.00").replace("<total>", item + embrulhados.repeated(3) + "<total>"));
    Notas().Clear();
    try {
        Notas().LoadFromFile(Arquivo(Proc(nota + Protocolo(kChave, nota))));
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Itens do documento não lidos: 3001 elemento(s) det e 1 item(ns) lido(s)"));
    }
    EXPECT_EQ(Notas().Count(), 0);
}

// What canonicalises the signed infNFe refuses, before doing so, an element with more than 16
// namespace declarations in scope: the checks of the list and of the import give the line.
// Up to 16 sign and verify.
TEST_F(NotasFiscaisAutenticidade, NamespacesDemaisEmEscopoRecusadosAntesDaFormaCanonica)
{
    const auto cadeia = [](int niveis, int porNivel) {
        QByteArray abre, fecha;
        for (int n = 0; n < niveis; ++n) {
            abre += "<g";
            for (int k = 0; k < porNivel; ++k)
                abre += " xmlns:p" + QByteArray::number(n * porNivel + k) + "=\"urn:x:" +
                        QByteArray::number(n * porNivel + k) + "\"";
            abre += ">";
            fecha += "</g>";
        }
        return abre + fecha;
    };
    const auto comCadeia = [](const QByteArray& nota, const QByteArray& c) {
        return QByteArray(nota).replace("<total>", c + "<total>");
    };
    // With the NFe's own declaration, 16 in scope at the bottom of the chain.
    const QByteArray dezesseis = Assinada(comCadeia(InfNFe(kChave, "100.00"), cadeia(3, 5)));
    ASSERT_EQ(Recusa(Arquivo(Proc(dezesseis + Protocolo(kChave, dezesseis)))), QString());
    QString erros;
    EXPECT_TRUE(Notas().VerificarAssinatura(erros)) << erros.toStdString();

    // The forger's chain, 250 levels of 15 each, nests deeper than any invoice: refused in
    // loading. The smallest excess loads (nothing is canonicalised in loading); the check
    // refuses it with the line, as it does a chain of 20 levels.
    const QByteArray genuina = Assinada(InfNFe(kChave, "100.00"));
    EXPECT_EQ(Recusa(Arquivo(Proc(comCadeia(genuina, cadeia(250, 15))))),
              QStringLiteral("o XML aninha mais de 32 elementos, mais do que qualquer NF-e"));
    for (const QByteArray& c : {cadeia(2, 8), cadeia(20, 1)}) {
        const QByteArray nota = comCadeia(genuina, c);
        ASSERT_EQ(Recusa(Arquivo(Proc(nota + Protocolo(kChave, nota)))), QString());
        EXPECT_FALSE(Notas().VerificarAssinatura(erros));
        EXPECT_TRUE(erros.contains(QStringLiteral("o elemento <g> tem mais de 16 declarações de namespace em escopo, mais "
                                                  "do que qualquer documento fiscal")))
            << erros.toStdString();
    }
    // The check of any signed text, not only the list's, refuses what nests deeper than a fiscal
    // document before it canonicalises.
    const QByteArray funda =
        QByteArray(genuina).replace("<total>", QByteArray("<g>").repeated(70) + QByteArray("</g>").repeated(70) + "<total>");
    QString erro;
    EXPECT_FALSE(nfe->SSL()->VerificarAssinatura(Ansi::Decode(funda), erro, QStringLiteral("infNFe")));
    EXPECT_EQ(erro, QStringLiteral("o XML aninha mais de 32 elementos, mais do que qualquer documento fiscal"));
}

// A date the reader cannot take names its field.
TEST_F(NotasFiscaisAutenticidade, DataDeEmissaoInvalidaNomeiaOCampo)
{
    const auto comData = [this](const QByteArray& dhEmi) {
        return Assinada(InfNFe(kChave, "100.00").replace("<nNF>1</nNF>", "<nNF>1</nNF><dhEmi>" + dhEmi + "</dhEmi>"));
    };
    ASSERT_EQ(Recusa(Arquivo(comData("2026-01-10T10:30:00-03:00"))), QString());
    EXPECT_NEAR(Notas()[0]->NFe().Ide.dEmi.Value, EncodeDateTime(2026, 1, 10, 10, 30, 0, 0).Value, 1e-6);
    for (const QByteArray& dhEmi : {QByteArray("2026-01-10"), QByteArray("10/01/2026"), QByteArray("ontem"),
                                    QByteArray("2026-13-40T10:30:00-03:00")}) {
        SCOPED_TRACE(dhEmi.toStdString());
        const QString arquivo = Arquivo(Proc(comData(dhEmi)));
        Notas().Clear();
        try {
            Notas().LoadFromFile(arquivo);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Tag <dhEmi> com data ou hora inválida: \"") +
                                               QString::fromLatin1(dhEmi) + u'"'))
                << e.Message().toStdString();
            EXPECT_FALSE(e.Message().contains(u'\n'));
        }
        EXPECT_EQ(Notas().Count(), 0);
    }
}
