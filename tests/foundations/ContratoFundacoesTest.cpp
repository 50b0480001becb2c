// What the upper layers rely on in the foundations and no other suite pins down.
#include "Exception.h"
#include "KerboDFeException.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "tessalConversao.h"
#include "tessalConversaoNFe.h"
#include "tessalSignature.h"

#include <QBuffer>

#include <gtest/gtest.h>

// LerTextoDeStream reads from the current position and advances it. GravarTextoEmStream overwrites
// at the current position rather than appending.
TEST(ContratoFundacoes, StreamLeDoPontoAtualEGravaNoPontoAtual)
{
    QByteArray dados("abcdef\xC3\xA7");
    QBuffer b(&dados);
    ASSERT_TRUE(b.open(QIODevice::ReadWrite));
    // From position 2, a read of 3 bytes gives "cde" and leaves the position at 5, so the next
    // read goes on from there.
    b.seek(2);
    EXPECT_EQ(LerTextoDeStream(b, 3), QByteArray("cde"));
    EXPECT_EQ(b.pos(), 5);
    // Past the end only what is there comes back; a count of 0 or less reads nothing.
    EXPECT_EQ(LerTextoDeStream(b, 100), QByteArray("f\xC3\xA7"));
    // The previous read consumed everything, so the position is at the end and even a positive
    // count yields nothing.
    EXPECT_EQ(LerTextoDeStream(b, 5), QByteArray());
    b.seek(0);
    EXPECT_EQ(LerTextoDeStream(b, 0), QByteArray());
    EXPECT_EQ(LerTextoDeStream(b, -1), QByteArray());

    b.seek(1);
    // From position 1 the two bytes replace "bc" in place: the length of the data stays the same
    // and the position moves to 3.
    GravarTextoEmStream(b, QByteArray("XY"));
    EXPECT_EQ(b.pos(), 3);
    b.close();
    EXPECT_EQ(dados, QByteArray("aXYdef\xC3\xA7"));
}

TEST(ContratoFundacoes, StreamSomenteLeituraNaoAceitaGravacao)
{
    QByteArray dados("abc");
    QBuffer b(&dados);
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    // On a read-only device a non-empty write raises EInOutError, while an empty write does
    // nothing and raises nothing.
    EXPECT_THROW(GravarTextoEmStream(b, QByteArray("x")), EInOutError);
    GravarTextoEmStream(b, QByteArray());  // nothing to write is no failure
    EXPECT_EQ(dados, QByteArray("abc"));
}

TEST(ContratoFundacoes, TextoParaNativoENumeroNaoZerado)
{
    const QString s = QStringLiteral("Ação: \u00e7 <x>");
    EXPECT_EQ(TextoParaNativo(s), s);
    EXPECT_TRUE(NumeroNaoZerado(0.0001));
    EXPECT_TRUE(NumeroNaoZerado(-1));
    EXPECT_FALSE(NumeroNaoZerado(0.0));
    // Negative zero compares equal to zero, so it counts as zeroed just like 0.0.
    EXPECT_FALSE(NumeroNaoZerado(-0.0));
}

TEST(ContratoFundacoes, ExcecoesGuardamAMensagemSemAlteracao)
{
    const QString msg = QStringLiteral("Falha na validação: <chNFe>");
    try {
        throw EKerboDFeException(msg);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), msg);
    }
    try {
        throw EKerboDFeExceptionNoPrivateKey(msg);
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), msg);
    }
}

TEST(ContratoFundacoes, ValoresEnumeradosNaOrdemDoContrato)
{
    // The ordinals are fixed, and a text form need not equal its ordinal: teOffLine is 8 but its
    // text is "9".
    EXPECT_EQ(int(tiSemGeracao), 0);
    EXPECT_EQ(int(tiMsgEletronica), 5);
    EXPECT_EQ(TipoImpressaoParaTexto(tiNFCe), QStringLiteral("4"));
    EXPECT_EQ(int(teOffLine), 8);
    EXPECT_EQ(TipoEmissaoParaTexto(teOffLine), QStringLiteral("9"));
    EXPECT_EQ(int(ipNenhum), 3);
}
