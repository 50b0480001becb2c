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
#include <QTextStream>

namespace {

// Upper case letter by letter, so positions in the copy match the original.
QString Maiusculas(const QString& s)
{
    QString r = s;
    for (QChar& c : r) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - 32));
        else if (u >= 0x80)
            c = c.toUpper();
    }
    return r;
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

QString TLeitor::rExtrai(int nivel, const QString& TagInicio_, const QString& TagFim_, int item)
{
    if (nivel < 1 || nivel > NivelMaximo)
        throw EArgumentOutOfRangeException(TextoParaNativo(
            QStringLiteral("Nível %1 fora da pilha de grupos do leitor XML (permitido de 1 a %2) ao extrair <%3>")
                .arg(nivel)
                .arg(NivelMaximo)
                .arg(Trim(TagInicio_))));

    const QString TagInicio = Trim(TagInicio_);
    QString TagFim = Trim(TagFim_);
    if (TagFim.isEmpty())
        TagFim = TagInicio;
    const qsizetype L = TagFim.size();
    const QString fecha = QStringLiteral("</") + TagFim + u'>';
    const QString fechaComPrefixo = QStringLiteral("</") + TagFim + u':';
    auto posicaoFecha = [&](const QString& s) {
        const qsizetype p = s.indexOf(fecha);
        return p >= 0 ? p : s.indexOf(fechaComPrefixo);
    };

    FNivel[0] = Arquivo;
    QString S = FNivel.at(nivel - 1);
    Grupo.clear();

    for (int i = 1; i < item; ++i) {
        const qsizetype p = S.indexOf(fecha);
        S = p >= 0 ? S.mid(p + fecha.size()) : S.mid(L + 2);
    }

    // Through the first closing tag and one character more (0-based p: p + 1 + L + 3).
    qsizetype p = posicaoFecha(S);
    S = p >= 0 ? S.left(p + L + 4) : S.left(L + 3);

    qsizetype abre = S.indexOf(u'<' + TagInicio + u'>');
    if (abre < 0)
        abre = S.indexOf(u'<' + TagInicio + u' ');
    if (abre < 0)
        abre = S.indexOf(u'<' + TagInicio + u':');
    if (abre < 0)
        return QString();
    S = S.mid(abre);

    p = posicaoFecha(S);
    const QString resultado = TrimRight(p >= 0 ? S.left(p + L + 3) : S.left(L + 2));
    FNivel[nivel] = resultado;
    Grupo = resultado;
    return resultado;
}

const QString& TLeitor::GrupoMaiusculo()
{
    // Any change to Grupo detaches it from the copy held here, so equal data
    // pointers mean the same text.
    if (Grupo.constData() != FGrupoLido.constData() || Grupo.size() != FGrupoLido.size() || Grupo.isNull()) {
        FGrupoLido = Grupo;
        FGrupoMaiusculo = Maiusculas(Grupo);
    }
    return FGrupoMaiusculo;
}

QVariant TLeitor::rCampo(TtessalTipoCampo Tipo, const QString& TAG, const QString& TAGparada)
{
    const QString T = Maiusculas(Trim(TAG));
    const QString& G = GrupoMaiusculo();
    const QString abre = u'<' + T + u'>';
    const QString fecha = QStringLiteral("</") + T + u'>';

    // Positions as 1-based values (0 = absent), the way the rule compares them.
    const qsizetype b = G.indexOf(abre) + 1;
    qsizetype c;
    if (!Trim(TAGparada).isEmpty()) {
        c = G.indexOf(u'<' + Maiusculas(Trim(TAGparada)) + u'>') + 1;
        if (c == 0)
            c = b;
    } else {
        c = G.indexOf(fecha) + 1;
    }

    QString conteudo;
    if (c >= b) {
        // 0-based start of the content; with attributes (or no element) it follows the
        // last ">" before c.
        const qsizetype inicio = b > 0 ? b - 1 + abre.size() : (c > 1 ? G.lastIndexOf(u'>', c - 2) + 1 : 0);
        const qsizetype fim = G.indexOf(fecha);
        if (fim >= inicio)
            conteudo = Trim(Grupo.mid(inicio, fim - inicio));
    }

    switch (Tipo) {
    case tcBoolStr:
    case tcStrOrig:
    case tcNumStr:
        throw Exception(TextoParaNativo(QStringLiteral("Tag <%1> com conteúdo inválido. %2").arg(T, conteudo)));
    case tcStr:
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

    QString padrao = Atributo.endsWith(u'=') ? Atributo : Atributo + u'=';
    qsizetype b = Grupo.indexOf(padrao);
    if (b < 0 && !Atributo.endsWith(u'=')) {
        padrao = Atributo + u' ';
        b = Grupo.indexOf(padrao);
    }
    const qsizetype a = Tag.isEmpty() ? -1 : Grupo.indexOf(Tag);
    if (a >= 0 && b < a)
        b = Grupo.indexOf(padrao, a);
    if (b < 0)
        return QString();

    QString R = Trim(Grupo.mid(b + padrao.size()));
    const qsizetype duplas = R.indexOf(u'"');
    const qsizetype simples = R.indexOf(u'\'');
    if (duplas < 0 && simples < 0)
        return QString();
    const QChar aspas = (simples >= 0 && (duplas < 0 || simples < duplas)) ? QChar(u'\'') : QChar(u'"');

    R = Trim(R.mid(R.indexOf(aspas) + 1));
    const qsizetype fim = R.indexOf(aspas);
    if (fim <= 0)
        return QString();
    return DecodificarTextoXml(R.left(fim));
}

int TLeitor::PosLast(const QString& SubStr, const QString& S)
{
    if (SubStr.isEmpty())
        return 0;
    return int(S.lastIndexOf(SubStr) + 1);
}
