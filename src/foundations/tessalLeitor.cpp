#include "tessalLeitor.h"

#include "Ansi.h"
#include "DateTime.h"
#include "Exception.h"
#include "FormatSettings.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"
#include "tessalAuxiliar.h"
#include "tessalGerador.h"

#include <QStringDecoder>
#include <QHash>
#include <QStringView>
#include <QTextStream>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The largest file CarregarArquivo loads: well above any document or answer of the services.
constexpr qint64 kMaiorArquivoLido = qint64(64) * 1024 * 1024;

// Upper case letter by letter, so positions in the copy match the original.
inline char16_t Maiuscula(char16_t u)
{
    if (u >= u'a' && u <= u'z')
        return char16_t(u - 32);
    if (u >= 0x80)
        return QChar(u).toUpper().unicode();
    return u;
}

QString Maiusculas(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        c = QChar(Maiuscula(c.unicode()));
    return r;
}

// A name trimmed (blanks and control characters) and upper-cased into a small buffer.
// simples tells whether the table can answer for it (tessalLeitor::NomeSimples), found in
// the same pass.
struct TNomeCurto {
    char16_t Fixo[64];
    std::vector<char16_t> Grande;
    char16_t* Reservar(qsizetype n)
    {
        if (n <= qsizetype(std::size(Fixo)))
            return Fixo;
        Grande.resize(size_t(n));
        return Grande.data();
    }
};
QStringView NomeMaiusculo(const QString& nome, TNomeCurto& buffer, bool& simples)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(nome.constData());
    qsizetype a = 0, b = nome.size();
    while (a < b && p[a] <= u' ')
        ++a;
    while (b > a && p[b - 1] <= u' ')
        --b;
    char16_t* out = buffer.Reservar(b - a);
    simples = b > a;
    for (qsizetype i = a; i < b; ++i) {
        const char16_t u = Maiuscula(p[i]);
        out[i - a] = u;
        // The delimiters and the prefix colon all come before the letters.
        if (u <= u'>' && (u == u'>' || u == u'/' || u == u'<' || u == u':' || u <= u' '))
            simples = false;
    }
    return QStringView(out, b - a);
}

// A whole number the way the platform reads one: leading blanks, an optional sign, digits.
bool TentarInteiro(const QString& s, int& out)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == u' ')
        ++i;
    const QString resto = s.mid(i);
    const qsizetype inicioDigitos = (!resto.isEmpty() && (resto.front() == u'-' || resto.front() == u'+')) ? 1 : 0;
    if (resto.size() <= inicioDigitos)
        return false;
    for (qsizetype k = inicioDigitos; k < resto.size(); ++k)
        if (!EhDigito(resto.at(k)))
            return false;
    bool ok = false;
    const int n = resto.toInt(&ok);
    if (ok)
        out = n;
    return ok;
}

// One part of a date or time: characters inicio..inicio+tamanho-1 (1-based).
int Parte(const QString& conteudo, int inicio, int tamanho)
{
    const QString texto = conteudo.mid(inicio - 1, tamanho);
    int n = 0;
    if (!TentarInteiro(texto, n))
        throw EConvertError(TextoParaNativo(QStringLiteral("'%1' não é um valor inteiro válido").arg(texto)));
    return n;
}

int ParteOuZero(const QString& conteudo, int inicio, int tamanho)
{
    int n = 0;
    return TentarInteiro(conteudo.mid(inicio - 1, tamanho), n) ? n : 0;
}

// Where a date or time part stands in the content: 1-based start of each.
struct PosicoesDataHora {
    int ano, mes, dia, hora, minuto, segundo;
};

double DataDe(const QString& c, const PosicoesDataHora& p)
{
    return EncodeDate(Parte(c, p.ano, 4), Parte(c, p.mes, 2), Parte(c, p.dia, 2)).Value;
}

// Seconds are read leniently only where the layout lets them be missing.
double HoraDe(const QString& c, const PosicoesDataHora& p, bool segundosTolerantes = false)
{
    const int segundos = segundosTolerantes ? ParteOuZero(c, p.segundo, 2) : Parte(c, p.segundo, 2);
    return EncodeTime(Parte(c, p.hora, 2), Parte(c, p.minuto, 2), segundos, 0).Value;
}

