/*
 * Searches the invoice rows for two lists, the store's invoices and the monitored ones (NFe =
 * 'L'), and serves the actions on a listed row. MontarConsulta turns a filter into one statement
 * with named parameters. Pesquisar opens that statement on the list and opens a VNF sum that
 * MontaSQLTotal cuts from the same text, so the total always covers the rows shown. Row actions
 * find the row's XML and PDF, tell summaries apart and print only what NotaDaLinha returns, which
 * is the row's stored text or file re-checked by ConferirNota or ConferirArquivo. GerarPDFs runs
 * GerarPDF over every row, keeps the user's position and counts each outcome.
 */
#include "PesquisasXML.h"

#include "ProcessosXML.h"

#include "JBQuery.h"
#include "KerboNFeWebServices.h"
#include "KerboNFeNotasFiscais.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "NotaConferida.h"
#include "dXML.h"
#include "rtl/Ansi.h"
#include "rtl/Exception.h"
#include "tessalConversao.h"

#include <QDateTime>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTime>

#include <map>

namespace {

// Width of the searched text's parameter: above XNOME (100) and CHNFE (44).
constexpr int kLarguraTexto = 200;

// The statement of one card, its values and whether it is bound to the current store.
struct TConsultaCard {
    // Holds the parameters :NUMERO, :DI and :DF, plus :CODLOJA when the card's Where has it;
    // Pesquisar binds CODLOJA, not Parametros.
    QString SQL;
    // Pesquisar binds every entry to both the list and its total, so both statements need the same
    // names.
    std::map<QString, QVariant> Parametros;
};

// How the two cards differ.
struct TFormaCard {
    // Starts with " where ", so MontarConsulta can append each condition as " and ...".
    QString Where;
    QString OrdemChave;
    QString OrdemEmitente;
    QString OrdemPeriodo;
};

// The period is whole days: the start at its midnight, the end up to the last instant of
// its day, so invoices carrying a time of day on the end date are listed.
QVariant InicioDoDia(const QDate& d) { return d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant(QMetaType(QMetaType::QDateTime)); }
// An invalid date binds a typed null, and "between" with a null bound matches no row; a valid one
// ends at 23:59:59.999 so that day's later invoices still fall inside.
QVariant FimDoDia(const QDate& d)
{
    return d.isValid() ? QVariant(QDateTime(d, QTime(23, 59, 59, 999))) : QVariant(QMetaType(QMetaType::QDateTime));
}

// Key and issuer search a substring inside the period. A number below 1 lists the whole period,
// and any other number looks up xNumeroNFe alone, ignoring the dates.
TConsultaCard MontarConsulta(const TFormaCard& AForma, const TFiltroPesquisa& AFiltro)
{
    TConsultaCard c;
    const QString base = QStringLiteral(" select * from xmlnfe ") + AForma.Where;
    const QString periodo = QStringLiteral(" and dhEmi between :DI and :DF ");
    switch (AFiltro.Campo) {
        case ChaveNFe:
        case Emitente: {
            const bool chave = AFiltro.Campo == ChaveNFe;
            // The text goes in as a cast parameter of kLarguraTexto characters, and the order
            // depends on which column is searched.
            c.SQL = base + QStringLiteral(" and ") + (chave ? QStringLiteral("chNFe") : QStringLiteral("xNome")) +
                    QStringLiteral(" containing  cast(:NUMERO as varchar(%1)) ").arg(kLarguraTexto) + periodo +
                    (chave ? AForma.OrdemChave : AForma.OrdemEmitente);
            // A null text would bind as NULL, which matches nothing; the empty text matches all.
            // The parameter is wider than both columns, so a text longer than the column finds
            // nothing instead of failing; cut to that width it still finds nothing.
            const QString texto = chave ? TPesquisasXML::ChaveDigitada(AFiltro.Texto) : AFiltro.Texto;
            // For example, a key typed as "3519 0612.34" is searched as "35190612 34" with the
            // space and dot removed, that is "3519061234", and a null filter text binds as "".
            c.Parametros[QStringLiteral("NUMERO")] = texto.isNull() ? QStringLiteral("") : texto.left(kLarguraTexto);
            c.Parametros[QStringLiteral("DI")] = InicioDoDia(AFiltro.DataInicial);
            c.Parametros[QStringLiteral("DF")] = FimDoDia(AFiltro.DataFinal);
            break;
        }
        case NumeroNFe:
            if (AFiltro.Numero < 1) {
                c.SQL = base + periodo + AForma.OrdemPeriodo;
                c.Parametros[QStringLiteral("DI")] = InicioDoDia(AFiltro.DataInicial);
                c.Parametros[QStringLiteral("DF")] = FimDoDia(AFiltro.DataFinal);
            } else {
                c.SQL = base + QStringLiteral(" and xNumeroNFe =  :NUMERO ");
                // The number is compared as the text StrZero(Numero, 9) makes, with no period
                // condition.
                c.Parametros[QStringLiteral("NUMERO")] = StrZero(AFiltro.Numero, 9);
            }
            break;
    }
    return c;
}

// A sum over no rows is null and gives a zero Currency; a total that the driver returns as text is
// parsed as a double.
Currency ComoCurrency(const QVariant& v)
{
    if (v.isNull())
        return Currency();
    if (v.typeId() == QMetaType::QString)
        return Currency(v.toString().toDouble());
    return Currency(v.toDouble());
}

// Replaces the card's statement, opens it and returns the sum of VNF of the same search.
Currency Pesquisar(TDM& ADM, TJBQuery& ALista, const TConsultaCard& AConsulta, bool APorLoja)
{
    // The list is closed before its statement is replaced.
    ALista.Close();
    TJBQuery total(ADM.NomeConexao());
    ALista.SetSQL(AConsulta.SQL);
    // The total is derived from the list's own SQL, so every filter and parameter matches the
    // list's.
    total.SetSQL(TPesquisasXML::MontaSQLTotal(AConsulta.SQL, QStringLiteral("VNF")));
    for (const auto& [nome, valor] : AConsulta.Parametros) {
        ALista.ParamByName(nome, valor);
        total.ParamByName(nome, valor);
    }
    // Only the store card's Where names :CODLOJA, so only it gets the current store bound.
    if (APorLoja) {
        ALista.ParamByName(QStringLiteral("CODLOJA"), ADM.varcodigolojaatual);
        total.ParamByName(QStringLiteral("CODLOJA"), ADM.varcodigolojaatual);
    }
    ALista.Open();
    total.Open();
    // The sum's column is read from the total's single row.
    return ComoCurrency(total.FieldByName(QStringLiteral("TOTAL")));
}

// A row without DHEMI gives an empty TDateTime, and that value is what the path lookups receive.
TDateTime Emissao(const TJBQuery& ADataSet)
{
    const QVariant v = ADataSet.FieldByName(QStringLiteral("DHEMI"));
    return v.isNull() ? TDateTime() : TDateTime::FromQDateTime(v.toDateTime());
}

}  // namespace

