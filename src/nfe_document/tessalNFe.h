/*
 * Data model that TNFeR fills and that the rest of the program reads, with TNFe at the top holding
 * one member per top-level group of infNFe plus the signature and the protocol. Groups derive from
 * TGrupoNFe of their own type, and repeated groups are TColecaoNFe lists that the reader empties
 * with Clear and grows with New. TEnderecoNFe and TLocalNFe are plain field sets, each inherited
 * by two tag types, so one field table in the reader fills both. Currency members hold decimals at
 * four places; the few double members hold values the layout allows to have ten decimals.
 */
#pragma once
// In-memory form of one NF-e, layouts 2.00 to 4.00: plain groups whose members are the
// layout's elements. Every group is a value member (never absent: an empty group is all
// empty or zero) and every repeated group is a TColecaoNFe. Copies are deep, so Assign
// gives an independent document. The rules of the layout live in the reader and the
// writer, not here.

#include "Currency.h"
#include "DateTime.h"
#include "tessalColecaoNFe.h"
#include "tessalConversao.h"
#include "tessalConversaoNFe.h"
#include "tessalProcNFe.h"
#include "tessalSignature.h"

#include <QByteArray>
#include <QString>

// ---------------------------------------------------------------------------
// Frame, identification and parties

class TInfNFe {
public:
    // Filled from the Id attribute of infNFe. The reader raises when this text has no digit.
    QString ID;  // "NFe" + the 44-digit access key

    // The layout version; a stored value of 0 or less reads as 2.
    double Versao() const { return FVersao > 0 ? FVersao : 2.0; }
    // Stores the value as given, 0 and negatives included. Versao then reads such a value as 2.
    void SetVersao(double Value) { FVersao = Value; }
    // versao="4.00": the attribute text of the layout version.
    QString VersaoStr() const;

    // Takes Versao through its reading rule: a source of version 0 gives 2.
    void Assign(const TInfNFe& Source)
    {
        ID = Source.ID;
        // A source holding 0 makes this copy store 2.0, so VersaoStr still writes "2.00" for both
        // the source and the copy.
        FVersao = Source.Versao();
    }

private:
    // 0 means not set. Versao() and VersaoStr both read 0 or less as layout 2.
    double FVersao = 0;
};

struct TinfNFeSupl : TGrupoNFe<TinfNFeSupl> {
    // Stored without its CDATA markers, which the reader cuts away.
    QString qrCode;
    QString urlChave;
};

// Filled only when the refNF element has content that is not blank. Otherwise it keeps its values.
struct TRefNF : TGrupoNFe<TRefNF> {
    int cUF = 0;
    QString AAMM;
    QString CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNF = 0;
};

// Filled only when the refNFP element has content that is not blank.
struct TRefNFP : TGrupoNFe<TRefNFP> {
    int cUF = 0;
    QString AAMM;
    // Holds whichever of the two identifiers the element carries, read through the CNPJ-or-CPF
    // lookup.
    QString CNPJCPF;
    QString IE;
    // A text member filled from an integer read of mod, so it holds the number's plain digits.
    QString modelo;
    int serie = 0;
    int nNF = 0;
};

// The reader fills this for every NFref entry, whether a refECF element is there or not.
struct TRefECF : TGrupoNFe<TRefECF> {
    TtessalECFModRef modelo{};
    QString nECF;
    QString nCOO;
};

// One NFref entry. The reader sets each member on its own, so several of them can be filled at
// once.
struct TNFrefCollectionItem : TGrupoNFe<TNFrefCollectionItem> {
    QString refNFe;
    QString refCTe;
    TRefNF RefNF;
    TRefNFP RefNFP;
    TRefECF RefECF;
};
using TNFrefCollection = TColecaoNFe<TNFrefCollectionItem>;

