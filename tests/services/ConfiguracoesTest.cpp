// Value rules, facade pushes, folder rules and the ini form of the configuration.

#include "KerboDFe.h"
#include "KerboNFeConfiguracoes.h"
#include "FalhaGravacao.h"
#include "KerboDFeConfiguracoes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Test component that builds an NFe configuration. It passes TCriacaoAdiada to the base
// constructor and then calls Inicializar in its own body.
class TKerboDFeNFeTeste : public TKerboDFe {
public:
    explicit TKerboDFeNFeTeste(const QString& modelo = QStringLiteral("NFe"))
        : TKerboDFe(nullptr, TCriacaoAdiada{}), FModelo(modelo)
    {
        // Inicializar runs here, after the base constructor, so that CreateConfiguracoes and
        // GetNomeModeloDFe dispatch to this class's overrides. A virtual call made during the base
        // constructor would only reach the base versions.
        Inicializar();
    }
    // The model name is the segment the folder tests expect for SepararPorModelo and as the
    // literal of GetPathNFe, for example "NFCe" in PastasDoNFeEDownload.
    QString GetNomeModeloDFe() override { return FModelo; }
    // The static_cast holds because CreateConfiguracoes below only ever returns a
    // TConfiguracoesNFe.
    TConfiguracoesNFe* ConfNFe() const { return static_cast<TConfiguracoesNFe*>(Configuracoes()); }

protected:
    // The base calls this factory during Inicializar. Passing this as the owner makes the
    // configuration belong to a fiscal component, which the folder defaults and facade pushes in
    // later tests rely on.
    std::unique_ptr<TConfiguracoes> CreateConfiguracoes() override
    {
        return std::make_unique<TConfiguracoesNFe>(this);
    }

private:
    QString FModelo;
};

// A component that is not a TKerboDFe, used to check that TConfiguracoes rejects such an owner.
class TOutroComponente : public TKerboComponent {};

// Builds a TDateTime from year, month and day for the date segments of folder paths.
TDateTime Data(int a, int m, int d) { return EncodeDate(a, m, d); }

}  // namespace

// ------------------------------------------------------------------------------------
// Creation
// ------------------------------------------------------------------------------------

TEST(Configuracoes, DonoPrecisaSerComponenteFiscal)
{
    TOutroComponente outro;
    try {
        // Building with a non-fiscal owner must throw; reaching ADD_FAILURE means it did not.
        TConfiguracoes conf(&outro);
        ADD_FAILURE();
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Owner de TConfiguracoes deve ser do tipo TKerboDFe"));
    }
    // Without an owner the ini section is empty, and the base group names and services resource
    // apply.
    TConfiguracoes semDono;
    EXPECT_EQ(semDono.SessaoIni(), QString());
    EXPECT_EQ(semDono.WebServices()->ResourceName(), QStringLiteral("KerboServicos"));
    EXPECT_EQ(semDono.Geral()->Name(), QStringLiteral("GeralConf"));
    EXPECT_EQ(semDono.RespTec()->Name(), QStringLiteral("RespTecConf"));

    // The NFe subclass uses section "NFe", its own services resource and model code 55 by default.
    TConfiguracoesNFe nfe;
    EXPECT_EQ(nfe.SessaoIni(), QStringLiteral("NFe"));
    EXPECT_EQ(nfe.WebServices()->ResourceName(), QStringLiteral("KerboNFeServicos"));
    EXPECT_EQ(nfe.Geral()->ModeloDFCodigo(), 55);
}

