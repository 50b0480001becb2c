/*
 * Protects secret settings with a per-installation key and holds the configuration groups of a
 * fiscal-document component. The key is 32 random bytes, written to a file only when its name
 * holds nothing or an empty file. Every read and creation runs under one mutex, and a file that is
 * there but is not a key is reported, never replaced. Secrets are stored as "ENC1:" plus Base64 of
 * nonce, AES-256-GCM ciphertext and tag, optionally under a key mixed with ChaveCryptINI.
 * TConfiguracoes makes five groups whose setters forward values to the owner's security facade and
 * which move to and from an ini.
 */
#include "KerboDFeConfiguracoes.h"

#include "KerboDFe.h"
#include "KerboDFeException.h"
#include "KerboUtil.h"
#include "KerboUtilArquivo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>

#include <sys/stat.h>

// ===================================================================================
// Per-installation key
// ===================================================================================

namespace {

// One mutex guards all key-file access, so two threads asking for a key where none exists cannot
// both make and write different keys. A function-local static is initialised once, even under
// concurrent first calls.
QMutex& TravaChave()
{
    static QMutex trava;
    return trava;
}

// Empty means the default name beside the application; it is set through
// DefinirArquivoChaveInstalacao.
QString& ArquivoChaveDefinido()
{
    static QString arquivo;
    return arquivo;
}

// Stored form: prefix + Base64(nonce | ciphertext | tag). GCM ciphertext is as long as the
// plaintext, so a 5-byte value takes 12 + 5 + 16 = 33 bytes, 44 Base64 characters, plus the
// prefix.
const QString KPrefixoCifrado = QStringLiteral("ENC1:");
// 32 bytes is the AES-256 key size; a file of any other length is not taken as a key.
constexpr int KTamChave = 32;
constexpr int KTamNonce = 12;
constexpr int KTamTag = 16;

// What the key file holds: its key; or why there is none (Defeito, said of the file, and
// Conselho, what the user does about it) or none yet.
struct TChaveLida {
    QByteArray Chave;
    QString Defeito;
    QString Conselho;
    bool Ausente = false;  // nothing at the name, or an empty regular file: a new key may go there
    // errno of the failed lstat, or 0 when lstat succeeded.
    int Erro = 0;
};

// The way out when the key the file should hold is lost for good: the program cannot tell that
// from another station's key, so the user says it where a new key would be made.
QString SeAChaveSePerdeu(const QString& ARemover)
{
    return QStringLiteral("Se essa chave se perdeu, %1 e digite de novo os valores cifrados com ela (a senha do "
                          "certificado na tela de configuração, que pergunta antes de fazer uma chave nova; as do "
                          "arquivo ini em texto claro na sua seção)")
        .arg(ARemover);
}

TChaveLida LerChaveInstalacao(const QString& AArquivo)
{
    TChaveLida r;
    struct stat st {};
    // lstat, not stat, so a symbolic link is seen as itself. A link whose target is gone is not
    // taken for "nothing here" (ENOENT), so no new key is written through it.
    if (::lstat(QFile::encodeName(AArquivo).constData(), &st) != 0) {
        r.Erro = errno;
        r.Ausente = r.Erro == ENOENT;
        // Any other lstat failure, such as no permission on the folder, is a defect, so no key is
        // made.
        if (!r.Ausente)
            r.Defeito = DescreverErroSistema(r.Erro);
        return r;
    }
    // A link is read as the key it leads to (a key kept on a share); it is never replaced.
    const TArquivoLido lido = LerArquivoComum(AArquivo, KTamChave);
    const QString nome = QFileInfo(AArquivo).fileName();
    // Applies only to a link whose target is missing or loops. MotivoLinkSemDestino's text is
    // preferred, and the reader's reason fills in when it returns empty.
    if (S_ISLNK(st.st_mode) && (lido.Erro == ENOENT || lido.Erro == ELOOP)) {
        r.Defeito = MotivoLinkSemDestino(AArquivo);
        if (r.Defeito.isEmpty())
            r.Defeito = lido.Motivo;
        if (lido.Erro == ELOOP)
            r.Conselho = QStringLiteral("Remova o link e ponha no lugar dele o arquivo %1 da estação que cifrou os "
                                        "valores. ")
                             .arg(nome) +
                         SeAChaveSePerdeu(QStringLiteral("remova o link"));
        else
            r.Conselho = QStringLiteral("Monte ou torne acessível o que o link nomeia (uma pasta compartilhada, um "
                                        "disco) e abra o programa de novo. ") +
                         SeAChaveSePerdeu(QStringLiteral("remova o link"));
    } else if (!lido.Lido()) {
        r.Defeito = lido.Motivo;
        if (lido.Erro == 0)  // a FIFO, a device, a folder
            r.Conselho = QStringLiteral("Ponha no lugar dele o arquivo %1 da estação que cifrou os valores. ").arg(nome) +
                         SeAChaveSePerdeu(QStringLiteral("remova-o"));
    } else if (lido.Tamanho == 0 && S_ISREG(st.st_mode)) {
        // What a key written on a full disk was left as before the one writer: no value was ever
        // kept with it, so a new key may take its place.
        r.Ausente = true;
    } else if (lido.Tamanho != KTamChave) {
        // Example: a 31-byte file gives "tem 31 bytes, e uma chave tem 32" and advice to copy it
        // again.
        r.Defeito = QStringLiteral("tem %1 bytes, e uma chave tem %2").arg(lido.Tamanho).arg(KTamChave);
        // A copy cut short or changed on the way: the station that wrote it has it whole.
        r.Conselho = QStringLiteral("Copie de novo o arquivo %1, inteiro, da estação que o gravou. ").arg(nome) +
                     SeAChaveSePerdeu(QStringLiteral("apague-o"));
    } else {
        r.Chave = lido.Dados;
    }
    return r;
}

// "o arquivo <f> <defeito>; ele fica como está. <conselho>"
QString TextoDefeito(const QString& AArquivo, const TChaveLida& ALida)
{
    // Uses native separators, so the path reads as the user's system shows it.
    QString texto = QStringLiteral("o arquivo %1 %2; ele fica como está").arg(QDir::toNativeSeparators(AArquivo), ALida.Defeito);
    if (!ALida.Conselho.isEmpty())
        texto += QStringLiteral(". ") + ALida.Conselho;
    return texto;
}

// The key of the file (empty: the installation's), made (random, owner-only) only where
// nothing stands at its name yet. Anything else that is not a key stays as it is: it may be
// another station's key spoiled in the copy, or a share not mounted.
QByteArray ChaveInstalacao(const QString& AArquivo)
{
    // The lock covers read, creation and write together, so the key returned is the one on disk.
    QMutexLocker lock(&TravaChave());
    const QString arquivo = AArquivo.isEmpty() ? ArquivoChaveInstalacao() : AArquivo;
    const TChaveLida lida = LerChaveInstalacao(arquivo);
    if (!lida.Defeito.isEmpty())
        throw EKerboDFeException(QStringLiteral("Chave de instalação inválida: ") + TextoDefeito(arquivo, lida));
    if (!lida.Ausente)
        return lida.Chave;
    QByteArray chave(KTamChave, '\0');
    // OpenSSL's RAND_bytes returns 1 only on success; on anything else no key is made and nothing
    // is written.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(chave.data()), KTamChave) != 1)
        throw EKerboDFeException(QStringLiteral("Erro ao gerar a chave de instalação"));
    // Whole or not at all, owner-only from its first byte: a key that is not on disk is never
    // used, or what it encrypts could not be read back.
    try {
        GravarArquivoInteiro(arquivo, chave, true, true);
    } catch (const Exception& e) {
        throw EKerboDFeException(QStringLiteral("Erro ao gravar a chave de instalação: ") + e.Message());
    }
    return chave;
}

// With an extra key, the AES key is SHA-256(installation key + extra), still 32 bytes. Values
// written under one extra decrypt only with the same extra and the same key file. Calling this
// makes the key file when none is there, and raises on a defective one.
QByteArray ChaveEfetiva(const QByteArray& AChaveExtra, const QString& AArquivoChave)
{
    const QByteArray base = ChaveInstalacao(AArquivoChave);
    if (AChaveExtra.isEmpty())
        return base;
    return QCryptographicHash::hash(base + AChaveExtra, QCryptographicHash::Sha256);
}

struct TCtx {
    // Frees the context on every exit, including the throw after a failed step; the ok chains test
    // p before any use.
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~TCtx() { EVP_CIPHER_CTX_free(p); }
};

}  // namespace

