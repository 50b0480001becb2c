#pragma once
// E-mail sender of the fiscal components: builds a MIME message from recipients, texts and
// attachments and sends it by SMTP, each SMTP step with a fixed number of attempts, either on
// the caller's thread or on a background thread that works on a copy of the component.

#include "DateTime.h"
#include "Exception.h"
#include "KerboBase.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <set>

class TKerboDFe;
class TKerboMail;
class TKerboSMTPSend;

enum TMailStatus {
    pmsStartProcess,
    pmsConfigHeaders,
    pmsAddingMimeParts,
    pmsLoginSMTP,
    pmsStartSends,
    pmsSendTo,
    pmsSendCC,
    pmsSendBCC,
    pmsSendReplyTo,
    pmsSendData,
    pmsLogoutSMTP,
    pmsDone,
    pmsError
};

enum TMessPriority { MP_unknown, MP_low, MP_normal, MP_high };

enum TMailAttachmentDisposition { adAttachment, adInline };

// Character sets the message can be written in.
enum TMimeChar { ISO_8859_1, CP1252, UTF_8 };
// Name of the set as MIME writes it ("UTF-8", "windows-1252", "ISO-8859-1").
QString MimeCharName(TMimeChar c);
QByteArray MimeCharEncode(const QString& texto, TMimeChar c);

using TKerboOnMailProcess = std::function<void(TKerboMail* AMail, TMailStatus aStatus)>;
using TKerboOnMailException = std::function<void(TKerboMail* AMail, const Exception& E, bool& ThrowIt)>;
using TKerboMailNotifyEvent = std::function<void(TKerboMail* Sender)>;

class TMailAttachment {
public:
    QString FileName;
    QString Description;
    QByteArray Stream;
    TMailAttachmentDisposition Disposition = adInline;

    void Clear();
    void Assign(const TMailAttachment& Source);
};

class TMailAttachments : public TKerboObjectList<TMailAttachment> {
public:
    TMailAttachments() : TKerboObjectList<TMailAttachment>(true) {}
    TMailAttachment* New();
    int Add(TMailAttachment* AObject) { return TKerboObjectList<TMailAttachment>::Add(AObject); }
    TMailAttachment* GetObject(int Index) const { return Items(Index); }
    void SetObject(int Index, TMailAttachment* Item) { SetItems(Index, Item); }
};

// The header part of the message kept between the calls that fill it.
struct TMessHeader {
    QString From;
    QStringList ToList;  // entries: address, or "name" <address>
    QStringList CCList;
    QString Subject;
    QString Organization;
    QStringList CustomHeaders;  // whole lines "Name: value", written first
    TDateTime Date;             // empty: the time of the build
    QString XMailer;
    QString ReplyTo;            // entries joined by ";"

    void Clear();
};

class TKerboMail : public TKerboComponent {
public:
    explicit TKerboMail(TKerboComponent* AOwner = nullptr);
    ~TKerboMail() override;
    TKerboMail(const TKerboMail&) = delete;
    TKerboMail& operator=(const TKerboMail&) = delete;

    TKerboComponent* Owner() const { return FOwner; }
    int Tag = 0;

    // --- SMTP target ---
    QString Host() const;
    void SetHost(const QString& v);
    QString Port() const;
    void SetPort(const QString& v);
    QString Username() const;
    void SetUsername(const QString& v);
    QString Password() const;
    void SetPassword(const QString& v);
    // TLS from the start of the connection.
    bool SetSSL() const;
    void SetSetSSL(bool v);
    // Upgrade with STARTTLS when the server offers it. With a user name set the upgrade is
    // always made, and a server that cannot give TLS gets no password.
    bool SetTLS() const;
    void SetSetTLS(bool v);
    // PEM file of CAs trusted besides the system's for the server certificate.
    QString ArquivoCA() const;
    void SetArquivoCA(const QString& v);

