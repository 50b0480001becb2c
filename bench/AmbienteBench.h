#pragma once
// Set-up shared by the benchmarks that drive the program's core: the file reader and one GUI
// application for the process, with the embedded database engine's lock files in a
// throw-away folder.

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <string>

namespace bench {

inline QByteArray Ler(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ANome is the program name the application sees.
inline void GarantirAplicacao(const char* ANome)
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static std::string nome = ANome;
    static char* argv[] = {nome.data(), nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir trava;
    qputenv("FIREBIRD_LOCK", QFile::encodeName(trava.path()));
    qputenv("FIREBIRD_TMP", QFile::encodeName(trava.path()));
    // Never destroyed: Qt Sql's own globals go first at exit.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// The limit a recording can reach on this database and disk: ALinhas rows of XMLNFE with the
// given text, inserted through one prepared statement in one transaction and committed once,
// keys above AIdInicial. Deleted again afterwards; nanoseconds of the insert and commit.
inline qint64 InsercaoSimples(const QString& AConexao, int ALinhas, const QString& AXml, qint64 AIdInicial = 900000000)
{
    QSqlDatabase db = QSqlDatabase::database(AConexao);
    QElapsedTimer t;
    t.start();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into XMLNFE (ID, XNUMERONFE, XSERIE, CHNFE, CODLOJA, CNPJCPF, XNOME, IE, DHEMI, "
                             "TPNF, VNF, DIGVAL, DHRECBTO, NPROT, NFE, DFE, CAMINHOLOCAL, XML) values "
                             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'L', 'F', ?, ?)"));
    const QDateTime agora = QDateTime::currentDateTime();
    for (int i = 0; i < ALinhas; ++i) {
        const QString chave = QString::number(AIdInicial + i).rightJustified(44, QLatin1Char('9'));
        const QVariantList v{AIdInicial + i, QStringLiteral("000000001"), QStringLiteral("1"), chave, 0,
                             QStringLiteral("06929383000163"), QStringLiteral("EMPRESA"), QStringLiteral("123"), agora, 1,
                             10.0, QStringLiteral("abc="), agora, QStringLiteral("143180000000001"),
                             QStringLiteral("/tmp/x-nfe.xml"), AXml};
        for (int c = 0; c < v.size(); ++c)
            q.bindValue(c, v[c]);
        q.exec();
    }
    q.finish();
    db.commit();
    const qint64 ns = t.nsecsElapsed();
    QSqlQuery apaga(db);
    apaga.exec(QStringLiteral("delete from XMLNFE where ID >= %1").arg(AIdInicial));
    return ns;
}

}  // namespace bench
