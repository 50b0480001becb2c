/*
 * Checks one invoice against the authority's rejection rules and returns the message of every rule
 * it fails, one per line, or an empty text when none fails. FalhasRegrasdeNegocios builds a fresh
 * TRodada for each call, and Executar runs the parts in a fixed order: header, the NFC-e or the
 * model 55 rules, the download authorizations, each item, then the checks over the whole invoice.
 * Each item adds its values into TSomas and may set three flags (faturamentoDireto, importacao,
 * combustivelOutraUF). Interestadual, Totais and Pagamentos read those sums and flags, so they
 * must run after the item loop. No rule stops the run: every failing rule adds its own line.
 */
#include "KerboNFeNotasFiscaisRegras.h"

#include "KerboNFeNotasFiscais.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "tessalAuxiliar.h"
#include "tessalNFe.h"

#include <QStringList>
#include <QStringView>

#include <initializer_list>

namespace KerboNFeNotasFiscaisRegras {

namespace {

// Every message ends with CR LF, so the result is a list of lines that a caller can split or show
// as it stands.
const QString kQuebra = QStringLiteral("\r\n");
// Dates are doubles counted in days, so one second is 1/86400 of a unit: 300 * kSegundo is about
// 0.00347, five minutes, and a bare 30 in a comparison means thirty days.
constexpr double kSegundo = 1.0 / 86400.0;
// The ANP product code of liquefied petroleum gas.
constexpr int kCodigoGLP = 210203001;
// A GTIN field holding exactly this text declares that the product has no GTIN; EhGTINInformado
// and SemGTIN compare with it as a whole, case-sensitive.
const QString kSemGTIN = QStringLiteral("SEM GTIN");
// UF "EX" marks an address abroad; rules 509, 513 and 515 then require the municipality code
// kMunicipioExterior.
const QString kExterior = QStringLiteral("EX");
constexpr int kMunicipioExterior = 9999999;

// States that give NFC-e no off-line contingency. The authority's list is longer; this one
// entry is what the rule has always carried.
const QStringList kUFsSemContingenciaOffLine = {QStringLiteral("SP")};
// States that refuse NFC-e home delivery: a placeholder entry, no real state refuses it yet.
const QStringList kUFsSemEntregaDomicilio = {QStringLiteral("XX")};
// CFOPs an NFC-e item may carry; compared whole, never as a part of an entry.
const QStringList kCFOPsNFCe = {
    QStringLiteral("5101"), QStringLiteral("5102"), QStringLiteral("5103"), QStringLiteral("5104"), QStringLiteral("5115"),
    QStringLiteral("5405"), QStringLiteral("5656"), QStringLiteral("5667"), QStringLiteral("5933"),
};

// Without leading and trailing blanks and control characters.
QString Aparado(const QString& s)
{
    // Every code unit at or below U+0020 counts as blank, control characters included: "\t12 \n"
    // gives "12", and a text of blanks only gives an empty one.
    qsizetype ini = 0;
    qsizetype fim = s.size();
    while (ini < fim && s.at(ini).unicode() <= u' ')
        ++ini;
    while (fim > ini && s.at(fim - 1).unicode() <= u' ')
        --fim;
    return s.mid(ini, fim - ini);
}

// True for an empty text and for one made only of blanks or control characters.
bool Vazio(const QString& s)
{
    return Aparado(s).isEmpty();
}

bool Preenchido(const QString& s)
{
    return !Vazio(s);
}

// The count of what is left separates the two document kinds: fewer than 12 digits is taken as a
// CPF (11), more than 13 as a CNPJ (14), and 12 or 13 digits as neither.
QString DigitosAparados(const QString& s)
{
    return ApenasDigitos(Aparado(s));
}

// The code written in decimal, its first two characters read as a number (0 when they are not).
int DoisPrimeirosDigitos(int codigo)
{
    // Example: 3550308 gives "35" and then 35, which the rules compare with CodigoDaSiglaUF of a
    // state; a one-digit code such as 7 gives 7.
    bool ok = false;
    const int v = QString::number(codigo).left(2).toInt(&ok);
    return ok ? v : 0;
}

// True when the value equals any of the options; an empty list gives false. T is deduced from both
// arguments, so the options must have the value's own type.
template <typename T>
bool Um(T valor, std::initializer_list<T> opcoes)
{
    for (T o : opcoes)
        if (valor == o)
            return true;
    return false;
}

// Strictly greater than a default-constructed Currency, so an equal or smaller value counts as not
// given.
bool Positivo(Currency v)
{
    return v > Currency();
}

// Compares the untrimmed code with kSemGTIN, while the emptiness test trims it.
bool EhGTINInformado(const QString& codigo)
{
    return Preenchido(codigo) && codigo != kSemGTIN;
}

// Trims first, then takes an empty code or exactly kSemGTIN as no GTIN; ItemLayout4 uses it for
// the other field of a GTIN pair.
bool SemGTIN(const QString& codigo)
{
    const QString a = Aparado(codigo);
    return a.isEmpty() || a == kSemGTIN;
}

// Per-item sums of the totals; items outside the invoice total take part in none.
struct TSomas {
    // Filled by Somar only for items with IndTot == itSomaTotalNFe; Totais compares each sum with
    // the declared total, and PIS and COFINS are split into service and product sums.
    Currency vTotTrib, vBC, vICMS, vICMSDeson, vBCST, vICMSST, vFCP, vFCPST, vFCPSTRet;
    Currency vFrete, vSeg, vDesc, vOutro, vII, vIPI, vBCISSQN, vIPIDevol;
    Currency vPISProdutos, vCOFINSProdutos, vPISServicos, vCOFINSServicos, vProd;
};

// One run over one invoice: the working values live here and die with it.
class TRodada {
public:
    // recebimento is the start time plus five minutes. versao rounds the version times 100, so
    // 4.00 gives 400, 3.10 gives 310, and a stored 3.0999... still gives 310. Members start in
    // their declaration order, and nfe and versao are declared before the members that read them.
    TRodada(const NotaFiscal& ANota, const TParametrosRegras& AParametros)
        : nota(ANota),
          nfe(ANota.NFe()),
          par(AParametros),
          recebimento(double(AParametros.Inicio) + 300 * kSegundo),
          versao(qRound(nfe.infNFe.Versao() * 100)),
          layout4(versao >= 400),
          nfce(nfe.Ide.modelo == 65),
          modelo55(nfe.Ide.modelo == 55)
    {
    }

