#pragma once
// Reader of the INI form of an NF-e: fills a document from an in-memory INI object, section by
// section, over the document's current values (single fields are assigned, list entries
// appended). Meant for a newly created invoice, whose creation defaults then stand wherever
// the reader assigns only conditionally. The INI object is loaded by the foundations'
// CarregarIniDeTexto or CarregarIniDeArquivo (or, for old callers, CarregarIniDeArquivoOuTexto).

#include "IniFiles.h"
#include "KerboNFeIniTabelas.h"
#include "tessalNFe.h"

#include <QString>

namespace KerboNFeIni {

// Raises EConvertError for a date or a strict whole number that does not convert; the
// document keeps what was assigned until then.
void LerNFeIni(const TMemIniFile& AIni, TNFe& ANFe, const TContexto& ACtx);

}  // namespace KerboNFeIni
