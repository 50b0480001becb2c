#pragma once
// Where the NFe of a text really is. A signature protects only the infNFe it names, so the
// invoice list reads and checks exactly that element: the text is parsed once (libxml2, no
// DTD, no entities, no network), the document must hold one NFe as its root or as the child
// of an nfeProc, and nothing outside the signed infNFe may carry fields the reader would
// take for the invoice's own. A copy of an NFe hidden in a comment, a CDATA section or a
// processing instruction, a second NFe or infNFe anywhere, and a protocol of another
// invoice make the document refused.

#include "KerboDFeException.h"

#include <QList>
#include <QString>
#include <QStringView>

// The document was refused before reading; Motivo() is the reason alone.
class EKerboNFeRecusada : public EKerboNFeException {
public:
    EKerboNFeRecusada(const QString& AMensagem, const QString& AMotivo)
        : EKerboNFeException(AMensagem), FMotivo(AMotivo) {}
    const QString& Motivo() const { return FMotivo; }

private:
    QString FMotivo;
};

namespace KerboNFeEstrutura {

// A piece of markup met by the lexical walk; spans are [Inicio, Fim) in the walked text.
struct TTrechoXml {
    enum TTipo { Elemento, Comentario, CDATA, Instrucao, Declaracao, DTD };
    TTipo Tipo = Elemento;
    QString Nome;  // qualified name of an element or target of an instruction
    qsizetype Inicio = -1;
    qsizetype Fim = -1;
    int Profundidade = 0;  // 0 for the top level
};

// Walks the markup of a text without building it: every element, comment, CDATA section,
// instruction and DTD down to ProfundidadeMaxima, with its exact span. False, with the
// reason in Erro, when the tags do not nest or a construct is left open; the walk never
// takes a "<" inside a comment, CDATA, instruction or attribute value for a tag.
bool PercorrerXml(QStringView ATexto, int ProfundidadeMaxima, QList<TTrechoXml>& ATrechos, QString& Erro);

// True when the text holds a start tag of NFe or infNFe (any prefix).
bool ContemMarcacaoNFe(QStringView ATexto);
// Raises EKerboNFeRecusada when a comment, CDATA section or instruction holds such a copy.
void RecusarCopiaEscondida(const TTrechoXml& ATrecho, QStringView ATexto);

struct TNFeLocalizada {
    QString NFe;         // the NFe element exactly as in the text
    QString NFeComXmlns; // the same, its start tag declaring its namespace
    QString protNFe;     // the protocol element exactly as in the text; empty without one
    QString Id;          // the infNFe Id
    bool Assinada = false;  // the NFe carries a Signature after its infNFe
};

// Checks the document and gives its NFe; raises EKerboNFeRecusada with the reason. The
// text is of characters (not the 8-bit form); a declaration in it is ignored.
TNFeLocalizada LocalizarNFe(const QString& ATexto);

}  // namespace KerboNFeEstrutura
