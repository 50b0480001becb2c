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

    // How a round of uploads meets the server: silent past a short time-out, down, refusing the
    // login, failing, or answering with a refusal of every file; the end of the round's line for
    // each. Only the last is about the files: the others end the round at the first attempt.
    struct TServidorDaRodada {
        const char* Caso;
        testsupport::ServidorUploadTeste::Modo Modo;
        int Status;    // answered to every request, with Erro; 0: the peer's own answers
        QString Erro;
        bool Recusa;
        QString Porque;
    };
    inline static const TServidorDaRodada kServidoresDaRodada[] = {
        {"silencioso", testsupport::ServidorUploadTeste::Modo::Silencioso, 0, QString(), false,
         QStringLiteral("(envio interrompido: Falha na comunicação com o servidor de upload %1: ")},
        {"fora do ar", testsupport::ServidorUploadTeste::Modo::Fora, 0, QString(), false,
         QStringLiteral("(envio interrompido: Servidor de upload %1 inacessível: ")},
        {"acesso negado", testsupport::ServidorUploadTeste::Modo::Normal, 401, QStringLiteral("Acesso negado"), false,
         QStringLiteral("(envio interrompido: Servidor de upload %1 recusou o acesso (HTTP 401): Acesso negado) - ")},
        {"proibido", testsupport::ServidorUploadTeste::Modo::Normal, 403, QStringLiteral("Proibido"), false,
         QStringLiteral("(envio interrompido: Servidor de upload %1 recusou o acesso (HTTP 403): Proibido) - ")},
        {"em falha", testsupport::ServidorUploadTeste::Modo::Normal, 503, QStringLiteral("Indisponível"), false,
         QStringLiteral("(envio interrompido: Servidor de upload %1 em falha (HTTP 503): Indisponível) - ")},
        {"recusado", testsupport::ServidorUploadTeste::Modo::Normal, 200,
         QStringLiteral("ERROR: chave recusada pelo servidor de teste"), true,
         QStringLiteral(" recusado(s), cada um na sua linha).")},
    };
    // The end of the round's line of AServidor, the address tried (%1) the peer's in that state.
    QString Porque(const TServidorDaRodada& AServidor) const
    {
        return QString(AServidor.Porque).replace(QStringLiteral("%1"), peer->Endereco());
    }
    // The peer put in that state, and what reaches it then.
    TParametrosServidor ParametrosPeer(const TServidorDaRodada& AServidor)
    {
        peer->DefinirModo(AServidor.Modo);
        if (AServidor.Status)
            peer->ResponderSempre(AServidor.Status, AServidor.Erro);
        TParametrosServidor p = ParametrosPeer();
        // Only a stall waits for it: a busy machine still answers the others in time.
        if (AServidor.Modo == testsupport::ServidorUploadTeste::Modo::Silencioso)
            p.TimeOut = 500;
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
