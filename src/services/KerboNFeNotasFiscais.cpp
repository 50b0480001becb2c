/*
 * Keeps one invoice (NotaFiscal) as a TNFe model next to its XML texts, and a list (TNotasFiscais)
 * that loads invoices from XML, files, streams or INI and applies generation, signing, checks,
 * saving, printing and mail to each one. XML in goes through LocalizarNFe and the TNFeR reader
 * into the model; the model goes out through the TNFeW writer into FXMLOriginal, which
 * SetXMLOriginal normalizes and which decides whether FXMLAssinado is kept. Signing regenerates
 * the XML, signs it through the owner's SSL and reads the signature fields back into the model.
 * FNFeDoTexto caches the located NFe element for as long as the held text is the very string it
 * came from. Most methods reach configuration, SSL, DANFE or mail through Dono(), which throws
 * when there is no owner.
 */
#include "KerboNFeNotasFiscais.h"

#include "Ansi.h"
#include "DateTime.h"
#include "KerboDFeDANFeReport.h"
#include "KerboDFeUtil.h"
#include "KerboNFe.h"
#include "KerboNFeIniEscritor.h"
#include "KerboNFeIniLeitor.h"
#include "KerboNFeNotasFiscaisEstrutura.h"
#include "KerboNFeNotasFiscaisRegras.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"
#include "tessalAuxiliar.h"
#include "tessalLeitor.h"
#include "tessalNFeR.h"
#include "tessalNFeW.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

namespace {

// Line break used to join alerts, error messages and the lines of the TXT output.
const QString kQuebra = QStringLiteral("\r\n");

// The folder part of a path with its separator, as written ("" when there is none).
QString PastaDoCaminho(const QString& caminho)
{
    // Takes the later of the two separators, so mixed paths work: "a/b\\c.xml" gives p = 3 and
    // "a/b\\"; with no separator p is -1 and the result is empty.
    const qsizetype p = std::max(caminho.lastIndexOf(u'/'), caminho.lastIndexOf(u'\\'));
    return p < 0 ? QString() : caminho.left(p + 1);
}

QString NomeDoCaminho(const QString& caminho)
{
    // With no separator p is -1 and mid(0) returns the whole path; "x/y.xml" gives "y.xml".
    const qsizetype p = std::max(caminho.lastIndexOf(u'/'), caminho.lastIndexOf(u'\\'));
    return caminho.mid(p + 1);
}

QString SiglaModelo(int modelo)
{
    // Only model 65 gives "NFCe"; any other value gives "NFe". It builds the missing-DANFE
    // message.
    return modelo == 65 ? QStringLiteral("NFCe") : QStringLiteral("NFe");
}

// The text of an 8-bit form, or of real characters: a text that the ANSI code page cannot
// carry is already characters and is never decoded a second time.
QString TextoDeXmlUTF8(const QString& xml)
{
    // A text without the UTF-8 declaration is returned as it is.
    if (!DeclaraUTF8(xml))
        return xml;
    // The round trip through ANSI changed the text, so it holds characters outside the code page;
    // only its declaration is removed.
    if (TextoViaAnsi(xml) != xml)
        return RemoverCabecalhoXml(xml);
    // Otherwise the text is taken as the 8-bit form and decoded.
    return XmlUTF8ParaTexto(xml);
}

void GravarTexto(const QString& arquivo, const QByteArray& dados)
{
    // Writes bytes the caller has already encoded; both TXT writers pass UTF-8 from CodificarUTF8.
    SalvarArquivoComOpcoes(arquivo, dados, false, false, true);
}

}  // namespace

// ---------------------------------------------------------------------------------
// NotaFiscal

NotaFiscal::NotaFiscal(TKerboNFe* AOwner) : FKerboNFe(AOwner), FNFe(std::make_unique<TNFe>())
{
    // Without an owner the model keeps its own defaults and no configuration is read; later calls
    // that go through Dono() throw.
    if (!FKerboNFe)
        return;
    TConfiguracoesNFe* conf = Configuracoes();
    // Model, layout version, environment and emission form start from the owner's configuration,
    // so a new note matches the setup it is issued under.
    FNFe->Ide.modelo = conf->Geral()->ModeloDFCodigo();
    FNFe->infNFe.SetVersao(VersaoDFParaNumero(conf->Geral()->VersaoDF()));
    FNFe->Ide.tpNF = tnSaida;
    FNFe->Ide.indPag = ipVista;
    FNFe->Ide.verProc = QStringLiteral("KerboNFe");
    FNFe->Ide.tpAmb = conf->WebServices()->Ambiente();
    FNFe->Ide.tpEmis = conf->Geral()->FormaEmissao();
    // The print type is taken only when a DANFE component is attached.
    if (FKerboNFe->DANFE())
        FNFe->Ide.tpImp = FKerboNFe->DANFE()->TipoDANFE();
    // Issuer and recipient addresses start with the same country name and code; the issuer's
    // street number starts as a placeholder text.
    FNFe->Emit.EnderEmit.xPais = QStringLiteral("BRASIL");
    FNFe->Emit.EnderEmit.cPais = 1058;
    FNFe->Emit.EnderEmit.nro = QStringLiteral("SEM NUMERO");
    FNFe->Dest.EnderDest.xPais = QStringLiteral("BRASIL");
    FNFe->Dest.EnderDest.cPais = 1058;
}

NotaFiscal::~NotaFiscal() = default;

