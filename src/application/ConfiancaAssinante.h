#pragma once
// Whether the certificate that signed an invoice found in a monitored folder stands for the
// company. A signature that verifies only proves the file was signed with the key of the
// certificate it carries, and anyone can make a certificate that names the company: the
// folders are the program's one untrusted input, so their signer must be known.

#include <QByteArray>
#include <QDateTime>
#include <QString>

enum class TConfiancaAssinante { Confiavel, NaoReconhecido, SemCadeia, ForaDaValidade, OutroCNPJ };

struct TResultadoConfianca {
    TConfiancaAssinante Resultado = TConfiancaAssinante::NaoReconhecido;
    // The cause in the user's words ("assinada por certificado ..."); empty when trusted.
    QString Motivo;
    bool Confiavel() const { return Resultado == TConfiancaAssinante::Confiavel; }
};

// ADERAssinante is the certificate whose key verified the invoice's signature. It is trusted
// when it is the company's configured certificate (ADERConfigurado, same DER), or when it
// chains to a CA of APastaAC or of the system's store with the whole chain valid at ADhEmi;
// in both cases the CNPJ it carries must have the root (first 8 digits) of ACNPJEmitente.
// Thread-safe. The folder's CAs are read again when the folder changes; a chain that
// verified is remembered with the period its certificates share, so the invoices of one
// certificate cost one chain check.
TResultadoConfianca ConferirAssinante(const QByteArray& ADERAssinante, const QDateTime& ADhEmi,
                                      const QString& ACNPJEmitente, const QByteArray& ADERConfigurado,
                                      const QString& APastaAC);
