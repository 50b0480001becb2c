/*
 * Builds and checks the fields of electronic fiscal documents. It draws the eight-digit random
 * code and assembles the 44-digit access key with its check digit. It also checks the format of
 * RE, drawback, RECOPI and NVE numbers, builds an XML-DSig signature skeleton, and does plain
 * string searches inside XML text. Municipality names and codes come from one shared TKerboIBGE,
 * whose cache file follows the folder given in the latest call.
 */
#include "KerboDFeUtil.h"

#include "Ansi.h"
#include "KerboDFeException.h"
#include "KerboIBGE.h"
#include "KerboUtil.h"
#include "KerboValidador.h"
#include "tessalAuxiliar.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <openssl/rand.h>

#include <memory>
#include <mutex>

namespace {

constexpr quint32 kFaixaCodigo = 99999999;  // codes run from 0 up to, not including, this

// Uniform draw from the operating system's cryptographic source: the code is what
// makes a key hard to guess.
int SortearCodigo()
{
    // Rejection keeps the draw uniform over the range.
    const quint32 limite = 0xFFFFFFFFu - (0xFFFFFFFFu % kFaixaCodigo);
    // limite is 42 × 99999999 = 4199999958; draws at or above it are thrown away, so each of the
    // 99999999 residues comes from exactly 42 raw values.
    for (;;) {
        quint32 v = 0;
        // RAND_bytes returns 1 only on success; any other result raises EKerboDFeException.
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1)
            throw EKerboDFeException(QStringLiteral("Falha ao gerar número aleatório"));
        if (v < limite)
            return int(v % kFaixaCodigo);
    }
}

// toInt gives 0 for non-digits, so callers check for digits first.
int DoisDigitos(const QString& s, qsizetype pos)
{
    return s.mid(pos, 2).toInt();
}

int AnoCorrenteDoisDigitos()
{
    return QDate::currentDate().year() % 100;
}

// The range test uses the unpadded number, so padding cannot hide overflow: Campo(1234, 3,
// "série") throws because "1234" has four digits.
QString Campo(qint64 valor, qsizetype largura, const char* nome)
{
    const QString s = InteiroComZeros(valor, largura);
    if (valor < 0 || QString::number(valor).size() > largura)
        throw EKerboDFeException(QStringLiteral("Campo \"%1\" fora da faixa para a chave de acesso: %2")
                                     .arg(QLatin1String(nome))
                                     .arg(valor));
    return s;
}

// The shared lookup is created on first use by ObterIBGEGlobal and lives until the process ends;
// the mutex serialises its creation and the change of its cache file.
std::mutex gIBGEGuard;
std::unique_ptr<TKerboIBGE> gIBGE;

}  // namespace

// Redraws until CodigoNumericoAceito accepts the code for this document number.
int GerarCodigoNumerico(int ANumero)
{
    for (;;) {
        const int codigo = SortearCodigo();
        if (CodigoNumericoAceito(codigo, ANumero))
            return codigo;
    }
}

QString MontarChaveAcesso(int AUF, const QString& ADocumento, int ASerie, TDateTime AData, int ANumero,
                          int ATpEmi, int ACodigo, int AModelo)
{
    int codigo = ACodigo;
    // Code convention: -1 or 0 asks for a fresh random code, a positive code is kept, and anything
    // below -1 puts 0 in the key.
    if (codigo == -1)
        codigo = 0;
    if (codigo == 0)
        codigo = GerarCodigoNumerico(ANumero);
    else if (codigo < -1)
        codigo = 0;  // a read code of 0 is kept as -2 so a rebuilt key keeps it

    // Punctuation of a CNPJ or CPF is dropped before the width check; an 11-digit CPF is padded to
    // 14 digits with three leading zeros.
    const QString documento = ApenasDigitos(ADocumento);
    if (documento.size() > 14)
        throw EKerboDFeException(
            QStringLiteral("Campo \"documento\" fora da faixa para a chave de acesso: %1").arg(documento));

    // Widths 2 + 4 + 14 + 2 + 3 + 9 + 1 + 8 make the 43 digits from which DigitoModulo11 computes
    // the 44th.
    const QString chave = Campo(AUF, 2, "UF") + FormatDateTime(QStringLiteral("yymm"), AData) +
                          CompletarEsquerda(documento, 14, u'0') + Campo(AModelo, 2, "modelo") +
                          Campo(ASerie, 3, "série") + Campo(ANumero, 9, "número") +
                          Campo(ATpEmi, 1, "tpEmis") + Campo(codigo, 8, "código numérico");
    return chave + DigitoModulo11(chave, 2, 9);
}