// TextoParaNumeroDef(conteudo, 0), with the plain form of every decimal of a document
// ("[-]digits[.digits]", no other mark) read straight; any other text goes through it.
double NumeroDecimal(QStringView conteudo)
{
    const char16_t* p = conteudo.utf16();
    const qsizetype n = conteudo.size();
    const QChar separador = FormatSettings().DecimalSeparator;
    char buf[64];
    if (n > 0 && n < qsizetype(sizeof buf) && (separador.isNull() || separador == u'.' || separador == u',')) {
        const qsizetype inicio = p[0] == u'-' ? 1 : 0;
        qsizetype digitos = 0;
        bool ponto = false;
        bool simples = true;
        for (qsizetype k = inicio; k < n && simples; ++k) {
            const char16_t c = p[k];
            if (c >= u'0' && c <= u'9')
                ++digitos;
            else if (c == u'.' && !ponto)
                ponto = true;
            else
                simples = false;
            buf[k] = char(c);
        }
        if (simples && digitos > 0) {
            double v = 0;
            const auto r = std::from_chars(buf + inicio, buf + n, v, std::chars_format::general);
            if (r.ec == std::errc() && r.ptr == buf + n && std::isfinite(v))
                return inicio ? -v : v;
        }
    }
    return TextoParaNumeroDef(conteudo.toString(), 0);
}

// The value of a date or time field (the decimal types are read elsewhere).
QVariant DataHoraDoCampo(TtessalTipoCampo Tipo, const QString& conteudo)
{
    switch (Tipo) {
    case tcDat:
        return DataDe(conteudo, {1, 6, 9, 0, 0, 0});
    case tcDatHor:
        if (conteudo.contains(u'/')) {
            const PosicoesDataHora p{7, 4, 1, 11, 14, 17};
            return DataDe(conteudo, p) + HoraDe(conteudo, p, true);
        } else {
            const PosicoesDataHora p{1, 6, 9, 12, 15, 18};
            return DataDe(conteudo, p) + HoraDe(conteudo, p, true);
        }
    case tcHor:
        return HoraDe(conteudo, {0, 0, 0, 1, 4, 7});
    case tcDatCFe:
        return DataDe(conteudo, {1, 5, 7, 0, 0, 0});
    case tcHorCFe:
        return HoraDe(conteudo, {0, 0, 0, 1, 3, 5});
    case tcDatVcto:
        return DataDe(conteudo, {7, 4, 1, 0, 0, 0});
    case tcDatHorCFe: {
        const PosicoesDataHora p{1, 5, 7, 9, 11, 13};
        return DataDe(conteudo, p) + HoraDe(conteudo, p);
    }
    default:  // decimal types, read above
        return NumeroDecimal(conteudo);
    }
}

}  // namespace

namespace tessalLeitor {

// Kinds of tag occurrence the matching rules tell apart, for a name N:
// "<N>", "<N ", "</N>", "<N:..." and "</N:..." (N the prefix), and any other opening
// ("<N/>", "<N" and a line break), which only counting looks at.
enum TTipoMarca : int { tmAbre, tmAbreAtributos, tmFecha, tmAbrePrefixo, tmFechaPrefixo, tmAbreOutro, tmTipos };

// What ends a tag name in the matching rules.
inline bool Delimitador(char16_t c)
{
    return c <= u' ' || c == u'>' || c == u'/' || c == u'<';
}

// A name the table can answer for: no delimiter and no prefix separator in it.
bool NomeSimples(QStringView nome)
{
    if (nome.isEmpty())
        return false;
    for (QChar c : nome)
        if (Delimitador(c.unicode()) || c == u':')
            return false;
    return true;
}

// The next "<" at or after de; -1 when there is none.
inline qsizetype ProximoMenor(QStringView v, qsizetype de)
{
    return ProximoCaractere(v, u'<', de);
}

// The next "<!" or "<?" at or after de; -1 when there is none. The "!" and "?" are sought,
// being far rarer than "<" in a document.
qsizetype ProximaMarcacaoOculta(QStringView v, qsizetype de)
{
    const char16_t* p = v.utf16();
    const qsizetype n = v.size();
    qsizetype j = std::max<qsizetype>(de, 0) + 1;
#if defined(__SSE2__)
    const __m128i exclamacao = _mm_set1_epi16(short(u'!'));
    const __m128i interrogacao = _mm_set1_epi16(short(u'?'));
    for (; j + 8 <= n; j += 8) {
        const __m128i bloco = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        unsigned mascara = unsigned(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi16(bloco, exclamacao), _mm_cmpeq_epi16(bloco, interrogacao))));
        while (mascara) {
            const qsizetype k = j + (__builtin_ctz(mascara) >> 1);
            if (p[k - 1] == u'<')
                return k - 1;
            mascara &= mascara - 1;
            mascara &= mascara - 1;  // both bytes of the character
        }
    }
#endif
    for (; j < n; ++j)
        if ((p[j] == u'!' || p[j] == u'?') && p[j - 1] == u'<')
            return j - 1;
    return -1;
}

