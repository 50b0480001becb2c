/*
 * Turns a database failure's engine text into one Portuguese line that names its cause.
 * CausaErroBanco tests lowercase substrings of the text in a fixed order, returns on the first
 * hit, and otherwise quotes the text. The connect and open variants first check cases that need
 * more than the text: the server probe's result, symbolic links on disk, or a file's first bytes.
 * They then fall back to CausaErroBanco. EErroBanco joins an operation phrase, which
 * OperacaoDoComando can derive from a statement, with that cause, and keeps the raw text for
 * ConexaoPerdida.
 */
#include "ErroBanco.h"

#include "BancoFirebird.h"
#include "KerboUtilTexto.h"

#include "KerboUtilArquivo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The engine could not open the database's file because there is none at that path.
bool ArquivoInexistente(const QString& AMotorMinusculo)
{
    // Both phrases must be present, and the test is case-sensitive, so every caller here passes
    // text already lowercased.
    return AMotorMinusculo.contains(QLatin1String("error while trying to open file")) &&
           AMotorMinusculo.contains(QLatin1String("no such file or directory"));
}

// The file starts with a Firebird database's header page: its type, a page size the engine
// writes, and an on-disk structure version marked as Firebird's.
bool ComecaComoBancoFirebird(const QString& AArquivo)
{
    QFile f(AArquivo);
    // A missing path, a folder or a file that cannot be opened for reading all count as not
    // starting like a database.
    if (!QFileInfo(AArquivo).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray inicio = f.read(20);
    // Fewer than 20 bytes cannot hold the two fields read below, so a short file fails here before
    // any copy.
    if (inicio.size() < 20 || inicio[0] != 1 /* pag_header */)
        return false;
    quint16 pagina = 0;
    quint16 ods = 0;
    // Each field is copied as a 16-bit value in the machine's byte order, from offsets 16 and 18.
    std::memcpy(&pagina, inicio.constData() + 16, sizeof pagina);
    std::memcpy(&ods, inicio.constData() + 18, sizeof ods);
    // The page size must be a power of two from 1024 to 32768: 8192 & 8191 is 0 and passes, while
    // 6144 & 6143 is 4096 and fails. The top bit of the version must also be set.
    return pagina >= 1024 && pagina <= 32768 && (pagina & (pagina - 1)) == 0 && (ods & 0x8000) != 0;
}

// A copy cut short, as measured by AComoEMenor; what to do with it.
QString BancoIncompleto(const QString& AComoEMenor)
{
    return QStringLiteral("o banco de dados está incompleto: ") + AComoEMenor +
           QStringLiteral(" (uma cópia interrompida?); copie-o de novo, inteiro");
}

// Returns group AGrupo of the first case-insensitive match, or an empty string when nothing
// matches; callers test isEmpty or print it blank. The pattern is compiled on every call.
QString Capturado(const QString& ATexto, const QString& APadrao, int AGrupo = 1)
{
    const QRegularExpression re(APadrao, QRegularExpression::CaseInsensitiveOption);
    return re.match(ATexto).captured(AGrupo);
}

}  // namespace

// Falls back to the driver's text only when the engine's text is blank after trimming.
QString TextoErroBanco(const QSqlError& AErro)
{
    const QString t = AErro.databaseText().trimmed();
    return t.isEmpty() ? AErro.text().trimmed() : t;
}

