// Saving XML texts and the log and exception hooks of the base component.

#include "KerboDFe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file shows up as a failed
// comparison rather than a crash.
QByteArray Ler(const QString& arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Gravar : public ::testing::Test {
protected:
    // Each test gets a new temporary folder, and nothing creates "salvar" inside it beforehand, so
    // these tests rely on Gravar creating the folder when it writes.
    void SetUp() override { dfe.Configuracoes()->Arquivos()->SetPathSalvar(dir.filePath(QStringLiteral("salvar"))); }
    QString Salvar(const QString& nome) const { return dir.filePath(QStringLiteral("salvar/") + nome); }
    // Declared before dfe, so the folder exists before the component is built and is removed only
    // after it is destroyed.
    QTemporaryDir dir;
    TKerboDFe dfe;
};

}  // namespace

TEST_F(Gravar, UmaDeclaracaoSo)
{
    struct Caso {
        const char* nome;
        QString texto;
        bool ehUTF8;
        QByteArray esperado;
    };
    const QByteArray decl("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // In case a, ehUTF8 true takes each character as one byte, so U+00C3 and U+00A3 become the
    // bytes C3 A3, the UTF-8 form of ã.
    const Caso casos[] = {
        // Already UTF-8 bytes, one per character, without a declaration: the declaration goes in front.
        {"a.xml", QStringLiteral("<a>Jo\u00c3\u00a3o</a>"), true, decl + "<a>Jo\xc3\xa3o</a>"},
        // Already declaring UTF-8: written as it is.
        {"b.xml", QString::fromLatin1(decl) + QStringLiteral("<b/>"), true, decl + "<b/>"},
        // Plain text: encoded to UTF-8 with the declaration.
        {"c.xml", QStringLiteral("<c>Jo\u00e3o<-><-></c>"), false, decl + "<c>Jo\xc3\xa3o</c>"},
    };
    for (const Caso& c : casos) {
        // An empty folder argument makes Gravar fall back to PathSalvar.
        ASSERT_TRUE(dfe.Gravar(QLatin1String(c.nome), c.texto, QString(), c.ehUTF8));
        const QByteArray gravado = Ler(Salvar(QLatin1String(c.nome)));
        EXPECT_EQ(gravado, c.esperado) << c.nome;
        // This catches a second declaration being added to text that already has one, as in case
        // b.
        EXPECT_EQ(gravado.count("<?xml"), 1) << c.nome;
    }
    // A folder given by the caller wins over PathSalvar.
    const QString outra = dir.filePath(QStringLiteral("outra"));
    // The folder "outra" does not exist yet, so this also checks that a caller's folder is
    // created.
    ASSERT_TRUE(dfe.Gravar(QStringLiteral("d.xml"), QStringLiteral("<d/>"), outra));
    EXPECT_TRUE(QFile::exists(outra + QStringLiteral("/d.xml")));
}

TEST_F(Gravar, NomeQueSairiaDaPastaERecusado)
{
    // These are a climb to the parent, a climb out through a sub-folder, and an absolute path that
    // lies inside the temporary folder but is still refused.
    for (const QString& nome : {QStringLiteral("../fora.xml"), QStringLiteral("sub/../../fora.xml"),
                                dir.filePath(QStringLiteral("absoluto.xml"))}) {
        try {
            dfe.Gravar(nome, QStringLiteral("<a/>"));
            // Reached only when Gravar returns without throwing.
            ADD_FAILURE() << qPrintable(nome);
        } catch (const EKerboDFeException& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Erro ao salvar.\r\nNome de arquivo inválido: ")))
                << qPrintable(e.Message());
        }
    }
    // Confirms that a refused name leaves nothing written outside "salvar".
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("fora.xml"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("absoluto.xml"))));

    // A sub-folder inside the folder is fine.
    ASSERT_TRUE(dfe.Gravar(QStringLiteral("sub/dentro.xml"), QStringLiteral("<a/>")));
    EXPECT_TRUE(QFile::exists(Salvar(QStringLiteral("sub/dentro.xml"))));
}

TEST_F(Gravar, FalhaTratadaPeloLogViraFalso)
{
    QStringList log;
    // Setting tratado to true makes Gravar report the error as false instead of throwing, and the
    // logged line carries an "ERRO: " prefix.
    dfe.OnGerarLog = [&](const QString& linha, bool& tratado) {
        log << linha;
        tratado = true;
    };
    EXPECT_FALSE(dfe.Gravar(QString(), QStringLiteral("<a/>")));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], QStringLiteral("ERRO: Erro ao salvar.\r\nNome de arquivo não informado"));

    // With no handler, GerarException throws with the message unchanged.
    dfe.OnGerarLog = nullptr;
    try {
        dfe.GerarException(QStringLiteral("Falhou"));
        ADD_FAILURE();
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Falhou"));
    }
}

TEST(ComponenteFiscal, FachadaRecebeAConfiguracaoAoNascer)
{
    TKerboDFe dfe;
    EXPECT_EQ(dfe.SSL()->TimeOut(), 5000);
    EXPECT_EQ(dfe.Configuracoes()->Name(), QStringLiteral("Configuracoes"));
    EXPECT_EQ(dfe.Configuracoes()->Owner(), &dfe);
    EXPECT_FALSE(dfe.IniParamsCarregado());
    // The base component has no built-in table of its own.
    dfe.Configuracoes()->Arquivos()->SetIniServicos(QStringLiteral("/nao/existe.ini"));
    try {
        dfe.LerParamsIni();
        ADD_FAILURE();
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Recurso não encontrado: KerboServicos"));
    }
    try {
        dfe.EnviarEmail(QStringLiteral("a@b"), QStringLiteral("x"));
        ADD_FAILURE();
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Componente KerboMail não associado"));
    }
}
