/*
 * Holds the facade TDFeSSL and the base classes of its three engines: certificate and crypto, HTTP
 * transport, and XML signing. A process-wide registry maps each library choice to a factory. The
 * facade's setters build the chosen engine from it, or else the base class, which raises "não
 * suportado" for most work. Certificate data comes from one of four sources (URL, bytes, file,
 * serial number), tried in that order. It is loaded on first use and kept until a source or the
 * password changes. A send runs in one of three ways: directly under the facade's recursive send
 * mutex, on a worker while a wait hook runs, or on a TDFeSendThread bounded by the time-out.
 */
#include "KerboDFeSSL.h"

#include "Ansi.h"
#include "Espera.h"
#include "KerboDFeException.h"
#include "KerboDFeCapicom.h"
#include "KerboDFeHttpIndy.h"
#include "KerboDFeHttpOpenSSL.h"
#include "KerboDFeHttpWinApi.h"
#include "KerboDFeOpenSSL.h"
#include "KerboDFeWinCrypt.h"
#include "KerboDFeXsLibXml2.h"
#include "KerboDFeXsMsXml.h"
#include "KerboDFeXsMsXmlCapicom.h"
#include "KerboFalhaTransporte.h"
#include "KerboUtil.h"
#include "KerboUtilArquivo.h"
#include "KerboValidador.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <curl/curl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>

namespace {

// Marked noreturn so that base methods which only raise, such as CalcHash or SelecionarCertificado
// below, need no return statement after it.
[[noreturn]] void Raise(const QString& msg)
{
    throw EKerboDFeException(msg);
}

// --- Process-wide settings and back-end registry ---

std::mutex& ConfigLock()
{
    // One mutex guards both the CA file list and the factory maps. As function-local statics they
    // are built on first call, so they exist whenever first used, whatever the order of static
    // initialization.
    static std::mutex m;
    return m;
}

// DefinirArquivosCA replaces the whole list and ArquivosCA hands out a copy, both under
// ConfigLock; the reference returned here is only touched with that lock held.
QStringList& ArquivosCAGlobais()
{
    static QStringList lista;
    return lista;
}

// Factory maps keyed by library choice. Fabrica hands out a copy of a factory, so a later
// RegistrarSSL* call cannot disturb an engine that is being built from it.
struct Registro {
    std::map<TSSLCryptLib, TFabricaSSLCrypt> crypt;
    std::map<TSSLHttpLib, TFabricaSSLHttp> http;
    std::map<TSSLXmlSignLib, TFabricaSSLXmlSign> xmlSign;

    Registro()
    {
        crypt[cryOpenSSL] = [](TDFeSSL* s) -> std::unique_ptr<TDFeSSLCryptClass> {
            return std::make_unique<TDFeOpenSSL>(s);
        };
        http[httpOpenSSL] = [](TDFeSSL* s) -> std::unique_ptr<TDFeSSLHttpClass> {
            return std::make_unique<TDFeHttpOpenSSL>(s);
        };
        // Every back-end is named here, not by static objects in its own unit: a static
        // library drops units that nothing references, and the choice would silently
        // fall back to the base class.
        crypt[cryWinCrypt] = [](TDFeSSL* s) -> std::unique_ptr<TDFeSSLCryptClass> {
            return std::make_unique<TDFeWinCrypt>(s);
        };
        crypt[cryCapicom] = [](TDFeSSL* s) -> std::unique_ptr<TDFeSSLCryptClass> {
            return std::make_unique<TDFeCapicom>(s);
        };
        http[httpWinHttp] = [](TDFeSSL* s) -> std::unique_ptr<TDFeSSLHttpClass> {
            return std::make_unique<TDFeHttpWinHttp>(s);
        };
        // WinINet and WinHttp share one factory. This is why SetSSLHttpLib stores the choice
        // before calling the factory, so the engine can read which one was asked for.
        http[httpWinINet] = http[httpWinHttp];
        http[httpIndy] = [](TDFeSSL* s) -> std::unique_ptr<TDFeSSLHttpClass> {
            return std::make_unique<TDFeHttpIndy>(s);
        };
        xmlSign[xsLibXml2] = [](TDFeSSL* s) -> std::unique_ptr<TDFeSSLXmlSignClass> {
            return std::make_unique<TDFeSSLXmlSignLibXml2>(s);
        };
        xmlSign[xsMsXml] = [](TDFeSSL* s) -> std::unique_ptr<TDFeSSLXmlSignClass> {
            return std::make_unique<TDFeSSLXmlSignMsXml>(s);
        };
        xmlSign[xsMsXmlCapicom] = [](TDFeSSL* s) -> std::unique_ptr<TDFeSSLXmlSignClass> {
            return std::make_unique<TDFeSSLXmlSignMsXmlCapicom>(s);
        };
    }
};

Registro& Fabricas()
{
    // Built on first use with the defaults of the Registro constructor; RegistrarSSL* calls then
    // replace or remove entries.
    static Registro r;
    return r;
}

// Sets or removes the factory for one library under ConfigLock and returns the one it displaced,
// empty when there was none. Passing an empty factory erases the entry, so the facade falls back
// to the base class for that choice. Registering the returned value again restores the earlier
// state, including an absent entry.
template <typename Map, typename Key, typename F>
F Trocar(Map& mapa, Key lib, F fabrica)
{
    std::lock_guard<std::mutex> g(ConfigLock());
    F anterior;
    auto it = mapa.find(lib);
    if (it != mapa.end())
        anterior = it->second;
    if (fabrica)
        mapa[lib] = std::move(fabrica);
    else if (it != mapa.end())
        mapa.erase(it);
    return anterior;
}

// Looks up under the lock and returns a copy of the factory, or an empty function when the library
// has none registered.
template <typename Map, typename Key>
auto Fabrica(Map& mapa, Key lib)
{
    std::lock_guard<std::mutex> g(ConfigLock());
    auto it = mapa.find(lib);
    return it == mapa.end() ? typename Map::mapped_type() : it->second;
}

// --- Subject and issuer names ---

// The value of the first "CN=" field, up to the next ", NAME=" field separator, so a
// colon or comma of a later field never counts as part of the common name. False
// when the name has no "CN=".
bool ValorDoCN(const QString& nome, QString& valor)
{
    valor.clear();
    // Case-sensitive first occurrence of the text "CN="; a name written with "cn=" gives false.
    const qsizetype i = nome.indexOf(QLatin1String("CN="));
    if (i < 0)
        return false;
    const qsizetype inicio = i + 3;
    // A separator is a comma, optional blanks, a name starting with a letter or digit, then "=".
    // In "CN=EMPRESA X, LTDA:06157250000116, OU=AC, C=BR" the ", LTDA:" has no "=" and stays in
    // the value, while ", OU=" ends it, giving "EMPRESA X, LTDA:06157250000116". The search starts
    // at the value itself.
    static const QRegularExpression proximoCampo(QStringLiteral(",\\s*[A-Za-z0-9][A-Za-z0-9.\\-]*\\s*="));
    const QRegularExpressionMatch m = proximoCampo.match(nome, inicio);
    const qsizetype fim = m.hasMatch() ? m.capturedStart() : nome.size();
    valor = nome.mid(inicio, fim - inicio);
    return true;
}

bool DocumentoValido(const QString& digitos)
{
    // An empty string is rejected before either check. Otherwise the digits pass when either
    // ErroDoCNPJ or ErroDoCPF reports no error.
    if (digitos.isEmpty())
        return false;
    return ErroDoCNPJ(digitos).isEmpty() || ErroDoCPF(digitos).isEmpty();
}

// Raised by CarregarCertificado when none of the four sources is set.
const char* const kFonteAusente = "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !";

// Runs a clean-up at scope exit (also on failure).
template <typename F>
struct AoSair {
    // The step runs in the destructor, both on a normal return and when an exception unwinds the
    // scope. The deduction guide below lets a caller write `AoSair x{lambda}` without naming the
    // lambda's type.
    F f;
    ~AoSair() { f(); }
};
template <typename F>
AoSair(F) -> AoSair<F>;

}  // namespace

