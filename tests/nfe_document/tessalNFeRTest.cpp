// The NF-e reader on small documents written for one rule each: version gates, the
// identification quirks, payments, items cut from the text, tax code adjustments,
// the closing groups and the failures.

#include "tessalNFe.h"
#include "tessalNFeR.h"

#include "Ansi.h"
#include "DateTime.h"
#include "Exception.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// The 44-digit access key is used both in the infNFe Id, as "NFe" followed by the key, and in the
// protocol's chNFe, so tests can compare the two.
const QString Chave = QStringLiteral("35200159594315000157550010000000022062777169");

// The inner text of ide without its own tags; Montar adds <ide> and </ide>.
const QString IdePadrao = QStringLiteral(
    "<cUF>35</cUF><cNF>06277716</cNF><natOp>Venda</natOp><mod>55</mod><serie>1</serie><nNF>2</nNF>"
    "<dhEmi>2020-01-02T12:34:56-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG>"
    "<tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>9</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal>"
    "<indPres>1</indPres><procEmi>0</procEmi><verProc>teste</verProc>");

// xNome holds the &amp; entity, so reading it checks that entities are decoded; CEP begins with a
// zero, which an integer field drops, giving 1311000.
const QString EmitPadrao = QStringLiteral(
    "<emit><CNPJ>59594315000157</CNPJ><xNome>Emitente &amp; Filhos</xNome><enderEmit><xLgr>Rua A</xLgr>"
    "<nro>1</nro><xBairro>Centro</xBairro><cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF>"
    "<CEP>01311000</CEP></enderEmit><IE>111111111111</IE><CRT>1</CRT></emit>");

// Here CEP is written without the leading zero, and dest uses CPF, so emitter and recipient cover
// both forms of the document number.
const QString DestPadrao = QStringLiteral(
    "<dest><CPF>76586507812</CPF><xNome>Destinatario</xNome><enderDest><xLgr>Rua B</xLgr><nro>2</nro>"
    "<xBairro>Bairro</xBairro><cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF><CEP>1311000</CEP>"
    "<cPais>1058</cPais><xPais>BRASIL</xPais></enderDest><indIEDest>9</indIEDest></dest>");

// Chained QString::arg: the quote fills %1 on both sides of nItem, the number fills %2, cProd
// fills both %3 and imposto %4; Item(3, "X") gives <det nItem="3"> with cProd X, xProd "Produto
// X", 2 units of 5.00 and vProd 10.00.
QString Item(int nItem, const QString& cProd, const QString& imposto = QString(), const QChar aspas = u'"')
{
    return QStringLiteral("<det nItem=%1%2%1><prod><cProd>%3</cProd><cEAN>SEM GTIN</cEAN><xProd>Produto %3</xProd>"
                          "<NCM>64011000</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>2.0000</qCom>"
                          "<vUnCom>5.0000000000</vUnCom><vProd>10.00</vProd><cEANTrib>SEM GTIN</cEANTrib>"
                          "<uTrib>UN</uTrib><qTrib>2.0000</qTrib><vUnTrib>5.0000000000</vUnTrib><indTot>1</indTot>"
                          "</prod><imposto>%4</imposto></det>")
        .arg(aspas)
        .arg(nItem)
        .arg(cProd, imposto);
}

// Only four totals are given; the other ICMSTot fields are absent.
const QString TotalPadrao =
    QStringLiteral("<total><ICMSTot><vBC>10.00</vBC><vICMS>1.80</vICMS><vProd>10.00</vProd><vNF>10.00</vNF></ICMSTot></total>");

// One document assembled from its parts; a protocol turns it into an nfeProc.
struct TPartes {
    // With the defaults the parts form a complete 4.00 NFe with one item and no protocol; each
    // test overrides only the part it checks.
    QString versao = QStringLiteral("4.00");
    QString ide = IdePadrao;
    QString emitente = EmitPadrao;
    QString dest = DestPadrao;
    QString itens = Item(1, QStringLiteral("A1"));
    QString total = TotalPadrao;
    // Placed after total and before </infNFe>, so pag, transp, cobr, infAdic and the like go here.
    QString resto;      // groups after total
    QString fora;       // after infNFe, inside NFe: infNFeSupl, Signature
    QString protocolo;  // inner of infProt
};

// Parts go in the fixed order ide, emit, dest, det, total, then the rest; an empty emitente or
// dest string leaves that group out altogether.
QString Montar(const TPartes& p)
{
    QString nfe = QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe%1\" versao=\"%2\">")
                      .arg(Chave, p.versao);
    nfe += QStringLiteral("<ide>") + p.ide + QStringLiteral("</ide>") + p.emitente + p.dest + p.itens + p.total + p.resto;
    nfe += QStringLiteral("</infNFe>") + p.fora + QStringLiteral("</NFe>");
    // An empty protocol gives a bare NFe; any protocol text wraps the NFe in nfeProc with a
    // protNFe and a fixed infProt Id.
    if (p.protocolo.isEmpty())
        return nfe;
    return QStringLiteral("<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">") + nfe +
           QStringLiteral("<protNFe versao=\"4.00\"><infProt Id=\"ID135200000000001\">") + p.protocolo +
           QStringLiteral("</infProt></protNFe></nfeProc>");
}

// The text is handed to the reader's source directly, with no file loading; a false result from
// LerXml ends only this helper, and the calling test continues.
void LerEm(TNFe& nfe, const QString& xml)
{
    TNFeR leitor(&nfe);
    leitor.Leitor.Arquivo = xml;
    ASSERT_TRUE(leitor.LerXml());
}

// Runs the reader and gives the message it raised, empty when it raised nothing.
template <typename E = Exception>
QString Falha(TNFe& nfe, const QString& xml)
{
    // Only exceptions of type E are caught, so any other kind escapes to gtest and fails the test;
    // an empty return cannot tell "nothing raised" from a raised empty message.
    TNFeR leitor(&nfe);
    leitor.Leitor.Arquivo = xml;
    try {
        leitor.LerXml();
    } catch (const E& e) {
        return e.Message();
    }
    return QString();
}

