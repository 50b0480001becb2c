#pragma once
// Security facade: the one object through which the fiscal component reaches the
// company's certificate, hashing, XML signing and HTTPS with the client certificate.
// It forwards to three interchangeable back-ends; the base classes below are working
// null back-ends whose unsupported operations raise a text naming the class.

#include "DateTime.h"
#include "KerboBase.h"
#include "KerboDFeException.h"
#include "KerboDFeSSLDgst.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum TSSLLib : quint8 { libNone, libOpenSSL, libCapicom, libCapicomSoap, libWinCrypt, libCustom };
enum TSSLCryptLib : quint8 { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
enum TSSLHttpLib : quint8 { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum TSSLXmlSignLib : quint8 { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
enum TSSLTipoCertificado : quint8 { tpcDesconhecido, tpcA1, tpcA3 };
enum TSSLHashOutput : quint8 { outHexa, outBase64, outBinary };
enum TSSLStoreLocation : quint8 { slMemory, slLocalMachine, slCurrentUser, slActiveDirectory, slSmartCard };
enum TSSLType : quint8 { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_TLSv1_3, LT_SSHv2 };
// The libcurl TLS version setting (CURLOPT_SSLVERSION) of a version choice: exactly that
// version for a named one, libcurl's default for LT_all and the rest.
long VersaoCurlDoSSLType(TSSLType tipo);

// The value's name as declared ("LT_TLSv1_3").
QString SSLTypeParaTexto(TSSLType value);

// A failure whose message already names its cause in the user's words (a client
// certificate the server refused, a folder that cannot be written). The services show
// it as it is: their generic "inactive service" text would blame the wrong thing.
class EKerboDFeCausaConhecida : public EKerboDFeException {
public:
    using EKerboDFeException::EKerboDFeException;
};

// The caller gave the wait for an answer up (the program closing): the request was aborted,
// which says nothing of the server. The services pass it on as it is, for the caller to tell
// its own stop from a failure.
class EKerboDFeEnvioDesistido : public EKerboDFeException {
public:
    using EKerboDFeException::EKerboDFeException;
};

// The certificate file was found but its password does not open it.
class EKerboDFeSenhaCertificado : public EKerboDFeException {
public:
    using EKerboDFeException::EKerboDFeException;
};

// The server refused the client certificate: a TLS alert against it during the handshake
// or an HTTP 403 to a request that carried it.
class EKerboDFeCertificadoRecusado : public EKerboDFeCausaConhecida {
public:
    // "O servidor recusou o certificado digital: <detalhe>".
    explicit EKerboDFeCertificadoRecusado(const QString& ADetalhe);
};

// The refusal alert named in a TLS failure text (OpenSSL's "tlsv1 alert unknown ca"),
// as "unknown ca" with its meaning; empty when the text holds no alert against the
// client certificate.
QString AlertaRecusaCertificado(const QString& ATextoFalha);

// Extra CA files (PEM) trusted for HTTPS peers besides the system's, for the whole
// process. Server certificates are always verified; this only widens the trust.
void DefinirArquivosCA(const QStringList& arquivos);
QStringList ArquivosCA();
// How a message names where those files come from.
inline const QString kAjusteArquivosCA = QStringLiteral("autoridades certificadoras (pasta CertificadosAC)");

// Adds the certificates and revocation lists of a PEM file of authorities to a TLS store. The
// file is read by LerArquivoCA and the store fed from those bytes (OpenSSL never opens the
// path). Empty when done; otherwise one line naming the file, the setting (AAjuste) and why:
// not a regular file, unreadable, too large, or no certificate in it.
struct x509_store_st;
QString CarregarArquivoCA(x509_store_st* ALoja, const QString& AArquivo, const QString& AAjuste);

class TDFeSSL;
class TDFeSSLCryptClass;
class TDFeSSLHttpClass;
class TDFeSSLXmlSignClass;

// Factories of the back-ends that are chosen by the facade's setters. The OpenSSL
// ones are built in; a unit that adds another back-end registers it here. A choice
// with no factory falls back to the base class, whose operations raise "não suportado".
using TFabricaSSLCrypt = std::function<std::unique_ptr<TDFeSSLCryptClass>(TDFeSSL*)>;
using TFabricaSSLHttp = std::function<std::unique_ptr<TDFeSSLHttpClass>(TDFeSSL*)>;
using TFabricaSSLXmlSign = std::function<std::unique_ptr<TDFeSSLXmlSignClass>(TDFeSSL*)>;
// An empty factory removes the registration; the previous one is returned.
TFabricaSSLCrypt RegistrarSSLCrypt(TSSLCryptLib lib, TFabricaSSLCrypt fabrica);
TFabricaSSLHttp RegistrarSSLHttp(TSSLHttpLib lib, TFabricaSSLHttp fabrica);
TFabricaSSLXmlSign RegistrarSSLXmlSign(TSSLXmlSignLib lib, TFabricaSSLXmlSign fabrica);

// ---------------------------------------------------------------------------------

class TDadosCertificado {
public:
    TDadosCertificado() { Clear(); }