// Read as a whole from ide. The NFref list is emptied and read again each time.
struct TIde : TGrupoNFe<TIde> {
    int cUF = 0;
    int cNF = 0;  // -2: a numeric code that really is zero
    QString natOp;
    TtessalIndicadorPagamento indPag{};
    int modelo = 0;
    int serie = 0;
    int nNF = 0;
    TDateTime dEmi;     // date and time
    // dhEmi (dEmi before layout 3.00) as written: dEmi keeps its wall time only, while the
    // instant it names depends on the UTC offset after it.
    QString dhEmiTexto;
    // Read from dSaiEnt before layout 3 and from dhSaiEnt from layout 3 on.
    TDateTime dSaiEnt;  // date and time
    TDateTime hSaiEnt;  // separate exit time of the oldest layout
    TtessalTipoNFe tpNF{};
    TtessalDestinoOperacao idDest{};
    int cMunFG = 0;
    TNFrefCollection NFref;
    TtessalTipoImpressao tpImp{};
    TtessalTipoEmissao tpEmis{};
    int cDV = 0;
    TtessalTipoAmbiente tpAmb{};
    TtessalFinalidadeNFe finNFe{};
    // indFinal and indPres are read only from layout 3 on, and indIntermed only from layout 4. In
    // older texts they keep their default.
    TtessalConsumidorFinal indFinal{};
    TtessalPresencaComprador indPres{};
    TindIntermed indIntermed{};
    TtessalProcessoEmissao procEmi{};
    QString verProc;
    // Read at every version, as a combined date and time.
    TDateTime dhCont;
    QString xJust;
};

// Addresses of the emitter and the recipient share their fields.
struct TEnderecoNFe {
    QString xLgr;
    QString nro;
    QString xCpl;
    QString xBairro;
    // The municipality code is held as a number.
    int cMun = 0;
    QString xMun;
    QString UF;
    // An int, so any leading zero of the postal code is not kept.
    int CEP = 0;
    // When this is 0 after a read, the reader sets 1058; TNFe's constructor starts both addresses
    // at 1058 as well.
    int cPais = 0;
    QString xPais;
    QString fone;
};
// Empty tag types over the shared fields. CamposEndereco is a table of TEnderecoNFe and fills
// either of them.
struct TenderEmit : TEnderecoNFe, TGrupoNFe<TenderEmit> {};
struct TenderDest : TEnderecoNFe, TGrupoNFe<TenderDest> {};

struct TEmit : TGrupoNFe<TEmit> {
    QString CNPJCPF;
    QString xNome;
    QString xFant;
    TenderEmit EnderEmit;
    QString IE;
    QString IEST;
    QString IM;
    QString CNAE;
    // This starting value lasts only until the reader runs, since its CRT converter assigns the
    // member every time emit is present.
    TtessalCRT CRT = crtRegimeNormal;
};

// Read only when an avulsa element exists. Otherwise it keeps its values.
struct TAvulsa : TGrupoNFe<TAvulsa> {
    QString CNPJ;
    QString xOrgao;
    QString matr;
    QString xAgente;
    QString fone;
    QString UF;
    QString nDAR;
    TDateTime dEmi;
    // Read as a two-decimal value into a four-place Currency.
    Currency vDAR;
    QString repEmi;
    TDateTime dPag;
};

struct TDest : TGrupoNFe<TDest> {
    QString CNPJCPF;
    // Read only from layout 3 on, as are indIEDest and IM.
    QString idEstrangeiro;
    QString xNome;
    TenderDest EnderDest;
    // Set to inNaoContribuinte when the document has no dest group at all.
    TtessalindIEDest indIEDest{};
    QString IE;
    QString ISUF;
    QString IM;
    QString Email;
};

// Withdrawal and delivery places share their fields.
struct TLocalNFe {
    QString CNPJCPF;
    QString xNome;
    QString xLgr;
    QString nro;
    QString xCpl;
    QString xBairro;
    int cMun = 0;
    QString xMun;
    QString UF;
    int CEP = 0;
    int cPais = 0;
    QString xPais;
    QString fone;
    QString Email;
    QString IE;
};
// Retirada and entrega share the CamposLocal table through TLocalNFe, and each is read only when
// its element exists.
struct TRetirada : TLocalNFe, TGrupoNFe<TRetirada> {};
struct TEntrega : TLocalNFe, TGrupoNFe<TEntrega> {};

// Each entry is read through the CNPJ-or-CPF lookup. The list is emptied before reading.
struct TautXMLCollectionItem : TGrupoNFe<TautXMLCollectionItem> {
    QString CNPJCPF;
};
using TautXMLCollection = TColecaoNFe<TautXMLCollectionItem>;

struct TinfIntermed : TGrupoNFe<TinfIntermed> {
    QString CNPJ;
    QString idCadIntTran;
};