    // The item loop must come before Interestadual, Totais and Pagamentos, which read the sums and
    // flags it leaves. Each TRodada serves one call: a second call would add to the sums and
    // messages already there.
    QString Executar()
    {
        Cabecalho();
        if (nfce)
            RegrasNFCe();
        if (modelo55)
            RegrasNFe();
        AutorizadosXML();
        for (const TDetCollectionItem* det : nfe.Det)
            Item(*det);
        Interestadual();
        Totais();
        Pagamentos();
        return falhas;
    }

private:
    // Adds the message and a line break when the rule fails; it never stops the run.
    void Regra(bool falha, QStringView mensagem)
    {
        if (falha) {
            falhas += mensagem;
            falhas += kQuebra;
        }
    }

    // Item messages end with "[nItem: "; this adds the item number and the closing bracket, so
    // nItem 3 gives "...[nItem: 3]" and then CR LF. Item sets nItem before its first check.
    void RegraItem(bool falha, QStringView mensagem)
    {
        if (falha) {
            falhas += mensagem;
            falhas += QString::number(nItem) + u']' + kQuebra;
        }
    }

    // Finalities for which the layout 4.00 billing and payment rules run.
    bool EmissaoNormalOuComplementar() const { return Um(nfe.Ide.finNFe, {fnNormal, fnComplementar}); }

    // Rules for every model: version, key, codes of the states and municipalities, dates, emission
    // type against the contingency in use, and the emitter's, recipient's and carrier's documents.
    void Cabecalho()
    {
        const TIde& ide = nfe.Ide;
        const TEmit& emitente = nfe.Emit;
        const QString& ufEmit = emitente.EnderEmit.UF;
        // Layouts before 3.10 are refused.
        Regra(versao < 310, u"701-Rejeição: Versão inválida");
        Regra(!nota.ChaveConfereComCampos(),
              u"502-Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes");
        // A numeric code that really is zero is held as -2 by the model.
        Regra(!CodigoNumericoAceito(std::max(ide.cNF, 0), ide.nNF), u"897-Rejeição: Código numérico em formato inválido ");
        // Compares text: the first two characters of the emitter's municipality code against the
        // authority's state code written in decimal, e.g. cMun 3550308 and UFCodigo 35 both give
        // "35".
        Regra(QString::number(emitente.EnderEmit.cMun).left(2) != QString::number(par.UFCodigo),
              u"226-Rejeição: Código da UF do Emitente diverge da UF autorizadora");
        // Both values are in days: an emission after reception fails 703, and one more than 30
        // days before reception fails 228. With the start on day D, an emission on day D-31 is 31
        // days and five minutes old.
        Regra(ide.dEmi > recebimento, u"703-Rejeição: Data-Hora de Emissão posterior ao horário de recebimento");
        Regra(recebimento - ide.dEmi > 30, u"228-Rejeição: Data de Emissão muito atrasada");
        Regra(!ConferirChaveAcesso(nfe.infNFe.ID), u"253-Rejeição: Digito Verificador da chave de acesso composta inválida");
        Regra(!CodigoMunicipioEhValido(ide.cMunFG), u"270-Rejeição: Código Município do Fato Gerador: dígito inválido");
        Regra(DoisPrimeirosDigitos(ide.cMunFG) != CodigoDaSiglaUF(ufEmit),
              u"271-Rejeição: Código Município do Fato Gerador: difere da UF do emitente");
        // A contingency emission type (SCAN or SVC) is refused while the parameters say the
        // emission is normal.
        Regra(Um(ide.tpEmis, {teSCAN, teSVCAN, teSVCRS}) && par.FormaEmissao == teNormal,
              u"570-Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC");
        Regra(par.FormaEmissao == teSCAN && ide.tpEmis != teSCAN,
              u"571-Rejeição: Tipo de Emissão informado diferente de 3 para contingência SCAN");
        Regra(Um(par.FormaEmissao, {teSVCAN, teSVCRS}) && !Um(ide.tpEmis, {teSVCAN, teSVCRS}),
              u"713-Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada");
        // The environment in the invoice must match the one the parameters name.
        Regra(par.Ambiente != ide.tpAmb,
              u"252-Rejeição: Ambiente informado diverge do Ambiente de recebimento (Tipo do ambiente da NF-e difere do "
              u"ambiente do Web Service)");
        Regra(Um(ide.procEmi, {peAvulsaFisco, peAvulsaContribuinte}) && ide.tpEmis != teNormal,
              u"370-Rejeição: Nota Fiscal Avulsa com tipo de emissão inválido");
        // A dhCont of 0 means no contingency date, so a normal emission must have neither a
        // justification nor a date.
        Regra(ide.tpEmis == teNormal && (!ide.xJust.isEmpty() || ide.dhCont != 0),
              u"556-Justificativa de entrada em contingência não deve ser informada para tipo de emissão normal");
        Regra(Um(ide.tpEmis, {teContingencia, teFSDA, teOffLine}) && ide.xJust.isEmpty(),
              u"557-A Justificativa de entrada em contingência deve ser informada");
        // Rule 569 needs dhCont > 0, since an absent date of 0 would always look more than 30 days
        // old.
        Regra(ide.dhCont > recebimento, u"558-Rejeição: Data de entrada em contingência posterior a data de recebimento");
        Regra(ide.dhCont > 0 && recebimento - ide.dhCont > 30, u"569-Rejeição: Data de entrada em contingência muito atrasada");
        Regra(!CNPJouCPFEhValido(emitente.CNPJCPF), u"207-Rejeição: CNPJ do emitente inválido");
        Regra(!CodigoMunicipioEhValido(emitente.EnderEmit.cMun), u"272-Rejeição: Código Município do Emitente: dígito inválido");
        Regra(DoisPrimeirosDigitos(emitente.EnderEmit.cMun) != CodigoDaSiglaUF(ufEmit),
              u"273-Rejeição: Código Município do Emitente: difere da UF do emitente");
        Regra(emitente.IE.isEmpty(), u"229-Rejeição: IE do emitente não informada");
        Regra(!IEEhValida(emitente.IE, ufEmit), u"209-Rejeição: IE do emitente inválida ");
        // Only a recipient document of more than 13 digits is checked as a CNPJ here; the
        // recipient's CPF is checked only for model 55, in RegrasNFe.
        Regra(DigitosAparados(nfe.Dest.CNPJCPF).size() > 13 && !CNPJEhValido(nfe.Dest.CNPJCPF),
              u"208-Rejeição: CNPJ do destinatário inválido");

        // Pickup place: UF "EX" requires the code 9999999, the check digit is tested only when the
        // place has a municipality name and is not abroad, and the state match only when the UF is
        // given, is not abroad and cMun is above 0.
        const TRetirada& ret = nfe.Retirada;
        Regra(ret.UF == kExterior && ret.cMun != kMunicipioExterior,
              u"513-Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF retirada = \"EX\"");
        Regra(ret.UF != kExterior && !ret.xMun.isEmpty() && !CodigoMunicipioEhValido(ret.cMun),
              u"276-Rejeição: Código Município do Local de Retirada: dígito inválido");
        Regra(!ret.UF.isEmpty() && ret.UF != kExterior && ret.cMun > 0 &&
                  DoisPrimeirosDigitos(ret.cMun) != CodigoDaSiglaUF(ret.UF),
              u"277-Rejeição: Código Município do Local de Retirada: difere da UF do Local de Retirada");
        // Delivery place: the same three rules as the pickup place.
        const TEntrega& ent = nfe.Entrega;
        Regra(ent.UF == kExterior && ent.cMun != kMunicipioExterior,
              u"515-Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF entrega = \"EX\"");
        Regra(ent.UF != kExterior && !ent.xMun.isEmpty() && !CodigoMunicipioEhValido(ent.cMun),
              u"278-Rejeição: Código Município do Local de Entrega: dígito inválido");
        Regra(!ent.UF.isEmpty() && ent.UF != kExterior && ent.cMun > 0 &&
                  DoisPrimeirosDigitos(ent.cMun) != CodigoDaSiglaUF(ent.UF),
              u"279-Rejeição: Código Município do Local de Entrega: difere da UF do Local de Entrega");

        const TTransporta& transp = nfe.Transp.Transporta;
        // The carrier's digits decide the check: more than 13 digits are tested as a CNPJ, fewer
        // than 12 as a CPF, and an empty field skips both.
        const QString docTransp = DigitosAparados(transp.CNPJCPF);
        Regra(Preenchido(transp.CNPJCPF) && docTransp.size() > 13 && !CNPJEhValido(transp.CNPJCPF),
              u"542-Rejeição: CNPJ do Transportador inválido");
        Regra(Preenchido(transp.CNPJCPF) && docTransp.size() < 12 && !CPFEhValido(transp.CNPJCPF),
              u"543-Rejeição: CPF do Transportador inválido");
        // A carrier IE without a UF fails 559, and IEEhValida then runs with the empty UF for rule
        // 544 as well.
        Regra(Preenchido(transp.IE) && Vazio(transp.UF), u"559-Rejeição: UF do Transportador não informada");
        Regra(Preenchido(transp.IE) && !IEEhValida(transp.IE, transp.UF), u"544-Rejeição: IE do Transportador inválida");
    }

