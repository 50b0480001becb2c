#include "AmbienteSefaz.h"

#include "BancoFirebird.h"
#include "ConfiguracoesAplicativo.h"
#include "EnvioServidor.h"
#include "ErroBanco.h"
#include "dXML.h"

#include "KerboDFeConfiguracoes.h"
#include "KerboUtilArquivo.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using aplicativo_teste::Valor;

namespace {

void Executa(TDM& dm, const QString& sql) { dm.ExecutaComando(sql); }

QString TextoArquivo(const QString& f)
{
    QFile a(f);
    return a.open(QIODevice::ReadOnly) ? QString::fromUtf8(a.readAll()) : QString();
}

}  // namespace

TEST(ModuloDados, BancoNovoCriadoEAtualizadoDuasVezes)
{
    TPastaPrograma p;
    for (int vez = 0; vez < 2; ++vez) {
        QStringList mensagens;
        TDM dm(p.Caminho());
        EXPECT_TRUE(QFile::exists(p.Arquivo("Dados/comercial.FDB")));
        // The upgrade added its columns and index; nothing failed on either start.
        dm.TBXMLRes.Open();
        EXPECT_TRUE(dm.TBXMLRes.HasField("MANIFESTADA"));
        EXPECT_TRUE(dm.TBXMLRes.HasField("XML"));
        EXPECT_TRUE(dm.TBConfXML.HasField("PASTAMONITORACAO6"));
        EXPECT_EQ(dm.Coluna("XMLNFE", "CAMINHOLOCAL").Caracteres, TDM::kTamanhoCaminho);
        EXPECT_EQ(dm.Coluna("XMLCFG", "PASTAMONITORACAO").Caracteres, TDM::kTamanhoCaminho);
        EXPECT_EQ(dm.Coluna("XMLCFG", "PASTAMONITORACAO2").Caracteres, TDM::kTamanhoCaminho);
        EXPECT_EQ(dm.Coluna("XMLCFG", "PASTAMONITORACAO5").Caracteres, TDM::kTamanhoPastaReserva);
        EXPECT_EQ(Valor(dm, "select count(*) from RDB$INDICES where RDB$INDEX_NAME in ('XMLNFE_IDX4', 'XMLNFE_IDX5')").toInt(),
                  2);
        // The confirmations refused for good, one row per store and key.
        EXPECT_EQ(Valor(dm, "select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = "
                            "'MANIFESTACAORECUSADA'").toInt(),
                  5);
        EXPECT_EQ(Valor(dm, "select count(*) from RDB$INDEX_SEGMENTS s join RDB$RELATION_CONSTRAINTS c on "
                            "c.RDB$INDEX_NAME = s.RDB$INDEX_NAME where c.RDB$RELATION_NAME = 'MANIFESTACAORECUSADA' "
                            "and c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'").toInt(),
                  2);
        EXPECT_FALSE(TextoArquivo(dm.ArquivoLogDoriant()).contains("Falha")) << TextoArquivo(dm.ArquivoLogDoriant());
        EXPECT_EQ(dm.varcodigolojaatual, 0);
        EXPECT_EQ(dm.TBConfXML.RecordCount(), 0);
    }
}

TEST(ModuloDados, BancoAntigoTemColunasAlargadasComSeusDadosEFalhaDeAtualizacaoRelatada)
{
    TPastaPrograma p;
    QDir().mkpath(p.Arquivo("Dados"));
    CriarBancoFirebird(p.Arquivo("Dados/comercial.FDB"), QString(), "SYSDBA", QString());
    const QString pasta = "/home/ana/" + QString(180, u'p');
    const QString caminho = pasta + "/a-nfe.xml";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "antigo");
        db.setDatabaseName(p.Arquivo("Dados/comercial.FDB"));
        db.setUserName("SYSDBA");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // An older database: 32-bit NSU, a short password column, paths and monitored
        // folders in 200 characters, with rows.
        QStringList comandos = EsquemaBase();
        for (int n = 2; n <= 6; ++n)
            comandos << QString("ALTER TABLE XMLCFG ADD PASTAMONITORACAO%1 VARCHAR(200)").arg(n);
        comandos << QString("insert into XMLCFG (ID, TIMEINTERVAL, IDDFEAUTOINC, SSLLIB, AUTOEXECUTE, AUTOTIMER, "
                            "PASTAMONITORACAO, PASTAMONITORACAO2, PASTAMONITORACAO6) values (1, 1000, 0, '02', 0, 30, "
                            "'%1', '%1/2', '%1/6')")
                        .arg(pasta)
                 << QString("insert into XMLNFE (ID, VNF, NFE, DFE, CAMINHOLOCAL, CAMINHOSERVIDOR) values (1, 0, 'L', "
                            "'F', '%1', 'C:/XML/EMPRESA/a-nfe.xml')")
                        .arg(caminho);
        for (const QString& s : comandos) {
            QString t = s;
            t.replace("ULTNSU BIGINT", "ULTNSU INTEGER").replace("SENHA VARCHAR(200)", "SENHA VARCHAR(30)");
            t.replace("VARCHAR(4096)", "VARCHAR(200)");
            ASSERT_TRUE(q.exec(t)) << t.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("antigo");

    TDM dm(p.Caminho());
    EXPECT_FALSE(TextoArquivo(dm.ArquivoLogDoriant()).contains("Falha")) << TextoArquivo(dm.ArquivoLogDoriant());
    // The situations delivered before their key's row, one per key.
    EXPECT_EQ(Valor(dm, "select count(*) from RDB$INDEX_SEGMENTS s join RDB$RELATION_CONSTRAINTS c on "
                        "c.RDB$INDEX_NAME = s.RDB$INDEX_NAME where c.RDB$RELATION_NAME = 'SITUACAOANTECIPADA' and "
                        "c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' and s.RDB$FIELD_NAME = 'CHNFE'").toInt(),
              1);
    const struct {
        const char* tabela;
        const char* campo;
        int tamanho;
    } colunas[] = {{"XMLNFE", "CAMINHOLOCAL", TDM::kTamanhoCaminho},
                   {"XMLNFE", "CAMINHOSERVIDOR", TDM::kTamanhoCaminho},
                   {"XMLCFG", "PASTAMONITORACAO", TDM::kTamanhoCaminho},
                   {"XMLCFG", "PASTAMONITORACAO2", TDM::kTamanhoCaminho},
                   {"XMLCFG", "PASTAMONITORACAO3", TDM::kTamanhoPastaReserva},
                   {"XMLCFG", "PASTAMONITORACAO6", TDM::kTamanhoPastaReserva}};
    for (const auto& c : colunas)
        EXPECT_EQ(dm.Coluna(c.tabela, c.campo).Caracteres, c.tamanho) << c.campo;
    // The rows kept their values, and a path of the system's length now fits.
    EXPECT_EQ(Valor(dm, "select CAMINHOLOCAL from XMLNFE where ID = 1").toString(), caminho);
    EXPECT_EQ(Valor(dm, "select CAMINHOSERVIDOR from XMLNFE where ID = 1").toString(), "C:/XML/EMPRESA/a-nfe.xml");
    EXPECT_EQ(Valor(dm, "select PASTAMONITORACAO2 from XMLCFG where ID = 1").toString(), pasta + "/2");
    EXPECT_EQ(Valor(dm, "select PASTAMONITORACAO6 from XMLCFG where ID = 1").toString(), pasta + "/6");
    TJBCommand longo(dm.NomeConexao());
    longo.CommandText = "update XMLNFE set CAMINHOLOCAL = :c where ID = 1";
    longo.ParamByName("c", QString(TDM::kTamanhoCaminho, u'ç'));
    EXPECT_EQ(longo.Execute(), 1);
    EXPECT_EQ(Valor(dm, "select CAMINHOLOCAL from XMLNFE where ID = 1").toString(), QString(TDM::kTamanhoCaminho, u'ç'));
    EXPECT_EQ(Valor(dm, "select f.RDB$FIELD_TYPE from RDB$RELATION_FIELDS rf join RDB$FIELDS f on "
                        "f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE where rf.RDB$RELATION_NAME='XMLCFG' and "
                        "rf.RDB$FIELD_NAME='ULTNSU'")
                  .toInt(),
              16);
    ASSERT_EQ(dm.TBConfXML.RecordCount(), 1);
    dm.TBConfXML.Edit();
    dm.TBConfXML.SetField("ULTNSU", Q_INT64_C(123456789012345));
    dm.DefinirSenhaCertificado("uma senha de trinta e cinco letras!");
    dm.TBConfXML.Post();
    dm.TBConfXML.Refresh();
    EXPECT_EQ(dm.TBConfXML.AsInteger("ULTNSU"), Q_INT64_C(123456789012345));
    EXPECT_EQ(dm.SenhaCertificado(), "uma senha de trinta e cinco letras!");

    // A statement that fails for another reason than "already exists" reaches the log.
    QStringList msgs;
    dm.OnMensagem = [&](const QString& m) { msgs << m; };
    EXPECT_FALSE(dm.ExecutaDDL("ALTER TABLE NAO_EXISTE ADD X INTEGER;"));
    EXPECT_FALSE(dm.ExecutaDDL("ALTER TABLE XMLNFE ADD CODLOJA INTEGER;"));  // already there: quiet
    ASSERT_EQ(msgs.size(), 1) << msgs.join("\n");
    EXPECT_TRUE(msgs[0].contains("NAO_EXISTE"));
    EXPECT_TRUE(TextoArquivo(dm.ArquivoLogDoriant()).contains("NAO_EXISTE"));
}

