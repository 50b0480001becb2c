// libp11's header still uses calls that OpenSSL 3 marks deprecated.
#define OPENSSL_API_COMPAT 30000

#include "KerboPkcs11Store.h"

#include "KerboUtil.h"

#include <QDateTime>
#include <QTimeZone>

#include <libp11.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <condition_variable>
#include <map>

namespace KerboPkcs11Store {

namespace {

// Guards ModuloConfigurado. It is a function-local static, so it is built on first use whatever
// the order of static initialisation.
std::mutex& ConfigLock()
{
    static std::mutex m;
    return m;
}

// Empty means the default module. It is read and written only while ConfigLock is held.
QString& ModuloConfigurado()
{
    static QString caminho;
    return caminho;
}

// Live modules by path. An entry stays while its object exists, so a module
// being finalised is never loaded a second time alongside.
struct Registro {
    std::mutex lock;
    std::condition_variable liberado;
    // modulo is weak, so the registry never keeps a module alive. vivo is true from a successful
    // load until the deleter has unloaded it, so an expired modulo with vivo still true means the
    // module is being finalised.
    struct Entrada {
        std::weak_ptr<TModuloPKCS11> modulo;
        bool vivo = false;
    };
    std::map<QString, Entrada> modulos;
};

Registro& Modulos()
{
    static Registro r;
    return r;
}

// The PKCS#11 code of the newest libp11 failure in the error queue, which is emptied.
unsigned long CodigoDaFalha()
{
    unsigned long codigo = kFalhaSemCodigo;
    const int libCKR = ERR_get_CKR_code();
    unsigned long e;
    // ERR_get_error takes entries oldest first, so the last CKR-library entry seen is the newest
    // one. Entries from other libraries are dropped. If none comes from libp11, kFalhaSemCodigo is
    // returned.
    while ((e = ERR_get_error()) != 0)
        if (int(ERR_GET_LIB(e)) == libCKR)
            codigo = ERR_GET_REASON(e);
    return codigo;
}

QByteArray Der(X509* cert)
{
    // The first call with a null output only measures the encoding. A null or unencodable
    // certificate gives an empty array, and empty arrays match no token object.
    const int n = cert ? i2d_X509(cert, nullptr) : 0;
    if (n <= 0)
        return {};
    QByteArray der(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    // i2d_X509 moves the pointer past what it wrote, so a copy is passed and der keeps its start.
    i2d_X509(cert, &p);
    return der;
}

QString TextoAsn1(const ASN1_STRING* s)
{
    unsigned char* utf8 = nullptr;
    // The UTF-8 buffer is allocated by OpenSSL and must be freed with OPENSSL_free. On a negative
    // result nothing is allocated and an empty text is returned.
    const int n = ASN1_STRING_to_UTF8(&utf8, s);
    if (n < 0) {
        ERR_clear_error();
        return {};
    }
    const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
    OPENSSL_free(utf8);
    return texto;
}

// Short names the platform writes; any other field goes as "OID." + its identifier.
struct NomeCampo {
    int nid;
    const char* nome;
};
constexpr NomeCampo kCampos[] = {
    {NID_commonName, "CN"},
    {NID_localityName, "L"},
    {NID_organizationName, "O"},
    {NID_organizationalUnitName, "OU"},
    {NID_pkcs9_emailAddress, "E"},
    {NID_countryName, "C"},
    {NID_stateOrProvinceName, "S"},
    {NID_streetAddress, "STREET"},
    {NID_title, "T"},
    {NID_givenName, "G"},
    {NID_initials, "I"},
    {NID_surname, "SN"},
    {NID_domainComponent, "DC"},
    {NID_serialNumber, "SERIALNUMBER"},
    {NID_postalCode, "PostalCode"},
    {NID_description, "Description"},
};

QString NomeDoCampo(const ASN1_OBJECT* obj)
{
    const int nid = OBJ_obj2nid(obj);
    for (const NomeCampo& c : kCampos)
        if (c.nid == nid)
            return QString::fromLatin1(c.nome);
    char oid[128];
    // The last argument 1 forces the dotted numeric form, so a field not in kCampos never shows a
    // long name.
    OBJ_obj2txt(oid, sizeof oid, obj, 1);
    return QStringLiteral("OID.") + QString::fromLatin1(oid);
}

QString ValorDoCampo(const QString& valor)
{
    static const QString especiais = QStringLiteral(",+=\"\n\r<>#;");
    // Quoting is needed for a leading or trailing blank or for any character in especiais. For
    // example, the value A, B becomes "A, B", and x"y becomes "x""y" because inner quotes are
    // doubled.
    bool aspas = valor.startsWith(u' ') || valor.endsWith(u' ');
    for (QChar c : valor)
        aspas = aspas || especiais.contains(c);
    if (!aspas)
        return valor;
    return u'"' + QString(valor).replace(QLatin1String("\""), QLatin1String("\"\"")) + u'"';
}

QString HexComEspacos(const QByteArray& bytes)
{
    QStringList partes;
    for (char b : bytes)
        partes << QStringLiteral("%1").arg(uint(uchar(b)), 2, 16, QLatin1Char('0'));
    return partes.join(u' ');
}

}  // namespace

// =================================================================================

QString ModuloPadrao()
{
    return QStringLiteral("/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so");
}

void DefinirModulo(const QString& caminho)
{
    std::lock_guard<std::mutex> g(ConfigLock());
    // Blanks around the path are dropped, so a path of only blanks also brings back the default.
    ModuloConfigurado() = caminho.trimmed();
}

QString Modulo()
{
    std::lock_guard<std::mutex> g(ConfigLock());
    return ModuloConfigurado().isEmpty() ? ModuloPadrao() : ModuloConfigurado();
}

unsigned long UltimoErroOpenSSL()
{
    // Peek leaves the error in the queue. The mask keeps the value the same where unsigned long is
    // 64 bits wide.
    return ERR_peek_last_error() & 0xFFFFFFFFUL;
}

// =================================================================================
// TModuloPKCS11

struct TModuloPKCS11::Estado {
    PKCS11_CTX* ctx = nullptr;
    PKCS11_SLOT* vagas = nullptr;
    unsigned nvagas = 0;

