// The INI form there and back: every NF-e written by other projects goes model, INI, model and
// comes back equal to the original but for the losses listed here, and the INI written from
// the model read back is the INI read, under a comma and under a point regional format.

#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"

#include "Exception.h"
#include "FormatSettings.h"
#include "KerboBase.h"
#include "KerboUtilTexto.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kFixtures = QStringLiteral(TRATAXML_FIXTURES_DIR);

// What the INI form does not carry, applied to the original before comparing: this is the
// whole list of the losses the format keeps.
void AplicarPerdasConhecidas(TNFe& nfe)
{
    // The signature, the NFC-e supplement and the authorisation protocol are no part of the
    // document the INI form describes (the protocol is written for the reader's eyes only).
    nfe.signature = TSignature();
    nfe.infNFeSupl = TinfNFeSupl();
    nfe.procNFe = TProcNFe();

    // Entries whose key the reader takes for the end of their list are left out by the writer
    // (the entries after them keep their place).
    auto apagar = [](auto& lista, auto vazio) {
        for (int i = lista.Count() - 1; i >= 0; --i)
            if (vazio(*lista[i]))
                lista.Delete(i);
    };
    apagar(nfe.Ide.NFref, [](const TNFrefCollectionItem& r) {
        return Trim(r.refNFe).isEmpty() && Trim(r.RefNF.CNPJ).isEmpty() && Trim(r.RefNFP.CNPJCPF).isEmpty() &&
               Trim(r.refCTe).isEmpty() && Trim(r.RefECF.nCOO).isEmpty();
    });
    apagar(nfe.autXML, [](const TautXMLCollectionItem& a) { return ApenasDigitos(a.CNPJCPF).isEmpty(); });
    apagar(nfe.Cobr.Dup, [](const TDupCollectionItem& d) { return d.nDup.isEmpty(); });
    apagar(nfe.Transp.Reboque, [](const TreboqueCollectionItem& r) { return r.placa.isEmpty(); });
    for (TVolCollectionItem* vol : nfe.Transp.Vol)
        apagar(vol->Lacres, [](const TLacresCollectionItem& l) { return l.nLacre.isEmpty(); });
    apagar(nfe.InfAdic.obsCont, [](const TobsContCollectionItem& o) { return o.xCampo.isEmpty(); });
    apagar(nfe.InfAdic.obsFisco, [](const TobsFiscoCollectionItem& o) { return o.xCampo.isEmpty(); });
    apagar(nfe.InfAdic.procRef, [](const TprocRefCollectionItem& p) { return p.nProc.isEmpty(); });
    apagar(nfe.cana.deduc, [](const TDeducCollectionItem& d) { return d.xDed.isEmpty(); });
    const bool de400 = nfe.infNFe.Versao() >= 4.0;
    for (TDetCollectionItem* det : nfe.Det) {
        TProd& p = det->Prod;
        apagar(p.NVE, [](const TNVECollectionItem& v) { return v.NVE.isEmpty(); });
        apagar(p.rastro, [](const TRastroCollectionItem& r) { return r.nLote.isEmpty(); });
        apagar(p.DI, [](const TDICollectionItem& d) { return d.nDi.isEmpty(); });
        apagar(p.detExport, [](const TdetExportCollectionItem& e) {
            return e.nDraw.isEmpty() && e.nRE.isEmpty() && e.chNFe.isEmpty();
        });
        apagar(p.med, [de400](const TmedCollectionItem& m) { return (de400 ? m.cProdANVISA : m.nLote).isEmpty(); });
        apagar(p.arma, [](const TarmaCollectionItem& a) { return a.nSerie.isEmpty(); });
        // Groups written only when their key field holds something.
        if (p.veicProd.chassi.isEmpty())
            p.veicProd = TveicProd();
        if (p.comb.cProdANP <= 0)
            p.comb = TComb();
        if (!(p.comb.ICMSInter.vBCICMSSTDest > Currency(0)))
            p.comb.ICMSInter = TICMSInter();
        if (!(p.comb.ICMSCons.vBCICMSSTCons > Currency(0)))
            p.comb.ICMSCons = TICMSCons();
        if (!(det->Imposto.ISSQN.vBC > Currency(0)))
            det->Imposto.ISSQN = TISSQN();
    }
    if (nfe.Avulsa.CNPJ.isEmpty())
        nfe.Avulsa = TAvulsa();
    if (nfe.Retirada.CNPJCPF.isEmpty())
        nfe.Retirada = TRetirada();
    if (nfe.Entrega.CNPJCPF.isEmpty())
        nfe.Entrega = TEntrega();
    if (nfe.exporta.UFembarq.isEmpty() && nfe.exporta.UFSaidaPais.isEmpty())
        nfe.exporta = TExporta();
    if (nfe.pag.Count() == 0)
        nfe.pag.vTroco = Currency();

    // The INI object trims every line, so blanks at the ends of a text do not come back; a
    // line break inside a text is written as ";", the marker the XML gets for it. Times keep
    // whole seconds.
    static const QRegularExpression quebra(QStringLiteral("\r\n|\r|\n"));
    auto semQuebras = [](QString& s) { s.replace(quebra, QStringLiteral(";")); };
    semQuebras(nfe.InfAdic.infAdFisco);
    semQuebras(nfe.InfAdic.infCpl);
    // The item number comes from the section, that is from the item's place in the list.
    int posicao = 0;
    for (TDetCollectionItem* det : nfe.Det) {
        det->Prod.nItem = ++posicao;
        semQuebras(det->infAdProd);
    }
}

