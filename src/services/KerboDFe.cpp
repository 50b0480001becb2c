/*
 * Implements the base fiscal-document component. Construction makes the configuration groups, then
 * the security facade, and copies the configured certificate, proxy, timeout and library choices
 * into it. Lookups load the services table once into FPIniParams; a table read from a file is kept
 * only if its addresses are https. They then resolve the section "<modelo>_<UF>_<H|P>", follow its
 * "Usar" redirections, pick the highest keyed version not above the one asked, and let the schema
 * file's version override it. Saving, logging and exceptions share one rule: a failure is logged
 * with "ERRO: " and raised unless OnGerarLog reports it handled.
 */
#include "KerboDFe.h"
#include "KerboMail.h"

#include "Ansi.h"

#include "KerboIntegrador.h"
#include "KerboUtil.h"

#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>

#include <cmath>

namespace {

// Versions are compared in hundredths: the table writes them with two decimals.
qint64 Centesimos(double v) { return qint64(std::llround(v * 100.0)); }

// Two fixed decimals, the form of the version suffix in table keys and schema names: 4 gives
// "4.00" and 3.1 gives "3.10". Centesimos above makes 3.999999 and 4.0 compare equal, both 400.
QString VersaoComPonto(double v) { return QString::number(v, 'f', 2); }

// Expects the key already upper-cased. Usar names another section, WSDL and SoapAction name
// sections, and URL- keys are left out of the https check.
bool ChaveNaoEhEndereco(const QString& chaveMaiuscula)
{
    return chaveMaiuscula == u"USAR" || chaveMaiuscula == u"WSDL" || chaveMaiuscula == u"SOAPACTION" ||
           chaveMaiuscula.startsWith(u"URL-");
}

}  // namespace

// ===================================================================================
// Creation
// ===================================================================================

TKerboDFe::TKerboDFe(TKerboComponent* AOwner, TCriacaoAdiada) : FOwner(AOwner) {}

TKerboDFe::TKerboDFe(TKerboComponent* AOwner) : TKerboDFe(AOwner, TCriacaoAdiada{})
{
    // Inside this constructor the object is still a TKerboDFe, so the virtual calls Inicializar
    // makes (CreateConfiguracoes, GetNameSpaceURI) reach this class's versions. Descendants that
    // override them use the TCriacaoAdiada constructor and call Inicializar themselves.
    Inicializar();
}

TKerboDFe::~TKerboDFe()
{
    // Unregistering keeps a linked component that outlives this one from calling Notification on a
    // destroyed object.
    if (FMAIL)
        FMAIL->RemoveFreeNotification(this);
    if (FIntegrador)
        FIntegrador->RemoveFreeNotification(this);
}

void TKerboDFe::Inicializar()
{
    FPSeparadorVersaoSchema = QStringLiteral("_v");
    // The configuration comes before the facade. While FSSL is still null, SSLDe finds no facade
    // and the groups' setters forward nothing, which is why every current value is copied into
    // FSSL right after it is made.
    FPConfiguracoes = CreateConfiguracoes();
    FPConfiguracoes->SetName(QStringLiteral("Configuracoes"));
    FMAIL = nullptr;
    FIntegrador = nullptr;
    FSSL = std::make_unique<TDFeSSL>();
    FListaDeSchemas.clear();
    FPathSchemas.clear();

    const TCertificadosConf* cert = FPConfiguracoes->Certificados();
    const TWebServicesConf* ws = FPConfiguracoes->WebServices();
    const TGeralConf* geral = FPConfiguracoes->Geral();
    FSSL->SetURLPFX(cert->URLPFX());
    FSSL->SetArquivoPFX(cert->ArquivoPFX());
    FSSL->SetDadosPFX(cert->DadosPFX());
    FSSL->SetNameSpaceURI(GetNameSpaceURI());
    FSSL->SetNumeroSerie(cert->NumeroSerie());
    FSSL->SetSenha(cert->Senha());
    FSSL->SetProxyHost(ws->ProxyHost());
    FSSL->SetProxyPort(ws->ProxyPort());
    FSSL->SetProxyUser(ws->ProxyUser());
    FSSL->SetProxyPass(ws->ProxyPass());
    FSSL->SetTimeOut(ws->TimeOut());
    FSSL->SetTimeOutPorThread(ws->TimeOutPorThread());
    FSSL->SetSSLCryptLib(geral->SSLCryptLib());
    FSSL->SetSSLHttpLib(geral->SSLHttpLib());
    FSSL->SetSSLXmlSignLib(geral->SSLXmlSignLib());

    OnGerarLog = nullptr;
    OnTransmit = nullptr;
    OnTransmitError = nullptr;

    // The table takes the IniServicos name but no content. It is filled only by LerParamsIni, so
    // it counts as not loaded until the first lookup.
    FPIniParams = std::make_unique<TMemIniFile>();
    FPIniParams->Rename(FPConfiguracoes->Arquivos()->IniServicos(), false);
    FPIniParamsCarregado = false;
}