// Any alternative anywhere in the text counts, in any case; for example, "Error reading data from
// the connection" matches. The pattern is compiled once and then shared.
bool ConexaoBancoPerdida(const QString& AMotor)
{
    static const QRegularExpression re(
        QStringLiteral("connection (lost|shutdown|rejected)|error (reading|writing) data (from|to) the connection|"
                       "unable to complete network request|database .* shutdown|database not open|"
                       "attachment handle|connection is not open"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(AMotor).hasMatch();
}

// AErroRede is either one of the program's k* codes or an errno value; anything else, including
// the -1 of "not asked", gets the default wording.
QString CausaServidorSemConexao(const QString& AServidor, int AErroRede)
{
    const QString servidor = QStringLiteral("o servidor de banco de dados %1 ").arg(AServidor);
    switch (AErroRede) {
    case kServidorNaoEncontrado:
        return servidor + QStringLiteral("não foi encontrado (nome desconhecido na rede)");
    case kServidorNaoRespondeComoFirebird:
        return servidor + QStringLiteral("aceitou a conexão mas não respondeu como um servidor Firebird");
    case ECONNREFUSED:
        return servidor + QStringLiteral("recusou a conexão (nenhum Firebird atende nessa porta)");
    case ETIMEDOUT:
        return servidor + QStringLiteral("não respondeu (tempo esgotado)");
    case EHOSTUNREACH:
    case ENETUNREACH:
        return servidor + QStringLiteral("não pode ser alcançado pela rede");
    case kServidorDeNomesSemResposta:
        return servidor + QStringLiteral("não pôde ser procurado pelo nome: nenhum servidor de nomes (DNS) respondeu "
                                         "(confira o DNS desta estação, ou escreva em Servidor= o endereço IP do "
                                         "servidor)");
    default:
        return servidor + QStringLiteral("não aceitou a conexão (nenhum Firebird atende nesse endereço e porta, ou "
                                         "o servidor está desligado ou fora da rede)");
    }
}

// The order matters: ConexaoBancoPerdida's pattern also matches "connection rejected", so the
// rejected case is tested first, or it would be worded as unreachable.
QString CausaFalhaAoConectar(const QString& AMotor, const QString& AServidor, int AErroRede)
{
    // m is the one-line text quoted in the messages, and t is its lowercase copy for the
    // case-sensitive substring tests.
    const QString m = EmUmaLinha(AMotor);
    const QString t = m.toLower();
    const QString servidor = QStringLiteral("o servidor de banco de dados %1 ").arg(AServidor);
    if (t.contains(QLatin1String("failed to locate host machine")))
        return CausaServidorSemConexao(AServidor, kServidorNaoEncontrado);
    // The engine does not say why here, so the probe's code picks the wording; -1 gives the
    // default sentence.
    if (t.contains(QLatin1String("failed to establish a connection")))
        return CausaServidorSemConexao(AServidor, AErroRede);
    if (ConexaoRejeitada(m)) {
        // The engine says so too of a port that took the connection and never answered.
        if (AErroRede == kServidorNaoRespondeComoFirebird)
            return CausaServidorSemConexao(AServidor, AErroRede);
        return servidor + QStringLiteral("rejeitou a conexão");
    }
    // The engine's own words follow the server's name, since no finer cause is picked out.
    if (ConexaoBancoPerdida(m))
        return servidor + QStringLiteral("não pôde ser alcançado: ") + m;
    // The path is the server's: no file there is no database of that name on that server.
    if (ArquivoInexistente(t))
        return servidor + QStringLiteral("não tem banco de dados nesse caminho (confira o caminho do arquivo no "
                                         "servidor)");
    // The server says this of a copy cut short and of a few bytes of anything alike; its file is
    // not read from here, so both are said.
    if (t.contains(QLatin1String("file size is less than expected")))
        return QStringLiteral("o arquivo é menor do que o servidor espera: é uma cópia interrompida do banco de dados "
                              "(copie-o de novo, inteiro) ou um arquivo que não é um banco de dados Firebird (confira "
                              "o caminho do arquivo no servidor)");
    // Anything else goes to the general classifier, which makes its own one-line copy of AMotor.
    return CausaErroBanco(AMotor);
}

// Returns empty when stat resolves the name, since stat follows every link to a final target, and
// also when no link explains the failure.
QString CausaBancoLinkSemDestino(const QString& AArquivo)
{
    struct stat st {};
    // errno is read at once, because the QFileInfo and QFile calls below may overwrite it.
    const int erro = ::stat(QFile::encodeName(AArquivo).constData(), &st) == 0 ? 0 : errno;
    if (erro == 0)
        return QString();
    // The name itself is a link. ELOOP means links in a loop and gets no hint; ENOENT and other
    // errors get the unmounted-share hint.
    if (QFileInfo(AArquivo).isSymLink()) {
        const QString link = MotivoLinkSemDestino(AArquivo);
        if (link.isEmpty())
            return QString();
        return QStringLiteral("o arquivo ") + link +
               (erro == ELOOP ? QString() : QStringLiteral(" (uma pasta compartilhada não montada?)"));
    }
    // A plain missing file, with no loop involved, is left to the caller's own wording.
    if (erro != ELOOP)
        return QString();
    // The loop is in a folder of the path: the first one that cannot be resolved is named.
    const QString caminho = QDir::cleanPath(QFileInfo(AArquivo).absoluteFilePath());
    for (qsizetype barra = caminho.indexOf(QLatin1Char('/'), 1); barra > 0;
         barra = caminho.indexOf(QLatin1Char('/'), barra + 1)) {
        const QString pasta = caminho.left(barra);
        // A prefix is named only when its own stat fails with ELOOP and MotivoLinkSemDestino has
        // something to say about it.
        if (::stat(QFile::encodeName(pasta).constData(), &st) != 0 && errno == ELOOP)
            if (const QString link = MotivoLinkSemDestino(pasta); !link.isEmpty())
                return QStringLiteral("a pasta %1 do caminho ").arg(QDir::toNativeSeparators(pasta)) + link;
    }
    return QString();
}

// The checks run in order: a folder in place of the program's own database, then a link with no
// target, then a file cut short. With ANomeadoNoIni true, "is a directory" falls through to
// CausaErroBanco, which points at Arquivo=.
QString CausaFalhaAoAbrirBanco(const QString& AMotor, const QString& AArquivo, bool ANomeadoNoIni)
{
    const QString t = EmUmaLinha(AMotor).toLower();
    // Not named by the ini, the name is the program's own database: no Arquivo= to correct, the
    // folder is in the way of the database the program would make.
    if (!ANomeadoNoIni && t.contains(QLatin1String("is a directory")))
        return QStringLiteral("no lugar do arquivo do banco de dados há uma pasta, %1: mova-a para outro lugar, para "
                              "que o programa crie ali o banco de dados")
            .arg(QDir::toNativeSeparators(AArquivo));
    // A link to a share that is not mounted: the engine only says "no such file".
    if (ArquivoInexistente(t))
        if (const QString link = CausaBancoLinkSemDestino(AArquivo); !link.isEmpty())
            return link;
    // The engine says so of a database's copy cut short and of a few bytes of anything: only the
    // copy starts as a database does.
    if (t.contains(QLatin1String("file size is less than expected")) && ComecaComoBancoFirebird(AArquivo))
        return BancoIncompleto(
            QStringLiteral("o arquivo começa como um banco de dados Firebird, mas é menor do que o motor espera"));
    // Here "file size is less than expected" on a file that does not start like a database reaches
    // the general "not a Firebird database" wording.
    return CausaErroBanco(AMotor);
}

// This test ignores case, so callers pass the engine's text as it came.
bool FalhaAoEstabelecerConexao(const QString& AMotor)
{
    return AMotor.contains(QLatin1String("failed to establish a connection"), Qt::CaseInsensitive);
}

bool ConexaoRejeitada(const QString& AMotor)
{
    return AMotor.contains(QLatin1String("connection rejected"), Qt::CaseInsensitive);
}

// The first test that matches wins. A lost connection outranks everything. A text holding both
// "lock conflict" and "deadlock" gets the lock-conflict wording, because that test runs first.
QString CausaErroBanco(const QString& AMotor)
{
    const QString m = EmUmaLinha(AMotor);
    const QString t = m.toLower();
    if (ConexaoBancoPerdida(m))
        return QStringLiteral("a conexão com o banco de dados foi perdida");
    // One engine message covers both strings and numbers, so the words inside decide. For example,
    // "string right truncation ... expected length 60, actual 75" gives "cabem 60 caracteres, veio
    // com 75".
    if (t.contains(QLatin1String("string right truncation")) || t.contains(QLatin1String("string truncation"))) {
        const QString cabem = Capturado(m, QStringLiteral("expected length (\\d+)"));
        const QString veio = Capturado(m, QStringLiteral("actual (\\d+)"));
        // The lengths come from m in its original case; the regex ignores case, so either spelling
        // is found.
        if (t.contains(QLatin1String("right truncation")) && !cabem.isEmpty() && !veio.isEmpty())
            return QStringLiteral("texto maior que a coluna do banco de dados (cabem %1 caracteres, veio com %2)")
                .arg(cabem, veio);
        if (t.contains(QLatin1String("right truncation")))
            return QStringLiteral("texto maior que a coluna do banco de dados");
        // Without "right truncation", the words "out of range" or "overflow" mark a number that
        // does not fit.
        if (t.contains(QLatin1String("out of range")) || t.contains(QLatin1String("overflow")))
            return QStringLiteral("número fora do intervalo que a coluna do banco de dados aceita");
        return QStringLiteral("valor que não cabe na coluna do banco de dados");
    }
    // The same number wording applies when the text names no truncation at all.
    if (t.contains(QLatin1String("integer overflow")) || t.contains(QLatin1String("numeric value is out of range")))
        return QStringLiteral("número fora do intervalo que a coluna do banco de dados aceita");
    if (t.contains(QLatin1String("lock conflict")))
        return QStringLiteral("registro bloqueado por outra estação ou transação (conflito de bloqueio); tente de novo");
    if (t.contains(QLatin1String("deadlock")) || t.contains(QLatin1String("update conflicts with concurrent update")))
        return QStringLiteral("o mesmo registro foi alterado ao mesmo tempo por outra estação ou transação (impasse); "
                              "tente de novo");
    // Each part is added only when found. For example, constraint "PK_X" on table "XMLNFE" with
    // problematic key value ("ID" = 5) gives "... na tabela XMLNFE (restrição PK_X): ID = 5", with
    // the quotes stripped from the value.
    if (t.contains(QLatin1String("violation of primary or unique key"))) {
        const QString restricao = Capturado(m, QStringLiteral("constraint \"([^\"]+)\""));
        const QString tabela = Capturado(m, QStringLiteral("on table \"([^\"]+)\""));
        const QString valor = Capturado(m, QStringLiteral("problematic key value is \\((.*)\\)"));
        QString r = QStringLiteral("já existe um registro com a mesma chave");
        if (!tabela.isEmpty())
            r += QStringLiteral(" na tabela ") + tabela;
        if (!restricao.isEmpty())
            r += QStringLiteral(" (restrição ") + restricao + QLatin1Char(')');
        if (!valor.isEmpty())
            r += QStringLiteral(": ") + QString(valor).remove(QLatin1Char('"'));
        return r;
    }
    if (t.contains(QLatin1String("attempt to store duplicate value"))) {
        // The index name is appended only when the text names it in quotes.
        const QString indice = Capturado(m, QStringLiteral("unique index \"([^\"]+)\""));
        return QStringLiteral("já existe um registro com o mesmo valor") +
               (indice.isEmpty() ? QString() : QStringLiteral(" no índice único ") + indice);
    }
    if (t.contains(QLatin1String("violation of foreign key"))) {
        const QString restricao = Capturado(m, QStringLiteral("constraint \"([^\"]+)\""));
        return QStringLiteral("o registro depende de outro que não existe (chave estrangeira %1)").arg(restricao);
    }
    if (t.contains(QLatin1String("validation error for column"))) {
        // For example, column "XMLNFE"."CHNFE" captures both quoted parts and, once the quotes are
        // removed, reads XMLNFE.CHNFE. An unqualified name without quotes is taken up to the next
        // comma or quote.
        const QString coluna = Capturado(m, QStringLiteral("column ((\"[^\"]+\"\\.)?\"?[^\",]+\"?)")).remove(QLatin1Char('"'));
        // This is checked on the lowercase copy, so a null value of any case gives the "não aceita
        // valor vazio" wording.
        if (t.contains(QLatin1String("*** null ***")))
            return QStringLiteral("a coluna %1 do banco de dados não aceita valor vazio").arg(coluna);
        return QStringLiteral("valor inválido para a coluna %1 do banco de dados").arg(coluna);
    }
    if (t.contains(QLatin1String("your user name and password are not defined")))
        return QStringLiteral("o usuário ou a senha do banco de dados não foram aceitos pelo servidor (confira Usuario "
                              "e Senha)");
    if (t.contains(QLatin1String("database already opened with engine instance")))
        return QStringLiteral("o banco de dados está aberto por outra cópia do programa (um banco de dados embarcado "
                              "atende a um programa por vez): feche a outra cópia, ou use um servidor Firebird "
                              "(Servidor= na seção [Banco de Dados])");
    if (t.contains(QLatin1String("is a directory")))
        return QStringLiteral("no lugar do arquivo do banco de dados há uma pasta (confira Arquivo= na seção [Banco de "
                              "Dados])");
    // The connect and open variants handle "file size is less than expected" first; reaching here,
    // it is said only as not being a database.
    if (t.contains(QLatin1String("is not a valid database")) || t.contains(QLatin1String("file size is less than expected")))
        return QStringLiteral("o arquivo não é um banco de dados Firebird");
    if (ArquivoInexistente(t))
        return QStringLiteral("o arquivo do banco de dados não existe");
    if (t.contains(QLatin1String("read-only database")))
        return QStringLiteral("o banco de dados está aberto só para leitura");
    if (t.contains(QLatin1String("no space left on device")) || t.contains(QLatin1String("disk full")))
        return QStringLiteral("disco cheio no servidor do banco de dados");
    // The name is the word after " - ", up to the next space.
    if (t.contains(QLatin1String("table unknown")))
        return QStringLiteral("tabela desconhecida no banco de dados (%1)")
            .arg(Capturado(m, QStringLiteral("table unknown - ([^ ]+)")));
    if (t.contains(QLatin1String("column unknown")))
        return QStringLiteral("coluna desconhecida no banco de dados (%1)")
            .arg(Capturado(m, QStringLiteral("column unknown - ([^ ]+)")));
    // With no known cause, the engine's one-line text is quoted in its original case.
    return QStringLiteral("o banco de dados respondeu: ") + m;
}

// The match is anchored at the start, ignores case, and lets dot match line breaks, so select ...
// from spans lines, and the lazy .*? stops at the first from. "update or insert into" comes before
// "update" so that the longer form wins. A quoted name or a subquery as the object fails the
// match.
QString OperacaoDoComando(const QString& ASQL)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(select\\b.*?\\bfrom|insert\\s+into|update\\s+or\\s+insert\\s+into|update|delete\\s+from|"
                       "merge\\s+into|alter\\s+table|create\\s+(?:table|index|generator|sequence)|"
                       "set\\s+generator|execute\\s+procedure)\\s+([A-Za-z_][A-Za-z0-9_$]*)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(ASQL);
    if (!m.hasMatch())
        return QStringLiteral("ao executar um comando");
    // The verb is the first space-separated word of group 1. For example, "UPDATE OR INSERT INTO
    // xmlcfg" yields verb "update", and because group 1 holds "insert", the phrase is "ao gravar
    // em XMLCFG".
    const QString verbo = m.captured(1).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toLower();
    const QString objeto = m.captured(2).toUpper();
    if (verbo == QLatin1String("select"))
        return QStringLiteral("ao consultar ") + objeto;
    if (verbo == QLatin1String("insert") || verbo == QLatin1String("merge"))
        return QStringLiteral("ao inserir em ") + objeto;
    if (verbo == QLatin1String("update"))
        return m.captured(1).contains(QLatin1String("insert"), Qt::CaseInsensitive)
                   ? QStringLiteral("ao gravar em ") + objeto
                   : QStringLiteral("ao atualizar ") + objeto;
    if (verbo == QLatin1String("delete"))
        return QStringLiteral("ao apagar de ") + objeto;
    if (verbo == QLatin1String("alter") || verbo == QLatin1String("create"))
        return QStringLiteral("ao atualizar a estrutura do banco de dados (") + objeto + QLatin1Char(')');
    if (verbo == QLatin1String("set"))
        return QStringLiteral("ao ajustar o gerador ") + objeto;
    // Only "execute procedure" is left at this point, so its procedure name is what is shown.
    return QStringLiteral("ao executar ") + objeto;
}

// The cause is computed twice, once for the message and once for FCausa. For example, operation
// "ao inserir em XMLNFE" with a lock conflict gives "Erro do banco de dados ao inserir em XMLNFE:
// registro bloqueado ...".
EErroBanco::EErroBanco(const QString& AOperacao, const QString& AMotor)
    : Exception(QStringLiteral("Erro do banco de dados ") + AOperacao + QStringLiteral(": ") + CausaErroBanco(AMotor)),
      FOperacao(AOperacao),
      FCausa(CausaErroBanco(AMotor)),
      FMotor(AMotor)
{
}

// This tests the raw engine text kept in FMotor, not the Portuguese cause.
bool EErroBanco::ConexaoPerdida() const { return ConexaoBancoPerdida(FMotor); }
