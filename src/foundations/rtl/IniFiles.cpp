#include "IniFiles.h"

#include "Ansi.h"
#include "Exception.h"
#include "KerboUtilArquivo.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Names are compared without regard to case: folded, two names that compare equal that way
// become the same text, which is what the indexes are keyed by.
QString Chave(const QString& s)
{
    return s.toCaseFolded();
}

// The platform's trim: every character up to and including the space goes.
QString Aparar(const QString& s)
{
    qsizetype ini = 0;
    qsizetype fim = s.size();
    while (ini < fim && s.at(ini).unicode() <= ' ')
        ++ini;
    while (fim > ini && s.at(fim - 1).unicode() <= ' ')
        --fim;
    return s.mid(ini, fim - ini);
}

// One line of a text and its end ("\r\n", "\n", "\r", or none for the last).
struct TLinhaTexto {
    QString Texto;
    QString Fim;
};

// The one rule for lines, of the reader and of the writer alike: each ends at CR LF, LF or CR.
std::vector<TLinhaTexto> LinhasComFim(const QString& AText)
{
    std::vector<TLinhaTexto> r;
    qsizetype ini = 0;
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AText.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        const qsizetype fim = c == u'\r' && i + 1 < n && AText.at(i + 1) == u'\n' ? i + 2 : i + 1;
        r.push_back(TLinhaTexto{AText.mid(ini, i - ini), AText.mid(i, fim - i)});
        i = fim - 1;
        ini = fim;
    }
    if (ini < n)
        r.push_back(TLinhaTexto{AText.mid(ini), QString()});
    return r;
}

// What one line is to the reader, and so to the writer.
struct TLinhaIni {
    enum TTipo { Nada, Secao, Chave, Outra } Tipo = Nada;  // Nada: empty or a ";" comment
    QString Nome;   // the section's, the key's, or the whole trimmed line
    QString Valor;  // the key's
};

// The one rule for sections and keys: the line trimmed; "[name]" a section; the first "="
// splits a key from its value, both trimmed.
TLinhaIni LerLinhaIni(const QString& ALinha)
{
    const QString s = Aparar(ALinha);
    if (s.isEmpty() || s.startsWith(u';'))
        return {};
    if (s.startsWith(u'[') && s.endsWith(u']'))
        return {TLinhaIni::Secao, Aparar(s.mid(1, s.size() - 2)), QString()};
    const qsizetype p = s.indexOf(u'=');
    if (p >= 0)
        return {TLinhaIni::Chave, Aparar(s.left(p)), Aparar(s.mid(p + 1))};
    return {TLinhaIni::Outra, s, QString()};
}

// The text of a file's bytes and the encoding it was read in, one decision for the reader and
// the writer: a byte-order mark of UTF-16 or UTF-32 says so; otherwise UTF-8 (its mark
// skipped) when every byte sequence is whole UTF-8, else the ANSI code page.
struct TTextoArquivo {
    enum TCodificacao { UTF8, ANSI, Outra } Codificacao = UTF8;
    QByteArray Marca;  // the UTF-8 mark, when the file starts with one
    QString Nome;      // the encoding's name, for a message
    QString Texto;
};

