#pragma once
// The NF-e writer: turns one TNFe into the XML text of an NF-e (model 55) or NFC-e
// (model 65), layouts 1.10 to 4.00, field by field through TGerador, so that every
// problem of the data becomes an alert line instead of an error. It can fill the TXT
// form of the document at the same time from the record templates of tessalLayoutTXT.
//
// The group writers live in three source files: tessalNFeW.cpp (frame, identification,
// parties, totals, transport, billing, payment and closing groups), tessalNFeWItens.cpp
// (items and product details) and tessalNFeWImpostos.cpp (item taxes).

#include "tessalConversao.h"
#include "tessalGerador.h"
#include "tessalNFe.h"

#include <QString>

#include <memory>

namespace tessalNFeW {

// Options of the NF-e writer (not the field writer's options of the same name).
class TGeradorOpcoes {
public:
    bool GerarTagIPIparaNaoTributado = true;
    bool GerarTXTSimultaneamente = false;
    bool NormatizarMunicipios = false;
    TtessalTagAssinatura GerarTagAssinatura = taSomenteSeAssinada;
    QString PathArquivoMunicipios;
    bool ValidarInscricoes = false;
    bool ValidarListaServicos = false;
    bool CamposFatObrigatorios = true;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = fgtNunca;
};

}  // namespace tessalNFeW

// Items: true unless the text has exactly 6 characters and is not "ISENTO" (case counts).
bool CodigoAnvisaAceito(const QString& Texto);

class TNFeW {
public:
    // Writes AOwner, which it does not own and which must outlive the writer.
    explicit TNFeW(TNFe& AOwner);
    ~TNFeW();
    TNFeW(const TNFeW&) = delete;
    TNFeW& operator=(const TNFeW&) = delete;

    // Writes the document into Gerador().ArquivoFormatoXML (and ArquivoFormatoTXT when
    // Opcoes().GerarTXTSimultaneamente is on). True when no alert was raised. Updates the
    // model: infNFe.ID, Ide.cDV and Ide.cNF among others.
    bool GerarXml();
    // The digits of infNFe.ID followed by "-nfe.xml".
    QString ObterNomeArquivo() const;

    TGerador& Gerador() { return *FGerador; }
    const TGerador& Gerador() const { return *FGerador; }
    TNFe& NFe() { return *FNFe; }
    const TNFe& NFe() const { return *FNFe; }
    tessalNFeW::TGeradorOpcoes& Opcoes() { return *FOpcoes; }
    const tessalNFeW::TGeradorOpcoes& Opcoes() const { return *FOpcoes; }

    int IdCSRT() const { return FIdCSRT; }
    void SetIdCSRT(int Value) { FIdCSRT = Value; }
    QString CSRT() const { return FCSRT; }
    void SetCSRT(const QString& Value) { FCSRT = Value; }

    // State of the last run of GerarXml.
    bool Usar_tcDe4() const { return FUsar_tcDe4; }
    QString Versao() const { return FVersao; }
    QString ChaveNFe() const { return FChaveNFe; }

    // Applies the foreign-address defaults and, when NormatizarMunicipios is on, fills a
    // missing municipality code or name through the municipality lookup. A failed lookup
    // leaves the stored values and raises an alert.
    void AjustarMunicipio(QString& UF, QString& xMun, int& cMun, int cPais,
                          const QString& vUF, const QString& vxMun, int vcMun);

private:
    // Shared by every group writer (frame and items alike).
    std::unique_ptr<TGerador> FGerador;
    TNFe* FNFe;
    std::unique_ptr<tessalNFeW::TGeradorOpcoes> FOpcoes;
    bool FUsar_tcDe4 = false;
    QString FVersao;
    QString FChaveNFe;
    int FIdCSRT = 0;
    QString FCSRT;

    // Version tests on infNFe.Versao; a version of 3.10 passes a test of 3.10 or later.
    double VersaoDF() const;
    bool DesdeVersao(double Limite) const;

    // Frame and identification
    void GerarInfNFe();
    void GerarGrupoIde();
    void GerarGrupoNFref();
    void GerarGrupoRefNFe(int i);
    void GerarGrupoRefNF(int i);
    void GerarGrupoRefNFP(int i);
    void GerarGrupoRefCTe(int i);
    void GerarGrupoRefECF(int i);
    void GerarGrupoInfNFeSupl();
    void GerarGrupoAssinatura();
    QString TextoProtNFe() const;

    // Parties
    void GerarGrupoEmit();
    void GerarGrupoEnderEmit();
    void GerarGrupoAvulsa();
    void GerarGrupoDest();
    QString GerarGrupoEnderDest();
    void GerarGrupoRetirada();
    void GerarGrupoEntrega();
    void GerarGrupoLocal(const TLocalNFe& l, const QString& tag, QChar p, bool ajustar);
    void GerarGrupoAutXML();