// Drops what a parser does not read as content: comments, processing instructions
// (the XML declaration included) and declarations such as DOCTYPE with their internal
// subset. CDATA sections are kept whole. Unterminated constructs run to the end.
QString SemMarcacaoOculta(const QString& texto)
{
    const QStringView v(texto);
    const qsizetype n = v.size();
    QString r;
    bool mudou = false;
    qsizetype copiado = 0;
    for (qsizetype i = ProximaMarcacaoOculta(v, 0); i >= 0 && i + 1 < n; i = ProximaMarcacaoOculta(v, i)) {
        const QStringView resto = v.sliced(i);
        qsizetype fim = -1;
        if (resto.startsWith(u"<?")) {
            const qsizetype f = v.indexOf(u"?>", i + 2);
            fim = f < 0 ? n : f + 2;
        } else if (resto.startsWith(u"<!--")) {
            const qsizetype f = v.indexOf(u"-->", i + 4);
            fim = f < 0 ? n : f + 3;
        } else if (resto.startsWith(u"<![CDATA[")) {
            const qsizetype f = v.indexOf(u"]]>", i + 9);
            i = f < 0 ? n : f + 3;
            continue;
        } else if (resto.startsWith(u"<!")) {
            qsizetype k = i + 2;
            int colchetes = 0;
            for (; k < n; ++k) {
                const QChar c = v[k];
                if (c == u'"' || c == u'\'') {
                    const qsizetype f = v.indexOf(c, k + 1);
                    if (f < 0) {
                        k = n;
                        break;
                    }
                    k = f;
                } else if (c == u'[') {
                    ++colchetes;
                } else if (c == u']') {
                    colchetes = std::max(0, colchetes - 1);
                } else if (c == u'>' && colchetes == 0) {
                    break;
                }
            }
            fim = k < n ? k + 1 : n;
        }
        if (fim < 0) {
            ++i;
            continue;
        }
        if (!mudou) {
            r.reserve(n);
            mudou = true;
        }
        r.append(v.sliced(copiado, i - copiado));
        copiado = fim;
        i = fim;
    }
    if (!mudou)
        return texto;
    r.append(v.sliced(copiado));
    return r;
}

// Every tag of a text, by name and kind, in document order.
struct TIndice {
    QString Texto;                   // the text read: SemMarcacaoOculta of the one given
    QHash<QStringView, int> Nomes;   // exact name -> number; the views point into Texto
    std::vector<int> Inicio;         // (name * tmTipos + kind) -> first entry in Posicoes
    std::vector<qsizetype> Posicoes; // positions of the "<" of each tag, grouped, ascending

    explicit TIndice(const QString& texto);

    int Nome(QStringView nome) const { return Nomes.value(nome, -1); }
    std::pair<const qsizetype*, const qsizetype*> Lista(int nome, int tipo) const
    {
        if (nome < 0)
            return {nullptr, nullptr};
        const qsizetype* base = Posicoes.data();
        return {base + Inicio[nome * tmTipos + tipo], base + Inicio[nome * tmTipos + tipo + 1]};
    }
    // First tag of that kind at or after de whose pattern (tamanho characters) ends by ate; -1 if none.
    qsizetype Primeira(int nome, int tipo, qsizetype de, qsizetype ate, qsizetype tamanho) const
    {
        const auto [b, e] = Lista(nome, tipo);
        if (b == e)
            return -1;
        const qsizetype* it = PrimeiraDesde(size_t(nome * tmTipos + tipo), b, e, de);
        return it != e && *it + tamanho <= ate ? *it : -1;
    }
    // The names that differ from an upper-case name only in letter case, as a chain for
    // PrimeiraNaCadeia; -1 when there is none.
    int CadeiaSemCaixa(QStringView maiusculo) const
    {
        if (!FMaiusculosFeito) {
            IndexarMaiusculos();
            FMaiusculosFeito = true;
        }
        // The readers ask for the same few names over and over: a small cache keyed by
        // length and letters answers them without hashing.
        const qsizetype t = maiusculo.size();
        if (t == 0 || t > qsizetype(std::size(TCadeiaRecente{}.Nome)))
            return FMaiusculos.value(maiusculo, -1);
        const char16_t* p = maiusculo.utf16();
        TCadeiaRecente& r = FCadeiasRecentes[(size_t(t) * 31 + p[0] * 7 + p[t - 1] * 3 + p[t / 2]) % std::size(FCadeiasRecentes)];
        if (r.Tamanho == t && std::memcmp(r.Nome, p, size_t(t) * sizeof(char16_t)) == 0)
            return r.Cadeia;
        r.Cadeia = FMaiusculos.value(maiusculo, -1);
        std::memcpy(r.Nome, p, size_t(t) * sizeof(char16_t));
        r.Tamanho = t;
        return r.Cadeia;
    }
    // Primeira for every name of a chain: the earliest.
    qsizetype PrimeiraNaCadeia(int cadeia, int tipo, qsizetype de, qsizetype ate, qsizetype tamanho) const
    {
        qsizetype melhor = -1;
        for (int nome = cadeia; nome >= 0; nome = FOutraCaixa[size_t(nome)]) {
            const qsizetype p = Primeira(nome, tipo, de, ate, tamanho);
            if (p >= 0 && (melhor < 0 || p < melhor))
                melhor = p;
        }
        return melhor;
    }

private:
    // std::lower_bound(b, e, de), started from where the last search of the same list
    // ended: a document is read front to back, so the answer is mostly at or just past it.
    const qsizetype* PrimeiraDesde(size_t lista, const qsizetype* b, const qsizetype* e, qsizetype de) const
    {
        if (FDicas.empty())
            FDicas.assign(Inicio.size(), 0);
        int& dica = FDicas[lista];
        const qsizetype* h = b + dica;
        const qsizetype* it;
        if (h < e && *h < de) {
            // Galloping forward past the hint.
            qsizetype passo = 1;
            while (passo < e - h && h[passo] < de)
                passo *= 2;
            it = std::lower_bound(h + passo / 2 + 1, h + std::min<qsizetype>(passo, e - h), de);
        } else if (h > b && h[-1] >= de) {
            it = std::lower_bound(b, h, de);
        } else {
            it = h;
        }
        dica = int(it - b);
        return it;
    }