    // Empties every text, the date and the type; the thumbprint keeps its value.
    void Clear();

    QString GetCNPJFromSubjectName() const;
    QString GetRazaoSocialFromSubjectName() const;
    QString GetCertificadoraFromIssuerName() const;

    const QString& ThumbPrint() const { return FThumbPrint; }
    void SetThumbPrint(const QString& v) { FThumbPrint = v; }
    const QString& Certificadora() const { return FCertificadora; }
    void SetCertificadora(const QString& v) { FCertificadora = v; }
    const QString& CNPJ() const { return FCNPJ; }
    void SetCNPJ(const QString& v) { FCNPJ = v; }
    TDateTime DataVenc() const { return FDataVenc; }
    void SetDataVenc(TDateTime v) { FDataVenc = v; }
    const QString& IssuerName() const { return FIssuerName; }
    void SetIssuerName(const QString& v);  // derives Certificadora
    const QString& NumeroSerie() const { return FNumeroSerie; }
    void SetNumeroSerie(const QString& v) { FNumeroSerie = v; }
    const QString& RazaoSocial() const { return FRazaoSocial; }
    void SetRazaoSocial(const QString& v) { FRazaoSocial = v; }
    const QString& SubjectName() const { return FSubjectName; }
    void SetSubjectName(const QString& v);  // derives RazaoSocial and CNPJ
    TSSLTipoCertificado Tipo() const { return FTipo; }
    void SetTipo(TSSLTipoCertificado v) { FTipo = v; }
    const QString& DERBase64() const { return FDER64base; }
    void SetDERBase64(const QString& v) { FDER64base = v; }

private:
    QString FThumbPrint;
    QString FCertificadora;
    QString FCNPJ;
    TDateTime FDataVenc;
    QString FIssuerName;
    QString FNumeroSerie;
    QString FRazaoSocial;
    QString FSubjectName;
    TSSLTipoCertificado FTipo = tpcDesconhecido;
    QString FDER64base;
};

class TListaCertificados : public TKerboObjectList<TDadosCertificado> {
public:
    TListaCertificados() : TKerboObjectList<TDadosCertificado>(true) {}
    TDadosCertificado* New();
    TDadosCertificado* Objects(int index) const { return Items(index); }
    void SetObjects(int index, TDadosCertificado* obj) { SetItems(index, obj); }
};

// ---------------------------------------------------------------------------------

// Base of every certificate/crypto back-end.
class TDFeSSLCryptClass {
public:
    explicit TDFeSSLCryptClass(TDFeSSL* ADFeSSL);
    virtual ~TDFeSSLCryptClass();
    TDFeSSLCryptClass(const TDFeSSLCryptClass&) = delete;
    TDFeSSLCryptClass& operator=(const TDFeSSLCryptClass&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TDFeSSLCryptClass"); }

    virtual void Clear();
    virtual QString Versao();
    // Raw digest of the stream, or with Assina the signature of that digest.
    virtual QByteArray CalcHash(QIODevice* AStream, TSSLDgst Digest, bool Assina);
    virtual bool ValidarHash(QIODevice* AStream, TSSLDgst Digest, const QByteArray& Hash, bool Assinado);
    virtual void DescarregarCertificado();
    virtual QString SelecionarCertificado();
    virtual void LerCertificadosStore();
    virtual bool CarregarCertificadoPublico(const QByteArray& DadosX509Base64);

    void CarregarCertificado();
    void CarregarCertificadoSeNecessario();

    void* CertContextWinApi() { return GetCertContextWinApi(); }
    QByteArray CertPFXData() { return GetCertPFXData(); }
    // The file the PFX bytes in use were read from (the facade keeps only the bytes once a
    // file is read); empty when they were given as bytes.
    QString ArquivoDoPFX() const;

    // Each loads the certificate first when no serial number is known yet.
    QString CertNumeroSerie();
    QString CertIssuerName();
    QString CertCertificadora();
    TDateTime CertDataVenc();
    QString CertSubjectName();
    QString CertRazaoSocial();
    QString CertCNPJ();
    TSSLTipoCertificado CertTipo();

    bool CertificadoLido() const { return FpCertificadoLido; }
    TDadosCertificado* DadosCertificado() const { return FpDadosCertificado.get(); }
    TListaCertificados* ListaCertificados() const { return FpListaCertificados.get(); }

protected:
    virtual void* GetCertContextWinApi();
    virtual QByteArray GetCertPFXData();
    virtual void CarregarCertificadoDeArquivoPFX();
    virtual void CarregarCertificadoDeURLPFX();
    virtual void CarregarCertificadoDeDadosPFX();
    virtual void CarregarCertificadoDeNumeroSerie();
    virtual void LerInfoCertificadoCarregado();

    [[noreturn]] void RaiseNaoSuportado(const char* operacao) const;
    [[noreturn]] void RaiseNaoImplementado(const char* operacao) const;
    void CarregarSeSemNumeroSerie();

    std::unique_ptr<TDadosCertificado> FpDadosCertificado;
    std::unique_ptr<TListaCertificados> FpListaCertificados;
    TDFeSSL* FpDFeSSL;
    bool FpCertificadoLido = false;

private:
    QString FArquivoLido;
    QByteArray FBytesLidos;
};

// ---------------------------------------------------------------------------------

// Base of every HTTP back-end.
class TDFeSSLHttpClass {
public:
    explicit TDFeSSLHttpClass(TDFeSSL* ADFeSSL);
    virtual ~TDFeSSLHttpClass();
    TDFeSSLHttpClass(const TDFeSSLHttpClass&) = delete;
    TDFeSSLHttpClass& operator=(const TDFeSSLHttpClass&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TDFeSSLHttpClass"); }
    // A new object of the same class for the given facade (the send thread's own).
    virtual std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL* ADFeSSL) const;

