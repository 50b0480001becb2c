/*
 * Test support for the writer: TDocumento fills one TNFe with fixed identification, emitter and
 * one default item, and Escrever runs TNFeW on it. Arvore then parses the resulting XML into a
 * tree of TNo values. TEscrita keeps the XML, the TXT form and the alert lines of that run, and
 * its Det, Prod and Imposto helpers reach into the tree by element name. Lookups that find nothing
 * return one shared empty TNo, so chained lookups never fail, and Existe tells whether an element
 * was really found.
 */
#pragma once
// A small valid document for the item and tax writer tests, and a read-only tree of the
// written XML to look at one element by its path.

#include "tessalNFe.h"
#include "tessalNFeW.h"

#include <QString>
#include <QStringList>
#include <QDateTime>
#include <QXmlStreamReader>

#include <functional>

#include <vector>

namespace NFeWItensTeste {

struct TNo {
    QString Nome;
    QString Texto;
    std::vector<TNo> Filhos;

    // The first child of that name; an empty node when there is none.
    const TNo& Filho(const QString& nome) const
    {
        // One static empty node is shared by every failed lookup; returning a reference to it
        // keeps chained calls valid, and since it has no children, further lookups from it also
        // give it.
        static const TNo vazio;
        for (const TNo& f : Filhos)
            if (f.Nome == nome)
                return f;
        return vazio;
    }
    // Follows the names given, separated by "/".
    const TNo& No(const QString& caminho) const
    {
        const TNo* n = this;
        // Each step goes through Filho, so one missing part makes the rest resolve to the empty
        // node; No("det/prod/cProd") on a tree with no det gives the empty node, not an error.
        for (const QString& parte : caminho.split(u'/', Qt::SkipEmptyParts))
            n = &n->Filho(parte);
        return *n;
    }
    // Every element built by Arvore gets its name from the reader, so an empty Nome marks the
    // shared empty node.
    bool Existe() const { return !Nome.isEmpty(); }
    // Counts direct children only, not deeper descendants.
    int Contar(const QString& nome) const
    {
        int c = 0;
        for (const TNo& f : Filhos)
            c += f.Nome == nome ? 1 : 0;
        return c;
    }
    // Names of the direct children in document order, joined by spaces, for example "prod imposto"
    // for a det holding those two.
    QString NomesFilhos() const
    {
        QStringList r;
        for (const TNo& f : Filhos)
            r.append(f.Nome);
        return r.join(u' ');
    }
};

// The root element of the text (NFe or nfeProc).
inline TNo Arvore(const QString& xml)
{
    QXmlStreamReader r(xml);
    // pilha holds the chain of open elements. Pointers into Filhos stay valid because only the top
    // node's vector grows, and its earlier children are already closed; a parent's own slot sits
    // in a vector that does not change while that parent is open.
    std::vector<TNo*> pilha;
    TNo raiz;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            TNo* no;
            if (pilha.empty()) {
                // The first start element is written into raiz itself; every deeper one is
                // appended to the open parent.
                no = &raiz;
            } else {
                pilha.back()->Filhos.push_back(TNo());
                no = &pilha.back()->Filhos.back();
            }
            no->Nome = r.name().toString();
            pilha.push_back(no);
        } else if (r.isCharacters() && !pilha.empty()) {
            // Text can arrive in several pieces, so it is appended to the innermost open element
            // rather than assigned.
            pilha.back()->Texto += r.text();
        } else if (r.isEndElement()) {
            pilha.pop_back();
        }
    }
    // Returned by value; the pointers held in pilha are not used after this.
    return raiz;
}

// One item of an NF-e 4.00 by a company under the normal regime, test environment.
struct TDocumento {
    TNFe NFe;

