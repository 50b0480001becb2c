// The NF-e component without the network: contingency keys, NFC-e QR-code addresses, schema
// names and status helpers, the number limits of an event batch and the printout link.

#include "KerboNFe.h"

#include "DateTime.h"
#include "Exception.h"
#include "KerboDFeDANFeReport.h"
#include "KerboUtilTexto.h"
#include "tessalAuxiliar.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns the message of the Exception that f threw, or a marker text when it threw none.
QString Mensagem(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(nenhuma exceção)");
}

// Builds a TDateTime from local date and time parts; hour, minute and second default to zero.
TDateTime Data(int a, int m, int d, int h = 0, int mi = 0, int s = 0)
{
    return TDateTime::FromQDateTime(QDateTime(QDate(a, m, d), QTime(h, mi, s)));
}

// The modulo-11 rule of the contingency key, written out.
int DigitoContingencia(const QString& chave35)
{
    const QString pesos = QStringLiteral("43298765432987654329876543298765432");
    int soma = 0;
    for (int i = 0; i < 35; ++i)
        soma += chave35.at(i).digitValue() * pesos.at(i).digitValue();
    // Each digit is multiplied by its weight and summed. Remainders 0 and 1 give digit 0, and any
    // other remainder r gives 11 minus r; for example, r = 4 gives 7.
    const int r = soma % 11;
    return r <= 1 ? 0 : 11 - r;
}

}  // namespace

// --- Contingency key ---------------------------------------------------------------------------

TEST(KerboNFeContingencia, TabelaDeChaves)
{
    struct Caso {
        const char* nome;
        TtessalTipoNFe tpNF;
        TtessalTipoEmissao tpEmis;
        const char* ufDest;
        int cMunDest;
        int cMunEmit;
        const char* cnpjDest;
        double vNF;
        double vICMS;
        double vST;
        int dia;
        const char* esperada35;  // the 35 digits before the check digit
    };
    // The 35 digits, in order, are: two from the recipient's municipality code (the issuer's on an
    // entry, 99 abroad), the emission-type digit, the recipient CNPJ/CPF padded to 14, the total
    // in cents padded to 14, 1 or 2 for ICMS present or zero, the same for ST, and the day in two
    // digits. In the first case, 3550308 gives 35, 1234.56 gives 123456, and ICMS 10 with ST 5
    // gives 1 and 1. The cents cases show 99.995 rounding up, 0.125 rounding to 12, and a total
    // beyond 32 bits.
    const Caso casos[] = {
        {"saida, contingencia, ICMS e ST", tnSaida, teContingencia, "SP", 3550308, 3106200, "11222333000181",
         1234.56, 10, 5, 7, "35" "2" "11222333000181" "00000000123456" "1" "1" "07"},
        {"entrada usa o municipio do emitente", tnEntrada, teFSDA, "SP", 3550308, 3106200, "11222333000181", 0.01,
         0, 0, 31, "31" "5" "11222333000181" "00000000000001" "2" "2" "31"},
        {"emissao normal da 0", tnSaida, teNormal, "RJ", 3304557, 0, "12345678909", 99.995, 0, 1, 1,
         "33" "0" "00012345678909" "00000000010000" "2" "1" "01"},
        {"destinatario estrangeiro", tnSaida, teSVCAN, "EX", 9999999, 3550308, "", 10, 1, 0, 15,
         "99" "6" "00000000000000" "00000000001000" "1" "2" "15"},
        {"meio centavo arredonda para o par", tnSaida, teSVCRS, "PR", 4106902, 0, "11222333000181", 0.125, 0, 0,
         28, "41" "7" "11222333000181" "00000000000012" "2" "2" "28"},
        {"total acima de 32 bits", tnSaida, teContingencia, "SP", 3550308, 0, "11222333000181", 25000000.99, 0, 0,
         2, "35" "2" "11222333000181" "00002500000099" "2" "2" "02"},
    };
    for (const Caso& c : casos) {
        TNFe n;
        n.Ide.tpNF = c.tpNF;
        n.Ide.tpEmis = c.tpEmis;
        n.Ide.dEmi = Data(2026, 1, c.dia, 10);
        n.Dest.EnderDest.UF = QString::fromLatin1(c.ufDest);
        n.Dest.EnderDest.cMun = c.cMunDest;
        n.Emit.EnderEmit.cMun = c.cMunEmit;
        n.Dest.CNPJCPF = QString::fromLatin1(c.cnpjDest);
        n.Total.ICMSTot.vNF = c.vNF;
        n.Total.ICMSTot.vICMS = c.vICMS;
        n.Total.ICMSTot.vST = c.vST;
        const QString chave = TKerboNFe::GerarChaveContingencia(n);
        const QString esperada35 = QString::fromLatin1(c.esperada35);
        // This check guards the table itself against a mistyped row.
        ASSERT_EQ(esperada35.size(), 35) << c.nome;
        EXPECT_EQ(chave.size(), 36) << c.nome;
        EXPECT_EQ(chave.left(35), esperada35) << c.nome;
        // The last digit must equal the modulo-11 rule written out above.
        EXPECT_EQ(chave.right(1), QString::number(DigitoContingencia(esperada35))) << c.nome;
    }
}

