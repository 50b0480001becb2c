/*
 * Writes VFP-e commands as Integrador XML into one generator per command writer.
 * TComandoVFPeW::GerarXml lays out a fixed frame: it clears the generator, then opens Integrador
 * with the Identificador value, Componente "VFP-e" and the command's Metodo. It then writes the
 * constructor with chaveAcessoValidador and a Parametros group that the command's GerarParametros
 * fills, and closes the frame. TMetodo, TConstrutor and TParametro all write into that same
 * generator, so their calls must follow this order for the groups to nest. A process-wide fixed
 * validator key, guarded by a mutex, is copied into each payment writer when it is built and
 * decides how ValorTotalVenda is written.
 */
#include "tessalVFPeW.h"

#include <QLocale>

#include <limits>

#include <mutex>

namespace tessalVFPeW {

namespace {

// A function-local static is built on first use, so the mutex exists before any caller locks it,
// whatever the order of static initialisation.
std::mutex& TravaChave()
{
    static std::mutex m;
    return m;
}

// Reached only through the two functions below, both under TravaChave, so reads and writes of the
// key never overlap. It starts from the default on first use.
QString& Chave()
{
    static QString chave = ChaveValidadorFixaPadrao();
    return chave;
}

}  // namespace

// This is the value the key holds until DefinirChaveValidadorFixa replaces it.
QString ChaveValidadorFixaPadrao() { return QStringLiteral("66C29D27-CCC4-4186-87F0-2D4FA0BD8970"); }

QString ChaveValidadorFixa()
{
    std::lock_guard<std::mutex> g(TravaChave());
    // Returned by value, so the caller's copy is taken while the lock is held.
    return Chave();
}

void DefinirChaveValidadorFixa(const QString& AChave)
{
    std::lock_guard<std::mutex> g(TravaChave());
    // An empty key switches off the special ValorTotalVenda form, because the payment writer
    // checks that the key is non-empty before comparing.
    Chave() = AChave;
}

}  // namespace tessalVFPeW

using tessalVFPeW::kTamanhoMaximoParametro;

// --- Frame pieces ------------------------------------------------------------------------

void TMetodo::GerarMetodo(int Valor, const QString& Componente, const QString& Metodo)
{
    // Integrador, Componente and Metodo are left open for FinalizarMetodo, which closes them in
    // reverse order. Identificador gets its value as an integer field.
    TGerador& G = FGerador;
    G.wGrupo(QStringLiteral("Integrador"));
    G.wGrupo(QStringLiteral("Identificador"));
    G.wCampo(tcInt, QString(), QStringLiteral("Valor"), 1, kTamanhoMaximoParametro, 1, Valor,
             QStringLiteral("Valor do Identificador"));
    G.wGrupo(QStringLiteral("/Identificador"));
    G.wGrupo(QStringLiteral("Componente Nome=\"") + Componente + u'"');
    G.wGrupo(QStringLiteral("Metodo Nome=\"") + Metodo + u'"');
    // TComandoVFPeW turns this off so its constructor can be written before the command's own
    // Parametros group.
    if (AdicionarParametros)
        G.wGrupo(QStringLiteral("Parametros"));
}

void TMetodo::FinalizarMetodo()
{
    TGerador& G = FGerador;
    // This close pairs with the open in GerarMetodo only when AdicionarParametros has the same
    // value at both calls.
    if (AdicionarParametros)
        G.wGrupo(QStringLiteral("/Parametros"));
    G.wGrupo(QStringLiteral("/Metodo"));
    G.wGrupo(QStringLiteral("/Componente"));
    G.wGrupo(QStringLiteral("/Integrador"));
}

void TConstrutor::GerarConstructor(const QString& Nome, const QString& Valor)
{
    TGerador& G = FGerador;
    // The constructor holds a single Parametro with Nome and Valor, the same shape as a method
    // parameter, which is why the reader's Campo can find chaveAcessoValidador among the Parametro
    // elements.
    G.wGrupo(QStringLiteral("Construtor"));
    G.wGrupo(QStringLiteral("Parametros"));
    G.wGrupo(QStringLiteral("Parametro"));
    G.wCampo(tcStr, QString(), QStringLiteral("Nome"), 1, kTamanhoMaximoParametro, 1, Nome,
             QStringLiteral("Nome do Construtor"));
    G.wCampo(tcStr, QString(), QStringLiteral("Valor"), 1, kTamanhoMaximoParametro, 1, Valor,
             QStringLiteral("Valor do Construtor"));
    G.wGrupo(QStringLiteral("/Parametro"));
    G.wGrupo(QStringLiteral("/Parametros"));
    G.wGrupo(QStringLiteral("/Construtor"));
}

