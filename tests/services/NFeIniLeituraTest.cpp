// Reading the INI form: alternative names and which one wins, presence and end tests with the
// "FIM" marker, gaps in the numbering, the presence rules of the item taxes, the change of the
// payments, and the two explicit ways in (a file, a text) beside the guessing one.

#include "KerboNFe.h"
#include "KerboNFeIniLeitor.h"
#include "KerboNFeNotasFiscais.h"

#include "Exception.h"
#include "FormatSettings.h"
#include "KerboBase.h"
#include "KerboUtilArquivo.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The document of an INI text, read over a fresh model with the default configuration.
TNFe Ler(const QString& texto)
{
    // The text is loaded into a TMemIniFile and read straight into a fresh TNFe with a default
    // TContexto, so no invoice, list or configuration takes part and each case starts from an
    // empty model.
    TMemIniFile ini;
    CarregarIniDeTexto(texto, ini);
    TNFe nfe;
    KerboNFeIni::LerNFeIni(ini, nfe, KerboNFeIni::TContexto());
    return nfe;
}

// "nn" is the minutes in this pattern and "mm" the month, as the expected "01/02/2020 10:11:12"
// shows.
QString Data(TDateTime d)
{
    return FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), d);
}

// QString::number always uses a point and drops trailing zeros, so 2.5 gives "2.5" and 100 gives
// "100" whatever the regional format.
QString Num(const Currency& c)
{
    return QString::number(c.ToDouble());
}

// An item section that the item loop accepts, followed by whatever the case adds.
const QString kItem = QStringLiteral("[Produto001]\ncProd=1\n");

// One reading case: a name for the trace, an INI text, a function that picks the value under test
// out of the model, and the text that value must give.
struct TCaso {
    const char* nome;
    QString ini;
    std::function<QString(const TNFe&)> valor;
    QString esperado;
};

void Conferir(const std::vector<TCaso>& casos)
{
    // Each case is read on its own through Ler, so no case sees the keys of another.
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(c.valor(Ler(c.ini)).toStdString(), c.esperado.toStdString());
    }
}