void NotaFiscal::Assign(const NotaFiscal& Source)
{
    // Assigning to itself is a no-op.
    if (&Source == this)
        return;
    *FNFe = *Source.FNFe;
    // Texts, alerts, errors, file name and the located-element cache are copied; FKerboNFe is not,
    // so the copy keeps its own owner.
    FXMLAssinado = Source.FXMLAssinado;
    FXMLOriginal = Source.FXMLOriginal;
    FAlertas = Source.FAlertas;
    FErroValidacao = Source.FErroValidacao;
    FErroValidacaoCompleto = Source.FErroValidacaoCompleto;
    FErroRegrasdeNegocios = Source.FErroRegrasdeNegocios;
    FNomeArq = Source.FNomeArq;
    FNFeDoTexto = Source.FNFeDoTexto;
}

TKerboNFe& NotaFiscal::Dono() const
{
    // Every path to configuration, SSL, DANFE or mail passes here, so a note without owner fails
    // with this message.
    if (!FKerboNFe)
        throw EKerboNFeException(QStringLiteral("AOwner deve ser do tipo TKerboNFe"));
    return *FKerboNFe;
}

TConfiguracoesNFe* NotaFiscal::Configuracoes() const
{
    return Dono().Configuracoes();
}

void NotaFiscal::SetXMLOriginal(const QString& AValue)
{
    // Three cases: a declaration of another encoding is stripped; a UTF-8 declaration over
    // characters ANSI cannot carry is stripped; anything else is recoded as given.
    QString texto = AValue;
    // A declaration of another encoding would follow the UTF-8 one; the text is recoded anyway.
    if (!DeclaraUTF8(texto) && InicioXml(QStringView(texto)).TemDeclaracao())
        texto = RemoverCabecalhoXml(texto);
    // Characters the ANSI code page cannot carry: real text, not yet in the 8-bit form.
    else if (DeclaraUTF8(texto) && TextoViaAnsi(texto) != texto)
        texto = RemoverCabecalhoXml(texto);
    FXMLOriginal = RecodificarXmlUTF8(texto);
    // The signed text is kept only when "<signature" appears (any case); otherwise it is cleared,
    // so XMLAssinado() will sign again.
    if (FXMLOriginal.contains(QLatin1String("<signature"), Qt::CaseInsensitive))
        FXMLAssinado = FXMLOriginal;
    else
        FXMLAssinado.clear();
}

const QString& NotaFiscal::XMLAssinado()
{
    // Signing on demand: the first read of an unsigned note generates, signs and may save a file,
    // and needs an owner with SSL.
    if (FXMLAssinado.isEmpty())
        Assinar();
    return FXMLAssinado;
}

bool NotaFiscal::LerXML(const QString& AXML)
{
    // The reader sees the NFe element and its protocol as the parser saw them, written again in
    // one plain form, and nothing else: what it reads is what the signature of infNFe covers,
    // whatever quotes, blanks, references or prefixes the file uses. The entities of each
    // field are still its own to decode, so escaped markup inside a field stays text.
    // A text that declares no encoding is already of characters; XMLOriginal gets its 8-bit form.
    const KerboNFeEstrutura::TNFeLocalizada localizada = KerboNFeEstrutura::LocalizarNFe(TextoDeXmlUTF8(AXML));

    // The read goes into a fresh model, so an exception from the reader or from LocalizarNFe
    // leaves FNFe and the held texts untouched.
    TNFe novo;
    TNFeR leitor(&novo);
    leitor.Leitor.Arquivo = localizada.Leitura;
    leitor.LerXml();
    // Without a located protocol procNFe is reset to its default, so cStat() and Msg() read the
    // defaults rather than anything the reader filled in.
    if (!localizada.Protocolo)
        novo.procNFe = TProcNFe();

    // The held text is the whole input, not only the located element; FNFeDoTexto below keeps the
    // element found in it.
    SetXMLOriginal(AXML);
    *FNFe = novo;
    // The held text and the one read differ at most in their declaration, which the search of
    // the NFe does not look at.
    FNFeDoTexto = {TextoConferido(), localizada.NFeComXmlns, localizada.Assinada};
    // Always true; a text that cannot be read surfaces as an exception.
    return true;
}

const NotaFiscal::TNFeDoTexto* NotaFiscal::NFeJaLocalizada() const
{
    // The cache holds only while TextoConferido() shares the very string data of the stored text;
    // isSharedWith compares data, not contents, so a regenerated or re-signed text misses even
    // when equal, and an empty text never matches.
    const QString& texto = TextoConferido();
    return !texto.isEmpty() && texto.isSharedWith(FNFeDoTexto.Texto) ? &FNFeDoTexto : nullptr;
}

