// Windows-1252 encoding: the bulk path for Latin-1 text and the character path agree.

#include "Ansi.h"

#include <gtest/gtest.h>

TEST(AnsiEncode, LatinUmECaracteresDaPaginaEmQualquerPosicao)
{
    struct Caso {
        QString texto;
        QByteArray bytes;
    };
    const Caso casos[] = {
        {QString(), QByteArray()},
        {QStringLiteral("abc"), QByteArray("abc")},
        {QStringLiteral("Ação ÿ"), QByteArray("A\xE7\xE3o \xFF")},
        {QStringLiteral("Ação €"), QByteArray("A\xE7\xE3o \x80")},
        {QStringLiteral("€ação"), QByteArray("\x80\x61\xE7\xE3o")},
        {QStringLiteral("x\u0081y\u008Dz"), QByteArray("x\x81y\x8Dz")},  // holes of the code page
        {QStringLiteral("x\u0085y"), QByteArray("x?y")},               // a C1 character the page lacks
        {QStringLiteral("ok ") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(" ç"), QByteArray("ok ? \xE7")},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(Ansi::Encode(c.texto), c.bytes) << c.texto.toStdString();
        if (!c.bytes.contains('?')) {
            EXPECT_EQ(Ansi::Decode(c.bytes), c.texto);
        }
    }
}
