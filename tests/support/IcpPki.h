#pragma once
// ICP-Brasil-style client certificates for tests, issued at run time by the test CA
// of TestPki: the holder name and CNPJ (or CPF) in the common name, the CNPJ/CPF
// other-name fields of subjectAltName, certificates near or past their expiry, and
// server certificates a client must refuse. Each is made on first use; nothing is
// committed.

#include "TestPki.h"

#include <QByteArray>
#include <QString>

namespace testsupport::icp {

// Valid test documents (their check digits are right).
inline const QString kCNPJ = QStringLiteral("11222333000181");
inline const QString kCPF = QStringLiteral("12345678909");
inline const QString kRazaoSocial = QStringLiteral("EMPRESA TESTE LTDA");

// "CN=EMPRESA TESTE LTDA:11222333000181", with the CNPJ other-name (2.16.76.1.3.3).
const TestCert& Empresa();
// "CN=EMPRESA TESTE LTDA" without the colon: the CNPJ only in the other-name field.
const TestCert& EmpresaSemDoisPontos();
// "CN=FULANO DE TAL:12345678909", with the personal other-name (2.16.76.1.3.1):
// birth date, CPF, NIS, RG and its issuer.
const TestCert& Pessoa();
// The company certificate expiring 15 or 16 days from now, and one expired 10 days ago.
const TestCert& VenceEmDias(int dias);
const TestCert& Expirado();
// The company certificate issued by a CA of its own ("Outra Autoridade") that no test
// server trusts: a server asking for a client certificate refuses it.
const TestCert& EmpresaDeOutraAC();

// localhost / 127.0.0.1 signed by a CA nobody trusts.
const TestCert& ServidorNaoConfiavel();
// Signed by the test CA but naming another host only.
const TestCert& ServidorOutroNome();

// A long-lived root of its own, valid from about eleven years ago to eleven years ahead:
// the authority whose chain a company copies into its CA folder.
const TestCert& RaizDeTeste();
// A company certificate of that root for the CNPJ given (common name and other-name),
// valid between the days given, relative to now.
TestCert DaRaizDeTeste(const QString& cnpj, int notBeforeDays, int notAfterDays);
// What a company certificate of the CNPJ (e-CNPJ: the CNPJ in the common name and in the
// other-name 2.16.76.1.3.3) or a person's of the CPF (e-CPF: the CPF in the common name and
// inside the other-name 2.16.76.1.3.1) asks for: client authentication, digital signature.
// Tests change it (key usage, purposes, CA) before issuing it.
CertRequest PedidoEmpresa(const QString& cnpj = kCNPJ);
CertRequest PedidoPessoa(const QString& cpf = kCPF);
// A certificate of RaizDeTeste as asked, valid from a day ago for a year unless the request says otherwise.
TestCert DaRaizDeTeste(const CertRequest& pedido);
// The company certificate (kCNPJ) signed by its own key.
const TestCert& Autoassinado();

// A company certificate whose notAfter is exactly the given ASN.1 text: UTCTime
// "YYMMDDHHMMSSZ" (13 characters) or GeneralizedTime "YYYYMMDDHHMMSSZ".
TestCert ComValidade(const char* notAfter);

// PKCS#12 bytes of a certificate with its key and the test CA as chain. Modern form:
// PBES2 with AES-256 and a SHA-256 MAC. Legacy form: RC2-40 for the certificates and
// 3DES for the key with a SHA-1 MAC, made in a library context of its own so the
// process's default context never gets the legacy provider from here.
QByteArray Pfx(const TestCert& cert, const QString& senha, bool legado = false);

// A signed text whose X509Data lists aMais more certificates before the signer's: the signer's
// own, each with other last bytes (they parse; none is the key that signed). They stand
// outside what is signed.
QByteArray ComCertificadosAMais(const QByteArray& assinado, int aMais);

// The test CA as PEM, written once into a temporary folder that lives as long as the
// process; the path serves as the trusted CA file of the HTTPS clients.
QString ArquivoCA();

}  // namespace testsupport::icp