TDateTime DataHora(int a, int m, int d, int h = 0, int n = 0, int s = 0)
{
    // Milliseconds are always zero, as in the values the reader makes from whole-second texts.
    return EncodeDateTime(a, m, d, h, n, s, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Frame: identity, version and the layout gates

TEST(tessalNFeR, IdentidadeEVersaoAusentesFalham)
{
    TNFe nfe;
    // The key appears only in the Id of a bare NFe, so this replace changes just that attribute,
    // to "NFeABC", with no digits.
    const QString semDigitos = Montar(TPartes{}).replace(QStringLiteral("NFe") + Chave, QStringLiteral("NFeABC"));
    EXPECT_EQ(Falha(nfe, semDigitos), QStringLiteral("Não encontrei o atributo: Id"));
    EXPECT_EQ(nfe.infNFe.ID, QStringLiteral("NFeABC"));  // stored before the check

    // Each invalid version is read into a model preset to 3.1, which shows the version is left as
    // it was on failure while the Id is still replaced.
    for (const char* versao : {"-1", "x", ""}) {
        TPartes p;
        p.versao = QString::fromLatin1(versao);
        TNFe outra;
        outra.infNFe.SetVersao(3.1);
        EXPECT_EQ(Falha(outra, Montar(p)), QStringLiteral("Não encontrei o atributo: versao")) << versao;
        EXPECT_EQ(outra.infNFe.ID, QStringLiteral("NFe") + Chave);
        EXPECT_DOUBLE_EQ(outra.infNFe.Versao(), 3.1);
    }
    // With the attribute removed altogether, the same message is raised as for an unreadable
    // value.
    TNFe semVersao;
    EXPECT_EQ(Falha(semVersao, Montar(TPartes{}).replace(QStringLiteral(" versao=\"4.00\""), QString())),
              QStringLiteral("Não encontrei o atributo: versao"));
}

TEST(tessalNFeR, PortasDeVersao)
{
    // One document holding the elements of every layout; the version picks which are read.
    TPartes p;
    // The ide holds both the 2.00 date elements and the 3.x date-time elements, with different
    // days, so each case shows which set was read.
    p.ide = QStringLiteral(
        "<cUF>35</cUF><cNF>1</cNF><indPag>1</indPag><mod>55</mod>"
        "<dEmi>2011-03-04</dEmi><dSaiEnt>2011-03-05</dSaiEnt><hSaiEnt>10:20:30</hSaiEnt>"
        "<dhEmi>2020-01-02T12:34:56-03:00</dhEmi><dhSaiEnt>2020-01-03T08:00:00-02:00</dhSaiEnt>"
        "<tpNF>1</tpNF><idDest>2</idDest><indFinal>1</indFinal><indPres>1</indPres><indIntermed>1</indIntermed>");
    // idEstrangeiro, IM and indIEDest 2 are read only from 3.x; IE ISENTO is read at every
    // version.
    p.dest = QStringLiteral("<dest><idEstrangeiro>ABC123</idEstrangeiro><xNome>Exterior</xNome>"
                            "<indIEDest>2</indIEDest><IE>ISENTO</IE><IM>999</IM></dest>");
    // indEscala, CNPJFab and cBenef are inserted before CFOP, where the layout places them; the
    // reader takes them only from 4.00 on.
    p.itens = Item(1, QStringLiteral("A1")).replace(
        QStringLiteral("<CFOP>"), QStringLiteral("<indEscala>N</indEscala><CNPJFab>12345678000195</CNPJFab>"
                                                 "<cBenef>SP123</cBenef><CFOP>"));
    p.total = QStringLiteral("<total><ICMSTot><vNF>100.00</vNF></ICMSTot><ISSQNtot><vServ>10.00</vServ>"
                             "<dCompet>2020-01-02</dCompet><vISSRet>1.50</vISSRet><cRegTrib>5</cRegTrib>"
                             "</ISSQNtot></total>");
    // vTroco comes before the detPag elements, so a reader working below 4 that takes the whole
    // pag as one payment finds the first tPag and vPag: 01 and 60.00.
    p.resto = QStringLiteral("<pag><vTroco>5.00</vTroco><detPag><tPag>01</tPag><vPag>60.00</vPag></detPag>"
                             "<detPag><tPag>03</tPag><vPag>45.00</vPag></detPag></pag>");

    struct Caso {
        const char* versao;
        double lida;
        bool data3;  // dhEmi/dhSaiEnt in place of dEmi/dSaiEnt/hSaiEnt, and the other 3.x fields
        bool v4;
        int pagamentos;
    } casos[] = {
        {"2.00", 2.0, false, false, 0},
        {"0", 2.0, false, false, 0},  // 0 reads as layout 2.00
        {"3.10", 3.1, true, false, 1},  // below 4 every pag is a payment: the one pag here
        {"4.00", 4.0, true, true, 2},   // from 4 the payments are the detPag
    };
    // The same parts are reused; only the version attribute changes from case to case.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.versao);
        p.versao = QString::fromLatin1(c.versao);
        TNFe nfe;
        // Each case reads into a fresh model, so a field the version does not read holds the
        // model's default, which the expectations below spell out.
        LerEm(nfe, Montar(p));
        const TIde& ide = nfe.Ide;
        EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), c.lida);
        EXPECT_EQ(ide.indPag, ipPrazo);  // read whatever the version
        if (c.data3) {
            EXPECT_EQ(ide.dEmi, DataHora(2020, 1, 2, 12, 34, 56));  // the UTC offset is not applied
            EXPECT_EQ(ide.dSaiEnt, DataHora(2020, 1, 3, 8));
            // From 3.x the exit time is inside dhSaiEnt, so hSaiEnt stays empty.
            EXPECT_EQ(ide.hSaiEnt, TDateTime());
        } else {
            EXPECT_EQ(ide.dEmi, DataHora(2011, 3, 4));
            EXPECT_EQ(ide.dSaiEnt, DataHora(2011, 3, 5));
            EXPECT_EQ(ide.hSaiEnt, EncodeTime(10, 20, 30, 0));
        }
        // idDest 2 maps to doInterestadual when read; at 2.00 the default doInterna stays.
        EXPECT_EQ(ide.idDest, c.data3 ? doInterestadual : doInterna);
        EXPECT_EQ(ide.indFinal, c.data3 ? cfConsumidorFinal : cfNao);
        EXPECT_EQ(ide.indPres, c.data3 ? pcPresencial : pcNao);
        EXPECT_EQ(ide.indIntermed, c.v4 ? iiOperacaoComIntermediador : iiSemOperacao);
        EXPECT_EQ(nfe.Dest.idEstrangeiro, c.data3 ? QStringLiteral("ABC123") : QString());
        // indIEDest 2 maps to inIsento when read; below 3 the default inContribuinte stays.
        EXPECT_EQ(nfe.Dest.indIEDest, c.data3 ? inIsento : inContribuinte);
        EXPECT_EQ(nfe.Dest.IM, c.data3 ? QStringLiteral("999") : QString());
        EXPECT_EQ(nfe.Dest.IE, QStringLiteral("ISENTO"));
        EXPECT_EQ(nfe.Total.ISSQNtot.vServ, Currency(10));
        EXPECT_EQ(nfe.Total.ISSQNtot.dCompet, c.data3 ? DataHora(2020, 1, 2) : TDateTime());
        EXPECT_EQ(nfe.Total.ISSQNtot.vISSRet, c.data3 ? Currency(1.5) : Currency());
        // cRegTrib 5 maps to RTISSMEI when read; otherwise RTISSMicroempresaMunicipal is what the
        // model holds.
        EXPECT_EQ(nfe.Total.ISSQNtot.cRegTrib, c.data3 ? RTISSMEI : RTISSMicroempresaMunicipal);
        const TProd& prod = nfe.Det[0]->Prod;
        EXPECT_EQ(prod.indEscala, c.v4 ? ieNaoRelevante : ieNenhum);
        EXPECT_EQ(prod.CNPJFab, c.v4 ? QStringLiteral("12345678000195") : QString());
        EXPECT_EQ(prod.cBenef, c.v4 ? QStringLiteral("SP123") : QString());
        // Fatal, so pag[0] below is only touched when a payment exists.
        ASSERT_EQ(nfe.pag.Count(), c.pagamentos);
        if (c.pagamentos > 0) {
            EXPECT_EQ(nfe.pag[0]->tPag, fpDinheiro);
            EXPECT_EQ(nfe.pag[0]->vPag, Currency(60));
        }
        EXPECT_EQ(nfe.pag.vTroco, c.v4 ? Currency(5) : Currency());
    }
}

