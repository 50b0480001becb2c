/*
 * Decodes standard Base64 with a table built at compile time: alphabet characters map to 0 to 63,
 * whitespace to kEspaco and anything else to kInvalido. A fast path takes four clean characters at
 * a time. A slower path skips whitespace, stops at the first '=' and afterwards accepts only '='
 * or whitespace. Any other character clears *ok (when given) and returns an empty array; empty
 * input gives an empty array with *ok true.
 */
#include "KerboBase64.h"

#include <array>
#include <cstdint>

namespace {

// Both markers have the two top bits set, which no alphabet value has, so the 0xC0 tests catch
// whitespace, '=' and invalid characters alike.
constexpr uint8_t kEspaco = 0xFE;
constexpr uint8_t kInvalido = 0xFF;

constexpr std::array<uint8_t, 256> MontarTabela()
{
    std::array<uint8_t, 256> t{};
    for (auto& v : t)
        v = kInvalido;
    const char* alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[uint8_t(alfabeto[i])] = uint8_t(i);
    for (char c : {' ', '\t', '\r', '\n', '\f', '\v'})
        t[uint8_t(c)] = kEspaco;
    return t;
}

constexpr std::array<uint8_t, 256> kTabela = MontarTabela();

}  // namespace

QByteArray DecodificarBase64(QByteArrayView Texto, bool* ok)
{
    if (ok)
        *ok = true;
    const auto* p = reinterpret_cast<const uint8_t*>(Texto.data());
    const qsizetype n = Texto.size();

    // Room for every full quartet plus one extra group: 8 characters get 9 bytes, of which at most
    // 6 are used. The array is truncated at the end.
    QByteArray saida(n / 4 * 3 + 3, Qt::Uninitialized);
    auto* o = reinterpret_cast<uint8_t*>(saida.data());
    qsizetype i = 0;

    // Fast path: whole quartets of alphabet characters, no whitespace.
    while (i + 4 <= n) {
        const uint32_t a = kTabela[p[i]], b = kTabela[p[i + 1]], c = kTabela[p[i + 2]], d = kTabela[p[i + 3]];
        if ((a | b | c | d) & 0xC0)
            break;
        const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = uint8_t(v >> 16);
        o[1] = uint8_t(v >> 8);
        o[2] = uint8_t(v);
        o += 3;
        i += 4;
    }

    // General path: skips whitespace, stops at the padding.
    uint32_t acumulado = 0;
    int bits = 0;
    for (; i < n; ++i) {
        const uint8_t v = kTabela[p[i]];
        if (v < 64) {
            // Example "QQ==": Q is 16, so after the second Q acumulado is 1040 with 12 bits. That
            // leaves 4 bits, 1040 >> 4 = 65 is written, and '=' then stops the loop, giving "A".
            acumulado = (acumulado << 6) | v;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                *o++ = uint8_t(acumulado >> bits);
            }
            // Back to the fast path once aligned on a quartet with four clean characters ahead.
            if (bits == 0) {
                // i still points at the character just consumed, so the next quartet is i+1 to
                // i+4. Adding 4 leaves i on its last character for the loop's ++i.
                while (i + 5 <= n) {
                    const uint32_t a = kTabela[p[i + 1]], b = kTabela[p[i + 2]], c = kTabela[p[i + 3]],
                                   d = kTabela[p[i + 4]];
                    if ((a | b | c | d) & 0xC0)
                        break;
                    const uint32_t w = (a << 18) | (b << 12) | (c << 6) | d;
                    o[0] = uint8_t(w >> 16);
                    o[1] = uint8_t(w >> 8);
                    o[2] = uint8_t(w);
                    o += 3;
                    i += 4;
                }
                acumulado = 0;
            }
        } else if (v == kEspaco) {
            continue;
        } else if (p[i] == '=') {
            break;
        } else {
            if (ok)
                *ok = false;
            return QByteArray();
        }
    }
    // What follows the padding may only be more padding or whitespace.
    for (; i < n; ++i) {
        if (p[i] != '=' && kTabela[p[i]] != kEspaco) {
            if (ok)
                *ok = false;
            return QByteArray();
        }
    }
    // Leftover bits, fewer than eight, produce no byte.
    saida.truncate(o - reinterpret_cast<uint8_t*>(saida.data()));
    return saida;
}