TEST(NFeIniLeitura, NomesAlternativosEQualVence)
{
    // Within a section a present text key wins even when empty, while a number left empty falls
    // through to the next name, so cNF= then Codigo=123 gives 123. When both section names exist
    // the fuller one wins (Identificacao over ide) and the other is not merged in, hence "|X". cUF
    // comes only from the emitter's acronym, SP giving 35 and EX giving 0. In 1.234,56 the comma
    // is last, so it is the decimal mark: 1234.56. The half-way 0,00005 comes out 0.
    Conferir({
        {"an empty cNF is no whole number: Codigo gives it", "[Identificacao]\ncNF=\nCodigo=123",
         [](const TNFe& n) { return QString::number(n.Ide.cNF); }, "123"},
        {"a present text key wins even when empty", "[Identificacao]\nnatOp=\nNaturezaOperacao=Venda",
         [](const TNFe& n) { return n.Ide.natOp; }, ""},
        {"the older name when the newer is absent", "[Identificacao]\nNaturezaOperacao=Venda",
         [](const TNFe& n) { return n.Ide.natOp; }, "Venda"},
        {"dhEmi before dEmi and Emissao",
         "[Identificacao]\nEmissao=03/02/2020\ndEmi=02/02/2020\ndhEmi=01/02/2020 10:11:12",
         [](const TNFe& n) { return Data(n.Ide.dEmi); }, "01/02/2020 10:11:12"},
        {"model and series without keys: 65 and 1", "[Identificacao]\nnNF=7",
         [](const TNFe& n) { return QStringLiteral("%1/%2").arg(n.Ide.modelo).arg(n.Ide.serie); }, "65/1"},
        {"names match without regard to case", "[IDENTIFICACAO]\nNATOP=Venda\nTPEMIS=9",
         [](const TNFe& n) { return n.Ide.natOp + TipoEmissaoParaTexto(n.Ide.tpEmis); }, "Venda9"},
        {"Identificacao wins over ide", "[ide]\nnatOp=B\n[Identificacao]\nverProc=X",
         [](const TNFe& n) { return n.Ide.natOp + u'|' + n.Ide.verProc; }, "|X"},
        {"ide when there is no Identificacao", "[ide]\nnatOp=B", [](const TNFe& n) { return n.Ide.natOp; }, "B"},
        {"emit when there is no Emitente", "[emit]\nRazao=Loja\nCNPJ=1",
         [](const TNFe& n) { return n.Emit.xNome + n.Emit.CNPJCPF; }, "Loja1"},
        {"Destinatario wins over dest", "[dest]\nxNome=B\n[Destinatario]\nNomeRazao=A",
         [](const TNFe& n) { return n.Dest.xNome; }, "A"},
        {"state of the emitter from its acronym", "[Emitente]\nUF=SP\ncMun=3550308",
         [](const TNFe& n) { return QStringLiteral("%1 %2").arg(n.Ide.cUF).arg(n.Ide.cMunFG); }, "35 3550308"},
        {"an acronym of no state gives 0", "[Emitente]\nUF=EX", [](const TNFe& n) { return QString::number(n.Ide.cUF); },
         "0"},
        {"the identification's cUF is not read", "[Identificacao]\ncUF=41\n[Emitente]\nUF=SP",
         [](const TNFe& n) { return QString::number(n.Ide.cUF); }, "35"},
        {"NumeroDI is the stronger name", kItem + "[DI001001]\nnDi=2\nNumeroDI=1",
         [](const TNFe& n) { return n.Det[0]->Prod.DI[0]->nDi; }, "1"},
        {"uTrib, qTrib and vUnTrib default to the commercial ones", kItem + "uCom=UN\nqCom=2,5\nvUnCom=1.25",
         [](const TNFe& n) {
             // With no uTrib, qTrib or vUnTrib keys the tributary unit, quantity and price copy
             // the commercial ones; qCom=2,5 and vUnCom=1.25 use different separators and both are
             // read.
             const TProd& p = n.Det[0]->Prod;
             return p.uTrib + u' ' + Num(p.qTrib) + u' ' + QString::number(p.vUnTrib);
         },
         "UN 2.5 1.25"},
        {"the last separator is the decimal one", "[Total]\nvNF=1.234,56\nValorNota=9",
         [](const TNFe& n) { return Num(n.Total.ICMSTot.vNF); }, "1234.56"},
        {"amounts go to the nearest ten-thousandth", "[Total]\nvNF=0,00005",
         [](const TNFe& n) { return Num(n.Total.ICMSTot.vNF); }, "0"},
        {"Fatura wins over fat", "[fat]\nnFat=2\n[Fatura]\nNumero=1", [](const TNFe& n) { return n.Cobr.Fat.nFat; },
         "1"},
        {"the ECF model under the writer's name", "[NFref001]\nTipo=ECF\nmodelo=2D\nnCOO=1",
         [](const TNFe& n) { return ECFModRefParaTexto(n.Ide.NFref[0]->RefECF.modelo); }, "2D"},
        {"an unknown code gives the first value", "[Transportador]\nmodFrete=X",
         [](const TNFe& n) { return ModalidadeFreteParaTexto(n.Transp.modFrete); }, "0"},
    });
}

