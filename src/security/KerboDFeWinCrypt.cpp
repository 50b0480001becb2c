/*
 * Finds certificates on a PKCS#11 token by serial number or opens PFX data in memory, reads their
 * fields, logs in to the token with the configured PIN, and hashes, signs and verifies streams
 * with OpenSSL. TDFeWinCrypt keeps the loaded context in FpCertContext and the opened token store
 * in FpStore. The Carregar* methods fill FpCertContext, then LerInfoCertificadoCarregado reads its
 * data and may set the PIN. A process-wide, mutex-guarded list of serials that had a PIN set here
 * decides whether unloading logs the token out. Failures throw EKerboDFeException after clearing
 * the OpenSSL error queue, and hash and signature errors get this thread's last code appended.
 */
#include "KerboDFeWinCrypt.h"

#include "Ansi.h"
#include "KerboDFeException.h"
#include "KerboDFeOpenSSL.h"
#include "KerboUtil.h"

#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <mutex>

using namespace KerboPkcs11Store;

namespace {

const char* const kNaoCarregado = "Certificado Digital não Carregado!";
const char* const kPINErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";
const char* const kPINBloqueado =
    "O cartão não pode ser acessado porque o número máximo de tentativas de entrada de PIN foi atingido";
const char* const kPINAusente = "Senha (PIN) do Certificado não informada";

// Platform codes of the key failures the provider texts name.
constexpr unsigned long kNTE_PROV_TYPE_NOT_DEF = 0x80090019;
constexpr unsigned long kNTE_BAD_KEYSET = 0x80090016;
constexpr unsigned long kNTE_BAD_KEYSET_PARAM = 0x8009001A;
constexpr unsigned long kCRYPT_E_NO_KEY_PROPERTY = 0x8009200B;

// The last failure code of this thread, for the " , erro: $" suffixes.
thread_local unsigned long gUltimoErro = 0;

// Empties the OpenSSL error queue before throwing, so errors queued by this failure are not left
// behind for later calls on the same thread.
[[noreturn]] void Raise(const QString& msg)
{
    ERR_clear_error();
    throw EKerboDFeException(msg);
}

// Keeps only the low 32 bits and pads to eight upper-case hex digits. For example, 0x8009001A
// gives "8009001A" and 0x1F gives "0000001F".
QString Hex8(unsigned long codigo)
{
    return QStringLiteral("%1").arg(qulonglong(codigo & 0xFFFFFFFFUL), 8, 16, QLatin1Char('0')).toUpper();
}

std::mutex& PINLock()
{
    static std::mutex m;
    return m;
}

// One string of serials, each followed by a comma, such as "1A2B,3C4D,". It is shared by every
// instance and is read or changed only while PINLock is held.
QString& SeriesComPIN()
{
    static QString lista;
    return lista;
}

bool PINDefinido(const QString& serie)
{
    std::lock_guard<std::mutex> g(PINLock());
    return SeriesComPIN().contains(serie + u',');
}

// Appends the serial only if it is absent, so repeated logins leave one entry.
void AnotarPIN(const QString& serie)
{
    std::lock_guard<std::mutex> g(PINLock());
    if (!SeriesComPIN().contains(serie + u','))
        SeriesComPIN() += serie + u',';
}

// QString::remove drops every occurrence of "serie,".
void EsquecerPIN(const QString& serie)
{
    std::lock_guard<std::mutex> g(PINLock());
    SeriesComPIN().remove(serie + u',');
}

std::mutex& EscolhaLock()
{
    static std::mutex m;
    return m;
}

// Process-wide fallback chooser that EscolherCertificado uses when the instance's FEscolha is
// empty. It is guarded by EscolhaLock.
TEscolhaCertificado& EscolhaGlobal()
{
    static TEscolhaCertificado escolha;
    return escolha;
}

// Indexes the table by the enum's numeric value, so the table order must follow the enum's. A
// value past the end prints as its number; for example, 9 gives "9".
QString NomeDigest(TSSLDgst d)
{
    static const char* const nomes[] = {"dgstMD2", "dgstMD4", "dgstMD5",  "dgstRMD160",
                                        "dgstSHA", "dgstSHA1", "dgstSHA256", "dgstSHA512"};
    const auto i = size_t(d);
    return i < std::size(nomes) ? QString::fromLatin1(nomes[i]) : QString::number(int(d));
}

// The algorithm of each digest; SHA and SHA-1 are one.
const char* AlgoritmoDigest(TSSLDgst d)
{
    switch (d) {
    case dgstMD2:
        return "MD2";
    case dgstMD4:
        return "MD4";
    case dgstMD5:
        return "MD5";
    case dgstSHA:
    case dgstSHA1:
        return "SHA1";
    case dgstSHA256:
        return "SHA256";
    case dgstSHA512:
        return "SHA512";
    case dgstRMD160:
        break;
    }
    // RIPEMD-160 and any unlisted value give null, which ExigirDigest reports as unsupported and
    // BuscarDigest returns as a null pointer.
    return nullptr;
}

struct LiberarMD {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
using MDPtr = std::unique_ptr<EVP_MD, LiberarMD>;

// The digest algorithm; the old ones come from the legacy provider.
MDPtr BuscarDigest(TSSLDgst d)
{
    // Tries the default library context first. Only if that fetch fails and the legacy provider
    // loads does it fetch again. The errors from a failed first fetch are then cleared, and
    // callers raise when the result is null.
    const char* nome = AlgoritmoDigest(d);
    if (!nome)
        return nullptr;
    CarregarOpenSSL();
    EVP_MD* md = EVP_MD_fetch(nullptr, nome, nullptr);
    if (!md && CarregarProvedorLegadoOpenSSL())
        md = EVP_MD_fetch(nullptr, nome, nullptr);
    ERR_clear_error();
    return MDPtr(md);
}

// Rewinds the stream and hashes it from the start whatever its current position, so the caller's
// read position does not matter. A null stream hashes nothing and gives the digest of empty input.
QByteArray Digerir(QIODevice* AStream, const EVP_MD* md)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, md, nullptr) == 1;
    if (ok && AStream) {
        AStream->seek(0);
        QByteArray bloco;
        while (ok) {
            bloco = AStream->read(32768);
            // An empty read ends the loop both at end of data and on a read error.
            if (bloco.isEmpty())
                break;
            ok = EVP_DigestUpdate(ctx, bloco.constData(), size_t(bloco.size())) == 1;
        }
    }
    unsigned char dg[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, dg, &n) == 1;
    EVP_MD_CTX_free(ctx);
    // The context is freed before raising on every path. The failure records OpenSSL's code in
    // gUltimoErro for the " , erro: $" suffix.
    if (!ok) {
        gUltimoErro = UltimoErroOpenSSL();
        Raise(QStringLiteral("CryptHashData"));
    }
    // n is the digest length, for example 32 bytes for SHA256.
    return QByteArray(reinterpret_cast<const char*>(dg), int(n));
}

