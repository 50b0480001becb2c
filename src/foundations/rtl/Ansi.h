#pragma once
// The system's ANSI code page is Windows-1252; this is the one place that converts it.

#include <QByteArray>
#include <QString>

namespace Ansi {

// Characters missing from the code page become '?'.
QByteArray Encode(const QString& text);
QString Decode(const QByteArray& bytes);
// One byte as its Unicode character.
QChar ByteToChar(unsigned char b);
// The byte of a character, or '?' when the code page lacks it.
char CharToByte(QChar c);

}  // namespace Ansi
