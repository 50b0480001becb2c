/*
 * Writes the inutNFe request that voids a range of invoice numbers, and reads a stored one back.
 * GerarXML builds the ID from the state, year, CNPJ digits, model, series and range, then writes
 * each field through Gerador, recording an alert instead of stopping on a bad value, and appends
 * the signature block only when its URI is set. LerXMLFromString parses the text into its safe
 * form, fills the request fields from infInut and the signature, then hands the original text to
 * TRetInutNFe and copies that answer into RetInutNFe.
 */
#include "tessalInutNFe.h"

#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "tessalAuxiliar.h"
#include "tessalMensagens.h"

using namespace tessalMensagens;

bool TinutNFe::GerarXML()
{
    TGerador& G = Gerador;
    // The ID always takes the year's last two digits, whether ano holds four or two: 2024 gives
    // "2024" then "24", and 24 gives "0024" then "24". With a 14-digit CNPJ the ID is "ID" plus
    // 2+2+14+2+3+9+9 = 41 digits, 43 characters in all.
    ID = QStringLiteral("ID") + InteiroComZeros(cUF, 2) + InteiroComZeros(ano, 4).right(2) + ApenasDigitos(CNPJ)
         + InteiroComZeros(modelo, 2) + InteiroComZeros(serie, 3) + InteiroComZeros(nNFIni, 9)
         + InteiroComZeros(nNFFin, 9);

    G.wGrupo(QStringLiteral("inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"%1\"").arg(Versao));
    G.wGrupo(QStringLiteral("infInut Id=\"%1\"").arg(ID));
    // A CNPJ with fewer than 14 digits makes the ID shorter than 43 characters; the alert is
    // recorded and writing goes on.
    if (ID.size() < 43)
        G.wAlerta(QStringLiteral("DP04"), QStringLiteral("ID"), QString(), QStringLiteral("ID de inutilização inválido"));

    G.wCampo(tcStr, QStringLiteral("DP05"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteParaTexto(tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    G.wCampo(tcStr, QStringLiteral("DP06"), QStringLiteral("xServ"), 10, 10, 1, QStringLiteral("INUTILIZAR"),
             QStringLiteral("Descrição do serviço"));
    const QString descUF = QStringLiteral("Código do UF (Unidade da Federação)");
    G.wCampo(tcInt, QStringLiteral("DP07"), QStringLiteral("cUF"), 2, 2, 1, cUF, descUF);
    if (!CodigoUFEhValido(cUF))
        G.wAlerta(QStringLiteral("DP07"), QStringLiteral("cUF"), descUF, QStringLiteral("Conteúdo inválido"));

    // From 2000 on (2000 itself gives 00), the year is written in two digits.
    if (ano >= 2000)
        ano -= 2000;
    G.wCampo(tcInt, QStringLiteral("DP08"), QStringLiteral("ano"), 2, 2, 1, ano, QStringLiteral("Ano"));

    // Punctuation is dropped before the CNPJ is written and checked, the same digits the ID was
    // built from.
    const QString cnpj = ApenasDigitos(CNPJ);
    G.wCampo(tcStr, QStringLiteral("DP09"), QStringLiteral("CNPJ"), 14, 14, 1, cnpj, QStringLiteral("CNPJ(MF)"));
    if (!CNPJEhValido(cnpj))
        G.wAlerta(QStringLiteral("DP09"), QStringLiteral("CNPJ"), QStringLiteral("CNPJ(MF)"),
                  QStringLiteral("Conteúdo inválido"));

    G.wCampo(tcInt, QStringLiteral("DP10"), QStringLiteral("mod"), 2, 2, 1, modelo, QStringLiteral("Modelo"));
    G.wCampo(tcInt, QStringLiteral("DP11"), QStringLiteral("serie"), 1, 3, 1, serie,
             QStringLiteral("Série do Documento Fiscal"));
    G.wCampo(tcInt, QStringLiteral("DP12"), QStringLiteral("nNFIni"), 1, 9, 1, nNFIni, QStringLiteral("Numero inicial"));
    G.wCampo(tcInt, QStringLiteral("DP13"), QStringLiteral("nNFFin"), 1, 9, 1, nNFFin, QStringLiteral("Numero final"));
    if (nNFFin < nNFIni)
        G.wAlerta(QStringLiteral("DP13"), QStringLiteral("nNFFin"), QStringLiteral("Numero final"),
                  QStringLiteral("O numero final não pode ser menor que o inicial"));

    // Prepared once for XML, so the writer must not escape it again.
    const QString justificativa =
        TratarTextoParaXml(G.Opcoes.RetirarEspacos, xJust, G.Opcoes.RetirarAcentos, true, QStringLiteral(";"));
    G.wCampo(tcStr, QStringLiteral("CP14"), QStringLiteral("xJust"), 15, 255, 1, justificativa,
             QStringLiteral("Justificativa"), false);
    G.wGrupo(QStringLiteral("/infInut"));

    // The signature's own writer is cleared first so text from an earlier run is not appended
    // again, and it takes the same indentation setting as the message.
    if (!signature.URI.isEmpty()) {
        signature.Gerador.ArquivoFormatoXML.clear();
        signature.Gerador.Opcoes.IdentarXML = G.Opcoes.IdentarXML;
        signature.GerarXML();
        G.wTexto(signature.Gerador.ArquivoFormatoXML);
    }
    G.wGrupo(QStringLiteral("/inutNFe"));
    // An alert raised anywhere above makes the result false even though the whole document was
    // written.
    return G.ListaDeAlertas.isEmpty();
}

QString TinutNFe::ObterNomeArquivo() const
{
    // Only digits are kept, so "ID35..." gives "35...-ped-inu.xml"; an empty ID gives just the
    // suffix.
    return ApenasDigitos(ID) + QStringLiteral("-ped-inu.xml");
}

bool TinutNFe::LerXML(const QString& CaminhoArquivo)
{
    TLeitor carregador;
    // The file is loaded into a local reader; Leitor itself is only filled by LerXMLFromString.
    carregador.CarregarArquivo(CaminhoArquivo);
    return LerXMLFromString(carregador.Arquivo);
}

bool TinutNFe::LerXMLFromString(const QString& AXML)
{
    try {
        // A DTD, an undeclared entity or malformed text ends the read here with every field
        // unchanged.
        const TXmlNormalizado doc = NormalizarXml(AXML);
        if (!doc.Valido)
            return false;
        TLeitor& L = Leitor;
        // The reader searches the safe form, while XML below keeps the text exactly as given.
        L.Arquivo = doc.Texto;

        // Without infInut, for instance an answer on its own, the request fields keep their
        // earlier values.
        if (!L.rExtrai(1, QStringLiteral("infInut")).isEmpty()) {
            bool ok = false;
            XML = AXML;
            ID = L.rAtributo(QStringLiteral("Id"), QStringLiteral("infInut"));
            tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
            cUF = LerInteiro(L, QStringLiteral("cUF"));
            ano = LerInteiro(L, QStringLiteral("ano"));
            CNPJ = LerTexto(L, QStringLiteral("CNPJ"));
            modelo = LerInteiro(L, QStringLiteral("mod"));
            serie = LerInteiro(L, QStringLiteral("serie"));
            nNFIni = LerInteiro(L, QStringLiteral("nNFIni"));
            nNFFin = LerInteiro(L, QStringLiteral("nNFFin"));
            xJust = LerTexto(L, QStringLiteral("xJust"));
            // The versao attribute sits on the root, outside infInut, so the group is reset to the
            // whole text before it is read.
            L.Grupo = L.Arquivo;
            Versao = L.rAtributo(QStringLiteral("versao"), QString());
        }
        // The signature is looked for whether or not infInut was found.
        if (!L.rExtrai(1, QStringLiteral("Signature")).isEmpty()) {
            signature.URI = L.rAtributo(QStringLiteral("URI"), QStringLiteral("Reference"));
            signature.DigestValue = LerTexto(L, QStringLiteral("DigestValue"));
            signature.SignatureValue = LerTexto(L, QStringLiteral("SignatureValue"));
            signature.X509Certificate = LerTexto(L, QStringLiteral("X509Certificate"));
        }

        // The answer is read from the original text by its own reader, so a stored request with
        // its answer fills both parts.
        TRetInutNFe ret;
        ret.Leitor.Arquivo = AXML;
        const bool lido = ret.LerXml();
        // When no request was found, the ID and environment come from the answer instead.
        if (ID.isEmpty()) {
            ID = ret.Id;
            tpAmb = ret.tpAmb;
        }
        RetInutNFe.Id = ret.Id;
        RetInutNFe.versao = ret.versao;
        RetInutNFe.tpAmb = ret.tpAmb;
        RetInutNFe.verAplic = ret.verAplic;
        RetInutNFe.cStat = ret.cStat;
        RetInutNFe.xMotivo = ret.xMotivo;
        RetInutNFe.cUF = ret.cUF;
        RetInutNFe.xJust = ret.xJust;
        RetInutNFe.ano = ret.ano;
        RetInutNFe.CNPJ = ret.CNPJ;
        RetInutNFe.Modelo = ret.Modelo;
        RetInutNFe.Serie = ret.Serie;
        RetInutNFe.nNFIni = ret.nNFIni;
        RetInutNFe.nNFFin = ret.nNFFin;
        RetInutNFe.dhRecbto = ret.dhRecbto;
        RetInutNFe.nProt = ret.nProt;
        // The result is whether the answer could be read, not whether the request was.
        return lido;
    } catch (const std::exception&) {
        return false;
    }
}
