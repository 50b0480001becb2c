#pragma once
// Digest choice of the security facade; the signature template of the DF-e
// utilities reads it, so it lives at the bottom layer.

#include <QtGlobal>

enum TSSLDgst : quint8 { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };

// The facade's default.
constexpr TSSLDgst DefaultSSLDgst = dgstSHA1;
