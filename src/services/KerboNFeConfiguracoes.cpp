/*
 * Extends the generic configuration with NF-e settings in two groups: a general group holding the
 * fiscal model, layout version, CSC identifier and code and QR-code options, and a files group
 * holding the folders for invoices, voidings and events. Each group runs its base class first in
 * Assign, GravarIni and LerIni, then handles its own fields. The INI keys are written and read in
 * the section named by the owning configuration. TConfiguracoesNFe builds both groups after a
 * deferred base construction, then sets the section name to "NFe" and names the services resource.
 */
#include "KerboNFeConfiguracoes.h"

#include "KerboDFe.h"
#include "KerboUtil.h"

#include <QDir>

// ===================================================================================
// TGeralConfNFe
// ===================================================================================

TGeralConfNFe::TGeralConfNFe(TConfiguracoes* AConfiguracoes) : TGeralConf(AConfiguracoes) {}

void TGeralConfNFe::SetModeloDF(TtessalModeloDF AValue)
{
    FModeloDF = AValue;
    // Keeps the numeric model code in step with FModeloDF by parsing the model's text form; text
    // that is not numeric would give 0.
    FModeloDFCodigo = ModeloDFParaTexto(AValue).toInt();
}

void TGeralConfNFe::SetIdCSC(const QString& AValue)
{
    if (AValue == FIdCSC)
        return;
    bool ok = false;
    qint64 n = Trim(AValue).toLongLong(&ok);
    // Empty, non-numeric or negative input becomes 0. The result is left-padded to at least six
    // digits, so " 42 " is stored as "000042" and "abc" as "000000". Longer numbers are kept
    // whole.
    if (!ok || n < 0)
        n = 0;
    FIdCSC = QStringLiteral("%1").arg(n, 6, 10, QChar(u'0'));
}

void TGeralConfNFe::SetCSC(const QString& AValue)
{
    if (AValue == FCSC)
        return;
    // Only surrounding whitespace is removed; the code is otherwise stored as given.
    FCSC = Trim(AValue);
}

void TGeralConfNFe::Assign(const TGeralConf* DeGeralConf)
{
    TGeralConf::Assign(DeGeralConf);
    const auto* d = dynamic_cast<const TGeralConfNFe*>(DeGeralConf);
    // A source that is only a base TGeralConf has just its base fields copied.
    if (!d)
        return;
    // The identifier, code and model go through their setters so the source's values are
    // normalised again and FModeloDFCodigo is recomputed.
    SetModeloDF(d->FModeloDF);
    FVersaoDF = d->FVersaoDF;
    FAtualizarXMLCancelado = d->FAtualizarXMLCancelado;
    SetIdCSC(d->FIdCSC);
    SetCSC(d->FCSC);
    FVersaoQRCode = d->FVersaoQRCode;
    FCamposFatObrigatorios = d->FCamposFatObrigatorios;
    FForcarGerarTagRejeicao938 = d->FForcarGerarTagRejeicao938;
}

void TGeralConfNFe::GravarIni(TMemIniFile& AIni) const
{
    TGeralConf::GravarIni(AIni);
    const QString s = fpConfiguracoes->SessaoIni();
    // Without a section name, only the base group's keys are written; LerIni returns at the same
    // point.
    if (s.isEmpty())
        return;
    AIni.WriteString(s, QStringLiteral("IdCSC"), FIdCSC);
    AIni.WriteString(s, QStringLiteral("CSC"), FCSC);
    AIni.WriteInteger(s, QStringLiteral("ModeloDF"), int(FModeloDF));
    AIni.WriteInteger(s, QStringLiteral("VersaoDF"), int(FVersaoDF));
    AIni.WriteBool(s, QStringLiteral("AtualizarXMLCancelado"), FAtualizarXMLCancelado);
    AIni.WriteInteger(s, QStringLiteral("VersaoQRCode"), int(FVersaoQRCode));
    AIni.WriteBool(s, QStringLiteral("CamposFatObrigatorios"), FCamposFatObrigatorios);
    // This option is saved under the key "TagNT2018005", and LerIni must read the same key.
    AIni.WriteInteger(s, QStringLiteral("TagNT2018005"), int(FForcarGerarTagRejeicao938));
}