TEST(Configuracoes, PastasPadraoSoComDono)
{
    // Without an owner no default folders are made, so PathSalvar and IniServicos stay empty.
    TConfiguracoes semDono;
    EXPECT_EQ(semDono.Arquivos()->PathSalvar(), QString());
    EXPECT_EQ(semDono.Arquivos()->IniServicos(), QString());

    // With an owner, the defaults end in "Docs/" and "Schemas/", and the services ini is named
    // after the resource.
    TKerboDFeNFeTeste dfe;
    TArquivosConf* arq = dfe.Configuracoes()->Arquivos();
    EXPECT_TRUE(arq->PathSalvar().endsWith(u"Docs/")) << qPrintable(arq->PathSalvar());
    EXPECT_TRUE(arq->PathSchemas().endsWith(u"Schemas/"));
    EXPECT_TRUE(arq->IniServicos().endsWith(u"/KerboNFeServicos.ini"));
    // The setter trims spaces and appends a separator, so "  /tmp/x  " becomes "/tmp/x/".
    arq->SetPathSalvar(QStringLiteral("  /tmp/x  "));
    EXPECT_EQ(arq->PathSalvar(), QStringLiteral("/tmp/x/"));
}

// ------------------------------------------------------------------------------------
// Value rules
// ------------------------------------------------------------------------------------

TEST(Configuracoes, RegrasDeValor)
{
    // One configuration serves every case, so each case starts from the state the previous one
    // left.
    TConfiguracoesNFe conf;
    TWebServicesConf* ws = conf.WebServices();
    TGeralConfNFe* geral = conf.Geral();

    struct CasoUF {
        const char* valor;
        const char* uf;
        int codigo;
    };
    // An invalid or empty UF leaves the previous value: after "RJ", both "XX" and "" still read RJ
    // with code 33. Lowercase "sp" is stored as "SP".
    for (const CasoUF& c : {CasoUF{"sp", "SP", 35}, CasoUF{"RJ", "RJ", 33}, CasoUF{"XX", "RJ", 33},
                            CasoUF{"", "RJ", 33}, CasoUF{"AC", "AC", 12}}) {
        ws->SetUF(QLatin1String(c.valor));
        EXPECT_EQ(ws->UF(), QLatin1String(c.uf)) << c.valor;
        EXPECT_EQ(ws->UFCodigo(), c.codigo) << c.valor;
    }

    // A retry count of zero or below falls back to 5; a positive count is kept as given.
    for (auto [valor, esperado] : {std::pair{0, 5}, {-3, 5}, {1, 1}, {9, 9}}) {
        ws->SetTentativas(valor);
        EXPECT_EQ(ws->Tentativas(), esperado) << valor;
    }
    // An interval under 1000 is raised to 1000, so 200, 0 and 999 all read 1000, while 2500 is
    // kept.
    for (auto [valor, esperado] : {std::pair{200, 1000}, {0, 1000}, {999, 1000}, {1000, 1000}, {2500, 2500}}) {
        ws->SetIntervaloTentativas(valor);
        EXPECT_EQ(ws->IntervaloTentativas(), quint32(esperado)) << valor;
    }

    // IdCSC keeps only digits and left-pads them to six: "12" gives "000012", " 7 " gives
    // "000007", "abc" gives "000000", and seven digits stay whole.
    for (auto [valor, esperado] : {std::pair{"12", "000012"}, {"abc", "000000"}, {"1234567", "1234567"},
                                   {" 7 ", "000007"}, {"", "000000"}}) {
        // The value is cleared before each case, so a result can't just be the previous case's
        // value carried over.
        geral->SetIdCSC(QString());
        geral->SetIdCSC(QLatin1String(valor));
        if (*valor) {
            EXPECT_EQ(geral->IdCSC(), QLatin1String(esperado)) << valor;
        }
    }
    // CSC is stored trimmed.
    geral->SetCSC(QStringLiteral("  ABC123  "));
    EXPECT_EQ(geral->CSC(), QStringLiteral("ABC123"));

    // Enum values map to their codes: moNFCe reads 65 and teSVCAN reads 6.
    geral->SetModeloDF(moNFCe);
    EXPECT_EQ(geral->ModeloDFCodigo(), 65);
    geral->SetFormaEmissao(teSVCAN);
    EXPECT_EQ(geral->FormaEmissaoCodigo(), 6);

    // The alert format starts at the default. "ALERTA" is refused and the default stays, while
    // "%MSG%" is accepted.
    EXPECT_EQ(geral->FormatoAlerta(), TGeralConf::FormatoAlertaPadrao());
    geral->SetFormatoAlerta(QStringLiteral("ALERTA"));
    EXPECT_EQ(geral->FormatoAlerta(), TGeralConf::FormatoAlertaPadrao());
    geral->SetFormatoAlerta(QStringLiteral("%MSG%"));
    EXPECT_EQ(geral->FormatoAlerta(), QStringLiteral("%MSG%"));

    // The serial number loses its spaces and is upper-cased: " 0a 1b 2c " becomes "0A1B2C".
    conf.Certificados()->SetNumeroSerie(QStringLiteral(" 0a 1b 2c "));
    EXPECT_EQ(conf.Certificados()->NumeroSerie(), QStringLiteral("0A1B2C"));

    TArquivosConf* arq = conf.Arquivos();
    // Turning on day separation also turns on month, and turning month off also turns day off.
    arq->SetSepararPorDia(true);
    EXPECT_TRUE(arq->SepararPorMes());
    arq->SetSepararPorMes(false);
    EXPECT_FALSE(arq->SepararPorDia());
}