TEST(tessalNFeR, FixtureLidaComOutrasVersoes)
{
    // The real 4.00 document relabelled: 3.10 still reads dhEmi, 2.00 looks for dEmi
    // (absent here) and ignores the payments.
    REQUIRE_FIXTURES();
    // The real layout-4.00 fixture; an empty read means it is missing and the cases would prove
    // nothing.
    const QString original = QString::fromUtf8(testsupport::ReadFixture(QStringLiteral("sped-nfe/nfe_layout4.xml")));
    ASSERT_FALSE(original.isEmpty());
    struct Caso {
        const char* versao;
        bool temData;
        int pagamentos;
    } casos[] = {{"4.00", true, 1}, {"3.10", true, 1}, {"2.00", false, 0}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.versao);
        QString xml = original;
        // Every versao="4.00" in the text is relabelled, not only the one on infNFe.
        xml.replace(QStringLiteral("versao=\"4.00\""), QStringLiteral("versao=\"%1\"").arg(QString::fromLatin1(c.versao)));
        TNFe nfe;
        LerEm(nfe, xml);
        // 4.00 and 3.10 read dhEmi, which the fixture has; 2.00 looks for dEmi, which it lacks,
        // and leaves the date empty.
        EXPECT_EQ(nfe.Ide.dEmi.IsEmpty(), !c.temData);
        EXPECT_EQ(nfe.pag.Count(), c.pagamentos);
        EXPECT_EQ(nfe.Det.Count(), 1);
    }
}

TEST(tessalNFeR, CodigoNumericoZeroViraMenosDois)
{
    struct Caso {
        const char* cNF;
        int esperado;
    } casos[] = {{"<cNF>00000000</cNF>", -2}, {"", -2}, {"<cNF>06277716</cNF>", 6277716}};
    for (const Caso& c : casos) {
        TPartes p;
        // A three-element ide is enough: the reader does not insist on the other identification
        // fields.
        p.ide = QStringLiteral("<cUF>35</cUF>") + QString::fromLatin1(c.cNF) + QStringLiteral("<tpNF>1</tpNF>");
        TNFe nfe;
        LerEm(nfe, Montar(p));
        EXPECT_EQ(nfe.Ide.cNF, c.esperado) << c.cNF;
    }
}

TEST(tessalNFeR, PagamentosPorVersao)
{
    // The 3.x form: each pag is one payment, the card data sits inside its pag, and indPag is
    // given only in the first.
    const QString doisPag = QStringLiteral("<pag><indPag>0</indPag><tPag>01</tPag><vPag>6.00</vPag></pag>"
                                           "<pag><tPag>03</tPag><vPag>4.00</vPag><card><CNPJ>11111111000191</CNPJ>"
                                           "<tBand>02</tBand><cAut>XYZ</cAut></card></pag>");
    // The 4.00 form: one pag holding detPag payments and vTroco, with tpIntegra in the card group.
    const QString detPag = QStringLiteral("<pag><detPag><tPag>01</tPag><vPag>6.00</vPag></detPag>"
                                          "<detPag><tPag>03</tPag><vPag>4.00</vPag><card><tpIntegra>1</tpIntegra>"
                                          "<CNPJ>11111111000191</CNPJ><tBand>02</tBand><cAut>XYZ</cAut></card>"
                                          "</detPag><vTroco>0.50</vTroco></pag>");
    struct Caso {
        const char* versao;
        QString pagamentos;
        int quantos;
        Currency troco;
    } casos[] = {
        {"3.10", doisPag, 2, Currency(9)},  // the change is read only from 4.00 on
        {"4.00", detPag, 2, Currency(0.5)},
        {"2.00", doisPag, 1, Currency(9)},  // untouched: the payment put there before stays
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.versao);
        TPartes p;
        p.versao = QString::fromLatin1(c.versao);
        p.resto = c.pagamentos;
        TNFe nfe;
        // The model starts with one payment of 7 and change of 9, so each case shows whether the
        // reader cleared, replaced or left them.
        nfe.pag.New()->vPag = Currency(7);
        nfe.pag.vTroco = Currency(9);
        LerEm(nfe, Montar(p));
        ASSERT_EQ(nfe.pag.Count(), c.quantos);
        EXPECT_EQ(nfe.pag.vTroco, c.troco);
        // Only the 2.00 case gives one payment, the one preset, and nothing more is checked for
        // it.
        if (c.quantos == 1) {
            EXPECT_EQ(nfe.pag[0]->vPag, Currency(7));
            continue;
        }
        const TpagCollectionItem& primeiro = *nfe.pag[0];
        const TpagCollectionItem& cartao = *nfe.pag[1];
        EXPECT_EQ(primeiro.tPag, fpDinheiro);
        EXPECT_EQ(primeiro.vPag, Currency(6));
        EXPECT_EQ(primeiro.CNPJ, QString());  // no card group
        EXPECT_EQ(cartao.tPag, fpCartaoCredito);
        EXPECT_EQ(cartao.vPag, Currency(4));
        EXPECT_EQ(cartao.CNPJ, QStringLiteral("11111111000191"));
        // tBand 02 maps to bcMasterCard.
        EXPECT_EQ(cartao.tBand, bcMasterCard);
        EXPECT_EQ(cartao.cAut, QStringLiteral("XYZ"));
        EXPECT_EQ(cartao.indPag, ipNenhum);  // absent: the converter's first entry
    }
}

TEST(tessalNFeR, NFeAvulsaENfeProc)
{
    TPartes p;
    TNFe nfe;
    // Preset values show that reading a bare NFe leaves the protocol fields as they were.
    nfe.procNFe.nProt = QStringLiteral("anterior");
    nfe.procNFe.cStat = 1;
    LerEm(nfe, Montar(p));
    EXPECT_EQ(nfe.procNFe.nProt, QStringLiteral("anterior"));  // a bare NFe has no protocol
    EXPECT_EQ(nfe.procNFe.cStat, 1);

    // chNFe is filled with the test key, so the model can be compared with Chave below.
    p.protocolo = QStringLiteral(
        "<tpAmb>2</tpAmb><verAplic>SP_NFE_PL_009_V4</verAplic><chNFe>%1</chNFe>"
        "<dhRecbto>2020-01-02T12:40:00-03:00</dhRecbto><nProt>135200000000001</nProt>"
        "<digVal>abc=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>")
                      .arg(Chave);
    // The same model is read again, now from an nfeProc, so the preset protocol values must be
    // overwritten.
    LerEm(nfe, Montar(p));
    const TProcNFe& prot = nfe.procNFe;
    EXPECT_EQ(prot.tpAmb, taHomologacao);
    EXPECT_EQ(prot.verAplic, QStringLiteral("SP_NFE_PL_009_V4"));
    EXPECT_EQ(prot.chNFe, Chave);
    // The UTC offset of dhRecbto is not applied, so the time stays 12:40.
    EXPECT_EQ(prot.dhRecbto, DataHora(2020, 1, 2, 12, 40));
    EXPECT_EQ(prot.nProt, QStringLiteral("135200000000001"));
    EXPECT_EQ(prot.digVal, QStringLiteral("abc="));
    EXPECT_EQ(prot.cStat, 100);
    EXPECT_EQ(prot.xMotivo, QStringLiteral("Autorizado o uso da NF-e"));
    // No cMsg element, so the field reads 0.
    EXPECT_EQ(prot.cMsg, 0);
    // The wrapper's attributes are skipped: Id and versao come from infNFe.
    EXPECT_EQ(nfe.infNFe.ID, QStringLiteral("NFe") + Chave);

    // Only infProt speaks for the authority: an element of protNFe before it is not read.
    TNFe outra;
    // A second chNFe and nProt are put inside protNFe ahead of infProt; the values read must still
    // be those of infProt.
    QString comExtra = Montar(p);
    comExtra.replace(QStringLiteral("<infProt "),
                     QStringLiteral("<chNFe>35200199999999000191550010000000011000000019</chNFe><nProt>1</nProt><infProt "));
    LerEm(outra, comExtra);
    EXPECT_EQ(outra.procNFe.chNFe, Chave);
    EXPECT_EQ(outra.procNFe.nProt, QStringLiteral("135200000000001"));
}