    // Model 65 only: the NFC-e must be a present, internal sale to a final consumer, with no
    // freight, billing, purchase or cane data.
    void RegrasNFCe()
    {
        const TIde& ide = nfe.Ide;
        const QString& ufEmit = nfe.Emit.EnderEmit.UF;
        // Home delivery changes several rules below: freight and carrier data become allowed, and
        // the carrier's document and name become required.
        const bool entregaDomicilio = ide.indPres == pcEntregaDomicilio;
        const TTransp& transp = nfe.Transp;
        const TTransporta& transporta = transp.Transporta;
        const TveicTransp& veic = transp.veicTransp;
        const TretTransp& retTransp = transp.retTransp;
        const TFat& fat = nfe.Cobr.Fat;

        // Late means more than 600 seconds before reception; as reception is five minutes after
        // the start, an emission more than five minutes before the start fails, for normal, SCAN
        // and SVC emission only.
        Regra(ide.dEmi < recebimento - 600 * kSegundo && Um(ide.tpEmis, {teNormal, teSCAN, teSVCAN, teSVCRS}),
              u"704-Rejeição: NFC-e com Data-Hora de emissão atrasada");
        Regra(ide.dSaiEnt != 0, u"705-Rejeição: NFC-e com data de entrada/saída");
        Regra(ide.tpNF == tnEntrada, u"706-Rejeição: NFC-e para operação de entrada");
        Regra(ide.idDest != doInterna, u"707-NFC-e para operação interestadual ou com o exterior");
        Regra(!Um(ide.tpImp, {tiNFCe, tiMsgEletronica}), u"709-Rejeição: NFC-e com formato de DANFE inválido");
        // The list holds only "SP" and is matched whole and case-sensitive against the emitter's
        // UF.
        Regra(ide.tpEmis == teOffLine && kUFsSemContingenciaOffLine.contains(ufEmit, Qt::CaseSensitive),
              u"712-Rejeição: NF-e com contingência off-line");
        Regra(ide.tpEmis == teSCAN, u"782-Rejeição: NFC-e não é autorizada pelo SCAN");
        Regra(Um(ide.tpEmis, {teSVCAN, teSVCRS}), u"783-Rejeição: NFC-e não é autorizada pela SVC");
        Regra(ide.finNFe != fnNormal, u"715-Rejeição: Rejeição: NFC-e com finalidade inválida");
        Regra(ide.indFinal == cfNao, u"716-Rejeição: NFC-e em operação não destinada a consumidor final");
        Regra(!Um(ide.indPres, {pcPresencial, pcEntregaDomicilio}), u"717-Rejeição: NFC-e em operação não presencial");
        Regra(entregaDomicilio && kUFsSemEntregaDomicilio.contains(ufEmit, Qt::CaseSensitive),
              u"785-Rejeição: NFC-e com entrega a domicílio não permitida pela UF");
        Regra(ide.NFref.Count() > 0, u"708-Rejeição: NFC-e não pode referenciar documento fiscal");
        Regra(Preenchido(nfe.Emit.IEST), u"718-Rejeição: NFC-e não deve informar IE de Substituto Tributário");
        // The delivery needs a street either in the delivery place or in the recipient's address.
        Regra(entregaDomicilio && Vazio(nfe.Entrega.xLgr) && Vazio(nfe.Dest.EnderDest.xLgr),
              u"787-Rejeição: NFC-e de entrega a domicílio sem a identificação do destinatário");
        Regra(nfe.Dest.indIEDest != inNaoContribuinte, u"789-Rejeição: NFC-e para destinatário contribuinte de ICMS");
        Regra(Preenchido(nfe.Dest.IE), u"729-Rejeição: NFC-e com informação da IE do destinatário");
        Regra(Preenchido(nfe.Dest.ISUF), u"730-Rejeição: NFC-e com Inscrição Suframa");
        // Freight is allowed only with home delivery.
        Regra(transp.modFrete != mfSemFrete && !entregaDomicilio, u"753-Rejeição: NFC-e com Frete");
        Regra(!entregaDomicilio && (Preenchido(transporta.CNPJCPF) || Preenchido(transporta.xNome) ||
                                    Preenchido(transporta.IE) || Preenchido(transporta.xEnder) ||
                                    Preenchido(transporta.xMun) || Preenchido(transporta.UF)),
              u"754-Rejeição: NFC-e com dados do Transportador");
        Regra(entregaDomicilio && (Vazio(transporta.CNPJCPF) || Vazio(transporta.xNome)),
              u"786-Rejeição: NFC-e de entrega a domicílio sem dados do Transportador");
        // Any positive retention value, a CFOP or a municipality above 0 counts as retention data.
        Regra(Positivo(retTransp.vServ) || Positivo(retTransp.vBCRet) || Positivo(retTransp.pICMSRet) ||
                  Positivo(retTransp.vICMSRet) || Preenchido(retTransp.CFOP) || retTransp.cMunFG > 0,
              u"755-Rejeição: NFC-e com dados de Retenção do ICMS no Transporte");
        Regra(Preenchido(veic.placa) || Preenchido(veic.UF) || Preenchido(veic.RNTC),
              u"756-Rejeição: NFC-e com dados do veículo de Transporte");
        Regra(transp.Reboque.Count() > 0, u"757-Rejeição: NFC-e com dados de Reboque do veículo de Transporte");
        Regra(Preenchido(transp.vagao), u"758-Rejeição: NFC-e com dados do Vagão de Transporte");
        Regra(Preenchido(transp.balsa), u"759-Rejeição: NFC-e com dados da Balsa de Transporte");
        Regra(Preenchido(fat.nFat) || Positivo(fat.vOrig) || Positivo(fat.vDesc) || Positivo(fat.vLiq) ||
                  nfe.Cobr.Dup.Count() > 0,
              u"760-Rejeição: NFC-e com dados de cobrança (Fatura, Duplicata)");
        // An NFC-e needs payments whatever its layout; model 55 asks this only from layout 4.00
        // on.
        Regra(nfe.pag.Count() == 0, u"769-Rejeição: NFC-e deve possuir o grupo de Formas de Pagamento");
        // Any of the three purchase fields given is enough to fail.
        Regra(!(Vazio(nfe.compra.xNEmp) && Vazio(nfe.compra.xPed) && Vazio(nfe.compra.xCont)),
              u"762-Rejeição: NFC-e com dados de compras (Empenho, Pedido, Contrato)");
        Regra(Preenchido(nfe.cana.safra) || Preenchido(nfe.cana.ref) || nfe.cana.fordia.Count() > 0 ||
                  nfe.cana.deduc.Count() > 0,
              u"763-Rejeição: NFC-e com dados de aquisição de Cana");
    }