// A name set by DefinirArquivoChaveInstalacao wins; otherwise it is "chave-instalacao.key" under
// PastaDoAplicativo.
QString ArquivoChaveInstalacao()
{
    const QString& definido = ArquivoChaveDefinido();
    if (!definido.isEmpty())
        return definido;
    return PastaDoAplicativo() + QStringLiteral("chave-instalacao.key");
}

void DefinirArquivoChaveInstalacao(const QString& AArquivo)
{
    // Taken under the lock, so a key read already in progress finishes with the old name.
    QMutexLocker lock(&TravaChave());
    ArquivoChaveDefinido() = AArquivo;
}

// Empty both when the key is fine and when none exists yet; this only reads and never makes a key.
QString DefeitoChaveInstalacao(const QString& AArquivoChave)
{
    QMutexLocker lock(&TravaChave());
    const QString arquivo = AArquivoChave.isEmpty() ? ArquivoChaveInstalacao() : AArquivoChave;
    const TChaveLida lida = LerChaveInstalacao(arquivo);
    return lida.Defeito.isEmpty() ? QString() : TextoDefeito(arquivo, lida);
}

// True for nothing at the name or an empty regular file, the cases in which ChaveInstalacao would
// make a new key. False for a present key and for a defect.
bool ChaveInstalacaoAFazer(const QString& AArquivoChave)
{
    QMutexLocker lock(&TravaChave());
    return LerChaveInstalacao(AArquivoChave.isEmpty() ? ArquivoChaveInstalacao() : AArquivoChave).Ausente;
}

// Makes the key when none exists, does nothing when one is present, and raises on a defect.
void FazerChaveInstalacao(const QString& AArquivoChave)
{
    ChaveInstalacao(AArquivoChave);
}

QString IdentificadorChaveInstalacao(const QString& AArquivoChave)
{
    // Only read: asking which key wrote a value never makes one, not even over an empty file.
    TChaveLida lida;
    QString arquivo;
    {
        QMutexLocker lock(&TravaChave());
        arquivo = AArquivoChave.isEmpty() ? ArquivoChaveInstalacao() : AArquivoChave;
        lida = LerChaveInstalacao(arquivo);
    }
    if (!lida.Defeito.isEmpty())
        throw EKerboDFeException(QStringLiteral("Chave de instalação inválida: ") + TextoDefeito(arquivo, lida));
    if (lida.Ausente)
        return QString();
    // The lock covers only the read. The identifier is an HMAC-SHA256 of a fixed text keyed by the
    // installation key, with its first 8 bytes as hex, 16 characters. It does not depend on
    // ChaveCryptINI.
    const QByteArray mac = QMessageAuthenticationCode::hash(QByteArrayLiteral("identificador da chave de instalacao"),
                                                            lida.Chave, QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.left(8).toHex());
}

bool TextoCifradoComChaveInstalacao(const QString& ATexto)
{
    // Checks only the prefix; the rest of the text is not validated here.
    return ATexto.startsWith(KPrefixoCifrado);
}