QString NotaFiscal::GerarComWriter(bool TXT)
{
    TConfiguracoesNFe* conf = Configuracoes();
    // The writer may set a new key in infNFe.ID; the old one decides below whether the file name
    // follows it.
    const QString idAnterior = FNFe->infNFe.ID;

    TNFeW escritor(*FNFe);
    TGerador& g = escritor.Gerador();
    g.Opcoes.FormatoAlerta = conf->Geral()->FormatoAlerta();
    g.Opcoes.RetirarAcentos = conf->Geral()->RetirarAcentos();
    g.Opcoes.RetirarEspacos = conf->Geral()->RetirarEspacos();
    g.Opcoes.IdentarXML = conf->Geral()->IdentarXML();
    escritor.Opcoes().NormatizarMunicipios = conf->Arquivos()->NormatizarMunicipios();
    escritor.Opcoes().PathArquivoMunicipios = conf->Arquivos()->PathArquivoMunicipios();
    escritor.Opcoes().CamposFatObrigatorios = conf->Geral()->CamposFatObrigatorios();
    escritor.Opcoes().ForcarGerarTagRejeicao938 = conf->Geral()->ForcarGerarTagRejeicao938();
    escritor.Opcoes().GerarTXTSimultaneamente = TXT;
    // The time zone is set before GerarXml, so generation runs with the configured one.
    ConfiguracaoFusoHorario().Assign(conf->WebServices()->TimeZoneConf());
    escritor.SetIdCSRT(conf->RespTec()->IdCSRT());
    escritor.SetCSRT(conf->RespTec()->CSRT());

    escritor.GerarXml();
    SetXMLOriginal(g.ArquivoFormatoXML);

    // A file named after the old key follows the new one, in the same folder.
    if (!FNomeArq.isEmpty() && FNFe->infNFe.ID != idAnterior)
        FNomeArq = CalcularNomeArquivoCompleto(QString(), PastaDoCaminho(FNomeArq));

    // Alerts are rebuilt on every generation, each followed by CRLF; Validar puts them into its
    // message.
    FAlertas.clear();
    for (const QString& alerta : g.ListaDeAlertas)
        FAlertas += alerta + kQuebra;
    // FXMLOriginal is refreshed in both modes; only the return value differs.
    return TXT ? g.ArquivoFormatoTXT : FXMLOriginal;
}

QString NotaFiscal::GerarXML()
{
    return GerarComWriter(false);
}

QString NotaFiscal::GerarTXT()
{
    return GerarComWriter(true);
}

bool NotaFiscal::LerIni(const TMemIniFile& AIni)
{
    // The reader's defaults come from the owner's configuration when there is one; without an
    // owner they stay at the context defaults ("4.00", "2", "1").
    KerboNFeIni::TContexto ctx;
    ctx.Formato = FormatSettings();
    if (FKerboNFe) {
        TConfiguracoesNFe* conf = Configuracoes();
        ctx.PadraoVersao = VersaoDFParaTexto(conf->Geral()->VersaoDF());
        ctx.PadraoTpAmb = TipoAmbienteParaTexto(conf->WebServices()->Ambiente());
        ctx.PadraoTpEmis = QString::number(conf->Geral()->FormaEmissaoCodigo());
    }
    KerboNFeIni::LerNFeIni(AIni, *FNFe, ctx);
    // The XML is regenerated from the model just read, so XMLOriginal follows the INI; this
    // reaches the configuration through Dono().
    GerarXML();
    return true;
}

bool NotaFiscal::LerArqIni(const QString& AIniString)
{
    TMemIniFile ini;
    // The three INI entry points differ only in how the INI is loaded; this one takes either a
    // file name or INI text.
    CarregarIniDeArquivoOuTexto(AIniString, ini);
    return LerIni(ini);
}

bool NotaFiscal::LerIniDeArquivo(const QString& AArquivo)
{
    TMemIniFile ini;
    CarregarIniDeArquivo(AArquivo, ini);
    return LerIni(ini);
}

bool NotaFiscal::LerIniDeTexto(const QString& ATexto)
{
    TMemIniFile ini;
    CarregarIniDeTexto(ATexto, ini);
    return LerIni(ini);
}

QString NotaFiscal::GerarNFeIni() const
{
    // Without an owner the INI is written with the NFe model's sigla.
    const TtessalModeloDF modelo = FKerboNFe ? Configuracoes()->Geral()->ModeloDF() : moNFe;
    return KerboNFeIni::GerarNFeIni(*FNFe, ModeloDFParaSigla(modelo), FormatSettings());
}

void NotaFiscal::Assinar()
{
    TKerboNFe& dono = Dono();
    TConfiguracoesNFe* conf = Configuracoes();
    TDFeSSL* ssl = dono.SSL();

    // The certificate's CNPJ is checked against the issuer only when AntesDeAssinar() returns
    // false.
    if (!ssl->AntesDeAssinar())
        ssl->ValidarCNPJCertificado(FNFe->Emit.CNPJCPF);

    // Signing always starts from freshly generated XML, so model changes since the last generation
    // are signed.
    GerarXML();
    const QString assinado = ssl->Assinar(RecodificarXmlUTF8(FXMLOriginal), QStringLiteral("NFe"),
                                          QStringLiteral("infNFe"));
    SetXMLOriginal(assinado);
    // Set explicitly, since SetXMLOriginal keeps the signed text only when it finds "<signature".
    FXMLAssinado = FXMLOriginal;

    // Reference URI, digest, signature value and certificate are read back into the model; the
    // NFC-e QR code below uses the digest, and later generations include these fields.
    TLeitor leitor;
    leitor.Arquivo = TextoDeXmlUTF8(FXMLAssinado);
    leitor.Grupo = leitor.Arquivo;
    FNFe->signature.URI = leitor.rAtributo(QStringLiteral("Reference URI="), QString());
    FNFe->signature.DigestValue = leitor.rCampo(tcStr, QStringLiteral("DigestValue")).toString();
    FNFe->signature.SignatureValue = leitor.rCampo(tcStr, QStringLiteral("SignatureValue")).toString();
    FNFe->signature.X509Certificate = leitor.rCampo(tcStr, QStringLiteral("X509Certificate")).toString();

    if (FNFe->Ide.modelo == 65) {
        // The foreign id is used when it is not blank; otherwise the trimmed CNPJ/CPF.
        const QString destinatario = !Trim(FNFe->Dest.idEstrangeiro).isEmpty() ? FNFe->Dest.idEstrangeiro
                                                                               : Trim(FNFe->Dest.CNPJCPF);
        const double versao = FNFe->infNFe.Versao();
        FNFe->infNFeSupl.qrCode =
            dono.GetURLQRCode(FNFe->Ide.cUF, FNFe->Ide.tpAmb, NumID(), destinatario, FNFe->Ide.dEmi,
                              FNFe->Total.ICMSTot.vNF, FNFe->Total.ICMSTot.vICMS, FNFe->signature.DigestValue, versao);
        // The consultation URL is filled only for layout 4.0 and later; older versions keep
        // whatever urlChave held.
        if (versao >= 4.0)
            FNFe->infNFeSupl.urlChave = dono.GetURLConsultaNFCe(FNFe->Ide.cUF, FNFe->Ide.tpAmb, versao);
        // Again the signed text, now with both addresses and the signature read back.
        GerarXML();
    }

    // Saved at signing only when saving is on and not restricted to processed notes; the path is
    // the held file name or the default one.
    if (conf->Arquivos()->Salvar() && !conf->Arquivos()->SalvarApenasNFeProcessadas()) {
        const QString caminho = FNomeArq.isEmpty() ? CalcularNomeArquivoCompleto() : FNomeArq;
        dono.Gravar(NomeDoCaminho(caminho), FXMLAssinado, PastaDoCaminho(caminho));
    }
}