// --- QR code of the NFC-e ------------------------------------------------------------------------

class KerboNFeQRCode : public ::testing::Test {
protected:
    // Writes a service ini with the version 1 and version 2.00 QR-code addresses for two states;
    // the MG addresses already contain "?" so the tests can check how the parameters are joined.
    // The time-zone settings are saved, switched to tzTessal, and put back in TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        const QString ini = pasta.filePath(QStringLiteral("servicos.ini"));
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[NFCe_SP_H]\n"
                "URL-QRCode=https://qr.sp.teste/qrcode\n"
                "URL-QRCode_2.00=https://qr.sp.teste/v2/qrcode\n"
                "[NFCe_MG_H]\n"
                "URL-QRCode=https://qr.mg.teste/qrcode?origem=nfce\n"
                "URL-QRCode_2.00=https://qr.mg.teste/v2?p=\n");
        f.close();
        nfe.Configuracoes()->Arquivos()->SetIniServicos(ini);
        nfe.Configuracoes()->Geral()->SetIdCSC(QStringLiteral("1"));
        nfe.Configuracoes()->Geral()->SetCSC(QStringLiteral("ABCDEF0123456789"));
        fuso.Assign(ConfiguracaoFusoHorario());
        ConfiguracaoFusoHorario().SetModoDeteccao(tzTessal);
    }
    void TearDown() override { ConfiguracaoFusoHorario().Assign(fuso); }

    // Gives the SHA-1 of the Latin-1 bytes as uppercase hex, the form expected for cHashQRCode.
    static QString Sha1(const QString& s)
    {
        return QString::fromLatin1(QCryptographicHash::hash(s.toLatin1(), QCryptographicHash::Sha1).toHex().toUpper());
    }

    QTemporaryDir pasta;
    TKerboNFe nfe;
    TTimeZoneConf fuso;
    const QString chave = QStringLiteral("35260111222333000181650010000000011000000015");
    const QString digest = QStringLiteral("dG9rZW4=");
};

