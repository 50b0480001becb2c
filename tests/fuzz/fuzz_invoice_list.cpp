// requires: services
// The invoice list over any text: the walk that splits a text into its invoices, the
// checks that refuse an NFe hidden or out of place, the reading of what is left and the
// signature check of the loaded invoices. Only the documented failures (Exception and its
// descendants) may come out.

#include "Exception.h"
#include "FuzzSupport.h"
#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"

#include <memory>

namespace {

TKerboNFe& Componente()
{
    static const std::unique_ptr<TKerboNFe> nfe = [] {
        auto n = std::make_unique<TKerboNFe>();
        n->Configuracoes()->Geral()->SetSSLCryptLib(cryOpenSSL);
        n->Configuracoes()->Geral()->SetSSLXmlSignLib(xsLibXml2);
        return n;
    }();
    return *nfe;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    const QString texto = QString::fromUtf8(bytes);
    {
        QList<KerboNFeEstrutura::TTrechoXml> trechos;
        QString erro;
        KerboNFeEstrutura::PercorrerXml(texto, 2, trechos, erro);
        for (const KerboNFeEstrutura::TTrechoXml& t : trechos)
            if (t.Inicio < 0 || t.Inicio > texto.size() || t.Fim > texto.size())
                __builtin_trap();
        try {
            KerboNFeEstrutura::LocalizarNFe(texto);
        } catch (const Exception&) {
        }
    }
    TNotasFiscais& notas = Componente().NotasFiscais();
    notas.Clear();
    try {
        notas.LoadFromString(texto);
        QString erros;
        notas.VerificarAssinatura(erros);
    } catch (const Exception&) {
    }
    notas.Clear();
    return 0;
}
