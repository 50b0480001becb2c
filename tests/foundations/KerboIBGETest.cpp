/*
 * Drives TKerboIBGE against a scripted local HTTP server whose answers are built from fixed
 * tables: 27 states, a few municipalities for some of them, and 60 generated ones for state 11.
 * The fixture scripts the state list, the full municipality list and one route per state. It then
 * points its instance, and any later instance, at that server and at one cache file in a temporary
 * folder, so a second instance reads what the first wrote. The tests check which paths were
 * requested, the cache file's lines, search results, error messages and statistics merged from
 * batched indicator requests. ErrorOf turns an expected exception into its message so that error
 * texts can be compared directly.
 */
#include "KerboIBGE.h"

#include "KerboCompress.h"
#include "KerboUtilArquivo.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

using testsupport::Answer;
using testsupport::RecordedRequest;
using testsupport::TestServer;

namespace {

// One row of the state table: numeric code, two-letter sigla and display name.
struct Uf {
    int cod;
    const char* sigla;
    const char* nome;
};

// Lists 27 states. In UfsJson, the code divided by 10 also serves as the region id.
const Uf kUfs[] = {
    {11, "RO", "Rondônia"},  {12, "AC", "Acre"},          {13, "AM", "Amazonas"},         {14, "RR", "Roraima"},
    {15, "PA", "Pará"},      {16, "AP", "Amapá"},         {17, "TO", "Tocantins"},        {21, "MA", "Maranhão"},
    {22, "PI", "Piauí"},     {23, "CE", "Ceará"},         {24, "RN", "Rio Grande do Norte"}, {25, "PB", "Paraíba"},
    {26, "PE", "Pernambuco"}, {27, "AL", "Alagoas"},      {28, "SE", "Sergipe"},          {29, "BA", "Bahia"},
    {31, "MG", "Minas Gerais"}, {32, "ES", "Espírito Santo"}, {33, "RJ", "Rio de Janeiro"}, {35, "SP", "São Paulo"},
    {41, "PR", "Paraná"},    {42, "SC", "Santa Catarina"}, {43, "RS", "Rio Grande do Sul"}, {50, "MS", "Mato Grosso do Sul"},
    {51, "MT", "Mato Grosso"}, {52, "GO", "Goiás"},       {53, "DF", "Distrito Federal"},
};

struct Cidade {
    int cod;
    QString nome;
};

// Searches kUfs linearly and returns an empty sigla for an unknown code.
QString SiglaDe(int codUF)
{
    for (const Uf& u : kUfs)
        if (u.cod == codUF)
            return u.sigla;
    return {};
}

// Municipalities of the scripted service, by state.
QMap<int, QList<Cidade>> Cidades()
{
    QMap<int, QList<Cidade>> m;
    // Sorted by name, these five are what every full load of state 35 must yield.
    m[35] = {{3509502, "Campinas"}, {3548500, "Santos"}, {3548906, "São Carlos"}, {3550308, "São Paulo"}, {3552205, "Sorocaba"}};
    m[33] = {{3304557, "Rio de Janeiro"}, {3304904, "São Gonçalo"}};
    m[31] = {{3106200, "Belo Horizonte"}, {3160702, "Santos Dumont"}};
    // Santa Rita exists in both state 25 and state 21, so a name search across all states meets a
    // repeated name.
    m[25] = {{2513703, "Santa Rita"}};
    m[21] = {{2110203, "Santa Rita"}};
    // k = 0 gives code 1100010 and "Cidade 00", and k = 59 gives 1100609 and "Cidade 59".
    // Zero-padding keeps the names in the same order as the codes.
    for (int k = 0; k < 60; ++k)
        m[11].append({(110001 + k) * 10 + k % 10, QString("Cidade %1").arg(k, 2, 10, QChar('0'))});
    return m;
}

// Each state's region is derived from its code: 35 gives id 3, sigla "R3" and name "Região 3",
// which reappear in the cache line checked later.
QByteArray UfsJson()
{
    QJsonArray a;
    for (const Uf& u : kUfs)
        a.append(QJsonObject{{"id", u.cod}, {"sigla", u.sigla}, {"nome", QString(u.nome)},
                             {"regiao", QJsonObject{{"id", u.cod / 10}, {"sigla", "R" + QString::number(u.cod / 10)},
                                                    {"nome", "Região " + QString::number(u.cod / 10)}}}});
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// Builds the municipalities of the listed states, each with its state nested under microrregiao,
// mesorregiao and UF. The nested state name is simply "x".
QByteArray CidadesJson(const QList<int>& ufs)
{
    const auto todas = Cidades();
    QJsonArray a;
    for (int uf : ufs)
        for (const Cidade& c : todas.value(uf)) {
            const QJsonObject ufObj{{"id", uf}, {"sigla", SiglaDe(uf)}, {"nome", "x"}};
            a.append(QJsonObject{{"id", c.cod},
                                 {"nome", c.nome},
                                 {"microrregiao", QJsonObject{{"id", 1}, {"mesorregiao", QJsonObject{{"id", 2}, {"UF", ufObj}}}}}});
        }
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

const QByteArray kJson = "application/json;charset=UTF-8";

class KerboIBGETest : public ::testing::Test {
protected:
    // Routes are scripted for every state in Cidades(), but only the routes a test triggers are
    // actually requested.
    void SetUp() override
    {
        server = TestServer::Http();
        REQUIRE_TEST_SERVER(server);
        ASSERT_TRUE(dir.isValid());
        cache = dir.filePath("KerboIBGE.txt");
        server->Script("GET", "/api/v1/localidades/estados/", Answer::Text(200, UfsJson(), kJson));
        server->Script("GET", "/api/v1/localidades/municipios", Answer::Text(200, CidadesJson(Cidades().keys()), kJson));
        for (int uf : Cidades().keys())
            server->Script("GET", QString("/api/v1/localidades/estados/%1/municipios").arg(uf).toUtf8(),
                           Answer::Text(200, CidadesJson({uf}), kJson));
        Configure(ibge);
    }

    // Any instance configured here shares the server and the cache path with the fixture's. This
    // lets later instances read what earlier ones saved.
    void Configure(TKerboIBGE& i)
    {
        i.SetURLBase(server->BaseUrl());
        i.SetCacheArquivo(cache);
    }

    // Returns the paths of recorded requests in arrival order. Tests use them to show which
    // downloads a call made and which it skipped.
    QStringList Paths() const
    {
        QStringList out;
        for (const RecordedRequest& r : server->Requests())
            out << QString::fromUtf8(r.path);
        return out;
    }

    // Returns the municipality names in list order.
    static QStringList Names(TKerboIBGECidades& list)
    {
        QStringList out;
        for (const TKerboIBGECidade* c : list)
            out << c->Municipio;
        return out;
    }

    // Returns the message of an exception of type E. If the call returns normally, the test is
    // marked failed and an empty string comes back. Exceptions of other types are not caught here.
    template <typename E = EKerboIBGEException>
    static QString ErrorOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const E& e) {
            return e.Message();
        }
        ADD_FAILURE() << "exception expected";
        return {};
    }

    // ibge is declared last, so it is destroyed first, while the temporary folder and the server
    // still exist.
    std::unique_ptr<TestServer> server;
    QTemporaryDir dir;
    QString cache;
    TKerboIBGE ibge;
};

}  // namespace