TPesquisasXML::TPesquisasXML(TDM& ADM) : FDM(ADM) {}

Currency TPesquisasXML::PesquisarXML(const TFiltroPesquisa& AFiltro)
{
    // COALESCE puts rows without a store under store 0, and NFe <> 'L' keeps monitored rows out of
    // this list.
    const TFormaCard forma{QStringLiteral(" where COALESCE(CODLOJA,0)=:CODLOJA AND NFe <> 'L' "),
                           QStringLiteral(" order by dhEmi"), QStringLiteral(" order by dhEmi, xNome"),
                           QStringLiteral(" order by dhEmi")};
    return Pesquisar(FDM, FDM.TBXMLNFe, MontarConsulta(forma, AFiltro), true);
}

Currency TPesquisasXML::PesquisarMonitorados(const TFiltroPesquisa& AFiltro)
{
    // Monitored rows belong to no store and are listed newest first; a key search breaks ties by
    // chNFe.
    const TFormaCard forma{QStringLiteral(" where NFe = 'L' "), QStringLiteral(" order by dhEmi desc, chNFe"),
                           QStringLiteral(" order by dhEmi desc, xNome"), QStringLiteral(" order by dhEmi desc")};
    return Pesquisar(FDM, FDM.TBMonitoradosXML, MontarConsulta(forma, AFiltro), false);
}

