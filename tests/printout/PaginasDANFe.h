#pragma once
// Reading a prepared printout in the printout suites: an element's text, a band's place, and
// a form prepared over an invoice.

#include "KerboNFeDANFeRLClass.h"
#include "KerboRLReport.h"
#include "tessalNFe.h"

#include <QRectF>
#include <QString>

namespace paginasdanfe {

inline QString TextoDe(const rl::TPagina& p, const QString& nome)
{
    const rl::TElemento* e = p.Elemento(nome);
    return e ? e->TextoCompleto() : QString();
}

inline QRectF BandaDe(const rl::TPagina& p, const QString& nome)
{
    for (const auto& b : p.Bandas)
        if (b.Nome == nome)
            return b.Geo;
    return {};
}

template <class TFormulario>
rl::TDocumentoRL Preparar(TNFe& n, TKerboNFeDANFeRL& d)
{
    TFormulario f;
    f.fpNFe = &n;
    f.fpDANFe = &d;
    return f.Preparar();
}

}  // namespace paginasdanfe