// The message starts with a fixed lead so every refusal reads alike. Being an
// EKerboDFeCausaConhecida, it is one of the types Enviar rethrows unchanged.
EKerboDFeCertificadoRecusado::EKerboDFeCertificadoRecusado(const QString& ADetalhe)
    : EKerboDFeCausaConhecida(QStringLiteral("O servidor recusou o certificado digital: ") + ADetalhe)
{
}

QString AlertaRecusaCertificado(const QString& ATextoFalha)
{
    // OpenSSL names an alert the peer sent "<version> alert <description>".
    static const struct {
        const char* alerta;
        const char* sentido;
    } kRecusas[] = {
        {"unknown ca", "o servidor não reconhece a Autoridade Certificadora do certificado"},
        {"certificate required", "o servidor não aceitou o certificado apresentado"},
        {"bad certificate", "o servidor considerou o certificado inválido"},
        {"certificate unknown", "o servidor não aceitou o certificado"},
        {"certificate expired", "o certificado está vencido"},
        {"certificate revoked", "o certificado foi revogado"},
        {"unsupported certificate", "o servidor não aceita este tipo de certificado"},
    };
    // The table is scanned in order and the first alert found wins. The match ignores case and
    // needs "alert " before the name. For example, a failure text holding "... alert unknown ca"
    // gives `alerta TLS "unknown ca" (o servidor não reconhece ...)`, and a text with no listed
    // alert gives an empty string.
    for (const auto& r : kRecusas)
        if (ATextoFalha.contains(QLatin1String("alert ") + QLatin1String(r.alerta), Qt::CaseInsensitive))
            return QStringLiteral("alerta TLS \"%1\" (%2)").arg(QLatin1String(r.alerta), QString::fromUtf8(r.sentido));
    return QString();
}

QString SSLTypeParaTexto(TSSLType value)
{
    static const char* const nomes[] = {"LT_all",     "LT_SSLv2",   "LT_SSLv3",   "LT_TLSv1",
                                        "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"};
    // The enum's value indexes the table, so the names must stay in the enum's order. A value past
    // the end of the table gives an empty string.
    const auto i = static_cast<size_t>(value);
    return i < std::size(nomes) ? QString::fromLatin1(nomes[i]) : QString();
}

void DefinirArquivosCA(const QStringList& arquivos)
{
    std::lock_guard<std::mutex> g(ConfigLock());
    // The whole list is replaced at once, under the same lock ArquivosCA reads with.
    ArquivosCAGlobais() = arquivos;
}

QStringList ArquivosCA()
{
    std::lock_guard<std::mutex> g(ConfigLock());
    return ArquivosCAGlobais();
}

QString CarregarArquivoCA(X509_STORE* ALoja, const QString& AArquivo, const QString& AAjuste)
{
    // Returns only the Motivo of LerArquivoCA's result, which reads AArquivo into ALoja with
    // AAjuste passed through.
    return LerArquivoCA(AArquivo, AAjuste, ALoja).Motivo;
}

TFabricaSSLCrypt RegistrarSSLCrypt(TSSLCryptLib lib, TFabricaSSLCrypt fabrica)
{
    // Each RegistrarSSL* returns the factory it displaced (see Trocar), so a caller can put it
    // back later.
    return Trocar(Fabricas().crypt, lib, std::move(fabrica));
}

TFabricaSSLHttp RegistrarSSLHttp(TSSLHttpLib lib, TFabricaSSLHttp fabrica)
{
    return Trocar(Fabricas().http, lib, std::move(fabrica));
}

TFabricaSSLXmlSign RegistrarSSLXmlSign(TSSLXmlSignLib lib, TFabricaSSLXmlSign fabrica)
{
    return Trocar(Fabricas().xmlSign, lib, std::move(fabrica));
}

// =================================================================================
// TDadosCertificado

void TDadosCertificado::Clear()
{
    // Derived fields are reset too, so the next SetSubjectName or SetIssuerName with a real name
    // differs from the empty one and recomputes them.
    FCertificadora.clear();
    FCNPJ.clear();
    FDataVenc = TDateTime();
    FIssuerName.clear();
    FNumeroSerie.clear();
    FRazaoSocial.clear();
    FSubjectName.clear();
    FTipo = tpcDesconhecido;
    FDER64base.clear();
}

void TDadosCertificado::SetSubjectName(const QString& v)
{
    // RazaoSocial and CNPJ are recomputed only when the name really changes. They are written
    // after the name, so they always describe the name now held.
    if (v == FSubjectName)
        return;
    FSubjectName = v;
    FRazaoSocial = GetRazaoSocialFromSubjectName();
    FCNPJ = GetCNPJFromSubjectName();
}

void TDadosCertificado::SetIssuerName(const QString& v)
{
    if (v == FIssuerName)
        return;
    FIssuerName = v;
    FCertificadora = GetCertificadoraFromIssuerName();
}

QString TDadosCertificado::GetRazaoSocialFromSubjectName() const
{
    // The holder's name is the common name up to its first colon. Without a colon it is the whole
    // common name, and without a CN it is empty. For example, "CN=EMPRESA X:06157250000116,
    // OU=..." gives "EMPRESA X".
    QString cn;
    ValorDoCN(FSubjectName, cn);
    const qsizetype dp = cn.indexOf(u':');
    return dp < 0 ? cn : cn.left(dp);
}

QString TDadosCertificado::GetCNPJFromSubjectName() const
{
    QString cn;
    if (!ValorDoCN(FSubjectName, cn))
        return QString();
    // ICP-Brasil form: holder name, a colon and the 14 CNPJ (or 11 CPF) digits.
    const qsizetype dp = cn.indexOf(u':');
    QString resto = cn;
    // With "EMPRESA X:06157250000116", resto is "06157250000116". The digits of its first 14
    // characters are returned when they form a valid document. An 11-digit CPF after the colon is
    // tried in the same step.
    if (dp >= 0) {
        resto = cn.mid(dp + 1);
        const QString digitos = ApenasDigitos(resto.left(14));
        if (DocumentoValido(digitos))
            return digitos;
    }
    // A number written with its mask ("06.157.250/0001-16"), after the colon or as
    // the whole common name: taken only when all its digits form a valid document.
    const QString digitos = ApenasDigitos(resto);
    // Only 14 or 11 digits are tried, so a longer run of digits, or a name carrying a few stray
    // digits, gives an empty CNPJ.
    if ((digitos.size() == 14 || digitos.size() == 11) && DocumentoValido(digitos))
        return digitos;
    return QString();
}

QString TDadosCertificado::GetCertificadoraFromIssuerName() const
{
    // The issuer's common name is cut before the first "RFB" and trimmed: "CN=AC EXEMPLO RFB v5,
    // O=ICP-Brasil" gives "AC EXEMPLO". With no "RFB" the whole common name is kept.
    QString cn;
    ValorDoCN(FIssuerName, cn);
    const qsizetype rfb = cn.indexOf(QLatin1String("RFB"));
    return Trim(rfb < 0 ? cn : cn.left(rfb));
}

TDadosCertificado* TListaCertificados::New()
{
    // Creates an empty entry, adds it to the list and returns it for the caller to fill.
    auto* d = new TDadosCertificado();
    Add(d);
    return d;
}

