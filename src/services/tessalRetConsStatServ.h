#pragma once
// The answer of the status service, retConsStatServ.

#include "DateTime.h"
#include "tessalConversao.h"
#include "tessalLeitor.h"

#include <QString>

class TRetConsStatServ {
public:
    explicit TRetConsStatServ(const QString& AtagGrupoMsg = QString());

    TLeitor Leitor;  // Leitor.Arquivo holds the answer text
    QString versao;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    TDateTime dhRecbto;
    int tMed = 0;  // the mean answer time the authority reports
    TDateTime dhRetorno;
    QString xObs;

    // False when the root element is missing or the text cannot be read.
    bool LerXml();

private:
    QString FtagGrupoMsg;
};
