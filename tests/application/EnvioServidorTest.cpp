// The upload against the test peer and its PostgreSQL: new row and replacement, the checked
// text's exact bytes, the local server path, error answers, unreachable or untrusted servers
// and the peer refusing any other statement.

#include "AmbienteEnvio.h"
#include "AmbienteSefaz.h"

#include "EnvioServidor.h"
#include "EsperaEnvio.h"
#include "FalhaGravacao.h"
#include "IcpPki.h"
#include "ImportacaoMonitorada.h"
#include "NotaConferida.h"
#include "KerboDFeConfiguracoes.h"
#include "ServidorUploadTeste.h"
#include "TestPki.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "Vigia.h"
#include "dXML.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <chrono>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::Answer;
using testsupport::ClusterPostgres;
using testsupport::ServidorUploadTeste;
using testsupport::TestPki;
using testsupport::TestServer;

using aplicativo_teste::Valor;

namespace {

const QString kChave = QStringLiteral("35260111222333000181550010000000421000000011");

// AAdicional goes at the end of infNFe, under the signature (a large file carries it).
QByteArray NFeProc(const QByteArray& xNome, const QByteArray& AAdicional = QByteArray())
{
    return testsupport::sefaz::AssinarNota(
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe versao=\"4.00\" Id=\"NFe" +
           kChave.toLatin1() +
           "\"><ide><cUF>35</cUF><nNF>42</nNF><serie>1</serie><mod>55</mod><dhEmi>2026-01-15T10:20:30-03:00</dhEmi>"
           "<tpNF>1</tpNF><tpAmb>2</tpAmb></ide><emit><CNPJ>11222333000181</CNPJ><xNome>" +
           xNome +
           "</xNome><IE>123456789</IE></emit><total><ICMSTot><vNF>1234.56</vNF></ICMSTot></total>" + AAdicional +
           "</infNFe></NFe>"
           "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><chNFe>" +
           kChave.toLatin1() +
           "</chNFe><dhRecbto>2026-01-15T10:21:00-03:00</dhRecbto><nProt>135260000000042</nProt>"
           "<digVal>abc=</digVal><cStat>100</cStat><xMotivo>Autorizado</xMotivo></infProt></protNFe></nfeProc>\r\n");
}

// The signature's digest, which the protocol's digVal carries.
QString DigestValue(const QByteArray& nota)
{
    const qsizetype i = nota.indexOf("<DigestValue>") + 13;
    return QString::fromLatin1(nota.mid(i, nota.indexOf("</DigestValue>", i) - i));
}

void Escrever(const QString& f, const QByteArray& b)
{
    QFile a(f);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write(b);
}

QString Ler(const QString& f)
{
    QFile a(f);
    return a.open(QIODevice::ReadOnly) ? QString::fromUtf8(a.readAll()) : QString();
}

// The installation key in a test folder, the previous one restored afterwards.
class TChaveInstalacaoNaPasta {
public:
    explicit TChaveInstalacaoNaPasta(const QString& APasta) : FAnterior(ArquivoChaveInstalacao())
    {
        DefinirArquivoChaveInstalacao(QDir(APasta).filePath(QStringLiteral("chave-instalacao.key")));
    }
    ~TChaveInstalacaoNaPasta() { DefinirArquivoChaveInstalacao(FAnterior); }

private:
    QString FAnterior;
};

class EnvioServidor : public aplicativo_teste::ComServidorUpload<::testing::Test> {
protected:
    const QString& kSenha = kSenhaEnvio;

    void SetUp() override
    {
        IniciarPeer();
        if (HasFatalFailure())
            return;
        dm = std::make_unique<TDM>(pasta.Caminho());
        params = ParametrosPeer();
        arquivo = pasta.Arquivo(kChave + QStringLiteral("-nfe.xml"));
    }

    std::unique_ptr<TEnvioServidor> Envio()
    {
        auto e = std::make_unique<TEnvioServidor>(*dm, params);
        e->CNPJCertificado = [] { return QStringLiteral("11.222.333/0001-81"); };
        return e;
    }

    // The file checked as the invoice of a new row: what the upload takes.
    std::optional<TNotaConferida> Conferida()
    {
        TNotaEsperada esperada;
        esperada.SemLinha = true;
        TConferenciaNota c = ConferirArquivo(dm->KerboNFe1, arquivo, esperada);
        EXPECT_TRUE(c.Aceita()) << c.Motivo.toStdString();
        return std::move(c.Nota);
    }
    bool Enviar(TEnvioServidor& AEnvio, const QString& ARotulo)
    {
        const std::optional<TNotaConferida> nota = Conferida();
        return nota && AEnvio.SalvaServidor(*nota, ARotulo);
    }

