/*
 * Tests the NF-e conversions that are not simple code-text pairs: layout to schema to text, schema
 * to event prefix, version and QR-code numbers, event codes looked up after registration, and
 * vehicle, weapon and freight descriptions. Several tests loop over an enum range by int and
 * compare a joined string. Adding or reordering enumerators inside such a range therefore changes
 * the expected text.
 */
#include "tessalConversaoNFe.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <limits>

// The code-text pairs of this unit are checked with all the others in
// tessalConversaoTest.cpp; here the NF-e operations of other shapes.

TEST(tessalConversaoNFe, LayOutParaSchemaESchemaParaTexto)
{
    // Covers every layout from LayNfeRecepcao to LayNFCeEPEC. Three of them share envEvento, and
    // two share Nfe.
    QStringList schemas;
    for (int v = LayNfeRecepcao; v <= LayNFCeEPEC; ++v)
        schemas << SchemaNFeParaTexto(LayOutParaSchema(TLayOut(v)));
    EXPECT_EQ(schemas.join(u'|').toStdString(),
              "Nfe|consReciNFe|cancNFe|InutNFe|consSitNFe|consStatServ|consCad|envEvento|envEvento|envEvento|"
              "consNFeDest|downloadNFe|Nfe|retEnviNFe|admCscNFCe|distDFeInt|eventoEPEC");

    // Schemas without a layout still have their own texts.
    EXPECT_EQ(SchemaNFeParaTexto(schErro), "Erro");
    EXPECT_EQ(SchemaNFeParaTexto(schEnvEventoCancNFe), "EnvEventoCancNFe");
    EXPECT_EQ(SchemaNFeParaTexto(schAtorInteressadoNFe), "AtorInteressadoNFe");

    // The component's road from a service name to its schema text.
    bool ok = false;
    // TextoParaLayOut reports success through ok, and the chain through LayOutParaSchema ends at
    // distDFeInt.
    EXPECT_EQ(SchemaNFeParaTexto(LayOutParaSchema(TextoParaLayOut(ok, "NFeDistribuicaoDFe"))), "distDFeInt");
    EXPECT_TRUE(ok);
}

TEST(tessalConversaoNFe, PrefixoEvento)
{
    const struct {
        TSchemaNFe schema;
        const char* prefixo;
    } comPrefixo[] = {
        {schEnvCCe, "e110110"}, {schcancNFe, "e110111"}, {schCancSubst, "e110112"}, {schEnvEPEC, "e110140"},
        {schPedProrrog1, "e111500"}, {schPedProrrog2, "e111501"}, {schCanPedProrrog1, "e111502"},
        {schCanPedProrrog2, "e111503"}, {schManifDestConfirmacao, "e210200"},
        {schManifDestCiencia, "e210210"}, {schManifDestDesconhecimento, "e210220"},
        {schManifDestOperNaoRealizada, "e210240"}, {schCompEntrega, "e110130"},
        {schCancCompEntrega, "e110131"}, {schAtorInteressadoNFe, "e110150"},
    };
    // Every schema from schErro to schAtorInteressadoNFe is checked. Schemas missing from the
    // table must give an empty prefix, so a new event schema also needs a row here.
    for (int v = schErro; v <= schAtorInteressadoNFe; ++v) {
        QString esperado;
        for (const auto& c : comPrefixo)
            if (c.schema == v)
                esperado = c.prefixo;
        // The schema's text is streamed so a failure names the schema.
        EXPECT_EQ(SchemaNFeParaPrefixoEvento(TSchemaNFe(v)), esperado) << SchemaNFeParaTexto(TSchemaNFe(v)).toStdString();
    }
}

