// The mail component without a server: recipients, attachments, the MIME build read back by
// an independent reader, saving, copying and the exception offer.

#include "KerboMail.h"
#include "FalhaGravacao.h"
#include "MimeLeitura.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::DecodificarCabecalho;
using testsupport::LerMime;
using testsupport::MimeParte;

namespace {

// Renders a part tree as text for a one-line comparison: a leaf gives its type, and a multipart
// gives its type followed by its children in brackets, recursively, e.g.
// "multipart/mixed[text/plain,application/pdf]".
QString Descrever(const MimeParte& p)
{
    if (p.partes.isEmpty())
        return QString::fromLatin1(p.Tipo());
    QStringList filhas;
    for (const MimeParte& f : p.partes)
        filhas << Descrever(f);
    return QString::fromLatin1(p.Tipo()) + QLatin1Char('[') + filhas.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Builds the message and parses the result with the separate reader, so the assertions check what
// a receiver would see. BuildMimeMess must run first because MimeMessage returns the last built
// text.
MimeParte Construir(TKerboMail& m)
{
    m.BuildMimeMess();
    return LerMime(m.MimeMessage());
}

// The minimum a message needs in these tests: a sender, one recipient and a subject. The saving
// tests call it again after SaveToFile, because saving empties these fields.
void Preencher(TKerboMail& m)
{
    m.SetFrom(QStringLiteral("nfe@empresa.com.br"));
    m.AddAddress(QStringLiteral("cliente@exemplo.com.br"));
    m.SetSubject(QStringLiteral("NF-e 123"));
}

}  // namespace

// Each case sets the HTML flag, Body, AltBody and a number of PDF attachments, then compares the
// built tree. With a plain alternative the attachments sit beside the HTML inside
// multipart/related; without one they sit beside it in multipart/mixed.
TEST(KerboMailMime, EstruturaConformeTextosEAnexos)
{
    struct Caso {
        const char* nome;
        bool html;
        QStringList body;
        QStringList altBody;
        int anexos;
        const char* estrutura;
    };
    const QList<Caso> casos = {
        {"texto simples", false, {}, {QStringLiteral("Olá")}, 0, "multipart/mixed[text/plain]"},
        // Without IsHTML the Body is not sent: the text must be in AltBody.
        {"só Body sem HTML", false, {QStringLiteral("Olá")}, {}, 0, "multipart/mixed"},
        {"HTML sem texto alternativo", true, {QStringLiteral("<p>Olá</p>")}, {}, 1,
         "multipart/mixed[text/html,application/pdf]"},
        {"HTML e texto", true, {QStringLiteral("<p>Olá</p>")}, {QStringLiteral("Olá")}, 1,
         "multipart/alternative[text/plain,multipart/related[text/html,application/pdf]]"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TKerboMail m;
        Preencher(m);
        m.SetIsHTML(c.html);
        m.Body = c.body;
        m.AltBody = c.altBody;
        // The buffer is destroyed at the end of each pass, so the PDF part can only appear if
        // AddAttachment takes the bytes during the call.
        for (int i = 0; i < c.anexos; ++i) {
            QBuffer b;
            b.setData("%PDF-1.4");
            b.open(QIODevice::ReadOnly);
            m.AddAttachment(&b, QStringLiteral("danfe.pdf"), adAttachment);
        }
        const MimeParte raiz = Construir(m);
        EXPECT_EQ(Descrever(raiz), QString::fromLatin1(c.estrutura));
        // The root carries MIME-Version 1.0 in all four cases, including the one whose root has no
        // children.
        EXPECT_EQ(raiz.Cabecalho("MIME-Version"), "1.0");
    }
}

TEST(KerboMailMime, MensagemCompletaVoltaComAsMesmasPartes)
{
    TKerboMail m;
    Preencher(m);
    m.SetIsHTML(true);
    m.SetFromName(QStringLiteral("Empresa Ação Ltda"));
    m.Body = QStringList{QStringLiteral("<p>Segue a nota</p>"), QStringLiteral("<img src=\"cid:Logo.png\">")};
    m.AltBody = QStringList{QStringLiteral("Segue a nota"), QStringLiteral("Atenciosamente")};
    // The literal holds zero bytes inside it; taking sizeof minus one drops only the literal's
    // terminator and keeps the inner zeros, so the decoded part must match byte for byte.
    static const char bytesPng[] = "\x89PNG\r\n\x1a\n\0\0binario";
    QByteArray png(bytesPng, sizeof bytesPng - 1);
    QBuffer logo(&png);
    logo.open(QIODevice::ReadOnly);
    m.AddAttachment(&logo, QStringLiteral("logo.png"), adInline);
    QByteArray xml("<?xml version=\"1.0\"?><nfeProc/>");
    QBuffer bx(&xml);
    bx.open(QIODevice::ReadOnly);
    // The long file name must come back unchanged as the filename parameter below.
    m.AddAttachment(&bx, QStringLiteral("35200114200166000187550010000000071123456780-nfe.xml"), adAttachment);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("danfe.pdf"));
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 conteúdo");
    }
    // Attached by path with an empty description; the checks below show the description and name
    // then come from the file name.
    m.AddAttachment(pdf, QString(), adAttachment);

