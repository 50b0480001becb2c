/*
 * Builds MIME e-mail messages and sends them over SMTP, either on the calling thread or on a
 * background thread. TKerboMail collects the addresses, subject, bodies and attachments.
 * BuildMimeMess turns them into header lines plus a tree of Parte objects, encoded into fArqMIMe.
 * SendMail then drives the SMTP client through login, MAIL FROM, one RCPT per To/CC/BCC entry,
 * DATA and logout, trying each step up to fAttempts times. SaveToFile and SendMail both clear the
 * message content on return, so each message must be filled in again. Background sends work on a
 * copy made by Assign, run one after another under a module lock, relay the caller's handlers to
 * the main thread, and are tracked in the Segundoplano registry that AguardarTermino polls.
 */
#include "KerboMail.h"

#include "Ansi.h"
#include "KerboDFe.h"
#include "KerboSMTPSend.h"
#include "KerboSocket.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilTexto.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QtDebug>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <thread>

namespace {

// Ends an operation without an error reaching the caller: the mail-exception handler
// chose to drop the failure.
struct SilentAbort {};

// --- Header texts ---

bool PrecisaCodificar(const QString& s)
{
    // Any character outside printable ASCII 32..126 forces encoding, tab and non-ASCII letters
    // included; a literal "=?" does too, since a reader could take it for the start of an encoded
    // word.
    for (QChar c : s)
        if (c.unicode() < 32 || c.unicode() > 126)
            return true;
    return s.contains(QStringLiteral("=?"));
}

// Every header value passes through here, so no value can end its line and start a new header. The
// error text shows the value with those characters turned into spaces.
void RecusarQuebra(const QString& texto, const QString& campo)
{
    for (QChar c : texto)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            throw Exception(QStringLiteral("Quebra de linha não aceita no cabeçalho do e-mail (") + campo
                            + QStringLiteral("): ") + QString(texto).replace(QRegularExpression(QStringLiteral("[\\r\\n\\x00]")), QStringLiteral(" ")));
}

// RFC 2047 encoded words of at most 75 characters, whole characters in each, folded.
QByteArray PalavrasCodificadas(const QString& texto, TMimeChar cs)
{
    // Worked example for UTF-8: the prefix "=?UTF-8?B?" has 10 characters, so maxBytes =
    // ((75-10-2)/4)*3 = 45. Those 45 bytes give 60 Base64 characters, and a word is 10+60+2 = 72
    // characters. For windows-1252 the prefix has 17 characters: 42 bytes give 56 characters,
    // exactly 75.
    const QByteArray prefixo = "=?" + MimeCharName(cs).toLatin1() + "?B?";
    const qsizetype maxBytes = ((75 - prefixo.size() - 2) / 4) * 3;
    QList<QByteArray> palavras;
    QByteArray atual;
    for (qsizetype i = 0; i < texto.size();) {
        // A surrogate pair is encoded as one unit so that one character's bytes are never split
        // between two words. A high surrogate at the very end is taken alone.
        qsizetype n = (texto.at(i).isHighSurrogate() && i + 1 < texto.size()) ? 2 : 1;
        const QByteArray bytes = MimeCharEncode(texto.mid(i, n), cs);
        // A word is closed only when it already holds something. A single character whose bytes
        // exceed maxBytes therefore still gets a word of its own instead of stopping the loop.
        if (!atual.isEmpty() && atual.size() + bytes.size() > maxBytes) {
            palavras << prefixo + atual.toBase64() + "?=";
            atual.clear();
        }
        atual += bytes;
        i += n;
    }
    // Empty text still yields one encoded word with an empty payload, so the caller always gets a
    // value.
    if (!atual.isEmpty() || palavras.isEmpty())
        palavras << prefixo + atual.toBase64() + "?=";
    // CRLF followed by a space folds the header, so each word sits on its own continuation line.
    return palavras.join("\r\n ");
}

// Unstructured text (subject, description): as it is when plain ASCII, else encoded words.
QByteArray TextoCabecalho(const QString& texto, TMimeChar cs)
{
    // Long plain ASCII text (900 characters or more) is encoded too, because the encoded words
    // come out folded into short lines while the raw text would stay on one line.
    if (!PrecisaCodificar(texto) && texto.size() < 900)
        return texto.toLatin1();
    return PalavrasCodificadas(texto, cs);
}

struct Endereco {
    QString nome;
    QString email;
};

// "name" <address>, name <address> or a bare address.
Endereco LerEntrada(const QString& entrada)
{
    Endereco e;
    const QString t = entrada.trimmed();
    // The last '<' is used, so a '<' inside the display name does not cut the address.
    const qsizetype abre = t.lastIndexOf(QLatin1Char('<'));
    if (t.endsWith(QLatin1Char('>')) && abre >= 0) {
        e.email = t.mid(abre + 1, t.size() - abre - 2).trimmed();
        QString nome = t.left(abre).trimmed();
        if (nome.size() >= 2 && nome.startsWith(QLatin1Char('"')) && nome.endsWith(QLatin1Char('"'))) {
            nome = nome.mid(1, nome.size() - 2);
            QString sem;
            // Only quoted names are unescaped: each backslash drops and keeps the character after
            // it, undoing what EntradaComNome and CaixaPostal add.
            for (qsizetype i = 0; i < nome.size(); ++i) {
                if (nome.at(i) == QLatin1Char('\\') && i + 1 < nome.size())
                    ++i;
                sem += nome.at(i);
            }
            nome = sem;
        }
        e.nome = nome;
    } else {
        e.email = t;
    }
    return e;
}

QString EntradaComNome(const QString& email, const QString& nome)
{
    QString n = nome;
    n.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + n + QStringLiteral("\" <") + email + QLatin1Char('>');
}

void ValidarEmail(const QString& email, const QString& campo)
{
    RecusarQuebra(email, campo);
    // Spaces, control and non-ASCII characters, and angle brackets are refused in the bare
    // address, as these would break the `<...>` form built around it.
    for (QChar c : email)
        if (c.unicode() <= 32 || c.unicode() > 126 || c == QLatin1Char('<') || c == QLatin1Char('>'))
            throw Exception(QStringLiteral("Endereço de e-mail inválido (") + campo + QStringLiteral("): ") + email);
}

// The mailbox text has three forms: the bare address when there is no name; encoded words (not
// quoted) for a non-ASCII name; otherwise a quoted, escaped name followed by `<address>`.
QByteArray CaixaPostal(const Endereco& e, TMimeChar cs, const QString& campo)
{
    RecusarQuebra(e.nome, campo);
    ValidarEmail(e.email, campo);
    if (e.nome.isEmpty())
        return e.email.toLatin1();
    QByteArray nome;
    if (PrecisaCodificar(e.nome)) {
        nome = PalavrasCodificadas(e.nome, cs);
    } else {
        QString n = e.nome;
        n.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        nome = '"' + n.toLatin1() + '"';
    }
    return nome + " <" + e.email.toLatin1() + ">";
}

// Each list entry is parsed and checked on its own, then the entries are joined with a comma and a
// folded line break, as RFC 5322 address lists require.
QByteArray ListaDeEnderecos(const QStringList& entradas, TMimeChar cs, const QString& campo)
{
    QList<QByteArray> partes;
    for (const QString& s : entradas)
        partes << CaixaPostal(LerEntrada(s), cs, campo);
    return partes.join(",\r\n ");
}

// A parameter value (file name): quoted when plain ASCII, else RFC 2231 plus encoded words
// for readers that only know the older form.
QByteArray ParametroNome(const QByteArray& param, const QString& valor, TMimeChar cs, bool estendido)
{
    // Plain ASCII values are quoted. Otherwise the extended RFC 2231 form is always UTF-8
    // percent-encoding, whatever cs is, while the other form uses encoded words in cs.
    // BuildMimeMess uses the first for filename and the second for name.
    bool simples = !PrecisaCodificar(valor);
    if (simples) {
        QString v = valor;
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return param + "=\"" + v.toLatin1() + '"';
    }
    if (estendido)
        return param + "*=UTF-8''" + valor.toUtf8().toPercentEncoding();
    return param + "=\"" + PalavrasCodificadas(valor, cs) + '"';
}

QByteArray Base64EmLinhas(const QByteArray& dados)
{
    // Output lines hold 76 characters and each one ends in CRLF; the reserve counts those CRLFs.
    // Example: 100 bytes give 136 Base64 characters, so one line of 76 and one of 60.
    const QByteArray b = dados.toBase64();
    QByteArray saida;
    saida.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b.size(); i += 76) {
        saida += b.mid(i, 76);
        saida += "\r\n";
    }
    return saida;
}