    TPastaPrograma pasta;
    std::unique_ptr<TDM> dm;
    TParametrosServidor params;
    QString arquivo;
};

TEST_F(EnvioServidor, NovaLinhaEAMesmaChaveSubstituiComOsBytesExatos)
{
    dm->ExecutaComando(QStringLiteral("insert into XMLNFE (ID, CHNFE, VNF, NFE, DFE, CODLOJA) values (1, '") + kChave +
                       QStringLiteral("', 0, 'L', 'F', 0)"));
    const QByteArray primeiro = NFeProc("EMPRESA ÁGUA LTDA");
    Escrever(arquivo, primeiro);
    const QString rotulo = TEnvioServidor::RotuloPasta(QStringLiteral("EMPRESA"), QStringLiteral("11222333000181"));
    ASSERT_TRUE(Enviar(*Envio(), rotulo));

    EXPECT_EQ(Banco->Consultar("select count(*) from XMLNFE"), QStringList{QStringLiteral("1")});
    EXPECT_EQ(Banco->Consultar("select xml from XMLNFE").value(0).toUtf8(), primeiro);
    EXPECT_EQ(Banco->Consultar("select xnumeronfe||'|'||xserie||'|'||modelo||'|'||cnpjcliente||'|'||vnf||'|'||tpnf||'|'"
                               "||nfe||dfe||'|'||nprot||'|'||digval||'|'||ie||'|'||cancelada from XMLNFE"),
              QStringList{QStringLiteral("000000042|1|55|11222333000181|1234.56|1|LF|135260000000042|%1|123456789|0")
                              .arg(DigestValue(primeiro))});
    EXPECT_EQ(Banco->Consultar("select to_char(dhemi, 'YYYY-MM-DD HH24:MI:SS') from XMLNFE"),
              QStringList{QStringLiteral("2026-01-15 10:20:30")});
    // The local row records the label's folder, with "/" paths.
    EXPECT_EQ(Valor(*dm, QStringLiteral("select CAMINHOSERVIDOR from XMLNFE where ID = 1")).toString(),
              QStringLiteral("C:/XML/EMPRESA_11222333000181/") + kChave + QStringLiteral("-nfe.xml"));

    // The same key again replaces the remote row.
    const QByteArray segundo = NFeProc("EMPRESA NOVA");
    Escrever(arquivo, segundo);
    ASSERT_TRUE(Enviar(*Envio(), rotulo));
    EXPECT_EQ(Banco->Consultar("select count(*) from XMLNFE"), QStringList{QStringLiteral("1")});
    EXPECT_EQ(Banco->Consultar("select xnome from XMLNFE"), QStringList{QStringLiteral("EMPRESA NOVA")});
    EXPECT_EQ(Banco->Consultar("select xml from XMLNFE").value(0).toUtf8(), segundo);

    // Credentials never reach the trace log.
    EXPECT_FALSE(Ler(dm->ArquivoLogXML()).contains(kSenha));
}

// A statement the database rejects (a key longer than its column) is that file's refusal: logged,
// false, the server's words kept for the user's line. A refused login is about the server: it
// raises, logged, and nothing changes.
TEST_F(EnvioServidor, RespostaDeErroVaiAoLogERetornaFalso)
{
    dm->ExecutaComando(QStringLiteral("insert into XMLNFE (ID, CHNFE, VNF, NFE, DFE, CODLOJA, CAMINHOSERVIDOR) values (1, '") +
                       kChave + QStringLiteral("', 0, 'L', 'F', 0, 'anterior')"));
    Escrever(arquivo, NFeProc("EMPRESA"));
    auto e = Envio();
    e->CNPJCertificado = [] { return QStringLiteral("112223330001810000"); };
    EXPECT_FALSE(Enviar(*e, QStringLiteral("X_1")));
    EXPECT_TRUE(Ler(dm->ArquivoLogXML()).contains(QStringLiteral("SalvaServidor C ErRO: ERROR:")));
    EXPECT_TRUE(e->UltimaFalha().startsWith(QStringLiteral("o servidor de upload recusou o arquivo: ERROR:")))
        << e->UltimaFalha().toStdString();

    params.Senha = QStringLiteral("errada");
    try {
        Enviar(*Envio(), QStringLiteral("X_1"));
        ADD_FAILURE() << "no exception";
    } catch (const EFalhaExecucaoServidor& ex) {
        EXPECT_EQ(ex.Message(), QStringLiteral("Servidor de upload %1 recusou o acesso (HTTP 401): Acesso negado")
                                    .arg(params.Endereco));
    }
    EXPECT_TRUE(Ler(dm->ArquivoLogXML()).contains(QStringLiteral("HTTP 401")));
    EXPECT_FALSE(Ler(dm->ArquivoLogXML()).contains(QStringLiteral("errada")));
    EXPECT_EQ(Banco->Consultar("select count(*) from XMLNFE"), QStringList{QStringLiteral("0")});
    EXPECT_EQ(Valor(*dm, QStringLiteral("select CAMINHOSERVIDOR from XMLNFE where ID = 1")).toString(),
              QStringLiteral("anterior"));
}

TEST_F(EnvioServidor, ServidorInalcancavelOuNaoConfiavelLevantaExcecao)
{
    Escrever(arquivo, NFeProc("EMPRESA"));
    // A port nobody listens on.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    TParametrosServidor recusado = params;
    recusado.Endereco = QStringLiteral("https://127.0.0.1:%1").arg(ntohs(a.sin_port));

    TParametrosServidor semCA = params;
    semCA.ArquivoCA.clear();  // the test authority is not among the system's
    semCA.ArquivoIni = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
    TParametrosServidor naoConfigurado = params;
    naoConfigurado.Endereco.clear();
    TParametrosServidor texto = params;
    texto.Endereco.replace(QStringLiteral("https://"), QStringLiteral("http://"));

    for (const TParametrosServidor& p : {recusado, semCA, naoConfigurado, texto}) {
        SCOPED_TRACE(p.Endereco.toStdString());
        TEnvioServidor e(*dm, p);
        e.CNPJCertificado = [] { return QStringLiteral("11222333000181"); };
        EXPECT_THROW(Enviar(e, QStringLiteral("X_1")), Exception);
    }
    // The cause in Portuguese; curl's own words only in the log.
    const struct {
        TParametrosServidor p;
        QString mensagem;
        const char* noLog;
    } causas[] = {
        {recusado,
         QStringLiteral("Servidor de upload %1 inacessível: Não foi possível conectar ao servidor (conexão recusada "
                        "ou servidor inacessível)")
             .arg(recusado.Endereco),
         "onnect"},
        {semCA,
         // This server's own CA setting, not the tax authority's CA folder.
         QStringLiteral("Servidor de upload %1 inacessível: Certificado do servidor não é confiável ou não corresponde "
                        "ao endereço (autoridade certificadora desconhecida); indique em ArquivoCA, na seção [Servidor "
                        "Nuvem] do arquivo ini %2, o certificado (PEM) da Autoridade Certificadora que emitiu o do "
                        "servidor de upload")
             .arg(semCA.Endereco, QDir::toNativeSeparators(pasta.Arquivo(QStringLiteral("TrataXml.ini")))),
         "SSL certificate problem"},
    };
    for (const auto& c : causas) {
        TEnvioServidor e(*dm, c.p);
        e.CNPJCertificado = [] { return QStringLiteral("11222333000181"); };
        QFile::remove(dm->ArquivoLogXML());
        try {
            Enviar(e, QStringLiteral("X_1"));
            ADD_FAILURE() << "no exception";
        } catch (const Exception& ex) {
            EXPECT_EQ(ex.Message(), c.mensagem);
        }
        EXPECT_TRUE(Ler(dm->ArquivoLogXML()).contains(QLatin1String(c.noLog))) << Ler(dm->ArquivoLogXML()).toStdString();
    }
    EXPECT_EQ(peer->Requisicoes(), 0);
    EXPECT_EQ(Banco->Consultar("select count(*) from XMLNFE"), QStringList{QStringLiteral("0")});
}

TEST_F(EnvioServidor, EsperaComGanchoEnviaIgualEPodeDesistir)
{
    Escrever(arquivo, NFeProc("EMPRESA"));
    int chamadas = 0;
    bool continuar = true;
    auto e = Envio();
    e->Cliente().AoAguardar = [&] {
        ++chamadas;
        return continuar;
    };
    ASSERT_TRUE(Enviar(*e, QStringLiteral("X_1")));
    EXPECT_EQ(Banco->Consultar("select count(*) from XMLNFE"), QStringList{QStringLiteral("1")});
    EXPECT_GT(chamadas, 0);

    // Given up (the program is closing): the upload raises and stays pending.
    continuar = false;
    try {
        Enviar(*e, QStringLiteral("X_1"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message(), QStringLiteral("Envio cancelado antes da resposta do servidor de upload"));
    }
}

// What ends a round is the server's failure, not the file's: silent past the time-out, down,
// refusing the login (401, 403) or failing (5xx), it raises (logged) and the files after it are
// not tried; an answer refusing the file returns false and the round goes on. A server that stops
// answering half-way leaves the rest.
TEST_F(EnvioServidor, RodadaTerminaNaFalhaDoServidorESegueNaRecusaDoArquivo)
{
    using Modo = ServidorUploadTeste::Modo;
    Escrever(arquivo, NFeProc("EMPRESA"));
    const std::optional<TNotaConferida> nota = Conferida();
    ASSERT_TRUE(nota);
    const QString nenhum = QStringLiteral("Upload: 0 de 4 arquivo(s) enviado(s); 4 pendente(s) para a próxima "
                                          "tentativa (envio interrompido: ");
    const struct {
        const char* caso;
        Modo modo;
        QString senha;
        int status;  // the peer's answer to every request; 0: its own
        int enviadosAntes;  // answered before the server goes silent
        int tentativas;
        QString linha;
    } casos[] = {
        {"silencioso", Modo::Silencioso, QString(), 0, 0, 1,
         nenhum + QStringLiteral("Falha na comunicação com o servidor de upload %1: ")},
        // The address tried, the closed port's.
        {"fora do ar", Modo::Fora, QString(), 0, 0, 1, nenhum + QStringLiteral("Servidor de upload %1 inacessível: ")},
        {"mudo depois de dois", Modo::Silencioso, QString(), 0, 2, 3,
         QStringLiteral("Upload: 2 de 4 arquivo(s) enviado(s); 2 pendente(s) para a próxima tentativa (envio "
                        "interrompido: Falha na comunicação com o servidor de upload %1: ")},
        {"senha errada", Modo::Normal, QStringLiteral("errada"), 0, 0, 1,
         nenhum + QStringLiteral("Servidor de upload %1 recusou o acesso (HTTP 401): Acesso negado).")},
        {"proibido", Modo::Normal, QString(), 403, 0, 1,
         nenhum + QStringLiteral("Servidor de upload %1 recusou o acesso (HTTP 403): recusado).")},
        {"em falha", Modo::Normal, QString(), 500, 0, 1,
         nenhum + QStringLiteral("Servidor de upload %1 em falha (HTTP 500): recusado).")},
        {"recusado", Modo::Normal, QString(), 200, 0, 4,
         QStringLiteral("Upload: 0 de 4 arquivo(s) enviado(s); 4 pendente(s) para a próxima tentativa (4 recusado(s), "
                        "cada um na sua linha).")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        peer->DefinirModo(c.enviadosAntes > 0 ? Modo::Normal : c.modo);
        TParametrosServidor p = ParametrosPeer();
        if (c.modo == Modo::Silencioso)
            p.TimeOut = 500;
        if (!c.senha.isEmpty())
            p.Senha = c.senha;
        if (c.status)
            peer->ResponderSempre(c.status, QStringLiteral("recusado"));
        TEnvioServidor envio(*dm, p);
        envio.CNPJCertificado = [] { return QStringLiteral("11222333000181"); };
        TRodadaEnvio rodada;
        int tentativas = 0;
        const int pedidos = peer->Requisicoes();
        for (int i = 0; i < 4; ++i) {
            if (i == c.enviadosAntes && i > 0)
                peer->DefinirModo(c.modo);
            rodada.Enviar([&] {
                ++tentativas;
                return envio.SalvaServidor(*nota, QStringLiteral("X_1"));
            });
        }
        EXPECT_EQ(tentativas, c.tentativas);
        EXPECT_EQ(peer->Requisicoes() - pedidos, c.modo == Modo::Fora ? 0 : c.tentativas);
        EXPECT_EQ(rodada.Enviados(), c.enviadosAntes);
        EXPECT_EQ(rodada.Pendentes(), 4 - c.enviadosAntes);
        EXPECT_TRUE(rodada.Resumo(QStringLiteral("Upload"), QStringLiteral("a próxima tentativa"))
                        .startsWith(QString(c.linha).replace(QStringLiteral("%1"), p.Endereco)))
            << rodada.Resumo(QStringLiteral("Upload"), QStringLiteral("a próxima tentativa")).toStdString();
    }
}

// Only the service's own refusal of the statement is the file's: its JSON refusal with the
// cause, or 413 whoever says it, and the round goes on. Any other answer (a redirect, a path not
// found, "too many requests", a page or a JSON that is not the service's, an answer trickled past
// its bound) would meet every file alike: the round ends at the first and the automatic rounds
// wait, as long as the server asked when that is longer. The time said is never earlier than the
// wait's end.
TEST_F(EnvioServidor, SoARecusaDoServicoEDoArquivoORestoTerminaARodadaEEspera)
{
    Escrever(arquivo, NFeProc("EMPRESA"));
    const std::optional<TNotaConferida> nota = Conferida();
    ASSERT_TRUE(nota);
    Answer pedeEspera =
        Answer::Text(429, R"({"sucesso": false, "erro": "muitas requisições"})", "application/json");
    pedeEspera.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("900")));
    Answer pedeEsperaAte = Answer::Text(429, "devagar", "text/plain");
    pedeEsperaAte.headers.append(qMakePair(
        QByteArray("Retry-After"),
        QLocale::c().toString(QDateTime::currentDateTimeUtc().addSecs(1000), "ddd, dd MMM yyyy HH:mm:ss 'GMT'").toLatin1()));
    // Whole, it would take some 40 s at that pace.
    Answer gotejada = Answer::Text(200, "{\"sucesso\": true}" + QByteArray(64, ' '), "application/json");
    gotejada.trickle = std::chrono::milliseconds(500);
    const QString naoEDoServico = QStringLiteral("Resposta do servidor de upload %1 não é a do serviço: HTTP ");
    const struct {
        const char* caso;
        Answer resposta;
        QString causa;  // how the round's cause starts; empty: each file's own refusal
        int espera;     // seconds the automatic rounds wait
        const char* proxima;
    } casos[] = {
        {"404", Answer::Text(404, "<html><body>Not Found</body></html>", "text/html"),
         naoEDoServico + QStringLiteral("404 (endereço não encontrado no servidor): <html><body>Not Found</body></html>; "
                                        "confira Endereco e Caminho na seção [Servidor Nuvem]"),
         120, "10:03"},
        {"429 com Retry-After em segundos", pedeEspera,
         QStringLiteral("Servidor de upload %1 pediu que se espere 900 s (HTTP 429): muitas requisições"), 900,
         "10:16"},
        {"429 com Retry-After em data", pedeEsperaAte, QStringLiteral("Servidor de upload %1 pediu que se espere 9"),
         1000, "10:18"},
        {"302", Answer::Redirect(302, "https://portal.invalid/login"),
         naoEDoServico + QStringLiteral("302, redirecionada para https://portal.invalid/login"), 120, "10:03"},
        {"página HTML com 200",
         Answer::Text(200, "<html><head><title>Wi-Fi</title></head><body>Entre na rede</body></html>", "text/html"),
         naoEDoServico + QStringLiteral("200: <html><head><title>Wi-Fi</title>"), 120, "10:03"},
        {"JSON de outro serviço com 200", Answer::Text(200, R"({"status": "ok"})", "application/json"),
         naoEDoServico + QStringLiteral("200: {\"status\": \"ok\"}"), 120, "10:03"},
        {"resposta gotejada", gotejada,
         QStringLiteral("Falha na comunicação com o servidor de upload %1: a resposta não chegou inteira em 2 s depois "
                        "do envio"),
         120, "10:03"},
        {"413 de um intermediário", Answer::Text(413, "<html>Request Entity Too Large</html>", "text/html"), QString(),
         0, ""},
        {"recusa do serviço com 400",
         Answer::Text(400, R"({"sucesso": false, "erro": "Parâmetro com tipo inválido: VNF"})", "application/json"),
         QString(), 0, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        peer->ResponderSempre(c.resposta);
        TParametrosServidor p = ParametrosPeer();
        p.TimeOut = 1000;
        TEnvioServidor envio(*dm, p);
        envio.CNPJCertificado = [] { return QStringLiteral("11222333000181"); };
        envio.Cliente().TempoResposta = 2000;
        TEsperaEnvio espera;
        const QDateTime agora(QDate::currentDate(), QTime(10, 0, 30, 250));
        espera.Relogio = [&] { return agora; };
        TRodadaEnvio rodada(espera, true);
        const int pedidos = peer->Requisicoes();
        QElapsedTimer tempo;
        tempo.start();
        for (int i = 0; i < 4; ++i)
            rodada.Enviar([&] { return envio.SalvaServidor(*nota, QStringLiteral("X_1")); });
        // The trickled answer is given up at its bound, not when it ends.
        EXPECT_LT(tempo.elapsed(), 15000);
        const QString linha = rodada.Resumo(QStringLiteral("Upload"), QStringLiteral("a próxima tentativa"));
        EXPECT_EQ(rodada.Pendentes(), 4);
        if (c.causa.isEmpty()) {
            EXPECT_EQ(peer->Requisicoes() - pedidos, 4);
            EXPECT_EQ(linha, QStringLiteral("Upload: 0 de 4 arquivo(s) enviado(s); 4 pendente(s) para a próxima "
                                            "tentativa (4 recusado(s), cada um na sua linha)."));
            EXPECT_TRUE(envio.UltimaFalha().startsWith(QStringLiteral("o servidor de upload recusou o arquivo: ")))
                << envio.UltimaFalha().toStdString();
            EXPECT_FALSE(espera.Ate().isValid());
            continue;
        }
        EXPECT_EQ(peer->Requisicoes() - pedidos, 1);
        EXPECT_TRUE(linha.startsWith(QStringLiteral("Upload: 0 de 4 arquivo(s) enviado(s); 4 pendente(s) para a "
                                                    "próxima tentativa (envio interrompido: ") +
                                     QString(c.causa).replace(QStringLiteral("%1"), p.Endereco)))
            << linha.toStdString();
        EXPECT_TRUE(linha.endsWith(QStringLiteral(") - próxima tentativa automática a partir de ") +
                                   QLatin1String(c.proxima) + u'.'))
            << linha.toStdString();
        // A date is read against the clock: a second may pass.
        EXPECT_LE(agora.secsTo(espera.Ate()), c.espera);
        EXPECT_GE(agora.secsTo(espera.Ate()), c.espera - 5);
    }
}

// TimeOut is the time without a byte either way: a silent server is given up within about a
// second past it.
TEST_F(EnvioServidor, TimeOutEOTempoSemNenhumByte)
{
    Escrever(arquivo, NFeProc("EMPRESA"));
    const std::optional<TNotaConferida> nota = Conferida();
    ASSERT_TRUE(nota);
    peer->DefinirModo(ServidorUploadTeste::Modo::Silencioso);
    params.TimeOut = 3000;
    // Named as tried: without the spaces and slashes around it.
    const QString endereco = peer->Endereco();
    params.Endereco = QStringLiteral(" ") + endereco + QStringLiteral("// ");
    const auto envio = Envio();
    QElapsedTimer tempo;
    tempo.start();
    try {
        envio->SalvaServidor(*nota, QStringLiteral("X_1"));
        ADD_FAILURE() << "no exception";
    } catch (const EFalhaExecucaoServidor& ex) {
        EXPECT_EQ(ex.Message(), QStringLiteral("Falha na comunicação com o servidor de upload %1: nenhum byte enviado "
                                               "ou recebido em 3 s (TimeOut)")
                                    .arg(endereco));
    }
    EXPECT_GE(tempo.elapsed(), 3000);
    EXPECT_LT(tempo.elapsed(), 6000);
}

// No total limit on the upload, and a peer that reads the request slowly to its last byte, while
// the client's kernel took much of it at once, is no silent one: the bytes it goes on taking
// are progress, so a large file goes although the transfer takes twice TimeOut and more. The
// bound on the whole answer counts from when the peer has all of it: a trickled answer is given
// up at that bound, and only after the peer read the request whole.
TEST_F(EnvioServidor, ArquivoGrandeEmLinkLentoMasAtivoVai)
{
    const QByteArray texto(200 * 1000, 'x');
    const QByteArray grande =
        NFeProc("EMPRESA", "<infAdic><infAdFisco>" + texto + "</infAdFisco><infCpl>" + texto + "</infCpl></infAdic>");
    Escrever(arquivo, grande);
    const std::optional<TNotaConferida> nota = Conferida();
    ASSERT_TRUE(nota);
    Answer gotejada = Answer::Text(200, "{\"sucesso\": true}" + QByteArray(64, ' '), "application/json");
    gotejada.trickle = std::chrono::milliseconds(200);
    // Some 540 KB of request at 250 KB/s: about 2 s of reading, twice TimeOut and the answer's bound.
    const qint64 taxa = 250 * 1000;
    for (const bool gotejar : {false, true}) {
        SCOPED_TRACE(gotejar ? "resposta gotejada" : "resposta do serviço");
        Banco->Consultar("delete from XMLNFE");
        if (gotejar)
            peer->ResponderSempre(gotejada);
        peer->LerDevagar(taxa);
        params.Endereco = peer->Endereco();
        params.TimeOut = 1000;
        const auto envio = Envio();
        envio->Cliente().TempoResposta = 1000;
        const int pedidos = peer->Requisicoes();
        const testsupport::Vigia vigia("o envio a um servidor que lê devagar", std::chrono::seconds(30));
        QElapsedTimer tempo;
        tempo.start();
        try {
            EXPECT_EQ(envio->SalvaServidor(*nota, QStringLiteral("X_1")), !gotejar);
            EXPECT_FALSE(gotejar) << "no exception";
        } catch (const EFalhaExecucaoServidor& ex) {
            EXPECT_TRUE(gotejar) << ex.Message().toStdString();
            EXPECT_EQ(ex.Message(), QStringLiteral("Falha na comunicação com o servidor de upload %1: a resposta não "
                                                   "chegou inteira em 1 s depois do envio")
                                        .arg(params.Endereco));
        }
        const qint64 decorrido = tempo.elapsed();
        // The peer read it all, at its pace.
        EXPECT_EQ(peer->Requisicoes() - pedidos, 1);
        const qint64 corpo = peer->UltimoCorpo().size();
        EXPECT_GT(corpo, 500 * 1000);
        EXPECT_GE(decorrido, corpo * 1000 / taxa - 100);
        if (!gotejar) {
            EXPECT_EQ(Banco->Consultar("select xml from XMLNFE").value(0).toUtf8(), grande);
        }
    }
}

// The server's ArquivoCA is read by the one reader and libcurl gets its bytes: a FIFO or a link
// to a device there ends the attempt at once on its line naming the file and the setting, with
// nothing sent.
TEST_F(EnvioServidor, ArquivoCAQueNaoEArquivoComumERecusadoDeImediato)
{
    Escrever(arquivo, NFeProc("EMPRESA"));
    const std::optional<TNotaConferida> nota = Conferida();
    ASSERT_TRUE(nota);
    params.ArquivoIni = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
    const testsupport::Vigia vigia("o envio com ArquivoCA especial");
    for (const testsupport::ArquivoEspecial& e :
         testsupport::CriarArquivosEspeciais(pasta.Caminho(), QStringLiteral("ca.pem"))) {
        SCOPED_TRACE(e.caso);
        params.ArquivoCA = e.caminho;
        try {
            Envio()->SalvaServidor(*nota, QStringLiteral("X_1"));
            ADD_FAILURE() << "no exception";
        } catch (const ESemConexaoServidor& ex) {
            EXPECT_EQ(ex.Message(), QStringLiteral("O arquivo %1, de ArquivoCA na seção [Servidor Nuvem] do arquivo ini "
                                                   "%2, não pode ser usado: %3")
                                        .arg(e.caminho, params.ArquivoIni, e.motivo));
        }
    }
    EXPECT_EQ(peer->Requisicoes(), 0);
}

TEST_F(EnvioServidor, OutroComandoERecusadoPeloServidor)
{
    Banco->Consultar("insert into XMLNFE (CHNFE, NFE, CNPJCLIENTE) values ('1', 'L', '2')");
    TClienteServidor cliente(params);
    // The accepted statement with one character more is another statement.
    for (const QString& sql : {QStringLiteral("delete from XMLNFE"), SQL_SALVA_SERVIDOR + QLatin1Char(' ')}) {
        try {
            cliente.Executar(sql, {});
            ADD_FAILURE() << "no exception";
        } catch (const EFalhaExecucaoServidor& ex) {
            EXPECT_EQ(ex.Message(), QStringLiteral("Servidor de upload %1 recusou o acesso (HTTP 403): Comando não "
                                                   "permitido")
                                        .arg(params.Endereco));
        }
    }
    EXPECT_EQ(Banco->Consultar("select count(*) from XMLNFE"), QStringList{QStringLiteral("1")});
}

// With the ini's defaults a server that takes the request and never answers is given up once
// nothing moved for the no-progress limit, well before the old total time-out of 100 s.
TEST_F(EnvioServidor, ServidorMudoDesisteNoLimiteSemProgressoPadrao)
{
    const QString ini = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
    Escrever(ini, ("[Servidor Nuvem]\r\nEndereco=" + peer->Endereco() + "\r\nUsuario=" + kUsuario + "\r\nSenha=" +
                   kSenha + "\r\nChave=" + kChaveInst + "\r\nArquivoCA=" + peer->ArquivoCA() + "\r\n")
                      .toUtf8());
    params = LerParametrosServidor(ini);
    peer->DefinirModo(ServidorUploadTeste::Modo::Silencioso);
    Escrever(arquivo, NFeProc("EMPRESA"));
    QElapsedTimer tempo;
    tempo.start();
    try {
        Enviar(*Envio(), QStringLiteral("X_1"));
        ADD_FAILURE() << "no exception";
    } catch (const EFalhaExecucaoServidor& ex) {
        EXPECT_TRUE(ex.Message().startsWith(
            QStringLiteral("Falha na comunicação com o servidor de upload %1: ").arg(peer->Endereco())))
            << ex.Message().toStdString();
    }
    EXPECT_EQ(peer->Requisicoes(), 1);
    EXPECT_GE(tempo.elapsed(), 14000);
    EXPECT_LT(tempo.elapsed(), 60000);
}

TEST_F(EnvioServidor, CredenciaisClarasSaoUsadasEGravadasCifradas)
{
    const QString ini = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
    Escrever(ini, ("[Outra]\r\nValor=1\r\n[Servidor Nuvem]\r\nEndereco=" + peer->Endereco() + "\r\nUsuario=" + kUsuario +
                   "\r\nSenha=" + kSenha + "\r\nChave=" + kChaveInst + "\r\nArquivoCA=" + peer->ArquivoCA() +
                   "\r\nTimeOut=60000\r\n")
                      .toUtf8());
    params = LerParametrosServidor(ini);
    EXPECT_EQ(params.Senha, kSenha);
    EXPECT_EQ(params.Chave, kChaveInst);
    EXPECT_TRUE(params.ErroCredenciais.isEmpty());
    const QString gravado = Ler(ini);
    EXPECT_FALSE(gravado.contains(kSenha));
    EXPECT_FALSE(gravado.contains(kChaveInst));
    EXPECT_TRUE(gravado.contains(QStringLiteral("Senha=ENC1:")));
    EXPECT_TRUE(gravado.contains(QStringLiteral("Chave=ENC1:")));
    EXPECT_TRUE(gravado.contains(QStringLiteral("Valor=1")));  // the other sections stay
    EXPECT_EQ(QFile::permissions(pasta.Arquivo(QStringLiteral("chave-instalacao.key"))) &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    // The values read are the ones the server takes.
    Escrever(arquivo, NFeProc("EMPRESA"));
    ASSERT_TRUE(Enviar(*Envio(), QStringLiteral("X_1")));
    EXPECT_EQ(Banco->Consultar("select count(*) from XMLNFE"), QStringList{QStringLiteral("1")});

    // Encrypted values round-trip and leave the file as it is.
    const TParametrosServidor denovo = LerParametrosServidor(ini);
    EXPECT_EQ(denovo.Senha, kSenha);
    EXPECT_EQ(denovo.Chave, kChaveInst);
    EXPECT_EQ(Ler(ini), gravado);

    // One altered byte of the stored password: nothing usable, nothing sent, a clear reason.
    TMemIniFile arquivoIni(ini);
    const QString cifrada = arquivoIni.ReadString(QStringLiteral("Servidor Nuvem"), QStringLiteral("Senha"), QString());
    QByteArray bruto = QByteArray::fromBase64(cifrada.mid(5).toLatin1());
    bruto[20] = char(bruto[20] ^ 0x01);
    arquivoIni.WriteString(QStringLiteral("Servidor Nuvem"), QStringLiteral("Senha"),
                           QStringLiteral("ENC1:") + QString::fromLatin1(bruto.toBase64()));
    arquivoIni.SaveToFile(ini);
    const TParametrosServidor alterado = LerParametrosServidor(ini);
    EXPECT_TRUE(alterado.Senha.isEmpty());
    EXPECT_EQ(alterado.Chave, kChaveInst);
    EXPECT_TRUE(alterado.ErroCredenciais.startsWith(QStringLiteral("Não foi possível decifrar Senha do servidor")))
        << alterado.ErroCredenciais;
    const int antes = peer->Requisicoes();
    TEnvioServidor e(*dm, alterado);
    try {
        Enviar(e, QStringLiteral("X_1"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message(), alterado.ErroCredenciais);
    }
    EXPECT_EQ(peer->Requisicoes(), antes);
    EXPECT_FALSE(Ler(dm->ArquivoLogXML()).contains(kSenha));
    EXPECT_FALSE(Ler(dm->ArquivoLogXML()).contains(kChaveInst));
}

// The import reads a file once: the row and the upload get the bytes it checked, even when the
// file is replaced between the check and the upload (here by a forgery of the same key, with
// another value, signed by a certificate of its own).
TEST_F(EnvioServidor, ImportacaoEnviaOsBytesConferidosMesmoComOArquivoTrocadoAntesDoEnvio)
{
    namespace icp = testsupport::icp;
    auto* cfg = dm->KerboNFe1.Configuracoes();
    cfg->Certificados()->SetDadosPFX(icp::Pfx(icp::Empresa(), QStringLiteral("1234")));
    cfg->Certificados()->SetSenha(QStringLiteral("1234"));
    const QByteArray conferida = testsupport::sefaz::AssinarNota(
        NFeProc("EMPRESA ÁGUA LTDA").replace("<vNF>1234.56</vNF>", "<vNF>500.00</vNF>"));
    const QByteArray forjada = testsupport::sefaz::AssinarNota(
        QByteArray(conferida).replace("<vNF>500.00</vNF>", "<vNF>99999.99</vNF>"), icp::Autoassinado());
    const QString monitorada = pasta.Arquivo(QStringLiteral("Monitorada"));
    ASSERT_TRUE(QDir().mkpath(monitorada));
    const QString nota = monitorada + QLatin1Char('/') + kChave + QStringLiteral("-nfe.xml");
    Escrever(nota, conferida);

    TImportacaoMonitorada imp(*dm);
    QStringList mensagens;
    imp.AdicionaMensagem = [&](const QString& m) { mensagens << m; };
    const auto envio = Envio();
    int trocas = 0;
    imp.SalvaServidor = [&](const TNotaConferida& conferidaNota, const QString& rotulo) {
        Escrever(conferidaNota.Origem(), forjada);
        ++trocas;
        return envio->SalvaServidor(conferidaNota, rotulo);
    };
    imp.SubirPasta(monitorada);

    ASSERT_EQ(trocas, 1) << mensagens.join('\n').toStdString();
    EXPECT_EQ(Ler(nota).toUtf8(), forjada);
    EXPECT_EQ(Banco->Consultar("select xml from XMLNFE").value(0).toUtf8(), conferida);
    EXPECT_EQ(Banco->Consultar("select chnfe||'|'||vnf from XMLNFE"), QStringList{kChave + QStringLiteral("|500.00")});
    EXPECT_EQ(Valor(*dm, QStringLiteral("select XML from XMLNFE")).toString().toUtf8(), conferida);
    EXPECT_DOUBLE_EQ(Valor(*dm, QStringLiteral("select VNF from XMLNFE")).toDouble(), 500.00);
    EXPECT_EQ(Valor(*dm, QStringLiteral("select CAMINHOSERVIDOR from XMLNFE")).toString(),
              QStringLiteral("C:/XML/") + icp::kRazaoSocial + QLatin1Char('_') + icp::kCNPJ + QLatin1Char('/') + kChave +
                  QStringLiteral("-nfe.xml"));
    // Only the scan's count is said.
    ASSERT_EQ(mensagens.size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_TRUE(mensagens[0].endsWith(QStringLiteral(": 1 nota(s) registrada(s), 0 arquivo(s) ignorado(s).")));
}

// A local HTTPS peer scripted with large answers: the client stops at its cap.
TEST(EnvioServidorResposta, RespostaAcimaDoLimiteEInterrompida)
{
    TPastaPrograma pasta;
    const TestPki& pki = TestPki::Shared();
    auto servidor = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem());
    REQUIRE_TEST_SERVER(servidor);
    const QByteArray caminho = "/cgi-bin/Tovrex.exe/";
    // zlib streams (qCompress without its length prefix), as sent for "deflate".
    const auto deflate = [](const QByteArray& b) { return qCompress(b, 9).mid(4); };
    const auto comprimida = [&](const QByteArray& corpo) {
        Answer a = Answer::Text(200, deflate(corpo), "application/json");
        a.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        return a;
    };
    // Just under the cap once expanded: still a valid answer.
    servidor->Script("POST", caminho,
                     comprimida("{\"sucesso\": true" + QByteArray(TClienteServidor::LimiteResposta - 100, ' ') + "}"));
    // A few KiB that expand to 64 MiB.
    const Answer bomba = comprimida(QByteArray(64 * 1024 * 1024, ' '));
    ASSERT_LT(bomba.body.size(), 256 * 1024);
    servidor->Script("POST", caminho, bomba);
    // Plain and announced larger than the cap.
    servidor->Script("POST", caminho, Answer::Text(200, QByteArray(2 * 1024 * 1024, 'x'), "application/json"));

    TParametrosServidor p;
    p.Endereco = servidor->BaseUrlLocalhost();
    p.ArquivoCA = TestPki::WriteFile(pasta.Caminho(), QStringLiteral("ca.pem"), pki.Ca().CertPem());
    p.TimeOut = 60000;
    TClienteServidor cliente(p);
    EXPECT_TRUE(cliente.Executar(SQL_SALVA_SERVIDOR, {}).Sucesso);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        try {
            cliente.Executar(SQL_SALVA_SERVIDOR, {});
            ADD_FAILURE() << "no exception";
        } catch (const EFalhaExecucaoServidor& ex) {
            EXPECT_EQ(ex.Message(), QStringLiteral("Resposta do servidor de upload %1 maior que o limite de 1024 KiB; "
                                                   "recebimento interrompido")
                                        .arg(p.Endereco));
        }
    }
    EXPECT_EQ(servidor->Requests().size(), 3);
}

// An ArquivoCA in DER holds no certificate readable in PEM: said as that file's fault before any
// connection, whether a server listens at Endereco or not (the one listening sees no connection).
TEST(ClienteServidor, ArquivoCAEmDEREDitoAntesDeConectar)
{
    TPastaPrograma pasta;
    unsigned char* der = nullptr;
    const int n = i2d_X509(TestPki::Shared().Ca().Cert(), &der);
    ASSERT_GT(n, 0);
    const QString ca =
        TestPki::WriteFile(pasta.Caminho(), QStringLiteral("ca.cer"), QByteArray(reinterpret_cast<const char*>(der), n));
    OPENSSL_free(der);
    for (const bool ouvindo : {false, true}) {
        SCOPED_TRACE(ouvindo ? "com um servidor ouvindo" : "sem servidor");
        // A loopback port of its own: listening, or bound only (a connection there is refused).
        const int soquete = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(soquete, 0);
        sockaddr_in end{};
        end.sin_family = AF_INET;
        end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t tam = sizeof end;
        ASSERT_EQ(::bind(soquete, reinterpret_cast<sockaddr*>(&end), sizeof end), 0);
        ASSERT_EQ(::getsockname(soquete, reinterpret_cast<sockaddr*>(&end), &tam), 0);
        if (ouvindo) {
            ASSERT_EQ(::listen(soquete, 4), 0);
        }
        TParametrosServidor p;
        p.Endereco = QStringLiteral("https://127.0.0.1:%1").arg(ntohs(end.sin_port));
        p.ArquivoCA = ca;
        p.ArquivoIni = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
        TClienteServidor cliente(p);
        try {
            cliente.Executar(SQL_SALVA_SERVIDOR, {});
            ADD_FAILURE() << "no exception";
        } catch (const ESemConexaoServidor& ex) {
            EXPECT_EQ(ex.Message(), QStringLiteral("O arquivo %1, de ArquivoCA na seção [Servidor Nuvem] do arquivo ini "
                                                   "%2, não pode ser usado: não contém certificado legível em PEM")
                                        .arg(ca, p.ArquivoIni));
        }
        if (ouvindo) {
            const int cliente = ::accept(soquete, nullptr, nullptr);
            EXPECT_LT(cliente, 0) << "o servidor recebeu uma conexão";
            if (cliente >= 0)
                ::close(cliente);
        }
        ::close(soquete);
    }
}

TEST(ParametrosServidor, LidosDoIniComPadroes)
{
    TPastaPrograma pasta;
    TChaveInstalacaoNaPasta chave(pasta.Caminho());
    const QString ini = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
    Escrever(ini, "[Servidor Nuvem]\r\nEndereco=https://exemplo.invalid:8778\r\nUsuario=u\r\nSenha=s\r\nChave=K\r\n");
    const TParametrosServidor p = LerParametrosServidor(ini);
    EXPECT_EQ(p.Endereco, QStringLiteral("https://exemplo.invalid:8778"));
    EXPECT_EQ(p.Usuario, QStringLiteral("u"));
    EXPECT_EQ(p.Senha, QStringLiteral("s"));
    EXPECT_EQ(p.Chave, QStringLiteral("K"));
    EXPECT_EQ(p.TimeOut, 15000);
    EXPECT_EQ(p.Caminho, QStringLiteral("/cgi-bin/Tovrex.exe/"));
    EXPECT_TRUE(LerParametrosServidor(pasta.Arquivo(QStringLiteral("nenhum.ini"))).Endereco.isEmpty());
}

// Reading credentials in clear rewrites the ini with them encrypted. On a full disk the ini stays
// byte for byte (nothing read from it is lost), the clear values serve this round, and the next
// read with room encrypts them.
TEST(ParametrosServidor, DiscoCheioDeixaOIniComoEstavaEUsaOValorClaro)
{
    TPastaPrograma pasta;
    TChaveInstalacaoNaPasta chave(pasta.Caminho());
    const QString ini = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
    const QByteArray antes =
        "[Servidor Nuvem]\r\nEndereco=https://exemplo.invalid:8778\r\nUsuario=u\r\nSenha=s\r\nChave=K\r\n";
    Escrever(ini, antes);
    // No key file yet: first it cannot be made, then, made, the ini cannot be rewritten.
    for (const char* cheio : {"chave-instalacao.key", "TrataXml.ini"}) {
        SCOPED_TRACE(cheio);
        const testsupport::FalhaDeGravacao falha(QString::fromLatin1(cheio));
        for (int leitura = 0; leitura < 2; ++leitura) {
            const TParametrosServidor p = LerParametrosServidor(ini);
            EXPECT_EQ(p.Endereco, QStringLiteral("https://exemplo.invalid:8778"));
            EXPECT_EQ(p.Senha, QStringLiteral("s"));
            EXPECT_EQ(p.Chave, QStringLiteral("K"));
            EXPECT_TRUE(p.ErroCredenciais.isEmpty()) << p.ErroCredenciais.toStdString();
            EXPECT_EQ(Ler(ini).toUtf8(), antes);
            // Said, with the ini and the cause.
            EXPECT_TRUE(p.AvisoIni.startsWith(QStringLiteral("Os valores de Senha e Chave do servidor de upload continuam "
                                                             "em texto claro no arquivo ") +
                                              ini + QStringLiteral(" e são usados assim: ")))
                << p.AvisoIni.toStdString();
            EXPECT_TRUE(p.AvisoIni.endsWith(pasta.Arquivo(QString::fromLatin1(cheio)) + QStringLiteral(": disco cheio")))
                << p.AvisoIni.toStdString();
        }
        if (QLatin1String(cheio) == QLatin1String("chave-instalacao.key")) {
            EXPECT_EQ(QDir(pasta.Caminho()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("TrataXml.ini")});
        }
    }
    EXPECT_EQ(QDir(pasta.Caminho()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("chave-instalacao.key"), QStringLiteral("TrataXml.ini")}));
    const TParametrosServidor p = LerParametrosServidor(ini);
    EXPECT_EQ(p.Senha, QStringLiteral("s"));
    EXPECT_TRUE(p.AvisoIni.isEmpty()) << p.AvisoIni.toStdString();
    EXPECT_TRUE(Ler(ini).contains(QStringLiteral("Senha=ENC1:"))) << Ler(ini).toStdString();
    EXPECT_EQ(LerParametrosServidor(ini).Chave, QStringLiteral("K"));
}

// A key file that holds no key (one copied with a line end, a link to a file of another size, a
// link to a share not mounted, a link in a loop) is never replaced: nothing is encrypted with a
// new key, the clear values serve and stay clear, and the line names the key file and what is
// wrong with it and what to do. A link to a key is read as that key.
TEST(ParametrosServidor, ChaveQueNaoEUmaChaveNuncaESubstituida)
{
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QByteArray iniClaro = "[Servidor Nuvem]\r\nEndereco=https://exemplo.invalid:8778\r\nSenha=s\r\n";
    const QByteArray chave33 = QByteArray(32, 'k') + '\n';
    const QByteArray texto57(57, 't');
    // Each says too what to do when the key is lost: no new key is made while values name it.
    const auto sePerdeu = [](const char* ARemover) {
        return QStringLiteral(" Se essa chave se perdeu, %1 e digite de novo os valores cifrados com ela (a senha do "
                              "certificado na tela de configuração, que pergunta antes de fazer uma chave nova; as do "
                              "arquivo ini em texto claro na sua seção)")
            .arg(QString::fromUtf8(ARemover));
    };
    const QString copiarDeNovo = QStringLiteral("; ele fica como está. Copie de novo o arquivo chave-instalacao.key, "
                                                "inteiro, da estação que o gravou.") +
                                 sePerdeu("apague-o");
    const struct {
        const char* nome;
        QByteArray bytesAlvo;  // empty: a link to nothing
        bool link;
        QString defeito;
        QString oQueFazer;
        bool laco = false;  // the target is a link back to the key file's name
    } casos[] = {
        {"chave com quebra de linha", chave33, false, QStringLiteral("tem 33 bytes, e uma chave tem 32"), copiarDeNovo},
        {"link para um texto", texto57, true, QStringLiteral("tem 57 bytes, e uma chave tem 32"), copiarDeNovo},
        {"link para nada", QByteArray(), true, QStringLiteral("é um link simbólico para "),
         QStringLiteral("que não existe; ele fica como está. Monte ou torne acessível o que o link nomeia (uma pasta "
                        "compartilhada, um disco) e abra o programa de novo.") +
             sePerdeu("remova o link")},
        {"link em laço", QByteArray(), true,
         QStringLiteral("é um link simbólico em laço (leva a %1, e os links seguintes voltam a um link já percorrido) "
                        "e não leva a nenhum arquivo; ele fica como está. Remova o link e ponha no lugar dele o arquivo "
                        "chave-instalacao.key da estação que cifrou os valores.")
                 .arg(fora.filePath(QStringLiteral("link em laço"))) +
             sePerdeu("remova o link"),
         QString(), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TPastaPrograma pasta;
        TChaveInstalacaoNaPasta guarda(pasta.Caminho());
        const QString ini = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
        const QString chave = pasta.Arquivo(QStringLiteral("chave-instalacao.key"));
        const QString alvo = fora.filePath(QString::fromUtf8(c.nome));
        Escrever(ini, iniClaro);
        if (!c.bytesAlvo.isEmpty())
            Escrever(c.link ? alvo : chave, c.bytesAlvo);
        if (c.link) {
            ASSERT_TRUE(QFile::link(alvo, chave));
        }
        if (c.laco) {
            ASSERT_TRUE(QFile::link(chave, alvo));
        }

        const TParametrosServidor p = LerParametrosServidor(ini);
        EXPECT_EQ(p.Senha, QStringLiteral("s"));
        EXPECT_EQ(Ler(ini).toUtf8(), iniClaro);
        EXPECT_TRUE(p.AvisoIni.contains(chave + QStringLiteral(" ") + c.defeito)) << p.AvisoIni.toStdString();
        EXPECT_TRUE(p.AvisoIni.contains(c.oQueFazer)) << p.AvisoIni.toStdString();
        EXPECT_EQ(QFileInfo(chave).isSymLink(), c.link);
        if (c.link) {
            EXPECT_EQ(QFileInfo(chave).symLinkTarget(), alvo);
        }
        if (!c.bytesAlvo.isEmpty()) {
            EXPECT_EQ(Ler(c.link ? alvo : chave).toUtf8(), c.bytesAlvo);
        } else {
            EXPECT_FALSE(QFileInfo::exists(alvo));
        }
    }

    // Neither a FIFO at the name nor a link to a device is read or waited on, nor replaced.
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link para /dev/zero");
        TPastaPrograma pasta;
        TChaveInstalacaoNaPasta guarda(pasta.Caminho());
        const QString ini = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
        const QString chave = pasta.Arquivo(QStringLiteral("chave-instalacao.key"));
        Escrever(ini, iniClaro);
        if (fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(chave).constData(), 0600), 0);
        } else {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), chave));
        }
        const TParametrosServidor p = LerParametrosServidor(ini);
        EXPECT_EQ(p.Senha, QStringLiteral("s"));
        EXPECT_EQ(Ler(ini).toUtf8(), iniClaro);
        EXPECT_TRUE(p.AvisoIni.contains(chave + QStringLiteral(" não é um arquivo comum"))) << p.AvisoIni.toStdString();
        EXPECT_TRUE(p.AvisoIni.contains(QStringLiteral("Ponha no lugar dele o arquivo chave-instalacao.key da estação "
                                                       "que cifrou os valores. Se essa chave se perdeu, remova-o e "
                                                       "digite de novo os valores cifrados com ela")))
            << p.AvisoIni.toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(chave).constData(), &st), 0);
        EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    }

    TPastaPrograma pasta;
    TChaveInstalacaoNaPasta guarda(pasta.Caminho());
    const QString ini = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
    const QString chave = pasta.Arquivo(QStringLiteral("chave-instalacao.key"));
    const QString compartilhada = fora.filePath(QStringLiteral("compartilhada.key"));
    Escrever(compartilhada, QByteArray(32, 'c'));
    ASSERT_TRUE(QFile::link(compartilhada, chave));
    Escrever(ini, iniClaro);
    EXPECT_TRUE(LerParametrosServidor(ini).AvisoIni.isEmpty());
    EXPECT_TRUE(Ler(ini).contains(QStringLiteral("Senha=ENC1:"))) << Ler(ini).toStdString();
    EXPECT_EQ(LerParametrosServidor(ini).Senha, QStringLiteral("s"));
    EXPECT_TRUE(QFileInfo(chave).isSymLink());
    EXPECT_EQ(Ler(compartilhada).toUtf8(), QByteArray(32, 'c'));
}