TEST(tessalNFeR, PartesEEnderecos)
{
    TPartes p;
    // Three references of different kinds: refNFP with CPF, refECF, and refNFe with a key.
    p.ide += QStringLiteral(
        "<NFref><refNFP><cUF>35</cUF><AAMM>1912</AAMM><CPF>76586507812</CPF><IE>ISENTO</IE><mod>04</mod>"
        "<serie>0</serie><nNF>12</nNF></refNFP></NFref>"
        "<NFref><refECF><mod>2D</mod><nECF>001</nECF><nCOO>000123</nCOO></refECF></NFref>"
        "<NFref><refNFe>35191111111111111111550010000000011000000010</refNFe></NFref>");
    // No dest group at all, to show what the reader does with a missing recipient.
    p.dest.clear();
    p.resto = QStringLiteral("<retirada><CNPJ>11111111000191</CNPJ><xLgr>Rua R</xLgr><cMun>3550308</cMun>"
                             "<UF>SP</UF></retirada><autXML><CPF>76586507812</CPF></autXML>"
                             "<autXML><CNPJ>11111111000191</CNPJ></autXML>");
    TNFe nfe;
    // Preset values show which fields the reader overwrites: xPais is replaced by the default,
    // xNome of dest is kept.
    nfe.Emit.EnderEmit.xPais = QStringLiteral("antes");
    nfe.Dest.xNome = QStringLiteral("fica");
    // autXML is searched in the whole text, wherever it stands.
    LerEm(nfe, Montar(p));

    EXPECT_EQ(nfe.Emit.xNome, QStringLiteral("Emitente & Filhos"));
    EXPECT_EQ(nfe.Emit.CRT, crtSimplesNacional);
    // The CEP "01311000" is stored as an integer, so the leading zero is lost.
    EXPECT_EQ(nfe.Emit.EnderEmit.CEP, 1311000);
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);  // absent: Brazil
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, QStringLiteral("BRASIL"));
    EXPECT_EQ(nfe.Dest.indIEDest, inNaoContribuinte);  // no dest
    EXPECT_EQ(nfe.Dest.xNome, QStringLiteral("fica"));
    EXPECT_EQ(nfe.Retirada.CNPJCPF, QStringLiteral("11111111000191"));
    // Unlike enderEmit, retirada gets no default country: an absent cPais stays 0 and xPais empty.
    EXPECT_EQ(nfe.Retirada.cPais, 0);  // no default here
    EXPECT_EQ(nfe.Retirada.xPais, QString());
    ASSERT_EQ(nfe.autXML.Count(), 2);
    EXPECT_EQ(nfe.autXML[0]->CNPJCPF, QStringLiteral("76586507812"));
    EXPECT_EQ(nfe.autXML[1]->CNPJCPF, QStringLiteral("11111111000191"));

    ASSERT_EQ(nfe.Ide.NFref.Count(), 3);
    const TRefNFP& nfp = nfe.Ide.NFref[0]->RefNFP;
    EXPECT_EQ(nfp.CNPJCPF, QStringLiteral("76586507812"));
    EXPECT_EQ(nfp.modelo, QStringLiteral("4"));  // a text taken from the integer
    EXPECT_EQ(nfp.nNF, 12);
    // Only the group of its own kind is filled in each reference; the refNF of the refNFP entry
    // stays empty.
    EXPECT_EQ(nfe.Ide.NFref[0]->RefNF.nNF, 0);
    EXPECT_EQ(nfe.Ide.NFref[1]->RefECF.modelo, ECFModRef2D);
    EXPECT_EQ(nfe.Ide.NFref[1]->RefECF.nCOO, QStringLiteral("000123"));
    EXPECT_EQ(nfe.Ide.NFref[2]->refNFe, QStringLiteral("35191111111111111111550010000000011000000010"));
    // A refNFe entry leaves its ECF group at the empty model value.
    EXPECT_EQ(nfe.Ide.NFref[2]->RefECF.modelo, ECFModRefVazio);
}

// ---------------------------------------------------------------------------
// Items

TEST(tessalNFeR, ItensCortadosUmAUm)
{
    TPartes p;
    // Out of order numbers, two identical items, CR LF pairs inside values.
    const QString repetido = Item(7, QStringLiteral("R"));
    // Item 3 gets a two-line infAdProd with CR LF inside the value, the copies of item 7 are
    // separated by CR LF and spaces, and item 1 gets a quantity with five places and a unit value
    // with ten.
    p.itens = Item(3, QStringLiteral("X")).replace(QStringLiteral("</prod>"),
                                                   QStringLiteral("</prod><infAdProd>linha 1\r\nlinha 2</infAdProd>")) +
              QStringLiteral("\r\n  ") + repetido + QStringLiteral("\r\n") + repetido +
              Item(1, QStringLiteral("Y")).replace(QStringLiteral("<qCom>2.0000</qCom><vUnCom>5.0000000000</vUnCom>"),
                                                   QStringLiteral("<qCom>1.23456</qCom><vUnCom>0.1234567891</vUnCom>"));
    TNFe nfe;
    // Two preset items show that the item list is replaced, not added to.
    nfe.Det.New();
    nfe.Det.New();
    LerEm(nfe, Montar(p));
    ASSERT_EQ(nfe.Det.Count(), 4);
    // Items keep the order they have in the text, not the order of nItem, and duplicates are kept.
    const int numeros[] = {3, 7, 7, 1};
    const char* codigos[] = {"X", "R", "R", "Y"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(nfe.Det[i]->Prod.nItem, numeros[i]);
        EXPECT_EQ(nfe.Det[i]->Prod.cProd, QString::fromLatin1(codigos[i]));
    }
    // The CR LF inside the value is removed, not replaced by a space, so the two lines join.
    EXPECT_EQ(nfe.Det[0]->infAdProd, QStringLiteral("linha 1linha 2"));
    EXPECT_EQ(nfe.Det[1]->Prod.qCom, Currency(2));
    EXPECT_EQ(nfe.Det[1]->Prod.vUnCom, 5.0);
    EXPECT_EQ(nfe.Det[1]->Prod.IndTot, itSomaTotalNFe);
    EXPECT_EQ(nfe.Det[1]->Prod.CFOP, QStringLiteral("5102"));
    // The unit value keeps all its places, the quantity four.
    EXPECT_DOUBLE_EQ(nfe.Det[3]->Prod.vUnCom, 0.1234567891);
    // The quantity keeps four places with rounding: 1.23456 becomes 1.2346, raw value 12346.
    EXPECT_EQ(nfe.Det[3]->Prod.qCom, Currency::FromRaw(12346));
}