struct TinfRespTec : TGrupoNFe<TinfRespTec> {
    QString CNPJ;
    QString xContato;
    QString email;
    QString fone;
    // Read as an integer.
    int idCSRT = 0;
    QString hashCSRT;
};

// ---------------------------------------------------------------------------
// Items and products

struct TNVECollectionItem : TGrupoNFe<TNVECollectionItem> {
    // One entry per NVE element found at the product level.
    QString NVE;
};
using TNVECollection = TColecaoNFe<TNVECollectionItem>;

// The member nSeqAdi is filled from the element nSeqAdic.
struct TAdiCollectionItem : TGrupoNFe<TAdiCollectionItem> {
    int nAdicao = 0;
    int nSeqAdi = 0;
    QString cFabricante;
    Currency vDescDI;
    QString nDraw;
};
using TAdiCollection = TColecaoNFe<TAdiCollectionItem>;

// Each DI keeps its own adi list, which is read at the level below it.
struct TDICollectionItem : TGrupoNFe<TDICollectionItem> {
    QString nDi;
    TDateTime dDi;
    QString xLocDesemb;
    QString UFDesemb;
    TDateTime dDesemb;
    // Its code is read as an integer and then converted from that number's text.
    TtessalTipoViaTransp tpViaTransp{};
    Currency vAFRMM;
    TtessalTipoIntermedio tpIntermedio{};
    QString CNPJ;
    QString UFTerceiro;
    QString cExportador;
    TAdiCollection adi;
};
using TDICollection = TColecaoNFe<TDICollectionItem>;

// One item holds both detExport's nDraw and the fields of its exportInd subgroup.
struct TdetExportCollectionItem : TGrupoNFe<TdetExportCollectionItem> {
    QString nDraw;
    QString nRE;
    QString chNFe;
    Currency qExport;
};
using TdetExportCollection = TColecaoNFe<TdetExportCollectionItem>;

struct TRastroCollectionItem : TGrupoNFe<TRastroCollectionItem> {
    QString nLote;
    Currency qLote;
    TDateTime dFab;
    TDateTime dVal;
    QString cAgreg;
};
using TRastroCollection = TColecaoNFe<TRastroCollectionItem>;

// Read only when the product has a veicProd element.
struct TveicProd : TGrupoNFe<TveicProd> {
    TtessalTipoOperacao tpOP{};
    QString chassi;
    QString cCor;
    QString xCor;
    QString pot;
    QString Cilin;
    // The vehicle weights are kept as the text written, not as numbers, unlike the Currency
    // weights of TVolCollectionItem.
    QString pesoL;
    QString pesoB;
    QString nSerie;
    // The raw code text. CombDescricao maps it to a description.
    QString tpComb;
    QString nMotor;
    QString CMT;
    QString dist;
    int anoMod = 0;
    int anoFab = 0;
    QString tpPint;
    int tpVeic = 0;
    int espVeic = 0;
    QString VIN;
    TtessalCondicaoVeiculo condVeic{};
    QString cMod;
    QString cCorDENATRAN;
    int lota = 0;
    int tpRest = 0;

    // The description of the fuel code tpComb ("16 - ALCOOL/GASOLINA"); tpComb itself
    // for a code without one.
    QString CombDescricao() const;
};

// Its quantity takes three decimals (tcDe3) into a four-place Currency.
struct TmedCollectionItem : TGrupoNFe<TmedCollectionItem> {
    QString cProdANVISA;
    QString xMotivoIsencao;
    QString nLote;
    Currency qLote;
    TDateTime dFab;
    TDateTime dVal;
    Currency vPMC;
};
using TmedCollection = TColecaoNFe<TmedCollectionItem>;

struct TarmaCollectionItem : TGrupoNFe<TarmaCollectionItem> {
    TtessalTipoArma tpArma{};
    QString nSerie;
    QString nCano;
    QString descr;
};
using TarmaCollection = TColecaoNFe<TarmaCollectionItem>;

// Read only when comb has a CIDE subgroup.
struct TCIDE : TGrupoNFe<TCIDE> {
    Currency qBCProd;
    Currency vAliqProd;
    Currency vCIDE;
};

struct TICMSComb : TGrupoNFe<TICMSComb> {
    Currency vBCICMS;
    Currency vICMS;
    Currency vBCICMSST;
    Currency vICMSST;
};

