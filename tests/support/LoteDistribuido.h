#pragma once
// Distribution batches built from the real documents of the shared fixtures (summaries,
// events and the published authorised invoice, also readdressed to the test company), and
// the simulator scripted for a whole download as the program makes it: distribution 138
// with the batch and then 137, status 107, events 135. The standalone simulator and the
// program's tests use the same batch and script.

#include "SefazSimulator.h"
#include "TestPki.h"

#include <QList>
#include <QString>

namespace testsupport::sefaz {

// Folder of the decoded distribution documents ("<NSU>_<schema>.xml"), ending in "/".
QString PastaDistribuidos();
bool DistribuidosPresentes();
// What is said when that folder is missing: which folder is needed, where it is expected
// (the shared test documents beside the clone) and how to point at another (TRATAXML_FIXTURES).
QString AvisoDistribuidosAusentes();

// A document of that folder by file name, optionally under another NSU.
DocDistribuido Distribuido(const QString& arquivo, const QString& nsu = QString());

// Key of the published invoice (addressed to another company).
inline const QString kChaveNotaPublicada = QStringLiteral("43180906929383000163550010000000261000010301");
// The published invoice's key with another number (check digit recomputed).
QString ChaveNotaNumero(int nNF);

// The document with its NFe element signed again (its old signature dropped) with the test
// company's certificate: an invoice changed for a test still verifies. A digVal of the
// protocol after it becomes the new DigestValue.
QByteArray AssinarNota(const QByteArray& documento);
// The same with another certificate (its PFX carries the test CA as chain).
QByteArray AssinarNota(const QByteArray& documento, const TestCert& certificado);
// The DigestValue of a signed invoice's signature (base64), as the authority records it.
QString DigestDaNota(const QByteArray& nota);

// The published invoice with its protocol as a distributed full invoice, signed again: as
// published, or, with nNF > 0, under the key of that number and addressed to the test
// company (icp::kCNPJ).
DocDistribuido NotaCompleta(const QString& nsu, int nNFDaEmpresa = 0);

// A summary of invoice number nNF of the published emitter (the key of ChaveNotaNumero),
// issued in September 2018 as the full invoices are, as the distribution carries it.
DocDistribuido ResumoNota(int nNF, qint64 nsu);

// Three summaries of invoices, events, the published invoice and one invoice of the test
// company (number 27): five invoice documents, NSU 6762 to 6902.
QList<DocDistribuido> LoteDistribuido();
// That batch and a second invoice of the test company (number 28, NSU 6903).
QList<DocDistribuido> LoteDemonstracao();

// Distribution: the documents past the NSU asked (138, up to the batch's last), then 137 at
// the batch's last NSU; status 107 of the state asked; every event 135.
void RoteirizarDownload(SefazSimulador& sim, const QList<DocDistribuido>& lote);

// What a program folder needs to use the simulator: the services table "UrlsTXT.txt" (naming
// no SOAP actions, as an installation's own does), the test CA in "CertificadosAC" and the
// company's test PFX.
struct PastaComSimulador {
    QString iniServicos;
    QString arquivoCA;
    QString pfx;
};
inline const QString kSenhaPfxTeste = QStringLiteral("senha-do-certificado");
PastaComSimulador PrepararPastaPrograma(const SefazSimulador& sim, const QString& pasta,
                                        const QString& senhaPfx = kSenhaPfxTeste);

}  // namespace testsupport::sefaz