QString CifrarComChaveInstalacao(const QByteArray& ADados, const QByteArray& AChaveExtra, const QString& AArquivoChave)
{
    // Through ChaveEfetiva this makes the installation key if none exists, and raises on a
    // defective key file.
    const QByteArray chave = ChaveEfetiva(AChaveExtra, AArquivoChave);
    // A fresh random nonce is drawn per call, so the same value encrypted twice gives different
    // texts.
    QByteArray nonce(KTamNonce, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), KTamNonce) != 1)
        throw EKerboDFeException(QStringLiteral("Erro ao cifrar dado protegido"));
    TCtx ctx;
    // Room for ciphertext plus tag. GCM output is as long as the input, so n + n2 equals
    // ADados.size(), and the tag is written right after it.
    QByteArray saida(ADados.size() + KTamTag, '\0');
    int n = 0, n2 = 0;
    auto* out = reinterpret_cast<unsigned char*>(saida.data());
    const bool ok =
        ctx.p && EVP_EncryptInit_ex(ctx.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_IVLEN, KTamNonce, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.p, nullptr, nullptr, reinterpret_cast<const unsigned char*>(chave.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
        EVP_EncryptUpdate(ctx.p, out, &n, reinterpret_cast<const unsigned char*>(ADados.constData()),
                          int(ADados.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.p, out + n, &n2) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_GET_TAG, KTamTag, out + n + n2) == 1;
    if (!ok)
        throw EKerboDFeException(QStringLiteral("Erro ao cifrar dado protegido"));
    // Keeps ciphertext and tag, e.g. 5 + 16 = 21 bytes for a 5-byte value, before the nonce goes
    // in front.
    saida.truncate(n + n2 + KTamTag);
    return KPrefixoCifrado + QString::fromLatin1((nonce + saida).toBase64());
}

bool DecifrarComChaveInstalacao(const QString& ATexto, QByteArray& ADados, const QByteArray& AChaveExtra,
                                const QString& AArquivoChave)
{
    // Text without the prefix is not an encrypted value, so the result is false and ADados is
    // untouched.
    if (!TextoCifradoComChaveInstalacao(ATexto))
        return false;
    const QByteArray bruto = QByteArray::fromBase64(ATexto.mid(KPrefixoCifrado.size()).toLatin1());
    // An empty value still encrypts to 12 + 16 = 28 bytes, so anything shorter cannot be one.
    if (bruto.size() < KTamNonce + KTamTag)
        return false;
    const QByteArray chave = ChaveEfetiva(AChaveExtra, AArquivoChave);
    const QByteArray nonce = bruto.left(KTamNonce);
    QByteArray tag = bruto.right(KTamTag);
    const QByteArray cifra = bruto.mid(KTamNonce, bruto.size() - KTamNonce - KTamTag);
    TCtx ctx;
    // One spare byte keeps the buffer non-empty for an empty value.
    QByteArray saida(cifra.size() + 1, '\0');
    int n = 0, n2 = 0;
    auto* out = reinterpret_cast<unsigned char*>(saida.data());
    const bool ok =
        ctx.p && EVP_DecryptInit_ex(ctx.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_IVLEN, KTamNonce, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.p, nullptr, nullptr, reinterpret_cast<const unsigned char*>(chave.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
        EVP_DecryptUpdate(ctx.p, out, &n, reinterpret_cast<const unsigned char*>(cifra.constData()),
                          int(cifra.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_TAG, KTamTag, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.p, out + n, &n2) == 1;
    if (!ok)
        return false;
    saida.truncate(n + n2);
    ADados = saida;
    return true;
}

// ===================================================================================
// Shared helpers
// ===================================================================================

namespace {

// With no configuration or no owning component this returns null, and the group setters only store
// the value.
TDFeSSL* SSLDe(const TConfiguracoes* c)
{
    return c && c->Owner() ? c->Owner()->SSL() : nullptr;
}

// Section for settings written whatever SessaoIni is; the rest go to SessaoIni and are skipped
// when it is empty.
const QString KSecaoDFe = QStringLiteral("DFe");

// Appends one folder segment: a separator first unless the path is empty or ends in one.
void AdicionarSegmento(QString& APath, const QString& ASegmento)
{
    if (!APath.isEmpty() && !APath.endsWith(u'/'))
        APath += u'/';
    APath += ASegmento;
}

void CriarPasta(const QString& APath)
{
    // mkpath makes any missing parents too; an existing folder is left as it is.
    if (!APath.isEmpty() && !QDir(APath).exists())
        QDir().mkpath(APath);
}

}  // namespace

// ===================================================================================
// TGeralConf
// ===================================================================================

TGeralConf::TGeralConf(TConfiguracoes* AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}

TDFeSSL* TGeralConf::SSLDoDono() const { return SSLDe(fpConfiguracoes); }

QString TGeralConf::FormatoAlertaPadrao()
{
    return QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
}

// A custom format is used only when it has at least one token: "Erro: %MSG%" is kept, while "Erro"
// falls back to the default.
QString TGeralConf::FormatoAlerta() const
{
    static const char* const tokens[] = {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"};
    if (!FFormatoAlerta.isEmpty())
        for (const char* t : tokens)
            if (FFormatoAlerta.contains(QLatin1String(t)))
                return FFormatoAlerta;
    return FormatoAlertaPadrao();
}

// The form of emission is turned into its text and that text into a number; text that is not a
// number gives 0.
int TGeralConf::FormaEmissaoCodigo() const { return TipoEmissaoParaTexto(FFormaEmissao).toInt(); }

// Names the preset the three libraries form, and any combination that matches no preset is
// libCustom. It is skipped while SetSSLLib applies a preset, so half-applied steps do not set
// FSSLLib.
void TGeralConf::CalcSSLLib()
{
    if (!FCalcSSLLib)
        return;
    if (FSSLCryptLib == cryOpenSSL && FSSLHttpLib == httpOpenSSL && FSSLXmlSignLib == xsLibXml2)
        FSSLLib = libOpenSSL;
    else if (FSSLCryptLib == cryNone && FSSLHttpLib == httpNone && FSSLXmlSignLib == xsNone)
        FSSLLib = libNone;
    else if (FSSLCryptLib == cryCapicom && FSSLHttpLib == httpWinINet && FSSLXmlSignLib == xsMsXmlCapicom)
        FSSLLib = libCapicom;
    else if (FSSLCryptLib == cryCapicom && FSSLHttpLib == httpIndy && FSSLXmlSignLib == xsMsXmlCapicom)
        FSSLLib = libCapicomSoap;
    else if (FSSLCryptLib == cryWinCrypt && FSSLHttpLib == httpWinHttp && FSSLXmlSignLib == xsLibXml2)
        FSSLLib = libWinCrypt;
    else
        FSSLLib = libCustom;
}

void TGeralConf::SetSSLLib(TSSLLib AValue)
{
    // Each setter still forwards to the facade; only the preset recalculation is off. libCustom
    // changes none of the three libraries and only sets FSSLLib.
    FCalcSSLLib = false;
    try {
        switch (AValue) {
        case libNone:
            SetSSLCryptLib(cryNone);
            SetSSLHttpLib(httpNone);
            SetSSLXmlSignLib(xsNone);
            break;
        case libOpenSSL:
            SetSSLCryptLib(cryOpenSSL);
            SetSSLHttpLib(httpOpenSSL);
            SetSSLXmlSignLib(xsLibXml2);
            break;
        case libCapicom:
            SetSSLCryptLib(cryCapicom);
            SetSSLHttpLib(httpWinINet);
            SetSSLXmlSignLib(xsMsXmlCapicom);
            break;
        case libCapicomSoap:
            SetSSLCryptLib(cryCapicom);
            SetSSLHttpLib(httpIndy);
            SetSSLXmlSignLib(xsMsXmlCapicom);
            break;
        case libWinCrypt:
            SetSSLCryptLib(cryWinCrypt);
            SetSSLHttpLib(httpWinHttp);
            SetSSLXmlSignLib(xsLibXml2);
            break;
        case libCustom:
            break;
        }
    } catch (...) {
        // On a throw, recalculation is turned back on and FSSLLib keeps its old value, while
        // libraries set before the throw stay set.
        FCalcSSLLib = true;
        throw;
    }
    FCalcSSLLib = true;
    FSSLLib = AValue;
}

void TGeralConf::SetSSLCryptLib(TSSLCryptLib AValue)
{
    // The facade is told first, so if it raises, the field keeps its old value.
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetSSLCryptLib(AValue);
    FSSLCryptLib = AValue;
    CalcSSLLib();
}

void TGeralConf::SetSSLHttpLib(TSSLHttpLib AValue)
{
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetSSLHttpLib(AValue);
    FSSLHttpLib = AValue;
    CalcSSLLib();
}

void TGeralConf::SetSSLXmlSignLib(TSSLXmlSignLib AValue)
{
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetSSLXmlSignLib(AValue);
    FSSLXmlSignLib = AValue;
    CalcSSLLib();
}

void TGeralConf::Assign(const TGeralConf* DeGeralConf)
{
    // The preset goes first and the three libraries after it, so a source on libCustom still gets
    // its exact libraries. The last setters then recompute FSSLLib from them.
    SetSSLLib(DeGeralConf->SSLLib());
    SetSSLCryptLib(DeGeralConf->SSLCryptLib());
    SetSSLHttpLib(DeGeralConf->SSLHttpLib());
    SetSSLXmlSignLib(DeGeralConf->SSLXmlSignLib());
    FFormaEmissao = DeGeralConf->FFormaEmissao;
    FSalvar = DeGeralConf->FSalvar;
    FExibirErroSchema = DeGeralConf->FExibirErroSchema;
    // Copies the effective format, so an invalid custom format in the source arrives as the
    // default.
    FFormatoAlerta = DeGeralConf->FormatoAlerta();
    FRetirarAcentos = DeGeralConf->FRetirarAcentos;
    FRetirarEspacos = DeGeralConf->FRetirarEspacos;
    FValidarDigest = DeGeralConf->FValidarDigest;
}

void TGeralConf::GravarIni(TMemIniFile& AIni) const
{
    // The libraries always go to the DFe section, whatever SessaoIni is.
    AIni.WriteInteger(KSecaoDFe, QStringLiteral("SSLCryptLib"), int(FSSLCryptLib));
    AIni.WriteInteger(KSecaoDFe, QStringLiteral("SSLHttpLib"), int(FSSLHttpLib));
    AIni.WriteInteger(KSecaoDFe, QStringLiteral("SSLXmlSignLib"), int(FSSLXmlSignLib));
    const QString s = fpConfiguracoes->SessaoIni();
    if (s.isEmpty())
        return;
    AIni.WriteInteger(s, QStringLiteral("FormaEmissao"), int(FFormaEmissao));
    AIni.WriteBool(s, QStringLiteral("SalvarGer"), FSalvar);
    AIni.WriteBool(s, QStringLiteral("ExibirErroSchema"), FExibirErroSchema);
    AIni.WriteString(s, QStringLiteral("FormatoAlerta"), FormatoAlerta());
    AIni.WriteBool(s, QStringLiteral("RetirarAcentos"), FRetirarAcentos);
    AIni.WriteBool(s, QStringLiteral("RetirarEspacos"), FRetirarEspacos);
    AIni.WriteBool(s, QStringLiteral("IdentarXML"), FIdentarXML);
    AIni.WriteBool(s, QStringLiteral("ValidarDigest"), FValidarDigest);
}

namespace {
// A missing key gives the current value. A stored number below 0 or above maximo is ignored and
// the current value kept, e.g. 99 for a library. maximo is the last enum value the caller passes.
template <typename E>
E LerEnum(const TMemIniFile& ini, const QString& s, const QString& k, E atual, int maximo)
{
    const int v = ini.ReadInteger(s, k, int(atual));
    return (v >= 0 && v <= maximo) ? E(v) : atual;
}
}  // namespace

void TGeralConf::LerIni(const TMemIniFile& AIni)
{
    // Read through the setters, so the facade is updated and FSSLLib recomputed; the preset itself
    // is not stored.
    SetSSLCryptLib(LerEnum(AIni, KSecaoDFe, QStringLiteral("SSLCryptLib"), FSSLCryptLib, int(cryWinCrypt)));
    SetSSLHttpLib(LerEnum(AIni, KSecaoDFe, QStringLiteral("SSLHttpLib"), FSSLHttpLib, int(httpIndy)));
    SetSSLXmlSignLib(LerEnum(AIni, KSecaoDFe, QStringLiteral("SSLXmlSignLib"), FSSLXmlSignLib, int(xsLibXml2)));
    const QString s = fpConfiguracoes->SessaoIni();
    if (s.isEmpty())
        return;
    FFormaEmissao = LerEnum(AIni, s, QStringLiteral("FormaEmissao"), FFormaEmissao, int(teOffLine));
    FSalvar = AIni.ReadBool(s, QStringLiteral("SalvarGer"), FSalvar);
    FExibirErroSchema = AIni.ReadBool(s, QStringLiteral("ExibirErroSchema"), FExibirErroSchema);
    FFormatoAlerta = AIni.ReadString(s, QStringLiteral("FormatoAlerta"), FFormatoAlerta);
    FRetirarAcentos = AIni.ReadBool(s, QStringLiteral("RetirarAcentos"), FRetirarAcentos);
    FRetirarEspacos = AIni.ReadBool(s, QStringLiteral("RetirarEspacos"), FRetirarEspacos);
    FIdentarXML = AIni.ReadBool(s, QStringLiteral("IdentarXML"), FIdentarXML);
    FValidarDigest = AIni.ReadBool(s, QStringLiteral("ValidarDigest"), FValidarDigest);
}

// ===================================================================================
// TWebServicesConf
// ===================================================================================

TWebServicesConf::TWebServicesConf(TConfiguracoes* AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}

TDFeSSL* TWebServicesConf::SSLDoDono() const { return SSLDe(fpConfiguracoes); }

void TWebServicesConf::SetSSLType(TSSLType AValue)
{
    // Unchanged values return early; changed ones are stored and forwarded to the facade when
    // there is one.
    if (AValue == FSSLType)
        return;
    FSSLType = AValue;
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetSSLType(AValue);
}

void TWebServicesConf::SetTimeOut(int AValue)
{
    if (AValue == FTimeOut)
        return;
    FTimeOut = AValue;
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetTimeOut(AValue);
}

void TWebServicesConf::SetTimeOutPorThread(bool AValue)
{
    if (AValue == FTimeOutPorThread)
        return;
    FTimeOutPorThread = AValue;
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetTimeOutPorThread(AValue);
}

void TWebServicesConf::SetUF(const QString& AValue)
{
    // Only a sigla found in TabelaUF, compared exactly, is taken, and its code comes with it. Any
    // other text leaves FUF and FUFCodigo as they were.
    for (const auto& uf : tessalConversao::TabelaUF)
        if (AValue == uf.Sigla) {
            FUF = AValue;
            FUFCodigo = uf.Codigo;
            return;
        }
}

void TWebServicesConf::SetProxyHost(const QString& AValue)
{
    if (AValue == FProxyHost)
        return;
    FProxyHost = AValue;
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetProxyHost(AValue);
}

void TWebServicesConf::SetProxyPort(const QString& AValue)
{
    if (AValue == FProxyPort)
        return;
    FProxyPort = AValue;
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetProxyPort(AValue);
}

void TWebServicesConf::SetProxyUser(const QString& AValue)
{
    if (AValue == FProxyUser)
        return;
    FProxyUser = AValue;
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetProxyUser(AValue);
}

void TWebServicesConf::SetProxyPass(const QString& AValue)
{
    if (AValue == FProxyPass)
        return;
    FProxyPass = AValue;
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetProxyPass(AValue);
}

void TWebServicesConf::SetTentativas(int AValue)
{
    // Fewer than 1 means the default of 5: 0 gives 5, and 3 stays 3.
    FTentativas = AValue < 1 ? 5 : AValue;
}

void TWebServicesConf::SetIntervaloTentativas(qint64 AValue)
{
    // A floor of 1000 and a cap at 0xFFFFFFFF so the value fits quint32: 500 gives 1000, and 2500
    // stays 2500.
    FIntervaloTentativas = AValue < 1000 ? 1000u : quint32(qMin<qint64>(AValue, 0xFFFFFFFFLL));
}

void TWebServicesConf::LerParams(const QString& NomeArqParams)
{
    // A table of services is some 50 KB.
    constexpr qint64 kMaiorTabela = 4 * 1024 * 1024;
    // Read through LerArquivoDoAjuste under the IniServicos setting and refused above
    // kMaiorTabela. A missing file gets its own message; any other failure raises the reader's
    // reason.
    const TArquivoLido lido = LerArquivoDoAjuste(NomeArqParams, QStringLiteral("IniServicos"), kMaiorTabela);
    if (lido.Erro == ENOENT)
        throw EKerboDFeException(QStringLiteral("Arquivo de Parâmetro não encontrado: ") + NomeArqParams);
    if (!lido.Lido())
        throw EKerboDFeException(lido.Motivo);
    FParams = TMemIniFile::DividirLinhas(TMemIniFile::DecodificarArquivo(lido.Dados));
    // Recording the name is what makes LerParamsIni check the table's addresses for https.
    FArquivoParams = NomeArqParams;
}

void TWebServicesConf::LerParamsResource()
{
    // Qt resource ":/servicos/<ResourceName>.ini"; an empty ResourceName raises without trying it.
    const QString nome = QStringLiteral(":/servicos/") + FResourceName + QStringLiteral(".ini");
    QFile f(nome);
    if (FResourceName.isEmpty() || !f.open(QIODevice::ReadOnly))
        throw EKerboDFeException(QStringLiteral("Recurso não encontrado: ") + FResourceName);
    FParams = TMemIniFile::DividirLinhas(TMemIniFile::DecodificarArquivo(f.readAll()));
    // Cleared so the table counts as built-in and skips the https check.
    FArquivoParams.clear();
}

void TWebServicesConf::LerParams()
{
    const QString arquivo = fpConfiguracoes->Arquivos()->IniServicos();
    // Whatever stands at that name is read or refused on its line; only no file at all means
    // the built-in table.
    if (!arquivo.isEmpty() && (QFileInfo::exists(arquivo) || QFileInfo(arquivo).isSymLink()))
        LerParams(arquivo);
    else
        LerParamsResource();
}

void TWebServicesConf::Assign(const TWebServicesConf* DeWebServicesConf)
{
    const TWebServicesConf* d = DeWebServicesConf;
    FResourceName = d->FResourceName;
    FVisualizar = d->FVisualizar;
    // Goes through the setters, so the facade receives the values and the same rules apply: an
    // unknown UF is ignored, and attempts and interval are normalised.
    SetUF(d->FUF);
    FAmbiente = d->FAmbiente;
    SetProxyHost(d->FProxyHost);
    SetProxyPort(d->FProxyPort);
    SetProxyUser(d->FProxyUser);
    SetProxyPass(d->FProxyPass);
    FAguardarConsultaRet = d->FAguardarConsultaRet;
    SetTentativas(d->FTentativas);
    SetIntervaloTentativas(d->FIntervaloTentativas);
    FAjustaAguardaConsultaRet = d->FAjustaAguardaConsultaRet;
    FSalvar = d->FSalvar;
    FQuebradeLinha = d->FQuebradeLinha;
    SetSSLType(d->FSSLType);
    SetTimeOut(d->FTimeOut);
    SetTimeOutPorThread(d->FTimeOutPorThread);
    FParams = d->FParams;
    FArquivoParams = d->FArquivoParams;
    FTimeZoneConf.Assign(d->FTimeZoneConf);
}

void TWebServicesConf::GravarIni(TMemIniFile& AIni) const
{
    AIni.WriteString(KSecaoDFe, QStringLiteral("UF"), FUF);
    AIni.WriteInteger(KSecaoDFe, QStringLiteral("TimeZone.Modo"), int(FTimeZoneConf.ModoDeteccao()));
    AIni.WriteString(KSecaoDFe, QStringLiteral("TimeZone.Str"), FTimeZoneConf.TimeZoneStr());

    const QString proxy = QStringLiteral("Proxy");
    AIni.WriteString(proxy, QStringLiteral("Servidor"), FProxyHost);
    AIni.WriteString(proxy, QStringLiteral("Porta"), FProxyPort);
    AIni.WriteString(proxy, QStringLiteral("Usuario"), FProxyUser);
    // Encrypted under the installation key mixed with ChaveCryptINI. This can make the key file,
    // and it raises if the key file is defective; an empty password is written as empty.
    AIni.WriteString(proxy, QStringLiteral("Senha"),
                     FProxyPass.isEmpty()
                         ? QString()
                         : CifrarComChaveInstalacao(FProxyPass.toUtf8(), fpConfiguracoes->ChaveCryptINI()));

    const QString s = fpConfiguracoes->SessaoIni();
    if (s.isEmpty())
        return;
    AIni.WriteInteger(s, QStringLiteral("Ambiente"), int(FAmbiente));
    AIni.WriteBool(s, QStringLiteral("SalvarWS"), FSalvar);
    AIni.WriteInteger(s, QStringLiteral("Timeout"), FTimeOut);
    AIni.WriteBool(s, QStringLiteral("TimeoutPorThread"), FTimeOutPorThread);
    AIni.WriteBool(s, QStringLiteral("Visualizar"), FVisualizar);
    AIni.WriteBool(s, QStringLiteral("AjustaAguardaConsultaRet"), FAjustaAguardaConsultaRet);
    AIni.WriteInteger(s, QStringLiteral("AguardarConsultaRet"), int(FAguardarConsultaRet));
    AIni.WriteInteger(s, QStringLiteral("IntervaloTentativas"), int(FIntervaloTentativas));
    AIni.WriteInteger(s, QStringLiteral("Tentativas"), FTentativas);
    AIni.WriteInteger(s, QStringLiteral("SSLType"), int(FSSLType));
    AIni.WriteString(s, QStringLiteral("QuebradeLinha"), FQuebradeLinha);
}

void TWebServicesConf::LerIni(const TMemIniFile& AIni)
{
    SetUF(AIni.ReadString(KSecaoDFe, QStringLiteral("UF"), FUF));
    FTimeZoneConf.SetModoDeteccao(
        LerEnum(AIni, KSecaoDFe, QStringLiteral("TimeZone.Modo"), FTimeZoneConf.ModoDeteccao(), int(tzManual)));
    FTimeZoneConf.SetTimeZoneStr(AIni.ReadString(KSecaoDFe, QStringLiteral("TimeZone.Str"), FTimeZoneConf.TimeZoneStr()));

    const QString proxy = QStringLiteral("Proxy");
    SetProxyHost(AIni.ReadString(proxy, QStringLiteral("Servidor"), FProxyHost));
    SetProxyPort(AIni.ReadString(proxy, QStringLiteral("Porta"), FProxyPort));
    SetProxyUser(AIni.ReadString(proxy, QStringLiteral("Usuario"), FProxyUser));
    const QString senha = AIni.ReadString(proxy, QStringLiteral("Senha"), QString());
    // An empty stored value clears the password only when the key is present; a missing key keeps
    // the current one.
    if (senha.isEmpty()) {
        if (AIni.ValueExists(proxy, QStringLiteral("Senha")))
            SetProxyPass(QString());
    } else {
        QByteArray plano;
        if (DecifrarComChaveInstalacao(senha, plano, fpConfiguracoes->ChaveCryptINI()))
            SetProxyPass(QString::fromUtf8(plano));
        // A value of another installation or altered is left out; the password is asked again.
    }

    const QString s = fpConfiguracoes->SessaoIni();
    if (s.isEmpty())
        return;
    // Under LerEnum, taHomologacao and LT_SSHv2 are the highest values accepted.
    FAmbiente = LerEnum(AIni, s, QStringLiteral("Ambiente"), FAmbiente, int(taHomologacao));
    FSalvar = AIni.ReadBool(s, QStringLiteral("SalvarWS"), FSalvar);
    SetTimeOut(AIni.ReadInteger(s, QStringLiteral("Timeout"), FTimeOut));
    SetTimeOutPorThread(AIni.ReadBool(s, QStringLiteral("TimeoutPorThread"), FTimeOutPorThread));
    FVisualizar = AIni.ReadBool(s, QStringLiteral("Visualizar"), FVisualizar);
    FAjustaAguardaConsultaRet = AIni.ReadBool(s, QStringLiteral("AjustaAguardaConsultaRet"), FAjustaAguardaConsultaRet);
    // A negative stored value becomes 0.
    FAguardarConsultaRet = quint32(qMax(0, AIni.ReadInteger(s, QStringLiteral("AguardarConsultaRet"), int(FAguardarConsultaRet))));
    SetIntervaloTentativas(AIni.ReadInteger(s, QStringLiteral("IntervaloTentativas"), int(FIntervaloTentativas)));
    SetTentativas(AIni.ReadInteger(s, QStringLiteral("Tentativas"), FTentativas));
    SetSSLType(LerEnum(AIni, s, QStringLiteral("SSLType"), FSSLType, int(LT_SSHv2)));
    FQuebradeLinha = AIni.ReadString(s, QStringLiteral("QuebradeLinha"), FQuebradeLinha);
}

// ===================================================================================
// TCertificadosConf
// ===================================================================================

TCertificadosConf::TCertificadosConf(TConfiguracoes* AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}

TDFeSSL* TCertificadosConf::SSLDoDono() const { return SSLDe(fpConfiguracoes); }

void TCertificadosConf::SetDadosPFX(const QByteArray& AValue)
{
    if (AValue == FDadosPFX)
        return;
    FDadosPFX = AValue;
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetDadosPFX(AValue);
}

QString TCertificadosConf::Senha() const
{
    // Applies EmbaralharComChave with FK to FSenha, as SetSenha applied it to the text; FSenha
    // holds only the scrambled form.
    return QString::fromUtf8(EmbaralharComChave(FSenha, FK));
}

void TCertificadosConf::SetSenha(const QString& AValue)
{
    const QByteArray bytes = AValue.toUtf8();
    // The same password as now changes nothing. FK is empty before the first set, so the first
    // call always proceeds.
    if (!FK.isEmpty() && EmbaralharComChave(bytes, FK) == FSenha)
        return;
    // Each change gets a new FK from the current time, and the facade receives the text as given.
    FK = FormatDateTime(QStringLiteral("hhnnsszzz"), Now()).toLatin1();
    FSenha = EmbaralharComChave(bytes, FK);
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetSenha(AValue);
}

void TCertificadosConf::SetNumeroSerie(const QString& AValue)
{
    if (AValue == FNumeroSerie)
        return;
    // Spaces are removed and the rest upper-cased and trimmed, so " 1a 2b " becomes "1A2B". The
    // early return compares the raw text, so giving " 1a 2b " again stores and forwards the same
    // value again.
    QString v = AValue;
    v.remove(u' ');
    FNumeroSerie = Trim(v.toUpper());
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetNumeroSerie(FNumeroSerie);
}

void TCertificadosConf::SetArquivoPFX(const QString& AValue)
{
    if (AValue == FArquivoPFX)
        return;
    FArquivoPFX = AValue;
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetArquivoPFX(AValue);
}

void TCertificadosConf::SetURLPFX(const QString& AValue)
{
    if (AValue == FURLPFX)
        return;
    FURLPFX = AValue;
    if (TDFeSSL* ssl = SSLDoDono())
        ssl->SetURLPFX(AValue);
}

void TCertificadosConf::Assign(const TCertificadosConf* DeCertificadosConf)
{
    // Goes through the setters, so the facade is updated. Senha() gives the text back for SetSenha
    // to scramble under a new FK.
    SetDadosPFX(DeCertificadosConf->DadosPFX());
    SetSenha(DeCertificadosConf->Senha());
    SetNumeroSerie(DeCertificadosConf->NumeroSerie());
    SetArquivoPFX(DeCertificadosConf->ArquivoPFX());
    SetURLPFX(DeCertificadosConf->URLPFX());
}

void TCertificadosConf::GravarIni(TMemIniFile& AIni) const
{
    // The PFX data and the password are encrypted under the installation key mixed with
    // ChaveCryptINI, and an empty one is written empty. Paths, URL and serial number are written
    // as they are.
    const QByteArray extra = fpConfiguracoes->ChaveCryptINI();
    const QString senha = Senha();
    AIni.WriteString(KSecaoDFe, QStringLiteral("URLPFX"), FURLPFX);
    AIni.WriteString(KSecaoDFe, QStringLiteral("ArquivoPFX"), FArquivoPFX);
    AIni.WriteString(KSecaoDFe, QStringLiteral("DadosPFX"),
                     FDadosPFX.isEmpty() ? QString() : CifrarComChaveInstalacao(FDadosPFX, extra));
    AIni.WriteString(KSecaoDFe, QStringLiteral("Senha"),
                     senha.isEmpty() ? QString() : CifrarComChaveInstalacao(senha.toUtf8(), extra));
    AIni.WriteString(KSecaoDFe, QStringLiteral("NumeroSerie"), FNumeroSerie);
    AIni.WriteBool(KSecaoDFe, QStringLiteral("VerificarValidade"), FVerificarValidade);
}

bool TCertificadosConf::LerIni(const TMemIniFile& AIni)
{
    const QByteArray extra = fpConfiguracoes->ChaveCryptINI();
    // Turns false when a protected value is present but cannot be read. The other settings are
    // still applied, and TConfiguracoes::LerIni raises after all groups are read.
    bool ok = true;
    // Reads one protected value: empty clears it, a value that does not decrypt keeps the current one.
    auto lerProtegido = [&](const QString& chave, auto aplicar) {
        // A missing key keeps the current value.
        if (!AIni.ValueExists(KSecaoDFe, chave))
            return;
        const QString texto = AIni.ReadString(KSecaoDFe, chave, QString());
        QByteArray plano;
        // Order of tries: empty clears the value, and an encrypted value that decrypts is applied.
        // An "ENC1:" value that fails, or text that is neither encrypted nor Base64, keeps the
        // current value and sets ok false. A defective key file raises from
        // DecifrarComChaveInstalacao instead.
        if (texto.isEmpty())
            aplicar(QByteArray());
        else if (DecifrarComChaveInstalacao(texto, plano, extra))
            aplicar(plano);
        else if (!TextoCifradoComChaveInstalacao(texto) && EhTextoBase64(texto)) {
            // The older form (Base64, scrambled under ChaveCryptINI when there is one) is still
            // read; the next save writes it encrypted.
            plano = QByteArray::fromBase64(texto.toLatin1());
            aplicar(extra.isEmpty() ? plano : EmbaralharComChave(plano, extra));
        } else
            ok = false;
    };
    SetURLPFX(AIni.ReadString(KSecaoDFe, QStringLiteral("URLPFX"), FURLPFX));
    SetArquivoPFX(AIni.ReadString(KSecaoDFe, QStringLiteral("ArquivoPFX"), FArquivoPFX));
    lerProtegido(QStringLiteral("DadosPFX"), [this](const QByteArray& v) { SetDadosPFX(v); });
    lerProtegido(QStringLiteral("Senha"), [this](const QByteArray& v) { SetSenha(QString::fromUtf8(v)); });
    SetNumeroSerie(AIni.ReadString(KSecaoDFe, QStringLiteral("NumeroSerie"), FNumeroSerie));
    FVerificarValidade = AIni.ReadBool(KSecaoDFe, QStringLiteral("VerificarValidade"), FVerificarValidade);
    return ok;
}

// ===================================================================================
// Folder rules
// ===================================================================================

QString TOrdenacaoPathItem::GetDisplayName() const
{
    // opIE has no display name and gives empty text.
    switch (FItem) {
    case opNenhum:
        return QStringLiteral("(nenhum)");
    case opCNPJ:
        return QStringLiteral("CNPJ");
    case opModelo:
        return QStringLiteral("Modelo");
    case opData:
        return QStringLiteral("Data");
    case opLiteral:
        return QStringLiteral("Literal");
    case opIE:
        break;
    }
    return QString();
}

TOrdenacaoPathItem* TOrdenacaoPath::Add()
{
    // Returns the new item so the caller can set its kind in the same expression.
    auto* item = new TOrdenacaoPathItem();
    TKerboObjectList<TOrdenacaoPathItem>::Add(item);
    return item;
}

void TDownloadConf::Assign(const TDownloadConf* Source)
{
    FPathDownload = Source->FPathDownload;
    FSepararPorNome = Source->FSepararPorNome;
}

TArquivosConf::TArquivosConf(TConfiguracoes* AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}

QString TArquivosConf::PastaPadrao(QString& ACampo, const QString& ANome)
{
    // A blank field is filled with the application folder plus ANome and kept, but only when the
    // configuration has an owning component. The result is passed through PastaComBarra either
    // way.
    if (Trim(ACampo).isEmpty() && fpConfiguracoes->Owner())
        ACampo = PastaDoAplicativo() + ANome;
    return PastaComBarra(ACampo);
}

QString TArquivosConf::PathSalvar() { return PastaPadrao(FPathSalvar, QStringLiteral("Docs")); }

QString TArquivosConf::PathSchemas() { return PastaPadrao(FPathSchemas, QStringLiteral("Schemas")); }

QString TArquivosConf::IniServicos()
{
    // The default sits beside the application, named after the resource: ResourceName "x" gives
    // "x.ini" under PastaDoAplicativo. It is set once, then kept.
    if (FIniServicos.isEmpty() && fpConfiguracoes->Owner())
        FIniServicos = PastaDoAplicativo() + fpConfiguracoes->WebServices()->ResourceName() + QStringLiteral(".ini");
    return FIniServicos;
}

void TArquivosConf::SetSepararPorMes(bool v)
{
    // These two setters keep one rule: separating by day implies separating by month.
    FSepararPorMes = v;
    if (!v)
        FSepararPorDia = false;
}

void TArquivosConf::SetSepararPorDia(bool v)
{
    FSepararPorDia = v;
    if (v)
        FSepararPorMes = true;
}

QString TArquivosConf::GetPath(const QString& APath, const QString& ALiteral, const QString& CNPJ, const QString& IE,
                               TDateTime Data, const QString& ModeloDescr)
{
    QString dir = APath.isEmpty() ? PathSalvar() : APath;

    // The order list is built from the flags only while it is empty, then kept, so later flag
    // changes do not alter it until it is cleared, as Assign does. The built order is CNPJ, IE,
    // model, date, literal.
    if (FOrdenacaoPath.Count() == 0) {
        if (FSepararPorCNPJ)
            FOrdenacaoPath.Add()->SetItem(opCNPJ);
        if (FSepararPorIE)
            FOrdenacaoPath.Add()->SetItem(opIE);
        if (FSepararPorModelo)
            FOrdenacaoPath.Add()->SetItem(opModelo);
        if (FSepararPorAno || FSepararPorMes || FSepararPorDia)
            FOrdenacaoPath.Add()->SetItem(opData);
        if (FAdicionarLiteral)
            FOrdenacaoPath.Add()->SetItem(opLiteral);
    }

    TKerboDFe* dono = fpConfiguracoes->Owner();
    for (int i = 0; i < FOrdenacaoPath.Count(); ++i) {
        switch (FOrdenacaoPath.GetItem(i)->Item()) {
        case opCNPJ: {
            // Only digits are kept; when none are given, the certificate's CNPJ is used.
            QString doc = ApenasDigitos(CNPJ);
            if (doc.isEmpty() && dono) {
                // Only a certificate that can be read gives its CNPJ; no certificate, no segment.
                try {
                    doc = ApenasDigitos(dono->SSL()->CertCNPJ());
                } catch (const std::exception&) {
                    doc.clear();
                }
            }
            if (!doc.isEmpty())
                AdicionarSegmento(dir, doc);
            break;
        }
        case opIE: {
            const QString ie = ApenasDigitos(IE);
            if (!ie.isEmpty())
                AdicionarSegmento(dir, ie);
            break;
        }
        case opModelo: {
            // An empty description falls back to the owner's model name, which is empty in the
            // base class, so no segment is added.
            const QString modelo = (!ModeloDescr.isEmpty() || !dono) ? ModeloDescr : dono->GetNomeModeloDFe();
            if (!modelo.isEmpty())
                AdicionarSegmento(dir, modelo);
            break;
        }
        case opData: {
            // An empty date means now.
            const TDateTime d = Data.IsEmpty() ? Now() : Data;
            int ano = 0, mes = 0, dia = 0;
            DecodeDate(d, ano, mes, dia);
            const QString sAno = QStringLiteral("%1").arg(ano, 4, 10, QChar(u'0'));
            const QString sMes = QStringLiteral("%1").arg(mes, 2, 10, QChar(u'0'));
            const QString sDia = QStringLiteral("%1").arg(dia, 2, 10, QChar(u'0'));
            // The date segments follow the flags. Year, month and day give yyyy/mm/dd; month alone
            // gives yyyymm; month and day without year give yyyymm/dd; year alone gives yyyy. The
            // day segment is added only inside the month branch.
            if (FSepararPorAno)
                AdicionarSegmento(dir, sAno);
            if (FSepararPorMes) {
                AdicionarSegmento(dir, FSepararPorAno ? sMes : sAno + sMes);
                if (FSepararPorDia)
                    AdicionarSegmento(dir, sDia);
            }
            break;
        }
        case opLiteral:
            // Skipped when dir already ends with the literal, so a base ending in "Down" does not
            // get a second one. The test is case-sensitive and ignores separators.
            if (!ALiteral.isEmpty() && !dir.endsWith(ALiteral))
                AdicionarSegmento(dir, ALiteral);
            break;
        case opNenhum:
            break;
        }
    }

    // The folder is made on every call, so the path returned normally exists.
    CriarPasta(dir);
    return dir;
}

QString TArquivosConf::BaseDownload(const QString& xNome)
{
    // An empty download folder is set from PathSalvar and kept.
    if (FDownloadDFe.PathDownload().isEmpty())
        FDownloadDFe.SetPathDownload(PathSalvar());
    QString base = FDownloadDFe.PathDownload();
    if (FDownloadDFe.SepararPorNome() && !xNome.isEmpty())
        base = PastaComBarra(base) + ApenasAlfanumericos(xNome);
    return base;
}

QString TArquivosConf::GetPathDownload(const QString& xNome, const QString& CNPJ, const QString& IE, TDateTime Data)
{
    return GetPath(BaseDownload(xNome), QStringLiteral("Down"), CNPJ, IE, Data, QString());
}

QString TArquivosConf::GetPathDownloadEvento(TtessalTpEvento tipoEvento, const QString& xNome, const QString& CNPJ,
                                             const QString& IE, TDateTime Data)
{
    QString dir = GetPath(BaseDownload(xNome), QStringLiteral("Evento"), CNPJ, IE, Data, QString());
    // The event type's name goes below the path only with AdicionarLiteral. That deeper folder is
    // made here, since GetPath made only its parent.
    if (FAdicionarLiteral) {
        AdicionarSegmento(dir, TpEventoParaNome(tipoEvento));
        CriarPasta(dir);
    }
    return dir;
}

void TArquivosConf::Assign(const TArquivosConf* DeArquivosConf)
{
    // const_cast because the getters fill in defaults. The effective folder names are copied, and
    // the source may get its own defaults filled in.
    auto* d = const_cast<TArquivosConf*>(DeArquivosConf);
    FPathSalvar = d->PathSalvar();
    FPathSchemas = d->PathSchemas();
    FIniServicos = d->IniServicos();
    FSalvar = d->FSalvar;
    FAdicionarLiteral = d->FAdicionarLiteral;
    FSepararPorCNPJ = d->FSepararPorCNPJ;
    FSepararPorIE = d->FSepararPorIE;
    FSepararPorModelo = d->FSepararPorModelo;
    // Month is set before day so the rule holds: a source with day on ends with month on too.
    SetSepararPorMes(d->FSepararPorMes);
    SetSepararPorDia(d->FSepararPorDia);
    FDownloadDFe.Assign(&d->FDownloadDFe);
    // The order is copied item by item, so this object's list no longer comes from its own flags.
    FOrdenacaoPath.Clear();
    for (int i = 0; i < d->FOrdenacaoPath.Count(); ++i)
        FOrdenacaoPath.Add()->SetItem(d->FOrdenacaoPath.GetItem(i)->Item());
}

void TArquivosConf::GravarIni(TMemIniFile& AIni) const
{
    const QString s = fpConfiguracoes->SessaoIni();
    if (s.isEmpty())
        return;
    // Same const_cast: the defaults are filled in and written, so a saved ini always names the
    // folders.
    auto* eu = const_cast<TArquivosConf*>(this);
    AIni.WriteString(s, QStringLiteral("PathSalvar"), eu->PathSalvar());
    AIni.WriteString(s, QStringLiteral("PathSchemas"), eu->PathSchemas());
    AIni.WriteString(s, QStringLiteral("IniServicos"), eu->IniServicos());
    AIni.WriteBool(s, QStringLiteral("SalvarArq"), FSalvar);
    AIni.WriteBool(s, QStringLiteral("AdicionarLiteral"), FAdicionarLiteral);
    AIni.WriteBool(s, QStringLiteral("SepararPorCNPJ"), FSepararPorCNPJ);
    AIni.WriteBool(s, QStringLiteral("SepararPorIE"), FSepararPorIE);
    AIni.WriteBool(s, QStringLiteral("SepararPorModelo"), FSepararPorModelo);
    AIni.WriteBool(s, QStringLiteral("SepararPorAno"), FSepararPorAno);
    AIni.WriteBool(s, QStringLiteral("SepararPorMes"), FSepararPorMes);
    AIni.WriteBool(s, QStringLiteral("SepararPorDia"), FSepararPorDia);
    AIni.WriteString(s, QStringLiteral("Download.PathDownload"), FDownloadDFe.PathDownload());
    AIni.WriteBool(s, QStringLiteral("Download.SepararPorNome"), FDownloadDFe.SepararPorNome());
}

void TArquivosConf::LerIni(const TMemIniFile& AIni)
{
    const QString s = fpConfiguracoes->SessaoIni();
    if (s.isEmpty())
        return;
    FPathSalvar = AIni.ReadString(s, QStringLiteral("PathSalvar"), FPathSalvar);
    FPathSchemas = AIni.ReadString(s, QStringLiteral("PathSchemas"), FPathSchemas);
    FIniServicos = AIni.ReadString(s, QStringLiteral("IniServicos"), FIniServicos);
    FSalvar = AIni.ReadBool(s, QStringLiteral("SalvarArq"), FSalvar);
    FAdicionarLiteral = AIni.ReadBool(s, QStringLiteral("AdicionarLiteral"), FAdicionarLiteral);
    FSepararPorCNPJ = AIni.ReadBool(s, QStringLiteral("SepararPorCNPJ"), FSepararPorCNPJ);
    FSepararPorIE = AIni.ReadBool(s, QStringLiteral("SepararPorIE"), FSepararPorIE);
    FSepararPorModelo = AIni.ReadBool(s, QStringLiteral("SepararPorModelo"), FSepararPorModelo);
    FSepararPorAno = AIni.ReadBool(s, QStringLiteral("SepararPorAno"), FSepararPorAno);
    // Month is read before day. Stored month off and day on first clears day, then sets it back
    // and turns month on, ending with both on.
    SetSepararPorMes(AIni.ReadBool(s, QStringLiteral("SepararPorMes"), FSepararPorMes));
    SetSepararPorDia(AIni.ReadBool(s, QStringLiteral("SepararPorDia"), FSepararPorDia));
    FDownloadDFe.SetPathDownload(AIni.ReadString(s, QStringLiteral("Download.PathDownload"), FDownloadDFe.PathDownload()));
    FDownloadDFe.SetSepararPorNome(
        AIni.ReadBool(s, QStringLiteral("Download.SepararPorNome"), FDownloadDFe.SepararPorNome()));
}

// ===================================================================================
// TRespTecConf
// ===================================================================================

void TRespTecConf::Assign(const TRespTecConf* DeRespTecConf)
{
    FIdCSRT = DeRespTecConf->FIdCSRT;
    FCSRT = DeRespTecConf->FCSRT;
}

void TRespTecConf::GravarIni(TMemIniFile& AIni) const
{
    const QString s = fpConfiguracoes->SessaoIni();
    if (s.isEmpty())
        return;
    AIni.WriteInteger(s, QStringLiteral("IdCSRT"), FIdCSRT);
    AIni.WriteString(s, QStringLiteral("CSRT"), FCSRT);
}

void TRespTecConf::LerIni(const TMemIniFile& AIni)
{
    const QString s = fpConfiguracoes->SessaoIni();
    if (s.isEmpty())
        return;
    FIdCSRT = AIni.ReadInteger(s, QStringLiteral("IdCSRT"), FIdCSRT);
    FCSRT = AIni.ReadString(s, QStringLiteral("CSRT"), FCSRT);
}

// ===================================================================================
// TConfiguracoes
// ===================================================================================

TConfiguracoes::TConfiguracoes(TKerboComponent* AOwner, TCriacaoAdiada)
{
    // No owner is allowed: Owner() is then null, no facade gets values, and default folders stay
    // blank.
    if (AOwner) {
        FOwner = dynamic_cast<TKerboDFe*>(AOwner);
        if (!FOwner)
            throw EKerboDFeException(QStringLiteral("Owner de TConfiguracoes deve ser do tipo TKerboDFe"));
    }
}

TConfiguracoes::TConfiguracoes(TKerboComponent* AOwner) : TConfiguracoes(AOwner, TCriacaoAdiada{})
{
    // The TCriacaoAdiada form makes no groups until CriarGrupos is called.
    CriarGrupos();
}

TConfiguracoes::~TConfiguracoes() = default;

void TConfiguracoes::CriarGrupos()
{
    // Cleared, so with no session name the session-specific settings are neither written nor read.
    FPSessaoIni.clear();
    FChaveCryptINI.clear();
    CreateGeralConf();
    FPGeral->SetName(QStringLiteral("GeralConf"));
    CreateWebServicesConf();
    FPWebServices->SetName(QStringLiteral("WebServicesConf"));
    CreateCertificadosConf();
    FPCertificados->SetName(QStringLiteral("CertificadosConf"));
    CreateArquivosConf();
    FPArquivos->SetName(QStringLiteral("ArquivosConf"));
    CreateRespTecConf();
    FPRespTec->SetName(QStringLiteral("RespTecConf"));
}

void TConfiguracoes::CreateGeralConf() { FPGeral = std::make_unique<TGeralConf>(this); }
void TConfiguracoes::CreateWebServicesConf() { FPWebServices = std::make_unique<TWebServicesConf>(this); }
void TConfiguracoes::CreateCertificadosConf() { FPCertificados = std::make_unique<TCertificadosConf>(this); }
void TConfiguracoes::CreateArquivosConf() { FPArquivos = std::make_unique<TArquivosConf>(this); }
void TConfiguracoes::CreateRespTecConf() { FPRespTec = std::make_unique<TRespTecConf>(this); }

void TConfiguracoes::Assign(const TConfiguracoes* DeConfiguracoes)
{
    // Each group copies through its own Assign, in the same order as GravarIni and LerIni.
    FPGeral->Assign(DeConfiguracoes->Geral());
    FPWebServices->Assign(DeConfiguracoes->WebServices());
    FPCertificados->Assign(DeConfiguracoes->Certificados());
    FPArquivos->Assign(DeConfiguracoes->Arquivos());
    FPRespTec->Assign(DeConfiguracoes->RespTec());
}

void TConfiguracoes::GravarIni(TMemIniFile& AIni) const
{
    FPGeral->GravarIni(AIni);
    FPWebServices->GravarIni(AIni);
    FPCertificados->GravarIni(AIni);
    FPArquivos->GravarIni(AIni);
    FPRespTec->GravarIni(AIni);
}

void TConfiguracoes::LerIni(const TMemIniFile& AIni)
{
    FPGeral->LerIni(AIni);
    FPWebServices->LerIni(AIni);
    // All groups are read before raising, so the rest of the settings are in place even when the
    // certificate values could not be decrypted.
    const bool certificadoOk = FPCertificados->LerIni(AIni);
    FPArquivos->LerIni(AIni);
    FPRespTec->LerIni(AIni);
    if (!certificadoOk)
        throw EKerboDFeException(
            QStringLiteral("Dados protegidos do certificado não puderam ser decifrados com a chave desta instalação"));
}
