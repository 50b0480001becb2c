/*
 * Wraps OpenSSL for the crypt back-end. It loads the library, its digests and the legacy provider
 * once per process, and opens a PFX into key, certificate and chain with a reason for any failure.
 * It reads certificate data (serial, thumbprint, names, expiry, CNPJ or CPF) into
 * TDadosCertificado, and hashes, signs and verifies streams. TDFeOpenSSL holds the key and
 * certificate set by LerDadosPFX or CarregarCertificadoPublico. CalcHash and ValidarHash load the
 * certificate on demand and share Digerir, which feeds the stream into a digest context and hands
 * that context to a finishing step. The OpenSSL error queue is cleared after failures so it does
 * not leak into later calls.
 */
#include "KerboDFeOpenSSL.h"

#include "Ansi.h"
#include "KerboDFeException.h"
#include "KerboUtil.h"

#include <QDateTime>
#include <QTimeZone>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Clears the thread's OpenSSL error queue first, so a later call does not pick up stale errors.
[[noreturn]] void Raise(const QString& msg)
{
    ERR_clear_error();
    throw EKerboDFeException(msg);
}

const char* const kErroBibliotecas = "Erro ao carregar bibliotecas do OpenSSL";

// Guards the one-time loading of providers. A function-local static is built on first use, with no
// ordering problem between translation units.
std::mutex& OpenSSLLock()
{
    static std::mutex m;
    return m;
}

QByteArray LerBIO(BIO* bio)
{
    char* dados = nullptr;
    // Returns the length and points into the BIO's own buffer; the bytes are copied before the
    // caller frees the BIO.
    const long n = BIO_get_mem_data(bio, &dados);
    return n > 0 ? QByteArray(dados, n) : QByteArray();
}

// Subject or issuer as one line: short field names, certificate order, fields
// separated by a comma and a blank, strings as UTF-8.
QString NomeX509(const X509_NAME* nome)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // XN_FLAG_SEP_CPLUS_SPC gives the ", " separators. ASN1_STRFLGS_UTF8_CONVERT writes non-ASCII
    // text as UTF-8, which DecodificarUTF8 reads back.
    X509_NAME_print_ex(bio, nome, 0, XN_FLAG_SEP_CPLUS_SPC | ASN1_STRFLGS_UTF8_CONVERT);
    const QByteArray texto = LerBIO(bio);
    BIO_free_all(bio);
    return DecodificarUTF8(texto);
}

// ICP-Brasil other-name fields of subjectAltName, found by the tail of their object
// identifier (2.16.76.1.3.x) followed by the [0] tag of the value.
QString CampoICPBrasil(X509* cert, const QByteArray& marcador)
{
    // X509_get_ext returns null past the last extension, which ends the loop.
    for (int i = 0;; ++i) {
        X509_EXTENSION* ext = X509_get_ext(cert, i);
        if (!ext)
            break;
        const ASN1_OCTET_STRING* dados = X509_EXTENSION_get_data(ext);
        const QByteArray bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dados)),
                               ASN1_STRING_length(dados));
        // Searches the raw DER of each extension in order; the first extension that contains the
        // marker decides the result.
        const qsizetype p = bytes.indexOf(marcador);
        if (p < 0)
            continue;
        const qsizetype inicio = p + marcador.size();
        // A marker at the very end gives an empty result instead of a read past the buffer.
        if (inicio >= bytes.size())
            return QString();
        // The byte after the marker is the content length (short form). Example: 0x10, then 0x04
        // 0x0E and 14 characters, gives a 16-byte valor; its leading 0x04 leads to mid(2, 14),
        // which keeps the 14 characters.
        const int tamanho = static_cast<unsigned char>(bytes.at(inicio));
        QByteArray valor = bytes.mid(inicio + 1, tamanho);
        if (valor.size() > 1 && valor.at(0) == '\x04')
            valor = valor.mid(2, static_cast<unsigned char>(valor.at(1)));
        // Trimming also drops the tag and length bytes of a printable string.
        return Trim(Ansi::Decode(valor));
    }
    return QString();
}

TDateTime DataASN1(const ASN1_TIME* t)
{
    struct tm tm {};
    // Two-digit years follow RFC 5280 (50..99 are 19xx, 00..49 are 20xx).
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return TDateTime();
    const QDateTime utc(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                        QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), QTimeZone::utc());
    // Local time with the offset in force on that date, not today's.
    return TDateTime::FromQDateTime(utc.toLocalTime());
}

