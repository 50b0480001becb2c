// VFP-e payment commands of the integrator and the readers of their answers.

#include "Exception.h"
#include "tessalVFPe.h"
#include "tessalVFPeR.h"
#include "tessalVFPeW.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

bool TemAlerta(const TGerador& g, const QString& trecho)
{
    for (const QString& a : g.ListaDeAlertas)
        if (a.contains(trecho))
            return true;
    return false;
}

// The <Valor> of the parameter named ANome in a command text.
QString ValorDoParametro(const QString& xml, const QString& ANome)
{
    const QString abre = QStringLiteral("<Nome>") + ANome + QStringLiteral("</Nome><Valor>");
    const qsizetype p = xml.indexOf(abre);
    if (p < 0)
        return QStringLiteral("<ausente>");
    const qsizetype inicio = p + abre.size();
    return xml.mid(inicio, xml.indexOf(QStringLiteral("</Valor>"), inicio) - inicio);
}

TEnviarPagamento Pagamento(const QString& chave, double total)
{
    TEnviarPagamento p;
    p.Identificador = 321;
    p.ChaveAcessoValidador = chave;
    p.ChaveRequisicao = QStringLiteral("26359854-5698-1365-9856-965478231456");
    p.Estabelecimento = QStringLiteral("10");
    p.SerialPOS = QStringLiteral("ABC123");
    p.CNPJ = QStringLiteral("11222333000181");
    p.IcmsBase = 3.5;
    p.ValorTotalVenda = total;
    p.HabilitarMultiplosPagamentos = true;
    p.CodigoMoeda = QStringLiteral("BRL");
    p.EmitirCupomNFCE = false;
    p.OrigemPagamento = QStringLiteral("Mesa 1");
    return p;
}

}  // namespace

TEST(VFPe, ComandoTemOQuadroDoIntegradorComConstrutorEParametros)
{
    TVerificarStatusValidador v;
    v.Identificador = 7;
    v.ChaveAcessoValidador = QStringLiteral("abc");
    v.IDFila = 12;
    v.CNPJ = QStringLiteral("11222333000181");
    EXPECT_EQ(v.AsXMLString(),
              QStringLiteral("<Integrador><Identificador><Valor>7</Valor></Identificador>"
                             "<Componente Nome=\"VFP-e\"><Metodo Nome=\"VerificarStatusValidador\">"
                             "<Construtor><Parametros><Parametro><Nome>chaveAcessoValidador</Nome><Valor>abc</Valor>"
                             "</Parametro></Parametros></Construtor>"
                             "<Parametros><Parametro><Nome>idFila</Nome><Valor>12</Valor></Parametro>"
                             "<Parametro><Nome>cnpj</Nome><Valor>11222333000181</Valor></Parametro></Parametros>"
                             "</Metodo></Componente></Integrador>"));

    TStatusPagamento s;
    s.Parcelas = 3;
    s.ValorPagamento = 99.9;
    s.UltimosQuatroDigitos = 1234;
    const QString xs = s.AsXMLString();
    EXPECT_TRUE(xs.contains(QStringLiteral("<Metodo Nome=\"EnviarStatusPagamento\">")));
    EXPECT_EQ(ValorDoParametro(xs, QStringLiteral("Parcelas")), QStringLiteral("3"));
    EXPECT_EQ(ValorDoParametro(xs, QStringLiteral("ValorPagamento")), QStringLiteral("99.90"));
    EXPECT_EQ(ValorDoParametro(xs, QStringLiteral("UltimosQuatroDigitos")), QStringLiteral("1234"));
    EXPECT_EQ(ValorDoParametro(xs, QStringLiteral("idFila")), QStringLiteral("0"));

    TRespostaFiscal r;
    r.NumerodeAprovacao = QStringLiteral("A1");
    const QString xr = r.AsXMLString();
    EXPECT_TRUE(xr.contains(QStringLiteral("<Metodo Nome=\"RespostaFiscal\">")));
    EXPECT_EQ(ValorDoParametro(xr, QStringLiteral("NumerodeAprovacao")), QStringLiteral("A1"));
}