QByteArray NovaFronteira()
{
    // The boundary holds two random 64-bit values in hex. It is built afresh for each multipart,
    // so nested parts never share one. "=_" cannot occur in Base64, and every body here is Base64,
    // so the boundary cannot occur inside a body.
    return "=_KerboMail_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
           QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

QByteArray TipoPorExtensao(const QString& nome)
{
    // One database is shared by all calls. The type comes from the name's extension only, never
    // from the content; unknown names and the default type become application/octet-stream.
    static const QMimeDatabase banco;
    const QMimeType t = banco.mimeTypeForFile(nome, QMimeDatabase::MatchExtension);
    if (!t.isValid() || t.isDefault())
        return "application/octet-stream";
    return t.name().toLatin1();
}

QString TextoDeLinhas(const QStringList& linhas)
{
    // Every line, the last one included, ends in CRLF.
    QString s;
    for (const QString& l : linhas)
        s += l + QStringLiteral("\r\n");
    return s;
}

// A MIME part under construction: its header lines and its body (or sub-parts).
struct Parte {
    QList<QByteArray> cabecalho;
    QByteArray corpo;
    // When subtipoMulti is empty, the part is a leaf and corpo is used; when it is set, filhas is
    // encoded and corpo is ignored.
    QByteArray subtipoMulti;  // "mixed", "alternative", "related": a multipart
    // A std::list keeps pointers to its elements valid while more are added; BuildMimeMess relies
    // on this when it keeps a pointer to the related part.
    std::list<Parte> filhas;

    QByteArray Codificar() const
    {
        QByteArray s;
        for (const QByteArray& l : cabecalho)
            s += l + "\r\n";
        // A leaf gives its header lines, the blank line that ends them, then its body. A multipart
        // adds its own Content-Type after any header lines, then each child after a delimiter
        // line, then the closing delimiter. Children are encoded recursively.
        if (subtipoMulti.isEmpty()) {
            s += "\r\n";
            s += corpo;
            return s;
        }
        const QByteArray fronteira = NovaFronteira();
        s += "Content-Type: multipart/" + subtipoMulti + ";\r\n boundary=\"" + fronteira + "\"\r\n\r\n";
        for (const Parte& f : filhas)
            s += "--" + fronteira + "\r\n" + f.Codificar();
        s += "--" + fronteira + "--\r\n";
        return s;
    }
};

// --- Background sends ---

struct Segundoplano {
    // m guards threads and ativos, and cv is signalled when a send ends. Each fim flag tells
    // Colher which threads are finished and can be joined without waiting long.
    std::mutex m;
    std::condition_variable cv;
    struct Item {
        std::thread t;
        std::shared_ptr<std::atomic<bool>> fim;
    };
    std::list<Item> threads;
    int ativos = 0;
    // Set by the destructor; a send still waiting for envio then skips sending.
    std::atomic<bool> parar{false};
    std::mutex envio;    // one background send at a time
    std::mutex eventos;  // handlers run one at a time when there is no main thread to run them

    // The list is swapped out under m and joined outside it, because a finishing thread must take
    // m to decrement ativos. Joining while holding m would leave both sides waiting.
    ~Segundoplano()
    {
        parar = true;
        std::list<Item> todas;
        {
            std::lock_guard<std::mutex> l(m);
            todas.swap(threads);
        }
        for (Item& i : todas)
            if (i.t.joinable())
                i.t.join();
    }

    // Called with m held. Only threads that have set fim are joined and removed; running ones stay
    // in the list.
    void Colher()
    {
        for (auto it = threads.begin(); it != threads.end();) {
            if (*it->fim) {
                if (it->t.joinable())
                    it->t.join();
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
    }
};

// A function-local static, built on first use and destroyed at program exit, which joins every
// thread still listed.
Segundoplano& Modulo()
{
    static Segundoplano s;
    return s;
}

void Relatar(const QString& texto)
{
    qWarning().noquote() << QStringLiteral("KerboMail: falha no envio em segundo plano:") << texto;
}

// Runs a caller's handler on the application's main thread (waiting for it), or here under
// the module's lock when there is no application object. Nothing it raises leaves it.
void NoPrincipal(const std::function<void()>& fn)
{
    // Every exception is caught and logged, so a handler's error never crosses the thread or the
    // queued call.
    auto protegido = [&fn] {
        try {
            fn();
        } catch (const std::exception& e) {
            Relatar(QString::fromUtf8(e.what()));
        } catch (...) {
            Relatar(QStringLiteral("exceção desconhecida num evento"));
        }
    };
    QCoreApplication* app = QCoreApplication::instance();
    // Handlers called from a worker are run on the main thread, which the worker waits for. On the
    // main thread itself, or without an application, the handler runs directly; a blocking queued
    // call to one's own thread could never finish.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, protegido, Qt::BlockingQueuedConnection);
    } else {
        // Without a main thread to run them in sequence, this lock keeps handlers from running at
        // the same time.
        std::lock_guard<std::mutex> l(Modulo().eventos);
        protegido();
    }
}

void ExecutarEmSegundoPlano(std::unique_ptr<TKerboMail> copia)
{
    // 1. The caller's handlers move into the thread; the copy calls relays.
    const TKerboOnMailProcess onProcess = copia->OnMailProcess;
    // The handlers are copied by value into the relays. The relays' `[&]` captures stay valid
    // because NoPrincipal waits until the handler has returned.
    const TKerboOnMailException onException = copia->OnMailException;
    const TKerboMailNotifyEvent onBefore = copia->OnBeforeMailProcess;
    const TKerboMailNotifyEvent onAfter = copia->OnAfterMailProcess;
    copia->OnMailProcess = [onProcess](TKerboMail* m, TMailStatus s) {
        if (onProcess)
            NoPrincipal([&] { onProcess(m, s); });
    };
    copia->OnBeforeMailProcess = [onBefore](TKerboMail* m) {
        if (onBefore)
            NoPrincipal([&] { onBefore(m); });
    };
    copia->OnAfterMailProcess = [onAfter](TKerboMail* m) {
        if (onAfter)
            NoPrincipal([&] { onAfter(m); });
    };
    // ThrowIt is always cleared, so OfferException throws SilentAbort, which Send(false) catches.
    // No failure escapes the background thread.
    copia->OnMailException = [onException](TKerboMail* m, const Exception& E, bool& ThrowIt) {
        // A failure here has nobody to catch it: it goes to the caller's handler, or to the log.
        if (onException) {
            // The caller's handler gets its own flag, and its choice is not used.
            bool lancar = false;
            NoPrincipal([&] { onException(m, E, lancar); });
        } else {
            Relatar(E.Message());
        }
        ThrowIt = false;
    };

    // 2. and 3.
    Segundoplano& mod = Modulo();
    // The envio lock is held for the whole send, so background sends run one after another, though
    // not necessarily in the order they were started.
    std::lock_guard<std::mutex> l(mod.envio);
    copia->SetUseThread(false);
    // Once module teardown has started, waiting copies are destroyed without being sent.
    if (!mod.parar) {
        try {
            copia->Send(false);
        } catch (const std::exception& e) {
            Relatar(QString::fromUtf8(e.what()));
        } catch (...) {
            Relatar(QStringLiteral("exceção desconhecida"));
        }
    }
    // The copy is destroyed here, still under envio, before the thread reports that it has ended.
    copia.reset();
}

}  // namespace

// ===================================================================================
// Character sets
// ===================================================================================

QString MimeCharName(TMimeChar c)
{
    // Any value not listed gives UTF-8.
    switch (c) {
    case ISO_8859_1:
        return QStringLiteral("ISO-8859-1");
    case CP1252:
        return QStringLiteral("windows-1252");
    case UTF_8:
        break;
    }
    return QStringLiteral("UTF-8");
}

QByteArray MimeCharEncode(const QString& texto, TMimeChar c)
{
    switch (c) {
    case ISO_8859_1: {
        QByteArray b;
        b.reserve(texto.size());
        for (QChar ch : texto)
            b += ch.unicode() < 256 ? char(ch.unicode()) : '?';
        return b;
    }
    case CP1252:
        return Ansi::Encode(texto);
    case UTF_8:
        break;
    }
    return texto.toUtf8();
}

// ===================================================================================
// Attachments and header
// ===================================================================================

void TMailAttachment::Clear()
{
    FileName.clear();
    Description.clear();
    Stream.clear();
}

void TMailAttachment::Assign(const TMailAttachment& Source)
{
    // Stream is the attachment's content held in memory, so the copy carries the full data.
    FileName = Source.FileName;
    Description = Source.Description;
    Stream = Source.Stream;
    Disposition = Source.Disposition;
}

TMailAttachment* TMailAttachments::New()
{
    auto* a = new TMailAttachment;
    Add(a);
    return a;
}

void TMessHeader::Clear()
{
    *this = TMessHeader();
}

// ===================================================================================
// TKerboMail
// ===================================================================================

TKerboMail::TKerboMail(TKerboComponent* AOwner) : FOwner(AOwner), fSMTP(std::make_unique<TKerboSMTPSend>())
{
    // Each new component starts with the CA file that TKerboHTTP reports as its default.
    fSMTP->ArquivoCA = TKerboHTTP::ArquivoCAPadrao();
}

TKerboMail::~TKerboMail()
{
    // The set is moved out before the walk, so a component that calls RemoveFreeNotification from
    // Notification does not change the set being walked.
    const std::set<TKerboDFe*> avisar = std::move(fFreeNotifies);
    fFreeNotifies.clear();
    for (TKerboDFe* c : avisar)
        c->Notification(this, opRemove);
}

void TKerboMail::FreeNotification(TKerboDFe* AComponent)
{
    // A null pointer is ignored, and the set keeps a component only once however often it is
    // added.
    if (AComponent)
        fFreeNotifies.insert(AComponent);
}

void TKerboMail::RemoveFreeNotification(TKerboDFe* AComponent)
{
    fFreeNotifies.erase(AComponent);
}

// These properties keep no state of their own; they read and write the SMTP client's fields.
QString TKerboMail::Host() const { return fSMTP->TargetHost; }
void TKerboMail::SetHost(const QString& v) { fSMTP->TargetHost = v; }
QString TKerboMail::Port() const { return fSMTP->TargetPort; }
void TKerboMail::SetPort(const QString& v) { fSMTP->TargetPort = v; }
QString TKerboMail::Username() const { return fSMTP->Username; }
void TKerboMail::SetUsername(const QString& v) { fSMTP->Username = v; }
QString TKerboMail::Password() const { return fSMTP->Password; }
void TKerboMail::SetPassword(const QString& v) { fSMTP->Password = v; }
bool TKerboMail::SetSSL() const { return fSMTP->FullSSL; }
void TKerboMail::SetSetSSL(bool v) { fSMTP->FullSSL = v; }
bool TKerboMail::SetTLS() const { return fSMTP->AutoTLS; }
void TKerboMail::SetSetTLS(bool v) { fSMTP->AutoTLS = v; }
QString TKerboMail::ArquivoCA() const { return fSMTP->ArquivoCA; }
void TKerboMail::SetArquivoCA(const QString& v) { fSMTP->ArquivoCA = v; }

void TKerboMail::SetAttempts(int v)
{
    // Worked examples: 0 or a negative value gives 1, and 300 gives 255; every value in between is
    // kept.
    fAttempts = v < 2 ? 1 : qMin(v, 255);
}

void TKerboMail::MailProcess(TMailStatus aStatus)
{
    if (OnMailProcess)
        OnMailProcess(this, aStatus);
}

// Without a handler, E is thrown again. The handler may clear throwIt to drop the failure, and
// then SilentAbort is thrown. Each public entry point that can reach here catches it, so the
// caller sees nothing.
void TKerboMail::OfferException(const Exception& E)
{
    if (OnMailException) {
        bool throwIt = true;
        OnMailException(this, E, throwIt);
        if (!throwIt)
            throw SilentAbort{};
    }
    throw E;
}

// --- Addresses ---

void TKerboMail::AddEntries(QStringList& lista, const QString& aEmail, const QString& aName)
{
    // With a name, the text becomes a single entry even if it holds several addresses. Without
    // one, the text is split on the delimiter DetectarDelimitador picks, with '"' passed as the
    // quote character. A space means the text is kept whole.
    if (!aName.trimmed().isEmpty()) {
        lista << EntradaComNome(aEmail, aName);
        return;
    }
    const QString texto = aEmail.trimmed();
    const QChar delimitador = DetectarDelimitador(texto);
    QStringList partes;
    if (delimitador == QLatin1Char(' '))
        partes << texto;
    else
        DividirTextoNaLista(texto, delimitador, QLatin1Char('"'), partes);
    // A trailing or doubled delimiter must not make an empty recipient.
    for (const QString& p : partes)
        if (!p.trimmed().isEmpty())
            lista << p.trimmed();
}

void TKerboMail::AddAddress(const QString& aEmail, const QString& aName)
{
    AddEntries(fMIMEHeader.ToList, aEmail, aName);
}

void TKerboMail::AddCC(const QString& aEmail, const QString& aName)
{
    AddEntries(fMIMEHeader.CCList, aEmail, aName);
}

void TKerboMail::AddReplyTo(const QString& aEmail, const QString& aName)
{
    AddEntries(ReplyTo, aEmail, aName);
}

// BCC entries never carry a name; they only become RCPT commands and are never written into a
// header.
void TKerboMail::AddBCC(const QString& aEmail)
{
    AddEntries(BCC, aEmail, QString());
}

// --- Attachments ---

void TKerboMail::AddAttachment(const QString& aFileName, const QString& aDescription,
                               TMailAttachmentDisposition aDisposition)
{
    try {
        QFile f(aFileName);
        // When the handler drops the failure, SilentAbort skips everything below, so no attachment
        // is added; otherwise the exception reaches the caller.
        if (aFileName.isEmpty() || !QFileInfo(aFileName).isFile() || !f.open(QIODevice::ReadOnly))
            OfferException(Exception(QStringLiteral("Add Attachment: File not Exists.")));
        TMailAttachment* a = fAttachments.New();
        a->FileName = aFileName;
        // The file is read whole now. Later changes to the file do not reach the message, and the
        // description falls back to the bare file name.
        a->Description = aDescription.isEmpty() ? QFileInfo(aFileName).fileName() : aDescription;
        a->Disposition = aDisposition;
        a->Stream = f.readAll();
    } catch (const SilentAbort&) {
    }
}

void TKerboMail::AddAttachment(const QString& aFileName)
{
    AddAttachment(aFileName, QString(), adInline);
}

void TKerboMail::AddAttachment(QIODevice* aStream, const QString& aDescription,
                               TMailAttachmentDisposition aDisposition)
{
    try {
        if (!aStream)
            OfferException(Exception(QStringLiteral("Add Attachment: Access Violation.")));
        const QString descricao = aDescription.isEmpty()
                                      ? QStringLiteral("file_") + FormatDateTime(QStringLiteral("hhnnsszzz"), Now())
                                      : aDescription;
        QByteArray dados;
        // A sequential device is read from where it is. A seekable one is read from its start,
        // then put back where it was, so the caller's position does not change.
        if (aStream->isSequential()) {
            dados = aStream->readAll();
        } else {
            const qint64 pos = aStream->pos();
            aStream->seek(0);
            dados = aStream->readAll();
            aStream->seek(pos);
        }
        TMailAttachment* a = fAttachments.New();
        // The description doubles as the file name, so the MIME type is taken from its extension.
        a->FileName = descricao;
        a->Description = descricao;
        a->Disposition = aDisposition;
        a->Stream = dados;
    } catch (const SilentAbort&) {
    }
}

void TKerboMail::AddAttachment(QIODevice* aStream)
{
    AddAttachment(aStream, QString(), adInline);
}

void TKerboMail::ClearAttachments()
{
    fAttachments.Clear();
}

// --- Clear, Assign ---

void TKerboMail::Clear()
{
    // Server settings, sender, options and handlers are kept; only the message content is emptied,
    // which makes the component ready for the next message.
    ClearAttachments();
    fMIMEHeader.Clear();
    ReplyTo.clear();
    BCC.clear();
    fSubject.clear();
    Body.clear();
    AltBody.clear();
}

void TKerboMail::Assign(const TKerboComponent* Source)
{
    // Only a TKerboMail is accepted, and assigning to itself does nothing. Attachments are copied
    // one by one into new objects, so the copy owns its own. Subject, From and Reply-To of the
    // header are not copied, because BuildMimeMess fills them in again.
    const auto* o = dynamic_cast<const TKerboMail*>(Source);
    if (!o)
        throw Exception(QStringLiteral("Source must be TKerboMail"));
    if (o == this)
        return;
    SetHost(o->Host());
    SetPort(o->Port());
    SetUsername(o->Username());
    SetPassword(o->Password());
    SetSetSSL(o->SetSSL());
    SetSetTLS(o->SetTLS());
    SetArquivoCA(o->ArquivoCA());
    fPriority = o->fPriority;
    fReadingConfirmation = o->fReadingConfirmation;
    // A copy sent in the background must keep these too.
    fDeliveryConfirmation = o->fDeliveryConfirmation;
    fTimeOut = o->fTimeOut;
    fIsHTML = o->fIsHTML;
    fUseThread = o->fUseThread;
    fAttempts = o->fAttempts;
    fFrom = o->fFrom;
    fFromName = o->fFromName;
    fSubject = o->fSubject;
    fDefaultCharsetCode = o->fDefaultCharsetCode;
    fIDECharsetCode = o->fIDECharsetCode;
    OnMailProcess = o->OnMailProcess;
    OnMailException = o->OnMailException;
    OnBeforeMailProcess = o->OnBeforeMailProcess;
    OnAfterMailProcess = o->OnAfterMailProcess;
    Tag = o->Tag;
    ClearAttachments();
    for (const TMailAttachment* a : o->fAttachments)
        fAttachments.New()->Assign(*a);
    AltBody = o->AltBody;
    Body = o->Body;
    ReplyTo = o->ReplyTo;
    BCC = o->BCC;
    fMIMEHeader.ToList = o->fMIMEHeader.ToList;
    fMIMEHeader.CCList = o->fMIMEHeader.CCList;
    fMIMEHeader.Organization = o->fMIMEHeader.Organization;
    fMIMEHeader.CustomHeaders = o->fMIMEHeader.CustomHeaders;
    fMIMEHeader.Date = o->fMIMEHeader.Date;
    fMIMEHeader.XMailer = o->fMIMEHeader.XMailer;
}

// --- Building ---

void TKerboMail::BuildMimeMess()
{
    // Events fire in this order: OnBeforeMailProcess, then start, configuring headers and adding
    // parts, all before any output is built.
    if (OnBeforeMailProcess)
        OnBeforeMailProcess(this);
    MailProcess(pmsStartProcess);
    MailProcess(pmsConfigHeaders);

    const TMimeChar cs = fDefaultCharsetCode;
    TMessHeader& h = fMIMEHeader;
    h.Subject = fSubject;
    RecusarQuebra(fSubject, QStringLiteral("Assunto"));
    RecusarQuebra(fFromName, QStringLiteral("Remetente"));
    // The sender is checked before any header is built, so an address that is not valid stops the
    // build early.
    ValidarEmail(LerEntrada(fFrom).email, QStringLiteral("Remetente"));
    h.From = fFromName.trimmed().isEmpty() ? fFrom : EntradaComNome(fFrom, fFromName);
    if (!ReplyTo.isEmpty())
        h.ReplyTo = ReplyTo.join(QLatin1Char(';'));

    // Receipt requests go on top, the delivery one above the reading one.
    auto inserir = [&h](const QString& nome, const QString& valor) {
        const QString prefixo = nome + QStringLiteral(": ");
        for (qsizetype i = 0; i < h.CustomHeaders.size(); ++i)
            if (h.CustomHeaders[i].startsWith(prefixo, Qt::CaseInsensitive)) {
                h.CustomHeaders.removeAt(i);
                break;
            }
        h.CustomHeaders.insert(0, prefixo + valor);
    };
    if (fReadingConfirmation)
        inserir(QStringLiteral("Disposition-Notification-To"), h.From);
    if (fDeliveryConfirmation)
        inserir(QStringLiteral("Return-Receipt-To"), h.From);
    h.XMailer = QStringLiteral("Synapse - KerboMail");
    MailProcess(pmsAddingMimeParts);

    // Header lines.
    QList<QByteArray> cab;
    // Custom header lines come first in the output, followed by From, Reply-To, To, CC and the
    // rest.
    const QByteArray fromTexto = CaixaPostal(LerEntrada(h.From), cs, QStringLiteral("Remetente"));
    for (const QString& linha : h.CustomHeaders) {
        RecusarQuebra(linha, QStringLiteral("Cabeçalho"));
        const qsizetype dp = linha.indexOf(QLatin1Char(':'));
        // A custom header needs a non-empty name before its ':'. Its name must also be printable
        // ASCII without spaces; otherwise the build fails with the offending line.
        if (dp <= 0)
            throw Exception(QStringLiteral("Cabeçalho de e-mail inválido: ") + linha);
        const QString nome = linha.left(dp).trimmed();
        const QString valor = linha.mid(dp + 1).trimmed();
        for (QChar c : nome)
            if (c.unicode() <= 32 || c.unicode() > 126)
                throw Exception(QStringLiteral("Cabeçalho de e-mail inválido: ") + linha);
        QByteArray v;
        // Receipt headers carry an address and get the mailbox form; any other value is treated as
        // plain text.
        if (nome.compare(QLatin1String("Disposition-Notification-To"), Qt::CaseInsensitive) == 0
            || nome.compare(QLatin1String("Return-Receipt-To"), Qt::CaseInsensitive) == 0)
            v = CaixaPostal(LerEntrada(valor), cs, nome);
        else
            v = TextoCabecalho(valor, cs);
        cab << nome.toLatin1() + ": " + v;
    }
    cab << "From: " + fromTexto;
    if (!h.ReplyTo.isEmpty())
        // Each entry is one address; a header address list is separated by commas.
        cab << "Reply-To: " + ListaDeEnderecos(ReplyTo, cs, QStringLiteral("Responder para"));
    if (!h.ToList.isEmpty())
        cab << "To: " + ListaDeEnderecos(h.ToList, cs, QStringLiteral("Destinatário"));
    if (!h.CCList.isEmpty())
        cab << "CC: " + ListaDeEnderecos(h.CCList, cs, QStringLiteral("Cópia"));
    cab << "Subject: " + TextoCabecalho(h.Subject, cs);
    if (!h.Organization.isEmpty()) {
        RecusarQuebra(h.Organization, QStringLiteral("Organização"));
        cab << "Organization: " + TextoCabecalho(h.Organization, cs);
    }
    const QDateTime quando = h.Date.IsEmpty() ? QDateTime::currentDateTime() : h.Date.ToQDateTime();
    cab << "Date: " + quando.toString(Qt::RFC2822Date).toLatin1();
    cab << "X-Mailer: " + h.XMailer.toLatin1();
    // Any priority other than these three writes no X-Priority line.
    if (fPriority == MP_high)
        cab << "X-Priority: 1";
    else if (fPriority == MP_low)
        cab << "X-Priority: 5";
    else if (fPriority == MP_normal)
        cab << "X-Priority: 3";
    QString dominio = LerEntrada(fFrom).email.section(QLatin1Char('@'), 1);
    if (dominio.isEmpty())
        dominio = QStringLiteral("localhost");
    cab << "Message-ID: <" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "."
               + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "@" + dominio.toLatin1() + ">";
    cab << "MIME-Version: 1.0";

    // Parts.
    const QString charset = MimeCharName(cs);
    auto parteTexto = [&](const QStringList& linhas, const QByteArray& tipo, const QByteArray& descricao) {
        Parte p;
        p.cabecalho << "Content-Type: text/" + tipo + "; charset=\"" + charset.toLatin1() + '"';
        p.cabecalho << "Content-Description: " + descricao;
        p.cabecalho << "Content-Disposition: inline";
        p.cabecalho << "Content-Transfer-Encoding: base64";
        // The text is encoded into the chosen charset, then written as Base64.
        p.corpo = Base64EmLinhas(MimeCharEncode(TextoDeLinhas(linhas), cs));
        return p;
    };

    // Structure with alternative: multipart/alternative holding the AltBody text and a
    // multipart/related part with the HTML and the attachments. Otherwise multipart/mixed holds
    // the AltBody text if any, the HTML, and the attachments. Body is added only as HTML; with
    // fIsHTML false, the message text comes from AltBody alone.
    const bool alternativa = fIsHTML && !Body.isEmpty() && !AltBody.isEmpty();
    Parte raiz;
    raiz.subtipoMulti = alternativa ? "alternative" : "mixed";
    if (!AltBody.isEmpty())
        raiz.filhas.push_back(parteTexto(AltBody, "plain", "Message text"));
    Parte* pai = &raiz;
    if (alternativa) {
        Parte rel;
        rel.subtipoMulti = "related";
        raiz.filhas.push_back(rel);
        // The pointer stays valid while more parts are pushed, because filhas is a std::list.
        pai = &raiz.filhas.back();
    }
    if (fIsHTML && !Body.isEmpty())
        pai->filhas.push_back(parteTexto(Body, "html", "HTML text"));

    const QString corpoMinusculo = fIsHTML ? TextoDeLinhas(Body).toLower() : QString();
    for (const TMailAttachment* a : fAttachments) {
        const QString nome = QFileInfo(a->FileName).fileName();
        RecusarQuebra(nome, QStringLiteral("Anexo"));
        RecusarQuebra(a->Description, QStringLiteral("Anexo"));
        Parte p;
        p.cabecalho << "Content-Type: " + TipoPorExtensao(nome) + ";\r\n " + ParametroNome("name", nome, cs, false);
        p.cabecalho << "Content-Description: " + TextoCabecalho(a->Description, cs);
        p.cabecalho << QByteArray("Content-Disposition: ") + (a->Disposition == adInline ? "inline" : "attachment")
                           + ";\r\n " + ParametroNome("filename", nome, cs, true);
        // Worked example: description logo.png and a body with src="cid:Logo.png" match
        // case-insensitively, so the part gets Content-ID <logo.png> and can be shown inline.
        if (fIsHTML && !a->Description.isEmpty()
            && corpoMinusculo.contains(QLatin1Char(':') + a->Description.toLower()))
            p.cabecalho << "Content-ID: <" + a->Description.toUtf8() + ">";
        p.cabecalho << "Content-Transfer-Encoding: base64";
        p.corpo = Base64EmLinhas(a->Stream);
        pai->filhas.push_back(p);
    }

    QByteArray msg;
    for (const QByteArray& l : cab)
        msg += l + "\r\n";
    // The root part has no header lines of its own, so its multipart Content-Type comes straight
    // after the message headers.
    msg += raiz.Codificar();
    // The built message is kept for SaveToStream and for the SMTP size and data steps.
    fArqMIMe = msg;
}

void TKerboMail::SaveToFile(const QString& AFileName)
{
    // The content is cleared on every exit, a failed build included. With an empty file name the
    // message is only built, and fArqMIMe stays available for SaveToStream.
    struct Limpar {
        TKerboMail* m;
        ~Limpar() { m->Clear(); }
    } limpar{this};
    BuildMimeMess();
    if (AFileName.isEmpty())
        return;
    GravarArquivoInteiro(AFileName, fArqMIMe);
}

bool TKerboMail::SaveToStream(QIODevice* AStream)
{
    try {
        if (!AStream || !AStream->isWritable())
            return false;
        // The last built message is written. A null or unwritable stream, a partial write or any
        // exception gives false.
        return AStream->write(fArqMIMe) == fArqMIMe.size();
    } catch (...) {
        return false;
    }
}

// --- Sending ---

void TKerboMail::Send()
{
    Send(fUseThread);
}

void TKerboMail::Send(bool UseThreadNow)
{
    if (UseThreadNow) {
        // The copy has no owner and takes the settings, content and handlers. The original is not
        // cleared, and Send returns before sending has begun.
        auto copia = std::make_unique<TKerboMail>(nullptr);
        copia->Assign(this);
        TKerboMailThread::Start(std::move(copia));
        return;
    }
    try {
        SendMail();
    } catch (const SilentAbort&) {
    }
}

void TKerboMail::SendMail()
{
    struct Limpar {
        TKerboMail* m;
        ~Limpar() { m->Clear(); }
    } limpar{this};

    try {
        BuildMimeMess();
        // A value of 0 or less leaves the SMTP client's own timeouts in place.
        if (fTimeOut > 0) {
            fSMTP->Timeout = fTimeOut;
            fSMTP->ConnectTimeout = fTimeOut;
        }
        MailProcess(pmsLoginSMTP);
        if (fSMTP->TargetHost.trimmed().isEmpty())
            throw Exception(QStringLiteral("SMTP Error: Server not informed"));

        // Each step runs up to fAttempts times. Server replies are gathered, each distinct text
        // once, and appended to the message thrown after the last failure. Example: three failed
        // logins with the same reply give that reply once.
        auto passo = [this](const std::function<bool()>& fn, const QString& mensagem) {
            QString erro;
            for (int i = 0; i < fAttempts; ++i) {
                if (fn())
                    return;
                const QString r = fSMTP->ResultString.trimmed();
                if (!r.isEmpty() && !erro.contains(r))
                    erro += (erro.isEmpty() ? QString() : QStringLiteral("\r\n")) + r;
            }
            throw Exception(mensagem + erro);
        };

        // The DSN flags are reset on each send, so a setting from an earlier send does not carry
        // over.
        fSMTP->DSNSuccess = false;
        fSMTP->DSNFailure = false;
        passo([this] { return fSMTP->Login(); }, QStringLiteral("SMTP Error: Unable to Login.\r\n"));

        if (fDeliveryConfirmation) {
            // Asked after Login; an empty answer means the server did not list DSN, and the send
            // stops.
            if (fSMTP->FindCap(QStringLiteral("DSN")).isEmpty())
                throw Exception(
                    QStringLiteral("SMTP Error: The SMTP Server does not support Delivery Status Notification"));
            fSMTP->DSNSuccess = true;
            fSMTP->DSNFailure = true;
        }

        MailProcess(pmsStartSends);
        // The message size is passed with MAIL FROM.
        const qint64 tamanho = fArqMIMe.size();
        passo([this, tamanho] { return fSMTP->MailFrom(LerEntrada(fFrom).email, tamanho); },
              QStringLiteral("SMTP Error: Unable to send MailFrom.\r\n"));

        MailProcess(pmsSendTo);
        for (const QString& e : fMIMEHeader.ToList) {
            // Each entry is reduced to its bare address for RCPT; the display name only appears in
            // the header.
            const QString email = LerEntrada(e).email;
            passo([this, &email] { return fSMTP->MailTo(email); },
                  QStringLiteral("SMTP Error: Unable to send MailTo.\r\n"));
        }
        if (!fMIMEHeader.CCList.isEmpty()) {
            MailProcess(pmsSendCC);
            for (const QString& e : fMIMEHeader.CCList) {
                const QString email = LerEntrada(e).email;
                passo([this, &email] { return fSMTP->MailTo(email); },
                      QStringLiteral("SMTP Error: Unable to send CC list.\r\n"));
            }
        }
        if (!BCC.isEmpty()) {
            MailProcess(pmsSendBCC);
            for (const QString& e : BCC) {
                const QString email = LerEntrada(e).email;
                passo([this, &email] { return fSMTP->MailTo(email); },
                      QStringLiteral("SMTP Error: Unable to send BCC list.\r\n"));
            }
        }

        MailProcess(pmsSendData);
        passo([this] { return fSMTP->MailData(fArqMIMe); }, QStringLiteral("SMTP Error: Unable to send Mail data.\r\n"));

        MailProcess(pmsLogoutSMTP);
        passo([this] { return fSMTP->Logout(); }, QStringLiteral("SMTP Error: Unable to Logout.\r\n"));

        MailProcess(pmsDone);
        if (OnAfterMailProcess)
            OnAfterMailProcess(this);
    } catch (const Exception& E) {
        // The connection is closed and the error text is kept in fGetLastSmtpError before pmsError
        // is reported. OfferException then decides whether the caller sees the failure.
        fSMTP->CloseSocket();
        fGetLastSmtpError = E.Message();
        MailProcess(pmsError);
        OfferException(E);
    }
}

// ===================================================================================
// TKerboMailThread
// ===================================================================================

void TKerboMailThread::Start(std::unique_ptr<TKerboMail> AMail)
{
    // Under m, finished threads are reaped first, so the registry does not grow. Ownership of the
    // mail passes through a raw pointer into the thread, which wraps it again.
    if (!AMail)
        throw Exception(QStringLiteral("MailToClone not specified"));
    Segundoplano& mod = Modulo();
    std::lock_guard<std::mutex> l(mod.m);
    mod.Colher();
    auto fim = std::make_shared<std::atomic<bool>>(false);
    ++mod.ativos;
    TKerboMail* bruto = AMail.release();
    mod.threads.push_back({std::thread([bruto, fim] {
                               ExecutarEmSegundoPlano(std::unique_ptr<TKerboMail>(bruto));
                               Segundoplano& s = Modulo();
                               std::lock_guard<std::mutex> l2(s.m);
                               // The count and the flag change under m before the notify, so a
                               // waiter that wakes sees both.
                               --s.ativos;
                               *fim = true;
                               s.cv.notify_all();
                           }),
                           fim});
}

// Returns true once no background send is active, or false when msTimeOut runs out; a timeout of 0
// or less checks only once.
bool TKerboMailThread::AguardarTermino(int msTimeOut)
{
    Segundoplano& mod = Modulo();
    QCoreApplication* app = QCoreApplication::instance();
    const bool principal = app && QThread::currentThread() == app->thread();
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeOut);
    for (;;) {
        {
            std::unique_lock<std::mutex> l(mod.m);
            if (mod.ativos == 0) {
                mod.Colher();
                return true;
            }
            if (std::chrono::steady_clock::now() >= limite)
                return false;
            // The main thread waits in 10 ms slices and processes events between them, so handlers
            // queued by workers with a blocking call can run. Without that, both sides would wait
            // on each other. Other threads wait in 200 ms slices.
            mod.cv.wait_for(l, std::chrono::milliseconds(principal ? 10 : 200));
        }
        if (principal)
            QCoreApplication::processEvents();
    }
}