TEST(Configuracoes, PresetsDeBibliotecasEFachada)
{
    TKerboDFeNFeTeste dfe;
    TGeralConf* geral = dfe.Configuracoes()->Geral();
    TDFeSSL* ssl = dfe.SSL();

    // A library preset sets the facade's crypt, HTTP and XML-signing libraries together.
    geral->SetSSLLib(libOpenSSL);
    EXPECT_EQ(geral->SSLLib(), libOpenSSL);
    EXPECT_EQ(ssl->SSLCryptLib(), cryOpenSSL);
    EXPECT_EQ(ssl->SSLHttpLib(), httpOpenSSL);
    EXPECT_EQ(ssl->SSLXmlSignLib(), xsLibXml2);

    // Changing a single library so that it no longer matches the preset turns SSLLib into
    // libCustom.
    geral->SetSSLHttpLib(httpWinHttp);
    EXPECT_EQ(geral->SSLLib(), libCustom);
    // With HTTP already on WinHttp, setting the crypt library to WinCrypt matches the WinCrypt
    // preset again, so SSLLib reads libWinCrypt and the facade follows.
    geral->SetSSLCryptLib(cryWinCrypt);
    EXPECT_EQ(geral->SSLLib(), libWinCrypt);
    EXPECT_EQ(ssl->SSLCryptLib(), cryWinCrypt);

    // Choosing libCustom keeps the separate libraries as they were.
    geral->SetSSLLib(libCustom);
    EXPECT_EQ(geral->SSLCryptLib(), cryWinCrypt);
    EXPECT_EQ(geral->SSLLib(), libCustom);

    // libNone sets the HTTP library to none. SSLLib reads libNone again once the crypt library is
    // also none.
    geral->SetSSLLib(libNone);
    EXPECT_EQ(ssl->SSLHttpLib(), httpNone);
    geral->SetSSLCryptLib(cryNone);
    EXPECT_EQ(geral->SSLLib(), libNone);
}

TEST(Configuracoes, TempoLimiteDaFachadaSoMudaComMudanca)
{
    TKerboDFeNFeTeste dfe;
    TWebServicesConf* ws = dfe.Configuracoes()->WebServices();
    EXPECT_EQ(dfe.SSL()->TimeOut(), 5000);
    dfe.SSL()->SetTimeOut(7000);
    ws->SetTimeOut(5000);  // unchanged: the value set in the facade stays
    EXPECT_EQ(dfe.SSL()->TimeOut(), 7000);
    // A differing value is pushed to the facade.
    ws->SetTimeOut(15000);
    EXPECT_EQ(dfe.SSL()->TimeOut(), 15000);

    // Proxy host, password and PFX path are pushed to the facade as they are set.
    ws->SetProxyHost(QStringLiteral("proxy.local"));
    EXPECT_EQ(dfe.SSL()->ProxyHost(), QStringLiteral("proxy.local"));
    dfe.Configuracoes()->Certificados()->SetSenha(QStringLiteral("segredo"));
    EXPECT_EQ(dfe.SSL()->Senha(), QStringLiteral("segredo"));
    EXPECT_EQ(dfe.Configuracoes()->Certificados()->Senha(), QStringLiteral("segredo"));
    dfe.Configuracoes()->Certificados()->SetArquivoPFX(QStringLiteral("/tmp/cert.pfx"));
    EXPECT_EQ(dfe.SSL()->ArquivoPFX(), QStringLiteral("/tmp/cert.pfx"));
}