    explicit TDocumento(double versao = 4.00, int modelo = 55)
    {
        NFe.infNFe.SetVersao(versao);
        TIde& ide = NFe.Ide;
        ide.cUF = 35;
        ide.cNF = 12345678;
        ide.natOp = QStringLiteral("VENDA");
        ide.modelo = modelo;
        ide.serie = 1;
        ide.nNF = 100;
        ide.dEmi = TDateTime::FromQDateTime(QDateTime(QDate(2024, 5, 10), QTime(10, 30, 0)));
        ide.tpNF = tnSaida;
        ide.idDest = doInterna;
        ide.cMunFG = 3550308;
        ide.tpImp = modelo == 65 ? tiNFCe : tiRetrato;
        ide.tpEmis = teNormal;
        ide.tpAmb = taHomologacao;
        ide.finNFe = fnNormal;
        ide.indFinal = cfConsumidorFinal;
        ide.indPres = pcPresencial;
        ide.procEmi = peAplicativoContribuinte;
        ide.verProc = QStringLiteral("1.0");
        TEmit& emitente = NFe.Emit;
        emitente.CNPJCPF = QStringLiteral("11222333000181");
        emitente.xNome = QStringLiteral("EMPRESA TESTE");
        emitente.IE = QStringLiteral("ISENTO");
        emitente.CRT = crtRegimeNormal;
        emitente.EnderEmit.xLgr = QStringLiteral("RUA A");
        emitente.EnderEmit.nro = QStringLiteral("1");
        emitente.EnderEmit.xBairro = QStringLiteral("CENTRO");
        emitente.EnderEmit.cMun = 3550308;
        emitente.EnderEmit.xMun = QStringLiteral("SAO PAULO");
        emitente.EnderEmit.UF = QStringLiteral("SP");
        emitente.EnderEmit.CEP = 1001000;
        emitente.EnderEmit.cPais = 1058;
        emitente.EnderEmit.xPais = QStringLiteral("BRASIL");
        // The constructor always leaves one item in place, so Item() can be used at once.
        NovoItem();
    }

    TDetCollectionItem& NovoItem()
    {
        TDetCollectionItem& det = *NFe.Det.New();
        TProd& p = det.Prod;
        // nItem is read after New, so it is the 1-based position: the first item gets 1, the
        // second 2.
        p.nItem = NFe.Det.Count();
        p.cProd = QStringLiteral("001");
        p.cEAN = QStringLiteral("7891000315507");
        p.cEANTrib = p.cEAN;
        p.xProd = QStringLiteral("PRODUTO");
        p.NCM = QStringLiteral("21069090");
        p.CFOP = QStringLiteral("5102");
        p.uCom = QStringLiteral("UN");
        p.qCom = 1;
        p.vUnCom = 10;
        // vProd matches qCom × vUnCom = 1 × 10.
        p.vProd = 10;
        p.uTrib = QStringLiteral("UN");
        p.qTrib = 1;
        p.vUnTrib = 10;
        p.IndTot = itSomaTotalNFe;
        det.Imposto.ICMS.CST = cst00;
        det.Imposto.PIS.CST = pis01;
        det.Imposto.COFINS.CST = cof01;
        return det;
    }

    // Zero-based index into Det, unlike the 1-based nItem.
    TDetCollectionItem& Item(int i = 0) { return *NFe.Det.GetItem(i); }
};

// Runs the writer on the document and keeps what it gave.
struct TEscrita {
    QString Xml;
    QString Txt;
    QStringList Alertas;
    TNo Raiz;

    const TNo& Det(int i = 0) const
    {
        const TNo& inf = Raiz.Filho(QStringLiteral("infNFe"));
        int n = 0;
        // n++ == i counts only det children, so i = 1 gives the second det. When there are fewer,
        // "-" cannot start an XML element name, so Filho returns the shared empty node.
        for (const TNo& f : inf.Filhos)
            if (f.Nome == u"det" && n++ == i)
                return f;
        return inf.Filho(QStringLiteral("-"));
    }
    const TNo& Imposto(int i = 0) const { return Det(i).Filho(QStringLiteral("imposto")); }
    const TNo& Prod(int i = 0) const { return Det(i).Filho(QStringLiteral("prod")); }
    // Alert lines of one field or group (ID/tag as the alert pattern writes them).
    QStringList AlertasDe(const QString& id, const QString& tag) const
    {
        // For id "B04" and tag "natOp" the pattern is "ID:B04/natOp(", which matches the whole
        // alert line holding it.
        return Alertas.filter(QStringLiteral("ID:") + id + u'/' + tag + u'(');
    }
};

inline TEscrita Escrever(TNFe& nfe, const std::function<void(TNFeW&)>& ajustar = {})
{
    TNFeW w(nfe);
    // ajustar runs before GerarXml, so the writer options it sets apply to this run.
    if (ajustar)
        ajustar(w);
    w.GerarXml();
    TEscrita e;
    e.Xml = w.Gerador().ArquivoFormatoXML;
    e.Txt = w.Gerador().ArquivoFormatoTXT;
    e.Alertas = w.Gerador().ListaDeAlertas;
    // The tree is built from the XML just written, so a failed lookup means the element was not
    // written.
    e.Raiz = Arvore(e.Xml);
    return e;
}

}  // namespace NFeWItensTeste