// RSA (PKCS#1 v1.5 with the digest's identifier) or the key's own scheme.
EVP_PKEY_CTX* ContextoAssinatura(EVP_PKEY* chave, const EVP_MD* md, bool assinar)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(chave, nullptr);
    bool ok = ctx && (assinar ? EVP_PKEY_sign_init(ctx) : EVP_PKEY_verify_init(ctx)) > 0;
    if (ok && EVP_PKEY_get_base_id(chave) == EVP_PKEY_RSA)
        ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0;
    ok = ok && EVP_PKEY_CTX_set_signature_md(ctx, md) > 0;
    if (!ok) {
        EVP_PKEY_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// A PFX made with no password may carry no MAC, or one over the empty password.
bool SenhaConfere(PKCS12* p12, const QByteArray& senha)
{
    if (!PKCS12_mac_present(p12))
        return true;
    if (senha.isEmpty())
        return PKCS12_verify_mac(p12, nullptr, 0) == 1 || PKCS12_verify_mac(p12, "", 0) == 1;
    // The length is passed explicitly, so the password's bytes are used exactly as converted to
    // UTF-8.
    return PKCS12_verify_mac(p12, senha.constData(), int(senha.size())) == 1;
}

// The value of an ICP-Brasil other-name field: the content of an octet string, else
// the encoded value as it is (the caller's trim drops the tag and length bytes of a
// printable or UTF-8 string).
QString ConteudoICP(const QByteArray& valor)
{
    if (valor.size() > 1 && valor.at(0) == '\x04')
        return Ansi::Decode(valor.mid(2, uchar(valor.at(1))));
    return Ansi::Decode(valor);
}

}  // namespace

// =================================================================================

