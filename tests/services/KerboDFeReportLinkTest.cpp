// The two-way link between the NF-e component and its printout: set from either side,
// re-linked, unlinked and destroyed on either side, the two pointers always agree.

#include "KerboNFeDANFEClass.h"

#include <gtest/gtest.h>

#if __has_include("KerboNFe.h")
#include "KerboNFe.h"

#include <memory>

TEST(KerboDFeReportLink, BothSidesAgreeAndNoneDangles)
{
    auto nfe = std::make_unique<TKerboNFe>();
    auto nfe2 = std::make_unique<TKerboNFe>();
    auto d = std::make_unique<TKerboNFeDANFEClass>();

    d->SetKerboNFe(nfe.get());
    EXPECT_EQ(nfe->DANFE(), d.get());
    EXPECT_EQ(d->KerboNFe(), nfe.get());

    nfe->SetDANFE(nullptr);
    EXPECT_EQ(d->KerboNFe(), nullptr);
    nfe->SetDANFE(d.get());
    EXPECT_EQ(d->KerboNFe(), nfe.get());

    // Moving the printout to another component unlinks the first one.
    d->SetKerboNFe(nfe2.get());
    EXPECT_EQ(nfe->DANFE(), nullptr);
    EXPECT_EQ(nfe2->DANFE(), d.get());

    // The invoices of the linked component are the printout's documents.
    nfe2->NotasFiscais().Add();
    nfe2->NotasFiscais().Add();
    EXPECT_EQ(d->NotasDoComponente().size(), 2u);

    // Destroying either side leaves no pointer behind.
    d.reset();
    EXPECT_EQ(nfe2->DANFE(), nullptr);
    auto d2 = std::make_unique<TKerboNFeDANFEClass>();
    nfe2->SetDANFE(d2.get());
    EXPECT_EQ(d2->KerboNFe(), nfe2.get());
    nfe2.reset();
    EXPECT_EQ(d2->KerboNFe(), nullptr);
    EXPECT_TRUE(d2->NotasDoComponente().empty());
}
#endif