TEST(Configuracoes, AssignCopiaOsGruposMenosOsExcluidos)
{
    // Two components with their own configurations and facades; only the origin is changed.
    TKerboDFeNFeTeste origem, destino;
    TConfiguracoesNFe* o = origem.ConfNFe();
    o->Geral()->SetSSLLib(libOpenSSL);
    o->Geral()->SetIdentarXML(true);
    o->Geral()->SetModeloDF(moNFCe);
    o->Geral()->SetIdCSC(QStringLiteral("3"));
    o->WebServices()->SetUF(QStringLiteral("MG"));
    o->WebServices()->SetTimeOut(12000);
    o->Certificados()->SetNumeroSerie(QStringLiteral("ab12"));
    o->Certificados()->SetSenha(QStringLiteral("pin"));
    o->Certificados()->SetVerificarValidade(false);
    o->Arquivos()->SetSepararPorAno(true);
    o->Arquivos()->SetSepararPorDia(true);
    o->Arquivos()->SetPathNFe(QStringLiteral("/x/nfe"));
    o->Arquivos()->OrdenacaoPath().Add()->SetItem(opIE);
    o->RespTec()->SetIdCSRT(7);

    // Assign copies the origin's groups into the destination and pushes the copied values to the
    // destination's facade.
    destino.Configuracoes()->Assign(o);
    TConfiguracoesNFe* d = destino.ConfNFe();
    EXPECT_EQ(d->Geral()->SSLLib(), libOpenSSL);
    EXPECT_EQ(destino.SSL()->SSLHttpLib(), httpOpenSSL);
    // IdentarXML, VerificarValidade and SepararPorAno are not carried over, so the destination
    // keeps its own values for them.
    EXPECT_FALSE(d->Geral()->IdentarXML());
    EXPECT_EQ(d->Geral()->ModeloDFCodigo(), 65);
    // Copied values keep the setters' rules: IdCSC "3" reads "000003", and the serial "ab12"
    // reaches the facade as "AB12".
    EXPECT_EQ(d->Geral()->IdCSC(), QStringLiteral("000003"));
    EXPECT_EQ(d->WebServices()->UFCodigo(), 31);
    EXPECT_EQ(destino.SSL()->TimeOut(), 12000);
    EXPECT_EQ(destino.SSL()->NumeroSerie(), QStringLiteral("AB12"));
    EXPECT_EQ(d->Certificados()->Senha(), QStringLiteral("pin"));
    EXPECT_TRUE(d->Certificados()->VerificarValidade());
    EXPECT_FALSE(d->Arquivos()->SepararPorAno());
    EXPECT_TRUE(d->Arquivos()->SepararPorDia());
    EXPECT_EQ(d->Arquivos()->PathNFe(), QStringLiteral("/x/nfe"));
    // The path order list is copied item by item.
    ASSERT_EQ(d->Arquivos()->OrdenacaoPath().Count(), 1);
    EXPECT_EQ(d->Arquivos()->OrdenacaoPath().GetItem(0)->Item(), opIE);
    EXPECT_EQ(d->RespTec()->IdCSRT(), 7);
}

// ------------------------------------------------------------------------------------
// Folder rules
// ------------------------------------------------------------------------------------

class RegrasDePasta : public ::testing::Test {
protected:
    // Each test gets a fresh temporary directory, which is removed with the fixture.
    QTemporaryDir dir;
    // Returns the directory path, or that path joined to sub with '/', so expected paths can be
    // built the same way as bases.
    QString Base(const QString& sub = QString()) const { return dir.path() + (sub.isEmpty() ? QString() : u'/' + sub); }
};

