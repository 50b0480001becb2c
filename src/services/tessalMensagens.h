#pragma once
// Pieces shared by the request and answer messages of the services: the owning list of
// their repeated groups, and the safe form of an answer text that the field reader reads.
//
// The field reader finds elements by searching the text. On a raw answer that search can
// be fooled by markup that is not structure: a CDATA section or a comment holding "<cStat>",
// or escaped markup that someone decoded beforehand. So every answer is first parsed for
// real (no DTD, no entity of any kind beyond the predefined ones) and written again in a
// form whose every "<" is a tag: text and CDATA escaped, comments and processing
// instructions dropped. Reading that form by search gives what a parser would give.

#include "DateTime.h"
#include "KerboBase.h"
#include "tessalLeitor.h"

#include <QString>

#include <memory>

// Owning list of one repeated group of a message: New (and Add, the same) appends a fresh
// item, GetItem / SetItem raise EArgumentOutOfRangeException outside 0 .. Count - 1.
template <typename T>
class TColecaoMensagem : public TKerboObjectList<T> {
    using Base = TKerboObjectList<T>;

public:
    TColecaoMensagem() : Base(true) {}

    T* New()
    {
        auto item = std::make_unique<T>();
        Base::Add(item.get());
        return item.release();
    }
    T* Add() { return New(); }
    using Base::Add;

    T* GetItem(int Index) const { return this->Items(Index); }
    // The list owns Value from here on; the item it replaces is freed.
    void SetItem(int Index, T* Value) { this->SetItems(Index, Value); }
    T* operator[](int Index) const { return GetItem(Index); }
};

namespace tessalMensagens {

struct TXmlNormalizado {
    bool Valido = false;
    QString Erro;         // Portuguese reason when not valid
    QString Texto;        // the safe form (see above); empty when not valid
    QString Raiz;         // qualified name of the first top-level element
    qsizetype InicioRaiz = -1;  // that element's span in the given text (0-based, end exclusive)
    qsizetype FimRaiz = -1;
};

// Parses the text (an optional XML declaration, then one or more elements) and gives its
// safe form. A DTD, an undeclared entity or any well-formedness error makes it invalid.
// The named entities of accented letters that some authorities write without a DTD are
// taken as their letters.
TXmlNormalizado NormalizarXml(const QString& xml);

// Replaces the reader's text with NormalizarXml's safe form; false when the answer is not well-formed.
bool AbrirResposta(TLeitor& L);

// NormalizarXml's text, or the empty text when the input is not well-formed.
QString TextoSeguro(const QString& xml);

// Field reads of the current group: empty text, 0 or the zero date when the element is missing.
inline QString LerTexto(TLeitor& L, const QString& Tag) { return L.rCampo(tcStr, Tag).toString(); }
inline int LerInteiro(TLeitor& L, const QString& Tag) { return L.rCampo(tcInt, Tag).toInt(); }
inline TDateTime LerDataHora(TLeitor& L, const QString& Tag) { return TDateTime(L.rCampo(tcDatHor, Tag).toDouble()); }
inline TDateTime LerData(TLeitor& L, const QString& Tag) { return TDateTime(L.rCampo(tcDat, Tag).toDouble()); }
inline double LerNumero(TLeitor& L, const QString& Tag, TtessalTipoCampo Tipo = tcDe2)
{
    return L.rCampo(Tipo, Tag).toDouble();
}
// CNPJ, or CPF when CNPJ is empty.
inline QString LerCNPJouCPF(TLeitor& L, const QString& TagCNPJ = QStringLiteral("CNPJ"),
                            const QString& TagCPF = QStringLiteral("CPF"))
{
    const QString cnpj = LerTexto(L, TagCNPJ);
    return cnpj.isEmpty() ? LerTexto(L, TagCPF) : cnpj;
}

}  // namespace tessalMensagens
