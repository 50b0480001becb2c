/*
 * Gives the NF-e model its few pieces of behaviour: the text of the layout version attribute, the
 * description of a vehicle's fuel code, the document's country defaults, its deep copy and its
 * loading from XML bytes. SetXMLString hands the decoded text to a TNFeR bound to this document,
 * and that reader fills the groups in place.
 */
#include "tessalNFe.h"

#include "KerboUtilNumero.h"
#include "tessalNFeR.h"

#include "Ansi.h"

#include <QStringView>

#include <iterator>

QString TInfNFe::VersaoStr() const
{
    // A version that was never set (0) or is negative is written as 2.00, which matches the
    // reading rule of Versao().
    if (FVersao <= 0)
        return QStringLiteral("versao=\"2.00\"");
    // Invariant settings with '.' as the separator, so 4 gives "4.00" whatever the locale. The
    // mask keeps two decimals, so 3.1 gives versao="3.10".
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.DecimalSeparator = u'.';
    return QStringLiteral("versao=\"") + FormatarFloatPorMascara(QStringLiteral("#0.00"), FVersao, fs) + u'"';
}

namespace {

constexpr QStringView DescricoesCombustivel[] = {
    u"01 - ALCOOL",
    u"02 - GASOLINA",
    u"03 - DIESEL",
    u"04 - GASOGENIO",
    u"05 - GAS METANO",
    u"06 - ELETRICO/FONTE INTERNA",
    u"07 - ELETRICO/FONTE EXTERNA",
    u"08 - GASOL/GAS NATURAL COMBUSTIVEL",
    u"09 - ALCOOL/GAS NATURAL COMBUSTIVEL",
    u"10 - DIESEL/GAS NATURAL COMBUSTIVEL",
    u"11 - VIDE/CAMPO/OBSERVACAO",
    u"12 - ALCOOL/GAS NATURAL VEICULAR",
    u"13 - GASOLINA/GAS NATURAL VEICULAR",
    u"14 - DIESEL/GAS NATURAL VEICULAR",
    u"15 - GAS NATURAL VEICULAR",
    u"16 - ALCOOL/GASOLINA",
    u"17 - GASOLINA/ALCOOL/GAS NATURAL",
    u"18 - GASOLINA/ELETRICO",
};

}  // namespace

QString TveicProd::CombDescricao() const
{
    // The code is a whole number, so "1" and "01" are the same fuel.
    bool ok = false;
    const int codigo = tpComb.trimmed().toInt(&ok, 10);
    // Codes 1 to 18 index the table at codigo - 1: "16" gives entry 15, which is "16 -
    // ALCOOL/GASOLINA".
    constexpr int n = int(std::size(DescricoesCombustivel));
    if (ok && codigo >= 1 && codigo <= n)
        return DescricoesCombustivel[codigo - 1].toString();
    // Text that is not a number, and codes of 0, below 0 or above 18, come back as the raw tpComb,
    // not trimmed.
    return tpComb;
}

TNFe::TNFe()
{
    // Both addresses start as Brazil (1058, "BRASIL"). The reader puts the same values back when
    // cPais or xPais is absent.
    Emit.EnderEmit.cPais = 1058;
    Emit.EnderEmit.xPais = QStringLiteral("BRASIL");
    Dest.EnderDest.cPais = 1058;
    Dest.EnderDest.xPais = QStringLiteral("BRASIL");
}

void TNFe::Assign(const TNFe& Source)
{
    // Copying onto itself does nothing.
    if (&Source == this)
        return;
    infNFe.Assign(Source.infNFe);
    Ide.Assign(Source.Ide);
    Emit.Assign(Source.Emit);
    Avulsa.Assign(Source.Avulsa);
    Dest.Assign(Source.Dest);
    Retirada.Assign(Source.Retirada);
    Entrega.Assign(Source.Entrega);
    autXML.Assign(Source.autXML);
    Det.Assign(Source.Det);
    Total.Assign(Source.Total);
    Transp.Assign(Source.Transp);
    Cobr.Assign(Source.Cobr);
    pag.Assign(Source.pag);
    infIntermed.Assign(Source.infIntermed);
    InfAdic.Assign(Source.InfAdic);
    exporta.Assign(Source.exporta);
    compra.Assign(Source.compra);
    cana.Assign(Source.cana);
    infNFeSupl.Assign(Source.infNFeSupl);
    signature.Assign(Source.signature);
    procNFe.Assign(Source.procNFe);
    infRespTec.Assign(Source.infRespTec);
}

void TNFe::SetXMLString(const QByteArray& AValue)
{
    // The reader writes straight into this document. Groups whose element the text lacks are not
    // touched, so a reused document can keep values from an earlier read.
    TNFeR leitor(this);
    leitor.Leitor.Arquivo = Ansi::Decode(AValue);
    leitor.LerXml();
}