    // Where the last search of each list ended (filled on the first search).
    mutable std::vector<int> FDicas;

    struct TCadeiaRecente {
        char16_t Nome[24];
        qsizetype Tamanho = -1;
        int Cadeia = -1;
    };
    mutable TCadeiaRecente FCadeiasRecentes[256];

    // Upper-case names, built on the first case-insensitive look-up: the keys point into
    // one buffer, and names that differ only in case are chained.
    void IndexarMaiusculos() const
    {
        qsizetype total = 0;
        for (auto it = Nomes.cbegin(); it != Nomes.cend(); ++it)
            total += it.key().size();
        // One buffer, sized once: the keys point into it.
        FNomesMaiusculos.resize(total);
        char16_t* buffer = reinterpret_cast<char16_t*>(FNomesMaiusculos.data());
        qsizetype inicio = 0;
        FOutraCaixa.assign(size_t(Nomes.size()), -1);
        FMaiusculos.reserve(Nomes.size());
        for (auto it = Nomes.cbegin(); it != Nomes.cend(); ++it) {
            const QStringView nome = it.key();
            for (qsizetype i = 0; i < nome.size(); ++i)
                buffer[inicio + i] = Maiuscula(nome.utf16()[i]);
            const QStringView chave(buffer + inicio, nome.size());
            inicio += nome.size();
            auto atual = FMaiusculos.find(chave);
            if (atual == FMaiusculos.end()) {
                FMaiusculos.insert(chave, it.value());
            } else {
                FOutraCaixa[size_t(it.value())] = *atual;
                *atual = it.value();
            }
        }
    }

    // A reader is used by one thread at a time, and so is the index it holds.
    mutable bool FMaiusculosFeito = false;
    mutable QString FNomesMaiusculos;
    mutable QHash<QStringView, int> FMaiusculos;
    mutable std::vector<int> FOutraCaixa;
};

TIndice::TIndice(const QString& texto) : Texto(SemMarcacaoOculta(texto))
{
    const QStringView v(Texto);
    const qsizetype n = v.size();
    struct TPar {
        int Chave;
        qsizetype Pos;
    };
    std::vector<TPar> pares;
    pares.reserve(size_t(n / 24));
    // A document repeats a few names many times: a small cache keyed by length and end
    // letters answers most of them before the table is hashed.
    struct TRecente {
        const char16_t* Nome = nullptr;
        qsizetype Tamanho = 0;
        int Id = -1;
    };
    TRecente recentes[256];
    auto numero = [this, &recentes](QStringView nome) {
        const char16_t* p = nome.utf16();
        const qsizetype t = nome.size();
        TRecente& r = recentes[(size_t(t) * 31 + p[0] * 7 + p[t - 1] * 3 + p[t / 2]) & 255];
        if (r.Tamanho == t && std::memcmp(r.Nome, p, size_t(t) * sizeof(char16_t)) == 0)
            return r.Id;
        const auto it = Nomes.constFind(nome);
        int id;
        if (it != Nomes.cend()) {
            id = *it;
        } else {
            id = int(Nomes.size());
            Nomes.insert(nome, id);
        }
        r = {p, t, id};
        return id;
    };
    for (qsizetype i = ProximoMenor(v, 0); i >= 0; i = ProximoMenor(v, i + 1)) {
        qsizetype k = i + 1;
        if (k < n && v[k] == u'!') {
            // Only CDATA is left of the "<!" constructs: text, never tags.
            if (v.sliced(i).startsWith(u"<![CDATA[")) {
                const qsizetype f = v.indexOf(u"]]>", i + 9);
                if (f < 0)
                    break;
                i = f + 2;
            }
            continue;
        }
        const bool fecha = k < n && v[k] == u'/';
        if (fecha)
            ++k;
        const qsizetype ini = k;
        while (k < n && !Delimitador(v[k].unicode()))
            ++k;
        if (k == ini || k >= n)
            continue;
        const QStringView nome = v.sliced(ini, k - ini);
        const char16_t seguinte = v[k].unicode();
        const int id = numero(nome);
        if (seguinte == u'>')
            pares.push_back({id * tmTipos + (fecha ? tmFecha : tmAbre), i});
        else if (!fecha)
            pares.push_back({id * tmTipos + (seguinte == u' ' ? tmAbreAtributos : tmAbreOutro), i});
        qsizetype doisPontos = -1;
        for (qsizetype d = 0; d < nome.size(); ++d)
            if (nome.utf16()[d] == u':') {
                doisPontos = d;
                break;
            }
        if (doisPontos > 0)
            pares.push_back({numero(nome.first(doisPontos)) * tmTipos + (fecha ? tmFechaPrefixo : tmAbrePrefixo), i});
    }
    // Counting sort by key keeps every list in document order.
    Inicio.assign(size_t(Nomes.size()) * tmTipos + 1, 0);
    for (const TPar& p : pares)
        ++Inicio[size_t(p.Chave) + 1];
    for (size_t k = 1; k < Inicio.size(); ++k)
        Inicio[k] += Inicio[k - 1];
    std::vector<int> cursor(Inicio.begin(), Inicio.end() - 1);
    Posicoes.resize(pares.size());
    for (const TPar& p : pares)
        Posicoes[size_t(cursor[size_t(p.Chave)]++)] = p.Pos;
}

}  // namespace tessalLeitor