// A database failure reaches the user in Portuguese, saying what was being done, on which
// table or row, and why: the engine's refusals, each provoked for real, then the engine's texts
// for two stations at one row and for a lost connection, which one station alone cannot cause.
TEST(ModuloDados, FalhasDoBancoDitasEmPortugues)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    Executa(dm, "insert into xmlnfe (ID, VNF, NFE, DFE) values (5, 0, 'F', 'F')");
    const QString lead = QStringLiteral("Erro do banco de dados ");
    const struct {
        const char* sql;
        QVariant valor;  // bound as :v when not null
        QString mensagem;
    } casos[] = {
        {"insert into xmlnfe (ID, VNF, NFE, DFE, XNOME) values (6, 0, 'F', 'F', :v)", QString(150, u'X'),
         lead + "ao inserir em XMLNFE: texto maior que a coluna do banco de dados (cabem 100 caracteres, veio com 150)"},
        {"update xmlnfe set TPNF = 3000000000 where ID = 5", {},
         lead + "ao atualizar XMLNFE: número fora do intervalo que a coluna do banco de dados aceita"},
        {"insert into xmlnfe (ID, VNF, NFE, DFE) values (:v, 0, 'F', 'F')", 5,
         lead + "ao inserir em XMLNFE: já existe um registro com a mesma chave na tabela XMLNFE (restrição PK_XMLNFE): "
                "ID = 5"},
        {"insert into xmlnfe (ID, VNF, DFE) values (:v, 0, 'F')", 7,
         lead + "ao inserir em XMLNFE: a coluna XMLNFE.NFE do banco de dados não aceita valor vazio"},
        {"select ID from NAO_EXISTE where ID = :v", 1,
         lead + "ao consultar NAO_EXISTE: tabela desconhecida no banco de dados (NAO_EXISTE)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.sql);
        TJBCommand cmd(dm.NomeConexao());
        cmd.CommandText = c.sql;
        if (!c.valor.isNull())
            cmd.ParamByName("v", c.valor);
        try {
            cmd.Execute();
            ADD_FAILURE() << "sem erro";
        } catch (const EErroBanco& e) {
            EXPECT_EQ(e.Message(), c.mensagem);
            EXPECT_FALSE(e.ConexaoPerdida());
        }
    }
    // A post names the row it was writing.
    dm.TBXMLRes.Open();
    dm.TBXMLRes.Insert();
    dm.TBXMLRes.SetField("ID", 5);
    dm.TBXMLRes.SetField("VNF", 0);
    dm.TBXMLRes.SetField("NFE", "F");
    dm.TBXMLRes.SetField("DFE", "F");
    try {
        dm.TBXMLRes.Post();
        ADD_FAILURE() << "sem erro";
    } catch (const EErroBanco& e) {
        EXPECT_TRUE(e.Message().startsWith(lead + "ao inserir em XMLNFE (ID 5): já existe um registro")) << e.Message();
    }
    dm.TBXMLRes.Cancel();

    const struct {
        const char* motor;
        const char* causa;
        bool conexao;
    } textos[] = {
        {"lock conflict on no wait transaction - deadlock - update conflicts with concurrent update - concurrent "
         "transaction number is 1234",
         "registro bloqueado por outra estação ou transação (conflito de bloqueio); tente de novo", false},
        {"deadlock - update conflicts with concurrent update - concurrent transaction number is 99",
         "o mesmo registro foi alterado ao mesmo tempo por outra estação ou transação (impasse); tente de novo", false},
        {"exception 3 - E_NOTA_BLOQUEADA - nota bloqueada pelo fiscal - At trigger 'XMLNFE_BI'",
         "o banco de dados respondeu: exception 3 - E_NOTA_BLOQUEADA - nota bloqueada pelo fiscal - At trigger "
         "'XMLNFE_BI'",
         false},
        {"connection shutdown", "a conexão com o banco de dados foi perdida", true},
        {"Error reading data from the connection.", "a conexão com o banco de dados foi perdida", true},
        {"Unable to complete network request to host \"srv\". - Failed to establish a connection.",
         "a conexão com o banco de dados foi perdida", true},
        {"I/O error during \"open\" operation for file \"x.fdb\"\nError while trying to open file",
         "o banco de dados respondeu: I/O error during \"open\" operation for file \"x.fdb\" - Error while trying to "
         "open file",
         false},
        {"I/O error during \"write\" operation for file \"x.fdb\"\nError while trying to write to file\nNo space left "
         "on device",
         "disco cheio no servidor do banco de dados", false},
        {"attempted update on read-only database", "o banco de dados está aberto só para leitura", false},
        {"no permission for INSERT access to TABLE XMLNFE",
         "o banco de dados respondeu: no permission for INSERT access to TABLE XMLNFE", false},
    };
    for (const auto& t : textos) {
        const EErroBanco e(QStringLiteral("ao atualizar XMLNFE (ID 5)"), QString::fromUtf8(t.motor));
        EXPECT_EQ(e.Message(), lead + "ao atualizar XMLNFE (ID 5): " + QString::fromUtf8(t.causa));
        EXPECT_EQ(e.ConexaoPerdida(), t.conexao) << t.motor;
    }
}

// A connection to a server that could not be made, in the engine's words as its client says them,
// with what the server answered a connection of the program's own: the server named and the
// cause, never a connection lost.
TEST(ModuloDados, ConexaoNaoFeitaDizOServidorEACausa)
{
    const QString estabelecer =
        QStringLiteral("Unable to complete network request to host \"srv\".\nFailed to establish a connection.");
    const struct {
        QString motor;
        int rede;
        const char* causa;
    } casos[] = {
        {estabelecer, ECONNREFUSED, "o servidor de banco de dados srv/3051 recusou a conexão"},
        {estabelecer, ETIMEDOUT, "o servidor de banco de dados srv/3051 não respondeu (tempo esgotado)"},
        {estabelecer, EHOSTUNREACH, "o servidor de banco de dados srv/3051 não pode ser alcançado pela rede"},
        {estabelecer, 0, "o servidor de banco de dados srv/3051 não aceitou a conexão"},
        {QStringLiteral("Unable to complete network request to host \"srv\".\nFailed to locate host machine.\nThe "
                        "specified name was not found in the hosts file or Domain Name Services."),
         -1, "o servidor de banco de dados srv/3051 não foi encontrado"},
        {QStringLiteral("connection rejected by remote interface"), -1,
         "o servidor de banco de dados srv/3051 rejeitou a conexão"},
    };
    for (const auto& c : casos) {
        const QString causa = CausaFalhaAoConectar(c.motor, QStringLiteral("srv/3051"), c.rede);
        EXPECT_TRUE(causa.startsWith(QString::fromUtf8(c.causa))) << causa.toStdString();
        EXPECT_FALSE(causa.contains(QStringLiteral("perdida"))) << causa.toStdString();
    }
    EXPECT_TRUE(FalhaAoEstabelecerConexao(estabelecer));
}