    // Model 55 only. The checks after the early return apply only to layout 4.00 or later.
    void RegrasNFe()
    {
        const TIde& ide = nfe.Ide;
        const TDest& dest = nfe.Dest;
        const QString& ufEmit = nfe.Emit.EnderEmit.UF;
        const QString& ufDest = dest.EnderDest.UF;
        const bool complementar = ide.finNFe == fnComplementar;
        const int referencias = ide.NFref.Count();

        // A dSaiEnt of 0 means no date: here 0 minus the reception time is negative, so it never
        // fails, and the next two rules test for 0 themselves.
        Regra(ide.dSaiEnt - recebimento > 30, u"504-Rejeição: Data de Entrada/Saída posterior ao permitido");
        Regra(ide.dSaiEnt != 0 && recebimento - ide.dSaiEnt > 30, u"505-Rejeição: Data de Entrada/Saída anterior ao permitido");
        Regra(ide.dSaiEnt != 0 && ide.dSaiEnt < ide.dEmi, u"506-Rejeição: Data de Saída menor que a Data de Emissão");
        Regra(Um(ide.tpImp, {tiNFCe, tiMsgEletronica}), u"710-Rejeição: NF-e com formato de DANFE inválido");
        Regra(ide.tpEmis == teOffLine, u"711-Rejeição: NF-e com contingência off-line");
        Regra(complementar && referencias == 0, u"254-Rejeição: NF-e complementar não possui NF referenciada");
        Regra(complementar && referencias > 1, u"255-Rejeição: NF-e complementar possui mais de uma NF referenciada");
        // The referenced note is compared only when there is exactly one reference, which makes
        // index 0 valid; zero or several references are already rules 254 and 255.
        if (complementar && referencias == 1) {
            const TNFrefCollectionItem& ref = *ide.NFref[0];
            const QString& emitente = nfe.Emit.CNPJCPF;
            // Compares the raw texts of the referenced note's document and the emitter's CNPJCPF,
            // without trimming or taking digits.
            Regra((!ref.RefNF.CNPJ.isEmpty() && ref.RefNF.CNPJ != emitente) ||
                      (!ref.RefNFP.CNPJCPF.isEmpty() && ref.RefNFP.CNPJCPF != emitente),
                  u"269-Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada");
            const int ufCodigo = CodigoDaSiglaUF(ufEmit);
            // nNF > 0 is taken as the sign that the referenced group is filled in.
            Regra((ref.RefNF.nNF > 0 && ref.RefNF.cUF != ufCodigo) || (ref.RefNFP.nNF > 0 && ref.RefNFP.cUF != ufCodigo),
                  u"678-Rejeição: NF referenciada com UF diferente da NF-e complementar");
        }
        Regra(ide.finNFe == fnDevolucao && referencias == 0, u"321-Rejeição: NF-e devolução não possui NF referenciada");
        Regra(ide.indPres == pcEntregaDomicilio, u"794-Rejeição: NF-e com indicativo de NFC-e com entrega a domicílio");
        const QString docDest = DigitosAparados(dest.CNPJCPF);
        // Only a document of 1 to 11 digits is tested here, as a CPF; the recipient's CNPJ is rule
        // 208 in Cabecalho.
        Regra(!docDest.isEmpty() && docDest.size() < 12 && !CPFEhValido(dest.CNPJCPF),
              u"237-Rejeição: CPF do destinatário inválido");
        Regra(ide.idDest == doInterestadual && Vazio(dest.CNPJCPF), u"721-Rejeição: Operação interestadual deve informar CNPJ ou CPF");
        Regra(ide.idDest == doInterna && Preenchido(dest.idEstrangeiro) && ide.indFinal != cfConsumidorFinal,
              u"723-Rejeição: Operação interna com idEstrangeiro informado deve ser para consumidor final");
        Regra(Vazio(dest.xNome), u"724-Rejeição: NF-e sem o nome do destinatário");
        Regra(Vazio(dest.EnderDest.xLgr), u"726-Rejeição: NF-e sem a informação de endereço do destinatário");
        Regra(ufDest == kExterior && dest.EnderDest.cMun != kMunicipioExterior,
              u"509-Rejeição: Informado código de município diferente de \"9999999\" para operação com o exterior");
        Regra(ide.idDest == doExterior && ufDest != kExterior, u"727-Rejeição: Operação com Exterior e UF diferente de EX");
        Regra(ide.idDest == doInterestadual && ufDest == kExterior, u"771-Rejeição: Operação Interestadual e UF de destino com EX");
        // An internal operation with the recipient in another UF is allowed only when the sale is
        // presential.
        Regra(ide.idDest == doInterna && ufDest != ufEmit && ide.indPres != pcPresencial,
              u"773-Rejeição: Operação Interna e UF de destino difere da UF do emitente - não presencial");
        Regra(ide.idDest == doExterior && dest.indIEDest != inNaoContribuinte,
              u"790-Rejeição: Operação com Exterior para destinatário Contribuinte de ICMS");
        // Before 4.00 the payment group must be absent, from 4.00 it must be present, so exactly
        // one of the two rules can fail.
        Regra(!layout4 && nfe.pag.Count() > 0, u"768-Rejeição: NF-e não deve possuir o grupo de Formas de Pagamento");
        Regra(layout4 && nfe.pag.Count() == 0, u"769-Rejeição: NF-e deve possuir o grupo de Formas de Pagamento");
        if (!layout4)
            return;
        Regra(ide.indPres == pcPresencialForaEstabelecimento && referencias == 0,
              u"864-Rejeição: NF-e com indicativo de Operação presencial, fora do estabelecimento e não informada NF "
              u"referenciada");
        const TveicTransp& veic = nfe.Transp.veicTransp;
        Regra(ide.idDest == doInterestadual && (Preenchido(veic.placa) || Preenchido(veic.UF) || Preenchido(veic.RNTC) ||
                                                nfe.Transp.Reboque.Count() > 0),
              u"868-Rejeição: Grupos Veiculo Transporte e Reboque não devem ser informados");
        // Billing is checked only for normal or complementary invoices.
        if (EmissaoNormalOuComplementar())
            Cobranca();
    }

