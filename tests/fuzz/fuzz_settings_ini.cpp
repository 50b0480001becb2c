// The program's ini file as a person may leave it, any bytes, with keys written into it as
// "Salvar Alterações" and the credentials' encryption do. Oracle, by bytes: every line of the
// file is in the result, in order and unchanged, except the written keys' own lines, which
// hold "name=value"; the only lines added are those keys and their sections' headers (with
// a blank line before an appended section); and the reader finds each value written.

#include "Exception.h"
#include "FuzzSupport.h"
#include "IniFiles.h"

#include <QFile>
#include <QList>

#include <cstdlib>

namespace {

struct TLinha {
    QByteArray Texto;
    QByteArray Fim;
};

QList<TLinha> Linhas(const QByteArray& b)
{
    QList<TLinha> r;
    qsizetype ini = 0;
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (b[i] != '\r' && b[i] != '\n')
            continue;
        const qsizetype fim = b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n' ? i + 2 : i + 1;
        r.append({b.mid(ini, i - ini), b.mid(i, fim - i)});
        i = fim - 1;
        ini = fim;
    }
    if (ini < b.size())
        r.append({b.mid(ini), QByteArray()});
    return r;
}

const QList<TChaveIni> kChaves{
    {QStringLiteral("Servidor Nuvem"), QStringLiteral("Senha"), QStringLiteral("ENC1:c2VncmVkbw==#abc")},
    {QStringLiteral("Baixa XML"), QStringLiteral("Leitura Automatica"), QStringLiteral("1")},
};

// The name of a key line as written before its "=", without what the ini format trims around
// it (every byte up to the space).
QByteArray Nome(const QByteArray& ALinha)
{
    const qsizetype igual = ALinha.indexOf('=');
    if (igual < 0)
        return QByteArray();
    qsizetype ini = 0;
    qsizetype fim = igual;
    while (ini < fim && quint8(ALinha[ini]) <= ' ')
        ++ini;
    while (fim > ini && quint8(ALinha[fim - 1]) <= ' ')
        --fim;
    return ALinha.mid(ini, fim - ini);
}

bool Escrita(const QByteArray& ALinha)
{
    for (const TChaveIni& k : kChaves)
        if (Nome(ALinha).compare(k.Nome.toUtf8(), Qt::CaseInsensitive) == 0 && ALinha.endsWith('=' + k.Valor.toUtf8()) &&
            ALinha.indexOf('=') == ALinha.size() - k.Valor.size() - 1)
            return true;
    return false;
}

bool Acrescentada(const QByteArray& ALinha)
{
    if (ALinha.isEmpty() || Escrita(ALinha))
        return true;
    for (const TChaveIni& k : kChaves)
        if (ALinha == '[' + k.Secao.toUtf8() + ']')
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString arquivo = fuzz::ArquivoTemporario(QStringLiteral("TrataXml.ini"));
    const QByteArray antes = fuzz::Bytes(data, size);
    {
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(antes) != antes.size())
            return 0;
    }
    try {
        GravarChavesIni(arquivo, kChaves);
    } catch (const Exception&) {
        std::abort();  // nothing here may fail
    }
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray depois = f.readAll();

    const QList<TLinha> a = Linhas(antes);
    const QList<TLinha> d = Linhas(depois);
    qsizetype i = 0;
    qsizetype j = 0;
    while (j < d.size()) {
        // The last line may gain an end.
        const bool mesmoFim = i < a.size() && (a[i].Fim == d[j].Fim || (i == a.size() - 1 && a[i].Fim.isEmpty()));
        if (i < a.size() && mesmoFim && a[i].Texto == d[j].Texto) {
            ++i, ++j;
        } else if (i < a.size() && mesmoFim && Escrita(d[j].Texto) &&
                   Nome(a[i].Texto).compare(Nome(d[j].Texto), Qt::CaseInsensitive) == 0) {
            ++i, ++j;  // a key's own line, rewritten in place
        } else if (Acrescentada(d[j].Texto)) {
            ++j;
        } else {
            std::abort();  // a line of the file lost or changed
        }
    }
    if (i != a.size())
        std::abort();

    const TMemIniFile lido(arquivo);
    for (const TChaveIni& k : kChaves)
        if (lido.ReadString(k.Secao, k.Nome, QString()) != k.Valor)
            std::abort();
    return 0;
}