    PKCS11_SLOT* Slot(unsigned i) const
    {
        // Gives null for an index past the enumerated slots, an empty slot or a token that is not
        // initialised, so every caller can test for null alone.
        return i < nvagas && vagas[i].token && vagas[i].token->initialized ? &vagas[i] : nullptr;
    }

    PKCS11_CERT* Cert(const TRefCertificado& ref) const
    {
        PKCS11_SLOT* slot = Slot(ref.Slot);
        if (!slot)
            return nullptr;
        PKCS11_CERT* certs = nullptr;
        unsigned n = 0;
        // Enumerates the token's certificates again and matches on the DER bytes, because slot
        // indices and certificate pointers are the only link kept to libp11's objects. The
        // returned pointer belongs to libp11's list for that token.
        if (PKCS11_enumerate_certs(slot->token, &certs, &n) != 0) {
            ERR_clear_error();
            return nullptr;
        }
        for (unsigned j = 0; j < n; ++j)
            if (certs[j].x509 && Der(certs[j].x509) == ref.Der)
                return &certs[j];
        return nullptr;
    }
};

TModuloPKCS11::TModuloPKCS11(const QString& caminho) : FCaminho(caminho), d(std::make_unique<Estado>()) {}

TModuloPKCS11::~TModuloPKCS11()
{
    // Slots are released before the module is unloaded and the context freed. A context whose load
    // failed was already freed and nulled in Carregar, so it is skipped here.
    if (d->ctx) {
        if (d->vagas)
            PKCS11_release_all_slots(d->ctx, d->vagas, d->nvagas);
        PKCS11_CTX_unload(d->ctx);
        PKCS11_CTX_free(d->ctx);
    }
    ERR_clear_error();
}

bool TModuloPKCS11::Carregar(QString* erro)
{
    d->ctx = PKCS11_CTX_new();
    // The path is passed in the local 8-bit encoding.
    if (!d->ctx || PKCS11_CTX_load(d->ctx, FCaminho.toLocal8Bit().constData()) != 0) {
        if (erro)
            *erro = QStringLiteral("Falha ao carregar o módulo PKCS#11: ") + FCaminho;
        // The context is freed and nulled here so the destructor never unloads a module that was
        // not loaded.
        if (d->ctx) {
            PKCS11_CTX_free(d->ctx);
            d->ctx = nullptr;
        }
        ERR_clear_error();
        return false;
    }
    // A proxy with no module behind it has no slots to list: an empty store.
    if (PKCS11_enumerate_slots(d->ctx, &d->vagas, &d->nvagas) != 0) {
        d->vagas = nullptr;
        d->nvagas = 0;
    }
    ERR_clear_error();
    return true;
}

std::shared_ptr<TModuloPKCS11> TModuloPKCS11::Obter(const QString& caminho, QString* erro)
{
    Registro& r = Modulos();
    std::unique_lock<std::mutex> g(r.lock);
    // operator[] creates an empty entry on the first request for a path. References into a
    // std::map stay valid as other paths are added.
    Registro::Entrada& e = r.modulos[caminho];
    // There are three cases: a live module is shared; an expired module with vivo set is being
    // finalised, so the loop waits for the deleter's notify and checks again; an expired module
    // with vivo clear has gone, so a new load follows.
    for (;;) {
        if (auto vivo = e.modulo.lock())
            return vivo;
        if (!e.vivo)
            break;
        // The last user let it go and it is being finalised: wait for the end.
        r.liberado.wait(g);
    }
    // The load runs with the registry lock held, so two callers can never load the same path side
    // by side. If Carregar fails, novo destroys the half-made object and the entry stays expired
    // with vivo clear.
    std::unique_ptr<TModuloPKCS11> novo(new TModuloPKCS11(caminho));
    if (!novo->Carregar(erro))
        return nullptr;
    // The deleter runs after the last shared_ptr has gone, which is when the weak_ptr has already
    // expired. It looks the entry up again by path rather than keeping a reference to e.
    std::shared_ptr<TModuloPKCS11> sp(novo.release(), [caminho](TModuloPKCS11* m) {
        Registro& reg = Modulos();
        std::lock_guard<std::mutex> gm(reg.lock);
        // The module is unloaded while the registry lock is held, and only then is vivo cleared
        // and waiters woken. A waiting Obter therefore loads a fresh copy only after the old one
        // is fully finalised.
        delete m;
        reg.modulos[caminho].vivo = false;
        reg.liberado.notify_all();
    });
    e.modulo = sp;
    e.vivo = true;
    return sp;
}

QString TModuloPKCS11::Descricao() const
{
    if (!d->ctx)
        return {};
    // The description comes from the libp11 context. Without a loaded context, or without a
    // description, the result is an empty text.
    return QString::fromUtf8(d->ctx->description ? d->ctx->description : "").trimmed();
}

std::vector<TCertificadoToken> TModuloPKCS11::Certificados()
{
    std::lock_guard<std::mutex> g(FLock);
    std::vector<TCertificadoToken> lista;
    for (unsigned i = 0; i < d->nvagas; ++i) {
        PKCS11_SLOT* slot = d->Slot(i);
        if (!slot)
            continue;
        PKCS11_CERT* certs = nullptr;
        unsigned n = 0;
        // A token whose certificates cannot be listed is skipped, and the other slots are still
        // read.
        if (PKCS11_enumerate_certs(slot->token, &certs, &n) != 0) {
            ERR_clear_error();
            continue;
        }
        std::vector<std::shared_ptr<X509>> autoridades;
        // The first pass gathers the token's CA certificates. Each one gets its own reference, so
        // the chain outlives libp11's list.
        for (unsigned j = 0; j < n; ++j) {
            X509* x = certs[j].x509;
            if (x && X509_check_ca(x) != 0) {
                X509_up_ref(x);
                autoridades.emplace_back(x, &X509_free);
            }
        }
        // The second pass keeps only end-entity certificates. Each one is up-referenced before the
        // shared_ptr takes it, because the X509 itself still belongs to libp11.
        for (unsigned j = 0; j < n; ++j) {
            X509* x = certs[j].x509;
            if (!x || X509_check_ca(x) != 0)
                continue;
            X509_up_ref(x);
            TCertificadoToken c;
            c.Ref.Slot = i;
            c.Ref.Der = Der(x);
            c.Cert = std::shared_ptr<X509>(x, &X509_free);
            c.RotuloToken = QString::fromUtf8(slot->token->label ? slot->token->label : "").trimmed();
            // Up the issuers the token holds, stopping at a self-signed root (which the
            // peer has or does not need) or at a loop.
            for (X509* atual = x; X509_check_issued(atual, atual) != X509_V_OK;) {
                const auto emissor = std::find_if(autoridades.begin(), autoridades.end(), [atual](const auto& a) {
                    return X509_check_issued(a.get(), atual) == X509_V_OK;
                });
                // The walk stops when no gathered CA signed the current certificate, when the
                // issuer is self-signed, or when the issuer is already in the chain. For example,
                // a leaf L signed by an intermediate I, which is signed by a root R, gives Cadeia
                // = [I].
                if (emissor == autoridades.end() || X509_check_issued(emissor->get(), emissor->get()) == X509_V_OK ||
                    std::find(c.Cadeia.begin(), c.Cadeia.end(), *emissor) != c.Cadeia.end())
                    break;
                c.Cadeia.push_back(*emissor);
                atual = emissor->get();
            }
            lista.push_back(std::move(c));
        }
    }
    ERR_clear_error();
    return lista;
}

unsigned long TModuloPKCS11::Login(const TRefCertificado& ref, const QByteArray* pin)
{
    std::lock_guard<std::mutex> g(FLock);
    PKCS11_SLOT* slot = d->Slot(ref.Slot);
    if (!slot)
        return kFalhaSemCodigo;
    int logado = 0;
    // A token that is already logged in is reported as such, and login is not attempted again. If
    // the state query itself fails, the login is tried anyway.
    if (PKCS11_is_logged_in(slot, 0, &logado) == 0 && logado)
        return kCKR_USER_ALREADY_LOGGED_IN;
    // The queue is emptied so that CodigoDaFalha sees only what PKCS11_login leaves.
    ERR_clear_error();
    if (PKCS11_login(slot, 0, pin ? pin->constData() : nullptr) == 0)
        return kCKR_OK;
    return CodigoDaFalha();
}

unsigned long TModuloPKCS11::Logout(const TRefCertificado& ref)
{
    std::lock_guard<std::mutex> g(FLock);
    PKCS11_SLOT* slot = d->Slot(ref.Slot);
    if (!slot)
        return kFalhaSemCodigo;
    int logado = 0;
    // Mirrors Login: a token known to be logged out gives kCKR_USER_NOT_LOGGED_IN without calling
    // logout.
    if (PKCS11_is_logged_in(slot, 0, &logado) == 0 && !logado)
        return kCKR_USER_NOT_LOGGED_IN;
    ERR_clear_error();
    return PKCS11_logout(slot) == 0 ? kCKR_OK : CodigoDaFalha();
}

bool TModuloPKCS11::Logado(const TRefCertificado& ref)
{
    std::lock_guard<std::mutex> g(FLock);
    PKCS11_SLOT* slot = d->Slot(ref.Slot);
    int logado = 0;
    // A missing slot or a failed state query counts as not logged in.
    const bool ok = slot && PKCS11_is_logged_in(slot, 0, &logado) == 0 && logado;
    ERR_clear_error();
    return ok;
}

bool TModuloPKCS11::TemLeitorPIN(const TRefCertificado& ref)
{
    std::lock_guard<std::mutex> g(FLock);
    PKCS11_SLOT* slot = d->Slot(ref.Slot);
    // Reads the token's secureLogin flag; a missing slot gives false.
    return slot && slot->token->secureLogin;
}

EVP_PKEY* TModuloPKCS11::ChavePrivada(const TRefCertificado& ref, unsigned long* codigo)
{
    std::lock_guard<std::mutex> g(FLock);
    // The error queue is emptied first, so any code reported comes from this lookup alone.
    ERR_clear_error();
    PKCS11_CERT* cert = d->Cert(ref);
    PKCS11_KEY* chave = cert ? PKCS11_find_key(cert) : nullptr;
    EVP_PKEY* pkey = chave ? PKCS11_get_private_key(chave) : nullptr;
    // A failure at any of the three steps (certificate, key, EVP_PKEY) is reported with the newest
    // libp11 code, or kFalhaSemCodigo if there is none.
    const unsigned long falha = pkey ? kCKR_OK : CodigoDaFalha();
    if (codigo)
        *codigo = falha;
    ERR_clear_error();
    return pkey;
}

// =================================================================================
// TContextoCertificado

TContextoCertificado::TContextoCertificado(X509* cert, EVP_PKEY* chave, stack_st_X509* cadeia)
    : FCert(cert), FCadeia(cadeia), FChave(chave)
{
}

TContextoCertificado::TContextoCertificado(const TCertificadoToken& cert, std::shared_ptr<TModuloPKCS11> modulo)
    : FModulo(std::move(modulo)), FRef(cert.Ref)
{
    // The context takes its own reference, separate from the one held by TCertificadoToken's
    // shared_ptr, and X509_free in the destructor releases it.
    FCert = cert.Cert.get();
    if (FCert)
        X509_up_ref(FCert);
    if (!cert.Cadeia.empty()) {
        FCadeia = sk_X509_new_null();
        for (const auto& a : cert.Cadeia)
            if (FCadeia && sk_X509_push(FCadeia, a.get()) > 0)
                X509_up_ref(a.get());
    }
}

// FModulo is a member, so it is released after this body runs. The token key is therefore freed
// while its module is still loaded.
TContextoCertificado::~TContextoCertificado()
{
    // The key goes before the module that serves it.
    EVP_PKEY_free(FChave);
    X509_free(FCert);
    sk_X509_pop_free(FCadeia, X509_free);
}

EVP_PKEY* TContextoCertificado::Chave() const
{
    // Locked because BuscarChaveNoToken may set FChave from another thread.
    std::lock_guard<std::mutex> g(FLock);
    return FChave;
}

bool TContextoCertificado::BuscarChaveNoToken(unsigned long* codigo)
{
    std::lock_guard<std::mutex> g(FLock);
    // A key already held is reused, and codigo is left as the caller set it.
    if (FChave)
        return true;
    // A context built from memory has no module to ask, so it reports kFalhaSemCodigo.
    if (!FModulo) {
        if (codigo)
            *codigo = kFalhaSemCodigo;
        return false;
    }
    FChave = FModulo->ChavePrivada(FRef, codigo);
    return FChave != nullptr;
}

// =================================================================================
// Certificate texts

QString SerieDoCertificado(X509* cert)
{
    const ASN1_INTEGER* serie = cert ? X509_get0_serialNumber(cert) : nullptr;
    unsigned char* der = nullptr;
    const int n = serie ? i2d_ASN1_INTEGER(serie, &der) : 0;
    // A DER INTEGER needs a tag byte, a length byte and at least one content byte, so two bytes or
    // fewer carry no serial.
    if (n <= 2) {
        OPENSSL_free(der);
        return {};
    }
    // Tag, length (short or long form), then the content bytes.
    int inicio = 2;
    // In the long form, the low 7 bits count the length bytes that follow. For example, a serial
    // 0x80 0x01 encodes as 02 03 00 80 01, and its content is 00 80 01, with the leading 00 kept.
    if (der[1] & 0x80)
        inicio += der[1] & 0x7F;
    const QByteArray conteudo(reinterpret_cast<const char*>(der) + inicio, n - inicio);
    OPENSSL_free(der);
    return BinarioParaHex(conteudo).toUpper().trimmed();
}

QString NomeX500(const X509_NAME* nome)
{
    if (!nome)
        return {};
    // Fields grouped by their relative name (a "+" joins the parts of one), the
    // most specific one first.
    QList<QStringList> grupos;
    int grupoAtual = -1;
    for (int i = 0; i < X509_NAME_entry_count(nome); ++i) {
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(nome, i);
        // Consecutive entries that share a set index belong to one multi-valued relative name, and
        // they are joined with " + " in the order stored.
        const int conjunto = X509_NAME_ENTRY_set(e);
        if (grupos.isEmpty() || conjunto != grupoAtual) {
            grupos.append(QStringList());
            grupoAtual = conjunto;
        }
        grupos.last() << NomeDoCampo(X509_NAME_ENTRY_get_object(e)) + u'=' +
                             ValorDoCampo(TextoAsn1(X509_NAME_ENTRY_get_data(e)));
    }
    QStringList partes;
    // Groups are output in reverse because the name stores its broadest field first. For example,
    // stored C=BR, O=X, CN=Y gives "CN=Y, O=X, C=BR".
    for (auto it = grupos.crbegin(); it != grupos.crend(); ++it)
        partes << it->join(QStringLiteral(" + "));
    return partes.join(QStringLiteral(", "));
}

QString SubjectDoCertificado(X509* cert)
{
    return cert ? NomeX500(X509_get_subject_name(cert)) : QString();
}

QString IssuerDoCertificado(X509* cert)
{
    return cert ? NomeX500(X509_get_issuer_name(cert)) : QString();
}

QString ThumbPrintDoCertificado(X509* cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // SHA-1 gives 20 bytes, which become 40 hex digits.
    if (!cert || X509_digest(cert, EVP_sha1(), md, &n) != 1) {
        ERR_clear_error();
        return {};
    }
    return BinarioParaHex(QByteArray(reinterpret_cast<const char*>(md), int(n))).toUpper();
}

QByteArray DerDoCertificado(X509* cert)
{
    return Der(cert);
}

TDateTime VencimentoDoCertificado(X509* cert)
{
    struct tm tm {};
    const ASN1_TIME* t = cert ? X509_get0_notAfter(cert) : nullptr;
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) {
        ERR_clear_error();
        return TDateTime();
    }
    // ASN1_TIME_to_tm gives UTC fields, with the year counted from 1900 and the month from 0, so
    // both are adjusted before the value is converted to local time.
    const QDateTime utc(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                        QTimeZone::utc());
    return TDateTime::FromQDateTime(utc.toLocalTime());
}

QByteArray OutroNomeDoCertificado(X509* cert, const char* oid)
{
    if (!cert)
        return {};
    // Gives null when the certificate has no subject alternative name extension, and the loop then
    // does not run.
    auto* nomes = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    QByteArray valor;
    for (int i = 0; nomes && i < sk_GENERAL_NAME_num(nomes); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes, i);
        if (g->type != GEN_OTHERNAME)
            continue;
        char texto[128];
        OBJ_obj2txt(texto, sizeof texto, g->d.otherName->type_id, 1);
        // The identifier is compared as dotted numeric text, so oid must be given in that form.
        if (qstrcmp(texto, oid) != 0)
            continue;
        unsigned char* der = nullptr;
        // The encoding keeps the value's tag and length. Only the first matching field is used.
        const int n = i2d_ASN1_TYPE(g->d.otherName->value, &der);
        if (n > 0)
            valor = QByteArray(reinterpret_cast<const char*>(der), n);
        OPENSSL_free(der);
        break;
    }
    GENERAL_NAMES_free(nomes);
    ERR_clear_error();
    return valor;
}

