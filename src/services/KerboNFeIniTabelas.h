#pragma once
// The keys of the INI form of an NF-e, one table per group. The reader and the writer of the
// form walk the same tables, so a key's names, form and default live in one place.
//
// A row names the key the writer emits (empty: not written), the names the reader accepts,
// strongest first (empty: not read), the model field, the text form of its value and the
// reader's default. Values follow the regional format given to both sides.

#include "Currency.h"
#include "DateTime.h"
#include "FormatSettings.h"
#include "IniFiles.h"
#include "tessalNFe.h"

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace KerboNFeIni {

// Text forms of the values.
enum class TForma {
    Texto,           // the text unchanged
    Inteiro,         // whole number; a value that is none counts as absent
    InteiroEstrito,  // whole number; a value that is none raises the conversion error
    Decimal,         // fixed-point amount, shortest decimal form
    Real,            // double, shortest decimal form
    Data,            // short date (read like DataHora)
    DataHora,        // short date and long time, the time left out at midnight
    Codigo           // the code text of an enumeration
};

// An enumeration field seen through its two converters.
struct TRefCodigo {
    void* Campo = nullptr;
    QString (*ParaTexto)(const void*) = nullptr;
    void (*DeTexto)(void*, const QString&, bool&) = nullptr;
};

template <auto ParaTexto, auto TextoPara, typename E>
TRefCodigo Codigo(E& campo)
{
    return {&campo, [](const void* p) -> QString { return ParaTexto(*static_cast<const E*>(p)); },
            [](void* p, const QString& s, bool& ok) { *static_cast<E*>(p) = TextoPara(ok, s); }};
}

using TRef = std::variant<QString*, int*, Currency*, double*, TDateTime*, TRefCodigo>;

// What both sides need beyond the document: the regional format, the layout version of the
// document being written, and the reader's configured defaults.
struct TContexto {
    TFormatSettings Formato = TFormatSettings::PtBR();
    double Versao = 4.0;
    QString PadraoVersao = QStringLiteral("4.00");
    QString PadraoTpAmb = QStringLiteral("2");
    QString PadraoTpEmis = QStringLiteral("1");
};

template <typename T>
struct TCampo {
    QString Escrita;
    QStringList Leitura;
    TForma Forma = TForma::Texto;
    TRef (*Ref)(T&) = nullptr;
    QString Padrao;
    // The default from fields read before, or from the configuration.
    QString (*PadraoDinamico)(const T&, const TContexto&) = nullptr;
    // Assigned only when one of the names holds a non-empty value; else the field keeps its value.
    bool SoSeNaoVazio = false;
    // The writer's condition for this key.
    bool (*EscreverSe)(const T&, const TContexto&) = nullptr;

    TCampo& Dinamico(QString (*f)(const T&, const TContexto&)) { PadraoDinamico = f; return *this; }
    TCampo& NaoVazio() { SoSeNaoVazio = true; return *this; }
    TCampo& Quando(bool (*f)(const T&, const TContexto&)) { EscreverSe = f; return *this; }
};

template <typename T>
using TTabela = std::vector<TCampo<T>>;

template <typename T>
TCampo<T> C(const QString& escrita, const QStringList& leitura, TForma forma, TRef (*ref)(T&),
            const QString& padrao = QString())
{
    TCampo<T> c;
    c.Escrita = escrita;
    c.Leitura = leitura;
    c.Forma = forma;
    c.Ref = ref;
    c.Padrao = padrao;
    return c;
}

// --- Values as text ---

QString ValorParaTexto(const TRef& ref, TForma forma, const TContexto& ctx);
// Reads one row from the section into the field (defaults, alternative names, presence).
void LerValor(const TMemIniFile& ini, const QString& secao, const QStringList& nomes, TForma forma,
              const TRef& ref, const QString& padrao, bool soSeNaoVazio, const TContexto& ctx);
// The text of the first present name, else the default.
QString LerTexto(const TMemIniFile& ini, const QString& secao, const QStringList& nomes,
                 const QString& padrao = QString());
// The marker of an absent key in presence and end tests.
inline const QString kFim = QStringLiteral("FIM");
// Empty when none of the names is present or the first present holds "FIM".
QString LerTextoOuFim(const TMemIniFile& ini, const QString& secao, const QStringList& nomes);
// Whole number of strict keys: raises EConvertError.
int TextoParaInteiroEstrito(const QString& texto);
// "001", "002"...; several numbers nest, outermost first.
QString Numero(int n);

template <typename T>
void LerCampos(const TMemIniFile& ini, const QString& secao, const TTabela<T>& tabela, T& alvo,
               const TContexto& ctx, std::size_t inicio = 0)
{
    for (std::size_t i = inicio; i < tabela.size(); ++i) {
        const TCampo<T>& c = tabela[i];
        if (c.Leitura.isEmpty())
            continue;
        const QString padrao = c.PadraoDinamico ? c.PadraoDinamico(alvo, ctx) : c.Padrao;
        LerValor(ini, secao, c.Leitura, c.Forma, c.Ref(alvo), padrao, c.SoSeNaoVazio, ctx);
    }
}

template <typename T>
void EscreverCampos(TMemIniFile& ini, const QString& secao, const TTabela<T>& tabela, const T& origem,
                    const TContexto& ctx)
{
    T& o = const_cast<T&>(origem);  // the accessors are shared with the reader; nothing is changed
    for (const TCampo<T>& c : tabela) {
        if (c.Escrita.isEmpty() || (c.EscreverSe && !c.EscreverSe(origem, ctx)))
            continue;
        ini.WriteString(secao, c.Escrita, ValorParaTexto(c.Ref(o), c.Forma, ctx));
    }
}

// --- The tables ---

const TTabela<TNFe>& TabelaIdentificacao();
const TTabela<TNFrefCollectionItem>& TabelaNFRefNFe();
const TTabela<TNFrefCollectionItem>& TabelaNFRefNF();
const TTabela<TNFrefCollectionItem>& TabelaNFRefNFP();
const TTabela<TNFrefCollectionItem>& TabelaNFRefCTe();
const TTabela<TNFrefCollectionItem>& TabelaNFRefECF();
const TTabela<TNFe>& TabelaEmitente();
const TTabela<TAvulsa>& TabelaAvulsa();
const TTabela<TDest>& TabelaDestinatario();
const TTabela<TLocalNFe>& TabelaLocal();
const TTabela<TautXMLCollectionItem>& TabelaAutXML();

const TTabela<TDetCollectionItem>& TabelaProduto();
const TTabela<TNVECollectionItem>& TabelaNVE();
const TTabela<TRastroCollectionItem>& TabelaRastro();
const TTabela<TDICollectionItem>& TabelaDI();
const TTabela<TAdiCollectionItem>& TabelaLADI();
const TTabela<TdetExportCollectionItem>& TabelaDetExport();
const TTabela<TDetCollectionItem>& TabelaImpostoDevol();
const TTabela<TveicProd>& TabelaVeiculo();
const TTabela<TmedCollectionItem>& TabelaMedicamento();
const TTabela<TarmaCollectionItem>& TabelaArma();
const TTabela<TComb>& TabelaCombustivel();
const TTabela<TCIDE>& TabelaCIDE();
const TTabela<Tencerrante>& TabelaEncerrante();
const TTabela<TICMSComb>& TabelaICMSComb();
const TTabela<TICMSInter>& TabelaICMSInter();
const TTabela<TICMSCons>& TabelaICMSCons();

const TTabela<TICMS>& TabelaICMS();
const TTabela<TICMSUFDest>& TabelaICMSUFDest();
const TTabela<TIPI>& TabelaIPI();
const TTabela<TII>& TabelaII();
const TTabela<TPIS>& TabelaPIS();
const TTabela<TPISST>& TabelaPISST();
const TTabela<TCOFINS>& TabelaCOFINS();
const TTabela<TCOFINSST>& TabelaCOFINSST();
const TTabela<TISSQN>& TabelaISSQN();

const TTabela<TICMSTot>& TabelaTotal();
const TTabela<TISSQNtot>& TabelaISSQNtot();
const TTabela<TretTrib>& TabelaRetTrib();
const TTabela<TTransp>& TabelaTransportador();
const TTabela<TreboqueCollectionItem>& TabelaReboque();
const TTabela<TVolCollectionItem>& TabelaVolume();
const TTabela<TLacresCollectionItem>& TabelaLacre();
const TTabela<TFat>& TabelaFatura();
const TTabela<TDupCollectionItem>& TabelaDuplicata();
const TTabela<TpagCollectionItem>& TabelaPag();
const TTabela<TinfIntermed>& TabelaInfIntermed();
const TTabela<TInfAdic>& TabelaDadosAdicionais();
const TTabela<TobsContCollectionItem>& TabelaObsCont();
const TTabela<TobsFiscoCollectionItem>& TabelaObsFisco();
const TTabela<TprocRefCollectionItem>& TabelaProcRef();
const TTabela<TExporta>& TabelaExporta();
const TTabela<TCompra>& TabelaCompra();
const TTabela<TCana>& TabelaCana();
const TTabela<TForDiaCollectionItem>& TabelaForDia();
const TTabela<TDeducCollectionItem>& TabelaDeduc();
const TTabela<TinfRespTec>& TabelaInfRespTec();
const TTabela<TProcNFe>& TabelaProcNFe();

}  // namespace KerboNFeIni