TLeitor::TLeitor()
{
    for (int i = 0; i <= NivelMaximo; ++i)
        FNivel.append(QString());
}

bool TLeitor::CarregarArquivo(const QString& CaminhoArquivo)
{
    // Any file a caller names: never waited on, never read past the bound.
    const TArquivoLido lido = LerArquivoComum(CaminhoArquivo, kMaiorArquivoLido);
    if (!lido.Lido())
        throw EInOutError(
            TextoParaNativo(QStringLiteral("Erro ao abrir o arquivo \"%1\": %2").arg(CaminhoArquivo, lido.Motivo)));
    if (lido.Tamanho > kMaiorArquivoLido)
        throw EInOutError(TextoParaNativo(QStringLiteral("Erro ao ler o arquivo \"%1\": maior que %2 MiB")
                                              .arg(CaminhoArquivo)
                                              .arg(kMaiorArquivoLido / (1024 * 1024))));
    const QByteArray& bytes = lido.Dados;

    // By the mark, else the declared encoding, else UTF-8 (ANSI only for bytes that are not).
    const TXmlDecodificado texto = DecodificarXml(bytes);
    if (!texto.Lido())
        throw EInOutError(
            TextoParaNativo(QStringLiteral("Erro ao ler o arquivo \"%1\": %2").arg(CaminhoArquivo, texto.Motivo)));
    Arquivo = tessalGerador::JuntarLinhasCRLF(tessalGerador::DividirEmLinhas(texto.Texto));
    return true;
}

bool TLeitor::CarregarArquivo(QTextStream& Stream)
{
    Arquivo = Stream.readAll();
    return true;
}

using tessalLeitor::TIndice;
using tessalLeitor::NomeSimples;
namespace tl = tessalLeitor;

const TLeitor::TTrecho& TLeitor::TrechoDoArquivo()
{
    auto mesmo = [this](const TTrecho& t) {
        return t.Indice && t.Texto.constData() == Arquivo.constData() && t.Texto.size() == Arquivo.size();
    };
    if (mesmo(FArquivo))
        return FArquivo;
    // Readers put each item of a document in Arquivo and then the document back.
    if (FArquivo.Indice && (!FArquivoGuardado.Indice || FArquivo.Texto.size() >= FArquivoGuardado.Texto.size()))
        std::swap(FArquivo, FArquivoGuardado);
    if (mesmo(FArquivoGuardado)) {
        std::swap(FArquivo, FArquivoGuardado);
        return FArquivo;
    }
    auto indice = std::make_shared<const TIndice>(Arquivo);
    FArquivo = {indice, 0, indice->Texto.size(), Arquivo};
    return FArquivo;
}

