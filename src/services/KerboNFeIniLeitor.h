#pragma once
// Reader of the INI form of an NF-e: fills a document from an in-memory INI object, section by
// section, over the document's current values (single fields are assigned, list entries
// appended). Meant for a newly created invoice, whose creation defaults then stand wherever
// the reader assigns only conditionally.

#include "IniFiles.h"
#include "KerboNFeIniTabelas.h"
#include "tessalNFe.h"

#include <QString>

namespace KerboNFeIni {

// The lines of INI text, taken as the characters they are: no code-page narrowing and no
// escape decoding, so whatever the writer wrote comes back unchanged.
void CarregarIniDeTexto(const QString& ATexto, TMemIniFile& AIni);
// An INI file (UTF-8, or ANSI when it is not UTF-8); raises the platform's base exception
// with "Arquivo: %s não encontrado." when there is no such file.
void CarregarIniDeArquivo(const QString& AArquivo, TMemIniFile& AIni);

// Raises EConvertError for a date or a strict whole number that does not convert; the
// document keeps what was assigned until then.
void LerNFeIni(const TMemIniFile& AIni, TNFe& ANFe, const TContexto& ACtx);

}  // namespace KerboNFeIni
