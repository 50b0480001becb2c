#include "ConfiancaAssinante.h"

#include "CadeiaAC.h"
#include "KerboDFeOpenSSL.h"
#include "KerboUtilTexto.h"
#include "tessalNFe.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QTimeZone>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// Seconds since the epoch of an ASN.1 time; 0 when it cannot be read.
qint64 Segundos(const ASN1_TIME* t)
{
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return 0;
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     QTimeZone::utc())
        .toSecsSinceEpoch();
}

QString Data(qint64 segundos)
{
    return QDateTime::fromSecsSinceEpoch(segundos).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

struct TJanela {
    qint64 De = 0;
    qint64 Ate = 0;
};

// The common name of the certificate's issuer (its whole name when it has none), made safe
// for a one-line message: it comes from the file.
QString AutoridadeEmissora(X509* ACert)
{
    const X509_NAME* emissor = X509_get_issuer_name(ACert);
    QString nome;
    const int i = X509_NAME_get_index_by_NID(emissor, NID_commonName, -1);
    unsigned char* utf8 = nullptr;
    const int n = i < 0 ? -1 : ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(emissor, i)));
    if (n >= 0) {
        nome = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
        OPENSSL_free(utf8);
    } else {
        char* linha = X509_NAME_oneline(emissor, nullptr, 0);
        nome = QString::fromUtf8(linha);
        OPENSSL_free(linha);
    }
    ERR_clear_error();
    for (QChar& c : nome)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return nome.left(200).trimmed();
}

// Below this a key is weak: OpenSSL's security level 1 (RSA of 1024 bits).
constexpr int kBitsDeSegurancaMinimos = 80;