void TParametro::GerarParametro(const QString& Nome, const TValorCampo& Valor, TtessalTipoCampo Tipo,
                                bool ParseTextoXML, int Max)
{
    TGerador& G = FGerador;
    // A Max of 0 or less means no practical length cap: the largest int minus one is used instead.
    const int maximo = Max > 0 ? Max : std::numeric_limits<int>::max() - 1;
    G.wGrupo(QStringLiteral("Parametro"));
    G.wCampo(tcStr, QString(), QStringLiteral("Nome"), 1, kTamanhoMaximoParametro, 1, Nome,
             QStringLiteral("Nome do Parâmetro"));
    // The caller's Tipo decides how Valor is formatted (tcDe2, tcInt, tcBoolStr or tcStr), and
    // ParseTextoXML is passed through to wCampo.
    G.wCampo(Tipo, QString(), QStringLiteral("Valor"), 1, maximo, 1, Valor, QStringLiteral("Valor do Parâmetro"),
             ParseTextoXML);
    G.wGrupo(QStringLiteral("/Parametro"));
}

// --- Command writers ---------------------------------------------------------------------

TComandoVFPeW::TComandoVFPeW() : FMetodo(Gerador), FConstrutor(Gerador), FParametro(Gerador)
{
    // The constructor goes between the method and its parameters.
    FMetodo.AdicionarParametros = false;
}

bool TComandoVFPeW::GerarXml()
{
    // Output and alerts are cleared, so a reused writer yields only the new text and the result
    // below reflects only this run.
    Gerador.LayoutArquivoTXT.clear();
    Gerador.ArquivoFormatoXML.clear();
    Gerador.ListaDeAlertas.clear();
    // Identificador() and NomeMetodo() are supplied by the command writer, and the method name
    // becomes the Metodo element's Nome attribute.
    FMetodo.GerarMetodo(Identificador(), QStringLiteral("VFP-e"), NomeMetodo());
    FConstrutor.GerarConstructor(QStringLiteral("chaveAcessoValidador"), ChaveAcessoValidador());
    // The command's Parametros group is opened here by hand because AdicionarParametros is off.
    Gerador.wGrupo(QStringLiteral("Parametros"));
    GerarParametros();
    Gerador.wGrupo(QStringLiteral("/Parametros"));
    FMetodo.FinalizarMetodo();
    // The result is true only when no alert was raised; the text is written either way.
    return Gerador.ListaDeAlertas.isEmpty();
}

// The key is copied once, so a later DefinirChaveValidadorFixa does not affect a writer that
// already exists.
TEnviarPagamentoW::TEnviarPagamentoW(const TEnviarPagamento* AOwner)
    : ChaveValidadorFixa(tessalVFPeW::ChaveValidadorFixa()), FOwner(AOwner)
{
}

