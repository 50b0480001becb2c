/*
 * Tests the INI layer: TMemIniFile keeps sections and keys in memory, looked up without regard to
 * case but stored with their first spelling and order, and GravarChavesIni rewrites only the lines
 * of chosen keys in a file on disk. The first test reads the shared sample text through Carregado;
 * every other test builds its own object, file or temporary folder. The file tests check how an
 * encoding is detected: a byte-order mark, valid UTF-8 and ANSI. The writer must judge the
 * encoding the same way, or leave the file untouched and throw EInOutError. The permission cases
 * that need another user run only as root, through the ExecutarComo helper.
 */
#include "IniFiles.h"
#include "ComoOutroUsuario.h"
#include "Exception.h"
#include "KerboUtilArquivo.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The sample mixes CRLF, LF and lone-CR line ends. It has padded names and values, a key before
// any section, a comment, a line without '=' and an empty value. It also repeats a section under a
// different case, and the tests rely on each of these.
const QString KTexto = QStringLiteral(
    "chave=antes da primeira seção\r\n"
    "; comentário\r\n"
    "[ Dados Gerais ]\r\n"
    "  Nome Fantasia  =  Loja da Esquina  \r\n"
    "URL=http://exemplo/a?b=c\n"
    "Vazio=\n"
    "linha sem igual\n"
    "\n"
    "[NFref001]\r"
    "refNFe=1234\r"
    "[dados gerais]\n"
    "Nome Fantasia=repetida\n"
    "Cidade=Itajaí\n");

// Each call returns a separate, freshly loaded object, so a test cannot disturb another through
// it.
TMemIniFile Carregado()
{
    TMemIniFile ini;
    ini.LoadFromText(KTexto);
    return ini;
}

}  // namespace

TEST(IniFiles, LoadsTextKeepingNamesOrderAndIgnoringCase)
{
    const TMemIniFile ini = Carregado();
    // "[dados gerais]" merges into the section met first and keeps that spelling. The key before
    // any section creates no section.
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("Dados Gerais"), QStringLiteral("NFref001")}));
    // A section met again continues; the first key of a name wins.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("DADOS GERAIS")),
              (QStringList{QStringLiteral("Nome Fantasia"), QStringLiteral("URL"), QStringLiteral("Vazio"),
                           QStringLiteral("Nome Fantasia"), QStringLiteral("Cidade")}));
    // Padding around names and values is trimmed. Only the first '=' splits a line, so the URL
    // keeps its "b=c".
    EXPECT_EQ(ini.ReadString(QStringLiteral("dados gerais"), QStringLiteral("nome fantasia"), QString()),
              QStringLiteral("Loja da Esquina"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Dados Gerais"), QStringLiteral("url"), QString()),
              QStringLiteral("http://exemplo/a?b=c"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Dados Gerais"), QStringLiteral("Cidade"), QString()), QStringLiteral("Itajaí"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("nfREF001"), QStringLiteral("REFNFE"), QString()), QStringLiteral("1234"));

    // Presence, not content.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Dados Gerais"), QStringLiteral("Vazio")));
    // A key that is present with an empty value returns the empty string, not the default "FIM".
    EXPECT_EQ(ini.ReadString(QStringLiteral("Dados Gerais"), QStringLiteral("Vazio"), QStringLiteral("FIM")), QString());
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Dados Gerais"), QStringLiteral("linha sem igual")));
    // A line without '=' is no key, and a lookup matches whole names only: "Nome" does not find
    // "Nome Fantasia".
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Dados Gerais"), QStringLiteral("Nome")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Outra"), QStringLiteral("x"), QStringLiteral("padrão")), QStringLiteral("padrão"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("chave")));

    // GetStrings rebuilds the text with trimmed headers and "name=value" lines, and keeps lines
    // without '='. The comment and the key before the first section are gone. An empty line
    // follows every section, the last included.
    EXPECT_EQ(ini.GetStrings(),
              (QStringList{QStringLiteral("[Dados Gerais]"), QStringLiteral("Nome Fantasia=Loja da Esquina"),
                           QStringLiteral("URL=http://exemplo/a?b=c"), QStringLiteral("Vazio="),
                           QStringLiteral("linha sem igual"), QStringLiteral("Nome Fantasia=repetida"),
                           QStringLiteral("Cidade=Itajaí"), QString(), QStringLiteral("[NFref001]"),
                           QStringLiteral("refNFe=1234"), QString()}));
}

