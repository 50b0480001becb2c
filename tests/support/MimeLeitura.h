#pragma once
// Reads a MIME message back into its tree of parts, so tests can check what a sender built
// without trusting the sender's own code: unfolded headers, boundaries, base64 bodies and
// RFC 2047 encoded words.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace testsupport {

struct MimeParte {
    QList<QPair<QByteArray, QByteArray>> cabecalhos;  // unfolded, in order
    QByteArray corpo;                                  // raw body (leaf parts)
    QList<MimeParte> partes;                           // sub-parts of a multipart

    // First value of a header, name compared without case; empty when absent.
    QByteArray Cabecalho(const QByteArray& nome) const;
    int Contar(const QByteArray& nome) const;
    // "type/subtype" in lower case ("text/plain" when absent).
    QByteArray Tipo() const;
    // A parameter of a header ("boundary", "charset", "name"), unquoted.
    QByteArray Parametro(const QByteArray& cabecalho, const QByteArray& parametro) const;
    // The body with its transfer encoding undone.
    QByteArray Decodificado() const;
};

// Throws std::runtime_error on a structure it cannot read (missing boundary, no end).
MimeParte LerMime(const QByteArray& mensagem);
// Undoes RFC 2047 encoded words (UTF-8, ISO-8859-1, windows-1252; B and Q forms).
QString DecodificarCabecalho(const QByteArray& valor);

}  // namespace testsupport