TEST_F(RegrasDePasta, MesELiteral)
{
    TConfiguracoes conf;
    TArquivosConf* arq = conf.Arquivos();
    // An ownerless configuration still builds date and literal segments; month gives "202403" for
    // March 2024.
    arq->SetSepararPorMes(true);
    arq->SetAdicionarLiteral(true);
    const QString p = arq->GetPath(Base(), QStringLiteral("Down"), QString(), QString(), Data(2024, 3, 15));
    EXPECT_EQ(p, Base(QStringLiteral("202403/Down")));
    // GetPath creates the folder it returns.
    EXPECT_TRUE(QDir(p).exists());
    // The first call that adds a segment records the order used: date, then literal.
    ASSERT_EQ(arq->OrdenacaoPath().Count(), 2);
    EXPECT_EQ(arq->OrdenacaoPath().GetItem(0)->Item(), opData);
    EXPECT_EQ(arq->OrdenacaoPath().GetItem(1)->Item(), opLiteral);
    EXPECT_EQ(arq->OrdenacaoPath().GetItem(1)->GetDisplayName(), QStringLiteral("Literal"));
}

TEST_F(RegrasDePasta, CasosDeSegmentos)
{
    struct Caso {
        bool cnpj, ie, modelo, ano, mes, dia, literal;
        const char* base;
        const char* esperado;
    };
    // Year, month and day give "2024/03/05", and month without year gives "202403". CNPJ and IE
    // lose their punctuation, so "12.345.678/0001-90" gives "12345678000190". The model segment is
    // the component's "NFe".
    const Caso casos[] = {
        {false, false, false, false, false, false, false, "b", "b"},
        {false, false, false, true, true, true, false, "b", "b/2024/03/05"},
        {false, false, false, true, false, false, false, "b", "b/2024"},
        {false, false, false, false, true, true, false, "b", "b/202403/05"},
        {true, true, true, false, false, false, true, "b", "b/12345678000190/123456/NFe/Lit"},
        {false, false, false, false, false, false, true, "b/Lit", "b/Lit"},        // literal not doubled
        {false, false, false, false, false, false, true, "b/Lit/", "b/Lit/Lit"},   // ending in a separator: added
    };
    // Each case uses a new component, because the first GetPath call fixes the segment order for
    // later calls.
    for (const Caso& c : casos) {
        TKerboDFeNFeTeste dfe;
        TArquivosConf* arq = dfe.Configuracoes()->Arquivos();
        arq->SetSepararPorCNPJ(c.cnpj);
        arq->SetSepararPorIE(c.ie);
        arq->SetSepararPorModelo(c.modelo);
        arq->SetSepararPorAno(c.ano);
        arq->SetSepararPorMes(c.mes);
        arq->SetSepararPorDia(c.dia);
        arq->SetAdicionarLiteral(c.literal);
        const QString p = arq->GetPath(Base(QLatin1String(c.base)), QStringLiteral("Lit"),
                                       QStringLiteral("12.345.678/0001-90"), QStringLiteral("123.456"),
                                       Data(2024, 3, 5));
        EXPECT_EQ(p, Base(QLatin1String(c.esperado))) << c.esperado;
    }
}

TEST_F(RegrasDePasta, OrdemFixadaNaPrimeiraChamada)
{
    TConfiguracoes conf;
    TArquivosConf* arq = conf.Arquivos();
    // With no flag set, no order is recorded.
    arq->GetPath(Base(), QStringLiteral("Lit"), QStringLiteral("11"), QStringLiteral("22"), Data(2024, 1, 2));
    EXPECT_EQ(arq->OrdenacaoPath().Count(), 0);  // nothing set: the next call tries again

    // With IE alone, the path gains "22" and the order is fixed with that one item.
    arq->SetSepararPorIE(true);
    EXPECT_EQ(arq->GetPath(Base(), QStringLiteral("Lit"), QStringLiteral("11"), QStringLiteral("22"), Data(2024, 1, 2)),
              Base(QStringLiteral("22")));
    arq->SetSepararPorCNPJ(true);
    arq->SetAdicionarLiteral(true);
    arq->SetSepararPorMes(true);  // only the date segment still reads its flags, and it is not in the order
    // The same call after more flags still gives only the IE segment, because the order was fixed
    // on the previous call.
    EXPECT_EQ(arq->GetPath(Base(), QStringLiteral("Lit"), QStringLiteral("11"), QStringLiteral("22"), Data(2024, 1, 2)),
              Base(QStringLiteral("22")));
    ASSERT_EQ(arq->OrdenacaoPath().Count(), 1);
    EXPECT_EQ(arq->OrdenacaoPath().GetItem(0)->Item(), opIE);
}