void TGeralConfNFe::LerIni(const TMemIniFile& AIni)
{
    TGeralConf::LerIni(AIni);
    const QString s = fpConfiguracoes->SessaoIni();
    if (s.isEmpty())
        return;
    // An integer outside 0 to the given last enum value keeps the current value, so a stored -1
    // leaves the field unchanged. This relies on each maximum passed being the enum's last member.
    auto lerEnum = [&](const QString& chave, int atual, int maximo) {
        const int v = AIni.ReadInteger(s, chave, atual);
        return (v >= 0 && v <= maximo) ? v : atual;
    };
    SetIdCSC(AIni.ReadString(s, QStringLiteral("IdCSC"), FIdCSC));
    SetCSC(AIni.ReadString(s, QStringLiteral("CSC"), FCSC));
    SetModeloDF(TtessalModeloDF(lerEnum(QStringLiteral("ModeloDF"), int(FModeloDF), int(moNFCe))));
    FVersaoDF = TtessalVersaoDF(lerEnum(QStringLiteral("VersaoDF"), int(FVersaoDF), int(ve400)));
    FAtualizarXMLCancelado = AIni.ReadBool(s, QStringLiteral("AtualizarXMLCancelado"), FAtualizarXMLCancelado);
    FVersaoQRCode = TtessalVersaoQrCode(lerEnum(QStringLiteral("VersaoQRCode"), int(FVersaoQRCode), int(veqr200)));
    FCamposFatObrigatorios = AIni.ReadBool(s, QStringLiteral("CamposFatObrigatorios"), FCamposFatObrigatorios);
    FForcarGerarTagRejeicao938 =
        TForcarGeracaoTag(lerEnum(QStringLiteral("TagNT2018005"), int(FForcarGerarTagRejeicao938), int(fgtSempre)));
}

// ===================================================================================
// TArquivosConfNFe
// ===================================================================================

TArquivosConfNFe::TArquivosConfNFe(TConfiguracoes* AConfiguracoes) : TArquivosConf(AConfiguracoes) {}

QString TArquivosConfNFe::GetPathNFe(TDateTime Data, const QString& CNPJ, const QString& IE, int Modelo)
{
    QString literal;
    // Modelo 0 asks the owning component for its model name, or uses "NFe" when there is no owner.
    // 55 and 65 map to fixed names, and any other number leaves the literal empty. The literal is
    // passed twice to GetPath.
    switch (Modelo) {
    case 0: {
        TKerboDFe* dono = fpConfiguracoes->Owner();
        literal = dono ? dono->GetNomeModeloDFe() : QStringLiteral("NFe");
        break;
    }
    case 55:
        literal = QStringLiteral("NFe");
        break;
    case 65:
        literal = QStringLiteral("NFCe");
        break;
    default:
        break;
    }
    return GetPath(FPathNFe, literal, CNPJ, IE, Data, literal);
}

QString TArquivosConfNFe::GetPathInu(const QString& CNPJ, const QString& IE)
{
    // Voidings use a default TDateTime and no trailing literal, unlike invoice and event paths.
    return GetPath(FPathInu, QStringLiteral("Inu"), CNPJ, IE, TDateTime(), QString());
}

QString TArquivosConfNFe::GetPathEvento(TtessalTpEvento tipoEvento, const QString& CNPJ, const QString& IE,
                                        TDateTime Data)
{
    QString dir = GetPath(FPathEvento, QStringLiteral("Evento"), CNPJ, IE, Data, QString());
    // When literals are enabled, a subfolder named after the event type is appended and created. A
    // slash is added only when dir is non-empty and lacks one, so an empty dir yields a relative
    // folder. The result of mkpath is not checked.
    if (AdicionarLiteral()) {
        if (!dir.isEmpty() && !dir.endsWith(u'/'))
            dir += u'/';
        dir += TpEventoParaNome(tipoEvento);
        QDir().mkpath(dir);
    }
    return dir;
}

