#pragma once
// The CAPICOM flavour of the store back-end: the same PKCS#11 store, with the
// certificate object of its own that the MSXML-with-CAPICOM signer reads, its own
// data reading (no thumbprint, no DER text, the CNPJ from the extensions' text)
// and its own choice texts. Its token PIN is set when the key is first used.

#include "KerboDFeWinCrypt.h"

class TDFeCapicom : public TDFeWinCrypt {
public:
    explicit TDFeCapicom(TDFeSSL* ADFeSSL);
    ~TDFeCapicom() override;

    QString ClassName() const override { return QStringLiteral("TDFeCapicom"); }

    void DescarregarCertificado() override;
    QString SelecionarCertificado() override;

    // The back-end's certificate object; null until a certificate is loaded.
    X509* CertificadoCapicom() const { return FCertificado.get(); }

protected:
    void CarregarCertificadoDeArquivoPFX() override;
    void CarregarCertificadoDeDadosPFX() override;
    void CarregarCertificadoDeNumeroSerie() override;
    void LerInfoCertificadoCarregado() override;

private:
    void GuardarCertificado();

    std::shared_ptr<X509> FCertificado;
};
