#pragma once
// Whether the certificate that signed an invoice found in a monitored folder stands for the
// company. A signature that verifies only proves the file was signed with the key of the
// certificate it carries, and anyone can make a certificate that names the company: the
// folders are the program's one untrusted input, so their signer must be known.

#include <QByteArray>
#include <QDateTime>
#include <QString>

class TNFe;

enum class TConfiancaAssinante { Confiavel, NaoReconhecido, SemCadeia, ForaDaValidade, OutroCNPJ, ImproprioParaAssinar };

struct TResultadoConfianca {
    TConfiancaAssinante Resultado = TConfiancaAssinante::NaoReconhecido;
    // The cause in the user's words ("assinada por certificado ..."); empty when trusted.
    QString Motivo;
    bool Confiavel() const { return Resultado == TConfiancaAssinante::Confiavel; }
};

// ADERAssinante is the certificate whose key verified the invoice's signature. It must be fit
// to sign: no CA (neither CA:TRUE nor counted as one by OpenSSL), no keyCertSign, an RSA key
// of 1024 bits or more; digitalSignature or nonRepudiation when it states its key usage;
// clientAuth, emailProtection or any purpose when it states extended ones. It is trusted when
// it is the company's configured certificate (ADERConfigurado, same DER), or when it chains to
// a CA of APastaAC with the whole chain valid at ADhEmi (the instant it names: its own zone,
// local time when it has none), checked at OpenSSL's security level 1 (no MD5 or SHA-1
// signature, no key below 1024 bits). The system's CA store vouches for nothing here: it holds web
// authorities, which issue no ICP-Brasil identity. Revocation is not checked (no revocation
// list is at hand offline).
// Who it stands for comes from its ICP-Brasil other-name only (DocumentoICPBrasil; the
// configured certificate, chosen by the company, may also name it in its subject): a CNPJ
// emitter (ACNPJCPFEmitente of 14 digits) must share its root (first 8 digits), a CPF
// emitter (11 digits) must be that very CPF.
// Thread-safe. The folder's CAs are read again when any of its files changes (name, size,
// time or content; looked at most five times a second). A chain that verified is remembered
// with the period its certificates share, so the invoices of one certificate cost one chain
// check; a refusal is remembered only when no other moment could change it.
TResultadoConfianca ConferirAssinante(const QByteArray& ADERAssinante, const QDateTime& ADhEmi,
                                      const QString& ACNPJCPFEmitente, const QByteArray& ADERConfigurado,
                                      const QString& APastaAC);

// The same for an invoice as read from its file: the emitter is its Emit's CNPJ or CPF and the
// moment is its dhEmi (dEmi before layout 3.00) as written. dhEmi is AAAA-MM-DDThh:mm:ss with
// the UTC offset the layout admits (-11:00 to +12:00, whole hours) or with none (the machine's
// local time); dEmi is AAAA-MM-DD. Any other form is refused with a line naming the field and
// the form, whoever signed.
TResultadoConfianca ConferirAssinante(const QByteArray& ADERAssinante, const TNFe& ANota,
                                      const QByteArray& ADERConfigurado, const QString& APastaAC);

// The same with the emitter and the date's text (AEmissao as written; ASoData for dEmi) taken
// from an invoice already read.
TResultadoConfianca ConferirAssinante(const QByteArray& ADERAssinante, const QString& ACNPJCPFEmitente,
                                      const QString& AEmissao, bool ASoData, const QByteArray& ADERConfigurado,
                                      const QString& APastaAC);
