#include "tessalLeitor.h"

#include "Ansi.h"
#include "DateTime.h"
#include "Exception.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "tessalAuxiliar.h"
#include "tessalGerador.h"

#include <QFile>
#include <QStringDecoder>
#include <QHash>
#include <QStringView>
#include <QTextStream>
#include <QVarLengthArray>

#include <algorithm>
#include <vector>

namespace {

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
using TNomeCurto = QVarLengthArray<char16_t, 64>;
QStringView NomeMaiusculo(const QString& nome, TNomeCurto& buffer)
{
    qsizetype a = 0, b = nome.size();
    while (a < b && nome.at(a).unicode() <= u' ')
        ++a;
    while (b > a && nome.at(b - 1).unicode() <= u' ')
        --b;
    buffer.resize(b - a);
    for (qsizetype i = a; i < b; ++i)
        buffer[i - a] = Maiuscula(nome.at(i).unicode());
    return QStringView(buffer.constData(), buffer.size());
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
    for (qsizetype i = v.indexOf(u'<'); i >= 0 && i + 1 < n; i = v.indexOf(u'<', i)) {
        if (v[i + 1] != u'!' && v[i + 1] != u'?') {
            ++i;
            continue;
        }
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
        const qsizetype* it = std::lower_bound(b, e, de);
        return it != e && *it + tamanho <= ate ? *it : -1;
    }
    // The same for every letter case of an upper-case name.
    qsizetype PrimeiraSemCaixa(QStringView maiusculo, int tipo, qsizetype de, qsizetype ate, qsizetype tamanho) const
    {
        if (!FMaiusculosFeito) {
            IndexarMaiusculos();
            FMaiusculosFeito = true;
        }
        qsizetype melhor = -1;
        for (int nome = FMaiusculos.value(maiusculo, -1); nome >= 0; nome = FOutraCaixa[size_t(nome)]) {
            const qsizetype p = Primeira(nome, tipo, de, ate, tamanho);
            if (p >= 0 && (melhor < 0 || p < melhor))
                melhor = p;
        }
        return melhor;
    }

private:
    // Upper-case names, built on the first case-insensitive look-up: the keys point into
    // one buffer, and names that differ only in case are chained.
    void IndexarMaiusculos() const
    {
        qsizetype total = 0;
        for (auto it = Nomes.cbegin(); it != Nomes.cend(); ++it)
            total += it.key().size();
        FNomesMaiusculos.reserve(total);
        FOutraCaixa.assign(size_t(Nomes.size()), -1);
        FMaiusculos.reserve(Nomes.size());
        for (auto it = Nomes.cbegin(); it != Nomes.cend(); ++it) {
            const qsizetype inicio = FNomesMaiusculos.size();
            for (QChar c : it.key())
                FNomesMaiusculos.append(QChar(Maiuscula(c.unicode())));
            const QStringView chave(FNomesMaiusculos.constData() + inicio, it.key().size());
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
    auto numero = [this](QStringView nome) {
        const auto it = Nomes.constFind(nome);
        if (it != Nomes.cend())
            return *it;
        const int id = int(Nomes.size());
        Nomes.insert(nome, id);
        return id;
    };
    for (qsizetype i = v.indexOf(u'<'); i >= 0; i = v.indexOf(u'<', i + 1)) {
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
        const qsizetype doisPontos = nome.indexOf(u':');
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
    QFile arquivo(CaminhoArquivo);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EInOutError(TextoParaNativo(QStringLiteral("Erro ao abrir o arquivo \"%1\": %2")
                                              .arg(CaminhoArquivo, arquivo.errorString())));
    const QByteArray bytes = arquivo.readAll();
    if (arquivo.error() != QFileDevice::NoError)
        throw EInOutError(TextoParaNativo(QStringLiteral("Erro ao ler o arquivo \"%1\": %2")
                                              .arg(CaminhoArquivo, arquivo.errorString())));

    QString texto;
    if (const auto marca = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decodificador(*marca);
        texto = decodificador(bytes);
    } else {
        // NF-e files are UTF-8 without a mark; only text that is not UTF-8 is taken as ANSI.
        QStringDecoder utf8(QStringConverter::Utf8);
        texto = utf8(bytes);
        if (utf8.hasError())
            texto = Ansi::Decode(bytes);
    }
    Arquivo = tessalGerador::JuntarLinhasCRLF(tessalGerador::DividirEmLinhas(texto));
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
    const QStringView T = NomeMaiusculo(TAG, bufferTag);
    const QStringView parada = NomeMaiusculo(TAGparada, bufferParada);
    const TTrecho& trecho = TrechoDoGrupo();
    const TIndice& ix = *trecho.Indice;
    const qsizetype A = trecho.Inicio;
    const QStringView G = QStringView(ix.Texto).sliced(A, trecho.Fim - A);

    // Positions as 1-based values (0 = absent), the way the rule compares them; fim is
    // 0-based (-1 = absent).
    qsizetype b, c, fim;
    const qsizetype tamanhoAbre = T.size() + 2;
    if (NomeSimples(T) && (parada.isEmpty() || NomeSimples(parada))) {
        const qsizetype B = trecho.Fim;
        auto relativa = [A](qsizetype p) { return p < 0 ? qsizetype(0) : p - A + 1; };
        b = relativa(ix.PrimeiraSemCaixa(T, tl::tmAbre, A, B, tamanhoAbre));
        fim = relativa(ix.PrimeiraSemCaixa(T, tl::tmFecha, A, B, T.size() + 3)) - 1;
        if (!parada.isEmpty()) {
            c = relativa(ix.PrimeiraSemCaixa(parada, tl::tmAbre, A, B, parada.size() + 2));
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

    QString conteudo;
    if (c >= b) {
        // 0-based start of the content; with attributes (or no element) it follows the
        // last ">" before c.
        const qsizetype inicio = b > 0 ? b - 1 + tamanhoAbre : (c > 1 ? G.first(c - 1).lastIndexOf(u'>') + 1 : 0);
        if (fim >= inicio)
            conteudo = Trim(G.sliced(inicio, fim - inicio).toString());
    }

    switch (Tipo) {
    case tcBoolStr:
    case tcStrOrig:
    case tcNumStr:
        throw Exception(TextoParaNativo(QStringLiteral("Tag <%1> com conteúdo inválido. %2").arg(T.toString(), conteudo)));
    case tcStr:
        // Without a reference or a CDATA section there is nothing to decode, and the
        // content is already trimmed.
        if (!conteudo.contains(u'&') && !conteudo.contains(QStringLiteral("<![CDATA[")))
            return conteudo;
        return DecodificarTextoXml(conteudo);
    case tcEsp:
        return conteudo;
    default:
        break;
    }
    if (conteudo.isEmpty())
        return 0;

    switch (Tipo) {
    case tcInt: {
        bool ok = false;
        int n = ApenasDigitos(conteudo).toInt(&ok);
        if (!ok)
            n = 0;
        return conteudo.startsWith(u'-') ? -n : n;  // the sign is part of the value
    }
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
    default:  // decimal types
        return TextoParaNumeroDef(conteudo, 0);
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