TEST_F(RegrasDePasta, PastasDoNFeEDownload)
{
    // The component's own model is NFCe.
    TKerboDFeNFeTeste dfe(QStringLiteral("NFCe"));
    TArquivosConfNFe* arq = dfe.ConfNFe()->Arquivos();
    arq->SetPathNFe(Base(QStringLiteral("nfe")));
    arq->SetSepararPorModelo(true);
    arq->SetSepararPorMes(true);
    arq->SetAdicionarLiteral(true);
    // Model code 65 gives an "NFCe" segment and 55 gives "NFe". The literal here is the model
    // name, placed after the date.
    EXPECT_EQ(arq->GetPathNFe(Data(2023, 12, 1), QString(), QString(), 65),
              Base(QStringLiteral("nfe/NFCe/202312/NFCe")));
    EXPECT_EQ(arq->GetPathNFe(Data(2023, 12, 1), QString(), QString(), 55),
              Base(QStringLiteral("nfe/NFe/202312/NFe")));
    // 0 is the component's own model.
    EXPECT_EQ(arq->GetPathNFe(Data(2023, 12, 1), QString(), QString(), 0),
              Base(QStringLiteral("nfe/NFCe/202312/NFCe")));

    TKerboDFeNFeTeste dfe2;
    TArquivosConfNFe* a2 = dfe2.ConfNFe()->Arquivos();
    // Download paths are built under PathSalvar.
    a2->SetPathSalvar(Base(QStringLiteral("salvar")));
    a2->SetSepararPorMes(true);
    a2->SetAdicionarLiteral(true);
    // Separating by name keeps only letters and digits: "Loja & Cia. Ltda" becomes "LojaCiaLtda".
    // The download literal is "Down".
    a2->DownloadDFe().SetSepararPorNome(true);
    EXPECT_EQ(a2->GetPathDownload(QStringLiteral("Loja & Cia. Ltda"), QString(), QString(), Data(2024, 7, 9)),
              Base(QStringLiteral("salvar/LojaCiaLtda/202407/Down")));
    // With no download folder set, PathDownload reads PathSalvar.
    EXPECT_EQ(a2->DownloadDFe().PathDownload(), Base(QStringLiteral("salvar/")));
    // The event path begins with date and "Evento"; the test checks only that prefix, and that the
    // folder exists.
    const QString ev = a2->GetPathDownloadEvento(teManifDestConfirmacao, QString(), QString(), QString(), Data(2024, 7, 9));
    EXPECT_TRUE(ev.startsWith(Base(QStringLiteral("salvar/202407/Evento/")))) << qPrintable(ev);
    EXPECT_TRUE(QDir(ev).exists());
    // GetPathInu takes no date and uses the current month.
    EXPECT_EQ(a2->GetPathInu(), Base(QStringLiteral("salvar/")) + QDate::currentDate().toString(u"yyyyMM") +
                                    QStringLiteral("/Inu"));
}

// ------------------------------------------------------------------------------------
// Ini form
// ------------------------------------------------------------------------------------

class FormaIni : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the installation key at the temporary directory so these tests make their own
        // key. TearDown undoes the setting before that directory is removed.
        DefinirArquivoChaveInstalacao(dir.filePath(QStringLiteral("chave.key")));
    }
    void TearDown() override { DefinirArquivoChaveInstalacao(QString()); }
    QTemporaryDir dir;
};

