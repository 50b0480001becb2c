/*
 * Implements the NF-e conversions declared in the header, each one a lookup in that header's
 * tables. Layouts, schema names and event prefixes go through the shared table helpers. The
 * document version is read back by fixed thresholds. Printout descriptions come from a linear
 * search of the int-keyed tables, with a fallback text when a code is missing.
 * RegistrarConversaoNFe hands the event-code parser to the shared registry under "NFe".
 */
#include "tessalConversaoNFe.h"

#include <cmath>

namespace {

using tessalConversaoNFe::TCodigoDescricao;

// Scans the table in order and returns the first row whose Codigo matches, or nullptr. Taking the
// array by reference lets N be deduced, so only real arrays are accepted.
template <std::size_t N>
const TCodigoDescricao* LinhaDoCodigo(int codigo, const TCodigoDescricao (&tabela)[N])
{
    // The first match wins, so a repeated code further down a table would never be reached.
    for (const TCodigoDescricao& l : tabela)
        if (l.Codigo == codigo)
            return &l;
    return nullptr;
}

// The description of a code, or the code as the caller wrote it followed by the fallback word.
template <std::size_t N>
QString Descricao(int codigo, const TCodigoDescricao (&tabela)[N], const QString& codigoEscrito,
                  QStringView naoDefinido)
{
    if (const TCodigoDescricao* l = LinhaDoCodigo(codigo, tabela))
        return tessalConversao::TextoConstante(l->Descricao);
    // Example: TpRestParaDescricao(7) finds no row and gives "7NÃO DEFINIDO".
    return codigoEscrito + naoDefinido.toString();
}

int TextoParaInteiroDef(const QString& s)
{
    // ok tells a failed parse apart from a real "0": text such as "12a" fails and becomes 0.
    bool ok = false;
    const int n = s.toInt(&ok, 10);
    return ok ? n : 0;
}

// The masculine and feminine forms are picked per description function, to agree with the noun
// being described.
constexpr QStringView NaoDefinido = u"NÃO DEFINIDO";
constexpr QStringView NaoDefinida = u"NÃO DEFINIDA";

}  // namespace

TSchemaNFe LayOutParaSchema(TLayOut layOut)
{
    // A layout without a row yields a null pointer, which becomes schErro.
    const auto* l = tessalConversao::UltimaLinhaDoValor(layOut, tessalConversaoNFe::TabelaLayOut);
    return l ? l->Schema : schErro;
}

QString SchemaNFeParaTexto(TSchemaNFe schema)
{
    // mid(3) drops the first three characters, which is the "sch" every generated name starts
    // with.
    return EnumeradoParaTextoPorIndice(schema, tessalConversaoNFe::TabelaNomeSchemaNFe).mid(3);
}

QString SchemaNFeParaPrefixoEvento(TSchemaNFe schema)
{
    return EnumeradoParaTexto(schema, tessalConversaoNFe::TabelaPrefixoEvento);
}

double VersaoQrCodeParaNumero(TtessalVersaoQrCode versao)
{
    // veqr000, and any value outside the switch, falls to default and gives 0.
    switch (versao) {
    case veqr100:
        return 1;
    case veqr200:
        return 2;
    default:
        return 0;
    }
}

QString ModeloDFParaSigla(TtessalModeloDF modelo)
{
    return modelo == moNFCe ? QStringLiteral("NFCe") : QStringLiteral("NFe");
}

double VersaoDFParaNumero(TtessalVersaoDF versao)
{
    // Returns the Numero column, or 0 when no row holds the value.
    const auto* l = tessalConversao::UltimaLinhaDoValor(versao, tessalConversaoNFe::TabelaVersaoDF);
    return l ? l->Numero : 0;
}

TtessalVersaoDF NumeroParaVersaoDF(bool& ok, double numero)
{
    // The NaN test must come first, because every comparison with NaN is false; without it a NaN
    // would fall through all three tests and give ve400.
    ok = !std::isnan(numero);
    if (!ok)
        return ve310;
    // Each table number maps back to its own value: 2.0 gives ve200, 3.0 fails < 3 and passes <
    // 3.1 for ve300, 3.1 gives ve310, and 4.0 gives ve400. A number in between, such as 3.05,
    // gives ve300. Infinity gives ve400 with ok true.
    if (numero < 3)
        return ve200;
    if (numero < 3.1)
        return ve300;
    if (numero < 4)
        return ve310;
    return ve400;
}

TtessalTpEvento TextoParaTpEventoNFe(bool& ok, const QString& s)
{
    return TextoParaEnumerado(ok, s, tessalConversaoNFe::TabelaTpEventoNFe);
}

void RegistrarConversaoNFe()
{
    RegistrarTpEventoDFe(TextoParaTpEventoNFe, QStringLiteral("NFe"));
}

QString TpRestParaDescricao(int tpRest)
{
    return Descricao(tpRest, tessalConversaoNFe::TabelaTpRest, QString::number(tpRest), NaoDefinido);
}

QString CorDENATRANParaDescricao(const QString& cor)
{
    // A colour that is no number, such as "abc", reads as 0, which the table lacks (it starts at
    // 1), so the result is "abcNÃO DEFINIDA".
    return Descricao(TextoParaInteiroDef(cor), tessalConversaoNFe::TabelaCorDENATRAN, cor, NaoDefinida);
}

QString VINParaDescricao(const QString& vin)
{
    // The comparisons are exact and case-sensitive, so "r" or "" fall to the fallback. Unlike the
    // table-based descriptions, that fallback does not put the input in front of the word.
    if (vin == u"R")
        return QStringLiteral("R-REMARCADO");
    if (vin == u"N")
        return QStringLiteral("N-NORMAL");
    return NaoDefinida.toString();
}

QString EspVeicParaDescricao(int espVeic)
{
    return Descricao(espVeic, tessalConversaoNFe::TabelaEspVeic, QString::number(espVeic), NaoDefinida);
}

QString TpVeicParaDescricao(int tpVeic)
{
    return Descricao(tpVeic, tessalConversaoNFe::TabelaTpVeic, QString::number(tpVeic), NaoDefinido);
}

QString TpCombParaDescricao(const QString& tpComb)
{
    return Descricao(TextoParaInteiroDef(tpComb), tessalConversaoNFe::TabelaTpComb, tpComb, NaoDefinido);
}

QString ModalidadeFreteParaDescricao(TtessalModalidadeFrete modalidade, TtessalVersaoDF versao)
{
    using Linha = tessalConversaoNFe::TModalidadeFreteLinha;
    // A pointer to a member picks the column. Only ve400 reads Descricao400, so mfContaEmitente
    // gives "0 - REMETENTE" under ve400 and "0 - EMITENTE" under any earlier version.
    return EnumeradoParaTexto(modalidade, tessalConversaoNFe::TabelaModalidadeFrete,
                              versao == ve400 ? &Linha::Descricao400 : &Linha::Descricao);
}
