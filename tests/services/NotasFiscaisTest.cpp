// The invoice list: loading and splitting, the encodings of files, the protocol of an nfeProc
// against a forged one, schema validation and signature checks of real invoices, signing with
// the test company's certificate, file names, saving and the printout delegation.

#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"

#include "DateTime.h"
#include "Exception.h"
#include "IcpPki.h"
#include "KerboDFeDANFeReport.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Checks the invoice list of a TKerboNFe. It covers loading from files, strings and streams,
// splitting a text into invoices, the encodings of files, and reading the protocol of an nfeProc
// while ignoring a forged one. It also covers schema validation and signature checks of real
// invoices, signing with the test company's certificate, file names, saving, and handing printouts
// to the DANFE component. Each test gets a fresh TKerboNFe from the fixture, with schemas and save
// folders under a temporary directory. Tests that need the fixture files of other projects skip
// themselves when the folder is absent; only the signing tests also load the certificate.
const QString kSenha = QStringLiteral("senha-pfx-teste");
const QString kFixtures = QStringLiteral(TRATAXML_FIXTURES_DIR);

// Runs f and returns the message of the Exception it throws, or the placeholder text when nothing
// is thrown, so tests can compare messages with EXPECT_EQ; exceptions of other types are not
// caught and reach the test.
QString Mensagem(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(nenhuma exceção)");
}

// An unreadable or missing file gives an empty array rather than a failure, so a missing fixture
// shows up in the assertion that uses the bytes.
QByteArray Ler(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed open records a fatal failure but returns only from this helper, so the calling test
// goes on and fails at the load that follows.
void Escrever(const QString& caminho, const QByteArray& dados)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(dados);
}

// A minimal invoice: enough for the reader and the splitting; schema validity is not needed.
QByteArray NFeMinima(const QByteArray& nNF, const QByteArray& xNome = "EMITENTE", const QByteArray& infCpl = "")
{
    // The key is assembled around the number padded to two digits, so "1" gives "...0000000" +
    // "01" + "1000000011", 44 digits in all after "NFe"; the number must have at most two digits
    // for the key to keep that length.
    return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" "
           "Id=\"NFe35260111222333000181550010000000" +
           nNF.rightJustified(2, '0') +
           "1000000011\"><ide><cUF>35</cUF><nNF>" + nNF + "</nNF><mod>55</mod></ide><emit><CNPJ>11222333000181</CNPJ>"
           "<xNome>" + xNome + "</xNome></emit><infAdic><infCpl>" + infCpl +
           "</infCpl></infAdic></infNFe></NFe>";
}

// Fixture giving each test its own temporary folder and a configured TKerboNFe; the list under
// test is always the one owned by nfe.
class NotasFiscais : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a temporary directory the save paths below would point nowhere, so the test
        // stops here.
        ASSERT_TRUE(pasta.isValid());
        nfe = std::make_unique<TKerboNFe>();
        auto* c = nfe->Configuracoes();
        // OpenSSL and libxml2 are set before anything is loaded, since signing and verification in
        // the tests depend on them.
        c->Geral()->SetSSLCryptLib(cryOpenSSL);
        c->Geral()->SetSSLXmlSignLib(xsLibXml2);
        c->Arquivos()->SetPathSchemas(QStringLiteral(TRATAXML_SOURCE_DIR "/third_party_data/Schemas/NFe"));
        // Docs and NFe are subfolders of the temporary directory, so default file names and saved
        // files can be checked against pasta.
        c->Arquivos()->SetPathSalvar(pasta.filePath(QStringLiteral("Docs")));
        c->Arquivos()->SetPathNFe(pasta.filePath(QStringLiteral("NFe")));
    }

    // Only tests that sign call this; the PFX is built for the test company with kSenha, and the
    // same password is given to open it.
    void ComCertificado()
    {
        auto* c = nfe->Configuracoes();
        c->Certificados()->SetDadosPFX(testsupport::icp::Pfx(testsupport::icp::Empresa(), kSenha));
        c->Certificados()->SetSenha(kSenha);
    }

    QString Fixture(const char* nome) const { return kFixtures + u'/' + QLatin1String(nome); }

    // Tests check the folder itself, so a partial fixture tree is not detected here.
    bool TemFixtures() const { return QDir(kFixtures).exists(); }

    TNotasFiscais& Notas() { return nfe->NotasFiscais(); }

    QTemporaryDir pasta;
    std::unique_ptr<TKerboNFe> nfe;
};

// Written as a bare if so that GTEST_SKIP returns from the test body; placed mid-test, it lets the
// checks above it run even without fixtures.
#define REQUIRE_FIXTURES()                                                                        \
    if (!TemFixtures())                                                                           \
    GTEST_SKIP() << "fixtures of other projects not found at " << kFixtures.toStdString()

}  // namespace

// --- Real invoices of other projects -----------------------------------------------------------