TEST(NFeIniLeitura, PresencaFimELacunas)
{
    // Lists each item as "nItem:cProd", showing both the number the reader gave and the code it
    // read.
    auto itens = [](const TNFe& n) {
        QStringList r;
        for (const TDetCollectionItem* d : n.Det)
            r << QStringLiteral("%1:%2").arg(d->Prod.nItem).arg(d->Prod.cProd);
        return r.join(u' ');
    };
    // Lists each reference as refNFe/refCTe/RefNF.CNPJ, so an entry with none of them set shows as
    // "//".
    auto refs = [](const TNFe& n) {
        QStringList r;
        for (const TNFrefCollectionItem* f : n.Ide.NFref)
            r << f->refNFe + u'/' + f->refCTe + u'/' + f->RefNF.CNPJ;
        return r.join(u' ');
    };
    // Items are read by number from 001 until a number has neither a Produto nor a det section, so
    // 001 then 003 gives one item; a value of FIM counts as a missing key. An unknown Tipo still
    // appends an empty reference and reading goes on, while a reference with no key at all ends
    // the list. For autXML a two-digit section stands in when the three-digit one gives nothing,
    // CPF=123.456 keeps its digits 123456, and CNPJ=abc ends the list before autXML003.
    Conferir({
        {"Produto and det chosen for every number", "[Produto001]\ncProd=A\n[det002]\nCodigo=B", itens, "1:A 2:B"},
        {"a gap ends the items", "[Produto001]\ncProd=A\n[Produto003]\ncProd=C", itens, "1:A"},
        {"an empty code still makes an item", "[Produto001]\ncProd=", itens, "1:"},
        {"FIM counts as absent", "[Produto001]\ncProd=A\n[Produto002]\nCodigo=FIM\ncProd=B", itens, "1:A"},
        {"the item number comes from the section", "[Produto001]\ncProd=A\nnItem=5", itens, "1:A"},
        {"Tipo FIM: the kind is inferred", "[NFref001]\nTipo=FIM\nrefNFe=K", refs, "K//"},
        {"an unknown kind appends an empty entry and goes on", "[NFref001]\nTipo=XYZ\nrefNFe=K\n[NFref002]\nrefCTe=C",
         refs, "// /C/"},
        {"the kind from the first non-empty key", "[NFref001]\nCNPJ=9\nAAMM=2001", refs, "//9"},
        {"a gap ends the references", "[NFref001]\nrefNFe=A\n[NFref003]\nrefNFe=C", refs, "A//"},
        {"a reference with no key ends the list", "[NFref001]\nTipo=\n[NFref002]\nrefNFe=B", refs, ""},
        {"autXML01 when autXML001 gives nothing; a value without digits ends",
         "[autXML001]\nCNPJ=\n[autXML01]\nCPF=123.456\n[autXML002]\nCNPJ=abc\n[autXML003]\nCNPJ=1",
         [](const TNFe& n) {
             QStringList r;
             for (const TautXMLCollectionItem* a : n.autXML)
                 r << a->CNPJCPF;
             return r.join(u' ');
         },
         "123456"},
        {"a pick-up place without identifier is ignored", "[Retirada]\nxLgr=Rua", [](const TNFe& n) { return n.Retirada.xLgr; },
         ""},
        {"the avulsa section only with a CNPJ", "[Avulsa]\nxOrgao=X\nCNPJ=", [](const TNFe& n) { return n.Avulsa.xOrgao; }, ""},
        {"a batch without nLote ends the batches", kItem + "[rastro001001]\nnLote=L1\n[Rastro001002]\nqLote=1\n[rastro001003]\nnLote=L3",
         [](const TNFe& n) { return QString::number(n.Det[0]->Prod.rastro.Count()); }, "1"},
        {"additions: LADI or adi by number, the sequence defaults to the number",
         kItem + "[DI001001]\nnDi=1\n[LADI001001001]\nnAdicao=7\n[adi001001002]\nNumeroAdicao=8\nnSeqAdi=5",
         [](const TNFe& n) {
             // The first addition has no nSeqAdi and takes its section number 1, not its nAdicao
             // 7; the second comes from an adi section and keeps nSeqAdi 5.
             const TDICollectionItem& di = *n.Det[0]->Prod.DI[0];
             return QStringLiteral("%1.%2 %3.%4").arg(di.adi[0]->nAdicao).arg(di.adi[0]->nSeqAdi).arg(di.adi[1]->nAdicao).arg(di.adi[1]->nSeqAdi);
         },
         "7.1 8.5"},
        {"the returned-goods section replaces the item's values", kItem + "pDevol=1\n[impostoDevol001]\npDevol=50\nvIPIDevol=2",
         [](const TNFe& n) { return Num(n.Det[0]->pDevol) + u' ' + Num(n.Det[0]->vIPIDevol); }, "50 2"},
        {"a returned-goods section without pDevol is ignored", kItem + "pDevol=1\n[impostoDevol001]\nvIPIDevol=2",
         [](const TNFe& n) { return Num(n.Det[0]->pDevol) + u' ' + Num(n.Det[0]->vIPIDevol); }, "1 0"},
        {"an empty fuel code: no fuel section is read", kItem + "[Combustivel001]\ncProdANP=\n[encerrante001]\nnBico=3",
         [](const TNFe& n) { return QString::number(n.Det[0]->Prod.comb.encerrante.nBico); }, "0"},
        {"the fuel pump belongs to its own item", "[Produto001]\ncProd=A\n[Produto002]\ncProd=B\n[comb002]\ncProdANP=1\n[encerrante002]\nnBico=3",
         [](const TNFe& n) { return QStringLiteral("%1 %2").arg(n.Det[0]->Prod.comb.encerrante.nBico).arg(n.Det[1]->Prod.comb.encerrante.nBico); },
         "0 3"},
        {"medicines of the older layouts are read by their batch", kItem + "[Medicamento001001]\nnLote=L\nvPMC=2\n[med001002]\ncProdANVISA=A",
         [](const TNFe& n) { return n.Det[0]->Prod.med[0]->nLote + n.Det[0]->Prod.med[1]->cProdANVISA; }, "LA"},
        {"a volume of a brand alone", "[Volume001]\nMarca=M",
         [](const TNFe& n) { const TVolCollectionItem& v = *n.Transp.Vol[0]; return v.marca + QString::number(v.qVol) + Num(v.pesoL); }, "M00"},
        {"lacres wins over Lacre, number by number", "[Volume001]\nesp=CX\n[Lacre001001]\nnLacre=B\n[lacres001001]\nnLacre=A\n[Lacre001002]\nnLacre=C",
         [](const TNFe& n) { return n.Transp.Vol[0]->Lacres[0]->nLacre + n.Transp.Vol[0]->Lacres[1]->nLacre; }, "AC"},
        {"obsCont wins over InfAdic", "[InfAdic001]\nxCampo=B\n[obsCont001]\nCampo=A",
         [](const TNFe& n) { return n.InfAdic.obsCont[0]->xCampo; }, "A"},
        {"exporta with UFSaidaPais alone reads all five keys", "[exporta]\nUFSaidaPais=SP\nxLocDespacho=Porto",
         [](const TNFe& n) { return n.exporta.UFSaidaPais + n.exporta.xLocDespacho; }, "SPPorto"},
        {"compra with xCont alone", "[compra]\nxCont=C", [](const TNFe& n) { return n.compra.xCont; }, "C"},
        {"no transport section: modality 0", "[Identificacao]", [](const TNFe& n) { return ModalidadeFreteParaTexto(n.Transp.modFrete); }, "0"},
    });
}