    const MimeParte raiz = Construir(m);
    // The plain text comes first under multipart/alternative, and the three attachments follow the
    // HTML, in the order they were added, inside multipart/related.
    ASSERT_EQ(Descrever(raiz), QStringLiteral("multipart/alternative[text/plain,multipart/related[text/html,"
                                              "image/png,application/xml,application/pdf]]"));
    // The display name with non-ASCII letters is encoded in the header, and the reader's decoding
    // gives back the name and address.
    EXPECT_EQ(DecodificarCabecalho(raiz.Cabecalho("From")), QStringLiteral("Empresa Ação Ltda <nfe@empresa.com.br>"));
    EXPECT_EQ(raiz.Cabecalho("X-Mailer"), "Synapse - KerboMail");

    const MimeParte& texto = raiz.partes[0];
    EXPECT_EQ(texto.Parametro("Content-Type", "charset"), "UTF-8");
    EXPECT_EQ(texto.Cabecalho("Content-Description"), "Message text");
    // Each AltBody line ends with CRLF, the last one included; the charset is UTF-8 because no
    // default charset was set.
    EXPECT_EQ(QString::fromUtf8(texto.Decodificado()), QStringLiteral("Segue a nota\r\nAtenciosamente\r\n"));

    const MimeParte& rel = raiz.partes[1];
    EXPECT_EQ(rel.partes[0].Cabecalho("Content-Description"), "HTML text");
    EXPECT_TRUE(rel.partes[0].Decodificado().contains("cid:Logo.png"));
    // Only the part the HTML names by "cid:" gets a content ID; the match ignores case.
    EXPECT_EQ(rel.partes[1].Cabecalho("Content-ID"), "<logo.png>");
    EXPECT_TRUE(rel.partes[1].Cabecalho("Content-Disposition").startsWith("inline"));
    EXPECT_EQ(rel.partes[1].Decodificado(), png);
    // No "cid:" names the XML attachment, so it gets no Content-ID and is marked as an attachment
    // rather than inline.
    EXPECT_EQ(rel.partes[2].Cabecalho("Content-ID"), "");
    EXPECT_TRUE(rel.partes[2].Cabecalho("Content-Disposition").startsWith("attachment"));
    EXPECT_EQ(rel.partes[2].Parametro("Content-Disposition", "filename"),
              "35200114200166000187550010000000071123456780-nfe.xml");
    EXPECT_EQ(rel.partes[2].Decodificado(), xml);
    // A file attachment is described and named by its name without folder.
    EXPECT_EQ(rel.partes[3].Cabecalho("Content-Description"), "danfe.pdf");
    EXPECT_EQ(rel.partes[3].Parametro("Content-Type", "name"), "danfe.pdf");
    EXPECT_EQ(QString::fromUtf8(rel.partes[3].Decodificado()), QStringLiteral("%PDF-1.4 conteúdo"));
}

