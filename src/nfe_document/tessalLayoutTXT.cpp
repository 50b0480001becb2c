/*
 * Builds the text-file layout of an NF-e for one of four versions: a layout is an ordered list of
 * records, each a marker, a name and either a field list or a fixed text, and CarregarLayoutTXT
 * renders the chosen list as one line per record. Layout400 returns its list directly; Layout310,
 * Layout200 and Layout110 each start from the result of the next newer one and edit it through
 * Sem, Depois and Alterar, which find a record by its marker and name with Posicao. The edits
 * depend on order: a record can be dropped, changed or used as an insertion point only if the
 * newer layout, or an earlier edit in the same function, left it in the list.
 */
#include "tessalLayoutTXT.h"

#include <QList>
#include <QStringList>

// The templates of 4.00 are listed in full; each older layout is the next newer one
// with records dropped, inserted or given other fields, which is how the layouts grew.

namespace {

// One line of a layout; the list order is the order the lines are written in.
struct TRegistro {
    // Marca is written between angle brackets as the first column and Nome follows it; the pair is
    // what Posicao matches, so the same name may appear under different markers, as ZB does under
    // both ZB and ZC.
    QString Marca;
    QString Nome;
    QString Sufixo;  // what follows the record name: the fields, or a fixed text
};

using TLayout = QList<TRegistro>;

// Appended after each field name by Campos, so a field's end is marked even when the next
// separator is absent, as after the last field of a record.
const QChar MarcaCampo = QChar(0x00A8);  // a field not yet filled

// "a, b, c" -> "|a¨|b¨|c¨"
QString Campos(const char* lista)
{
    // An empty list gives the empty string, so a record such as Q or S is written as its name
    // alone with no separator after it.
    QString r;
    // Names are trimmed after the split, which lets the lists carry a space after each comma; the
    // split only skips parts that are empty before trimming.
    const QStringList nomes = QString::fromLatin1(lista).split(u',', Qt::SkipEmptyParts);
    for (const QString& n : nomes)
        r += u'|' + n.trimmed() + MarcaCampo;
    return r;
}

// A record whose suffix is built from a comma-separated field list, e.g. R("BA13", "BA13", "CNPJ")
// has the suffix "|CNPJ" followed by the field marker.
TRegistro R(const char* marca, const char* nome, const char* campos)
{
    return {QString::fromLatin1(marca), QString::fromLatin1(nome), Campos(campos)};
}

// A record whose suffix is taken as given, with no field markers: used for the title line, the
// version header and the N line.
TRegistro Fixo(const char* marca, const char* nome, const QString& texto)
{
    return {QString::fromLatin1(marca), QString::fromLatin1(nome), texto};
}

// Linear search for the first record with both this marker and this name; -1 when none matches.
// Edits reach only that first match, so a repeated pair would leave the later ones out of reach of
// Sem and Alterar.
qsizetype Posicao(const TLayout& l, const char* marca, const char* nome)
{
    for (qsizetype i = 0; i < l.size(); ++i)
        if (l[i].Marca == QLatin1String(marca) && l[i].Nome == QLatin1String(nome))
            return i;
    return -1;
}

// Precondition: the record is in the list. The Q_ASSERT checks it only in debug builds.
void Sem(TLayout& l, const char* marca, const char* nome)
{
    const qsizetype p = Posicao(l, marca, nome);
    Q_ASSERT(p >= 0);
    l.removeAt(p);
}

// Inserts after the record named; a null marker inserts at the start.
void Depois(TLayout& l, const char* marca, const char* nome, const TRegistro& novo)
{
    // With a null marker p stays -1, so the insertion index is 0 and the record becomes the first
    // line; otherwise it goes right after the match, so successive calls that each name the record
    // inserted by the call before build a run in call order.
    const qsizetype p = marca ? Posicao(l, marca, nome) : -1;
    Q_ASSERT(!marca || p >= 0);
    l.insert(p + 1, novo);
}

// Only the suffix changes; the record keeps its place in the list. Marca and Nome of the new
// record serve just as the key, so they must name a record already present.
void Alterar(TLayout& l, const TRegistro& novo)
{
    const qsizetype p = Posicao(l, novo.Marca.toLatin1().constData(), novo.Nome.toLatin1().constData());
    Q_ASSERT(p >= 0);
    l[p].Sufixo = novo.Sufixo;
}

// CabecalhoA("4.00") gives "|4.00|^id^", which CarregarLayoutTXT then upper-cases to "|4.00|^ID^".
QString CabecalhoA(const char* versao)
{
    return u'|' + QString::fromLatin1(versao) + QStringLiteral("|^id^");
}

// The complete 4.00 list, from the title line to the last record; the older layouts derive from
// it, so a record dropped, renamed or re-keyed here changes every version and can break the Sem
// and Alterar calls below that name it.
TLayout Layout400()
{
    return {
        Fixo("B", "NOTA FISCAL", QStringLiteral("|1")),
        Fixo("B01", "A", CabecalhoA("4.00")),
        R("B01", "B", "cUF, cNF, NatOp, mod, serie, nNF, dhEmi, dhSaiEnt, tpNF, idDest, cMunFG, tpImp, tpEmis, CDV, "
                      "tpAmb, finNFe, indFinal, indPres, procEmi, verProc, dhCont, xJust"),
        R("BA", "BA02", "refNFe"),
        R("BA03", "BA03", "cUF, AAMM, CNPJ, Mod, serie, nNF"),
        R("BA10", "BA10", "cUF, AAMM, IE, Mod, serie, nNF, refCTe"),
        R("BA13", "BA13", "CNPJ"),
        R("BA14", "BA14", "CPF"),
        R("BA20", "BA20", "mod, nECF, nCOO"),
        R("C01", "C", "XNome, XFant, IE, IEST, IM, CNAE, CRT"),
        R("C01", "C02", "CNPJ"),
        R("C01", "C02a", "CPF"),
        R("C05", "C05", "XLgr, Nro, xCpl, xBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone"),
        R("D01", "D", "CNPJ, XOrgao, Matr, XAgente, Fone, UF, NDAR, DEmi, VDAR, RepEmi, DPag"),
        R("E01", "E", "XNome, indIEDest, IE, ISUF, IM, EMAIL"),
        R("E01", "E02", "CNPJ"),
        R("E01", "E03", "CPF"),
        R("E01", "E03a", "idEstrangeiro"),
        R("E05", "E05", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone"),
        R("F01", "F", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone, Email, IE"),
        R("F01", "F02", "CNPJ"),
        R("F01", "F02a", "CPF"),
        R("F01", "F02b", "XNome"),
        R("G01", "G", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone, Email, IE"),
        R("G01", "G02", "CNPJ"),
        R("G01", "G02a", "CPF"),
        R("G01", "G02b", "XNome"),
        R("G01", "GA02", "CNPJ"),
        R("G01", "GA03", "CPF"),
        R("H01", "H", "NItem, InfAdProd"),
        R("I01", "I", "CProd, CEAN, XProd, NCM, EXTIPI, CFOP, UCom, QCom, VUnCom, VProd, CEANTrib, UTrib, QTrib, "
                      "VUnTrib, VFrete, VSeg, VDesc, VOutro, indTot, xPed, nItemPed, nFCI, indEscala, CNPJFab, cBenef"),
        R("I05A", "I05a", "NVE"),
        R("I05c", "I05c", "CEST"),
        R("I18", "I18", "NDI, DDI, XLocDesemb, UFDesemb, DDesemb, tpViaTransp, vAFRMM, tpIntermedio, CNPJ, UFTerceiro, "
                        "CExportador"),
        R("I25", "I25", "NAdicao, NSeqAdic, CFabricante, VDescDI, nDraw"),
        R("I50", "I50", "nDraw"),
        R("I52", "I52", "nRE, chNFe, qExport"),
        R("I80", "I80", "nLote, qLote, dFab, dVal, cAgreg"),
        R("J01", "JA", "tpOp, chassi, cCor, xCor, pot, Cilin, pesoL, pesoB, NSerie, TpComb, NMotor, CMT, Dist, AnoMod, "
                       "AnoFab, TpPint, TpVeic, EspVeic, VIN, CondVeic, CMod, cCorDENATRAN, lota, tpRest"),
        R("K01", "K", "cProdANVISA, xMotivoIsencao, vPMC"),
        R("L01", "L", "TpArma, NSerie, NCano, Descr"),
        R("LA", "LA", "cProdANP, descANP, pGLP, pGNn, pGNi, vPart, CODIF, qTemp, UFCons"),
        R("LA07", "LA07", "QBCProd, VAliqProd, VCIDE"),
        R("LA11", "LA11", "nBico, nBomba, nTanque, vEncIni, vEncFin"),
        R("LB", "LB", "nRECOPI"),
        R("M01", "M", "VTotTrib"),
        Fixo("N01", "N", QStringLiteral("|")),
        R("N02", "N02", "Orig, CST, ModBC, VBC, PICMS, VICMS, pFCP, vFCP"),
        R("N03", "N03", "Orig, CST, ModBC, VBC, PICMS, VICMS, vBCFCP, pFCP, vFCP, ModBCST, PMVAST, PRedBCST, VBCST, "
                        "PICMSST, VICMSST, vBCFCPST, pFCPST, vFCPST"),
        R("N04", "N04", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, vBCFCP, pFCP, vFCP, VICMSDeson, MotDesICMS"),
        R("N05", "N05", "Orig, CST, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST, vBCFCPST, pFCPST, vFCPST, "
                        "VICMSDeson, MotDesICMS"),
        R("N06", "N06", "Orig, CST, vICMSDeson, MotDesICMS"),
        R("N07", "N07", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMSOp, PDif, VICMSDif, VICMS, vBCFCP, pFCP, vFCP"),
        R("N08", "N08", "Orig, CST, VBCSTRet, pST, vICMSSubstituto, vICMSSTRet, vBCFCPSTRet, pFCPSTRet, vFCPSTRet, "
                        "pRedBCEfet, vBCEfet, pICMSEfet, vICMSEfet"),
        R("N09", "N09", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, vBCFCP, pFCP, vFCP, ModBCST, PMVAST, PRedBCST, "
                        "VBCST, PICMSST, VICMSST, vBCFCPST, pFCPST, vFCPST, VICMSDeson, MotDesICMS"),
        R("N10", "N10", "Orig, CST, ModBC, VBC, PRedBC, PICMS, VICMS, vBCFCP, pFCP, vFCP, ModBCST, PMVAST, PRedBCST, "
                        "VBCST, PICMSST, VICMSST, vBCFCPST, pFCPST, vFCPST, VICMSDeson, MotDesICMS"),
        R("N10a", "N10a", "Orig, CST, ModBC, VBC, PRedBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, "
                          "VICMSST, pBCOp, UFST"),
        R("N10b", "N10b", "Orig, CST, vBCSTRet, pST, vICMSSubstituto, vICMSSTRet, vBCFCPSTRet, pFCPSTRet, vFCPSTRet, "
                          "vBCSTDest, vICMSSTDest, pRedBCEfet, vBCEfet, pICMSEfet, vICMSEfet"),
        R("N10c", "N10c", "Orig, CSOSN, pCredSN, vCredICMSSN"),
        R("N10d", "N10d", "Orig, CSOSN"),
        R("N10e", "N10e", "Orig, CSOSN, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST, vBCFCPST, pFCPST, vFCPST, "
                          "pCredSN, vCredICMSSN"),
        R("N10f", "N10f", "Orig, CSOSN, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST, vBCFCPST, pFCPST, vFCPST"),
        R("N10g", "N10g", "Orig, CSOSN, vBCSTRet, pST, vICMSSubstituto, vICMSSTRet, vBCFCPSTRet, pFCPSTRet, vFCPSTRet, "
                          "pRedBCEfet, vBCEfet, pICMSEfet, vICMSEfet"),
        R("N10h", "N10h", "Orig, CSOSN, modBC, vBC, pRedBC, pICMS, vICMS, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, "
                          "vICMSST, vBCFCPST, pFCPST, vFCPST, pCredSN, vCredICMSSN"),
        R("NA", "NA", "vBCUFDest, vBCFCPUFDest, pFCPUFDest, pICMSUFDest, pICMSInter, pICMSInterPart, vFCPUFDest, "
                      "vICMSUFDest, vICMSUFRemet"),
        R("O01", "O", "CNPJProd, CSelo, QSelo, CEnq"),
        R("O07", "O07", "CST, VIPI"),
        R("O07", "O10", "VBC, PIPI, VIPI"),
        R("O07", "O11", "QUnid, VUnid, VIPI"),
        R("O08", "O08", "CST"),
        R("P01", "P", "VBC, VDespAdu, VII, VIOF"),
        R("Q01", "Q", ""),
        R("Q02", "Q02", "CST, VBC, PPIS, VPIS"),
        R("Q03", "Q03", "CST, QBCProd, VAliqProd, VPIS"),
        R("Q04", "Q04", "CST"),
        R("Q05", "Q05", "CST, VPIS"),
        R("Q05", "Q07", "VBC, PPIS, VPIS"),
        R("Q05", "Q10", "QBCProd, VAliqProd"),
        R("R01", "R", "VPIS"),
        R("R01", "R02", "VBC, PPIS, VPIS"),
        R("R01", "R04", "QBCProd, VAliqProd, VPIS"),
        R("S01", "S", ""),
        R("S02", "S02", "CST, VBC, PCOFINS, VCOFINS"),
        R("S03", "S03", "CST, QBCProd, VAliqProd, VCOFINS"),
        R("S04", "S04", "CST"),
        R("S05", "S05", "CST, VCOFINS"),
        R("S05", "S07", "VBC, PCOFINS"),
        R("S05", "S09", "QBCProd, VAliqProd"),
        R("T01", "T", "VCOFINS"),
        R("T01", "T02", "VBC, PCOFINS"),
        R("T01", "T04", "QBCProd, VAliqProd"),
        R("U01", "U", "VBC, VAliq, VISSQN, CMunFG, CListServ, VDeducao, VOutro, VDescIncond, VDescCond, VISSRet, "
                      "IndISS, CServico, CMun, CPais, NProcesso, IndIncentivo"),
        R("U50", "UA", "PDevol"),
        R("U60", "UA3", "vIPIDevol"),
        R("W01", "W", ""),
        R("W02", "W02", "vBC, vICMS, vICMSDeson, vFCP, vBCST, vST, vFCPST, vFCPSTRet, vProd, vFrete, vSeg, vDesc, vII, "
                        "vIPI, vIPIDevol, vPIS, vCOFINS, vOutro, vNF, vTotTrib"),
        R("W04c", "W04c", "vFCPUFDest"),
        R("W04e", "W04e", "vICMSUFDest"),
        R("W04g", "W04g", "vICMSUFRemet"),
        R("W17", "W17", "VServ, VBC, VISS, VPIS, VCOFINS, dCompet, vDeducao, vOutro, vDescIncond, vDescCond, vISSRet, "
                        "cRegTrib"),
        R("W23", "W23", "VRetPIS, VRetCOFINS, VRetCSLL, VBCIRRF, VIRRF, VBCRetPrev, VRetPrev"),
        R("X01", "X", "ModFrete"),
        R("X03", "X03", "XNome, IE, XEnder, XMun, UF"),
        R("X03", "X04", "CNPJ"),
        R("X03", "X05", "CPF"),
        R("X11", "X11", "VServ, VBCRet, PICMSRet, VICMSRet, CFOP, CMunFG"),
        R("X18", "X18", "Placa, UF, RNTC"),
        R("X22", "X22", "Placa, UF, RNTC"),
        R("X25a", "X25a", "Vagao"),
        R("X25b", "X25b", "Balsa"),
        R("X26", "X26", "QVol, Esp, Marca, NVol, PesoL, PesoB"),
        R("X26", "X33", "NLacre"),
        R("Y01", "Y", ""),
        R("Y02", "Y02", "NFat, VOrig, VDesc, VLiq"),
        R("Y07", "Y07", "NDup, DVenc, VDup"),
        R("YA01", "YA", ""),
        R("YA01a", "YA01", "indPag, tPag, vPag"),
        R("YA04", "YA04", "CNPJ, tBand, cAut"),
        R("YA09", "YA09", "vTroco"),
        R("Z01", "Z", "InfAdFisco, InfCpl"),
        R("Z04", "Z04", "XCampo, XTexto"),
        R("Z07", "Z07", "XCampo, XTexto"),
        R("Z10", "Z10", "NProc, IndProc"),
        R("ZA", "ZA", "UFSaidaPais, XLocExporta, XLocDespacho"),
        R("ZB", "ZB", "XNEmp, XPed, XCont"),
        R("ZC", "ZB", "Safra, Ref, QTotMes, QTotAnt, QTotGer, VFor, VTotDed, VLiqFor"),
        R("ZC04", "ZC04", "Dia, Qtde"),
        R("ZC10", "ZC10", "XDed, VDed"),
        R("ZD01", "ZD01", "CNPJ, xContato, email, fone"),
        R("ZD07", "ZD07", "idCSRT, hashCSRT"),
    };
}

TLayout Layout310()
{
    TLayout l = Layout400();
    // Removals come first: the later inserts and alterations name records such as U, Y07 and B
    // that are kept, and none names a record removed here.
    for (const auto& [m, n] : {std::pair{"F01", "F02b"}, {"G01", "G02b"}, {"I80", "I80"}, {"LA11", "LA11"},
                               {"U50", "UA"}, {"U60", "UA3"}, {"X25a", "X25a"}, {"X25b", "X25b"}, {"YA01", "YA"},
                               {"YA01a", "YA01"}, {"YA04", "YA04"}, {"YA09", "YA09"}, {"ZD01", "ZD01"},
                               {"ZD07", "ZD07"}})
        Sem(l, m, n);
    // UA and YA are keyed by new markers, distinct from the U50/UA and YA01/YA pairs just removed,
    // so Layout200 can remove exactly these two again by their own keys.
    Depois(l, "U01", "U", R("UA", "UA", "ImpostoDevol, PDevol, IPI, VIPIDevol"));
    Depois(l, "Y07", "Y07", R("YA", "YA", "TPag, VPag, Card, CNPJ, TBand, CAut"));
    // The header keeps its place as the second line; only the version in its suffix changes.
    Alterar(l, Fixo("B01", "A", CabecalhoA("3.10")));
    Alterar(l, R("B01", "B", "cUF, cNF, NatOp, indPag, mod, serie, nNF, dhEmi, dhSaiEnt, tpNF, idDest, cMunFG, tpImp, "
                             "tpEmis, CDV, tpAmb, finNFe, indFinal, indPres, procEmi, verProc, dhCont, xJust"));
    Alterar(l, R("F01", "F", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF"));
    Alterar(l, R("G01", "G", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF"));
    Alterar(l, R("I01", "I", "CProd, CEAN, XProd, NCM, EXTIPI, CFOP, UCom, QCom, VUnCom, VProd, CEANTrib, UTrib, "
                             "QTrib, VUnTrib, VFrete, VSeg, VDesc, VOutro, indTot, xPed, nItemPed, nFCI"));
    Alterar(l, R("K01", "K", "NLote, QLote, DFab, DVal, VPMC"));
    Alterar(l, R("LA", "LA", "CProdANP, PpMixGN, CODIF, QTemp, UFCons"));
    // In 4.00 the N line carries a single separator; here its suffix is empty, so the line is the
    // marker and N alone.
    Alterar(l, Fixo("N01", "N", QString()));
    Alterar(l, R("N02", "N02", "Orig, CST, ModBC, VBC, PICMS, VICMS"));
    Alterar(l, R("N03", "N03", "Orig, CST, ModBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST"));
    Alterar(l, R("N04", "N04", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, VICMSDeson, MotDesICMS"));
    Alterar(l, R("N05", "N05", "Orig, CST, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST, VICMSDeson, MotDesICMS"));
    Alterar(l, R("N07", "N07", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMSOp, PDif, VICMSDif, VICMS"));
    Alterar(l, R("N08", "N08", "Orig, CST, VBCSTRet, VICMSSTRet"));
    Alterar(l, R("N09", "N09", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, "
                               "PICMSST, VICMSST, VICMSDeson, MotDesICMS"));
    Alterar(l, R("N10", "N10", "Orig, CST, ModBC, VBC, PRedBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, "
                               "PICMSST, VICMSST, VICMSDeson, MotDesICMS"));
    Alterar(l, R("N10b", "N10b", "Orig, CST, vBCSTRet, vICMSSTRet, vBCSTDest, vICMSSTDest"));
    Alterar(l, R("N10e", "N10e", "Orig, CSOSN, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST, pCredSN, vCredICMSSN"));
    Alterar(l, R("N10f", "N10f", "Orig, CSOSN, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST"));
    Alterar(l, R("N10g", "N10g", "Orig, CSOSN, vBCSTRet, vICMSSTRet"));
    Alterar(l, R("N10h", "N10h", "Orig, CSOSN, modBC, vBC, pRedBC, pICMS, vICMS, modBCST, pMVAST, pRedBCST, vBCST, "
                                 "pICMSST, vICMSST, pCredSN, vCredICMSSN"));
    Alterar(l, R("NA", "NA", "vBCUFDest, pFCPUFDest, pICMSUFDest, pICMSInter, pICMSInterPart, vFCPUFDest, vICMSUFDest, "
                             "vICMSUFRemet"));
    Alterar(l, R("O01", "O", "ClEnq, CNPJProd, CSelo, QSelo, CEnq"));
    Alterar(l, R("R01", "R02", "VBC, PPIS"));
    Alterar(l, R("R01", "R04", "QBCProd, VAliqProd"));
    Alterar(l, R("W02", "W02", "vBC, vICMS, vICMSDeson, vBCST, vST, vProd, vFrete, vSeg, vDesc, vII, vIPI, vPIS, "
                               "vCOFINS, vOutro, vNF, vTotTrib"));
    // Vagao and Balsa return as fields of X22, since the X25a and X25b records were removed above.
    Alterar(l, R("X22", "X22", "Placa, UF, RNTC, Vagao, Balsa"));
    return l;
}

// Many of the removals below take out records that exist only because Layout310 inserted or kept
// them, such as UA, YA and NA; a change to Layout310's edits has to be matched here or a Q_ASSERT
// fails.
TLayout Layout200()
{
    TLayout l = Layout310();
    for (const auto& [m, n] :
         {std::pair{"B", "NOTA FISCAL"}, {"BA", "BA02"}, {"BA03", "BA03"}, {"BA10", "BA10"}, {"BA13", "BA13"},
          {"BA14", "BA14"}, {"BA20", "BA20"}, {"E01", "E03a"}, {"G01", "GA02"}, {"G01", "GA03"}, {"I05A", "I05a"},
          {"I05c", "I05c"}, {"I50", "I50"}, {"I52", "I52"}, {"J01", "JA"}, {"L01", "L"}, {"LA", "LA"},
          {"LA07", "LA07"}, {"LB", "LB"}, {"NA", "NA"}, {"UA", "UA"}, {"W04c", "W04c"}, {"W04e", "W04e"},
          {"W04g", "W04g"}, {"X26", "X33"}, {"YA", "YA"}, {"ZA", "ZA"}, {"ZB", "ZB"}, {"ZC", "ZB"},
          {"ZC04", "ZC04"}, {"ZC10", "ZC10"}})
        Sem(l, m, n);
    // The title record is removed with marker B and put back with marker B01 as the first line, so
    // in 2.00 the first line reads "<B01>   NOTA FISCAL|1".
    Depois(l, nullptr, nullptr, Fixo("B01", "NOTA FISCAL", QStringLiteral("|1")));
    // The referenced-document records form a chain after B: each insert names the one placed by
    // the call before it, so the calls must stay in this order to come out as B13, B14, B20a,
    // B20d, B20e, B20i, B20j.
    Depois(l, "B01", "B", R("B12a", "B13", "refNFe"));
    Depois(l, "B12a", "B13", R("B14", "B14", "cUF, AAMM, CNPJ, Mod, serie, nNF"));
    Depois(l, "B14", "B14", R("B20a", "B20a", "cUF, AAMM, IE, Mod, serie, nNF"));
    Depois(l, "B20a", "B20a", R("B20d", "B20d", "CNPJ"));
    Depois(l, "B20d", "B20d", R("B20e", "B20e", "CPF"));
    Depois(l, "B20e", "B20e", R("B20i", "B20i", "refCTe"));
    Depois(l, "B20i", "B20i", R("B20j", "B20j", "mod, nECF, nCOO"));
    // J is inserted after I25 to take the place of the J01/JA record removed above; likewise L00/L
    // and the L chain after K, X33 under its own marker after X26, and ZA01 and ZB01 after Z10.
    Depois(l, "I25", "I25", R("J01", "J", "tpOp, chassi, cCor, xCor, pot, Cilin, pesoL, pesoB, NSerie, TpComb, NMotor, "
                                          "CMT, Dist, AnoMod, AnoFab, TpPint, TpVeic, EspVeic, VIN, CondVeic, CMod, "
                                          "cCorDENATRAN, lota, tpRest"));
    Depois(l, "K01", "K", R("L00", "L", "TpArma, NSerie, NCano, Descr"));
    Depois(l, "L00", "L", R("L01", "L01", "CProdANP, CODIF, QTemp, UFCons"));
    Depois(l, "L01", "L01", R("L105", "L105", "QBCProd, VAliqProd, VCIDE"));
    Depois(l, "L105", "L105", R("L109", "L109", "VBCICMS, VICMS, VBCICMSST, VICMSST"));
    Depois(l, "L109", "L109", R("L114", "L114", "VBCICMSSTDest, VICMSSTDest"));
    Depois(l, "L114", "L114", R("L117", "L117", "VBCICMSSTCons, VICMSSTCons, UFCons"));
    Depois(l, "X26", "X26", R("X33", "X33", "NLacre"));
    Depois(l, "Z10", "Z10", R("ZA01", "ZA", "UFEmbarq, XLocEmbarq"));
    Depois(l, "ZA01", "ZA", R("ZB01", "ZB", "XNEmp, XPed, XCont"));
    Alterar(l, Fixo("B01", "A", CabecalhoA("2.00")));
    // The 2.00 record B still has separate date and hour fields, in place of the dhEmi and
    // dhSaiEnt of the newer layouts.
    Alterar(l, R("B01", "B", "cUF, cNF, NatOp, indPag, mod, serie, nNF, dEmi, dSaiEnt, hSaiEnt, tpNF, cMunFG, TpImp, "
                             "TpEmis, CDV, TpAmb, FinNFe, ProcEmi, VerProc, dhCont, xJust"));
    Alterar(l, R("E01", "E", "XNome, IE, ISUF, EMAIL"));
    Alterar(l, R("I18", "I18", "NDI, DDI, XLocDesemb, UFDesemb, DDesemb, CExportador"));
    Alterar(l, R("I25", "I25", "NAdicao, NSeqAdic, CFabricante, VDescDI"));
    Alterar(l, R("N04", "N04", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS"));
    Alterar(l, R("N05", "N05", "Orig, CST, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST"));
    Alterar(l, R("N06", "N06", "Orig, CST"));
    Alterar(l, R("N07", "N07", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS"));
    Alterar(l, R("N09", "N09", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, "
                               "PICMSST, VICMSST"));
    Alterar(l, R("N10", "N10", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, "
                               "PICMSST, VICMSST"));
    Alterar(l, R("N10a", "N10a", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, "
                                 "PICMSST, VICMSST, pBCOp, UFST"));
    Alterar(l, R("N10g", "N10g", "Orig, CSOSN, modBCST, vBCSTRet, vICMSSTRet"));
    Alterar(l, R("O07", "O10", "VBC, PIPI"));
    Alterar(l, R("O07", "O11", "QUnid, VUnid"));
    Alterar(l, R("Q05", "Q07", "VBC, PPIS"));
    Alterar(l, R("U01", "U", "VBC, VAliq, VISSQN, CMunFG, CListServ, CSitTrib"));
    Alterar(l, R("W02", "W02", "VBC, VICMS, VBCST, VST, VProd, VFrete, VSeg, VDesc, VII, VIPI, VPIS, VCOFINS, VOutro, "
                               "VNF, VTotTrib"));
    Alterar(l, R("W17", "W17", "VServ, VBC, VISS, VPIS, VCOFINS"));
    Alterar(l, R("X03", "X03", "XNome, IE, XEnder, UF, XMun"));
    Alterar(l, R("X22", "X22", "Placa, UF, RNTC"));
    return l;
}

// Drops the B20 records and the N10a to N10h records, which here exist only through the newer
// layouts, together with the CNPJ and CPF records of F and G.
TLayout Layout110()
{
    TLayout l = Layout200();
    for (const auto& [m, n] :
         {std::pair{"B20a", "B20a"}, {"B20d", "B20d"}, {"B20e", "B20e"}, {"B20i", "B20i"}, {"B20j", "B20j"},
          {"F01", "F02"}, {"F01", "F02a"}, {"G01", "G02"}, {"G01", "G02a"}, {"N10a", "N10a"}, {"N10b", "N10b"},
          {"N10c", "N10c"}, {"N10d", "N10d"}, {"N10e", "N10e"}, {"N10f", "N10f"}, {"N10g", "N10g"},
          {"N10h", "N10h"}, {"Z07", "Z07"}})
        Sem(l, m, n);
    Alterar(l, Fixo("B01", "A", CabecalhoA("1.10")));
    Alterar(l, R("B01", "B", "cUF, cNF, NatOp, indPag, mod, serie, nNF, dEmi, dSaiEnt, tpNF, cMunFG, TpImp, TpEmis, "
                             "CDV, TpAmb, FinNFe, ProcEmi, VerProc"));
    Alterar(l, R("C01", "C", "XNome, XFant, IE, IEST, IM, CNAE"));
    Alterar(l, R("E01", "E", "XNome, IE, ISUF"));
    // With F02 and F02a removed, CNPJ becomes the first field of F itself; G is changed the same
    // way just below.
    Alterar(l, R("F01", "F", "CNPJ, XLgr, Nro, XCpl, XBairro, CMun, XMun, UF"));
    Alterar(l, R("G01", "G", "CNPJ, XLgr, Nro, XCpl, XBairro, CMun, XMun, UF"));
    Alterar(l, R("I01", "I", "CProd, CEAN, XProd, NCM, EXTIPI, Genero, CFOP, UCom, QCom, VUnCom, VProd, CEANTrib, "
                             "UTrib, QTrib, VUnTrib, VFrete, VSeg, VDesc"));
    Alterar(l, R("J01", "J", "TpOp, Chassi, CCor, XCor, Pot, CM3, PesoL, PesoB, NSerie, TpComb, NMotor, CMKG, Dist, "
                             "RENAVAM, AnoMod, AnoFab, TpPint, TpVeic, EspVeic, VIN, CondVeic, CMod"));
    Alterar(l, R("L01", "L01", "CProdANP, CODIF, QTemp"));
    Alterar(l, R("N08", "N08", "Orig, CST, VBCST, VICMSST"));
    Alterar(l, R("N10", "N10", "Orig, CST, ModBC, VBC, PRedBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, "
                               "PICMSST, VICMSST"));
    Alterar(l, R("U01", "U", "VBC, VAliq, VISSQN, CMunFG, CListServ"));
    return l;
}

}  // namespace

// Returns the empty string for any version other than the four matched exactly, "4.00", "3.10",
// "2.00" and "1.10"; a caller cannot tell an unknown version from an empty layout except by that
// result.
QString CarregarLayoutTXT(const QString& Versao)
{
    TLayout l;
    if (Versao == QLatin1String("4.00"))
        l = Layout400();
    else if (Versao == QLatin1String("3.10"))
        l = Layout310();
    else if (Versao == QLatin1String("2.00"))
        l = Layout200();
    else if (Versao == QLatin1String("1.10"))
        l = Layout110();
    else
        return QString();

    // Each record becomes one line: the bracketed marker padded with spaces to eight characters,
    // then the name and the suffix, all upper-cased.
    QString r;
    for (const TRegistro& reg : l) {
        // leftJustified pads but does not cut, so a marker written longer than eight characters
        // with its brackets would push the name right; the longest one here, "<YA01a>", is seven
        // characters and gets one space.
        const QString marca = u'<' + reg.Marca + u'>';
        // Worked case: Fixo("B", "NOTA FISCAL", "|1") gives "<B>" plus five spaces, then "NOTA
        // FISCAL|1". Upper-casing also folds the field names, so "cUF" is written as "CUF" and the
        // mixed casing of the lists above never reaches the output. Each line ends with a line
        // feed followed by a carriage return, in that order.
        r += (marca.leftJustified(8) + reg.Nome + reg.Sufixo).toUpper() + QStringLiteral("\n\r");
    }
    return r;
}