// What the engine says in English when a database cannot be opened reaches the user in the
// program's words: a login the server refused, a file that is no Firebird database, no database
// at that path on the server, and, for the embedded engine, no file there or a link to nothing.
TEST(ModuloDados, FalhasAoAbrirOBancoDitasEmPortugues)
{
    TPastaPrograma p;
    const QString alvo = p.Arquivo("compartilhamento/comercial.FDB");
    const QString link = p.Arquivo("comercial.FDB");
    ASSERT_TRUE(QFile::link(alvo, link));
    // A chain: cadeia -> comercial.FDB -> compartilhamento/comercial.FDB, missing.
    const QString cadeia = p.Arquivo("atalho.FDB");
    ASSERT_TRUE(QFile::link(link, cadeia));
    const QString semArquivo = QStringLiteral("I/O error during \"open\" operation for file \"%1\"\nError while trying to "
                                              "open file\nNo such file or directory");
    // A real database, the first MiB of it (a copy cut short), and a MiB of zeros: the engine says
    // both are shorter than it expects.
    const QString inteiro = p.Arquivo("inteiro.FDB");
    CriarBancoFirebird(inteiro, QString(), QStringLiteral("SYSDBA"), QString());
    const QString cortado = p.Arquivo("cortado.FDB");
    const QString zeros = p.Arquivo("zeros.FDB");
    {
        QFile de(inteiro);
        QFile para(cortado);
        QFile nulo(zeros);
        ASSERT_TRUE(de.open(QIODevice::ReadOnly) && para.open(QIODevice::WriteOnly) && nulo.open(QIODevice::WriteOnly));
        ASSERT_EQ(para.write(de.read(1024 * 1024)), 1024 * 1024);
        ASSERT_EQ(nulo.write(QByteArray(1024 * 1024, '\0')), 1024 * 1024);
    }
    const QString curto = QStringLiteral("I/O error during \"read\" operation for file \"%1\"\nFile size is less than "
                                         "expected");
    const struct {
        QString motor;
        QString servidor;  // empty: the embedded engine, on ArquivoLocal
        QString arquivoLocal;
        QString causa;
        bool nomeado = true;  // the ini names the database (Servidor= or Arquivo=)
    } casos[] = {
        {QStringLiteral("Your user name and password are not defined. Ask your database administrator to set up a "
                        "Firebird login."),
         QStringLiteral("srv/3051"), {},
         QStringLiteral("o usuário ou a senha do banco de dados não foram aceitos pelo servidor (confira Usuario e "
                        "Senha)")},
        {QStringLiteral("file /dados/comercial.FDB is not a valid database"), QStringLiteral("srv"), {},
         QStringLiteral("o arquivo não é um banco de dados Firebird")},
        {QStringLiteral("I/O error during \"read\" operation for file \"%1\"\nFile size is less than expected").arg(link),
         {}, p.Arquivo("outro.FDB"), QStringLiteral("o arquivo não é um banco de dados Firebird")},
        {semArquivo.arg(QStringLiteral("/dados/comercial.FDB")), QStringLiteral("srv/3051"), {},
         QStringLiteral("o servidor de banco de dados srv/3051 não tem banco de dados nesse caminho (confira o caminho "
                        "do arquivo no servidor)")},
        {semArquivo.arg(p.Arquivo("outro.FDB")), {}, p.Arquivo("outro.FDB"),
         QStringLiteral("o arquivo do banco de dados não existe")},
        {semArquivo.arg(link), {}, link,
         QStringLiteral("o arquivo é um link simbólico para %1, que não existe (uma pasta compartilhada não montada?)")
             .arg(alvo)},
        {semArquivo.arg(cadeia), {}, cadeia,
         QStringLiteral("o arquivo é um link simbólico para %1, que leva (por outros links) a %2, que não existe (uma "
                        "pasta compartilhada não montada?)")
             .arg(link, alvo)},
        {QStringLiteral("I/O error during \"read\" operation for file \"%1\"\nError while trying to read from file\nIs "
                        "a directory")
             .arg(p.Caminho()),
         {}, p.Caminho(),
         QStringLiteral("no lugar do arquivo do banco de dados há uma pasta (confira Arquivo= na seção [Banco de "
                        "Dados])")},
        // The program's own database, which no Arquivo= names: the folder is to go.
        {QStringLiteral("I/O error during \"read\" operation for file \"%1\"\nError while trying to read from file\nIs "
                        "a directory")
             .arg(p.Caminho()),
         {}, p.Caminho(),
         QStringLiteral("no lugar do arquivo do banco de dados há uma pasta, %1: mova-a para outro lugar, para que o "
                        "programa crie ali o banco de dados")
             .arg(p.Caminho()),
         false},
        {QStringLiteral("I/O error during \"lock\" operation for file \"%1\"\nDatabase already opened with engine "
                        "instance, incompatible with current")
             .arg(inteiro),
         {}, inteiro,
         QStringLiteral("o banco de dados está aberto por outra cópia do programa (um banco de dados embarcado atende a "
                        "um programa por vez): feche a outra cópia, ou use um servidor Firebird (Servidor= na seção "
                        "[Banco de Dados])")},
        {curto.arg(cortado), {}, cortado,
         QStringLiteral("o banco de dados está incompleto: o arquivo começa como um banco de dados Firebird, mas é menor "
                        "do que o motor espera (uma cópia interrompida?); copie-o de novo, inteiro")},
        {curto.arg(zeros), {}, zeros, QStringLiteral("o arquivo não é um banco de dados Firebird")},
        // As a server answers of a copy cut short and of a small text file alike (of zeros: "is not a
        // valid database", above); its file is not read from here, so both are said.
        {curto.arg(QStringLiteral("/dados/comercial.FDB")), QStringLiteral("srv/3051"), {},
         QStringLiteral("o arquivo é menor do que o servidor espera: é uma cópia interrompida do banco de dados "
                        "(copie-o de novo, inteiro) ou um arquivo que não é um banco de dados Firebird (confira o "
                        "caminho do arquivo no servidor)")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.motor.toStdString());
        const QString causa = c.servidor.isEmpty() ? CausaFalhaAoAbrirBanco(c.motor, c.arquivoLocal, c.nomeado)
                                                   : CausaFalhaAoConectar(c.motor, c.servidor, -1);
        EXPECT_EQ(causa, c.causa);
    }
}