TEST_F(KerboNFeQRCode, Versao1EmHexadecimalMinusculoParaSPEMaiusculoParaMG)
{
    nfe.Configuracoes()->Geral()->SetVersaoQRCode(veqr100);
    const TDateTime emissao = Data(2026, 1, 5, 14, 30, 0);
    // dhEmi is the emission time with its offset, written in hex; SP expects lowercase hex for it
    // and for digVal, while MG expects uppercase.
    const QString hexData = BinarioParaHex(QByteArray("2026-01-05T14:30:00-03:00"));
    const QString hexDigest = BinarioParaHex(digest.toLatin1());

    const QString p = QStringLiteral("chNFe=") + chave + QStringLiteral("&nVersao=100&tpAmb=2&cDest=12345678909&dhEmi=") +
                      hexData.toLower() + QStringLiteral("&vNF=10.50&vICMS=1.00&digVal=") + hexDigest.toLower() +
                      QStringLiteral("&cIdToken=");
    // The recipient text is trimmed before use. The CSC id "1" appears padded as 000001, and the
    // hash covers the parameters, that padded id and the CSC.
    const QString sp = nfe.GetURLQRCode(35, taHomologacao, chave, QStringLiteral(" 12345678909 "), emissao, 10.5, 1,
                                        digest, 4.0);
    EXPECT_EQ(sp, QStringLiteral("https://qr.sp.teste/qrcode?") + p + QStringLiteral("000001&cHashQRCode=") +
                      Sha1(p + QStringLiteral("000001ABCDEF0123456789")));

    // A base address that already has "?" gets "&"; without a recipient there is no cDest.
    const QString pMG = QStringLiteral("chNFe=") + chave + QStringLiteral("&nVersao=100&tpAmb=2&dhEmi=") + hexData +
                        QStringLiteral("&vNF=10.50&vICMS=1.00&digVal=") + hexDigest + QStringLiteral("&cIdToken=");
    const QString mg = nfe.GetURLQRCode(31, taHomologacao, chave, QString(), emissao, 10.5, 1, digest, 4.0);
    EXPECT_EQ(mg, QStringLiteral("https://qr.mg.teste/qrcode?origem=nfce&") + pMG +
                      QStringLiteral("000001&cHashQRCode=") + Sha1(pMG + QStringLiteral("000001ABCDEF0123456789")));
}

TEST_F(KerboNFeQRCode, Versao2OnlineEOffline)
{
    nfe.Configuracoes()->Geral()->SetVersaoQRCode(veqr200);
    const TDateTime emissao = Data(2026, 1, 5, 14, 30, 0);
    // Version 2 joins the fields with "|". The CSC id stays unpadded here, and the hash covers the
    // parameters, the id and the CSC.
    const QString p = chave + QStringLiteral("|2|2|");
    EXPECT_EQ(nfe.GetURLQRCode(35, taHomologacao, chave, QString(), emissao, 10.5, 1, digest, 4.0),
              QStringLiteral("https://qr.sp.teste/v2/qrcode?p=") + p + QStringLiteral("1|") +
                  Sha1(p + QStringLiteral("1ABCDEF0123456789")));

    // Emission type 9 (offline): day, value and digest join the parameters; an address that
    // already ends in "?p=" gets no second one.
    QString offline = chave;
    // Index 34 is the key digit checked for emission type 9.
    offline[34] = u'9';
    const QString p9 = offline + QStringLiteral("|2|2|05|10.50|") + BinarioParaHex(digest.toLatin1()) + u'|';
    EXPECT_EQ(nfe.GetURLQRCode(31, taHomologacao, offline, QString(), emissao, 10.5, 1, digest, 4.0),
              QStringLiteral("https://qr.mg.teste/v2?p=") + p9 + QStringLiteral("1|") +
                  Sha1(p9 + QStringLiteral("1ABCDEF0123456789")));
}

// Without a CSC no address is built, and the message starts with the text shown.
TEST_F(KerboNFeQRCode, SemCSCNaoHaQRCode)
{
    nfe.Configuracoes()->Geral()->SetCSC(QString());
    const QString msg = Mensagem([&] {
        nfe.GetURLQRCode(35, taHomologacao, chave, QString(), Data(2026, 1, 5), 1, 0, digest, 4.0);
    });
    EXPECT_TRUE(msg.startsWith(QStringLiteral("CSC não configurado"))) << msg.toStdString();
}

// veqr000 with layout 4.00 becomes veqr100, while veqr200 with 3.10 becomes veqr000. NFC-e under
// 3.10 is not an authorization here, but NFe under 3.10 and NFC-e under 4.00 are.
TEST(KerboNFeVersoes, AjustarVersaoQRCodeEEhAutorizacao)
{
    EXPECT_EQ(TKerboNFe::AjustarVersaoQRCode(veqr000, ve400), veqr100);
    EXPECT_EQ(TKerboNFe::AjustarVersaoQRCode(veqr200, ve400), veqr200);
    EXPECT_EQ(TKerboNFe::AjustarVersaoQRCode(veqr200, ve310), veqr000);
    EXPECT_FALSE(TKerboNFe::EhAutorizacao(ve310, moNFCe, 13));
    EXPECT_TRUE(TKerboNFe::EhAutorizacao(ve310, moNFe, 13));
    EXPECT_TRUE(TKerboNFe::EhAutorizacao(ve400, moNFCe, 13));
    EXPECT_FALSE(TKerboNFe::EhAutorizacao(ve300, moNFe, 35));
    EXPECT_TRUE(TKerboNFe::CstatConfirmada(150));
    EXPECT_FALSE(TKerboNFe::CstatConfirmada(101));
    EXPECT_TRUE(TKerboNFe::CstatCancelada(135));
    EXPECT_TRUE(TKerboNFe::CstatProcessado(302));
}