struct TICMSInter : TGrupoNFe<TICMSInter> {
    Currency vBCICMSSTDest;
    Currency vICMSSTDest;
};

struct TICMSCons : TGrupoNFe<TICMSCons> {
    Currency vBCICMSSTCons;
    Currency vICMSSTCons;
    QString UFcons;
};

struct Tencerrante : TGrupoNFe<Tencerrante> {
    int nBico = 0;
    int nBomba = 0;
    int nTanque = 0;
    Currency vEncIni;
    Currency vEncFin;
};

// Read only when comb exists. Each of its subgroups is read only when present and otherwise keeps
// its values.
struct TComb : TGrupoNFe<TComb> {
    int cProdANP = 0;
    Currency pMixGN;
    QString descANP;
    Currency pGLP;
    Currency pGNn;
    Currency pGNi;
    Currency vPart;
    QString CODIF;
    Currency qTemp;
    QString UFcons;
    TCIDE CIDE;
    TICMSComb ICMS;
    TICMSInter ICMSInter;
    TICMSCons ICMSCons;
    Tencerrante encerrante;
};

// Filled from prod, except nItem, which comes from the enclosing det.
struct TProd : TGrupoNFe<TProd> {
    QString cProd;
    // Taken from the det element's nItem attribute, not from the item's position in the list.
    int nItem = 0;
    QString cEAN;
    QString xProd;
    QString NCM;
    TNVECollection NVE;
    QString EXTIPI;
    QString CFOP;
    QString uCom;
    Currency qCom;
    // A double rather than Currency, since the layout gives unit values up to ten decimals
    // (tcDe10) and Currency keeps four.
    double vUnCom = 0;
    Currency vProd;
    QString cEANTrib;
    QString uTrib;
    Currency qTrib;
    double vUnTrib = 0;
    Currency vFrete;
    Currency vSeg;
    Currency vDesc;
    Currency vOutro;
    // Converted from the text of indTot.
    TtessalIndicadorTotal IndTot{};
    TDICollection DI;
    QString xPed;
    QString nItemPed;
    TdetExportCollection detExport;
    TRastroCollection rastro;
    TveicProd veicProd;
    TmedCollection med;
    TarmaCollection arma;
    TComb comb;
    QString nRECOPI;
    QString nFCI;
    QString CEST;
    // The value kept when the reader leaves this member alone; from layout 4 on the reader
    // converts indEscala into it.
    TtessalIndEscala indEscala = ieNenhum;
    QString CNPJFab;
    QString cBenef;
};

// ---------------------------------------------------------------------------
// Item taxes

struct TICMS : TGrupoNFe<TICMS> {
    TtessalOrigemMercadoria orig{};
    // Besides the plain codes, this can hold cstPart10, cstPart90, cstRep41 or cstRep60, which the
    // reader derives from the ICMS group the code was found in.
    TtessalCSTIcms CST{};
    // The reader assigns both CST and CSOSN on every item. The one the item lacks is converted
    // from an empty or "0" text.
    TtessalCSOSNIcms CSOSN{};
    TtessalDeterminacaoBaseIcms modBC{};
    Currency pRedBC;
    Currency vBC;
    Currency pICMS;
    Currency vICMS;
    TtessalDeterminacaoBaseIcmsST modBCST{};
    Currency pMVAST;
    Currency pRedBCST;
    Currency vBCST;
    Currency pICMSST;
    Currency vICMSST;
    QString UFST;
    Currency pBCOp;
    Currency vBCSTRet;
    Currency vICMSSTRet;
    TtessalMotivoDesoneracaoICMS motDesICMS{};
    Currency pCredSN;
    Currency vCredICMSSN;
    Currency vBCSTDest;
    Currency vICMSSTDest;
    Currency vICMSDeson;
    Currency vICMSOp;
    Currency pDif;
    Currency vICMSDif;
    Currency vBCFCP;
    Currency pFCP;
    Currency vFCP;
    Currency vBCFCPST;
    Currency pFCPST;
    Currency vFCPST;
    Currency vBCFCPSTRet;
    Currency pFCPSTRet;
    Currency vFCPSTRet;
    Currency pST;
    Currency pRedBCEfet;
    Currency vBCEfet;
    Currency pICMSEfet;
    Currency vICMSEfet;
    Currency vICMSSubstituto;
};