std::unique_ptr<TConfiguracoes> TKerboDFe::CreateConfiguracoes()
{
    return std::make_unique<TConfiguracoes>(this);
}

// ===================================================================================
// Links
// ===================================================================================

void TKerboDFe::SetMAIL(TKerboMail* AValue)
{
    // The same component again is a no-op. Otherwise the old one stops and the new one starts
    // notifying this object when freed, so FMAIL is cleared before it could point to a freed
    // component.
    if (AValue == FMAIL)
        return;
    if (FMAIL)
        FMAIL->RemoveFreeNotification(this);
    FMAIL = AValue;
    if (FMAIL)
        FMAIL->FreeNotification(this);
}

void TKerboDFe::SetIntegrador(TKerboIntegrador* AValue)
{
    if (AValue == FIntegrador)
        return;
    if (FIntegrador)
        FIntegrador->RemoveFreeNotification(this);
    FIntegrador = AValue;
    if (FIntegrador)
        FIntegrador->FreeNotification(this);
}

void TKerboDFe::Notification(TKerboMail* AComponent, TOperation Operation)
{
    // Only the component actually linked clears the pointer; a notice from any other mail
    // component is ignored.
    if (Operation == opRemove && FMAIL && AComponent == FMAIL)
        FMAIL = nullptr;
}

void TKerboDFe::Notification(TKerboIntegrador* AComponent, TOperation Operation)
{
    if (Operation == opRemove && FIntegrador && AComponent == FIntegrador)
        FIntegrador = nullptr;
}

// ===================================================================================
// Texts of the model
// ===================================================================================

QString TKerboDFe::GetNomeModeloDFe() { return QString(); }

// The base class has no namespace, model name or schema names. With an empty schema name,
// LerServicoDeParams skips the schema-file step.
QString TKerboDFe::GetNameSpaceURI() { return QString(); }

QString TKerboDFe::NomeServicoToNomeSchema(const QString&) { return QString(); }

// ===================================================================================
// Services table
// ===================================================================================

void TKerboDFe::LerParamsIni(bool SomenteSeNaoCarregado)
{
    // Params are read from disk or resource only while empty. A reload with SomenteSeNaoCarregado
    // false therefore reuses the lines WebServices already holds.
    if (SomenteSeNaoCarregado && FPIniParamsCarregado)
        return;
    TWebServicesConf* ws = FPConfiguracoes->WebServices();
    if (ws->Params().isEmpty())
        ws->LerParams();
    // A non-empty ArquivoParams marks a table read by LerParams from a file. The built-in resource
    // clears it, so only file tables go through VerificarEnderecosSeguros.
    if (!ws->ArquivoParams().isEmpty()) {
        // A file replaces the endpoints of certificate-authenticated requests: only https is taken.
        FPIniParams->SetStrings(ws->Params());
        try {
            VerificarEnderecosSeguros();
        } catch (...) {
            // A refused table is emptied and left marked not loaded, so no lookup runs against it
            // and the next call checks it again.
            FPIniParams->Clear();
            FPIniParamsCarregado = false;
            throw;
        }
        bool tratado = false;
        FazerLog(QStringLiteral("Endereços dos serviços lidos do arquivo \"%1\", em lugar da tabela interna \"%2\"")
                     .arg(ws->ArquivoParams(), ws->ResourceName()),
                 tratado);
    } else {
        FPIniParams->SetStrings(ws->Params());
    }
    FPIniParamsCarregado = true;
}

