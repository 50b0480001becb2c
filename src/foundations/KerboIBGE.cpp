/*
 * Keeps tables of Brazilian states and municipalities, with their area and population, obtained
 * from the IBGE data service, and searches them by code, state or name. Searches call
 * ObterCidades, which calls ObterUFs; ObterUFs reads the cache once through CarregarCache.
 * ObterCidades then downloads only the states not yet loaded, appends them to fListaCidades and
 * rewrites the cache through SalvarCache. Both lists sort lazily: FSortOrder records the last
 * order (1 by code, 2 by name) and any Add resets it, so each Find sorts before it searches. The
 * cache is pipe-separated text, with each state line followed by its municipality lines, and
 * OnLerCache and OnGravarCache can take the place of the file.
 */
#include "KerboIBGE.h"

#include "Ansi.h"
#include "KerboCompress.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <memory>
#include <mutex>

namespace {

// Path templates appended to the base URL; the brace placeholders are replaced with codes before
// each request.
const QString CaminhoUFs = QStringLiteral("/api/v1/localidades/estados/");
const QString CaminhoCidades = QStringLiteral("/api/v1/localidades/municipios");
const QString CaminhoCidadesUF = QStringLiteral("/api/v1/localidades/estados/{idUF}/municipios");
const QString CaminhoIndicadoresCidades = QStringLiteral("/api/v1/pesquisas/indicadores/{indicadores}/resultados/{idMunicipio}");
const QString CaminhoIndicadoresUFs = QStringLiteral("/api/v1/pesquisas/indicadores/{indicadores}/resultados/{idUF}");

// Indicator numbers: area and population of municipalities, then of states.
const int IndAreaCidade = 29167;
const int IndPopulacaoCidade = 29171;
const int IndAreaUF = 48980;
const int IndPopulacaoUF = 48985;

// Municipalities per statistics request in ObterEstatisticasCidadesUF.
const int TamanhoLoteEstatisticas = 25;

// Function-local statics are built on first use, so the default URL and its mutex exist even when
// another static initialiser reads them.
std::mutex& PadraoGuard()
{
    static std::mutex m;
    return m;
}

QString& URLPadrao()
{
    static QString url = QStringLiteral("https://servicodados.ibge.gov.br");
    return url;
}

// Zero-pads to two digits, e.g. 5 becomes "05", the form the path templates take.
QString DoisDigitos(int codigo)
{
    return QStringLiteral("%1").arg(codigo, 2, 10, QLatin1Char('0'));
}

// Comparators return -1, 0 or 1 for Sort and FindObject. Strings compare case-sensitively by code
// unit, so any folding of case and accents is done beforehand by ChaveDoNome.
int Comparar(int a, int b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int Comparar(const QString& a, const QString& b)
{
    const int r = QString::compare(a, b, Qt::CaseSensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Unlike a bare toInt, blanks, a decimal part or a value outside int raise EConvertError instead
// of yielding 0.
int InteiroEstrito(const QString& texto)
{
    bool ok = false;
    const int valor = texto.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(texto));
    return valor;
}

[[noreturn]] void ErroJson(const QString& detalhe)
{
    throw Exception(QStringLiteral("Resposta JSON inválida: ") + detalhe);
}

// The answer text is re-encoded to UTF-8 for the parser; a parse error or a top level other than
// an array raises.
QJsonArray LerLista(const QString& json)
{
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &erro);
    if (erro.error != QJsonParseError::NoError)
        ErroJson(erro.errorString());
    if (!doc.isArray())
        ErroJson(QStringLiteral("a resposta não é uma lista"));
    return doc.array();
}

QJsonObject Objeto(const QJsonValue& valor, const QString& nome)
{
    if (!valor.isObject())
        ErroJson(QStringLiteral("\"%1\" não é um objeto").arg(nome));
    return valor.toObject();
}

// A missing member raises with its name; a member present with a null value is still returned.
QJsonValue Membro(const QJsonObject& objeto, const QString& nome)
{
    const auto it = objeto.constFind(nome);
    if (it == objeto.constEnd())
        ErroJson(QStringLiteral("membro \"%1\" ausente").arg(nome));
    return *it;
}

// A path of nested objects, "microrregiao/mesorregiao/UF".
QJsonObject Caminho(QJsonObject objeto, const QStringList& nomes)
{
    for (const QString& nome : nomes)
        objeto = Objeto(Membro(objeto, nome), nome);
    return objeto;
}

// A JSON number is cut to int by the cast; a string must hold a whole integer after trimming, so "
// 35 " gives 35 and "3.5" raises.
int Inteiro(const QJsonValue& valor)
{
    if (valor.isDouble())
        return int(valor.toDouble());
    if (valor.isString())
        return InteiroEstrito(valor.toString().trimmed());
    ErroJson(QStringLiteral("número esperado"));
}

// Numbers come back with up to 15 significant digits, so 35 gives "35"; other non-strings give an
// empty string.
QString Texto(const QJsonValue& valor)
{
    if (valor.isDouble())
        return QString::number(valor.toDouble(), 'g', 15);
    return valor.toString();
}

// The value of the latest period (the last member of "res"), cut to its
// integer part. Periods are years, so key order is their order.
int UltimoValor(const QJsonValue& res)
{
    // A missing or empty "res" counts as 0.
    if (!res.isObject() || res.toObject().isEmpty())
        return 0;
    const QJsonObject periodos = res.toObject();
    const QJsonValue valor = *(periodos.constEnd() - 1);
    if (valor.isDouble())
        return int(std::trunc(valor.toDouble()));
    if (valor.isNull() || valor.isUndefined())
        return 0;
    const QString texto = valor.toString().trimmed();
    if (texto.isEmpty())
        return 0;
    // Accepts a sign, digits and an optional decimal part after "." or ","; "-3,7" gives -3, while
    // digit grouping such as "1.234,5" fails the pattern and raises.
    static const QRegularExpression decimal(QStringLiteral("^([+-]?\\d+)([.,]\\d*)?$"));
    const QRegularExpressionMatch m = decimal.match(texto);
    if (!m.hasMatch())
        throw EConvertError(QStringLiteral("'%1' não é um valor numérico válido").arg(texto));
    return InteiroEstrito(m.captured(1));
}

// Every (indicator, place, value) of an indicators answer.
void PercorrerIndicadores(const QString& json, const std::function<void(int, int, int)>& aplicar)
{
    // Expected shape: a list of indicators, each with an "id" and a "res" list of places; each
    // place has a "localidade" and a "res" object of periods.
    const QJsonArray indicadores = LerLista(json);
    for (const QJsonValue& item : indicadores) {
        const QJsonObject indicador = Objeto(item, QStringLiteral("indicador"));
        const int id = Inteiro(Membro(indicador, QStringLiteral("id")));
        const QJsonValue res = Membro(indicador, QStringLiteral("res"));
        if (!res.isArray())
            ErroJson(QStringLiteral("\"res\" não é uma lista"));
        for (const QJsonValue& r : res.toArray()) {
            const QJsonObject local = Objeto(r, QStringLiteral("res"));
            // An absent inner "res" gives an undefined value, which UltimoValor turns into 0.
            aplicar(id, Inteiro(Membro(local, QStringLiteral("localidade"))), UltimoValor(local.value(QStringLiteral("res"))));
        }
    }
}

// Windows line ends are normalised and the empty piece after a final newline is dropped; blank
// lines inside the text stay and then fail parsing in CarregarCache.
QStringList LinhasDoArquivo(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Não foi possível ler o arquivo: ") + arquivo);
    QString texto = DecodificarUTF8(f.readAll());
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList linhas = texto.split(QLatin1Char('\n'));
    if (!linhas.isEmpty() && linhas.last().isEmpty())
        linhas.removeLast();
    return linhas;
}

// Every line, the last included, ends with '\n'; LinhasDoArquivo drops the empty piece this leaves
// when reading.
QByteArray BytesDasLinhas(const QStringList& linhas)
{
    QByteArray dados;
    for (const QString& linha : linhas)
        dados += linha.toUtf8() + '\n';
    return dados;
}

// The area is written with '.' as separator; SetAsString reads it back with TextoParaNumero.
QString AreaComoTexto(double area)
{
    return NumeroParaTextoComSeparador(area, u'.');
}

}  // namespace

// A blank or non-writable preference falls back to the per-user application data folder.
QString PastaGravavel(const QString& APreferida)
{
    if (!Trim(APreferida).isEmpty() && QFileInfo(APreferida).isWritable())
        return PastaComBarra(APreferida);
    // The folder itself is made by the write (SalvarCache creates missing folders).
    return PastaComBarra(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

// ---------------------------------------------------------------------------
// Items

void TKerboIBGEUF::Clear()
{
    // Clear also forgets that the state's municipalities were loaded.
    CodUF = 0;
    UF.clear();
    Nome.clear();
    CodRegiao.clear();
    Regiao.clear();
    Area = 0;
    Populacao = 0;
    CidadesCarregadas = false;
}

QString TKerboIBGEUF::AsString() const
{
    // Seven fields. A two-digit code puts the first '|' at index 2, which is how CarregarCache
    // tells a state line from a municipality line, whose longer code puts it further on.
    return QString::number(CodUF) + u'|' + UF + u'|' + Nome + u'|' + CodRegiao + u'|' + Regiao + u'|'
           + AreaComoTexto(Area) + u'|' + QString::number(Populacao);
}

void TKerboIBGEUF::SetAsString(const QString& AValue)
{
    const QStringList partes = AValue.split(u'|');
    // Needs exactly seven fields, else EKerboIBGEException; the code and population must be whole
    // integers.
    if (partes.size() != 7)
        throw EKerboIBGEException(TextoParaNativo(QStringLiteral("Linha de UF inválida: %1")).arg(AValue));
    CodUF = InteiroEstrito(partes[0]);
    UF = partes[1];
    Nome = partes[2];
    CodRegiao = partes[3];
    Regiao = partes[4];
    Area = TextoParaNumero(partes[5]);
    Populacao = InteiroEstrito(partes[6]);
}

void TKerboIBGECidade::Clear()
{
    CodMunicipio = 0;
    Municipio.clear();
    MunicipioIdx.clear();
    CodUF = 0;
    UF.clear();
    Area = 0;
    Populacao = 0;
}

void TKerboIBGECidade::Assign(const TKerboIBGECidade& CidadeOrigem)
{
    // Every stored field but MunicipioIdx is copied; the target keeps its own search key.
    CodMunicipio = CidadeOrigem.CodMunicipio;
    Municipio = CidadeOrigem.Municipio;
    CodUF = CidadeOrigem.CodUF;
    UF = CidadeOrigem.UF;
    Area = CidadeOrigem.Area;
    Populacao = CidadeOrigem.Populacao;
}

QString TKerboIBGECidade::AsString() const
{
    // Six fields. MunicipioIdx is not stored but rebuilt from the name on load, so it follows the
    // current case-and-accent setting.
    return QString::number(CodMunicipio) + u'|' + Municipio + u'|' + QString::number(CodUF) + u'|' + UF + u'|'
           + AreaComoTexto(Area) + u'|' + QString::number(Populacao);
}

void TKerboIBGECidade::SetAsString(const QString& AValue)
{
    const QStringList partes = AValue.split(u'|');
    if (partes.size() != 6)
        throw EKerboIBGEException(TextoParaNativo(QStringLiteral("Linha de Cidade inválida: %1")).arg(AValue));
    CodMunicipio = InteiroEstrito(partes[0]);
    Municipio = partes[1];
    CodUF = InteiroEstrito(partes[2]);
    UF = partes[3];
    Area = TextoParaNumero(partes[4]);
    Populacao = InteiroEstrito(partes[5]);
}

// ---------------------------------------------------------------------------
// State list

TKerboIBGEUFs::TKerboIBGEUFs(TKerboIBGE* AOwner) : TKerboObjectList<TKerboIBGEUF>(true), FIBGE(AOwner) {}

void TKerboIBGEUFs::Clear()
{
    // An empty list has no known order.
    TKerboObjectList<TKerboIBGEUF>::Clear();
    FSortOrder = 0;
}

int TKerboIBGEUFs::Add(TKerboIBGEUF* Obj)
{
    // An appended item may break the order, so the next Find sorts again.
    FSortOrder = 0;
    return TKerboObjectList<TKerboIBGEUF>::Add(Obj);
}

void TKerboIBGEUFs::SortCodUF()
{
    // Sorting is skipped only when the last sort was by code and IsSorted still holds.
    if (FSortOrder == 1 && IsSorted())
        return;
    Sort([](const TKerboIBGEUF* a, const TKerboIBGEUF* b) { return Comparar(a->CodUF, b->CodUF); });
    FSortOrder = 1;
}

void TKerboIBGEUFs::SortNome()
{
    if (FSortOrder == 2 && IsSorted())
        return;
    Sort([](const TKerboIBGEUF* a, const TKerboIBGEUF* b) { return Comparar(a->Nome, b->Nome); });
    FSortOrder = 2;
}

int TKerboIBGEUFs::Find(int ACodUF)
{
    // FindObject is given the same comparator the list was just sorted with. A list ordered by
    // name is reordered by every call.
    SortCodUF();
    TKerboIBGEUF chave;
    chave.CodUF = ACodUF;
    return FindObject(&chave, [](const TKerboIBGEUF* a, const TKerboIBGEUF* b) { return Comparar(a->CodUF, b->CodUF); },
                      false);
}

int TKerboIBGEUFs::Find(const QString& AUF)
{
    // A linear scan that leaves the order alone; the abbreviation is upper-cased, so "sp" finds
    // "SP".
    const QString sigla = AUF.toUpper();
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->UF == sigla)
            return i;
    return -1;
}

int TKerboIBGEUFs::UFToCodUF(const QString& AUF)
{
    const int i = Find(AUF);
    // Returns -1 when the abbreviation is unknown.
    return i < 0 ? -1 : Items(i)->CodUF;
}

void TKerboIBGEUFs::AddFromJSonStr(const QString& AJSonStr)
{
    // Replaces the whole list, unlike the municipality list, which appends. A missing member
    // raises midway and leaves the states already read.
    Clear();
    const QJsonArray lista = LerLista(AJSonStr);
    for (const QJsonValue& item : lista) {
        const QJsonObject o = Objeto(item, QStringLiteral("UF"));
        auto uf = std::make_unique<TKerboIBGEUF>();
        uf->CodUF = Inteiro(Membro(o, QStringLiteral("id")));
        uf->UF = Texto(Membro(o, QStringLiteral("sigla")));
        uf->Nome = Texto(Membro(o, QStringLiteral("nome")));
        const QJsonObject regiao = Caminho(o, {QStringLiteral("regiao")});
        uf->CodRegiao = Texto(Membro(regiao, QStringLiteral("sigla")));
        uf->Regiao = Texto(Membro(regiao, QStringLiteral("nome")));
        Add(uf.release());
    }
}

void TKerboIBGEUFs::ParseJSonStat(const QString& AJSonStr)
{
    PercorrerIndicadores(AJSonStr, [this](int indicador, int localidade, int valor) {
        // Other indicators and codes not in the list are ignored; the area is stored already cut
        // to an integer.
        if (indicador != IndAreaUF && indicador != IndPopulacaoUF)
            return;
        const int i = Find(localidade);
        if (i < 0)
            return;
        if (indicador == IndAreaUF)
            Items(i)->Area = valor;
        else
            Items(i)->Populacao = valor;
    });
}

// ---------------------------------------------------------------------------
// Municipality list

TKerboIBGECidades::TKerboIBGECidades(TKerboIBGE* AOwner) : TKerboObjectList<TKerboIBGECidade>(true), FIBGE(AOwner) {}

void TKerboIBGECidades::Clear()
{
    TKerboObjectList<TKerboIBGECidade>::Clear();
    FSortOrder = 0;
}

int TKerboIBGECidades::Add(TKerboIBGECidade* Obj)
{
    FSortOrder = 0;
    return TKerboObjectList<TKerboIBGECidade>::Add(Obj);
}

int TKerboIBGECidades::Copy(const TKerboIBGECidade* Obj)
{
    // The list owns its items, so the found list gets its own copy rather than sharing the object
    // of the full list.
    auto copia = std::make_unique<TKerboIBGECidade>();
    copia->Assign(*Obj);
    return Add(copia.release());
}

void TKerboIBGECidades::SetObject(int Index, TKerboIBGECidade* Obj)
{
    // Replacing an item may break the order.
    SetItems(Index, Obj);
    FSortOrder = 0;
}

void TKerboIBGECidades::SortByCodMunicipio()
{
    if (FSortOrder == 1 && IsSorted())
        return;
    Sort([](const TKerboIBGECidade* a, const TKerboIBGECidade* b) { return Comparar(a->CodMunicipio, b->CodMunicipio); });
    FSortOrder = 1;
}

void TKerboIBGECidades::SortByMunicipio()
{
    if (FSortOrder == 2 && IsSorted())
        return;
    Sort([](const TKerboIBGECidade* a, const TKerboIBGECidade* b) { return Comparar(a->MunicipioIdx, b->MunicipioIdx); });
    FSortOrder = 2;
}

int TKerboIBGECidades::Find(const QString& AMunicipio, bool Exact)
{
    // An empty list or name gives -1 at once; the name must already be in ChaveDoNome form.
    if (Count() == 0 || AMunicipio.isEmpty())
        return -1;
    SortByMunicipio();
    TKerboIBGECidade chave;
    chave.MunicipioIdx = AMunicipio;
    // Exact is passed inverted: a loose search asks FindObject for the position where the key
    // would go rather than for a hit.
    return FindObject(
        &chave, [](const TKerboIBGECidade* a, const TKerboIBGECidade* b) { return Comparar(a->MunicipioIdx, b->MunicipioIdx); },
        !Exact);
}

int TKerboIBGECidades::Find(int ACodMunicio, bool Exact)
{
    if (Count() == 0)
        return -1;
    // A loose search finds the first code at or after the one asked for, which is how a state's
    // first municipality is found from the state code times 100000.
    SortByCodMunicipio();
    TKerboIBGECidade chave;
    chave.CodMunicipio = ACodMunicio;
    return FindObject(
        &chave, [](const TKerboIBGECidade* a, const TKerboIBGECidade* b) { return Comparar(a->CodMunicipio, b->CodMunicipio); },
        !Exact);
}

void TKerboIBGECidades::AddFromJSonStr(const QString& AJSonStr)
{
    // Appends without clearing, so the downloads of several states build up in one list.
    const QJsonArray lista = LerLista(AJSonStr);
    for (const QJsonValue& item : lista) {
        const QJsonObject o = Objeto(item, QStringLiteral("municipio"));
        auto cidade = std::make_unique<TKerboIBGECidade>();
        cidade->CodMunicipio = Inteiro(Membro(o, QStringLiteral("id")));
        cidade->Municipio = Texto(Membro(o, QStringLiteral("nome")));
        // Without an owner, the raw name is the search key.
        cidade->MunicipioIdx = FIBGE ? FIBGE->ChaveDoNome(cidade->Municipio) : cidade->Municipio;
        // A few recent municipalities come without a micro-region; their state
        // is then read through the immediate and intermediate regions.
        const QJsonValue micro = o.value(QStringLiteral("microrregiao"));
        // The micro-region path is also taken when neither object is present, so such an item
        // raises on the missing "microrregiao".
        const QJsonObject uf = micro.isObject() || !o.value(QStringLiteral("regiao-imediata")).isObject()
                                   ? Caminho(o, {QStringLiteral("microrregiao"), QStringLiteral("mesorregiao"), QStringLiteral("UF")})
                                   : Caminho(o, {QStringLiteral("regiao-imediata"), QStringLiteral("regiao-intermediaria"),
                                                 QStringLiteral("UF")});
        cidade->CodUF = Inteiro(Membro(uf, QStringLiteral("id")));
        cidade->UF = Texto(Membro(uf, QStringLiteral("sigla")));
        Add(cidade.release());
    }
}

void TKerboIBGECidades::ParseJSonStat(const QString& AJSonStr)
{
    // Places come as six-digit codes, without the check digit.
    PercorrerIndicadores(AJSonStr, [this](int indicador, int localidade, int valor) {
        if (indicador != IndAreaCidade && indicador != IndPopulacaoCidade)
            return;
        // The six-digit place times ten is the lowest seven-digit code with that prefix; the loose
        // search lands on it and the division checks it. Place 123456 gives key 1234560, and
        // municipality 1234567 matches because 1234567 / 10 is 123456.
        const int i = Find(localidade * 10, false);
        if (i < 0 || i >= Count() || Items(i)->CodMunicipio / 10 != localidade)
            return;
        if (indicador == IndAreaCidade)
            Items(i)->Area = valor;
        else
            Items(i)->Populacao = valor;
    });
}

// ---------------------------------------------------------------------------
// The lookup

TKerboIBGE::TKerboIBGE()
    : fURLBase(URLBasePadrao()),
      fCacheArquivo(QStringLiteral("KerboIBGE.txt")),
      fListaUFs(this),
      fListaCidades(this),
      fCidadesEncontradas(this)
{
    // Connections to the service require TLS 1.2 or later.
    HTTPSend()->TLSMinimo = TKerboTLSMinimo::TLS12;
}

TKerboIBGE::~TKerboIBGE() = default;

QString TKerboIBGE::URLBasePadrao()
{
    // Each new instance copies the default in its constructor, so changing the default later
    // leaves existing instances on their own URL.
    std::lock_guard<std::mutex> lock(PadraoGuard());
    return URLPadrao();
}

void TKerboIBGE::DefinirURLBasePadrao(const QString& AURL)
{
    std::lock_guard<std::mutex> lock(PadraoGuard());
    URLPadrao() = AURL;
}

QString TKerboIBGE::CacheArquivo()
{
    // A bare file name, without any folder, is moved into the writable folder once and stored that
    // way. An empty name stays empty and turns the file cache off.
    if (!fCacheArquivo.isEmpty() && !fCacheArquivo.contains(u'\\') && QFileInfo(fCacheArquivo).fileName() == fCacheArquivo)
        fCacheArquivo = PastaGravavel(PastaDoAplicativo()) + fCacheArquivo;
    return fCacheArquivo;
}

void TKerboIBGE::SetIgnorarCaixaEAcentos(bool AValue)
{
    if (AValue == fIgnorarCaixaEAcentos)
        return;
    // Clearing fCacheLido makes the next ObterUFs reload the cache, which rebuilds each
    // MunicipioIdx with the new setting.
    fIgnorarCaixaEAcentos = AValue;
    fCacheLido = false;  // the next load rebuilds the search keys
}

QString TKerboIBGE::ChaveDoNome(const QString& ANome) const
{
    // With the flag set, both the stored keys and the names asked for go through TextoSemAcentos
    // and toLower, so they compare on equal terms.
    return fIgnorarCaixaEAcentos ? TextoSemAcentos(ANome).toLower() : ANome;
}

QString TKerboIBGE::RespostaComoTexto() const
{
    // Bodies of four or more bytes are checked for compression; shorter ones are used as they are,
    // since detection needs four bytes.
    QByteArray bytes = HTTPSend()->Document;
    if (bytes.size() >= 4) {
        const QByteArray recebido = bytes;
        QBuffer buffer;
        buffer.setData(recebido);
        buffer.open(QIODevice::ReadOnly);
        if (DetectarCompactacao(buffer) != cpNenhum) {
            buffer.seek(0);
            bytes = DescompactarStream(buffer);
        }
    }
    // The charset comes from the Content-Type header: utf-8 decodes as UTF-8, anything else with
    // the ANSI code page.
    const QString ct = GetHeaderValue(QStringLiteral("Content-Type:")).toLower();
    return ct.contains(QLatin1String("utf-8")) ? DecodificarUTF8(bytes) : Ansi::Decode(bytes);
}

QString TKerboIBGE::Baixar(const QString& ACaminho, bool ACompactado)
{
    const QString url = fURLBase + ACaminho;
    // The compressed path clears the sender and asks for deflate or gzip; the plain path uses
    // HTTPGet. Only the municipality statistics ask for compression.
    if (ACompactado) {
        HTTPSend()->Clear();
        HTTPSend()->Headers.append(QStringLiteral("Accept-Encoding: deflate, gzip"));
        HTTPMethod(QStringLiteral("GET"), url);
    } else {
        HTTPGet(url);
    }
    return RespostaComoTexto();
}

void TKerboIBGE::IniciarBusca()
{
    // Each search starts from an empty result, then ends by firing OnBuscaEfetuada and returning
    // the number found.
    LimparRespHTTP();
    fCidadesEncontradas.Clear();
}

int TKerboIBGE::ConcluirBusca()
{
    if (OnBuscaEfetuada)
        OnBuscaEfetuada();
    return fCidadesEncontradas.Count();
}

int TKerboIBGE::BuscarPorCodigo(int ACodMun)
{
    IniciarBusca();
    if (ACodMun == 0)
        throw EKerboIBGEException(TextoParaNativo(QStringLiteral("Código do Município deve ser informado")));
    // The first two digits of the code are taken as the state, so code 1234567 loads state 12
    // first.
    ObterCidades(QString::number(ACodMun).left(2).toInt());
    const int i = fListaCidades.Find(ACodMun, true);
    if (i >= 0)
        fCidadesEncontradas.Copy(fListaCidades[i]);
    return ConcluirBusca();
}

// Walks from the first code at or after state × 100000 for as long as the municipalities still
// belong to the state.
int TKerboIBGE::BuscarPorcUF(int AcUF)
{
    IniciarBusca();
    ObterCidades(AcUF);
    for (int i = fListaCidades.Find(AcUF * 100000, false); i >= 0 && i < fListaCidades.Count(); ++i) {
        if (fListaCidades[i]->CodUF != AcUF)
            break;
        fCidadesEncontradas.Copy(fListaCidades[i]);
    }
    return ConcluirBusca();
}

int TKerboIBGE::BuscarPorUF(const QString& AUF)
{
    // An unknown abbreviation gives -1, which ObterCidades rejects with EKerboIBGEException.
    return BuscarPorcUF(UFToCodUF(Trim(AUF)));
}

int TKerboIBGE::BuscarPorNome(const QString& ACidade, const QString& AUF, bool Exata)
{
    IniciarBusca();
    if (Trim(ACidade).isEmpty())
        throw EKerboIBGEException(TextoParaNativo(QStringLiteral("Nome do Município deve ser informado")));
    int codUF = 0;  // no state filter
    if (!Trim(AUF).isEmpty()) {
        codUF = UFToCodUF(Trim(AUF));
        if (codUF < 0)
            throw EKerboIBGEException(TextoParaNativo(QStringLiteral("UF %1 não encontrada")).arg(AUF));
        // Only that state is downloaded when needed, but the list may hold others, so the loop
        // below filters by CodUF.
        ObterCidades(codUF);
    } else {
        ObterCidades();
    }

    const QString chave = ChaveDoNome(ACidade);
    // In a loose search the first position is copied even when its key does not begin with the one
    // asked for.
    int i = fListaCidades.Find(chave, Exata);
    // An exact search gives the first match (in the state); a loose one the
    // name at the key's place and every next one that begins with the key.
    while (i >= 0 && i < fListaCidades.Count()) {
        const TKerboIBGECidade* cidade = fListaCidades[i];
        // In an exact search, a match from another state is skipped and the walk goes on through
        // the equal names after it.
        if (codUF <= 0 || cidade->CodUF == codUF) {
            fCidadesEncontradas.Copy(cidade);
            if (Exata)
                break;
        }
        if (++i >= fListaCidades.Count())
            break;
        const QString& proximo = fListaCidades[i]->MunicipioIdx;
        // Stops at the first key greater than the one asked for. A loose search compares only as
        // many characters as the key has, so with key "sao", "sao carlos" is taken and "sapucaia"
        // ends the walk.
        if (Comparar(Exata ? proximo : proximo.left(chave.size()), chave) > 0)
            break;
    }
    return ConcluirBusca();
}

void TKerboIBGE::ObterUFs()
{
    // The cache is read once per instance, before the first count.
    if (!fCacheLido)
        CarregarCache();
    // A list of at least 27 states is taken as complete, and nothing is downloaded.
    if (fListaUFs.Count() >= 27)
        return;
    // States already in the list came from the cache with their municipalities. Their
    // abbreviations are remembered so they stay marked as loaded after the download replaces the
    // list.
    QString conhecidas;
    for (const TKerboIBGEUF* uf : fListaUFs)
        conhecidas += uf->UF + u',';
    fListaUFs.Clear();
    fListaUFs.AddFromJSonStr(Baixar(CaminhoUFs));
    if (!conhecidas.isEmpty())
        for (TKerboIBGEUF* uf : fListaUFs)
            uf->CidadesCarregadas = conhecidas.contains(uf->UF);
}

void TKerboIBGE::ObterCidades(int ACodUF)
{
    ObterUFs();
    const int i = fListaUFs.Find(ACodUF);
    // An unknown code raises EKerboIBGEException.
    if (i < 0)
        throw EKerboIBGEException(TextoParaNativo(QStringLiteral("Código da UF: %1 inválido")).arg(ACodUF));
    TKerboIBGEUF* uf = fListaUFs[i];
    if (uf->CidadesCarregadas)
        return;
    // The state's municipalities are appended once; the flag keeps later calls from downloading
    // them again, and the cache is rewritten after each download.
    fListaCidades.AddFromJSonStr(Baixar(QString(CaminhoCidadesUF).replace(QLatin1String("{idUF}"), DoisDigitos(ACodUF))));
    uf->CidadesCarregadas = true;
    SalvarCache();
}

void TKerboIBGE::ObterCidades(const QString& AUF)
{
    if (fListaUFs.Count() == 0)
        ObterUFs();
    const int codigo = UFToCodUF(AUF);
    // The -1 from an unknown abbreviation raises here.
    if (codigo <= 0)
        throw EKerboIBGEException(TextoParaNativo(QStringLiteral("UF: %1 inválida")).arg(AUF));
    ObterCidades(codigo);
}

void TKerboIBGE::ObterCidades()
{
    ObterUFs();
    bool todas = true;
    for (const TKerboIBGEUF* uf : fListaUFs)
        todas = todas && uf->CidadesCarregadas;
    if (todas)
        return;
    // The full download replaces the list, so municipalities loaded state by state are not held
    // twice.
    fListaCidades.Clear();
    fListaCidades.AddFromJSonStr(Baixar(CaminhoCidades));
    for (TKerboIBGEUF* uf : fListaUFs)
        uf->CidadesCarregadas = true;
    SalvarCache();
}

int TKerboIBGE::UFToCodUF(const QString& AUF)
{
    // The states are loaded only when the list is empty, so the cache is not reread here once it
    // holds them.
    if (fListaUFs.Count() == 0)
        ObterUFs();
    return fListaUFs.UFToCodUF(AUF);
}

void TKerboIBGE::ObterEstatisticasCidade(int ACodMunicipio)
{
    ObterEstatisticasCidades(QString::number(ACodMunicipio));
}

void TKerboIBGE::ObterEstatisticasCidades(const QString& ListaMunicipios)
{
    // ListaMunicipios is pipe-separated and goes into the path as given; each answer is merged
    // into the list and the cache is rewritten.
    const QString caminho = QString(CaminhoIndicadoresCidades)
                                .replace(QLatin1String("{indicadores}"),
                                         QStringLiteral("%1|%2").arg(IndAreaCidade).arg(IndPopulacaoCidade))
                                .replace(QLatin1String("{idMunicipio}"), ListaMunicipios);
    fListaCidades.ParseJSonStat(Baixar(caminho, true));
    SalvarCache();
}

void TKerboIBGE::ObterEstatisticasCidadesUF(int ACodUF)
{
    ObterCidades(ACodUF);
    {
        // The batches leave the file alone; it is written once at the end.
        struct Restaurar {
            QString& alvo;
            QString valor;
            ~Restaurar() { alvo = valor; }
        } restaurar{fCacheArquivo, fCacheArquivo};
        // Blanking fCacheArquivo makes SalvarCache skip the file during the batches, though an
        // OnGravarCache handler still runs once per batch. The restorer gives the name back even
        // when a request throws.
        fCacheArquivo.clear();

        QString lote;
        int noLote = 0;
        for (int i = fListaCidades.Find(ACodUF * 100000, false); i >= 0 && i < fListaCidades.Count(); ++i) {
            if (fListaCidades[i]->CodUF != ACodUF)
                break;
            lote += QString::number(fListaCidades[i]->CodMunicipio) + u'|';
            // A batch is sent every 25 codes and the remainder at the end: 60 municipalities make
            // three requests of 25, 25 and 10.
            if (++noLote == TamanhoLoteEstatisticas) {
                ObterEstatisticasCidades(lote);
                lote.clear();
                noLote = 0;
            }
        }
        if (noLote > 0)
            ObterEstatisticasCidades(lote);
    }
    SalvarCache();
}

void TKerboIBGE::ObterEstatisticasCidadesUF(const QString& AUF)
{
    const int codigo = UFToCodUF(AUF);
    // An unknown abbreviation does nothing.
    if (codigo > 0)
        ObterEstatisticasCidadesUF(codigo);
}

void TKerboIBGE::ObterEstatisticasUF()
{
    QString codigos;
    // Uses the states already in the list without loading any, and does not write the cache; the
    // values reach the file at the next SalvarCache.
    for (const TKerboIBGEUF* uf : fListaUFs)
        codigos += DoisDigitos(uf->CodUF) + u'|';
    const QString caminho = QString(CaminhoIndicadoresUFs)
                                .replace(QLatin1String("{indicadores}"), QStringLiteral("%1|%2").arg(IndAreaUF).arg(IndPopulacaoUF))
                                .replace(QLatin1String("{idUF}"), codigos);
    fListaUFs.ParseJSonStat(Baixar(caminho));
}

void TKerboIBGE::CarregarCache()
{
    // Set first, so a missing or stale file is not retried on every call.
    fCacheLido = true;
    const QString arquivo = CacheArquivo();
    if (arquivo.isEmpty() && !OnLerCache)
        return;

    QStringList linhas;
    bool tratado = false;
    // A handler that sets its flag replaces the file, and its lines are used even when the file
    // exists.
    if (OnLerCache)
        OnLerCache(linhas, tratado);
    if (!tratado && !arquivo.isEmpty() && QFileInfo::exists(arquivo)) {
        const QFileInfo info(arquivo);
        // Age is counted in whole days from the last write. With a positive validity, an older
        // file is deleted and the lists are left as they were.
        const qint64 idadeDias = info.lastModified().msecsTo(QDateTime::currentDateTime()) / 86400000;
        if (fCacheDiasValidade > 0 && idadeDias > fCacheDiasValidade) {
            QFile::remove(arquivo);
            return;
        }
        linhas = LinhasDoArquivo(arquivo);
    }
    if (linhas.isEmpty())
        return;

    // Lines replace both lists only when there is at least one line.
    fListaUFs.Clear();
    fListaCidades.Clear();
    for (const QString& linha : std::as_const(linhas)) {
        try {
            // A '|' at index 2 marks a state line. States read from the cache are marked loaded
            // because SalvarCidades writes a state only in front of its municipalities.
            if (linha.indexOf(u'|') == 2) {
                auto uf = std::make_unique<TKerboIBGEUF>();
                uf->SetAsString(linha);
                uf->CidadesCarregadas = true;
                fListaUFs.Add(uf.release());
            } else {
                auto cidade = std::make_unique<TKerboIBGECidade>();
                cidade->SetAsString(linha);
                cidade->MunicipioIdx = ChaveDoNome(cidade->Municipio);
                fListaCidades.Add(cidade.release());
            }
        } catch (const Exception&) {
            // A broken line costs only itself.
        }
    }
}

void TKerboIBGE::SalvarCache()
{
    const QString arquivo = CacheArquivo();
    if (arquivo.isEmpty() && !OnGravarCache)
        return;
    // Both lists must be filled; otherwise EKerboIBGEException is raised.
    if (fListaUFs.Count() == 0)
        throw EKerboIBGEException(TextoParaNativo(QStringLiteral("Tabelas de UF não está na memória")));
    if (fListaCidades.Count() == 0)
        throw EKerboIBGEException(TextoParaNativo(QStringLiteral("Tabelas de Cidades não está na memória")));
    QStringList linhas;
    SalvarCidades(linhas);
    bool tratado = false;
    // A handler that sets its flag takes the place of the file write.
    if (OnGravarCache)
        OnGravarCache(linhas, tratado);
    if (!tratado && !arquivo.isEmpty())
        SalvarArquivoComOpcoes(arquivo, BytesDasLinhas(linhas), false, false, true);
}

void TKerboIBGE::SalvarCidades(QStringList& AStringList)
{
    // With the list sorted by code, a state line is written whenever CodUF differs from that of
    // the line before, ahead of that state's municipalities.
    fListaCidades.SortByCodMunicipio();
    AStringList.clear();
    int ufAnterior = -1;
    for (const TKerboIBGECidade* cidade : fListaCidades) {
        if (cidade->CodUF != ufAnterior) {
            ufAnterior = cidade->CodUF;
            const int i = fListaUFs.Find(cidade->CodUF);
            if (i >= 0)
                AStringList.append(fListaUFs[i]->AsString());
        }
        AStringList.append(cidade->AsString());
    }
}

void TKerboIBGE::SalvarCidades(QIODevice& AStream)
{
    QStringList linhas;
    SalvarCidades(linhas);
    const QByteArray bytes = BytesDasLinhas(linhas);
    // A device that took less than all of it holds no list of cities.
    if (AStream.write(bytes) != bytes.size())
        throw EInOutError(QStringLiteral("Não foi possível gravar a lista de cidades: ") + AStream.errorString());
}

// A blank name raises, and an existing file raises unless Overwrite is set.
void TKerboIBGE::SalvarCidades(const QString& AFile, bool Overwrite)
{
    if (Trim(AFile).isEmpty())
        throw EKerboIBGEException(TextoParaNativo(QStringLiteral("Nome do Arquivo não informado")));
    if (QFileInfo::exists(AFile) && !Overwrite)
        throw EKerboIBGEException(TextoParaNativo(QStringLiteral("Arquivo %1 já existente")).arg(AFile));
    QStringList linhas;
    SalvarCidades(linhas);
    SalvarArquivoComOpcoes(AFile, BytesDasLinhas(linhas), false, false, true);
}
