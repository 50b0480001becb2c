#pragma once
// Writer of the INI form of an NF-e: the document's sections in their fixed order, every
// repeated entry numbered by its place among the entries written, CR LF after every line and
// no empty line between sections.

#include "KerboNFeIniTabelas.h"
#include "tessalNFe.h"

#include <QString>

namespace KerboNFeIni {

// Raises EKerboNFeException with ASiglaModelo + " Inconsistente para gerar INI. Chave Inválida."
// when the document's Id is no valid access key, and when a group holds more entries than
// three-digit numbers can tell apart. The document is only read.
QString GerarNFeIni(const TNFe& ANFe, const QString& ASiglaModelo, const TFormatSettings& AFormato);

}  // namespace KerboNFeIni
