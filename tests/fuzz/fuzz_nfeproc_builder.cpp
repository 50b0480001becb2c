// requires: nfe_document
// The nfeProc builder over any answer: the first line of the input is the NF-e text,
// the rest the receipt answer (even first byte) or the situation answer (odd), both
// read from files as in the file mode.

#include "Exception.h"
#include "FuzzSupport.h"
#include "tessalProcNFe.h"

#include <QFile>

namespace {

void Gravar(const QString& caminho, const QByteArray& bytes)
{
    QFile f(caminho);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [nfe, resposta] = fuzz::DividirNaLinha(fuzz::Bytes(data, size));
    const QString arquivoNFe = fuzz::ArquivoTemporario(QStringLiteral("nfe.xml"));
    const QString arquivoResposta = fuzz::ArquivoTemporario(QStringLiteral("resposta.xml"));
    Gravar(arquivoNFe, nfe);
    Gravar(arquivoResposta, resposta);

    TProcNFe proc;
    proc.Versao = QStringLiteral("4.00");
    proc.PathNFe = arquivoNFe;
    if (size > 0 && data[0] % 2)
        proc.PathRetConsSitNFe = arquivoResposta;
    else
        proc.PathRetConsReciNFe = arquivoResposta;
    try {
        proc.GerarXML();
    } catch (const Exception&) {
    }

    // The two texts given directly.
    TProcNFe direto;
    direto.Versao = QStringLiteral("4.00");
    direto.XML_NFe = QString::fromUtf8(nfe);
    direto.XML_prot = QString::fromUtf8(resposta);
    try {
        direto.GerarXML();
    } catch (const Exception&) {
    }
    return 0;
}