TEST(tessalConversaoNFe, VersoesEModelo)
{
    EXPECT_EQ(VersaoQrCodeParaNumero(veqr000), 0);
    EXPECT_EQ(VersaoQrCodeParaNumero(veqr100), 1);
    EXPECT_EQ(VersaoQrCodeParaNumero(veqr200), 2);
    EXPECT_EQ(ModeloDFParaSigla(moNFe), "NFe");
    EXPECT_EQ(ModeloDFParaSigla(moNFCe), "NFCe");
    EXPECT_EQ(VersaoDFParaNumero(ve200), 2.0);
    EXPECT_EQ(VersaoDFParaNumero(ve300), 3.0);
    EXPECT_EQ(VersaoDFParaNumero(ve310), 3.1);
    EXPECT_EQ(VersaoDFParaNumero(ve400), 4.0);

    const double inf = std::numeric_limits<double>::infinity();
    // Each number maps to the highest version not above it. Numbers below 2 clamp to ve200 and
    // numbers above 4 to ve400, infinities included. NaN gives ve310 with ok false.
    const struct {
        double numero;
        TtessalVersaoDF esperado;
        bool ok;
    } casos[] = {
        {1, ve200, true},       {2, ve200, true},     {2.99, ve200, true}, {3, ve300, true},
        {3.09, ve300, true},    {3.1, ve310, true},   {3.99, ve310, true}, {4, ve400, true},
        {4.01, ve400, true},    {-inf, ve200, true},  {inf, ve400, true},
        {std::numeric_limits<double>::quiet_NaN(), ve310, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.numero);
        // ok starts as the opposite of the expected value, so the test proves that the call writes
        // it.
        bool ok = !c.ok;
        EXPECT_EQ(NumeroParaVersaoDF(ok, c.numero), c.esperado);
        EXPECT_EQ(ok, c.ok);
    }
    // Every version's own number reads back as it.
    for (int v = ve200; v <= ve400; ++v) {
        bool ok = false;
        EXPECT_EQ(NumeroParaVersaoDF(ok, VersaoDFParaNumero(TtessalVersaoDF(v))), v);
    }
}

TEST(tessalConversaoNFe, EventosNFePeloRegistro)
{
    // The second call must leave the registry usable with the same mappings.
    RegistrarConversaoNFe();
    RegistrarConversaoNFe();  // harmless

    // The table also includes codes such as 610600 and 990900, which resolve when the document is
    // "nfe". "-99999" maps to teNaoMapeado with ok true.
    const struct {
        const char* codigo;
        TtessalTpEvento tipo;
    } tabela[] = {
        {"-99999", teNaoMapeado}, {"110110", teCCe}, {"110111", teCancelamento}, {"110112", teCancSubst},
        {"110140", teEPECNFe}, {"111500", tePedProrrog1}, {"111501", tePedProrrog2},
        {"111502", teCanPedProrrog1}, {"111503", teCanPedProrrog2}, {"210200", teManifDestConfirmacao},
        {"210210", teManifDestCiencia}, {"210220", teManifDestDesconhecimento},
        {"210240", teManifDestOperNaoRealizada}, {"610600", teRegistroCTe},
        {"610614", teMDFeAutorizadoComCTe}, {"790700", teAverbacaoExportacao},
        {"990900", teVistoriaSuframa}, {"990910", teConfInternalizacao}, {"110180", teComprEntrega},
        {"610554", teRegPasAutMDFeComCte}, {"610510", teRegPasNfeProMDFe},
        {"610615", teCancelamentoMDFeAutComCTe}, {"610610", teMDFeAutorizado},
        {"110130", teComprEntregaNFe}, {"110131", teCancComprEntregaNFe}, {"110150", teAtorInteressadoNFe},
        {"610130", teComprEntregaCTe}, {"610131", teCancComprEntregaCTe}, {"610601", teCTeCancelado},
    };
    for (const auto& c : tabela) {
        SCOPED_TRACE(c.codigo);
        bool ok = false;
        EXPECT_EQ(TextoParaTpEventoNFe(ok, c.codigo), c.tipo);
        EXPECT_TRUE(ok);
        ok = false;
        // The document name is lowercase here and "NFe" below, so both spellings are used.
        EXPECT_EQ(TextoParaTpEventoDFe(ok, c.codigo, "nfe"), c.tipo);
        EXPECT_TRUE(ok);
    }
    // Codes of other documents, or written otherwise, are not NF-e events.
    for (const char* codigo : {"110113", "110112 ", "0110110", "", "000000"}) {
        SCOPED_TRACE(codigo);
        bool ok = true;
        EXPECT_EQ(TextoParaTpEventoDFe(ok, codigo, "NFe"), teNaoMapeado);
        EXPECT_FALSE(ok);
    }
}

