// requires: application_core
// pkg-config: xmlsec1-openssl
// The one check of an invoice's bytes before they are kept or sent, over any text. What it
// accepts is judged by code that is not the check's own: libxml2 called directly on the kept
// bytes (no recovery, every error and warning, namespaces included), the kept bytes compared
// with the input decoded by iconv, the signature verified by xmlsec as a standard verifier
// does, and the protocol read from that parse. The kept text checked again on the other
// signature back-end must also give the same text, key, digest and signer.

#include "FuzzSupport.h"
#include "KerboNFe.h"
#include "NotaConferida.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keyinfo.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kNsNFe = "http://www.portalfiscal.inf.br/nfe";
const char* const kNsDSig = "http://www.w3.org/2000/09/xmldsig#";

[[noreturn]] void Falha(const char* motivo, const std::string& detalhe = std::string())
{
    std::fprintf(stderr, "fuzz_gate: %s %s\n", motivo, detalhe.c_str());
    std::abort();
}

[[noreturn]] void Falha(const char* motivo, const char* detalhe)
{
    Falha(motivo, std::string(detalhe));
}

[[noreturn]] void Falha(const char* motivo, const QString& detalhe)
{
    Falha(motivo, detalhe.toStdString());
}

// ---- The input's characters, decoded here ----

using Texto = std::u32string;