// =================================================================================
// TDFeSSLCryptClass

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL* ADFeSSL)
    : FpDadosCertificado(std::make_unique<TDadosCertificado>()),
      FpListaCertificados(std::make_unique<TListaCertificados>()),
      FpDFeSSL(ADFeSSL)
{
}

TDFeSSLCryptClass::~TDFeSSLCryptClass() = default;

void TDFeSSLCryptClass::RaiseNaoSuportado(const char* operacao) const
{
    // There are two messages. "não suportado" is for an operation this engine does not offer, and
    // "não implementado" is for one that a derived engine supplies. Both end with ClassName(),
    // which derived engines override, so the text names the engine actually in use.
    Raise(QStringLiteral("\"%1\" não suportado em: ").arg(QLatin1String(operacao)) + ClassName());
}

void TDFeSSLCryptClass::RaiseNaoImplementado(const char* operacao) const
{
    Raise(QStringLiteral("\"%1\" não implementado em: ").arg(QLatin1String(operacao)) + ClassName());
}

void* TDFeSSLCryptClass::GetCertContextWinApi()
{
    // The base engine has no Windows certificate context and answers null.
    return nullptr;
}

QByteArray TDFeSSLCryptClass::GetCertPFXData()
{
    // The PFX bytes as the facade holds them now. For a file source these are the bytes read from
    // the file, since CarregarCertificadoDeArquivoPFX stores them there.
    return FpDFeSSL->DadosPFX();
}

void TDFeSSLCryptClass::CarregarCertificadoDeDadosPFX()
{
    RaiseNaoImplementado("CarregarCertificadoDeDadosPFX");
}

void TDFeSSLCryptClass::CarregarCertificadoDeNumeroSerie()
{
    RaiseNaoSuportado("CarregarCertificadoDeNumeroSerie");
}

// Does nothing in the base. CarregarCertificado calls it after any source loads, so an engine can
// fill DadosCertificado from what it loaded.
void TDFeSSLCryptClass::LerInfoCertificadoCarregado() {}

void TDFeSSLCryptClass::Clear()
{
    // Empties the certificate data and list but leaves FpCertificadoLido as it is;
    // DescarregarCertificado also resets that flag.
    FpDadosCertificado->Clear();
    FpListaCertificados->Clear();
}

QString TDFeSSLCryptClass::Versao()
{
    return QString();
}

QByteArray TDFeSSLCryptClass::CalcHash(QIODevice*, TSSLDgst, bool)
{
    RaiseNaoSuportado("CalcHash");
}

bool TDFeSSLCryptClass::ValidarHash(QIODevice*, TSSLDgst, const QByteArray&, bool)
{
    RaiseNaoSuportado("ValidarHash");
}

void TDFeSSLCryptClass::DescarregarCertificado()
{
    Clear();
    FpCertificadoLido = false;
}

QString TDFeSSLCryptClass::SelecionarCertificado()
{
    RaiseNaoSuportado("SelecionarCertificado");
}

void TDFeSSLCryptClass::LerCertificadosStore()
{
    RaiseNaoSuportado("LerCertificadosStore");
}

bool TDFeSSLCryptClass::CarregarCertificadoPublico(const QByteArray&)
{
    RaiseNaoSuportado("CarregarCertificadoPublico");
}

void TDFeSSLCryptClass::CarregarCertificado()
{
    DescarregarCertificado();
    Clear();
    // The first non-empty source wins. A URL comes first because ArquivoPFX may be set next to it
    // as the download's local copy; then bytes, then the file, and last a serial number. Only when
    // the source loads without throwing are LerInfoCertificadoCarregado and the read flag reached,
    // so a throw leaves the certificate marked unread.
    if (!FpDFeSSL->URLPFX().isEmpty())
        CarregarCertificadoDeURLPFX();
    else if (!FpDFeSSL->DadosPFX().isEmpty())
        CarregarCertificadoDeDadosPFX();
    else if (!FpDFeSSL->ArquivoPFX().isEmpty())
        CarregarCertificadoDeArquivoPFX();
    else if (!FpDFeSSL->NumeroSerie().isEmpty())
        CarregarCertificadoDeNumeroSerie();
    else
        Raise(QString::fromUtf8(kFonteAusente));
    LerInfoCertificadoCarregado();
    FpCertificadoLido = true;
}

void TDFeSSLCryptClass::CarregarCertificadoSeNecessario()
{
    // Loads at most once until the flag is cleared. The facade clears it whenever a source or the
    // password changes.
    if (!FpCertificadoLido)
        CarregarCertificado();
}

void TDFeSSLCryptClass::CarregarCertificadoDeArquivoPFX()
{
    const QString nome = FpDFeSSL->ArquivoPFX();
    // A PKCS#12 file is a few kilobytes.
    constexpr qint64 kMaiorPFX = 1024 * 1024;
    const TArquivoLido lido = LerArquivoDoAjuste(nome, QStringLiteral("ArquivoPFX"), kMaiorPFX);
    // A missing file gets its own short message; every other read failure raises the reader's own
    // reason.
    if (lido.Erro == ENOENT)
        Raise(QStringLiteral("Arquivo: ") + nome + QStringLiteral(" não encontrado"));
    if (!lido.Lido())
        Raise(lido.Motivo);
    const QByteArray& dados = lido.Dados;
    // From here on the certificate is held as bytes; the file is remembered for messages.
    FpDFeSSL->SetDadosPFX(dados);
    FArquivoLido = nome;
    FBytesLidos = dados;
    CarregarCertificadoDeDadosPFX();
}

QString TDFeSSLCryptClass::ArquivoDoPFX() const
{
    // Names the file only while the facade still holds exactly the bytes read from it. Once
    // DadosPFX is replaced, for example by a download, it falls back to whatever ArquivoPFX is set
    // to now.
    if (!FBytesLidos.isEmpty() && FpDFeSSL->DadosPFX() == FBytesLidos)
        return FArquivoLido;
    return FpDFeSSL->ArquivoPFX();
}