// --- Schemas --------------------------------------------------------------------------------------

TEST(KerboNFeSchemas, IdentificaSchemaENomesDeArquivo)
{
    TKerboNFe nfe;
    // Spaces around the event code inside tpEvento still identify the schema.
    const auto evento = [](const char* tipo) {
        return QStringLiteral("<evento><infEvento Id=\"x\"><tpEvento> %1 </tpEvento></infEvento></evento>").arg(QLatin1String(tipo));
    };
    EXPECT_EQ(nfe.IdentificaSchema(evento("210210")), schEnvConfRecebto);
    EXPECT_EQ(nfe.IdentificaSchema(evento("110110")), schEnvCCe);
    EXPECT_EQ(nfe.IdentificaSchema(evento("110111")), schEnvEventoCancNFe);
    EXPECT_EQ(nfe.IdentificaSchema(evento("110140")), schEnvEPEC);
    EXPECT_EQ(nfe.IdentificaSchema(QStringLiteral("<NFe><infNFe Id=\"NFe1\"/></NFe>")), schNfe);
    EXPECT_EQ(nfe.IdentificaSchema(QStringLiteral("<inutNFe><infInut/></inutNFe>")), schInutNFe);
    // A root the method does not recognise falls back to schNfe.
    EXPECT_EQ(nfe.IdentificaSchema(QStringLiteral("<qualquer/>")), schNfe);

    nfe.Configuracoes()->Arquivos()->SetPathSchemas(QStringLiteral("/esquemas"));
    const QString pasta = nfe.Configuracoes()->Arquivos()->PathSchemas();
    // The file name is appended to the PathSchemas() text as returned, with nothing in between;
    // version 0 gives an empty name.
    EXPECT_EQ(nfe.GerarNomeArqSchemaEvento(schEnvCCe, 1.0), pasta + QStringLiteral("e110110_v1.00.xsd"));
    EXPECT_EQ(nfe.GerarNomeArqSchemaEvento(schManifDestConfirmacao, 1.0), pasta + QStringLiteral("e210200_v1.00.xsd"));
    EXPECT_EQ(nfe.GerarNomeArqSchemaEvento(schEnvEPEC, 1.0), pasta + QStringLiteral("e110140NFe_v1.00.xsd"));
    EXPECT_EQ(nfe.GerarNomeArqSchemaEvento(schEnvCCe, 0), QString());
    EXPECT_EQ(nfe.NomeServicoToNomeSchema(QStringLiteral("RecepcaoEvento")), QStringLiteral("envEvento"));
    EXPECT_EQ(nfe.NomeServicoToNomeSchema(QStringLiteral("NFeDistribuicaoDFe")), QStringLiteral("distDFeInt"));
    EXPECT_EQ(nfe.NomeServicoToNomeSchema(QStringLiteral("URL-QRCode")), QString());
}

// --- Events: limits before anything is built --------------------------------------------------