struct TIPI : TGrupoNFe<TIPI> {
    QString clEnq;
    QString CNPJProd;
    QString cSelo;
    int qSelo = 0;
    QString cEnq;
    // Set by the reader from tpNF first (ipi53 for an entry invoice, ipi03 otherwise), then
    // overwritten by IPITrib or IPINT when either is present.
    TtessalCstIpi CST{};
    Currency vBC;
    Currency qUnid;
    Currency vUnid;
    Currency pIPI;
    Currency vIPI;
};

struct TII : TGrupoNFe<TII> {
    // Filled from the element vBC, as is TPISST::vBc.
    Currency vBc;
    Currency vDespAdu;
    Currency vII;
    Currency vIOF;
};

struct TPIS : TGrupoNFe<TPIS> {
    TtessalCstPis CST{};
    Currency vBC;
    Currency pPIS;
    Currency vPIS;
    Currency qBCProd;
    Currency vAliqProd;
};

struct TPISST : TGrupoNFe<TPISST> {
    Currency vBc;
    Currency pPis;
    Currency qBCProd;
    Currency vAliqProd;
    Currency vPIS;
};

struct TCOFINS : TGrupoNFe<TCOFINS> {
    TtessalCstCofins CST{};
    Currency vBC;
    Currency pCOFINS;
    Currency vCOFINS;
    Currency vBCProd;
    Currency vAliqProd;
    Currency qBCProd;
};

struct TCOFINSST : TGrupoNFe<TCOFINSST> {
    Currency vBC;
    Currency pCOFINS;
    Currency qBCProd;
    Currency vAliqProd;
    Currency vCOFINS;
};

struct TISSQN : TGrupoNFe<TISSQN> {
    Currency vBC;
    Currency vAliq;
    Currency vISSQN;
    int cMunFG = 0;
    QString cListServ;
    TtessalISSQNcSitTrib cSitTrib{};
    Currency vDeducao;
    Currency vOutro;
    Currency vDescIncond;
    Currency vDescCond;
    TtessalindISSRet indISSRet{};
    Currency vISSRet;
    TtessalindISS indISS{};
    QString cServico;
    int cMun = 0;
    int cPais = 0;
    QString nProcesso;
    TtessalindIncentivo indIncentivo{};
};

struct TICMSUFDest : TGrupoNFe<TICMSUFDest> {
    Currency vBCUFDest;
    Currency vBCFCPUFDest;
    Currency pFCPUFDest;
    Currency pICMSUFDest;
    Currency pICMSInter;
    Currency pICMSInterPart;
    Currency vFCPUFDest;
    Currency vICMSUFDest;
    Currency vICMSUFRemet;
};

// One per item. Each tax group is read only when its element exists.
struct TImposto : TGrupoNFe<TImposto> {
    Currency vTotTrib;
    TICMS ICMS;
    TIPI IPI;
    TII II;
    TPIS PIS;
    TPISST PISST;
    TCOFINS COFINS;
    TCOFINSST COFINSST;
    TISSQN ISSQN;
    TICMSUFDest ICMSUFDest;
};

struct TDetCollectionItem : TGrupoNFe<TDetCollectionItem> {
    TProd Prod;
    TImposto Imposto;
    // Read from impostoDevol, a sibling of imposto. vIPIDevol comes from that group's IPI
    // subgroup.
    Currency pDevol;
    Currency vIPIDevol;
    QString infAdProd;
};
using TDetCollection = TColecaoNFe<TDetCollectionItem>;

// ---------------------------------------------------------------------------
// Totals

struct TICMSTot : TGrupoNFe<TICMSTot> {
    Currency vBC;
    Currency vICMS;
    Currency vICMSDeson;
    Currency vFCPUFDest;
    Currency vICMSUFDest;
    Currency vICMSUFRemet;
    Currency vFCP;
    Currency vBCST;
    Currency vST;
    Currency vFCPST;
    Currency vFCPSTRet;
    Currency vProd;
    Currency vFrete;
    Currency vSeg;
    Currency vDesc;
    Currency vII;
    Currency vIPI;
    Currency vIPIDevol;
    Currency vPIS;
    Currency vCOFINS;
    Currency vOutro;
    Currency vNF;
    Currency vTotTrib;
};