TEST(IniFiles, WritesKeepFirstOrderAndReplaceInPlace)
{
    TMemIniFile ini;
    ini.WriteString(QStringLiteral("Seção B"), QStringLiteral("Primeira Chave"), QStringLiteral("1"));
    ini.WriteString(QStringLiteral("Seção A"), QStringLiteral("x"), QStringLiteral("2"));
    // Section lookup folds case beyond ASCII: "seção b" and "SEÇÃO B" both reach "Seção B".
    ini.WriteString(QStringLiteral("seção b"), QStringLiteral("Segunda"), QStringLiteral("3"));
    ini.WriteString(QStringLiteral("SEÇÃO B"), QStringLiteral("PRIMEIRA CHAVE"), QStringLiteral("4"));
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("Seção B"), QStringLiteral("Seção A")}));
    // Overwriting a key keeps its position but takes the spelling of the last write: "Primeira
    // Chave=1" becomes "PRIMEIRA CHAVE=4", still first.
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("Seção B")),
              (QStringList{QStringLiteral("PRIMEIRA CHAVE=4"), QStringLiteral("Segunda=3")}));

    // DeleteKey also matches without regard to case, and erasing "SEÇÃO A" (two lines on) drops
    // the whole section.
    ini.DeleteKey(QStringLiteral("seção b"), QStringLiteral("primeira chave"));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Seção B")), QStringList{QStringLiteral("Segunda")});
    ini.EraseSection(QStringLiteral("SEÇÃO A"));
    EXPECT_EQ(ini.ReadSections(), QStringList{QStringLiteral("Seção B")});
    ini.Clear();
    EXPECT_TRUE(ini.ReadSections().isEmpty());
}

TEST(IniFiles, LookupsFollowErasuresDeletionsAndCopies)
{
    TMemIniFile ini;
    QString texto;
    // Builds 3000 sections, each with two keys that differ only in case. %1 is padded to 3 digits,
    // so i=2 gives "Produto002", while i=2500 gives "Produto2500".
    for (int i = 0; i < 3000; ++i)
        texto += QStringLiteral("[Produto%1]\nCodigo=c%1\ncodigo=repetido%1\nxProd=Item %1\n").arg(i, 3, 10, QChar(u'0'));
    ini.LoadFromText(texto);
    ASSERT_EQ(ini.ReadSections().size(), 3000);
    EXPECT_EQ(ini.ReadSections().at(2999), QStringLiteral("Produto2999"));
    // Of the two keys matching "CODIGO", the first one read ("Codigo=c2500") wins.
    EXPECT_EQ(ini.ReadString(QStringLiteral("PRODUTO2500"), QStringLiteral("CODIGO"), QString()), QStringLiteral("c2500"));

    // Sections after an erased one are still found where they now are.
    ini.EraseSection(QStringLiteral("PRODUTO001"));
    // After the erase every later section moves up one place: index 1 now holds Produto002, and a
    // section near the end is still found.
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Produto001")));
    EXPECT_EQ(ini.ReadSections().at(1), QStringLiteral("Produto002"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("produto2999"), QStringLiteral("xprod"), QString()), QStringLiteral("Item 2999"));
    // Erasing a section that does not exist changes nothing, so 2999 remain.
    ini.EraseSection(QStringLiteral("nenhuma"));
    EXPECT_EQ(ini.ReadSections().size(), 2999);

    // Deleting the first of two keys of a name uncovers the second; one more leaves none.
    ini.DeleteKey(QStringLiteral("Produto002"), QStringLiteral("CODIGO"));
    // With the first "Codigo" gone, the same lookup now finds the second key,
    // "codigo=repetido002". The other keys are untouched.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Produto002"), QStringLiteral("Codigo"), QString()), QStringLiteral("repetido002"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Produto002"), QStringLiteral("xProd"), QString()), QStringLiteral("Item 002"));
    ini.DeleteKey(QStringLiteral("Produto002"), QStringLiteral("codigo"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Produto002"), QStringLiteral("Codigo")));
    // Once both keys are gone, a write appends a new key after xProd, spelled as given.
    ini.WriteString(QStringLiteral("produto002"), QStringLiteral("CODIGO"), QStringLiteral("novo"));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("Produto002")),
              (QStringList{QStringLiteral("xProd=Item 002"), QStringLiteral("CODIGO=novo")}));

    // A new section goes to the end; a copy finds what the original finds.
    ini.WriteString(QStringLiteral("Total"), QStringLiteral("vNF"), QStringLiteral("10.00"));
    // The copy keeps its own sections and lookups, so clearing the original leaves the copy's
    // reads working.
    const TMemIniFile copia = ini;
    ini.Clear();
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Total")));
    EXPECT_EQ(copia.ReadSections().last(), QStringLiteral("Total"));
    EXPECT_EQ(copia.ReadString(QStringLiteral("TOTAL"), QStringLiteral("VNF"), QString()), QStringLiteral("10.00"));
    EXPECT_EQ(copia.ReadString(QStringLiteral("Produto1234"), QStringLiteral("Codigo"), QString()), QStringLiteral("c1234"));
}