QStringList FixturesNFe()
{
    QStringList r;
    QDirIterator it(kFixtures, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString caminho = it.next();
        QFile f(caminho);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("<infNFe"))
            r.append(caminho);
    }
    r.sort();
    return r;
}

// The protocol is written for the reader's eyes only and never read back.
QString SemProtocolo(QString ini)
{
    return ini.left(ini.indexOf(QStringLiteral("[procNFe]")));
}

// The first place where two texts part, with some context.
std::string PrimeiraDiferenca(const QString& a, const QString& b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    if (i == a.size() && i == b.size())
        return {};
    const qsizetype inicio = std::max<qsizetype>(0, i - 80);
    return ("esperado: ..." + a.mid(inicio, 200) + "\nobtido:   ..." + b.mid(inicio, 200)).toStdString();
}

class NFeIniIdaEVolta : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!QDir(kFixtures).exists())
            GTEST_SKIP() << "fixtures of other projects not found at " << kFixtures.toStdString();
        formato = std::make_unique<ScopedFormatSettings>(GetParam() ? TFormatSettings::PtBR()
                                                                    : TFormatSettings::Invariant());
        CaptureLocaleSnapshot();
        nfe = std::make_unique<TKerboNFe>();
    }
    void TearDown() override
    {
        formato.reset();
        CaptureLocaleSnapshot();
    }

    std::unique_ptr<ScopedFormatSettings> formato;
    std::unique_ptr<TKerboNFe> nfe;
};

TEST_P(NFeIniIdaEVolta, CadaFixtureVoltaIgual)
{
    int escritos = 0;
    for (const QString& caminho : FixturesNFe()) {
        SCOPED_TRACE(caminho.toStdString());
        TNotasFiscais& notas = nfe->NotasFiscais();
        notas.Clear();
        ASSERT_TRUE(notas.LoadFromFile(caminho));
        NotaFiscal& original = *notas[0];
        original.GerarXML();  // the Id from the document's own fields
        // The new alphanumeric CNPJ makes a key the check refuses: that document cannot be written.
        if (caminho.endsWith(QStringLiteral("danfe_cnpj_alfanumerico.xml"))) {
            EXPECT_THROW(original.GerarNFeIni(), EKerboNFeException);
            continue;
        }
        const QString ini = original.GerarNFeIni();
        ++escritos;
        EXPECT_FALSE(ini.contains(QStringLiteral("\r\n\r\n")));

        NotaFiscal& lida = *notas.Add();
        ASSERT_NO_THROW(lida.LerIniDeTexto(ini));
        EXPECT_EQ(PrimeiraDiferenca(SemProtocolo(ini), SemProtocolo(lida.GerarNFeIni())), "");

        NotaFiscal& esperada = *notas.Add();
        esperada.NFe() = original.NFe();
        AplicarPerdasConhecidas(esperada.NFe());
        EXPECT_EQ(PrimeiraDiferenca(esperada.GerarXML(), lida.XMLOriginal()), "");
    }
    EXPECT_GE(escritos, 3);
}

INSTANTIATE_TEST_SUITE_P(FormatoRegional, NFeIniIdaEVolta, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "virgula" : "ponto"; });

}  // namespace