TEST(tessalNFeR, ItensSemQuebrasLidosComoOsComQuebras)
{
    // Items without line breaks are read in place, those with them from a copy without
    // them: both ways give the same items.
    auto ler = [](const QString& separador) {
        TPartes p;
        p.itens = Item(3, QStringLiteral("X")) + separador + Item(7, QStringLiteral("R")) + separador +
                  Item(7, QStringLiteral("R")) + Item(1, QStringLiteral("Y"));
        TNFe nfe;
        LerEm(nfe, Montar(p));
        QStringList lidos;
        for (int i = 0; i < nfe.Det.Count(); ++i)
            lidos << QStringLiteral("%1:%2:%3:%4")
                         .arg(nfe.Det[i]->Prod.nItem)
                         .arg(nfe.Det[i]->Prod.cProd, nfe.Det[i]->Prod.CFOP)
                         .arg(nfe.Det[i]->Prod.qCom.ToDouble());
        return lidos;
    };
    const QStringList noLugar = ler(QStringLiteral("  "));
    ASSERT_EQ(noLugar.size(), 4);
    // 3:X:510 is the start of "3:X:5102:2": item 3, code X and CFOP 5102.
    EXPECT_EQ(noLugar[0].left(7), QStringLiteral("3:X:510"));
    // CR LF separators must give exactly the items read without them.
    EXPECT_EQ(noLugar, ler(QStringLiteral("\r\n  ")));
}

TEST(tessalNFeR, SemItensOuItensIlegiveis)
{
    // No det at all: the list is emptied and that is all.
    TPartes p;
    p.itens.clear();
    TNFe nfe;
    // A preset item shows that a document without det still clears the list.
    nfe.Det.New();
    LerEm(nfe, Montar(p));
    EXPECT_EQ(nfe.Det.Count(), 0);

    // det elements that give no item must not look like an invoice without items.
    TPartes semTotal;
    // Two valid items, but with total removed they are not read; the reader raises with the count
    // of det elements against items read.
    semTotal.itens = Item(1, QStringLiteral("A")) + Item(2, QStringLiteral("B"));
    semTotal.total.clear();
    TNFe outra;
    EXPECT_EQ(Falha(outra, Montar(semTotal)),
              QStringLiteral("Itens do documento não lidos: 2 elemento(s) det e 0 item(ns) lido(s)"));
    EXPECT_EQ(outra.Det.Count(), 0);
    // The error is raised after the other groups were read, so the model keeps the emitter.
    EXPECT_EQ(outra.Emit.xNome, QStringLiteral("Emitente & Filhos"));  // the rest was read

    // A product without indTot does not add up; an absent prod reads empty.
    TPartes semIndTot;
    // Without indTot the product reads as itNaoSomaTotalNFe.
    semIndTot.itens = Item(1, QStringLiteral("A")).replace(QStringLiteral("<indTot>1</indTot>"), QString());
    TNFe terceira;
    LerEm(terceira, Montar(semIndTot));
    EXPECT_EQ(terceira.Det[0]->Prod.IndTot, itNaoSomaTotalNFe);
}

TEST(tessalNFeR, ItensSoOsDetFilhosDeInfNFe)
{
    // A det inside another element is no item, wherever it stands, and is never read: the
    // document then raises, its items of their own place read.
    TPartes p;
    // Count of det elements: A, three B inside <x>, C and D inside infAdic make six; only A and C
    // are children of infNFe, so two are read.
    p.itens = Item(1, QStringLiteral("A")) + QStringLiteral("<x>") + Item(2, QStringLiteral("B")).repeated(3) +
              QStringLiteral("</x>") + Item(3, QStringLiteral("C"));
    p.resto = QStringLiteral("<infAdic>") + Item(4, QStringLiteral("D")) + QStringLiteral("</infAdic>");
    TNFe nfe;
    EXPECT_EQ(Falha(nfe, Montar(p)), QStringLiteral("Itens do documento não lidos: 6 elemento(s) det e 2 item(ns) lido(s)"));
    ASSERT_EQ(nfe.Det.Count(), 2);
    EXPECT_EQ(nfe.Det[0]->Prod.cProd, QStringLiteral("A"));
    EXPECT_EQ(nfe.Det[1]->Prod.cProd, QStringLiteral("C"));

    // An item runs to the end tag that closes it, not to the first "</det>" inside it.
    TPartes aninhado;
    // A det nested in imposto adds one det element, making three against two items; item A must
    // still end at its own </det>, so B is read whole.
    aninhado.itens = Item(1, QStringLiteral("A"))
                         .replace(QStringLiteral("<imposto>"), QStringLiteral("<imposto><y><det></det></y>")) +
                     Item(2, QStringLiteral("B"));
    TNFe outra;
    EXPECT_EQ(Falha(outra, Montar(aninhado)),
              QStringLiteral("Itens do documento não lidos: 3 elemento(s) det e 2 item(ns) lido(s)"));
    ASSERT_EQ(outra.Det.Count(), 2);
    EXPECT_EQ(outra.Det[1]->Prod.cProd, QStringLiteral("B"));
}

TEST(tessalNFeR, NumeroDoItemInvalidoFalha)
{
    struct Caso {
        QString itens;
    } casos[] = {
        {Item(1, QStringLiteral("A"), QString(), u'\'')},  // the other quote than versao's
        {QStringLiteral("<det nItem=\"x1\"><prod><cProd>A</cProd></prod></det>")},
        {QStringLiteral("<det nItem=\"\"><prod><cProd>A</cProd></prod></det>")},
    };
    for (const Caso& c : casos) {
        TPartes p;
        // A valid item before each bad one shows that items read before the failure stay in the
        // model.
        p.itens = Item(1, QStringLiteral("ok")) + c.itens;
        TNFe nfe;
        // Each case must raise EConvertError with some message: a number quoted with apostrophes
        // while versao uses double quotes, a non-numeric number, an empty one.
        EXPECT_FALSE(Falha<EConvertError>(nfe, Montar(p)).isEmpty()) << c.itens.toStdString();
        EXPECT_EQ(nfe.Det.Count(), 1);  // items read before stay
    }

    // Without any versao=" the apostrophe is the quote of nItem.
    TPartes apostrofo;
    apostrofo.itens = Item(4, QStringLiteral("A"), QString(), u'\'');
    // Once versao uses apostrophes too, the apostrophe around nItem is accepted.
    QString xml = Montar(apostrofo).replace(QStringLiteral("versao=\"4.00\""), QStringLiteral("versao='4.00'"));
    TNFe nfe;
    LerEm(nfe, xml);
    ASSERT_EQ(nfe.Det.Count(), 1);
    EXPECT_EQ(nfe.Det[0]->Prod.nItem, 4);
    EXPECT_EQ(nfe.Det[0]->Prod.cProd, QStringLiteral("A"));
}