const TLeitor::TTrecho& TLeitor::TrechoDoGrupo()
{
    // Grupo is matched to the stretch it came from by its data: any change to it
    // detaches it from the copy each stretch holds.
    auto mesmo = [this](const TTrecho& t) {
        return t.Indice && t.Texto.constData() == Grupo.constData() && t.Texto.size() == Grupo.size();
    };
    if (mesmo(FGrupo))
        return FGrupo;
    for (int k = NivelMaximo; k >= 1; --k)
        if (mesmo(FNiveis[k]))
            return FGrupo = FNiveis[k];
    if (Grupo.constData() == Arquivo.constData() && Grupo.size() == Arquivo.size())
        return FGrupo = TrechoDoArquivo();
    auto indice = std::make_shared<const TIndice>(Grupo);
    FGrupo = {indice, 0, indice->Texto.size(), Grupo};
    return FGrupo;
}

const QString& TLeitor::Documento()
{
    return TrechoDoArquivo().Indice->Texto;
}

int TLeitor::ContarElementos(const QString& Tag, bool QualquerPrefixo)
{
    const TIndice& ix = *TrechoDoArquivo().Indice;
    auto contar = [&ix](int nome) {
        qsizetype n = 0;
        for (int tipo : {tl::tmAbre, tl::tmAbreAtributos, tl::tmAbreOutro}) {
            const auto [b, e] = ix.Lista(nome, tipo);
            n += e - b;
        }
        return n;
    };
    qsizetype total = contar(ix.Nome(Tag));
    if (QualquerPrefixo) {
        const QString sufixo = u':' + Tag;
        for (auto it = ix.Nomes.cbegin(); it != ix.Nomes.cend(); ++it)
            if (it.key().endsWith(sufixo) && it.key().size() > sufixo.size())
                total += contar(it.value());
    }
    return int(total);
}

namespace {
void VerificarNivel(int nivel, const QString& tag)
{
    if (nivel < 1 || nivel > TLeitor::NivelMaximo)
        throw EArgumentOutOfRangeException(TextoParaNativo(
            QStringLiteral("Nível %1 fora da pilha de grupos do leitor XML (permitido de 1 a %2) ao extrair <%3>")
                .arg(nivel)
                .arg(TLeitor::NivelMaximo)
                .arg(Trim(tag))));
}
}  // namespace

QString TLeitor::rExtrai(int nivel, const QString& TagInicio_, const QString& TagFim_, int item)
{
    VerificarNivel(nivel, TagInicio_);

    FNiveis[0] = TrechoDoArquivo();
    FNivel[0] = FNiveis[0].Indice->Texto;
    return Extrair(nivel, FNiveis[nivel - 1], TagInicio_, TagFim_, item);
}

QString TLeitor::rExtraiDoDocumento(int nivel, qsizetype inicio, qsizetype fim, const QString& TagInicio,
                                    const QString& TagFim, int item)
{
    VerificarNivel(nivel, TagInicio);
    FNiveis[0] = TrechoDoArquivo();
    FNivel[0] = FNiveis[0].Indice->Texto;
    const qsizetype n = FNiveis[0].Fim;
    inicio = std::clamp<qsizetype>(inicio, 0, n);
    fim = std::clamp<qsizetype>(fim, inicio, n);
    return Extrair(nivel, {FNiveis[0].Indice, inicio, fim, QString()}, TagInicio, TagFim, item);
}