// The password as given; a PFX with an empty password may have been made with none.
bool SenhaConfere(PKCS12* p12, const QByteArray& senha)
{
    // Without a MAC nothing can prove the password wrong, so it counts as right.
    if (!PKCS12_mac_present(p12))
        return true;
    if (senha.isEmpty())
        return PKCS12_verify_mac(p12, nullptr, 0) == 1 || PKCS12_verify_mac(p12, "", 0) == 1;
    return PKCS12_verify_mac(p12, senha.constData(), int(senha.size())) == 1;
}

}  // namespace

bool CarregarOpenSSL()
{
    // Once per process; later calls take no lock (signatures are checked on several threads).
    static const bool carregado =
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
    return carregado;
}

const EVP_MD* DigestOpenSSL(TSSLDgst ADigest)
{
    // Fetched once per digest and kept for the process: each fetch takes the library's
    // locks, which threads checking signatures side by side would contend for.
    static std::array<std::atomic<EVP_MD*>, 16> buscados{};
    const auto i = size_t(ADigest);
    if (i >= buscados.size())
        return nullptr;
    if (EVP_MD* md = buscados[i].load(std::memory_order_acquire))
        return md;
    if (!CarregarOpenSSL())
        return nullptr;
    const QByteArray nome = TDFeOpenSSL::NomeDigest(ADigest).toLatin1();
    EVP_MD* md = EVP_MD_fetch(nullptr, nome.constData(), nullptr);
    // A digest the default provider lacks is fetched again once the legacy provider is loaded.
    if (!md && CarregarProvedorLegadoOpenSSL())
        md = EVP_MD_fetch(nullptr, nome.constData(), nullptr);
    if (!md) {
        ERR_clear_error();
        return nullptr;
    }
    EVP_MD* anterior = nullptr;
    // Another thread may have stored this digest in the meantime. Its copy wins and ours is freed,
    // so each slot keeps a single object.
    if (!buscados[i].compare_exchange_strong(anterior, md, std::memory_order_acq_rel)) {
        EVP_MD_free(md);
        return anterior;
    }
    return md;
}

bool CarregarProvedorLegadoOpenSSL()
{
    // The attempt happens once, under the lock. A failure is not retried, so the result stays
    // false for the process.
    static OSSL_PROVIDER* padrao = nullptr;
    static OSSL_PROVIDER* legado = nullptr;
    static bool tentado = false;
    if (!CarregarOpenSSL())
        return false;
    std::lock_guard<std::mutex> g(OpenSSLLock());
    if (!tentado) {
        tentado = true;
        // Loading one provider by hand stops the automatic one: name both.
        padrao = OSSL_PROVIDER_load(nullptr, "default");
        legado = OSSL_PROVIDER_load(nullptr, "legacy");
        ERR_clear_error();
    }
    return padrao && legado;
}

bool AbrirPFX(const QByteArray& pfx, const QByteArray& senha, EVP_PKEY** chave, X509** cert,
              stack_st_X509** cadeia, TFalhaPFX* falha)
{
    *chave = nullptr;
    *cert = nullptr;
    *cadeia = nullptr;
    // Preset so every early return reports "not PKCS#12". The outputs were nulled first, so the
    // caller can free them in any case.
    TFalhaPFX motivo = TFalhaPFX::NaoEhPKCS12;
    if (falha)
        *falha = motivo;
    if (!CarregarOpenSSL() || pfx.isEmpty())
        return false;
    BIO* bio = BIO_new_mem_buf(pfx.constData(), int(pfx.size()));
    PKCS12* p12 = bio ? d2i_PKCS12_bio(bio, nullptr) : nullptr;
    BIO_free_all(bio);
    if (!p12) {
        ERR_clear_error();
        return false;
    }
    int ok = PKCS12_parse(p12, senha.constData(), chave, cert, cadeia);
    // The right password on an old file (RC2, 3DES): its ciphers live in the legacy provider.
    const bool senhaConfere = ok == 1 || SenhaConfere(p12, senha);
    if (ok != 1 && senhaConfere && CarregarProvedorLegadoOpenSSL()) {
        ERR_clear_error();
        ok = PKCS12_parse(p12, senha.constData(), chave, cert, cadeia);
    }
    PKCS12_free(p12);
    ERR_clear_error();
    motivo = senhaConfere ? TFalhaPFX::SemCertificado : TFalhaPFX::SenhaErrada;
    if (ok == 1 && *cert)
        motivo = TFalhaPFX::Nenhuma;
    if (falha)
        *falha = motivo;
    if (motivo == TFalhaPFX::Nenhuma)
        return true;
    // Frees the partial results of a failed or certificate-less parse, so a false return leaves
    // nothing to the caller.
    EVP_PKEY_free(*chave);
    X509_free(*cert);
    sk_X509_pop_free(*cadeia, X509_free);
    *chave = nullptr;
    *cert = nullptr;
    *cadeia = nullptr;
    return false;
}