// Non-digits are removed first, so a key already in blocks is regrouped the same way; 44 digits
// give eleven groups, and Trim drops the blank after the last one.
QString ChaveEmBlocos(const QString& AChave)
{
    const QString digitos = ApenasDigitos(AChave);
    QString r;
    for (qsizetype i = 0; i < digitos.size(); i += 4)
        r += digitos.mid(i, 4) + QLatin1Char(' ');
    return Trim(r);
}

bool NumeroREEhValido(const QString& ANumero)
{
    // An empty number or twelve zeros counts as valid, as a field left unfilled.
    if (ANumero.isEmpty() || ANumero == QLatin1String("000000000000"))
        return true;
    if (ANumero.size() != 12 || !EhNumerico(ANumero))
        return false;
    // The first two digits must be the current two-digit year or one away from it, and the last
    // three a sequence from 001 to 999.
    const int ano = DoisDigitos(ANumero, 0);
    const int atual = AnoCorrenteDoisDigitos();
    if (ano < atual - 1 || ano > atual + 1)
        return false;
    const int seq = ANumero.mid(9, 3).toInt();
    return seq >= 1 && seq <= 999;
}

bool NumeroDrawbackEhValido(const QString& ANumero)
{
    QString n = ApenasDigitos(ANumero);
    // With 11 digits the first two are dropped and the remaining 9 are checked: the year must be
    // within two of the current one, and the ninth digit must be the modulo-11 check of the first
    // eight.
    if (n.size() == 11)
        n = n.mid(2);
    if (n.size() != 9)
        return false;
    const int ano = DoisDigitos(n, 0);
    const int atual = AnoCorrenteDoisDigitos();
    if (ano < atual - 2 || ano > atual + 2)
        return false;
    return n.mid(8, 1) == DigitoModulo11(n.left(8), 2, 9);
}

bool NumeroRECOPIEhValido(const QString& ANumero)
{
    const QString n = ApenasDigitos(ANumero);
    if (n.size() != 20)
        return false;
    // There are two check digits: the 19th is computed over the first 18, and the 20th over the
    // first 19, the first check digit included.
    return n.mid(18, 1) == DigitoModulo11(n.left(18), 1, 18) && n.mid(19, 1) == DigitoModulo11(n.left(19), 1, 19);
}

// Exactly two letters followed by four digits.
bool CodigoNVEEhValido(const QString& ACodigo)
{
    if (ACodigo.size() != 6)
        return false;
    return EhLetra(ACodigo.at(0)) && EhLetra(ACodigo.at(1)) && EhNumerico(ACodigo.mid(2));
}

// Lower-cases the text first, so any tag whose name begins with "signature", in any case, is
// found.
bool TemElementoAssinatura(const QString& AXml)
{
    return AXml.toLower().contains(QLatin1String("<signature"));
}