void TKerboDFe::VerificarEnderecosSeguros()
{
    const TMemIniFile& ini = *FPIniParams;
    // First pass: collect the section names that WSDL and SoapAction keys point to, upper-cased so
    // the comparison with section names below ignores case. Example: a section with WSDL=ws_x
    // makes section WS_X exempt.
    const QStringList secoes = ini.ReadSections();
    // Sections named by WSDL and SoapAction keys hold namespaces and SOAP actions, not addresses.
    QStringList auxiliares;
    for (const QString& s : secoes)
        for (const char* chave : {"WSDL", "SoapAction"}) {
            const QString alvo = Trim(ini.ReadString(s, QLatin1String(chave), QString()));
            if (!alvo.isEmpty())
                auxiliares << alvo.toUpper();
        }
    const QString arquivo = FPConfiguracoes->WebServices()->ArquivoParams();
    for (const QString& s : secoes) {
        const QString su = s.toUpper();
        if (auxiliares.contains(su) || su.startsWith(u"WSDL_") || su.startsWith(u"SOAP_"))
            continue;
        for (const QString& chave : ini.ReadSection(s)) {
            if (ChaveNaoEhEndereco(chave.toUpper()))
                continue;
            const QString valor = Trim(ini.ReadString(s, chave, QString()));
            if (valor.isEmpty() || valor.startsWith(u"https://", Qt::CaseInsensitive))
                continue;
            throw EKerboDFeException(
                QStringLiteral("Endereço do serviço \"%1\" na sessão \"%2\" do arquivo \"%3\" não é https: %4")
                    .arg(chave, s, arquivo, valor));
        }
    }
}

// Picks the URL for the highest version not above the one asked; keys are SERVICE_<n.nn> or the
// bare service name. Example: with keys FOO_3.10 and FOO_4.00, asking 4.10 finds no "FOO_4.10", so
// the scan takes 3.10, then 4.00, and Versao becomes 4.00. Asking 3.00, no key qualifies, Versao
// becomes 0 and the bare key FOO is read.
void TKerboDFe::LerServicoChaveDeParams(const QString& NomeSessao, const QString& NomeServico, double& Versao,
                                        QString& URL)
{
    // A missing or empty section name returns here with URL empty and Versao unchanged.
    URL.clear();
    const double W = Versao;
    LerParamsIni(true);
    const TMemIniFile& ini = *FPIniParams;
    if (NomeSessao.isEmpty() || !ini.SectionExists(NomeSessao))
        return;

    const QString P = NomeServico.toUpper() + u'_';
    QString chave = P + VersaoComPonto(W);
    // An exact key that is present but empty counts as absent and sends the search to the scan.
    double V = ini.ReadString(NomeSessao, chave, QString()).isEmpty() ? 0.0 : W;

    if (Centesimos(V) == 0) {
        chave.clear();
        for (const QString& k : ini.ReadSection(NomeSessao)) {
            const QString ku = k.toUpper();
            if (!ku.startsWith(P))
                continue;
            // A suffix that is not a number gives 0 and is never chosen, because a candidate must
            // exceed the current best, which starts at 0.
            const double n = TextoParaNumeroDef(k.mid(P.size()), 0.0);
            if (Centesimos(n) > Centesimos(V) && Centesimos(n) <= Centesimos(W)) {
                chave = k;
                V = n;
            }
        }
    }

    Versao = V;
    if (Centesimos(V) > 0)
        URL = ini.ReadString(NomeSessao, chave, QString());
    else
        URL = ini.ReadString(NomeSessao, NomeServico, QString());
}