QString MensagemFalhaPFX(TFalhaPFX falha, const QString& arquivo)
{
    const QString inicio = QStringLiteral("Erro ao ler informações do Certificado.\r\n");
    // Without a file name, the message says "informado".
    const QString nome = arquivo.isEmpty() ? QStringLiteral("informado") : arquivo;
    switch (falha) {
    case TFalhaPFX::SenhaErrada:
        return inicio + QStringLiteral("Provavelmente a senha está errada");
    case TFalhaPFX::SemCertificado:
        return inicio + QStringLiteral("O arquivo %1 não traz um certificado com chave privada legível").arg(nome);
    // Both fall through to the "not a valid PFX" text.
    case TFalhaPFX::Nenhuma:
    case TFalhaPFX::NaoEhPKCS12:
        break;
    }
    return inicio + QStringLiteral("O arquivo %1 não é um certificado PFX/PKCS#12 válido").arg(nome);
}

QString VersaoOpenSSL()
{
    return QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION));
}

// =================================================================================

TDFeOpenSSL::TDFeOpenSSL(TDFeSSL* ADFeSSL) : TDFeSSLCryptClass(ADFeSSL) {}

TDFeOpenSSL::~TDFeOpenSSL()
{
    DescarregarCertificado();
}

QString TDFeOpenSSL::NomeDigest(TSSLDgst Digest)
{
    // Indexed by TSSLDgst; a value beyond the table gives an empty name, and fetching that name
    // fails.
    static const char* const nomes[] = {"md2", "md4", "md5", "rmd160", "sha", "sha1", "sha256", "sha512"};
    const auto i = static_cast<size_t>(Digest);
    return i < std::size(nomes) ? QString::fromLatin1(nomes[i]) : QString();
}

void TDFeOpenSSL::Clear()
{
    TDFeSSLCryptClass::Clear();
    FVersion.clear();
    FOldVersion = false;
}

QString TDFeOpenSSL::Versao()
{
    return CarregarOpenSSL() ? VersaoOpenSSL() : QString::fromUtf8(kErroBibliotecas);
}

QString TDFeOpenSSL::OpenSSLVersion()
{
    OpenSSLOldVersion();
    return VersaoOpenSSL();
}

bool TDFeOpenSSL::OpenSSLOldVersion()
{
    // Computed once and kept until Clear empties FVersion.
    if (FVersion.isEmpty()) {
        const unsigned long numero = OpenSSL_version_num();
        if (numero > 0) {
            const QString h = QStringLiteral("%1").arg(qulonglong(numero), 9, 16, QLatin1Char('0')).toUpper();
            FVersion = h.mid(0, 2) + u'.' + h.mid(2, 2) + u'.' + h.mid(4, 2) + u'.' + h.mid(6, 3);
        } else {
            const QString texto = VersaoOpenSSL();
            const qsizetype a = texto.indexOf(u' ');
            const qsizetype b = a < 0 ? -1 : texto.indexOf(u' ', a + 1);
            // Otherwise the word between the first and second blanks of the version text is used.
            FVersion = a < 0 ? QString() : Trim(texto.mid(a + 1, b < 0 ? -1 : b - a - 1));
        }
        FOldVersion = OrdemEntreVersoes(FVersion, QStringLiteral("1.1.0"), u'.') < 0;
    }
    return FOldVersion;
}

void TDFeOpenSSL::LiberarChaves()
{
    EVP_PKEY_free(FPrivKey);
    FPrivKey = nullptr;
    X509_free(FCert);
    FCert = nullptr;
}