QString MontarSignatureTemplate(const QString& AId, bool AComCertificado, const QString& AIdSignature,
                                TSSLDgst ADigest)
{
    QString metodoAssinatura, metodoDigest;
    // Only SHA-256 and SHA-512 have their own URIs; every other digest, MD5 included, yields the
    // SHA-1 pair.
    switch (ADigest) {
    case dgstSHA256:
        metodoAssinatura = QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
        metodoDigest = QStringLiteral("http://www.w3.org/2001/04/xmlenc#sha256");
        break;
    case dgstSHA512:
        metodoAssinatura = QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#rsa-sha512");
        metodoDigest = QStringLiteral("http://www.w3.org/2001/04/xmlenc#sha512");
        break;
    default:
        metodoAssinatura = QStringLiteral("http://www.w3.org/2000/09/xmldsig#rsa-sha1");
        metodoDigest = QStringLiteral("http://www.w3.org/2000/09/xmldsig#sha1");
        break;
    }
    const QString c14n = QStringLiteral("http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
    // An empty Id gives URI="", which in XML-DSig refers to the whole document.
    const QString uri = AId.isEmpty() ? QString() : QLatin1Char('#') + AId;

    // AIdSignature is inserted as raw text right after the xmlns attribute, so it must bring its
    // own leading blank and quotes; DigestValue and SignatureValue are emitted empty.
    QString r = QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"") + AIdSignature +
                QStringLiteral(">") + QStringLiteral("<SignedInfo>") +
                QStringLiteral("<CanonicalizationMethod Algorithm=\"%1\" />").arg(c14n) +
                QStringLiteral("<SignatureMethod Algorithm=\"%1\" />").arg(metodoAssinatura) +
                QStringLiteral("<Reference URI=\"%1\">").arg(uri) + QStringLiteral("<Transforms>") +
                QStringLiteral("<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" />") +
                QStringLiteral("<Transform Algorithm=\"%1\" />").arg(c14n) + QStringLiteral("</Transforms>") +
                QStringLiteral("<DigestMethod Algorithm=\"%1\" />").arg(metodoDigest) +
                QStringLiteral("<DigestValue></DigestValue>") + QStringLiteral("</Reference>") +
                QStringLiteral("</SignedInfo>") + QStringLiteral("<SignatureValue></SignatureValue>") +
                QStringLiteral("<KeyInfo>");
    // Without the certificate, KeyInfo is emitted empty.
    if (AComCertificado)
        r += QStringLiteral("<X509Data><X509Certificate></X509Certificate></X509Data>");
    r += QStringLiteral("</KeyInfo></Signature>");
    return r;
}

QString ExtrairURIDoId(const QString& AXml, const QString& AElemento, const QString& AAtributo)
{
    const QString atributo = AAtributo.isEmpty() ? QStringLiteral("Id") : AAtributo;
    qsizetype inicio = 0;
    if (!AElemento.isEmpty()) {
        // The attribute search begins at the element's opening tag; with no element named, it
        // starts at the first character.
        inicio = AXml.indexOf(QLatin1Char('<') + AElemento);
        if (inicio < 0)
            return QString();
    }

    // The attribute by its whole name: "xId=" or "IdLote=" must not match "Id".
    qsizetype p = inicio;
    qsizetype igual = -1;
    while ((p = AXml.indexOf(atributo, p)) >= 0) {
        // Any character up to the space counts as a separator, so tabs and line breaks before the
        // name are accepted; a match at offset 0 is never taken.
        const bool inicioOk = p > 0 && AXml.at(p - 1).unicode() <= ' ';
        qsizetype q = p + atributo.size();
        while (q < AXml.size() && AXml.at(q).unicode() <= ' ')
            ++q;
        if (inicioOk && q < AXml.size() && AXml.at(q) == QLatin1Char('=')) {
            igual = q;
            break;
        }
        // Skipping past the rejected match keeps the search moving forward.
        p += atributo.size();
    }
    if (igual < 0)
        return QString();

    qsizetype q = igual + 1;
    while (q < AXml.size() && AXml.at(q).unicode() <= ' ')
        ++q;
    // A missing attribute returns an empty string, but an attribute that is found without a quoted
    // value raises EKerboDFeException.
    if (q >= AXml.size() || (AXml.at(q) != QLatin1Char('"') && AXml.at(q) != QLatin1Char('\'')))
        throw EKerboDFeException(QStringLiteral("Não encontrei inicio do URI: aspas inicial"));
    const QChar aspas = AXml.at(q);
    const qsizetype fim = AXml.indexOf(aspas, q + 1);
    if (fim < 0)
        throw EKerboDFeException(QStringLiteral("Não encontrei inicio do URI: aspas final"));
    // A quote closes only on its own kind: Id='a"b' yields a"b.
    return AXml.mid(q + 1, fim - q - 1);
}

TKerboIBGE* ObterIBGEGlobal(const QString& APasta)
{
    std::lock_guard<std::mutex> lock(gIBGEGuard);
    if (!gIBGE)
        gIBGE = std::make_unique<TKerboIBGE>();
    // Each call keeps the current file name and moves it to the folder asked for, so the cache
    // location follows the latest caller; the name falls back to KerboIBGE.txt when empty.
    QString nome = QFileInfo(gIBGE->CacheArquivo()).fileName();
    if (nome.isEmpty())
        nome = QStringLiteral("KerboIBGE.txt");
    const QString pasta = APasta.isEmpty() ? PastaGravavel(PastaDoAplicativo()) : APasta;
    gIBGE->SetCacheArquivo(PastaComBarra(pasta) + nome);
    return gIBGE.get();
}

// Uses the exact code search; the municipality found is item 0 of Cidades().
QString NomeMunicipioPorCodigo(const QString& AUF, int ACodigo, const QString& APasta)
{
    Q_UNUSED(AUF);  // the code alone identifies the municipality
    TKerboIBGE* ibge = ObterIBGEGlobal(APasta);
    if (ibge->BuscarPorCodigo(ACodigo) > 0)
        return ibge->Cidades().Items(0)->Municipio;
    return QString();
}

// Runs a loose search, so partial names are accepted.
int CodigoMunicipioPorNome(const QString& ANome, const QString& AUF, const QString& APasta)
{
    TKerboIBGE* ibge = ObterIBGEGlobal(APasta);
    if (ibge->BuscarPorNome(ANome, AUF, false) <= 0)
        return 0;
    // A partial search also yields the name that would follow an unknown one;
    // only a name that begins with the one asked for is an answer.
    const TKerboIBGECidade* cidade = ibge->Cidades().Items(0);
    if (!ibge->ChaveDoNome(cidade->Municipio).startsWith(ibge->ChaveDoNome(ANome)))
        return 0;
    return cidade->CodMunicipio;
}

// The SHA-1 digest is 20 bytes, so the result is always 28 Base64 characters.
QString DigestoSHA1EmBase64(const QString& A, const QString& B)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(Ansi::Encode(A + B), QCryptographicHash::Sha1).toBase64());
}