TEST(NFeIniLeitura, PresencaDosImpostos)
{
    auto icms = [](const TNFe& n) {
        const TICMS& i = n.Det[0]->Imposto.ICMS;
        return CSTIcmsParaTexto(i.CST) + u'/' + CSOSNIcmsParaTexto(i.CSOSN) + u'/' + Num(i.vBC);
    };
    // An empty CST key beside a CSOSN gives an empty CST text, a missing one gives 00, and with
    // neither key the group keeps its initial values, vBC=5 ignored, giving "00/0/0". An IPI CST
    // that is no code stores the first value and drops the section's other keys. For PIS-ST an
    // empty ValorBase alone still lets the section be read, but ValorBase and Quantidade both
    // present and empty stop it. In ISSQN the present ValorBase=0 beats vBC=100, and ICMSUFDest is
    // skipped without its base.
    Conferir({
        {"ICMS with CSOSN and an empty CST", kItem + "[ICMS001]\nCST=\nCSOSN=102\nvBC=5", icms, "/102/5"},
        {"ICMS with CSOSN and no CST: CST 00", kItem + "[ICMS001]\nCSOSN=102\nvBC=5", icms, "00/102/5"},
        {"ICMS with neither key keeps the group", kItem + "[ICMS001]\nvBC=5", icms, "00/0/0"},
        {"partition and repass kinds by their own texts", kItem + "[ICMS001]\nCST=10part",
         [](const TNFe& n) { return QString::number(n.Det[0]->Imposto.ICMS.CST == cstPart10); }, "1"},
        {"ICMS91 is the other-state kind", kItem + "[ICMS001]\nCST=91",
         [](const TNFe& n) { return QString::number(n.Det[0]->Imposto.ICMS.CST == cstICMSOutraUF); }, "1"},
        {"an IPI CST of no code stores the first value and nothing else", kItem + "[IPI001]\nCST=77\nvIPI=5\ncEnq=999",
         [](const TNFe& n) { const TIPI& i = n.Det[0]->Imposto.IPI; return CstIpiParaTexto(i.CST) + u'/' + Num(i.vIPI) + u'/' + i.cEnq; },
         "00/0/"},
        {"PIS by its older names", kItem + "[PIS001]\nCST=01\nValorBase=100\nAliquota=1,65\nValor=1,65",
         [](const TNFe& n) { const TPIS& p = n.Det[0]->Imposto.PIS; return Num(p.vBC) + u' ' + Num(p.pPIS) + u' ' + Num(p.vPIS); },
         "100 1.65 1.65"},
        {"PIS-ST: an empty ValorBase without Quantidade is read", kItem + "[PISST001]\nValorBase=\nvPIS=3",
         [](const TNFe& n) { return Num(n.Det[0]->Imposto.PISST.vPIS); }, "3"},
        {"PIS-ST: both older keys present and empty is not read", kItem + "[PISST001]\nValorBase=\nQuantidade=\nvBC=4\nvPIS=3",
         [](const TNFe& n) { return Num(n.Det[0]->Imposto.PISST.vPIS); }, "0"},
        {"COFINS-ST by the newer keys", kItem + "[COFINSST001]\nvBC=4\nvCOFINS=3",
         [](const TNFe& n) { return Num(n.Det[0]->Imposto.COFINSST.vCOFINS); }, "3"},
        {"ISSQN: ValorBase 0 is stronger than vBC 100", kItem + "[ISSQN001]\nValorBase=0\nvBC=100\ncMunFG=1",
         [](const TNFe& n) { return Num(n.Det[0]->Imposto.ISSQN.vBC); }, "0"},
        {"ISSQN without cPais: 1058", kItem + "[ISSQN001]\nvBC=100\ncMunFG=1",
         [](const TNFe& n) { return QString::number(n.Det[0]->Imposto.ISSQN.cPais); }, "1058"},
        {"ICMSUFDest only with its base", kItem + "[ICMSUFDest001]\nvICMSUFDest=2",
         [](const TNFe& n) { return Num(n.Det[0]->Imposto.ICMSUFDest.vICMSUFDest); }, "0"},
        {"II by either base name", kItem + "[II001]\nValorBase=1\nvII=2",
         [](const TNFe& n) { return Num(n.Det[0]->Imposto.II.vII); }, "2"},
    });
}