TEST_F(KerboIBGETest, SearchByCodeLoadsOnlyThatState)
{
    int notified = 0;
    // The callback counts every search, hits and misses alike, which gives 3 below.
    ibge.OnBuscaEfetuada = [&] { ++notified; };
    ASSERT_EQ(ibge.BuscarPorCodigo(3550308), 1);
    const TKerboIBGECidade* sp = ibge.Cidades()[0];
    EXPECT_EQ(sp->Municipio, "São Paulo");
    EXPECT_EQ(sp->CodUF, 35);
    EXPECT_EQ(sp->UF, "SP");
    EXPECT_EQ(ibge.BuscarPorCodigo(3548500), 1);
    EXPECT_EQ(ibge.BuscarPorCodigo(3599999), 0);
    EXPECT_EQ(notified, 3);
    // Only the state list and state 35's municipalities are fetched. The second search is served
    // from memory.
    EXPECT_EQ(Paths(), (QStringList{"/api/v1/localidades/estados/", "/api/v1/localidades/estados/35/municipios"}));
    EXPECT_EQ(server->Requests()[0].Header("Accept-Charset"), "utf-8;q=*;q=0.7");

    // The cache holds the one state loaded, its line before its municipalities.
    QFile f(cache);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The state line holds code, sigla, name, region sigla, region name, area and population. A
    // municipality line holds code, name, state code, sigla, area and population.
    EXPECT_EQ(lines[0], "35|SP|São Paulo|R3|Região 3|0|0");
    EXPECT_EQ(lines[1], "3509502|Campinas|35|SP|0|0");
    EXPECT_EQ(lines.size(), 7);  // state, five municipalities, final break

    EXPECT_EQ(ErrorOf([&] { ibge.BuscarPorCodigo(0); }), "Código do Município deve ser informado");
}

