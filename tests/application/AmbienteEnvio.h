#pragma once
// The upload's remote side for a test suite: one throw-away PostgreSQL cluster per suite (its
// start is the slow part) and a fresh upload peer per test, with the values an installation
// sets in its ini file.

#include "EnvioServidor.h"
#include "ServidorUploadTeste.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>

namespace aplicativo_teste {

template <class TBase>
class ComServidorUpload : public TBase {
protected:
    static void SetUpTestSuite()
    {
        QString erro;
        Banco = testsupport::ClusterPostgres::Criar(&erro).release();
        ErroBanco = erro;
    }
    static void TearDownTestSuite()
    {
        delete Banco;
        Banco = nullptr;
    }

    // The peer on the emptied remote table.
    void IniciarPeer()
    {
        ASSERT_TRUE(Banco) << "PostgreSQL de teste não iniciou: " << ErroBanco.toStdString();
        Banco->Consultar("delete from XMLNFE");
        peer = std::make_unique<testsupport::ServidorUploadTeste>(*Banco, SQL_SALVA_SERVIDOR, kUsuario, kSenhaEnvio,
                                                                  kChaveInst);
        ASSERT_TRUE(peer->Ativo());
    }
    // What reaches the peer.
    TParametrosServidor ParametrosPeer() const
    {
        TParametrosServidor p;
        p.Endereco = peer->Endereco();
        p.Usuario = kUsuario;
        p.Senha = kSenhaEnvio;
        p.Chave = kChaveInst;
        p.ArquivoCA = peer->ArquivoCA();
        p.TimeOut = 60000;
        return p;
    }

    // How a round of uploads meets the server: silent past a short time-out, down, or answering
    // with a refusal of every file (a wrong password); the end of the round's line for each.
    struct TServidorDaRodada {
        const char* Caso;
        testsupport::ServidorUploadTeste::Modo Modo;
        bool Recusa;
        QString Porque;
    };
    inline static const TServidorDaRodada kServidoresDaRodada[] = {
        {"silencioso", testsupport::ServidorUploadTeste::Modo::Silencioso, false,
         QStringLiteral("(envio interrompido: Falha na comunicação com o servidor de upload: ")},
        {"fora do ar", testsupport::ServidorUploadTeste::Modo::Fora, false,
         QStringLiteral("(envio interrompido: Servidor de upload inacessível: ")},
        {"recusado", testsupport::ServidorUploadTeste::Modo::Normal, true,
         QStringLiteral(" recusado(s), cada um na sua linha).")},
    };
    // The peer put in that state, and what reaches it then.
    TParametrosServidor ParametrosPeer(const TServidorDaRodada& AServidor)
    {
        peer->DefinirModo(AServidor.Modo);
        TParametrosServidor p = ParametrosPeer();
        // Only a stall waits for it: a busy machine still answers the others in time.
        if (AServidor.Modo == testsupport::ServidorUploadTeste::Modo::Silencioso)
            p.TimeOut = 500;
        if (AServidor.Recusa)
            p.Senha = QStringLiteral("errada");
        return p;
    }

    inline static const QString kUsuario = QStringLiteral("envio");
    inline static const QString kSenhaEnvio = QStringLiteral("senha-de-teste-do-envio");
    inline static const QString kChaveInst = QStringLiteral("CHAVE12345678");
    inline static testsupport::ClusterPostgres* Banco = nullptr;
    inline static QString ErroBanco;
    std::unique_ptr<testsupport::ServidorUploadTeste> peer;
};

}  // namespace aplicativo_teste