void TArquivosConfNFe::Assign(const TArquivosConf* DeArquivosConf)
{
    TArquivosConf::Assign(DeArquivosConf);
    const auto* d = dynamic_cast<const TArquivosConfNFe*>(DeArquivosConf);
    // A source that is only a base TArquivosConf has just its base fields copied.
    if (!d)
        return;
    FEmissaoPathNFe = d->FEmissaoPathNFe;
    FSalvarEvento = d->FSalvarEvento;
    FSalvarApenasNFeProcessadas = d->FSalvarApenasNFeProcessadas;
    FNormatizarMunicipios = d->FNormatizarMunicipios;
    FPathNFe = d->FPathNFe;
    FPathInu = d->FPathInu;
    FPathEvento = d->FPathEvento;
    FPathArquivoMunicipios = d->FPathArquivoMunicipios;
}

void TArquivosConfNFe::GravarIni(TMemIniFile& AIni) const
{
    TArquivosConf::GravarIni(AIni);
    const QString s = fpConfiguracoes->SessaoIni();
    // Without a section name, only the base group's keys are written; LerIni returns at the same
    // point.
    if (s.isEmpty())
        return;
    AIni.WriteBool(s, QStringLiteral("SalvarEvento"), FSalvarEvento);
    AIni.WriteBool(s, QStringLiteral("SalvarApenasNFeProcessadas"), FSalvarApenasNFeProcessadas);
    AIni.WriteBool(s, QStringLiteral("EmissaoPathNFe"), FEmissaoPathNFe);
    AIni.WriteBool(s, QStringLiteral("NormatizarMunicipios"), FNormatizarMunicipios);
    AIni.WriteString(s, QStringLiteral("PathNFe"), FPathNFe);
    AIni.WriteString(s, QStringLiteral("PathInu"), FPathInu);
    AIni.WriteString(s, QStringLiteral("PathEvento"), FPathEvento);
    AIni.WriteString(s, QStringLiteral("PathArquivoMunicipios"), FPathArquivoMunicipios);
}

void TArquivosConfNFe::LerIni(const TMemIniFile& AIni)
{
    TArquivosConf::LerIni(AIni);
    const QString s = fpConfiguracoes->SessaoIni();
    if (s.isEmpty())
        return;
    FSalvarEvento = AIni.ReadBool(s, QStringLiteral("SalvarEvento"), FSalvarEvento);
    FSalvarApenasNFeProcessadas =
        AIni.ReadBool(s, QStringLiteral("SalvarApenasNFeProcessadas"), FSalvarApenasNFeProcessadas);
    FEmissaoPathNFe = AIni.ReadBool(s, QStringLiteral("EmissaoPathNFe"), FEmissaoPathNFe);
    FNormatizarMunicipios = AIni.ReadBool(s, QStringLiteral("NormatizarMunicipios"), FNormatizarMunicipios);
    FPathNFe = AIni.ReadString(s, QStringLiteral("PathNFe"), FPathNFe);
    FPathInu = AIni.ReadString(s, QStringLiteral("PathInu"), FPathInu);
    FPathEvento = AIni.ReadString(s, QStringLiteral("PathEvento"), FPathEvento);
    FPathArquivoMunicipios = AIni.ReadString(s, QStringLiteral("PathArquivoMunicipios"), FPathArquivoMunicipios);
}

// ===================================================================================
// TConfiguracoesNFe
// ===================================================================================

TConfiguracoesNFe::TConfiguracoesNFe(TKerboComponent* AOwner) : TConfiguracoes(AOwner, TCriacaoAdiada{})
{
    // The base was built with deferred creation, so the groups are created here. Virtual calls
    // made from this constructor reach this class's CreateGeralConf and CreateArquivosConf.
    CriarGrupos();
    FPSessaoIni = QStringLiteral("NFe");
    FPWebServices->SetResourceName(QStringLiteral("KerboNFeServicos"));
}

// Creating the NF-e subtype lets the NF-e fields in Assign, GravarIni and LerIni take part.
void TConfiguracoesNFe::CreateGeralConf() { FPGeral = std::make_unique<TGeralConfNFe>(this); }

void TConfiguracoesNFe::CreateArquivosConf() { FPArquivos = std::make_unique<TArquivosConfNFe>(this); }
