#include "BancoFirebird.h"

#include "rtl/Exception.h"

#include <ibase.h>

#include <QDir>

#include <cerrno>
#include <QFile>
#include <QRegularExpression>

namespace {

QString TextoStatus(const ISC_STATUS* status)
{
    QStringList partes;
    char buffer[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buffer, sizeof buffer, &p) > 0)
        partes << QString::fromUtf8(buffer).trimmed();
    return partes.join(QStringLiteral(" - "));
}

QString Aspas(const QString& s)
{
    QString r = s;
    r.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}

}  // namespace

void CriarBancoFirebird(const QString& APath, const QString& AServidor, const QString& AUsuario,
                        const QString& ASenha, const QString& ACharSet)
{
    static const QRegularExpression charsetValido(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!charsetValido.match(ACharSet).hasMatch())
        throw Exception(QStringLiteral("Conjunto de caracteres inválido: ") + ACharSet);
    const QString alvo = AServidor.trimmed().isEmpty() ? APath : AServidor.trimmed() + QLatin1Char(':') + APath;
    QString sql = QStringLiteral("CREATE DATABASE ") + Aspas(alvo);
    if (!AUsuario.isEmpty())
        sql += QStringLiteral(" USER ") + Aspas(AUsuario);
    if (!ASenha.isEmpty())
        sql += QStringLiteral(" PASSWORD ") + Aspas(ASenha);
    sql += QStringLiteral(" PAGE_SIZE 8192 DEFAULT CHARACTER SET ") + ACharSet;

    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    const QByteArray texto = sql.toUtf8();
    LimparErrnoParaFirebird();
    if (isc_dsql_execute_immediate(status, &db, &tr, 0, texto.constData(), SQL_DIALECT_V6, nullptr)) {
        const QString erro = TextoStatus(status);
        throw Exception(QStringLiteral("Não foi possível criar o banco de dados %1: %2").arg(APath, erro));
    }
    LimparErrnoParaFirebird();
    isc_detach_database(status, &db);
}

QStringList DividirScriptSQL(const QString& AScript)
{
    QStringList comandos;
    QString atual;
    const QStringList linhas = AScript.split(QLatin1Char('\n'));
    for (QString linha : linhas) {
        linha = linha.trimmed();
        if (linha.startsWith(QStringLiteral("--")))
            continue;
        if (linha.endsWith(QLatin1Char(';'))) {
            atual += linha.left(linha.size() - 1);
            if (!atual.trimmed().isEmpty())
                comandos << atual.trimmed();
            atual.clear();
        } else if (!linha.isEmpty()) {
            atual += linha + QLatin1Char('\n');
        }
    }
    if (!atual.trimmed().isEmpty())
        comandos << atual.trimmed();
    return comandos;
}

QStringList EsquemaBase()
{
    QFile f(QStringLiteral(":/application/esquema-base.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Esquema base do banco de dados não encontrado nos recursos do programa"));
    return DividirScriptSQL(QString::fromUtf8(f.readAll()));
}

void DefinirPastaTrabalhoFirebird(const QString& AFolder)
{
    QDir().mkpath(AFolder);
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", QFile::encodeName(AFolder));
    if (qEnvironmentVariableIsEmpty("FIREBIRD_TMP"))
        qputenv("FIREBIRD_TMP", QFile::encodeName(AFolder));
}

void LimparErrnoParaFirebird() { errno = 0; }

void EncerrarFirebird()
{
    LimparErrnoParaFirebird();
    fb_shutdown(0, fb_shutrsn_app_stopped);
}