// Why the certificate may not sign an invoice; empty when it may. A certificate that can sign
// certificates could vouch for one of its own making; a key meant for key exchange or a TLS
// server signs no documents; a weak key can be broken and its signatures made by anyone.
QString ImproprioParaAssinar(X509* ACert)
{
    const uint32_t marcas = X509_get_extension_flags(ACert);
    const int autoridade = X509_check_ca(ACert);
    ERR_clear_error();
    if (marcas & EXFLAG_INVALID)
        return QStringLiteral("assinada por certificado impróprio para assinar (extensões ilegíveis)");
    if (marcas & EXFLAG_CA)
        return QStringLiteral("assinada por certificado impróprio para assinar (é de autoridade certificadora)");
    if ((marcas & EXFLAG_KUSAGE) && (X509_get_key_usage(ACert) & KU_KEY_CERT_SIGN))
        return QStringLiteral("assinada por certificado impróprio para assinar (o uso da chave inclui assinar "
                              "certificados)");
    if (autoridade != 0)
        return QStringLiteral("assinada por certificado impróprio para assinar (vale como de autoridade certificadora)");
    if ((marcas & EXFLAG_KUSAGE) && !(X509_get_key_usage(ACert) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        return QStringLiteral("assinada por certificado impróprio para assinar (o uso da chave não inclui "
                              "assinatura digital nem não repúdio)");
    if ((marcas & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(ACert) & (XKU_SSL_CLIENT | XKU_SMIME | XKU_ANYEKU)))
        return QStringLiteral("assinada por certificado impróprio para assinar (o uso estendido da chave não "
                              "inclui autenticação de cliente nem proteção de e-mail)");
    EVP_PKEY* chave = X509_get0_pubkey(ACert);
    const int seguranca = chave ? EVP_PKEY_get_security_bits(chave) : 0;
    const char* tipo = chave ? EVP_PKEY_get0_type_name(chave) : nullptr;
    const QString nomeTipo = tipo ? QString::fromLatin1(tipo) : QStringLiteral("desconhecida");
    const int bits = chave ? EVP_PKEY_get_bits(chave) : 0;
    ERR_clear_error();
    if (seguranca < kBitsDeSegurancaMinimos)
        return QStringLiteral("assinada por certificado de chave fraca (%1 de %2 bits; o mínimo é RSA de 1024 bits)")
            .arg(nomeTipo)
            .arg(bits);
    return QString();
}

// What is known of one signing certificate.
struct TAssinante {
    std::shared_ptr<X509> Cert;
    // Its ICP-Brasil CNPJ or CPF: all a chained certificate is known by.
    QString Documento;
    // The configured certificate may also name the company in its subject, as the settings read it.
    QString DocumentoConfigurado;
    QString Improprio;
    // Periods in which a chain of it verified: any moment inside one verifies the same way.
    QList<TJanela> Validas;
    // A refusal that no moment changes (no chain to a known CA).
    TResultadoConfianca Recusa;
};

// The CAs of a folder, with the signers met under them.
struct TCadeia {
    ~TCadeia() { X509_STORE_free(Loja); }
    X509_STORE* Loja = nullptr;
    QByteArray Marca;  // MarcaDaPastaAC when read
    // When the folder was last looked at: a scan asks for every file, the disk a few times a second.
    std::chrono::steady_clock::time_point Olhada;
    std::mutex Trava;
    QHash<QByteArray, TAssinante> Assinantes;
};

// How long the folder is taken as it was last read.
constexpr std::chrono::milliseconds kIntervaloDaPasta(200);

std::shared_ptr<TCadeia> CadeiaDaPasta(const QString& APasta)
{
    static std::mutex trava;
    static QHash<QString, std::shared_ptr<TCadeia>> cadeias;
    const auto agora = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guarda(trava);
    const auto it = cadeias.constFind(APasta);
    if (it != cadeias.constEnd() && agora - (*it)->Olhada < kIntervaloDaPasta)
        return *it;
    // Every file's name, size, time and bytes: a CA rewritten in place keeps the folder's time.
    const QByteArray marca = MarcaDaPastaAC(APasta);
    if (it != cadeias.constEnd() && (*it)->Marca == marca) {
        (*it)->Olhada = agora;
        return *it;
    }
    auto cadeia = std::make_shared<TCadeia>();
    cadeia->Marca = marca;
    cadeia->Olhada = agora;
    cadeia->Loja = X509_STORE_new();
    if (!cadeia->Loja)
        return cadeia;
    // Only the folder's CAs, never the system's store: that holds web authorities, whose
    // certificates name domains, not companies. Any CA of the folder is an anchor, so copying
    // the authority that issued the signer's certificate is enough.
    X509_STORE_set_flags(cadeia->Loja, X509_V_FLAG_PARTIAL_CHAIN);
    int total = 0;
    const QByteArray pem = marca.isEmpty() ? QByteArray() : CertificadosDaPastaAC(APasta, total);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    while (X509* x = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr) {
        X509_STORE_add_cert(cadeia->Loja, x);  // a certificate met twice is no fault
        X509_free(x);
    }
    ERR_clear_error();
    cadeias.insert(APasta, cadeia);
    return cadeia;
}

// The moment an invoice was issued, as the chain check needs it.
struct TEmissao {
    std::optional<qint64> Segundos;  // none: the invoice has no date
    QString Campo;                   // the tag it was read from
    QString Texto;                   // as written, for the user's line
};

// The date's text as one short line of a message: it comes from the file.
QString TextoDaData(const QString& ATexto)
{
    const QString t = EmUmaLinha(ATexto);
    return t.size() > 40 ? t.left(40) + QStringLiteral("…") : t;
}

bool SoDigitos(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The instant of a date as the layout writes it. dhEmi: AAAA-MM-DDThh:mm:ss, then the UTC
// offset (-11:00 to +12:00, whole hours) or nothing, which is the machine's own time. dEmi (the
// layouts before 3.00): AAAA-MM-DD, midnight in the machine's time. None for another form.
std::optional<qint64> InstanteDoLeiaute(const QString& ATexto, bool ASoData)
{
    const QStringView t(ATexto);
    const auto numero = [&t](qsizetype de, qsizetype n) { return t.sliced(de, n).toInt(); };
    const auto partes = [&](std::initializer_list<std::pair<qsizetype, qsizetype>> campos) {
        return std::all_of(campos.begin(), campos.end(), [&](const auto& c) { return SoDigitos(t.sliced(c.first, c.second)); });
    };
    const qsizetype tamanho = ASoData ? 10 : 19;
    if (t.size() < tamanho || !partes({{0, 4}, {5, 2}, {8, 2}}) || t[4] != u'-' || t[7] != u'-')
        return std::nullopt;
    const QDate data(numero(0, 4), numero(5, 2), numero(8, 2));
    if (ASoData)
        return t.size() == 10 && data.isValid() ? std::optional(QDateTime(data, QTime(0, 0)).toSecsSinceEpoch())
                                                : std::nullopt;
    if (t[10] != u'T' || t[13] != u':' || t[16] != u':' || !partes({{11, 2}, {14, 2}, {17, 2}}))
        return std::nullopt;
    const QTime hora(numero(11, 2), numero(14, 2), numero(17, 2));
    if (!data.isValid() || !hora.isValid())
        return std::nullopt;
    if (t.size() == 19)
        return QDateTime(data, hora).toSecsSinceEpoch();
    if (t.size() != 25 || (t[19] != u'-' && t[19] != u'+') || t[22] != u':' || !partes({{20, 2}, {23, 2}}))
        return std::nullopt;
    const int horas = numero(20, 2);
    if (numero(23, 2) != 0 || (horas > 11 && !(t[19] == u'+' && horas == 12)))
        return std::nullopt;
    return QDateTime(data, hora, QTimeZone((t[19] == u'-' ? -3600 : 3600) * horas)).toSecsSinceEpoch();
}

// Verifies the chain at AMomento, at OpenSSL's security level 1; on success adds the period
// its certificates share. AFixa tells whether the refusal would be the same at any moment.
TResultadoConfianca VerificarCadeia(TCadeia& ACadeia, TAssinante& AAssinante, const TEmissao& AEmissao,
                                    const QString& APastaAC, bool& AFixa)
{
    AFixa = false;
    const qint64 momento = *AEmissao.Segundos;
    TResultadoConfianca r;
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!ctx || !ACadeia.Loja || X509_STORE_CTX_init(ctx.get(), ACadeia.Loja, AAssinante.Cert.get(), nullptr) != 1) {
        ERR_clear_error();
        r.Motivo = QStringLiteral("assinada por certificado não reconhecido (falha ao verificar a cadeia)");
        return r;
    }
    X509_VERIFY_PARAM* parametros = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_time(parametros, time_t(momento));
    // No MD5 or SHA-1 signature and no key below 1024 bits (RSA) anywhere in the chain.
    X509_VERIFY_PARAM_set_auth_level(parametros, 1);
    const bool ok = X509_verify_cert(ctx.get()) == 1;
    const int erro = X509_STORE_CTX_get_error(ctx.get());
    const int profundidade = X509_STORE_CTX_get_error_depth(ctx.get());
    X509* culpado = X509_STORE_CTX_get_current_cert(ctx.get());
    ERR_clear_error();
    if (ok) {
        TJanela j{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
        STACK_OF(X509)* cadeia = X509_STORE_CTX_get0_chain(ctx.get());
        for (int i = 0; i < sk_X509_num(cadeia); ++i) {
            X509* c = sk_X509_value(cadeia, i);
            j.De = std::max(j.De, Segundos(X509_get0_notBefore(c)));
            j.Ate = std::min(j.Ate, Segundos(X509_get0_notAfter(c)));
        }
        if (j.De <= momento && momento <= j.Ate)
            AAssinante.Validas << j;
        r.Resultado = TConfiancaAssinante::Confiavel;
        return r;
    }
    X509* leaf = AAssinante.Cert.get();
    switch (erro) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        r.Resultado = TConfiancaAssinante::ForaDaValidade;
        r.Motivo = profundidade == 0
                       ? QStringLiteral("assinada por certificado fora da validade na emissão em %1 (válido de %2 a %3)")
                             .arg(Data(momento), Data(Segundos(X509_get0_notBefore(leaf))),
                                  Data(Segundos(X509_get0_notAfter(leaf))))
                       : QStringLiteral("assinada por certificado cuja autoridade certificadora estava fora da "
                                        "validade na emissão em %1")
                             .arg(Data(momento));
        return r;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        // Mostly a moment the library cannot compare (past the year 9999): this invoice's fault.
        r.Motivo = QStringLiteral("com <%1> \"%2\", data em que a validade do certificado não pode ser conferida (%3)")
                       .arg(AEmissao.Campo, TextoDaData(AEmissao.Texto),
                            QString::fromUtf8(X509_verify_cert_error_string(erro)));
        return r;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        r.Motivo = QStringLiteral("assinada por certificado não reconhecido (autoassinado, sem autoridade certificadora)");
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        r.Resultado = TConfiancaAssinante::SemCadeia;
        r.Motivo = QStringLiteral("assinada por certificado não reconhecido (a cadeia ICP-Brasil da autoridade \"%1\" "
                                  "não está em %2: copie o certificado dessa autoridade para essa pasta)")
                       .arg(AutoridadeEmissora(leaf), QDir::toNativeSeparators(APastaAC));
        break;
    case X509_V_ERR_CA_MD_TOO_WEAK: {
        const int nid = culpado ? X509_get_signature_nid(culpado) : NID_undef;
        r.Motivo = (profundidade == 0 ? QStringLiteral("assinada por certificado assinado com algoritmo fraco (%1)")
                                      : QStringLiteral("assinada por certificado cuja autoridade certificadora foi "
                                                       "assinada com algoritmo fraco (%1)"))
                       .arg(QString::fromLatin1(nid == NID_undef ? "desconhecido" : OBJ_nid2ln(nid)));
        break;
    }
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL: {
        EVP_PKEY* chave = culpado ? X509_get0_pubkey(culpado) : nullptr;
        r.Motivo = (profundidade == 0 ? QStringLiteral("assinada por certificado de chave fraca (%1 bits)")
                                      : QStringLiteral("assinada por certificado cuja autoridade certificadora tem "
                                                       "chave fraca (%1 bits)"))
                       .arg(chave ? EVP_PKEY_get_bits(chave) : 0);
        break;
    }
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        r.Motivo = QStringLiteral("assinada por certificado não reconhecido (%1)")
                       .arg(QString::fromUtf8(X509_verify_cert_error_string(erro)));
        break;
    default:
        // Not known to hold at every moment: said for this invoice only.
        r.Motivo = QStringLiteral("assinada por certificado não reconhecido (%1)")
                       .arg(QString::fromUtf8(X509_verify_cert_error_string(erro)));
        return r;
    }
    // What the chain is made of, not when it is looked at.
    AFixa = true;
    return r;
}

// The rule for one signer and one moment of emission.
TResultadoConfianca Conferir(const QByteArray& ADERAssinante, const TEmissao& AEmissao, const QString& ACNPJCPFEmitente,
                             const QByteArray& ADERConfigurado, const QString& APastaAC)
{
    TResultadoConfianca r;
    if (ADERAssinante.isEmpty()) {
        r.Motivo = QStringLiteral("assinada sem certificado conferido");
        return r;
    }
    const std::shared_ptr<TCadeia> cadeia = CadeiaDaPasta(APastaAC);
    std::unique_lock<std::mutex> trava(cadeia->Trava);
    auto it = cadeia->Assinantes.find(ADERAssinante);
    if (it == cadeia->Assinantes.end()) {
        const auto* p = reinterpret_cast<const unsigned char*>(ADERAssinante.constData());
        X509* x = d2i_X509(nullptr, &p, long(ADERAssinante.size()));
        ERR_clear_error();
        if (!x) {
            r.Motivo = QStringLiteral("assinada por certificado ilegível");
            return r;
        }
        // Files of many certificates (made up, most likely) must not grow this without end.
        if (cadeia->Assinantes.size() >= 1024)
            cadeia->Assinantes.clear();
        TAssinante novo;
        novo.Cert.reset(x, X509_free);
        bool temOtherName = false;
        novo.Documento = DocumentoICPBrasil(x, &temOtherName);
        // The subject speaks only for a configured certificate that carries no ICP-Brasil other-name.
        novo.DocumentoConfigurado = temOtherName ? novo.Documento : CNPJDoCertificado(x);
        novo.Improprio = ImproprioParaAssinar(x);
        it = cadeia->Assinantes.insert(ADERAssinante, novo);
    }
    TAssinante& assinante = *it;
    if (!assinante.Improprio.isEmpty()) {
        r.Resultado = TConfiancaAssinante::ImproprioParaAssinar;
        r.Motivo = assinante.Improprio;
        return r;
    }

    const bool configurado = !ADERConfigurado.isEmpty() && ADERAssinante == ADERConfigurado;
    if (!configurado) {
        if (!AEmissao.Segundos) {
            r.Motivo = QStringLiteral("assinada por certificado não reconhecido (nota sem data de emissão)");
            return r;
        }
        const qint64 momento = *AEmissao.Segundos;
        const bool conhecida = std::any_of(assinante.Validas.cbegin(), assinante.Validas.cend(),
                                           [momento](const TJanela& j) { return j.De <= momento && momento <= j.Ate; });
        if (!assinante.Recusa.Motivo.isEmpty())
            return assinante.Recusa;
        if (!conhecida) {
            bool fixa = false;
            r = VerificarCadeia(*cadeia, assinante, AEmissao, APastaAC, fixa);
            if (fixa)
                assinante.Recusa = r;
            if (!r.Confiavel())
                return r;
        }
    }

    // A company signs for its branches (same CNPJ root); a person only for itself.
    const QString emitente = ApenasDigitos(ACNPJCPFEmitente);
    const QString documento = configurado ? assinante.DocumentoConfigurado : assinante.Documento;
    const bool confere = emitente.size() == 14   ? documento.size() == 14 && documento.left(8) == emitente.left(8)
                         : emitente.size() == 11 ? documento == emitente
                                                 : false;
    if (!confere) {
        const auto tipo = [](const QString& d) {
            return d.size() == 11 ? QStringLiteral("CPF") : QStringLiteral("CNPJ");
        };
        r.Resultado = TConfiancaAssinante::OutroCNPJ;
        r.Motivo = QStringLiteral("assinada por certificado de outro %1 (%2; emitente %3)")
                       .arg(tipo(emitente),
                            documento.isEmpty()                 ? QStringLiteral("sem CNPJ nem CPF ICP-Brasil")
                            : tipo(documento) == tipo(emitente) ? documento
                                                                : tipo(documento) + u' ' + documento,
                            emitente);
        return r;
    }
    r.Resultado = TConfiancaAssinante::Confiavel;
    r.Motivo.clear();
    return r;
}

}  // namespace

TResultadoConfianca ConferirAssinante(const QByteArray& ADERAssinante, const QDateTime& ADhEmi,
                                      const QString& ACNPJCPFEmitente, const QByteArray& ADERConfigurado,
                                      const QString& APastaAC)
{
    TEmissao emissao;
    emissao.Campo = QStringLiteral("dhEmi");
    if (ADhEmi.isValid()) {
        emissao.Segundos = ADhEmi.toSecsSinceEpoch();
        emissao.Texto = ADhEmi.toString(Qt::ISODate);
    }
    return Conferir(ADERAssinante, emissao, ACNPJCPFEmitente, ADERConfigurado, APastaAC);
}

TResultadoConfianca ConferirAssinante(const QByteArray& ADERAssinante, const TNFe& ANota,
                                      const QByteArray& ADERConfigurado, const QString& APastaAC)
{
    return ConferirAssinante(ADERAssinante, ANota.Emit.CNPJCPF, ANota.Ide.dhEmiTexto, ANota.infNFe.Versao() < 3,
                             ADERConfigurado, APastaAC);
}

TResultadoConfianca ConferirAssinante(const QByteArray& ADERAssinante, const QString& ACNPJCPFEmitente,
                                      const QString& AEmissao, bool ASoData, const QByteArray& ADERConfigurado,
                                      const QString& APastaAC)
{
    TEmissao emissao;
    emissao.Campo = ASoData ? QStringLiteral("dEmi") : QStringLiteral("dhEmi");
    emissao.Texto = AEmissao;
    if (!emissao.Texto.isEmpty()) {
        emissao.Segundos = InstanteDoLeiaute(emissao.Texto, ASoData);
        if (!emissao.Segundos) {
            TResultadoConfianca r;
            r.Motivo = QStringLiteral("com <%1> em forma que o leiaute não admite: \"%2\" (%3)")
                           .arg(emissao.Campo, TextoDaData(emissao.Texto),
                                ASoData ? QStringLiteral("AAAA-MM-DD")
                                        : QStringLiteral("AAAA-MM-DDThh:mm:ss seguido do fuso em horas, como -03:00"));
            return r;
        }
    }
    return Conferir(ADERAssinante, emissao, ACNPJCPFEmitente, ADERConfigurado, APastaAC);
}
