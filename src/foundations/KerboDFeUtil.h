#pragma once
// Small routines every electronic fiscal document needs: numeric code and access
// key, item number checks, the signature template, the municipality lookup.

#include "KerboDFeSSLDgst.h"
#include "DateTime.h"

#include <QString>

class TKerboIBGE;

// A random numeric code that tessalAuxiliar accepts for the document number.
int GerarCodigoNumerico(int ANumero);
// The 44-digit access key. A field with more digits than its width raises
// EKerboDFeException instead of becoming a wrong key.
QString MontarChaveAcesso(int AUF, const QString& ADocumento, int ASerie, TDateTime AData, int ANumero,
                          int ATpEmi, int ACodigo, int AModelo = 55);
// Digits in groups of four separated by blanks.
QString ChaveEmBlocos(const QString& AChave);

bool NumeroREEhValido(const QString& ANumero);
bool NumeroDrawbackEhValido(const QString& ANumero);
bool NumeroRECOPIEhValido(const QString& ANumero);
bool CodigoNVEEhValido(const QString& ACodigo);

bool TemElementoAssinatura(const QString& AXml);
QString MontarSignatureTemplate(const QString& AId, bool AComCertificado = true,
                                const QString& AIdSignature = QString(), TSSLDgst ADigest = dgstSHA1);
// Value of the Id attribute (or the one named) of the element named, in either quote.
QString ExtrairURIDoId(const QString& AXml, const QString& AElemento = QString(),
                       const QString& AAtributo = QString());

// The process-wide municipality lookup, its cache file in the folder given (when empty,
// the program's folder, or its writable data folder when that is read-only).
TKerboIBGE* ObterIBGEGlobal(const QString& APasta = QString());
QString NomeMunicipioPorCodigo(const QString& AUF, int ACodigo, const QString& APasta = QString());
int CodigoMunicipioPorNome(const QString& ANome, const QString& AUF, const QString& APasta = QString());

// Base64 of the SHA-1 of A + B in the ANSI code page (hashCSRT).
QString DigestoSHA1EmBase64(const QString& A, const QString& B);
QString ExtrairElementoComXmlns(const QString& AXml, const QString& ATag, const QString& ANamespace);
