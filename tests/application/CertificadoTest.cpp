#include "AmbienteAplicativo.h"

#include "IcpPki.h"
#include "TestPki.h"
#include "dXML.h"
#include "uXML.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

using namespace testsupport;

// Real ICP certificates carry the company's CNPJ in the other-name 2.16.76.1.3.3 either as
// an OCTET STRING or as a PrintableString; the common name here has no ":CNPJ" part, so
// the status bar can only show the CNPJ when that field is read in both forms.
TEST(CertificadoNaJanela, CNPJDoOutroNomeNasDuasFormas)
{
    for (const char* forma : {"OCT", "PRINTABLESTRING"}) {
        SCOPED_TRACE(forma);
        TPastaPrograma p;
        CertRequest req;
        req.subject = {{"C", "BR"}, {"O", "ICP-Brasil"}, {"CN", icp::kRazaoSocial}};
        req.altNames = {QStringLiteral("otherName:2.16.76.1.3.3;%1:%2").arg(forma, icp::kCNPJ)};
        req.clientAuth = true;
        const TestCert cert = TestPki::Shared().Issue(req);
        const QString pfx = TestPki::WriteFile(p.Caminho(), "empresa.pfx", icp::Pfx(cert, "1234"));
        {
            TDM dm(p.Caminho());
            dm.TBConfXML.Insert();
            dm.TBConfXML.SetField("SSLLIB", "02");
            dm.TBConfXML.SetField("ARQUIVOPFX", pfx);
            dm.TBConfXML.SetField("UF", "SP");
            dm.DefinirSenhaCertificado("1234");
            dm.TBConfXML.Post();
        }
        TDM dm(p.Caminho());
        Tfrmxml w(dm, p.Caminho(), {});
        EXPECT_EQ(w.Paineis[3]->text(), icp::kRazaoSocial);
        EXPECT_EQ(w.Paineis[5]->text(), "11.222.333/0001-81");
        EXPECT_EQ(dm.KerboNFe1.SSL()->CertCNPJ(), icp::kCNPJ);
        // Nothing failed reading it: the one line at start says there is no upload server.
        for (int i = 0; i < w.ListBoxError->count(); ++i)
            EXPECT_TRUE(w.ListBoxError->item(i)->text().contains(QStringLiteral("Servidor de upload não configurado")))
                << w.ListBoxError->item(i)->text().toStdString();
    }
}