// For To, CC and Reply-To the same text and name give the same list, and giving a name stops the
// splitting.
TEST(KerboMailMime, EnderecosDivididosPeloDelimitadorQuandoSemNome)
{
    struct Caso {
        QString email;
        QString nome;
        QStringList esperado;
    };
    const QList<Caso> casos = {
        {QStringLiteral("a@x.com;b@y.com"), {}, {QStringLiteral("a@x.com"), QStringLiteral("b@y.com")}},
        {QStringLiteral(" a@x.com, b@y.com "), {}, {QStringLiteral("a@x.com"), QStringLiteral("b@y.com")}},
        {QStringLiteral("a@x.com|b@y.com"), {}, {QStringLiteral("a@x.com"), QStringLiteral("b@y.com")}},
        // ";" wins over ","; double quotes keep a delimiter inside a part.
        {QStringLiteral("\"Silva, Ana\" <a@x.com>;b@y.com"), {},
         {QStringLiteral("Silva, Ana <a@x.com>"), QStringLiteral("b@y.com")}},
        // A trailing delimiter makes no empty recipient.
        {QStringLiteral("a@x.com;"), {}, {QStringLiteral("a@x.com")}},
        {QStringLiteral("a@x.com"), {}, {QStringLiteral("a@x.com")}},
        // With a name the whole text is one entry.
        {QStringLiteral("a@x.com;b@y.com"), QStringLiteral("Fulano"), {QStringLiteral("\"Fulano\" <a@x.com;b@y.com>")}},
    };
    // Each pass uses a fresh component and calls three adders, each checked against its own list.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.email.toStdString());
        TKerboMail m;
        m.AddAddress(c.email, c.nome);
        EXPECT_EQ(m.Header().ToList, c.esperado);
        m.AddCC(c.email, c.nome);
        EXPECT_EQ(m.Header().CCList, c.esperado);
        m.AddReplyTo(c.email, c.nome);
        EXPECT_EQ(m.ReplyTo, c.esperado);
    }
    TKerboMail m;
    // AddBCC splits on the delimiter too, filling the plain BCC list.
    m.AddBCC(QStringLiteral("a@x.com;b@y.com"));
    EXPECT_EQ(m.BCC, (QStringList{QStringLiteral("a@x.com"), QStringLiteral("b@y.com")}));
}

TEST(KerboMailMime, NomesEAssuntoCodificadosNoCabecalho)
{
    TKerboMail m;
    m.SetFrom(QStringLiteral("nfe@empresa.com.br"));
    m.SetFromName(QStringLiteral("Distribuidora \"Boa\" Ltda"));
    m.AddAddress(QStringLiteral("joao@exemplo.com.br"), QStringLiteral("João Conceição"));
    m.AddCC(QStringLiteral("maria@exemplo.com.br"), QStringLiteral("Maria"));
    m.AddReplyTo(QStringLiteral("r1@empresa.com.br;r2@empresa.com.br"));
    // A long non-ASCII subject tests the encoding of the Subject line; the loop at the end checks
    // the line lengths of the whole message.
    m.SetSubject(QStringLiteral("Nota fiscal eletrônica nº 123 — emissão de ") + QString(60, QChar(0x00E7)));
    m.AltBody << QStringLiteral("x");
    const MimeParte raiz = Construir(m);

    // Header lines stay 7-bit; the reader gets the texts back.
    const QByteArray cabecalho = m.MimeMessage().left(m.MimeMessage().indexOf("\r\n\r\n"));
    // Every byte before the blank line that ends the header must be below 128, so non-ASCII text
    // can only travel encoded.
    for (char c : cabecalho)
        ASSERT_LT(static_cast<unsigned char>(c), 128) << "byte acima de 127 no cabeçalho";
    EXPECT_EQ(DecodificarCabecalho(raiz.Cabecalho("Subject")), m.Header().Subject);
    EXPECT_EQ(DecodificarCabecalho(raiz.Cabecalho("To")), QStringLiteral("João Conceição <joao@exemplo.com.br>"));
    // A plain ASCII name is put in quotes but not encoded.
    EXPECT_EQ(raiz.Cabecalho("CC"), "\"Maria\" <maria@exemplo.com.br>");
    // Quotes inside a name are escaped with backslashes within the quoted form.
    EXPECT_EQ(raiz.Cabecalho("From"), "\"Distribuidora \\\"Boa\\\" Ltda\" <nfe@empresa.com.br>");
    // A Reply-To given as one ";" text goes out as a comma-separated list.
    EXPECT_EQ(raiz.Cabecalho("Reply-To"), "r1@empresa.com.br, r2@empresa.com.br");
    // A sender given with its name in the address text keeps it.
    m.SetFromName(QString());
    m.SetFrom(QStringLiteral("Empresa <nfe@empresa.com.br>"));
    m.SetSubject(QStringLiteral("x"));
    EXPECT_EQ(Construir(m).Cabecalho("From"), "\"Empresa\" <nfe@empresa.com.br>");
    // The header object keeps the Reply-To text as it was given, with ";", even though the built
    // line uses ", ".
    EXPECT_EQ(m.Header().ReplyTo, QStringLiteral("r1@empresa.com.br;r2@empresa.com.br"));
    // Splitting on '\n' leaves the '\r' on each line, so a limit of 999 allows 998 characters plus
    // the CR.
    for (const QByteArray& l : m.MimeMessage().split('\n'))
        EXPECT_LE(l.size(), 999);
}

