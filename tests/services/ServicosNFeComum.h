#pragma once
// The NF-e component against the simulator with invoices of the test company: a real invoice
// of another project issued again by that company, signed here and valid against the schema.

#include "KerboNFeAmbienteTest.h"

#include "DateTime.h"
#include "KerboNFeNotasFiscais.h"

#include <QFileInfo>

namespace servicos_teste {

// The tests of these services speak of the simulator, the test PKI and the NF-e environment
// all the time; "using namespace servicos_teste" brings them along.
using namespace kerbonfe_teste;
using namespace testsupport;
using namespace testsupport::sefaz;

// The receipt number the simulator gives to an accepted batch.
inline const QString kRecibo = QStringLiteral("351000000000077");

inline const QString kFixtures = QStringLiteral(TRATAXML_FIXTURES_DIR);

inline bool TemFixtures()
{
    return QFileInfo::exists(kFixtures + QStringLiteral("/sped-nfe/nfe_layout4.xml"));
}

#define REQUIRE_NOTA_FIXTURE()                                                                      \
    do {                                                                                            \
        if (!servicos_teste::TemFixtures())                                                         \
            GTEST_SKIP() << "fixtures of other projects not found at "                              \
                         << servicos_teste::kFixtures.toStdString();                                \
    } while (0)

class ServicosComNotas : public kerbonfe_teste::AmbienteNFe {
protected:
    void SetUp() override
    {
        AmbienteNFe::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        auto* c = nfe->Configuracoes();
        c->Arquivos()->SetPathNFe(pasta.filePath(QStringLiteral("NFe")));
        c->Arquivos()->SetPathInu(pasta.filePath(QStringLiteral("Inu")));
        c->Arquivos()->SetSalvar(true);
        nfe->WebServices().Retorno().Dormir = [this](quint32 ms) { pausas << ms; };
    }

    // Appends an invoice of the test company numbered nNF, not yet signed.
    NotaFiscal* NovaNota(int nNF)
    {
        TNotasFiscais& notas = nfe->NotasFiscais();
        const int antes = notas.Count();
        notas.LoadFromFile(kFixtures + QStringLiteral("/sped-nfe/nfe_layout4.xml"));
        if (notas.Count() != antes + 1)
            return nullptr;
        NotaFiscal* nota = notas[antes];
        TNFe& m = nota->NFe();
        m.Emit.CNPJCPF = testsupport::icp::kCNPJ;
        m.Emit.xNome = QStringLiteral("EMPRESA TESTE LTDA");
        m.Ide.dEmi = Now();
        m.Ide.nNF = nNF;
        m.Ide.tpAmb = taHomologacao;
        m.signature = TSignature();
        m.procNFe = TProcNFe();
        nota->SetNomeArq(QString());
        nota->GerarXML();
        return nota;
    }

    // The same invoice signed, as one already sent would be.
    NotaFiscal* NotaAssinada(int nNF)
    {
        NotaFiscal* nota = NovaNota(nNF);
        if (nota)
            nota->Assinar();
        return nota;
    }

    QList<quint32> pausas;
};

}  // namespace servicos_teste