    virtual QString LastErrorDesc();
    // A back-end calls this first, then performs the request described by the fields.
    virtual void Execute();
    // May be called from another thread; makes a running Execute return.
    virtual void Abortar();

    void Clear();
    void HTTPMethod(const QString& AMethod, const QString& AURL);
    QString Enviar(const QString& ConteudoXML, const QString& AURL, const QString& ASoapAction,
                   const QString& AMimeType, const QString& AAuthorizationHeader = QString());

    QByteArray& DataResp() { return FDataResp; }
    QByteArray& DataReq() { return FDataReq; }
    THttpHeader& HeaderReq() { return FHeaderReq; }
    THttpHeader& HeaderResp() { return FHeaderResp; }
    const QString& URL() const { return FURL; }
    void SetURL(const QString& v) { FURL = v; }
    const QString& Method() const { return FMethod; }
    void SetMethod(const QString& v) { FMethod = v; }
    const QString& MimeType() const { return FMimeType; }
    void SetMimeType(const QString& v) { FMimeType = v; }
    const QString& SoapAction() const { return FSoapAction; }
    void SetSoapAction(const QString& v) { FSoapAction = v; }
    int HTTPResultCode() const { return FpHTTPResultCode; }
    int InternalErrorCode() const { return FpInternalErrorCode; }
    // The last request failed because the transfer's own time-out ran out.
    virtual bool TempoEsgotado() const { return false; }
    // The transport's own words for its last failure (libcurl's, in English): for the logs,
    // the user reads LastErrorDesc.
    const QString& DetalheTransporte() const { return FDetalheTransporte; }

protected:
    virtual void ConfigurarConexao();

