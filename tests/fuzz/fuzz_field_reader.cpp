// The field reader over any text: cuts at several levels and items, every field type,
// attributes, for fixed tag names and for the first names the text itself opens.

#include "Exception.h"
#include "FuzzSupport.h"
#include "tessalLeitor.h"

#include <QStringList>

namespace {

// Five fixed names, including one with a blank and one with a prefix, plus at most four taken from
// the text, which yields at most nine in all. A name is what follows '<' up to a blank, '<', '>'
// or '/', and at most 11 characters long. For example, "<abc d>" adds "abc", while "</x>" adds
// nothing. Because the list is never empty, first() and last() are always valid.
QStringList Nomes(const QString& texto)
{
    QStringList nomes{QStringLiteral("a"), QStringLiteral("det"), QStringLiteral("infNFe"), QStringLiteral("a b"),
                      QStringLiteral("p:a")};
    for (qsizetype i = texto.indexOf(u'<'); i >= 0 && nomes.size() < 9; i = texto.indexOf(u'<', i + 1)) {
        qsizetype k = i + 1;
        while (k < texto.size() && k - i < 12 && !QStringView(u" <>/\t\r\n").contains(texto[k]))
            ++k;
        if (k > i + 1)
            nomes << texto.mid(i + 1, k - i - 1);
    }
    return nomes;
}

void Campos(TLeitor& l, const QString& tag, const QString& parada)
{
    // Each field type is read with its own try, so a throw from one type does not skip the others.
    for (int t = tcStr; t <= tcNumStr; ++t) {
        try {
            l.rCampo(TtessalTipoCampo(t), tag, parada);
        } catch (const Exception&) {
        }
    }
    l.rCampoCNPJCPF(parada);
    l.rAtributo(QStringLiteral("Id"), tag);
    l.rAtributo(tag, QString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString texto = QString::fromUtf8(fuzz::Bytes(data, size));
    const QStringList nomes = Nomes(texto);
    TLeitor l;
    l.Arquivo = texto;
    // Grupo starts as the whole text, so the field reads run before any cut.
    l.Grupo = texto;
    for (const QString& n : nomes)
        Campos(l, n, nomes.first());
    l.ContarElementos(nomes.last());
    l.Documento();
    for (int nivel = 1; nivel <= 3; ++nivel) {
        for (const QString& n : nomes) {
            for (int item = 1; item <= 3; ++item) {
                // Item 3 also passes a stop tag. The first empty cut ends that name's items.
                if (l.rExtrai(nivel, n, item == 3 ? nomes.last() : QString(), item).isEmpty())
                    break;
                // The name read after each cut changes with the item number.
                Campos(l, nomes.at(item % nomes.size()), QString());
            }
        }
    }
    TLeitor::PosLast(nomes.last(), texto);
    return 0;
}