TEST(IniFiles, TypedValues)
{
    TMemIniFile ini;
    ini.LoadFromText(QStringLiteral("[N]\nhex=$FF\nhex2=0x10\nneg= -42\nmax=2147483647\nfora=2147483648\n"
                                    "texto=12a\nvazio=\ntodos=$FFFFFFFF\nverdade=True\num=1\nzero=0\n"
                                    "virgula=10,5\nponto=10.5\nexp=1,5E3\n"));
    const struct {
        const char* Chave;
        int Esperado;
    } inteiros[] = {{"hex", 255}, {"hex2", 16}, {"neg", -42}, {"max", 2147483647}, {"fora", -7},
                    {"texto", -7}, {"vazio", -7}, {"todos", -1}, {"ausente", -7}};
    // ReadInteger accepts "$" and "0x" hexadecimal and a leading space, up to 2147483647.
    // Overflow, trailing junk, an empty value and a missing key give the default -7. "$FFFFFFFF"
    // fits in 32 bits and comes back as -1.
    for (const auto& c : inteiros)
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("n"), QString::fromLatin1(c.Chave), -7), c.Esperado) << c.Chave;

    // ReadBool reads a number: 1 is true and 0 is false. "True" is not a number, so the default
    // comes back, whichever it is.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("N"), QStringLiteral("um"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("N"), QStringLiteral("zero"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("N"), QStringLiteral("verdade"), true));  // not a number: default
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("N"), QStringLiteral("verdade"), false));

    // br uses a decimal comma and en a point. A value written with the other separator fails to
    // parse and returns -1.
    const TFormatSettings br = TFormatSettings::PtBR();
    const TFormatSettings en = TFormatSettings::Invariant();
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("N"), QStringLiteral("virgula"), -1, br), 10.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("N"), QStringLiteral("virgula"), -1, en), -1);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("N"), QStringLiteral("ponto"), -1, en), 10.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("N"), QStringLiteral("ponto"), -1, br), -1);
    // An exponent works with the comma form: "1,5E3" gives 1500.
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("N"), QStringLiteral("exp"), -1, br), 1500);
    {
        // ReadFloat without a settings argument uses the settings in effect, which regional sets
        // to en for this block.
        const ScopedFormatSettings regional(en);
        EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("N"), QStringLiteral("ponto"), -1), 10.5);
    }

    TMemIniFile out;
    const struct {
        double Valor;
        const char* Virgula;
        const char* Ponto;
    } reais[] = {{10.5, "10,5", "10.5"}, {0, "0", "0"}, {-0.25, "-0,25", "-0.25"},
                 {1e20, "1E20", "1E20"}, {1.5e-7, "1,5E-7", "1.5E-7"}, {0.1 + 0.2, "0,3", "0.3"}};
    // Each value is written in both forms and read back. 1e20 is written "1E20", with no plus sign
    // or padding. 0.1+0.2 is written "0,3"; it reads back within EXPECT_DOUBLE_EQ's tolerance, not
    // as the exact sum.
    for (const auto& c : reais) {
        out.WriteFloat(QStringLiteral("F"), QStringLiteral("v"), c.Valor, br);
        EXPECT_EQ(out.ReadString(QStringLiteral("F"), QStringLiteral("v"), QString()), QString::fromLatin1(c.Virgula));
        EXPECT_DOUBLE_EQ(out.ReadFloat(QStringLiteral("F"), QStringLiteral("v"), -1, br), c.Valor);
        out.WriteFloat(QStringLiteral("F"), QStringLiteral("v"), c.Valor, en);
        EXPECT_EQ(out.ReadString(QStringLiteral("F"), QStringLiteral("v"), QString()), QString::fromLatin1(c.Ponto));
    }
    out.WriteInteger(QStringLiteral("I"), QStringLiteral("v"), -12);
    out.WriteBool(QStringLiteral("I"), QStringLiteral("b"), true);
    // WriteInteger writes plain decimal and WriteBool writes "1".
    EXPECT_EQ(out.ReadSectionValues(QStringLiteral("I")), (QStringList{QStringLiteral("v=-12"), QStringLiteral("b=1")}));
}