QString TLeitor::Extrair(int nivel, const TTrecho& fonte, const QString& TagInicio_, const QString& TagFim_, int item)
{
    const QString TagInicio = Trim(TagInicio_);
    QString TagFim = Trim(TagFim_);
    if (TagFim.isEmpty())
        TagFim = TagInicio;
    const qsizetype L = TagFim.size();

    Grupo.clear();
    if (!fonte.Indice || TagInicio.isEmpty())
        return QString();
    const TIndice& ix = *fonte.Indice;
    const QStringView texto(ix.Texto);
    const qsizetype A = fonte.Inicio;
    const qsizetype B = fonte.Fim;

    qsizetype abre = -1;
    qsizetype fim = -1;
    if (NomeSimples(TagFim)) {
        const int nf = ix.Nome(TagFim);
        // Skip item - 1 elements: the (item - 1)-th closing tag from the start of the level.
        qsizetype cursor = A;
        if (item > 1) {
            const auto [b, e] = ix.Lista(nf, tl::tmFecha);
            const qsizetype* it = std::lower_bound(b, e, A);
            if (e - it < item - 1 || it[item - 2] + L + 3 > B)
                return QString();  // an element without its closing tag is no element
            cursor = it[item - 2] + L + 3;
        }
        qsizetype p = ix.Primeira(nf, tl::tmFecha, cursor, B, L + 3);
        if (p < 0)
            p = ix.Primeira(nf, tl::tmFechaPrefixo, cursor, B, L + 3);
        if (p < 0)
            return QString();
        // The opening tag is sought up to the closing one and one character more.
        const qsizetype janela = std::min(B, p + L + 4);
        fim = p + L + 3;
        if (NomeSimples(TagInicio)) {
            const int ni = ix.Nome(TagInicio);
            const qsizetype T = TagInicio.size() + 2;
            abre = ix.Primeira(ni, tl::tmAbre, cursor, janela, T);
            if (abre < 0)
                abre = ix.Primeira(ni, tl::tmAbreAtributos, cursor, janela, T);
            if (abre < 0)
                abre = ix.Primeira(ni, tl::tmAbrePrefixo, cursor, janela, T);
        } else {
            const QStringView S = texto.sliced(cursor, janela - cursor);
            for (const QChar depois : {QChar(u'>'), QChar(u' '), QChar(u':')}) {
                abre = S.indexOf(QString(u'<' + TagInicio + depois));
                if (abre >= 0) {
                    abre += cursor;
                    break;
                }
            }
        }
    } else {
        // A closing name the table cannot answer for: the same rules by text search.
        const QString fecha = QStringLiteral("</") + TagFim + u'>';
        const QString fechaComPrefixo = QStringLiteral("</") + TagFim + u':';
        QStringView S = texto.sliced(A, B - A);
        qsizetype base = A;
        for (int i = 1; i < item; ++i) {
            const qsizetype p = S.indexOf(fecha);
            if (p < 0)
                return QString();
            S = S.sliced(p + fecha.size());
            base += p + fecha.size();
        }
        qsizetype p = S.indexOf(fecha);
        if (p < 0)
            p = S.indexOf(fechaComPrefixo);
        if (p < 0)
            return QString();
        S = S.first(std::min(S.size(), p + L + 4));
        for (const QChar depois : {QChar(u'>'), QChar(u' '), QChar(u':')}) {
            abre = S.indexOf(QString(u'<' + TagInicio + depois));
            if (abre >= 0)
                break;
        }
        if (abre < 0)
            return QString();
        abre += base;
        fim = base + p + L + 3;
    }
    if (abre < 0 || fim <= abre)
        return QString();

    const QString resultado = TrimRight(ix.Texto.mid(abre, fim - abre));
    FNiveis[nivel] = {fonte.Indice, abre, abre + resultado.size(), resultado};
    FNivel[nivel] = resultado;
    Grupo = resultado;
    FGrupo = FNiveis[nivel];
    return resultado;
}

QVariant TLeitor::rCampo(TtessalTipoCampo Tipo, const QString& TAG, const QString& TAGparada)
{
    TNomeCurto bufferTag, bufferParada;
    bool tagSimples = false, paradaSimples = false;
    const QStringView T = NomeMaiusculo(TAG, bufferTag, tagSimples);
    const QStringView parada = NomeMaiusculo(TAGparada, bufferParada, paradaSimples);
    const TTrecho& trecho = TrechoDoGrupo();
    const TIndice& ix = *trecho.Indice;
    const qsizetype A = trecho.Inicio;
    const QStringView G = QStringView(ix.Texto).sliced(A, trecho.Fim - A);

    // Positions as 1-based values (0 = absent), the way the rule compares them; fim is
    // 0-based (-1 = absent).
    qsizetype b, c, fim;
    const qsizetype tamanhoAbre = T.size() + 2;
    if (tagSimples && (parada.isEmpty() || paradaSimples)) {
        const qsizetype B = trecho.Fim;
        auto relativa = [A](qsizetype p) { return p < 0 ? qsizetype(0) : p - A + 1; };
        const int cadeia = ix.CadeiaSemCaixa(T);
        b = relativa(ix.PrimeiraNaCadeia(cadeia, tl::tmAbre, A, B, tamanhoAbre));
        fim = relativa(ix.PrimeiraNaCadeia(cadeia, tl::tmFecha, A, B, T.size() + 3)) - 1;
        if (!parada.isEmpty()) {
            c = relativa(ix.PrimeiraNaCadeia(ix.CadeiaSemCaixa(parada), tl::tmAbre, A, B, parada.size() + 2));
            if (c == 0)
                c = b;
        } else {
            c = fim + 1;
        }
    } else {
        const QString M = Maiusculas(G.toString());
        const QString fecha = QStringLiteral("</") + T.toString() + u'>';
        b = M.indexOf(u'<' + T.toString() + u'>') + 1;
        fim = M.indexOf(fecha);
        if (!parada.isEmpty()) {
            c = M.indexOf(u'<' + parada.toString() + u'>') + 1;
            if (c == 0)
                c = b;
        } else {
            c = fim + 1;
        }
    }

    // The content trimmed (Trim), as a view: a decimal is read without a copy.
    QStringView aparado;
    if (c >= b) {
        // 0-based start of the content; with attributes (or no element) it follows the
        // last ">" before c.
        const qsizetype inicio = b > 0 ? b - 1 + tamanhoAbre : (c > 1 ? G.first(c - 1).lastIndexOf(u'>') + 1 : 0);
        if (fim >= inicio) {
            aparado = G.sliced(inicio, fim - inicio);
            while (!aparado.isEmpty() && aparado.front().unicode() <= 0x20)
                aparado = aparado.sliced(1);
            while (!aparado.isEmpty() && aparado.back().unicode() <= 0x20)
                aparado.chop(1);
        }
    }
    const bool decimal = Tipo != tcStr && Tipo != tcEsp && Tipo != tcBoolStr && Tipo != tcStrOrig &&
                         Tipo != tcNumStr && Tipo != tcInt && Tipo != tcDat && Tipo != tcDatHor && Tipo != tcHor &&
                         Tipo != tcDatCFe && Tipo != tcHorCFe && Tipo != tcDatVcto && Tipo != tcDatHorCFe;
    if (decimal)
        return aparado.isEmpty() ? QVariant(0) : QVariant(NumeroDecimal(aparado));
    QString conteudo = aparado.toString();

    switch (Tipo) {
    case tcBoolStr:
    case tcStrOrig:
    case tcNumStr:
        throw Exception(TextoParaNativo(QStringLiteral("Tag <%1> com conteúdo inválido. %2").arg(T.toString(), conteudo)));
    case tcStr:
        // Without a reference or a CDATA section there is nothing to decode, and the
        // content is already trimmed.
        {
            // Without '&' and '<' there is neither; only then are the costlier searches due.
            bool marca = false;
            for (const QChar c : std::as_const(conteudo))
                if (c == u'&' || c == u'<') {
                    marca = true;
                    break;
                }
            if (!marca || (!conteudo.contains(u'&') && !conteudo.contains(QStringLiteral("<![CDATA["))))
                return conteudo;
        }
        return DecodificarTextoXml(conteudo);
    case tcEsp:
        return conteudo;
    default:
        break;
    }
    if (conteudo.isEmpty())
        return 0;

    if (Tipo == tcInt) {
        bool ok = false;
        int n = ApenasDigitos(conteudo).toInt(&ok);
        if (!ok)
            n = 0;
        return conteudo.startsWith(u'-') ? -n : n;  // the sign is part of the value
    }
    // A date or time the conversion cannot read is told with the tag it came from.
    try {
        return DataHoraDoCampo(Tipo, conteudo);
    } catch (const EConvertError& e) {
        throw EConvertError(TextoParaNativo(
            QStringLiteral("Tag <%1> com data ou hora inválida: \"%2\" (%3)").arg(Trim(TAG), conteudo.left(64), e.Message())));
    }
}

