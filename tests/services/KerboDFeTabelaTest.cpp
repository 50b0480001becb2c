// The built-in services table and the lookups over a table.

#include "KerboDFe.h"
#include "KerboNFeConfiguracoes.h"

#include "TestSupport.h"
#include "Vigia.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <set>

namespace {

// A component of the NF-e kind, as the NF-e component sets itself up.
class TKerboDFeNFeTeste : public TKerboDFe {
public:
    // Construction is deferred and Inicializar is called from the derived constructor, where
    // virtual calls already reach this class's overrides, such as CreateConfiguracoes.
    TKerboDFeNFeTeste() : TKerboDFe(nullptr, TCriacaoAdiada{}) { Inicializar(); }
    QString GetNomeModeloDFe() override { return QStringLiteral("NFe"); }
    // A schema name is returned only for NfeStatusServico and only when ComSchema is set. Every
    // other service has none.
    QString NomeServicoToNomeSchema(const QString& NomeServico) override
    {
        return ComSchema && NomeServico == u"NfeStatusServico" ? QStringLiteral("consStatServ") : QString();
    }
    // Off by default, so lookups do not search a schema folder.
    bool ComSchema = false;

protected:
    std::unique_ptr<TConfiguracoes> CreateConfiguracoes() override
    {
        return std::make_unique<TConfiguracoesNFe>(this);
    }
};

// A component that reads the built-in table (no services file beside the program).
std::unique_ptr<TKerboDFeNFeTeste> ComponenteComTabelaInterna()
{
    auto dfe = std::make_unique<TKerboDFeNFeTeste>();
    dfe->Configuracoes()->Arquivos()->SetIniServicos(QStringLiteral("/nao/existe/KerboNFeServicos.ini"));
    return dfe;
}

// A component over the given table text.
std::unique_ptr<TKerboDFeNFeTeste> ComponenteComTabela(const QString& texto)
{
    auto dfe = ComponenteComTabelaInterna();
    // The parameter lines are replaced with the given text, one entry per "\n".
    dfe->Configuracoes()->WebServices()->Params() = texto.split(u'\n');
    return dfe;
}

// Sections whose names begin with WSDL_ or SOAP_ hold auxiliary texts, not service addresses.
bool EhSecaoAuxiliar(const QString& s) { return s.startsWith(u"WSDL_") || s.startsWith(u"SOAP_"); }

// Every key except Usar, WSDL, SoapAction and those starting with "URL-" counts as an address. The
// upper-case compare ignores the key's case.
bool EhChaveDeEndereco(const QString& k)
{
    const QString u = k.toUpper();
    return u != u"USAR" && u != u"WSDL" && u != u"SOAPACTION" && !u.startsWith(u"URL-");
}

}  // namespace

// ------------------------------------------------------------------------------------
// Built-in table
// ------------------------------------------------------------------------------------

