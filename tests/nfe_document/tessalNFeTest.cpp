// The document model: defaults, the version text, the collections and deep copies.

#include "tessalNFe.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <memory>

// The expected defaults of a freshly built TNFe are: a version that reads 2.0 without being set,
// issuer and recipient addresses with the same country code and name, regime normal, freight on
// the issuer, empty collections and a vTroco equal to a default Currency.
TEST(tessalNFe, DocumentoNovo)
{
    TNFe nfe;
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 2.0);
    EXPECT_EQ(nfe.infNFe.VersaoStr(), QStringLiteral("versao=\"2.00\""));
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, QStringLiteral("BRASIL"));
    EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
    EXPECT_EQ(nfe.Dest.EnderDest.xPais, QStringLiteral("BRASIL"));
    EXPECT_EQ(nfe.Emit.CRT, crtRegimeNormal);
    // Retirada's country stays 0, so only the issuer and recipient addresses receive the default
    // country.
    EXPECT_EQ(nfe.Retirada.cPais, 0);
    EXPECT_EQ(nfe.Transp.modFrete, mfContaEmitente);
    // The seven counts are summed so one check covers them all; any non-empty collection makes the
    // sum nonzero.
    EXPECT_EQ(nfe.Det.Count() + nfe.pag.Count() + nfe.autXML.Count() + nfe.Transp.Vol.Count() +
                  nfe.Cobr.Dup.Count() + nfe.InfAdic.obsCont.Count() + nfe.cana.fordia.Count(),
              0);
    EXPECT_EQ(nfe.pag.vTroco, Currency());

    // New() creates an item, appends it and returns the pointer the collection keeps, so the
    // defaults of a single item can be checked through it.
    TDetCollectionItem* item = nfe.Det.New();
    EXPECT_EQ(item->Prod.indEscala, ieNenhum);
    EXPECT_EQ(item->Prod.DI.Count(), 0);
    EXPECT_EQ(item->Imposto.ICMS.CST, cst00);
    EXPECT_EQ(item->Imposto.ICMS.CSOSN, csosnVazio);
    // pag also offers Add(), and the item it returns is expected to come with indPag set to
    // ipNenhum.
    EXPECT_EQ(nfe.pag.Add()->indPag, ipNenhum);
}

// In each case Versao reads back the number given to SetVersao, except that 0 and -1 read as 2.
// VersaoStr prints two decimals inside the attribute text, so 3.1 gives "3.10" and 4 gives "4.00".
TEST(tessalNFe, TextoDaVersao)
{
    struct Caso {
        double versao;
        double lida;
        const char* texto;
    } casos[] = {
        {3.1, 3.1, "versao=\"3.10\""}, {4, 4, "versao=\"4.00\""}, {-1, 2, "versao=\"2.00\""}, {0, 2, "versao=\"2.00\""},
    };
    for (const Caso& c : casos) {
        TInfNFe inf;
        inf.SetVersao(c.versao);
        EXPECT_DOUBLE_EQ(inf.Versao(), c.lida);
        EXPECT_EQ(inf.VersaoStr(), QString::fromLatin1(c.texto));
    }
}

// GetItem and SetItem accept only indexes from 0 to Count()-1 and throw
// EArgumentOutOfRangeException otherwise: 0 throws on the empty list, and with one item both -1
// and 1 throw.
TEST(tessalNFe, ColecaoForaDoIntervaloETroca)
{
    TDupCollection dups;
    EXPECT_THROW(dups.GetItem(0), EArgumentOutOfRangeException);
    dups.New()->nDup = QStringLiteral("1");
    EXPECT_THROW(dups.GetItem(-1), EArgumentOutOfRangeException);
    EXPECT_THROW(dups.GetItem(1), EArgumentOutOfRangeException);
    auto novo = std::make_unique<TDupCollectionItem>();
    novo->nDup = QStringLiteral("2");
    // The rejected SetItem must not take the pointer, so the unique_ptr keeps ownership here and
    // gives it up only on the call that succeeds.
    EXPECT_THROW(dups.SetItem(1, novo.get()), EArgumentOutOfRangeException);
    dups.SetItem(0, novo.release());  // the replaced item is freed (the sanitizer watches)
    // The replacement takes the same slot, leaving Count at 1.
    EXPECT_EQ(dups[0]->nDup, QStringLiteral("2"));
    EXPECT_EQ(dups.Count(), 1);
}

