#include "Manifestacao.h"

#include "JBCommand.h"
#include "KerboDFeSSL.h"
#include "dXML.h"
#include "rtl/DateTime.h"

namespace {

// The event's own status: registered, registered out of time, or a duplicate of one already
// registered.
bool EventoRegistrado(int cStat) { return cStat == 135 || cStat == 136 || cStat == 573; }

}  // namespace

TManifestacao::TManifestacao(TDM& ADM) : FDM(ADM)
{
    CNPJCertificado = [this] {
        try {
            TDFeSSL* ssl = FDM.KerboNFe1.SSL();
            return ssl ? ssl->CertCNPJ() : QString();
        } catch (const std::exception&) {
            return QString();
        }
    };
}

void TManifestacao::Mensagem(const QString& ATexto)
{
    if (AdicionaMensagem)
        AdicionaMensagem(ATexto);
}

void TManifestacao::Traco(const QString& ATexto) { FDM.Log(FDM.ArquivoLogDoriant(), ATexto); }

void TManifestacao::Reabrir(TJBQuery& AQuery)
{
    AQuery.Close();
    AQuery.Open();
}

bool TManifestacao::Enviar(const QString& AChave, qint64 AID, bool ALimparJustificativa, const QString& ATraco)
{
    TKerboNFe& nfe = FDM.KerboNFe1;
    try {
        nfe.NotasFiscais().Clear();
        nfe.EventoNFe().Evento.Clear();
        TInfEventoCollectionItem* item = nfe.EventoNFe().Evento.New();
        item->InfEvento.SetcOrgao(91);
        item->InfEvento.chNFe = AChave;
        item->InfEvento.CNPJ = CNPJCertificado ? CNPJCertificado() : QString();
        item->InfEvento.dhEvento = Now();
        item->InfEvento.tpEvento = teManifDestConfirmacao;
        if (ALimparJustificativa)
            item->InfEvento.detEvento.xJust.clear();
        if (!nfe.EnviarEvento(int(AID)))
            return false;
        // A processed batch says nothing of this event: its own status decides.
        const TRetInfEvento& ret = nfe.EventoNFe().Evento[0]->RetInfEvento;
        if (!EventoRegistrado(ret.cStat)) {
            Mensagem(QStringLiteral("Manifestação da chave %1 não registrada: %2 - %3")
                         .arg(AChave)
                         .arg(ret.cStat)
                         .arg(ret.xMotivo));
            return false;
        }
        TJBCommand cmd(FDM.NomeConexao());
        cmd.CommandText = QStringLiteral("update xmlnfe set MANIFESTADA=1 where ID = :ID");
        cmd.ParamByName(QStringLiteral("ID"), AID);
        cmd.Execute();
        return true;
    } catch (const std::exception& e) {
        Traco(ATraco);
        Mensagem(QString::fromUtf8(e.what()));
        return false;
    }
}

bool TManifestacao::ManifestarChave(const QString& AChave, qint64 AID)
{
    return Enviar(AChave, AID, true, QStringLiteral("error 7"));
}

void TManifestacao::ManifestarNota()
{
    TJBQuery& dfe = FDM.TBXmlDfe;
    if (dfe.Active() && !dfe.IsEmpty() && dfe.AsInteger(QStringLiteral("MANIFESTADA")) == 0)
        Enviar(dfe.AsString(QStringLiteral("CHNFE")), dfe.AsInteger(QStringLiteral("ID")), false,
               QStringLiteral("error 6"));
    FDM.KerboNFe1.EventoNFe().Evento.Clear();
    Reabrir(dfe);
}

void TManifestacao::ManifestarNotas()
{
    TJBQuery& dfe = FDM.TBXmlDfe;
    if (AtualizarLista)
        AtualizarLista();
    Traco(QStringLiteral("ManifestarNotas 1"));
    if (!dfe.Active())
        return;
    auto fim = [&] {
        Traco(QStringLiteral("ManifestarNotas 9"));
        FDM.KerboNFe1.EventoNFe().Evento.Clear();
        Reabrir(dfe);
        dfe.First();
    };
    try {
        dfe.First();
        Traco(QStringLiteral("ManifestarNotas 2"));
        while (!dfe.Eof()) {
            Traco(QStringLiteral("ManifestarNotas 3"));
            if (dfe.AsInteger(QStringLiteral("MANIFESTADA")) == 0) {
                Traco(QStringLiteral("ManifestarNotas 4"));
                Traco(QStringLiteral("ManifestarNotas 5"));
                Enviar(dfe.AsString(QStringLiteral("CHNFE")), dfe.AsInteger(QStringLiteral("ID")), false,
                       QStringLiteral("ManifestarNotas 7"));
            }
            Traco(QStringLiteral("ManifestarNotas 8"));
            dfe.Next();
            if (ProcessarMensagens)
                ProcessarMensagens();
        }
    } catch (...) {
        fim();
        throw;
    }
    fim();
}

void TManifestacao::ManifestaAtual()
{
    TJBQuery& notas = FDM.TBXMLNFe;
    if (notas.Active() && !notas.IsEmpty())
        ManifestarChave(notas.AsString(QStringLiteral("CHNFE")), notas.AsInteger(QStringLiteral("ID")));
    Mensagem(QStringLiteral("Manifesto concluído..."));
}

void TManifestacao::ManifestaTodos()
{
    TJBQuery& notas = FDM.TBXMLNFe;
    if (!notas.Active())
        notas.Open();
    for (notas.First(); !notas.Eof(); notas.Next()) {
        ManifestarChave(notas.AsString(QStringLiteral("CHNFE")), notas.AsInteger(QStringLiteral("ID")));
        if (ProcessarMensagens)
            ProcessarMensagens();
    }
    Reabrir(FDM.TBMonitoradosXML);
    Mensagem(QStringLiteral("Manifesto concluídos..."));
}