QString NotaFiscal::ElementoNFe(QString& Motivo) const
{
    Motivo.clear();
    // A cached element is used when the held text is still the one it was found in; otherwise it
    // is located again.
    if (const TNFeDoTexto* lida = NFeJaLocalizada())
        return RecodificarXmlUTF8(lida->NFeComXmlns);
    try {
        return RecodificarXmlUTF8(KerboNFeEstrutura::LocalizarNFe(TextoDeXmlUTF8(TextoConferido())).NFeComXmlns);
    } catch (const EKerboNFeRecusada& e) {
        // A refusal becomes the reason and an empty element; other exceptions propagate.
        Motivo = e.Motivo();
    }
    return QString();
}

void NotaFiscal::Validar()
{
    TKerboNFe& dono = Dono();
    QString erro;
    const QString elemento = ElementoNFe(erro);
    bool ok = false;
    if (elemento.isEmpty()) {
        // An element missing without a stated reason gets this default message.
        if (erro.isEmpty())
            erro = QStringLiteral("NFe não encontrada no XML");
    } else {
        bool versaoOk = false;
        const TtessalVersaoDF versao = NumeroParaVersaoDF(versaoOk, FNFe->infNFe.Versao());
        const TtessalModeloDF modelo = FNFe->Ide.modelo == 65 ? moNFCe : moNFe;
        // The authorization layout's schema is chosen only when the version is recognized and
        // EhAutorizacao holds; any other case falls to the reception layout.
        const TLayOut layout = versaoOk && TKerboNFe::EhAutorizacao(versao, modelo, FNFe->Ide.cUF)
                                   ? LayNfeAutorizacao
                                   : LayNfeRecepcao;
        const QString schema = dono.GerarNomeArqSchema(layout, FNFe->infNFe.Versao());
        ok = dono.SSL()->Validar(elemento, schema, erro);
    }
    if (ok)
        return;
    // The message carries the number and the alerts of the last generation; the full form adds the
    // validator's error, and ExibirErroSchema picks which one is thrown.
    FErroValidacao = QStringLiteral("Falha na validação dos dados da nota: ") + QString::number(FNFe->Ide.nNF) +
                     kQuebra + FAlertas;
    FErroValidacaoCompleto = FErroValidacao + kQuebra + erro;
    throw EKerboNFeException(Configuracoes()->Geral()->ExibirErroSchema() ? FErroValidacaoCompleto
                                                                          : FErroValidacao);
}

bool NotaFiscal::VerificarAssinatura()
{
    TKerboNFe& dono = Dono();
    QString erro;
    bool ok = false;
    try {
        TNFeDoTexto nfe;
        if (const TNFeDoTexto* lida = NFeJaLocalizada()) {
            nfe = *lida;
        } else {
            const KerboNFeEstrutura::TNFeLocalizada localizada =
                KerboNFeEstrutura::LocalizarNFe(TextoDeXmlUTF8(TextoConferido()));
            nfe = {TextoConferido(), localizada.NFeComXmlns, localizada.Assinada};
        }
        // A located but unsigned NFe fails with the structure's own reason, without calling the
        // SSL.
        if (!nfe.Assinada)
            erro = KerboNFeEstrutura::MotivoNotaNaoAssinada();
        else
            ok = dono.SSL()->VerificarAssinatura(RecodificarXmlUTF8(nfe.NFeComXmlns), erro, QStringLiteral("infNFe"));
    } catch (const EKerboNFeRecusada& e) {
        erro = e.Motivo();
    }
    // FErroValidacao is written only on failure; a success leaves an earlier message in place.
    if (!ok)
        FErroValidacao = QStringLiteral("Falha na validação da assinatura da nota: ") +
                         QString::number(FNFe->Ide.nNF) + kQuebra + erro;
    return ok;
}