void TDFeOpenSSL::DescarregarCertificado()
{
    LiberarChaves();
    TDFeSSLCryptClass::DescarregarCertificado();
}

void* TDFeOpenSSL::GetCertContextWinApi()
{
    // No platform certificate store here: the key stays with this back-end.
    CarregarCertificadoSeNecessario();
    // Always returns null; this back-end only loads the certificate on demand.
    return nullptr;
}

QString ChaveForaDoMetodoRSA(EVP_PKEY* AChave)
{
    // Empty for no key or an RSA key. Otherwise the reason, naming the key type when OpenSSL knows
    // it.
    if (!AChave || EVP_PKEY_get_base_id(AChave) == EVP_PKEY_RSA)
        return QString();
    const char* tipo = EVP_PKEY_get0_type_name(AChave);
    return QStringLiteral("o SignatureMethod é RSA e a chave do certificado é %1")
        .arg(tipo ? QString::fromLatin1(tipo) : QStringLiteral("de outro tipo"));
}

QString CNPJDoCertificado(X509* ACert)
{
    if (!ACert)
        return QString();
    // The ICP-Brasil field comes first, its first 14 characters reduced to digits. The subject
    // name is parsed only when that yields nothing.
    const QString icp = ApenasDigitos(CampoICPBrasil(ACert, QByteArray("\x01\x03\x03\xA0", 4)).left(14));
    if (!icp.isEmpty())
        return icp;
    TDadosCertificado dados;
    dados.SetSubjectName(NomeX509(X509_get_subject_name(ACert)));
    return dados.CNPJ();
}

namespace {

// The text of one ICP-Brasil other-name value; ICP-Brasil writes it as an OCTET STRING,
// some authorities as a character string.
QByteArray ValorOtherName(const ASN1_TYPE* valor)
{
    if (!valor)
        return QByteArray();
    switch (valor->type) {
    case V_ASN1_OCTET_STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
        // The raw bytes of the string. Any other type gives empty, which the length checks below
        // treat as malformed.
        return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(valor->value.asn1_string)),
                          ASN1_STRING_length(valor->value.asn1_string));
    default:
        return QByteArray();
    }
}

bool SoDigitos(const QByteArray& s)
{
    return std::all_of(s.cbegin(), s.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

QString DocumentoICPBrasil(X509* ACert, bool* ATemOtherName)
{
    if (ATemOtherName)
        *ATemOtherName = false;
    if (!ACert)
        return QString();
    GENERAL_NAMES* nomes =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(ACert, NID_subject_alt_name, nullptr, nullptr));
    // The call also returns null when the extension is absent, so the queue is cleared either way.
    ERR_clear_error();
    if (!nomes)
        return QString();
    QByteArray cnpj, cpf;
    bool ambiguo = false;
    // A second, different value of the same kind marks the certificate as ambiguous; a repeat of
    // the same value does not.
    const auto guardar = [&ambiguo](QByteArray& onde, const QByteArray& valor) {
        if (!onde.isEmpty() && onde != valor)
            ambiguo = true;
        onde = valor;
    };
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes); ++i) {
        const GENERAL_NAME* nome = sk_GENERAL_NAME_value(nomes, i);
        if (nome->type != GEN_OTHERNAME)
            continue;
        char oid[64] = {};
        OBJ_obj2txt(oid, sizeof oid, nome->d.otherName->type_id, 1);
        const QByteArray valor = ValorOtherName(nome->d.otherName->value);
        const bool ehCNPJ = qstrcmp(oid, "2.16.76.1.3.3") == 0;
        const bool ehCPF = qstrcmp(oid, "2.16.76.1.3.1") == 0;
        // Set for any CNPJ or CPF other-name, whether well formed or not.
        if ((ehCNPJ || ehCPF) && ATemOtherName)
            *ATemOtherName = true;
        if (ehCNPJ) {
            if (valor.size() == 14 && SoDigitos(valor))
                guardar(cnpj, valor);
            else
                ambiguo = true;
        } else if (ehCPF) {
            // A CPF entry must start with 19 digits, and characters 9 to 19 are kept. Example:
            // "12345678" followed by 11 digits gives those 11 digits.
            if (valor.size() >= 19 && SoDigitos(valor.left(19)))
                guardar(cpf, valor.mid(8, 11));
            else
                ambiguo = true;
        }
    }
    GENERAL_NAMES_free(nomes);
    // Any malformed or conflicting entry empties the result. Otherwise the CNPJ is preferred to
    // the CPF, and having neither gives an empty string.
    if (ambiguo)
        return QString();
    return QString::fromLatin1(cnpj.isEmpty() ? cpf : cnpj);
}

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX()
{
    if (!CarregarOpenSSL())
        Raise(QString::fromUtf8(kErroBibliotecas));
    TFalhaPFX falha = TFalhaPFX::Nenhuma;
    if (!LerDadosPFX(FpDFeSSL->DadosPFX(), &falha)) {
        // A wrong password gets its own exception type; every other failure raises the generic
        // one.
        if (falha == TFalhaPFX::SenhaErrada) {
            ERR_clear_error();
            throw EKerboDFeSenhaCertificado(MensagemFalhaPFX(falha, ArquivoDoPFX()));
        }
        Raise(MensagemFalhaPFX(falha, ArquivoDoPFX()));
    }
}

