#pragma once
// The one check every invoice text goes through before it is kept (a row's XML, a filed copy)
// or sent (the upload) or printed: its bytes against what its row expects. What passes comes
// back as a TNotaConferida, which only ConferirNota makes, and storing, printing and uploading
// take nothing else: the text kept is exactly the one document that was checked.

#include "rtl/Currency.h"
#include "rtl/DateTime.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class TKerboNFe;

// Who the company is, for its own invoices (the monitored folders): the emitter must be its
// CNPJ and the signer a certificate it is known by (ConferirAssinante).
struct TEmpresaNota {
    QString CNPJ;
    QByteArray Certificado;  // DER of the configured certificate; empty when none is loaded
    QString PastaAC;         // "CertificadosAC"
};

// What ties an invoice to its row: the row's DIGVAL (the authority's digest of the key's
// invoice) or, without one, the text the row stored when it was made, whose signature digest
// is then the one expected.
struct TVinculoLinha {
    TVinculoLinha(QString ADigVal = QString(), QString ATextoGuardado = QString(), QString ADe = QString())
        : DigVal(std::move(ADigVal)), TextoGuardado(std::move(ATextoGuardado)), De(std::move(ADe))
    {
    }
    QString DigVal;
    QString TextoGuardado;
    // What DigVal is the digest of when it is not the row's (an invoice of the key accepted
    // before it has a row), named in the refusal.
    QString De;
};

// Whether the row has anything to bind an invoice to: a DIGVAL or a signed text.
bool LinhaVincula(const TVinculoLinha& ALinha);

struct TNotaEsperada {
    // The row's key; empty: the invoice's own (the folder import, which finds or makes the
    // row by it).
    QString Chave;
    // The row the invoice is for. A row with neither DIGVAL nor a signed text binds nothing:
    // the invoice is refused.
    TVinculoLinha Linha;
    // The invoice makes its row (a distributed invoice without digVal): nothing binds it
    // but its own signature and protocol.
    bool SemLinha = false;
    // When set, the row is the one of the invoice's key, if any (Linha is not used); none:
    // the invoice makes its row.
    std::function<std::optional<TVinculoLinha>(const QString& AChave)> LinhaDaChave;
    // Only an authorised invoice, with its protocol (cStat 100 or 150).
    bool ExigeProtocolo = false;
    // A row with neither DIGVAL nor a signed text takes the invoice when it carries its
    // protocol (the distribution's, which the authority sent); otherwise such a row refuses
    // every file.
    bool AceitaLinhaSemVinculo = false;
    // The company's own invoice: emitted by it, signed by a certificate it is known by.
    std::optional<TEmpresaNota> Empresa;
};

// What the row and the upload take of the invoice, read from the checked text.
struct TDadosNota {
    int Serie = 0;
    int Modelo = 0;
    QString EmitCNPJCPF;
    QString EmitNome;
    QString EmitIE;
    QString DestCNPJCPF;
    TDateTime DhEmi;
    QString DhEmiTexto;  // as written, with its offset: the instant the signer is checked at
    bool SoData = false; // dEmi of the layouts before 3.00
    int TpNF = 0;
    Currency VNF;
    // The protocol's (nobody signs it: checked against the signature, not trusted).
    QString ProtChave;
    QString ProtDigVal;
    QString ProtNProt;
    TDateTime ProtDhRecbto;
    int ProtCStat = 0;
    QString ProtXMotivo;
};

class TNotaConferida;
struct TConferenciaNota;

// Checks an invoice file's bytes for its row. They are decoded (byte-order mark, declared
// encoding, else UTF-8, else Windows-1252) into the text to keep: the bytes themselves when
// they already are UTF-8 saying so, otherwise the decoded text as UTF-8 behind a declaration
// saying UTF-8 (the canonical form, and so the signature, is the same). That very text must
// hold one invoice whose signature verifies, with a valid key, the expected one when given,
// a protocol (when there is one) of that key and of that digest, and must be bound to the row
// by the DigestValue of the Reference that verified. AOrigem names where the bytes came from
// (the file), for the lines and the server's path; it is never read.
TConferenciaNota ConferirNota(TKerboNFe& AComponente, const QByteArray& ABytes, const TNotaEsperada& AEsperada,
                              const QString& AOrigem = QString());

// The same for a file, read once here; an unreadable or oversized file is refused, and so is
// anything but a regular file (LerArquivoComum), which is never waited on.
TConferenciaNota ConferirArquivo(TKerboNFe& AComponente, const QString& AArquivo, const TNotaEsperada& AEsperada);

// Why a checked invoice is not the one of a row it was not checked for (empty: it is); the
// folder import meets a key twice in one scan only after both files were checked.
QString ConferirVinculo(TKerboNFe& AComponente, const TNotaConferida& ANota, const TVinculoLinha& ALinha);

// An invoice as one check of its bytes returned it.
class TNotaConferida {
public:
    // The text to keep: UTF-8, with a declaration saying so when it has one.
    const QString& Texto() const { return FTexto; }
    // Its bytes, as the upload sends them.
    QByteArray Bytes() const { return FTexto.toUtf8(); }
    // The key the signature covers (infNFe Id), never the protocol's.
    const QString& Chave() const { return FChave; }
    // The DigestValue (base64) of the Reference that verified.
    const QString& Digest() const { return FDigest; }
    // The DER of the certificate whose key verified the signature.
    const QByteArray& Assinante() const { return FAssinante; }
    const QString& Origem() const { return FOrigem; }
    // Another name for where it is kept (a file renamed after the check).
    void SetOrigem(const QString& AOrigem) { FOrigem = AOrigem; }
    const TDadosNota& Dados() const { return FDados; }

private:
    TNotaConferida() = default;
    friend TConferenciaNota ConferirNota(TKerboNFe&, const QByteArray&, const TNotaEsperada&, const QString&);
    QString FTexto;
    QString FChave;
    QString FDigest;
    QByteArray FAssinante;
    QString FOrigem;
    TDadosNota FDados;
};

// Refusals the folder import words in its own way.
enum class TRecusaNota { Nenhuma, SemProtocolo, OutroEmitente, Recusada };

struct TConferenciaNota {
    std::optional<TNotaConferida> Nota;
    TRecusaNota Recusa = TRecusaNota::Nenhuma;
    // Why it was refused, in one line; empty when accepted.
    QString Motivo;
    bool Aceita() const { return Nota.has_value(); }
};
