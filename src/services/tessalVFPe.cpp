/*
 * Commands reset their fields in Clear and become text through a writer built for each call.
 * TEnviarPagamento can also be read back from a command text with its reader. Answers store the
 * text they are given and fill their fields from it with a reader that clears the object first.
 * Readers and writers keep only a pointer to the object they serve, and each is a local of the
 * call that uses it.
 */
#include "tessalVFPe.h"

#include "tessalVFPeR.h"
#include "tessalVFPeW.h"

#include "KerboUtilTexto.h"

namespace {

// Writers are made per call with indentation off; the text comes out whatever the alerts,
// in the 8-bit form the integrator files carry.
template <typename TEscritor, typename TComando>
QString Escrever(const TComando& ACmd)
{
    // The writer keeps a pointer to ACmd. That pointer stays valid because the writer lives only
    // inside this call.
    TEscritor w(&ACmd);
    w.Opcoes().IdentarXML = false;
    // GerarXml's result, false when alerts were raised, is dropped, so a command with alerts still
    // yields its text.
    w.GerarXml();
    return TextoViaAnsi(w.Gerador.ArquivoFormatoXML);
}

}  // namespace

// --- Commands ----------------------------------------------------------------------------

void TEnviarPagamento::Clear()
{
    Identificador = 0;
    ChaveAcessoValidador.clear();
    ChaveRequisicao.clear();
    Estabelecimento.clear();
    SerialPOS.clear();
    CNPJ.clear();
    IcmsBase = 0;
    ValorTotalVenda = 0;
}

// The payment writer copies the fixed validator key when it is built, so a key set through
// DefinirChaveValidadorFixa takes effect on the next call.
QString TEnviarPagamento::AsXMLString() const { return Escrever<TEnviarPagamentoW>(*this); }

void TEnviarPagamento::SetAsXMLString(const QString& AXML)
{
    TEnviarPagamentoR r(this);
    r.Leitor.Arquivo = AXML;
    // The reader clears the object before reading. A non-numeric identificador raises
    // EConvertError out of this call and leaves the object cleared.
    r.LerXml();
}

void TStatusPagamento::Clear()
{
    // Unlike TEnviarPagamento::Clear, this resets every one of the thirteen fields.
    Identificador = 0;
    ChaveAcessoValidador.clear();
    CodigoAutorizacao.clear();
    Bin.clear();
    DonoCartao.clear();
    DataExpiracao.clear();
    InstituicaoFinanceira.clear();
    Parcelas = 0;
    CodigoPagamento.clear();
    ValorPagamento = 0;
    IDFila = 0;
    Tipo.clear();
    UltimosQuatroDigitos = 0;
}

QString TStatusPagamento::AsXMLString() const { return Escrever<TStatusPagamentoW>(*this); }

void TRespostaFiscal::Clear()
{
    Identificador = 0;
    ChaveAcessoValidador.clear();
    IDFila = 0;
    ChaveAcesso.clear();
    Nsu.clear();
    NumerodeAprovacao.clear();
    Bandeira.clear();
    Adquirente.clear();
    CNPJ.clear();
    ImpressaoFiscal.clear();
    NumeroDocumento.clear();
}

QString TRespostaFiscal::AsXMLString() const { return Escrever<TRespostaFiscalW>(*this); }

void TVerificarStatusValidador::Clear()
{
    Identificador = 0;
    ChaveAcessoValidador.clear();
    IDFila = 0;
    CNPJ.clear();
}

QString TVerificarStatusValidador::AsXMLString() const { return Escrever<TVerificarStatusValidadorW>(*this); }

// --- Answers -----------------------------------------------------------------------------

void TRespostaPagamento::Clear()
{
    IntegradorResposta.Clear();
    IDPagamento = 0;
    Mensagem.clear();
    StatusPagamento.clear();
    Retorno.clear();
}

void TRespostaPagamento::SetXML(const QString& AXML)
{
    // FXML is set before the reader runs, and the reader's Clear leaves it alone, so XML() returns
    // the new text whatever the reader finds.
    FXML = AXML;
    TRespostaPagamentoR r(this);
    r.Leitor.Arquivo = AXML;
    r.LerXml();
}

void TRespostaStatusPagamento::Clear()
{
    IntegradorResposta.Clear();
    Retorno.clear();
}

void TRespostaStatusPagamento::SetXML(const QString& AXML)
{
    FXML = AXML;
    TRespostaStatusPagamentoR r(this);
    r.Leitor.Arquivo = AXML;
    // LerXml's bool is dropped here; that reader returns true on both of its paths.
    r.LerXml();
}

void TRetornoRespostaFiscal::Clear()
{
    IntegradorResposta.Clear();
    IdRespostaFiscal.clear();
}

void TRetornoRespostaFiscal::SetXML(const QString& AXML)
{
    FXML = AXML;
    TRetornoRespostaFiscalR r(this);
    r.Leitor.Arquivo = AXML;
    // A bare message becomes IdRespostaFiscal whole, and the header is left as Clear left it.
    r.LerXml();
}

void TRespostaVerificarStatusValidador::Clear()
{
    // Every field is reset, along with the header that LerResposta refills.
    IntegradorResposta.Clear();
    CodigoAutorizacao.clear();
    Bin.clear();
    DonoCartao.clear();
    DataExpiracao.clear();
    InstituicaoFinanceira.clear();
    Parcelas = 0;
    UltimosQuatroDigitos = 0;
    CodigoPagamento.clear();
    ValorPagamento = 0;
    IDFila = 0;
    Tipo.clear();
    Retorno.clear();
}

void TRespostaVerificarStatusValidador::SetXML(const QString& AXML)
{
    FXML = AXML;
    TRespostaVerificarStatusValidadorR r(this);
    r.Leitor.Arquivo = AXML;
    r.LerXml();
}
