#pragma once
// Certificate back-end of the platform's certificate store: the certificates of
// the PKCS#11 module (KerboPkcs11Store), chosen by serial number, with the settings
// password as the token's PIN. A token key signs on the token and never leaves it.
// Also loads a PFX into memory, lists the store, offers the certificate choice and
// gives the HTTP engine the client certificate.

#include "KerboDFeSSL.h"
#include "KerboPkcs11Store.h"

#include <functional>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

// The certificate choice: a title, a guidance text and the store's certificates;
// returns the serial number of the chosen one, empty when the user cancelled.
// The program sets it to its dialog; without one every choice is a cancel.
using TEscolhaCertificado = std::function<QString(const QString& Titulo, const QString& Texto,
                                                  const TListaCertificados& Certificados)>;
// Process-wide choice; returns the previous one.
TEscolhaCertificado DefinirEscolhaCertificado(TEscolhaCertificado escolha);

// Serial numbers whose token PIN this process set, each followed by ",".
QString ListaSeriesComPIN();

// Turns the PKCS#11 result of a PIN operation into the store's failure texts.
// Wrong and blocked PINs always raise; any other failure only when strict.
void JulgarCodigoPIN(unsigned long codigo, bool estrito);
// Sets (or with an empty PIN, clears) the PIN of the token that holds the
// certificate's key. A key in memory needs no PIN: nothing happens.
void DefinirPINCertificado(TContextoCertificado* ctx, const QString& pin, bool estrito);
// The provider text of a failed key operation, by its platform code.
QString TextoErroProvedor(unsigned long codigo);

// PFX bytes opened into a context in memory, with the failures the platform's
// import reports. The caller owns the result.
std::unique_ptr<TContextoCertificado> PFXDataToCertContextWinApi(const QByteArray& DadosPFX, const QString& Senha);

class TDFeWinCrypt : public TDFeSSLCryptClass {
public:
    explicit TDFeWinCrypt(TDFeSSL* ADFeSSL);
    ~TDFeWinCrypt() override;

    QString ClassName() const override { return QStringLiteral("TDFeWinCrypt"); }

    QString Versao() override;
    QByteArray CalcHash(QIODevice* AStream, TSSLDgst Digest, bool Assina) override;
    bool ValidarHash(QIODevice* AStream, TSSLDgst Digest, const QByteArray& Hash, bool Assinado) override;
    void DescarregarCertificado() override;
    QString SelecionarCertificado() override;
    void LerCertificadosStore() override;
    bool CarregarCertificadoPublico(const QByteArray& DadosX509Base64) override;

    // The loaded certificate's context, loading it when needed.
    std::shared_ptr<TContextoCertificado> Certificado();
    // The certificate's private key. A token key is fetched on first use, setting
    // the token PIN from the password when this process has not set it yet.
    EVP_PKEY* ChavePrivada();

    // The choice of this back-end; empty uses the process-wide one.
    void SetEscolhaCertificado(TEscolhaCertificado escolha) { FEscolha = std::move(escolha); }

protected:
    void* GetCertContextWinApi() override;
    QByteArray GetCertPFXData() override;
    void CarregarCertificadoDeDadosPFX() override;
    void CarregarCertificadoDeNumeroSerie() override;
    void LerInfoCertificadoCarregado() override;

    void AbrirStore();
    void FecharStore();
    void LerDadosCertificado(TDadosCertificado& ADados, X509* ACert, bool ComTipo);
    // The key type of the loaded context: a token key is A3, a key in memory A1.
    TSSLTipoCertificado TipoDaChave(const TContextoCertificado* ctx) const;
    // The store's certificate with the facade's serial number; null when absent.
    std::unique_ptr<TContextoCertificado> LocalizarPorNumeroSerie();
    // Runs the choice over the store's certificates and returns the chosen serial.
    QString EscolherCertificado(const QString& Titulo, const QString& Texto);
    // Adds the serial to the process's PIN list after setting the PIN.
    void DefinirPINDoCarregado(bool estrito);

    [[noreturn]] void RaiseComErro(const QString& msg) const;
    void ExigirDigest(TSSLDgst Digest) const;

    std::shared_ptr<TContextoCertificado> FpCertContext;
    std::shared_ptr<KerboPkcs11Store::TModuloPKCS11> FpStore;
    QByteArray FpPFXData;
    TEscolhaCertificado FEscolha;
};

// The client certificate the facade's crypt back-end holds, as the HTTP engine
// presents it: a store back-end's own context (token keys included, the PIN being
// set on the way), or else the back-end's PFX opened with the password. Null when
// the back-end has none.
std::shared_ptr<TContextoCertificado> ContextoCertificadoCliente(TDFeSSL* ADFeSSL);