TEST(NFeIniLeitura, TrocoSoPorValorPositivo)
{
    // pag002 sets the change to 2,5 and the vTroco=0 of pag003 leaves it there; pag004 has no
    // tPag, so pag005 is never reached.
    const TNFe n = Ler(QStringLiteral("[pag001]\ntPag=01\nvPag=10\n[pag002]\ntPag=03\nvTroco=2,5\n"
                                      "[pag003]\ntPag=04\nvTroco=0\n[pag004]\nvPag=9\n[pag005]\ntPag=01"));
    EXPECT_EQ(n.pag.Count(), 3);  // the fourth has no tPag and ends the list
    EXPECT_EQ(n.pag.vTroco, Currency(2.5));
}

TEST(NFeIniLeitura, ConversaoEstritaFalha)
{
    // Each text holds a value that cannot be converted: a letter in an addition number, an ISSQN
    // section whose municipality key is missing, a day of 1a, and month 31 in a date.
    struct {
        const char* nome;
        QString ini;
    } casos[] = {
        {"addition number", kItem + "[DI001001]\nnDi=1\n[LADI001001001]\nnAdicao=x"},
        {"municipality of the service tax", kItem + "[ISSQN001]\nvBC=1"},
        {"day of a supply", "[forDia001]\ndia=1a"},
        {"a date", "[Identificacao]\ndhEmi=31/31/2020"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Ler does not catch the EConvertError, so a bad value ends the whole reading instead of
        // leaving a zero.
        EXPECT_THROW(Ler(c.ini), EConvertError);
    }
}

// Each test gets a temporary folder for its files and a fresh TKerboNFe; the ASSERT in SetUp ends
// the test when the folder could not be made.
class NFeIniEntrada : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        nfe = std::make_unique<TKerboNFe>();
    }
    // Runs f and returns the message of any Exception it raises, or "(nenhuma exceção)" when it
    // returns normally, so a missing throw shows up as a plain text mismatch.
    QString Mensagem(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("(nenhuma exceção)");
    }
    QTemporaryDir pasta;
    std::unique_ptr<TKerboNFe> nfe;
};

