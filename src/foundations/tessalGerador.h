#pragma once
// The field writer through which every XML text of the system is written: it appends
// tags and leaf elements to a text (no tree), checks each field against its layout
// size and occurrence, and turns field problems into alert lines instead of errors.
// Alongside the XML it can fill a TXT form of the document from record templates.

#include "Currency.h"
#include "DateTime.h"
#include "tessalConversao.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <concepts>

namespace tessalGerador {

// Lines the way a platform string list takes a text: split at CR LF, CR or LF (a final
// break ends the last line, it starts no new one), joined with CR LF after every line.
QStringList DividirEmLinhas(const QString& texto);
QString JuntarLinhasCRLF(const QStringList& linhas);

// A field's value as the layout writers hand it over: text, number, date or Boolean.
// Dates and fixed-point amounts travel as their own types inside the variant.
class TValorCampo {
public:
    TValorCampo() = default;
    TValorCampo(const QVariant& v) : FValor(v) {}  // NOLINT(google-explicit-constructor)
    TValorCampo(const QString& s) : FValor(s) {}   // NOLINT
    TValorCampo(const char* s) : FValor(QString::fromUtf8(s)) {}  // NOLINT
    TValorCampo(bool b) : FValor(b) {}             // NOLINT
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    TValorCampo(T i) : FValor(qlonglong(i))  // NOLINT
    {
    }
    TValorCampo(double d) : FValor(d) {}                                   // NOLINT
    TValorCampo(TDateTime d) : FValor(QVariant::fromValue(d)) {}           // NOLINT
    TValorCampo(const Currency& c) : FValor(QVariant::fromValue(c)) {}     // NOLINT

    const QVariant& Valor() const { return FValor; }

    // The value as text, the way a variant is shown: numbers with the regional decimal
    // separator, Booleans as True/False, dates by the short date and long time formats.
    QString ComoTexto() const;
    // Whole number; false when the value is not one.
    bool ComoInteiro(qint64& out) const;
    // Number; false when the value is not one.
    bool ComoNumero(double& out) const;
    // Date-time; raises EConvertError when the value cannot be read as one.
    TDateTime ComoDataHora() const;
    // Raises EConvertError when the value cannot be read as a Boolean.
    bool ComoBooleano() const;

private:
    QVariant FValor;
};

class TGeradorOpcoes {
public:
    QChar DecimalChar = u'.';
    bool SomenteValidar = false;
    bool IdentarXML = false;
    bool RetirarEspacos = true;
    bool RetirarAcentos = true;
    int FNivelIdentacao = 0;
    int TamanhoIdentacao = 3;
    bool SuprimirDecimais = false;
    bool TagVaziaNoFormatoResumido = true;
    QString FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    QString QuebraLinha;
};

class TGerador {
public:
    QString ArquivoFormatoXML;
    QString ArquivoFormatoTXT;
    QStringList LayoutArquivoTXT;  // TXT record templates; empty: no TXT output
    QStringList ListaDeAlertas;
    QString FTagNivel;             // path of open groups, for %TAGNIVEL%
    QString IDNivel;               // current TXT level (upper-cased schema ID)
    TGeradorOpcoes Opcoes;
    QString Prefixo;               // namespace prefix put before every tag name
    // Lists of tag beginnings, "|item|item|": kept out of FTagNivel / written one level out.
    QString FIgnorarTagNivel;
    QString FIgnorarTagIdentacao;

    // Opening tag, or closing when TAG begins with "/"; TAG may carry attributes.
    void wGrupo(const QString& TAG, const QString& ID = QString(), bool Identar = true);
    // One leaf element; ocorrencias < 0 skips it, 1 makes it required, anything else optional.
    void wCampo(TtessalTipoCampo Tipo, const QString& ID, const QString& TAG, int min, int max,
                int ocorrencias, const TValorCampo& valor, const QString& Descricao = QString(),
                bool ParseTextoXML = true, const QString& Atributo = QString());
    void wCampoCNPJCPF(const QString& ID1, const QString& ID2, const QString& CNPJCPF,
                       bool obrigatorio = true, bool PreencheZeros = true);
    void wCampoCNPJ(const QString& ID, const QString& CNPJ, int cPais, bool obrigatorio);
    void wCampoCPF(const QString& ID, const QString& CPF, int cPais, bool obrigatorio);
    void wAlerta(const QString& ID, const QString& TAG, const QString& Descricao, const QString& Alerta);
    void wTexto(const QString& Texto);

    // Writes the XML (UTF-8) or the TXT form (ANSI) with a line break after it, through a
    // temporary file renamed over the target. Raises EInOutError when it cannot.
    bool SalvarArquivo(const QString& CaminhoArquivo, TtessalFormatoGravacao FormatoGravacao = fgXML);

    // TXT form: level change, field fill and the final clean-up of the records.
    void gtNivel(const QString& ID);
    void gtCampo(const QString& Tag, const QString& ConteudoProcessado);
    void gtAjustarRegistros(const QString& ID);

private:
    QString Identacao() const;
    void wCampoDocumento(const QString& ID, const QString& TAG, const QString& Descricao,
                         const QString& Documento, int tamanho, int cPais, bool obrigatorio, bool cnpj);
};

}  // namespace tessalGerador

// TGerador is the system's only class of that name; TGeradorOpcoes is not (the NF-e
// writer has its own), so it stays qualified.
using tessalGerador::TGerador;
using tessalGerador::TValorCampo;
