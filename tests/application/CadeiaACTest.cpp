#include "AmbienteAplicativo.h"

#include "CadeiaAC.h"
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
    const int n = i2d_X509(ca.Cert(), &der);
    TestPki::WriteFile(pasta, "raiz.cer", QByteArray(reinterpret_cast<const char*>(der), n));
    OPENSSL_free(der);
    TestPki::WriteFile(pasta, "intermediarias.pem", ca.CertPem() + TestPki::Shared().Server().CertPem());
    TestPki::WriteFile(pasta, "leia-me.txt", "não é certificado");
    QStringList ignorados;
    const QString destino = p.Arquivo("Dados/cadeia-ac.pem");
    EXPECT_EQ(InstalarCadeiaAC(pasta, destino, &ignorados), 3);
    EXPECT_EQ(ignorados, QStringList{"leia-me.txt"});
    EXPECT_EQ(ArquivosCA(), QStringList{destino});
    QFile f(destino);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count("-----BEGIN CERTIFICATE-----"), 3);

    // An empty folder leaves the system's CAs only.
    EXPECT_EQ(InstalarCadeiaAC(p.Arquivo("vazia"), destino), 0);
    EXPECT_TRUE(ArquivosCA().isEmpty());
}

TEST(CadeiaAC, FalhaDeVerificacaoDizOndeColocarACadeia)
{
    const QString pasta = "/opt/trataxml/CertificadosAC";
    const QString recusa = "Certificado do servidor não é confiável ou não corresponde ao endereço";
    const QString explicado = ExplicarFalhaCadeiaAC("Consulta SEFAZ: " + recusa, pasta);
    // The folder near the start, the cause after it.
    EXPECT_TRUE(explicado.startsWith("Copie a cadeia ICP-Brasil para a pasta \"" + pasta + "\"")) << explicado.toStdString();
    EXPECT_TRUE(explicado.endsWith("Consulta SEFAZ: " + recusa));
    EXPECT_TRUE(explicado.contains("cadeia de certificados da autoridade"));
    EXPECT_TRUE(ExplicarFalhaCadeiaAC("Certificado raiz não é confiável pelo provedor de confiança", pasta).contains(pasta));
    EXPECT_EQ(ExplicarFalhaCadeiaAC("Tempo limite esgotado", pasta), "Tempo limite esgotado");
}