bool NotaFiscal::ValidarRegrasdeNegocios()
{
    TConfiguracoesNFe* conf = Configuracoes();
    KerboNFeNotasFiscaisRegras::TParametrosRegras parametros;
    parametros.UFCodigo = conf->WebServices()->UFCodigo();
    parametros.Ambiente = conf->WebServices()->Ambiente();
    parametros.FormaEmissao = conf->Geral()->FormaEmissao();
    // The checks run against the current time, taken once per call.
    parametros.Inicio = Now();
    const QString falhas = KerboNFeNotasFiscaisRegras::FalhasRegrasdeNegocios(*this, parametros);
    // Cleared each call, so the error reflects only this run; the return is true exactly when no
    // rule failed.
    FErroRegrasdeNegocios.clear();
    if (!falhas.isEmpty())
        FErroRegrasdeNegocios = QStringLiteral("Erro(s) nas Regras de negócios da nota: ") +
                                QString::number(FNFe->Ide.nNF) + kQuebra + falhas;
    return FErroRegrasdeNegocios.isEmpty();
}

bool NotaFiscal::ChaveConfereComCampos() const
{
    // The key is "NFe" plus the digits of the ID, and parte(de, ate) reads 1-based inclusive
    // positions of it, so parte(4, 5) is the two characters after "NFe".
    const QString k = QStringLiteral("NFe") + NumID();
    int ano = 0, mes = 0, dia = 0;
    DecodeDate(FNFe->Ide.dEmi, ano, mes, dia);
    const auto parte = [&k](int de, int ate) { return k.mid(de - 1, ate - de + 1); };
    // Fields in order: UF (2), year mod 100 (2), month (2), CNPJ/CPF left-padded with zeros (14),
    // model (2), series (3), number (9), emission type (1), cNF (8, a negative one counted as 0).
    // Example: series 1 must read "001" and nNF 123 "000000123"; characters after position 46 are
    // not compared.
    return parte(4, 5) == InteiroComZeros(FNFe->Ide.cUF, 2) &&
           parte(6, 7) == InteiroComZeros(ano % 100, 2) && parte(8, 9) == InteiroComZeros(mes, 2) &&
           parte(10, 23) == CompletarEsquerda(ApenasDigitos(FNFe->Emit.CNPJCPF), 14, u'0') &&
           parte(24, 25) == InteiroComZeros(FNFe->Ide.modelo, 2) &&
           parte(26, 28) == InteiroComZeros(FNFe->Ide.serie, 3) &&
           parte(29, 37) == InteiroComZeros(FNFe->Ide.nNF, 9) &&
           parte(38, 38) == TipoEmissaoParaTexto(FNFe->Ide.tpEmis) &&
           parte(39, 46) == InteiroComZeros(std::max(FNFe->Ide.cNF, 0), 8);
}

QString NotaFiscal::NomeArquivoPadrao() const
{
    const QString id = NumID();
    // An ID without digits has no default name and throws instead of producing "-nfe.xml".
    if (id.isEmpty())
        throw EKerboNFeException(QStringLiteral("ID Inválido. Impossível Salvar XML"));
    return id + QStringLiteral("-nfe.xml");
}

QString NotaFiscal::PastaPadrao() const
{
    TArquivosConfNFe* arquivos = Configuracoes()->Arquivos();
    // The folder follows the emission date when EmissaoPathNFe is set, else the current time.
    const TDateTime data = arquivos->EmissaoPathNFe() ? FNFe->Ide.dEmi : Now();
    return PastaComBarra(arquivos->GetPathNFe(data, FNFe->Emit.CNPJCPF, FNFe->Emit.IE, FNFe->Ide.modelo));
}

QString NotaFiscal::CalcularNomeArquivoCompleto(QString NomeArquivo, QString PathArquivo)
{
    // Cases: ("", "") gives PastaPadrao() plus NumID() plus "-nfe.xml"; a name with a folder part,
    // such as "x/a.xml", is returned as is and the folder argument is ignored.
    if (NomeArquivo.isEmpty())
        NomeArquivo = NomeArquivoPadrao();
    if (!PastaDoCaminho(NomeArquivo).isEmpty())
        return NomeArquivo;
    PathArquivo = PathArquivo.isEmpty() ? PastaPadrao() : PastaComBarra(PathArquivo);
    return PathArquivo + NomeArquivo;
}

bool NotaFiscal::GravarXML(const QString& NomeArquivo, const QString& PathArquivo)
{
    // XML is generated only when none is held, so an already signed text is saved unchanged.
    if (FXMLOriginal.isEmpty())
        GerarXML();
    // The file name is kept even when the write below fails.
    FNomeArq = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
    return Dono().Gravar(NomeDoCaminho(FNomeArq), FXMLOriginal, PastaDoCaminho(FNomeArq));
}

bool NotaFiscal::GravarTXT(const QString& NomeArquivo, const QString& PathArquivo)
{
    FNomeArq = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
    // The TXT is always regenerated, which also refreshes FXMLOriginal.
    const QString txt = GerarTXT();
    const QFileInfo info(FNomeArq);
    // The extension is replaced through completeBaseName: "x/a.b.xml" becomes "x/a.b.txt". The
    // method returns true whatever the write did.
    GravarTexto(info.path() + u'/' + info.completeBaseName() + QStringLiteral(".txt"), CodificarUTF8(txt));
    return true;
}