// A value this station cannot decrypt because its own key file is spoiled: the lines that ask
// for a key say that first, with what to do, instead of sending the user to another station.
TEST(ParametrosServidor, LinhaQuePedeAChaveDizPrimeiroODefeitoDaDaqui)
{
    TPastaPrograma origem;
    const QString cifrada = CifrarSegredo(QStringLiteral("nuvem"), origem.Arquivo(QStringLiteral("chave-instalacao.key")));
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link para nada" : "33 bytes");
        TPastaPrograma pasta;
        TChaveInstalacaoNaPasta guarda(pasta.Caminho());
        const QString ini = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
        const QString chave = pasta.Arquivo(QStringLiteral("chave-instalacao.key"));
        if (link) {
            ASSERT_TRUE(QFile::link(fora.filePath(QStringLiteral("montagem/chave-instalacao.key")), chave));
        } else {
            Escrever(chave, QByteArray(32, 'k') + '\n');
        }
        Escrever(ini, "[Servidor Nuvem]\nEndereco=https://exemplo.invalid:8778\nSenha=" + cifrada.toUtf8() +
                          "\nChave=K\n");
        const QString defeito =
            QStringLiteral("A chave de instalação desta estação não pode ser lida: o arquivo %1 ").arg(chave);
        const QString oQueFazer = link ? QStringLiteral(". Monte ou torne acessível o que o link nomeia")
                                       : QStringLiteral(". Copie de novo o arquivo chave-instalacao.key, inteiro");
        const TParametrosServidor p = LerParametrosServidor(ini);
        const TSegredo senha = LerSegredo(cifrada, chave);
        ASSERT_EQ(senha.Estado, TSegredo::OutraChave);
        // The line that keeps the clear Chave in clear, since Senha needs a key not here, too.
        EXPECT_TRUE(p.AvisoIni.contains(QStringLiteral("O valor de Chave do servidor de upload continua em texto claro")))
            << p.AvisoIni.toStdString();
        for (const QString& linha : {p.ErroCredenciais, p.AvisoIni,
                                     MensagemSegredoIlegivel(QStringLiteral("A senha do certificado"), senha, chave)}) {
            EXPECT_TRUE(linha.startsWith(defeito)) << linha.toStdString();
            EXPECT_TRUE(linha.contains(oQueFazer)) << linha.toStdString();
            EXPECT_FALSE(linha.contains(QStringLiteral("outra estação"))) << linha.toStdString();
        }
        EXPECT_TRUE(p.ErroCredenciais.endsWith(
            QStringLiteral("Por isso não foi possível decifrar Senha do servidor de upload no arquivo %1; ou grave o valor "
                           "de novo em texto claro na seção [Servidor Nuvem]")
                .arg(ini)))
            << p.ErroCredenciais.toStdString();
    }
}

}  // namespace