TEST_F(FormaIni, SegredosCifradosEPFXComZerosVolta)
{
    // Each pass sets the same extra key for writing and reading, so the round trip must work with
    // and without extra key material.
    for (const char* chaveExtra : {"", "outra-chave"}) {
        // Binary PFX data that includes zero bytes, so the round trip must keep every byte.
        QByteArray pfx("\x30\x82\x00\x00\x01\x00\xff", 7);
        TConfiguracoesNFe conf;
        conf.SetChaveCryptINI(chaveExtra);
        conf.Certificados()->SetDadosPFX(pfx);
        conf.Certificados()->SetSenha(QStringLiteral("s3nh@"));
        conf.WebServices()->SetProxyHost(QStringLiteral("proxy"));
        conf.WebServices()->SetProxyPass(QStringLiteral("px-pass"));
        conf.WebServices()->SetUF(QStringLiteral("PR"));
        conf.Arquivos()->SetSepararPorDia(true);
        conf.Geral()->SetIdCSC(QStringLiteral("5"));
        conf.Geral()->SetForcarGerarTagRejeicao938(fgtSempre);

        TMemIniFile ini;
        conf.GravarIni(ini);
        // The saved text must contain neither password in plain form, nor the PFX as plain base64.
        // The certificate password is stored with an "ENC1:" prefix.
        const QString texto = ini.GetStrings().join(u'\n');
        EXPECT_FALSE(texto.contains(u"s3nh@"));
        EXPECT_FALSE(texto.contains(u"px-pass"));
        EXPECT_FALSE(texto.contains(QString::fromLatin1(pfx.toBase64())));
        EXPECT_TRUE(ini.ReadString(QStringLiteral("DFe"), QStringLiteral("Senha"), QString()).startsWith(u"ENC1:"));
        // ForcarGerarTagRejeicao938 is stored as an integer under the key "TagNT2018005".
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("NFe"), QStringLiteral("TagNT2018005"), -1), int(fgtSempre));
        // The key file must grant no read or write permission to group or others.
        QFileDevice::Permissions p = QFile::permissions(ArquivoChaveInstalacao());
        EXPECT_EQ(p & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions());

        TConfiguracoesNFe lida;
        lida.SetChaveCryptINI(chaveExtra);
        // Reading restores the secrets and applies the setter rules again: PR gives code 41, IdCSC
        // is padded, and day implies month.
        lida.LerIni(ini);
        EXPECT_EQ(lida.Certificados()->DadosPFX(), pfx) << chaveExtra;
        EXPECT_EQ(lida.Certificados()->Senha(), QStringLiteral("s3nh@"));
        EXPECT_EQ(lida.WebServices()->ProxyPass(), QStringLiteral("px-pass"));
        EXPECT_EQ(lida.WebServices()->UFCodigo(), 41);
        EXPECT_TRUE(lida.Arquivos()->SepararPorMes());
        EXPECT_EQ(lida.Geral()->IdCSC(), QStringLiteral("000005"));
        EXPECT_EQ(lida.Geral()->ForcarGerarTagRejeicao938(), fgtSempre);
    }
}