bool NotaFiscal::GravarStream(QIODevice& AStream)
{
    if (FXMLOriginal.isEmpty())
        GerarXML();
    // The device is emptied first where it can be: a QBuffer's data is cleared, a QFile is
    // truncated, any other device is only rewound.
    if (auto* buffer = qobject_cast<QBuffer*>(&AStream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    } else if (auto* arquivo = qobject_cast<QFile*>(&AStream)) {
        arquivo->resize(0);
        arquivo->seek(0);
    } else {
        AStream.seek(0);
    }
    // The XML goes out in the ANSI encoding.
    const QByteArray bytes = Ansi::Encode(FXMLOriginal);
    // Only a device that took every byte holds the invoice.
    return AStream.write(bytes) == bytes.size();
}

void NotaFiscal::Imprimir()
{
    TKerboDFeDANFeReport* danfe = Dono().DANFE();
    // Example of the message: a model 65 note gives "Componente DANFCe não associado."
    if (!danfe)
        throw EKerboNFeException(QStringLiteral("Componente DA") + SiglaModelo(FNFe->Ide.modelo) +
                                 QStringLiteral(" não associado."));
    danfe->ImprimirDANFE(FNFe.get());
}

void NotaFiscal::ImprimirPDF()
{
    TKerboDFeDANFeReport* danfe = Dono().DANFE();
    if (!danfe)
        throw EKerboNFeException(QStringLiteral("Componente DA") + SiglaModelo(FNFe->Ide.modelo) +
                                 QStringLiteral(" não associado."));
    danfe->ImprimirDANFEPDF(FNFe.get());
}

void NotaFiscal::EnviarEmail(const QString& sPara, const QString& sAssunto, const QStringList* sMensagem,
                             bool EnviaPDF, const QStringList* sCC, const QStringList* Anexos,
                             const QStringList* sReplyTo)
{
    TKerboNFe& dono = Dono();
    if (!dono.MAIL())
        throw EKerboNFeException(QStringLiteral("Componente KerboMail não associado"));
    // The caller's attachment list is copied, so the PDF is added only to the local list.
    QStringList anexos;
    if (Anexos)
        anexos = *Anexos;
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    // The XML travels as an in-memory stream named after the key; its position is rewound before
    // sending since writing left it at the end.
    GravarStream(stream);
    // The PDF is attached only when asked for and a DANFE component exists; without one it is
    // silently left out.
    if (EnviaPDF && dono.DANFE()) {
        ImprimirPDF();
        anexos << dono.DANFE()->ArquivoPDF();
    }
    stream.seek(0);
    dono.EnviarEmail(sPara, sAssunto, sMensagem, sCC, &anexos, &stream, NumID() + QStringLiteral("-nfe.xml"),
                     sReplyTo);
}

QString NotaFiscal::NumID() const
{
    // Keeps only the digits of the ID, dropping any prefix letters.
    return ApenasDigitos(FNFe->infNFe.ID);
}

int NotaFiscal::cStat() const
{
    // Without a read protocol procNFe holds its defaults, and so do cStat() and Msg().
    return FNFe->procNFe.cStat;
}

QString NotaFiscal::Msg() const
{
    return FNFe->procNFe.xMotivo;
}

bool NotaFiscal::Confirmada() const
{
    // The three status tests delegate to TKerboNFe's class functions on cStat.
    return TKerboNFe::CstatConfirmada(cStat());
}

bool NotaFiscal::Processada() const
{
    return TKerboNFe::CstatProcessado(cStat());
}

bool NotaFiscal::Cancelada() const
{
    return TKerboNFe::CstatCancelada(cStat());
}

// ---------------------------------------------------------------------------------
// TNotasFiscais

TNotasFiscais::TNotasFiscais(TKerboNFe* AOwner) : TKerboObjectList<NotaFiscal>(true), FKerboNFe(AOwner)
{
    // Unlike a single note, the list refuses a missing owner at once, since every item it creates
    // gets that owner.
    if (!FKerboNFe)
        throw EKerboNFeException(QStringLiteral("AOwner deve ser do tipo TKerboNFe"));
}

TConfiguracoesNFe* TNotasFiscais::Configuracoes() const
{
    return FKerboNFe->Configuracoes();
}

NotaFiscal* TNotasFiscais::Add()
{
    // The pointer is released only after Add returns, so an exception inside Add frees the item;
    // afterwards the list holds it.
    auto item = std::make_unique<NotaFiscal>(FKerboNFe);
    TKerboObjectList<NotaFiscal>::Add(item.get());
    return item.release();
}

NotaFiscal* TNotasFiscais::Insert(int Index)
{
    auto item = std::make_unique<NotaFiscal>(FKerboNFe);
    TKerboObjectList<NotaFiscal>::Insert(Index, item.get());
    return item.release();
}

QString TNotasFiscais::DecodificarBytesXml(const QByteArray& ABytes)
{
    const TXmlDecodificado decodificado = DecodificarXml(ABytes);
    // A failed decoding raises a refusal with the prefixed message and the bare reason apart.
    if (!decodificado.Lido())
        throw EKerboNFeRecusada(QStringLiteral("XML da NF-e recusado: ") + decodificado.Motivo, decodificado.Motivo);
    return decodificado.Texto;
}

bool TNotasFiscais::CarregarTexto(const QString& ATexto, bool AGerarNFe)
{
    // Each top-level NFe, nfeProc, nfeProcB2B or NFeDFe is one invoice, and each NFe of a batch
    // (enviNFe) is one; what stands between them (blanks, comments) goes with the next one.
    // The walk skips comments, CDATA and instructions, so a closing tag written inside them
    // never cuts a piece.
    KerboNFeEstrutura::RecusarExcessos(ATexto);
    QList<KerboNFeEstrutura::TTrechoXml> trechos;
    QString erro;
    if (!KerboNFeEstrutura::PercorrerXml(ATexto, 0, trechos, erro)) {
        // Malformed text without NFe markup is not an error: nothing is added and the result
        // reports whether the list already held notes.
        if (!KerboNFeEstrutura::ContemMarcacaoNFe(ATexto))
            return Count() > 0;
        throw EKerboNFeRecusada(QStringLiteral("XML da NF-e recusado: XML mal formado: ") + erro,
                                QStringLiteral("XML mal formado: ") + erro);
    }
    static const QStringList documentosDeUmaNota{QStringLiteral("NFe"), QStringLiteral("nfeProc"),
                                                 QStringLiteral("nfeProcB2B"), QStringLiteral("NFeDFe")};
    // Each document is read and checked by itself, so their number is bounded before any is.
    const auto local = [](const KerboNFeEstrutura::TTrechoXml& t) { return t.Nome.mid(t.Nome.indexOf(u':') + 1); };
    // Counts top-level single-note documents by local name, ignoring any namespace prefix; NFes
    // inside a batch are not counted here.
    const qsizetype documentos = std::count_if(trechos.cbegin(), trechos.cend(), [&](const auto& t) {
        return t.Tipo == KerboNFeEstrutura::TTrechoXml::Elemento && documentosDeUmaNota.contains(local(t));
    });
    if (documentos > KerboNFeEstrutura::NotasMaximasPorTexto) {
        const QString motivo = QStringLiteral("o XML traz %1 NF-e, mais do que as %2 que se leem de uma vez")
                                   .arg(documentos)
                                   .arg(KerboNFeEstrutura::NotasMaximasPorTexto);
        throw EKerboNFeRecusada(QStringLiteral("XML da NF-e recusado: ") + motivo, motivo);
    }
    // New notes are collected apart and added only after every piece is read, so an exception
    // leaves the list as it was.
    std::vector<std::unique_ptr<NotaFiscal>> novas;
    const auto ler = [&](const QString& texto) {
        // An item that cannot be read is not kept half-filled, nor are the ones before it.
        auto item = std::make_unique<NotaFiscal>(FKerboNFe);
        item->LerXML(texto);
        if (AGerarNFe)
            item->GerarXML();
        novas.push_back(std::move(item));
    };
    // Each piece runs from the end of the previous element to the end of this one, so blanks and
    // comments before an element go with it, then trimmed.
    qsizetype fimAnterior = 0;
    for (const KerboNFeEstrutura::TTrechoXml& t : trechos) {
        if (t.Tipo != KerboNFeEstrutura::TTrechoXml::Elemento) {
            // Pieces that are not elements are still checked, and may raise a refusal.
            KerboNFeEstrutura::RecusarCopiaEscondida(t, ATexto);
            continue;
        }
        const QString nome = local(t);
        const QString peca = ATexto.mid(fimAnterior, t.Fim - fimAnterior).trimmed();
        fimAnterior = t.Fim;
        if (documentosDeUmaNota.contains(nome)) {
            ler(peca);
        } else if (nome == QLatin1String("enviNFe")) {
            // Only the batch element's own range is split into its NFes.
            for (const QString& nfe : KerboNFeEstrutura::NFesDoLote(ATexto.mid(t.Inicio, t.Fim - t.Inicio)))
                ler(nfe);
        } else if (KerboNFeEstrutura::ContemMarcacaoNFe(peca)) {
            // Another document: nothing to load, unless it carries an invoice somewhere.
            KerboNFeEstrutura::LocalizarNFe(peca);
        }
    }
    for (auto& item : novas) {
        TKerboObjectList<NotaFiscal>::Add(item.get());
        item.release();
    }
    // True also when the list held notes before and this text added none.
    return Count() > 0;
}

bool TNotasFiscais::LoadFromString(const QString& AXMLString, bool AGerarNFe)
{
    // The text is first brought to characters by TextoDeXmlUTF8, the same way a single note is
    // read.
    return CarregarTexto(TextoDeXmlUTF8(AXMLString), AGerarNFe);
}

bool TNotasFiscais::LoadFromFile(const QString& CaminhoArquivo, bool AGerarNFe, QByteArray* AConteudo)
{
    const TArquivoLido lido = LerArquivoComum(CaminhoArquivo, KerboNFeEstrutura::TamanhoMaximoXml);
    // A missing file or folder is reported as not found; any other read failure is a refusal with
    // its reason.
    if (lido.Erro == ENOENT || lido.Erro == ENOTDIR)
        throw EKerboNFeException(QStringLiteral("Arquivo: %1 não encontrado.").arg(CaminhoArquivo));
    if (!lido.Lido())
        throw EKerboNFeRecusada(QStringLiteral("Arquivo %1 recusado: %2").arg(CaminhoArquivo, lido.Motivo), lido.Motivo);
    // Only the notes this file added get its path as file name.
    const int antes = Count();
    bool ok = false;
    try {
        // A file reporting a size no invoice has was not even read.
        KerboNFeEstrutura::RecusarTamanho(lido.Tamanho);
        // The raw bytes are handed back once the size is accepted, before decoding, so the caller
        // has them even when decoding is refused.
        if (AConteudo)
            *AConteudo = lido.Dados;
        ok = CarregarTexto(RemoverCabecalhoXml(DecodificarBytesXml(lido.Dados)), AGerarNFe);
    } catch (const EKerboNFeRecusada& e) {
        // Refusals are rethrown with the file path; other exceptions pass through unchanged.
        throw EKerboNFeRecusada(QStringLiteral("Arquivo %1 recusado: %2").arg(CaminhoArquivo, e.Motivo()), e.Motivo());
    }
    if (ok)
        for (int i = antes; i < Count(); ++i)
            Items(i)->SetNomeArq(CaminhoArquivo);
    return ok;
}

bool TNotasFiscais::LoadFromIni(const QString& AIniString)
{
    // The note is appended before the INI is read; the result is true whenever the list is not
    // empty.
    Add()->LerArqIni(AIniString);
    return Count() > 0;
}

bool TNotasFiscais::LoadFromIniArquivo(const QString& AArquivo)
{
    Add()->LerIniDeArquivo(AArquivo);
    return Count() > 0;
}

bool TNotasFiscais::LoadFromIniTexto(const QString& ATexto)
{
    Add()->LerIniDeTexto(ATexto);
    return Count() > 0;
}

QString TNotasFiscais::GerarIni() const
{
    // Only the first note is written; an empty list gives an empty text.
    return Count() > 0 ? Items(0)->GerarNFeIni() : QString();
}

bool TNotasFiscais::LoadFromStream(QIODevice& AStream, bool AGerarNFe)
{
    // Reading always starts from the beginning of the device.
    AStream.seek(0);
    // A buffer's bytes are taken as they are, not copied.
    const auto* buffer = qobject_cast<const QBuffer*>(&AStream);
    // A readable QBuffer's whole data is taken directly; any other device is read from the start
    // to its end.
    const QByteArray bytes = buffer && buffer->isReadable() ? buffer->data() : AStream.readAll();
    return CarregarTexto(RemoverCabecalhoXml(DecodificarBytesXml(bytes)), AGerarNFe);
}

void TNotasFiscais::GerarNFe()
{
    // Notes are handled in order; the first exception stops the loop and earlier notes keep what
    // was done to them.
    for (int i = 0; i < Count(); ++i)
        Items(i)->GerarXML();
}

void TNotasFiscais::Assinar()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->Assinar();
}

