#pragma once
// The request of the national DF-e distribution service, distDFeInt: the documents after
// the last NSU received, one NSU, or one access key.

#include "tessalConversao.h"
#include "tessalGerador.h"

#include <QString>

class TDistDFeInt {
public:
    TDistDFeInt(const QString& AVersao, const QString& ANameSpace, const QString& AtagGrupoMsg,
                const QString& AtagconsChDFe, const QString& AtagchDFe, bool AGerarcUFAutor);

    TGerador Gerador;  // the message is in Gerador.ArquivoFormatoXML, problems in ListaDeAlertas
    TtessalTipoAmbiente tpAmb = taProducao;
    int cUFAutor = 0;  // 0: not given
    QString CNPJCPF;
    QString ultNSU;  // distribution after this NSU
    QString NSU;     // one document by its NSU
    QString Chave;   // one document by its key

    // Writes the message (the output is cleared first); true when no alert was raised.
    // NSU texts are decimals of up to 15 digits, written zero-padded to 15; anything else is
    // written as given with the alert "Conteúdo inválido", never turned into zeros (zeros
    // would ask for the whole history again).
    bool GerarXML();
    // "yyyymmddhhnnss-con-dist-dfe.xml" of the current local time.
    QString ObterNomeArquivo() const;

    // The 15-digit form of an NSU text; false (and the text trimmed) when it is not one.
    static bool FormatarNSU(const QString& ANSU, QString& AResultado);

private:
    QString FVersao;
    QString FNameSpace;
    QString FtagGrupoMsg;
    QString FtagconsChDFe;
    QString FtagchDFe;
    bool FGerarcUFAutor;
};