// The program's own database that the embedded engine cannot open, for real: a symbolic link to a
// share that is not mounted, a file that is no database, a folder in its place (named, to be moved
// away; Arquivo= to be checked only when the ini names it), or a copy of a database cut short. The
// start ends in the program's words and nothing is made at the link's target.
TEST(ModuloDados, BancoEmbarcadoQueNaoAbreDizACausa)
{
    // The first MiB of a real database of the program, as a copy stopped there leaves it.
    QByteArray copiaCortada;
    {
        TPastaPrograma origem;
        { TDM dm(origem.Caminho()); }
        QFile f(origem.Arquivo("Dados/comercial.FDB"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_GT(f.size(), 1024 * 1024);
        copiaCortada = f.read(1024 * 1024);
    }
    const struct {
        const char* nome;
        QByteArray conteudo;  // empty: a link to a file in a folder that does not exist
        const char* causa;
        bool pasta = false;    // a folder stands at the database's name
        bool nomeado = false;  // the ini names it in Arquivo=
    } casos[] = {
        {"link para nada", {}, "o arquivo é um link simbólico para %1, que não existe (uma pasta compartilhada não montada?)"},
        {"arquivo pequeno", QByteArray("nao sou um banco"), "o arquivo não é um banco de dados Firebird"},
        {"arquivo de 64 KiB", QByteArray(64 * 1024, 'x'), "o arquivo não é um banco de dados Firebird"},
        {"1 MiB de zeros", QByteArray(1024 * 1024, '\0'), "o arquivo não é um banco de dados Firebird"},
        {"cópia cortada em 1 MiB", copiaCortada,
         "o banco de dados está incompleto: o arquivo começa como um banco de dados Firebird, mas é menor do que o "
         "motor espera (uma cópia interrompida?); copie-o de novo, inteiro"},
        {"pasta no lugar", {},
         "no lugar do arquivo do banco de dados há uma pasta, %1: mova-a para outro lugar, para que o programa crie "
         "ali o banco de dados",
         true},
        {"pasta no lugar do arquivo que o ini nomeia", {},
         "no lugar do arquivo do banco de dados há uma pasta (confira Arquivo= na seção [Banco de Dados])", true, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TPastaPrograma p;
        ASSERT_TRUE(QDir().mkpath(p.Arquivo("Dados")));
        const QString banco = p.Arquivo("Dados/comercial.FDB");
        const QString alvo = p.Arquivo("compartilhamento/dados/comercial.FDB");
        if (c.nomeado) {
            QFile ini(p.Arquivo("TrataXml.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[Banco de Dados]\nArquivo=%1\n").arg(banco).toUtf8());
        }
        if (c.pasta) {
            ASSERT_TRUE(QDir().mkpath(banco));
        } else if (c.conteudo.isEmpty()) {
            ASSERT_TRUE(QFile::link(alvo, banco));
        } else {
            QFile f(banco);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.conteudo);
        }
        try {
            TDM dm(p.Caminho());
            ADD_FAILURE() << "abriu";
        } catch (const std::exception& e) {
            QString causa = QString::fromUtf8(c.causa);
            if (causa.contains(QLatin1String("%1")))
                causa = causa.arg(c.pasta ? banco : alvo);
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Não foi possível conectar ao banco de dados %1: ").arg(banco) + causa);
        }
        EXPECT_FALSE(QFileInfo::exists(p.Arquivo("compartilhamento")));
        if (!c.conteudo.isEmpty()) {
            QFile f(banco);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == c.conteudo) << "o arquivo mudou";
        }
    }
}

// A database the ini names is never made: not there (a share not mounted), the start ends naming
// it, and neither its folders nor a file appear. Only the program's own Dados/comercial.FDB is
// made, also when the ini names that very file.
TEST(ModuloDados, BancoNomeadoNoIniNuncaECriado)
{
    TPastaPrograma p;
    const QString compartilhamento = p.Arquivo("compartilhamento");
    const QString banco = compartilhamento + QStringLiteral("/empresa/comercial.FDB");
    const QString ini = p.Arquivo("TrataXml.ini");
    const auto escreverIni = [&](const QString& AArquivo) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Banco de Dados]\nArquivo=%1\n").arg(AArquivo).toUtf8());
    };
    escreverIni(banco);
    for (int vez = 0; vez < 2; ++vez) {
        try {
            TDM dm(p.Caminho());
            ADD_FAILURE() << "abriu um banco que não existe";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Não foi possível conectar ao banco de dados %1: o arquivo não existe (uma pasta "
                                     "compartilhada não montada?); nada foi criado. Confira a seção [Banco de Dados] do "
                                     "arquivo %2")
                          .arg(banco, ini));
        }
        EXPECT_FALSE(QFileInfo::exists(compartilhamento));
        EXPECT_FALSE(QFileInfo::exists(p.Arquivo("Dados/comercial.FDB")));
    }
    escreverIni(p.Arquivo("Dados/../Dados/comercial.FDB"));
    {
        TDM dm(p.Caminho());
        EXPECT_FALSE(dm.BancoCriado().isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(p.Arquivo("Dados/comercial.FDB")));
    // Named through a link to the program's folder (a shortcut to it), before Dados exists: still
    // the program's own, and made.
    TPastaPrograma outra;
    const QString atalho = outra.Arquivo("atalho");
    ASSERT_TRUE(QFile::link(p.Caminho(), atalho));
    ASSERT_TRUE(QDir(p.Arquivo("Dados")).removeRecursively());
    escreverIni(atalho + QStringLiteral("/Dados/comercial.FDB"));
    {
        TDM dm(p.Caminho());
        EXPECT_FALSE(dm.BancoCriado().isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(p.Arquivo("Dados/comercial.FDB")));
}

// A name whose links lead nowhere is said before the engine is given it (a loop sends the engine
// into a recursion without end): a link to nothing or a chain naming the missing target, links in
// a loop at the name or at a folder of the path; a plain missing file or one there is not this.
TEST(ModuloDados, NomeDoBancoComLinksSemDestinoDitoAntesDoMotor)
{
    TPastaPrograma p;
    const QDir d(p.Caminho());
    ASSERT_TRUE(d.mkpath(QStringLiteral("existe")));
    QFile existe(d.filePath(QStringLiteral("existe/comercial.FDB")));
    ASSERT_TRUE(existe.open(QIODevice::WriteOnly));
    existe.close();
    const struct {
        const char* link;
        const char* alvo;
    } links[] = {{"si.FDB", "si.FDB"},           {"a.FDB", "b.FDB"},    {"b.FDB", "a.FDB"},
                 {"nada.FDB", "sumiu/c.FDB"},     {"cadeia.FDB", "nada.FDB"}, {"pasta-laco", "pasta-laco"},
                 {"bom.FDB", "existe/comercial.FDB"}};
    for (const auto& l : links)
        ASSERT_EQ(::symlink(l.alvo, QFile::encodeName(d.filePath(QString::fromUtf8(l.link))).constData()), 0) << l.link;
    const auto n = [&](const char* ANome) { return QDir::toNativeSeparators(d.filePath(QString::fromUtf8(ANome))); };
    const QString naoMontada = QStringLiteral(" (uma pasta compartilhada não montada?)");
    const struct {
        const char* nome;
        QString causa;
    } casos[] = {
        {"si.FDB", QStringLiteral("o arquivo é um link simbólico em laço (leva a si mesmo) e não leva a nenhum arquivo")},
        {"a.FDB", QStringLiteral("o arquivo é um link simbólico em laço (leva a %1, e os links seguintes voltam a um link "
                                 "já percorrido) e não leva a nenhum arquivo")
                      .arg(n("b.FDB"))},
        {"nada.FDB", QStringLiteral("o arquivo é um link simbólico para %1, que não existe").arg(n("sumiu/c.FDB")) +
                         naoMontada},
        {"cadeia.FDB", QStringLiteral("o arquivo é um link simbólico para %1, que leva (por outros links) a %2, que não "
                                      "existe")
                               .arg(n("nada.FDB"), n("sumiu/c.FDB")) +
                           naoMontada},
        {"pasta-laco/comercial.FDB",
         QStringLiteral("a pasta %1 do caminho é um link simbólico em laço (leva a si mesmo) e não leva a nenhum arquivo")
             .arg(n("pasta-laco"))},
        {"bom.FDB", {}},
        {"existe/comercial.FDB", {}},
        {"nao-ha.FDB", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(CausaBancoLinkSemDestino(d.filePath(QString::fromUtf8(c.nome))), c.causa);
    }
}

// A server's address the client library would misread is said as such, with the form to write:
// an IPv6 address without brackets (read as a local file's name), a port that is no number, a
// port with no server before it or brackets with none in them.
TEST(ModuloDados, EnderecoDoServidorMalEscritoDitoComAFormaAEscrever)
{
    const struct {
        const char* servidor;
        const char* motivo;  // empty: read as written
    } casos[] = {
        {"srv", ""},
        {"srv.empresa.local/3051", ""},
        {"10.0.0.5/3050", ""},
        {"[::1]", ""},
        {"[::1]/3999", ""},
        {"::1/3999", "o endereço IPv6 ::1 do servidor ::1/3999 deve estar entre colchetes; escreva Servidor=[::1]/3999"},
        {"fe80::2", "o endereço IPv6 fe80::2 do servidor fe80::2 deve estar entre colchetes; escreva Servidor=[fe80::2]/3050"},
        {"127.0.0.1/30x0",
         "a porta \"30x0\" do servidor 127.0.0.1/30x0 não é um número de porta (de 1 a 65535); escreva "
         "Servidor=127.0.0.1/3050"},
        {"srv/70000",
         "a porta \"70000\" do servidor srv/70000 não é um número de porta (de 1 a 65535); escreva Servidor=srv/3050"},
        {"srv/", "a porta \"\" do servidor srv/ não é um número de porta (de 1 a 65535); escreva Servidor=srv/3050"},
        {"[::1]/porta",
         "a porta \"porta\" do servidor [::1]/porta não é um número de porta (de 1 a 65535); escreva Servidor=[::1]/3050"},
        {"[::1", "o endereço do servidor [::1 abre um colchete que não fecha; escreva o endereço IPv6 entre colchetes, "
                 "como [::1]/3050"},
        {"127.0.0.1:3050", "a porta do servidor 127.0.0.1:3050 está escrita depois de dois-pontos, e aqui ela vem "
                           "depois de uma barra; escreva Servidor=127.0.0.1/3050"},
        {"localhost:3050", "a porta do servidor localhost:3050 está escrita depois de dois-pontos, e aqui ela vem "
                           "depois de uma barra; escreva Servidor=localhost/3050"},
        {"srvbanco:3051", "a porta do servidor srvbanco:3051 está escrita depois de dois-pontos, e aqui ela vem depois "
                          "de uma barra; escreva Servidor=srvbanco/3051"},
        {"srvbanco:30x1",
         "a porta \"30x1\" do servidor srvbanco:30x1 não é um número de porta (de 1 a 65535); escreva "
         "Servidor=srvbanco/3050"},
        {"fe80::2:3050", "o endereço IPv6 fe80::2:3050 do servidor fe80::2:3050 deve estar entre colchetes; escreva "
                         "Servidor=[fe80::2:3050]/3050"},
        // The port alone: no server to put in brackets, nor a name to look up.
        {":3050", "falta o nome ou o endereço do servidor antes da porta em Servidor=:3050; escreva "
                  "Servidor=<servidor>/3050"},
        {" :3051", "falta o nome ou o endereço do servidor antes da porta em Servidor=:3051; escreva "
                   "Servidor=<servidor>/3051"},
        {"/3051", "falta o nome ou o endereço do servidor antes da porta em Servidor=/3051; escreva "
                  "Servidor=<servidor>/3051"},
        {":", "falta o nome ou o endereço do servidor antes da porta em Servidor=:; escreva Servidor=<servidor>/3050"},
        {":30x0", "falta o nome ou o endereço do servidor antes da porta em Servidor=:30x0; escreva "
                  "Servidor=<servidor>/3050"},
        {"[]/3050", "falta o nome ou o endereço do servidor entre os colchetes em Servidor=[]/3050; escreva "
                    "Servidor=<servidor>/3050"},
        {"[ ]/3051", "falta o nome ou o endereço do servidor entre os colchetes em Servidor=[ ]/3051; escreva "
                     "Servidor=<servidor>/3051"},
        {"[]", "falta o nome ou o endereço do servidor entre os colchetes em Servidor=[]; escreva "
               "Servidor=<servidor>/3050"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.servidor);
        EXPECT_EQ(MotivoServidorMalEscrito(QString::fromUtf8(c.servidor)), QString::fromUtf8(c.motivo));
    }
}

// A lookup of the server's name that failed is said by why: no such name, no name server that
// answered (getaddrinfo's EAI_AGAIN, after the resolver's own wait), or the system's error; the
// rest as a server the network cannot reach.
TEST(ModuloDados, BuscaDoNomeDoServidorDitaPeloMotivo)
{
    const QString servidor = QStringLiteral("o servidor de banco de dados srvbanco/3051 ");
    const struct {
        int busca;
        int sistema;
        const char* causa;
    } casos[] = {
        {EAI_NONAME, 0, "não foi encontrado (nome desconhecido na rede)"},
        {EAI_AGAIN, 0,
         "não pôde ser procurado pelo nome: nenhum servidor de nomes (DNS) respondeu (confira o DNS desta estação, ou "
         "escreva em Servidor= o endereço IP do servidor)"},
        {EAI_SYSTEM, ECONNREFUSED, "recusou a conexão (nenhum Firebird atende nessa porta)"},
        {EAI_FAIL, 0, "não pode ser alcançado pela rede"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(gai_strerror(c.busca));
        EXPECT_EQ(CausaServidorSemConexao(QStringLiteral("srvbanco/3051"), ErroDaBuscaDoServidor(c.busca, c.sistema)),
                  servidor + QString::fromUtf8(c.causa));
    }
}

TEST(ModuloDados, GravaCampoMestreNasQuatroSituacoes)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    auto inserir = [&](qint64 id) {
        Executa(dm, QString("insert into xmlnfe (ID, VNF, NFE, DFE) values (%1, 0, 'F', 'F')").arg(id));
    };
    // Empty table, fresh generator.
    EXPECT_EQ(dm.GravaCampoMestre("GEN_XMLNFE", "XMLNFE", "ID"), 1);
    // Table ahead of the generator: max + 1, and the generator is moved there.
    inserir(40);
    EXPECT_EQ(dm.GravaCampoMestre("GEN_XMLNFE", "XMLNFE", "ID"), 41);
    EXPECT_EQ(Valor(dm, "select GEN_ID(GEN_XMLNFE, 0) from RDB$DATABASE").toLongLong(), 41);
    // Generator ahead of the table: its next value.
    Executa(dm, "set generator GEN_XMLNFE to 100");
    EXPECT_EQ(dm.GravaCampoMestre("gen_xmlnfe", "XMLNFE", "ID"), 101);
    // Missing generator: created and set past the table.
    inserir(500);
    EXPECT_EQ(dm.GravaCampoMestre("GEN_NOVO", "XMLNFE", "ID"), 501);
    EXPECT_EQ(dm.GravaCampoMestre("GEN_NOVO", "XMLNFE", "ID"), 502);
    // Names are never SQL text from elsewhere.
    EXPECT_THROW(dm.GravaCampoMestre("GEN_XMLNFE", "XMLNFE; drop table xmlcfg", "ID"), Exception);
}

TEST(ModuloDados, KeysFromTwoConnectionsNeverCollide)
{
    TPastaPrograma p;
    TDM a(p.Caminho());
    TDM b(p.Caminho());  // a second machine on the same database
    Executa(a, "insert into xmlnfe (ID, VNF, NFE, DFE) values (10, 0, 'F', 'F')");
    QSet<qint64> chaves;
    for (int i = 0; i < 10; ++i) {
        chaves.insert(a.GravaCampoMestre("GEN_XMLNFE", "XMLNFE", "ID"));
        chaves.insert(b.GravaCampoMestre("GEN_XMLNFE", "XMLNFE", "ID"));
    }
    EXPECT_EQ(chaves.size(), 20);
    EXPECT_GT(*std::min_element(chaves.begin(), chaves.end()), 10);
}

TEST(ModuloDados, EscolhaDaLojaComZeroUmaEDuasLojas)
{
    TPastaPrograma p;
    int dialogos = 0;
    {
        TDM dm(p.Caminho());
        dm.MostrarDialogoLoja = [&](TJBQuery&) { ++dialogos; };
        EXPECT_EQ(dm.varcodigolojaatual, 0);
        dm.EscolheEmpresa(true);
        EXPECT_EQ(dm.varcodigolojaatual, 0);
        Executa(dm, "insert into confsistema (CODLOJA, RAZAOSOCIAL) values (7, 'Só uma')");
    }
    {
        TDM dm(p.Caminho());
        dm.MostrarDialogoLoja = [&](TJBQuery&) { ++dialogos; };
        EXPECT_EQ(dm.varcodigolojaatual, 7);  // the first store after connecting
        dm.EscolheEmpresa(true);
        EXPECT_EQ(dm.varcodigolojaatual, 0);  // one store: no dialog, store 0
        Executa(dm, "insert into confsistema (CODLOJA, RAZAOSOCIAL, NOMEFANTASIA, CNPJ) values (3, 'Loja Três', 'Três', '1')");
        // Settings rows of two stores; a null store code belongs to store 0.
        Executa(dm, "insert into xmlcfg (ID, TIMEINTERVAL, IDDFEAUTOINC, SSLLIB, AUTOEXECUTE, AUTOTIMER, UF, CODLOJA) "
                    "values (1, 1000, 0, '02', 0, 30, 'MG', 7)");
        Executa(dm, "insert into xmlcfg (ID, TIMEINTERVAL, IDDFEAUTOINC, SSLLIB, AUTOEXECUTE, AUTOTIMER, UF, CODLOJA) "
                    "values (2, 1000, 0, '02', 0, 30, 'BA', null)");
    }
    EXPECT_EQ(dialogos, 0);
    TDM dm(p.Caminho());
    EXPECT_EQ(dm.varcodigolojaatual, 3);  // first in CODLOJA order, whatever the insert order
    EXPECT_EQ(dm.ProcuraLoja(false), 3);
    dm.MostrarDialogoLoja = [&](TJBQuery& lojas) {
        ++dialogos;
        EXPECT_EQ(lojas.AsString("LOJANOMERAZAO"), "003 - Loja Três");
        lojas.Next();
    };
    dm.EscolheEmpresa(true);
    EXPECT_EQ(dialogos, 1);
    EXPECT_EQ(dm.varcodigolojaatual, 7);
    EXPECT_EQ(dm.TBConfXML.AsString("UF"), "MG");
    EXPECT_EQ(dm.KerboNFe1.Configuracoes()->WebServices()->UF(), "MG");
    dm.MostrarDialogoLoja = nullptr;
    dm.varcodigolojaatual = 0;
    dm.TBConfXML.Refresh();
    EXPECT_EQ(dm.TBConfXML.AsString("UF"), "BA");

    const TDadosLoja d = dm.AjustaLojaCorreta(3);
    EXPECT_EQ(d.RazaoSocial, "003 - Loja Três");
    EXPECT_EQ(d.NomeFantasia, "Três");
    EXPECT_EQ(d.CNPJ, "CNPJ: 1");
}

TEST(ModuloDados, ConfiguracoesLevadasAoComponenteNosDoisModos)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    // A new row gets the settings row's defaults (SSLLIB "01", 30 minutes) and its key from
    // the generator.
    dm.TBConfXML.Insert();
    EXPECT_EQ(dm.TBConfXML.AsInteger("ID"), 1);
    EXPECT_EQ(dm.TBConfXML.AsString("SSLLIB"), "01");
    EXPECT_EQ(dm.TBConfXML.AsInteger("AUTOTIMER"), 30);
    dm.TBConfXML.SetField("NUMEROSERIE", "0A1B2C");
    dm.TBConfXML.SetField("UF", "PR");
    dm.TBConfXML.SetField("AUTOEXECUTE", 1);
    dm.TBConfXML.SetField("AUTOTIMER", 45);
    dm.DefinirSenhaCertificado("segredo-ção");
    dm.TBConfXML.Post();

    auto* cfg = dm.KerboNFe1.Configuracoes();
    // Platform store (the PKCS#11 store here): its crypt and HTTP back-ends, the MSXML signer.
    EXPECT_EQ(cfg->Geral()->SSLCryptLib(), cryWinCrypt);
    EXPECT_EQ(cfg->Geral()->SSLHttpLib(), httpWinHttp);
    EXPECT_EQ(cfg->Geral()->SSLXmlSignLib(), xsMsXml);
    EXPECT_EQ(cfg->Certificados()->NumeroSerie(), "0A1B2C");
    EXPECT_EQ(cfg->Certificados()->Senha(), "segredo-ção");
    EXPECT_EQ(cfg->WebServices()->UF(), "PR");
    EXPECT_EQ(cfg->Arquivos()->PathSchemas(), p.Caminho() + "/Schemas/NFe/");
    EXPECT_TRUE(dm.AutoExec.isActive());
    EXPECT_EQ(dm.AutoExec.interval(), 45 * 60000);
    // The password is not stored in clear.
    const QString guardada = Valor(dm, "select SENHA from xmlcfg").toString();
    EXPECT_FALSE(guardada.contains("segredo"));
    EXPECT_TRUE(guardada.startsWith("ENC1:"));

    dm.TBConfXML.Edit();
    dm.TBConfXML.SetField("SSLLIB", "02");
    dm.TBConfXML.SetField("ARQUIVOPFX", p.Arquivo("empresa.pfx"));
    dm.TBConfXML.SetField("AUTOEXECUTE", 0);
    dm.TBConfXML.Post();
    EXPECT_EQ(cfg->Geral()->SSLCryptLib(), cryOpenSSL);
    EXPECT_EQ(cfg->Geral()->SSLHttpLib(), httpOpenSSL);
    EXPECT_EQ(cfg->Geral()->SSLXmlSignLib(), xsMsXml);
    EXPECT_EQ(cfg->Certificados()->ArquivoPFX(), p.Arquivo("empresa.pfx"));
    EXPECT_TRUE(cfg->Certificados()->NumeroSerie().isEmpty());
    EXPECT_FALSE(dm.AutoExec.isActive());

    // While continuous consultation runs, applying the row keeps the short interval.
    dm.AutoExec.setInterval(10000);
    dm.Continuo = 5;
    dm.SetaConfiguracoes();
    EXPECT_EQ(dm.AutoExec.interval(), 10000);
    dm.Continuo = 300;
    dm.SetaConfiguracoes();
    EXPECT_EQ(dm.AutoExec.interval(), 45 * 60000);

    // The monitored folder is captured before each edit.
    Executa(dm, "update xmlcfg set PASTAMONITORACAO = '/pasta/antiga'");
    dm.TBConfXML.Refresh();
    dm.TBConfXML.Edit();
    EXPECT_EQ(dm.varPastaMonitoramento, "/pasta/antiga");
    dm.TBConfXML.Cancel();
}

TEST(ModuloDados, PastasDosDocumentos)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    const QString chave = "35240112345678000190550010000012341000012345";
    const TDateTime emissao = EncodeDate(2024, 1, 15);
    EXPECT_EQ(dm.GetPathXMLNFe(chave, emissao), p.Caminho() + "/Documentos/Download/202401/Down/" + chave + "-nfe.xml");
    EXPECT_EQ(dm.GetPathPDFNFe(chave, emissao), p.Caminho() + "/Documentos/PDF/202401/" + chave + "-nfe.pdf");
    EXPECT_EQ(dm.KerboNFe1.Configuracoes()->Arquivos()->PathNFe(), p.Caminho() + "/Documentos/NFe/");
}