TEST(TabelaServicosInterna, SecoesRedirecionamentosEEnderecos)
{
    // LerParamsIni(true) loads the table, and IniParams exposes it for direct reads.
    auto dfe = ComponenteComTabelaInterna();
    dfe->LerParamsIni(true);
    const TMemIniFile& ini = dfe->IniParams();
    const QStringList secoes = ini.ReadSections();

    // A section can fall into a prefix count and the redirect count at the same time.
    int nfe = 0, nfce = 0, aux = 0, redirecionamentos = 0;
    for (const QString& s : secoes) {
        if (s.startsWith(u"NFe_"))
            ++nfe;
        else if (s.startsWith(u"NFCe_"))
            ++nfce;
        else if (EhSecaoAuxiliar(s))
            ++aux;
        if (!ini.ReadString(s, QStringLiteral("Usar"), QString()).isEmpty())
            ++redirecionamentos;
    }
    // 128 = 64 + 58 + 6, so every section carries one of the three prefixes.
    EXPECT_EQ(secoes.size(), 128);
    EXPECT_EQ(nfe, 64);
    EXPECT_EQ(nfce, 58);
    EXPECT_EQ(aux, 6);
    EXPECT_EQ(redirecionamentos, 68);

    // Every redirect lands on an existing section and the chain ends.
    for (const QString& s : secoes) {
        // Follows Usar from each section, failing on a missing target or on a section seen twice
        // on the path, which would mean a loop.
        QStringList caminho{s};
        QString atual = s;
        for (;;) {
            const QString alvo = ini.ReadString(atual, QStringLiteral("Usar"), QString());
            if (alvo.isEmpty())
                break;
            ASSERT_TRUE(ini.SectionExists(alvo)) << qPrintable(atual) << " -> " << qPrintable(alvo);
            ASSERT_FALSE(caminho.contains(alvo)) << "ciclo a partir de " << qPrintable(s);
            caminho << alvo;
            atual = alvo;
        }
    }

    // Every address of a certificate-authenticated service is https.
    for (const QString& s : secoes) {
        // Auxiliary sections hold action texts, so they are exempt from the https rule.
        if (EhSecaoAuxiliar(s))
            continue;
        for (const QString& k : ini.ReadSection(s)) {
            const QString v = ini.ReadString(s, k, QString());
            if (EhChaveDeEndereco(k) && !v.isEmpty()) {
                EXPECT_TRUE(v.startsWith(u"https://")) << qPrintable(s) << "/" << qPrintable(k) << "=" << qPrintable(v);
            }
        }
    }

    // Both national sections must list the distribution service and both event versions.
    for (const char* s : {"NFe_AN_P", "NFe_AN_H"})
        for (const char* k : {"NFeDistribuicaoDFe_1.01", "RecepcaoEvento_1.00", "RecepcaoEvento_4.00"})
            EXPECT_FALSE(ini.ReadString(QLatin1String(s), QLatin1String(k), QString()).isEmpty()) << s << " " << k;

    // Only the NF-e sections of BA and of the national environment name a SOAP action section;
    // none names a WSDL one.
    for (const QString& s : secoes) {
        // ValueExists tests for the key, so a WSDL key with an empty value is caught too.
        EXPECT_FALSE(ini.ValueExists(s, QStringLiteral("WSDL"))) << qPrintable(s);
        const bool ba = s == u"NFe_BA_P" || s == u"NFe_BA_H";
        const bool an = s == u"NFe_AN_P" || s == u"NFe_AN_H";
        EXPECT_EQ(ini.ReadString(s, QStringLiteral("SoapAction"), QString()),
                  ba ? QStringLiteral("SOAP_V4_BA") : an ? QStringLiteral("SOAP_V4_AN") : QString())
            << qPrintable(s);
    }
    // A service the national sections list but their action section lacks would lose its own
    // version to the caller's: every one has its action.
    for (const char* s : {"NFe_AN_P", "NFe_AN_H"})
        for (const QString& k : ini.ReadSection(QLatin1String(s)))
            if (EhChaveDeEndereco(k)) {
                // The action must sit in SOAP_V4_AN under the very same key as the address.
                EXPECT_TRUE(ini.ReadString(QStringLiteral("SOAP_V4_AN"), k, QString())
                                .startsWith(u"http://www.portalfiscal.inf.br/nfe/wsdl/"))
                    << s << " " << qPrintable(k);
            }
    // NFCe_SVAN_P has no keys at all.
    EXPECT_TRUE(ini.ReadSection(QStringLiteral("NFCe_SVAN_P")).isEmpty());
}

