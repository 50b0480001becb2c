#pragma once
// Record templates of the TXT form of an NF-e, layouts 1.10, 2.00, 3.10 and 4.00.

#include <QString>

// The templates of the version ("1.10", "2.00", "3.10" or "4.00", compared exactly), each
// upper-cased and followed by LF CR; the empty text for any other version.
QString CarregarLayoutTXT(const QString& Versao);
