// The program's ini file as a person may leave it, any bytes, with keys written into it as
// "Salvar Alterações" and the credentials' encryption do. Oracle, by bytes: every line of the
// file is in the result, in order and unchanged, except the written keys' own lines, which
// hold "name=value"; the only lines added are those keys and their sections' headers (with
// a blank line before an appended section); a UTF-8 mark at the start stays there and is
// part of no line; and the reader, reading the file again, finds each value written. Or the
// writer refuses on one line naming the file, and the file is byte for byte as it was: never
// for a text that iconv reads as UTF-8 without NUL bytes, always for one that starts with a
// UTF-16 or UTF-32 mark.

#include "Exception.h"
#include "FuzzSupport.h"
#include "IniFiles.h"

#include <QFile>
#include <QList>

#include <iconv.h>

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

// Whole UTF-8 to iconv, after its mark if any, and no NUL byte: text that any writer of 8-bit
// lines can write back as it is.
bool TextoUTF8(const QByteArray& ABytes)
{
    if (ABytes.contains('\0'))
        return false;
    QByteArray b = ABytes.startsWith("\xEF\xBB\xBF") ? ABytes.mid(3) : ABytes;
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == iconv_t(-1))
        std::abort();
    QByteArray saida(b.size() * 4 + 4, '\0');
    char* entrada = b.data();
    size_t restaEntrada = size_t(b.size());
    char* s = saida.data();
    size_t restaSaida = size_t(saida.size());
    const size_t n = iconv(cd, &entrada, &restaEntrada, &s, &restaSaida);
    iconv_close(cd);
    return n != size_t(-1) && restaEntrada == 0;
}

// A byte-order mark of UTF-16 (or UTF-32, which starts the same way).
bool MarcaLarga(const QByteArray& ABytes)
{
    return ABytes.startsWith("\xFF\xFE") || ABytes.startsWith("\xFE\xFF") || ABytes.startsWith(QByteArray("\0\0\xFE\xFF", 4));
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
    QString erro;
    bool recusou = false;
    try {
        GravarChavesIni(arquivo, kChaves);
    } catch (const Exception& e) {
        recusou = true;
        erro = e.Message();
    }
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray depois = f.readAll();
    if (recusou) {
        if (depois != antes || !erro.contains(arquivo) || erro.contains(u'\n') || erro.contains(u'\r'))
            std::abort();  // a refusal leaves the file whole and says so on one line
        if (TextoUTF8(antes))
            std::abort();  // nothing stands in the way of writing it
        return 0;
    }
    if (MarcaLarga(antes))
        std::abort();  // 8-bit lines in a text of 16 or 32 bits

    // A UTF-8 mark belongs to the file, not to its first line: it stays at the very start, in
    // front of whatever line comes first (one the writer added, when the file held only it).
    const QByteArray marca("\xEF\xBB\xBF");
    if (antes.startsWith(marca) != depois.startsWith(marca))
        std::abort();  // the mark lost or added
    const qsizetype semMarca = antes.startsWith(marca) ? marca.size() : 0;
    const QList<TLinha> a = Linhas(antes.mid(semMarca));
    const QList<TLinha> d = Linhas(depois.mid(semMarca));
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