// The distribution keeps its own version and address beside the national action section.
TEST(TabelaServicosInterna, DistribuicaoNoAmbienteNacional)
{
    auto dfe = ComponenteComTabelaInterna();
    for (TtessalTipoAmbiente amb : {taProducao, taHomologacao}) {
        const QString secao = amb == taProducao ? QStringLiteral("NFe_AN_P") : QStringLiteral("NFe_AN_H");
        // The caller asks for 4.00. The lookup settles on the 1.01 entry, returning its address
        // and the action from the national SOAP section.
        double versao = 4.00;
        QString url, servico, soap;
        dfe->LerServicoDeParams(QStringLiteral("NFe"), QStringLiteral("AN"), amb, QStringLiteral("NFeDistribuicaoDFe"),
                                versao, url, servico, soap);
        EXPECT_TRUE(url.startsWith(u"https://")) << qPrintable(url);
        EXPECT_EQ(url, dfe->IniParams().ReadString(secao, QStringLiteral("NFeDistribuicaoDFe_1.01"), QString()));
        EXPECT_DOUBLE_EQ(versao, 1.01);
        EXPECT_EQ(soap,
                  QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe/nfeDistDFeInteresse"));
    }
}

// The national event service declares its own operation; the states' keep theirs.
TEST(TabelaServicosInterna, AcaoDoEventoNacionalEDosEstados)
{
    const QString kWsdl = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/");
    struct Caso {
        const char* uf;
        const char* acao;  // null: the table names none and the service's own applies
    };
    // AN and BA get different action names from the table. SP and SVRS get none, so soap comes
    // back empty.
    const Caso casos[] = {
        {"AN", "NFeRecepcaoEvento4/nfeRecepcaoEventoNF"},
        {"BA", "NFeRecepcaoEvento4/nfeRecepcaoEvento"},
        {"SP", nullptr},
        {"SVRS", nullptr},
    };
    auto dfe = ComponenteComTabelaInterna();
    for (TtessalTipoAmbiente amb : {taProducao, taHomologacao})
        for (const Caso& c : casos) {
            // The version asked for stays 4.00 in every case.
            double versao = 4.00;
            QString url, servico, soap;
            dfe->LerServicoDeParams(QStringLiteral("NFe"), QLatin1String(c.uf), amb, QStringLiteral("RecepcaoEvento"),
                                    versao, url, servico, soap);
            EXPECT_TRUE(url.startsWith(u"https://")) << c.uf << " " << qPrintable(url);
            EXPECT_DOUBLE_EQ(versao, 4.00) << c.uf;
            EXPECT_EQ(soap, c.acao ? kWsdl + QLatin1String(c.acao) : QString()) << c.uf;
        }
}

TEST(TabelaServicosInterna, EstadoRedirecionadoUsaSVRS)
{
    // SC is expected to resolve through its redirect to the NFe_SVRS_P entry.
    auto dfe = ComponenteComTabelaInterna();
    double versao = 4.00;
    QString url, servico, soap;
    dfe->LerServicoDeParams(QStringLiteral("NFe"), QStringLiteral("SC"), taProducao, QStringLiteral("NfeStatusServico"),
                            versao, url, servico, soap);
    EXPECT_EQ(url, dfe->IniParams().ReadString(QStringLiteral("NFe_SVRS_P"), QStringLiteral("NfeStatusServico_4.00"),
                                               QString()));
    EXPECT_FALSE(url.isEmpty());
}

TEST(TabelaServicosInterna, BahiaLeAcaoSoapDaSecaoAuxiliar)
{
    // The BA homologation address comes from its own section and the action from the auxiliary
    // one. servico stays empty and the version is unchanged.
    auto dfe = ComponenteComTabelaInterna();
    double versao = 4.00;
    QString url, servico, soap;
    dfe->LerServicoDeParams(QStringLiteral("NFe"), QStringLiteral("BA"), taHomologacao,
                            QStringLiteral("NfeAutorizacao"), versao, url, servico, soap);
    EXPECT_TRUE(url.contains(u"hnfe.sefaz.ba.gov.br")) << qPrintable(url);
    EXPECT_TRUE(soap.endsWith(u"NFeAutorizacao4/nfeAutorizacaoLote")) << qPrintable(soap);
    EXPECT_TRUE(servico.isEmpty());
    EXPECT_DOUBLE_EQ(versao, 4.00);
}

// ------------------------------------------------------------------------------------
// Lookup over a table of our own
// ------------------------------------------------------------------------------------

namespace {

// A small table. RS has versioned and bare keys; SC and ES redirect to SVRS, ES with one key of
// its own; AA and BB redirect to each other; MT lacks NfeAutorizacao; GO redirects to a missing
// section. The leading ";" line must be skipped as a comment.
const QString KTabela = QStringLiteral(
    "; tabela de teste\n"
    "[NFe_SVRS_P]\n"
    "NfeStatusServico_4.00=https://svrs/status4\n"
    "NfeConsultaCadastro_4.00=https://svrs/cad4\n"
    "RecepcaoEvento_1.00=https://svrs/evento1\n"
    "[NFe_RS_P]\n"
    "NfeAutorizacao_4.00=https://rs/aut4\n"
    "NfeConsultaCadastro_2.00=https://rs/cad2\n"
    "NfeConsultaCadastro_3.10=https://rs/cad310\n"
    "NfeConsultaProtocolo=https://rs/cons-sem-versao\n"
    "[NFe_SC_P]\n"
    "Usar=NFe_SVRS_P\n"
    "[NFe_ES_P]\n"
    "Usar=NFe_SVRS_P\n"
    "NfeConsultaCadastro_2.00=https://es/cad2\n"
    "[NFe_AA_P]\n"
    "Usar=NFe_BB_P\n"
    "[NFe_BB_P]\n"
    "Usar=NFe_AA_P\n"
    "[NFe_MT_P]\n"
    "NfeStatusServico_4.00=https://mt/status4\n"
    "[NFe_GO_P]\n"
    "Usar=NFe_NAOHA_P\n");

}  // namespace

TEST(TabelaServicosBusca, CasosDeVersaoEChave)
{
    struct Caso {
        const char* secao;
        const char* servico;
        double pedida;
        const char* url;
        double versao;
    };
    // The exact version is tried first, with the key matched case-insensitively. Otherwise the
    // highest version below the request wins: 4.00 finds 3.10, and 3.00 finds 2.00. Nothing at or
    // below gives an empty URL and 0. A bare key returns 0. A missing section keeps the requested
    // version.
    const Caso casos[] = {
        {"NFe_RS_P", "NfeAutorizacao", 4.00, "https://rs/aut4", 4.00},             // exact version
        {"NFe_RS_P", "NFeAUTORIZACAO", 4.00, "https://rs/aut4", 4.00},             // key case ignored
        {"NFe_RS_P", "NfeConsultaCadastro", 4.00, "https://rs/cad310", 3.10},      // highest listed below
        {"NFe_RS_P", "NfeConsultaCadastro", 3.00, "https://rs/cad2", 2.00},
        {"NFe_RS_P", "NfeConsultaCadastro", 1.00, "", 0.00},                       // nothing at or below
        {"NFe_RS_P", "NfeConsultaProtocolo", 4.00, "https://rs/cons-sem-versao", 0.00},  // bare key
        {"NFe_XX_P", "NfeAutorizacao", 4.00, "", 4.00},                            // missing section
    };
    auto dfe = ComponenteComTabela(KTabela);
    for (const Caso& c : casos) {
        double versao = c.pedida;
        // Starting from "lixo" shows the URL is overwritten even when nothing is found.
        QString url = QStringLiteral("lixo");
        dfe->LerServicoChaveDeParams(QLatin1String(c.secao), QLatin1String(c.servico), versao, url);
        EXPECT_EQ(url, QLatin1String(c.url)) << c.secao << " " << c.servico << " " << c.pedida;
        EXPECT_DOUBLE_EQ(versao, c.versao) << c.secao << " " << c.servico << " " << c.pedida;
    }
}

TEST(TabelaServicosBusca, CasosDeServicoComRedirecionamento)
{
    struct Caso {
        const char* uf;
        const char* servico;
        double pedida;
        const char* url;
        double versao;
    };
    // The own section's entry beats the redirect even at a lower version: ES gets 2.00 over SVRS's
    // 4.00. Otherwise the redirect is followed. Through this lookup a bare key keeps the caller's
    // 4.00, where the direct lookup above returned 0.
    const Caso casos[] = {
        {"SC", "NfeStatusServico", 4.00, "https://svrs/status4", 4.00},      // only a redirect
        {"SC", "RecepcaoEvento", 4.00, "https://svrs/evento1", 1.00},        // the target's lower version
        {"ES", "NfeConsultaCadastro", 4.00, "https://es/cad2", 2.00},        // a lower listed version beats the redirect
        {"ES", "NfeStatusServico", 4.00, "https://svrs/status4", 4.00},
        {"RS", "NfeConsultaCadastro", 4.00, "https://rs/cad310", 3.10},
        {"RS", "NfeConsultaProtocolo", 4.00, "https://rs/cons-sem-versao", 4.00},  // bare key keeps the caller's version
    };
    auto dfe = ComponenteComTabela(KTabela);
    for (const Caso& c : casos) {
        double versao = c.pedida;
        QString url;
        dfe->LerServicoDeParams(QStringLiteral("NFe"), QLatin1String(c.uf), taProducao, QLatin1String(c.servico),
                                versao, url);
        EXPECT_EQ(url, QLatin1String(c.url)) << c.uf << " " << c.servico;
        EXPECT_DOUBLE_EQ(versao, c.versao) << c.uf << " " << c.servico;
    }
    // The single-value helpers agree with LerServicoDeParams for SC's event: version 1.00 and the
    // SVRS address.
    EXPECT_DOUBLE_EQ(dfe->LerVersaoDeParams(QStringLiteral("NFe"), QStringLiteral("SC"), taProducao,
                                            QStringLiteral("RecepcaoEvento"), 4.00),
                     1.00);
    EXPECT_EQ(dfe->LerURLDeParams(QStringLiteral("NFe"), QStringLiteral("SC"), taProducao,
                                  QStringLiteral("RecepcaoEvento"), 4.00),
              QStringLiteral("https://svrs/evento1"));
}

TEST(TabelaServicosBusca, MensagensDeFalha)
{
    struct Caso {
        const char* modelo;
        const char* uf;
        const char* servico;
        const char* mensagem;
    };
    // An empty model or UF is rejected before any section is read. The AA/BB loop is reported
    // under the first section. A missing section, whether asked for directly (ZZ) or reached by
    // redirect (GO), is named in the message. A section without the service names both. Each
    // message names KerboNFeServicos as the file, although the parameters came from text.
    const Caso casos[] = {
        {"", "SP", "NfeStatusServico", "ModeloDFe não pode ser vazio"},
        {"NFe", "", "NfeStatusServico", "UF não pode ser vazia"},
        {"NFe", "AA", "NfeStatusServico",
         "Redirecionamento circular detectado: Sessão \"NFe_AA_P\" no arquivo \"KerboNFeServicos\""},
        {"NFe", "ZZ", "NfeStatusServico", "Sessão \"NFe_ZZ_P\", não encontrada no arquivo \"KerboNFeServicos\""},
        {"NFe", "GO", "NfeStatusServico", "Sessão \"NFe_NAOHA_P\", não encontrada no arquivo \"KerboNFeServicos\""},
        {"NFe", "MT", "NfeAutorizacao",
         "URL para o serviço \"NfeAutorizacao\" não encontrada na sessão \"NFe_MT_P\" no arquivo \"KerboNFeServicos\""},
    };
    auto dfe = ComponenteComTabela(KTabela);
    for (const Caso& c : casos) {
        double versao = 4.00;
        QString url;
        try {
            dfe->LerServicoDeParams(QString::fromUtf8(c.modelo), QLatin1String(c.uf), taProducao,
                                    QLatin1String(c.servico), versao, url);
            ADD_FAILURE() << "sem exceção: " << c.mensagem;
        } catch (const EKerboDFeException& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.mensagem));
        }
    }
}

