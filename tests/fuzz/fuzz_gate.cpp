// requires: application_core
// The one check of an invoice's bytes before they are kept or sent, over any text. What it
// accepts must be what a strict parser reads as one document (libxml2 without recovery), and
// the text it keeps, checked again alone, must give the same key, digest and signer: nothing
// the check decided on may lie outside what is kept.

#include "FuzzSupport.h"
#include "KerboDFeXsShared.h"
#include "KerboNFe.h"
#include "NotaConferida.h"

#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Each back-end keeps its own verdicts: the second check runs on the other one, so it reads
// and verifies the kept text afresh instead of finding the first verdict by its bytes.
TKerboNFe& Componente(TSSLXmlSignLib lib)
{
    static std::unique_ptr<TKerboNFe> componentes[2];
    auto& c = componentes[lib == xsLibXml2 ? 0 : 1];
    if (!c) {
        c = std::make_unique<TKerboNFe>();
        c->Configuracoes()->Geral()->SetSSLCryptLib(cryOpenSSL);
        c->Configuracoes()->Geral()->SetSSLXmlSignLib(lib);
    }
    return *c;
}

[[noreturn]] void Falha(const char* motivo, const QString& detalhe = QString())
{
    std::fprintf(stderr, "fuzz_gate: %s %s\n", motivo, detalhe.toUtf8().constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No row and no company: the signature is checked against the certificate it carries.
    TNotaEsperada esperada;
    esperada.SemLinha = true;
    const QString origem = QStringLiteral("fuzz-nfe.xml");
    const TConferenciaNota r = ConferirNota(Componente(xsLibXml2), fuzz::Bytes(data, size), esperada, origem);
    if (!r.Aceita())
        return 0;
    const QByteArray guardado = r.Nota->Bytes();

    KerboDFeXs::TErroXml erro;
    const KerboDFeXs::TDocXml doc = KerboDFeXs::LerXml(guardado, &erro);
    if (!doc)
        Falha("aceito, mas o libxml2 não o lê:", KerboDFeXs::MotivoErroXml(erro));
    int elementos = 0;
    for (xmlNodePtr no = doc->children; no; no = no->next)
        elementos += no->type == XML_ELEMENT_NODE;
    if (elementos != 1)
        Falha("aceito com mais de um elemento no topo");

    const TConferenciaNota denovo = ConferirNota(Componente(xsMsXml), guardado, esperada, origem);
    if (!denovo.Aceita())
        Falha("o texto guardado, conferido de novo, é recusado:", denovo.Motivo);
    if (denovo.Nota->Bytes() != guardado)
        Falha("o texto guardado, conferido de novo, guarda outro texto");
    if (denovo.Nota->Chave() != r.Nota->Chave() || denovo.Nota->Digest() != r.Nota->Digest() ||
        denovo.Nota->Assinante() != r.Nota->Assinante())
        Falha("o texto guardado, conferido de novo, dá outra chave, digest ou assinante");
    return 0;
}
