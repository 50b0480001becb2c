#pragma once
// Where the NFe of a text really is. A signature protects only the infNFe it names, so the
// invoice list reads and checks exactly that element: the text is parsed once (libxml2, no
// DTD, no entities, no network), the document must hold one NFe as its root or inside the
// envelopes the invoice travels in (nfeProc, nfeProcB2B, the NFeDFe file of the consultation),
// and nothing outside the signed infNFe may carry fields the reader would take for the
// invoice's own. A copy of an NFe hidden in a comment, a CDATA section or a processing
// instruction, a second NFe or infNFe anywhere, a protocol not bound to the signed invoice
// and an event of another invoice after it make the document refused. The reader is handed the NFe and the protocol as the
// parser saw them, written again in one plain form, never the raw bytes.

#include "KerboDFeException.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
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

}  // namespace KerboNFeEstrutura

// A walk may list millions of spans: they move as bytes when the list grows.
Q_DECLARE_TYPEINFO(KerboNFeEstrutura::TTrechoXml, Q_RELOCATABLE_TYPE);

namespace KerboNFeEstrutura {

// Walks the markup of a text without building it: every element, comment, CDATA section,
// instruction and DTD down to ProfundidadeMaxima, with its exact span. False, with the
// reason in Erro, when the tags do not nest or a construct is left open; the walk never
// takes a "<" inside a comment, CDATA, instruction or attribute value for a tag.
bool PercorrerXml(QStringView ATexto, int ProfundidadeMaxima, QList<TTrechoXml>& ATrechos, QString& Erro);

// True when the text holds a start tag of NFe or infNFe (any prefix).
bool ContemMarcacaoNFe(QStringView ATexto);
// Raises EKerboNFeRecusada when a comment, CDATA section or instruction holds such a copy.
void RecusarCopiaEscondida(const TTrechoXml& ATrecho, QStringView ATexto);

// Bounds of what is parsed at all. The largest real NF-e (990 items, long additional texts)
// stays under a few MB, and an authority takes a whole batch of them in 500 KB; 16 MiB is far
// past any of them and far below what makes a parse slow. No element of the NF-e layout or of
// its XML signature carries more than a handful of attributes (infNFe: versao and Id, with
// the namespace declarations of a root a few more); libxml2 compares every attribute of a
// tag with every other, so 100,000 of them cost minutes, and 16 is plenty.
inline constexpr qsizetype TamanhoMaximoXml = 16 * 1024 * 1024;
inline constexpr int AtributosMaximosPorElemento = 16;
// The largest groups of the layout are the transport (modFrete, transporta, retTransp,
// veicTransp, 5 reboque and 5,000 vol: 5,009 elements) and a volume (6 fields and 5,000
// lacres: 5,006); the bound leaves room beside them for comments. A file holds a few
// documents. An NF-e nests about ten levels in its deepest envelope (NFeDFe, procNFe, nfeProc,
// NFe, infNFe, det, imposto, ICMS, ICMS00, orig); 32 is far past that, and the work of the
// parser and of the signature's canonical form per element grows with the depth.
inline constexpr int FilhosMaximosPorElemento = 6000;
inline constexpr int ProfundidadeMaximaXml = 32;
// Elements of a whole text. The largest real NF-e, 990 items each with its product, every tax
// group and a few batches, holds under 100,000 elements; 300,000 is three times that. The
// layout would allow more on paper (500 weapons or batches on each of 990 items, about
// 1,160,000 elements in 16 MiB), which no real invoice comes near, and building the tree of
// such a text takes seconds, most of it libxml2's allocation.
inline constexpr int ElementosMaximosPorTexto = 300000;
// An enviNFe carries at most 50 NFe by its schema. Invoices written one after another in one
// text have no such bound of their own: 1,000 is far more than any file of them holds, and
// each one is read and checked by itself.
inline constexpr int NFesMaximasPorLote = 50;
inline constexpr int NotasMaximasPorTexto = 1000;
// One text, comment, CDATA section, instruction or tag. The longest field of the layout
// (infCpl) holds 5,000 characters and a signature's certificate a few KB; 1 MiB is far past
// them, and even at 3 bytes of UTF-8 a character below the 10,000,000 bytes past which libxml2
// refuses a text node or comment: no parse after the walk fails on one without naming it.
inline constexpr qsizetype TextoMaximoPorNo = 1024 * 1024;
// The items of an NF-e (det), by its layout.
inline constexpr int ItensMaximosPorNFe = 990;

// Raises EKerboNFeRecusada when the text is larger than the bound, a start tag carries more
// attributes, an element (or the text's top level) more elements, comments and instructions,
// the text more elements, the tags nest deeper than the bounds, or one text or construct is
// longer than TextoMaximoPorNo; one lexical pass, meant to run before any parse.
void RecusarExcessos(QStringView ATexto);
// The size bound alone, for a file not yet read (its size in bytes).
void RecusarTamanho(qsizetype ATamanho);

// Raises EKerboNFeRecusada unless the text is one XML document as a strict parser reads it:
// an optional declaration at its very start, one element holding everything else, and beside
// it only blanks, comments and instructions that hold no markup. What is kept of an invoice
// is what was checked, and nothing rides beside it.
void RecusarForaDaRaiz(QStringView ATexto);
// The verdict itself, of the strict parser (libxml2: no recovery, no DTD, no entities, no
// network) on exactly these UTF-8 bytes: one document, one element at its top level and
// beside it only blanks, comments and instructions without markup. The parser's reason is
// given in Portuguese with its line and column. RecusarForaDaRaiz is only a fast bound in
// front of it.
void RecusarSenaoUmDocumento(const QByteArray& AUTF8);

// The HTML names of accented letters ("&Eacute;"), which the list has always read though they
// are no XML entities, as the characters they stand for; comments, CDATA sections,
// instructions and declarations are left as they stand. The parse sees this text.
QString SemLetrasNomeadas(const QString& ATexto);

struct TNFeLocalizada {
    // The NFe element exactly as in the text (accented-letter entities decoded), its start tag
    // declaring its namespace.
    QString NFeComXmlns;
    // What the reader reads: the NFe and, when there is one, the protocol's infProt inside a
    // protNFe, written from the parse: local names, attributes in double quotes, no blanks
    // between elements, only & < > (and " in attributes) escaped.
    QString Leitura;
    QString Id;          // the infNFe Id
    bool Assinada = false;  // the NFe carries a Signature after its infNFe
    bool Protocolo = false; // the document carries the invoice's protocol
};

// Why an invoice without a signature cannot be trusted.
inline QString MotivoNotaNaoAssinada()
{
    return QStringLiteral("a nota não está assinada (sem o elemento Signature)");
}

// Checks the document and gives its NFe; raises EKerboNFeRecusada with the reason. The
// text is of characters (not the 8-bit form); a declaration in it is ignored.
TNFeLocalizada LocalizarNFe(const QString& ATexto);

// The NFe elements of a batch (enviNFe), each as a document of its own (its namespace
// declared): each one is a signed unit, loaded and checked by itself. Raises
// EKerboNFeRecusada when the batch is not one or holds more NFe than a batch may, this
// before any parse.
QStringList NFesDoLote(const QString& ATexto);

}  // namespace KerboNFeEstrutura