// The target already holds one Det item before Assign, so the expected count of 3, not 4, shows
// that Assign clears the target's lists before copying.
TEST(tessalNFe, AssignCopiaSemCompartilhar)
{
    auto origem = std::make_unique<TNFe>();
    origem->infNFe.ID = QStringLiteral("NFe1");
    origem->Ide.NFref.New()->refNFe = QStringLiteral("ref");
    for (int i = 1; i <= 3; ++i) {
        TDetCollectionItem* det = origem->Det.New();
        det->Prod.nItem = i;
        det->Prod.vUnCom = 0.1234567891;
        det->Prod.DI.New()->adi.New()->nAdicao = i;
    }
    origem->Transp.Vol.New()->Lacres.New()->nLacre = QStringLiteral("L");
    origem->pag.New()->vPag = Currency(10);
    origem->pag.vTroco = Currency(5);
    origem->signature.DigestValue = QStringLiteral("dv");
    origem->procNFe.nProt = QStringLiteral("135");
    origem->procNFe.XML_prot = QStringLiteral("<protNFe/>");

    TNFe copia;
    copia.Det.New();
    copia.Assign(*origem);
    EXPECT_DOUBLE_EQ(copia.infNFe.Versao(), 2.0);  // version 0 is copied as read: 2

    // Nothing of the copy belongs to the source.
    EXPECT_NE(copia.Det[0], origem->Det[0]);
    EXPECT_NE(copia.Det[0]->Prod.DI[0], origem->Det[0]->Prod.DI[0]);
    // Freeing the source before reading the copy means any pointer shared between them would be
    // read after being freed instead of quietly passing.
    origem.reset();

    ASSERT_EQ(copia.Det.Count(), 3);
    EXPECT_EQ(copia.Det[2]->Prod.nItem, 3);
    EXPECT_EQ(copia.Det[2]->Prod.DI[0]->adi[0]->nAdicao, 3);
    // All ten decimals of vUnCom must survive the copy.
    EXPECT_DOUBLE_EQ(copia.Det[0]->Prod.vUnCom, 0.1234567891);
    EXPECT_EQ(copia.Ide.NFref[0]->refNFe, QStringLiteral("ref"));
    EXPECT_EQ(copia.Transp.Vol[0]->Lacres[0]->nLacre, QStringLiteral("L"));
    EXPECT_EQ(copia.pag.vTroco, Currency(5));
    EXPECT_EQ(copia.signature.DigestValue, QStringLiteral("dv"));
    EXPECT_EQ(copia.procNFe.nProt, QStringLiteral("135"));
    EXPECT_EQ(copia.procNFe.XML_prot, QStringLiteral("<protNFe/>"));

    // The copy constructor must give the same independence: adding an item to outra and changing
    // its first item leave copia at 3 items with an empty cProd.
    TNFe outra(copia);
    outra.Det.New();
    outra.Det[0]->Prod.cProd = QStringLiteral("mudou");
    EXPECT_EQ(copia.Det.Count(), 3);
    EXPECT_EQ(copia.Det[0]->Prod.cProd, QString());
}

// Assigning a TpagCollection to nfe.pag replaces the three existing items with two new objects
// copied from the source and also carries vTroco over.
TEST(tessalNFe, CopiaDaListaDePagamentos)
{
    TpagCollection origem;
    origem.New()->tPag = fpCheque;
    origem.New()->tPag = fpCartaoDebito;
    origem.vTroco = Currency(5);
    TNFe nfe;
    for (int i = 0; i < 3; ++i)
        nfe.pag.New();
    nfe.pag = origem;  // setting the list copies into the owned one
    ASSERT_EQ(nfe.pag.Count(), 2);
    EXPECT_EQ(nfe.pag[1]->tPag, fpCartaoDebito);
    EXPECT_NE(nfe.pag[1], origem[1]);
    EXPECT_EQ(nfe.pag.vTroco, Currency(5));
}

// CombDescricao prefixes known codes with their name and pads a single digit, so "1" gives "01 -
// ALCOOL". Unknown codes such as "99" or "X", and the empty string, come back unchanged.
TEST(tessalNFe, DescricaoDoCombustivel)
{
    struct Caso {
        const char* tpComb;
        const char* descricao;
    } casos[] = {
        {"16", "16 - ALCOOL/GASOLINA"}, {"01", "01 - ALCOOL"}, {"1", "01 - ALCOOL"},
        {"18", "18 - GASOLINA/ELETRICO"}, {"99", "99"}, {"X", "X"}, {"", ""},
    };
    for (const Caso& c : casos) {
        TveicProd veic;
        veic.tpComb = QString::fromLatin1(c.tpComb);
        EXPECT_EQ(veic.CombDescricao(), QString::fromLatin1(c.descricao)) << c.tpComb;
    }
}