TEST(tessalNFeR, DetalhesDoProduto)
{
    TPartes p;
    // The arg fills the key into chNFe before the text replaces </prod>, so all the groups end up
    // inside prod.
    p.itens = Item(1, QStringLiteral("C")).replace(
        QStringLiteral("</prod>"),
        QStringLiteral(
            "<NVE>AA0001</NVE><NVE>AB0002</NVE>"
            "<DI><nDI>123</nDI><dDI>2020-01-05</dDI><xLocDesemb>Santos</xLocDesemb><UFDesemb>SP</UFDesemb>"
            "<dDesemb>2020-01-06</dDesemb><tpViaTransp>10</tpViaTransp><vAFRMM>1.50</vAFRMM>"
            "<tpIntermedio>2</tpIntermedio><CNPJ>11111111000191</CNPJ><cExportador>EXP</cExportador>"
            "<adi><nAdicao>1</nAdicao><nSeqAdic>2</nSeqAdic><cFabricante>F</cFabricante></adi>"
            "<adi><nAdicao>2</nAdicao><nSeqAdic>3</nSeqAdic><cFabricante>G</cFabricante></adi></DI>"
            "<detExport><nDraw>20200000001</nDraw></detExport>"
            "<detExport><nDraw>20200000002</nDraw><exportInd><nRE>123456789012</nRE><chNFe>%1</chNFe>"
            "<qExport>3.5</qExport></exportInd></detExport>"
            "<rastro><nLote>L1</nLote><qLote>1.5</qLote><dFab>2020-01-01</dFab><dVal>2021-01-01</dVal></rastro>"
            "<comb><cProdANP>210203001</cProdANP><descANP>GLP</descANP><UFCons>SP</UFCons>"
            "<CIDE><qBCProd>1</qBCProd><vAliqProd>0.1</vAliqProd><vCIDE>0.10</vCIDE></CIDE></comb></prod>")
            .arg(Chave));
    TNFe nfe;
    LerEm(nfe, Montar(p));
    const TProd& prod = nfe.Det[0]->Prod;
    ASSERT_EQ(prod.NVE.Count(), 2);
    EXPECT_EQ(prod.NVE[1]->NVE, QStringLiteral("AB0002"));
    ASSERT_EQ(prod.DI.Count(), 1);
    const TDICollectionItem& di = *prod.DI[0];
    // The model field is nDi while the element is nDI.
    EXPECT_EQ(di.nDi, QStringLiteral("123"));
    EXPECT_EQ(di.dDesemb, DataHora(2020, 1, 6));
    // tpViaTransp 10 maps to tvEntradaSaidaFicta and tpIntermedio 2 to tiContaOrdem.
    EXPECT_EQ(di.tpViaTransp, tvEntradaSaidaFicta);
    EXPECT_EQ(di.tpIntermedio, tiContaOrdem);
    EXPECT_EQ(di.CNPJ, QStringLiteral("11111111000191"));
    ASSERT_EQ(di.adi.Count(), 2);
    // The model field is nSeqAdi, filled from nSeqAdic: here 3 in the second adi.
    EXPECT_EQ(di.adi[1]->nSeqAdi, 3);
    EXPECT_EQ(di.adi[1]->cFabricante, QStringLiteral("G"));
    ASSERT_EQ(prod.detExport.Count(), 2);
    EXPECT_EQ(prod.detExport[0]->nDraw, QStringLiteral("20200000001"));
    EXPECT_EQ(prod.detExport[0]->nRE, QString());  // no exportInd
    EXPECT_EQ(prod.detExport[0]->qExport, Currency());
    EXPECT_EQ(prod.detExport[1]->chNFe, Chave);
    EXPECT_EQ(prod.detExport[1]->qExport, Currency(3.5));
    ASSERT_EQ(prod.rastro.Count(), 1);
    EXPECT_EQ(prod.rastro[0]->dVal, DataHora(2021, 1, 1));
    // cProdANP is stored as an integer.
    EXPECT_EQ(prod.comb.cProdANP, 210203001);
    EXPECT_EQ(prod.comb.UFcons, QStringLiteral("SP"));
    EXPECT_EQ(prod.comb.ICMSCons.UFcons, QStringLiteral("SP"));  // the same element, read twice
    EXPECT_EQ(prod.comb.CIDE.vCIDE, Currency(0.1));
    // No med groups were given, so the list is empty.
    EXPECT_EQ(prod.med.Count(), 0);
}

// ---------------------------------------------------------------------------
// Taxes

TEST(tessalNFeR, AjustesDosCodigosDeICMS)
{
    struct Caso {
        const char* icms;
        TtessalCSTIcms cst;
        TtessalCSOSNIcms csosn;
    } casos[] = {
        {"<ICMS10><orig>0</orig><CST>10</CST></ICMS10>", cst10, csosnVazio},
        {"<ICMSPart><orig>0</orig><CST>10</CST><pBCOp>50.00</pBCOp><UFST>MG</UFST></ICMSPart>", cstPart10, csosnVazio},
        {"<ICMSPart><orig>0</orig><CST>90</CST></ICMSPart>", cstPart90, csosnVazio},
        {"<ICMSPart><orig>0</orig><CST>41</CST></ICMSPart>", cst41, csosnVazio},
        {"<ICMSST><orig>0</orig><CST>41</CST></ICMSST>", cstRep41, csosnVazio},
        {"<ICMSST><orig>0</orig><CST>60</CST></ICMSST>", cstRep60, csosnVazio},
        {"<ICMS60><orig>0</orig><CST>60</CST></ICMS60>", cst60, csosnVazio},
        {"<ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102>", cstVazio, csosn102},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.icms);
        TPartes p;
        p.itens = Item(1, QStringLiteral("A"),
                       QStringLiteral("<ICMS>") + QString::fromLatin1(c.icms) + QStringLiteral("</ICMS>"));
        TNFe nfe;
        LerEm(nfe, Montar(p));
        EXPECT_EQ(nfe.Det[0]->Imposto.ICMS.CST, c.cst);
        EXPECT_EQ(nfe.Det[0]->Imposto.ICMS.CSOSN, c.csosn);
    }
}

TEST(tessalNFeR, CodigoDoIPIPorTipoDeOperacao)
{
    // Without a CST the operation type decides: entry (tpNF 0) gives ipi53, exit (tpNF 1) gives
    // ipi03; a CST that is given is read as written.
    struct Caso {
        const char* tpNF;
        const char* ipi;
        TtessalCstIpi cst;
    } casos[] = {
        {"0", "<cEnq>999</cEnq>", ipi53},
        {"1", "<cEnq>999</cEnq>", ipi03},
        {"1", "<cEnq>999</cEnq><IPINT><CST>53</CST></IPINT>", ipi53},
        {"0", "<cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.00</pIPI><vIPI>10.00</vIPI></IPITrib>",
         ipi50},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ipi);
        TPartes p;
        p.ide = QStringLiteral("<cUF>35</cUF><tpNF>") + QString::fromLatin1(c.tpNF) + QStringLiteral("</tpNF>");
        p.itens = Item(1, QStringLiteral("A"), QStringLiteral("<IPI>") + QString::fromLatin1(c.ipi) + QStringLiteral("</IPI>"));
        TNFe nfe;
        LerEm(nfe, Montar(p));
        const TIPI& ipi = nfe.Det[0]->Imposto.IPI;
        EXPECT_EQ(ipi.CST, c.cst);
        EXPECT_EQ(ipi.cEnq, QStringLiteral("999"));
        // Only the IPITrib case carries vIPI, 10.00; the others leave it zero.
        EXPECT_EQ(ipi.vIPI, c.cst == ipi50 ? Currency(10) : Currency());
    }
}

