#pragma once
// The event batch message envEvento: written from a list of events, and events read back
// from stored event documents or from an INI text.

#include "tessalEventoNFe.h"
#include "tessalGerador.h"

#include <QString>

class TEventoNFe {
public:
    TGerador Gerador;  // the batch is in Gerador.ArquivoFormatoXML
    qint64 idLote = 0;
    TInfEventoCollection Evento;
    QString Versao;  // layout version of envEvento, evento, verEvento and detEvento

    // Fills the list with the references of the given list's items; both lists then hold the
    // same items, which the given list (the one that made them) keeps owning.
    void SetEvento(const TInfEventoCollection& AEvento) { Evento.Assign(AEvento); }

    // Appends the batch to Gerador.ArquivoFormatoXML and sets each event's id; true when no
    // alert was raised (the message is complete either way).
    bool GerarXML();
    // Raises EventoException for a type without a file name.
    QString ObterNomeArquivo(TtessalTpEvento tpEvento) const;

    // Append one event read from an event document (file or text). An event whose document
    // cannot be read is not appended and the result is false.
    bool LerXML(const QString& CaminhoArquivo);
    bool LerXMLFromString(const QString& AXML);

    // Replaces the list by the events of an INI text or INI file ([EVENTO001], [EVENTO002]...).
    bool LerFromIni(const QString& AIniString, bool CCe = false);
};