TEST(IniFiles, SavesAndLoadsFiles)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    // The space and the accented letters in the file name exercise the conversion of the path to
    // the file system's encoding.
    const QString nome = QDir(pasta.path()).filePath(QStringLiteral("config ação.ini"));
    {
        // A constructor given a missing file yields an empty object and does not throw, unlike
        // LoadFromFile below.
        TMemIniFile ini(nome);  // missing file: empty object
        EXPECT_TRUE(ini.ReadSections().isEmpty());
        ini.WriteString(QStringLiteral("Certificado Digital"), QStringLiteral("Número de Série"), QStringLiteral("ÁÉÇ"));
        ini.WriteInteger(QStringLiteral("Certificado Digital"), QStringLiteral("Tipo"), 3);
        ini.UpdateFile();
    }
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // UpdateFile writes to the name given at construction. The file is UTF-8 without a byte-order
    // mark, with LF line ends and an empty line after each section.
    EXPECT_EQ(f.readAll(), QStringLiteral("[Certificado Digital]\nNúmero de Série=ÁÉÇ\nTipo=3\n\n").toUtf8());
    f.close();

    const TMemIniFile relido(nome);
    EXPECT_EQ(relido.ReadString(QStringLiteral("certificado digital"), QStringLiteral("número de série"), QString()),
              QStringLiteral("ÁÉÇ"));

    // A byte-order mark is skipped; bytes that are not UTF-8 are read as ANSI.
    const struct {
        QByteArray Bytes;
        const char* Esperado;
    } arquivos[] = {{QByteArray("\xEF\xBB\xBF[S]\nk=a\xC3\xA7\xC3\xA3o\n"), "ação"},
                    {QByteArray("[S]\r\nk=a\xE7\xE3o\r\n"), "ação"}};
    // The first file is UTF-8 behind a mark. The second is not valid UTF-8, so it is read as ANSI.
    // Both give the same text.
    for (const auto& c : arquivos) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Bytes);
        f.close();
        TMemIniFile ini;
        ini.LoadFromFile(nome);
        EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("K"), QString()), QString::fromUtf8(c.Esperado));
    }

    TMemIniFile ini;
    // A missing file on load and a missing folder on save both raise EInOutError.
    EXPECT_THROW(ini.LoadFromFile(QDir(pasta.path()).filePath(QStringLiteral("nao existe.ini"))), EInOutError);
    EXPECT_THROW(ini.SaveToFile(QDir(pasta.path()).filePath(QStringLiteral("sem pasta/x.ini"))), EInOutError);
}

TEST(IniFiles, TextLoaderDecodesHexEscapes)
{
    TMemIniFile ini;
    // An escape needs exactly two hex digits: "\x41" gives "A" and "\x3d" gives "=" inside the
    // value without splitting it. "\xZZ" and the one-digit "\x4" stay literal.
    CarregarIniDeArquivoOuTexto(QStringLiteral("[Evento 001]\nxCorrecao=A\\x41 \\x3d igual \\xZZ \\x4\nCidade=Jaraguá\\xE7\n"), ini);
    EXPECT_EQ(ini.ReadString(QStringLiteral("EVENTO 001"), QStringLiteral("xcorrecao"), QString()),
              QStringLiteral("AA = igual \\xZZ \\x4"));
    // Escaped bytes are ANSI bytes; characters of the ANSI code page come through.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Evento 001"), QStringLiteral("Cidade"), QString()), QStringLiteral("Jaraguáç"));
}

