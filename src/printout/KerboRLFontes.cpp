#include "KerboRLFontes.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace rl {

namespace {

void Poe16(QByteArray& b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xff));
}

void Poe32(QByteArray& b, quint32 v)
{
    Poe16(b, quint16(v >> 16));
    Poe16(b, quint16(v & 0xffff));
}

quint16 Le16(const QByteArray& b, qsizetype i)
{
    return qFromBigEndian<quint16>(b.constData() + i);
}

quint32 SomaTabela(const QByteArray& t)
{
    quint32 soma = 0;
    for (qsizetype i = 0; i < t.size(); i += 4) {
        quint32 v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | quint8(i + k < t.size() ? t[i + k] : 0);
        soma += v;
    }
    return soma;
}

// Names of the copy: its own family (the original's is reserved for the unmodified face), the
// original's copyright, trademark and licence records kept.
QByteArray TabelaNomes(const QByteArray& original, const QString& familia)
{
    struct Registro {
        quint16 Id;
        QByteArray Texto;  // UTF-16BE
    };
    std::vector<Registro> registros;
    auto utf16 = [](const QString& s) {
        QByteArray b;
        for (QChar c : s)
            Poe16(b, c.unicode());
        return b;
    };
    if (original.size() >= 6) {
        const quint16 n = Le16(original, 2);
        const quint16 base = Le16(original, 4);
        for (quint16 i = 0; i < n && 6 + 12 * (i + 1) <= original.size(); ++i) {
            const qsizetype r = 6 + 12 * i;
            const quint16 plataforma = Le16(original, r), codificacao = Le16(original, r + 2), lingua = Le16(original, r + 4);
            const quint16 id = Le16(original, r + 6), tam = Le16(original, r + 8), pos = Le16(original, r + 10);
            const bool mantido = id == 0 || id == 7 || id == 13 || id == 14;
            if (!mantido || plataforma != 3 || codificacao != 1 || lingua != 0x409 || base + pos + tam > original.size())
                continue;
            registros.push_back({id, original.mid(base + pos, tam)});
        }
    }
    QString ps = familia;
    ps.remove(u' ');
    registros.push_back({1, utf16(familia)});
    registros.push_back({2, utf16(QStringLiteral("Regular"))});
    registros.push_back({3, utf16(familia + QStringLiteral(" Regular"))});
    registros.push_back({4, utf16(familia)});
    registros.push_back({6, utf16(ps + QStringLiteral("-Regular"))});
    std::stable_sort(registros.begin(), registros.end(), [](const Registro& a, const Registro& b) { return a.Id < b.Id; });

    QByteArray t;
    Poe16(t, 0);
    Poe16(t, quint16(registros.size()));
    Poe16(t, quint16(6 + 12 * registros.size()));
    QByteArray textos;
    for (const Registro& r : registros) {
        Poe16(t, 3);
        Poe16(t, 1);
        Poe16(t, 0x409);
        Poe16(t, r.Id);
        Poe16(t, quint16(r.Texto.size()));
        Poe16(t, quint16(textos.size()));
        textos += r.Texto;
    }
    return t + textos;
}

// A TrueType file from its tables (tag order, 4-byte aligned, checksums filled in).
QByteArray MontarSfnt(const std::map<QByteArray, QByteArray>& tabelas)
{
    const quint16 n = quint16(tabelas.size());
    quint16 potencia = 1, log2 = 0;
    while (potencia * 2 <= n) {
        potencia *= 2;
        ++log2;
    }
    QByteArray f;
    Poe32(f, 0x00010000);
    Poe16(f, n);
    Poe16(f, quint16(potencia * 16));
    Poe16(f, log2);
    Poe16(f, quint16(n * 16 - potencia * 16));
    quint32 pos = 12 + 16 * n;
    QByteArray dados;
    for (const auto& [tag, t] : tabelas) {
        f += tag;
        Poe32(f, SomaTabela(t));
        Poe32(f, pos);
        Poe32(f, quint32(t.size()));
        QByteArray alinhada = t;
        while (alinhada.size() % 4)
            alinhada.append('\0');
        dados += alinhada;
        pos += quint32(alinhada.size());
    }
    return f + dados;
}

