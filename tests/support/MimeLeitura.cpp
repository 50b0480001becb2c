/*
 * Parses a raw MIME message into a MimeParte tree and turns encoded header words into text.
 * LerMime splits the headers from the body and unfolds them. For a multipart type it cuts the body
 * at each boundary and parses every part recursively. The MimeParte accessors then look up
 * headers, the type and parameters, and undo base64.
 */
#include "MimeLeitura.h"

#include <QRegularExpression>

#include <stdexcept>

namespace testsupport {

namespace {

QString Cp1252(const QByteArray& b)
{
    // The 0x80-0x9F range differs from Latin-1; the tests only use characters outside it
    // or the euro sign.
    QString s;
    for (char c : b) {
        const unsigned char u = static_cast<unsigned char>(c);
        s += u == 0x80 ? QChar(0x20AC) : QChar(u);
    }
    return s;
}

// Charset names compare without case; any name other than the UTF-8 and windows-1252 spellings,
// ISO-8859-1 included, is read as Latin-1.
QString DecodificarBytes(const QByteArray& bytes, const QByteArray& charset)
{
    const QByteArray cs = charset.toLower();
    if (cs == "utf-8" || cs == "utf8")
        return QString::fromUtf8(bytes);
    if (cs == "windows-1252" || cs == "cp1252")
        return Cp1252(bytes);
    return QString::fromLatin1(bytes);
}

}  // namespace

QByteArray MimeParte::Cabecalho(const QByteArray& nome) const
{
    for (const auto& c : cabecalhos)
        if (c.first.compare(nome, Qt::CaseInsensitive) == 0)
            return c.second;
    return {};
}

int MimeParte::Contar(const QByteArray& nome) const
{
    int n = 0;
    for (const auto& c : cabecalhos)
        if (c.first.compare(nome, Qt::CaseInsensitive) == 0)
            ++n;
    return n;
}

QByteArray MimeParte::Tipo() const
{
    const QByteArray ct = Cabecalho("Content-Type");
    if (ct.isEmpty())
        return "text/plain";
    // Parameters are dropped: "Text/HTML; charset=utf-8" gives text/html.
    return ct.split(';').first().trimmed().toLower();
}

QByteArray MimeParte::Parametro(const QByteArray& cabecalho, const QByteArray& parametro) const
{
    const QList<QByteArray> partes = Cabecalho(cabecalho).split(';');
    for (int i = 1; i < partes.size(); ++i) {
        const QByteArray p = partes[i].trimmed();
        const int igual = p.indexOf('=');
        if (igual < 0 || p.left(igual).trimmed().compare(parametro, Qt::CaseInsensitive) != 0)
            continue;
        QByteArray v = p.mid(igual + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2).replace("\\\"", "\"").replace("\\\\", "\\");
        return v;
    }
    return {};
}

QByteArray MimeParte::Decodificado() const
{
    const QByteArray cte = Cabecalho("Content-Transfer-Encoding").trimmed().toLower();
    if (cte == "base64") {
        QByteArray limpo = corpo;
        // Line breaks are removed before a strict decode, so any other invalid character throws.
        // Other transfer encodings return the body unchanged.
        limpo.replace("\r", "").replace("\n", "");
        const auto r = QByteArray::fromBase64Encoding(limpo, QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            throw std::runtime_error("base64 inválido numa parte");
        return *r;
    }
    return corpo;
}

MimeParte LerMime(const QByteArray& mensagem)
{
    MimeParte p;
    // A message starting with CRLF has no headers. One with no blank line is all headers with an
    // empty body.
    qsizetype fimCab = mensagem.indexOf("\r\n\r\n");
    QByteArray cab;
    if (mensagem.startsWith("\r\n")) {
        fimCab = 0;
        p.corpo = mensagem.mid(2);
    } else if (fimCab < 0) {
        cab = mensagem;
    } else {
        cab = mensagem.left(fimCab);
        p.corpo = mensagem.mid(fimCab + 4);
    }
    for (const QByteArray& linha : cab.split('\n')) {
        QByteArray l = linha;
        if (l.endsWith('\r'))
            l.chop(1);
        if (l.isEmpty())
            continue;
        // A leading space or tab continues the previous header, joined by one space. A line with
        // no ':' or with ':' first throws.
        if ((l.startsWith(' ') || l.startsWith('\t')) && !p.cabecalhos.isEmpty()) {
            p.cabecalhos.last().second += ' ' + l.trimmed();
            continue;
        }
        const qsizetype dp = l.indexOf(':');
        if (dp <= 0)
            throw std::runtime_error("linha de cabeçalho sem ':': " + l.toStdString());
        p.cabecalhos.append({l.left(dp).trimmed(), l.mid(dp + 1).trimmed()});
    }
    if (!p.Tipo().startsWith("multipart/"))
        return p;
    const QByteArray fronteira = p.Parametro("Content-Type", "boundary");
    if (fronteira.isEmpty())
        throw std::runtime_error("multipart sem boundary");
    const QByteArray delim = "--" + fronteira;
    // The prepended CRLF lets a delimiter on the first line match like later ones; text before the
    // first delimiter is skipped.
    const QByteArray corpo = "\r\n" + p.corpo;
    qsizetype pos = corpo.indexOf("\r\n" + delim);
    if (pos < 0)
        throw std::runtime_error("nenhuma parte");
    // For "--b\r\nH: v\r\n\r\nx\r\n--b--" the one part is "H: v\r\n\r\nx", and "--" after the next
    // delimiter ends the loop.
    for (;;) {
        pos += 2 + delim.size();
        if (corpo.mid(pos, 2) == "--")
            break;
        const qsizetype inicio = corpo.indexOf("\r\n", pos) + 2;
        const qsizetype proxima = corpo.indexOf("\r\n" + delim, inicio);
        if (proxima < 0)
            throw std::runtime_error("multipart sem fim");
        p.partes << LerMime(corpo.mid(inicio, proxima - inicio));
        pos = proxima;
    }
    p.corpo.clear();
    return p;
}

QString DecodificarCabecalho(const QByteArray& valor)
{
    static const QRegularExpression palavra(QStringLiteral("=\\?([^?]+)\\?([bBqQ])\\?([^?]*)\\?="));
    const QString texto = QString::fromLatin1(valor);
    QString saida;
    qsizetype ultimo = 0;
    bool anteriorCodificada = false;
    auto it = palavra.globalMatch(texto);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString entre = texto.mid(ultimo, m.capturedStart() - ultimo);
        // White space between two encoded words is not part of the text.
        if (!(anteriorCodificada && entre.trimmed().isEmpty()))
            saida += entre;
        const QByteArray cs = m.captured(1).toLatin1();
        QByteArray dados = m.captured(3).toLatin1();
        QByteArray bytes;
        // Q words turn '_' into a space and =XX into a byte. In "=?UTF-8?Q?Ol=C3=A1?=
        // =?UTF-8?Q?_mundo?=" the space between the words is dropped, giving "Olá mundo".
        if (m.captured(2).toUpper() == QLatin1String("B")) {
            bytes = QByteArray::fromBase64(dados);
        } else {
            dados.replace('_', ' ');
            bytes = QByteArray::fromPercentEncoding(dados, '=');
        }
        saida += DecodificarBytes(bytes, cs);
        ultimo = m.capturedEnd();
        anteriorCodificada = true;
    }
    saida += texto.mid(ultimo);
    return saida;
}

}  // namespace testsupport