// Same lookup, used for the sections named by the WSDL and SoapAction keys.
void TKerboDFe::LerDeParams(const QString& NomeSessao, const QString& NomeServico, double& Versao, QString& Servico)
{
    LerServicoChaveDeParams(NomeSessao, NomeServico, Versao, Servico);
}

// Same as the full form, dropping the WSDL and SoapAction results.
void TKerboDFe::LerServicoDeParams(const QString& ModeloDFe, const QString& UF, TtessalTipoAmbiente TipoAmbiente,
                                   const QString& NomeServico, double& Versao, QString& URL)
{
    QString servico, soapAction;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, Versao, URL, servico, soapAction);
}

void TKerboDFe::LerServicoDeParams(const QString& ModeloDFe, const QString& UF, TtessalTipoAmbiente TipoAmbiente,
                                   const QString& NomeServico, double& Versao, QString& URL, QString& Servico,
                                   QString& SoapAction)
{
    if (ModeloDFe.isEmpty())
        throw EKerboDFeException(QStringLiteral("ModeloDFe não pode ser vazio"));
    if (UF.isEmpty())
        throw EKerboDFeException(QStringLiteral("UF não pode ser vazia"));

    LerParamsIni(true);
    const TMemIniFile& ini = *FPIniParams;
    const QString arquivo = FPConfiguracoes->WebServices()->ResourceName();

    // Example: "NFe", "SP" and homologation give "NFe_SP_H"; every other environment gives the P
    // suffix.
    QString S = ModeloDFe + u'_' + UF + u'_' + (TipoAmbiente == taHomologacao ? u'H' : u'P');
    double VT = Versao;
    // VT is shared: the WSDL and SoapAction lookups start from the version the URL lookup settled
    // on, and VT ends as the version the last of them found.
    auto lerSecao = [&](const QString& secao) {
        LerServicoChaveDeParams(secao, NomeServico, VT, URL);
        LerDeParams(ini.ReadString(secao, QStringLiteral("WSDL"), QString()), NomeServico, VT, Servico);
        LerDeParams(ini.ReadString(secao, QStringLiteral("SoapAction"), QString()), NomeServico, VT, SoapAction);
    };
    lerSecao(S);

    QStringList visitadas;
    // Follows Usar redirections until a section yields a URL, restarting VT from the caller's
    // version at each hop. Example: if A uses B and B uses A with no URL in either, A and B are
    // recorded, and the third pass finds A already visited and raises instead of looping.
    while (URL.isEmpty()) {
        if (!S.isEmpty()) {
            if (visitadas.contains(S, Qt::CaseInsensitive))
                throw EKerboDFeException(
                    QStringLiteral("Redirecionamento circular detectado: Sessão \"%1\" no arquivo \"%2\"").arg(S, arquivo));
            visitadas << S;
        }
        if (S.isEmpty() || !ini.SectionExists(S))
            throw EKerboDFeException(
                QStringLiteral("Sessão \"%1\", não encontrada no arquivo \"%2\"").arg(S, arquivo));
        const QString usar = ini.ReadString(S, QStringLiteral("Usar"), QString());
        if (usar.isEmpty())
            throw EKerboDFeException(QStringLiteral("URL para o serviço \"%1\" não encontrada na sessão \"%2\" no arquivo \"%3\"")
                                         .arg(NomeServico, S, arquivo));
        S = usar;
        VT = Versao;
        lerSecao(S);
    }

    // A schema file found for the service decides the version, because LocalizarArquivoSchema
    // returns the highest file version not above Versao. That call raises when the schema folder
    // holds no .xsd file.
    const QString nomeSchema = NomeServicoToNomeSchema(NomeServico);
    if (!nomeSchema.isEmpty()) {
        double vs = Versao;
        LocalizarArquivoSchema(nomeSchema, vs);
        if (Centesimos(vs) > 0)
            VT = vs;
    }
    // A zero result keeps the caller's version rather than overwriting it with 0.
    if (Centesimos(VT) > 0)
        Versao = VT;
}