    // Invoice and instalments of a normal or complementary NF-e of layout 4.00.
    void Cobranca()
    {
        // Rules 895 and 896 run on every call, even when the invoice has no billing group.
        const TFat& fat = nfe.Cobr.Fat;
        Regra(fat.vDesc > fat.vOrig, u"895-Rejeição: Valor do Desconto da Fatura maior que Valor Original da Fatura");
        Regra(fat.vLiq != fat.vOrig - fat.vDesc,
              u"896-Rejeição: Valor Liquido da Fatura difere do Valor Original menos o Valor do Desconto");
        const TDateTime emissao = DateOf(nfe.Ide.dEmi);
        // The first instalment is compared with the emission date, later ones with the one before:
        // with emission on day 10 and due dates 12 and 11, the second fails 867.
        TDateTime anterior = emissao;
        Currency soma;
        for (const TDupCollectionItem* dup : nfe.Cobr.Dup) {
            Regra(dup->nDup.isEmpty(), u"857-Rejeição: Número da parcela inválido ou não informado");
            Regra(dup->dVenc < emissao,
                  u"894-Rejeição: Data de vencimento da parcela não informada ou menor que Data de Emissão");
            Regra(dup->dVenc < anterior,
                  u"867-Rejeição: Data de vencimento da parcela não informada ou menor que a Data de vencimento da "
                  u"parcela anterior");
            anterior = dup->dVenc;
            soma += dup->vDup;
        }
        // Runs only when there are instalments. It fails when a positive vLiq is above their sum,
        // or when the sum is below vOrig - vDesc; a sum above both passes. Example: vOrig 100,
        // vDesc 10, instalments 50 + 30 = 80, below 90, fails.
        Regra(nfe.Cobr.Dup.Count() > 0 && ((Positivo(fat.vLiq) && fat.vLiq > soma) || soma < fat.vOrig - fat.vDesc),
              u"872-Rejeição: Soma do valor das parcelas difere do Valor Líquido da Fatura");
    }

    // Up to 11 digits is tested as a CPF and more as a CNPJ, so an empty document goes to the CPF
    // test.
    void AutorizadosXML()
    {
        for (const TautXMLCollectionItem* aut : nfe.autXML) {
            const qsizetype digitos = DigitosAparados(aut->CNPJCPF).size();
            Regra(digitos <= 11 && !CPFEhValido(aut->CNPJCPF), u"325-Rejeição: CPF autorizado para download inválido");
            Regra(digitos > 11 && !CNPJEhValido(aut->CNPJCPF), u"323-Rejeição: CNPJ autorizado para download inválido");
        }
    }