QStringList ExtensoesFormatadas(X509* cert)
{
    QStringList textos;
    for (int i = 0; cert && i < X509_get_ext_count(cert); ++i) {
        X509_EXTENSION* ext = X509_get_ext(cert, i);
        QString texto;
        if (OBJ_obj2nid(X509_EXTENSION_get_object(ext)) == NID_subject_alt_name) {
            // In the subject alternative name only other-name entries are written. Other kinds of
            // name add no line.
            auto* nomes = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(ext));
            QStringList linhas;
            for (int j = 0; nomes && j < sk_GENERAL_NAME_num(nomes); ++j) {
                const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes, j);
                if (g->type != GEN_OTHERNAME)
                    continue;
                char oid[128];
                OBJ_obj2txt(oid, sizeof oid, g->d.otherName->type_id, 1);
                unsigned char* der = nullptr;
                const int n = i2d_ASN1_TYPE(g->d.otherName->value, &der);
                linhas << QStringLiteral("Outro Nome:");
                linhas << QStringLiteral("     ") + QString::fromLatin1(oid) + u'=' +
                              HexComEspacos(QByteArray(reinterpret_cast<const char*>(der), qMax(n, 0)));
                OPENSSL_free(der);
            }
            GENERAL_NAMES_free(nomes);
            texto = linhas.join(QStringLiteral("\r\n"));
        } else {
            BIO* bio = BIO_new(BIO_s_mem());
            // Any other extension is printed by OpenSSL into a memory buffer. If printing fails,
            // the text stays empty.
            if (bio && X509V3_EXT_print(bio, ext, 0, 0) == 1) {
                char* dados = nullptr;
                const long n = BIO_get_mem_data(bio, &dados);
                texto = QString::fromUtf8(dados, int(n));
            }
            BIO_free_all(bio);
        }
        // An entry is added for every extension, even an empty one, so each position in the list
        // matches the extension at that index.
        textos << texto;
    }
    ERR_clear_error();
    return textos;
}

}  // namespace KerboPkcs11Store