bool Branco(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

// The bytes in an encoding iconv knows; none when they are not valid in it.
std::optional<Texto> Decodificar(const QByteArray& bytes, const char* codificacao)
{
    static_assert(std::endian::native == std::endian::little);
    iconv_t cd = iconv_open("UTF-32LE", codificacao);
    if (cd == iconv_t(-1))
        return std::nullopt;
    Texto r(size_t(bytes.size()), U'\0');
    char* entrada = const_cast<char*>(bytes.constData());
    size_t restaEntrada = size_t(bytes.size());
    char* saida = reinterpret_cast<char*>(r.data());
    size_t restaSaida = r.size() * sizeof(char32_t);
    const size_t n = iconv(cd, &entrada, &restaEntrada, &saida, &restaSaida);
    iconv_close(cd);
    if (n == size_t(-1) || restaEntrada != 0)
        return std::nullopt;
    r.resize(r.size() - restaSaida / sizeof(char32_t));
    return r;
}

// The bytes read by libxml2's own converter of that name (its built-in ones, else iconv):
// conhecida false when libxml2 knows no such encoding, none when the bytes are not in it.
std::optional<Texto> DecodificarComLibxml2(const QByteArray& bytes, const std::string& nome, bool& conhecida)
{
    xmlCharEncodingHandlerPtr conversor = xmlFindCharEncodingHandler(nome.c_str());
    conhecida = conversor != nullptr;
    if (!conversor)
        return std::nullopt;
    xmlBufferPtr entrada = xmlBufferCreate();
    xmlBufferPtr saida = xmlBufferCreate();
    xmlBufferAdd(entrada, reinterpret_cast<const xmlChar*>(bytes.constData()), int(bytes.size()));
    bool ok = true;
    while (ok && xmlBufferLength(entrada) > 0) {
        const int antes = xmlBufferLength(entrada);
        ok = xmlCharEncInFunc(conversor, saida, entrada) != -2 && xmlBufferLength(entrada) < antes;
    }
    std::optional<Texto> r;
    if (ok)
        r = Decodificar(QByteArray(reinterpret_cast<const char*>(xmlBufferContent(saida)), xmlBufferLength(saida)),
                        "UTF-8");
    xmlBufferFree(entrada);
    xmlBufferFree(saida);
    xmlCharEncCloseFunc(conversor);
    return r;
}

// Where the XML declaration that opens the text ends (0: none). By the XML rules it stands at
// the very start: "<?xml" and a blank or "?>", through the first "?>".
size_t FimDeclaracao(const Texto& t)
{
    if (t.size() < 7 || t.compare(0, 5, U"<?xml") != 0 || !(Branco(t[5]) || (t[5] == U'?' && t[6] == U'>')))
        return 0;
    const size_t fim = t.find(U"?>", 5);
    return fim == Texto::npos ? 0 : fim + 2;
}

// The same in a file read: the README says blanks before the declaration go, so the input's
// declaration may stand after them (the kept text's may not).
size_t FimDeclaracaoDaEntrada(const Texto& t)
{
    size_t i = 0;
    while (i < t.size() && Branco(t[i]))
        ++i;
    const size_t fim = FimDeclaracao(t.substr(i));
    return fim ? i + fim : 0;
}

// The encoding pseudo-attribute of a declaration, ASCII lower-cased; empty when there is none.
std::string CodificacaoDe(const Texto& declaracao)
{
    for (size_t p = declaracao.find(U"encoding"); p != Texto::npos; p = declaracao.find(U"encoding", p + 1)) {
        if (p == 0 || !Branco(declaracao[p - 1]))
            continue;
        size_t i = p + 8;
        while (i < declaracao.size() && Branco(declaracao[i]))
            ++i;
        if (i >= declaracao.size() || declaracao[i] != U'=')
            continue;
        ++i;
        while (i < declaracao.size() && Branco(declaracao[i]))
            ++i;
        if (i >= declaracao.size() || (declaracao[i] != U'"' && declaracao[i] != U'\''))
            continue;
        const size_t fim = declaracao.find(declaracao[i], i + 1);
        if (fim == Texto::npos)
            continue;
        std::string nome;
        for (size_t k = i + 1; k < fim; ++k) {
            const char32_t c = declaracao[k];
            if (c >= 0x80)
                return "?";
            nome += char(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
        }
        return nome;
    }
    return std::string();
}

// What the kept text must be, as far as the input's own encoding tells.
struct TEsperado {
    enum { Nada, ComoEsta, EmUTF8 } Forma = Nada;
    // ComoEsta: valid UTF-8 with neither BOM nor declaration, kept byte for byte. EmUTF8:
    // its characters after its BOM and declaration, behind a UTF-8 declaration; when
    // PodeFicarComoEsta, the bytes as they are will do too.
    Texto Caracteres;
    size_t Inicio = 0;  // where the characters after the declaration begin
    bool PodeFicarComoEsta = false;
};

TEsperado Esperado(const QByteArray& bytes)
{
    TEsperado e;
    const auto comeca = [&](const char* p, qsizetype n) {
        return bytes.size() >= n && std::memcmp(bytes.constData(), p, size_t(n)) == 0;
    };
    const char* utf16 = nullptr;
    qsizetype bom = 0;
    if (comeca("\xFF\xFE\x00\x00", 4) || comeca("\0\0\xFE\xFF", 4)) {
        // UTF-32: what libxml2 itself does not read cannot be what was checked.
        xmlDocPtr lido = xmlReadMemory(bytes.constData(), int(bytes.size()), "utf32.xml", nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        const bool leu = lido && xmlDocGetRootElement(lido);
        xmlFreeDoc(lido);
        if (!leu)
            Falha("aceito um texto em UTF-32, que o libxml2 não lê");
        return e;
    }
    if (comeca("\xFF\xFE", 2))
        utf16 = "UTF-16LE", bom = 2;
    else if (comeca("\xFE\xFF", 2))
        utf16 = "UTF-16BE", bom = 2;
    else if (comeca("<\0?\0x\0m\0", 8))
        utf16 = "UTF-16LE";
    else if (comeca("\0<\0?\0x\0m", 8))
        utf16 = "UTF-16BE";
    if (utf16) {
        const auto t = Decodificar(bytes.mid(bom), utf16);
        if (!t)
            return e;
        e.Forma = TEsperado::EmUTF8;
        e.Caracteres = *t;
        e.Inicio = FimDeclaracaoDaEntrada(*t);
        return e;
    }
    const bool bomUTF8 = comeca("\xEF\xBB\xBF", 3);
    const QByteArray resto = bytes.mid(bomUTF8 ? 3 : 0);
    // The declaration is ASCII in every encoding taken here.
    Texto ascii;
    for (const char c : resto)
        ascii += char32_t(uchar(c));
    const size_t fimDeclaracao = FimDeclaracaoDaEntrada(ascii);
    const std::string nome = fimDeclaracao ? CodificacaoDe(ascii.substr(0, fimDeclaracao)) : std::string();
    bool conhecida = true;
    std::optional<Texto> t, peloNome;
    if (!nome.empty() && nome != "utf-8") {
        // Whatever it names, the name is libxml2's to know, and the bytes its converter's to read.
        peloNome = t = DecodificarComLibxml2(resto, nome, conhecida);
        if (!conhecida)
            Falha("aceito com a codificação declarada que o libxml2 não conhece:", nome);
        if (!bomUTF8 && !t)
            Falha("aceito, mas o conversor do libxml2 não lê os bytes como", nome);
    }
    if (bomUTF8 || nome.empty() || nome == "utf-8")
        t = Decodificar(resto, "UTF-8");
    if (!t && (bomUTF8 || nome == "utf-8"))
        Falha("aceito, mas os bytes não são UTF-8, que a marca ou a declaração dizem");
    // libxml2 reads a text under the mark by its declaration: one that names an encoding
    // reading the bytes otherwise is two readings of one text.
    if (bomUTF8 && !nome.empty() && nome != "utf-8" && peloNome != t)
        Falha("aceito com a marca de UTF-8 e uma declaração que o libxml2 lê de outro modo:", nome);
    if (!t && !fimDeclaracao) {
        // Neither UTF-8 nor saying what it is: a windows-1252 file.
        t = Decodificar(resto, "CP1252");
        if (!t)
            return e;
        e.Forma = TEsperado::EmUTF8;
        e.Caracteres = *t;
        return e;
    }
    if (!t)
        return e;
    e.Caracteres = *t;
    if (!bomUTF8 && !fimDeclaracao) {
        e.Forma = TEsperado::ComoEsta;
        return e;
    }
    e.Forma = TEsperado::EmUTF8;
    // In characters: a declaration may hold bytes that are not ASCII.
    e.Inicio = FimDeclaracaoDaEntrada(*t);
    e.PodeFicarComoEsta = !bomUTF8 && (nome.empty() || nome == "utf-8");
    return e;
}

// The HTML names of the accented letters (Latin-1, from U+00C0), which the README says are
// kept as the letters.
const char* const kLetrasHtml[] = {
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",
    "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   nullptr,  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave",
    "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",
    "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",
    nullptr,  "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// The length of "&name;" at i when the name is one of an accented letter, which is then in
// letra; 0 otherwise.
size_t LetraHtml(const Texto& t, size_t i, char32_t& letra)
{
    if (t[i] != U'&')
        return 0;
    for (size_t k = 0; k < std::size(kLetrasHtml); ++k) {
        const char* nome = kLetrasHtml[k];
        if (!nome)
            continue;
        const size_t n = std::strlen(nome);
        if (i + n + 2 > t.size() || t[i + n + 1] != U';')
            continue;
        bool igual = true;
        for (size_t j = 0; j < n && igual; ++j)
            igual = t[i + 1 + j] == char32_t(uchar(nome[j]));
        if (igual) {
            letra = char32_t(0xC0 + k);
            return n + 2;
        }
    }
    return 0;
}

// Whether the kept characters from j are the input's from i, but for HTML letter names in
// text or attribute values written as their letters (never inside a comment, an instruction,
// a CDATA section or a DTD, which are copied as they are). decodificou tells whether any was.
bool IgualMenosLetras(const Texto& entrada, size_t i, const Texto& guardado, size_t j, bool& decodificou)
{
    decodificou = false;
    static const std::pair<std::u32string_view, std::u32string_view> literais[] = {
        {U"<!--", U"-->"}, {U"<![CDATA[", U"]]>"}, {U"<?", U"?>"}, {U"<!", U">"}};
    while (i < entrada.size()) {
        bool literal = false;
        for (const auto& [abre, fecha] : literais) {
            if (entrada.compare(i, abre.size(), abre) != 0)
                continue;
            const size_t f = entrada.find(fecha, i + abre.size());
            const size_t fim = f == Texto::npos ? entrada.size() : f + fecha.size();
            if (guardado.compare(j, fim - i, entrada, i, fim - i) != 0)
                return false;
            j += fim - i;
            i = fim;
            literal = true;
            break;
        }
        if (literal)
            continue;
        char32_t letra = 0;
        if (const size_t n = LetraHtml(entrada, i, letra); n && j < guardado.size() && guardado[j] == letra) {
            i += n;
            ++j;
            decodificou = true;
            continue;
        }
        if (j >= guardado.size() || guardado[j] != entrada[i])
            return false;
        ++i;
        ++j;
    }
    return j == guardado.size();
}

std::string Mostrar(const Texto& t, size_t de, size_t n = 60)
{
    std::string r;
    for (size_t k = de; k < t.size() && k < de + n; ++k) {
        const char32_t c = t[k];
        if (c >= 0x20 && c < 0x7F) {
            r += char(c);
        } else {
            char b[16];
            std::snprintf(b, sizeof b, "\\u%04X", unsigned(c));
            r += b;
        }
    }
    return r;
}

[[noreturn]] void FalhaDiferenca(const char* motivo, const Texto& entrada, size_t i, const Texto& guardado, size_t j)
{
    size_t k = 0;
    while (i + k < entrada.size() && j + k < guardado.size() && entrada[i + k] == guardado[j + k])
        ++k;
    const size_t antes = std::min<size_t>(k, 20);
    Falha(motivo, "desde o caractere " + std::to_string(j + k) + " do guardado: entrada \"" +
                      Mostrar(entrada, i + k - antes) + "\", guardado \"" + Mostrar(guardado, j + k - antes) + "\"");
}

void ConferirDeclaracaoDeixada(const Texto& declaracao);

// The kept text against the input: the bytes themselves, or their characters as UTF-8 behind
// a UTF-8 declaration, with only the documented change of HTML letter names.
void CompararComEntrada(const QByteArray& entrada, const QByteArray& guardado)
{
    const std::optional<Texto> g = Decodificar(guardado, "UTF-8");
    if (!g)
        Falha("aceito, mas o texto guardado não é UTF-8");
    const size_t fimDeclaracaoGuardada = FimDeclaracao(*g);
    if (fimDeclaracaoGuardada) {
        const std::string c = CodificacaoDe(g->substr(0, fimDeclaracaoGuardada));
        if (!c.empty() && c != "utf-8")
            Falha("aceito, mas o texto guardado, em UTF-8, declara a codificação", c);
    }
    const TEsperado e = Esperado(entrada);
    bool decodificou = false;
    switch (e.Forma) {
    case TEsperado::Nada:
        return;
    case TEsperado::ComoEsta:
        if (IgualMenosLetras(e.Caracteres, 0, *g, 0, decodificou))
            return;
        // Letters decoded make it no longer the bytes: it then says it is UTF-8.
        if (fimDeclaracaoGuardada && IgualMenosLetras(e.Caracteres, 0, *g, fimDeclaracaoGuardada, decodificou) &&
            decodificou)
            return;
        FalhaDiferenca("aceito, mas o texto guardado não é o UTF-8 de entrada byte a byte,", e.Caracteres, 0, *g, 0);
    case TEsperado::EmUTF8:
        if (e.PodeFicarComoEsta && IgualMenosLetras(e.Caracteres, 0, *g, 0, decodificou))
            return;
        if (e.Inicio)
            ConferirDeclaracaoDeixada(e.Caracteres.substr(0, e.Inicio));
        if (!fimDeclaracaoGuardada)
            Falha("aceito, mas o texto guardado, convertido para UTF-8, não tem a declaração; começa por",
                  "\"" + Mostrar(*g, 0) + "\"");
        if (!IgualMenosLetras(e.Caracteres, e.Inicio, *g, fimDeclaracaoGuardada, decodificou))
            FalhaDiferenca("aceito, mas o texto guardado não tem os caracteres da entrada,", e.Caracteres,
                           e.Inicio, *g, fimDeclaracaoGuardada);
        return;
    }
}

// ---- libxml2 on the kept bytes ----

struct TDocLibre {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using TDoc = std::unique_ptr<xmlDoc, TDocLibre>;

void ColetarErro(void* dados, xmlErrorPtr e)
{
    if (!e)
        return;
    std::string m = e->message ? e->message : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    static_cast<std::vector<std::string>*>(static_cast<xmlParserCtxtPtr>(dados)->_private)
        ->push_back((e->level == XML_ERR_WARNING ? "aviso " : "erro ") + std::to_string(e->code) + ", linha " +
                    std::to_string(e->line) + ": " + m);
}

// An element of that name, in that namespace; in any namespace when ns is null.
bool Chamado(xmlNodePtr no, const char* nome, const char* ns)
{
    return no && no->type == XML_ELEMENT_NODE && xmlStrEqual(no->name, BAD_CAST nome) &&
           (!ns || (no->ns && xmlStrEqual(no->ns->href, BAD_CAST ns)));
}

// No comment or instruction holding markup, at any depth: a reader that searches tags in the
// kept text would find it.
void RecusarMarcacaoEmComentarios(xmlNodePtr no)
{
    for (; no; no = no->next) {
        if ((no->type == XML_COMMENT_NODE || no->type == XML_PI_NODE) && no->content &&
            std::strchr(reinterpret_cast<const char*>(no->content), '<'))
            Falha(no->type == XML_COMMENT_NODE ? "aceito com marcação num comentário dentro de"
                                               : "aceito com marcação numa instrução dentro de",
                  no->parent && no->parent->type == XML_ELEMENT_NODE ? reinterpret_cast<const char*>(no->parent->name)
                                                                     : "(topo)");
        if (no->type == XML_ELEMENT_NODE)
            RecusarMarcacaoEmComentarios(no->children);
    }
}

// libxml2 on those bytes without recovery: the document, and every error and warning it
// said (namespaces included) in erros, which is never empty when the text is not well-formed.
TDoc LerComLibxml2(const char* dados, int n, const char* nome, int opcoes, std::vector<std::string>& erros)
{
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        Falha("sem memória para o libxml2");
    ctxt->_private = &erros;
    ctxt->sax->serror = ColetarErro;
    TDoc doc(xmlCtxtReadMemory(ctxt, dados, n, nome, nullptr, opcoes));
    if ((!ctxt->wellFormed || !ctxt->nsWellFormed || !doc) && erros.empty())
        erros.push_back("mal formado");
    xmlFreeParserCtxt(ctxt);
    return doc;
}

// A declaration that the kept text no longer has is still the file's: libxml2 must read it
// (its encoding name aside, which the bytes were decoded by) without a word.
void ConferirDeclaracaoDeixada(const Texto& declaracao)
{
    // The blanks before it went with it, as the README says.
    size_t inicio = 0;
    while (inicio < declaracao.size() && Branco(declaracao[inicio]))
        ++inicio;
    std::string utf8;
    for (const char32_t c : declaracao.substr(inicio))
        utf8 += c < 0x80 ? std::string(1, char(c)) : std::string("\xC2\xBF");  // no declaration admits it
    utf8 += "<a/>";
    std::vector<std::string> erros;
    LerComLibxml2(utf8.data(), int(utf8.size()), "declaracao.xml", XML_PARSE_NONET | XML_PARSE_IGNORE_ENC, erros);
    if (!erros.empty())
        Falha("aceito, mas o libxml2 acusa a declaração que o texto guardado deixou:", erros[0]);
}

// The kept bytes parsed without recovery, with no error nor warning (namespaces included),
// one element at the top, nothing beside it but comments and instructions, and no comment or
// instruction anywhere holding markup.
TDoc LerGuardado(const QByteArray& guardado)
{
    std::vector<std::string> erros;
    TDoc doc = LerComLibxml2(guardado.constData(), int(guardado.size()), "guardado.xml", XML_PARSE_NONET, erros);
    if (!doc || !erros.empty()) {
        std::string todos;
        for (const std::string& e : erros)
            todos += "[" + e + "] ";
        Falha("aceito, mas o libxml2 acusa no texto guardado:", todos);
    }
    if (doc->intSubset || doc->extSubset)
        Falha("aceito com DTD");
    int elementos = 0;
    for (xmlNodePtr no = doc->children; no; no = no->next) {
        if (no->type == XML_ELEMENT_NODE)
            ++elementos;
        else if (no->type != XML_COMMENT_NODE && no->type != XML_PI_NODE)
            Falha("aceito com um nó fora da raiz que não é comentário nem instrução:", std::to_string(no->type));
    }
    if (elementos != 1)
        Falha("aceito com elementos no topo:", std::to_string(elementos));
    RecusarMarcacaoEmComentarios(doc->children);
    return doc;
}

// ---- The invoice as read from that parse ----

void Coletar(xmlNodePtr no, const char* nome, const char* ns, std::vector<xmlNodePtr>& achados)
{
    for (; no; no = no->next) {
        if (Chamado(no, nome, ns))
            achados.push_back(no);
        if (no->type == XML_ELEMENT_NODE)
            Coletar(no->children, nome, ns, achados);
    }
}

xmlNodePtr Filho(xmlNodePtr pai, const char* nome, const char* ns)
{
    for (xmlNodePtr c = pai ? pai->children : nullptr; c; c = c->next)
        if (Chamado(c, nome, ns))
            return c;
    return nullptr;
}

std::string Conteudo(xmlNodePtr no)
{
    xmlChar* c = no ? xmlNodeGetContent(no) : nullptr;
    std::string r = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return r;
}

// Bytes outside printable ASCII written as \xHH, for a line that shows what was read.
std::string Visivel(const std::string& s)
{
    std::string r;
    for (const char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            r += c;
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", unsigned(uchar(c)));
            r += b;
        }
    }
    return r;
}

// Without the XML blanks around it, and only those.
std::string SemBrancosXml(const std::string& s)
{
    const auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t a = 0, b = s.size();
    while (a < b && branco(s[a]))
        ++a;
    while (b > a && branco(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

QByteArray Base64(const std::string& s)
{
    QByteArray limpo;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            limpo += c;
    const auto r = QByteArray::fromBase64Encoding(limpo, QByteArray::AbortOnBase64DecodingErrors);
    return r ? *r : QByteArray();
}

struct TNotaLida {
    xmlNodePtr NFe = nullptr;
    xmlNodePtr InfNFe = nullptr;
    xmlNodePtr Assinatura = nullptr;
    std::string Id;
};

// The one signed invoice of the text: its infNFe, the NFe around it and the Signature beside
// it, whose one Reference points at it.
TNotaLida LerNota(xmlDocPtr doc, const TNotaConferida& nota)
{
    TNotaLida r;
    std::vector<xmlNodePtr> infs;
    // Counted by name, in any namespace: a reader that goes by names finds them all.
    Coletar(doc->children, "infNFe", nullptr, infs);
    if (infs.size() != 1)
        Falha("aceito com infNFe em número de", std::to_string(infs.size()));
    r.InfNFe = infs[0];
    r.NFe = r.InfNFe->parent;
    // The signature was made over the names in their namespace; in another one (or none) it
    // is not the same element.
    if (!Chamado(r.InfNFe, "infNFe", kNsNFe))
        Falha("aceito com o infNFe fora do namespace da NF-e:",
              r.InfNFe->ns ? reinterpret_cast<const char*>(r.InfNFe->ns->href) : "(nenhum)");
    if (!Chamado(r.NFe, "NFe", kNsNFe))
        Falha("aceito com o infNFe fora de um NFe");
    xmlChar* id = xmlGetNoNsProp(r.InfNFe, BAD_CAST "Id");
    r.Id = id ? reinterpret_cast<const char*>(id) : "";
    xmlFree(id);
    if (r.Id != "NFe" + nota.Chave().toStdString())
        Falha("aceito com a chave", nota.Chave().toStdString() + " e o Id do infNFe " + r.Id);
    r.Assinatura = Filho(r.NFe, "Signature", kNsDSig);
    xmlNodePtr info = Filho(r.Assinatura, "SignedInfo", kNsDSig);
    std::vector<xmlNodePtr> referencias;
    for (xmlNodePtr c = info ? info->children : nullptr; c; c = c->next)
        if (Chamado(c, "Reference", kNsDSig))
            referencias.push_back(c);
    if (referencias.size() != 1)
        Falha("aceito com Reference em número de", std::to_string(referencias.size()));
    xmlChar* uri = xmlGetNoNsProp(referencias[0], BAD_CAST "URI");
    const std::string u = uri ? reinterpret_cast<const char*>(uri) : "";
    xmlFree(uri);
    if (u != "#" + r.Id)
        Falha("aceito com a Reference para", u);
    return r;
}

// A protocol authorises only the invoice it names, by its digest, in its environment, with
// a cStat of three ASCII digits (only XML blanks around); the invoice says its environment.
void ConferirProtocolo(xmlDocPtr doc, const TNotaLida& n, const TNotaConferida& nota)
{
    xmlNodePtr ide = Filho(n.InfNFe, "ide", kNsNFe);
    const std::string ambiente = SemBrancosXml(Conteudo(Filho(ide, "tpAmb", kNsNFe)));
    if (ambiente.empty())
        Falha("aceita uma nota sem tpAmb");
    // Every protocol a reader that goes by names would take, in whatever namespace.
    std::vector<xmlNodePtr> protocolos;
    Coletar(doc->children, "infProt", nullptr, protocolos);
    for (xmlNodePtr p : protocolos) {
        const std::string cStat = Conteudo(Filho(p, "cStat", nullptr));
        const std::string c = SemBrancosXml(cStat);
        if (c.size() != 3 || !std::all_of(c.begin(), c.end(), [](char d) { return d >= '0' && d <= '9'; }))
            Falha("aceito com o cStat do protocolo", "\"" + Visivel(cStat) + "\"");
        if (SemBrancosXml(Conteudo(Filho(p, "tpAmb", nullptr))) != ambiente)
            Falha("aceito com o protocolo de outro ambiente:", Visivel(Conteudo(Filho(p, "tpAmb", nullptr))));
        if (SemBrancosXml(Conteudo(Filho(p, "chNFe", nullptr))) != nota.Chave().toStdString())
            Falha("aceito com o protocolo de outra chave:", Visivel(Conteudo(Filho(p, "chNFe", nullptr))));
        if (Base64(Conteudo(Filho(p, "digVal", nullptr))) != QByteArray::fromBase64(nota.Digest().toLatin1()))
            Falha("aceito com o protocolo de outro digest:", Visivel(Conteudo(Filho(p, "digVal", nullptr))));
    }
}

// ---- xmlsec on the signed element ----

xmlSecKeysMngrPtr GerenteXmlsec()
{
    static xmlSecKeysMngrPtr gerente = [] {
        xmlSecErrorsDefaultCallbackEnableOutput(0);
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            Falha("o xmlsec não inicia");
        xmlSecKeysMngrPtr g = xmlSecKeysMngrCreate();
        if (!g || xmlSecCryptoAppDefaultKeysMngrInit(g) < 0)
            Falha("o xmlsec não cria o gerente de chaves");
        return g;
    }();
    return gerente;
}

// The signature verified by xmlsec with the key of the certificate it carries (its chain is
// the check's own business, not the signature's), the Id of infNFe registered as an ID. The
// digest of its Reference and the certificate that verified must be the ones the check gave.
void VerificarComXmlsec(xmlDocPtr doc, xmlNodePtr infNFe, xmlNodePtr assinatura, const TNotaConferida& nota,
                        const char* como)
{
    xmlAttrPtr id = xmlHasNsProp(infNFe, BAD_CAST "Id", nullptr);
    xmlChar* valor = id ? xmlNodeListGetString(doc, id->children, 1) : nullptr;
    if (!valor || !xmlAddID(nullptr, doc, valor, id)) {
        xmlFree(valor);
        Falha("o Id do infNFe não se registra no xmlsec", como);
    }
    xmlFree(valor);
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(GerenteXmlsec());
    if (!ctx)
        Falha("o xmlsec não cria o contexto");
    ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    const bool verificou = xmlSecDSigCtxVerify(ctx, assinatura) >= 0 && ctx->status == xmlSecDSigStatusSucceeded;
    QByteArray der;
    if (verificou && ctx->signKey)
        if (X509* c = xmlSecOpenSSLKeyDataX509GetKeyCert(xmlSecKeyGetData(ctx->signKey, xmlSecOpenSSLKeyDataX509Id))) {
            unsigned char* p = nullptr;
            const int n = i2d_X509(c, &p);
            if (n > 0)
                der = QByteArray(reinterpret_cast<const char*>(p), n);
            OPENSSL_free(p);
        }
    xmlSecDSigCtxDestroy(ctx);
    if (!verificou)
        Falha("aceito, mas o xmlsec não verifica a assinatura", como);
    xmlNodePtr referencia = Filho(Filho(assinatura, "SignedInfo", kNsDSig), "Reference", kNsDSig);
    xmlNodePtr digest = Filho(referencia, "DigestValue", kNsDSig);
    if (Base64(Conteudo(digest)) != QByteArray::fromBase64(nota.Digest().toLatin1()))
        Falha("aceito com um digest que não é o da Reference verificada pelo xmlsec:", nota.Digest());
    if (der != nota.Assinante())
        Falha("aceito com um assinante que não é o certificado com que o xmlsec verificou", como);
}

// The namespaces an element and everything in it are in, attributes included.
void NomesUsados(xmlNodePtr elemento, std::vector<xmlNsPtr>& usados)
{
    if (elemento->ns)
        usados.push_back(elemento->ns);
    for (xmlAttrPtr a = elemento->properties; a; a = a->next)
        if (a->ns)
            usados.push_back(a->ns);
    for (xmlNodePtr c = elemento->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            NomesUsados(c, usados);
}

// Whether an element above the NFe declares a namespace that nothing in the NFe uses under
// that prefix: inclusive canonicalisation in place then carries it into infNFe, while the
// NFe cut out, which is what was signed, declares only what it uses.
bool EnvelopeDeclaraOutrosNomes(xmlNodePtr nfe)
{
    std::vector<xmlNsPtr> usados;
    NomesUsados(nfe, usados);
    for (xmlNodePtr a = nfe->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent)
        for (xmlNsPtr ns = a->nsDef; ns; ns = ns->next)
            if (std::none_of(usados.begin(), usados.end(), [ns](xmlNsPtr u) {
                    return xmlStrEqual(u->prefix, ns->prefix) && xmlStrEqual(u->href, ns->href);
                }))
                return true;
    return false;
}

void ConferirAssinatura(xmlDocPtr doc, const TNotaLida& n, const TNotaConferida& nota)
{
    // The NFe cut out as a document of its own.
    TDoc recorte(xmlNewDoc(BAD_CAST "1.0"));
    xmlNodePtr copia = recorte ? xmlDocCopyNode(n.NFe, recorte.get(), 1) : nullptr;
    if (!copia)
        Falha("sem memória para recortar o NFe");
    xmlDocSetRootElement(recorte.get(), copia);
    VerificarComXmlsec(recorte.get(), Filho(copia, "infNFe", kNsNFe), Filho(copia, "Signature", kNsDSig), nota,
                       "(o NFe recortado)");
    // As it stands, which is what a standard verifier sees of the kept file, unless the
    // envelope declares names the invoice does not (real envelopes carry xmlns:xsi).
    if (!EnvelopeDeclaraOutrosNomes(n.NFe)) {
        VerificarComXmlsec(doc, n.InfNFe, n.Assinatura, nota, "(no texto guardado, onde está)");
        return;
    }
    // Where it does, the verdict in place says nothing; what else canonicalisation in place
    // carries into infNFe are the envelope's attributes of the xml namespace.
    for (xmlNodePtr a = n.NFe->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent)
        for (xmlAttrPtr at = a->properties; at; at = at->next)
            if (at->ns && xmlStrEqual(at->ns->href, XML_XML_NAMESPACE))
                Falha("aceito com um atributo xml: no envelope, que a canonicalização leva ao infNFe:",
                      reinterpret_cast<const char*>(at->name));
}

// Each back-end keeps its own verdicts: the second check runs on the other one, so it reads
// and verifies the kept text afresh instead of finding the first verdict by its bytes.
TKerboNFe& Componente(TSSLXmlSignLib lib)
{
    static std::unique_ptr<TKerboNFe> componentes[2];
    auto& c = componentes[lib == xsLibXml2 ? 0 : 1];
    if (!c) {
        c = std::make_unique<TKerboNFe>();
        c->Configuracoes()->Geral()->SetSSLCryptLib(cryOpenSSL);
        c->Configuracoes()->Geral()->SetSSLXmlSignLib(lib);
    }
    return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No row and no company: the signature is checked against the certificate it carries.
    TNotaEsperada esperada;
    esperada.SemLinha = true;
    const QString origem = QStringLiteral("fuzz-nfe.xml");
    const QByteArray entrada = fuzz::Bytes(data, size);
    const TConferenciaNota r = ConferirNota(Componente(xsLibXml2), entrada, esperada, origem);
    if (!r.Aceita())
        return 0;
    const TNotaConferida& nota = *r.Nota;
    const QByteArray guardado = nota.Bytes();

    CompararComEntrada(entrada, guardado);
    const TDoc doc = LerGuardado(guardado);
    const TNotaLida lida = LerNota(doc.get(), nota);
    ConferirProtocolo(doc.get(), lida, nota);
    ConferirAssinatura(doc.get(), lida, nota);

    const TConferenciaNota denovo = ConferirNota(Componente(xsMsXml), guardado, esperada, origem);
    if (!denovo.Aceita())
        Falha("o texto guardado, conferido de novo, é recusado:", denovo.Motivo);
    if (denovo.Nota->Bytes() != guardado)
        Falha("o texto guardado, conferido de novo, guarda outro texto");
    if (denovo.Nota->Chave() != nota.Chave() || denovo.Nota->Digest() != nota.Digest() ||
        denovo.Nota->Assinante() != nota.Assinante())
        Falha("o texto guardado, conferido de novo, dá outra chave, digest ou assinante");
    return 0;
}