TEST(VFPe, ValoresDoPagamentoPorTipoESobAChaveFixa)
{
    const QString fixa = tessalVFPeW::ChaveValidadorFixa();
    ASSERT_EQ(fixa, tessalVFPeW::ChaveValidadorFixaPadrao());
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(fixa)
                    .hasMatch());

    struct Caso {
        double total;
        const char* comChaveFixa;
        const char* comOutraChave;
    } casos[] = {
        {10.5, "10,5", "10.50"},
        {10, "10", "10.00"},
        {1234.567, "1234,567", "1234.57"},
        {0.1, "0,1", "0.10"},
        {1000000, "1000000", "1000000.00"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.total);
        const QString xf = Pagamento(fixa, c.total).AsXMLString();
        EXPECT_EQ(ValorDoParametro(xf, QStringLiteral("ValorTotalVenda")), QString::fromLatin1(c.comChaveFixa));
        const QString xo = Pagamento(QStringLiteral("outra-chave"), c.total).AsXMLString();
        EXPECT_EQ(ValorDoParametro(xo, QStringLiteral("ValorTotalVenda")), QString::fromLatin1(c.comOutraChave));
    }

    const QString x = Pagamento(fixa, 1).AsXMLString();
    EXPECT_EQ(ValorDoParametro(x, QStringLiteral("IcmsBase")), QStringLiteral("3.50"));
    EXPECT_EQ(ValorDoParametro(x, QStringLiteral("HabilitarMultiplosPagamentos")), QStringLiteral("true"));
    EXPECT_EQ(ValorDoParametro(x, QStringLiteral("HabilitarControleAntiFraude")), QStringLiteral("false"));
    EXPECT_EQ(ValorDoParametro(x, QStringLiteral("EmitirCupomNFCE")), QStringLiteral("false"));
    EXPECT_EQ(ValorDoParametro(x, QStringLiteral("SerialPos")), QStringLiteral("ABC123"));
    EXPECT_EQ(ValorDoParametro(x, QStringLiteral("Cnpj")), QStringLiteral("11222333000181"));

    // The key is a setting: another installation's key switches the form, the default does not.
    tessalVFPeW::DefinirChaveValidadorFixa(QStringLiteral("outra-chave"));
    const QString xOutra = Pagamento(QStringLiteral("outra-chave"), 10.5).AsXMLString();
    const QString xPadrao = Pagamento(fixa, 10.5).AsXMLString();
    tessalVFPeW::DefinirChaveValidadorFixa(fixa);
    EXPECT_EQ(ValorDoParametro(xOutra, QStringLiteral("ValorTotalVenda")), QStringLiteral("10,5"));
    EXPECT_EQ(ValorDoParametro(xPadrao, QStringLiteral("ValorTotalVenda")), QStringLiteral("10.50"));
}

TEST(VFPe, ProblemasDeCampoSaoAlertasEOTextoSaiMesmoAssim)
{
    TEnviarPagamento p = Pagamento(QString(), 1);
    TEnviarPagamentoW w(&p);
    EXPECT_FALSE(w.GerarXml());
    EXPECT_TRUE(TemAlerta(w.Gerador, QStringLiteral("Nenhum valor informado")));
    EXPECT_TRUE(w.Gerador.ArquivoFormatoXML.contains(
        QStringLiteral("<Construtor><Parametros><Parametro><Nome>chaveAcessoValidador</Nome><Valor/></Parametro>")));
    EXPECT_EQ(p.AsXMLString(), w.Gerador.ArquivoFormatoXML);

    const QString longo(100, u'x');
    p = Pagamento(QStringLiteral("chave"), 1);
    p.Estabelecimento = longo;
    TEnviarPagamentoW w2(&p);
    EXPECT_FALSE(w2.GerarXml());
    EXPECT_TRUE(TemAlerta(w2.Gerador, QStringLiteral("Tamanho maior que o máximo permitido")));
    EXPECT_EQ(ValorDoParametro(w2.Gerador.ArquivoFormatoXML, QStringLiteral("Estabelecimento")), longo);

    p.Estabelecimento = QString(99, u'x');
    TEnviarPagamentoW w3(&p);
    EXPECT_TRUE(w3.GerarXml()) << w3.Gerador.ListaDeAlertas.join(u'\n').toStdString();
}