// Every field that ends up in a header line is tried with CR or LF inside it, and each must make
// the build fail with a "Quebra de linha" message.
TEST(KerboMailMime, QuebraDeLinhaNoCabecalhoRecusada)
{
    const QString injetado = QStringLiteral("x\r\nBcc: vitima@fora.com");
    const QList<std::function<void(TKerboMail&)>> casos = {
        [&](TKerboMail& m) { m.SetSubject(injetado); },
        [&](TKerboMail& m) { m.SetFromName(injetado); },
        [&](TKerboMail& m) { m.SetFrom(QStringLiteral("a@x.com\nRCPT TO:<b@y.com>")); },
        [&](TKerboMail& m) { m.AddAddress(QStringLiteral("a@x.com"), injetado); },
        [&](TKerboMail& m) { m.AddCC(QStringLiteral("a@x.com\r\nBcc: b@y.com"), QStringLiteral("Nome")); },
        [&](TKerboMail& m) { m.AddReplyTo(QStringLiteral("a@x.com"), injetado); },
        [&](TKerboMail& m) {
            QBuffer b;
            b.open(QIODevice::ReadWrite);
            // The buffer is empty; the line break sits in the attachment name, which goes into the
            // part's headers.
            m.AddAttachment(&b, QStringLiteral("a.pdf\r\nX-Evil: 1"), adAttachment);
        },
        [&](TKerboMail& m) { m.Header().CustomHeaders << QStringLiteral("X-Teste: a\nB: c"); },
    };
    for (int i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(i);
        TKerboMail m;
        Preencher(m);
        m.AltBody << QStringLiteral("texto");
        // This call sits outside the try, so the setters must accept the text, and only the build
        // may refuse it.
        casos[i](m);
        try {
            m.BuildMimeMess();
            ADD_FAILURE() << "montou a mensagem com quebra de linha no cabeçalho";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("Quebra de linha"))) << e.what();
        }
    }
}

// Reading and delivery confirmations come first in the header, ahead of all other lines, and are
// addressed to the sender with its name.
TEST(KerboMailMime, ConfirmacoesNoTopoDoCabecalho)
{
    TKerboMail m;
    Preencher(m);
    m.SetFromName(QStringLiteral("Empresa"));
    m.SetReadingConfirmation(true);
    m.SetDeliveryConfirmation(true);
    m.SetPriority(MP_high);
    m.AltBody << QStringLiteral("x");
    m.BuildMimeMess();
    m.BuildMimeMess();  // built twice, the lines are not repeated
    const MimeParte raiz = LerMime(m.MimeMessage());
    ASSERT_GE(raiz.cabecalhos.size(), 2);
    EXPECT_EQ(raiz.cabecalhos[0].first, "Return-Receipt-To");
    EXPECT_EQ(raiz.cabecalhos[0].second, "\"Empresa\" <nfe@empresa.com.br>");
    EXPECT_EQ(raiz.cabecalhos[1].first, "Disposition-Notification-To");
    // A count of one shows that the second build replaced the confirmation lines of the first
    // build instead of adding more.
    EXPECT_EQ(raiz.Contar("Return-Receipt-To"), 1);
    // MP_high is written as X-Priority 1.
    EXPECT_EQ(raiz.Cabecalho("X-Priority"), "1");
}

// With CP1252 the text part declares windows-1252, and its bytes are the text in that charset
// followed by CRLF, not UTF-8.
TEST(KerboMailMime, ConjuntoDeCaracteresDoTexto)
{
    TKerboMail m;
    Preencher(m);
    m.SetDefaultCharset(CP1252);
    m.AltBody << QStringLiteral("Ação €");
    const MimeParte raiz = Construir(m);
    const MimeParte& t = raiz.partes[0];
    EXPECT_EQ(t.Parametro("Content-Type", "charset"), "windows-1252");
    EXPECT_EQ(t.Decodificado(), QByteArray("A\xE7\xE3o \x80\r\n"));
}