TEST(tessalConversaoNFe, DescricoesDeVeiculoEArma)
{
    // Unknown codes give the code followed directly by "NÃO DEFINIDO" or "NÃO DEFINIDA", with no
    // dash. Color and fuel codes are padded to two digits. The VIN lookup is case-sensitive.
    const struct {
        QString obtido;
        const char* esperado;
    } casos[] = {
        {TpRestParaDescricao(0), "0-NÃO HÁ"},
        {TpRestParaDescricao(3), "3-RESERVA DE DOMÍNIO"},
        {TpRestParaDescricao(9), "9-OUTRAS"},
        {TpRestParaDescricao(5), "5NÃO DEFINIDO"},
        {TpRestParaDescricao(-1), "-1NÃO DEFINIDO"},
        {CorDENATRANParaDescricao("1"), "01-AMARELO"},
        {CorDENATRANParaDescricao("01"), "01-AMARELO"},
        {CorDENATRANParaDescricao("07"), "07-GRENÁ"},
        {CorDENATRANParaDescricao("16"), "16-FANTASIA"},
        {CorDENATRANParaDescricao("99"), "99NÃO DEFINIDA"},
        {CorDENATRANParaDescricao("AZ"), "AZNÃO DEFINIDA"},
        {CorDENATRANParaDescricao(""), "NÃO DEFINIDA"},
        {VINParaDescricao("R"), "R-REMARCADO"},
        {VINParaDescricao("N"), "N-NORMAL"},
        {VINParaDescricao("r"), "NÃO DEFINIDA"},
        {VINParaDescricao(""), "NÃO DEFINIDA"},
        {EspVeicParaDescricao(5), "05-TRAÇÃO"},
        {EspVeicParaDescricao(7), "07-COLEÇÃO"},
        {EspVeicParaDescricao(8), "8NÃO DEFINIDA"},
        {TpVeicParaDescricao(6), "06-AUTOMÓVEL"},
        {TpVeicParaDescricao(16), "16-CARRO DE MÃO"},
        {TpVeicParaDescricao(26), "26-MOTOR-CASA"},
        {TpVeicParaDescricao(0), "0NÃO DEFINIDO"},
        {TpCombParaDescricao("1"), "01-ÁLCOOL"},
        {TpCombParaDescricao("10"), "10-DIESEL / GNC"},
        {TpCombParaDescricao("18"), "18-GASOLINA/ELÉTRICO"},
        {TpCombParaDescricao("19"), "19NÃO DEFINIDO"},
        {TpCombParaDescricao("x"), "xNÃO DEFINIDO"},
        {CondicaoVeiculoParaDescricao(cvAcabado), "1-ACABADO"},
        {CondicaoVeiculoParaDescricao(cvSemiAcabado), "3-SEMI-ACABADO"},
        {TipoOperacaoParaDescricao(toFaturamentoDireto), "2-FAT. DIRETO CONS. FINAL"},
        {TipoOperacaoParaDescricao(toOutros), "0-OUTROS"},
        {TipoArmaParaDescricao(taUsoRestrito), "1-USO RESTRITO"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(c.obtido.toStdString(), c.esperado);

    // Every code of the numeric tables has its own line, numbered as the code.
    for (int n = 1; n <= 26; ++n) {
        // arg with width 2 and fill '0' builds the prefix: 5 gives "05-".
        const QString prefixo = QStringLiteral("%1-").arg(n, 2, 10, QChar(u'0'));
        EXPECT_TRUE(TpVeicParaDescricao(n).startsWith(prefixo)) << n;
        // Fuel codes run to 18, colors to 16 and species to 7; vehicle types run to 26.
        if (n <= 18) {
            EXPECT_TRUE(TpCombParaDescricao(QString::number(n)).startsWith(prefixo)) << n;
        }
        if (n <= 16) {
            EXPECT_TRUE(CorDENATRANParaDescricao(QString::number(n)).startsWith(prefixo)) << n;
        }
        if (n <= 7) {
            EXPECT_TRUE(EspVeicParaDescricao(n).startsWith(prefixo)) << n;
        }
    }
}

TEST(tessalConversaoNFe, DescricaoDaModalidadeFretePorVersao)
{
    // Covers the freight modes from mfContaEmitente to mfSemFrete. Versions 3.10 and 4.00 label
    // modes 0 and 1 differently and the rest alike; ve200 uses the older label.
    QStringList antes, depois;
    for (int m = mfContaEmitente; m <= mfSemFrete; ++m) {
        antes << ModalidadeFreteParaDescricao(TtessalModalidadeFrete(m), ve310);
        depois << ModalidadeFreteParaDescricao(TtessalModalidadeFrete(m), ve400);
    }
    EXPECT_EQ(antes.join(u'|').toStdString(), "0 - EMITENTE|1 - DEST/REM|2 - TERCEIROS|3 - PROP/REMT|4 - PROP/DEST|9 - SEM FRETE");
    EXPECT_EQ(depois.join(u'|').toStdString(),
              "0 - REMETENTE|1 - DESTINATARIO|2 - TERCEIROS|3 - PROP/REMT|4 - PROP/DEST|9 - SEM FRETE");
    EXPECT_EQ(ModalidadeFreteParaDescricao(mfContaDestinatario, ve200), "1 - DEST/REM");
}
