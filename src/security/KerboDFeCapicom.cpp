/*
 * Adds an OpenSSL certificate object of its own on top of the base store back-end. Each load step
 * calls the base step first, then GuardarCertificado takes its own reference to the context's
 * certificate. LerInfoCertificadoCarregado reads serial, subject, CNPJ, expiry, issuer and type
 * from that object. Unloading drops both the base context and this object, so CertificadoCapicom
 * is null until the next load.
 */
#include "KerboDFeCapicom.h"

#include "Ansi.h"
#include "KerboDFeException.h"
#include "KerboUtil.h"

#include <QRegularExpression>

#include <openssl/x509.h>

using namespace KerboPkcs11Store;

namespace {

// The CNPJ as the extensions' text shows it: the hexadecimal bytes after "=" on
// the first line that names the ICP-Brasil CNPJ field, digits only.
QString CNPJDasExtensoes(X509* cert)
{
    const QString oid = QStringLiteral("2.16.76.1.3.3");
    for (const QString& texto : ExtensoesFormatadas(cert)) {
        if (!texto.contains(oid))
            continue;
        const QStringList linhas = texto.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        for (const QString& linha : linhas) {
            if (!linha.contains(oid))
                continue;
            const qsizetype igual = linha.indexOf(u'=');
            // With no "=" the hex is empty and the CNPJ comes out empty.
            const QString hex = igual < 0 ? QString() : linha.mid(igual + 1).remove(u' ');
            const QString cnpj = ApenasDigitos(Ansi::Decode(HexParaBinarioDef(hex, QByteArrayLiteral(" "))));
            if (!cnpj.isEmpty())
                return cnpj;
            // Only the first line naming the field in each extension's text is tried; a line that
            // yields no digits moves the search to the next extension.
            break;
        }
    }
    return {};
}

}  // namespace

TDFeCapicom::TDFeCapicom(TDFeSSL* ADFeSSL) : TDFeWinCrypt(ADFeSSL) {}

TDFeCapicom::~TDFeCapicom()
{
    // Gives up this object's reference before the base part is torn down.
    FCertificado.reset();
}

void TDFeCapicom::GuardarCertificado()
{
    X509* cert = FpCertContext ? FpCertContext->Certificado() : nullptr;
    if (cert)
        X509_up_ref(cert);
    // Null when there is no context or no certificate, so a failed load leaves nothing here and
    // LerInfoCertificadoCarregado throws.
    FCertificado = cert ? std::shared_ptr<X509>(cert, &X509_free) : nullptr;
}

void TDFeCapicom::CarregarCertificadoDeArquivoPFX()
{
    // The base step reads the file into DadosPFX and imports it (below).
    TDFeWinCrypt::CarregarCertificadoDeArquivoPFX();
    GuardarCertificado();
}

void TDFeCapicom::CarregarCertificadoDeDadosPFX()
{
    TDFeWinCrypt::CarregarCertificadoDeDadosPFX();
    GuardarCertificado();
}

void TDFeCapicom::CarregarCertificadoDeNumeroSerie()
{
    TDFeWinCrypt::CarregarCertificadoDeNumeroSerie();
    GuardarCertificado();
}

void TDFeCapicom::LerInfoCertificadoCarregado()
{
    if (!FCertificado)
        throw EKerboDFeException(QStringLiteral("Certificado Digital não Carregado!"));
    X509* cert = FCertificado.get();
    TDadosCertificado& d = *FpDadosCertificado;
    d.SetNumeroSerie(SerieDoCertificado(cert));
    d.SetSubjectName(SubjectDoCertificado(cert));
    // The extensions are read only when the CNPJ has not been filled already.
    if (d.CNPJ().isEmpty())
        d.SetCNPJ(CNPJDasExtensoes(cert));
    d.SetDataVenc(VencimentoDoCertificado(cert));
    d.SetIssuerName(IssuerDoCertificado(cert));
    // A3 when the key lives on the token; otherwise (or with no context) A1.
    d.SetTipo(FpCertContext && FpCertContext->ChaveNoToken() ? tpcA3 : tpcA1);
}

QString TDFeCapicom::SelecionarCertificado()
{
    const QString serie = EscolherCertificado(QStringLiteral("Certificado(s) Digital(is) disponível(is)"),
                                              QStringLiteral("Selecione o Certificado Digital para uso no aplicativo"));
    // An empty choice returns empty and loads nothing.
    if (serie.isEmpty())
        return {};
    // The chosen serial goes into the SSL settings before loading, and the serial read back from
    // the loaded certificate is returned.
    FpDFeSSL->SetNumeroSerie(serie);
    CarregarCertificado();
    return FpDadosCertificado->NumeroSerie();
}

void TDFeCapicom::DescarregarCertificado()
{
    TDFeWinCrypt::DescarregarCertificado();
    FCertificado.reset();
}