TEST(KerboMailMime, AnexoDeStreamSemDescricaoGanhaNomeComHora)
{
    TKerboMail m;
    QByteArray dados("abc");
    QBuffer b(&dados);
    b.open(QIODevice::ReadOnly);
    // The device position is moved off the start, and the Stream check below shows the content is
    // still read from offset zero.
    b.seek(2);
    // With no description or disposition, the attachment gets a generated "file_" name of nine
    // digits, used as both description and file name, and inline disposition.
    m.AddAttachment(&b);
    ASSERT_EQ(m.Attachments().Count(), 1);
    const TMailAttachment* a = m.Attachments().GetObject(0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^file_\\d{9}$")).match(a->Description).hasMatch())
        << a->Description.toStdString();
    EXPECT_EQ(a->FileName, a->Description);
    EXPECT_EQ(a->Disposition, adInline);
    EXPECT_EQ(a->Stream, dados);  // from the stream's start
}

// With no handler the failure is thrown. A handler sees ThrowIt already true and may keep it or
// clear it, and clearing it makes the call return quietly. In every case no attachment is added.
TEST(KerboMailMime, AnexoAusenteOferecidoAoEvento)
{
    struct Caso {
        const char* nome;
        bool temEvento;
        bool lancar;
        bool esperaExcecao;
    };
    const QList<Caso> casos = {
        {"sem evento", false, true, true},
        {"evento mantém ThrowIt", true, true, true},
        {"evento limpa ThrowIt", true, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TKerboMail m;
        QStringList vistas;
        if (c.temEvento)
            m.OnMailException = [&](TKerboMail*, const Exception& E, bool& ThrowIt) {
                EXPECT_TRUE(ThrowIt);
                vistas << E.Message();
                ThrowIt = c.lancar;
            };
        // A missing path and a null device give different messages, and they are expected below in
        // this call order.
        auto arquivo = [&] { m.AddAttachment(QStringLiteral("/nao/existe/danfe.pdf")); };
        auto stream = [&] { m.AddAttachment(static_cast<QIODevice*>(nullptr), QStringLiteral("x"), adAttachment); };
        if (c.esperaExcecao) {
            EXPECT_THROW(arquivo(), Exception);
            EXPECT_THROW(stream(), Exception);
        } else {
            EXPECT_NO_THROW(arquivo());
            EXPECT_NO_THROW(stream());
        }
        EXPECT_EQ(m.Attachments().Count(), 0);
        if (c.temEvento) {
            // The handler saw both failures, in call order, each with its own message.
            EXPECT_EQ(vistas, (QStringList{QStringLiteral("Add Attachment: File not Exists."),
                                           QStringLiteral("Add Attachment: Access Violation.")}));
        }
    }
}

// On a full disk the message file already there stays as it was and the failure names the file.
TEST(KerboMailMime, SalvarEmArquivoNoDiscoCheioDeixaOAnterior)
{
    QTemporaryDir dir;
    const QString nome = dir.filePath(QStringLiteral("mensagem.eml"));
    TKerboMail m;
    Preencher(m);
    // The first save writes a file to compare against; SaveToFile empties the component, so it is
    // filled again before the second save.
    m.SaveToFile(nome);
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray antes = f.readAll();
    f.close();
    Preencher(m);
    m.AltBody << QStringLiteral("outro texto");
    {
        // While cheio exists, writing to nome fails as if the disk were full; leaving the block
        // ends that.
        const testsupport::FalhaDeGravacao cheio(nome);
        try {
            m.SaveToFile(nome);
            ADD_FAILURE() << "a message not written was taken as saved";
        } catch (const Exception& e) {
            // The message names the target path.
            EXPECT_EQ(e.Message(), QStringLiteral("Não foi possível gravar o arquivo %1: disco cheio").arg(nome));
        }
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The old content is intact, and the folder still holds exactly one file, hidden ones
    // included, so no partial or side file is left behind.
    EXPECT_EQ(f.readAll(), antes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(KerboMailMime, SalvarEmArquivoLimpaOComponente)
{
    QTemporaryDir dir;
    // An empty name and a real path both build the message and clear the component, but only the
    // path writes a file.
    for (const QString& nome : {QString(), dir.filePath(QStringLiteral("mensagem.eml"))}) {
        SCOPED_TRACE(nome.toStdString());
        TKerboMail m;
        Preencher(m);
        m.AltBody << QStringLiteral("texto");
        m.BCC << QStringLiteral("oculto@x.com");
        m.SaveToFile(nome);
        // The built message survives the clear that follows saving.
        EXPECT_FALSE(m.MimeMessage().isEmpty());
        EXPECT_TRUE(m.Header().ToList.isEmpty());
        EXPECT_TRUE(m.AltBody.isEmpty());
        EXPECT_TRUE(m.BCC.isEmpty());
        EXPECT_TRUE(m.Subject().isEmpty());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), nome.isEmpty() ? 0 : 1);
        if (!nome.isEmpty()) {
            QFile f(nome);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), m.MimeMessage());
        }
        // The last built message stays available after the clear.
        QBuffer saida;
        saida.open(QIODevice::WriteOnly);
        EXPECT_TRUE(m.SaveToStream(&saida));
        EXPECT_EQ(saida.data(), m.MimeMessage());
        // SaveToStream writes the last built message and returns true, and returns false for a
        // null device.
        EXPECT_FALSE(m.SaveToStream(nullptr));
    }
}

// Assign must copy the connection settings, flags, timing, addresses, texts, attachments and the
// process handler.
TEST(KerboMailMime, AssignCopiaTudoInclusiveConfirmacaoDeEntregaETempo)
{
    TKerboMail a;
    a.SetHost(QStringLiteral("smtp.exemplo.com"));
    a.SetPort(QStringLiteral("587"));
    a.SetUsername(QStringLiteral("usuario"));
    a.SetPassword(QStringLiteral("segredo"));
    a.SetSetTLS(true);
    a.SetDeliveryConfirmation(true);
    a.SetReadingConfirmation(true);
    a.SetTimeOut(4321);
    a.SetAttempts(5);
    a.SetPriority(MP_low);
    a.SetIsHTML(true);
    a.Tag = 7;
    Preencher(a);
    a.AddCC(QStringLiteral("cc@x.com"));
    a.BCC << QStringLiteral("bcc@x.com");
    a.Body << QStringLiteral("<b>oi</b>");
    a.Header().Organization = QStringLiteral("Empresa");
    QBuffer b;
    b.setData("dados");
    b.open(QIODevice::ReadOnly);
    a.AddAttachment(&b, QStringLiteral("a.txt"), adAttachment);
    int chamadas = 0;
    a.OnMailProcess = [&](TKerboMail*, TMailStatus) { ++chamadas; };

    TKerboMail c;
    c.Assign(&a);
    // Changing the source's attachment after Assign leaves the copy's bytes as they were, so the
    // copy holds its own attachment content.
    a.Attachments().GetObject(0)->Stream = "mudou";
    EXPECT_EQ(c.Host(), a.Host());
    EXPECT_EQ(c.Port(), a.Port());
    EXPECT_EQ(c.Username(), a.Username());
    EXPECT_EQ(c.Password(), a.Password());
    EXPECT_TRUE(c.SetTLS());
    EXPECT_TRUE(c.DeliveryConfirmation());
    EXPECT_TRUE(c.ReadingConfirmation());
    EXPECT_EQ(c.TimeOut(), 4321);
    EXPECT_EQ(c.Attempts(), 5);
    EXPECT_EQ(c.Priority(), MP_low);
    EXPECT_TRUE(c.IsHTML());
    EXPECT_EQ(c.Tag, 7);
    EXPECT_EQ(c.Subject(), a.Subject());
    EXPECT_EQ(c.Header().ToList, a.Header().ToList);
    EXPECT_EQ(c.Header().CCList, a.Header().CCList);
    EXPECT_EQ(c.Header().Organization, QStringLiteral("Empresa"));
    EXPECT_EQ(c.BCC, a.BCC);
    EXPECT_EQ(c.Body, a.Body);
    ASSERT_EQ(c.Attachments().Count(), 1);
    EXPECT_EQ(c.Attachments().GetObject(0)->Stream, "dados");
    // The copy holds a's lambda, so calling MailProcess on the copy increments the counter exactly
    // once.
    c.MailProcess(pmsDone);
    EXPECT_EQ(chamadas, 1);

    try {
        // Start refuses a null component with its own message.
        TKerboMailThread::Start(nullptr);
        ADD_FAILURE() << "aceitou um envio sem componente";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("MailToClone not specified"));
    }

    TKerboComponent outro;
    try {
        // Assign accepts only a TKerboMail source.
        c.Assign(&outro);
        ADD_FAILURE() << "aceitou copiar de outro componente";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Source must be TKerboMail"));
    }
}

// The default is 3; any value below 1 is stored as 1, and other values are kept as given.
TEST(KerboMailMime, TentativasNuncaAbaixoDeUma)
{
    TKerboMail m;
    EXPECT_EQ(m.Attempts(), 3);
    for (auto [dado, guardado] : {std::pair{0, 1}, {1, 1}, {-4, 1}, {2, 2}, {9, 9}}) {
        m.SetAttempts(dado);
        EXPECT_EQ(m.Attempts(), guardado) << dado;
    }
}