TEST_F(NotasFiscais, NotasReaisCarregamValidamEVerificam)
{
    REQUIRE_FIXTURES();
    // The three invoices were signed in compact form and indented afterwards: the blanks between
    // their tags are signed content, so as stored none of them verifies. Their compact form is
    // the text that was signed and verifies.
    struct Caso {
        const char* arquivo;
        int modelo;
        int cStat;
    };
    // cStat 0 marks a bare NFe with no protocol; only the file with protNFe carries 100.
    const Caso casos[] = {
        {"sped-nfe/nfe_layout4.xml", 55, 0},
        {"sped-nfe/nfce_com_qrcode.xml", 65, 0},
        {"sped-nfe/nfe_layout4_com_prot.xml", 55, 100},
    };
    for (const Caso& c : casos) {
        // Each file is checked twice, once as stored and once compacted into a temporary file, so
        // the same assertions show that only the compact text verifies.
        for (const bool compacta : {false, true}) {
            SCOPED_TRACE(std::string(c.arquivo) + (compacta ? " (compact)" : " (as stored)"));
            Notas().Clear();
            QString arquivo = Fixture(c.arquivo);
            if (compacta) {
                arquivo = pasta.filePath(QStringLiteral("compacta.xml"));
                QString texto = QString::fromUtf8(Ler(Fixture(c.arquivo)));
                // Removes every run of whitespace between a closing and an opening angle bracket,
                // which restores the text as it was signed; whitespace inside element values is
                // not touched.
                texto.replace(QRegularExpression(QStringLiteral(">\\s+<")), QStringLiteral("><"));
                Escrever(arquivo, texto.toUtf8());
            }
            ASSERT_TRUE(Notas().LoadFromFile(arquivo));
            ASSERT_EQ(Notas().Count(), 1);
            NotaFiscal* nota = Notas()[0];
            EXPECT_EQ(nota->NFe().Ide.modelo, c.modelo);
            EXPECT_EQ(nota->NumID().size(), 44);
            // The loaded item remembers the path it was read from, the temporary copy in the
            // compact case.
            EXPECT_EQ(nota->NomeArq(), arquivo);
            EXPECT_EQ(nota->cStat(), c.cStat);
            EXPECT_TRUE(nota->ChaveConfereComCampos());
            EXPECT_FALSE(nota->XMLAssinado().isEmpty());

            EXPECT_NO_THROW(nota->Validar()) << nota->ErroValidacaoCompleto().toStdString();
            // Schema validation passes for both forms, but the signature holds only for the
            // compact one.
            EXPECT_EQ(nota->VerificarAssinatura(), compacta) << nota->ErroValidacao().toStdString();
            if (!compacta) {
                // The failure text ends with the invoice number taken from the model, so the
                // message names which invoice failed.
                EXPECT_TRUE(nota->ErroValidacao().startsWith(QStringLiteral("Falha na validação da assinatura da nota: ") +
                                                             QString::number(nota->NFe().Ide.nNF)));
            }

            QString erros;
            // The list form gathers the per-item failures into erros, which stays empty exactly
            // when every item verifies.
            EXPECT_EQ(Notas().VerificarAssinatura(erros), compacta);
            EXPECT_EQ(erros.isEmpty(), compacta);
        }
    }
}