void TDFeSSLCryptClass::CarregarCertificadoDeURLPFX()
{
    const QString arquivo = FpDFeSSL->ArquivoPFX();
    const QString url = FpDFeSSL->URLPFX();

    // 1. A local copy that is still far from its expiry, or was fetched today, serves.
    QString cnpjAtual;
    if (!arquivo.isEmpty() && QFileInfo(arquivo).isFile()) {
        // The local copy is loaded like a plain file source. Its CNPJ is kept so step 4 can
        // compare it with the download.
        CarregarCertificadoDeArquivoPFX();
        LerInfoCertificadoCarregado();
        cnpjAtual = FpDadosCertificado->CNPJ();
        const double venc = std::trunc(FpDadosCertificado->DataVenc().Value);
        const double hoje = std::trunc(Date().Value);
        const QDate gravado = QFileInfo(arquivo).lastModified().date();
        // Dates are whole day numbers. A copy expiring in 20 days is used as it is. One expiring
        // in 10 days is used only when the file was written today; otherwise it is renewed. With
        // no local file, every load downloads.
        if (venc - hoje > 15 || gravado >= QDate::currentDate())
            return;
    }

    // 2. Download, over https only: the certificate and its key travel in the body.
    if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        Raise(QStringLiteral("Certificado deve ser obtido por https: %1").arg(url));
    QByteArray corpo;
    {
        const bool usaCertificado = FpDFeSSL->UseCertificateHTTP();
        // The client certificate is not presented on this request. AoSair puts the caller's
        // setting back even when HTTPGet throws.
        FpDFeSSL->SetUseCertificateHTTP(false);
        AoSair restaurar{[&] { FpDFeSSL->SetUseCertificateHTTP(usaCertificado); }};
        corpo = FpDFeSSL->HTTPGet(url);
    }
    const int status = FpDFeSSL->HTTPResultCode();
    // Only 200 to 202 count as success. HTTPGet returns the body whatever the status, so the code
    // must be checked here.
    if (status < 200 || status > 202)
        Raise(QStringLiteral("Http erro %1, baixando Certificado de %2").arg(QString::number(status), url));
    if (corpo.isEmpty())
        Raise(QStringLiteral("Certificado obtido de %1 é inválido").arg(url));

    // 3. The downloaded bytes become the certificate.
    FpDFeSSL->SetDadosPFX(corpo);
    // Drops what step 1 loaded so the downloaded bytes load from scratch. Any std::exception while
    // reading them becomes one message naming the URL.
    DescarregarCertificado();
    try {
        CarregarCertificadoDeDadosPFX();
        LerInfoCertificadoCarregado();
    } catch (const std::exception&) {
        Raise(QStringLiteral("Certificado obtido de %1 é inválido").arg(url));
    }

    // 4. A renewed certificate must belong to the same holder.
    if (!cnpjAtual.isEmpty() && FpDadosCertificado->CNPJ() != cnpjAtual)
        Raise(QStringLiteral("CNPJ do Certificado obtido de %1 é diferente do CNPJ atual").arg(url));

    // 5. Keep the copy, readable by the owner only, replaced in one step: the old file stays
    // whole when the new one cannot be written.
    if (!arquivo.isEmpty()) {
        // A write failure is raised again with its own message. It propagates out of
        // CarregarCertificado, which then does not mark the certificate as read.
        try {
            GravarArquivoInteiro(arquivo, corpo, true, true);
        } catch (const Exception& e) {
            Raise(e.Message());
        }
    }
}

void TDFeSSLCryptClass::CarregarSeSemNumeroSerie()
{
    // A known serial number is taken as sign that certificate data is present. The Cert* getters
    // below then read the stored data without loading; otherwise they load on first use.
    if (FpDadosCertificado->NumeroSerie().isEmpty())
        CarregarCertificadoSeNecessario();
}

QString TDFeSSLCryptClass::CertNumeroSerie()
{
    CarregarSeSemNumeroSerie();
    return FpDadosCertificado->NumeroSerie();
}

QString TDFeSSLCryptClass::CertIssuerName()
{
    CarregarSeSemNumeroSerie();
    return FpDadosCertificado->IssuerName();
}

QString TDFeSSLCryptClass::CertCertificadora()
{
    CarregarSeSemNumeroSerie();
    return FpDadosCertificado->Certificadora();
}

TDateTime TDFeSSLCryptClass::CertDataVenc()
{
    CarregarSeSemNumeroSerie();
    return FpDadosCertificado->DataVenc();
}

QString TDFeSSLCryptClass::CertSubjectName()
{
    CarregarSeSemNumeroSerie();
    return FpDadosCertificado->SubjectName();
}

QString TDFeSSLCryptClass::CertRazaoSocial()
{
    CarregarSeSemNumeroSerie();
    return FpDadosCertificado->RazaoSocial();
}

QString TDFeSSLCryptClass::CertCNPJ()
{
    CarregarSeSemNumeroSerie();
    return FpDadosCertificado->CNPJ();
}

TSSLTipoCertificado TDFeSSLCryptClass::CertTipo()
{
    CarregarSeSemNumeroSerie();
    return FpDadosCertificado->Tipo();
}

// =================================================================================
// TDFeSSLHttpClass

TDFeSSLHttpClass::TDFeSSLHttpClass(TDFeSSL* ADFeSSL) : FpDFeSSL(ADFeSSL)
{
    // Runs this class's own Clear even when building a derived engine, since a virtual call made
    // in a constructor does not reach overrides.
    Clear();
}

TDFeSSLHttpClass::~TDFeSSLHttpClass() = default;

std::unique_ptr<TDFeSSLHttpClass> TDFeSSLHttpClass::NovaInstancia(TDFeSSL* ADFeSSL) const
{
    // TDFeSSL::Enviar gives each worker an engine from here, so the worker never touches the
    // facade's own engine. The base answers with another base object.
    return std::make_unique<TDFeSSLHttpClass>(ADFeSSL);
}

void TDFeSSLHttpClass::ConfigurarConexao()
{
    // Resets only what a request produces: answer, codes and transport detail. The method, URL,
    // body and headers set by the caller stay.
    FDataResp.clear();
    FpHTTPResultCode = 0;
    FpInternalErrorCode = 0;
    FDetalheTransporte.clear();
}

QString TDFeSSLHttpClass::LastErrorDesc()
{
    return QString();
}

void TDFeSSLHttpClass::Execute()
{
    // The base transport sends nothing. The status stays 0, so Enviar through the base always
    // reports a failure.
    ConfigurarConexao();
}

void TDFeSSLHttpClass::Abortar() {}

void TDFeSSLHttpClass::Clear()
{
    FDataResp.clear();
    FDataReq.clear();
    FHeaderReq.clear();
    FHeaderResp.clear();
    FpHTTPResultCode = 0;
    FpInternalErrorCode = 0;
    FURL.clear();
    FMethod.clear();
    FSoapAction.clear();
    FMimeType.clear();
}

void TDFeSSLHttpClass::HTTPMethod(const QString& AMethod, const QString& AURL)
{
    // Method and URL are stored before Execute, which reads them.
    FMethod = AMethod;
    FURL = AURL;
    Execute();
}

