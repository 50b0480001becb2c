// Structure of the built-in services table.

#include "KerboDFe.h"
#include "KerboNFeConfiguracoes.h"

#include <gtest/gtest.h>

namespace {

class TKerboDFeNFeTeste : public TKerboDFe {
public:
    TKerboDFeNFeTeste() : TKerboDFe(nullptr, TCriacaoAdiada{}) { Inicializar(); }
    QString GetNomeModeloDFe() override { return QStringLiteral("NFe"); }

protected:
    std::unique_ptr<TConfiguracoes> CreateConfiguracoes() override
    {
        return std::make_unique<TConfiguracoesNFe>(this);
    }
};

}  // namespace

TEST(TabelaServicos, AmbienteNacionalTemDistribuicao)
{
    TKerboDFeNFeTeste dfe;
    dfe.Configuracoes()->Arquivos()->SetIniServicos(QStringLiteral("/nao/existe/servicos.ini"));
    double versao = 1.01;
    QString url;
    dfe.LerServicoDeParams(QStringLiteral("NFe"), QStringLiteral("AN"), taProducao,
                           QStringLiteral("NFeDistribuicaoDFe"), versao, url);
    EXPECT_TRUE(url.startsWith(QStringLiteral("https://")));
    EXPECT_DOUBLE_EQ(versao, 1.01);
}