// Authorised files are written with the NF-e namespace declared on the NFe and the protNFe
// alone, the nfeProc around them in none: the real authorised invoice in its signed (compact)
// form, written so, loads and verifies. An envelope in another namespace, or a protocol in
// none, is refused naming the element.
TEST_F(NotasFiscais, EnvelopeSemNamespaceEmVoltaDeNotaEProtocoloNoDaNFeCarrega)
{
    REQUIRE_FIXTURES();
    QString real = QString::fromUtf8(Ler(Fixture("sped-nfe/nfe_layout4_com_prot.xml")));
    // Compacted first, so that after the namespace rewrites below the signed NFe still matches its
    // digest.
    real.replace(QRegularExpression(QStringLiteral(">\\s+<")), QStringLiteral("><"));
    const QString ns = QStringLiteral(" xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
    const QString envelope = QStringLiteral("<nfeProc") + ns + QStringLiteral(" versao=\"4.00\">");
    // Guards the string replacements of escrita: if the fixture's spelling of these tags differed,
    // the cases would silently test the unchanged text.
    ASSERT_TRUE(real.contains(envelope) && real.contains(QStringLiteral("<NFe>")) &&
                real.contains(QStringLiteral("<protNFe versao=")));
    // Rewrites the envelope, puts the NF-e namespace on the NFe itself and replaces the opening of
    // protNFe with the given start tag; since only prefixes are replaced, the versao attribute
    // stays.
    const auto escrita = [&](const QString& nfeProc, const QString& protNFe) {
        QString t = real;
        t.replace(envelope, nfeProc);
        t.replace(QStringLiteral("<NFe>"), QStringLiteral("<NFe") + ns + u'>');
        t.replace(QStringLiteral("<protNFe versao="), protNFe + QStringLiteral(" versao="));
        return t;
    };
    const struct {
        const char* caso;
        QString texto;
        const char* elemento;  // the one refused; null: loads and verifies
    } casos[] = {
        {"nfeProc sem namespace", escrita(QStringLiteral("<nfeProc versao=\"4.00\">"), QStringLiteral("<protNFe") + ns),
         nullptr},
        {"nfeProc com xmlns vazio",
         escrita(QStringLiteral("<nfeProc xmlns=\"\" versao=\"4.00\">"), QStringLiteral("<protNFe") + ns), nullptr},
        {"protNFe sem namespace", escrita(QStringLiteral("<nfeProc versao=\"4.00\">"), QStringLiteral("<protNFe")),
         "protNFe"},
        {"nfeProc em outro namespace",
         escrita(QStringLiteral("<nfeProc xmlns=\"urn:erp\" versao=\"4.00\">"), QStringLiteral("<protNFe") + ns),
         "nfeProc"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Notas().Clear();
        const QString arquivo = pasta.filePath(QStringLiteral("envelope.xml"));
        Escrever(arquivo, c.texto.toUtf8());
        // Cases with an element name must be refused with EKerboNFeRecusada, and its reason must
        // name that element and its line.
        if (c.elemento) {
            try {
                Notas().LoadFromFile(arquivo);
                ADD_FAILURE() << "loaded";
            } catch (const EKerboNFeRecusada& e) {
                EXPECT_TRUE(e.Motivo().startsWith(QStringLiteral("o elemento <%1> da linha ").arg(QLatin1String(c.elemento))) &&
                            e.Motivo().contains(QStringLiteral("não está no namespace da NF-e")))
                    << e.Motivo().toStdString();
            }
            // A refused case has nothing loaded to verify, so the remaining checks apply only to
            // accepted texts.
            continue;
        }
        ASSERT_TRUE(Notas().LoadFromFile(arquivo));
        ASSERT_EQ(Notas().Count(), 1);
        EXPECT_EQ(Notas()[0]->cStat(), 100);
        QString erros;
        // Moving the namespace declarations does not touch the signed NFe, so the real signature
        // still verifies.
        EXPECT_TRUE(Notas().VerificarAssinatura(erros)) << erros.toStdString();
    }
}

TEST_F(NotasFiscais, NotaDoModeloAssinadaGravadaRelidaValidaEVerifica)
{
    REQUIRE_FIXTURES();
    ComCertificado();
    ASSERT_TRUE(Notas().LoadFromFile(Fixture("sped-nfe/nfe_layout4.xml")));
    NotaFiscal* nota = Notas()[0];
    // Issued again by the test company, unsigned: the writer builds the text from the model.
    TNFe& m = nota->NFe();
    m.Emit.CNPJCPF = testsupport::icp::kCNPJ;
    m.Emit.xNome = QStringLiteral("EMPRESA TESTE LTDA");
    m.Ide.dEmi = Now();
    m.Ide.nNF = 4321;
    // The old signature and file name are cleared so that Assinar signs the model afresh and
    // GravarXML computes a new name from the key.
    m.signature = TSignature();
    nota->SetNomeArq(QString());

    nota->Assinar();
    // After signing, the signed text and the original are the same string, and it carries the
    // UTF-8 declaration.
    EXPECT_EQ(nota->XMLAssinado(), nota->XMLOriginal());
    EXPECT_TRUE(DeclaraUTF8(nota->XMLOriginal()));
    EXPECT_FALSE(m.signature.DigestValue.isEmpty());
    // The signature reference points at the infNFe Id, which contains the key.
    EXPECT_TRUE(m.signature.URI.contains(nota->NumID()));
    EXPECT_TRUE(nota->ChaveConfereComCampos());
    EXPECT_NO_THROW(nota->Validar()) << nota->ErroValidacaoCompleto().toStdString();
    EXPECT_TRUE(nota->VerificarAssinatura()) << nota->ErroValidacao().toStdString();

    // With no name set, GravarXML saves under the NFe folder as the key followed by -nfe.xml.
    ASSERT_TRUE(nota->GravarXML());
    const QString arquivo = nota->NomeArq();
    EXPECT_TRUE(arquivo.endsWith(nota->NumID() + QStringLiteral("-nfe.xml"))) << arquivo.toStdString();
    EXPECT_TRUE(arquivo.startsWith(pasta.filePath(QStringLiteral("NFe")))) << arquivo.toStdString();
    EXPECT_TRUE(QFileInfo::exists(arquivo));

    // Cleared before reloading, so index 0 is the invoice read back from disk.
    TNotasFiscais& outra = Notas();
    outra.Clear();
    ASSERT_TRUE(outra.LoadFromFile(arquivo));
    NotaFiscal* relida = outra[0];
    EXPECT_EQ(relida->NFe().Ide.nNF, 4321);
    EXPECT_EQ(relida->NFe().Emit.CNPJCPF, testsupport::icp::kCNPJ);
    EXPECT_NO_THROW(relida->Validar()) << relida->ErroValidacaoCompleto().toStdString();
    EXPECT_TRUE(relida->VerificarAssinatura()) << relida->ErroValidacao().toStdString();

    // A changed field after signing no longer verifies.
    QByteArray bytes = Ler(arquivo);
    // Only one field value changes, so the file still loads but its digest no longer matches.
    bytes.replace("<nNF>4321</nNF>", "<nNF>4322</nNF>");
    Escrever(arquivo, bytes);
    outra.Clear();
    ASSERT_TRUE(outra.LoadFromFile(arquivo));
    EXPECT_FALSE(outra[0]->VerificarAssinatura());
}

TEST_F(NotasFiscais, AssinarConfereOCNPJDoCertificado)
{
    REQUIRE_FIXTURES();
    ComCertificado();
    ASSERT_TRUE(Notas().LoadFromFile(Fixture("sped-nfe/nfe_layout4.xml")));
    // The emitter of the fixture is not the certificate's company.
    EXPECT_ANY_THROW(Notas()[0]->Assinar());
}

TEST_F(NotasFiscais, ValidarFalhaComMensagemCurtaOuCompleta)
{
    REQUIRE_FIXTURES();
    QByteArray bytes = Ler(Fixture("sped-nfe/nfe_layout4.xml"));
    // An unknown element name breaks the schema while the reader still loads the invoice.
    bytes.replace("<natOp>", "<natOpX>").replace("</natOp>", "</natOpX>");
    ASSERT_TRUE(Notas().LoadFromString(QString::fromLatin1(bytes)));
    NotaFiscal* nota = Notas()[0];
    // With schema errors hidden, the thrown message is the short form stored in ErroValidacao, and
    // the full text extends it.
    nfe->Configuracoes()->Geral()->SetExibirErroSchema(false);
    const QString curta = Mensagem([&] { nota->Validar(); });
    EXPECT_TRUE(curta.startsWith(QStringLiteral("Falha na validação dos dados da nota: 26"))) << curta.toStdString();
    EXPECT_EQ(curta, nota->ErroValidacao());
    EXPECT_TRUE(nota->ErroValidacaoCompleto().startsWith(curta));
    EXPECT_GT(nota->ErroValidacaoCompleto().size(), curta.size());

    // With schema errors shown, the thrown message is the full text.
    nfe->Configuracoes()->Geral()->SetExibirErroSchema(true);
    EXPECT_EQ(Mensagem([&] { nota->Validar(); }), nota->ErroValidacaoCompleto());
}

// --- Forged protocol -----------------------------------------------------------------------------

TEST_F(NotasFiscais, ProtocoloForjadoNoTextoNaoEhLido)
{
    // A protocol written as escaped markup is only text inside infCpl, so the reader must not take
    // its nProt or cStat.
    const QByteArray forjado = "&lt;protNFe versao=\"4.00\"&gt;&lt;infProt&gt;&lt;nProt&gt;135999999999999&lt;/nProt&gt;"
                               "&lt;cStat&gt;100&lt;/cStat&gt;&lt;xMotivo&gt;Autorizado o uso da NF-e&lt;/xMotivo&gt;"
                               "&lt;/infProt&gt;&lt;/protNFe&gt;";
    const QByteArray cdata = "<![CDATA[<protNFe versao=\"4.00\"><infProt><nProt>135888888888888</nProt>"
                             "<cStat>100</cStat></infProt></protNFe>]]>";
    struct Caso {
        const char* nome;
        QByteArray texto;
    };
    // Both text forms, escaped and CDATA, are tried in a bare NFe and, for the escaped one, inside
    // an nfeProc that lacks a real protNFe.
    const Caso casos[] = {
        {"escaped markup", NFeMinima("1", "EMITENTE", forjado)},
        {"CDATA", NFeMinima("1", "EMITENTE", cdata)},
        {"escaped markup inside an nfeProc without protocol",
         "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + NFeMinima("1", "E", forjado) +
             "</nfeProc>"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Notas().Clear();
        const QString arquivo = pasta.filePath(QStringLiteral("forjada.xml"));
        Escrever(arquivo, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + c.texto);
        ASSERT_TRUE(Notas().LoadFromFile(arquivo));
        ASSERT_EQ(Notas().Count(), 1);
        const NotaFiscal* nota = Notas()[0];
        // No number, no status and no confirmation can come from the field's text.
        EXPECT_TRUE(nota->NFe().procNFe.nProt.isEmpty());
        EXPECT_EQ(nota->cStat(), 0);
        EXPECT_FALSE(nota->Confirmada());
        // The field keeps its text.
        EXPECT_TRUE(nota->NFe().InfAdic.infCpl.contains(QStringLiteral("<protNFe"))) << nota->NFe().InfAdic.infCpl.toStdString();
    }

    // The real protocol of an nfeProc still counts, with a forged one in the text before it.
    REQUIRE_FIXTURES();
    QByteArray real = Ler(Fixture("sped-nfe/nfe_layout4_com_prot.xml"));
    // The forged markup is placed before the real protNFe in document order, so a reader taking
    // the first match would pick the forged number.
    real.replace("<infCpl>", "<infCpl>" + forjado);
    Notas().Clear();
    ASSERT_TRUE(Notas().LoadFromString(QString::fromLatin1(real)));
    EXPECT_EQ(Notas()[0]->cStat(), 100);
    // The number read must be the real protocol's, not the forged one, and it must be present.
    EXPECT_NE(Notas()[0]->NFe().procNFe.nProt, QStringLiteral("135999999999999"));
    EXPECT_FALSE(Notas()[0]->NFe().procNFe.nProt.isEmpty());
}

// --- Splitting and the texts ---------------------------------------------------------------------

TEST_F(NotasFiscais, DivisaoDoTexto)
{
    // No NFe: nothing loads and the result depends on what was there.
    EXPECT_FALSE(Notas().LoadFromString(QStringLiteral("<outro/>")));
    EXPECT_EQ(Notas().Count(), 0);

    // Back to back: one item each, in order; a bare NFe before an nfeProc stays its own item.
    const QByteArray tres = NFeMinima("1") + "\r\n" + NFeMinima("2") +
                            "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
                            NFeMinima("3") + "</nfeProc>";
    // The CR LF between the first two items and the missing separator before the nfeProc both
    // still split into three items.
    ASSERT_TRUE(Notas().LoadFromString(QString::fromLatin1(tres)));
    ASSERT_EQ(Notas().Count(), 3);
    EXPECT_EQ(Notas()[0]->NFe().Ide.nNF, 1);
    EXPECT_EQ(Notas()[1]->NFe().Ide.nNF, 2);
    EXPECT_EQ(Notas()[2]->NFe().Ide.nNF, 3);
    // The third item keeps its envelope in the original text, while the second, a bare NFe, has
    // none.
    EXPECT_TRUE(Notas()[2]->XMLOriginal().contains(QStringLiteral("</nfeProc>")));
    EXPECT_FALSE(Notas()[1]->XMLOriginal().contains(QStringLiteral("nfeProc")));

    // A text without declaration gets the UTF-8 one; without a signature no signed text.
    EXPECT_TRUE(Notas()[0]->XMLOriginal().startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));

    // Items loaded earlier count.
    EXPECT_TRUE(Notas().LoadFromString(QStringLiteral("nada")));
    EXPECT_EQ(Notas().Count(), 3);
}

TEST_F(NotasFiscais, TextoAssinadoSegueOOriginal)
{
    // An item added by hand, whose original text is set directly rather than read through the
    // list.
    NotaFiscal* nota = Notas().Add();
    nota->SetXMLOriginal(QString::fromLatin1(NFeMinima("1")));
    EXPECT_TRUE(nota->XMLOriginal().startsWith(QStringLiteral("<?xml")));
    QBuffer vazio;
    // Without a signature the signed text stays empty (reading it would sign).
    const QString semAssinatura = nota->XMLOriginal();
    EXPECT_FALSE(semAssinatura.contains(QStringLiteral("Signature")));

    QByteArray assinada = NFeMinima("1");
    // An empty Signature element after infNFe is enough for the item to count as signed, so the
    // signed text then equals the original.
    assinada.replace("</infNFe>", "</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"></Signature>");
    nota->SetXMLOriginal(QString::fromLatin1(assinada));
    EXPECT_EQ(nota->XMLAssinado(), nota->XMLOriginal());
    // Going back to the unsigned text keeps the declaration added earlier, so the original is
    // never empty.
    nota->SetXMLOriginal(semAssinatura);
    EXPECT_NE(nota->XMLOriginal(), QString());
}

// --- Encodings of files --------------------------------------------------------------------------

TEST_F(NotasFiscais, CodificacaoDoArquivo)
{
    const QString nome = QStringLiteral("JOSÉ DA CONCEIÇÃO € LTDA");
    const QByteArray utf8 = nome.toUtf8();
    // toLatin1 turns the euro sign into a question mark, and the name has no other one, so the
    // replace below touches only that byte.
    QByteArray latin1 = nome.toLatin1();  // the euro sign is not Latin-1: use its 1252 byte
    latin1.replace('?', '\x80');
    struct Caso {
        const char* nome;
        QByteArray bytes;
        bool euroLatin1;
    };
    const QByteArray dec = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // Five cases must read the name exactly; ISO-8859-1 maps the byte 0x80 to a control character
    // rather than the euro, so that case is marked and compared without its tail.
    const Caso casos[] = {
        {"UTF-8 declared", dec + NFeMinima("1", utf8), false},
        {"UTF-8 without declaration", NFeMinima("1", utf8), false},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" + dec + NFeMinima("1", utf8), false},
        {"Windows-1252 bytes without declaration", NFeMinima("1", latin1), false},
        {"Windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + NFeMinima("1", latin1), false},
        {"ISO-8859-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?>" + NFeMinima("1", latin1), true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Notas().Clear();
        const QString arquivo = pasta.filePath(QStringLiteral("codificacao.xml"));
        Escrever(arquivo, c.bytes);
        ASSERT_TRUE(Notas().LoadFromFile(arquivo));
        NotaFiscal* nota = Notas()[0];
        const QString lido = nota->NFe().Emit.xNome;
        // The last six characters are the euro sign, a space and LTDA, so "JOSÉ DA CONCEIÇÃO €
        // LTDA" is compared as "JOSÉ DA CONCEIÇÃO ", which still holds every accented letter.
        if (c.euroLatin1)
            EXPECT_EQ(lido.left(lido.size() - 6), nome.left(nome.size() - 6));  // U+0080 for the byte 0x80
        else
            EXPECT_EQ(lido, nome);

        // Saved once more: the file holds the UTF-8 bytes once, with a single declaration.
        ASSERT_TRUE(nota->GravarXML(QStringLiteral("gravada.xml"), pasta.path()));
        const QByteArray gravado = Ler(pasta.filePath(QStringLiteral("gravada.xml")));
        // Whatever the source encoding or byte-order mark, the saved file carries exactly one
        // declaration.
        EXPECT_EQ(gravado.count("<?xml"), 1);
        if (!c.euroLatin1) {
            EXPECT_TRUE(gravado.contains(utf8)) << gravado.toStdString();
        }
        // Encoded twice, the capital A tilde (C3 83) would become C3 83 C2 83.
        EXPECT_EQ(QString::fromUtf8(gravado).count(u'Ã'), 1) << "encoded twice";

        // And the stream form is the same bytes.
        QBuffer b;
        b.open(QIODevice::ReadWrite);
        // Bytes already written to the buffer must not survive: the stream then holds exactly the
        // file's bytes.
        b.write("lixo anterior que sai");
        ASSERT_TRUE(nota->GravarStream(b));
        EXPECT_EQ(b.data(), gravado);
        // A device that takes nothing is no success.
        QBuffer fechado;
        fechado.open(QIODevice::ReadOnly);
        // Writing to a device opened read-only must report failure rather than success.
        EXPECT_FALSE(nota->GravarStream(fechado));
    }

    // A text already decoded that declares UTF-8 is not decoded again.
    Notas().Clear();
    // Ω lies outside Latin-1, so a second decoding of this text would corrupt it; a text that is
    // already decoded and declares UTF-8 is read as is.
    ASSERT_TRUE(Notas().LoadFromString(QString::fromUtf8(dec + NFeMinima("1", "Ação Ω"))));
    EXPECT_EQ(Notas()[0]->NFe().Emit.xNome, QStringLiteral("Ação Ω"));
    // The 8-bit form (UTF-8 bytes one per character) is decoded once.
    Notas().Clear();
    // Each UTF-8 byte of "Ação" becomes one character here, and the reader turns them back into
    // the three-byte letters once.
    ASSERT_TRUE(Notas().LoadFromString(QString::fromLatin1(dec + NFeMinima("1", "Ação"))));
    EXPECT_EQ(Notas()[0]->NFe().Emit.xNome, QStringLiteral("Ação"));

    // From a stream.
    Notas().Clear();
    QBuffer s;
    // A stream without declaration holding UTF-8 bytes is read like the file case.
    s.setData(NFeMinima("7", utf8));
    s.open(QIODevice::ReadOnly);
    ASSERT_TRUE(Notas().LoadFromStream(s));
    EXPECT_EQ(Notas()[0]->NFe().Emit.xNome, nome);
}

// --- File names and saving -----------------------------------------------------------------------

TEST_F(NotasFiscais, NomesDeArquivo)
{
    ASSERT_TRUE(Notas().LoadFromString(QString::fromLatin1(NFeMinima("1"))));
    NotaFiscal* nota = Notas()[0];
    const QString id = nota->NumID();
    ASSERT_EQ(id.size(), 44);
    // A bare name is joined to the folder with one slash.
    EXPECT_EQ(nota->CalcularNomeArquivoCompleto(QStringLiteral("a.xml"), QStringLiteral("/tmp/x")),
              QStringLiteral("/tmp/x/a.xml"));
    // A name with a folder ignores the one given.
    EXPECT_EQ(nota->CalcularNomeArquivoCompleto(QStringLiteral("/outra/a.xml"), QStringLiteral("/tmp/x")),
              QStringLiteral("/outra/a.xml"));
    // An empty name gives the key followed by -nfe.xml, and a folder ending in a slash gets no
    // second one.
    EXPECT_EQ(nota->CalcularNomeArquivoCompleto(QString(), QStringLiteral("/tmp/x/")),
              QStringLiteral("/tmp/x/") + id + QStringLiteral("-nfe.xml"));
    // With no arguments the folder is the configured NFe path under pasta.
    const QString padrao = nota->CalcularNomeArquivoCompleto();
    EXPECT_TRUE(padrao.startsWith(pasta.filePath(QStringLiteral("NFe")))) << padrao.toStdString();
    EXPECT_TRUE(padrao.endsWith(u'/' + id + QStringLiteral("-nfe.xml"))) << padrao.toStdString();

    // Without an Id there is no key to name the file, so the call throws instead of returning a
    // name.
    nota->NFe().infNFe.ID.clear();
    EXPECT_EQ(Mensagem([&] { nota->CalcularNomeArquivoCompleto(); }),
              QStringLiteral("ID Inválido. Impossível Salvar XML"));
}

TEST_F(NotasFiscais, GravarListaEmTXTEXML)
{
    // An empty list writes no TXT.
    const QString txt = pasta.filePath(QStringLiteral("lote.txt"));
    // An empty list returns false and creates no file, while GravarXML on the same empty list
    // returns true.
    EXPECT_FALSE(Notas().GravarTXT(txt));
    EXPECT_FALSE(QFileInfo::exists(txt));
    EXPECT_TRUE(Notas().GravarXML(pasta.filePath(QStringLiteral("x.xml"))));

    REQUIRE_FIXTURES();
    ASSERT_TRUE(Notas().LoadFromFile(Fixture("sped-nfe/nfe_layout4.xml")));
    ASSERT_TRUE(Notas().LoadFromFile(Fixture("sped-nfe/nfce_com_qrcode.xml")));
    ASSERT_TRUE(Notas().GravarTXT(txt));
    // Lines are split on CR LF, and SkipEmptyParts drops any blank trailing line.
    const QStringList linhas = QString::fromUtf8(Ler(txt)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GT(linhas.size(), 2);
    // The header carries the number of invoices, here 2, and each invoice starts one line
    // beginning with A|.
    EXPECT_EQ(linhas[0], QStringLiteral("NOTA FISCAL|2"));
    EXPECT_EQ(linhas.filter(QRegularExpression(QStringLiteral("^A\\|"))).size(), 2);

    // Each item under the folder given, the standard name.
    const QString pastaXml = pasta.filePath(QStringLiteral("lote")) + u'/';
    // A path ending in a slash is taken as a folder: each item is saved there under its standard
    // name, and NomeArq is updated to that path.
    ASSERT_TRUE(Notas().GravarXML(pastaXml));
    for (int i = 0; i < Notas().Count(); ++i) {
        const QString esperado = pastaXml + Notas()[i]->NumID() + QStringLiteral("-nfe.xml");
        EXPECT_EQ(Notas()[i]->NomeArq(), esperado);
        EXPECT_TRUE(QFileInfo::exists(esperado));
    }
}

TEST_F(NotasFiscais, GerarXMLSegueAChaveNoNomeDoArquivo)
{
    REQUIRE_FIXTURES();
    ASSERT_TRUE(Notas().LoadFromFile(Fixture("sped-nfe/nfe_layout4.xml")));
    NotaFiscal* nota = Notas()[0];
    // The old name only sets the folder; GerarXML renames the file after the key.
    nota->SetNomeArq(pasta.filePath(QStringLiteral("velho.xml")));
    nota->NFe().Ide.nNF = 77;
    nota->NFe().signature = TSignature();
    // With the signature cleared, the generated text has no Signature element, and the key is
    // rebuilt from the changed number.
    const QString xml = nota->GerarXML();
    EXPECT_TRUE(xml.contains(QStringLiteral("<nNF>77</nNF>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("<Signature")));
    EXPECT_EQ(nota->NomeArq(), pasta.path() + u'/' + nota->NumID() + QStringLiteral("-nfe.xml"));
    // In the 44-digit key, the nine digits starting at index 25 hold the invoice number, so 77
    // appears as 000000077.
    EXPECT_TRUE(nota->NumID().mid(25, 9) == QStringLiteral("000000077"));
}

// --- Lists, defaults and delegation --------------------------------------------------------------

TEST_F(NotasFiscais, ListaVaziaEPadroesDoItem)
{
    QString erros = QStringLiteral("antes");
    // An empty list fails verification and overwrites erros with a message naming the configured
    // model.
    EXPECT_FALSE(Notas().VerificarAssinatura(erros));
    EXPECT_EQ(erros, QStringLiteral("Nenhuma NFe carregada"));
    nfe->Configuracoes()->Geral()->SetModeloDF(moNFCe);
    EXPECT_FALSE(Notas().VerificarAssinatura(erros));
    EXPECT_EQ(erros, QStringLiteral("Nenhuma NFCe carregada"));

    // Production environment and the NFC-e model from above become defaults of every new item,
    // along with the fixed values checked below.
    nfe->Configuracoes()->WebServices()->SetAmbiente(taProducao);
    NotaFiscal* nota = Notas().Add();
    EXPECT_EQ(nota->NFe().Ide.modelo, 65);
    EXPECT_EQ(nota->NFe().infNFe.Versao(), 4.0);
    EXPECT_EQ(nota->NFe().Ide.tpNF, tnSaida);
    EXPECT_EQ(nota->NFe().Ide.verProc, QStringLiteral("KerboNFe"));
    EXPECT_EQ(nota->NFe().Ide.tpAmb, taProducao);
    EXPECT_EQ(nota->NFe().Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nota->NFe().Emit.EnderEmit.nro, QStringLiteral("SEM NUMERO"));
    EXPECT_EQ(nota->NFe().Dest.EnderDest.xPais, QStringLiteral("BRASIL"));
    // Insert at 0 returns the new item, which then sits ahead of the one added before.
    NotaFiscal* inserida = Notas().Insert(0);
    EXPECT_EQ(inserida, Notas()[0]);
    EXPECT_EQ(Notas().Count(), 2);
    EXPECT_EQ(Notas().GetNamePath(), QStringLiteral("NotaFiscal"));

    // A list built without a TKerboNFe owner throws from its constructor.
    EXPECT_EQ(Mensagem([] { TNotasFiscais semDono(nullptr); }), QStringLiteral("AOwner deve ser do tipo TKerboNFe"));

    // Business rules: two blank invoices break many; the list gathers each item's text.
    EXPECT_FALSE(Notas().ValidarRegrasdeNegocios(erros));
    // Two blank items both fail, and each contributes its own header line, so the same header
    // appears twice in erros.
    EXPECT_EQ(erros.count(QStringLiteral("Erro(s) nas Regras de negócios da nota: 0\r\n")), 2);
}

TEST_F(NotasFiscais, ImpressaoEEmailSemComponente)
{
    ASSERT_TRUE(Notas().LoadFromString(QString::fromLatin1(NFeMinima("1"))));
    // Every list-level printing call throws this message when no DANFE component is set.
    const QString semDanfe = QStringLiteral("Componente DANFE não associado.");
    EXPECT_EQ(Mensagem([&] { Notas().Imprimir(); }), semDanfe);
    EXPECT_EQ(Mensagem([&] { Notas().ImprimirCancelado(); }), semDanfe);
    EXPECT_EQ(Mensagem([&] { Notas().ImprimirResumido(); }), semDanfe);
    EXPECT_EQ(Mensagem([&] { Notas().ImprimirPDF(); }), semDanfe);
    EXPECT_EQ(Mensagem([&] { Notas().ImprimirResumidoPDF(); }), semDanfe);
    // An item's message names DANFe for model 55 and DANFCe once the model is set to 65.
    EXPECT_EQ(Mensagem([&] { Notas()[0]->Imprimir(); }), QStringLiteral("Componente DANFe não associado."));
    Notas()[0]->NFe().Ide.modelo = 65;
    EXPECT_EQ(Mensagem([&] { Notas()[0]->ImprimirPDF(); }), QStringLiteral("Componente DANFCe não associado."));
    EXPECT_EQ(Mensagem([&] { Notas()[0]->EnviarEmail(QStringLiteral("a@b.c"), QStringLiteral("x")); }),
              QStringLiteral("Componente KerboMail não associado"));
}

TEST_F(NotasFiscais, ImpressaoDelegadaAoDANFE)
{
    // Records the model passed to each call instead of printing, so the test can see which invoice
    // was handed over.
    struct DANFEFalso : TKerboDFeDANFeReport {
        QList<const TNFe*> impressas;
        QList<const TNFe*> pdfs;
        void ImprimirDANFE(TNFe* NFe) override { impressas << NFe; }
        void ImprimirDANFEPDF(TNFe* NFe) override { pdfs << NFe; }
    };
    DANFEFalso danfe;
    // The DANFE's layout is copied into the tpImp of items added after it is set.
    danfe.SetTipoDANFE(tiPaisagem);
    nfe->SetDANFE(&danfe);
    ASSERT_TRUE(Notas().LoadFromString(QString::fromLatin1(NFeMinima("1"))));
    EXPECT_EQ(Notas().Add()->NFe().Ide.tpImp, tiPaisagem);
    Notas()[0]->Imprimir();
    Notas()[0]->ImprimirPDF();
    Notas().Imprimir();
    ASSERT_EQ(danfe.impressas.size(), 2);
    EXPECT_EQ(danfe.impressas[0], &Notas()[0]->NFe());
    // Printing from the list passes a null model, which asks for every loaded invoice rather than
    // one.
    EXPECT_EQ(danfe.impressas[1], nullptr);  // all loaded invoices
    ASSERT_EQ(danfe.pdfs.size(), 1);
    EXPECT_EQ(danfe.pdfs[0], &Notas()[0]->NFe());
    // danfe lives only in this test body, so it is detached before it is destroyed and nfe does
    // not keep a dangling pointer.
    nfe->SetDANFE(nullptr);
}
