/*
 * Checks DecodificarBase64 against Qt's own toBase64 output for every length from 0 to 69, both as
 * one line and broken into indented lines. It also pins down how padding, empty input and
 * characters outside the standard alphabet are handled, and what the optional ok flag reports.
 */
#include "KerboBase64.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

TEST(KerboBase64, DecodesLikeQtForEveryLengthAndLayout)
{
    QRandomGenerator gerador(1234);
    for (int tamanho = 0; tamanho < 70; ++tamanho) {
        QByteArray dados(tamanho, Qt::Uninitialized);
        for (char& c : dados)
            c = char(gerador.bounded(256));
        const QByteArray b64 = dados.toBase64();
        EXPECT_EQ(DecodificarBase64(b64), dados) << tamanho;

        // Pretty-printed answers break the text into lines and indent it.
        QByteArray quebrado;
        for (qsizetype i = 0; i < b64.size(); ++i) {
            // A break before every seventh character, starting at index 3, falls at offsets 3, 10,
            // 17 and so on, so the breaks land at every position inside the 4-character groups.
            if (i % 7 == 3)
                quebrado += "\r\n\t  ";
            quebrado += b64.at(i);
        }
        quebrado += "\n";
        bool ok = false;
        EXPECT_EQ(DecodificarBase64(quebrado, &ok), dados) << tamanho;
        EXPECT_TRUE(ok);
    }
}

TEST(KerboBase64, PaddingIsOptionalAndEndsTheText)
{
    EXPECT_EQ(DecodificarBase64("TWE"), QByteArray("Ma"));
    EXPECT_EQ(DecodificarBase64("TWE="), QByteArray("Ma"));
    // Whitespace after the padding is accepted, so only the padding closes the text.
    EXPECT_EQ(DecodificarBase64("TQ== \n"), QByteArray("M"));
    bool ok = true;
    EXPECT_TRUE(DecodificarBase64("", &ok).isEmpty());
    EXPECT_TRUE(ok);
}

TEST(KerboBase64, RefusesCharactersOutsideTheAlphabet)
{
    using namespace Qt::StringLiterals;
    // Each input fails for a different reason: a symbol, a byte above 0x7F, text after padding,
    // URL-safe characters, and an embedded zero byte, which needs the explicit length. Every one
    // must give an empty result with ok set to false.
    for (const QByteArray& ruim : {"TW*u"_ba, "TWFu\x80"_ba, "TQ==TWFu"_ba, "TWFu-_"_ba, QByteArray("TWF\0u", 5)}) {
        bool ok = true;
        EXPECT_TRUE(DecodificarBase64(ruim, &ok).isEmpty()) << ruim.toHex().constData();
        EXPECT_FALSE(ok) << ruim.toHex().constData();
    }
}