TEscolhaCertificado DefinirEscolhaCertificado(TEscolhaCertificado escolha)
{
    // Swaps the chooser under the lock and returns the previous one, so a caller can restore it
    // later.
    std::lock_guard<std::mutex> g(EscolhaLock());
    TEscolhaCertificado anterior = std::move(EscolhaGlobal());
    EscolhaGlobal() = std::move(escolha);
    return anterior;
}

// Returns a copy made under the lock, in the same "serial," comma format.
QString ListaSeriesComPIN()
{
    std::lock_guard<std::mutex> g(PINLock());
    return SeriesComPIN();
}

// Three known codes get fixed texts. Anything else gets the generic text plus the code; for
// example, 0x8009200B yields "...Erro: 8009200B".
QString TextoErroProvedor(unsigned long codigo)
{
    switch (codigo) {
    case kNTE_PROV_TYPE_NOT_DEF:
        return QStringLiteral("Provedor de Criptografia não encontrado. Verifique a configuração do Certificado");
    case kNTE_BAD_KEYSET:
        return QStringLiteral("O recipiente da chave não pôde ser aberto");
    case kNTE_BAD_KEYSET_PARAM:
        return QStringLiteral("Estrutura de Chave obtida no Provedor de Criptografia está corrompida");
    default:
        return QStringLiteral("Falha em obter Provedor de Criptografia do Certificado. Erro: ") + Hex8(codigo);
    }
}

// Stores the code in gUltimoErro first so that RaiseComErro reports it. Already logged in and not
// logged in count as success, so a second login or a logout with no active login does not fail.
void JulgarCodigoPIN(unsigned long codigo, bool estrito)
{
    gUltimoErro = codigo;
    switch (codigo) {
    case kCKR_OK:
    case kCKR_USER_ALREADY_LOGGED_IN:
    case kCKR_USER_NOT_LOGGED_IN:
        return;
    case kCKR_PIN_INCORRECT:
    case kCKR_PIN_INVALID:
    case kCKR_PIN_LEN_RANGE:
        Raise(QString::fromUtf8(kPINErrado));
    case kCKR_PIN_LOCKED:
        Raise(QString::fromUtf8(kPINBloqueado));
    // In non-strict mode any other code is ignored. A wrong or locked PIN still raises in both
    // modes.
    default:
        if (estrito)
            Raise(QStringLiteral("Falha ao Definir PIN do Certificado. Erro: ") + Hex8(codigo));
    }
}

// Does nothing without a context or for a key that is not on a token. An empty PIN means log out.
// Otherwise the UTF-8 copy of the PIN is wiped right after Login.
void DefinirPINCertificado(TContextoCertificado* ctx, const QString& pin, bool estrito)
{
    if (!ctx || !ctx->ChaveNoToken())
        return;
    unsigned long codigo;
    if (pin.isEmpty()) {
        codigo = ctx->Modulo()->Logout(ctx->Ref());
    } else {
        QByteArray p = pin.toUtf8();
        codigo = ctx->Modulo()->Login(ctx->Ref(), &p);
        OPENSSL_cleanse(p.data(), size_t(p.size()));
    }
    JulgarCodigoPIN(codigo, estrito);
}