TEST(TabelaServicosBusca, TabelaLidaUmaVezPorComponente)
{
    // The lambda can rewrite the file between lookups to show whether it is read again.
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("UrlsTXT.txt"));
    auto gravar = [&](const char* url) {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("[NFe_SP_P]\nNfeStatusServico_4.00=") + url + "\n");
    };
    gravar("https://127.0.0.1:1/primeiro");

    auto ler = [&](TKerboDFe& dfe) {
        double v = 4.00;
        QString url;
        dfe.LerServicoDeParams(QStringLiteral("NFe"), QStringLiteral("SP"), taProducao,
                               QStringLiteral("NfeStatusServico"), v, url);
        return url;
    };
    TKerboDFeNFeTeste dfe;
    dfe.Configuracoes()->Arquivos()->SetIniServicos(arquivo);
    QStringList log;
    // Each log line is collected. Exactly one line naming the file marks the single load.
    dfe.OnGerarLog = [&](const QString& linha, bool&) { log << linha; };
    EXPECT_EQ(ler(dfe), QStringLiteral("https://127.0.0.1:1/primeiro"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(arquivo)) << qPrintable(log[0]);

    // After the rewrite, the same component still answers with the first address. A fresh
    // component reads the new content.
    gravar("https://127.0.0.1:1/segundo");
    EXPECT_EQ(ler(dfe), QStringLiteral("https://127.0.0.1:1/primeiro"));

    TKerboDFeNFeTeste outro;
    outro.Configuracoes()->Arquivos()->SetIniServicos(arquivo);
    EXPECT_EQ(ler(outro), QStringLiteral("https://127.0.0.1:1/segundo"));
}