TEST(ModuloDados, TextoAcentuadoIdaEVoltaNoBanco)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    // 50 accented characters fill a 50-character column exactly.
    const QString razao = QString("Ação Comércio de Pães e Maçãs Ltda ÁÉÍÓÚçãõâêôàü").leftJustified(50, QChar(u'ç'));
    const QString xml = "<nfeProc><xNome>Ação São João — “aspas” €</xNome></nfeProc>";
    dm.TBLojas.Open();
    dm.TBLojas.Insert();
    dm.TBLojas.SetField("CODLOJA", 0);
    dm.TBLojas.SetField("RAZAOSOCIAL", razao);
    dm.TBLojas.Post();
    dm.TBXMLRes.Open();
    dm.TBXMLRes.Insert();
    dm.TBXMLRes.SetField("ID", dm.GravaCampoMestre("GEN_XMLNFE", "XMLNFE", "ID"));
    dm.TBXMLRes.SetField("VNF", 10.5);
    dm.TBXMLRes.SetField("NFE", "F");
    dm.TBXMLRes.SetField("DFE", "F");
    dm.TBXMLRes.SetField("XNOME", "Açougue Irmãos");
    dm.TBXMLRes.SetField("XML", xml);
    dm.TBXMLRes.Post();

    TDM outro(p.Caminho());
    EXPECT_EQ(outro.AjustaLojaCorreta(0).RazaoSocial, "000 - " + razao);
    outro.TBXmlDfe.Open();
    ASSERT_EQ(outro.TBXmlDfe.RecordCount(), 1);
    EXPECT_EQ(outro.TBXmlDfe.AsString("XNOME"), "Açougue Irmãos");
    EXPECT_EQ(outro.TBXmlDfe.AsString("XML"), xml);
    EXPECT_EQ(outro.TBXmlDfe.AsString("TIPO"), "Saída");
}