    QByteArray FDataResp;
    QByteArray FDataReq;
    THttpHeader FHeaderReq;
    THttpHeader FHeaderResp;
    QString FURL;
    QString FMethod;
    QString FMimeType;
    QString FSoapAction;
    TDFeSSL* FpDFeSSL;
    std::atomic<int> FpHTTPResultCode{0};
    std::atomic<int> FpInternalErrorCode{0};
    QString FDetalheTransporte;
};

// ---------------------------------------------------------------------------------

// Base of every XML-signature back-end.
class TDFeSSLXmlSignClass {
public:
    explicit TDFeSSLXmlSignClass(TDFeSSL* ADFeSSL) : FpDFeSSL(ADFeSSL) {}
    virtual ~TDFeSSLXmlSignClass() = default;
    TDFeSSLXmlSignClass(const TDFeSSLXmlSignClass&) = delete;
    TDFeSSLXmlSignClass& operator=(const TDFeSSLXmlSignClass&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TDFeSSLXmlSignClass"); }

    virtual QString Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                            const QString& SignatureNode, const QString& SelectionNamespaces,
                            const QString& IdSignature, const QString& IdAttr);
    virtual bool Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro);
    virtual bool VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro, const QString& infElement,
                                     const QString& SignatureNode, const QString& SelectionNamespaces,
                                     const QString& IdSignature, const QString& IdAttr);

protected:
    TDFeSSL* FpDFeSSL;
};

// ---------------------------------------------------------------------------------

// One send on a thread of its own, with its own HTTP back-end and the facade's lock.
// The facade keeps every thread it started until the thread has ended, so no thread
// ever outlives the facade whose settings it reads.
class TDFeSendThread {
public:
    TDFeSendThread(TDFeSSL* ADFeSSL, std::unique_ptr<TDFeSSLHttpClass> SSLHttpClass, const QString& AConteudoXML,
                   const QString& AURL, const QString& ASoapAction, const QString& AMimeType);
    // Marks the send done, aborts a send still running and waits for the thread.
    ~TDFeSendThread();
    TDFeSendThread(const TDFeSendThread&) = delete;
    TDFeSendThread& operator=(const TDFeSendThread&) = delete;

    QString Response() const;
    QString ExceptMessage() const;
    // The failure was an EKerboDFeCausaConhecida: its message stands alone.
    bool CausaConhecida() const { return FCausaConhecida.load(); }
    // The failure was the transfer's own time-out.
    bool TempoEsgotado() const { return FTempoEsgotado.load(); }
    bool Done() const;
    bool Terminated() const { return FTerminated.load(); }
    // Gives the send up: marks it done and aborts the HTTP back-end.
    void Abort();

private:
    void Execute();

    std::unique_ptr<TDFeSSLHttpClass> FSSLHttp;
    std::recursive_mutex* FHttpSendCriticalSection;
    QString FConteudoXML;
    QString FURL;
    QString FSoapAction;
    QString FMimeType;
    mutable std::mutex FEstado;
    QString FResponse;
    std::atomic<bool> FHttpDone{true};
    QString FExceptMessage;
    std::atomic<bool> FCausaConhecida{false};
    std::atomic<bool> FTempoEsgotado{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FAbandonado{false};
    std::thread FThread;
};

// ---------------------------------------------------------------------------------

using TDFeSSLAntesDeAssinar =
    std::function<void(QString& ConteudoXML, const QString& docElement, const QString& infElement,
                       const QString& SignatureNode, const QString& SelectionNamespaces, const QString& IdSignature)>;

class TDFeSSL {
public:
    TDFeSSL();
    virtual ~TDFeSSL();
    TDFeSSL(const TDFeSSL&) = delete;
    TDFeSSL& operator=(const TDFeSSL&) = delete;

    void Clear();

    QString Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                    const QString& SignatureNode = QString(), const QString& SelectionNamespaces = QString(),
                    const QString& IdSignature = QString(), const QString& IdAttr = QString());
    // The request body is sent as ANSI bytes, one byte per character.
    QString Enviar(const QString& ConteudoXML, const QString& AURL, const QString& ASoapAction,
                   const QString& AMimeType = QString(), const QString& AAuthorizationHeader = QString());
    void HTTPMethod(const QString& AMethod, const QString& AURL);
    QByteArray HTTPGet(const QString& AURL);
    QByteArray HTTPPost(const QByteArray& ADataToSend, const QString& AURL);