void TEnviarPagamentoW::GerarParametros()
{
    const TEnviarPagamento& E = *FOwner;
    TParametro& P = FParametro;
    // Parameter names such as "SerialPos" and "Cnpj" differ in case from the fields, which the
    // reader tolerates because it ignores case.
    P.GerarParametro(QStringLiteral("ChaveRequisicao"), E.ChaveRequisicao, tcStr);
    P.GerarParametro(QStringLiteral("Estabelecimento"), E.Estabelecimento, tcStr);
    P.GerarParametro(QStringLiteral("SerialPos"), E.SerialPOS, tcStr);
    P.GerarParametro(QStringLiteral("Cnpj"), E.CNPJ, tcStr);
    P.GerarParametro(QStringLiteral("IcmsBase"), E.IcmsBase, tcDe2);
    // The shortest text form applies only when the key is set and equals the command's validator
    // key. For example, 1234.5 gives "1234,5" and 0.1 gives "0,1"; any other key gets the tcDe2
    // form.
    if (!ChaveValidadorFixa.isEmpty() && E.ChaveAcessoValidador == ChaveValidadorFixa) {
        // Shortest decimal form, comma as separator, no grouping: 10.5 -> "10,5", 10 -> "10".
        QString total = QString::number(E.ValorTotalVenda, 'f', QLocale::FloatingPointShortest);
        total.replace(u'.', u',');
        P.GerarParametro(QStringLiteral("ValorTotalVenda"), total, tcStr);
    } else {
        P.GerarParametro(QStringLiteral("ValorTotalVenda"), E.ValorTotalVenda, tcDe2);
    }
    // The three Booleans are written as text through tcBoolStr, and the reader never reads them
    // back.
    P.GerarParametro(QStringLiteral("HabilitarMultiplosPagamentos"), E.HabilitarMultiplosPagamentos, tcBoolStr);
    P.GerarParametro(QStringLiteral("HabilitarControleAntiFraude"), E.HabilitarControleAntiFraude, tcBoolStr);
    P.GerarParametro(QStringLiteral("CodigoMoeda"), E.CodigoMoeda, tcStr);
    P.GerarParametro(QStringLiteral("EmitirCupomNFCE"), E.EmitirCupomNFCE, tcBoolStr);
    P.GerarParametro(QStringLiteral("OrigemPagamento"), E.OrigemPagamento, tcStr);
}

void TStatusPagamentoW::GerarParametros()
{
    const TStatusPagamento& S = *FOwner;
    TParametro& P = FParametro;
    P.GerarParametro(QStringLiteral("CodigoAutorizacao"), S.CodigoAutorizacao, tcStr);
    P.GerarParametro(QStringLiteral("Bin"), S.Bin, tcStr);
    P.GerarParametro(QStringLiteral("DonoCartao"), S.DonoCartao, tcStr);
    P.GerarParametro(QStringLiteral("DataExpiracao"), S.DataExpiracao, tcStr);
    P.GerarParametro(QStringLiteral("InstituicaoFinanceira"), S.InstituicaoFinanceira, tcStr);
    // Parcelas, idFila and UltimosQuatroDigitos go out as tcInt, and the amount goes out as tcDe2.
    P.GerarParametro(QStringLiteral("Parcelas"), S.Parcelas, tcInt);
    P.GerarParametro(QStringLiteral("CodigoPagamento"), S.CodigoPagamento, tcStr);
    P.GerarParametro(QStringLiteral("ValorPagamento"), S.ValorPagamento, tcDe2);
    P.GerarParametro(QStringLiteral("idFila"), S.IDFila, tcInt);
    P.GerarParametro(QStringLiteral("Tipo"), S.Tipo, tcStr);
    P.GerarParametro(QStringLiteral("UltimosQuatroDigitos"), S.UltimosQuatroDigitos, tcInt);
}

void TRespostaFiscalW::GerarParametros()
{
    const TRespostaFiscal& R = *FOwner;
    TParametro& P = FParametro;
    // Identificador and ChaveAcessoValidador are not among these parameters; the frame writes them
    // through Identificador() and ChaveAcessoValidador().
    P.GerarParametro(QStringLiteral("idFila"), R.IDFila, tcInt);
    P.GerarParametro(QStringLiteral("ChaveAcesso"), R.ChaveAcesso, tcStr);
    P.GerarParametro(QStringLiteral("Nsu"), R.Nsu, tcStr);
    P.GerarParametro(QStringLiteral("NumerodeAprovacao"), R.NumerodeAprovacao, tcStr);
    P.GerarParametro(QStringLiteral("Bandeira"), R.Bandeira, tcStr);
    P.GerarParametro(QStringLiteral("Adquirente"), R.Adquirente, tcStr);
    P.GerarParametro(QStringLiteral("CNPJ"), R.CNPJ, tcStr);
    P.GerarParametro(QStringLiteral("ImpressaoFiscal"), R.ImpressaoFiscal, tcStr);
    P.GerarParametro(QStringLiteral("NumeroDocumento"), R.NumeroDocumento, tcStr);
}

void TVerificarStatusValidadorW::GerarParametros()
{
    const TVerificarStatusValidador& V = *FOwner;
    // The names are written as "idFila" and "cnpj", in the case shown here.
    FParametro.GerarParametro(QStringLiteral("idFila"), V.IDFila, tcInt);
    FParametro.GerarParametro(QStringLiteral("cnpj"), V.CNPJ, tcStr);
}