TTextoArquivo LerTextoArquivo(const QByteArray& ABytes)
{
    TTextoArquivo r;
    const std::optional<QStringConverter::Encoding> marcada = QStringConverter::encodingForData(ABytes);
    if (marcada && *marcada != QStringConverter::Utf8) {
        QStringDecoder d(*marcada);
        r.Codificacao = TTextoArquivo::Outra;
        r.Nome = QString::fromLatin1(QStringConverter::nameForEncoding(*marcada));
        r.Texto = d(ABytes);
        return r;
    }
    if (ABytes.startsWith("\xEF\xBB\xBF"))
        r.Marca = ABytes.left(3);
    const QByteArrayView resto = QByteArrayView(ABytes).sliced(r.Marca.size());
    // Whole sequences only: a file ending in the start of one is not UTF-8, though a decoder
    // fed it would wait for the rest and say nothing.
    if (resto.isValidUtf8()) {
        QStringDecoder d(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
        r.Nome = QStringLiteral("UTF-8");
        r.Texto = d(resto);
    } else {
        r.Codificacao = TTextoArquivo::ANSI;
        r.Nome = QStringLiteral("windows-1252");
        r.Texto = Ansi::Decode(resto.toByteArray());
    }
    return r;
}

bool TextoParaInteiro(const QString& ATexto, int& AValor)
{
    qsizetype i = 0;
    while (i < ATexto.size() && ATexto.at(i).unicode() <= ' ')
        ++i;
    bool negativo = false;
    if (i < ATexto.size() && (ATexto.at(i) == u'-' || ATexto.at(i) == u'+'))
        negativo = ATexto.at(i++) == u'-';
    int base = 10;
    if (i < ATexto.size() && ATexto.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < ATexto.size() && ATexto.at(i) == u'0' && (ATexto.at(i + 1) == u'x' || ATexto.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= ATexto.size())
        return false;
    quint64 v = 0;
    for (; i < ATexto.size(); ++i) {
        const char16_t c = ATexto.at(i).unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        if (d < 0)
            return false;
        v = v * quint64(base) + quint64(d);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (base == 16) {  // hexadecimal covers the 32 bits, as two's complement
        const qint64 s = qint64(qint32(quint32(v)));
        AValor = int(negativo ? -s : s);
        return true;
    }
    const qint64 s = negativo ? -qint64(v) : qint64(v);
    if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max())
        return false;
    AValor = int(s);
    return true;
}

// The platform's shortest general form: 15 significant digits, exponent as E-7 or E20.
QString NumeroParaTexto(double AValor, const TFormatSettings& AFormat)
{
    if (std::isnan(AValor))
        return QStringLiteral("NAN");
    if (std::isinf(AValor))
        return AValor > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString s = QString::number(AValor, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        const QString mantissa = s.left(e);
        const int expoente = s.mid(e + 1).toInt();
        s = mantissa + u'E' + QString::number(expoente);
    }
    return s.replace(u'.', AFormat.DecimalSeparator);
}

bool TextoParaNumero(const QString& ATexto, const TFormatSettings& AFormat, double& AValor)
{
    const QString t = Aparar(ATexto);
    const QString sep = QRegularExpression::escape(QString(AFormat.DecimalSeparator));
    const QRegularExpression re(QStringLiteral("^[+-]?(\\d+(%1\\d*)?|%1\\d+)([eE][+-]?\\d+)?$").arg(sep));
    if (!re.match(t).hasMatch())
        return false;
    QString c = t;
    c.replace(AFormat.DecimalSeparator, u'.');
    bool ok = false;
    AValor = c.toDouble(&ok);
    return ok;
}

}  // namespace

TMemIniFile::TMemIniFile(const QString& AFileName)
{
    Rename(AFileName, true);
}

void TMemIniFile::Rename(const QString& AFileName, bool AReload)
{
    FFileName = AFileName;
    if (!AReload)
        return;
    if (!FFileName.isEmpty() && QFileInfo::exists(FFileName))
        LoadFromFile(FFileName);
    else
        Clear();
}

void TMemIniFile::Clear()
{
    FSecoes.clear();
    FIndiceSecoes.clear();
}

// Below this many lines a section is scanned: a hash for each of many small sections costs
// more to build than it ever saves.
constexpr size_t kLinhasSemIndice = 16;

void TMemIniFile::TSecao::Acrescentar(TLinha ALinha)
{
    Linhas.push_back(std::move(ALinha));
    if (Linhas.size() == kLinhasSemIndice) {
        Reindexar();
    } else if (Linhas.size() > kLinhasSemIndice && Linhas.back().ChaveValor) {
        const QString k = Chave(Linhas.back().Nome);
        if (!Chaves.contains(k))
            Chaves.insert(k, Linhas.size() - 1);
    }
}

void TMemIniFile::TSecao::Reindexar()
{
    Chaves.clear();
    if (Linhas.size() < kLinhasSemIndice)
        return;
    for (size_t i = 0; i < Linhas.size(); ++i) {
        if (!Linhas[i].ChaveValor)
            continue;
        const QString k = Chave(Linhas[i].Nome);
        if (!Chaves.contains(k))
            Chaves.insert(k, i);
    }
}

const TMemIniFile::TSecao* TMemIniFile::AcharSecao(const QString& Section) const
{
    const auto it = FIndiceSecoes.constFind(Chave(Section));
    return it == FIndiceSecoes.cend() ? nullptr : &FSecoes[*it];
}

TMemIniFile::TSecao* TMemIniFile::AcharSecao(const QString& Section)
{
    return const_cast<TSecao*>(std::as_const(*this).AcharSecao(Section));
}

TMemIniFile::TSecao& TMemIniFile::ObterSecao(const QString& Section)
{
    if (TSecao* s = AcharSecao(Section))
        return *s;
    FIndiceSecoes.insert(Chave(Section), FSecoes.size());
    FSecoes.push_back(TSecao{Section, {}, {}});
    return FSecoes.back();
}

const TMemIniFile::TLinha* TMemIniFile::AcharChave(const TSecao& ASecao, const QString& Ident)
{
    if (ASecao.Linhas.size() < kLinhasSemIndice) {
        for (const TLinha& l : ASecao.Linhas)
            if (l.ChaveValor && l.Nome.compare(Ident, Qt::CaseInsensitive) == 0)
                return &l;
        return nullptr;
    }
    const auto it = ASecao.Chaves.constFind(Chave(Ident));
    return it == ASecao.Chaves.cend() ? nullptr : &ASecao.Linhas[*it];
}

bool TMemIniFile::SectionExists(const QString& Section) const
{
    return AcharSecao(Section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString& Section, const QString& Ident) const
{
    const TSecao* s = AcharSecao(Section);
    return s && AcharChave(*s, Ident);
}

QString TMemIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const
{
    const TSecao* s = AcharSecao(Section);
    const TLinha* l = s ? AcharChave(*s, Ident) : nullptr;
    return l ? l->Valor : Default;
}

void TMemIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    TSecao& s = ObterSecao(Section);
    if (auto* l = const_cast<TLinha*>(AcharChave(s, Ident))) {
        l->Nome = Ident;
        l->Valor = Value;
    } else {
        s.Acrescentar(TLinha{Ident, Value, true});
    }
}

int TMemIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default) const
{
    int v = 0;
    return TextoParaInteiro(ReadString(Section, Ident, QString()), v) ? v : Default;
}

void TMemIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool TMemIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) const
{
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TMemIniFile::ReadFloat(const QString& Section, const QString& Ident, double Default) const
{
    return ReadFloat(Section, Ident, Default, FormatSettings());
}

double TMemIniFile::ReadFloat(const QString& Section, const QString& Ident, double Default,
                              const TFormatSettings& AFormat) const
{
    double v = 0;
    return TextoParaNumero(ReadString(Section, Ident, QString()), AFormat, v) ? v : Default;
}

void TMemIniFile::WriteFloat(const QString& Section, const QString& Ident, double Value)
{
    WriteFloat(Section, Ident, Value, FormatSettings());
}

void TMemIniFile::WriteFloat(const QString& Section, const QString& Ident, double Value, const TFormatSettings& AFormat)
{
    WriteString(Section, Ident, NumeroParaTexto(Value, AFormat));
}

void TMemIniFile::ReadSection(const QString& Section, QStringList& Strings) const
{
    Strings.clear();
    if (const TSecao* s = AcharSecao(Section))
        for (const TLinha& l : s->Linhas)
            if (l.ChaveValor)
                Strings.append(l.Nome);
}

QStringList TMemIniFile::ReadSection(const QString& Section) const
{
    QStringList r;
    ReadSection(Section, r);
    return r;
}

void TMemIniFile::ReadSections(QStringList& Strings) const
{
    Strings.clear();
    for (const TSecao& s : FSecoes)
        Strings.append(s.Nome);
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList r;
    ReadSections(r);
    return r;
}

void TMemIniFile::ReadSectionValues(const QString& Section, QStringList& Strings) const
{
    Strings.clear();
    if (const TSecao* s = AcharSecao(Section))
        for (const TLinha& l : s->Linhas)
            Strings.append(l.ChaveValor ? l.Nome + u'=' + l.Valor : l.Nome);
}

QStringList TMemIniFile::ReadSectionValues(const QString& Section) const
{
    QStringList r;
    ReadSectionValues(Section, r);
    return r;
}

void TMemIniFile::EraseSection(const QString& Section)
{
    const auto it = FIndiceSecoes.constFind(Chave(Section));
    if (it == FIndiceSecoes.cend())
        return;
    FSecoes.erase(FSecoes.begin() + qsizetype(*it));
    // The sections after it moved up one place.
    FIndiceSecoes.clear();
    for (size_t i = 0; i < FSecoes.size(); ++i)
        FIndiceSecoes.insert(Chave(FSecoes[i].Nome), i);
}

void TMemIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    TSecao* s = AcharSecao(Section);
    if (!s)
        return;
    const TLinha* l = AcharChave(*s, Ident);
    if (!l)
        return;
    s->Linhas.erase(s->Linhas.begin() + (l - s->Linhas.data()));
    s->Reindexar();
}