TEST(VFPe, ClearDoPagamentoGuardaAsOpcoesDoPontoDeVenda)
{
    TEnviarPagamento p = Pagamento(QStringLiteral("chave"), 10);
    p.HabilitarControleAntiFraude = true;
    p.EmitirCupomNFCE = true;
    p.Clear();
    EXPECT_EQ(p.Identificador, 0);
    EXPECT_TRUE(p.ChaveAcessoValidador.isEmpty());
    EXPECT_TRUE(p.ChaveRequisicao.isEmpty());
    EXPECT_TRUE(p.Estabelecimento.isEmpty());
    EXPECT_TRUE(p.SerialPOS.isEmpty());
    EXPECT_TRUE(p.CNPJ.isEmpty());
    EXPECT_EQ(p.IcmsBase, 0);
    EXPECT_EQ(p.ValorTotalVenda, 0);
    EXPECT_TRUE(p.HabilitarMultiplosPagamentos);
    EXPECT_TRUE(p.HabilitarControleAntiFraude);
    EXPECT_TRUE(p.EmitirCupomNFCE);
    EXPECT_EQ(p.CodigoMoeda, QStringLiteral("BRL"));
    EXPECT_EQ(p.OrigemPagamento, QStringLiteral("Mesa 1"));
}

TEST(VFPe, RespostasDeStatusEDeRespostaFiscal)
{
    const QString cabecalho =
        QStringLiteral("<Integrador><Identificador><Valor>12</Valor></Identificador>"
                       "<IntegradorResposta><Codigo>AP</Codigo><Valor>Aprovado</Valor></IntegradorResposta>"
                       "<Resposta><retorno>%1</retorno></Resposta></Integrador>");
    struct Caso {
        QString texto;
        QString retorno;
        int identificador;
        const char* codigo;
    } casos[] = {
        {QStringLiteral("Pagamento nao localizado"), QStringLiteral("Pagamento nao localizado"), 0, ""},
        {QStringLiteral("  erro de comunicação  "), QStringLiteral("  erro de comunicação  "), 0, ""},
        {cabecalho.arg(QStringLiteral("456")), QStringLiteral("456"), 12, "AP"},
        {QStringLiteral("<retorno>789</retorno>"), QStringLiteral("789"), 0, ""},
        {QStringLiteral("<Integrador><Identificador><Valor>5</Valor></Identificador></Integrador>"), QString(), 5, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        TRespostaStatusPagamento s;
        s.SetXML(c.texto);
        EXPECT_EQ(s.XML(), c.texto);
        EXPECT_EQ(s.Retorno, c.retorno);
        EXPECT_EQ(s.IntegradorResposta.Identificador, c.identificador);
        EXPECT_EQ(s.IntegradorResposta.Codigo, QString::fromLatin1(c.codigo));

        TRetornoRespostaFiscal f;
        f.SetAsXMLString(c.texto);
        EXPECT_EQ(f.IdRespostaFiscal, c.retorno);
        EXPECT_EQ(f.IntegradorResposta.Identificador, c.identificador);
    }

    // Clear keeps the text and forgets the header.
    TRespostaStatusPagamento s;
    s.SetXML(cabecalho.arg(QStringLiteral("1")));
    s.Clear();
    EXPECT_EQ(s.XML(), cabecalho.arg(QStringLiteral("1")));
    EXPECT_EQ(s.IntegradorResposta.Identificador, 0);
    EXPECT_TRUE(s.IntegradorResposta.Valor.isEmpty());
    EXPECT_TRUE(s.Retorno.isEmpty());
}

TEST(VFPe, RespostasDePagamentoEDoValidador)
{
    TRespostaPagamento p;
    p.SetXML(QStringLiteral("<Integrador><Identificador><Valor>33</Valor></Identificador>"
                            "<IntegradorResposta><Codigo>AP</Codigo><Valor>ok</Valor></IntegradorResposta>"
                            "<Resposta><idpagamento>9001</idpagamento><mensagem>Pagamento registrado</mensagem>"
                            "<StatusPagamento>Aprovado</StatusPagamento><retorno>R1</retorno></Resposta></Integrador>"));
    EXPECT_EQ(p.IDPagamento, 9001);
    EXPECT_EQ(p.Mensagem, QStringLiteral("Pagamento registrado"));
    EXPECT_EQ(p.StatusPagamento, QStringLiteral("Aprovado"));
    EXPECT_EQ(p.Retorno, QStringLiteral("R1"));
    EXPECT_EQ(p.IntegradorResposta.Identificador, 33);
    EXPECT_EQ(p.IntegradorResposta.Codigo, QStringLiteral("AP"));
    EXPECT_EQ(p.IntegradorResposta.Valor, QStringLiteral("ok"));

    // A second answer replaces every field, including those it lacks.
    p.SetXML(QStringLiteral("<Resposta><Mensagem>Outro</Mensagem></Resposta>"));
    EXPECT_EQ(p.IDPagamento, 0);
    EXPECT_EQ(p.Mensagem, QStringLiteral("Outro"));
    EXPECT_EQ(p.IntegradorResposta.Identificador, 0);

    TRespostaVerificarStatusValidador v;
    v.SetXML(QStringLiteral("<Integrador><Identificador><Valor>4</Valor></Identificador><Resposta>"
                            "<CodigoAutorizacao>A9</CodigoAutorizacao><Bin>123456</Bin><DonoCartao>FULANO</DonoCartao>"
                            "<DataExpiracao>12/29</DataExpiracao><InstituicaoFinanceira>Banco</InstituicaoFinanceira>"
                            "<Parcelas>2</Parcelas><UltimosQuatroDigitos>4321</UltimosQuatroDigitos>"
                            "<CodigoPagamento>CP</CodigoPagamento><ValorPagamento>15.75</ValorPagamento>"
                            "<IdFila>88</IdFila><Tipo>1</Tipo><retorno>ok</retorno></Resposta></Integrador>"));
    EXPECT_EQ(v.CodigoAutorizacao, QStringLiteral("A9"));
    EXPECT_EQ(v.Bin, QStringLiteral("123456"));
    EXPECT_EQ(v.DonoCartao, QStringLiteral("FULANO"));
    EXPECT_EQ(v.DataExpiracao, QStringLiteral("12/29"));
    EXPECT_EQ(v.InstituicaoFinanceira, QStringLiteral("Banco"));
    EXPECT_EQ(v.Parcelas, 2);
    EXPECT_EQ(v.UltimosQuatroDigitos, 4321);
    EXPECT_EQ(v.CodigoPagamento, QStringLiteral("CP"));
    EXPECT_DOUBLE_EQ(v.ValorPagamento, 15.75);
    EXPECT_EQ(v.IDFila, 88);
    EXPECT_EQ(v.Tipo, QStringLiteral("1"));
    EXPECT_EQ(v.Retorno, QStringLiteral("ok"));
    EXPECT_EQ(v.IntegradorResposta.Identificador, 4);
}

TEST(VFPe, PagamentoLidoDeVolta)
{
    // The text the command itself writes comes back, with either form of the total.
    for (const QString& chave : {tessalVFPeW::ChaveValidadorFixa(), QStringLiteral("outra")}) {
        const TEnviarPagamento original = Pagamento(chave, 10.5);
        TEnviarPagamento lido;
        lido.SetAsXMLString(original.AsXMLString());
        EXPECT_EQ(lido.Identificador, 321);
        EXPECT_EQ(lido.ChaveAcessoValidador, chave);
        EXPECT_EQ(lido.ChaveRequisicao, original.ChaveRequisicao);
        EXPECT_EQ(lido.Estabelecimento, QStringLiteral("10"));
        EXPECT_EQ(lido.SerialPOS, QStringLiteral("ABC123"));
        EXPECT_EQ(lido.CNPJ, QStringLiteral("11222333000181"));
        EXPECT_DOUBLE_EQ(lido.IcmsBase, 3.5);
        EXPECT_DOUBLE_EQ(lido.ValorTotalVenda, 10.5);
        // Not read: the point-of-sale options.
        EXPECT_FALSE(lido.HabilitarMultiplosPagamentos);
        EXPECT_TRUE(lido.CodigoMoeda.isEmpty());
    }

    // Plain elements of those names.
    TEnviarPagamento p;
    p.SetAsXMLString(QStringLiteral("<EnviarPagamento><identificador>55</identificador>"
                                    "<chaveAcessoValidador>K</chaveAcessoValidador><CNPJ>1</CNPJ>"
                                    "<ValorTotalVenda>7,25</ValorTotalVenda></EnviarPagamento>"));
    EXPECT_EQ(p.Identificador, 55);
    EXPECT_EQ(p.ChaveAcessoValidador, QStringLiteral("K"));
    EXPECT_EQ(p.CNPJ, QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(p.ValorTotalVenda, 7.25);

    EXPECT_THROW(p.SetAsXMLString(QStringLiteral("<identificador>x1</identificador>")), EConvertError);
}