// Steps run in this order: parse the DER, check the password against the MAC, extract with a retry
// through the legacy provider, then pair the key with its certificate. The context is built before
// the pairing check, so on failure it is destroyed as the exception unwinds.
std::unique_ptr<TContextoCertificado> PFXDataToCertContextWinApi(const QByteArray& DadosPFX, const QString& Senha)
{
    CarregarOpenSSL();
    BIO* bio = BIO_new_mem_buf(DadosPFX.constData(), int(DadosPFX.size()));
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(bio ? d2i_PKCS12_bio(bio, nullptr) : nullptr, &PKCS12_free);
    BIO_free_all(bio);
    // Empty input is also rejected; the check comes after the BIO is freed, so the BIO is never
    // leaked.
    if (DadosPFX.isEmpty() || !p12)
        Raise(QStringLiteral("PFXDataToCertContextWinApi: DadosPFX informado não são válidos"));

    QByteArray senha = Senha.toUtf8();
    // Wipes the UTF-8 password copy on every exit, including each Raise below.
    struct Limpar {
        QByteArray& s;
        ~Limpar() { OPENSSL_cleanse(s.data(), size_t(s.size())); }
    } limpar{senha};
    if (!SenhaConfere(p12.get(), senha))
        Raise(QStringLiteral("PFXDataToCertContextWinApi: Senha informada está errada"));

    EVP_PKEY* chave = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cadeia = nullptr;
    int ok = PKCS12_parse(p12.get(), senha.constData(), &chave, &cert, &cadeia);
    // Old files (RC2, 3DES) need the legacy provider's ciphers.
    if (ok != 1 && CarregarProvedorLegadoOpenSSL()) {
        ERR_clear_error();
        ok = PKCS12_parse(p12.get(), senha.constData(), &chave, &cert, &cadeia);
    }
    if (ok != 1)
        Raise(QStringLiteral("PFXDataToCertContextWinApi: Falha em \"PFXImportCertStore\" Erro: ") +
              Hex8(UltimoErroOpenSSL()));

    // The certificate is the one that goes with the key, wherever the file put it.
    if (chave && !(cert && X509_check_private_key(cert, chave) == 1)) {
        // Example: if the file stored a CA as cert and the key's certificate in the chain, the
        // match is removed from the chain, the CA is pushed onto the chain, and the match becomes
        // cert.
        for (int i = 0; i < sk_X509_num(cadeia); ++i)
            if (X509_check_private_key(sk_X509_value(cadeia, i), chave) == 1) {
                X509* achado = sk_X509_delete(cadeia, i);
                if (cert)
                    sk_X509_push(cadeia, cert);
                cert = achado;
                break;
            }
    }
    // False when there is no key, no certificate, or no certificate in the file matches the key.
    const bool casa = chave && cert && X509_check_private_key(cert, chave) == 1;
    ERR_clear_error();
    auto ctx = std::make_unique<TContextoCertificado>(cert, chave, cadeia);
    if (!casa)
        Raise(QStringLiteral("PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada."));
    return ctx;
}

// For a TDFeWinCrypt, shares its loaded context and calls ChavePrivada so that any token login
// happens now; this may raise. Other crypt classes open their PFX data with the session password.
// The result is null when there is no PFX data.
std::shared_ptr<TContextoCertificado> ContextoCertificadoCliente(TDFeSSL* ADFeSSL)
{
    TDFeSSLCryptClass* crypt = ADFeSSL->SSLCryptClass();
    if (auto* store = dynamic_cast<TDFeWinCrypt*>(crypt)) {
        std::shared_ptr<TContextoCertificado> ctx = store->Certificado();
        if (ctx)
            store->ChavePrivada();
        return ctx;
    }
    const QByteArray pfx = crypt->CertPFXData();
    if (pfx.isEmpty())
        return nullptr;
    QByteArray senha = ADFeSSL->Senha().toUtf8();
    EVP_PKEY* chave = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cadeia = nullptr;
    TFalhaPFX falha = TFalhaPFX::Nenhuma;
    const bool ok = AbrirPFX(pfx, senha, &chave, &cert, &cadeia, &falha);
    OPENSSL_cleanse(senha.data(), size_t(senha.size()));
    if (!ok)
        Raise(MensagemFalhaPFX(falha, crypt->ArquivoDoPFX()));
    return std::make_shared<TContextoCertificado>(cert, chave, cadeia);
}

// =================================================================================
// TDFeWinCrypt

TDFeWinCrypt::TDFeWinCrypt(TDFeSSL* ADFeSSL) : TDFeSSLCryptClass(ADFeSSL) {}

// Calls this class's own unload directly and swallows every exception, because a destructor must
// not throw.
TDFeWinCrypt::~TDFeWinCrypt()
{
    try {
        TDFeWinCrypt::DescarregarCertificado();
    } catch (...) {
    }
}

// Example: msg "CryptSignHash" with gUltimoErro 0x80090016 gives "CryptSignHash , erro:
// $80090016".
[[noreturn]] void TDFeWinCrypt::RaiseComErro(const QString& msg) const
{
    Raise(msg + QStringLiteral(" , erro: $") + Hex8(gUltimoErro));
}

void TDFeWinCrypt::ExigirDigest(TSSLDgst Digest) const
{
    if (!AlgoritmoDigest(Digest))
        Raise(QStringLiteral("Digest ") + NomeDigest(Digest) + QStringLiteral(" não suportado em ") + ClassName());
}

