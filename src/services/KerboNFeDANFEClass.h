/*
 * Declares TConjunto (a 32-bit mask over enum members), the five detail enums with their set
 * aliases, and TKerboNFeDANFEClass with its public print options. The Det* sets decide which
 * fields the item detail builders print: DetVeiculos starts with 7 of its 24 fields, and the other
 * four sets start with every member. The tax percentage mode and its custom value are private and
 * change only through their setters, which keep them consistent.
 */
#pragma once
// NF-e options of the DANFE and the NF-e text builders: item details (vehicles, medicines,
// batches, weapons, fuel), referenced documents, contingency, protocol, payments and the whole
// additional-information text.

#include "KerboDFeDANFeReport.h"

#include <cstdint>
#include <initializer_list>

// A set of enumeration members (up to 32), as the printout's detail choices.
template <typename E>
class TConjunto {
public:
    constexpr TConjunto() = default;
    // Each listed member sets its bit, so duplicates are harmless: {dm_nLote, dm_nLote} equals
    // {dm_nLote}.
    constexpr TConjunto(std::initializer_list<E> membros)
    {
        for (E m : membros)
            FBits |= Bit(m);
    }
    constexpr bool Contem(E m) const { return (FBits & Bit(m)) != 0; }
    constexpr void Incluir(E m) { FBits |= Bit(m); }
    constexpr void Excluir(E m) { FBits &= ~Bit(m); }
    constexpr bool Vazio() const { return FBits == 0; }
    // Compares masks, so two sets with the same members are equal whatever order they were built
    // in.
    constexpr bool operator==(const TConjunto&) const = default;

private:
    // Member m maps to bit m. For example, dm_dVal has value 3, so its bit is 1<<3 = 8.
    static constexpr uint32_t Bit(E m) { return uint32_t(1) << unsigned(m); }
    uint32_t FBits = 0;
};

// Enumerator order fixes each field's bit, so reordering changes which fields a set holds; a set
// holds at most 32 members.
enum TDetVeiculo {
    dv_tpOp, dv_chassi, dv_cCor, dv_xCor, dv_pot, dv_cilin, dv_pesoL, dv_pesoB, dv_nSerie, dv_tpComb,
    dv_nMotor, dv_CMT, dv_dist, dv_anoMod, dv_anoFab, dv_tpPint, dv_tpVeic, dv_espVeic, dv_VIN,
    dv_condVeic, dv_cMod, dv_cCorDENATRAN, dv_lota, dv_tpRest
};
enum TDetMedicamento { dm_nLote, dm_qLote, dm_dFab, dm_dVal, dm_vPMC };
enum TDetArmamento { da_tpArma, da_nSerie, da_nCano, da_descr };
enum TDetCombustivel {
    dc_cProdANP, dc_CODIF, dc_qTemp, dc_UFCons, dc_CIDE, dc_qBCProd, dc_vAliqProd, dc_vCIDE
};
enum TDetRastro { dr_nLote, dr_qLote, dr_dFab, dr_dVal, dr_cAgreg };

using TDetVeiculos = TConjunto<TDetVeiculo>;
using TDetMedicamentos = TConjunto<TDetMedicamento>;
using TDetArmamentos = TConjunto<TDetArmamento>;
using TDetCombustiveis = TConjunto<TDetCombustivel>;
using TDetRastros = TConjunto<TDetRastro>;

class TKerboNFeDANFEClass : public TKerboDFeDANFeReport {
public:
    TKerboNFeDANFEClass();
    ~TKerboNFeDANFEClass() override;

    TImprimirUnidQtdeValor ImprimeValor = iuComercial;
    bool ImprimeDescPorPercentual = false;
    bool ImprimeDetalhamentoEspecifico = true;
    TtessalImprimeDescAcrescItem ImprimeDescAcrescItem = idaiSempre;
    TPosRecibo PosCanhoto = prCabecalho;
    TPosReciboLayout PosCanhotoLayout = prlPadrao;
    bool ExibeResumoCanhoto = true;
    QString TextoResumoCanhoto;
    bool ExibeCampoFatura = true;
    bool ExibeDadosISSQN = false;
    bool ExibeDadosDocReferenciados = true;
    // Only seven of the 24 vehicle fields are on by default.
    TDetVeiculos DetVeiculos{dv_chassi, dv_xCor, dv_nSerie, dv_tpComb, dv_nMotor, dv_anoMod, dv_anoFab};
    TDetMedicamentos DetMedicamentos{dm_nLote, dm_qLote, dm_dFab, dm_dVal, dm_vPMC};
    TDetArmamentos DetArmamentos{da_tpArma, da_nSerie, da_nCano, da_descr};
    TDetCombustiveis DetCombustiveis{dc_cProdANP, dc_CODIF, dc_qTemp, dc_UFCons,
                                     dc_CIDE, dc_qBCProd, dc_vAliqProd, dc_vCIDE};
    TDetRastros DetRastros{dr_nLote, dr_qLote, dr_dFab, dr_dVal, dr_cAgreg};
    bool ExpandirDadosAdicionaisAuto = false;
    // With eipNunca, ManterPagamentos adds nothing; only eipAdicionais puts payments into the
    // additional data.
    TtessalInformacoesDePagamento ExibeCampoDePagamento = eipNunca;

    TtessalPercentualTributos TributosPercentual() const { return FTributosPercentual; }
    // Any choice other than ptPersonalizado resets the fixed percentage to 0.
    void SetTributosPercentual(TtessalPercentualTributos AValue);
    double TributosPercentualPersonalizado() const { return FTributosPercentualPersonalizado; }
    // Kept only while TributosPercentual is ptPersonalizado; else 0 is stored.
    void SetTributosPercentualPersonalizado(double AValue);

    QString ManterinfAdProd(const TNFe& ANFe, int inItem) override;

    virtual QString ManterVeiculos(const TNFe& ANFe, int inItem) const;
    virtual QString ManterMedicamentos(const TNFe& ANFe, int inItem) const;
    virtual QString ManterArma(const TNFe& ANFe, int inItem) const;
    virtual QString ManterCombustivel(const TNFe& ANFe, int inItem) const;
    virtual QString ManterRastro(const TNFe& ANFe, int inItem) const;
    virtual double ManterVDesc(double dQCom, double dVUnCom, double dVDesc) const;
    virtual QString ManterDocreferenciados(const TNFe& ANFe) const;
    virtual QString ManterContingencia(const TNFe& ANFe) const;
    virtual double ManterVTribPerc(double dVTotTrib, double dVProd, double dVNF) const;
    virtual QString ManterValAprox(const TNFe& ANFe, int inItem) const;

    bool ManterColunaDesconto(double dvDesc) const;
    QString ManterProtocolo(const TNFe& ANFe) const;
    QString ManterSuframa(const TNFe& ANFe) const;
    QString ManterPagamentos(const TNFe& ANFe) const;
    // Protocol, SUFRAMA, payments, referenced documents, fisco texts, processes, taxpayer
    // observations, complementary text and contingency, with every ";" made a line break.
    QString ManterInformacoesDadosAdicionais(const TNFe& ANFe);

    QString ClassName() const override { return QStringLiteral("TKerboNFeDANFEClass"); }

private:
    // Starts as ptValorProdutos, so the custom percentage stays 0 until the mode is switched.
    TtessalPercentualTributos FTributosPercentual = ptValorProdutos;
    double FTributosPercentualPersonalizado = 0;
};