bool TDFeOpenSSL::LerDadosPFX(const QByteArray& DadosPFX, TFalhaPFX* falha)
{
    LiberarChaves();
    QByteArray senha = FpDFeSSL->Senha().toUtf8();
    stack_st_X509* cadeia = nullptr;
    // The key and certificate go straight into FPrivKey and FCert; the chain is freed right after
    // and not kept.
    const bool ok = AbrirPFX(DadosPFX, senha, &FPrivKey, &FCert, &cadeia, falha);
    // OPENSSL_cleanse overwrites the password in a way the compiler may not optimise away.
    OPENSSL_cleanse(senha.data(), size_t(senha.size()));
    sk_X509_pop_free(cadeia, X509_free);
    if (!ok)
        return false;
    LerDadosCertificado(FCert);
    return true;
}

void TDFeOpenSSL::LerDadosCertificado(X509* ACert)
{
    TDadosCertificado& d = *FpDadosCertificado;
    d.Clear();

    const ASN1_INTEGER* serie = X509_get0_serialNumber(ACert);
    // The serial is the hex of the integer's raw content bytes.
    d.SetNumeroSerie(BinarioParaHex(QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serie)),
                                               ASN1_STRING_length(serie))));

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The thumbprint is the SHA-1 of the DER; it is left unset if the digest fails.
    if (X509_digest(ACert, EVP_sha1(), md, &n) == 1)
        d.SetThumbPrint(BinarioParaHex(QByteArray(reinterpret_cast<const char*>(md), int(n))));

    d.SetSubjectName(NomeX509(X509_get_subject_name(ACert)));
    // A CNPJ found in the subject wins. Otherwise the first marker's first 14 characters are used,
    // and failing that, characters 9 to 19 of the second marker's field.
    if (d.CNPJ().isEmpty()) {
        QString doc = CampoICPBrasil(ACert, QByteArray("\x01\x03\x03\xA0", 4)).left(14);
        if (doc.isEmpty())
            doc = CampoICPBrasil(ACert, QByteArray("\x01\x03\x01\xA0", 4)).mid(8, 11);
        d.SetCNPJ(doc);
    }

    d.SetDataVenc(DataASN1(X509_get0_notAfter(ACert)));
    d.SetIssuerName(NomeX509(X509_get_issuer_name(ACert)));

    // The first call measures the DER and the second writes it. i2d advances the pointer it gets,
    // so a copy is passed.
    const int tamanho = i2d_X509(ACert, nullptr);
    if (tamanho > 0) {
        QByteArray der(tamanho, '\0');
        auto* p = reinterpret_cast<unsigned char*>(der.data());
        i2d_X509(ACert, &p);
        d.SetDERBase64(QString::fromLatin1(der.toBase64()));
    }
    d.SetTipo(tpcA1);
}

bool TDFeOpenSSL::CarregarCertificadoPublico(const QByteArray& DadosX509Base64)
{
    // Also drops the private key, so only the public certificate is held afterwards.
    DescarregarCertificado();
    const QByteArray der = QByteArray::fromBase64(DadosX509Base64);
    BIO* bio = BIO_new_mem_buf(der.constData(), int(der.size()));
    X509* cert = bio ? d2i_X509_bio(bio, nullptr) : nullptr;
    BIO_free_all(bio);
    ERR_clear_error();
    if (!cert)
        return false;
    FCert = cert;
    LerDadosCertificado(FCert);
    return true;
}

