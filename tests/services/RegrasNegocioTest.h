#pragma once
// A valid NF-e and a valid NFC-e (layout 4.00) filled by code, and a fixture that breaks one
// field of them at a time and runs the business rules at a fixed moment.

#include "KerboDFeUtil.h"
#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"
#include "KerboNFeNotasFiscaisRegras.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace regrasteste {

using KerboNFeNotasFiscaisRegras::TParametrosRegras;

inline const TDateTime kInicio = EncodeDateTime(2026, 3, 10, 10, 0, 0, 0);
constexpr double kSegundo = 1.0 / 86400.0;
inline const QString kCNPJEmitente = QStringLiteral("11222333000181");
inline const QString kCNPJDestinatario = QStringLiteral("11444777000161");
inline const QString kIESP = QStringLiteral("110042490114");
constexpr int kMunicipioSP = 3550308;
constexpr int kMunicipioRJ = 3304557;

// The key of the fields that make it up.
inline void AtualizarChave(TNFe& n)
{
    n.infNFe.ID = QStringLiteral("NFe") + MontarChaveAcesso(n.Ide.cUF, n.Emit.CNPJCPF, n.Ide.serie, n.Ide.dEmi, n.Ide.nNF,
                                                             TipoEmissaoParaTexto(n.Ide.tpEmis).toInt(),
                                                             n.Ide.cNF, n.Ide.modelo);
}

// One goods item of 100.00 with ICMS 18% on the full amount, PIS and COFINS.
inline void AdicionarItem(TNFe& n)
{
    TDetCollectionItem* det = n.Det.New();
    det->Prod.nItem = n.Det.Count();
    det->Prod.cProd = QStringLiteral("001");
    det->Prod.cEAN = QStringLiteral("SEM GTIN");
    det->Prod.cEANTrib = QStringLiteral("SEM GTIN");
    det->Prod.xProd = QStringLiteral("PRODUTO");
    det->Prod.NCM = QStringLiteral("84713012");
    det->Prod.CFOP = QStringLiteral("5102");
    det->Prod.uCom = det->Prod.uTrib = QStringLiteral("UN");
    det->Prod.qCom = det->Prod.qTrib = 1;
    det->Prod.vProd = 100;
    det->Imposto.vTotTrib = 10;
    det->Imposto.ICMS.CST = cst00;
    det->Imposto.ICMS.vBC = 100;
    det->Imposto.ICMS.pICMS = 18;
    det->Imposto.ICMS.vICMS = 18;
    det->Imposto.PIS.vPIS = Currency(1.65);
    det->Imposto.COFINS.vCOFINS = Currency(7.6);

    TICMSTot& t = n.Total.ICMSTot;
    t.vBC += 100;
    t.vICMS += 18;
    t.vProd += 100;
    t.vPIS += Currency(1.65);
    t.vCOFINS += Currency(7.6);
    t.vNF += 100;
    t.vTotTrib += 10;
    n.pag[0]->vPag += 100;
}

// An NF-e 4.00 of São Paulo, issued at kInicio, that passes every rule.
inline void PreencherNFe(TNFe& n)
{
    n.infNFe.SetVersao(4.0);
    TIde& ide = n.Ide;
    ide.cUF = 35;
    ide.cNF = 10203040;
    ide.natOp = QStringLiteral("VENDA");
    ide.modelo = 55;
    ide.serie = 1;
    ide.nNF = 123;
    ide.dEmi = kInicio;
    ide.tpNF = tnSaida;
    ide.idDest = doInterna;
    ide.cMunFG = kMunicipioSP;
    ide.tpImp = tiRetrato;
    ide.tpEmis = teNormal;
    ide.tpAmb = taHomologacao;
    ide.finNFe = fnNormal;
    ide.indFinal = cfNao;
    ide.indPres = pcPresencial;
    ide.procEmi = peAplicativoContribuinte;

    n.Emit.CNPJCPF = kCNPJEmitente;
    n.Emit.xNome = QStringLiteral("EMITENTE");
    n.Emit.IE = kIESP;
    n.Emit.EnderEmit.xLgr = QStringLiteral("RUA A");
    n.Emit.EnderEmit.cMun = kMunicipioSP;
    n.Emit.EnderEmit.xMun = QStringLiteral("SAO PAULO");
    n.Emit.EnderEmit.UF = QStringLiteral("SP");

    n.Dest.CNPJCPF = kCNPJDestinatario;
    n.Dest.xNome = QStringLiteral("DESTINATARIO");
    n.Dest.indIEDest = inNaoContribuinte;
    n.Dest.EnderDest.xLgr = QStringLiteral("RUA B");
    n.Dest.EnderDest.cMun = kMunicipioSP;
    n.Dest.EnderDest.xMun = QStringLiteral("SAO PAULO");
    n.Dest.EnderDest.UF = QStringLiteral("SP");

    n.Transp.modFrete = mfSemFrete;
    n.pag.New()->tPag = fpDinheiro;
    AdicionarItem(n);
    AtualizarChave(n);
}

// The same sale as an NFC-e to an unidentified consumer.
inline void PreencherNFCe(TNFe& n)
{
    PreencherNFe(n);
    n.Ide.modelo = 65;
    n.Ide.tpImp = tiNFCe;
    n.Ide.indFinal = cfConsumidorFinal;
    n.Dest = TDest();
    n.Dest.indIEDest = inNaoContribuinte;
    AtualizarChave(n);
}

using TAlteracao = std::function<void(TNFe&)>;

// The failure text of these lines, each ending in CR LF.
inline std::string Linhas(const QStringList& linhas)
{
    QString r;
    for (const QString& l : linhas)
        r += l + QStringLiteral("\r\n");
    return r.toStdString();
}

// One field changed: the lines it must produce (without their CR LF), and a neighbouring
// value of the same field that must produce none.
struct TCaso {
    std::string nome;
    TAlteracao quebra;
    QStringList linhas;
    TAlteracao vizinho = nullptr;
};

class RegrasNegocio : public ::testing::Test {
protected:
    void SetUp() override
    {
        nota = componente.NotasFiscais().Add();
        parametros.UFCodigo = 35;
        parametros.Ambiente = taHomologacao;
        parametros.FormaEmissao = teNormal;
        parametros.Inicio = kInicio;
    }

    TNFe& N() { return nota->NFe(); }

    std::string Falhas() { return KerboNFeNotasFiscaisRegras::FalhasRegrasdeNegocios(*nota, parametros).toStdString(); }

    // Fills the invoice anew, applies the change and runs the rules. The key follows the
    // changed fields unless the change wrote the key itself.
    std::string FalhasCom(const std::function<void(TNFe&)>& preencher, const TAlteracao& alteracao)
    {
        N() = TNFe();
        preencher(N());
        const QString id = N().infNFe.ID;
        alteracao(N());
        if (N().infNFe.ID == id)
            AtualizarChave(N());
        return Falhas();
    }

    void Conferir(const std::function<void(TNFe&)>& preencher, const std::vector<TCaso>& casos)
    {
        for (const TCaso& c : casos) {
            SCOPED_TRACE(c.nome);
            EXPECT_EQ(FalhasCom(preencher, c.quebra), Linhas(c.linhas));
            if (c.vizinho) {
                EXPECT_EQ(FalhasCom(preencher, c.vizinho), "") << "neighbouring value";
            }
        }
    }

    TKerboNFe componente;
    NotaFiscal* nota = nullptr;
    TParametrosRegras parametros;
};

}  // namespace regrasteste