TEST(tessalNFeR, ValoresDosImpostos)
{
    TPartes p;
    // One item with every tax group: ICMS00, interstate difference, PIS without value, COFINS by
    // rate, and ISSQN.
    p.itens = Item(
        1, QStringLiteral("A"),
        QStringLiteral(
            "<vTotTrib>3.21</vTotTrib>"
            "<ICMS><ICMS00><orig>2</orig><CST>00</CST><modBC>3</modBC><vBC>10.00</vBC><pICMS>18.0000</pICMS>"
            "<vICMS>1.80</vICMS><pFCP>2.1234</pFCP></ICMS00></ICMS>"
            "<ICMSUFDest><vBCUFDest>10.00</vBCUFDest><pICMSInter>12.00</pICMSInter></ICMSUFDest>"
            "<PIS><PISNT><CST>07</CST></PISNT></PIS>"
            "<COFINS><COFINSAliq><CST>01</CST><vBC>10.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>0.76</vCOFINS>"
            "</COFINSAliq></COFINS>"
            "<ISSQN><vBC>5.00</vBC><vAliq>2.00</vAliq><vISSQN>0.10</vISSQN><cMunFG>3550308</cMunFG>"
            "<cListServ>14.01</cListServ><indISS>1</indISS><indIncentivo>2</indIncentivo></ISSQN>"));
    // impostoDevol is a sibling of imposto, after it and still inside det.
    p.itens.replace(QStringLiteral("</imposto>"),
                    QStringLiteral("</imposto><impostoDevol><pDevol>50.00</pDevol></impostoDevol>"));
    TNFe nfe;
    LerEm(nfe, Montar(p));
    const TDetCollectionItem& det = *nfe.Det[0];
    const TImposto& imp = det.Imposto;
    EXPECT_EQ(imp.vTotTrib, Currency(3.21));
    // orig 2 maps to oeEstrangeiraAdquiridaBrasil and modBC 3 to dbiValorOperacao.
    EXPECT_EQ(imp.ICMS.orig, oeEstrangeiraAdquiridaBrasil);
    EXPECT_EQ(imp.ICMS.CST, cst00);
    EXPECT_EQ(imp.ICMS.modBC, dbiValorOperacao);
    EXPECT_EQ(imp.ICMS.vICMS, Currency(1.8));
    // pFCP with four places is kept exactly.
    EXPECT_EQ(imp.ICMS.pFCP, Currency(2.1234));
    EXPECT_EQ(imp.ICMSUFDest.pICMSInter, Currency(12));
    EXPECT_EQ(imp.PIS.CST, pis07);
    // PISNT carries no value, so vPIS stays zero.
    EXPECT_EQ(imp.PIS.vPIS, Currency());
    EXPECT_EQ(imp.COFINS.CST, cof01);
    EXPECT_EQ(imp.COFINS.vCOFINS, Currency(0.76));
    EXPECT_EQ(imp.ISSQN.cMunFG, 3550308);
    EXPECT_EQ(imp.ISSQN.cListServ, QStringLiteral("14.01"));
    EXPECT_EQ(imp.ISSQN.indISS, iiExigivel);
    // indISS 1 maps to iiExigivel and indIncentivo 2 to iiNao.
    EXPECT_EQ(imp.ISSQN.indIncentivo, iiNao);
    EXPECT_EQ(imp.IPI.CST, ipi00);  // no IPI group: as a new item holds it
    EXPECT_EQ(det.pDevol, Currency(50));
    EXPECT_EQ(det.vIPIDevol, Currency());  // impostoDevol without IPI
}

// ---------------------------------------------------------------------------
// Closing groups

TEST(tessalNFeR, GruposDeFechamento)
{
    TPartes p;
    // Every closing group at once, inside infNFe after total: transport with trailer, two volumes
    // with seals, billing with two instalments, intermediary, additional info with entities,
    // export, purchase, sugar cane and the technical contact.
    p.resto = QStringLiteral(
        "<transp><modFrete>1</modFrete><transporta><CPF>76586507812</CPF><xNome>Transp</xNome></transporta>"
        "<retTransp><vServ>100.00</vServ><CFOP>5353</CFOP><cMunFG>3550308</cMunFG></retTransp>"
        "<veicTransp><placa>ABC1234</placa><UF>SP</UF></veicTransp><reboque><placa>XYZ9876</placa></reboque>"
        "<vol><qVol>2</qVol><esp>CAIXA</esp><pesoL>10.125</pesoL><lacres><nLacre>L1</nLacre></lacres>"
        "<lacres><nLacre>L2</nLacre></lacres></vol><vol><qVol>1</qVol></vol></transp>"
        "<cobr><fat><nFat>F1</nFat><vOrig>10.00</vOrig><vLiq>10.00</vLiq></fat>"
        "<dup><nDup>001</nDup><dVenc>2020-02-01</dVenc><vDup>5.00</vDup></dup>"
        "<dup><nDup>002</nDup><dVenc>2020-03-01</dVenc><vDup>5.00</vDup></dup></cobr>"
        "<infIntermed><CNPJ>11111111000191</CNPJ><idCadIntTran>loja</idCadIntTran></infIntermed>"
        "<infAdic><infCpl>Obs &lt;1&gt;</infCpl><obsCont xCampo=\"Pedido\"><xTexto>123</xTexto></obsCont>"
        "<obsFisco xCampo=\"Lei\"><xTexto>art. 1</xTexto></obsFisco>"
        "<procRef><nProc>P1</nProc><indProc>1</indProc></procRef></infAdic>"
        "<exporta><UFSaidaPais>SP</UFSaidaPais><xLocExporta>Santos</xLocExporta></exporta>"
        "<compra><xPed>PED-1</xPed></compra>"
        "<cana><safra>2019/2020</safra><ref>01/2020</ref><forDia dia=\"1\"><qtde>12.3456000000</qtde></forDia>"
        "<forDia dia=\"2\"><qtde>1.5</qtde></forDia><qTotMes>13.8456000001</qTotMes><vFor>100.00</vFor>"
        "<deduc><xDed>Taxa</xDed><vDed>1.00</vDed></deduc></cana>"
        "<infRespTec><CNPJ>11111111000191</CNPJ><xContato>Fulano</xContato><idCSRT>1</idCSRT></infRespTec>");
    // infNFeSupl with a CDATA QR code, then the signature, both after </infNFe> and inside NFe.
    p.fora = QStringLiteral(
        "<infNFeSupl><qrCode><![CDATA[https://qr.exemplo/?p=1]]></qrCode><urlChave>u</urlChave></infNFeSupl>"
        "<Signature><SignedInfo><Reference URI=\"#NFe%1\"><DigestValue>dv=</DigestValue></Reference></SignedInfo>"
        "<SignatureValue>sv=</SignatureValue><KeyInfo><X509Data><X509Certificate>cert</X509Certificate>"
        "</X509Data></KeyInfo></Signature>")
                  .arg(Chave);
    TNFe nfe;
    LerEm(nfe, Montar(p));

    const TTransp& t = nfe.Transp;
    // modFrete 1 maps to mfContaDestinatario.
    EXPECT_EQ(t.modFrete, mfContaDestinatario);
    EXPECT_EQ(t.Transporta.CNPJCPF, QStringLiteral("76586507812"));
    EXPECT_EQ(t.retTransp.cMunFG, 3550308);
    EXPECT_EQ(t.retTransp.CFOP, QStringLiteral("5353"));
    EXPECT_EQ(t.veicTransp.placa, QStringLiteral("ABC1234"));
    ASSERT_EQ(t.Reboque.Count(), 1);
    ASSERT_EQ(t.Vol.Count(), 2);
    EXPECT_EQ(t.Vol[0]->pesoL, Currency(10.125));
    ASSERT_EQ(t.Vol[0]->Lacres.Count(), 2);
    EXPECT_EQ(t.Vol[0]->Lacres[1]->nLacre, QStringLiteral("L2"));
    // The second volume has no lacres, so its list is empty, not shared with the first.
    EXPECT_EQ(t.Vol[1]->Lacres.Count(), 0);
    EXPECT_EQ(nfe.Cobr.Fat.nFat, QStringLiteral("F1"));
    ASSERT_EQ(nfe.Cobr.Dup.Count(), 2);
    EXPECT_EQ(nfe.Cobr.Dup[1]->dVenc, DataHora(2020, 3, 1));
    EXPECT_EQ(nfe.infIntermed.idCadIntTran, QStringLiteral("loja"));
    // The entities &lt; and &gt; are decoded.
    EXPECT_EQ(nfe.InfAdic.infCpl, QStringLiteral("Obs <1>"));
    ASSERT_EQ(nfe.InfAdic.obsCont.Count(), 1);
    EXPECT_EQ(nfe.InfAdic.obsCont[0]->xCampo, QStringLiteral("Pedido"));
    EXPECT_EQ(nfe.InfAdic.obsCont[0]->xTexto, QStringLiteral("123"));
    EXPECT_EQ(nfe.InfAdic.obsFisco[0]->xCampo, QStringLiteral("Lei"));
    EXPECT_EQ(nfe.InfAdic.procRef[0]->indProc, ipJusticaFederal);
    EXPECT_EQ(nfe.exporta.xLocExporta, QStringLiteral("Santos"));
    EXPECT_EQ(nfe.compra.xPed, QStringLiteral("PED-1"));
    ASSERT_EQ(nfe.cana.fordia.Count(), 2);
    EXPECT_EQ(nfe.cana.fordia[0]->dia, 1);
    // 12.3456000000 is accepted because only zeros follow the fourth place.
    EXPECT_EQ(nfe.cana.fordia[0]->qtde, Currency(12.3456));
    EXPECT_EQ(nfe.cana.fordia[1]->qtde, Currency(1.5));
    EXPECT_DOUBLE_EQ(nfe.cana.qTotMes, 13.8456000001);  // floating: every place kept
    EXPECT_EQ(nfe.cana.deduc[0]->vDed, Currency(1));
    EXPECT_EQ(nfe.infRespTec.idCSRT, 1);
    // The CDATA wrapper is removed from qrCode.
    EXPECT_EQ(nfe.infNFeSupl.qrCode, QStringLiteral("https://qr.exemplo/?p=1"));
    EXPECT_EQ(nfe.infNFeSupl.urlChave, QStringLiteral("u"));
    // The signature reference keeps the '#' and the full Id.
    EXPECT_EQ(nfe.signature.URI, QStringLiteral("#NFe") + Chave);
    EXPECT_EQ(nfe.signature.DigestValue, QStringLiteral("dv="));
    EXPECT_EQ(nfe.signature.SignatureValue, QStringLiteral("sv="));
    EXPECT_EQ(nfe.signature.X509Certificate, QStringLiteral("cert"));
}

