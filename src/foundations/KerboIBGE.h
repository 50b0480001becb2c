#pragma once
// Municipality lookup: states and municipalities (names, IBGE codes, area and
// population) from the statistics institute's public locality service, kept in
// two sorted lists and in a "|"-separated cache file so later runs need no network.

#include "KerboSocket.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

class EKerboIBGEException : public Exception {
public:
    using Exception::Exception;
};

class TKerboIBGE;

// The folder the municipality cache is written to: APreferida (with a trailing
// separator) when it can be written, else the program's writable data folder, so
// an installation in a read-only folder still keeps its cache.
QString PastaGravavel(const QString& APreferida);

class TKerboIBGEUF {
public:
    TKerboIBGEUF() { Clear(); }
    void Clear();

    // "CodUF|UF|Nome|CodRegiao|Regiao|Area|Populacao"
    QString AsString() const;
    void SetAsString(const QString& AValue);

    int CodUF;
    QString UF;
    QString Nome;
    QString CodRegiao;  // the region's acronym
    QString Regiao;
    double Area;
    int Populacao;
    bool CidadesCarregadas;  // this state's municipalities are in the municipality list
};

class TKerboIBGECidade {
public:
    TKerboIBGECidade() { Clear(); }
    void Clear();
    // Every field but the search key.
    void Assign(const TKerboIBGECidade& CidadeOrigem);

    // "CodMunicipio|Municipio|CodUF|UF|Area|Populacao"
    QString AsString() const;
    void SetAsString(const QString& AValue);

    int CodMunicipio;
    QString Municipio;
    QString MunicipioIdx;  // search key: the name, or its lower-case unaccented form
    int CodUF;
    QString UF;
    double Area;
    int Populacao;
};

class TKerboIBGEUFs : public TKerboObjectList<TKerboIBGEUF> {
public:
    explicit TKerboIBGEUFs(TKerboIBGE* AOwner);

    TKerboIBGE* IBGE() const { return FIBGE; }
    void Clear() override;
    int Add(TKerboIBGEUF* Obj);
    TKerboIBGEUF* GetObject(int Index) const { return Items(Index); }
    void SetObject(int Index, TKerboIBGEUF* Obj) { SetItems(Index, Obj); }

    int Find(int ACodUF);            // bisection by code; index or -1
    int Find(const QString& AUF);    // linear, the acronym upper-cased; index or -1
    int UFToCodUF(const QString& AUF);
    void SortCodUF();
    void SortNome();

    // Replaces the list with the states of a JSON answer.
    void AddFromJSonStr(const QString& AJSonStr);
    // Area and population of the states from an indicators answer.
    void ParseJSonStat(const QString& AJSonStr);

private:
    TKerboIBGE* FIBGE;
    int FSortOrder = 0;  // 0 none, 1 code, 2 name
};

class TKerboIBGECidades : public TKerboObjectList<TKerboIBGECidade> {
public:
    explicit TKerboIBGECidades(TKerboIBGE* AOwner);

    TKerboIBGE* IBGE() const { return FIBGE; }
    void Clear() override;
    int Add(TKerboIBGECidade* Obj);
    int Copy(const TKerboIBGECidade* Obj);
    TKerboIBGECidade* GetObject(int Index) const { return Items(Index); }
    void SetObject(int Index, TKerboIBGECidade* Obj);

    // Bisection by search key or by code; without Exact the nearest position (up to Count).
    int Find(const QString& AMunicipio, bool Exact = false);
    int Find(int ACodMunicio, bool Exact = false);
    void SortByCodMunicipio();
    void SortByMunicipio();

    // Appends the municipalities of a JSON answer.
    void AddFromJSonStr(const QString& AJSonStr);
    // Area and population of the municipalities from an indicators answer.
    void ParseJSonStat(const QString& AJSonStr);

private:
    TKerboIBGE* FIBGE;
    int FSortOrder = 0;  // 0 none, 1 code, 2 name
};

using TKerboIBGELerGravarCache = std::function<void(QStringList& ConteudoCache, bool& Tratado)>;

class TKerboIBGE : public TKerboHTTP {
public:
    TKerboIBGE();
    ~TKerboIBGE() override;

    // Address of the public service, given to every lookup created afterwards;
    // a lookup's own URLBase can point elsewhere (tests use a local server).
    static QString URLBasePadrao();
    static void DefinirURLBasePadrao(const QString& AURL);
    QString URLBase() const { return fURLBase; }
    void SetURLBase(const QString& AValue) { fURLBase = AValue; }

    // A bare file name is taken as a file in the program's folder, or in its writable
    // data folder when the program's folder is read-only (stored back so).
    QString CacheArquivo();
    void SetCacheArquivo(const QString& AValue) { fCacheArquivo = AValue; }
    int CacheDiasValidade() const { return fCacheDiasValidade; }
    void SetCacheDiasValidade(int AValue) { fCacheDiasValidade = AValue; }
    bool IgnorarCaixaEAcentos() const { return fIgnorarCaixaEAcentos; }
    void SetIgnorarCaixaEAcentos(bool AValue);

    TKerboIBGEUFs& ListaUFs() { return fListaUFs; }
    TKerboIBGECidades& ListaCidades() { return fListaCidades; }
    TKerboIBGECidades& Cidades() { return fCidadesEncontradas; }

    std::function<void()> OnBuscaEfetuada;
    TKerboIBGELerGravarCache OnLerCache;
    TKerboIBGELerGravarCache OnGravarCache;

    int BuscarPorCodigo(int ACodMun);
    int BuscarPorcUF(int AcUF);
    int BuscarPorUF(const QString& AUF);
    int BuscarPorNome(const QString& ACidade, const QString& AUF = QString(), bool Exata = false);

    void ObterUFs();
    void ObterCidades();
    void ObterCidades(int ACodUF);
    void ObterCidades(const QString& AUF);
    int UFToCodUF(const QString& AUF);

    void ObterEstatisticasCidade(int ACodMunicipio);
    void ObterEstatisticasCidades(const QString& ListaMunicipios);
    void ObterEstatisticasCidadesUF(int ACodUF);
    void ObterEstatisticasCidadesUF(const QString& AUF);
    void ObterEstatisticasUF();

    void CarregarCache();
    void SalvarCache();
    void SalvarCidades(QIODevice& AStream);
    void SalvarCidades(QStringList& AStringList);
    void SalvarCidades(const QString& AFile, bool Overwrite = false);

    // The search key of a name under the current option.
    QString ChaveDoNome(const QString& ANome) const;

protected:
    // The raw body of the last answer as text: unpacked when compressed, UTF-8
    // when the Content-Type says so, else ANSI.
    QString RespostaComoTexto() const;

private:
    QString Baixar(const QString& ACaminho, bool ACompactado = false);
    void IniciarBusca();
    int ConcluirBusca();

    QString fURLBase;
    QString fCacheArquivo;
    int fCacheDiasValidade = 0;
    bool fCacheLido = false;
    bool fIgnorarCaixaEAcentos = false;
    TKerboIBGEUFs fListaUFs;
    TKerboIBGECidades fListaCidades;
    TKerboIBGECidades fCidadesEncontradas;
};