    void Item(const TDetCollectionItem& det)
    {
        const TProd& prod = det.Prod;
        const TImposto& imp = det.Imposto;
        const TICMS& icms = imp.ICMS;
        const TComb& comb = prod.comb;
        // An item is a service when its NCM is "00" or it has an ISSQN service list code; this
        // decides both the NCM rule and which PIS and COFINS sums the item joins.
        const bool servico = Aparado(prod.NCM) == QStringLiteral("00") || Preenchido(imp.ISSQN.cListServ);
        // A CFOP starting with 3 marks an import. It raises rule 743 on an NFC-e and, once any
        // item has it, turns off the total rule 610.
        const bool cfopImportacao = prod.CFOP.startsWith(u'3');
        // Set before any RegraItem, which prints it into every message of this item.
        nItem = prod.nItem;

        RegraItem(!servico && Aparado(prod.NCM).size() < 8, u"777-Rejeição: Obrigatória a informação do NCM completo [nItem: ");
        if (nfce) {
            // The CFOP's digits are matched against whole entries of kCFOPsNFCe.
            RegraItem(!kCFOPsNFCe.contains(ApenasDigitos(prod.CFOP)), u"725-Rejeição: NFC-e com CFOP inválido [nItem: ");
            RegraItem(prod.IndTot == itNaoSomaTotalNFe,
                      u"774-Rejeição: NFC-e com indicador de item não participante do total [nItem: ");
            RegraItem(!prod.veicProd.chassi.isEmpty(), u"736-Rejeição: NFC-e com grupo de Veículos novos [nItem: ");
            RegraItem(prod.med.Count() > 0, u"737-Rejeição: NFC-e com grupo de Medicamentos [nItem: ");
            RegraItem(prod.arma.Count() > 0, u"738-Rejeição: NFC-e com grupo de Armamentos [nItem: ");
            RegraItem(!prod.nRECOPI.isEmpty(), u"348-Rejeição: NFC-e com grupo RECOPI [nItem: ");
            RegraItem(icms.CST == cst50, u"766-Rejeição: NFC-e com CST 50-Suspensão [nItem: ");
            RegraItem(icms.CST == cst51, u"740-Rejeição: NFC-e com CST 51-Diferimento [nItem: ");
            RegraItem(Um(icms.CST, {cstPart10, cstPart90}), u"741-Rejeição: NFC-e com Partilha de ICMS entre UF [nItem: ");
            const TIPI& ipi = imp.IPI;
            // Any filled IPI field counts, read through IsZero on each value.
            RegraItem(!ipi.cEnq.isEmpty() || !ipi.vBC.IsZero() || !ipi.qUnid.IsZero() || !ipi.vUnid.IsZero() ||
                          !ipi.pIPI.IsZero() || !ipi.vIPI.IsZero(),
                      u"742-Rejeição: NFC-e com grupo do IPI [nItem: ");
            const TII& ii = imp.II;
            // On an NFC-e, an import CFOP fails this rule on its own, even with every II value
            // absent.
            RegraItem(Positivo(ii.vBc) || Positivo(ii.vDespAdu) || Positivo(ii.vII) || Positivo(ii.vIOF) || cfopImportacao,
                      u"743-Rejeição: NFC-e com grupo do II [nItem: ");
            const TPISST& pisST = imp.PISST;
            RegraItem(Positivo(pisST.vBc) || Positivo(pisST.pPis) || Positivo(pisST.qBCProd) || Positivo(pisST.vAliqProd) ||
                          Positivo(pisST.vPIS),
                      u"746-Rejeição: NFC-e com grupo do PIS-ST [nItem: ");
            const TCOFINSST& cofinsST = imp.COFINSST;
            RegraItem(Positivo(cofinsST.vBC) || Positivo(cofinsST.pCOFINS) || Positivo(cofinsST.qBCProd) ||
                          Positivo(cofinsST.vAliqProd) || Positivo(cofinsST.vCOFINS),
                      u"749-Rejeição: NFC-e com grupo da COFINS-ST [nItem: ");
        } else if (modelo55 && layout4) {
            // Only for model 55 of layout 4.00, because of the else: an NFC-e never reaches this
            // rule.
            RegraItem(comb.cProdANP == kCodigoGLP && !Positivo(comb.vPart),
                      u"856-Rejeição: Campo valor de partida não preenchido para produto GLP [nItem: ");
        }
        // For CST 00, 10, 20 and 70 of a normal invoice, vICMS must match vBC × pICMS / 100 as
        // CompararComTolerancia judges it with 0.01: vBC 100.00 and pICMS 18 give 18.00.
        RegraItem(Um(icms.CST, {cst00, cst10, cst20, cst70}) && nfe.Ide.finNFe == fnNormal &&
                      CompararComTolerancia(icms.vICMS.ToDouble(), icms.vBC.ToDouble() * icms.pICMS.ToDouble() / 100,
                                            0.01) != 0,
                  u"528-Rejeição: Valor do ICMS difere do produto BC e Alíquota [nItem: ");
        RegraItem(icms.motDesICMS == mdiSuframa && nfe.Dest.ISUF.isEmpty(),
                  u"625-Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM [nItem: ");
        const TISSQN& issqn = imp.ISSQN;
        // Any ISSQN value, a municipality code from 1 up, or a service list code needs the
        // emitter's municipal registration.
        RegraItem(nfe.Emit.IM.isEmpty() && (Positivo(issqn.vBC) || Positivo(issqn.vAliq) || Positivo(issqn.vISSQN) ||
                                            issqn.cMunFG >= 1 || !issqn.cListServ.isEmpty()),
                  u"530-Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal [nItem: ");
        RegraItem(issqn.cMunFG > 0 && !CodigoMunicipioEhValido(issqn.cMunFG),
                  u"287-Rejeição: Código Município do FG - ISSQN: dígito inválido [nItem: ");
        if (layout4)
            ItemLayout4(prod);

        // Only items that are part of the invoice total are summed, but the flags below are set by
        // every item.
        if (prod.IndTot == itSomaTotalNFe)
            Somar(det, servico);
        // Once any item is a direct-billing vehicle sale, TotalCalculado leaves ICMS-ST, FCP-ST
        // and the returned IPI out of the total.
        if (prod.veicProd.tpOP == toFaturamentoDireto)
            faturamentoDireto = true;
        if (cfopImportacao)
            importacao = true;
    }