// The regular face of the system family copied under the new family, or empty.
QByteArray CopiaSemHinting(const QString& sistema, const QString& nova, double emNegrito)
{
    QFont q(sistema);
    q.setWeight(QFont::Normal);
    q.setStyle(QFont::StyleNormal);
    q.setHintingPreference(QFont::PreferNoHinting);
    const QRawFont raw = QRawFont::fromFont(q);
    if (!raw.isValid() || raw.familyName().compare(sistema, Qt::CaseInsensitive) != 0)
        return {};
    std::map<QByteArray, QByteArray> tabelas;
    static const char* const copiadas[] = {"cmap", "glyf", "loca", "head", "hhea", "hmtx", "maxp",
                                           "OS/2", "post", "gasp", "kern", "GDEF", "GPOS", "GSUB"};
    for (const char* tag : copiadas) {
        const QByteArray t = raw.fontTable(tag);
        if (!t.isEmpty())
            tabelas[QByteArray(tag)] = t;
    }
    for (const char* exigida : {"cmap", "glyf", "loca", "head", "hhea", "hmtx", "maxp"})
        if (!tabelas.count(QByteArray(exigida)))
            return {};
    tabelas["name"] = TabelaNomes(raw.fontTable("name"), nova);
    // A control program that turns glyph instructions off (INSTCTRL, selector 1): FreeType then
    // loads outlines unhinted whatever the caller asks.
    tabelas["prep"] = QByteArray("\xB1\x01\x01\x8E", 4);
    // The PDF engine draws synthetic bold as a second copy of the text moved by half the
    // underline thickness: set to what brings the regular stems near the bold ones (as a share
    // of the em, so that thin strokes of the serif face are not seen doubled).
    QByteArray& post = tabelas["post"];
    const quint16 unidades = tabelas["head"].size() >= 20 ? Le16(tabelas["head"], 18) : 2048;
    if (post.size() >= 12) {
        const quint16 espessura = quint16(std::lround(unidades * emNegrito * 2));
        post[10] = char(espessura >> 8);
        post[11] = char(espessura & 0xff);
    }
    return MontarSfnt(tabelas);
}

struct Registradas {
    QString Sans;
    QString Serif;
};

QString Registrar(const QString& sistema, const QString& nova, double emNegrito)
{
    const QByteArray dados = CopiaSemHinting(sistema, nova, emNegrito);
    if (dados.isEmpty())
        return sistema;
    const int id = QFontDatabase::addApplicationFontFromData(dados);
    const QStringList familias = QFontDatabase::applicationFontFamilies(id);
    return familias.isEmpty() ? sistema : familias.front();
}

const Registradas& Copias()
{
    static const Registradas r = [] {
        return Registradas{Registrar(QStringLiteral("Liberation Sans"), QStringLiteral("KerboRL Sans"), 0.05),
                           Registrar(QStringLiteral("Liberation Serif"), QStringLiteral("KerboRL Serif"), 0.04)};
    }();
    return r;
}

}  // namespace

QString FamiliaQt(const QString& familia)
{
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (familia.compare(QStringLiteral("Arial"), Qt::CaseInsensitive) == 0)
        return gui ? Copias().Sans : QStringLiteral("Liberation Sans");
    if (familia.compare(QStringLiteral("Times New Roman"), Qt::CaseInsensitive) == 0)
        return gui ? Copias().Serif : QStringLiteral("Liberation Serif");
    // The engine does not embolden monospaced faces on screen: Courier keeps its bold file.
    if (familia.compare(QStringLiteral("Courier New"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Mono");
    return familia;
}

}  // namespace rl