// An element that already opens with " xmlns" right after its name is copied as found, up to its
// first closing tag. Otherwise its content is wrapped in a new element declaring ANamespace. The
// declaration from ExtrairCabecalhoXml is put in front.
QString ExtrairElementoComXmlns(const QString& AXml, const QString& ATag, const QString& ANamespace)
{
    const QString declaracao = ExtrairCabecalhoXml(AXml);
    const QString abertura = QLatin1Char('<') + ATag + QStringLiteral(" xmlns");
    const QString fechamento = QStringLiteral("</") + ATag + QLatin1Char('>');
    QString elemento;
    const qsizetype ini = AXml.indexOf(abertura);
    if (ini >= 0) {
        const qsizetype meio = ini + abertura.size();
        const qsizetype fim = AXml.indexOf(fechamento, meio);
        if (fim >= 0)
            elemento = abertura + AXml.mid(meio, fim - meio) + fechamento;
    } else {
        const QString conteudo = ConteudoEntreTags(AXml, ATag);
        if (!conteudo.isEmpty())
            elemento = QLatin1Char('<') + ATag + QStringLiteral(" xmlns=\"") + ANamespace + QStringLiteral("\">") +
                       conteudo + fechamento;
    }
    // When neither way yields an element, the result is empty, with no declaration either.
    return elemento.isEmpty() ? QString() : declaracao + elemento;
}
