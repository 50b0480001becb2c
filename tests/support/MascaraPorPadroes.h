#pragma once
// The masking of secrets as three patterns over the whole text, the way it was first
// written: the reference the one-pass masking must agree with (tests), and its old cost on
// normal text (benchmark). On many unclosed openings it runs for minutes.

#include <QRegularExpression>
#include <QString>

namespace testsupport {

inline QString OcultarPorPadroes(const QString& texto)
{
    static const QString nomes = QStringLiteral("senha|password|passwd|pwd|pin|chavePrivada|privateKey");
    static const QRegularExpression elemento(
        QStringLiteral("(<(?:[\\w.-]+:)?(?:%1)(?:\\s[^>]*)?>)([^<]*)(</(?:[\\w.-]+:)?(?:%1)\\s*>)").arg(nomes),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression atributo(QStringLiteral("(\\s(?:%1)\\s*=\\s*)(\"[^\"]*\"|'[^']*')").arg(nomes),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression pem(
        QStringLiteral("-----BEGIN [A-Z ]*PRIVATE KEY-----.*?-----END [A-Z ]*PRIVATE KEY-----"),
        QRegularExpression::DotMatchesEverythingOption);
    QString r = texto;
    r.replace(elemento, QStringLiteral("\\1***\\3"));
    r.replace(atributo, QStringLiteral("\\1\"***\""));
    r.replace(pem, QStringLiteral("***"));
    return r;
}

}  // namespace testsupport