    bool Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro);
    bool VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro, const QString& infElement = QString(),
                             const QString& SignatureNode = QString(), const QString& SelectionNamespaces = QString(),
                             const QString& IdSignature = QString(), const QString& IdAttr = QString());
    // The DER of the certificate whose key verified the last VerificarAssinatura that
    // succeeded; empty after one that failed. A verified signature says nothing of who the
    // signer is: trusting that certificate is the caller's decision.
    const QByteArray& CertificadoVerificado() const { return FCertificadoVerificado; }
    // Set by the signature back-ends with the certificate they took the key from.
    void SetCertificadoVerificado(const QByteArray& ADER) { FCertificadoVerificado = ADER; }
    // The digest of the element the last successful VerificarAssinatura checked, as its
    // Reference's DigestValue holds it (raw bytes, not base64); empty after one that failed.
    // What the authority records as the invoice's digVal is this value.
    const QByteArray& DigestVerificado() const { return FDigestVerificado; }
    void SetDigestVerificado(const QByteArray& ADigest) { FDigestVerificado = ADigest; }

    QByteArray CalcHash(QIODevice* AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida = outHexa, bool Assina = false);
    QByteArray CalcHashArquivo(const QString& NomeArquivo, TSSLDgst Digest, TSSLHashOutput ModoSaida = outHexa,
                               bool Assina = false);
    QByteArray CalcHash(const QByteArray& BinaryString, TSSLDgst Digest, TSSLHashOutput ModoSaida = outHexa,
                        bool Assina = false);
    // The lines are hashed as saved to a file: ANSI bytes, each line ended by CR LF.
    QByteArray CalcHash(const QStringList& AStringList, TSSLDgst Digest, TSSLHashOutput ModoSaida = outHexa,
                        bool Assina = false);
    bool ValidarHash(QIODevice* AStream, TSSLDgst Digest, const QByteArray& Hash, bool Assinado = false);
    bool ValidarHash(const QByteArray& BinaryString, TSSLDgst Digest, const QByteArray& Hash, bool Assinado = false);
    bool ValidarHash(const QStringList& AStringList, TSSLDgst Digest, const QByteArray& Hash, bool Assinado = false);
    QByteArray CalcHMAC(const QByteArray& BinaryString, const QByteArray& AKey, TSSLDgst Digest);

    void CarregarCertificado();
    void CarregarCertificadoSeNecessario();
    void DescarregarCertificado();
    void LerCertificadosStore();
    QString SelecionarCertificado();
    virtual bool CarregarCertificadoPublico(const QByteArray& DadosX509Base64);
    void ValidarCNPJCertificado(const QString& CNPJDocumento);

    // --- Certificate sources (each clears the competing ones) ---
    const QString& URLPFX() const { return FURLPFX; }
    void SetURLPFX(const QString& value);
    const QString& ArquivoPFX() const { return FArquivoPFX; }
    void SetArquivoPFX(const QString& value);
    const QByteArray& DadosPFX() const { return FDadosPFX; }
    void SetDadosPFX(const QByteArray& value);
    const QString& NumeroSerie() const { return FNumeroSerie; }
    void SetNumeroSerie(const QString& value);

    // The password is kept scrambled with a key of the moment it was set. The scrambling
    // only keeps it from lying in memory in clear; it is no protection.
    QString Senha() const;
    void SetSenha(const QString& value);

