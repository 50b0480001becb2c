#pragma once
// The program against the tax-authority simulator: a program folder with the simulator's
// services file, the schemas and the company's certificate, a settings row of a store that
// uses it, and small readers of the program's database.

#include "AmbienteAplicativo.h"

#include "dXML.h"

#include "IcpPki.h"
#include "KerboDFeSSL.h"
#include "LoteDistribuido.h"
#include "SefazSimulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <utility>

namespace aplicativo_teste {

// These tests speak of the simulator and the test PKI all the time; "using namespace
// aplicativo_teste" brings them along.
using namespace testsupport;
using namespace testsupport::sefaz;

// Of the distribution batch: the published invoice (another company's, carried) and the test
// company's own invoice number 27.
inline const QString kChaveTransp = kChaveNotaPublicada;
inline const QString kChavePropria = ChaveNotaNumero(27);

inline QByteArray Ler(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first column of the first row of a query, null when it fails or finds nothing.
inline QVariant Valor(const TDM& dm, const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(dm.NomeConexao()));
    if (!q.exec(sql) || !q.next())
        return QVariant();
    return q.value(0);
}

// A loopback port where nothing listens.
inline int PortaFechada()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int porta = s.serverPort();
    s.close();
    return porta;
}

// The NF-e schemas of the source tree as the "Schemas/NFe" folder of a program folder.
inline void LigarSchemas(const QString& pastaPrograma)
{
    QDir().mkpath(QDir(pastaPrograma).filePath(QStringLiteral("Schemas")));
    QFile::link(QStringLiteral(TRATAXML_SOURCE_DIR "/third_party_data/Schemas/NFe"),
                QDir(pastaPrograma).filePath(QStringLiteral("Schemas/NFe")));
}

// Fixture of a program folder served by the simulator; the data module is made by the test
// (after the folder is ready, so that it reads the services file).
class AmbienteSefaz : public ::testing::Test {
protected:
    void TearDown() override
    {
        dm.reset();
        if (sim)
            sim->Parar();
        DefinirArquivosCA({});
    }

    // Starts the simulator, trusted through the test CA, and writes its services file, the
    // schemas link and the company's PFX into the program folder. sim stays null when the
    // simulator cannot start.
    void IniciarSefaz()
    {
        DefinirArquivosCA({testsupport::icp::ArquivoCA()});
        sim = testsupport::sefaz::SefazSimulador::Iniciar();
        if (!sim)
            return;
        // As an installation's own table, naming no SOAP actions.
        sim->EscreverIniServicos(pasta.Caminho(), QStringLiteral("UrlsTXT.txt"),
                                 testsupport::sefaz::SefazSimulador::Acoes::SemSoapAction);
        LigarSchemas(pasta.Caminho());
        QFile pfx(ArquivoPFX());
        ASSERT_TRUE(pfx.open(QIODevice::WriteOnly));
        pfx.write(testsupport::icp::Pfx(testsupport::icp::Empresa(), kSenha));
        pfx.close();
    }

    // The program on the published distribution batch: skipped without the fixtures, then the
    // simulator's folder and a data module reading it.
    void IniciarComLote()
    {
        if (!testsupport::sefaz::DistribuidosPresentes())
            GTEST_SKIP() << "fixtures folder absent: " << testsupport::sefaz::PastaDistribuidos().toStdString();
        IniciarSefaz();
        REQUIRE_SEFAZ(sim);
        if (HasFatalFailure())
            return;
        dm = std::make_unique<TDM>(pasta.Caminho());
    }

    // A new settings row of the current store with the company's certificate in UF SP; the
    // other fields follow in the given order.
    void GravarConfiguracao(const QString& sslLib, std::initializer_list<std::pair<const char*, QVariant>> campos = {})
    {
        dm->TBConfXML.Close();
        dm->TBConfXML.Open();
        dm->TBConfXML.Insert();
        dm->TBConfXML.SetField("ARQUIVOPFX", ArquivoPFX());
        dm->TBConfXML.SetField("SSLLIB", sslLib);
        dm->TBConfXML.SetField("UF", "SP");
        for (const auto& [campo, valor] : campos)
            dm->TBConfXML.SetField(campo, valor);
        dm->DefinirSenhaCertificado(kSenha);
        dm->TBConfXML.Post();
    }

    QString ArquivoPFX() const { return pasta.Arquivo(QStringLiteral("empresa.pfx")); }
    QVariant Valor(const QString& sql) const { return aplicativo_teste::Valor(*dm, sql); }
    QString Campo(const QString& chave, const QString& campo) const
    {
        return Valor(QStringLiteral("select %1 from xmlnfe where chnfe='%2'").arg(campo, chave)).toString();
    }
    QString Download(const QString& rel) const { return pasta.Arquivo(QStringLiteral("Documentos/Download/") + rel); }
    QString PDF(const QString& rel) const { return pasta.Arquivo(QStringLiteral("Documentos/PDF/") + rel); }

    const QString kSenha = testsupport::sefaz::kSenhaPfxTeste;
    TPastaPrograma pasta;
    std::unique_ptr<testsupport::sefaz::SefazSimulador> sim;
    std::unique_ptr<TDM> dm;
};

}  // namespace aplicativo_teste
