#include "KerboNFeNotasFiscais.h"

#include "KerboNFe.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"
#include "tessalNFeR.h"

#include <QFile>

NotaFiscal::NotaFiscal(TKerboNFe* AOwner) : FKerboNFe(AOwner), FNFe(std::make_unique<TNFe>()) {}

NotaFiscal::~NotaFiscal() = default;

void NotaFiscal::SetXMLOriginal(const QString& AValue)
{
    FXMLOriginal = RecodificarXmlUTF8(AValue);
    if (FXMLOriginal.contains(QLatin1String("<signature"), Qt::CaseInsensitive))
        FXMLAssinado = FXMLOriginal;
    else
        FXMLAssinado.clear();
}

bool NotaFiscal::LerXML(const QString& AXML)
{
    SetXMLOriginal(AXML);
    // The reader takes characters; a text carrying UTF-8 bytes one per character is decoded.
    TNFe novo;
    TNFeR leitor(&novo);
    leitor.Leitor.Arquivo = XmlUTF8ParaTexto(FXMLOriginal);
    leitor.LerXml();
    *FNFe = novo;
    return true;
}

QString NotaFiscal::NumID() const
{
    return ApenasDigitos(FNFe->infNFe.ID);
}

int NotaFiscal::cStat() const
{
    return FNFe->procNFe.cStat;
}

QString NotaFiscal::Msg() const
{
    return FNFe->procNFe.xMotivo;
}

bool NotaFiscal::Confirmada() const
{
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

TNotasFiscais::TNotasFiscais(TKerboNFe* AOwner) : TKerboObjectList<NotaFiscal>(true), FKerboNFe(AOwner) {}

NotaFiscal* TNotasFiscais::Add()
{
    auto item = std::make_unique<NotaFiscal>(FKerboNFe);
    TKerboObjectList<NotaFiscal>::Add(item.get());
    return item.release();
}

bool TNotasFiscais::LoadFromString(const QString& AXMLString, bool AGerarNFe)
{
    Q_UNUSED(AGerarNFe);  // regeneration belongs to the writer side of the list
    QString resto = XmlUTF8ParaTexto(AXMLString);
    const QString fimNFe = QStringLiteral("</NFe>");
    while (resto.contains(fimNFe)) {
        qsizetype fim = resto.indexOf(QLatin1String("</nfeProc>"));
        qsizetype tamanhoFim = 10;
        if (fim < 0) {
            fim = resto.indexOf(QLatin1String("</procNFe>"));
        }
        if (fim < 0) {
            fim = resto.indexOf(fimNFe);
            tamanhoFim = fimNFe.size();
        }
        const QString peca = resto.left(fim + tamanhoFim);
        resto = resto.mid(fim + tamanhoFim).trimmed();
        // An item that cannot be read is not kept half-filled.
        auto item = std::make_unique<NotaFiscal>(FKerboNFe);
        item->LerXML(peca);
        TKerboObjectList<NotaFiscal>::Add(item.get());
        item.release();
    }
    return Count() > 0;
}

bool TNotasFiscais::LoadFromFile(const QString& CaminhoArquivo, bool AGerarNFe)
{
    QFile f(CaminhoArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EKerboNFeException(QStringLiteral("Arquivo: %1 não encontrado.").arg(CaminhoArquivo));
    const int antes = Count();
    // The bytes one per character, as the 8-bit text the splitting expects.
    const bool ok = LoadFromString(QString::fromLatin1(f.readAll()), AGerarNFe);
    if (ok)
        for (int i = antes; i < Count(); ++i)
            Items(i)->SetNomeArq(CaminhoArquivo);
    return ok;
}