    // Layout 4.00 item rules: GTIN pairs, the maker's CNPJ, fuel and GLP data, batch dates and
    // medicines.
    void ItemLayout4(const TProd& prod)
    {
        const TComb& comb = prod.comb;
        const bool gtin = EhGTINInformado(prod.cEAN);
        RegraItem(gtin && !GTINEhValido(prod.cEAN), u"611-Rejeição: GTIN (cEAN) inválido [nItem: ");
        RegraItem(gtin && !PrefixoGTINEhValido(prod.cEAN), u"882-Rejeição: GTIN (cEAN) com prefixo inválido [nItem: ");
        // GTIN and taxable-unit GTIN come in pairs: a GTIN given with no taxable GTIN fails 885,
        // and the reverse fails 886.
        RegraItem(gtin && SemGTIN(prod.cEANTrib),
                  u"885-Rejeição: GTIN informado, mas não informado o GTIN da unidade tributável [nItem: ");
        const bool gtinTrib = EhGTINInformado(prod.cEANTrib);
        RegraItem(gtinTrib && !GTINEhValido(prod.cEANTrib),
                  u"612-Rejeição: GTIN da unidade tributável (cEANTrib) inválido [nItem: ");
        RegraItem(gtinTrib && !PrefixoGTINEhValido(prod.cEANTrib),
                  u"884-Rejeição: GTIN da unidade tributável (cEANTrib) com prefixo inválido [nItem: ");
        RegraItem(gtinTrib && SemGTIN(prod.cEAN),
                  u"886-Rejeição: GTIN da unidade tributável informado, mas não informado o GTIN [nItem: ");
        // An empty cEAN fails; "SEM GTIN" is the accepted way to state that there is none.
        RegraItem(Vazio(prod.cEAN), u"889-Rejeição: Obrigatória a informação do GTIN para o produto [nItem: ");
        RegraItem(prod.indEscala == ieNaoRelevante && prod.CNPJFab.isEmpty(),
                  u"879-Rejeição: Informado item Produzido em Escala NÃO Relevante e não informado CNPJ do Fabricante "
                  u"[nItem: ");
        RegraItem(!prod.CNPJFab.isEmpty() && !CNPJEhValido(prod.CNPJFab),
                  u"489-Rejeição: CNPJFab informado inválido (DV ou zeros) [nItem: ");
        // The unit is uppercased first, so "kg" passes as "KG".
        RegraItem(comb.cProdANP == kCodigoGLP && prod.uTrib.toUpper() != QStringLiteral("KG"),
                  u"854-Rejeição: Unidade Tributável (tag:uTrib) incompatível com produto informado [nItem: ");
        // Once set for one item, the flag stays set for the rest of the run; Interestadual reads
        // it.
        if (!combustivelOutraUF && !comb.UFcons.isEmpty() && comb.UFcons != nfe.Emit.EnderEmit.UF)
            combustivelOutraUF = true;
        // Each batch needs a manufacture date not after the emission and a due date not before the
        // manufacture.
        for (const TRastroCollectionItem* rastro : prod.rastro) {
            RegraItem(rastro->dFab > nfe.Ide.dEmi, u"877-Rejeição: Data de fabricação maior que a data de processamento [nItem: ");
            RegraItem(rastro->dVal < rastro->dFab,
                      u"870-Rejeição: Data de validade incompatível com data de fabricação [nItem: ");
        }
        // Checked once per medicine, so an item with two medicines and no batches gets two 873
        // lines.
        for (const TmedCollectionItem* med : prod.med)
            RegraItem(!med->cProdANVISA.isEmpty() && prod.rastro.Count() == 0,
                      u"873-Rejeição: Operação com medicamentos e não informado os campos de rastreabilidade [nItem: ");
        RegraItem(comb.cProdANP != kCodigoGLP && (Positivo(comb.pGLP) || Positivo(comb.pGNn) || Positivo(comb.pGNi)),
                  u"461-Rejeição: Informado campos de percentual de GLP e/ou GLGNn e/ou GLGNi para produto diferente de "
                  u"GLP [nItem: ");
        // The three GLP percentages must add up to exactly 100, e.g. 60 + 30 + 10.
        RegraItem(comb.cProdANP == kCodigoGLP && comb.pGLP + comb.pGNn + comb.pGNi != Currency(100),
                  u"855-Rejeição: Somatório percentuais de GLP derivado do petróleo, GLGNn e GLGNi diferente de 100 "
                  u"[nItem: ");
    }

    void Somar(const TDetCollectionItem& det, bool servico)
    {
        const TProd& prod = det.Prod;
        const TImposto& imp = det.Imposto;
        const TICMS& icms = imp.ICMS;
        s.vTotTrib += imp.vTotTrib;
        s.vBC += icms.vBC;
        s.vICMS += icms.vICMS;
        s.vICMSDeson += icms.vICMSDeson;
        s.vBCST += icms.vBCST;
        s.vICMSST += icms.vICMSST;
        s.vFCP += icms.vFCP;
        s.vFCPST += icms.vFCPST;
        s.vFCPSTRet += icms.vFCPSTRet;
        s.vFrete += prod.vFrete;
        s.vSeg += prod.vSeg;
        s.vDesc += prod.vDesc;
        s.vOutro += prod.vOutro;
        s.vII += imp.II.vII;
        s.vIPI += imp.IPI.vIPI;
        s.vBCISSQN += imp.ISSQN.vBC;
        s.vIPIDevol += det.vIPIDevol;
        if (servico) {
            s.vPISServicos += imp.PIS.vPIS;
            s.vCOFINSServicos += imp.COFINS.vCOFINS;
        } else {
            s.vPISProdutos += imp.PIS.vPIS;
            s.vCOFINSProdutos += imp.COFINS.vCOFINS;
        }
        // Product value joins the sum only for goods, and for services too when the invoice is an
        // adjustment.
        if (!servico || nfe.Ide.finNFe == fnAjuste)
            s.vProd += prod.vProd;
    }

    void Interestadual()
    {
        // An interstate operation to the emitter's own UF is refused, unless an item's fuel is
        // consumed in another UF or the recipient's document is the emitter's own.
        Regra(!combustivelOutraUF && nfe.Ide.idDest == doInterestadual &&
                  nfe.Dest.EnderDest.UF == nfe.Emit.EnderEmit.UF && nfe.Dest.CNPJCPF != nfe.Emit.CNPJCPF,
              u"772-Rejeição: Operação Interestadual e UF de destino igual à UF do emitente");
    }

    // The invoice total as the items make it up.
    Currency TotalCalculado() const
    {
        // Example: vProd 100, freight 10, ST 5, discount 3, exempted ICMS 2 gives 100 + 10 + 5 - 5
        // = 110; with direct billing the ST is left out and the result is 105.
        Currency total = s.vProd + s.vFrete + s.vSeg + s.vOutro + s.vII + s.vIPI + s.vBCISSQN;
        if (!faturamentoDireto)
            total += s.vICMSST + s.vFCPST + s.vIPIDevol;
        return total - (s.vDesc + s.vICMSDeson);
    }