double TKerboDFe::LerVersaoDeParams(const QString& ModeloDFe, const QString& UF, TtessalTipoAmbiente TipoAmbiente,
                                    const QString& NomeServico, double VersaoBase)
{
    double versao = VersaoBase;
    QString url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, versao, url);
    return versao;
}

QString TKerboDFe::LerURLDeParams(const QString& ModeloDFe, const QString& UF, TtessalTipoAmbiente TipoAmbiente,
                                  const QString& NomeServico, double VersaoBase)
{
    double versao = VersaoBase;
    QString url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, versao, url);
    return url;
}

// ===================================================================================
// Schemas
// ===================================================================================

QString TKerboDFe::LerVersaoDoNomeSchema(const QString& NomeSchema)
{
    // Takes the text between the first separator and ".xsd": "abc_v1.10.xsd" gives "1.10". The
    // search is case-sensitive, so "_V" is not found; without ".xsd" the rest of the name is
    // taken.
    const qsizetype p = NomeSchema.indexOf(FPSeparadorVersaoSchema);
    if (p < 0)
        return QString();
    const qsizetype inicio = p + FPSeparadorVersaoSchema.size();
    const qsizetype fim = NomeSchema.indexOf(QStringLiteral(".xsd"), inicio);
    return fim < 0 ? NomeSchema.mid(inicio) : NomeSchema.mid(inicio, fim - inicio);
}

// Zero or below formats as empty.
QString TKerboDFe::VersaoSchemaToStr(double V) { return Centesimos(V) > 0 ? VersaoComPonto(V) : QString(); }

// Text that is not a number gives 0, which LocalizarArquivoSchema never picks in its version scan.
double TKerboDFe::StrToVersaoSchema(const QString& S) { return TextoParaNumeroDef(S, 0.0); }