// The installation key made on a full disk is never left on it empty or partial, and nothing is
// encrypted with a key that is not on disk whole. With room again the next use makes a valid
// key; the empty file an older version left there is replaced, not read as an invalid key.
TEST_F(FormaIni, ChaveDeInstalacaoNoDiscoCheioNuncaFicaVaziaNemPelaMetade)
{
    const QString chave = ArquivoChaveInstalacao();
    // Returns a marker instead of the data when decryption fails, so a failed check shows it
    // plainly.
    const auto decifra = [](const QString& ACifrado) {
        QByteArray dados;
        return DecifrarComChaveInstalacao(ACifrado, dados) ? dados : QByteArray("<não decifrou>");
    };
    // Covers both starts: no key file at all, and an empty one already present.
    for (const bool vaziaAntes : {false, true}) {
        SCOPED_TRACE(vaziaAntes ? "arquivo vazio antes" : "sem arquivo");
        QFile::remove(chave);
        if (vaziaAntes) {
            QFile f(chave);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        {
            // While this object is in scope, writes to "chave.key" fail as a full disk.
            const testsupport::FalhaDeGravacao cheio(QStringLiteral("chave.key"));
            // Two uses in a row must both throw with the disk-full message naming the key file, so
            // no partial key is kept in memory and reused.
            for (int uso = 0; uso < 2; ++uso) {
                try {
                    CifrarComChaveInstalacao("s3gredo");
                    ADD_FAILURE() << "encrypted with a key not on disk";
                } catch (const EKerboDFeException& e) {
                    EXPECT_EQ(e.Message(), QStringLiteral("Erro ao gravar a chave de instalação: Não foi possível "
                                                          "gravar o arquivo %1: disco cheio")
                                               .arg(chave));
                }
            }
            // After the failures the key file is absent, or only the earlier empty one remains.
            // Counting hidden files shows that no temporary file is left.
            EXPECT_EQ(QFileInfo::exists(chave), vaziaAntes);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), vaziaAntes ? 1 : 0);
        }
        // With room again, a 32-byte key is written and data encrypted with it decrypts.
        const QString cifrado = CifrarComChaveInstalacao("s3gredo");
        EXPECT_EQ(QFileInfo(chave).size(), 32);
        EXPECT_EQ(decifra(cifrado), QByteArray("s3gredo"));
        // A later start works with the whole key.
        EXPECT_EQ(decifra(CifrarComChaveInstalacao("outro")), QByteArray("outro"));
        // Data encrypted before a later use still decrypts, so the key on disk was reused, not
        // replaced.
        EXPECT_EQ(decifra(cifrado), QByteArray("s3gredo"));
    }
}

TEST_F(FormaIni, OutraInstalacaoNaoDecifraENadaSePerde)
{
    TConfiguracoesNFe conf;
    conf.Certificados()->SetSenha(QStringLiteral("s3nh@"));
    conf.Certificados()->SetNumeroSerie(QStringLiteral("AA"));
    TMemIniFile ini;
    conf.GravarIni(ini);

    // Switching to a different key file makes reading use another installation's key.
    DefinirArquivoChaveInstalacao(dir.filePath(QStringLiteral("outra.key")));
    TConfiguracoesNFe lida;
    lida.Certificados()->SetSenha(QStringLiteral("atual"));
    // Reading throws, but the password keeps its current value and the other fields are still
    // read.
    EXPECT_THROW(lida.LerIni(ini), EKerboDFeException);
    EXPECT_EQ(lida.Certificados()->Senha(), QStringLiteral("atual"));
    EXPECT_EQ(lida.Certificados()->NumeroSerie(), QStringLiteral("AA"));  // the rest was read
}

TEST_F(FormaIni, SemSessaoNaoGravaGrupoDeArquivos)
{
    // Without a section name, only the "DFe" and "Proxy" sections are written; the folder group is
    // left out.
    TConfiguracoes conf;
    conf.Arquivos()->SetSepararPorMes(true);
    TMemIniFile ini;
    conf.GravarIni(ini);
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("DFe"), QStringLiteral("Proxy")}));
}

TEST_F(FormaIni, FormaAntigaEmBase64AindaELida)
{
    TMemIniFile ini;
    // The older form stores the PFX and the password as plain base64; reading still accepts it.
    ini.WriteString(QStringLiteral("DFe"), QStringLiteral("DadosPFX"), QString::fromLatin1(QByteArray("pfx\x01").toBase64()));
    ini.WriteString(QStringLiteral("DFe"), QStringLiteral("Senha"), QString::fromLatin1(QByteArray("pw").toBase64()));
    TConfiguracoesNFe lida;
    lida.LerIni(ini);
    EXPECT_EQ(lida.Certificados()->DadosPFX(), QByteArray("pfx\x01"));
    EXPECT_EQ(lida.Certificados()->Senha(), QStringLiteral("pw"));

    TMemIniFile regravado;
    // Writing again always uses the encrypted "ENC1:" form.
    lida.GravarIni(regravado);
    EXPECT_TRUE(regravado.ReadString(QStringLiteral("DFe"), QStringLiteral("Senha"), QString()).startsWith(u"ENC1:"));
}