void TMemIniFile::GetStrings(QStringList& List) const
{
    List.clear();
    for (const TSecao& s : FSecoes) {
        List.append(u'[' + s.Nome + u']');
        for (const TLinha& l : s.Linhas)
            List.append(l.ChaveValor ? l.Nome + u'=' + l.Valor : l.Nome);
        List.append(QString());
    }
}

QStringList TMemIniFile::GetStrings() const
{
    QStringList r;
    GetStrings(r);
    return r;
}

void TMemIniFile::SetStrings(const QStringList& List)
{
    Clear();
    TSecao* atual = nullptr;
    for (const QString& texto : List) {
        const TLinhaIni linha = LerLinhaIni(texto);
        if (linha.Tipo == TLinhaIni::Secao)
            atual = &ObterSecao(linha.Nome);
        else if (atual && linha.Tipo != TLinhaIni::Nada)
            atual->Acrescentar(TLinha{linha.Nome, linha.Valor, linha.Tipo == TLinhaIni::Chave});
    }
}

QStringList TMemIniFile::DividirLinhas(const QString& AText)
{
    QStringList r;
    for (TLinhaTexto& l : LinhasComFim(AText))
        r.append(std::move(l.Texto));
    return r;
}

QString TMemIniFile::DecodificarArquivo(const QByteArray& ABytes)
{
    return LerTextoArquivo(ABytes).Texto;
}

void TMemIniFile::LoadFromText(const QString& AText)
{
    SetStrings(DividirLinhas(AText));
}

void TMemIniFile::LoadFromFile(const QString& AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Erro ao abrir o arquivo %1: %2").arg(AFileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Erro ao ler o arquivo %1: %2").arg(AFileName, f.errorString()));
    LoadFromText(DecodificarArquivo(bytes));
}

void TMemIniFile::SaveToFile(const QString& AFileName) const
{
    QString texto;
    for (const QString& l : GetStrings())
        texto += l + u'\n';
    GravarArquivoInteiro(AFileName, texto.toUtf8());
}

namespace {

// One line of a file as it is written: its bytes and its end.
struct TLinhaBruta {
    QByteArray Texto;
    QByteArray Fim;
};

}  // namespace