void TNotasFiscais::Validar()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->Validar();
}

bool TNotasFiscais::VerificarAssinatura(QString& Erros)
{
    Erros.clear();
    // An empty list fails with a message naming the owner's model.
    if (Count() == 0) {
        Erros = QStringLiteral("Nenhuma ") + FKerboNFe->GetNomeModeloDFe() + QStringLiteral(" carregada");
        return false;
    }
    bool ok = true;
    // Every note is checked, and each failure's message is appended with CRLF.
    for (int i = 0; i < Count(); ++i)
        if (!Items(i)->VerificarAssinatura()) {
            Erros += Items(i)->ErroValidacao() + kQuebra;
            ok = false;
        }
    return ok;
}

bool TNotasFiscais::ValidarRegrasdeNegocios(QString& Erros)
{
    Erros.clear();
    bool ok = true;
    // Every note is checked; an empty list passes with no errors.
    for (int i = 0; i < Count(); ++i)
        if (!Items(i)->ValidarRegrasdeNegocios()) {
            Erros += Items(i)->ErroRegrasdeNegocios() + kQuebra;
            ok = false;
        }
    return ok;
}

bool TNotasFiscais::GravarXML(const QString& APathNomeArquivo)
{
    bool ok = true;
    // The file and folder parts go to each note; an empty path lets each use its own default name.
    // The loop stops at the first failed write.
    for (int i = 0; i < Count() && ok; ++i)
        ok = Items(i)->GravarXML(NomeDoCaminho(APathNomeArquivo), PastaDoCaminho(APathNomeArquivo));
    return ok;
}