TEST(TabelaServicosBusca, ArquivoDeServicosSoAceitaHttps)
{
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("UrlsTXT.txt"));
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The requested service is https, but another key in the same section is http. The SOAP_X
        // section's http action is not the one the error names.
        f.write("[NFe_SP_P]\nNfeStatusServico_4.00=https://ok/status\nSoapAction=SOAP_X\n"
                "NfeAutorizacao_4.00=http://inseguro/aut\n"
                "[SOAP_X]\nNfeStatusServico_4.00=http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\n");
    }
    TKerboDFeNFeTeste dfe;
    dfe.Configuracoes()->Arquivos()->SetIniServicos(arquivo);
    // Both attempts fail the same way and IniParamsCarregado stays false, so a rejected file is
    // not kept as loaded.
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        double v = 4.00;
        QString url;
        try {
            dfe.LerServicoDeParams(QStringLiteral("NFe"), QStringLiteral("SP"), taProducao,
                                   QStringLiteral("NfeStatusServico"), v, url);
            ADD_FAILURE() << "endereço http aceito";
        } catch (const EKerboDFeException& e) {
            EXPECT_TRUE(e.Message().contains(u"\"NfeAutorizacao_4.00\"")) << qPrintable(e.Message());
            EXPECT_TRUE(e.Message().contains(u"https")) << qPrintable(e.Message());
        }
        EXPECT_FALSE(dfe.IniParamsCarregado());
    }
}