TEST(ModuloDados, LogDeRastreioParaEm10000Linhas)
{
    TPastaPrograma p;
    const QString arq = p.Arquivo("LogDoriant.Txt");
    auto escrever = [&](int n) {
        QFile f(arq);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < n; ++i)
            f.write("linha\n");
    };
    escrever(9999);
    EXPECT_TRUE(LogSistema(arq, "ConsultarSEFAZ 7"));
    const QStringList linhas = TextoArquivo(arq).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(linhas.size(), 10000);
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ConsultarSEFAZ 7   \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                    .match(linhas.last())
                    .hasMatch())
        << linhas.last().toStdString();
    EXPECT_FALSE(LogSistema(arq, "mais uma"));
    EXPECT_EQ(TextoArquivo(arq).count('\n'), 10000);
    // Emptied by someone else (the window's "Limpar LOG"): counted again, not kept full.
    QFile::remove(arq);
    EXPECT_TRUE(LogSistema(arq, "depois de limpo"));
    // A last line left without its break keeps its own line.
    {
        QFile f(arq);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("sem quebra");
    }
    EXPECT_TRUE(LogSistema(arq, "seguinte"));
    const QStringList depois = TextoArquivo(arq).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(depois.size(), 3);
    EXPECT_EQ(depois[1], QStringLiteral("sem quebra"));
    EXPECT_TRUE(depois[2].contains(QStringLiteral(" seguinte   ")));
    // An unwritable place gives false, never an exception.
    EXPECT_FALSE(LogSistema(p.Arquivo("nao/existe/log.txt"), "x"));
    // A link at the log's name to a file of the user's (full of lines): neither read nor written
    // through; a log of its own takes the link's place.
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString doUsuario = fora.filePath(QStringLiteral("planilha.csv"));
    const QString ligado = p.Arquivo("LogXML.txt");
    {
        QFile f(doUsuario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 10000; ++i)
            f.write("a;b\n");
    }
    ASSERT_TRUE(QFile::link(doUsuario, ligado));
    EXPECT_TRUE(LogSistema(ligado, "pelo link"));
    EXPECT_FALSE(QFileInfo(ligado).isSymLink());
    EXPECT_EQ(TextoArquivo(ligado).count('\n'), 1);
    EXPECT_TRUE(TextoArquivo(ligado).contains(QStringLiteral(" pelo link   ")));
    EXPECT_EQ(QFileInfo(doUsuario).size(), 40000);
}

// A value of the ini that cannot be read as its key's kind takes the default as before, and one
// line names the section, the key, the value, why and the default; what the reader takes says
// nothing. "Leitura Automatica" has no default in force: its box and the cycle go by the database.
TEST(ModuloDados, ValorIlegivelDoIniEDitoComOPadraoQueVale)
{
    TPastaPrograma p;
    DefinirArquivoChaveInstalacao(p.Arquivo("chave-instalacao.key"));
    const QString ini = p.Arquivo("TrataXml.ini");
    const QString marca = "não é 1 (marcado) nem 0 (desmarcado): vale o padrão, 0 (desmarcado).";
    const QString caixa = "não é 1 (marcado) nem 0 (desmarcado): a caixa \"Automatizar o processo de Consulta no "
                          "SEFAZ\" e a consulta automática seguem a configuração salva na tela de configuração.";
    const struct {
        const char* secao;
        const char* chave;
        const char* valor;
        int lido;  // the check box as 1 or 0, or the number
        QString fim;  // of the line; empty: none
    } casos[] = {
        {"Baixa XML", "Leitura Automatica", "sim", 0, caixa},
        {"Baixa XML", "Nao Baixar DFe", "true", 0, marca},
        {"Baixa XML", "Manifestar Automatico", "1", 1, {}},
        {"Baixa XML", "Leitura Automatica", "2", 1, {}},
        {"Baixa XML", "Leitura Automatica", "", 0, {}},
        {"Servidor Nuvem", "TimeOut", "quinze", 15000, "não é um número: vale o padrão, 15000."},
        {"Servidor Nuvem", "TimeOut", "30000", 30000, {}},
        {"Servidor Nuvem", "TimeOut", "0", 15000, "é menor que 1: vale o padrão, 15000."},
        {"Servidor Nuvem", "TimeOut", "-500", 15000, "é menor que 1: vale o padrão, 15000."},
        {"Servidor Nuvem", "TimeOut", "99999999999", 15000,
         "é grande demais (o maior aceito é 2147483647): vale o padrão, 15000."},
        {"Servidor Nuvem", "TimeOut", "-99999999999", 15000, "é menor que 1: vale o padrão, 15000."},
        {"Servidor Nuvem", "TimeOut", "1", 1, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.chave) + "=" + c.valor);
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("[%1]\n%2=%3\n").arg(c.secao, c.chave, c.valor).toUtf8());
        }
        const TOpcoesBaixaXML o = LerOpcoesBaixaXML(ini);
        const TParametrosServidor s = LerParametrosServidor(ini);
        const QString chave = QString::fromUtf8(c.chave);
        const QStringList avisos = o.Avisos + s.AvisosValores;
        if (chave == "TimeOut")
            EXPECT_EQ(s.TimeOut, c.lido);
        else
            EXPECT_EQ(chave == "Leitura Automatica"  ? o.LeituraAutomatica
                      : chave == "Nao Baixar DFe" ? o.NaoBaixarDFe
                                                  : o.ManifestarAutomatico,
                      c.lido == 1);
        const QStringList esperados =
            c.fim.isEmpty() ? QStringList()
                            : QStringList{QStringLiteral("O valor \"%1\" de %2 na seção [%3] do arquivo ini %4 ")
                                              .arg(c.valor, chave, c.secao, ini) +
                                          c.fim};
        EXPECT_EQ(avisos, esperados);
    }
}

TEST(ModuloDados, OpcoesDoIniComOsNomesExatos)
{
    TPastaPrograma p;
    DefinirArquivoChaveInstalacao(p.Arquivo("chave-instalacao.key"));
    const QString ini = ArquivoIniDoPrograma(p.Caminho(), "/opt/x/TrataXml");
    EXPECT_EQ(ini, p.Arquivo("TrataXml.ini"));
    TOpcoesBaixaXML o = LerOpcoesBaixaXML(ini);  // absent: all false
    EXPECT_FALSE(o.LeituraAutomatica || o.NaoBaixarDFe || o.ManifestarAutomatico);
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Outra]\nChave=valor\n");
    }
    o.LeituraAutomatica = true;
    o.ManifestarAutomatico = true;
    GravarOpcoesBaixaXML(ini, o);
    const QString texto = TextoArquivo(ini);
    EXPECT_TRUE(texto.contains("[Baixa XML]"));
    EXPECT_TRUE(texto.contains("Leitura Automatica=1"));
    EXPECT_TRUE(texto.contains("Nao Baixar DFe=0"));
    EXPECT_TRUE(texto.contains("Manifestar Automatico=1"));
    EXPECT_TRUE(texto.contains("Chave=valor"));
    const TOpcoesBaixaXML lidas = LerOpcoesBaixaXML(ini);
    EXPECT_TRUE(lidas.LeituraAutomatica);
    EXPECT_FALSE(lidas.NaoBaixarDFe);
    EXPECT_TRUE(lidas.ManifestarAutomatico);

    // Database login: defaults from the program, an override written encrypted.
    TParametrosBanco b = LerParametrosBanco(ini, p.Caminho());
    EXPECT_TRUE(b.Embarcado());
    EXPECT_EQ(b.Arquivo, QDir(p.Caminho()).filePath("Dados/comercial.FDB"));
    EXPECT_EQ(b.Usuario, "SYSDBA");
    EXPECT_FALSE(b.Senha.isEmpty());
    b.Senha = "outra-senha";
    GravarParametrosBanco(ini, b);
    EXPECT_FALSE(TextoArquivo(ini).contains("outra-senha"));
    EXPECT_EQ(LerParametrosBanco(ini, p.Caminho()).Senha, "outra-senha");
}