QString TKerboDFe::LocalizarArquivoSchema(const QString& NomeSchema, double& Versao)
{
    if (NomeSchema.isEmpty())
        return QString();

    double F = 0;
    QString escolhido;
    const QString pasta = FPConfiguracoes->Arquivos()->PathSchemas();
    // The listing is cached per folder. A changed PathSchemas discards it, and an empty cache is
    // refilled and sorted on the next call.
    if (FPathSchemas != pasta) {
        FListaDeSchemas.clear();
        FPathSchemas = pasta;
    }
    if (FListaDeSchemas.isEmpty()) {
        ListarArquivos(pasta + QStringLiteral("*.xsd"), FListaDeSchemas, false);
        if (FListaDeSchemas.isEmpty())
            throw EKerboDFeException(QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \r\n") + pasta);
        FListaDeSchemas.sort();
    }

    const QString procurado = Centesimos(Versao) != 0
                                  ? NomeSchema + FPSeparadorVersaoSchema + VersaoSchemaToStr(Versao) + QStringLiteral(".xsd")
                                  : NomeSchema + QStringLiteral(".xsd");
    // File names are compared without regard to case, as on the platform's file system
    // (the schema of the invoice is "Nfe" by its enumeration, "nfe_v4.00.xsd" on disk).
    const qsizetype exato = FListaDeSchemas.indexOf(
        QRegularExpression(QRegularExpression::escape(procurado), QRegularExpression::CaseInsensitiveOption));
    if (exato >= 0 && FListaDeSchemas.at(exato).compare(procurado, Qt::CaseInsensitive) == 0) {
        escolhido = FListaDeSchemas.at(exato);
        // An exact hit keeps the version asked; with Versao 0, an unversioned file gives 0.
        F = Versao;
    } else if (Centesimos(Versao) > 0) {
        // Fallback, only for a positive version: the highest versioned file not above it. Example:
        // with x_v3.10.xsd and x_v4.00.xsd, asking 4.10 gives x_v4.00.xsd and Versao 4.00. Asking
        // 3.00 gives nothing and Versao 0.
        const QString prefixo = NomeSchema + FPSeparadorVersaoSchema;
        for (const QString& nome : std::as_const(FListaDeSchemas)) {
            if (!nome.startsWith(prefixo, Qt::CaseInsensitive))
                continue;
            const double v = StrToVersaoSchema(LerVersaoDoNomeSchema(nome));
            if (Centesimos(v) > 0 && Centesimos(v) > Centesimos(F) && Centesimos(v) <= Centesimos(Versao)) {
                escolhido = nome;
                F = v;
            }
        }
    }

    Versao = F;
    return escolhido.isEmpty() ? QString() : pasta + escolhido;
}

// ===================================================================================
// Files, log and exceptions
// ===================================================================================

bool TKerboDFe::Gravar(const QString& NomeArquivo, const QString& ConteudoXML, const QString& aPath,
                       bool ConteudoEhUTF8)
{
    // False only when the failure was handled by the log hook; unhandled failures raise.
    return !GravarNaPasta(NomeArquivo, ConteudoXML, aPath, ConteudoEhUTF8, false).isEmpty();
}

QString TKerboDFe::GravarEmNomeNovo(const QString& NomeArquivo, const QString& ConteudoXML, const QString& aPath,
                                    bool ConteudoEhUTF8)
{
    return GravarNaPasta(NomeArquivo, ConteudoXML, aPath, ConteudoEhUTF8, true);
}

QString TKerboDFe::GravarNaPasta(const QString& NomeArquivo, const QString& ConteudoXML, const QString& aPath,
                                 bool ConteudoEhUTF8, bool ANomeNovo)
{
    try {
        // Separators are made '/' before the checks, so the ".." and trailing-slash tests see one
        // form.
        const QString nome = QDir::fromNativeSeparators(NomeArquivo);
        const QString arquivo = QFileInfo(nome).fileName();
        if (Trim(arquivo).isEmpty() || nome.endsWith(u'/'))
            throw EKerboDFeException(QStringLiteral("Nome de arquivo não informado"));
        // Names are joined to the folder; one that would leave it is refused.
        if (QDir::isAbsolutePath(nome) || nome.split(u'/').contains(QStringLiteral("..")))
            throw EKerboDFeException(QStringLiteral("Nome de arquivo inválido: ") + NomeArquivo);

        // An empty aPath means PathSalvar.
        QString pasta = aPath.isEmpty() ? FPConfiguracoes->Arquivos()->PathSalvar() : aPath;
        pasta = PastaComBarra(pasta);
        // A relative folder in the name lands under the base: "lote/nota.xml" is written as
        // nota.xml in the base's "lote" subfolder.
        const QString relativo = QFileInfo(nome).path();
        if (!relativo.isEmpty() && relativo != u".")
            pasta = PastaComBarra(pasta + relativo);

        QString texto = ConteudoXML;
        texto.remove(QStringLiteral("<-><->"));
        // Text flagged as UTF-8 without a UTF-8 declaration only gets DeclaracaoXmlUTF8 put in
        // front. Text not flagged, or already declaring UTF-8, goes through RecodificarXmlUTF8.
        if (!ConteudoEhUTF8 || DeclaraUTF8(texto))
            texto = RecodificarXmlUTF8(texto);
        else
            texto = DeclaracaoXmlUTF8() + texto;

        // The one writer: whole or nothing, and the file and the system's reason are what the
        // user needs to put it right.
        const QByteArray bytes = Ansi::Encode(texto);
        // The folder is made only after the text is ready. A non-empty return is the system's
        // reason and becomes a known cause.
        if (const QString falha = CriarPastaOuMotivo(pasta); !falha.isEmpty())
            throw EKerboDFeCausaConhecida(falha);
        try {
            // In new-name mode, the path returned is the file GravarArquivoNovo made, not pasta +
            // arquivo.
            if (ANomeNovo)
                return GravarArquivoNovo(pasta + arquivo, bytes);
            GravarArquivoInteiro(pasta + arquivo, bytes);
        } catch (const EInOutError& e) {
            throw EKerboDFeCausaConhecida(e.Message());
        }
        return pasta + arquivo;
    } catch (const EKerboDFeCausaConhecida& e) {
        bool tratado = false;
        FazerLog(QStringLiteral("ERRO: ") + e.Message(), tratado);
        if (!tratado)
            throw;
        return QString();
    } catch (const std::exception& e) {
        GerarException(QStringLiteral("Erro ao salvar."), &e);
        return QString();
    }
}

void TKerboDFe::FazerLog(const QString& Msg, bool& Tratado)
{
    // Reset first: with an empty message or no hook, Tratado stays false and callers raise.
    Tratado = false;
    if (!Msg.isEmpty() && OnGerarLog)
        OnGerarLog(Msg, Tratado);
}

void TKerboDFe::GerarException(const QString& Msg, const std::exception* E)
{
    QString texto = Msg;
    // The cause's text goes on a new line: Message() for the library's Exception, otherwise what()
    // read as UTF-8.
    if (E) {
        const auto* ex = dynamic_cast<const Exception*>(E);
        texto += QStringLiteral("\r\n") + (ex ? ex->Message() : QString::fromUtf8(E->what()));
    }
    bool tratado = false;
    FazerLog(QStringLiteral("ERRO: ") + texto, tratado);
    if (!tratado)
        throw EKerboDFeException::CreateDef(texto);
}

void TKerboDFe::EnviarEmail(const QString& sPara, const QString& sAssunto, const QStringList* sMensagem,
                            const QStringList* sCC, const QStringList* Anexos, QIODevice* StreamNFe,
                            const QString& NomeArq, const QStringList* sReplyTo)
{
    // Raises before touching the mail component when none is linked.
    if (!FMAIL)
        throw EKerboDFeException(QStringLiteral("Componente KerboMail não associado"));
    TKerboMail& mail = *FMAIL;
    mail.Clear();
    mail.AddAddress(sPara);
    mail.SetSubject(sAssunto);
    if (sMensagem) {
        mail.Body = *sMensagem;
        // AltBody is the plain version: each line gets CRLF after it, RemoverTags is applied to
        // the whole text, and the result is split again. A final CRLF leaves an empty last entry,
        // which is removed; for example, "a\r\nb\r\n" splits to "a", "b", "".
        QString texto;
        for (const QString& l : *sMensagem)
            texto += l + QStringLiteral("\r\n");
        mail.AltBody = RemoverTags(texto).split(QStringLiteral("\r\n"));
        if (!mail.AltBody.isEmpty() && mail.AltBody.last().isEmpty())
            mail.AltBody.removeLast();
    }
    mail.ClearAttachments();
    // The stream attachment, named NomeArq, goes first, then each file in Anexos in order.
    if (StreamNFe)
        mail.AddAttachment(StreamNFe, NomeArq, adAttachment);
    if (Anexos)
        for (const QString& arquivo : *Anexos)
            mail.AddAttachment(arquivo, QString(), adAttachment);
    if (sCC)
        for (const QString& e : *sCC)
            mail.AddCC(e);
    if (sReplyTo)
        for (const QString& e : *sReplyTo)
            mail.AddReplyTo(e);
    mail.Send();
}
