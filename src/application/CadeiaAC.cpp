#include "CadeiaAC.h"

#include "KerboDFeSSL.h"
#include "Exception.h"
#include "KerboUtilArquivo.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>

#include <memory>

namespace {

// Every certificate of a file's bytes, as PEM text.
QByteArray CertificadosEmPEM(const QByteArray& bytes, int& quantos)
{
    QByteArray pem;
    quantos = 0;
    auto emitir = [&](X509* x) {
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
        if (out && PEM_write_bio_X509(out.get(), x) == 1) {
            char* dados = nullptr;
            const long n = BIO_get_mem_data(out.get(), &dados);
            pem.append(dados, int(n));
            ++quantos;
        }
    };
    if (bytes.contains("-----BEGIN")) {
        std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(bytes.constData(), int(bytes.size())), BIO_free);
        while (X509* x = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
            emitir(x);
            X509_free(x);
        }
    } else {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData());
        if (X509* x = d2i_X509(nullptr, &p, long(bytes.size()))) {
            emitir(x);
            X509_free(x);
        }
    }
    ERR_clear_error();
    return pem;
}

}  // namespace

QString PastaCertificadosAC(const QString& APastaPrograma)
{
    return QDir(APastaPrograma).filePath(QStringLiteral("CertificadosAC"));
}

namespace {

// The entries a CA folder is read from, in one order: whatever is there, a FIFO, a folder, a
// hidden file or one that cannot be read included, so that what is not taken can be said.
QFileInfoList ArquivosDaPastaAC(const QString& AFolder)
{
    return QDir(AFolder).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                       QDir::Name);
}

// A CA certificate is small; anything large is not one.
constexpr qint64 kMaiorArquivoAC = 1024 * 1024;

}  // namespace

QByteArray CertificadosDaPastaAC(const QString& AFolder, int& ATotal, QStringList* AIgnorados)
{
    QByteArray todos;
    ATotal = 0;
    for (const QFileInfo& fi : ArquivosDaPastaAC(AFolder)) {
        TArquivoLido lido = LerArquivoDoAjuste(fi.filePath(), kAjusteArquivosCA, kMaiorArquivoAC);
        int n = 0;
        QByteArray pem;
        if (lido.Lido()) {
            pem = CertificadosEmPEM(lido.Dados, n);
            if (n == 0)
                RecusarArquivoDoAjuste(lido, fi.filePath(), kAjusteArquivosCA,
                                       lido.Dados.isEmpty() ? QStringLiteral("está vazio")
                                                            : QStringLiteral("não contém certificado em PEM nem em DER"));
        }
        if (!lido.Lido()) {
            if (AIgnorados)
                *AIgnorados << lido.Motivo;
            continue;
        }
        todos += pem;
        ATotal += n;
    }
    return todos;
}

QByteArray MarcaDaPastaAC(const QString& AFolder)
{
    if (!QFileInfo(AFolder).isDir())
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QFileInfo& fi : ArquivosDaPastaAC(AFolder)) {
        const QByteArray nome = fi.fileName().toUtf8();
        const qint64 dados[] = {nome.size(), fi.size(), fi.lastModified().toMSecsSinceEpoch()};
        h.addData(QByteArrayView(reinterpret_cast<const char*>(dados), sizeof dados));
        h.addData(nome);
        // What is too large to be read as a certificate counts by its size and time only.
        if (const TArquivoLido lido = LerArquivoComum(fi.filePath(), kMaiorArquivoAC);
            lido.Lido() && lido.Tamanho <= kMaiorArquivoAC)
            h.addData(lido.Dados);
    }
    return h.result();
}

int InstalarCadeiaAC(const QString& AFolder, const QString& ADestino, QStringList* AIgnorados)
{
    int total = 0;
    const QByteArray todos = CertificadosDaPastaAC(AFolder, total, AIgnorados);
    if (total == 0) {
        DefinirArquivosCA({});
        return 0;
    }
    try {
        GravarArquivoInteiro(ADestino, todos, true);
    } catch (const Exception& e) {
        // Before any window: said on the terminal; the system's CAs serve meanwhile.
        qWarning().noquote() << e.Message();
        DefinirArquivosCA({});
        return 0;
    }
    DefinirArquivosCA({ADestino});
    return total;
}

QString ExplicarFalhaCadeiaAC(const QString& AErro, const QString& AFolder)
{
    const QString e = AErro.toLower();
    const bool recusa = e.contains(QStringLiteral("não é confiável")) || e.contains(QStringLiteral("unable to get local issuer")) ||
                        e.contains(QStringLiteral("self-signed certificate in certificate chain")) ||
                        e.contains(QStringLiteral("ssl certificate problem"));
    // A certificate refused for another reason (expired, another address) is no missing chain.
    const bool outroMotivo = e.contains(QStringLiteral("(certificado vencido)")) ||
                             e.contains(QStringLiteral("(certificado ainda não válido)")) ||
                             e.contains(QStringLiteral("(emitido para outro endereço)"));
    if (!recusa || outroMotivo)
        return AErro;
    // What to do first, with the folder: the cause that follows may be long.
    return QStringLiteral("Copie o certificado da Autoridade Certificadora do servidor (cadeia ICP-Brasil: raiz e "
                          "intermediárias, arquivos PEM ou DER) para a pasta \"%1\" e reinicie o programa; a conexão "
                          "segura foi recusada por falta dessa cadeia. ")
               .arg(QDir::toNativeSeparators(AFolder)) +
           AErro;
}