QString TDFeSSLHttpClass::Enviar(const QString& ConteudoXML, const QString& AURL, const QString& ASoapAction,
                                 const QString& AMimeType, const QString& AAuthorizationHeader)
{
    FDataReq.clear();
    QString metodo;
    // A body means POST, encoded by Ansi::Encode; an empty body makes the request a GET.
    if (!ConteudoXML.isEmpty()) {
        metodo = QStringLiteral("POST");
        FDataReq = Ansi::Encode(ConteudoXML);
    } else {
        metodo = QStringLiteral("GET");
    }
    FHeaderReq.clear();
    if (!AAuthorizationHeader.isEmpty())
        FHeaderReq.AddHeader(QStringLiteral("Authorization"), AAuthorizationHeader);
    FSoapAction = ASoapAction;
    FMimeType = AMimeType;

    bool falhou = false;
    QString resultado;
    try {
        HTTPMethod(metodo, AURL);
        resultado = Ansi::Decode(FDataResp);
        const int status = FpHTTPResultCode;
        falhou = status < 200 || status > 202;
    } catch (const EKerboDFeCausaConhecida&) {
        throw;
    } catch (const std::exception&) {
        falhou = true;
    }
    // "Forbidden" to a request that carried the client certificate: the server refused it.
    if (falhou && FpHTTPResultCode == 403 && FpDFeSSL && FpDFeSSL->UseCertificateHTTP() &&
        AURL.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        throw EKerboDFeCertificadoRecusado(DescreverStatusHTTP(403));
    if (falhou) {
        // The message carries the internal code, HTTP status, URL, LastErrorDesc and the decoded
        // answer, each on its own CRLF line.
        const QString msg = QStringLiteral("Erro Interno: %1\r\nErro HTTP: %2\r\nURL: %3")
                                .arg(QString::number(FpInternalErrorCode), QString::number(FpHTTPResultCode), AURL) +
                            QStringLiteral("\r\n") + LastErrorDesc() + QStringLiteral("\r\n") +
                            Ansi::Decode(FDataResp);
        // The transport's own words go with the raw answer, for the log.
        const QString detalhe = msg + (FDetalheTransporte.isEmpty() ? QString()
                                                                    : QStringLiteral("\r\nDetalhe do transporte: ") +
                                                                          FDetalheTransporte);
        throw EKerboDFeException::CreateDef(detalhe);
    }
    return resultado;
}

// =================================================================================
// TDFeSSLXmlSignClass

QString TDFeSSLXmlSignClass::Assinar(const QString&, const QString&, const QString&, const QString&, const QString&,
                                     const QString&, const QString&)
{
    Raise(ClassName() + QStringLiteral(".Assinar, não implementado"));
}

bool TDFeSSLXmlSignClass::Validar(const QString&, const QString&, QString& MsgErro)
{
    MsgErro.clear();
    Raise(QStringLiteral("\"Validar\" não suportado em: ") + ClassName());
}

bool TDFeSSLXmlSignClass::VerificarAssinatura(const QString&, QString&, const QString&, const QString&,
                                              const QString&, const QString&, const QString&)
{
    Raise(QStringLiteral("\"ValidarAssinatura\" não suportado em: ") + ClassName());
}

// =================================================================================
// TDFeSendThread

TDFeSendThread::TDFeSendThread(TDFeSSL* ADFeSSL, std::unique_ptr<TDFeSSLHttpClass> SSLHttpClass,
                               const QString& AConteudoXML, const QString& AURL, const QString& ASoapAction,
                               const QString& AMimeType)
{
    // Rejects a missing facade or engine, an empty body or an empty URL; with a body always
    // present, the worker always POSTs.
    if (!ADFeSSL || !SSLHttpClass || AConteudoXML.isEmpty() || AURL.isEmpty())
        Raise(QStringLiteral("TDFeSendThread, parâmetros inválidos"));
    // The worker takes the facade's send mutex, so it queues behind every other send of this
    // facade. The facade must outlive the thread, which is why its destructor ends abandoned
    // workers first.
    FHttpSendCriticalSection = &ADFeSSL->FHttpSendCriticalSection;
    FSSLHttp = std::move(SSLHttpClass);
    FConteudoXML = AConteudoXML;
    FURL = AURL;
    FSoapAction = ASoapAction;
    FMimeType = AMimeType;
    // FHttpDone starts true, so an Abort before sending begins calls no Abortar. The thread starts
    // last, after every field it reads is set.
    FHttpDone = true;
    FThread = std::thread([this] { Execute(); });
}

TDFeSendThread::~TDFeSendThread()
{
    // Marks done so a concurrent Abort makes no second Abortar call. A worker still running is
    // aborted, then joined before its engine is freed.
    FHttpDone = true;
    if (FThread.joinable()) {
        if (!FTerminated)
            FSSLHttp->Abortar();
        FThread.join();
    }
    FSSLHttp.reset();
}

void TDFeSendThread::Execute()
{
    // False only while sending, so Abort reaches the engine's Abortar only in this stretch, and
    // the exchange in Abort makes that happen at most once.
    FHttpDone = false;
    {
        std::lock_guard<std::mutex> g(FEstado);
        FResponse.clear();
        FExceptMessage.clear();
    }
    try {
        std::lock_guard<std::recursive_mutex> envio(*FHttpSendCriticalSection);
        // Given up while waiting for the lock: nobody wants the answer any more.
        if (!FAbandonado) {
            const QString resposta = FSSLHttp->Enviar(FConteudoXML, FURL, FSoapAction, FMimeType);
            std::lock_guard<std::mutex> g(FEstado);
            FResponse = resposta;
        }
        FHttpDone = true;
    } catch (const Exception& e) {
        std::lock_guard<std::mutex> g(FEstado);
        // A known cause is flagged so the facade rethrows its message without a prefix.
        FCausaConhecida = dynamic_cast<const EKerboDFeCausaConhecida*>(&e) != nullptr;
        FTempoEsgotado = FSSLHttp->TempoEsgotado();
        FExceptMessage = e.Message();
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> g(FEstado);
        FTempoEsgotado = FSSLHttp->TempoEsgotado();
        FExceptMessage = QString::fromUtf8(e.what());
    }
    // Set last, after the answer or error is stored, so whoever sees a finished worker also finds
    // its result in place.
    FTerminated = true;
}

QString TDFeSendThread::Response() const
{
    std::lock_guard<std::mutex> g(FEstado);
    return FResponse;
}

QString TDFeSendThread::ExceptMessage() const
{
    std::lock_guard<std::mutex> g(FEstado);
    return FExceptMessage;
}

bool TDFeSendThread::Done() const
{
    // Also true as soon as an answer or error is stored, even before FTerminated is set.
    if (FTerminated)
        return true;
    std::lock_guard<std::mutex> g(FEstado);
    return !FResponse.isEmpty() || !FExceptMessage.isEmpty();
}

void TDFeSendThread::Abort()
{
    // FAbandonado stops a worker still waiting for the mutex from sending at all. The exchange
    // lets only one caller abort a transfer that is running.
    FAbandonado = true;
    if (!FHttpDone.exchange(true))
        FSSLHttp->Abortar();
}

// =================================================================================
// TDFeSSL

TDFeSSL::TDFeSSL()
{
    Clear();  // also creates the three base back-ends
}

TDFeSSL::~TDFeSSL()
{
    // Threads that were given up still read this facade: end them first.
    for (auto& t : FThreadsAbandonadas)
        t->Abort();
    // Clearing the vector destroys the workers, and their destructors join them before the engines
    // below go away.
    FThreadsAbandonadas.clear();
    if (FSSLCryptClass) {
        FSSLCryptClass->DescarregarCertificado();
        FSSLCryptClass.reset();
    }
    FSSLHttpClass.reset();
    FSSLXmlSignClass.reset();
    // The scrambled password bytes are overwritten before the array is freed.
    FSenha.fill('\0');
}

void TDFeSSL::CriarBackEndsBase()
{
    // Until a Set*Lib picks a real engine, these raise "não suportado" or give empty results for
    // most calls.
    FSSLCryptClass = std::make_unique<TDFeSSLCryptClass>(this);
    FSSLHttpClass = std::make_unique<TDFeSSLHttpClass>(this);
    FSSLXmlSignClass = std::make_unique<TDFeSSLXmlSignClass>(this);
}

void TDFeSSL::Clear()
{
    for (auto& t : FThreadsAbandonadas)
        t->Abort();
    // Abandoned workers are aborted and joined before the send mutex is taken, since one of them
    // may be holding it.
    FThreadsAbandonadas.clear();
    // Not while a send waiting on a worker still uses the back-end.
    std::lock_guard<std::recursive_mutex> envio(FHttpSendCriticalSection);

    FArquivoPFX.clear();
    FDadosPFX.clear();
    FURLPFX.clear();
    FNumeroSerie.clear();
    FProxyHost.clear();
    FProxyPass.clear();
    FProxyPort.clear();
    FProxyUser.clear();
    // Zero-filled before clearing so the old bytes are overwritten, not just released.
    FSenha.fill('\0');
    FSenha.clear();
    FK.clear();
    // The choices go back to none so that any later Set*Lib call with a real value builds its
    // engine. FTimeOut defaults to 5000 ms.
    FSSLCryptLib = cryNone;
    FSSLHttpLib = httpNone;
    FSSLXmlSignLib = xsNone;
    FTimeOut = 5000;
    FTimeOutPorThread = false;
    FNameSpaceURI.clear();
    FSSLType = LT_all;
    FSSLDgst = dgstSHA1;
    FStoreLocation = slCurrentUser;
    FStoreName = QStringLiteral("My");
    FUseCertificateHTTP = true;

    FSSLCryptClass.reset();
    FSSLHttpClass.reset();
    FSSLXmlSignClass.reset();
    // Replaced by base engines; the old ones are freed first.
    CriarBackEndsBase();
}

void TDFeSSL::LiberarThreadsEncerradas()
{
    // Frees only workers that have finished since they were abandoned; running ones stay in the
    // list.
    std::erase_if(FThreadsAbandonadas, [](const std::unique_ptr<TDFeSendThread>& t) { return t->Terminated(); });
}

void TDFeSSL::DescarregarSeLido()
{
    if (CertificadoLido())
        DescarregarCertificado();
}

// --- Back-end choice ---

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib value)
{
    if (value == FSSLCryptLib)
        return;
    const TFabricaSSLCrypt fabrica = Fabrica(Fabricas().crypt, value);
    // The new engine is built before anything changes, so a throwing factory leaves the old engine
    // and choice in place. A choice with no factory gets the base class. Abandoned workers are
    // aborted and joined before the swap.
    std::unique_ptr<TDFeSSLCryptClass> novo =
        fabrica ? fabrica(this) : std::make_unique<TDFeSSLCryptClass>(this);
    for (auto& t : FThreadsAbandonadas)
        t->Abort();
    FThreadsAbandonadas.clear();
    FSSLCryptClass = std::move(novo);
    FSSLCryptLib = value;
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib value)
{
    if (value == FSSLHttpLib)
        return;
    // Not while a send waiting on a worker still uses the back-end.
    std::lock_guard<std::recursive_mutex> g(FHttpSendCriticalSection);
    // Stored first: an engine that serves several choices reads it while being built.
    FSSLHttpLib = value;
    const TFabricaSSLHttp fabrica = Fabrica(Fabricas().http, value);
    FSSLHttpClass = fabrica ? fabrica(this) : std::make_unique<TDFeSSLHttpClass>(this);
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib value)
{
    if (value == FSSLXmlSignLib)
        return;
    // xsXmlSec is refused here in every case, whatever factories are registered.
    if (value == xsXmlSec)
        Raise(QStringLiteral("Suporte a \"xsXmlSec\" foi desativado por compilação {$DEFINE DFE_SEM_OPENSSL} ou "
                             "{$DEFINE DFE_SEM_XMLSEC}"));
    const TFabricaSSLXmlSign fabrica = Fabrica(Fabricas().xmlSign, value);
    FSSLXmlSignClass = fabrica ? fabrica(this) : std::make_unique<TDFeSSLXmlSignClass>(this);
    FSSLXmlSignLib = value;
}