struct TISSQNtot : TGrupoNFe<TISSQNtot> {
    Currency vServ;
    Currency vBC;
    Currency vISS;
    Currency vPIS;
    Currency vCOFINS;
    TDateTime dCompet;
    Currency vDeducao;
    Currency vOutro;
    Currency vDescIncond;
    Currency vDescCond;
    Currency vISSRet;
    TtessalRegTribISSQN cRegTrib{};
};

struct TretTrib : TGrupoNFe<TretTrib> {
    Currency vRetPIS;
    Currency vRetCOFINS;
    Currency vRetCSLL;
    Currency vBCIRRF;
    Currency vIRRF;
    Currency vBCRetPrev;
    Currency vRetPrev;
};

// Its three subgroups are read only when total exists, each only when present.
struct TTotal : TGrupoNFe<TTotal> {
    TICMSTot ICMSTot;
    TISSQNtot ISSQNtot;
    TretTrib retTrib;
};

// ---------------------------------------------------------------------------
// Transport

struct TTransporta : TGrupoNFe<TTransporta> {
    QString CNPJCPF;
    QString xNome;
    QString IE;
    QString xEnder;
    QString xMun;
    QString UF;
};

struct TretTransp : TGrupoNFe<TretTransp> {
    Currency vServ;
    Currency vBCRet;
    Currency pICMSRet;
    Currency vICMSRet;
    QString CFOP;
    // Read with strict integer parsing, so an absent or non-numeric cMunFG raises instead of
    // reading as 0.
    int cMunFG = 0;
};

struct TveicTransp : TGrupoNFe<TveicTransp> {
    QString placa;
    QString UF;
    QString RNTC;
};

struct TreboqueCollectionItem : TGrupoNFe<TreboqueCollectionItem> {
    QString placa;
    QString UF;
    QString RNTC;
};
using TreboqueCollection = TColecaoNFe<TreboqueCollectionItem>;

struct TLacresCollectionItem : TGrupoNFe<TLacresCollectionItem> {
    QString nLacre;
};
using TLacresCollection = TColecaoNFe<TLacresCollectionItem>;

struct TVolCollectionItem : TGrupoNFe<TVolCollectionItem> {
    int qVol = 0;
    QString esp;
    QString marca;
    QString nVol;
    Currency pesoL;
    Currency pesoB;
    TLacresCollection Lacres;
};
using TVolCollection = TColecaoNFe<TVolCollectionItem>;

// The vehicle, trailer and volume groups are read beneath transp. The Reboque and Vol lists are
// emptied first.
struct TTransp : TGrupoNFe<TTransp> {
    TtessalModalidadeFrete modFrete{};
    TTransporta Transporta;
    TretTransp retTransp;
    TveicTransp veicTransp;
    TVolCollection Vol;
    TreboqueCollection Reboque;
    QString vagao;
    QString balsa;
};

// ---------------------------------------------------------------------------
// Billing and payment

struct TFat : TGrupoNFe<TFat> {
    QString nFat;
    Currency vOrig;
    Currency vDesc;
    Currency vLiq;
};

struct TDupCollectionItem : TGrupoNFe<TDupCollectionItem> {
    QString nDup;
    TDateTime dVenc;
    Currency vDup;
};
using TDupCollection = TColecaoNFe<TDupCollectionItem>;

// fat and dup are read only when a cobr group exists.
struct TCobr : TGrupoNFe<TCobr> {
    TFat Fat;
    TDupCollection Dup;
};

struct TpagCollectionItem : TGrupoNFe<TpagCollectionItem> {
    // The value kept when the reader leaves this member alone; the pag table's indPag row reads it
    // on every item.
    TtessalIndicadorPagamento indPag = ipNenhum;
    TtessalFormaPagamento tPag{};
    QString xPag;
    Currency vPag;
    // tpIntegra, CNPJ, tBand and cAut come from the item's card subgroup, read into the same item.
    TtpIntegra tpIntegra{};
    QString CNPJ;
    TtessalBandeiraCartao tBand{};
    QString cAut;
};

// The payment list also holds the change given; copies take it along.
class TpagCollection : public TColecaoNFe<TpagCollectionItem> {
public:
    // Read only for layout 4 and later, from the pag group that wraps the detPag items.
    Currency vTroco;

    // One copy assignment copies the item list and vTroco together.
    void Assign(const TpagCollection& Source) { *this = Source; }
};

