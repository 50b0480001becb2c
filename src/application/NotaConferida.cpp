#include "NotaConferida.h"

#include "ConfiancaAssinante.h"
#include "KerboDFeSSL.h"
#include "KerboNFe.h"
#include "KerboNFeNotasFiscaisEstrutura.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"
#include "dXML.h"
#include "rtl/Exception.h"

#include <QBuffer>
#include <QHash>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <mutex>

namespace {

const QByteArray kBomUTF8 = QByteArrayLiteral("\xEF\xBB\xBF");

// The text kept for the bytes: themselves when they are UTF-8 and say so (or say nothing) and
// the check reads them as they stand; otherwise what the check reads, as UTF-8 behind a
// declaration saying so.
QString TextoUTF8(const QByteArray& ABytes)
{
    QString texto = TNotasFiscais::DecodificarBytesXml(ABytes);
    if (texto.startsWith(QChar(0xFEFF)))
        texto.remove(0, 1);
    const TInicioXml declaracao = InicioXml(texto);
    const QString& codificacao = declaracao.Codificacao;
    const qsizetype lidos = texto.size();
    // A declaration stands first in a document: blanks before it are not kept.
    if (declaracao.TemDeclaracao())
        texto.remove(0, declaracao.Inicio);
    // The check reads HTML letter names as their letters; the text kept says them so too,
    // since no XML parser takes those names without a DTD.
    texto = KerboNFeEstrutura::SemLetrasNomeadas(texto);
    // Nothing removed or decoded (either shortens the text), and valid UTF-8 read as UTF-8:
    // the text is the bytes themselves.
    if (texto.size() == lidos && !ABytes.startsWith(kBomUTF8) &&
        (codificacao.isEmpty() || codificacao == QLatin1StringView("utf-8")) && ABytes.isValidUtf8())
        return texto;
    // The declaration given up for the one of UTF-8 is judged all the same, as a strict parser
    // reads it in the file.
    const qsizetype fim = FimCabecalhoXml(texto);
    if (fim > 0)
        KerboNFeEstrutura::RecusarSenaoUmDocumento(QStringView(texto).left(fim).toUtf8() + "<a/>");
    return DeclaracaoXmlUTF8() + texto.mid(fim);
}

// Raw digest bytes of a base64 text; empty when it is not base64.
QByteArray DigestDe(const QString& ABase64)
{
    const auto r = QByteArray::fromBase64Encoding(ABase64.trimmed().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return r ? *r : QByteArray();
}

// Authorised, in time or late.
bool Autorizada(int ACStat) { return ACStat == 100 || ACStat == 150; }

bool MesmoDigest(const QString& A, const QString& B)
{
    const QByteArray a = DigestDe(A);
    return !a.isEmpty() && a == DigestDe(B);
}

// What a text that verified says, kept by the SHA-256 of its bytes and the signature back-end
// that verified it: the download's invoice that the refresh files next, or a row's text met
// again, is not parsed and verified twice. The same bytes always verify alike under one
// back-end, so nothing but bytes is trusted here.
struct TVerificada {
    QString Chave;
    QString Digest;
    QByteArray Assinante;
    TDadosNota Dados;
};

class TVerificadas {
public:
    bool Buscar(const QByteArray& AResumo, TVerificada& AVerificada)
    {
        std::lock_guard<std::mutex> trava(FTrava);
        const auto it = FItens.constFind(AResumo);
        if (it == FItens.cend())
            return false;
        AVerificada = *it;
        return true;
    }
    void Guardar(const QByteArray& AResumo, const TVerificada& AVerificada)
    {
        std::lock_guard<std::mutex> trava(FTrava);
        if (FItens.size() >= 4096)
            FItens.clear();
        FItens.insert(AResumo, AVerificada);
    }

private:
    std::mutex FTrava;
    QHash<QByteArray, TVerificada> FItens;
};

TVerificadas& Verificadas()
{
    static TVerificadas v;
    return v;
}

// The text loaded alone into the component's cleared list and verified; the list is left empty.
QString VerificarTexto(TKerboNFe& AComponente, const QString& ATexto, const QByteArray& AUTF8, TVerificada& AVerificada,
                       bool AExigeProtocolo, bool& ASemProtocolo)
{
    TNotasFiscais& notas = AComponente.NotasFiscais();
    notas.Clear();
    struct TLimpar {
        TNotasFiscais& n;
        ~TLimpar() { n.Clear(); }
    } limpar{notas};
    try {
        QBuffer bytes;
        bytes.setData(AUTF8);
        KerboNFeEstrutura::RecusarTamanho(bytes.size());
        // The list finds the invoice among other documents; what is kept is only it, and a
        // row stands for one invoice.
        KerboNFeEstrutura::RecusarForaDaRaiz(ATexto);
        // The scan above only bounds; the verdict is the strict parser's, on the bytes kept.
        KerboNFeEstrutura::RecusarSenaoUmDocumento(AUTF8);
        if (!bytes.open(QIODevice::ReadOnly) || !notas.LoadFromStream(bytes) || notas.Count() == 0)
            return QStringLiteral("não é uma NF-e");
        if (notas.Count() > 1)
            return QStringLiteral("contém %1 notas; cada arquivo deve conter uma só nota").arg(notas.Count());
    } catch (const EKerboNFeRecusada& e) {
        return e.Motivo();
    } catch (const std::exception& e) {
        return QStringLiteral("XML inválido (%1)").arg(EmUmaLinha(MensagemDe(e)));
    }
    const TNFe& n = notas[0]->NFe();
    if (AExigeProtocolo && n.procNFe.chNFe.trimmed().isEmpty()) {
        ASemProtocolo = true;
        return QStringLiteral("nota sem protocolo de autorização");
    }
    QString erros;
    try {
        if (!notas.VerificarAssinatura(erros))
            return QStringLiteral("assinatura inválida (%1)").arg(EmUmaLinha(erros).trimmed());
    } catch (const std::exception& e) {
        // A back-end that cannot check says so; nothing unchecked passes.
        return QStringLiteral("assinatura não conferida (%1)").arg(EmUmaLinha(MensagemDe(e)).trimmed());
    }
    const TDFeSSL* ssl = AComponente.SSL();
    AVerificada.Assinante = ssl ? ssl->CertificadoVerificado() : QByteArray();
    AVerificada.Digest = ssl ? QString::fromLatin1(ssl->DigestVerificado().toBase64()) : QString();
    if (AVerificada.Digest.isEmpty())
        return QStringLiteral("assinatura sem o DigestValue verificado");
    // The key is the one the signature covers; the protocol is signed by nobody here.
    AVerificada.Chave = notas[0]->NumID();
    if (!ChaveValida(AVerificada.Chave))
        return QStringLiteral("chave de acesso inválida (%1)").arg(AVerificada.Chave);
    const QString chaveProtocolo = n.procNFe.chNFe.trimmed();
    if (!chaveProtocolo.isEmpty() && chaveProtocolo != AVerificada.Chave)
        return QStringLiteral("o protocolo é de outra nota (chNFe %1)").arg(chaveProtocolo);
    const QString digValProtocolo = n.procNFe.digVal.trimmed();
    if (!digValProtocolo.isEmpty() && !MesmoDigest(digValProtocolo, AVerificada.Digest))
        return QStringLiteral("o protocolo é de outra versão da nota (digVal %1; a assinatura tem %2)")
            .arg(digValProtocolo, AVerificada.Digest);
    AVerificada.Dados.Serie = n.Ide.serie;
    AVerificada.Dados.Modelo = n.Ide.modelo;
    AVerificada.Dados.EmitCNPJCPF = n.Emit.CNPJCPF.trimmed();
    AVerificada.Dados.EmitNome = n.Emit.xNome;
    AVerificada.Dados.EmitIE = n.Emit.IE;
    AVerificada.Dados.DestCNPJCPF = n.Dest.CNPJCPF;
    AVerificada.Dados.DhEmi = n.Ide.dEmi;
    AVerificada.Dados.DhEmiTexto = n.Ide.dhEmiTexto;
    AVerificada.Dados.SoData = n.infNFe.Versao() < 3;
    AVerificada.Dados.TpNF = int(n.Ide.tpNF);
    AVerificada.Dados.VNF = n.Total.ICMSTot.vNF;
    AVerificada.Dados.ProtChave = chaveProtocolo;
    AVerificada.Dados.ProtDigVal = digValProtocolo;
    AVerificada.Dados.ProtNProt = n.procNFe.nProt;
    AVerificada.Dados.ProtDhRecbto = n.procNFe.dhRecbto;
    AVerificada.Dados.ProtCStat = n.procNFe.cStat;
    AVerificada.Dados.ProtXMotivo = n.procNFe.xMotivo;
    return QString();
}

// The text as one invoice whose signature verifies, whose key and protocol agree with the
// signature; empty when it is, AVerificada then what it says. An invoice without protocol,
// when one is required, sets ASemProtocolo.
QString Verificar(TKerboNFe& AComponente, const QString& ATexto, TVerificada& AVerificada, bool AExigeProtocolo,
                  bool& ASemProtocolo)
{
    ASemProtocolo = false;
    // Each signature back-end gives its own verdict.
    const TDFeSSL* ssl = AComponente.SSL();
    const QByteArray utf8 = ATexto.toUtf8();
    // OpenSSL's digest: several times Qt's on a text of megabytes.
    QByteArray resumo(EVP_MAX_MD_SIZE + 1, Qt::Uninitialized);
    unsigned int tamanho = 0;
    if (!EVP_Digest(utf8.constData(), size_t(utf8.size()), reinterpret_cast<unsigned char*>(resumo.data()), &tamanho,
                    EVP_sha256(), nullptr))
        return QStringLiteral("não foi possível calcular o resumo do texto");
    resumo.truncate(int(tamanho));
    resumo += char(ssl ? ssl->SSLXmlSignLib() : xsNone);
    if (Verificadas().Buscar(resumo, AVerificada)) {
        if (AExigeProtocolo && AVerificada.Dados.ProtChave.isEmpty()) {
            ASemProtocolo = true;
            return QStringLiteral("nota sem protocolo de autorização");
        }
        return QString();
    }
    const QString motivo = VerificarTexto(AComponente, ATexto, utf8, AVerificada, AExigeProtocolo, ASemProtocolo);
    if (motivo.isEmpty())
        Verificadas().Guardar(resumo, AVerificada);
    return motivo;
}

// Whether a row's stored text is a signed invoice at all (a summary's is not): only one is
// something to bind a file to.
bool TextoAssinado(const QString& ATexto)
{
    static const QRegularExpression assinatura(QStringLiteral("<([A-Za-z_][\\w.-]*:)?Signature[\\s>/]"));
    return ATexto.contains(assinatura);
}

// Why the invoice of AChave and ADigest is not the one the row was made with; empty when it is.
// A row with neither DIGVAL nor a signed text binds nothing: ASemVinculo is set and the reason
// says so.
QString MotivoVinculo(TKerboNFe& AComponente, const QString& AChave, const QString& ADigest, const QString& ATexto,
                      const TVinculoLinha& ALinha, bool* ASemVinculo = nullptr)
{
    if (ASemVinculo)
        *ASemVinculo = false;
    if (!ALinha.DigVal.trimmed().isEmpty()) {
        if (MesmoDigest(ALinha.DigVal, ADigest))
            return QString();
        if (!ALinha.De.isEmpty())
            return QStringLiteral("não é a nota já aceita desta chave (%1): a assinatura tem o DigestValue %2 e a "
                                  "aceita, %3")
                .arg(ALinha.De, ADigest, ALinha.DigVal.trimmed());
        return QStringLiteral("não é a nota da linha: a assinatura tem o DigestValue %1 e a linha, o DIGVAL %2")
            .arg(ADigest, ALinha.DigVal.trimmed());
    }
    if (!TextoAssinado(ALinha.TextoGuardado)) {
        if (ASemVinculo)
            *ASemVinculo = true;
        return QStringLiteral("a linha não tem DIGVAL nem o texto assinado da nota com que conferir o arquivo");
    }
    if (ALinha.TextoGuardado == ATexto)
        return QString();
    // The text the row was made with, checked as any other: its digest is the row's.
    TVerificada guardada;
    bool semProtocolo = false;
    if (const QString m = Verificar(AComponente, ALinha.TextoGuardado, guardada, false, semProtocolo); !m.isEmpty())
        return QStringLiteral("o texto assinado guardado na linha não confere (%1), e não há com que conferir o arquivo")
            .arg(EmUmaLinha(m).trimmed());
    if (guardada.Chave != AChave)
        return QStringLiteral("o texto assinado guardado na linha é da nota de chave %1, não da %2").arg(guardada.Chave, AChave);
    if (MesmoDigest(guardada.Digest, ADigest))
        return QString();
    return QStringLiteral("não é a nota da linha: a assinatura tem o DigestValue %1 e o texto guardado na linha, %2")
        .arg(ADigest, guardada.Digest);
}

}  // namespace

bool LinhaVincula(const TVinculoLinha& ALinha)
{
    return !ALinha.DigVal.trimmed().isEmpty() || TextoAssinado(ALinha.TextoGuardado);
}

TConferenciaNota ConferirNota(TKerboNFe& AComponente, const QByteArray& ABytes, const TNotaEsperada& AEsperada,
                              const QString& AOrigem)
{
    TConferenciaNota r;
    const auto recusar = [&r](TRecusaNota ATipo, const QString& AMotivo) {
        r.Recusa = ATipo;
        r.Motivo = EmUmaLinha(AMotivo).trimmed();
        return r;
    };
    TNotaConferida nota;
    nota.FOrigem = AOrigem;
    try {
        KerboNFeEstrutura::RecusarTamanho(ABytes.size());
        nota.FTexto = TextoUTF8(ABytes);
        // A shape no invoice has costs one pass, before any hash or parse.
        KerboNFeEstrutura::RecusarExcessos(nota.FTexto);
    } catch (const EKerboNFeRecusada& e) {
        return recusar(TRecusaNota::Recusada, e.Motivo());
    }
    bool semProtocolo = false;
    TVerificada verificada;
    const QString motivo = Verificar(AComponente, nota.FTexto, verificada, AEsperada.ExigeProtocolo, semProtocolo);
    if (!motivo.isEmpty())
        return recusar(semProtocolo ? TRecusaNota::SemProtocolo : TRecusaNota::Recusada, motivo);
    nota.FChave = verificada.Chave;
    nota.FDigest = verificada.Digest;
    nota.FAssinante = verificada.Assinante;
    nota.FDados = verificada.Dados;
    // The protocol of a denial or of a refusal carries the key and digest all the same.
    if (AEsperada.ExigeProtocolo && !Autorizada(nota.FDados.ProtCStat))
        return recusar(TRecusaNota::Recusada, QStringLiteral("o protocolo não é de autorização de uso (cStat %1: %2)")
                                                  .arg(nota.FDados.ProtCStat)
                                                  .arg(nota.FDados.ProtXMotivo.trimmed()));
    if (!AEsperada.Chave.isEmpty() && nota.FChave != AEsperada.Chave)
        return recusar(TRecusaNota::Recusada,
                       QStringLiteral("a nota do arquivo tem a chave %1, não a da linha (%2)").arg(nota.FChave, AEsperada.Chave));
    if (AEsperada.Empresa) {
        const TEmpresaNota& empresa = *AEsperada.Empresa;
        if (nota.FDados.EmitCNPJCPF != empresa.CNPJ)
            return recusar(TRecusaNota::OutroEmitente,
                           QStringLiteral("nota de outro emitente (%1)").arg(nota.FDados.EmitCNPJCPF));
        const TResultadoConfianca confianca =
            ConferirAssinante(nota.FAssinante, nota.FDados.EmitCNPJCPF, nota.FDados.DhEmiTexto, nota.FDados.SoData,
                              empresa.Certificado, empresa.PastaAC);
        if (!confianca.Confiavel())
            return recusar(TRecusaNota::Recusada, QStringLiteral("nota ") + confianca.Motivo);
    }
    std::optional<TVinculoLinha> linha;
    if (AEsperada.LinhaDaChave)
        linha = AEsperada.LinhaDaChave(nota.FChave);
    else if (!AEsperada.SemLinha)
        linha = AEsperada.Linha;
    if (linha) {
        bool semVinculo = false;
        const QString m = MotivoVinculo(AComponente, nota.FChave, nota.FDigest, nota.FTexto, *linha, &semVinculo);
        // The authority's own invoice, which its signature and protocol vouch for, gives such
        // a row what to bind to.
        if (semVinculo && AEsperada.AceitaLinhaSemVinculo) {
            if (nota.FDados.ProtChave.isEmpty())
                return recusar(TRecusaNota::SemProtocolo,
                               m + QStringLiteral(", e a nota não traz o protocolo de autorização"));
        } else if (!m.isEmpty()) {
            return recusar(TRecusaNota::Recusada, m);
        }
    }
    r.Nota = std::move(nota);
    return r;
}

TConferenciaNota ConferirArquivo(TKerboNFe& AComponente, const QString& AArquivo, const TNotaEsperada& AEsperada)
{
    TConferenciaNota r;
    r.Recusa = TRecusaNota::Recusada;
    const TArquivoLido lido = LerArquivoComum(AArquivo, KerboNFeEstrutura::TamanhoMaximoXml);
    if (!lido.Lido()) {
        r.Motivo = lido.Motivo;
        return r;
    }
    try {
        // A file reporting a size no invoice has was not even read.
        KerboNFeEstrutura::RecusarTamanho(lido.Tamanho);
    } catch (const EKerboNFeRecusada& e) {
        r.Motivo = EmUmaLinha(e.Motivo());
        return r;
    }
    return ConferirNota(AComponente, lido.Dados, AEsperada, AArquivo);
}

QString ConferirVinculo(TKerboNFe& AComponente, const TNotaConferida& ANota, const TVinculoLinha& ALinha)
{
    return MotivoVinculo(AComponente, ANota.Chave(), ANota.Digest(), ANota.Texto(), ALinha);
}