// Cuts from the first "from" up to the first "order" after it. For example, " select * from xmlnfe
// where X order by dhEmi" becomes "select sum(VNF) as total from xmlnfe where X". Both searches
// are case-sensitive, and without "from" the whole text is kept.
QString TPesquisasXML::MontaSQLTotal(const QString& ASQL, const QString& ACampo)
{
    qsizetype inicio = ASQL.indexOf(QStringLiteral("from"));
    if (inicio < 0)
        inicio = 0;
    const qsizetype fim = ASQL.indexOf(QStringLiteral("order"), inicio);
    return QStringLiteral("select sum(") + ACampo + QStringLiteral(") as total ") +
           ASQL.mid(inicio, fim < 0 ? -1 : fim - inicio);
}

QString TPesquisasXML::FormatarTotal(Currency ATotal)
{
    // The absolute value is formatted and the sign goes before the currency, so a total of -1234.5
    // is shown as "-R$ " followed by the formatting of 1234.5.
    const QString valor = FormatarNumeroBR((ATotal < Currency() ? -ATotal : ATotal).ToDouble(), QStringLiteral(",0.00"));
    return (ATotal < Currency() ? QStringLiteral("-R$ ") : QStringLiteral("R$ ")) + valor;
}

// Prefers the downloaded file for a valid key, then the row's CAMINHOLOCAL. Either path counts
// only when it names an existing regular file, and otherwise the result is empty.
QString TPesquisasXML::CaminhoXML(const TJBQuery& ADataSet)
{
    if (!ADataSet.Active() || ADataSet.IsEmpty())
        return QString();
    const QString chave = ADataSet.AsString(QStringLiteral("CHNFE")).trimmed();
    if (ChaveValida(chave)) {
        const QString baixado = FDM.GetPathXMLNFe(chave, Emissao(ADataSet));
        if (QFileInfo(baixado).isFile())
            return baixado;
    }
    const QString local = ADataSet.HasField(QStringLiteral("CAMINHOLOCAL"))
                              ? ADataSet.AsString(QStringLiteral("CAMINHOLOCAL")).trimmed()
                              : QString();
    if (!local.isEmpty() && QFileInfo(local).isFile())
        return local;
    return QString();
}

QString TPesquisasXML::CaminhoPDF(const TJBQuery& ADataSet)
{
    if (!ADataSet.Active() || ADataSet.IsEmpty())
        return QString();
    return FDM.GetPathPDFNFe(ADataSet.AsString(QStringLiteral("CHNFE")).trimmed(), Emissao(ADataSet));
}

// Drops whitespace and dots only, so letters and other punctuation stay in the searched key.
QString TPesquisasXML::ChaveDigitada(const QString& ATexto)
{
    QString chave;
    for (const QChar c : ATexto)
        if (!c.isSpace() && c != QLatin1Char('.'))
            chave += c;
    return chave;
}

// Words the empty result the way the search ran. A number of 1 or more is named without the
// period, and an empty key or issuer falls back to the period-only line, just as the empty text
// matched all.
QString TPesquisasXML::LinhaNadaEncontrado(const TFiltroPesquisa& AFiltro)
{
    const QString periodo = QStringLiteral("entre %1 e %2")
                                .arg(AFiltro.DataInicial.toString(QStringLiteral("dd/MM/yyyy")),
                                     AFiltro.DataFinal.toString(QStringLiteral("dd/MM/yyyy")));
    switch (AFiltro.Campo) {
    case NumeroNFe:
        if (AFiltro.Numero >= 1)
            return QStringLiteral("Pesquisa: nenhuma nota de número %1.").arg(AFiltro.Numero);
        return QStringLiteral("Pesquisa: nenhuma nota emitida %1.").arg(periodo);
    case ChaveNFe:
        if (!ChaveDigitada(AFiltro.Texto).isEmpty())
            return QStringLiteral("Pesquisa: nenhuma nota com chave contendo \"%1\" emitida %2.")
                .arg(ChaveDigitada(AFiltro.Texto), periodo);
        break;
    case Emitente:
        if (!AFiltro.Texto.isEmpty())
            return QStringLiteral("Pesquisa: nenhuma nota com emitente contendo \"%1\" emitida %2.")
                .arg(AFiltro.Texto, periodo);
        break;
    }
    return QStringLiteral("Pesquisa: nenhuma nota emitida %1.").arg(periodo);
}

