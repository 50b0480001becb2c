#pragma once
// The field reader through which every XML answer and document is read. It builds no
// tree: rExtrai cuts one element out of an enclosing level and keeps it as the current
// group, rCampo and rAtributo read inside that group. The matching rules are those of a
// plain text search, but every text is read once into a table of its tags (name, kind,
// position), so a cut or a field is a look-up and walking a repeated group is linear.
// Only what an XML parser sees as markup is read: comments, processing instructions
// and declarations are dropped, and CDATA sections are text, never tags.

#include "tessalConversao.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QTextStream;

namespace tessalLeitor {
struct TIndice;
}

class TLeitor {
public:
    static constexpr int NivelMaximo = 10;

    TLeitor();

    QString Arquivo;  // the whole document; level 0 is refreshed from it on every cut
    QString Grupo;    // the current group: the element last cut, or what a caller put here

    // Loads a text file: a byte-order mark decides its encoding; without one the text is
    // read as UTF-8, or as Windows-1252 when it is not valid UTF-8. Lines end in CR LF.
    // Raises EInOutError when the file cannot be read.
    bool CarregarArquivo(const QString& CaminhoArquivo);
    bool CarregarArquivo(QTextStream& Stream);

    // Cuts the item-th element TagInicio out of level nivel - 1 and stores it as level
    // nivel and as Grupo; gives the empty text (and an empty Grupo) when there is none.
    // Levels are 1 to NivelMaximo; any other raises EArgumentOutOfRangeException.
    QString rExtrai(int nivel, const QString& TagInicio, const QString& TagFim = QString(), int item = 1);
    // The child element TAG of Grupo, converted by Tipo: QString for tcStr and tcEsp,
    // int for tcInt, the TDateTime value as a double for the date and time types, double
    // for the decimal types; the int 0 when the content is empty.
    // rExtrai with the stretch inicio..fim - 1 of Documento() as the enclosing level: an
    // element inside a document is cut without copying or re-reading the document.
    QString rExtraiDoDocumento(int nivel, qsizetype inicio, qsizetype fim, const QString& TagInicio,
                               const QString& TagFim = QString(), int item = 1);
    QVariant rCampo(TtessalTipoCampo Tipo, const QString& TAG, const QString& TAGparada = QString());
    QString rCampoCNPJCPF(const QString& TAGparada = QString());
    // Value of an attribute, preferably the first one after Tag; empty when absent.
    QString rAtributo(const QString& Atributo, const QString& Tag);

    // 1-based position of the last occurrence of SubStr in S; 0 when there is none.
    static int PosLast(const QString& SubStr, const QString& S);

    // Text held at one level of the group stack (0 to NivelMaximo).
    const QString& Nivel(int nivel) const { return FNivel.at(nivel); }

    // Arquivo as it is read: without comments, processing instructions and declarations.
    const QString& Documento();
    // How many elements Tag (exact name; with QualquerPrefixo also "p:" + Tag for any
    // prefix p) Arquivo opens, outside comments and CDATA.
    int ContarElementos(const QString& Tag, bool QualquerPrefixo = false);

    // A stretch of an indexed text: what a level, Arquivo or Grupo is read through.
    struct TTrecho {
        std::shared_ptr<const tessalLeitor::TIndice> Indice;
        qsizetype Inicio = 0;
        qsizetype Fim = 0;
        QString Texto;  // holds the text the stretch was taken for, so its identity is stable
    };

private:
    QString Extrair(int nivel, const TTrecho& fonte, const QString& TagInicio, const QString& TagFim, int item);
    const TTrecho& TrechoDoArquivo();
    const TTrecho& TrechoDoGrupo();
    TTrecho FArquivo;
    TTrecho FArquivoGuardado;  // the largest text read before: the document while its items are read
    TTrecho FGrupo;
    TTrecho FNiveis[NivelMaximo + 1];
    QStringList FNivel;
};
