// The CSC administration and the free send through the simulator, and the container's
// service objects keeping their last answer.

#include "KerboNFeAmbienteTest.h"

using namespace kerbonfe_teste;
using namespace testsupport;
using namespace testsupport::sefaz;

namespace {

class ServicosNFe : public AmbienteNFe {
protected:
    // The NFC-e model is set only after the base SetUp has succeeded, because after a fatal
    // failure or a skip, nfe may not exist.
    void SetUp() override
    {
        AmbienteNFe::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        nfe->Configuracoes()->Geral()->SetModeloDF(moNFCe);
    }
};

}  // namespace

// An answer of 150 makes AdministrarCSC return true, and the request carries the root CNPJ and
// indOp 1 for ioConsultaCSC. An answer of 154 throws with the answer's reason text and leaves the
// status idle.
TEST_P(ServicosNFe, AdministrarCSCSucessoEntre150E153)
{
    sim->Roteirizar(Servico::AdministrarCSC, Resposta::Mensagem(RetAdmCscNFCe(150)));
    EXPECT_TRUE(nfe->AdministrarCSC(QStringLiteral("11222333"), ioConsultaCSC, 0, QString()));
    TAdministrarCSCNFCe& ws = nfe->WebServices().AdministrarCSCNFCe();
    EXPECT_EQ(ws.retAdmCSCNFCe().cStat, 150);
    const auto pedidos = sim->Pedidos(Servico::AdministrarCSC);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].soapActionConfere) << pedidos[0].soapAction.toStdString();
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("raizCNPJ")), QStringLiteral("11222333"));
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("indOp")), QStringLiteral("1"));

    // The routes are cleared so that the next answer is the rejection, not the earlier success.
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::AdministrarCSC, Resposta::Mensagem(RetAdmCscNFCe(154, QStringLiteral("000001"), QString(),
                                                                              QStringLiteral("Rejeição: CSC inválido"))));
    EXPECT_EQ(Mensagem([&] { nfe->AdministrarCSC(QStringLiteral("11222333"), ioRevogaCSC, 1, QStringLiteral("X")); }),
              QStringLiteral("Rejeição: CSC inválido"));
    EXPECT_EQ(nfe->Status(), stIdle);
}

TEST_P(ServicosNFe, EnvioLivreMandaAMensagemComoEstaESemArquivos)
{
    // Saving is turned on, yet the free send still leaves Docs empty.
    nfe->Configuracoes()->Geral()->SetSalvar(true);
    sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ()));
    TNFeEnvioWebService& ws = nfe->WebServices().EnvioWebService();
    ws.XMLEnvio = QStringLiteral("<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                                 "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>");
    ws.URLEnvio = sim->Url(Servico::StatusServico);
    ws.SoapActionEnvio = Definicao(Servico::StatusServico).soapAction;
    ASSERT_TRUE(ws.Executar());
    EXPECT_EQ(ws.Versao(), QStringLiteral("4.00"));
    EXPECT_TRUE(ws.RetWS().contains(QStringLiteral("<cStat>107</cStat>")));
    const auto pedidos = sim->Pedidos(Servico::StatusServico);
    ASSERT_EQ(pedidos.size(), 1);
    // The simulator received exactly the XMLEnvio text, unchanged.
    EXPECT_EQ(pedidos[0].mensagem, ws.XMLEnvio);
    EXPECT_TRUE(ArquivosEm(pasta.filePath(QStringLiteral("Docs"))).isEmpty());
}

// Only the PFX mode is instantiated for this suite.
INSTANTIATE_TEST_SUITE_P(Modos, ServicosNFe, ::testing::Values(ModoCertificado::PFX), NomeModo);