    void Totais()
    {
        const TICMSTot& tot = nfe.Total.ICMSTot;
        const TISSQNtot& iss = nfe.Total.ISSQNtot;
        Regra(s.vBC != tot.vBC, u"531-Rejeição: Total da BC ICMS difere do somatório dos itens");
        Regra(s.vICMS != tot.vICMS, u"532-Rejeição: Total do ICMS difere do somatório dos itens");
        Regra(s.vICMSDeson != tot.vICMSDeson, u"795-Rejeição: Total do ICMS desonerado difere do somatório dos itens");
        Regra(s.vBCST != tot.vBCST, u"533-Rejeição: Total da BC ICMS-ST difere do somatório dos itens");
        Regra(s.vICMSST != tot.vST, u"534-Rejeição: Total do ICMS-ST difere do somatório dos itens");
        Regra(s.vProd != tot.vProd, u"564-Rejeição: Total do Produto / Serviço difere do somatório dos itens");
        Regra(s.vFrete != tot.vFrete, u"535-Rejeição: Total do Frete difere do somatório dos itens");
        Regra(s.vSeg != tot.vSeg, u"536-Rejeição: Total do Seguro difere do somatório dos itens");
        Regra(s.vDesc != tot.vDesc, u"537-Rejeição: Total do Desconto difere do somatório dos itens");
        Regra(s.vII != tot.vII, u"601-Rejeição: Total do II difere do somatório dos itens");
        Regra(s.vIPI != tot.vIPI, u"538-Rejeição: Total do IPI difere do somatório dos itens");
        Regra(s.vPISProdutos != tot.vPIS, u"602-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS");
        Regra(s.vCOFINSProdutos != tot.vCOFINS,
              u"603-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ICMS");
        Regra(s.vOutro != tot.vOutro, u"604-Rejeição: Total do vOutro difere do somatório dos itens");
        Regra(s.vPISServicos != iss.vPIS, u"608-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN");
        Regra(s.vCOFINSServicos != iss.vCOFINS,
              u"609-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ISSQN");
        Regra(s.vFCP != tot.vFCP, u"861-Rejeição: Total do FCP difere do somatório dos itens");
        // The FCP-ST, retained FCP-ST and returned IPI totals are compared only for model 55.
        if (modelo55) {
            Regra(s.vFCPST != tot.vFCPST, u"862-Rejeição: Total do FCP ST difere do somatório dos itens");
            Regra(s.vFCPSTRet != tot.vFCPSTRet,
                  u"859-Rejeição: Total do FCP retido anteriormente por Substituição Tributária difere do somatório dos "
                  u"itens");
            Regra(s.vIPIDevol != tot.vIPIDevol, u"863-Rejeição: Total do IPI devolvido difere do somatório dos itens");
        }
        const Currency total = TotalCalculado();
        // The declared total may equal the computed one or that plus the exempted ICMS, 110 or 112
        // in the example above; with any import item the rule does not run.
        Regra(!importacao && tot.vNF != total && tot.vNF != total + s.vICMSDeson,
              u"610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF.");
        Regra(s.vTotTrib != tot.vTotTrib, u"685-Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens");
    }

    void Pagamentos()
    {
        // The payments are summed once here for every rule below.
        const Currency vNF = nfe.Total.ICMSTot.vNF;
        Currency soma;
        for (const TpagCollectionItem* pag : nfe.pag)
            soma += pag->vPag;
        // An NFC-e before 4.00 needs payments that add up exactly to the total and nothing more is
        // checked; a model 55 before 4.00 has no payment rules.
        if (nfce && !layout4) {
            Regra(soma != vNF, u"767-Rejeição: NFC-e com somatório dos pagamentos diferente do total da Nota Fiscal");
            return;
        }
        if (!layout4)
            return;
        if (EmissaoNormalOuComplementar()) {
            if (nfce) {
                // Any payment with fpSemPagamento fails 899 once, however many there are.
                bool semPagamento = false;
                for (const TpagCollectionItem* pag : nfe.pag)
                    semPagamento = semPagamento || pag->tPag == fpSemPagamento;
                Regra(semPagamento, u"899-Rejeição: Informado incorretamente o campo meio de pagamento");
                Regra(vNF > soma, u"865-Rejeição: Total dos pagamentos menor que o total da nota");
            }
            const Currency troco = nfe.pag.vTroco;
            // Example: total 100 and payments 120 need a change of exactly 20; no change fails
            // 866, and a change of 15 fails 869.
            Regra(troco.IsZero() && soma > vNF,
                  u"866-Rejeição: Ausência de troco quando o valor dos pagamentos informados for maior que o total da nota");
            Regra(Positivo(troco) && vNF != soma - troco, u"869-Rejeição: Valor do troco incorreto");
        } else if (nfe.Ide.finNFe == fnDevolucao) {
            // A return invoice gets one 871 line for each payment that is not fpSemPagamento.
            for (const TpagCollectionItem* pag : nfe.pag)
                Regra(pag->tPag != fpSemPagamento,
                      u"871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção Sem Pagamento");
        }
    }

    // Held by reference: the invoice and the parameters must outlive the run.
    const NotaFiscal& nota;
    const TNFe& nfe;
    const TParametrosRegras& par;
    const double recebimento;  // the authority's reception time, 300 seconds after the start
    const int versao;  // the layout version in hundredths: 400 is 4.00
    const bool layout4;
    const bool nfce;
    const bool modelo55;

    // The result being built; it stays empty while no rule fails.
    QString falhas;
    // The number of the item being checked, read by RegraItem.
    int nItem = 0;
    TSomas s;
    // Set by Item, read by TotalCalculado.
    bool faturamentoDireto = false;
    // Set by Item; with it, Totais skips the invoice total rule 610.
    bool importacao = false;
    bool combustivelOutraUF = false;
};

}  // namespace

// Builds a run for this call only, so nothing carries over between invoices; an empty text means
// every rule passed.
QString FalhasRegrasdeNegocios(const NotaFiscal& ANota, const TParametrosRegras& AParametros)
{
    return TRodada(ANota, AParametros).Executar();
}

}  // namespace KerboNFeNotasFiscaisRegras