// --- Certificate sources ---

void TDFeSSL::SetArquivoPFX(const QString& value)
{
    if (value == FArquivoPFX)
        return;
    FArquivoPFX = value;
    // A file replaces the bytes and the serial number and unloads any loaded certificate. URLPFX
    // is left as it is, since the file may be the download's copy. An empty name clears only this
    // source and keeps what is loaded.
    if (!FArquivoPFX.isEmpty()) {
        FNumeroSerie.clear();
        FDadosPFX.clear();
        DescarregarSeLido();
    }
}

void TDFeSSL::SetURLPFX(const QString& value)
{
    if (value == FURLPFX)
        return;
    FURLPFX = value;
    if (!FURLPFX.isEmpty()) {
        // ArquivoPFX stays: it is the local copy of the download.
        FNumeroSerie.clear();
        FDadosPFX.clear();
        DescarregarSeLido();
    }
}

void TDFeSSL::SetDadosPFX(const QByteArray& value)
{
    if (value == FDadosPFX)
        return;
    FDadosPFX = value;
    // Bytes replace every other source, the URL included.
    if (!FDadosPFX.isEmpty()) {
        FArquivoPFX.clear();
        FURLPFX.clear();
        FNumeroSerie.clear();
        DescarregarSeLido();
    }
}

void TDFeSSL::SetNumeroSerie(const QString& value)
{
    if (value == FNumeroSerie)
        return;
    // Blanks are removed and letters upper-cased before storing, so " 1a 2b " becomes "1A2B". The
    // early return above compares the raw value, before this step.
    FNumeroSerie = Trim(QString(value).remove(u' ').toUpper());
    if (!FNumeroSerie.isEmpty()) {
        FArquivoPFX.clear();
        FDadosPFX.clear();
        FURLPFX.clear();
        DescarregarSeLido();
    }
}

// --- Password ---

QString TDFeSSL::Senha() const
{
    // The password is kept scrambled with FK, and EmbaralharComChave applied again with the same
    // key gives the UTF-8 text back.
    return QString::fromUtf8(EmbaralharComChave(FSenha, FK));
}

void TDFeSSL::SetSenha(const QString& value)
{
    const QByteArray nova = value.toUtf8();
    // When the password matches the stored one, nothing changes and the loaded certificate stays.
    // With no key yet, the first call always stores.
    if (!FK.isEmpty() && EmbaralharComChave(nova, FK) == FSenha)
        return;
    // Each new password gets a fresh key from the time of day. The old scrambled bytes are zeroed
    // first, and the certificate is unloaded so the next use opens it with the new password.
    FK = FormatDateTime(QStringLiteral("hhnnsszzz"), Now()).toLatin1();
    FSenha.fill('\0');
    FSenha = EmbaralharComChave(nova, FK);
    DescarregarSeLido();
}

// --- Certificate ---

void TDFeSSL::CarregarCertificado()
{
    FSSLCryptClass->CarregarCertificado();
}

void TDFeSSL::CarregarCertificadoSeNecessario()
{
    FSSLCryptClass->CarregarCertificadoSeNecessario();
}

void TDFeSSL::DescarregarCertificado()
{
    if (FSSLCryptClass)
        FSSLCryptClass->DescarregarCertificado();
}

void TDFeSSL::LerCertificadosStore()
{
    FSSLCryptClass->LerCertificadosStore();
}

QString TDFeSSL::SelecionarCertificado()
{
    // A non-empty serial from the engine's selection is loaded at once; an empty one means nothing
    // was chosen and nothing is loaded.
    const QString serie = FSSLCryptClass->SelecionarCertificado();
    if (!serie.isEmpty())
        CarregarCertificado();
    return serie;
}

bool TDFeSSL::CarregarCertificadoPublico(const QByteArray& DadosX509Base64)
{
    // Unloads first in every case. An empty input therefore leaves nothing loaded and returns
    // false without calling the engine.
    DescarregarCertificado();
    if (DadosX509Base64.isEmpty())
        return false;
    return FSSLCryptClass->CarregarCertificadoPublico(DadosX509Base64);
}

bool TDFeSSL::CertificadoLido() const
{
    return FSSLCryptClass && FSSLCryptClass->CertificadoLido();
}

void* TDFeSSL::CertContextWinApi()
{
    CarregarCertificadoSeNecessario();
    return FSSLCryptClass->CertContextWinApi();
}

