// The safe form of answer texts: what is structure stays structure, everything else is text.

#include "tessalMensagens.h"

#include <gtest/gtest.h>

using tessalMensagens::NormalizarXml;

// Valid input comes back with attributes in double quotes and empty elements written as an open
// and close pair. The XML declaration, comments and processing instructions are dropped, CDATA
// becomes escaped text, and character references and named entities such as &atilde; are resolved.
TEST(Mensagens, FormaSeguraDasRespostas)
{
    struct Caso {
        QString entrada;
        QString saida;
    } casos[] = {
        {QStringLiteral("<a xmlns=\"u\" xmlns:p='v' b='1 &amp; &lt;2&gt;'/>"),
         QStringLiteral("<a xmlns=\"u\" xmlns:p=\"v\" b=\"1 &amp; &lt;2&gt;\"></a>")},
        {QStringLiteral("<?xml version=\"1.0\"?>\n<a><![CDATA[<b>x</b>]]><!-- <c/> --><?pi <d/>?></a>"),
         QStringLiteral("<a>&lt;b&gt;x&lt;/b&gt;</a>")},
        {QStringLiteral("<a>&#233;&#x41;&quot;&apos;</a>"), QStringLiteral("<a>éA\"'</a>")},
        {QStringLiteral("<a>S&atilde;o</a>"), QStringLiteral("<a>São</a>")},
        {QStringLiteral("<p:a xmlns:p=\"u\"><p:b>1</p:b></p:a>"), QStringLiteral("<p:a xmlns:p=\"u\"><p:b>1</p:b></p:a>")},
        // Several top-level elements, and prefixes declared by an element cut out of a bigger text.
        {QStringLiteral("<a/><ds:b>2</ds:b>"), QStringLiteral("<a></a><ds:b>2</ds:b>")},
    };
    // The last case also accepts a prefix, ds, that is used without being declared in the text.
    for (const Caso& c : casos) {
        const auto r = NormalizarXml(c.entrada);
        EXPECT_TRUE(r.Valido) << c.entrada.toStdString() << ": " << r.Erro.toStdString();
        EXPECT_EQ(r.Texto, c.saida) << c.entrada.toStdString();
    }

    const QString invalidos[] = {
        QStringLiteral("<!DOCTYPE a [<!ENTITY x \"<b/>\">]><a>&x;</a>"),
        QStringLiteral("<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>"),
        QStringLiteral("<a>&naoexiste;</a>"),
        QStringLiteral("<a><b></a>"),
        QStringLiteral("texto"),
        QString(),
    };
    // A DOCTYPE with an internal entity or a SYSTEM reference, an unknown entity, mismatched tags,
    // bare text and an empty string are each rejected, with empty Texto and a non-empty Erro.
    for (const QString& s : invalidos) {
        const auto r = NormalizarXml(s);
        EXPECT_FALSE(r.Valido) << s.toStdString();
        EXPECT_TRUE(r.Texto.isEmpty());
        EXPECT_FALSE(r.Erro.isEmpty());
    }
}

TEST(Mensagens, PosicaoDoElementoRaiz)
{
    const QString xml = QStringLiteral("\uFEFF<?xml version=\"1.0\"?>\r\n<!-- a --> <raiz x=\"1\"><f/></raiz>\n");
    const auto r = NormalizarXml(xml);
    ASSERT_TRUE(r.Valido);
    EXPECT_EQ(r.Raiz, QStringLiteral("raiz"));
    // InicioRaiz and FimRaiz are offsets into the original input, after the BOM, declaration and
    // comment, and they span exactly the root element, excluding the trailing newline.
    EXPECT_EQ(xml.mid(r.InicioRaiz, r.FimRaiz - r.InicioRaiz), QStringLiteral("<raiz x=\"1\"><f/></raiz>"));
}
