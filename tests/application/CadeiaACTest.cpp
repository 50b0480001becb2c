/*
 * Tests of installing the certificate-authority chain and of explaining chain failures.
 * InstalarCadeiaAC reads a CertificadosAC folder, writes every certificate it finds there, in PEM
 * or DER, into one chain file, and returns how many it wrote. It also lists each entry it could
 * not use and makes the chain file the process's only CA file. When writing fails or nothing is
 * found, it returns 0 and ArquivosCA is left empty. ExplicarFalhaCadeiaAC puts the instruction
 * naming the folder before a verification error only when the cause is an unknown issuer.
 */
#include "AmbienteAplicativo.h"

#include "CadeiaAC.h"
#include "FalhaGravacao.h"
#include "IcpPki.h"
#include "KerboDFeSSL.h"
#include "TestPki.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

using namespace testsupport;

TEST(CadeiaAC, PastaComPEMEDERViraUmaListaDeAC)
{
    TPastaPrograma p;
    const QString pasta = PastaCertificadosAC(p.Caminho());
    QDir().mkpath(pasta);
    const TestCert& ca = TestPki::Shared().Ca();
    unsigned char* der = nullptr;
    // With a null output pointer, i2d_X509 allocates the buffer and returns its length, so the
    // bytes are copied into the file first and freed with OPENSSL_free after.
    const int n = i2d_X509(ca.Cert(), &der);
    TestPki::WriteFile(pasta, "raiz.cer", QByteArray(reinterpret_cast<const char*>(der), n));
    OPENSSL_free(der);
    TestPki::WriteFile(pasta, "intermediarias.pem", ca.CertPem() + TestPki::Shared().Server().CertPem());
    TestPki::WriteFile(pasta, "leia-me.txt", "não é certificado");
    QStringList ignorados;
    const QString destino = p.Arquivo("Dados/cadeia-ac.pem");
    // 3 = 1 from the DER root + 2 from the PEM file holding the CA and the server; the text file
    // adds none and is reported instead.
    EXPECT_EQ(InstalarCadeiaAC(pasta, destino, &ignorados), 3);
    EXPECT_EQ(ignorados, QStringList{"O arquivo " + pasta + "/leia-me.txt, de " + kAjusteArquivosCA +
                                     ", não pode ser usado: não contém certificado em PEM nem em DER"});
    EXPECT_EQ(ArquivosCA(), QStringList{destino});
    QFile f(destino);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray gravada = f.readAll();
    EXPECT_EQ(gravada.count("-----BEGIN CERTIFICATE-----"), 3);

    // On a full disk the chain on disk stays whole, and a file that was not written is not handed on.
    TestPki::WriteFile(pasta, "mais.pem", TestPki::Shared().Server().CertPem());
    {
        // The failure lasts only for the scope of cheio, so it covers just the one call inside the
        // block.
        const FalhaDeGravacao cheio(QStringLiteral("cadeia-ac.pem"));
        EXPECT_EQ(InstalarCadeiaAC(pasta, destino), 0);
    }
    // A failed write empties the CA list rather than pointing at the old file, whose bytes stay as
    // they were (checked below).
    EXPECT_TRUE(ArquivosCA().isEmpty());
    // Closing and reopening the file makes the read start again from the beginning, so it sees
    // what is on disk now.
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), gravada);

    // An empty folder leaves the system's CAs only.
    EXPECT_EQ(InstalarCadeiaAC(p.Arquivo("vazia"), destino), 0);
    // "vazia" is never created; a missing folder counts as empty.
    EXPECT_TRUE(ArquivosCA().isEmpty());
}

// Whatever the folder holds besides certificates is said, each on its line naming it and why;
// the good ones are installed all the same.
TEST(CadeiaAC, CadaEntradaNaoUsadaEDitaComSeuMotivo)
{
    TPastaPrograma p;
    const QString pasta = PastaCertificadosAC(p.Caminho());
    QDir().mkpath(pasta);
    TestPki::WriteFile(pasta, "raiz.pem", TestPki::Shared().Ca().CertPem());
    const QStringList esperados = EntradasQueNaoSaoAC(pasta);
    // An empty list means the odd entries could not be made, and comparing against it would pass
    // without testing anything.
    ASSERT_FALSE(esperados.isEmpty());
    QStringList ignorados;
    const QString destino = p.Arquivo("Dados/cadeia-ac.pem");
    EXPECT_EQ(InstalarCadeiaAC(pasta, destino, &ignorados), 1);
    EXPECT_EQ(ignorados, esperados);
    EXPECT_EQ(ArquivosCA(), QStringList{destino});
    // The CA list is process-wide; clearing it keeps destino from reaching later tests.
    DefinirArquivosCA({});
}

TEST(CadeiaAC, FalhaDeVerificacaoDizOndeColocarACadeia)
{
    // The folder only appears in the message text, so it need not exist.
    const QString pasta = "/opt/trataxml/CertificadosAC";
    const QString recusa = "Certificado do servidor não é confiável ou não corresponde ao endereço";
    const QString explicado = ExplicarFalhaCadeiaAC("Consulta SEFAZ: " + recusa, pasta);
    // What to do and the folder at the start, the cause after it.
    EXPECT_TRUE(explicado.startsWith("Copie o certificado da Autoridade Certificadora do servidor")) << explicado.toStdString();
    EXPECT_TRUE(explicado.contains("para a pasta \"" + pasta + "\" e reinicie o programa")) << explicado.toStdString();
    EXPECT_TRUE(explicado.endsWith("Consulta SEFAZ: " + recusa));
    const struct {
        const char* erro;
        bool cadeia;
    } casos[] = {
        {"Certificado do servidor não é confiável ou não corresponde ao endereço (autoridade certificadora desconhecida)",
         true},
        {"Certificado raiz não é confiável pelo provedor de confiança", true},
        {"SSL certificate problem: unable to get local issuer certificate", true},
        {"Certificado do servidor não é confiável ou não corresponde ao endereço (certificado vencido)", false},
        {"Certificado do servidor não é confiável ou não corresponde ao endereço (emitido para outro endereço)", false},
        {"Tempo limite esgotado", false},
    };
    for (const auto& c : casos) {
        const QString erro = QString::fromUtf8(c.erro);
        const QString r = ExplicarFalhaCadeiaAC(erro, pasta);
        // Only an unknown issuer or an untrusted root gets the instruction; an expired
        // certificate, a wrong address and a time-out do not.
        EXPECT_EQ(r.startsWith("Copie o certificado da Autoridade Certificadora"), c.cadeia) << c.erro;
        // Every result ends with the original error, so the cause is never lost.
        EXPECT_TRUE(r.endsWith(erro)) << c.erro;
    }
}