TEST_F(KerboIBGETest, SearchByState)
{
    // The sigla is trimmed and matched regardless of case.
    EXPECT_EQ(ibge.BuscarPorUF(" sp "), 5);
    EXPECT_EQ(Names(ibge.Cidades()), (QStringList{"Campinas", "Santos", "São Carlos", "São Paulo", "Sorocaba"}));
    // BuscarPorcUF loads by numeric code. 11 is the first entry of kUfs.
    EXPECT_EQ(ibge.BuscarPorcUF(11), 60) << "the first state of the list counts like any other";
    EXPECT_EQ(ibge.UFToCodUF("rj"), 33);
    // An unknown sigla maps to -1. BuscarPorUF then reports that -1 as the invalid code, while
    // ObterCidades with a string reports the sigla itself.
    EXPECT_EQ(ibge.UFToCodUF("XX"), -1);
    EXPECT_EQ(ErrorOf([&] { ibge.BuscarPorUF("XX"); }), "Código da UF: -1 inválido");
    EXPECT_EQ(ErrorOf([&] { ibge.ObterCidades(QString("XX")); }), "UF: XX inválida");
}

TEST_F(KerboIBGETest, SearchByName)
{
    struct Case {
        bool ignoreCase;
        QString name, uf;
        bool exact;
        QStringList expected;
    };
    // The fields are, in order: ignore case and accents, name, state sigla (empty for any state),
    // exact match, and the names expected in result order.
    const Case cases[] = {
        {false, "São Paulo", "SP", true, {"São Paulo"}},
        {false, "são paulo", "SP", true, {}},                                 // case and accents must match
        {false, "Santa Rita", "", true, {"Santa Rita"}},                      // first of the name, any state
        {false, "Santos", "", false, {"Santos", "Santos Dumont"}},
        {true, "sao", "SP", false, {"São Carlos", "São Paulo"}},
        {true, "SAO PAULO", "sp", true, {"São Paulo"}},
        {true, "sao goncalo", "", true, {"São Gonçalo"}},
        {true, "zzz", "", false, {}},                                         // after every key
        {true, "rj", "", false, {"Santa Rita"}},                              // no key begins so: the one at its place
        {true, "santa rita", "PB", true, {"Santa Rita"}},                     // the walk passes MA's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.name + "/" + c.uf).toStdString());
        ibge.SetIgnorarCaixaEAcentos(c.ignoreCase);
        // For every case, the returned count must equal the size of the result list.
        EXPECT_EQ(ibge.BuscarPorNome(c.name, c.uf, c.exact), c.expected.size());
        EXPECT_EQ(Names(ibge.Cidades()), c.expected);
    }
    // After the last case, the single result is the state 25 municipality, not the state 21 one of
    // the same name.
    EXPECT_EQ(ibge.Cidades()[0]->CodMunicipio, 2513703);
    EXPECT_EQ(ibge.Cidades()[0]->MunicipioIdx, "") << "copies carry no search key";
    // Searching by name used the full municipality list route.
    EXPECT_TRUE(Paths().contains("/api/v1/localidades/municipios"));

    // Both invalid inputs below must raise before any request reaches the server.
    server->ClearRequests();
    EXPECT_EQ(ErrorOf([&] { ibge.BuscarPorNome("Santos", "XX"); }), "UF XX não encontrada");
    // A blank name counts as missing.
    EXPECT_EQ(ErrorOf([&] { ibge.BuscarPorNome("  ", "SP"); }), "Nome do Município deve ser informado");
    EXPECT_TRUE(server->Requests().isEmpty());
}