// Considers only store rows. max over no rows still yields one row holding null, whose toDate() is
// an invalid QDate.
QDate TPesquisasXML::UltimaEmissaoXML()
{
    TJBQuery q(FDM.NomeConexao());
    q.SetSQL(QStringLiteral("select max(DHEMI) as ULTIMA from xmlnfe where COALESCE(CODLOJA,0) = :CODLOJA and NFe <> 'L'"));
    q.ParamByName(QStringLiteral("CODLOJA"), FDM.varcodigolojaatual);
    q.Open();
    return q.IsEmpty() ? QDate() : q.FieldByName(QStringLiteral("ULTIMA")).toDate();
}

// A summary is a row still marked 'F' that has neither an infNFe text in its XML column nor a file
// found by CaminhoXML.
bool TPesquisasXML::Resumo(const TJBQuery& ADataSet)
{
    if (!ADataSet.Active() || ADataSet.IsEmpty() || !ADataSet.HasField(QStringLiteral("NFE")))
        return false;
    // A downloaded row stays 'F' until the refresh finds its full invoice.
    if (ADataSet.AsString(QStringLiteral("NFE")).trimmed() != QLatin1String("F"))
        return false;
    // A full invoice distributed whole whose file went missing is no summary: its file is lost.
    if (ADataSet.HasField(QStringLiteral("XML")) && ADataSet.AsString(QStringLiteral("XML")).contains(QLatin1String("<infNFe")))
        return false;
    return CaminhoXML(ADataSet).isEmpty();
}

namespace {

QString NumeroEChave(const TJBQuery& ADataSet)
{
    return QStringLiteral("%1 (chave %2)")
        .arg(ADataSet.AsString(QStringLiteral("XNUMERONFE")).trimmed(), ADataSet.AsString(QStringLiteral("CHNFE")).trimmed());
}

}  // namespace

QString TPesquisasXML::TextoResumo(const TJBQuery& ADataSet)
{
    return QStringLiteral("A nota %1 é um resumo: o XML completo dela ainda não foi recebido da SEFAZ.")
        .arg(NumeroEChave(ADataSet));
}

QString TPesquisasXML::TextoSemXML(const TJBQuery& ADataSet)
{
    return QStringLiteral("O arquivo XML da nota %1 não foi encontrado.").arg(NumeroEChave(ADataSet));
}

// Counts as having XML when the column merely contains "infNFe" or a file exists; whether that
// text checks is decided later by NotaDaLinha.
bool TPesquisasXML::TemXML(const TJBQuery& ADataSet)
{
    if (!ADataSet.Active() || ADataSet.IsEmpty())
        return false;
    return (ADataSet.HasField(QStringLiteral("XML")) &&
            ADataSet.AsString(QStringLiteral("XML")).contains(QLatin1String("infNFe"))) ||
           !CaminhoXML(ADataSet).isEmpty();
}

// Starts as refused with an empty Motivo, so an inactive set or a row with neither text nor file
// is refused without a line; ImprimirDANFE shows nothing for it.
TConferenciaNota TPesquisasXML::NotaDaLinha(const TJBQuery& ADataSet)
{
    TConferenciaNota r;
    r.Recusa = TRecusaNota::Recusada;
    if (!ADataSet.Active() || ADataSet.IsEmpty())
        return r;
    const auto campo = [&ADataSet](const char* ANome) {
        const QString nome = QLatin1String(ANome);
        return ADataSet.HasField(nome) ? ADataSet.AsString(nome) : QString();
    };
    const QString guardado = campo("XML");
    const TNotaEsperada esperada =
        TProcessosXML::EsperadaDaLinha(campo("CHNFE").trimmed(), campo("DIGVAL"), guardado);
    // The text the row keeps was checked when it was stored; it is checked again, since the
    // column is anybody's to write.
    if (guardado.contains(QLatin1String("infNFe"))) {
        r = ConferirNota(FDM.KerboNFe1, guardado.toUtf8(), esperada);
        if (!r.Aceita())
            r.Motivo = QStringLiteral("o XML guardado na linha foi recusado: ") + r.Motivo;
        return r;
    }
    const QString arquivo = CaminhoXML(ADataSet);
    if (arquivo.isEmpty())
        return r;
    // The file is read and checked with the same expectation the row gives, and a refusal names
    // the native path.
    r = ConferirArquivo(FDM.KerboNFe1, arquivo, esperada);
    if (!r.Aceita())
        r.Motivo = QStringLiteral("o arquivo %1 foi recusado: %2").arg(QDir::toNativeSeparators(arquivo), r.Motivo);
    return r;
}