// The text is the file name of the module path, plus the store's description in parentheses when
// it is not empty.
QString TDFeWinCrypt::Versao()
{
    QString texto = QStringLiteral("PKCS#11 ") + QFileInfo(Modulo()).fileName();
    if (FpStore && !FpStore->Descricao().isEmpty())
        texto += QStringLiteral(" (") + FpStore->Descricao() + u')';
    return texto;
}

// Does nothing when a store is already open, so callers can call it freely. A null module raises
// with the StoreName and StoreLocation from the settings.
void TDFeWinCrypt::AbrirStore()
{
    if (FpStore)
        return;
    FpStore = TModuloPKCS11::Obter(Modulo());
    if (!FpStore)
        Raise(QStringLiteral("TDFeWinCrypt. Erro ao abrir StoreName: ") + FpDFeSSL->StoreName() +
              QStringLiteral(" Location: ") + QString::number(int(FpDFeSSL->StoreLocation())));
}

void TDFeWinCrypt::FecharStore()
{
    FpStore.reset();
}

// A token key gives A3 and an in-memory key gives A1. A context without a key, such as a
// public-only certificate, gives unknown.
TSSLTipoCertificado TDFeWinCrypt::TipoDaChave(const TContextoCertificado* ctx) const
{
    if (!ctx)
        return tpcDesconhecido;
    if (ctx->ChaveNoToken())
        return tpcA3;
    return ctx->Chave() ? tpcA1 : tpcDesconhecido;
}

// The type comes from the loaded FpCertContext, not from ACert. For this reason store listings
// pass ComTipo false.
void TDFeWinCrypt::LerDadosCertificado(TDadosCertificado& ADados, X509* ACert, bool ComTipo)
{
    ADados.Clear();
    if (ComTipo)
        ADados.SetTipo(TipoDaChave(FpCertContext.get()));
    ADados.SetNumeroSerie(SerieDoCertificado(ACert));
    ADados.SetThumbPrint(ThumbPrintDoCertificado(ACert));
    ADados.SetSubjectName(SubjectDoCertificado(ACert));
    if (ADados.CNPJ().isEmpty()) {
        // ICP-Brasil: the company's CNPJ, else the holder's CPF after the birth date.
        QString doc = Trim(ConteudoICP(OutroNomeDoCertificado(ACert, "2.16.76.1.3.3"))).left(14);
        if (doc.isEmpty())
            doc = Trim(ConteudoICP(OutroNomeDoCertificado(ACert, "2.16.76.1.3.1"))).mid(8, 11);
        ADados.SetCNPJ(doc);
    }
    ADados.SetDataVenc(VencimentoDoCertificado(ACert));
    ADados.SetIssuerName(IssuerDoCertificado(ACert));
    ADados.SetDERBase64(QString::fromLatin1(DerDoCertificado(ACert).toBase64()));
}

// Opens the store and leaves it open. The first certificate whose serial equals the setting
// exactly wins, and the result is null when none matches.
std::unique_ptr<TContextoCertificado> TDFeWinCrypt::LocalizarPorNumeroSerie()
{
    AbrirStore();
    const QString serie = FpDFeSSL->NumeroSerie();
    for (const TCertificadoToken& c : FpStore->Certificados())
        if (SerieDoCertificado(c.Cert.get()) == serie)
            return std::make_unique<TContextoCertificado>(c, FpStore);
    return nullptr;
}

void TDFeWinCrypt::CarregarCertificadoDeNumeroSerie()
{
    std::unique_ptr<TContextoCertificado> ctx = LocalizarPorNumeroSerie();
    if (!ctx)
        Raise(QStringLiteral("Certificado Série: \"") + FpDFeSSL->NumeroSerie() + QStringLiteral("\", não encontrado!"));
    FpCertContext = std::move(ctx);
}

void TDFeWinCrypt::CarregarCertificadoDeDadosPFX()
{
    // The returned unique_ptr becomes the shared FpCertContext; on failure it raises and
    // FpCertContext is left unchanged.
    FpCertContext = PFXDataToCertContextWinApi(FpDFeSSL->DadosPFX(), FpDFeSSL->Senha());
}

// Sets the PIN non-strictly, and only for an A3 certificate with a password whose serial is not
// yet listed, so a token this process already logged in to is not asked again.
void TDFeWinCrypt::LerInfoCertificadoCarregado()
{
    if (!FpCertContext)
        Raise(QString::fromUtf8(kNaoCarregado));
    LerDadosCertificado(*FpDadosCertificado, FpCertContext->Certificado(), true);
    FpCertificadoLido = true;
    const QString serie = FpDadosCertificado->NumeroSerie();
    if (FpDadosCertificado->Tipo() == tpcA3 && !FpDFeSSL->Senha().isEmpty() && !PINDefinido(serie))
        DefinirPINDoCarregado(false);
}