    // Items and taxes
    // (tessalNFeWItens.cpp and tessalNFeWImpostos.cpp; Index is the position in NFe.Det)
    void GerarGrupoDet();
    void GerarGrupoProd(int Index);
    void GerarGrupoNVE(int Index);
    void GerarGrupoDI(int Index);
    void GerarGrupoAdi(int Index, int IndexDI);
    void GerarGrupoDetExport(int Index);
    void GerarGrupoRastro(int Index);
    void GerarGrupoVeicProd(int Index);
    void GerarGrupoMed(int Index);
    void GerarGrupoArma(int Index);
    void GerarGrupoComb(int Index);
    void GerarGrupoCIDE(int Index);
    void GerarGrupoEncerrante(int Index);
    void GerarGrupoICMSComb(int Index);
    void GerarGrupoICMSInter(int Index);
    void GerarGrupoICMSCons(int Index);
    void GerarGrupoImposto(int Index);
    void GerarGrupoICMS(int Index);
    void GerarGrupoImpostoDevol(int Index);
    void GerarGrupoIPI(int Index);
    void GerarGrupoII(int Index);
    void GerarGrupoPIS(int Index);
    void GerarGrupoPISST(int Index);
    void GerarGrupoCOFINS(int Index);
    void GerarGrupoCOFINSST(int Index);
    void GerarGrupoISSQN(int Index);
    void GerarGrupoICMSUFDest(int Index);

    // One alert after a repeated group written in full beyond its layout limit.
    void AlertarMaximo(const QString& ID, const QString& TAG, const QString& Descricao, int Quantidade, int Maximo);
    // Tax fields: a value is tcDe2; a rate is tcDe4 from 3.10 (FUsar_tcDe4), else tcDe2;
    // CampoAliquota2 is a rate that keeps two decimals in every layout.
    void CampoValor(const QString& ID, const QString& TAG, const Currency& Valor, const QString& Descricao,
                    int Ocorrencias = 1);
    void CampoAliquota(const QString& ID, const QString& TAG, const Currency& Valor, const QString& Descricao,
                       int Ocorrencias = 1);
    void CampoAliquota2(const QString& ID, const QString& TAG, const Currency& Valor, const QString& Descricao,
                        int Ocorrencias = 1);
    // An ICMS field, its kind and description taken from its tag.
    void CampoICMS(const QString& ID, const QString& TAG, const Currency& Valor, int Ocorrencias = 1);
    void CampoOrig(const TICMS& icms);
    void CampoModBC(const TICMS& icms);
    void CampoMotDesICMS(const TICMS& icms, const QString& ID, int max);
    void BlocoFCP(const TICMS& icms, int Ocorrencias = 1);
    void BlocoST(const TICMS& icms, bool pMVASTDuasCasas = false);
    void BlocoFCPST(const TICMS& icms, int Ocorrencias = 1);
    void BlocoDesoneracao(const TICMS& icms, double VersaoMinima);
    void BlocoRetidoAnteriormente(const TICMS& icms, const QString& IDpST);
    void BlocoEfetivo(const TICMS& icms);
    void BlocoPartilha(const TICMS& icms);
    void GerarICMSPorCST(const TICMS& icms);
    void GerarICMSST(const TICMS& icms);
    void GerarICMSSimplesNacional(const TICMS& icms);
    bool ForcarTag938() const;
    QString SufixoTagCST(TtessalCSTIcms CST) const;
    struct TNomesContribuicao;
    struct TNomesContribuicaoST;
    void GerarContribuicao(const TNomesContribuicao& n, int CST, const QString& TextoCST, const Currency& vBC,
                           const Currency& aliquota, const Currency& valor, const Currency& qBCProd,
                           const Currency& vAliqProd);
    void GerarContribuicaoST(const TNomesContribuicaoST& n, const Currency& vBC, const Currency& aliquota,
                             const Currency& qBCProd, const Currency& vAliqProd, const Currency& valor);
    // End of items and taxes

    // Totals, transport, billing, payment and closing groups
    void GerarGrupoTotal();
    void GerarGrupoICMSTot();
    void GerarGrupoISSQNtot();
    void GerarGrupoRetTrib();
    void GerarGrupoTransp();
    void GerarGrupoTransporta();
    void GerarGrupoRetTransp();
    void GerarGrupoVeicTransp();
    void GerarGrupoReboque();
    void GerarVeiculo(const QString& tag, const QString& idGrupo, const QString& idPlaca, const QString& idUF,
                      const QString& idRNTC, const QString& placa, const QString& uf, const QString& rntc);
    void GerarGrupoVol();
    void GerarGrupoLacres(int i);
    void GerarGrupoCobr();
    void GerarGrupoFat();
    void GerarGrupoDup();
    void GerarGrupoPag();
    void GerarGrupoInfIntermed();
    void GerarGrupoInfAdic();
    void GerarGrupoObsCont();
    void GerarGrupoObsFisco();
    void GerarObservacao(const QString& tag, const QString& idGrupo, const QString& idCampo, const QString& idTexto,
                         const QString& xCampoAtributo, const QString& xCampo, const QString& xTexto);
    void GerarGrupoProcRef();
    void GerarGrupoExporta();
    void GerarGrupoCompra();
    void GerarGrupoCana();
    void GerarGrupoForDia();
    void GerarGrupoDeduc();
    void GerarGrupoInfRespTec();
};