// Returns the line to show, which is empty both when the invoice was printed and when the refusal
// has no reason.
QString TPesquisasXML::ImprimirDANFE(const TJBQuery& ADataSet)
{
    const TConferenciaNota c = NotaDaLinha(ADataSet);
    if (!c.Aceita())
        return c.Motivo.isEmpty() ? QString() : LinhaRecusa(ADataSet, c.Motivo);
    ImprimirNota(*c.Nota);
    return QString();
}

// Prints from the checked bytes, never by reopening the file. The component's shared invoice list
// is cleared before, after and on any exception, so no other invoice stays loaded with it.
void TPesquisasXML::ImprimirNota(const TNotaConferida& ANota)
{
    if (TKerboDFeDANFeReport* danfe = FDM.KerboNFe1.DANFE())
        danfe->MostraPreview = MostraPreview;
    TNotasFiscais& notas = FDM.KerboNFe1.NotasFiscais();
    notas.Clear();
    try {
        QBuffer texto;
        texto.setData(ANota.Bytes());
        // A buffer that does not open or a load that yields no invoice prints nothing and reports
        // nothing.
        if (texto.open(QIODevice::ReadOnly) && notas.LoadFromStream(texto) && notas.Count() > 0)
            notas.Imprimir();
    } catch (...) {
        notas.Clear();
        throw;
    }
    notas.Clear();
}

QString TPesquisasXML::LinhaRecusa(const TJBQuery& ADataSet, const QString& AMotivo)
{
    return QStringLiteral("DANFE da nota %1 não gerado: %2").arg(NumeroEChave(ADataSet), AMotivo);
}

// Checks in order: summary, no XML, PDF already present, then the invoice check. APDF receives the
// path only from the third step on, and refusal or a failed write throws.
TPesquisasXML::TResultadoPDF TPesquisasXML::GerarPDF(const TJBQuery& ADataSet, QString* APDF)
{
    if (Resumo(ADataSet))
        return TResultadoPDF::Resumo;
    if (!TemXML(ADataSet))
        return TResultadoPDF::SemXML;
    const QString pdf = CaminhoPDF(ADataSet);
    if (APDF)
        *APDF = pdf;
    if (QFileInfo::exists(pdf))
        return TResultadoPDF::JaExistia;
    // Only the checked invoice is printed: a refused file gets its line and no PDF.
    const TConferenciaNota c = NotaDaLinha(ADataSet);
    if (!c.Aceita())
        throw Exception(LinhaRecusa(ADataSet, c.Motivo));
    // The PDF is written from the checked invoice, with the row's emission date as before.
    if (!FDM.GravarPDFNFe(*c.Nota, Emissao(ADataSet)))
        throw Exception(QStringLiteral("o DANFE da nota %1 não pôde ser gerado").arg(NumeroEChave(ADataSet)));
    return TResultadoPDF::Gerado;
}