// Secrets carry the identifier of the key that encrypted them: another installation's key
// (or none) is told apart from a damaged value, and older forms are still read.
TEST(ModuloDados, SegredoComIdentificadorDaChave)
{
    TPastaPrograma p;
    const QString chaveA = p.Arquivo("a.key");
    const QString chaveB = p.Arquivo("b.key");
    const QString semChave = p.Arquivo("nenhuma.key");
    const QString cifrado = CifrarSegredo("s3gredo", chaveA);
    CifrarSegredo("outro", chaveB);
    const QString identificador = IdentificadorChaveInstalacao(chaveA);
    EXPECT_EQ(identificador.size(), 16);
    EXPECT_NE(identificador, IdentificadorChaveInstalacao(chaveB));
    EXPECT_TRUE(cifrado.startsWith("ENC1:"));
    EXPECT_TRUE(cifrado.endsWith("#" + identificador));
    EXPECT_FALSE(cifrado.contains("s3gredo"));
    const QString antigo = CifrarComChaveInstalacao("s3gredo", QByteArray(), chaveA);
    QString alterado = cifrado;
    alterado[10] = alterado[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    const struct {
        const char* nome;
        QString armazenado;
        QString chave;
        TSegredo::TEstado estado;
        QString valor;
    } casos[] = {
        {"vazio", "", chaveA, TSegredo::Vazio, ""},
        {"em claro", "em claro", chaveA, TSegredo::Lido, "em claro"},
        {"mesma chave", cifrado, chaveA, TSegredo::Lido, "s3gredo"},
        {"forma antiga", antigo, chaveA, TSegredo::Lido, "s3gredo"},
        {"outra chave", cifrado, chaveB, TSegredo::OutraChave, ""},
        {"sem arquivo de chave", cifrado, semChave, TSegredo::OutraChave, ""},
        {"forma antiga, outra chave", antigo, chaveB, TSegredo::OutraChave, ""},
        {"alterado", alterado, chaveA, TSegredo::Alterado, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const TSegredo s = LerSegredo(c.armazenado, c.chave);
        EXPECT_EQ(s.Estado, c.estado);
        EXPECT_EQ(s.Valor, c.valor);
    }
    // Reading makes no key file.
    EXPECT_FALSE(QFile::exists(semChave));
    EXPECT_EQ(MensagemSegredoIlegivel("A senha do certificado", LerSegredo(cifrado, semChave), semChave),
              QStringLiteral("A senha do certificado foi gravada com outra chave de instalação: a de outra estação, "
                             "ou uma chave desta estação que foi substituída. Copie o arquivo nenhuma.key da pasta do "
                             "programa da estação que a gravou (ou o arquivo que foi substituído, se houver cópia "
                             "dele) para a pasta do programa desta estação (%1) e abra o programa de novo. Se essa chave se perdeu, "
                             "digite-a de novo na tela de configuração, que pergunta antes de fazer uma chave nova.")
                  .arg(QDir::toNativeSeparators(QDir(p.Caminho()).absolutePath())));
}

// A database password written by hand in clear is put back encrypted at its first read, as the
// upload's are; a file that cannot take it (a full disk, no permission, no key file to be made)
// stays byte for byte, the clear value serves, and one line names the ini and the cause.
TEST(ModuloDados, SenhaDoBancoEmClaroVoltaCifradaAoSerLida)
{
    struct TCaso {
        const char* nome;
        const char* falha;  // the file whose writes fail; none: writable
        int erro;
        const char* causa;  // of the line, after the file's name
        const char* antes = "";
    };
    for (const TCaso& c :
         {TCaso{"gravável", nullptr, 0, nullptr}, TCaso{"disco cheio", "TrataXml.ini", ENOSPC, "disco cheio"},
          TCaso{"sem permissão", "TrataXml.ini", EACCES, "permissão negada"},
          TCaso{"sem arquivo de chave", "chave-instalacao.key", ENOSPC, "disco cheio",
                "Erro ao gravar a chave de instalação: "}}) {
        SCOPED_TRACE(c.nome);
        TPastaPrograma p;
        DefinirArquivoChaveInstalacao(p.Arquivo("chave-instalacao.key"));
        const QString ini = p.Arquivo("TrataXml.ini");
        const QByteArray original = "[Banco de Dados]\nServidor=db.exemplo\nUsuario=ANA\nSenha=s3nh@-clara\n";
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        const auto guarda = qScopeGuard([] { DefinirFalhaGravacao({}); });
        if (c.falha)
            DefinirFalhaGravacao([&](const QString& arquivo) { return arquivo.contains(c.falha) ? c.erro : 0; });
        const TParametrosBanco lidos = LerParametrosBanco(ini, p.Caminho());
        EXPECT_EQ(lidos.Senha, "s3nh@-clara");
        DefinirFalhaGravacao({});
        const QString texto = TextoArquivo(ini);
        if (c.falha) {
            EXPECT_EQ(texto.toUtf8(), original);
            EXPECT_EQ(lidos.Avisos,
                      QStringList{QStringLiteral("O valor de Senha do banco de dados continua em texto claro no arquivo "
                                                 "%1 e é usado assim: %2Não foi possível gravar o arquivo %3: %4")
                                      .arg(ini, QString::fromUtf8(c.antes), p.Arquivo(QString::fromLatin1(c.falha)),
                                           QString::fromUtf8(c.causa))});
        } else {
            EXPECT_FALSE(texto.contains("s3nh@-clara")) << texto.toStdString();
            EXPECT_TRUE(texto.contains("Senha=ENC1:")) << texto.toStdString();
            EXPECT_TRUE(texto.contains("Usuario=ANA"));
            EXPECT_TRUE(lidos.Avisos.isEmpty()) << lidos.Avisos.join('\n').toStdString();
        }
        const TParametrosBanco depois = LerParametrosBanco(ini, p.Caminho());
        EXPECT_EQ(depois.Senha, "s3nh@-clara");
        EXPECT_TRUE(depois.Avisos.isEmpty()) << depois.Avisos.join('\n').toStdString();
    }
}

// An encrypted database password this installation cannot read (the ini copied without the key
// file that wrote it, or beside another one) is left empty, and a line says which key file to
// copy from where, as the upload's do; an altered one, to write it again. The data module keeps
// the line for the window's start.
TEST(ModuloDados, SenhaDoBancoIlegivelDizOArquivoDeChaveACopiar)
{
    TPastaPrograma origem;
    const QString cifrada = CifrarSegredo("s3nh@", origem.Arquivo("chave-instalacao.key"));
    const struct {
        const char* nome;
        bool outraChave;  // this folder has a key file of its own
        bool alterada;    // the value is this folder's key's, damaged
    } casos[] = {
        {"sem o arquivo de chave", false, false},
        {"com outra chave", true, false},
        {"alterada", true, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TPastaPrograma p;
        const QString chave = p.Arquivo("chave-instalacao.key");
        DefinirArquivoChaveInstalacao(chave);
        const QString ini = p.Arquivo("TrataXml.ini");
        QString armazenado = cifrada;
        if (c.alterada) {
            armazenado = CifrarSegredo("s3nh@", chave);
            armazenado[10] = armazenado[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        } else if (c.outraChave) {
            CifrarSegredo("outra", chave);  // makes this folder's own key file
        }
        const QByteArray original = "[Banco de Dados]\nSenha=" + armazenado.toUtf8() + "\n";
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        const QString linha =
            c.alterada ? QStringLiteral("Não foi possível decifrar Senha do banco de dados no arquivo %1 (valor alterado); "
                                        "grave o valor de novo em texto claro na seção [Banco de Dados]")
                             .arg(ini)
                       : QStringLiteral("Não foi possível decifrar Senha do banco de dados no arquivo %1: foi gravado com "
                                        "outra chave de instalação, a de outra estação ou uma chave desta estação que "
                                        "foi substituída. Copie o arquivo chave-instalacao.key da estação que o gravou "
                                        "(ou o arquivo que foi substituído, se houver cópia dele) para %2; se essa chave se perdeu, grave o valor de novo "
                                        "em texto claro na seção [Banco de Dados]")
                             .arg(ini, QDir::toNativeSeparators(QDir(p.Caminho()).absolutePath()));
        const TParametrosBanco lidos = LerParametrosBanco(ini, p.Caminho());
        EXPECT_TRUE(lidos.Senha.isEmpty());
        EXPECT_EQ(lidos.Avisos, QStringList{linha});
        // Nothing is written, and reading makes no key file.
        EXPECT_EQ(TextoArquivo(ini).toUtf8(), original);
        EXPECT_EQ(QFile::exists(chave), c.outraChave);
        // The embedded database needs no password: the program starts, the line kept for its window.
        TDM dm(p.Caminho());
        EXPECT_EQ(dm.AvisosBanco(), QStringList{linha});
    }
    // A server's login fails without it, and no window is made to say the line: the start's
    // error says it.
    TPastaPrograma p;
    DefinirArquivoChaveInstalacao(p.Arquivo("chave-instalacao.key"));
    {
        QFile f(p.Arquivo("TrataXml.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Banco de Dados]\nServidor=127.0.0.1/1\nArquivo=/dados/comercial.FDB\nUsuario=SYSDBA\nSenha=" +
                cifrada.toUtf8() + "\n");
    }
    try {
        TDM dm(p.Caminho());
        ADD_FAILURE() << "conectou a um servidor que não existe";
    } catch (const std::exception& e) {
        const QString erro = QString::fromUtf8(e.what());
        EXPECT_TRUE(erro.startsWith(QStringLiteral("Não foi possível conectar ao banco de dados"))) << erro;
        EXPECT_TRUE(erro.contains(QStringLiteral("Copie o arquivo chave-instalacao.key"))) << erro;
    }
}

// A settings file copied from another station, its database password encrypted with that
// station's key and the upload's in clear: while that key file is missing no key is made here
// and the clear value stays clear, with its line; once the file is copied, as the start says,
// the next start encrypts it with that key, and both passwords read.
TEST(ModuloDados, IniCopiadoNaoFazChaveNovaEnquantoFaltaADeOutraEstacao)
{
    TPastaPrograma origem;
    const QString chaveOrigem = origem.Arquivo("chave-instalacao.key");
    const QString cifrada = CifrarSegredo("s3nh@", chaveOrigem);
    TPastaPrograma p;
    const QString chave = p.Arquivo("chave-instalacao.key");
    DefinirArquivoChaveInstalacao(chave);
    const QString ini = p.Arquivo("TrataXml.ini");
    const QByteArray copiado = "[Banco de Dados]\nSenha=" + cifrada.toUtf8() + "\n[Servidor Nuvem]\nSenha=nuvem123\n";
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(copiado);
    }
    EXPECT_TRUE(LerParametrosBanco(ini, p.Caminho()).Senha.isEmpty());
    TParametrosServidor nuvem = LerParametrosServidor(ini);
    EXPECT_EQ(nuvem.Senha, QStringLiteral("nuvem123"));
    EXPECT_EQ(nuvem.AvisoIni,
              QStringLiteral("O valor de Senha do servidor de upload continua em texto claro no arquivo %1 até que o "
                             "arquivo chave-instalacao.key da estação que cifrou [Banco de Dados] Senha seja copiado "
                             "para %2; se essa chave se perdeu, grave de novo [Banco de Dados] Senha em texto claro no "
                             "arquivo %1")
                  .arg(ini, QDir::toNativeSeparators(QDir(p.Caminho()).absolutePath())));
    EXPECT_FALSE(QFile::exists(chave));
    EXPECT_EQ(TextoArquivo(ini).toUtf8(), copiado);

    ASSERT_TRUE(QFile::copy(chaveOrigem, chave));
    for (int partida = 1; partida <= 2; ++partida) {
        SCOPED_TRACE(partida);
        EXPECT_EQ(LerParametrosBanco(ini, p.Caminho()).Senha, QStringLiteral("s3nh@"));
        nuvem = LerParametrosServidor(ini);
        EXPECT_EQ(nuvem.Senha, QStringLiteral("nuvem123"));
        EXPECT_TRUE(nuvem.AvisoIni.isEmpty()) << nuvem.AvisoIni.toStdString();
        EXPECT_FALSE(TextoArquivo(ini).contains(QStringLiteral("nuvem123")));
    }
}

// Only the values the program encrypts hold a copied ini back: a value of another section that
// merely looks encrypted (no station of ours wrote it) leaves the upload password encrypted with
// this station's key, and the stray value as it is.
TEST(ModuloDados, ValorAlheioQueApenasPareceCifradoNaoSeguraOIni)
{
    TPastaPrograma origem;
    const QString alheio = CifrarSegredo("anotacao", origem.Arquivo("chave-instalacao.key"));
    TPastaPrograma p;
    const QString chave = p.Arquivo("chave-instalacao.key");
    DefinirArquivoChaveInstalacao(chave);
    const QString ini = p.Arquivo("TrataXml.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Anotacoes]\nObs=" + alheio.toUtf8() + "\n[Servidor Nuvem]\nSenha=nuvem123\n");
    }
    const TParametrosServidor nuvem = LerParametrosServidor(ini);
    EXPECT_EQ(nuvem.Senha, QStringLiteral("nuvem123"));
    EXPECT_TRUE(nuvem.AvisoIni.isEmpty()) << nuvem.AvisoIni.toStdString();
    const QString gravado = TextoArquivo(ini);
    EXPECT_FALSE(gravado.contains(QStringLiteral("nuvem123"))) << gravado.toStdString();
    EXPECT_TRUE(gravado.contains(alheio)) << gravado.toStdString();
    EXPECT_TRUE(QFile::exists(chave));
    EXPECT_EQ(LerParametrosServidor(ini).Senha, QStringLiteral("nuvem123"));
}

// A database the program did not make (another tool's, a wrong path in the ini) is never
// upgraded: it keeps exactly its tables, and the start ends naming it and saying why.
TEST(ModuloDados, BancoDeOutroProgramaNaoEAlterado)
{
    TPastaPrograma p;
    ASSERT_TRUE(QDir().mkpath(p.Arquivo("Dados")));
    const QString banco = p.Arquivo("Dados/comercial.FDB");
    const auto tabelas = [&banco](const QStringList& AComandos = {}) {
        QStringList nomes;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("banco-alheio"));
            db.setDatabaseName(banco);
            db.setUserName(QStringLiteral("SYSDBA"));
            if (db.open()) {
                QSqlQuery q(db);
                for (const QString& c : AComandos)
                    if (!q.exec(c))
                        nomes << QStringLiteral("falhou: ") + c;
                q.exec(QStringLiteral(
                    "select trim(rdb$relation_name) from rdb$relations where rdb$system_flag = 0 order by 1"));
                while (q.next())
                    nomes << q.value(0).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("banco-alheio"));
        return nomes;
    };
    CriarBancoFirebird(banco, QString(), QStringLiteral("SYSDBA"), QString());
    ASSERT_EQ(tabelas({QStringLiteral("create table ALHEIA (X integer)")}), QStringList{QStringLiteral("ALHEIA")});
    try {
        TDM dm(p.Caminho());
        ADD_FAILURE() << "abriu um banco sem as tabelas do programa";
    } catch (const std::exception& e) {
        const QString erro = QString::fromUtf8(e.what());
        EXPECT_TRUE(erro.startsWith(QStringLiteral("O banco de dados %1 não é um banco de dados do Trata XML: não tem as "
                                                   "tabelas XMLCFG, XMLNFE, CONFSISTEMA. Nada foi alterado nele")
                                        .arg(banco)))
            << erro;
        // The program's own file, no ini naming it: the file in Dados/ is named, not an ini section
        // the ini does not have.
        EXPECT_TRUE(erro.endsWith(QStringLiteral("o arquivo comercial.FDB da pasta %1 é de outro programa ou está "
                                                 "vazio: tire-o dali para que o programa crie o seu.")
                                      .arg(p.Arquivo("Dados"))))
            << erro;
        EXPECT_FALSE(erro.contains(QStringLiteral("[Banco de Dados]"))) << erro;
    }
    EXPECT_EQ(tabelas(), QStringList{QStringLiteral("ALHEIA")});
    // Named by the ini, elsewhere: its section is the place to look.
    TPastaPrograma outra;
    {
        QFile f(outra.Arquivo("TrataXml.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Banco de Dados]\nArquivo=%1\n").arg(banco).toUtf8());
    }
    try {
        TDM dm(outra.Caminho());
        ADD_FAILURE() << "abriu um banco sem as tabelas do programa";
    } catch (const std::exception& e) {
        const QString erro = QString::fromUtf8(e.what());
        EXPECT_TRUE(erro.endsWith(QStringLiteral("Nada foi alterado nele; confira a seção [Banco de Dados] do arquivo %1.")
                                      .arg(outra.Arquivo("TrataXml.ini"))))
            << erro;
    }
    EXPECT_EQ(tabelas(), QStringList{QStringLiteral("ALHEIA")});
}

// The probe reads the server as the engine does ("[IPv6]/port" too), and tells a port that took
// its connection but answered nothing of Firebird's from a server that rejected the connection.
TEST(ModuloDados, SondaDoServidorLeOEnderecoComoOMotorEDizQuemNaoResponde)
{
    // A TCP port of the loopback, listening when asked (else let go: refused from then on); with
    // AResposta, each connection is answered with those bytes once a request arrives.
    struct TPorta {
        int soquete = -1;
        int porta = -1;
        std::thread atende;
        TPorta(int AFamilia, bool AOuvir, QByteArray AResposta = {})
        {
            soquete = ::socket(AFamilia, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_storage end{};
            socklen_t tam = AFamilia == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
            if (AFamilia == AF_INET6) {
                reinterpret_cast<sockaddr_in6*>(&end)->sin6_family = AF_INET6;
                reinterpret_cast<sockaddr_in6*>(&end)->sin6_addr = in6addr_loopback;
            } else {
                reinterpret_cast<sockaddr_in*>(&end)->sin_family = AF_INET;
                reinterpret_cast<sockaddr_in*>(&end)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            }
            if (soquete < 0 || ::bind(soquete, reinterpret_cast<sockaddr*>(&end), tam) != 0 ||
                (AOuvir && ::listen(soquete, 4) != 0) ||
                ::getsockname(soquete, reinterpret_cast<sockaddr*>(&end), &tam) != 0)
                return;
            porta = ntohs(AFamilia == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&end)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&end)->sin_port);
            if (!AOuvir) {
                ::close(soquete);
                soquete = -1;
            } else if (!AResposta.isEmpty()) {
                atende = std::thread([s = soquete, AResposta] {
                    const int c = ::accept(s, nullptr, nullptr);
                    char pedido[256];
                    if (c >= 0 && ::recv(c, pedido, sizeof pedido, 0) > 0)
                        (void)::send(c, AResposta.constData(), size_t(AResposta.size()), MSG_NOSIGNAL);
                    if (c >= 0)
                        ::close(c);
                });
            }
        }
        ~TPorta()
        {
            if (atende.joinable())
                atende.join();
            if (soquete >= 0)
                ::close(soquete);
        }
    };
    const QString estabelecer =
        QStringLiteral("Unable to complete network request to host \"srv\".\nFailed to establish a connection.");
    const QString rejeitada = QStringLiteral("connection rejected by remote interface");
    const TPorta fechada6(AF_INET6, false);
    const TPorta muda(AF_INET, true);
    // op_reject, as a Firebird server answers a protocol it will not speak.
    const TPorta firebird(AF_INET, true, QByteArray("\0\0\0\4", 4));
    ASSERT_GT(fechada6.porta, 0);
    ASSERT_GT(muda.porta, 0);
    ASSERT_GT(firebird.porta, 0);
    const struct {
        QString servidor;
        QString motor;
        bool falar;
        const char* causa;
    } casos[] = {
        {QStringLiteral("[::1]/%1").arg(fechada6.porta), estabelecer, false, "recusou a conexão"},
        {QStringLiteral("nao-existe.invalid/3050"), estabelecer, false, "não foi encontrado (nome desconhecido na rede)"},
        {QStringLiteral("127.0.0.1/%1").arg(muda.porta), rejeitada, true,
         "aceitou a conexão mas não respondeu como um servidor Firebird"},
        {QStringLiteral("127.0.0.1/%1").arg(firebird.porta), rejeitada, true, "rejeitou a conexão"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.servidor.toStdString());
        const int sonda = SondarServidorFirebird(c.servidor, 500, c.falar);
        const QString causa = CausaFalhaAoConectar(c.motor, c.servidor, sonda);
        EXPECT_TRUE(
            causa.startsWith(QStringLiteral("o servidor de banco de dados %1 ").arg(c.servidor) + QString::fromUtf8(c.causa)))
            << causa << " (sonda: " << sonda << ")";
    }
}