// Writing keys into a file people edit: each key's line changes, nothing else does, byte for
// byte (comments, commented-out keys, blank lines, unknown keys, order, line ends, encoding).
TEST(IniFiles, GravarChavesMudaSoALinhaDeCadaChave)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QString nome = QDir(pasta.path()).filePath(QStringLiteral("TrataXml.ini"));
    const struct {
        const char* caso;
        QByteArray antes;  // empty: no file
        QList<TChaveIni> chaves;
        QByteArray depois;
    } casos[] = {
        {"comentários e chaves desconhecidas",
         "; comentario\r\n[Servidor Nuvem]\r\n;TimeOut=3000\r\n;Endereco=\r\nEndereco=https://a:1\r\n# outro\r\n\r\n"
         "Desconhecida = valor \r\n[Baixa XML]\r\nleitura automatica=0\r\n\r\n[Outra]\r\nx=1",
         {{QStringLiteral("Servidor Nuvem"), QStringLiteral("Senha"), QStringLiteral("ENC1:abc")},
          {QStringLiteral("Baixa XML"), QStringLiteral("Leitura Automatica"), QStringLiteral("1")},
          {QStringLiteral("Baixa XML"), QStringLiteral("Nao Baixar DFe"), QStringLiteral("0")},
          {QStringLiteral("Nova"), QStringLiteral("K"), QStringLiteral("v")}},
         "; comentario\r\n[Servidor Nuvem]\r\n;TimeOut=3000\r\n;Endereco=\r\nEndereco=https://a:1\r\n# outro\r\n\r\n"
         "Desconhecida = valor \r\nSenha=ENC1:abc\r\n[Baixa XML]\r\nleitura automatica=1\r\nNao Baixar DFe=0\r\n\r\n"
         "[Outra]\r\nx=1\r\n\r\n[Nova]\r\nK=v\r\n"},
        {"a primeira de uma seção repetida, como a leitura",
         "[A]\nx=1\n[B]\nz=0\n[ a ]\n  Z = 1 \nz=9\n",
         {{QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("2")},
          {QStringLiteral("a"), QStringLiteral("w"), QStringLiteral("3")}},
         "[A]\nx=1\n[B]\nz=0\n[ a ]\nZ=2\nz=9\nw=3\n"},
        {"ANSI fica ANSI",
         "[S]\r\nCidade=Itaja\xED\r\nk=1\r\n",
         {{QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("ç")}},
         "[S]\r\nCidade=Itaja\xED\r\nk=\xE7\r\n"},
        {"marca de UTF-8", "\xEF\xBB\xBF[S]\nk=1\n", {{QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("ç")}},
         "\xEF\xBB\xBF[S]\nk=\xC3\xA7\n"},
        {"marca de UTF-8 num texto ANSI", "\xEF\xBB\xBF[S]\r\nCidade=Itaja\xED\r\nk=1\r\n",
         {{QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("ç")}},
         "\xEF\xBB\xBF[S]\r\nCidade=Itaja\xED\r\nk=\xE7\r\n"},
        {"última linha terminada só em CR", "[A]\nx=1\r", {{QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")}},
         "[A]\nx=1\r\r[S]\nk=v\n"},
        {"marca no meio do texto", "[A]\nx=1\n\xEF\xBB\xBF[S]\nk=1\n",
         {{QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2")}},
         "[A]\nx=1\n\xEF\xBB\xBF[S]\nk=1\n\n[S]\nk=2\n"},
        {"chave nova antes de uma linha vazia, num arquivo de CR",
         "[S]\rx=1\n\n[T]\r", {{QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")}},
         "[S]\rx=1\nk=v\n\n[T]\r"},
        {"sem arquivo", QByteArray(), {{QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")}}, "[S]\nk=v\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        QFile::remove(nome);
        // An empty "antes" means no file, so the last case checks that a file is created with LF
        // line ends.
        if (!c.antes.isEmpty()) {
            QFile f(nome);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.antes);
        }
        // Existing keys are matched as the reader matches them, in the first occurrence of a
        // merged section. A key keeps the file's spelling of its name and loses its padding, as "
        // Z = 1 " becomes "Z=2". A new key goes right after the last key of its section, before
        // blank lines. A new section goes at the end, after a blank line. The file's line ends and
        // encoding are kept: ANSI stays ANSI and a UTF-8 mark stays UTF-8. A mark in mid-text is
        // no mark, so "[S]" behind it is no header.
        GravarChavesIni(nome, c.chaves);
        QFile f(nome);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray gravado = f.readAll();
        EXPECT_EQ(gravado, c.depois);
        // Line by line, for a readable failure.
        EXPECT_EQ(gravado.split('\n'), c.depois.split('\n'));
        // And the reader finds each value written.
        const TMemIniFile lido(nome);
        // Reading back each key also proves the writer put the line where the reader looks for it.
        for (const TChaveIni& k : c.chaves)
            EXPECT_EQ(lido.ReadString(k.Secao, k.Nome, QStringLiteral("?")), k.Valor) << k.Nome.toStdString();
    }
    // A value that would make lines of its own is refused, the file left as it was.
    EXPECT_THROW(GravarChavesIni(nome, {{QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("a\n[X]\ny=1")}}),
                 EInOutError);
    // The refused write left the file exactly as the last loop case produced it.
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[S]\nk=v\n"));
}

// The writer finds lines, sections and keys as the reader does, and writes back only in the
// encoding the reader reads the file in: what it cannot write so is left byte for byte as it
// was, with a line naming the file and why; what it writes, the reader reads back.
TEST(IniFiles, GravarChavesLeOArquivoComoALeituraOuODeixaComoEstava)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QString nome = QDir(pasta.path()).filePath(QStringLiteral("TrataXml.ini"));
    // The lambda encodes as UTF-16LE with a byte-order mark; .mid(2) strips the two-byte mark for
    // the case without one.
    const auto utf16 = [](const QString& t) {
        QStringEncoder e(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        return QByteArray(e(t));
    };
    const TChaveIni leitura{QStringLiteral("Baixa XML"), QStringLiteral("Leitura Automatica"), QStringLiteral("1")};
    const struct {
        const char* caso;
        QByteArray antes;
        TChaveIni chave;
        const char* motivo;  // null: written, and read back
    } casos[] = {
        // A lone lead byte at the end is no UTF-8: the header is "[Baixa XML]Â" to both.
        {"cabeçalho seguido de um byte que não é UTF-8, sem fim de linha", "[Baixa XML]\xC2", leitura, nullptr},
        {"byte que não é UTF-8 no fim de uma chave", "[Baixa XML]\nLeitura Automatica=0\xE3", leitura, nullptr},
        {"UTF-16 com marca", utf16(QStringLiteral("[Baixa XML]\r\nLeitura Automatica=0\r\n")), leitura,
         "ele está em UTF-16LE"},
        {"UTF-16 sem marca", utf16(QStringLiteral("[Baixa XML]\r\nLeitura Automatica=0\r\n")).mid(2), leitura,
         "ele tem bytes nulos"},
        {"UTF-32 com marca", QByteArray("\xFF\xFE\0\0[\0\0\0", 8), leitura, "ele está em UTF-32LE"},
        {"caractere que o ANSI não tem", "[S]\r\nCidade=Itaja\xED\r\n",
         {QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("\u0142")},
         "um valor tem caracteres que o windows-1252 do arquivo não representa"},
        // Its only byte that is not UTF-8 in the key rewritten: the rest would be read as UTF-8.
        {"ANSI que viraria UTF-8", "[S]\nk=\xE7\nx=\xC3\xA7\n", {QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1")},
         "gravado, ele deixaria de ser lido como windows-1252"},
    };
    // Every case starts from a truncated file holding exactly "antes". A refused case must leave
    // the bytes unchanged and give a one-line message with the file name and the reason. An
    // accepted case must raise nothing, and the reader must return the new value.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        {
            QFile f(nome);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(c.antes), c.antes.size());
        }
        QString erro;
        try {
            GravarChavesIni(nome, {c.chave});
        } catch (const EInOutError& e) {
            erro = e.Message();
        }
        QFile f(nome);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray depois = f.readAll();
        if (!c.motivo) {
            EXPECT_TRUE(erro.isEmpty()) << erro.toStdString();
            EXPECT_EQ(TMemIniFile(nome).ReadString(c.chave.Secao, c.chave.Nome, QString()), c.chave.Valor);
            continue;
        }
        EXPECT_EQ(depois, c.antes);
        EXPECT_TRUE(erro.startsWith(QStringLiteral("Erro ao gravar o arquivo %1: ").arg(nome))) << erro.toStdString();
        EXPECT_TRUE(erro.contains(QString::fromUtf8(c.motivo))) << erro.toStdString();
        EXPECT_FALSE(erro.contains(u'\n') || erro.contains(u'\r'));
    }
    // The reader reads a file with a UTF-16 mark as UTF-16, as the writer judged it.
    EXPECT_EQ(TMemIniFile::DecodificarArquivo(utf16(QStringLiteral("[Baixa XML]\r\nLeitura Automatica=0\r\n"))),
              QStringLiteral("[Baixa XML]\r\nLeitura Automatica=0\r\n"));
}

// A file its own permissions keep from the program (its owner without write permission, as root
// is stopped; or the user running the program refused) is never replaced through its folder,
// whatever the folder allows: it stays byte for byte, with its owner and permissions, and the line
// says it is read-only and what to do. A file that is written keeps its permissions, and its
// owner where root writes it. A writable file in a folder that takes no new file is said as the
// folder's refusal, never as read-only. What root is never refused runs as the user nobody.
TEST(IniFiles, GravarChavesNaoSubstituiArquivoSomenteLeitura)
{
    using testsupport::kUsuarioSemPrivilegio;
    using testsupport::NomeDoUsuario;
    const uid_t eu = ::geteuid();
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // Opens the base folder to other users, so that a writer running as another user can reach the
    // folders of each case.
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QByteArray antes = "; do administrador\n[Baixa XML]\nLeitura Automatica=0\n";
    const TChaveIni chave{QStringLiteral("Baixa XML"), QStringLiteral("Leitura Automatica"), QStringLiteral("1")};
    const QString chmod = QStringLiteral("dê permissão de gravação ao dono (chmod u+w)");
    // The expected message parts name users through NomeDoUsuario, so they match whatever names
    // the system gives these ids.
    const auto pedir = [](uid_t ADono, uid_t AUsuario) {
        return QStringLiteral("peça ao dono (%1) ou ao administrador que dê permissão de gravação ao usuário %2")
            .arg(NomeDoUsuario(ADono), NomeDoUsuario(AUsuario));
    };
    const auto semDono = [](uid_t ADono) {
        return QStringLiteral("nem o dono dele, %1, tem permissão de gravação").arg(NomeDoUsuario(ADono));
    };
    const auto semUsuario = [](uid_t ADono, uid_t AUsuario) {
        return QStringLiteral("o usuário %1, que roda o programa, não tem permissão de gravação nele; o dono é %2")
            .arg(NomeDoUsuario(AUsuario), NomeDoUsuario(ADono));
    };
    const uid_t outro = kUsuarioSemPrivilegio;
    const struct {
        const char* caso;
        mode_t modo;
        uid_t dono;
        mode_t modoPasta;
        uid_t quemGrava;
        QString motivo;  // empty: written
        QString fazer;   // empty with a motivo: the line is the folder's refusal
    } casos[] = {
        {"sem gravação para o dono", 0444, eu, 0755, eu, semDono(eu), chmod},
        // Root is the one who may give it.
        {"sem gravação para o dono, que é outro usuário", 0444, outro, 0755, eu, semDono(outro), chmod},
        {"de outro usuário, que não deixa quem roda gravar", 0644, eu, 0777, outro, semUsuario(eu, outro), pedir(eu, outro)},
        {"sem gravação para o dono, rodando como outro usuário", 0444, eu, 0777, outro, semDono(eu), pedir(eu, outro)},
        {"gravável", 0640, eu, 0755, eu, QString(), QString()},
        {"gravável, de outro usuário", 0644, outro, 0755, eu, QString(), QString()},
        {"gravável numa pasta que não aceita arquivos novos", 0666, eu, 0755, outro, QStringLiteral("permissão negada"),
         QString()},
    };
    // Each case gets its own numbered folder, so its folder mode cannot affect another case.
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Another user's file, or another user writing, needs root to be set up.
        if (eu != 0 && (c.dono != eu || c.quemGrava != eu))
            continue;
        const QString pasta = QDir(base.path()).filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkpath(pasta));
        // The folder mode is set before the file exists. A 0777 folder would let any user replace
        // the file through it, which is exactly what must not happen to a protected file.
        ASSERT_EQ(::chmod(QFile::encodeName(pasta).constData(), c.modoPasta), 0);
        const QString nome = QDir(pasta).filePath(QStringLiteral("TrataXml.ini"));
        const QByteArray arquivo = QFile::encodeName(nome);
        {
            QFile f(nome);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(antes), antes.size());
        }
        ASSERT_EQ(::chmod(arquivo.constData(), c.modo), 0);
        if (c.dono != eu) {
            // The file's owner and group are both set to the other user's id, given as the same
            // number.
            ASSERT_EQ(::chown(arquivo.constData(), c.dono, c.dono), 0);
        }
        // The state before the write is kept so that the group and the inode can be compared
        // afterwards.
        struct stat antigo {};
        ASSERT_EQ(::stat(arquivo.constData(), &antigo), 0);
        // Runs the write as quemGrava and returns the exception's message, or an empty string when
        // nothing was thrown.
        const QString erro = testsupport::ExecutarComo(c.quemGrava, [&] {
            try {
                GravarChavesIni(nome, {chave});
            } catch (const EInOutError& e) {
                return e.Message();
            }
            return QString();
        });
        struct stat depois {};
        ASSERT_EQ(::stat(arquivo.constData(), &depois), 0);
        // Mode, owner and group are unchanged in every case, written or not. The folder holds only
        // the ini, so no temporary file is left behind.
        EXPECT_EQ(depois.st_mode & 07777, c.modo);
        EXPECT_EQ(depois.st_uid, c.dono);
        EXPECT_EQ(depois.st_gid, antigo.st_gid);
        EXPECT_EQ(QDir(pasta).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("TrataXml.ini")});
        QFile f(nome);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        if (c.motivo.isEmpty()) {
            EXPECT_TRUE(erro.isEmpty()) << erro.toStdString();
            // A successful write changes only the key's line and keeps the comment line before the
            // section.
            EXPECT_EQ(f.readAll().toStdString(), "; do administrador\n[Baixa XML]\nLeitura Automatica=1\n");
            continue;
        }
        EXPECT_EQ(f.readAll().toStdString(), antes.toStdString());
        // The inode is unchanged, so the file was not swapped for a new one through its folder,
        // even where the folder allows it.
        EXPECT_EQ(depois.st_ino, antigo.st_ino) << "replaced";
        // With no "fazer", the message reports the folder's refusal in the plain form. Otherwise
        // it says the file is read-only, gives the reason and says what to do.
        EXPECT_EQ(erro.toStdString(),
                  (c.fazer.isEmpty() ? QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(nome, c.motivo)
                                     : QStringLiteral("O arquivo %1 é somente leitura (%2) e ficou como estava; para "
                                                      "que o programa grave nele, %3")
                                           .arg(nome, c.motivo, c.fazer))
                      .toStdString());
    }

    // An ini kept elsewhere through a link: the line names the file the link leads to, and
    // neither the link nor that file changes.
    const QString fora = QDir(base.path()).filePath(QStringLiteral("fora.ini"));
    {
        QFile f(fora);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(antes), antes.size());
    }
    // The target is made read-only for its owner, so the write through the link must be refused as
    // read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(fora).constData(), 0444), 0);
    const QString pasta = QDir(base.path()).filePath(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkpath(pasta));
    const QString link = QDir(pasta).filePath(QStringLiteral("TrataXml.ini"));
    ASSERT_TRUE(QFile::link(fora, link));
    QString erro;
    try {
        GravarChavesIni(link, {chave});
    } catch (const EInOutError& e) {
        erro = e.Message();
    }
    // The message names both the link and the file it leads to, with the owner's reason and the
    // chmod advice.
    EXPECT_EQ(erro.toStdString(), QStringLiteral("O arquivo %1 (link simbólico para %2) é somente leitura (%3) e ficou "
                                                 "como estava; para que o programa grave nele, %4")
                                      .arg(link, fora, semDono(eu), chmod)
                                      .toStdString());
    // The link still leads to the same file; it was not replaced by a regular file.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), fora);
    QFile f(fora);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), antes.toStdString());
}
