// requires: services
// The distribution answer over any text: its fields, and each docZip decoded from
// base64, unpacked and read as a summary, an invoice or an event. Also any bytes as a
// docZip payload of an otherwise well-formed answer.

#include "Exception.h"
#include "FuzzSupport.h"
#include "tessalRetDistDFeInt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    {
        TRetDistDFeInt ret;
        ret.Leitor.Arquivo = QString::fromUtf8(bytes);
        try {
            ret.LerXml();
        } catch (const Exception&) {
        }
    }
    {
        TRetDistDFeInt ret;
        ret.Leitor.Arquivo =
            QStringLiteral("<retDistDFeInt versao=\"1.01\"><tpAmb>2</tpAmb><cStat>138</cStat><ultNSU>000000000000001"
                           "</ultNSU><maxNSU>000000000000001</maxNSU><loteDistDFeInt><docZip NSU=\"000000000000001\" "
                           "schema=\"resNFe_v1.01.xsd\">") +
            QString::fromLatin1(bytes.toBase64()) + QStringLiteral("</docZip></loteDistDFeInt></retDistDFeInt>");
        try {
            ret.LerXml();
        } catch (const Exception&) {
        }
    }
    return 0;
}