TEST_F(NFeIniEntrada, ArquivoTextoEAdivinhacao)
{
    // The text mixes a non-ASCII name with a literal backslash escape, so each way in can be told
    // apart by what it does to xNome.
    const QString texto = QStringLiteral("[Emitente]\nxNome=Ação \\x41\n[Produto001]\ncProd=1\n");
    const QString arquivo = pasta.filePath(QStringLiteral("nota.ini"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(texto.toUtf8());
    f.close();

    TNotasFiscais& notas = nfe->NotasFiscais();
    ASSERT_TRUE(notas.LoadFromIniTexto(texto));
    ASSERT_TRUE(notas.LoadFromIniArquivo(arquivo));
    ASSERT_TRUE(notas.LoadFromIni(texto));
    ASSERT_TRUE(notas.LoadFromIni(arquivo));
    // Every load appends a new invoice to the same list, in the order text, file, guessed text,
    // guessed file.
    ASSERT_EQ(notas.Count(), 4);
    // The explicit text keeps its characters; the guessing form decodes the escapes of ANSI text.
    EXPECT_EQ(notas[0]->NFe().Emit.xNome, QStringLiteral("Ação \\x41"));
    EXPECT_EQ(notas[1]->NFe().Emit.xNome, QStringLiteral("Ação \\x41"));
    // Only the guessed text turns \x41 into A; the fourth invoice, read through the guessing form
    // from the file, is not checked here.
    EXPECT_EQ(notas[2]->NFe().Emit.xNome, QStringLiteral("Ação A"));
    for (int i = 0; i < notas.Count(); ++i) {
        EXPECT_EQ(notas[i]->NFe().Det.Count(), 1);
        // Reading ends with the XML of the document.
        EXPECT_TRUE(notas[i]->XMLOriginal().contains(QStringLiteral("<cProd>1</cProd>")));
        // A new invoice keeps its street number when the emitter gives none.
        EXPECT_EQ(notas[i]->NFe().Emit.EnderEmit.nro, QStringLiteral("SEM NUMERO"));
    }

    const QString ausente = pasta.filePath(QStringLiteral("nao.ini"));
    // A missing file gives the same message whether it is passed to the file form or to the
    // guessing one.
    EXPECT_EQ(Mensagem([&] { notas.LoadFromIniArquivo(ausente); }), QStringLiteral("Arquivo: %1 não encontrado.").arg(ausente));
    EXPECT_EQ(Mensagem([&] { notas.LoadFromIni(ausente); }), QStringLiteral("Arquivo: %1 não encontrado.").arg(ausente));
    // Text that is neither an existing file nor INI is refused by the guessing form with its own
    // message.
    EXPECT_EQ(Mensagem([&] { notas.LoadFromIni(QStringLiteral("<xml/>")); }), QStringLiteral("String INI informada não é válida."));
    // A text is never taken for a file name, however it looks.
    EXPECT_NO_THROW(notas.LoadFromIniTexto(arquivo));
}

TEST_F(NFeIniEntrada, LerDuasVezesAcrescentaAsListas)
{
    NotaFiscal& nota = *nfe->NotasFiscais().Add();
    const QString texto = QStringLiteral("[Produto001]\ncProd=1\n[Volume001]\nesp=CX\n");
    // The second reading goes over the same invoice without clearing it, so the item and the
    // volume are added again rather than replaced.
    nota.LerIniDeTexto(texto);
    nota.LerIniDeTexto(texto);
    EXPECT_EQ(nota.NFe().Det.Count(), 2);
    EXPECT_EQ(nota.NFe().Transp.Vol.Count(), 2);
}

TEST_F(NFeIniEntrada, DefaultsDaConfiguracao)
{
    auto* c = nfe->Configuracoes();
    c->WebServices()->SetAmbiente(taProducao);
    c->Geral()->SetFormaEmissao(teContingencia);
    c->Geral()->SetVersaoDF(ve310);
    // The invoice is added after the configuration is set; a text that gives none of these values
    // takes the environment, the emission form and the version from it.
    NotaFiscal& nota = *nfe->NotasFiscais().Add();
    nota.LerIniDeTexto(QStringLiteral("[Identificacao]\nnatOp=Venda"));
    EXPECT_EQ(nota.NFe().Ide.tpAmb, taProducao);
    EXPECT_EQ(nota.NFe().Ide.tpEmis, teContingencia);
    EXPECT_DOUBLE_EQ(nota.NFe().infNFe.Versao(), 3.10);
}

}  // namespace
