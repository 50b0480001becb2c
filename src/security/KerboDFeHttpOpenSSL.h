#pragma once
// HTTP back-end on libcurl over OpenSSL: presents the certificate of the facade's
// PFX as the TLS client certificate. The server's certificate and host name are
// always verified, against the system's CAs plus the files of DefinirArquivosCA.

#include "KerboDFeSSL.h"

#include <atomic>

typedef void CURL;
struct curl_slist;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
struct stack_st_X509;

class TDFeHttpOpenSSL : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpOpenSSL(TDFeSSL* ADFeSSL);
    ~TDFeHttpOpenSSL() override;

    QString ClassName() const override { return QStringLiteral("TDFeHttpOpenSSL"); }
    std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL* ADFeSSL) const override;

    QString LastErrorDesc() override;
    bool TempoEsgotado() const override;
    void Execute() override;
    void Abortar() override;

    static QString UserAgent() { return QStringLiteral("Synapse OpenSSL Kerbo/1.0"); }

protected:
    void ConfigurarConexao() override;
    void VerificarSSLType(TSSLType ASSLType);

private:
    friend struct TDFeHttpOpenSSLCallbacks;

    void LiberarCertificadoCliente();
    QString DescreverFalha(int codigo);

    CURL* FHTTP = nullptr;
    QString FLastErrorMsg;
    QString FErroTransporte;  // the user's words for the last failure
    curl_slist* FCabecalhos = nullptr;
    char FBufferErro[256] = {};
    std::atomic<bool> FAbortar{false};
    QStringList FArquivosCA;
    EVP_PKEY* FChaveCliente = nullptr;
    X509* FCertCliente = nullptr;
    stack_st_X509* FCadeiaCliente = nullptr;
    bool FClienteApresentado = false;
    // The fatal alert the server sent during this request ("unknown CA"), empty when none.
    QString FAlertaRecebido;
};