void TDFeWinCrypt::DefinirPINDoCarregado(bool estrito)
{
    // The local copy keeps the context alive for the call even if FpCertContext is replaced
    // meanwhile.
    std::shared_ptr<TContextoCertificado> ctx = FpCertContext;
    try {
        DefinirPINCertificado(ctx.get(), FpDFeSSL->Senha(), estrito);
    } catch (const EKerboDFeException&) {
        // A wrong PIN is not tried again: the password goes (and the certificate with it).
        FpDFeSSL->SetSenha(QString());
        throw;
    }
    // The serial is recorded only after a successful login or logout, so DescarregarCertificado
    // logs out only tokens this code logged in to.
    AnotarPIN(SerieDoCertificado(ctx->Certificado()));
}

// Order: return a key already present; raise for an in-memory context without a key; search the
// token; if not logged in, log in with the password, else through the reader's PIN pad, else
// raise; then search again.
EVP_PKEY* TDFeWinCrypt::ChavePrivada()
{
    CarregarCertificadoSeNecessario();
    std::shared_ptr<TContextoCertificado> ctx = FpCertContext;
    if (!ctx)
        Raise(QStringLiteral("Certificado não pode ser carregado po MS CryptoAPI"));
    if (EVP_PKEY* chave = ctx->Chave())
        return chave;
    if (!ctx->ChaveNoToken()) {
        gUltimoErro = kCRYPT_E_NO_KEY_PROPERTY;
        Raise(TextoErroProvedor(kCRYPT_E_NO_KEY_PROPERTY));
    }
    unsigned long codigo = kCKR_OK;
    if (ctx->BuscarChaveNoToken(&codigo))
        return ctx->Chave();
    // The token shows its private keys only after the PIN.
    if (!ctx->Modulo()->Logado(ctx->Ref())) {
        if (!FpDFeSSL->Senha().isEmpty()) {
            DefinirPINDoCarregado(true);
        } else if (ctx->Modulo()->TemLeitorPIN(ctx->Ref())) {
            // A null PIN lets the reader's protected path collect the PIN. Success is recorded
            // like a password login.
            JulgarCodigoPIN(ctx->Modulo()->Login(ctx->Ref(), nullptr), true);
            AnotarPIN(SerieDoCertificado(ctx->Certificado()));
        } else {
            gUltimoErro = kCKR_USER_NOT_LOGGED_IN;
            Raise(QString::fromUtf8(kPINAusente));
        }
        if (ctx->BuscarChaveNoToken(&codigo))
            return ctx->Chave();
    }
    // Reached when the token is already logged in and the search fails, or when the search after
    // login fails. The token's code is kept for the suffix.
    gUltimoErro = codigo;
    Raise(TextoErroProvedor(kNTE_BAD_KEYSET));
}

std::shared_ptr<TContextoCertificado> TDFeWinCrypt::Certificado()
{
    CarregarCertificadoSeNecessario();
    return FpCertContext;
}

void* TDFeWinCrypt::GetCertContextWinApi()
{
    CarregarCertificadoSeNecessario();
    return FpCertContext.get();
}