TEST(tessalNFeR, ConversoesQueFalham)
{
    struct Caso {
        const char* resto;
    } casos[] = {
        {"<transp><modFrete>9</modFrete><retTransp><vServ>1.00</vServ></retTransp></transp>"},  // no cMunFG
        {"<cana><forDia><qtde>1</qtde></forDia></cana>"},                                      // no dia
        {"<cana><forDia dia=\"a\"><qtde>1</qtde></forDia></cana>"},
        // The daily quantity has four places in the model: more is refused, not rounded.
        {"<cana><forDia dia=\"3\"><qtde>1.2345600000</qtde></forDia></cana>"},
    };
    for (const Caso& c : casos) {
        TPartes p;
        p.resto = QString::fromLatin1(c.resto);
        TNFe nfe;
        EXPECT_FALSE(Falha<EConvertError>(nfe, Montar(p)).isEmpty()) << c.resto;
    }
    // The last case again, now checking the exact message, which names the day and the text as
    // written.
    TPartes p;
    p.resto = QStringLiteral("<cana><forDia dia=\"3\"><qtde>1.2345600000</qtde></forDia></cana>");
    TNFe nfe;
    EXPECT_EQ(Falha<EConvertError>(nfe, Montar(p)),
              QStringLiteral("Quantidade do dia 3 de fornecimento de cana (forDia/qtde) não cabe em 4 casas "
                             "decimais: 1.2345600000"));
}

TEST(tessalNFeR, SegundaLeituraConservaGruposAusentes)
{
    // Groups absent from the second text keep the values of the first; the item list
    // and autXML are always replaced.
    TPartes primeira;
    // The first document sets two items, transport, billing, additional info and autXML.
    primeira.itens = Item(1, QStringLiteral("A")) + Item(2, QStringLiteral("B"));
    primeira.resto = QStringLiteral("<transp><modFrete>1</modFrete><vol><qVol>3</qVol></vol></transp>"
                                    "<cobr><dup><nDup>001</nDup></dup></cobr><infAdic><infCpl>primeira</infCpl></infAdic>"
                                    "<autXML><CPF>76586507812</CPF></autXML>");
    TPartes segunda;
    // The second has version 3.10, an emitter with only a CNPJ, no dest, one item and none of the
    // closing groups.
    segunda.versao = QStringLiteral("3.10");
    segunda.emitente = QStringLiteral("<emit><CNPJ>11111111000191</CNPJ></emit>");
    segunda.dest.clear();
    segunda.itens = Item(9, QStringLiteral("Z"));
    TNFe nfe;
    LerEm(nfe, Montar(primeira));
    // Read into the same model as the first, so what is not in the second text shows what a
    // reading keeps.
    LerEm(nfe, Montar(segunda));
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 3.1);
    EXPECT_EQ(nfe.Emit.CNPJCPF, QStringLiteral("11111111000191"));
    EXPECT_EQ(nfe.Emit.EnderEmit.xLgr, QStringLiteral("Rua A"));  // no enderEmit in the second
    // With no dest in the second text, the first recipient's CPF stays.
    EXPECT_EQ(nfe.Dest.CNPJCPF, QStringLiteral("76586507812"));
    EXPECT_EQ(nfe.Dest.indIEDest, inNaoContribuinte);
    ASSERT_EQ(nfe.Det.Count(), 1);
    EXPECT_EQ(nfe.Det[0]->Prod.cProd, QStringLiteral("Z"));
    // transp, cobr and infAdic are absent from the second text, so the first document's values
    // stay.
    EXPECT_EQ(nfe.Transp.modFrete, mfContaDestinatario);
    ASSERT_EQ(nfe.Transp.Vol.Count(), 1);
    EXPECT_EQ(nfe.Cobr.Dup.Count(), 1);
    EXPECT_EQ(nfe.InfAdic.infCpl, QStringLiteral("primeira"));
    // The autXML list is replaced even when the new text has none.
    EXPECT_EQ(nfe.autXML.Count(), 0);
    EXPECT_EQ(nfe.pag.Count(), 0);  // 3.10 empties the payments even without any
}

TEST(tessalNFe, SetXMLStringLeTextoAnsi)
{
    TPartes p;
    p.emitente = QStringLiteral("<emit><CNPJ>59594315000157</CNPJ><xNome>Ação São João</xNome></emit>");
    TNFe nfe;
    // The text is Ansi-encoded bytes, so the accented name reading back unchanged shows
    // SetXMLString decodes it as such.
    nfe.SetXMLString(Ansi::Encode(Montar(p)));
    EXPECT_EQ(nfe.Emit.xNome, QStringLiteral("Ação São João"));
    EXPECT_EQ(nfe.Det.Count(), 1);

    TPartes semId;
    // The Id is left empty, "Id=\"\"", so the reader's failure must come out of SetXMLString as an
    // Exception.
    QString xml = Montar(semId).replace(QStringLiteral("Id=\"NFe") + Chave, QStringLiteral("Id=\""));
    EXPECT_THROW(nfe.SetXMLString(Ansi::Encode(xml)), Exception);
}
