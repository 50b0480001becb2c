#pragma once
// The status request of a tax-authority service, consStatServ.

#include "tessalConversao.h"
#include "tessalGerador.h"

#include <QString>

class TConsStatServ {
public:
    // ANameSpace is the attribute text (xmlns="..."); AtagGrupoMsg a suffix of the tag name;
    // AGerarcUF whether cUF is written.
    TConsStatServ(const QString& AVersao, const QString& ANameSpace, const QString& AtagGrupoMsg, bool AGerarcUF);

    TGerador Gerador;
    TtessalTipoAmbiente tpAmb = taProducao;
    int cUF = 0;

    // Appends the message to Gerador.ArquivoFormatoXML; true when no alert was raised.
    bool GerarXML();
    // "yyyymmddhhnnss-ped-sta.xml" of the current local time.
    QString ObterNomeArquivo() const;

private:
    QString FVersao;
    QString FNameSpace;
    QString FtagGrupoMsg;
    bool FGerarcUF;
};