// Returns the cached result first. Otherwise it returns the configured DadosPFX as is, or exports
// the in-memory key, certificate and chain as a new PKCS#12 under the session password. The zero
// arguments select OpenSSL's default algorithms and iteration counts.
QByteArray TDFeWinCrypt::GetCertPFXData()
{
    if (!FpPFXData.isEmpty())
        return FpPFXData;
    CarregarCertificadoSeNecessario();
    if (!FpDFeSSL->DadosPFX().isEmpty()) {
        FpPFXData = FpDFeSSL->DadosPFX();
        return FpPFXData;
    }
    std::shared_ptr<TContextoCertificado> ctx = FpCertContext;
    if (!ctx)
        Raise(QString::fromUtf8(kNaoCarregado));
    // A token key never leaves the token.
    EVP_PKEY* chave = ctx->ChaveNoToken() ? nullptr : ctx->Chave();
    if (!chave)
        throw EKerboDFeExceptionNoPrivateKey(QStringLiteral("Certificado não permite Exportar Chave Privada."));
    QByteArray senha = FpDFeSSL->Senha().toUtf8();
    PKCS12* p12 = PKCS12_create(senha.constData(), nullptr, chave, ctx->Certificado(), ctx->Cadeia(), 0, 0, 0, 0, 0);
    OPENSSL_cleanse(senha.data(), size_t(senha.size()));
    unsigned char* der = nullptr;
    const int n = p12 ? i2d_PKCS12(p12, &der) : 0;
    PKCS12_free(p12);
    if (n <= 0)
        Raise(QStringLiteral("ExportCertStoreToPFXData: Falha em \"PFXExportCertStoreEx\" Erro: ") +
              Hex8(UltimoErroOpenSSL()));
    FpPFXData = QByteArray(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return FpPFXData;
}

void TDFeWinCrypt::DescarregarCertificado()
{
    // The serial is read before anything is released, because it decides below whether to log out.
    const QString serie = FpDadosCertificado->NumeroSerie();
    std::shared_ptr<TContextoCertificado> ctx = std::move(FpCertContext);
    FpCertContext.reset();
    // Logs out only a token key whose serial had a PIN set here. A failed logout is ignored and
    // leaves the serial listed.
    if (!serie.isEmpty() && PINDefinido(serie) && ctx && ctx->ChaveNoToken()) {
        // Our key reference goes before the token forgets the PIN.
        std::shared_ptr<TModuloPKCS11> modulo = ctx->Modulo();
        const TRefCertificado ref = ctx->Ref();
        ctx.reset();
        try {
            JulgarCodigoPIN(modulo->Logout(ref), true);
            EsquecerPIN(serie);
        } catch (...) {
        }
    }
    ctx.reset();
    FecharStore();
    FpPFXData.clear();
    TDFeSSLCryptClass::DescarregarCertificado();
}

// Closes the store only if this call opened it. The instance's chooser takes precedence over the
// global one, and with no chooser the result is empty.
QString TDFeWinCrypt::EscolherCertificado(const QString& Titulo, const QString& Texto)
{
    const bool aberto = bool(FpStore);
    AbrirStore();
    TListaCertificados lista;
    for (const TCertificadoToken& c : FpStore->Certificados())
        LerDadosCertificado(*lista.New(), c.Cert.get(), false);
    if (!aberto)
        FecharStore();
    TEscolhaCertificado escolha = FEscolha;
    if (!escolha) {
        std::lock_guard<std::mutex> g(EscolhaLock());
        escolha = EscolhaGlobal();
    }
    return escolha ? Trim(escolha(Titulo, Texto, lista)) : QString();
}

// Unloads both before and after the choice, so no earlier context or store stays open. A new
// certificate is loaded only for a non-empty serial.
QString TDFeWinCrypt::SelecionarCertificado()
{
    DescarregarCertificado();
    const QString serie = EscolherCertificado(QStringLiteral("Selecione um Certificado"),
                                              QStringLiteral("Selecione o Certificado que deseja utilizar:"));
    DescarregarCertificado();
    if (!serie.isEmpty()) {
        FpDFeSSL->SetNumeroSerie(serie);
        CarregarCertificado();
    }
    return serie;
}

// Restores the store's previous open or closed state on both the normal and the exception path.
void TDFeWinCrypt::LerCertificadosStore()
{
    FpListaCertificados->Clear();
    const bool aberto = bool(FpStore);
    AbrirStore();
    try {
        for (const TCertificadoToken& c : FpStore->Certificados())
            LerDadosCertificado(*FpListaCertificados->New(), c.Cert.get(), false);
    } catch (...) {
        if (!aberto)
            FecharStore();
        throw;
    }
    if (!aberto)
        FecharStore();
}

// Builds a public-only context with no key or chain, so TipoDaChave would give unknown. Bad base64
// or DER returns false, and the result is true only if a subject name was read.
bool TDFeWinCrypt::CarregarCertificadoPublico(const QByteArray& DadosX509Base64)
{
    DescarregarCertificado();
    const QByteArray der = QByteArray::fromBase64(DadosX509Base64);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* cert = der.isEmpty() ? nullptr : d2i_X509(nullptr, &p, long(der.size()));
    ERR_clear_error();
    if (!cert)
        return false;
    FpCertContext = std::make_shared<TContextoCertificado>(cert, nullptr, nullptr);
    LerDadosCertificado(*FpDadosCertificado, cert, false);
    return !FpDadosCertificado->SubjectName().isEmpty();
}

// ExigirDigest runs outside the try, so an unsupported digest raises without the code suffix.
// gUltimoErro is reset so that the suffix reflects this call only.
QByteArray TDFeWinCrypt::CalcHash(QIODevice* AStream, TSSLDgst Digest, bool Assina)
{
    ExigirDigest(Digest);
    gUltimoErro = 0;
    try {
        std::shared_ptr<TContextoCertificado> ctx;
        EVP_PKEY* chave = nullptr;
        if (Assina) {
            CarregarCertificadoSeNecessario();
            ctx = FpCertContext;
            if (!ctx)
                Raise(QStringLiteral("Certificado não pode ser carregado po MS CryptoAPI"));
            // The key is obtained before the stream is read, so any token login or PIN error
            // happens before hashing.
            chave = ChavePrivada();
        }
        const MDPtr md = BuscarDigest(Digest);
        if (!md)
            Raise(QStringLiteral("O Provedor de Criptografia não suporta o algoritmo: ") + NomeDigest(Digest));
        const QByteArray digest = Digerir(AStream, md.get());
        if (!Assina)
            return digest;

        // The key signs where it lives: on the token, or in memory.
        EVP_PKEY_CTX* pctx = ContextoAssinatura(chave, md.get(), true);
        size_t n = 0;
        QByteArray assinatura;
        // The first call gets the maximum signature size. The second writes the signature, and the
        // buffer is then cut to the real length.
        bool ok = pctx && EVP_PKEY_sign(pctx, nullptr, &n, reinterpret_cast<const unsigned char*>(digest.constData()),
                                        size_t(digest.size())) > 0;
        if (ok) {
            assinatura.resize(qsizetype(n));
            ok = EVP_PKEY_sign(pctx, reinterpret_cast<unsigned char*>(assinatura.data()), &n,
                               reinterpret_cast<const unsigned char*>(digest.constData()), size_t(digest.size())) > 0;
            assinatura.resize(qsizetype(n));
        }
        EVP_PKEY_CTX_free(pctx);
        if (!ok) {
            gUltimoErro = UltimoErroOpenSSL();
            Raise(QStringLiteral("CryptSignHash"));
        }
        return assinatura;
    } catch (const Exception& e) {
        RaiseComErro(e.Message());
    }
}

// Without Assinado, Hash is the expected digest. With it, Hash is a signature checked against the
// loaded certificate's public key, and the certificate is loaded only when none is present.
bool TDFeWinCrypt::ValidarHash(QIODevice* AStream, TSSLDgst Digest, const QByteArray& Hash, bool Assinado)
{
    ExigirDigest(Digest);
    gUltimoErro = 0;
    try {
        if (Assinado && !FpCertContext)
            CarregarCertificado();
        std::shared_ptr<TContextoCertificado> ctx = FpCertContext;
        const MDPtr md = BuscarDigest(Digest);
        if (!md)
            Raise(QStringLiteral("O Provedor de Criptografia não suporta o algoritmo: ") + NomeDigest(Digest));
        const QByteArray digest = Digerir(AStream, md.get());
        // The exact digest, compared in constant time; nothing else in Hash.
        if (!Assinado)
            return Hash.size() == digest.size() &&
                   CRYPTO_memcmp(Hash.constData(), digest.constData(), size_t(digest.size())) == 0;

        EVP_PKEY* publica = ctx ? X509_get0_pubkey(ctx->Certificado()) : nullptr;
        if (!publica) {
            gUltimoErro = UltimoErroOpenSSL();
            Raise(QStringLiteral("CryptImportPublicKeyInfo"));
        }
        EVP_PKEY_CTX* pctx = ContextoAssinatura(publica, md.get(), false);
        // A mismatched signature returns false instead of raising, and its queued errors are
        // cleared.
        const bool ok = pctx && EVP_PKEY_verify(pctx, reinterpret_cast<const unsigned char*>(Hash.constData()),
                                                size_t(Hash.size()),
                                                reinterpret_cast<const unsigned char*>(digest.constData()),
                                                size_t(digest.size())) == 1;
        EVP_PKEY_CTX_free(pctx);
        ERR_clear_error();
        return ok;
    } catch (const Exception& e) {
        RaiseComErro(e.Message());
    }
}