QByteArray TDFeOpenSSL::Digerir(QIODevice* AStream, TSSLDgst Digest,
                                const std::function<QByteArray(void* ctx)>& finalizar)
{
    if (!CarregarOpenSSL())
        Raise(QString::fromUtf8(kErroBibliotecas));
    const QString nome = NomeDigest(Digest);
    const EVP_MD* md = DigestOpenSSL(Digest);
    if (!md)
        Raise(QStringLiteral("Erro ao carregar Digest: ") + nome);

    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    struct Liberar {
        EVP_MD_CTX* ctx;
        ~Liberar() { EVP_MD_CTX_free(ctx); }
    } liberar{ctx};
    // Liberar frees the context on every exit, Raise included.
    if (!ctx || EVP_DigestInit_ex(ctx, md, nullptr) != 1)
        Raise(QStringLiteral("Erro ao carregar Digest: ") + nome);

    // Always digests from the start of the stream. Reading stops at the first empty or failed
    // read, even before size() bytes are read.
    AStream->seek(0);
    const qint64 total = AStream->size();
    std::vector<char> bloco(32768);
    qint64 lidos = 0;
    while (lidos < total) {
        const qint64 n = AStream->read(bloco.data(), qint64(bloco.size()));
        if (n <= 0)
            break;
        EVP_DigestUpdate(ctx, bloco.data(), size_t(n));
        lidos += n;
    }
    // finalizar decides what the context yields: a signature, a digest or nothing.
    return finalizar(ctx);
}

QByteArray TDFeOpenSSL::CalcHash(QIODevice* AStream, TSSLDgst Digest, bool Assina)
{
    if (Assina && !FPrivKey)
        CarregarCertificado();
    if (Assina && !FPrivKey)
        Raise(QStringLiteral("Chave privada do Certificado não disponível"));
    return Digerir(AStream, Digest, [&](void* c) {
        auto* ctx = static_cast<EVP_MD_CTX*>(c);
        if (Assina) {
            // Sized to the key's largest signature, then cut to the length EVP_SignFinal reports.
            QByteArray assinatura(EVP_PKEY_get_size(FPrivKey), '\0');
            unsigned int n = 0;
            if (EVP_SignFinal(ctx, reinterpret_cast<unsigned char*>(assinatura.data()), &n, FPrivKey) != 1)
                Raise(QStringLiteral("Erro ao assinar com o Certificado"));
            assinatura.truncate(int(n));
            return assinatura;
        }
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(ctx, md, &n) != 1)
            Raise(QStringLiteral("Erro ao carregar Digest: ") + NomeDigest(Digest));
        return QByteArray(reinterpret_cast<const char*>(md), int(n));
    });
}

bool TDFeOpenSSL::ValidarHash(QIODevice* AStream, TSSLDgst Digest, const QByteArray& Hash, bool Assinado)
{
    if (Assinado && !FCert)
        CarregarCertificado();
    bool valido = false;
    Digerir(AStream, Digest, [&](void* c) {
        auto* ctx = static_cast<EVP_MD_CTX*>(c);
        if (Assinado) {
            // X509_get_pubkey adds a reference, which is released right after.
            EVP_PKEY* publica = FCert ? X509_get_pubkey(FCert) : nullptr;
            // A key that is not RSA fails without EVP_VerifyFinal being called.
            valido = publica && ChaveForaDoMetodoRSA(publica).isEmpty() &&
                     EVP_VerifyFinal(ctx, reinterpret_cast<const unsigned char*>(Hash.constData()),
                                     unsigned(Hash.size()), publica) == 1;
            EVP_PKEY_free(publica);
        } else {
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned int n = 0;
            // The exact digest, compared in constant time; nothing else in Hash.
            valido = EVP_DigestFinal_ex(ctx, md, &n) == 1 && Hash.size() == qsizetype(n) &&
                     CRYPTO_memcmp(md, Hash.constData(), n) == 0;
        }
        return QByteArray();
    });
    // Any failure just returns false, and its errors are cleared from the queue.
    ERR_clear_error();
    return valido;
}
