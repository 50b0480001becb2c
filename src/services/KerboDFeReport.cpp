/*
 * Implements the shared printout settings. It sets the limits on decimal places and the default
 * PDF folder. It applies the rules that split a given path into the stored PDF folder and the
 * document name. It also formats quantities and prices using those decimals.
 */
#include "KerboDFeReport.h"

#include "KerboUtilArquivo.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"

#include <QDir>

#include <cmath>

void TCasasDecimais::SetqCom(int AValue)
{
    // Out-of-range values are pulled to the nearest bound; for example, 7 becomes 4 here and -1
    // becomes 0.
    FqCom = std::clamp(AValue, 0, 4);
}

void TCasasDecimais::SetvUnCom(int AValue)
{
    FvUnCom = std::clamp(AValue, 0, 10);
}

QString PastaDocumentosDoAplicativo()
{
    return PastaDoAplicativo() + QStringLiteral("Documentos") + QDir::separator();
}

namespace {

// Backslashes of Windows-style settings count as separators too.
QString Normalizar(const QString& s)
{
    QString r = s;
    r.replace(u'\\', u'/');
    return r;
}

bool EhNomePDF(const QString& s)
{
    return s.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
}

// Splits at the last separator: folder (with its separator) and name.
void DividirCaminho(const QString& caminho, QString& pasta, QString& nome)
{
    // The input is copied into n before pasta or nome is written, so a caller may pass one of its
    // own output strings as caminho, as SetPathPDF does.
    const QString n = Normalizar(caminho);
    const qsizetype i = n.lastIndexOf(u'/');
    if (i < 0) {
        pasta.clear();
        nome = n;
    } else {
        // Example: C:\docs\nota.pdf gives folder "C:/docs/" and name "nota.pdf". A text with no
        // separator is all name.
        pasta = n.left(i + 1);
        nome = n.mid(i + 1);
    }
}

}  // namespace

// Both parts get this report as owner and live exactly as long as it does, through the owning
// pointers.
TKerboDFeReport::TKerboDFeReport()
    : FExpandeLogoMarcaConfig(std::make_unique<TExpandeLogoMarcaConfig>(this)),
      FCasasDecimais(std::make_unique<TCasasDecimais>(this))
{
}

TKerboDFeReport::~TKerboDFeReport() = default;

QString TKerboDFeReport::PathPDF()
{
    if (EmDesenho)
        return FPathPDF;
    QString pasta = Trim(FPathPDF);
    if (pasta.isEmpty())
        pasta = PastaDocumentosDoAplicativo() + QStringLiteral("pdf") + QDir::separator();
    // The hook runs on the trimmed or default folder, and its answer gets a trailing separator
    // again.
    if (UsaSeparadorPathPDF)
        pasta = PastaComBarra(GetSeparadorPathPDF(pasta));
    return pasta;
}

void TKerboDFeReport::SetPathPDF(const QString& AValue)
{
    if (AValue == FPathPDF)
        return;
    QString pasta = Trim(AValue);
    QString nome;
    if (EhNomePDF(pasta))
        DividirCaminho(pasta, pasta, nome);
    if (!pasta.isEmpty())
        FPathPDF = PastaComBarra(pasta);
    if (!nome.isEmpty())
        SetNomeDocumento(nome);
}

void TKerboDFeReport::SetNomeDocumento(const QString& AValue)
{
    if (AValue == FNomeDocumento)
        return;
    QString pasta;
    QString nome;
    DividirCaminho(Trim(AValue), pasta, nome);
    // The folder is stored even when the name part turns out empty and nothing else changes.
    if (!pasta.isEmpty())
        FPathPDF = PastaComBarra(pasta);
    nome = Trim(nome);
    if (nome.isEmpty())
        return;
    // Example: "nota" is stored as "nota.pdf", while "NOTA.PDF" keeps its own extension because
    // the test ignores case.
    if (!EhNomePDF(nome))
        nome += QStringLiteral(".pdf");
    FNomeDocumento = nome;
}

void TKerboDFeReport::SetNumCopias(int AValue)
{
    // Zero is accepted; only negative values are dropped.
    if (AValue >= 0)
        FNumCopias = AValue;
}

QString TKerboDFeReport::GetSeparadorPathPDF(const QString& aFolderArquivo)
{
    return aFolderArquivo;
}

QString TKerboDFeReport::FormatarQuantidade(double dValor, bool dForcarDecimais)
{
    const double frac = dValor - std::trunc(dValor);
    // Example without forced decimals: 3.0 has no fraction and prints in its shortest form, while
    // 2.5 goes through the mask.
    if (!(frac > 0) && !dForcarDecimais)
        return FloatParaTexto(dValor, FormatSettings());
    // A mask format uses the literal mask text, and any other format builds a mask from the
    // decimal count.
    if (CasasDecimais().Formato == tdetMascara)
        return FormatarNumeroBR(dValor, CasasDecimais().MaskqCom);
    return FormatarNumeroBR(dValor, MascaraDecimais(CasasDecimais().qCom(), true));
}

QString TKerboDFeReport::FormatarValorUnitario(double dValor)
{
    if (CasasDecimais().Formato == tdetMascara)
        return FormatarNumeroBR(dValor, CasasDecimais().MaskvUnCom);
    return FormatarNumeroBR(dValor, MascaraDecimais(CasasDecimais().vUnCom(), true));
}