TEST_F(KerboIBGETest, CacheServesLaterRunsAndExpires)
{
    ibge.BuscarPorUF("SP");
    ibge.BuscarPorUF("RJ");
    ASSERT_TRUE(QFile::exists(cache));

    // A broken line costs only itself.
    QFile f(cache);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Appends one line with too few fields and one with a non-numeric code. The rest of the file
    // must still load.
    f.write("9999999|Quebrada|35\nxx|linha ruim\n");
    f.close();

    // From here on, any request made by later shows what the cache failed to supply.
    server->ClearRequests();
    {
        TKerboIBGE later;
        Configure(later);
        later.SetCacheDiasValidade(30);
        // SP and RJ come from the cache file: 5 plus 2 municipalities, with the two broken lines
        // dropped.
        EXPECT_EQ(later.BuscarPorUF("SP"), 5);
        EXPECT_EQ(later.BuscarPorNome("Rio de Janeiro", "RJ", true), 1);
        EXPECT_EQ(later.ListaCidades().Count(), 7);
        EXPECT_EQ(later.ListaUFs().Count(), 27) << "the missing states are downloaded, the cached keep their municipalities";
        // Only the state list is requested, and the count of 7 shows neither cached state's
        // municipalities were fetched again.
        EXPECT_EQ(Paths(), QStringList{"/api/v1/localidades/estados/"});
    }

    // Older than the validity: deleted and downloaded again.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Dating the file three days back against a validity of 2 days makes it expired. The file was
    // opened above because setting its time needs an open file.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    f.close();
    server->ClearRequests();
    TKerboIBGE expired;
    Configure(expired);
    expired.SetCacheDiasValidade(2);
    // Loading an expired cache deletes the file and leaves no municipalities in memory.
    expired.CarregarCache();
    EXPECT_FALSE(QFile::exists(cache));
    EXPECT_EQ(expired.ListaCidades().Count(), 0);
    EXPECT_EQ(expired.BuscarPorUF("SP"), 5);
    // Both downloads happen again, as on a first run.
    EXPECT_EQ(Paths(), (QStringList{"/api/v1/localidades/estados/", "/api/v1/localidades/estados/35/municipios"}));
}

// Search keys follow the option, also for what came from the cache.
TEST_F(KerboIBGETest, IgnoringCaseRebuildsCacheKeys)
{
    ibge.BuscarPorUF("SP");
    TKerboIBGE later;
    Configure(later);
    // Cache lines carry no search keys, so with the default option the unaccented lower-case name
    // does not match. Switching the option must rebuild the keys of municipalities already loaded.
    EXPECT_EQ(later.BuscarPorNome("sao paulo", "SP", true), 0);
    later.SetIgnorarCaixaEAcentos(true);
    EXPECT_EQ(later.BuscarPorNome("sao paulo", "SP", true), 1);
}