// Each getter asks the engine, which loads on demand through CarregarSeSemNumeroSerie.
QString TDFeSSL::CertNumeroSerie() { return FSSLCryptClass->CertNumeroSerie(); }
TDateTime TDFeSSL::CertDataVenc() { return FSSLCryptClass->CertDataVenc(); }
QString TDFeSSL::CertCertificadora() { return FSSLCryptClass->CertCertificadora(); }
QString TDFeSSL::CertIssuerName() { return FSSLCryptClass->CertIssuerName(); }
QString TDFeSSL::CertSubjectName() { return FSSLCryptClass->CertSubjectName(); }
QString TDFeSSL::CertRazaoSocial() { return FSSLCryptClass->CertRazaoSocial(); }
QString TDFeSSL::CertCNPJ() { return FSSLCryptClass->CertCNPJ(); }
TSSLTipoCertificado TDFeSSL::CertTipo() { return FSSLCryptClass->CertTipo(); }
TDadosCertificado* TDFeSSL::DadosCertificado() const { return FSSLCryptClass->DadosCertificado(); }
TListaCertificados* TDFeSSL::ListaCertificados() const { return FSSLCryptClass->ListaCertificados(); }
// These are the codes of the facade's own engine. A send on a per-thread time-out uses a separate
// engine, so its codes do not show here.
int TDFeSSL::HTTPResultCode() const { return FSSLHttpClass->HTTPResultCode(); }
int TDFeSSL::InternalErrorCode() const { return FSSLHttpClass->InternalErrorCode(); }

void TDFeSSL::ValidarCNPJCertificado(const QString& CNPJDocumento)
{
    // Only 14-digit numbers on both sides are compared. A CPF document, a CPF certificate or a
    // certificate without a CNPJ passes unchecked. CertCNPJ may load the certificate.
    const QString documento = ApenasDigitos(CNPJDocumento);
    if (documento.size() != 14)
        return;
    const QString certificado = ApenasDigitos(CertCNPJ());
    if (certificado.size() != 14)
        return;
    const QString erro = ErroDoCNPJ(documento);
    if (!erro.isEmpty())
        Raise(QStringLiteral("Erro CNPJ Documento: ") + erro);
    // Same company root: any branch of the holder may issue.
    if (documento.left(8) != certificado.left(8))
        Raise(QStringLiteral("O CNPJ do Documento é diferente do CNPJ do Certificado Digital"));
}

// --- Sending ---

QString TDFeSSL::Enviar(const QString& ConteudoXML, const QString& AURL, const QString& ASoapAction,
                       const QString& AMimeType, const QString& AAuthorizationHeader)
{
    // The certificate is loaded before the hook runs, so a load failure raises without announcing
    // a send.
    if (FUseCertificateHTTP)
        CarregarCertificadoSeNecessario();
    const QString mime = AMimeType.isEmpty() ? QStringLiteral("application/soap+xml; charset=utf-8") : AMimeType;
    // The hook is copied, so it is called with the action (or the URL) at the start and with an
    // empty string at the end, even if FAoMudarEnvio changes meanwhile. AoSair also makes the end
    // call when the send throws.
    const std::function<void(const QString&)> aoMudar = FAoMudarEnvio;
    if (aoMudar)
        aoMudar(ASoapAction.isEmpty() ? AURL : ASoapAction);
    const AoSair fim{[&aoMudar] {
        if (aoMudar)
            aoMudar(QString());
    }};

    // With no per-thread time-out, a wait hook sends on a worker through EnviarAguardando. Without
    // one, the engine sends on this thread under the send mutex.
    if (!FTimeOutPorThread) {
        if (FAoAguardarEnvio)
            return EnviarAguardando(ConteudoXML, AURL, ASoapAction, mime, AAuthorizationHeader);
        std::lock_guard<std::recursive_mutex> g(FHttpSendCriticalSection);
        return FSSLHttpClass->Enviar(ConteudoXML, AURL, ASoapAction, mime, AAuthorizationHeader);
    }

    // Frees abandoned workers that have ended since earlier sends.
    LiberarThreadsEncerradas();
    // The whole time-out counts, fractions of a second included.
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(FTimeOut, 0));
    // The worker gets its own engine from NovaInstancia, so the facade's engine, with its codes
    // and answer, is not touched by it.
    auto envio = std::make_unique<TDFeSendThread>(this, FSSLHttpClass->NovaInstancia(this), ConteudoXML, AURL,
                                                  ASoapAction, mime);
    while (!envio->Done() && std::chrono::steady_clock::now() <= prazo)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // The wait and the transfer share one time-out: whichever ran out first, the outcome is
    // the time-out, never the other's words for it.
    const bool concluido = envio->Done();
    const QString resultado = concluido ? envio->Response() : QString();
    const QString erro = concluido ? envio->ExceptMessage() : QString();
    const bool causaConhecida = envio->CausaConhecida();
    // If the worker is not done, the outcome is a time-out. If it is done with an empty answer and
    // no error, that is also a time-out. If it is done with an error, it is a time-out only when
    // the worker's engine says its time ran out; otherwise the error's own words are reported.
    const bool tempoEsgotado = !concluido || (erro.isEmpty() ? resultado.isEmpty() : envio->TempoEsgotado());
    if (concluido) {
        envio.reset();
    } else {
        envio->Abort();
        FThreadsAbandonadas.push_back(std::move(envio));
    }
    if (tempoEsgotado)
        Raise(QStringLiteral("Timeout - Não foi possível obter a resposta do servidor"));
    // Known causes keep their message as EKerboDFeCausaConhecida; any other error is prefixed.
    if (!erro.isEmpty() && causaConhecida)
        throw EKerboDFeCausaConhecida(erro);
    if (!erro.isEmpty())
        Raise(QStringLiteral("Erro na thread de envio: ") + erro);
    return resultado;
}

// The same back-end object sends on a worker, so its codes, answer and errors are what the
// caller would have seen; the caller's thread only waits, calling the hook.
QString TDFeSSL::EnviarAguardando(const QString& ConteudoXML, const QString& AURL, const QString& ASoapAction,
                                  const QString& AMimeType, const QString& AAuthorizationHeader)
{
    QString resposta;
    const bool concluido = ExecutarAguardando(
        [&] {
            std::lock_guard<std::recursive_mutex> g(FHttpSendCriticalSection);
            resposta = FSSLHttpClass->Enviar(ConteudoXML, AURL, ASoapAction, AMimeType, AAuthorizationHeader);
        },
        FAoAguardarEnvio, [this] { FSSLHttpClass->Abortar(); });
    // ExecutarAguardando gets the send, the wait hook and a lambda that calls this engine's
    // Abortar. A false result means the send is taken as given up.
    if (!concluido)
        throw EKerboDFeEnvioDesistido(QStringLiteral("Envio cancelado antes da resposta do servidor"));
    return resposta;
}

void TDFeSSL::HTTPMethod(const QString& AMethod, const QString& AURL)
{
    FSSLHttpClass->HTTPMethod(AMethod, AURL);
}

QByteArray TDFeSSL::HTTPGet(const QString& AURL)
{
    // Clear drops the headers, body and URL of any earlier request first. The body is returned
    // whatever the status, so callers check HTTPResultCode, as the URL download does.
    FSSLHttpClass->Clear();
    FSSLHttpClass->HTTPMethod(QStringLiteral("GET"), AURL);
    return FSSLHttpClass->DataResp();
}

QByteArray TDFeSSL::HTTPPost(const QByteArray& ADataToSend, const QString& AURL)
{
    FSSLHttpClass->Clear();
    FSSLHttpClass->DataReq() = ADataToSend;
    FSSLHttpClass->HTTPMethod(QStringLiteral("POST"), AURL);
    return FSSLHttpClass->DataResp();
}

// --- XML ---