TEST(TabelaServicosBusca, ArquivoDeParametrosAusente)
{
    // Calling LerParams directly with a missing file throws, and the path appears in the message.
    TConfiguracoesNFe conf;
    try {
        conf.LerParams(QStringLiteral("/nao/existe/UrlsTXT.txt"));
        ADD_FAILURE();
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Arquivo de Parâmetro não encontrado: /nao/existe/UrlsTXT.txt"));
    }
}

// The services table a setting names is read by the one reader: a FIFO or a link to a device
// there is refused at once on its line, whether named directly or through IniServicos (never
// taken silently for the built-in table).
TEST(TabelaServicosBusca, ArquivoDeParametrosQueNaoEArquivoComumERecusado)
{
    QTemporaryDir dir;
    const testsupport::Vigia vigia("a leitura da tabela de serviços");
    // Each special file must be refused with the same message, whether it is passed to LerParams
    // or reached through IniServicos by LerParamsIni.
    for (const testsupport::ArquivoEspecial& e :
         testsupport::CriarArquivosEspeciais(dir.path(), QStringLiteral("UrlsTXT.txt"))) {
        SCOPED_TRACE(e.caso);
        const QString linha =
            QStringLiteral("O arquivo %1, de IniServicos, não pode ser usado: %2").arg(e.caminho, e.motivo);
        TConfiguracoesNFe conf;
        try {
            conf.LerParams(e.caminho);
            ADD_FAILURE() << "no exception";
        } catch (const EKerboDFeException& ex) {
            EXPECT_EQ(ex.Message(), linha);
        }
        TKerboDFeNFeTeste dfe;
        dfe.Configuracoes()->Arquivos()->SetIniServicos(e.caminho);
        try {
            dfe.LerParamsIni();
            ADD_FAILURE() << "no exception";
        } catch (const EKerboDFeException& ex) {
            EXPECT_EQ(ex.Message(), linha);
        }
    }
}