// ---------------------------------------------------------------------------
// Additional information and the closing groups

struct TobsContCollectionItem : TGrupoNFe<TobsContCollectionItem> {
    QString xCampo;
    QString xTexto;
};
using TobsContCollection = TColecaoNFe<TobsContCollectionItem>;

struct TobsFiscoCollectionItem : TGrupoNFe<TobsFiscoCollectionItem> {
    QString xCampo;
    QString xTexto;
};
using TobsFiscoCollection = TColecaoNFe<TobsFiscoCollectionItem>;

struct TprocRefCollectionItem : TGrupoNFe<TprocRefCollectionItem> {
    QString nProc;
    TtessalIndicadorProcesso indProc{};
};
using TprocRefCollection = TColecaoNFe<TprocRefCollectionItem>;

// obsCont and obsFisco take xCampo from an attribute, so the reader fills them outside the field
// tables.
struct TInfAdic : TGrupoNFe<TInfAdic> {
    QString infAdFisco;
    QString infCpl;
    TobsContCollection obsCont;
    TobsFiscoCollection obsFisco;
    TprocRefCollection procRef;
};

struct TExporta : TGrupoNFe<TExporta> {
    QString UFembarq;
    QString xLocEmbarq;
    QString UFSaidaPais;
    QString xLocExporta;
    QString xLocDespacho;
};

struct TCompra : TGrupoNFe<TCompra> {
    QString xNEmp;
    QString xPed;
    QString xCont;
};

struct TForDiaCollectionItem : TGrupoNFe<TForDiaCollectionItem> {
    // Parsed strictly from the dia attribute of forDia. A missing or non-numeric day raises.
    int dia = 0;
    // Kept exactly at four places. The reader refuses a quantity that would need more.
    Currency qtde;
};
using TForDiaCollection = TColecaoNFe<TForDiaCollectionItem>;

struct TDeducCollectionItem : TGrupoNFe<TDeducCollectionItem> {
    QString xDed;
    Currency vDed;
};
using TDeducCollection = TColecaoNFe<TDeducCollectionItem>;

struct TCana : TGrupoNFe<TCana> {
    QString safra;
    QString ref;
    // The lists are emptied before reading, and each forDia entry goes through the exact
    // four-place reading.
    TForDiaCollection fordia;
    // Doubles, because the layout allows ten decimals (tcDe10) for these totals.
    double qTotMes = 0;
    double qTotAnt = 0;
    double qTotGer = 0;
    TDeducCollection deduc;
    Currency vFor;
    Currency vTotDed;
    Currency vLiqFor;
};

// ---------------------------------------------------------------------------
// The document

class TNFe {
public:
    // Sets the Brazil defaults on both addresses. Every other member starts empty or zero.
    TNFe();
    // Runs the default constructor before Assign, so the copy starts from the same defaults before
    // the source overwrites them.
    TNFe(const TNFe& Source) : TNFe() { Assign(Source); }
    TNFe& operator=(const TNFe& Source)
    {
        // Assign ignores self-assignment, so a = a leaves the document as it was.
        Assign(Source);
        return *this;
    }

    // Its Versao sets the version range of every field row the reader uses.
    TInfNFe infNFe;
    TIde Ide;
    TEmit Emit;
    TAvulsa Avulsa;
    TDest Dest;
    TRetirada Retirada;
    TEntrega Entrega;
    TautXMLCollection autXML;
    TDetCollection Det;
    TTotal Total;
    TTransp Transp;
    TCobr Cobr;
    // Layout 3 reads one item per pag. From layout 4 on, items come from detPag and vTroco from
    // pag.
    TpagCollection pag;
    TinfIntermed infIntermed;
    TInfAdic InfAdic;
    TExporta exporta;
    TCompra compra;
    TCana cana;
    TinfNFeSupl infNFeSupl;
    // Read from the whole text, not from inside infNFe.
    TSignature signature;
    // Filled from protNFe/infProt when the text carries a protocol. Otherwise it is left alone.
    TProcNFe procNFe;
    TinfRespTec infRespTec;

    // Makes this document an independent copy of Source.
    void Assign(const TNFe& Source);
    // Reads an NF-e or nfeProc text, its bytes taken in the ANSI code page, into this
    // document through the NF-e reader; passes on whatever the reader raises.
    void SetXMLString(const QByteArray& AValue);
};
