#pragma once
// The tax authority's servers present certificates of the ICP-Brasil chain, whose roots
// the system's CA store does not hold. The program trusts, besides the system's CAs, the
// CA certificates (PEM or DER) found in a folder beside it. Verification is never off.

#include <QString>
#include <QStringList>

// "CertificadosAC" in the program's folder.
QString PastaCertificadosAC(const QString& APastaPrograma);

// Every certificate of the files of AFolder (PEM with one or more, or DER) as one PEM
// text; ATotal is their number. Each entry not taken (not a regular file, unreadable, empty,
// over the limit, no certificate in it) gets its line in AIgnorados, naming it and why.
QByteArray CertificadosDaPastaAC(const QString& AFolder, int& ATotal, QStringList* AIgnorados = nullptr);

// A digest of what CertificadosDaPastaAC reads: each file's name, size, modification time
// and bytes. It differs as soon as any file of the folder is added, removed, renamed or
// rewritten, even in place with the same size and time. Empty when the folder is missing.
QByteArray MarcaDaPastaAC(const QString& AFolder);

// Reads every file of AFolder (PEM with one or more certificates, or DER), writes the
// certificates found as one PEM file ADestino and hands it to the HTTPS layer's CA list.
// What is not taken is said in AIgnorados, as by CertificadosDaPastaAC. Returns the number of
// certificates; with none, or when ADestino cannot be written (it stays as it was, the cause
// said on the terminal), the CA list is left empty (system CAs only) and 0 returned.
int InstalarCadeiaAC(const QString& AFolder, const QString& ADestino, QStringList* AIgnorados = nullptr);

// When AErro is a server certificate refused for lack of its authority's chain, what to do
// (copy the authority's certificate into AFolder and start again) and why, followed by
// AErro; else AErro (also for a certificate refused as expired or for another address).
QString ExplicarFalhaCadeiaAC(const QString& AErro, const QString& AFolder);