// ------------------------------------------------------------------------------------
// Schema files
// ------------------------------------------------------------------------------------

TEST(ArquivoSchema, EscolheAMaiorVersaoNaoAcimaDaPedida)
{
    QTemporaryDir dir;
    // The files are empty because only their names matter. consStatServTeste and leiauteNFe check
    // that other schemas are not matched.
    for (const char* nome : {"consStatServ_v3.10.xsd", "consStatServ_v4.00.xsd", "consStatServ.xsd",
                             "consStatServTeste_v2.00.xsd", "leiauteNFe_v4.00.xsd"}) {
        QFile f(dir.filePath(QLatin1String(nome)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TKerboDFeNFeTeste dfe;
    dfe.Configuracoes()->Arquivos()->SetPathSchemas(dir.path());
    const QString pasta = dir.path() + u'/';
    struct Caso {
        double pedida;
        const char* arquivo;
        double versao;
    };
    // The highest version not above the request wins: 5.00 finds 4.00, and 3.50 finds 3.10. 2.00
    // finds nothing and yields empty text with 0. 0.00 picks the unversioned file.
    const Caso casos[] = {
        {4.00, "consStatServ_v4.00.xsd", 4.00},
        {5.00, "consStatServ_v4.00.xsd", 4.00},
        {3.50, "consStatServ_v3.10.xsd", 3.10},
        {2.00, "", 0.00},
        {0.00, "consStatServ.xsd", 0.00},
    };
    for (const Caso& c : casos) {
        double v = c.pedida;
        const QString nome = dfe.LocalizarArquivoSchema(QStringLiteral("consStatServ"), v);
        EXPECT_EQ(nome, *c.arquivo ? pasta + QLatin1String(c.arquivo) : QString()) << c.pedida;
        EXPECT_DOUBLE_EQ(v, c.versao) << c.pedida;
    }
}

TEST(ArquivoSchema, PastaVaziaFazABuscaDoServicoFalhar)
{
    QTemporaryDir dir;
    auto dfe = ComponenteComTabela(KTabela);
    // ComSchema makes NfeStatusServico require a schema, so the empty folder makes the lookup
    // throw. The folder in the message ends with "/".
    dfe->ComSchema = true;
    dfe->Configuracoes()->Arquivos()->SetPathSchemas(dir.path());
    double v = 4.00;
    QString url;
    try {
        dfe->LerServicoDeParams(QStringLiteral("NFe"), QStringLiteral("SC"), taProducao,
                                QStringLiteral("NfeStatusServico"), v, url);
        ADD_FAILURE();
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \r\n") + dir.path() + u'/');
    }
    // A service without a schema name does not look at the folder.
    v = 4.00;
    // RecepcaoEvento has no schema name, so the lookup completes through the SC redirect.
    dfe->LerServicoDeParams(QStringLiteral("NFe"), QStringLiteral("SC"), taProducao, QStringLiteral("RecepcaoEvento"), v,
                            url);
    EXPECT_EQ(url, QStringLiteral("https://svrs/evento1"));
}

TEST(ArquivoSchema, VersaoDoNomeDoArquivo)
{
    TKerboDFeNFeTeste dfe;
    // The version is read after "_v", with or without ".xsd", and a name without that marker gives
    // empty text. 4 formats as "4.00" and 0 as empty. Unparsable text converts to 0.
    EXPECT_EQ(dfe.LerVersaoDoNomeSchema(QStringLiteral("envEvento_v1.00.xsd")), QStringLiteral("1.00"));
    EXPECT_EQ(dfe.LerVersaoDoNomeSchema(QStringLiteral("envEvento_v1.00")), QStringLiteral("1.00"));
    EXPECT_EQ(dfe.LerVersaoDoNomeSchema(QStringLiteral("envEvento.xsd")), QString());
    EXPECT_EQ(dfe.VersaoSchemaToStr(4), QStringLiteral("4.00"));
    EXPECT_EQ(dfe.VersaoSchemaToStr(0), QString());
    EXPECT_DOUBLE_EQ(dfe.StrToVersaoSchema(QStringLiteral("x")), 0.0);
}
