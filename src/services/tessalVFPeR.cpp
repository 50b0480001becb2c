/*
 * Fills the VFP-e answer objects and a payment command from the text in Leitor.Arquivo. Each
 * reader points the group at the whole text, clears its owner and reads fields by tag through
 * small typed helpers. It then hands the whole text to IntegradorResposta.LerResposta for the
 * header. The status and fiscal-answer readers first check for a bare message and keep it whole.
 * The payment-command reader looks each value up as an element and falls back to the Parametro
 * name/value pairs the writer produces.
 */
#include "tessalVFPeR.h"

#include "Exception.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"

namespace {

// Each helper reads one field of the current group by tag; tcStr, tcInt and tcDe2 choose how
// rCampo parses the text before the variant is converted.
QString Texto(TLeitor& L, const char* ATag) { return L.rCampo(tcStr, QString::fromLatin1(ATag)).toString(); }
int Inteiro(TLeitor& L, const char* ATag) { return L.rCampo(tcInt, QString::fromLatin1(ATag)).toInt(); }
double Decimal(TLeitor& L, const char* ATag) { return L.rCampo(tcDe2, QString::fromLatin1(ATag)).toDouble(); }

// Resets the group to the whole text, so every search starts from the top whatever an earlier
// extract narrowed it to.
void Abrir(TLeitor& L) { L.Grupo = L.Arquivo; }

// The answers of status and fiscal-answer may come as a bare message instead of XML.
bool EhTextoSimples(const QString& ATexto)
{
    // The text is upper-cased, so "retorno", "Retorno" and "RETORNO" all count. A text with
    // neither word, such as "Pagamento em processamento", is taken as a bare message.
    const QString m = ATexto.toUpper();
    return !m.contains(QLatin1String("RETORNO")) && !m.contains(QLatin1String("INTEGRADOR"));
}

int TextoParaInteiro(const QString& ATexto)
{
    // Trimming comes first: " 12 " gives 12, blank text gives 0, and "12a" raises EConvertError
    // naming the trimmed text.
    const QString t = Trim(ATexto);
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(t));
    return n;
}

}  // namespace

void TRespostaPagamentoR::LerXml()
{
    TLeitor& L = Leitor;
    Abrir(L);
    // Clear also resets the header. LerResposta refills it last, from the whole text.
    FOwner->Clear();
    FOwner->IDPagamento = Inteiro(L, "IDPagamento");
    FOwner->Mensagem = Texto(L, "Mensagem");
    FOwner->StatusPagamento = Texto(L, "StatusPagamento");
    FOwner->Retorno = Texto(L, "retorno");
    FOwner->IntegradorResposta.LerResposta(L.Arquivo);
}

bool TRespostaStatusPagamentoR::LerXml()
{
    TLeitor& L = Leitor;
    Abrir(L);
    FOwner->Clear();
    // A bare message skips both the field read and LerResposta, so the header keeps its cleared
    // state.
    if (EhTextoSimples(L.Arquivo)) {
        FOwner->Retorno = L.Arquivo;
        return true;
    }
    FOwner->Retorno = Texto(L, "retorno");
    FOwner->IntegradorResposta.LerResposta(L.Arquivo);
    return true;
}

void TRetornoRespostaFiscalR::LerXml()
{
    TLeitor& L = Leitor;
    Abrir(L);
    FOwner->Clear();
    if (EhTextoSimples(L.Arquivo)) {
        FOwner->IdRespostaFiscal = L.Arquivo;
        return;
    }
    FOwner->IdRespostaFiscal = Texto(L, "retorno");
    FOwner->IntegradorResposta.LerResposta(L.Arquivo);
}

void TRespostaVerificarStatusValidadorR::LerXml()
{
    TLeitor& L = Leitor;
    Abrir(L);
    TRespostaVerificarStatusValidador& R = *FOwner;
    R.Clear();
    R.CodigoAutorizacao = Texto(L, "CodigoAutorizacao");
    R.Bin = Texto(L, "Bin");
    R.DonoCartao = Texto(L, "DonoCartao");
    R.DataExpiracao = Texto(L, "DataExpiracao");
    R.InstituicaoFinanceira = Texto(L, "InstituicaoFinanceira");
    R.Parcelas = Inteiro(L, "Parcelas");
    R.UltimosQuatroDigitos = Inteiro(L, "UltimosQuatroDigitos");
    R.CodigoPagamento = Texto(L, "CodigoPagamento");
    R.ValorPagamento = Decimal(L, "ValorPagamento");
    // The tag is idFila, as the writer spells it; the lookup ignores case in any event.
    R.IDFila = Inteiro(L, "idFila");
    R.Tipo = Texto(L, "Tipo");
    R.Retorno = Texto(L, "retorno");
    R.IntegradorResposta.LerResposta(L.Arquivo);
}

// An element of the given name anywhere in the text is tried first. Only when that comes back
// empty are the Parametro elements walked in order, comparing the trimmed Nome without regard to
// case and returning the matching Valor. The result is empty when none matches. For example,
// Campo("CNPJ") finds the writer's <Nome>Cnpj</Nome>.
QString TEnviarPagamentoR::Campo(const QString& ANome)
{
    TLeitor& L = Leitor;
    // The group is reset on every call because the loop below narrows it to a single Parametro.
    L.Grupo = L.Arquivo;
    const QString v = L.rCampo(tcStr, ANome).toString();
    if (!v.isEmpty())
        return v;
    // The command's own layout: <Parametro><Nome>name</Nome><Valor>value</Valor></Parametro>,
    // the constructor's parameter included.
    for (int i = 1;; ++i) {
        // i picks the i-th Parametro, counting from 1. The first empty extract means the elements
        // are used up and nothing matched.
        if (L.rExtrai(1, QStringLiteral("Parametro"), QString(), i).isEmpty())
            return QString();
        if (Trim(L.rCampo(tcStr, QStringLiteral("Nome")).toString()).compare(ANome, Qt::CaseInsensitive) == 0)
            return L.rCampo(tcStr, QStringLiteral("Valor")).toString();
    }
}

void TEnviarPagamentoR::LerXml()
{
    TLeitor& L = Leitor;
    Abrir(L);
    TEnviarPagamento& E = *FOwner;
    E.Clear();

    QString identificador = Texto(L, "identificador");
    // Markup in the value means the case-insensitive lookup hit the command's Identificador group,
    // so its inner Valor is read instead.
    if (identificador.contains(u'<')) {
        // <Identificador><Valor>n</Valor></Identificador>, as the command writes it.
        L.rExtrai(1, QStringLiteral("Identificador"));
        identificador = Texto(L, "Valor");
    }
    // An empty identificador gives 0. A non-numeric one raises EConvertError, leaving the fields
    // after it cleared.
    E.Identificador = TextoParaInteiro(identificador);
    E.ChaveAcessoValidador = Campo(QStringLiteral("chaveAcessoValidador"));
    E.ChaveRequisicao = Campo(QStringLiteral("chaveRequisicao"));
    E.Estabelecimento = Campo(QStringLiteral("Estabelecimento"));
    E.CNPJ = Campo(QStringLiteral("CNPJ"));
    // The writer names this parameter "SerialPos". It still matches because Campo ignores case.
    E.SerialPOS = Campo(QStringLiteral("SerialPOS"));
    E.IcmsBase = TextoParaNumeroDef(Campo(QStringLiteral("IcmsBase")), 0);
    E.ValorTotalVenda = TextoParaNumeroDef(Campo(QStringLiteral("ValorTotalVenda")), 0);
}