TPesquisasXML::TContagemPDFs TPesquisasXML::GerarPDFs(TJBQuery& ADataSet)
{
    // Reports (0, 0) on every way out, including the early return and an escaping exception, so
    // the progress display is always reset.
    struct TFimProgresso {
        const std::function<void(int, int)>& p;
        ~TFimProgresso()
        {
            if (p)
                p(0, 0);
        }
    } fim{Progresso};
    TContagemPDFs c;
    if (!ADataSet.Active())
        return c;
    // The user's row stays the current one: the single-invoice actions work on it.
    const TPosicaoGuardada posicao(ADataSet);
    const int total = ADataSet.RecordCount();
    int i = 0;
    // i counts rows for the progress: with 10 rows it reports 0 through 9 before each row.
    for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next(), ++i) {
        if (Progresso)
            Progresso(i, total);
        // One row that cannot be written does not keep the others from theirs.
        try {
            QString pdf;
            switch (GerarPDF(ADataSet, &pdf)) {
            case TResultadoPDF::Gerado:
                ++c.Gerados;
                // Each in the folder of its month.
                if (const QString pasta = QFileInfo(pdf).absolutePath(); !c.Pastas.contains(pasta))
                    c.Pastas << pasta;
                break;
            case TResultadoPDF::JaExistia: ++c.Existentes; break;
            case TResultadoPDF::Resumo: ++c.Resumos; break;
            case TResultadoPDF::SemXML: ++c.SemXML; break;
            }
        } catch (const std::exception& e) {
            // Only std::exception is caught here. The shared invoice list is cleared because a
            // failure in the middle of printing can leave it loaded, and only the first message is
            // kept, in one line.
            FDM.KerboNFe1.NotasFiscais().Clear();
            if (++c.Falhas == 1)
                c.PrimeiraFalha = EmUmaLinha(MensagemDe(e));
        }
        // Lets the caller process its events between rows while the walk runs.
        if (ProcessarMensagens)
            ProcessarMensagens();
    }
    return c;
}

QString TPesquisasXML::LinhaPDFs(const TContagemPDFs& c)
{
    // All counters at zero means no row was walked.
    if (c.Gerados + c.Existentes + c.Resumos + c.SemXML + c.Falhas == 0)
        return QStringLiteral("Gerar PDFs: nenhuma nota na lista.");
    QStringList pastas;
    for (const QString& p : c.Pastas)
        pastas << QDir::toNativeSeparators(p);
    QString linha = QStringLiteral("Gerar PDFs: %1 PDF(s) gerado(s)").arg(c.Gerados);
    if (!pastas.isEmpty())
        linha += QStringLiteral(" em ") + pastas.join(QStringLiteral(", "));
    linha += QStringLiteral(", %1 já existia(m)").arg(c.Existentes);
    if (c.Resumos > 0)
        linha += QStringLiteral(", %1 resumo(s) sem o XML completo").arg(c.Resumos);
    if (c.SemXML > 0)
        linha += QStringLiteral(", %1 nota(s) sem o arquivo XML").arg(c.SemXML);
    if (c.Falhas > 0)
        linha += QStringLiteral(", %1 falha(s) (a primeira: %2)").arg(c.Falhas).arg(c.PrimeiraFalha);
    return linha + QLatin1Char('.');
}

// An open edit of the configuration is posted first, and a missing certificate throws its reason
// before any request is made.
QStringList TPesquisasXML::StatusServidor()
{
    TJBQuery& cfg = FDM.TBConfXML;
    if (cfg.State() == dsEdit || cfg.State() == dsInsert)
        cfg.Post();
    if (const QString motivo = TProcessosXML::MotivoSemCertificado(FDM); !motivo.isEmpty())
        throw Exception(motivo);
    TNFeStatusServico& ws = FDM.KerboNFe1.WebServices().StatusServico();
    ws.Executar();
    // The answer carries its UTF-8 bytes one per character.
    return {DecodificarUTF8(Ansi::Encode(ws.RetornoWS())),
            QString(),
            QStringLiteral("Envio NFe"),
            QStringLiteral("tpAmb: ") + TipoAmbienteParaTexto(ws.tpAmb),
            QStringLiteral("verAplic: ") + ws.verAplic,
            QStringLiteral("cStat: ") + QString::number(ws.cStat),
            QStringLiteral("cUF: ") + QString::number(ws.cUF),
            QStringLiteral("xMotivo: ") + ws.xMotivo,
            // The status answer has no message, receipt or protocol.
            QStringLiteral("cMsg: "),
            QStringLiteral("xMsg: "),
            QStringLiteral("Recibo: "),
            QStringLiteral("Protocolo: ")};
}