TEST(KerboNFeEventos, LoteDeUmAVinteEventos)
{
    // The send counter shows that both refusals below happen before any transmission.
    TKerboNFe nfe;
    int envios = 0;
    nfe.OnTransmit = [&](const QString&, const QString&, const QString&, const QString&, QString&, int&, int&) {
        ++envios;
    };
    EXPECT_EQ(Mensagem([&] { nfe.EnviarEvento(1); }), QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote"));
    // Twenty-one events, one more than the limit of 20 named in the message.
    for (int i = 0; i < 21; ++i)
        nfe.EventoNFe().Evento.New()->InfEvento.tpEvento = teManifDestConfirmacao;
    EXPECT_EQ(Mensagem([&] { nfe.EnviarEvento(1); }),
              QStringLiteral("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21"));
    EXPECT_EQ(envios, 0);
    // Nothing was completed before the refusal.
    EXPECT_EQ(nfe.EventoNFe().Evento.GetItem(0)->InfEvento.nSeqEvento, 0);
}

TEST(KerboNFeEventos, ChaveQueNaoEstaEntreAsNotasCarregadas)
{
    const QString fixture = QStringLiteral(TRATAXML_FIXTURES_DIR "/sped-nfe/nfe_layout4_com_prot.xml");
    // The test is skipped, not failed, when the fixtures folder is absent.
    if (!QFile::exists(fixture))
        GTEST_SKIP() << "fixtures folder absent: " << fixture.toStdString();
    TKerboNFe nfe;
    ASSERT_TRUE(nfe.NotasFiscais().LoadFromFile(fixture));
    ASSERT_EQ(nfe.NotasFiscais().Items(0)->NumID().size(), 44);
    int envios = 0;
    nfe.OnTransmit = [&](const QString&, const QString&, const QString&, const QString&, QString&, int&, int&) {
        ++envios;
    };
    TInfEvento& ev = nfe.EventoNFe().Evento.New()->InfEvento;
    ev.tpEvento = teManifDestConfirmacao;
    // Separators in the key are dropped, as the message shows the 44 digits; no loaded note has
    // that key, so nothing is sent.
    ev.chNFe = QStringLiteral("3526-0111.2223-3300-0181-5500-1000-0000-0110-0000-0015");
    EXPECT_EQ(Mensagem([&] { nfe.EnviarEvento(3); }),
              QStringLiteral("Não existe NFe com a chave [35260111222333000181550010000000011000000015] carregada"));
    EXPECT_EQ(envios, 0);
}

// --- Printout link --------------------------------------------------------------------------------

TEST(KerboNFeDANFE, LigacaoNosDoisSentidosSemPonteiroSolto)
{
    // The link between component and printout is kept on both sides; moving it, or destroying
    // either side, clears the pointer on the other side.
    auto nfe = std::make_unique<TKerboNFe>();
    EXPECT_EQ(Mensagem([&] { nfe->ImprimirEvento(); }), QStringLiteral("Componente DANFE não associado."));
    {
        TKerboDFeDANFeReport danfe;
        nfe->SetDANFE(&danfe);
        EXPECT_EQ(danfe.KerboNFe(), nfe.get());
        EXPECT_EQ(nfe->DANFE(), &danfe);

        TKerboNFe outro;
        // Moving the printout to another component clears the first component's pointer.
        danfe.SetKerboNFe(&outro);
        EXPECT_EQ(nfe->DANFE(), nullptr);
        EXPECT_EQ(outro.DANFE(), &danfe);
        danfe.SetKerboNFe(nfe.get());
        EXPECT_EQ(outro.DANFE(), nullptr);
    }
    // The printout went away: the component no longer points at it.
    EXPECT_EQ(nfe->DANFE(), nullptr);

    TKerboDFeDANFeReport danfe2;
    nfe->SetDANFE(&danfe2);
    // Destroying the component clears the printout's pointer to it.
    nfe.reset();
    EXPECT_EQ(danfe2.KerboNFe(), nullptr);
}

TEST(KerboNFeStatus, MudancaDisparaOEvento)
{
    TKerboNFe nfe;
    int disparos = 0;
    nfe.OnStatusChange = [&] { ++disparos; };
    // The status already starts as stIdle, so setting stIdle fires nothing, and setting the same
    // new value twice fires only once.
    nfe.SetStatus(stIdle);
    EXPECT_EQ(disparos, 0);
    nfe.SetStatus(stDistDFeInt);
    nfe.SetStatus(stDistDFeInt);
    EXPECT_EQ(disparos, 1);
    EXPECT_EQ(nfe.Status(), stDistDFeInt);
}