    // --- Message ---
    TMessPriority Priority() const { return fPriority; }
    void SetPriority(TMessPriority v) { fPriority = v; }
    bool ReadingConfirmation() const { return fReadingConfirmation; }
    void SetReadingConfirmation(bool v) { fReadingConfirmation = v; }
    bool DeliveryConfirmation() const { return fDeliveryConfirmation; }
    void SetDeliveryConfirmation(bool v) { fDeliveryConfirmation = v; }
    bool IsHTML() const { return fIsHTML; }
    void SetIsHTML(bool v) { fIsHTML = v; }
    int Attempts() const { return fAttempts; }
    // Below 2 stores 1.
    void SetAttempts(int v);
    const QString& From() const { return fFrom; }
    void SetFrom(const QString& v) { fFrom = v; }
    const QString& FromName() const { return fFromName; }
    void SetFromName(const QString& v) { fFromName = v; }
    const QString& Subject() const { return fSubject; }
    void SetSubject(const QString& v) { fSubject = v; }
    int TimeOut() const { return fTimeOut; }
    void SetTimeOut(int v) { fTimeOut = v; }
    bool UseThread() const { return fUseThread; }
    void SetUseThread(bool v) { fUseThread = v; }
    TMimeChar DefaultCharset() const { return fDefaultCharsetCode; }
    void SetDefaultCharset(TMimeChar v) { fDefaultCharsetCode = v; }
    TMimeChar IDECharset() const { return fIDECharsetCode; }
    void SetIDECharset(TMimeChar v) { fIDECharsetCode = v; }
    const QString& GetLastSmtpError() const { return fGetLastSmtpError; }

    QStringList Body;     // HTML (IsHTML) or the main text
    QStringList AltBody;  // plain text
    QStringList ReplyTo;
    QStringList BCC;
    TMailAttachments& Attachments() { return fAttachments; }
    const TMailAttachments& Attachments() const { return fAttachments; }
    TMessHeader& Header() { return fMIMEHeader; }
    const TMessHeader& Header() const { return fMIMEHeader; }

    // --- Events ---
    TKerboOnMailProcess OnMailProcess;
    TKerboOnMailException OnMailException;
    TKerboMailNotifyEvent OnBeforeMailProcess;
    TKerboMailNotifyEvent OnAfterMailProcess;

    // --- Operations ---
    void Assign(const TKerboComponent* Source);
    void Clear();

    void AddAddress(const QString& aEmail, const QString& aName = QString());
    void AddCC(const QString& aEmail, const QString& aName = QString());
    void AddReplyTo(const QString& aEmail, const QString& aName = QString());
    void AddBCC(const QString& aEmail);

    void AddAttachment(const QString& aFileName, const QString& aDescription,
                       TMailAttachmentDisposition aDisposition = adInline);
    void AddAttachment(const QString& aFileName);
    void AddAttachment(QIODevice* aStream, const QString& aDescription,
                       TMailAttachmentDisposition aDisposition = adInline);
    void AddAttachment(QIODevice* aStream);
    void ClearAttachments();

    void Send();
    void Send(bool UseThreadNow);

    // Builds the message into MimeMessage(). A CR or LF in a name, address, subject, file
    // name or description is refused: invoice data must not add header lines.
    void BuildMimeMess();
    // Builds, writes to the file when the name is not empty, then clears.
    void SaveToFile(const QString& AFileName);
    // Writes the last built message.
    bool SaveToStream(QIODevice* AStream);
    const QByteArray& MimeMessage() const { return fArqMIMe; }

    void MailProcess(TMailStatus aStatus);

    // Links of the fiscal components: told when this component goes away.
    void FreeNotification(TKerboDFe* AComponent);
    void RemoveFreeNotification(TKerboDFe* AComponent);

private:
    friend class TKerboMailThread;
    void SendMail();
    // Offers the failure to OnMailException; raises it unless the handler cleared ThrowIt.
    void OfferException(const Exception& E);
    void AddEntries(QStringList& lista, const QString& aEmail, const QString& aName);
    void CheckLogin();

    TKerboComponent* FOwner = nullptr;
    std::unique_ptr<TKerboSMTPSend> fSMTP;
    TMessHeader fMIMEHeader;
    TMessPriority fPriority = MP_normal;
    QByteArray fArqMIMe;
    bool fReadingConfirmation = false;
    bool fDeliveryConfirmation = false;
    bool fIsHTML = false;
    int fAttempts = 3;
    QString fFrom;
    QString fFromName;
    QString fSubject;
    TMailAttachments fAttachments;
    int fTimeOut = 0;
    bool fUseThread = false;
    TMimeChar fDefaultCharsetCode = UTF_8;
    TMimeChar fIDECharsetCode = CP1252;
    QString fGetLastSmtpError;
    std::set<TKerboDFe*> fFreeNotifies;
};

// A background send: sends and frees its copy of a mail component. Only one runs at a
// time (module-wide lock). The caller's handlers are reached on the application's main
// thread when a Qt application object exists; without one they run on the send thread,
// one at a time.
class TKerboMailThread {
public:
    // Takes the copy. Raises "MailToClone not specified" when it is missing.
    static void Start(std::unique_ptr<TKerboMail> AMail);
    // Waits until every background send has ended, running the caller's queued handlers
    // meanwhile when called on the main thread. False when the time ran out.
    static bool AguardarTermino(int msTimeOut = 120000);
};
