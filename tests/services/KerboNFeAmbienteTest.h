/*
 * Provides the shared fixture for NF-e tests against the local tax-authority simulator, run once
 * per certificate mode. SetUp points the component at the simulator through a service ini written
 * into a temporary folder. It also picks the crypto, HTTP and signing back-ends by mode and sends
 * each log line into log. TearDown releases the component before stopping the simulator, then
 * resets the CA file list and, in store mode, the store module. PrepararToken sets up the token
 * once per process, and the free helpers catch exception messages and list or read files under the
 * folder.
 */
#pragma once
// One NF-e component talking to the local tax-authority simulator, with the test company's
// certificate either as a PFX (OpenSSL back-ends) or on a SoftHSM2 token chosen by serial
// number (store mode). Documents go to a temporary folder.

#include "KerboNFe.h"

#include "Exception.h"
#include "IcpPki.h"
#include "KerboPkcs11Store.h"
#include "SefazSimulator.h"
#include "SoftHsmToken.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace kerbonfe_teste {

enum class ModoCertificado { PFX, Repositorio };

inline const char* TextoModo(ModoCertificado m) { return m == ModoCertificado::PFX ? "PFX" : "Repositorio"; }

// Failure messages name the mode instead of printing its bytes.
inline void PrintTo(ModoCertificado m, std::ostream* os) { *os << TextoModo(m); }

// Gives each instantiation a readable suffix, PFX or Repositorio, in the generated test names.
inline std::string NomeModo(const ::testing::TestParamInfo<ModoCertificado>& info) { return TextoModo(info.param); }

inline const QString kSenhaPFX = QStringLiteral("senha-pfx-teste");
inline const QString kPIN = QStringLiteral("4321");

// The serial number of the company certificate as the store lists it.
inline QString SerieDoToken()
{
    return KerboPkcs11Store::SerieDoCertificado(testsupport::icp::Empresa().Cert());
}

// The static lambda runs only on the first call, so the token is created and the certificate
// imported once per process. Later calls return the same result and copy the same failure text
// into erro.
inline bool PrepararToken(QString& erro)
{
    static QString falha;
    static const bool pronto = [] {
        testsupport::SoftHsmToken token(QStringLiteral("kerbo-nfe"), kPIN);
        if (!token.Ok() || !token.Import(testsupport::icp::Empresa(), QStringLiteral("01"))) {
            falha = token.Error();
            return false;
        }
        return true;
    }();
    erro = falha;
    return pronto;
}

// Returns the message of the Exception that f threw, or a fixed marker text when it threw none;
// exceptions of other types are not caught here.
inline QString Mensagem(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(nenhuma exceção)");
}

// Every file under the folder, relative to it, sorted.
inline QStringList ArquivosEm(const QString& pasta)
{
    QStringList lista;
    QDirIterator it(pasta, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        lista << QDir(pasta).relativeFilePath(it.next());
    lista.sort();
    return lista;
}

inline QByteArray LerArquivo(const QString& caminho)
{
    QFile f(caminho);
    // A missing or unreadable file gives an empty array, the same result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class AmbienteNFe : public ::testing::TestWithParam<ModoCertificado> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        // Store mode needs the module and the prepared token before the component is built,
        // because the certificate is looked up below by the serial number the store lists.
        if (GetParam() == ModoCertificado::Repositorio) {
            REQUIRE_SOFTHSM();
            KerboPkcs11Store::DefinirModulo(testsupport::SoftHsmToken::Module());
            QString erro;
            ASSERT_TRUE(PrepararToken(erro)) << erro.toStdString();
            ASSERT_FALSE(SerieDoToken().isEmpty());
        }
        // The CA list is set outside the component, so TearDown sets it back to an empty list.
        DefinirArquivosCA({testsupport::icp::ArquivoCA()});
        sim = testsupport::sefaz::SefazSimulador::Iniciar();
        ASSERT_TRUE(sim) << "the tax-authority simulator did not start";

        nfe = std::make_unique<TKerboNFe>();
        auto* c = nfe->Configuracoes();
        if (GetParam() == ModoCertificado::PFX) {
            c->Geral()->SetSSLCryptLib(cryOpenSSL);
            c->Geral()->SetSSLHttpLib(httpOpenSSL);
            c->Geral()->SetSSLXmlSignLib(xsLibXml2);
            c->Certificados()->SetDadosPFX(testsupport::icp::Pfx(testsupport::icp::Empresa(), kSenhaPFX));
            c->Certificados()->SetSenha(kSenhaPFX);
        } else {
            c->Geral()->SetSSLCryptLib(cryWinCrypt);
            c->Geral()->SetSSLHttpLib(httpWinHttp);
            c->Geral()->SetSSLXmlSignLib(xsLibXml2);
            c->Certificados()->SetNumeroSerie(SerieDoToken());
            c->Certificados()->SetSenha(kPIN);
        }
        c->WebServices()->SetUF(QStringLiteral("SP"));
        c->WebServices()->SetAmbiente(taHomologacao);
        c->WebServices()->SetTimeOut(20000);
        // The simulator writes the service ini into the temporary folder, and the component reads
        // its service addresses from that file.
        c->Arquivos()->SetIniServicos(sim->EscreverIniServicos(pasta.path()));
        c->Arquivos()->SetPathSchemas(QStringLiteral(TRATAXML_SOURCE_DIR "/third_party_data/Schemas/NFe"));
        c->Arquivos()->SetPathSalvar(pasta.filePath(QStringLiteral("Docs")));
        c->Arquivos()->DownloadDFe().SetPathDownload(pasta.filePath(QStringLiteral("Download")));
        c->Arquivos()->SetPathEvento(pasta.filePath(QStringLiteral("Evento")));
        c->Geral()->SetSalvar(false);  // requests and answers themselves are not kept
        nfe->OnGerarLog = [this](const QString& linha, bool&) { log << linha; };
    }

    void TearDown() override
    {
        // The component is destroyed first, so it is gone before the simulator it talks to is
        // stopped.
        nfe.reset();
        if (sim)
            sim->Parar();
        DefinirArquivosCA({});
        if (GetParam() == ModoCertificado::Repositorio)
            KerboPkcs11Store::DefinirModulo(QString());
    }

    QString Download() const { return pasta.filePath(QStringLiteral("Download")); }

    QTemporaryDir pasta;
    std::unique_ptr<testsupport::sefaz::SefazSimulador> sim;
    std::unique_ptr<TKerboNFe> nfe;
    QStringList log;
};

}  // namespace kerbonfe_teste