    const QString& NameSpaceURI() const { return FNameSpaceURI; }
    void SetNameSpaceURI(const QString& v) { FNameSpaceURI = v; }
    const QString& ProxyHost() const { return FProxyHost; }
    void SetProxyHost(const QString& v) { FProxyHost = v; }
    const QString& ProxyPass() const { return FProxyPass; }
    void SetProxyPass(const QString& v) { FProxyPass = v; }
    const QString& ProxyPort() const { return FProxyPort; }
    void SetProxyPort(const QString& v) { FProxyPort = v; }
    const QString& ProxyUser() const { return FProxyUser; }
    void SetProxyUser(const QString& v) { FProxyUser = v; }

    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    void SetSSLCryptLib(TSSLCryptLib value);
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    void SetSSLHttpLib(TSSLHttpLib value);
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib value);
    TDFeSSLCryptClass* SSLCryptClass() const { return FSSLCryptClass.get(); }
    TDFeSSLHttpClass* SSLHttpClass() const { return FSSLHttpClass.get(); }
    TDFeSSLXmlSignClass* SSLXmlSignClass() const { return FSSLXmlSignClass.get(); }

    TSSLType SSLType() const { return FSSLType; }
    void SetSSLType(TSSLType v) { FSSLType = v; }
    TSSLStoreLocation StoreLocation() const { return FStoreLocation; }
    void SetStoreLocation(TSSLStoreLocation v) { FStoreLocation = v; }
    const QString& StoreName() const { return FStoreName; }
    void SetStoreName(const QString& v) { FStoreName = v; }
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int v) { FTimeOut = v; }
    bool TimeOutPorThread() const { return FTimeOutPorThread; }
    void SetTimeOutPorThread(bool v) { FTimeOutPorThread = v; }
    bool UseCertificateHTTP() const { return FUseCertificateHTTP; }
    void SetUseCertificateHTTP(bool v) { FUseCertificateHTTP = v; }
    TSSLDgst SSLDgst() const { return FSSLDgst; }
    void SetSSLDgst(TSSLDgst v) { FSSLDgst = v; }
    const TDFeSSLAntesDeAssinar& AntesDeAssinar() const { return FAntesDeAssinar; }
    void SetAntesDeAssinar(TDFeSSLAntesDeAssinar v) { FAntesDeAssinar = std::move(v); }
    // While a send without its own thread waits for the answer, the request runs on a worker
    // and this is called every few milliseconds on the caller's thread (a window lets its
    // messages run). Returning false gives the send up: it is aborted and Enviar raises.
    const std::function<bool()>& AoAguardarEnvio() const { return FAoAguardarEnvio; }
    void SetAoAguardarEnvio(std::function<bool()> v) { FAoAguardarEnvio = std::move(v); }
    // Told the SOAP action when a request is sent and an empty text once its answer (or
    // failure) is in: the window says meanwhile what it waits for.
    void SetAoMudarEnvio(std::function<void(const QString& ASoapAction)> v) { FAoMudarEnvio = std::move(v); }

    // --- Certificate data (loaded on demand) ---
    bool CertificadoLido() const;
    void* CertContextWinApi();
    QString CertNumeroSerie();
    TDateTime CertDataVenc();
    QString CertCertificadora();
    QString CertIssuerName();
    QString CertSubjectName();
    QString CertRazaoSocial();
    QString CertCNPJ();
    TSSLTipoCertificado CertTipo();
    TDadosCertificado* DadosCertificado() const;
    TListaCertificados* ListaCertificados() const;
    int HTTPResultCode() const;
    int InternalErrorCode() const;

private:
    friend class TDFeSendThread;

    void CriarBackEndsBase();
    void DescarregarSeLido();
    void LiberarThreadsEncerradas();
    QString EnviarAguardando(const QString& ConteudoXML, const QString& AURL, const QString& ASoapAction,
                             const QString& AMimeType, const QString& AAuthorizationHeader);
    QByteArray FormatarSaida(const QByteArray& bytes, TSSLHashOutput ModoSaida) const;

    TDFeSSLAntesDeAssinar FAntesDeAssinar;
    std::function<bool()> FAoAguardarEnvio;
    std::function<void(const QString&)> FAoMudarEnvio;
    QString FURLPFX;
    QString FArquivoPFX;
    QByteArray FDadosPFX;
    QByteArray FCertificadoVerificado;
    QByteArray FDigestVerificado;
    QString FNameSpaceURI;
    QString FNumeroSerie;
    QString FProxyHost;
    QString FProxyPass;
    QString FProxyPort;
    QString FProxyUser;
    QByteArray FSenha;
    QByteArray FK;
    std::unique_ptr<TDFeSSLCryptClass> FSSLCryptClass;
    TSSLCryptLib FSSLCryptLib = cryNone;
    std::unique_ptr<TDFeSSLHttpClass> FSSLHttpClass;
    TSSLHttpLib FSSLHttpLib = httpNone;
    std::unique_ptr<TDFeSSLXmlSignClass> FSSLXmlSignClass;
    TSSLXmlSignLib FSSLXmlSignLib = xsNone;
    TSSLType FSSLType = LT_all;
    TSSLStoreLocation FStoreLocation = slCurrentUser;
    QString FStoreName;
    int FTimeOut = 5000;
    bool FTimeOutPorThread = false;
    bool FUseCertificateHTTP = true;
    TSSLDgst FSSLDgst = dgstSHA1;
    std::recursive_mutex FHttpSendCriticalSection;
    // Send threads given up on time-out; joined before the facade goes.
    std::vector<std::unique_ptr<TDFeSendThread>> FThreadsAbandonadas;
};
