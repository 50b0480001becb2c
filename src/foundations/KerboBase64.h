#pragma once
// Base64 decoding of answer payloads (docZip of the distribution, certificates, digests).

#include <QByteArray>
#include <QByteArrayView>

// Decodes standard base64 (RFC 4648 alphabet). Whitespace anywhere in the text (line
// breaks of pretty-printed answers, blanks) is skipped; decoding stops at the first "=".
// Any other character outside the alphabet makes the text invalid: the result is then
// empty and *ok (when given) is false. An empty text decodes to an empty array with *ok true.
QByteArray DecodificarBase64(QByteArrayView Texto, bool* ok = nullptr);