QString TLeitor::rCampoCNPJCPF(const QString& TAGparada)
{
    const QString cnpj = rCampo(tcStr, QStringLiteral("CNPJ"), TAGparada).toString();
    if (!Trim(cnpj).isEmpty())
        return cnpj;
    return rCampo(tcStr, QStringLiteral("CPF"), TAGparada).toString();
}

QString TLeitor::rAtributo(const QString& Atributo_, const QString& Tag_)
{
    const QString Atributo = Trim(Atributo_);
    const QString Tag = Trim(Tag_);
    if (Atributo.isEmpty())
        return QString();
    const TTrecho& trecho = TrechoDoGrupo();
    const QStringView G = QStringView(trecho.Indice->Texto).sliced(trecho.Inicio, trecho.Fim - trecho.Inicio);

    QString padrao = Atributo.endsWith(u'=') ? Atributo : Atributo + u'=';
    qsizetype b = G.indexOf(padrao);
    if (b < 0 && !Atributo.endsWith(u'=')) {
        padrao = Atributo + u' ';
        b = G.indexOf(padrao);
    }
    const qsizetype a = Tag.isEmpty() ? -1 : G.indexOf(Tag);
    if (a >= 0 && b < a)
        b = G.indexOf(padrao, a);
    if (b < 0)
        return QString();

    // Blanks before the value are skipped; those after it never hold a quote.
    auto semBrancos = [](QStringView s) {
        qsizetype i = 0;
        while (i < s.size() && s[i].unicode() <= u' ')
            ++i;
        return s.sliced(i);
    };
    QStringView R = semBrancos(G.sliced(b + padrao.size()));
    const qsizetype duplas = R.indexOf(u'"');
    const qsizetype simples = (duplas < 0 ? R : R.first(duplas)).indexOf(u'\'');
    if (duplas < 0 && simples < 0)
        return QString();
    const QChar aspas = simples >= 0 ? QChar(u'\'') : QChar(u'"');

    R = semBrancos(R.sliced(R.indexOf(aspas) + 1));
    const qsizetype fim = R.indexOf(aspas);
    if (fim <= 0)
        return QString();
    return DecodificarTextoXml(R.first(fim).toString());
}

int TLeitor::PosLast(const QString& SubStr, const QString& S)
{
    if (SubStr.isEmpty())
        return 0;
    return int(S.lastIndexOf(SubStr) + 1);
}