QString TDFeSSL::Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                         const QString& SignatureNode, const QString& SelectionNamespaces, const QString& IdSignature,
                         const QString& IdAttr)
{
    // The declaration is remembered only when it declares UTF-8, so it can be put back after
    // signing.
    const QString declaracao = DeclaraUTF8(ConteudoXML) ? ExtrairCabecalhoXml(ConteudoXML) : QString();

    if (FAntesDeAssinar) {
        QString xml = ConteudoXML;
        FAntesDeAssinar(xml, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature);
        // A hook that changes the text is taken to have signed it. That text is returned as it is,
        // skipping the engine and the declaration step.
        if (xml != ConteudoXML)
            return xml;  // the hook signed the document itself
    }

    QString assinado = FSSLXmlSignClass->Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                                 SelectionNamespaces, IdSignature, IdAttr);
    // If the engine's output has no declaration, the remembered one is prepended. If it has a
    // different one, that is replaced at its first occurrence by the remembered text.
    if (!declaracao.isEmpty()) {
        const QString atual = ExtrairCabecalhoXml(assinado);
        if (atual.isEmpty())
            assinado.prepend(declaracao);
        else if (atual != declaracao)
            assinado.replace(assinado.indexOf(atual), atual.size(), declaracao);
    }
    return assinado;
}

bool TDFeSSL::Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro)
{
    MsgErro.clear();
    // The schema name and its existence are checked here, before the engine is asked.
    if (ArqSchema.isEmpty())
        Raise(QStringLiteral("Arquivo de Schema não especificado"));
    if (!QFileInfo::exists(ArqSchema))
        Raise(QStringLiteral("Arquivo \r\n") + ArqSchema + QStringLiteral("\r\nNão encontrado"));
    return FSSLXmlSignClass->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro, const QString& infElement,
                                  const QString& SignatureNode, const QString& SelectionNamespaces,
                                  const QString& IdSignature, const QString& IdAttr)
{
    MsgErro.clear();
    // The verified certificate and digest are cleared before the check and again on failure, so
    // after a failed check both are empty.
    FCertificadoVerificado.clear();
    FDigestVerificado.clear();
    const bool ok = FSSLXmlSignClass->VerificarAssinatura(ConteudoXML, MsgErro, infElement, SignatureNode,
                                                          SelectionNamespaces, IdSignature, IdAttr);
    if (!ok) {
        FCertificadoVerificado.clear();
        FDigestVerificado.clear();
    }
    return ok;
}

// --- Hashing ---

QByteArray TDFeSSL::FormatarSaida(const QByteArray& bytes, TSSLHashOutput ModoSaida) const
{
    // Hex goes through BinarioParaHex and Base64 is trimmed of whitespace. Binary, and any mode
    // outside the switch, returns the bytes unchanged.
    switch (ModoSaida) {
    case outHexa:
        return BinarioParaHex(bytes).toLatin1();
    case outBase64:
        return bytes.toBase64().trimmed();
    case outBinary:
        break;
    }
    return bytes;
}

QByteArray TDFeSSL::CalcHash(QIODevice* AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina)
{
    // A null or zero-size device is refused before the engine is asked.
    if (!AStream)
        Raise(QStringLiteral("Stream inválido"));
    if (AStream->size() == 0)
        Raise(QStringLiteral("Stream vazio"));
    return FormatarSaida(FSSLCryptClass->CalcHash(AStream, Digest, Assina), ModoSaida);
}

QByteArray TDFeSSL::CalcHashArquivo(const QString& NomeArquivo, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                                    bool Assina)
{
    // The QFile closes when it goes out of scope at return.
    QFile f(NomeArquivo);
    if (!f.open(QIODevice::ReadOnly))
        Raise(QStringLiteral("Erro ao ler o arquivo: ") + NomeArquivo);
    return CalcHash(&f, Digest, ModoSaida, Assina);
}

QByteArray TDFeSSL::CalcHash(const QByteArray& BinaryString, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina)
{
    // Copied because QBuffer needs a modifiable array; the buffer is only opened for reading.
    QByteArray dados = BinaryString;
    QBuffer b(&dados);
    b.open(QIODevice::ReadOnly);
    return CalcHash(&b, Digest, ModoSaida, Assina);
}

namespace {
QByteArray LinhasComoArquivo(const QStringList& linhas)
{
    QByteArray dados;
    // Every line gets CRLF, the last one too, so {"a","b"} is hashed as the bytes "a\r\nb\r\n".
    for (const QString& l : linhas)
        dados += Ansi::Encode(l) + "\r\n";
    return dados;
}
}  // namespace

QByteArray TDFeSSL::CalcHash(const QStringList& AStringList, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina)
{
    return CalcHash(LinhasComoArquivo(AStringList), Digest, ModoSaida, Assina);
}

bool TDFeSSL::ValidarHash(QIODevice* AStream, TSSLDgst Digest, const QByteArray& Hash, bool Assinado)
{
    if (!AStream)
        Raise(QStringLiteral("Stream inválido"));
    if (AStream->size() == 0)
        Raise(QStringLiteral("Stream vazio"));
    // An empty expected hash is refused, as are a null or empty device.
    if (Hash.isEmpty())
        Raise(QStringLiteral("Hash vazio"));
    return FSSLCryptClass->ValidarHash(AStream, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const QByteArray& BinaryString, TSSLDgst Digest, const QByteArray& Hash, bool Assinado)
{
    QByteArray dados = BinaryString;
    QBuffer b(&dados);
    b.open(QIODevice::ReadOnly);
    return ValidarHash(&b, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const QStringList& AStringList, TSSLDgst Digest, const QByteArray& Hash, bool Assinado)
{
    return ValidarHash(LinhasComoArquivo(AStringList), Digest, Hash, Assinado);
}

QByteArray TDFeSSL::CalcHMAC(const QByteArray& BinaryString, const QByteArray& AKey, TSSLDgst Digest)
{
    // RFC 2104 with the digest's own block: 128 bytes for SHA-512, 64 for the others.
    const qsizetype bloco = Digest == dgstSHA512 ? 128 : 64;
    // Take SHA-256 with a 100-byte key. It is longer than 64, so it becomes its own 32-byte
    // digest. Those 32 bytes are XORed into the first 32 bytes of each pad, and the other 32 stay
    // 0x36 or 0x5C. A key of exactly the block length is used as it is. The result is the binary
    // H(outer + H(inner + data)).
    QByteArray chave = AKey;
    if (chave.size() > bloco)
        chave = CalcHash(chave, Digest, outBinary, false);
    QByteArray interno(bloco, '\x36');
    QByteArray externo(bloco, '\x5C');
    for (qsizetype i = 0; i < chave.size(); ++i) {
        interno[i] = char(interno[i] ^ chave[i]);
        externo[i] = char(externo[i] ^ chave[i]);
    }
    const QByteArray passo = CalcHash(interno + BinaryString, Digest, outBinary, false);
    return CalcHash(externo + passo, Digest, outBinary, false);
}

// Each TLS choice sets both curl's minimum and maximum, pinning a single version, so LT_TLSv1_2
// allows only TLS 1.2. LT_all and LT_SSHv2 give curl's default.
long VersaoCurlDoSSLType(TSSLType tipo)
{
    switch (tipo) {
    case LT_SSLv2:
        return CURL_SSLVERSION_SSLv2;
    case LT_SSLv3:
        return CURL_SSLVERSION_SSLv3;
    case LT_TLSv1:
        return long(CURL_SSLVERSION_TLSv1_0) | long(CURL_SSLVERSION_MAX_TLSv1_0);
    case LT_TLSv1_1:
        return long(CURL_SSLVERSION_TLSv1_1) | long(CURL_SSLVERSION_MAX_TLSv1_1);
    case LT_TLSv1_2:
        return long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2);
    case LT_TLSv1_3:
        return long(CURL_SSLVERSION_TLSv1_3) | long(CURL_SSLVERSION_MAX_TLSv1_3);
    default:
        return CURL_SSLVERSION_DEFAULT;
    }
}