void GravarChavesIni(const QString& AArquivo, const QList<TChaveIni>& AChaves)
{
    const auto recusar = [&AArquivo](const QString& AMotivo) {
        throw EInOutError(
            QStringLiteral("Erro ao gravar o arquivo %1: %2; o arquivo ficou como estava").arg(AArquivo, AMotivo));
    };
    if (const QString link = MotivoLinkSemDestino(AArquivo); !link.isEmpty())
        recusar(QStringLiteral("ele ") + link);
    // Its folder would let it be replaced, and so made the user's: what its owner keeps read-only stays so.
    if (const QString somenteLeitura = ArquivoSomenteLeitura(AArquivo); !somenteLeitura.isEmpty())
        throw EInOutError(somenteLeitura);
    QByteArray bytes;
    if (QFileInfo::exists(AArquivo)) {
        QFile f(AArquivo);
        if (!f.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("Erro ao abrir o arquivo %1: %2").arg(AArquivo, f.errorString()));
        bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw EInOutError(QStringLiteral("Erro ao ler o arquivo %1: %2").arg(AArquivo, f.errorString()));
    }
    // The file as the reader reads it; written back only in that same encoding.
    const TTextoArquivo arquivo = LerTextoArquivo(bytes);
    if (arquivo.Codificacao == TTextoArquivo::Outra)
        recusar(QStringLiteral("ele está em %1, e as configurações só se gravam em UTF-8 ou windows-1252")
                    .arg(arquivo.Nome));
    // Lines of 8 bits put into a text of 16 bits without its mark would be read as neither.
    if (bytes.contains('\0'))
        recusar(QStringLiteral("ele tem bytes nulos (um texto em UTF-16 sem a marca?)"));
    const auto codificar = [&](const QString& t) {
        return arquivo.Codificacao == TTextoArquivo::UTF8 ? t.toUtf8() : Ansi::Encode(t);
    };

    std::vector<TLinhaTexto> linhasTexto = LinhasComFim(arquivo.Texto);
    QString fimPadrao = QStringLiteral("\n");
    for (const TLinhaTexto& l : linhasTexto)
        if (!l.Fim.isEmpty()) {
            fimPadrao = l.Fim;
            break;
        }

    for (const TChaveIni& chave : AChaves) {
        if (chave.Valor.contains(u'\r') || chave.Valor.contains(u'\n') || chave.Nome.contains(u'\r') ||
            chave.Nome.contains(u'\n'))
            throw EInOutError(
                QStringLiteral("Erro ao gravar o arquivo %1: o valor de %2 tem quebra de linha").arg(AArquivo, chave.Nome));
        // The reader's view of each line: sections, keys; comments and the rest left alone.
        qsizetype achada = -1;
        qsizetype ultimaDaSecao = -1;
        bool naSecao = false;
        for (size_t i = 0; i < linhasTexto.size() && achada < 0; ++i) {
            const TLinhaIni linha = LerLinhaIni(linhasTexto[i].Texto);
            if (linha.Tipo == TLinhaIni::Secao) {
                naSecao = linha.Nome.compare(chave.Secao, Qt::CaseInsensitive) == 0;
                if (naSecao)
                    ultimaDaSecao = qsizetype(i);
                continue;
            }
            if (!naSecao || linha.Tipo != TLinhaIni::Chave)
                continue;
            ultimaDaSecao = qsizetype(i);
            if (linha.Nome.compare(chave.Nome, Qt::CaseInsensitive) == 0) {
                // The name keeps its spelling; the line, its place and its end.
                linhasTexto[i].Texto = linha.Nome + u'=' + chave.Valor;
                achada = qsizetype(i);
            }
        }
        if (achada >= 0)
            continue;
        TLinhaTexto nova{chave.Nome + u'=' + chave.Valor, fimPadrao};
        if (ultimaDaSecao >= 0) {
            TLinhaTexto& anterior = linhasTexto[size_t(ultimaDaSecao)];
            if (anterior.Fim.isEmpty())
                anterior.Fim = fimPadrao;
            // Ended as the line before it, which the next line did not join: a lone "\r" before
            // an empty line ending in "\n" would.
            nova.Fim = anterior.Fim;
            linhasTexto.insert(linhasTexto.begin() + ultimaDaSecao + 1, nova);
            continue;
        }
        if (!linhasTexto.empty()) {
            if (linhasTexto.back().Fim.isEmpty())
                linhasTexto.back().Fim = fimPadrao;
            // Likewise, the blank line ends as the one before it.
            if (!Aparar(linhasTexto.back().Texto).isEmpty())
                linhasTexto.push_back(TLinhaTexto{QString(), linhasTexto.back().Fim});
        }
        linhasTexto.push_back(TLinhaTexto{u'[' + chave.Secao + u']', fimPadrao});
        linhasTexto.push_back(nova);
    }

    // The mark stays in front of the first line.
    std::vector<TLinhaBruta> linhas{TLinhaBruta{arquivo.Marca, QByteArray()}};
    QString texto;
    QByteArray composto = arquivo.Marca;
    for (const TLinhaTexto& l : linhasTexto) {
        linhas.push_back(TLinhaBruta{codificar(l.Texto), codificar(l.Fim)});
        texto += l.Texto + l.Fim;
        composto += linhas.back().Texto + linhas.back().Fim;
    }
    // Read again as the reader will, it must be the very text meant, or nothing is written: a
    // character the code page lacks, or the file's only bytes that are not UTF-8 gone with a
    // rewritten key, so that the rest would be read as UTF-8.
    if (const TTextoArquivo relido = LerTextoArquivo(composto); relido.Texto != texto)
        recusar(relido.Codificacao != arquivo.Codificacao
                    ? QStringLiteral("gravado, ele deixaria de ser lido como %1, a codificação em que está")
                          .arg(arquivo.Nome)
                    : QStringLiteral("um valor tem caracteres que o %1 do arquivo não representa").arg(arquivo.Nome));

    QByteArray saida;
    for (const TLinhaBruta& l : linhas)
        saida += l.Texto + l.Fim;
    // The settings file may be kept elsewhere through a link: the file it names is the one rewritten.
    GravarArquivoInteiro(AArquivo, saida, false, false, true);
}