bool TNotasFiscais::GravarTXT(const QString& APathNomeArquivo)
{
    QStringList linhas;
    for (int i = 0; i < Count(); ++i)
        linhas += Items(i)->GerarTXT().split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // An empty list writes nothing and returns false.
    if (Count() == 0)
        return false;
    linhas.removeAll(QString());
    // The header gives the count of notes, e.g. "NOTA FISCAL|2" for two.
    linhas.prepend(QStringLiteral("NOTA FISCAL|") + QString::number(Count()));
    // Without a path the file is NFe.TXT in the configured save folder.
    const QString arquivo = APathNomeArquivo.isEmpty()
                                ? PastaComBarra(Configuracoes()->Arquivos()->PathSalvar()) + QStringLiteral("NFe.TXT")
                                : APathNomeArquivo;
    GravarTexto(arquivo, CodificarUTF8(linhas.join(kQuebra) + kQuebra));
    return true;
}

TKerboDFeDANFeReport* TNotasFiscais::DANFEObrigatorio() const
{
    // Each list print call goes through here and throws when no DANFE is attached.
    if (!FKerboNFe->DANFE())
        throw EKerboNFeException(QStringLiteral("Componente DANFE não associado."));
    return FKerboNFe->DANFE();
}

void TNotasFiscais::Imprimir()
{
    // Passes no model, unlike NotaFiscal::Imprimir, which passes its own.
    DANFEObrigatorio()->ImprimirDANFE(nullptr);
}

void TNotasFiscais::ImprimirCancelado()
{
    DANFEObrigatorio()->ImprimirDANFECancelado(nullptr);
}

void TNotasFiscais::ImprimirResumido()
{
    DANFEObrigatorio()->ImprimirDANFEResumido(nullptr);
}

void TNotasFiscais::ImprimirPDF()
{
    DANFEObrigatorio()->ImprimirDANFEPDF(nullptr);
}

void TNotasFiscais::ImprimirResumidoPDF()
{
    DANFEObrigatorio()->ImprimirDANFEResumidoPDF(nullptr);
}
