#pragma once
// Small fiscal routines shared by the XML writers and readers: state codes, the date-time
// text of XML fields and its UTC offset, the access key, XML field text, code checks.

#include "DateTime.h"

#include <QString>
#include <QVariant>

enum TTimeZoneModoDeteccao : int {
    tzSistema,  // offset of the operating system
    tzTessal,   // offset by state acronym and date
    tzManual,   // the offset text the user set
};

// Time-zone setting. The text is empty in every mode but tzManual.
class TTimeZoneConf {
public:
    TTimeZoneConf() = default;

    // Copies mode and text as they are, without the setters' rules; a null source is ignored.
    void Assign(const TTimeZoneConf* Source);
    void Assign(const TTimeZoneConf& Source) { Assign(&Source); }

    TTimeZoneModoDeteccao ModoDeteccao() const { return FModoDeteccao; }
    void SetModoDeteccao(TTimeZoneModoDeteccao AValue);
    const QString& TimeZoneStr() const { return FTimeZoneStr; }
    // In tzManual: "" stores the system offset; anything else must read "+hh:mm" / "-hh:mm",
    // else Exception is raised and the old text stays.
    void SetTimeZoneStr(const QString& AValue);

private:
    TTimeZoneModoDeteccao FModoDeteccao = tzSistema;
    QString FTimeZoneStr;
};

// The process-wide setting that FusoHorarioPorUF reads; created on first use.
TTimeZoneConf& ConfiguracaoFusoHorario();

// --- State codes ---

QString SiglaDoCodigoUF(int ACodigo);
int CodigoDaSiglaUF(const QString& ASigla);
bool CodigoUFEhValido(int ACodigo);
bool SiglaUFEhValida(const QString& ASigla);

// --- Dates and offsets ---

// "yyyy-mm-ddThh:nn:ss", seconds truncated, no offset.
QString DataHoraParaTextoXml(TDateTime ADataHora);
// The last width characters of width zeros followed by the number.
QString InteiroParaTextoFixo(int AValor, int ALargura);
QString FusoHorarioPorUF(const QString& ASigla, TDateTime ADataHora);
bool HorarioVeraoEmVigor(const QString& ASigla, TDateTime ADataHora);
// The system's offset now, "-03:00" form.
QString FusoHorarioDoSistema();

// Bounds of the Brazilian daylight-saving seasons (00:00 of a Sunday; the zero date when none).
TDateTime InicioHorarioVerao(int AAno);
TDateTime FimHorarioVerao(int AAno);
TDateTime DataDaPascoa(int AAno);
TDateTime TercaDeCarnaval(int AAno);
TDateTime PrimeiroDomingo(int AAno, int AMes);
TDateTime TerceiroDomingo(int AAno, int AMes);

// --- Access key (44 digits) ---

// The digit of the first 43 digits; true only when the key holds exactly 43 digits.
bool CalcularDigitoChave(int& ADigito, const QString& AChave);
bool ConferirChaveAcesso(const QString& AChave);
// Characters 21-22 of the text as given.
QString ModeloDaChave(const QString& AChave);
int CodigoUFDaChave(const QString& AChave);
int SerieDaChave(const QString& AChave);
int CodigoNumericoDaChave(const QString& AChave);
int TipoEmissaoDaChave(const QString& AChave);
int DigitoDaChave(const QString& AChave);
// The emitter's CNPJ (14 digits) or, for the CPF series of models 55, 58 and 65, its CPF (11).
QString DocumentoEmitenteDaChave(const QString& AChave);
QString EmitenteDaChave(const QString& AChave);

// --- Texts ---

// A text for an XML field: accents folded (optional), taken through the ANSI code page (characters
// it lacks are lost), & < > " ' written as entities, double blanks collapsed (optional), line
// breaks unified to AQuebraDeLinha (optional), trimmed.
QString TratarTextoParaXml(bool ARemoverEspacos, const QString& ATexto, bool ARemoverAcentos,
                           bool ASubstituirQuebras, const QString& AQuebraDeLinha);
// The plain text of an XML field: a CDATA wrapper removed, or the entities and "&#x"
// references decoded (once, by code point); trimmed.
QString DecodificarTextoXml(const QString& ATexto);
QVariant CondicionalVariant(bool ACondicao, const QVariant& AVerdadeiro, const QVariant& AFalso);
// The list is "|item|item|"; true when the text begins with an item (or holds "|" and an item).
bool ComecaComItemDaLista(const QString& ATexto, const QString& ALista);
// 1-based position at or after the start, 0 when none.
qsizetype PosicaoAPartirDe(const QString& ASubTexto, const QString& ATexto, qsizetype AInicio = 1);
bool TextoEhNumerico(const QString& ATexto);

// --- Checks ---

// 1 when listed; else 0 when the check digit fits, -1 when it does not. Callers accept only 1.
int ConferirCodigoPais(int ACodigo);
bool CodigoMunicipioEhValido(int ACodigo);
bool ItemListaServicoValido(int ACodigo);
bool ModeloReferenciadoEhValido(int AModelo, double AVersao);
bool AnoMesEhValido(const QString& AAnoMes);
bool InscricaoSuframaEhValida(const QString& AInscricao);
bool CNPJEhValido(const QString& ADocumento);
bool CPFEhValido(const QString& ADocumento);
bool CNPJouCPFEhValido(const QString& ADocumento);
bool GTINEhValido(const QString& ADocumento);
bool PrefixoGTINEhValido(const QString& ADocumento);
bool IEEhValida(const QString& AIE, const QString& AUF);
bool CodigoNumericoAceito(int ACodigo, int ANumero);
