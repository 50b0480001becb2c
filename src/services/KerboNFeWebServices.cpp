#include "KerboNFeWebServices.h"

#include "Ansi.h"
#include "DateTime.h"
#include "KerboDFeException.h"
#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"
#include "KerboValidador.h"
#include "tessalAuxiliar.h"
#include "tessalDistDFeInt.h"
#include "tessalLeitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

namespace {

const QString CRLF = QStringLiteral("\r\n");

bool SoDigitos(const QString& s, qsizetype tamanho)
{
    if (s.size() != tamanho)
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The n-th (0-based) element of that name in the text, tags included; empty when absent.
// Element names are matched exactly, followed by ">" or a blank, so "infEvento" never
// matches "infEventoX".
QString ElementoN(const QString& texto, const QString& tag, int n)
{
    const QString abre = u'<' + tag;
    const QString fecha = QStringLiteral("</") + tag + u'>';
    qsizetype pos = 0;
    int achados = 0;
    while (true) {
        qsizetype ini = texto.indexOf(abre, pos);
        if (ini < 0)
            return QString();
        const qsizetype depois = ini + abre.size();
        if (depois >= texto.size())
            return QString();
        const QChar c = texto.at(depois);
        if (c != u'>' && c != u' ' && c != u'/') {
            pos = depois;
            continue;
        }
        const qsizetype fim = texto.indexOf(fecha, depois);
        if (fim < 0)
            return QString();
        if (achados == n)
            return texto.mid(ini, fim + fecha.size() - ini);
        ++achados;
        pos = fim + fecha.size();
    }
}

// Content of the element (without its tags).
QString ConteudoDe(const QString& elemento)
{
    const qsizetype abre = elemento.indexOf(u'>');
    const qsizetype fecha = elemento.lastIndexOf(QLatin1String("</"));
    if (abre < 0 || fecha < abre)
        return QString();
    return elemento.mid(abre + 1, fecha - abre - 1);
}

QString EscaparAtributoXml(const QString& texto)
{
    QString r;
    r.reserve(texto.size());
    for (QChar c : texto) {
        switch (c.unicode()) {
        case u'&': r += QStringLiteral("&amp;"); break;
        case u'<': r += QStringLiteral("&lt;"); break;
        case u'>': r += QStringLiteral("&gt;"); break;
        case u'"': r += QStringLiteral("&quot;"); break;
        default: r += c;
        }
    }
    return r;
}

// Distributed documents set aside (unreadable, refused) go to a folder of their own under
// the download folder.
QString PastaSeparados(TArquivosConfNFe& arquivos, const QString& nome)
{
    const QString base =
        arquivos.DownloadDFe().PathDownload().isEmpty() ? arquivos.PathSalvar() : arquivos.DownloadDFe().PathDownload();
    return PastaComBarra(base) + nome;
}

// Those that could not be read, named by their NSU.
QString PastaIlegiveis(TArquivosConfNFe& arquivos) { return PastaSeparados(arquivos, QStringLiteral("Ilegiveis")); }

bool NSUSoDigitos(const QString& nsu)
{
    return !nsu.isEmpty() && nsu.size() <= 15 &&
           std::all_of(nsu.cbegin(), nsu.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Writes a file of one distributed document through the one writer. A failed write belongs
// to that document alone: false, with the writer's line (the file and the system's reason)
// in AFalha, never an exception that would take the rest of the answer with it. With AEscrito
// the text goes to a new hidden name beside nome, given there, for the caller to name it.
bool GravarDoDocumento(TKerboNFe& nfe, const QString& nome, const QString& conteudo, const QString& pasta,
                       QString& AFalha, QString* AEscrito = nullptr)
{
    try {
        // A handled failure of Gravar was logged by it already.
        if (AEscrito) {
            *AEscrito = nfe.GravarEmNomeNovo(nome, conteudo, pasta, true);
            if (!AEscrito->isEmpty())
                return true;
        } else if (nfe.Gravar(nome, conteudo, pasta, true)) {
            return true;
        }
        AFalha = QStringLiteral("o documento não pôde ser gravado em %1")
                     .arg(QDir::toNativeSeparators(PastaComBarra(pasta) + nome));
    } catch (const EKerboDFeCausaConhecida& e) {
        AFalha = e.Message();
    }
    return false;
}

// Writes the bytes of a document set aside exactly as they are, through the one writer, into a
// new hidden name beside nome: nothing added, nothing converted. The name written; or empty
// when it failed, which belongs to that document alone, with the file or folder and the
// system's reason in AFalha.
QString GravarBytesDoDocumento(TKerboNFe& nfe, const QString& nome, const QByteArray& bytes, const QString& pasta,
                               QString& AFalha)
{
    AFalha = CriarPastaOuMotivo(pasta);
    if (AFalha.isEmpty()) {
        try {
            return GravarArquivoNovo(PastaComBarra(pasta) + nome, bytes);
        } catch (const std::exception& e) {
            AFalha = MensagemDe(e);
        }
    }
    bool tratado = false;
    nfe.FazerLog(QStringLiteral("ERRO: ") + AFalha, tratado);
    return QString();
}

// Writes the bytes whole under a new hidden name, then gives them the first free name of the
// folder: ANome, else "<name>-2.<extension>"... Nothing there is replaced: stores number their
// NSUs apart, and one folder keeps what each set aside. The path kept; or empty, with the cause
// in AFalha and nothing left in the folder.
QString GuardarNoPrimeiroNomeLivre(TKerboNFe& nfe, const QByteArray& ABytes, const QString& APasta,
                                   const QString& ANome, QString& AFalha)
{
    const QString escrito = GravarBytesDoDocumento(nfe, ANome, ABytes, APasta, AFalha);
    if (escrito.isEmpty())
        return QString();
    try {
        const QString guardado = MoverSemSobrescrever(escrito, APasta, ANome);
        AFalha.clear();
        return guardado;
    } catch (const std::exception& e) {
        QFile::remove(escrito);
        AFalha = QString::fromUtf8(e.what());
    }
    return QString();
}

// A document that was not read is kept as it came, so that a later version can still read it,
// and the caller can go past it: Erro says why, ArquivoIlegivel where. Unpacked, it is kept as
// it came out of its docZip, byte for byte; a docZip that could not be unpacked is kept whole,
// its base64 text as it came. When it cannot be kept, FalhaArquivo says why.
void GuardarDocumentoIlegivel(TKerboNFe& nfe, TArquivosConfNFe& arquivos, TdocZipCollectionItem& doc)
{
    if (doc.Erro.isEmpty())
        doc.Erro = QStringLiteral("Documento NSU %1: tipo de documento não tratado (%2)").arg(doc.NSU, doc.SchemaRecebido);
    QString registro = QStringLiteral("Documento NSU ") + doc.NSU + QStringLiteral(" não pôde ser lido: ") + doc.Erro;
    // The NSU comes from outside and names the file: digits only.
    if (!NSUSoDigitos(doc.NSU)) {
        registro += QStringLiteral("; NSU inválido, documento não guardado");
    } else if (arquivos.Salvar()) {
        const bool descompactado = !doc.XMLOriginal.isEmpty();
        const QString nome = doc.NSU + (descompactado ? QStringLiteral(".xml") : QStringLiteral("-docZip.xml"));
        const QString pasta = PastaIlegiveis(arquivos);
        const QString docZip = QStringLiteral("<docZip NSU=\"") + doc.NSU + QStringLiteral("\" schema=\"") +
                               EscaparAtributoXml(doc.SchemaRecebido) + QStringLiteral("\">") + doc.InfZip +
                               QStringLiteral("</docZip>");
        doc.ArquivoIlegivel = GuardarNoPrimeiroNomeLivre(
            nfe, descompactado ? doc.XMLOriginal : DeclaracaoXmlUTF8().toUtf8() + docZip.toUtf8(), pasta, nome,
            doc.FalhaArquivo);
        if (!doc.ArquivoIlegivel.isEmpty()) {
            registro += QStringLiteral("; guardado em ") + doc.ArquivoIlegivel;
        } else {
            registro += QStringLiteral("; não guardado: ") + doc.FalhaArquivo;
        }
    }
    bool tratado = false;
    nfe.FazerLog(registro, tratado);
}

// Restores a value when the scope ends, whatever way it ends.
template <typename F>
struct AoSair {
    F f;
    ~AoSair() { f(); }
};
template <typename F>
AoSair(F) -> AoSair<F>;

}  // namespace

// =================================================================================
// TNFeWebService

TNFeWebService::TNFeWebService(TKerboNFe* AOwner)
    : TDFeWebService(AOwner), FPKerboNFe(AOwner), FPConfiguracoesNFe(AOwner ? AOwner->Configuracoes() : nullptr)
{
    FPLayout = LayNfeStatusServico;
    TNFeWebService::Clear();
}

void TNFeWebService::Clear()
{
    TDFeWebService::Clear();
    FPStatus = stIdle;
    if (FPKerboNFe && FPKerboNFe->SSL())
        FPKerboNFe->SSL()->SetUseCertificateHTTP(true);
}

void TNFeWebService::InicializarServico()
{
    TDFeWebService::InicializarServico();
    if (FPKerboNFe && FPKerboNFe->SSL())
        FOldSSLType = FPKerboNFe->SSL()->SSLType();
    FOldHeaderElement = FPHeaderElement;
    FEstadoGuardado = true;
    if (FPConfiguracoesNFe && FPConfiguracoesNFe->Geral()->VersaoDF() == ve400)
        FPHeaderElement.clear();
    if (FPKerboNFe)
        FPKerboNFe->SetStatus(FPStatus);
}

void TNFeWebService::FinalizarServico()
{
    TDFeWebService::FinalizarServico();
    if (FEstadoGuardado) {
        if (FPKerboNFe && FPKerboNFe->SSL())
            FPKerboNFe->SSL()->SetSSLType(FOldSSLType);
        FPHeaderElement = FOldHeaderElement;
        FEstadoGuardado = false;
    }
    if (FPKerboNFe && FPInformarOciosoAoFinalizar)
        FPKerboNFe->SetStatus(stIdle);
}

QString TNFeWebService::VersaoComoTexto(double AVersao)
{
    return NumeroParaTextoComSeparador(AVersao, u'.', QStringLiteral("0.00"));
}

void TNFeWebService::DefinirURL()
{
    FPVersaoServico.clear();
    FPURL.clear();
    FPServico.clear();
    FPSoapAction.clear();
    double versao = 0;
    FPKerboNFe->LerServicoDeParams(FPLayout, versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = VersaoComoTexto(versao);
}

QString TNFeWebService::GerarVersaoDadosSoap()
{
    if (FPVersaoServico.isEmpty())
        FPVersaoServico = FPKerboNFe->LerVersaoDeParams(FPLayout);
    return QStringLiteral("<versaoDados>") + FPVersaoServico + QStringLiteral("</versaoDados>");
}

void TNFeWebService::DefinirParamsIntegrador()
{
    TDFeWebService::DefinirParamsIntegrador();
    if (IKerboIntegradorWS* integrador = IntegradorWS())
        integrador->SetNomeComponente(ModeloDFParaSigla(FPConfiguracoesNFe->Geral()->ModeloDF()).toUpper());
}

void TNFeWebService::EnviarDados()
{
    // Only NFC-e calls go through an integrator.
    if (UsaIntegrador() && FPConfiguracoesNFe->Geral()->ModeloDF() == moNFe) {
        TKerboIntegrador* integrador = FPKerboNFe->Integrador();
        FPKerboNFe->SetIntegrador(nullptr);
        AoSair religar{[&] { FPKerboNFe->SetIntegrador(integrador); }};
        TDFeWebService::EnviarDados();
        return;
    }
    TDFeWebService::EnviarDados();
}

TtessalModeloDF TNFeWebService::ExtrairModeloChaveAcesso(const QString& Chave) const
{
    const QString chave = Chave.trimmed();
    if (!chave.isEmpty()) {
        bool ok = false;
        const TtessalModeloDF modelo = TextoParaModeloDF(ok, ModeloDaChave(chave));
        if (ok)
            return modelo;
    }
    return FPConfiguracoesNFe ? FPConfiguracoesNFe->Geral()->ModeloDF() : moNFe;
}

QString TNFeWebService::RetWSComoTexto() const
{
    return DecodificarUTF8(Ansi::Encode(FPRetWS));
}

// =================================================================================
// TDistribuicaoDFe

TDistribuicaoDFe::TDistribuicaoDFe(TKerboNFe* AOwner) : TNFeWebService(AOwner)
{
    TDistribuicaoDFe::Clear();
}

void TDistribuicaoDFe::Clear()
{
    TNFeWebService::Clear();
    FPStatus = stDistDFeInt;
    FPLayout = LayDistDFeInt;
    FPArqEnv = QStringLiteral("con-dist-dfe");
    FPArqResp = QStringLiteral("dist-dfe");
    FPBodyElement = QStringLiteral("nfeDistDFeInteresse");
    FPHeaderElement.clear();
    FretDistDFeInt = std::make_unique<TRetDistDFeInt>(QStringLiteral("NFe"));
    FListaArqs.clear();
    FFalhaCopiaResposta.clear();
}

void TDistribuicaoDFe::DefinirURL()
{
    FPVersaoServico.clear();
    FPURL.clear();
    double versao = VersaoDFParaNumero(FPConfiguracoesNFe->Geral()->VersaoDF());
    FPKerboNFe->LerServicoDeParams(ModeloDFParaSigla(ExtrairModeloChaveAcesso(chNFe)), QStringLiteral("AN"),
                                   FPConfiguracoesNFe->WebServices()->Ambiente(), LayOutParaTexto(LayDistDFeInt),
                                   versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = VersaoComoTexto(versao);
}

void TDistribuicaoDFe::DefinirServicoEAction()
{
    FPServico = GerarPrefixoWSDL() + QStringLiteral("NFeDistribuicaoDFe");
    FPSoapAction = FPServico + QStringLiteral("/nfeDistDFeInteresse");
}

void TDistribuicaoDFe::DefinirDadosMsg()
{
    TDistDFeInt pedido(FPVersaoServico,
                       QStringLiteral("xmlns=\"") + FPKerboNFe->GetNameSpaceURI() + u'"',
                       QStringLiteral("nfeDadosMsg"), QStringLiteral("consChNFe"), QStringLiteral("chNFe"), true);
    pedido.tpAmb = FPConfiguracoesNFe->WebServices()->Ambiente();
    pedido.cUFAutor = cUFAutor;
    pedido.CNPJCPF = CNPJCPF;
    pedido.ultNSU = ultNSU.trimmed();
    pedido.NSU = NSU.trimmed();
    pedido.Chave = chNFe.trimmed();
    AjustarOpcoes(pedido.Gerador.Opcoes);
    pedido.GerarXML();
    FPDadosMsg = pedido.Gerador.ArquivoFormatoXML;
}

QString TDistribuicaoDFe::NomeArquivoDocumento(const TdocZipCollectionItem& AItem)
{
    switch (AItem.schema) {
        case schresNFe:
            if (SoDigitos(AItem.resDFe.chDFe, 44))
                return AItem.resDFe.chDFe + QStringLiteral("-resNFe.xml");
            return QString();
        case schprocNFe:
            if (SoDigitos(AItem.resDFe.chDFe, 44))
                return AItem.resDFe.chDFe + QStringLiteral("-nfe.xml");
            return QString();
        case schresEvento: {
            const QString tipo = TpEventoParaTexto(AItem.resEvento.tpEvento);
            const QString chave = AItem.resEvento.chDFe;
            const int seq = AItem.resEvento.nSeqEvento;
            if (!SoDigitos(tipo, 6) || !SoDigitos(chave, 44) || seq < 0 || seq > 99)
                return QString();
            return tipo + chave + QString::number(seq).rightJustified(2, u'0') +
                   QStringLiteral("-resEventoNFe.xml");
        }
        case schprocEventoNFe: {
            // "ID" + type (6) + key (44) + sequence (2), nothing else.
            const QString id = AItem.procEvento.Id.trimmed();
            if (!id.startsWith(QLatin1String("ID")) || !SoDigitos(id.mid(2), 52))
                return QString();
            return id.mid(2) + QStringLiteral("-procEventoNFe.xml");
        }
        default:
            return QString();
    }
}

bool TDistribuicaoDFe::LiberarLinkSemDestino(TdocZipCollectionItem& ADoc, const QString& AArquivo)
{
    const QString link = MotivoLinkSemDestino(AArquivo);
    if (link.isEmpty())
        return true;
    const QString nativo = QDir::toNativeSeparators(AArquivo);
    bool tratado = false;
    if (LinkEmLaco(AArquivo)) {
        // Nothing mounted or put back ever mends a loop: waiting for it would stop the download
        // there for good.
        bool movido = false;
        const QString onde = SepararRecusado(AArquivo, &movido);
        if (movido) {
            ADoc.LinkSeparado = QStringLiteral("o arquivo %1 %2, e dá lugar ao documento que a SEFAZ enviou; %3")
                                    .arg(nativo, link, onde);
            FPKerboNFe->FazerLog(QStringLiteral("Documento NSU %1: ").arg(ADoc.NSU) + ADoc.LinkSeparado, tratado);
            return true;
        }
        ADoc.FalhaArquivo =
            QStringLiteral("não arquivado: o arquivo %1 %2, e ocupa o seu lugar; %3").arg(nativo, link, onde);
    } else {
        // Its target may come back (a share mounted again): the filing waits for it.
        ADoc.FalhaArquivo = QStringLiteral("não arquivado: o arquivo %1 %2, e fica como está").arg(nativo, link);
    }
    FPKerboNFe->FazerLog(QStringLiteral("Documento NSU %1 ").arg(ADoc.NSU) + ADoc.FalhaArquivo, tratado);
    return false;
}

QString TDistribuicaoDFe::SepararRecusado(const QString& AArquivo, bool* AMovido)
{
    if (AMovido)
        *AMovido = false;
    const QString nativo = QDir::toNativeSeparators(AArquivo);
    // One that could not even be read was not judged: it stays for the next try. A link is
    // moved as the link, whatever it names.
    if (!QFileInfo(AArquivo).isSymLink() && !QFileInfo(AArquivo).isReadable())
        return QStringLiteral("o arquivo fica em %1").arg(nativo);
    // Told before it goes: moved, a link that led back to its own path leads to what is filed there.
    const bool emLaco = LinkEmLaco(AArquivo);
    try {
        const QString destino = MoverSemSobrescrever(AArquivo, PastaRecusados());
        if (AMovido)
            *AMovido = true;
        QString r = QStringLiteral("o arquivo %1 foi movido para %2").arg(nativo, QDir::toNativeSeparators(destino));
        // The file the link names as the link holds it, never as seen from Recusados.
        if (const QString alvo = TextoDoLink(destino); !alvo.isEmpty())
            r += (emLaco ? QStringLiteral(" (link simbólico para %1, que estava em laço)")
                         : QStringLiteral(" (link simbólico para %1, que fica como está)"))
                     .arg(QDir::toNativeSeparators(alvo));
        return r;
    } catch (const std::exception& e) {
        return QStringLiteral("o arquivo fica em %1 (%2)").arg(nativo, MensagemDe(e));
    }
}

QString TDistribuicaoDFe::PastaRecusados()
{
    return PastaSeparados(*FPConfiguracoesNFe->Arquivos(), QStringLiteral("Recusados"));
}

bool TDistribuicaoDFe::Recusar(TdocZipCollectionItem& ADoc)
{
    // Only the check's verdict refuses. A failure of its own means (the database, a file it
    // reads) says nothing of the document: it is neither filed nor refused, and comes again.
    try {
        ADoc.MotivoRecusa = ConferirNotaCompleta(ADoc);
    } catch (const std::exception& e) {
        ADoc.MotivoRecusa.clear();
        ADoc.FalhaArquivo = QStringLiteral("a nota não pôde ser conferida (%1)").arg(EmUmaLinha(MensagemDe(e)));
        bool tratado = false;
        FPKerboNFe->FazerLog(QStringLiteral("Documento NSU %1 não arquivado: ").arg(ADoc.NSU) + ADoc.FalhaArquivo, tratado);
        return false;
    }
    if (ADoc.MotivoRecusa.isEmpty())
        return false;
    Separar(ADoc);
    return true;
}

void TDistribuicaoDFe::Separar(TdocZipCollectionItem& ADoc)
{
    // Written whole under a name of its own, then given the first free name of the folder. What
    // is kept is what came out of the docZip, byte for byte: the declaration and the reading the
    // filed documents get would make it another text, or no XML at all.
    const QString pasta = PastaRecusados();
    QString falha;
    ADoc.ArquivoRecusado = GuardarNoPrimeiroNomeLivre(
        *FPKerboNFe, ADoc.XMLOriginal.isEmpty() ? ADoc.XML : ADoc.XMLOriginal, pasta,
        FNomeArq.isEmpty() ? QStringLiteral("NSU%1.xml").arg(NSUSoDigitos(ADoc.NSU) ? ADoc.NSU : QStringLiteral("0"))
                           : FNomeArq,
        falha);
    if (!falha.isEmpty())
        falha.prepend(QStringLiteral(": "));
    // Kept nowhere, the authority's text would be lost: the filing stops here, so that the
    // document comes again once the folder takes it.
    if (ADoc.ArquivoRecusado.isEmpty())
        ADoc.FalhaArquivo = QStringLiteral("recusado (%1) e não guardado em %2%3")
                                .arg(ADoc.MotivoRecusa, QDir::toNativeSeparators(pasta), falha);
    bool tratado = false;
    FPKerboNFe->FazerLog(
        ADoc.ArquivoRecusado.isEmpty()
            ? QStringLiteral("Documento NSU %1 recusado (%2) e não guardado em %3%4").arg(ADoc.NSU, ADoc.MotivoRecusa, pasta, falha)
            : QStringLiteral("Documento NSU %1 recusado (%2), guardado em %3").arg(ADoc.NSU, ADoc.MotivoRecusa, ADoc.ArquivoRecusado),
        tratado);
}

void TDistribuicaoDFe::ArquivarNota(TdocZipCollectionItem& ADoc, const QString& APasta)
{
    // Written whole under a new name of its own, then given its name only while that is free.
    const QString destino = PastaComBarra(APasta) + FNomeArq;
    const QString nativo = QDir::toNativeSeparators(destino);
    QString falha;
    QString escrito;
    if (!GravarDoDocumento(*FPKerboNFe, FNomeArq, Ansi::Decode(ADoc.XML), APasta, falha, &escrito)) {
        ADoc.FalhaArquivo = QStringLiteral("não arquivado: ") + falha;
        return;
    }
    const auto arquivada = [&] {
        if (AoArquivarNota)
            AoArquivarNota(ADoc, destino);
    };
    // Never over what stands there, nor through a link standing there.
    const int erro = DarNomeSemSobrescrever(escrito, destino);
    if (erro == 0) {
        arquivada();
        return;
    }
    // Whatever stands under its name is read as any file of a shared folder: a FIFO or a
    // device there never holds the download nor fills its memory.
    const TArquivoLido guardado = LerArquivoComum(destino, KerboNFeEstrutura::TamanhoMaximoXml);
    const TArquivoLido nosso = LerArquivoComum(escrito, KerboNFeEstrutura::TamanhoMaximoXml);
    QFile::remove(escrito);
    // The same bytes: the document is the one filed, nothing to do.
    if (guardado.Lido() && nosso.Lido() && guardado.Dados == nosso.Dados) {
        arquivada();
        return;
    }
    if (guardado.Erro == ENOENT && !QFileInfo(destino).isSymLink()) {
        const QString falha = MensagemFalhaGravacao(APasta, DescreverErroSistema(erro));
        ADoc.FalhaArquivo = QStringLiteral("não arquivado: ") + falha;
        bool tratado = false;
        FPKerboNFe->FazerLog(QStringLiteral("ERRO: ") + falha, tratado);
        return;
    }
    // Another text or anything else under its name stays as it is; the authority's document is
    // then neither filed nor refused for it: the filing stops, and it comes again once the
    // name is free.
    ADoc.FalhaArquivo =
        guardado.Lido()
            ? QStringLiteral("não arquivado: o arquivo %1 já guarda outro texto desta nota, que fica como está").arg(nativo)
            : QStringLiteral("não arquivado: o arquivo %1 já existe e fica como está (%2)").arg(nativo, guardado.Motivo);
    bool tratado = false;
    FPKerboNFe->FazerLog(QStringLiteral("Documento NSU %1 ").arg(ADoc.NSU) + ADoc.FalhaArquivo, tratado);
}

QString TDistribuicaoDFe::GerarPathDistribuicao(const TdocZipCollectionItem& AItem)
{
    TArquivosConfNFe* arquivos = FPConfiguracoesNFe->Arquivos();
    TDateTime data;
    if (arquivos->EmissaoPathNFe()) {
        data = AItem.resDFe.dhEmi;
        if (double(data) == 0)
            data = AItem.resEvento.dhEvento;
        if (double(data) == 0)
            data = AItem.procEvento.dhEvento;
    } else {
        data = Now();
    }
    // Documents of the answer name the folders: only their digits go into a path.
    const QString ie = ApenasAlfanumericos(AItem.resDFe.IE);
    switch (AItem.schema) {
        case schresNFe:
        case schprocNFe:
            return arquivos->GetPathDownload(AItem.resDFe.xNome, ApenasDigitos(AItem.resDFe.CNPJCPF), ie, data);
        case schresEvento:
            return arquivos->GetPathDownloadEvento(AItem.resEvento.tpEvento, AItem.resDFe.xNome,
                                                   ApenasDigitos(AItem.resEvento.CNPJCPF), ie, data);
        case schprocEventoNFe:
            return arquivos->GetPathDownloadEvento(AItem.procEvento.tpEvento, AItem.resDFe.xNome,
                                                   ApenasDigitos(AItem.procEvento.CNPJ), ie, data);
        default:
            return QString();
    }
}

bool TDistribuicaoDFe::TratarResposta()
{
    FPRetWS = ExtrairTagXmlDaLista({QStringLiteral("nfeDistDFeInteresseResult"), QStringLiteral("nfeResultMsg")},
                                   FPRetornoWS, false, true)
                  .trimmed();
    VerificarSemResposta();

    FretDistDFeInt->Leitor.Arquivo = RetWSComoTexto();
    if (!FretDistDFeInt->LerXml())
        throw EKerboDFeException(QStringLiteral("Resposta do webservice sem o elemento esperado: retDistDFeInt") +
                                 (FretDistDFeInt->ErroLeitura.isEmpty() ? QString()
                                                                         : CRLF + FretDistDFeInt->ErroLeitura));

    TArquivosConfNFe* arquivos = FPConfiguracoesNFe->Arquivos();
    bool parado = false;
    for (int i = 0; i < FretDistDFeInt->docZip.Count(); ++i) {
        TdocZipCollectionItem& doc = *FretDistDFeInt->docZip.GetItem(i);
        FNomeArq.clear();
        // Filed or kept: the unpacked copy goes, the document's XML stays for the callers.
        AoSair liberar{[&doc] { doc.XMLOriginal = QByteArray(); }};
        // After a document that could not be kept nothing more is filed: the rest of the
        // answer comes again with it.
        if (parado)
            continue;
        AoSair parar{[&] { parado = !doc.FalhaArquivo.isEmpty(); }};
        if (doc.XML.isEmpty()) {
            GuardarDocumentoIlegivel(*FPKerboNFe, *arquivos, doc);
            continue;
        }
        FNomeArq = NomeArquivoDocumento(doc);
        if (!doc.ConteudoDivergente.isEmpty()) {
            // Not what it says it is: never filed as that, nor checked as what it is.
            doc.MotivoRecusa = doc.ConteudoDivergente;
            Separar(doc);
            continue;
        }
        const bool evento = doc.schema == schresEvento || doc.schema == schprocEventoNFe;
        const bool nomeavel = evento || doc.schema == schresNFe || doc.schema == schprocNFe;
        if (FNomeArq.isEmpty()) {
            if (nomeavel) {
                bool tratado = false;
                FPKerboNFe->FazerLog(QStringLiteral("Documento NSU ") + doc.NSU +
                                         QStringLiteral(" ignorado: chave ou identificação inválida para nome de arquivo"),
                                     tratado);
            }
            continue;
        }
        FListaArqs.append(FNomeArq);
        if (arquivos->Salvar() && (!evento || arquivos->SalvarEvento())) {
            // The check may also find its name taken by what it cannot set aside.
            if (doc.schema == schprocNFe && ConferirNotaCompleta && (Recusar(doc) || !doc.FalhaArquivo.isEmpty()))
                continue;
            const QString pasta = GerarPathDistribuicao(doc);
            if (!LiberarLinkSemDestino(doc, PastaComBarra(pasta) + FNomeArq))
                continue;
            QString falha;
            if (doc.schema == schprocNFe)
                ArquivarNota(doc, pasta);
            else if (!GravarDoDocumento(*FPKerboNFe, FNomeArq, Ansi::Decode(doc.XML), pasta, falha))
                doc.FalhaArquivo = QStringLiteral("não arquivado: ") + falha;
        }
    }

    // Callers see the documents with their XML and no file name: the names of the call are
    // in ListaArqs. The first reading already decoded every text node on its own, so it
    // serves as that reading.
    for (int i = 0; i < FretDistDFeInt->docZip.Count(); ++i)
        FretDistDFeInt->docZip.GetItem(i)->NomeArq.clear();

    FPMsg = FretDistDFeInt->xMotivo;
    return FretDistDFeInt->cStat == 137 || FretDistDFeInt->cStat == 138;
}

void TDistribuicaoDFe::SalvarResposta()
{
    try {
        TNFeWebService::SalvarResposta();
    } catch (const EKerboDFeCausaConhecida& e) {
        FFalhaCopiaResposta = e.Message();
    }
}

QString TDistribuicaoDFe::GerarMsgLog()
{
    const TRetDistDFeInt& r = *FretDistDFeInt;
    return QStringLiteral("Versão Layout: %1 ").arg(r.versao) + CRLF +
           QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteParaTexto(r.tpAmb)) + CRLF +
           QStringLiteral("Versão Aplicativo: %1 ").arg(r.verAplic) + CRLF +
           QStringLiteral("Status Código: %1 ").arg(r.cStat) + CRLF +
           QStringLiteral("Status Descrição: %1 ").arg(r.xMotivo) + CRLF +
           QStringLiteral("Resposta: %1 ").arg(DataHoraOuVazio(r.dhResp)) + CRLF +
           QStringLiteral("Último NSU: %1 ").arg(r.ultNSU) + CRLF +
           QStringLiteral("Máximo NSU: %1 ").arg(r.maxNSU) + CRLF;
}

QString TDistribuicaoDFe::GerarMsgErro(const std::exception&)
{
    return QStringLiteral("WebService Distribuição de DFe:") + CRLF +
           QStringLiteral("- Inativo ou Inoperante tente novamente.");
}

// =================================================================================
// TNFeEnvEvento

TNFeEnvEvento::TNFeEnvEvento(TKerboNFe* AOwner, TEventoNFe* AEvento) : TNFeWebService(AOwner), FPEvento(AEvento)
{
    TNFeEnvEvento::Clear();
}

void TNFeEnvEvento::Clear()
{
    TNFeWebService::Clear();
    FPStatus = stNFeEvento;
    FPLayout = LayNFeEvento;
    FPArqEnv = QStringLiteral("ped-eve");
    FPArqResp = QStringLiteral("eve");
    cStat = 0;
    xMotivo.clear();
    FCNPJ.clear();
    if (FPConfiguracoesNFe)
        TpAmb = FPConfiguracoesNFe->WebServices()->Ambiente();
    FEventoRetorno = std::make_unique<TRetEventoNFe>();
}

QString TNFeEnvEvento::GerarPrefixoArquivo()
{
    return QString::number(idLote);
}

TSchemaNFe TNFeEnvEvento::SchemaDoEvento(TtessalTpEvento ATipo)
{
    switch (ATipo) {
        case teCCe: return schEnvCCe;
        case teCancelamento: return schcancNFe;
        case teManifDestConfirmacao: return schManifDestConfirmacao;
        case teManifDestCiencia: return schManifDestCiencia;
        case teManifDestDesconhecimento: return schManifDestDesconhecimento;
        case teManifDestOperNaoRealizada: return schManifDestOperNaoRealizada;
        case teEPECNFe: return schEnvEPEC;
        case tePedProrrog1: return schPedProrrog1;
        case tePedProrrog2: return schPedProrrog2;
        case teCanPedProrrog1: return schCanPedProrrog1;
        case teCanPedProrrog2: return schCanPedProrrog2;
        case teCancSubst: return schCancSubst;
        case teComprEntregaNFe: return schCompEntrega;
        case teCancComprEntregaNFe: return schCancCompEntrega;
        case teAtorInteressadoNFe: return schAtorInteressadoNFe;
        default: return schErro;
    }
}

void TNFeEnvEvento::DefinirURL()
{
    if (!FPEvento || FPEvento->Evento.Count() == 0)
        throw EKerboNFeException(QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote"));
    const TInfEvento& primeiro = FPEvento->Evento.GetItem(0)->InfEvento;

    FPLayout = LayNFeEvento;
    double versao = VersaoDFParaNumero(FPConfiguracoesNFe->Geral()->VersaoDF());
    FCNPJ = primeiro.CNPJ;
    TpAmb = primeiro.tpAmb;
    FIE = primeiro.detEvento.IE;
    const QString modelo = ModeloDFParaSigla(ExtrairModeloChaveAcesso(primeiro.chNFe));

    QString uf;
    switch (FPConfiguracoesNFe->Geral()->FormaEmissao()) {
        case teSVCAN: uf = QStringLiteral("SVC-AN"); break;
        case teSVCRS: uf = QStringLiteral("SVC-RS"); break;
        default: uf = CodigoUFParaSigla(CodigoUFDaChave(primeiro.chNFe)); break;
    }

    if (primeiro.tpEvento == teEPECNFe && FPConfiguracoesNFe->WebServices()->UFCodigo() == 35 &&
        FPConfiguracoesNFe->Geral()->ModeloDF() == moNFCe) {
        FPLayout = LayNFCeEPEC;
    } else {
        switch (primeiro.tpEvento) {
            case teCCe:
            case teCancelamento:
            case tePedProrrog1:
            case tePedProrrog2:
            case teCanPedProrrog1:
            case teCanPedProrrog2:
            case teCancSubst:
            case teComprEntregaNFe:
            case teCancComprEntregaNFe:
                break;
            default:
                FPLayout = LayNFeEventoAN;
                uf = QStringLiteral("AN");
                break;
        }
    }

    FPURL.clear();
    FPKerboNFe->LerServicoDeParams(modelo, uf, TpAmb, LayOutParaTexto(FPLayout), versao, FPURL, FPServico,
                                   FPSoapAction);
    FPVersaoServico = VersaoComoTexto(versao);
}

void TNFeEnvEvento::DefinirServicoEAction()
{
    if (FPConfiguracoesNFe->Geral()->VersaoDF() < ve400) {
        FPServico = GerarPrefixoWSDL() + QStringLiteral("RecepcaoEvento");
        FPSoapAction = FPServico;
    } else {
        if (FPServico.isEmpty())
            FPServico = GerarPrefixoWSDL() + QStringLiteral("NFeRecepcaoEvento4");
        // The national environment's WSDL names its operation differently from the states';
        // a services table without SoapAction keys must not bring back the states' one.
        if (FPSoapAction.isEmpty())
            FPSoapAction = FPServico + (FPLayout == LayNFeEventoAN ? QStringLiteral("/nfeRecepcaoEventoNF")
                                                                  : QStringLiteral("/nfeRecepcaoEvento"));
    }
}

void TNFeEnvEvento::DefinirDadosMsg()
{
    TEventoNFe envio;
    envio.idLote = idLote;
    TSchemaNFe schemaLote = schErro;
    QList<TSchemaNFe> schemas;

    for (int i = 0; i < FPEvento->Evento.Count(); ++i) {
        const TInfEvento& origem = FPEvento->Evento.GetItem(i)->InfEvento;
        TInfEvento& ev = envio.Evento.New()->InfEvento;
        ev.tpAmb = TpAmb;
        ev.CNPJ = origem.CNPJ;
        ev.SetcOrgao(origem.cOrgao());
        ev.chNFe = origem.chNFe;
        ev.dhEvento = origem.dhEvento;
        ev.tpEvento = origem.tpEvento;
        ev.nSeqEvento = origem.nSeqEvento;
        ev.versaoEvento = origem.versaoEvento;
        const TDetEvento& od = origem.detEvento;
        TDetEvento& d = ev.detEvento;
        switch (origem.tpEvento) {
            case teCCe:
                d.xCorrecao = od.xCorrecao;
                d.SetxCondUso(od.xCondUso());
                break;
            case teCancelamento:
                d.nProt = od.nProt;
                d.xJust = od.xJust;
                break;
            case teManifDestOperNaoRealizada:
                d.xJust = od.xJust;
                break;
            case teEPECNFe:
                d.cOrgaoAutor = od.cOrgaoAutor;
                d.tpAutor = od.tpAutor;
                d.verAplic = od.verAplic;
                d.dhEmi = od.dhEmi;
                d.tpNF = od.tpNF;
                d.IE = od.IE;
                d.dest.UF = od.dest.UF;
                d.dest.CNPJCPF = od.dest.CNPJCPF;
                d.dest.idEstrangeiro = od.dest.idEstrangeiro;
                d.dest.IE = od.dest.IE;
                d.vNF = od.vNF;
                d.vICMS = od.vICMS;
                d.vST = od.vST;
                break;
            case tePedProrrog1:
            case tePedProrrog2:
                d.nProt = od.nProt;
                for (int k = 0; k < od.itemPedido.Count(); ++k) {
                    auto* item = d.itemPedido.New();
                    item->numItem = od.itemPedido.GetItem(k)->numItem;
                    item->qtdeItem = od.itemPedido.GetItem(k)->qtdeItem;
                }
                break;
            case teCanPedProrrog1:
            case teCanPedProrrog2:
                d.idPedidoCancelado = od.idPedidoCancelado;
                d.nProt = od.nProt;
                break;
            case teCancSubst:
                d.cOrgaoAutor = od.cOrgaoAutor;
                d.tpAutor = od.tpAutor;
                d.verAplic = od.verAplic;
                d.nProt = od.nProt;
                d.xJust = od.xJust;
                d.chNFeRef = od.chNFeRef;
                break;
            case teComprEntregaNFe:
                d.nProt = od.nProt;
                d.dhEntrega = od.dhEntrega;
                d.nDoc = od.nDoc;
                d.xNome = od.xNome;
                d.latGPS = od.latGPS;
                d.longGPS = od.longGPS;
                d.hashComprovante = od.hashComprovante;
                d.dhHashComprovante = od.dhHashComprovante;
                break;
            case teCancComprEntregaNFe:
                d.nProtEvento = od.nProtEvento;
                break;
            case teAtorInteressadoNFe:
                d.cOrgaoAutor = od.cOrgaoAutor;
                d.tpAutor = od.tpAutor;
                d.verAplic = od.verAplic;
                for (int k = 0; k < od.autXML.Count(); ++k)
                    d.autXML.New()->CNPJCPF = od.autXML.GetItem(k)->CNPJCPF;
                d.tpAutorizacao = od.tpAutorizacao;
                d.SetxCondUso(od.xCondUso());
                break;
            default:
                break;
        }
        const TSchemaNFe s = SchemaDoEvento(origem.tpEvento);
        schemas.append(s);
        if (s != schErro)
            schemaLote = s;
    }

    envio.Versao = FPVersaoServico;
    AjustarOpcoes(envio.Gerador.Opcoes);
    if (schemaLote == schAtorInteressadoNFe)
        envio.Gerador.Opcoes.RetirarAcentos = false;
    envio.GerarXML();
    const QString escrito = envio.Gerador.ArquivoFormatoXML;

    // One signature per event: each evento element is signed on its own, in the UTF-8 form
    // the signer takes, and the batch is put together around them.
    const qsizetype inicioEventos = escrito.indexOf(QLatin1String("<evento "));
    const QString cabecalho = inicioEventos >= 0 ? escrito.left(inicioEventos) : escrito;
    QString eventos;
    if (inicioEventos >= 0) {
        const qsizetype fimLote = escrito.lastIndexOf(QLatin1String("</envEvento>"));
        eventos = escrito.mid(inicioEventos, (fimLote > inicioEventos ? fimLote : escrito.size()) - inicioEventos);
    }
    eventos = Ansi::Decode(CodificarUTF8(eventos));

    QString assinados;
    QString declaracao;
    const QString fimEvento = QStringLiteral("</evento>");
    while (eventos.contains(fimEvento)) {
        const qsizetype fim = eventos.indexOf(fimEvento) + fimEvento.size();
        const QString evento = eventos.left(fim);
        eventos = eventos.mid(fim);
        AssinarXML(evento, QStringLiteral("evento"), QStringLiteral("infEvento"),
                   QStringLiteral("Falha ao assinar o Envio de Evento "));
        QString assinado = FPDadosMsg;
        // A declaration may stand only at the start of the message: one is kept, in front.
        const QString decl = ExtrairCabecalhoXml(assinado);
        if (!decl.isEmpty() && assinado.trimmed().startsWith(decl)) {
            if (declaracao.isEmpty())
                declaracao = decl;
            assinado = RemoverCabecalhoXml(assinado);
        }
        assinados += assinado;
    }
    FPDadosMsg = declaracao + cabecalho + assinados + QStringLiteral("</envEvento>");

    // The whole message against its schema, then each event's detail against its own.
    FPMsg.clear();
    const QString arqSchema = FPKerboNFe->GerarNomeArqSchema(FPLayout, TextoParaNumeroDef(FPVersaoServico, 0));
    const bool valido = FPKerboNFe->SSL()->Validar(FPDadosMsg, arqSchema, FPMsg);
    if (!valido || schemaLote == schErro) {
        if (schemaLote == schErro && FPMsg.isEmpty())
            FPMsg = QStringLiteral("Schema do Evento não foi definido");
        throw EKerboNFeException(QStringLiteral("Falha na validação da Mensagem do Evento: ") + FPMsg);
    }
    ValidarDetalhes(escrito, schemas);

    for (int i = 0; i < FPEvento->Evento.Count() && i < envio.Evento.Count(); ++i)
        FPEvento->Evento.GetItem(i)->InfEvento.id = envio.Evento.GetItem(i)->InfEvento.id;
}

void TNFeEnvEvento::ValidarDetalhes(const QString& AXMLNaoAssinado, const QList<TSchemaNFe>& ASchemas)
{
    const double versao = TextoParaNumeroDef(FPVersaoServico, 0);
    for (int i = 0; i < ASchemas.size(); ++i) {
        if (ASchemas[i] == schErro)
            continue;  // a type without a detail schema has nothing to check here
        const QString evento = ElementoN(AXMLNaoAssinado, QStringLiteral("evento"), i);
        const QString det = ElementoN(evento, QStringLiteral("detEvento"), 0);
        const QString xml = QStringLiteral("<detEvento versao=\"") + FPVersaoServico + QStringLiteral("\" xmlns=\"") +
                            FPKerboNFe->GetNameSpaceURI() + QStringLiteral("\">") + ConteudoDe(det) +
                            QStringLiteral("</detEvento>");
        const QString arq = FPKerboNFe->GerarNomeArqSchemaEvento(ASchemas[i], versao);
        QString erro;
        if (!FPKerboNFe->SSL()->Validar(xml, arq, erro)) {
            FPMsg = erro;
            throw EKerboNFeException(QStringLiteral("Falha na validação dos dados do Evento: ") + FPMsg);
        }
    }
}

void TNFeEnvEvento::DefinirParamsIntegrador()
{
    TNFeWebService::DefinirParamsIntegrador();
    IKerboIntegradorWS* integrador = IntegradorWS();
    if (!integrador)
        return;
    // The integrator ties a cancellation to the NFC-e it voids: its number, time and value.
    const TNotasFiscais& notas = FPKerboNFe->NotasFiscais();
    if (FPEvento && FPEvento->Evento.Count() > 0 &&
        FPEvento->Evento.GetItem(0)->InfEvento.tpEvento == teCancelamento && notas.Count() > 0) {
        const TNFe& nfe = notas.Items(0)->NFe();
        QStringList& p = integrador->Parametros();
        p.removeIf([](const QString& s) { return s.startsWith(QLatin1String("versaoDados=")); });
        p.append(QStringLiteral("versaoDados=") +
                 NumeroParaTextoComSeparador(nfe.infNFe.Versao(), u'.', QStringLiteral("0.00")));
        p.append(QStringLiteral("NumeroNFCe=") + ApenasDigitos(nfe.infNFe.ID));
        p.append(QStringLiteral("DataHoraNFCeGerado=") + FormatDateTime(QStringLiteral("yyyymmddhhnnss"), nfe.Ide.dEmi));
        p.append(QStringLiteral("ValorNFCe=") +
                 NumeroParaTextoComSeparador(nfe.Total.ICMSTot.vNF.ToDouble(), u'.', QStringLiteral("0.00")));
    }
    integrador->SetNomeMetodo(QStringLiteral("RecepcaoEvento"),
                              FPConfiguracoesNFe->WebServices()->Ambiente() == taHomologacao);
}

QString TNFeEnvEvento::GerarPathEvento(const QString& ACNPJ, const QString& AIE)
{
    const TtessalTpEvento tipo =
        FPEvento && FPEvento->Evento.Count() > 0 ? FPEvento->Evento.GetItem(0)->InfEvento.tpEvento : teNaoMapeado;
    return FPConfiguracoesNFe->Arquivos()->GetPathEvento(tipo, ACNPJ, AIE);
}

bool TNFeEnvEvento::TratarResposta()
{
    FPEvento->idLote = idLote;
    FPRetWS = ExtrairTagXmlDaLista({QStringLiteral("nfeRecepcaoEventoResult"), QStringLiteral("nfeRecepcaoEventoNFResult"),
                                    QStringLiteral("nfeResultMsg")},
                                   FPRetornoWS, false, true)
                  .trimmed();
    VerificarSemResposta();

    // Text nodes are decoded by the reader's own parse; the answer is never decoded whole.
    FEventoRetorno->Leitor.Arquivo = RetWSComoTexto();
    if (!FEventoRetorno->LerXml() || !FPRetWS.contains(QLatin1String("retEnvEvento")))
        throw EKerboDFeException(QStringLiteral("Resposta do webservice sem o elemento esperado: retEnvEvento"));
    cStat = FEventoRetorno->cStat;
    xMotivo = FEventoRetorno->xMotivo;
    FPMsg = xMotivo;
    TpAmb = FEventoRetorno->tpAmb;
    if (cStat != 128)
        return false;

    const QString versao = FPKerboNFe->LerVersaoDeParams(LayNFeEvento);
    const QString ns = FPKerboNFe->GetNameSpaceURI();
    for (int i = 0; i < FPEvento->Evento.Count(); ++i) {
        TInfEventoCollectionItem& ev = *FPEvento->Evento.GetItem(i);
        // The answer item of this event: same key, type and sequence.
        int j = -1;
        for (int k = 0; k < FEventoRetorno->retEvento.Count(); ++k) {
            const TRetInfEvento& r = FEventoRetorno->retEvento.GetItem(k)->RetInfEvento;
            if (r.chNFe == ev.InfEvento.chNFe && r.tpEvento == ev.InfEvento.tpEvento &&
                r.nSeqEvento == ev.InfEvento.nSeqEvento) {
                j = k;
                break;
            }
        }
        if (j < 0)
            continue;
        TRetInfEvento& item = FEventoRetorno->retEvento.GetItem(j)->RetInfEvento;
        ev.RetInfEvento.tpAmb = item.tpAmb;
        ev.RetInfEvento.nProt = item.nProt;
        ev.RetInfEvento.dhRegEvento = item.dhRegEvento;
        ev.RetInfEvento.cStat = item.cStat;
        ev.RetInfEvento.xMotivo = item.xMotivo;

        if (item.cStat != 135 && item.cStat != 136 && item.cStat != 155) {
            ev.RetInfEvento.XML.clear();
            item.XML.clear();
            continue;
        }

        // Both parts in the same form: the UTF-8 bytes one per character.
        const QString enviado = ElementoN(FPDadosMsg, QStringLiteral("evento"), i);
        const QString assinatura = ElementoN(enviado, QStringLiteral("Signature"), 0);
        const QString proc =
            QStringLiteral("<procEventoNFe versao=\"") + versao + QStringLiteral("\" xmlns=\"") + ns +
            QStringLiteral("\"><evento versao=\"") + versao + QStringLiteral("\">") +
            ElementoN(enviado, QStringLiteral("infEvento"), 0) +
            QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">") +
            ElementoN(assinatura, QStringLiteral("SignedInfo"), 0) +
            ElementoN(assinatura, QStringLiteral("SignatureValue"), 0) +
            ElementoN(assinatura, QStringLiteral("KeyInfo"), 0) + QStringLiteral("</Signature></evento>") +
            QStringLiteral("<retEvento versao=\"") + versao + QStringLiteral("\">") +
            ElementoN(FPRetWS, QStringLiteral("infEvento"), j) + QStringLiteral("</retEvento></procEventoNFe>");

        if (FPConfiguracoesNFe->Arquivos()->Salvar()) {
            const QString id = ev.InfEvento.id;
            if (id.startsWith(QLatin1String("ID")) && SoDigitos(id.mid(2), 52)) {
                const QString pasta = PastaComBarra(GerarPathEvento(ev.InfEvento.CNPJ, ev.InfEvento.detEvento.IE));
                const QString nome = id.mid(2) + QStringLiteral("-procEventoNFe.xml");
                FPKerboNFe->Gravar(nome, proc, pasta, true);
                ev.RetInfEvento.NomeArquivo = pasta + nome;
                item.NomeArquivo = pasta + nome;
            } else {
                bool tratado = false;
                FPKerboNFe->FazerLog(QStringLiteral("Evento com identificação inválida não foi gravado: ") + id,
                                     tratado);
            }
        }
        // Kept as the well-formed document that was filed, in characters.
        const QString texto = DecodificarUTF8(Ansi::Encode(proc));
        ev.RetInfEvento.XML = texto;
        item.XML = texto;
    }
    return true;
}

QString TNFeEnvEvento::GerarMsgLog()
{
    const TRetEventoNFe& r = *FEventoRetorno;
    QString s = QStringLiteral("Versão Layout: %1 ").arg(r.versao) + CRLF +
                QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteParaTexto(r.tpAmb)) + CRLF +
                QStringLiteral("Versão Aplicativo: %1 ").arg(r.verAplic) + CRLF +
                QStringLiteral("Status Código: %1 ").arg(r.cStat) + CRLF +
                QStringLiteral("Status Descrição: %1 ").arg(r.xMotivo) + CRLF;
    if (r.retEvento.Count() > 0)
        s += QStringLiteral("Recebimento: %1 ").arg(DataHoraOuVazio(r.retEvento.GetItem(0)->RetInfEvento.dhRegEvento)) +
             CRLF;
    return s;
}

// =================================================================================
// TAdministrarCSCNFCe

TAdministrarCSCNFCe::TAdministrarCSCNFCe(TKerboNFe* AOwner) : TNFeWebService(AOwner)
{
    TAdministrarCSCNFCe::Clear();
}

void TAdministrarCSCNFCe::Clear()
{
    TNFeWebService::Clear();
    FPStatus = stAdmCSCNFCe;
    FPLayout = LayAdministrarCSCNFCe;
    FPArqEnv = QStringLiteral("ped-csc");
    FPArqResp = QStringLiteral("csc");
    FretAdmCSCNFCe = std::make_unique<TRetAdmCSCNFCe>();
}

void TAdministrarCSCNFCe::DefinirServicoEAction()
{
    FPServico = GerarPrefixoWSDL() + QStringLiteral("CscNFCe");
    FPSoapAction = FPServico + QStringLiteral("/admCscNFCe");
}

void TAdministrarCSCNFCe::DefinirDadosMsg()
{
    TAdmCSCNFCe pedido;
    pedido.tpAmb = FPConfiguracoesNFe->WebServices()->Ambiente();
    pedido.raizCNPJ = RaizCNPJ;
    pedido.indOP = indOP;
    pedido.idCsc = idCsc;
    pedido.codigoCsc = codigoCsc;
    pedido.Versao = FPVersaoServico;
    AjustarOpcoes(pedido.Gerador.Opcoes);
    pedido.GerarXML();
    FPDadosMsg = pedido.Gerador.ArquivoFormatoXML;
}

bool TAdministrarCSCNFCe::TratarResposta()
{
    FPRetWS = ExtrairTagXmlDaLista({QStringLiteral("cscNFCeResult"), QStringLiteral("nfeResultMsg")}, FPRetornoWS,
                                   false, true)
                  .trimmed();
    VerificarSemResposta();
    FretAdmCSCNFCe->Leitor.Arquivo = RetWSComoTexto();
    if (!FretAdmCSCNFCe->LerXml())
        throw EKerboDFeException(QStringLiteral("Resposta do webservice sem o elemento esperado: retAdmCscNFCe"));
    FPMsg = FretAdmCSCNFCe->xMotivo;
    const int c = FretAdmCSCNFCe->cStat;
    return c >= 150 && c <= 153;
}

QString TAdministrarCSCNFCe::GerarMsgLog()
{
    const TRetAdmCSCNFCe& r = *FretAdmCSCNFCe;
    return QStringLiteral("Versão Layout: %1 ").arg(r.versao) + CRLF +
           QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteParaTexto(r.tpAmb)) + CRLF +
           QStringLiteral("Status Código: %1 ").arg(r.cStat) + CRLF +
           QStringLiteral("Status Descrição: %1 ").arg(r.xMotivo) + CRLF;
}

QString TAdministrarCSCNFCe::GerarMsgErro(const std::exception&)
{
    return QStringLiteral("WebService Administrar CSC da NFC-e:") + CRLF +
           QStringLiteral("- Inativo ou Inoperante tente novamente.");
}

// =================================================================================
// TNFeEnvioWebService

TNFeEnvioWebService::TNFeEnvioWebService(TKerboNFe* AOwner) : TNFeWebService(AOwner)
{
    TNFeEnvioWebService::Clear();
}

void TNFeEnvioWebService::Clear()
{
    TNFeWebService::Clear();
    FVersao.clear();
    FPStatus = stEnvioWebService;
}

void TNFeEnvioWebService::DefinirURL()
{
    FPURL = URLEnvio;
}

void TNFeEnvioWebService::DefinirServicoEAction()
{
    FPSoapAction = SoapActionEnvio;
    FPServico = SoapActionEnvio;
}

void TNFeEnvioWebService::DefinirDadosMsg()
{
    TLeitor leitor;
    leitor.Arquivo = XMLEnvio;
    leitor.Grupo = XMLEnvio;
    FVersao = leitor.rAtributo(QStringLiteral("versao"), QString());
    FPDadosMsg = XMLEnvio;
}

QString TNFeEnvioWebService::GerarVersaoDadosSoap()
{
    return QStringLiteral("<versaoDados>") + FVersao + QStringLiteral("</versaoDados>");
}

bool TNFeEnvioWebService::TratarResposta()
{
    FPRetWS = ExtrairTagXml(FPRetornoWS, QStringLiteral("soap:Body"), false, true);
    VerificarSemResposta();
    return true;
}

QString TNFeEnvioWebService::GerarMsgErro(const std::exception&)
{
    return QStringLiteral("WebService: ") + FPServico + CRLF + QStringLiteral("- Inativo ou Inoperante tente novamente.");
}

// =================================================================================
// TWebServices

TWebServices::TWebServices(TKerboNFe* AOwner) : FKerboNFe(AOwner)
{
    TNotasFiscais* notas = &AOwner->NotasFiscais();
    FStatusServico = std::make_unique<TNFeStatusServico>(AOwner);
    FEnviar = std::make_unique<TNFeRecepcao>(AOwner, notas);
    FRetorno = std::make_unique<TNFeRetRecepcao>(AOwner, notas);
    FRecibo = std::make_unique<TNFeRecibo>(AOwner, notas);
    FConsulta = std::make_unique<TNFeConsulta>(AOwner, notas);
    FInutilizacao = std::make_unique<TNFeInutilizacao>(AOwner);
    FConsultaCadastro = std::make_unique<TNFeConsultaCadastro>(AOwner);
    FEnvEvento = std::make_unique<TNFeEnvEvento>(AOwner, &AOwner->EventoNFe());
    FAdministrarCSCNFCe = std::make_unique<TAdministrarCSCNFCe>(AOwner);
    FDistribuicaoDFe = std::make_unique<TDistribuicaoDFe>(AOwner);
    FEnvioWebService = std::make_unique<TNFeEnvioWebService>(AOwner);
}

TWebServices::~TWebServices()
{
    FStatusServico.reset();
    FEnviar.reset();
    FRetorno.reset();
    FRecibo.reset();
    FConsulta.reset();
    FInutilizacao.reset();
    FConsultaCadastro.reset();
    FEnvEvento.reset();
    FAdministrarCSCNFCe.reset();
    FDistribuicaoDFe.reset();
    FEnvioWebService.reset();
}

bool TWebServices::Envia(const QString& ALote, bool ASincrono, bool AZipado)
{
    FEnviar->Clear();
    FRetorno->Clear();
    FEnviar->SetLote(ALote);
    FEnviar->Sincrono = ASincrono;
    FEnviar->Zipado = AZipado;
    // A failure that the log hook handled still ends the call: without the batch's receipt
    // the receipt query has nothing to ask for.
    if (!FEnviar->Executar()) {
        FKerboNFe->GerarException(FEnviar->Msg());
        return false;
    }
    if (ASincrono && (FEnviar->Recibo().isEmpty() || FEnviar->cStat != 103))
        return true;
    FRetorno->SetRecibo(FEnviar->Recibo());
    if (!FRetorno->Executar()) {
        FKerboNFe->GerarException(FRetorno->Msg());
        return false;
    }
    return true;
}

bool TWebServices::Envia(int ALote, bool ASincrono, bool AZipado)
{
    return Envia(QString::number(ALote), ASincrono, AZipado);
}

bool TWebServices::Inutiliza(const QString& CNPJ, const QString& AJustificativa, int Ano, int Modelo, int Serie,
                             int NumeroInicial, int NumeroFinal)
{
    const QString digitos = ApenasDigitos(CNPJ);
    if (!CNPJouCPFEhValido(digitos))
        throw EKerboNFeException(QStringLiteral("CNPJ: ") + digitos + QStringLiteral(", inválido."));
    FInutilizacao->CNPJ = digitos;
    FInutilizacao->Modelo = Modelo;
    FInutilizacao->Serie = Serie;
    FInutilizacao->Ano = Ano;
    FInutilizacao->NumeroInicial = NumeroInicial;
    FInutilizacao->NumeroFinal = NumeroFinal;
    FInutilizacao->SetJustificativa(AJustificativa);
    if (!FInutilizacao->Executar()) {
        FKerboNFe->GerarException(FInutilizacao->Msg());
        return false;
    }
    return true;
}