TEST_F(KerboIBGETest, CacheHooksAndSaving)
{
    QStringList written;
    // Setting handled to true replaces the file write. The hook receives the lines exactly as they
    // would be written.
    ibge.OnGravarCache = [&](QStringList& lines, bool& handled) {
        written = lines;
        handled = true;
    };
    ibge.BuscarPorUF("RJ");
    // Only RJ was loaded, so the lines are its state line and its two municipalities.
    EXPECT_EQ(written, (QStringList{"33|RJ|Rio de Janeiro|R3|Região 3|0|0", "3304557|Rio de Janeiro|33|RJ|0|0",
                                    "3304904|São Gonçalo|33|RJ|0|0"}));
    EXPECT_FALSE(QFile::exists(cache)) << "a handled write leaves the file alone";

    TKerboIBGE hooked;
    Configure(hooked);
    // With an empty cache name, the read hook is the only source.
    hooked.SetCacheArquivo(QString());
    hooked.OnLerCache = [&](QStringList& lines, bool& handled) {
        lines = written;
        handled = true;
    };
    server->ClearRequests();
    EXPECT_EQ(hooked.BuscarPorNome("São Gonçalo", "RJ", true), 1);
    // The municipalities come from the hook's lines, and only the state list is fetched.
    EXPECT_EQ(Paths(), QStringList{"/api/v1/localidades/estados/"});

    // Saving needs both tables, unless there is nowhere to save.
    TKerboIBGE empty;
    Configure(empty);
    empty.SetCacheArquivo(QString());
    // With no cache file there is nothing to save, and no error is raised.
    EXPECT_NO_THROW(empty.SalvarCache());
    empty.SetCacheArquivo(cache);
    EXPECT_EQ(ErrorOf([&] { empty.SalvarCache(); }), "Tabelas de UF não está na memória");
    // Once the states are loaded, the error moves on to the missing municipality table.
    empty.ObterUFs();
    EXPECT_EQ(ErrorOf([&] { empty.SalvarCache(); }), "Tabelas de Cidades não está na memória");

    const QString out = dir.filePath("cidades.txt");
    // SalvarCidades writes the current list to a new file. It refuses an existing file unless the
    // second argument is true.
    ibge.SalvarCidades(out);
    EXPECT_EQ(ErrorOf([&] { ibge.SalvarCidades(out); }), "Arquivo " + out + " já existente");
    EXPECT_NO_THROW(ibge.SalvarCidades(out, true));
    // A device that takes nothing says so.
    QBuffer soLeitura;
    soLeitura.open(QIODevice::ReadOnly);
    // A read-only buffer rejects the write, which is raised as EInOutError with this prefix
    // followed by further text.
    EXPECT_TRUE(ErrorOf<EInOutError>([&] { ibge.SalvarCidades(soLeitura); }).startsWith("Não foi possível gravar a lista de cidades: "));
    // A blank name counts as missing.
    EXPECT_EQ(ErrorOf([&] { ibge.SalvarCidades(QString(" ")); }), "Nome do Arquivo não informado");

    TKerboIBGE bare;
    bare.SetCacheArquivo("KerboIBGE.txt");
    // A bare file name is placed in the writable folder chosen for the application folder.
    EXPECT_EQ(bare.CacheArquivo(), PastaGravavel(PastaDoAplicativo()) + "KerboIBGE.txt");

    // A folder that cannot be written (here one under a plain file) sends the cache to
    // the program's writable data folder.
    const QString dataFolder = PastaComBarra(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    ASSERT_FALSE(dataFolder.isEmpty());
    // A writable folder comes back with a trailing separator added.
    EXPECT_EQ(PastaGravavel(dir.path()), PastaComBarra(dir.path()));
    // A path under a plain file cannot be used, so the data folder is chosen. An empty path falls
    // back the same way.
    EXPECT_EQ(PastaGravavel(out + "/pasta"), dataFolder);
    EXPECT_EQ(PastaGravavel(QString()), dataFolder);
}

// Statistics of a state with 60 municipalities: batches of 25, 25 and 10
// codes, compressed answers, one cache write at the end.
TEST_F(KerboIBGETest, MunicipalityStatisticsInBatches)
{
    // Loads state 11, which writes the cache. The file is then removed so that the responders can
    // detect a write made before the last batch.
    ibge.ObterCidades(11);
    ASSERT_TRUE(QFile::remove(cache));
    const QList<Cidade> ro = Cidades()[11];
    const QString cacheFile = cache;
    int batch = 0;
    // start takes 0, 25 and 50, so the batches hold 25, 25 and 10 codes. Each code is followed by
    // "|" in the path.
    for (int start = 0; start < ro.size(); start += 25) {
        QByteArray codes;
        QJsonArray area, pop;
        for (int k = start; k < qMin(start + 25, int(ro.size())); ++k) {
            codes += QByteArray::number(ro[k].cod) + "|";
            // The answers name each municipality by its code without the last digit: 1100609
            // becomes 110060.
            const QString loc = QString::number(ro[k].cod / 10);
            // Area has both a 2010 and a 2022 value. The checks below expect the 2022 value, k.75,
            // with only its whole part kept.
            area.append(QJsonObject{{"localidade", loc}, {"res", QJsonObject{{"2010", "1.5"}, {"2022", QString("%1.75").arg(k)}}}});
            pop.append(QJsonObject{{"localidade", loc}, {"res", QJsonObject{{"2022", 1000 + k}}}});
        }
        // Indicator 29167 carries the area and 29171 the population, the same ids as in the path.
        // The entry with id 1 has no results and must not disturb the load.
        const QJsonArray body{QJsonObject{{"id", 29167}, {"res", area}}, QJsonObject{{"id", 29171}, {"res", pop}},
                              QJsonObject{{"id", 1}, {"res", QJsonArray{}}}};
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        const bool gzip = batch++ != 1;  // the middle batch comes plain
        Answer a;
        a.responder = [=](const RecordedRequest&) {
            // Only the last write may touch the file.
            Answer r = Answer::Text(QFile::exists(cacheFile) ? 409 : 200, gzip ? CompactarTextoGZip(json) : json, kJson);
            if (gzip)
                r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
            return r;
        };
        server->Script("GET", "/api/v1/pesquisas/indicadores/29167|29171/resultados/" + codes, a);
    }
    server->ClearRequests();
    ibge.ObterEstatisticasCidadesUF("RO");

    const auto reqs = server->Requests();
    ASSERT_EQ(reqs.size(), 3);
    for (const auto& r : reqs)
        EXPECT_EQ(r.Header("Accept-Encoding"), "deflate, gzip");
    // Ten codes each add a trailing "|", and one more "|" sits between the two indicator ids.
    EXPECT_EQ(reqs[2].path.count('|'), 1 + 10);
    EXPECT_EQ(ibge.CacheArquivo(), cache) << "the file name comes back";
    ASSERT_TRUE(QFile::exists(cache));

    ASSERT_EQ(ibge.BuscarPorCodigo(ro[59].cod), 1);
    // For k = 59, the 2022 area "59.75" is kept as 59 and the population is 1000 + 59.
    EXPECT_EQ(ibge.Cidades()[0]->Area, 59);
    EXPECT_EQ(ibge.Cidades()[0]->Populacao, 1059);
    ibge.BuscarPorCodigo(ro[0].cod);
    // For k = 0 the area is "0.75", so its whole part is 0.
    EXPECT_EQ(ibge.Cidades()[0]->Area, 0);
    EXPECT_EQ(ibge.Cidades()[0]->Populacao, 1000);

    QFile f(cache);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The cache line now carries area and population in its last two fields.
    EXPECT_TRUE(f.readAll().contains(QString("%1|Cidade 59|11|RO|59|1059\n").arg(ro[59].cod).toUtf8()));
}

TEST_F(KerboIBGETest, StateStatistics)
{
    // The states are loaded first so the statistics have records to fill.
    ibge.ObterUFs();
    QByteArray codes;
    for (const Uf& u : kUfs)
        codes += QByteArray::number(u.cod) + "|";
    // Locality 99 matches no state and is ignored. 248219.485 is kept as 248219.
    const QJsonArray body{
        QJsonObject{{"id", 48980}, {"res", QJsonArray{QJsonObject{{"localidade", "35"}, {"res", QJsonObject{{"2022", "248219.485"}}}},
                                                      QJsonObject{{"localidade", "99"}, {"res", QJsonObject{{"2022", "1"}}}}}}},
        QJsonObject{{"id", 48985}, {"res", QJsonArray{QJsonObject{{"localidade", "35"}, {"res", QJsonObject{{"2022", "44411238"}}}}}}}};
    server->Script("GET", "/api/v1/pesquisas/indicadores/48980|48985/resultados/" + codes,
                   Answer::Text(200, QJsonDocument(body).toJson(), kJson));
    ibge.ObterEstatisticasUF();
    const TKerboIBGEUF* sp = ibge.ListaUFs()[ibge.ListaUFs().Find(35)];
    EXPECT_EQ(sp->Area, 248219);
    EXPECT_EQ(sp->Populacao, 44411238);

    // A value that is not a number is a conversion error.
    const QJsonArray bad{QJsonObject{
        {"id", 48980}, {"res", QJsonArray{QJsonObject{{"localidade", "35"}, {"res", QJsonObject{{"2022", "..."}}}}}}}};
    // ParseJSonStat can be called directly with a body, and "..." is not a number.
    EXPECT_THROW(ibge.ListaUFs().ParseJSonStat(QJsonDocument(bad).toJson()), EConvertError);
}

TEST_F(KerboIBGETest, UnexpectedAnswers)
{
    server->ClearScripts();
    server->Script("GET", "/api/v1/localidades/estados/", Answer::Text(200, UfsJson(), kJson));
    // An object where a list is expected makes the load fail.
    server->Script("GET", "/api/v1/localidades/estados/35/municipios", Answer::Text(200, "{\"erro\":1}", kJson));
    // The second RJ entry lacks a name and a state, so parsing fails after the first entry.
    server->Script("GET", "/api/v1/localidades/estados/33/municipios",
                   Answer::Text(200, "[{\"id\":3304557,\"nome\":\"Rio de Janeiro\",\"microrregiao\":{\"mesorregiao\":{\"UF\":{\"id\":33,\"sigla\":\"RJ\"}}}},"
                                     "{\"id\":3304904}]",
                                kJson));
    server->Script("GET", "/api/v1/localidades/estados/31/municipios", Answer::Text(503, "fora do ar"));
    EXPECT_THROW(ibge.BuscarPorUF("SP"), Exception);
    EXPECT_THROW(ibge.BuscarPorUF("RJ"), Exception);
    EXPECT_EQ(ibge.ListaCidades().Count(), 1) << "what was read before the failure stays";
    // A failed load leaves the state's loaded flag false.
    EXPECT_FALSE(ibge.ListaUFs()[ibge.ListaUFs().Find(33)]->CidadesCarregadas);
    // A 503 answer surfaces as EKerboHTTPError.
    EXPECT_THROW(ibge.BuscarPorUF("MG"), EKerboHTTPError);

    // Some recent municipalities come without a micro-region.
    TKerboIBGECidades list(&ibge);
    // With microrregiao null, the state is read through regiao-imediata, regiao-intermediaria and
    // UF.
    list.AddFromJSonStr(R"([{"id":5101837,"nome":"Boa Esperança do Norte","microrregiao":null,
        "regiao-imediata":{"regiao-intermediaria":{"UF":{"id":51,"sigla":"MT"}}}}])");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0]->UF, "MT");
}

TEST(KerboIBGEListTest, AsStringRoundTripAndErrors)
{
    TKerboIBGECidade c;
    // The area is written with a decimal comma and read as 1521.11.
    c.SetAsString("3550308|São Paulo|35|SP|1521,11|11451999");
    EXPECT_EQ(c.Area, 1521.11);
    // When written back, the decimal separator is a point.
    EXPECT_EQ(c.AsString(), "3550308|São Paulo|35|SP|1521.11|11451999");
    // Five fields instead of six raise EKerboIBGEException, while a non-numeric code raises
    // EConvertError instead.
    EXPECT_THROW(c.SetAsString("3550308|São Paulo|35|SP|1"), EKerboIBGEException);
    EXPECT_THROW(c.SetAsString("x|São Paulo|35|SP|1|2"), EConvertError);
    TKerboIBGEUF uf;
    try {
        // A state line with two fields is rejected, and the whole line appears in the message.
        uf.SetAsString("35|SP");
        FAIL();
    } catch (const EKerboIBGEException& e) {
        EXPECT_EQ(e.Message(), "Linha de UF inválida: 35|SP");
    }
}
