/*
 * Defines the key tables shared by the INI reader and writer, and the helpers that move a value
 * between an INI key and a document field. Each row holds the key written, the keys the reader
 * accepts in order of preference, the value's form, an accessor giving a TRef to the field, and
 * sometimes a default. Dinamico rows compute their default from the object and context, and Quando
 * rows carry a condition on the same two. LerValor converts by form on the way in and
 * ValorParaTexto on the way out. Each table is a function-local static built on its first call,
 * and several reader loops test for a section through a table's first row.
 */
#include "KerboNFeIniTabelas.h"

#include "Exception.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "tessalAuxiliar.h"
#include "tessalConversao.h"
#include "tessalConversaoNFe.h"

#include <QRegularExpression>

namespace KerboNFeIni {

// --- Values as text ---

QString ValorParaTexto(const TRef& ref, TForma forma, const TContexto& ctx)
{
    // The variant's alternatives are checked in turn, and a code field falls through to its own
    // ParaTexto.
    const TFormatSettings& fs = ctx.Formato;
    if (auto* p = std::get_if<QString*>(&ref)) {
        // A line break would end the value, and the lines after it could pass for keys: each
        // break becomes the layout's own break marker, as in the XML.
        static const QRegularExpression quebra(QStringLiteral("\r\n|\r|\n"));
        // "\r\n" is matched before its single parts, so "a\r\nb" becomes "a;b" and not "a;;b".
        // Text without any break skips the replacement.
        return (*p)->contains(u'\n') || (*p)->contains(u'\r') ? QString(**p).replace(quebra, QStringLiteral(";")) : **p;
    }
    if (auto* p = std::get_if<int*>(&ref))
        return QString::number(**p);
    // Currency goes through double so that money shares FloatParaTexto's formatting with real
    // values.
    if (auto* p = std::get_if<Currency*>(&ref))
        return FloatParaTexto((*p)->ToDouble(), fs);
    if (auto* p = std::get_if<double*>(&ref))
        return FloatParaTexto(**p, fs);
    // Only the Data form writes the short date alone. DataHora and any other form use
    // FormatDateTime's "c" format.
    if (auto* p = std::get_if<TDateTime*>(&ref))
        return forma == TForma::Data ? FormatDateTime(fs.ShortDateFormat, **p, fs)
                                     : FormatDateTime(QStringLiteral("c"), **p, fs);
    // Anything else must be a TRefCodigo, or std::get raises std::bad_variant_access.
    const TRefCodigo& c = std::get<TRefCodigo>(ref);
    return c.ParaTexto(c.Campo);
}

// Trims spaces, then requires the whole rest to be a base-10 int. " 12 " gives 12, while "", "1.5"
// and "12a" raise EConvertError quoting the text as given.
int TextoParaInteiroEstrito(const QString& texto)
{
    bool ok = false;
    const int v = Trim(texto).toInt(&ok);
    if (!ok)
        throw EConvertError(TextoParaNativo(QStringLiteral("'%1' não é um valor inteiro válido").arg(texto)));
    return v;
}

// Names are tried in list order and the first that exists wins, even with an empty value. With cNF
// present but blank and Codigo=5, {"cNF", "Codigo"} yields "". The default comes back only when
// none of the names exists.
QString LerTexto(const TMemIniFile& ini, const QString& secao, const QStringList& nomes, const QString& padrao)
{
    for (const QString& n : nomes)
        if (ini.ValueExists(secao, n))
            return ini.ReadString(secao, n, QString());
    return padrao;
}

// Same lookup, with absence mapped to an empty string, so missing and blank read alike. A value
// equal to kFim itself also comes back empty.
QString LerTextoOuFim(const TMemIniFile& ini, const QString& secao, const QStringList& nomes)
{
    const QString t = LerTexto(ini, secao, nomes, kFim);
    return t == kFim ? QString() : t;
}

// Every numbered section uses this, so 7 becomes "007".
QString Numero(int n)
{
    return InteiroComZeros(n, 3);
}

// Stores one key's value into the field behind ref, converted by forma. With soSeNaoVazio set, a
// value that is missing or blank under every name leaves the field untouched, so the document's
// current value stands.
void LerValor(const TMemIniFile& ini, const QString& secao, const QStringList& nomes, TForma forma, const TRef& ref,
              const QString& padrao, bool soSeNaoVazio, const TContexto& ctx)
{
    if (soSeNaoVazio) {
        bool algum = false;
        for (const QString& n : nomes)
            algum = algum || !ini.ReadString(secao, n, QString()).isEmpty();
        if (!algum)
            return;
    }
    // The weakest name is read with the default, each stronger one with the result so far.
    switch (forma) {
    // Names are read from last to first, each read falling back to the previous result. With names
    // {"cNF", "Codigo"}, default "0", Codigo=5 and no cNF, the value goes 0, then 5, then stays 5.
    case TForma::Inteiro: {
        // QString::toInt gives 0 for an empty or non-numeric default.
        int v = padrao.toInt();
        for (qsizetype i = nomes.size() - 1; i >= 0; --i)
            v = ini.ReadInteger(secao, nomes.at(i), v);
        *std::get<int*>(ref) = v;
        return;
    }
    case TForma::Decimal:
    case TForma::Real: {
        // Same chain for numbers: TextoParaNumeroDef receives the result so far as its fallback
        // for each name.
        double v = TextoParaNumeroDef(padrao, 0);
        for (qsizetype i = nomes.size() - 1; i >= 0; --i)
            v = TextoParaNumeroDef(ini.ReadString(secao, nomes.at(i), QString()), v);
        // Decimal fields hold Currency and Real ones double. The chain runs in double for both.
        if (forma == TForma::Decimal)
            *std::get<Currency*>(ref) = Currency(v);
        else
            *std::get<double*>(ref) = v;
        return;
    }
    default:
        break;
    }
    // The remaining forms take a single text: the first name present, or the default.
    const QString t = LerTexto(ini, secao, nomes, padrao);
    switch (forma) {
    // With no name present, the row's default text is what gets converted, so a strict row whose
    // default does not convert raises EConvertError.
    case TForma::InteiroEstrito:
        *std::get<int*>(ref) = TextoParaInteiroEstrito(t);
        break;
    // Both date forms parse with the short date format.
    case TForma::Data:
    case TForma::DataHora:
        *std::get<TDateTime*>(ref) = TextoParaDataHora(t, ctx.Formato.ShortDateFormat);
        break;
    // The converter reports through ok, which is not read here. The field holds whatever DeTexto
    // leaves in it.
    case TForma::Codigo: {
        const TRefCodigo& c = std::get<TRefCodigo>(ref);
        bool ok = false;
        c.DeTexto(c.Campo, t, ok);
        break;
    }
    // Texto, and any form not named above, stores the text as read.
    default:
        *std::get<QString*>(ref) = t;
        break;
    }
}

// --- The tables ---

namespace {

using F = TForma;

// The accessors of a row; T is the table's group type.
#define CAMPO(campo) +[](T& o) -> TRef { return &o.campo; }
// The unary plus turns each captureless lambda into a plain function pointer. CODIGO builds its
// converter pair from the name, so CODIGO(Ide.tpNF, TipoNFe) uses TipoNFeParaTexto and
// TextoParaTipoNFe.
#define CODIGO(campo, Nome) +[](T& o) -> TRef { return Codigo<&Nome##ParaTexto, &TextoPara##Nome>(o.campo); }

// The partition and repass kinds of ICMS are written under the texts the reader knows them by.
QString CSTIcmsIniParaTexto(TtessalCSTIcms v)
{
    return EnumeradoParaTexto(v, tessalConversao::TabelaCSTIcmsLeitura);
}
// Exists so that CODIGO(CST, CSTIcmsIni) finds both converter names. The text-to-code side is the
// ordinary TextoParaCSTIcms.
TtessalCSTIcms TextoParaCSTIcmsIni(bool& ok, const QString& s)
{
    return TextoParaCSTIcms(ok, s);
}

// Formats with the context's settings, for Dinamico defaults whose text is then parsed back as a
// number.
QString NumeroComoTexto(double v, const TContexto& ctx)
{
    return FloatParaTexto(v, ctx.Formato);
}

}  // namespace

// cUF and cMunFG have no read names here, because the emitter table fills them. tpAmb and tpEmis
// default to the context's PadraoTpAmb and PadraoTpEmis instead of a fixed text. Emission accepts
// dhEmi, dEmi, then Emissao, and each date defaults to "0".
const TTabela<TNFe>& TabelaIdentificacao()
{
    using T = TNFe;
    static const TTabela<T> t{
        C<T>("cUF", {}, F::Inteiro, CAMPO(Ide.cUF)),
        C<T>("Codigo", {"cNF", "Codigo"}, F::Inteiro, CAMPO(Ide.cNF), "0"),
        C<T>("natOp", {"natOp", "NaturezaOperacao"}, F::Texto, CAMPO(Ide.natOp)),
        C<T>("indPag", {"indPag", "FormaPag"}, F::Codigo, CODIGO(Ide.indPag, IndicadorPagamento), "0"),
        C<T>("Modelo", {"mod", "Modelo"}, F::Inteiro, CAMPO(Ide.modelo), "65"),
        C<T>("Serie", {"Serie"}, F::Inteiro, CAMPO(Ide.serie), "1"),
        C<T>("nNF", {"nNF", "Numero"}, F::Inteiro, CAMPO(Ide.nNF), "0"),
        C<T>("dEmi", {"dhEmi", "dEmi", "Emissao"}, F::DataHora, CAMPO(Ide.dEmi), "0"),
        C<T>("dSaiEnt", {"dhSaiEnt", "dSaiEnt", "Saida"}, F::DataHora, CAMPO(Ide.dSaiEnt), "0"),
        C<T>("hSaiEnt", {"hSaiEnt"}, F::DataHora, CAMPO(Ide.hSaiEnt), "0"),
        C<T>("tpNF", {"tpNF", "Tipo"}, F::Codigo, CODIGO(Ide.tpNF, TipoNFe), "1"),
        C<T>("idDest", {"idDest"}, F::Codigo, CODIGO(Ide.idDest, DestinoOperacao), "1"),
        C<T>("cMunFG", {}, F::Inteiro, CAMPO(Ide.cMunFG)),
        C<T>("tpAmb", {"tpAmb"}, F::Codigo, CODIGO(Ide.tpAmb, TipoAmbiente))
            .Dinamico([](const T&, const TContexto& c) { return c.PadraoTpAmb; }),
        C<T>("tpImp", {"tpImp"}, F::Codigo, CODIGO(Ide.tpImp, TipoImpressao), "1"),
        C<T>("tpemis", {"tpEmis"}, F::Codigo, CODIGO(Ide.tpEmis, TipoEmissao))
            .Dinamico([](const T&, const TContexto& c) { return c.PadraoTpEmis; }),
        C<T>("finNFe", {"finNFe", "Finalidade"}, F::Codigo, CODIGO(Ide.finNFe, FinalidadeNFe), "0"),
        C<T>("indFinal", {"indFinal"}, F::Codigo, CODIGO(Ide.indFinal, ConsumidorFinal), "0"),
        C<T>("indPres", {"indPres"}, F::Codigo, CODIGO(Ide.indPres, PresencaComprador), "0"),
        C<T>("indIntermed", {"indIntermed"}, F::Codigo, CODIGO(Ide.indIntermed, IndIntermed)),
        C<T>("procEmi", {"procEmi"}, F::Codigo, CODIGO(Ide.procEmi, ProcessoEmissao), "0"),
        C<T>("verProc", {"verProc"}, F::Texto, CAMPO(Ide.verProc), "KerboNFe"),
        // Written with its time: the time of entering contingency is part of the document.
        C<T>("dhCont", {"dhCont"}, F::DataHora, CAMPO(Ide.dhCont), "0"),
        C<T>("xJust", {"xJust"}, F::Texto, CAMPO(Ide.xJust)),
    };
    return t;
}

// The reader picks one of the five reference tables from the section's Tipo, or from the key the
// kind is inferred from. This table holds the access key alone.
const TTabela<TNFrefCollectionItem>& TabelaNFRefNFe()
{
    using T = TNFrefCollectionItem;
    static const TTabela<T> t{C<T>("refNFe", {"refNFe"}, F::Texto, CAMPO(refNFe))};
    return t;
}

// The "0" defaults keep state, model, series and number numeric when their keys are absent.
const TTabela<TNFrefCollectionItem>& TabelaNFRefNF()
{
    using T = TNFrefCollectionItem;
    static const TTabela<T> t{
        C<T>("cUF", {"cUF"}, F::Inteiro, CAMPO(RefNF.cUF), "0"),
        C<T>("AAMM", {"AAMM"}, F::Texto, CAMPO(RefNF.AAMM)),
        C<T>("CNPJ", {"CNPJ"}, F::Texto, CAMPO(RefNF.CNPJ)),
        C<T>("Modelo", {"mod", "Modelo"}, F::Inteiro, CAMPO(RefNF.modelo), "0"),
        C<T>("Serie", {"Serie"}, F::Inteiro, CAMPO(RefNF.serie), "0"),
        C<T>("nNF", {"nNF"}, F::Inteiro, CAMPO(RefNF.nNF), "0"),
    };
    return t;
}

// Unlike the NF table, the model here is text, and the party accepts CNPJ, CPF or CNPJCPF.
const TTabela<TNFrefCollectionItem>& TabelaNFRefNFP()
{
    using T = TNFrefCollectionItem;
    static const TTabela<T> t{
        C<T>("cUF", {"cUF"}, F::Inteiro, CAMPO(RefNFP.cUF), "0"),
        C<T>("AAMM", {"AAMM"}, F::Texto, CAMPO(RefNFP.AAMM)),
        C<T>("CNPJ", {"CNPJ", "CPF", "CNPJCPF"}, F::Texto, CAMPO(RefNFP.CNPJCPF)),
        C<T>("IE", {"IE"}, F::Texto, CAMPO(RefNFP.IE)),
        C<T>("Modelo", {"mod", "Modelo"}, F::Texto, CAMPO(RefNFP.modelo)),
        C<T>("Serie", {"Serie"}, F::Inteiro, CAMPO(RefNFP.serie), "0"),
        C<T>("nNF", {"nNF"}, F::Inteiro, CAMPO(RefNFP.nNF), "0"),
    };
    return t;
}

// A single key, refCTe, which the reader also uses to infer the CTE kind.
const TTabela<TNFrefCollectionItem>& TabelaNFRefCTe()
{
    using T = TNFrefCollectionItem;
    static const TTabela<T> t{C<T>("refCTe", {"refCTe"}, F::Texto, CAMPO(refCTe))};
    return t;
}

// The ECF model goes through the ECFModRef converters. nECF and nCOO stay text.
const TTabela<TNFrefCollectionItem>& TabelaNFRefECF()
{
    using T = TNFrefCollectionItem;
    // "modelo" is the writer's name; the reader also takes it, after its older names.
    static const TTabela<T> t{
        C<T>("modelo", {"mod", "ModECF", "modelo"}, F::Codigo, CODIGO(RefECF.modelo, ECFModRef)),
        C<T>("nECF", {"nECF"}, F::Texto, CAMPO(RefECF.nECF)),
        C<T>("nCOO", {"nCOO"}, F::Texto, CAMPO(RefECF.nCOO)),
    };
    return t;
}

// CidadeCod is a read name for both cMun and cMunFG. A file with CidadeCod=1234 and neither newer
// key sets the emitter's municipality and the identification's cMunFG to 1234. CRT defaults to
// "3", and the country to 1058 and BRASIL.
const TTabela<TNFe>& TabelaEmitente()
{
    using T = TNFe;
    static const TTabela<T> t{
        C<T>("CNPJCPF", {"CNPJ", "CNPJCPF", "CPF"}, F::Texto, CAMPO(Emit.CNPJCPF)),
        C<T>("xNome", {"xNome", "Razao"}, F::Texto, CAMPO(Emit.xNome)),
        C<T>("xFant", {"xFant", "Fantasia"}, F::Texto, CAMPO(Emit.xFant)),
        C<T>("IE", {"IE"}, F::Texto, CAMPO(Emit.IE)),
        C<T>("IEST", {"IEST"}, F::Texto, CAMPO(Emit.IEST)),
        C<T>("IM", {"IM"}, F::Texto, CAMPO(Emit.IM)),
        C<T>("CNAE", {"CNAE"}, F::Texto, CAMPO(Emit.CNAE)),
        C<T>("CRT", {"CRT"}, F::Codigo, CODIGO(Emit.CRT, CRT), "3"),
        C<T>("xLgr", {"xLgr", "Logradouro"}, F::Texto, CAMPO(Emit.EnderEmit.xLgr)),
        C<T>("nro", {"nro", "Numero"}, F::Texto, CAMPO(Emit.EnderEmit.nro)).NaoVazio(),
        C<T>("xCpl", {"xCpl", "Complemento"}, F::Texto, CAMPO(Emit.EnderEmit.xCpl)).NaoVazio(),
        C<T>("xBairro", {"xBairro", "Bairro"}, F::Texto, CAMPO(Emit.EnderEmit.xBairro)),
        C<T>("cMun", {"cMun", "CidadeCod"}, F::Inteiro, CAMPO(Emit.EnderEmit.cMun), "0"),
        C<T>("xMun", {"xMun", "Cidade"}, F::Texto, CAMPO(Emit.EnderEmit.xMun)),
        C<T>("UF", {"UF"}, F::Texto, CAMPO(Emit.EnderEmit.UF)),
        C<T>("CEP", {"CEP"}, F::Inteiro, CAMPO(Emit.EnderEmit.CEP), "0"),
        C<T>("cPais", {"cPais", "PaisCod"}, F::Inteiro, CAMPO(Emit.EnderEmit.cPais), "1058"),
        C<T>("xPais", {"xPais", "Pais"}, F::Texto, CAMPO(Emit.EnderEmit.xPais), "BRASIL"),
        C<T>("Fone", {"Fone"}, F::Texto, CAMPO(Emit.EnderEmit.fone)),
        // The identification's state and municipality are read from here; writing them here
        // too brings them back unchanged.
        C<T>("cUF", {"cUF"}, F::Inteiro, CAMPO(Ide.cUF))
            .Dinamico([](const T& o, const TContexto&) { return QString::number(CodigoDaSiglaUF(o.Emit.EnderEmit.UF)); }),
        C<T>("cMunFG", {"cMunFG", "CidadeCod"}, F::Inteiro, CAMPO(Ide.cMunFG))
            .Dinamico([](const T& o, const TContexto&) { return QString::number(o.Emit.EnderEmit.cMun); }),
    };
    return t;
}

// The reader enters only when the Avulsa section has a CNPJ. Both dates are date-only with default
// "0", and vDAR is money.
const TTabela<TAvulsa>& TabelaAvulsa()
{
    using T = TAvulsa;
    static const TTabela<T> t{
        C<T>("CNPJ", {"CNPJ"}, F::Texto, CAMPO(CNPJ)),
        C<T>("xOrgao", {"xOrgao"}, F::Texto, CAMPO(xOrgao)),
        C<T>("matr", {"matr"}, F::Texto, CAMPO(matr)),
        C<T>("xAgente", {"xAgente"}, F::Texto, CAMPO(xAgente)),
        C<T>("fone", {"fone"}, F::Texto, CAMPO(fone)),
        C<T>("UF", {"UF"}, F::Texto, CAMPO(UF)),
        C<T>("nDAR", {"nDAR"}, F::Texto, CAMPO(nDAR)),
        C<T>("dEmi", {"dEmi"}, F::Data, CAMPO(dEmi), "0"),
        C<T>("vDAR", {"vDAR"}, F::Decimal, CAMPO(vDAR)),
        C<T>("repEmi", {"repEmi"}, F::Texto, CAMPO(repEmi)),
        C<T>("dPag", {"dPag"}, F::Data, CAMPO(dPag), "0"),
    };
    return t;
}

// idEstrangeiro carries a condition that it is non-empty. indIEDest defaults to "1", and the
// address rows accept the same older names as the emitter's.
const TTabela<TDest>& TabelaDestinatario()
{
    using T = TDest;
    static const TTabela<T> t{
        C<T>("idEstrangeiro", {"idEstrangeiro"}, F::Texto, CAMPO(idEstrangeiro))
            .Quando([](const T& o, const TContexto&) { return !o.idEstrangeiro.isEmpty(); }),
        C<T>("CNPJCPF", {"CNPJ", "CNPJCPF", "CPF"}, F::Texto, CAMPO(CNPJCPF)),
        C<T>("xNome", {"xNome", "NomeRazao"}, F::Texto, CAMPO(xNome)),
        C<T>("indIEDest", {"indIEDest"}, F::Codigo, CODIGO(indIEDest, IndIEDest), "1"),
        C<T>("IE", {"IE"}, F::Texto, CAMPO(IE)),
        C<T>("ISUF", {"ISUF"}, F::Texto, CAMPO(ISUF)),
        C<T>("IM", {"IM"}, F::Texto, CAMPO(IM)),
        C<T>("Email", {"Email"}, F::Texto, CAMPO(Email)),
        C<T>("xLgr", {"xLgr", "Logradouro"}, F::Texto, CAMPO(EnderDest.xLgr)),
        C<T>("nro", {"nro", "Numero"}, F::Texto, CAMPO(EnderDest.nro)).NaoVazio(),
        C<T>("xCpl", {"xCpl", "Complemento"}, F::Texto, CAMPO(EnderDest.xCpl)).NaoVazio(),
        C<T>("xBairro", {"xBairro", "Bairro"}, F::Texto, CAMPO(EnderDest.xBairro)),
        C<T>("cMun", {"cMun", "CidadeCod"}, F::Inteiro, CAMPO(EnderDest.cMun), "0"),
        C<T>("xMun", {"xMun", "Cidade"}, F::Texto, CAMPO(EnderDest.xMun)),
        C<T>("UF", {"UF"}, F::Texto, CAMPO(EnderDest.UF)),
        C<T>("CEP", {"CEP"}, F::Inteiro, CAMPO(EnderDest.CEP), "0"),
        C<T>("cPais", {"cPais", "PaisCod"}, F::Inteiro, CAMPO(EnderDest.cPais), "1058"),
        C<T>("xPais", {"xPais", "Pais"}, F::Texto, CAMPO(EnderDest.xPais), "BRASIL"),
        C<T>("Fone", {"Fone"}, F::Texto, CAMPO(EnderDest.fone)),
    };
    return t;
}

// The reader uses the first row's names, CNPJ, CPF and CNPJCPF, as its presence test for both
// Retirada and Entrega, so that row must stay first.
const TTabela<TLocalNFe>& TabelaLocal()
{
    using T = TLocalNFe;
    static const TTabela<T> t{
        C<T>("CNPJCPF", {"CNPJ", "CPF", "CNPJCPF"}, F::Texto, CAMPO(CNPJCPF)),
        C<T>("xNome", {"xNome"}, F::Texto, CAMPO(xNome)),
        C<T>("xLgr", {"xLgr"}, F::Texto, CAMPO(xLgr)),
        C<T>("nro", {"nro"}, F::Texto, CAMPO(nro)),
        C<T>("xCpl", {"xCpl"}, F::Texto, CAMPO(xCpl)),
        C<T>("xBairro", {"xBairro"}, F::Texto, CAMPO(xBairro)),
        C<T>("cMun", {"cMun"}, F::Inteiro, CAMPO(cMun), "0"),
        C<T>("xMun", {"xMun"}, F::Texto, CAMPO(xMun)),
        C<T>("UF", {"UF"}, F::Texto, CAMPO(UF)),
        C<T>("CEP", {"CEP"}, F::Inteiro, CAMPO(CEP), "0"),
        C<T>("cPais", {"cPais", "PaisCod"}, F::Inteiro, CAMPO(cPais), "1058"),
        C<T>("xPais", {"xPais", "Pais"}, F::Texto, CAMPO(xPais), "BRASIL"),
        C<T>("Fone", {"Fone"}, F::Texto, CAMPO(fone)),
        C<T>("Email", {"Email"}, F::Texto, CAMPO(Email)),
        C<T>("IE", {"IE"}, F::Texto, CAMPO(IE)),
    };
    return t;
}

// This single row's read names are what the reader looks up. The reduction to digits is done in
// the reader.
const TTabela<TautXMLCollectionItem>& TabelaAutXML()
{
    using T = TautXMLCollectionItem;
    static const TTabela<T> t{C<T>("CNPJCPF", {"CNPJ", "CPF", "CNPJCPF"}, F::Texto, CAMPO(CNPJCPF))};
    return t;
}

// --- Items ---

const TTabela<TDetCollectionItem>& TabelaProduto()
{
    using T = TDetCollectionItem;
    // uTrib, qTrib and vUnTrib default to the commercial unit, quantity and unit price as the item
    // holds them, so qCom=2.5 gives qTrib the text 2.5 through NumeroComoTexto. nItem has no read
    // name, since the reader sets it from the section number. pDevol and vIPIDevol appear again in
    // TabelaImpostoDevol.
    static const TTabela<T> t{
        C<T>("nItem", {}, F::Inteiro, CAMPO(Prod.nItem)),
        C<T>("infAdProd", {"infAdProd"}, F::Texto, CAMPO(infAdProd)),
        C<T>("cProd", {"cProd", "Codigo"}, F::Texto, CAMPO(Prod.cProd)),
        C<T>("cEAN", {"cEAN", "EAN"}, F::Texto, CAMPO(Prod.cEAN)).NaoVazio(),
        C<T>("xProd", {"xProd", "Descricao"}, F::Texto, CAMPO(Prod.xProd)),
        C<T>("NCM", {"NCM"}, F::Texto, CAMPO(Prod.NCM)),
        C<T>("CEST", {"CEST"}, F::Texto, CAMPO(Prod.CEST)),
        C<T>("indEscala", {"indEscala"}, F::Codigo, CODIGO(Prod.indEscala, IndEscala)),
        C<T>("CNPJFab", {"CNPJFab"}, F::Texto, CAMPO(Prod.CNPJFab)),
        C<T>("cBenef", {"cBenef"}, F::Texto, CAMPO(Prod.cBenef)),
        C<T>("EXTIPI", {"EXTIPI"}, F::Texto, CAMPO(Prod.EXTIPI)),
        C<T>("CFOP", {"CFOP"}, F::Texto, CAMPO(Prod.CFOP)),
        C<T>("uCom", {"uCom", "Unidade"}, F::Texto, CAMPO(Prod.uCom)),
        C<T>("qCom", {"qCom", "Quantidade"}, F::Decimal, CAMPO(Prod.qCom)),
        C<T>("vUnCom", {"vUnCom", "ValorUnitario"}, F::Real, CAMPO(Prod.vUnCom)),
        C<T>("vProd", {"vProd", "ValorTotal"}, F::Decimal, CAMPO(Prod.vProd)),
        C<T>("cEANTrib", {"cEANTrib"}, F::Texto, CAMPO(Prod.cEANTrib)).NaoVazio(),
        C<T>("uTrib", {"uTrib"}, F::Texto, CAMPO(Prod.uTrib))
            .Dinamico([](const T& o, const TContexto&) { return o.Prod.uCom; }),
        C<T>("qTrib", {"qTrib"}, F::Decimal, CAMPO(Prod.qTrib))
            .Dinamico([](const T& o, const TContexto& c) { return NumeroComoTexto(o.Prod.qCom.ToDouble(), c); }),
        C<T>("vUnTrib", {"vUnTrib"}, F::Real, CAMPO(Prod.vUnTrib))
            .Dinamico([](const T& o, const TContexto& c) { return NumeroComoTexto(o.Prod.vUnCom, c); }),
        C<T>("vFrete", {"vFrete"}, F::Decimal, CAMPO(Prod.vFrete)),
        C<T>("vSeg", {"vSeg"}, F::Decimal, CAMPO(Prod.vSeg)),
        C<T>("vDesc", {"vDesc", "ValorDesconto"}, F::Decimal, CAMPO(Prod.vDesc)),
        C<T>("vOutro", {"vOutro"}, F::Decimal, CAMPO(Prod.vOutro)),
        C<T>("IndTot", {"indTot"}, F::Codigo, CODIGO(Prod.IndTot, IndicadorTotal), "1"),
        C<T>("xPed", {"xPed"}, F::Texto, CAMPO(Prod.xPed)),
        C<T>("nItemPed", {"nItemPed"}, F::Texto, CAMPO(Prod.nItemPed)),
        C<T>("nFCI", {"nFCI"}, F::Texto, CAMPO(Prod.nFCI)),
        C<T>("nRECOPI", {"nRECOPI"}, F::Texto, CAMPO(Prod.nRECOPI)),
        C<T>("pDevol", {"pDevol"}, F::Decimal, CAMPO(pDevol)),
        C<T>("vIPIDevol", {"vIPIDevol"}, F::Decimal, CAMPO(vIPIDevol)),
        C<T>("vTotTrib", {"vTotTrib"}, F::Decimal, CAMPO(Imposto.vTotTrib)),
    };
    return t;
}

// The reader stops at the first NVE section without a value.
const TTabela<TNVECollectionItem>& TabelaNVE()
{
    using T = TNVECollectionItem;
    static const TTabela<T> t{C<T>("NVE", {"NVE"}, F::Texto, CAMPO(NVE))};
    return t;
}

// nLote is the reader's loop test. Both dates are date-time with default "0".
const TTabela<TRastroCollectionItem>& TabelaRastro()
{
    using T = TRastroCollectionItem;
    static const TTabela<T> t{
        C<T>("nLote", {"nLote"}, F::Texto, CAMPO(nLote)),
        C<T>("qLote", {"qLote"}, F::Decimal, CAMPO(qLote)),
        C<T>("dFab", {"dFab"}, F::DataHora, CAMPO(dFab), "0"),
        C<T>("dVal", {"dVal"}, F::DataHora, CAMPO(dVal), "0"),
        C<T>("cAgreg", {"cAgreg"}, F::Texto, CAMPO(cAgreg)),
    };
    return t;
}

// The first row, NumeroDI then nDi, is the reader's presence test. The conditions follow the
// codes: vAFRMM needs a maritime route, and CNPJ and UFTerceiro need an intermediation type other
// than own account. Each also needs its code to convert to non-empty text.
const TTabela<TDICollectionItem>& TabelaDI()
{
    using T = TDICollectionItem;
    static const TTabela<T> t{
        C<T>("nDi", {"NumeroDI", "nDi"}, F::Texto, CAMPO(nDi)),
        C<T>("dDi", {"dDi", "DataRegistroDI"}, F::Data, CAMPO(dDi), "0"),
        C<T>("xLocDesemb", {"xLocDesemb", "LocalDesembaraco"}, F::Texto, CAMPO(xLocDesemb)),
        C<T>("UFDesemb", {"UFDesemb", "UFDesembaraco"}, F::Texto, CAMPO(UFDesemb)),
        C<T>("dDesemb", {"dDesemb", "DataDesembaraco"}, F::Data, CAMPO(dDesemb), "0"),
        C<T>("cExportador", {"cExportador", "CodigoExportador"}, F::Texto, CAMPO(cExportador)),
        C<T>("tpViaTransp", {"tpViaTransp"}, F::Codigo, CODIGO(tpViaTransp, TipoViaTransp))
            .Quando([](const T& o, const TContexto&) { return !TipoViaTranspParaTexto(o.tpViaTransp).isEmpty(); }),
        C<T>("vAFRMM", {"vAFRMM"}, F::Decimal, CAMPO(vAFRMM))
            .Quando([](const T& o, const TContexto&) {
                // A route whose text is empty counts as no route, and only tvMaritima lets vAFRMM
                // through.
                return !TipoViaTranspParaTexto(o.tpViaTransp).isEmpty() && o.tpViaTransp == tvMaritima;
            }),
        C<T>("tpIntermedio", {"tpIntermedio"}, F::Codigo, CODIGO(tpIntermedio, TipoIntermedio))
            .Quando([](const T& o, const TContexto&) { return !TipoIntermedioParaTexto(o.tpIntermedio).isEmpty(); }),
        C<T>("CNPJ", {"CNPJ"}, F::Texto, CAMPO(CNPJ))
            .Quando([](const T& o, const TContexto&) {
                // tiContaPropria shuts out the third party's CNPJ. The same test guards UFTerceiro
                // below.
                return !TipoIntermedioParaTexto(o.tpIntermedio).isEmpty() && o.tpIntermedio != tiContaPropria;
            }),
        C<T>("UFTerceiro", {"UFTerceiro"}, F::Texto, CAMPO(UFTerceiro))
            .Quando([](const T& o, const TContexto&) {
                return !TipoIntermedioParaTexto(o.tpIntermedio).isEmpty() && o.tpIntermedio != tiContaPropria;
            }),
    };
    return t;
}

// The first row, nAdicao or NumeroAdicao, is the reader's loop test. As a strict integer, a
// non-numeric value there raises EConvertError.
const TTabela<TAdiCollectionItem>& TabelaLADI()
{
    using T = TAdiCollectionItem;
    static const TTabela<T> t{
        C<T>("nAdicao", {"nAdicao", "NumeroAdicao"}, F::InteiroEstrito, CAMPO(nAdicao)),
        // The reader sets nSeqAdi to the addition's own number before reading: that is its default.
        C<T>("nSeqAdi", {"nSeqAdi"}, F::Inteiro, CAMPO(nSeqAdi))
            .Dinamico([](const T& o, const TContexto&) { return QString::number(o.nSeqAdi); }),
        C<T>("cFabricante", {"cFabricante", "CodigoFabricante"}, F::Texto, CAMPO(cFabricante)),
        C<T>("vDescDI", {"vDescDI", "DescontoADI"}, F::Decimal, CAMPO(vDescDI)),
        C<T>("nDraw", {"nDraw"}, F::Texto, CAMPO(nDraw)),
    };
    return t;
}

// The reader keeps reading while any of nRE, chNFe or nDraw has a value.
const TTabela<TdetExportCollectionItem>& TabelaDetExport()
{
    using T = TdetExportCollectionItem;
    static const TTabela<T> t{
        C<T>("nDraw", {"nDraw"}, F::Texto, CAMPO(nDraw)),
        C<T>("nRe", {"nRE"}, F::Texto, CAMPO(nRE)),
        C<T>("chNFe", {"chNFe"}, F::Texto, CAMPO(chNFe)),
        C<T>("qExport", {"qExport"}, F::Decimal, CAMPO(qExport)),
    };
    return t;
}

// Holds the same two fields as the devolution rows of TabelaProduto. The reader applies it after
// the product section, and only when pDevol has a value.
const TTabela<TDetCollectionItem>& TabelaImpostoDevol()
{
    using T = TDetCollectionItem;
    static const TTabela<T> t{
        C<T>("pDevol", {"pDevol"}, F::Decimal, CAMPO(pDevol)),
        C<T>("vIPIDevol", {"vIPIDevol"}, F::Decimal, CAMPO(vIPIDevol)),
    };
    return t;
}

// The reader enters only when Chassi has a value. Cilin also accepts CM3, and CMT accepts CMKG.
// The integer fields all default to "0", tpOP to "0" and condVeic to "1".
const TTabela<TveicProd>& TabelaVeiculo()
{
    using T = TveicProd;
    static const TTabela<T> t{
        C<T>("tpOP", {"tpOP"}, F::Codigo, CODIGO(tpOP, TipoOperacao), "0"),
        C<T>("Chassi", {"Chassi"}, F::Texto, CAMPO(chassi)),
        C<T>("cCor", {"cCor"}, F::Texto, CAMPO(cCor)),
        C<T>("xCor", {"xCor"}, F::Texto, CAMPO(xCor)),
        C<T>("pot", {"pot"}, F::Texto, CAMPO(pot)),
        C<T>("Cilin", {"Cilin", "CM3"}, F::Texto, CAMPO(Cilin)),
        C<T>("pesoL", {"pesoL"}, F::Texto, CAMPO(pesoL)),
        C<T>("pesoB", {"pesoB"}, F::Texto, CAMPO(pesoB)),
        C<T>("nSerie", {"nSerie"}, F::Texto, CAMPO(nSerie)),
        C<T>("tpComb", {"tpComb"}, F::Texto, CAMPO(tpComb)),
        C<T>("nMotor", {"nMotor"}, F::Texto, CAMPO(nMotor)),
        C<T>("CMT", {"CMT", "CMKG"}, F::Texto, CAMPO(CMT)),
        C<T>("dist", {"dist"}, F::Texto, CAMPO(dist)),
        C<T>("anoMod", {"anoMod"}, F::Inteiro, CAMPO(anoMod), "0"),
        C<T>("anoFab", {"anoFab"}, F::Inteiro, CAMPO(anoFab), "0"),
        C<T>("tpPint", {"tpPint"}, F::Texto, CAMPO(tpPint)),
        C<T>("tpVeic", {"tpVeic"}, F::Inteiro, CAMPO(tpVeic), "0"),
        C<T>("espVeic", {"espVeic"}, F::Inteiro, CAMPO(espVeic), "0"),
        C<T>("VIN", {"VIN"}, F::Texto, CAMPO(VIN)),
        C<T>("condVeic", {"condVeic"}, F::Codigo, CODIGO(condVeic, CondicaoVeiculo), "1"),
        C<T>("cMod", {"cMod"}, F::Texto, CAMPO(cMod)),
        C<T>("cCorDENATRAN", {"cCorDENATRAN"}, F::Texto, CAMPO(cCorDENATRAN)),
        C<T>("lota", {"lota"}, F::Inteiro, CAMPO(lota), "0"),
        C<T>("tpRest", {"tpRest"}, F::Inteiro, CAMPO(tpRest), "0"),
    };
    return t;
}

// Which rows apply follows the context's layout version. From 4.0 they are the ANVISA code and
// exemption reason, and before it the batch, its quantity and dates. vPMC applies in both.
const TTabela<TmedCollectionItem>& TabelaMedicamento()
{
    using T = TmedCollectionItem;
    // Both predicates read only the context, so every use of the shared static table sees that
    // call's own version.
    auto de400 = [](const T&, const TContexto& c) { return c.Versao >= 4.0; };
    auto antes400 = [](const T&, const TContexto& c) { return c.Versao < 4.0; };
    static const TTabela<T> t{
        C<T>("cProdANVISA", {"cProdANVISA"}, F::Texto, CAMPO(cProdANVISA)).Quando(de400),
        C<T>("xMotivoIsencao", {"xMotivoIsencao"}, F::Texto, CAMPO(xMotivoIsencao)).Quando(de400),
        C<T>("nLote", {"nLote"}, F::Texto, CAMPO(nLote)).Quando(antes400),
        C<T>("qLote", {"qLote"}, F::Decimal, CAMPO(qLote)).Quando(antes400),
        C<T>("dFab", {"dFab"}, F::Data, CAMPO(dFab), "0").Quando(antes400),
        C<T>("dVal", {"dVal"}, F::Data, CAMPO(dVal), "0").Quando(antes400),
        C<T>("vPMC", {"vPMC"}, F::Decimal, CAMPO(vPMC)),
    };
    return t;
}

// nSerie is the reader's loop test, and tpArma defaults to "0".
const TTabela<TarmaCollectionItem>& TabelaArma()
{
    using T = TarmaCollectionItem;
    static const TTabela<T> t{
        C<T>("tpArma", {"tpArma"}, F::Codigo, CODIGO(tpArma, TipoArma), "0"),
        C<T>("nSerie", {"nSerie"}, F::Texto, CAMPO(nSerie)),
        C<T>("nCano", {"nCano"}, F::Texto, CAMPO(nCano)),
        C<T>("descr", {"descr"}, F::Texto, CAMPO(descr)),
    };
    return t;
}

// cProdANP is the key the reader tests by name, and it is held as an integer with default "0".
// UFCons is read into the field UFcons.
const TTabela<TComb>& TabelaCombustivel()
{
    using T = TComb;
    static const TTabela<T> t{
        C<T>("cProdANP", {"cProdANP"}, F::Inteiro, CAMPO(cProdANP), "0"),
        C<T>("pMixGN", {"pMixGN"}, F::Decimal, CAMPO(pMixGN)),
        C<T>("descANP", {"descANP"}, F::Texto, CAMPO(descANP)),
        C<T>("pGLP", {"pGLP"}, F::Decimal, CAMPO(pGLP)),
        C<T>("pGNn", {"pGNn"}, F::Decimal, CAMPO(pGNn)),
        C<T>("pGNi", {"pGNi"}, F::Decimal, CAMPO(pGNi)),
        C<T>("vPart", {"vPart"}, F::Decimal, CAMPO(vPart)),
        C<T>("CODIF", {"CODIF"}, F::Texto, CAMPO(CODIF)),
        C<T>("qTemp", {"qTemp"}, F::Decimal, CAMPO(qTemp)),
        C<T>("UFCons", {"UFCons"}, F::Texto, CAMPO(UFcons)),
    };
    return t;
}

// Read whenever the fuel group is, with no test of its own.
const TTabela<TCIDE>& TabelaCIDE()
{
    using T = TCIDE;
    static const TTabela<T> t{
        C<T>("qBCprod", {"qBCprod"}, F::Decimal, CAMPO(qBCProd)),
        C<T>("vAliqProd", {"vAliqProd"}, F::Decimal, CAMPO(vAliqProd)),
        C<T>("vCIDE", {"vCIDE"}, F::Decimal, CAMPO(vCIDE)),
    };
    return t;
}

// Also read with the fuel group, with no test. Nozzle, pump and tank numbers default to "0".
const TTabela<Tencerrante>& TabelaEncerrante()
{
    using T = Tencerrante;
    static const TTabela<T> t{
        C<T>("nBico", {"nBico"}, F::Inteiro, CAMPO(nBico), "0"),
        C<T>("nBomba", {"nBomba"}, F::Inteiro, CAMPO(nBomba), "0"),
        C<T>("nTanque", {"nTanque"}, F::Inteiro, CAMPO(nTanque), "0"),
        C<T>("vEncIni", {"vEncIni"}, F::Decimal, CAMPO(vEncIni)),
        C<T>("vEncFin", {"vEncFin"}, F::Decimal, CAMPO(vEncFin)),
    };
    return t;
}

// Read with the fuel group, with no test. All four values are money.
const TTabela<TICMSComb>& TabelaICMSComb()
{
    using T = TICMSComb;
    static const TTabela<T> t{
        C<T>("vBCICMS", {"vBCICMS"}, F::Decimal, CAMPO(vBCICMS)),
        C<T>("vICMS", {"vICMS"}, F::Decimal, CAMPO(vICMS)),
        C<T>("vBCICMSST", {"vBCICMSST"}, F::Decimal, CAMPO(vBCICMSST)),
        C<T>("vICMSST", {"vICMSST"}, F::Decimal, CAMPO(vICMSST)),
    };
    return t;
}

// vBCICMSSTDest, the first row's key, is the reader's gate for this section.
const TTabela<TICMSInter>& TabelaICMSInter()
{
    using T = TICMSInter;
    static const TTabela<T> t{
        C<T>("vBCICMSSTDest", {"vBCICMSSTDest"}, F::Decimal, CAMPO(vBCICMSSTDest)),
        C<T>("vICMSSTDest", {"vICMSSTDest"}, F::Decimal, CAMPO(vICMSSTDest)),
    };
    return t;
}

// vBCICMSSTCons, the first row's key, is the reader's gate for this section.
const TTabela<TICMSCons>& TabelaICMSCons()
{
    using T = TICMSCons;
    static const TTabela<T> t{
        C<T>("vBCICMSSTCons", {"vBCICMSSTCons"}, F::Decimal, CAMPO(vBCICMSSTCons)),
        C<T>("vICMSSTCons", {"vICMSSTCons"}, F::Decimal, CAMPO(vICMSSTCons)),
        C<T>("UFCons", {"UFCons"}, F::Texto, CAMPO(UFcons)),
    };
    return t;
}

// --- Item taxes ---

const TTabela<TICMS>& TabelaICMS()
{
    using T = TICMS;
    // CST goes through the CSTIcmsIni pair and defaults to "00", while CSOSN has no default. Many
    // rows also accept a descriptive older name after the tag name, such as ValorBase after vBC.
    static const TTabela<T> t{
        C<T>("orig", {"orig", "Origem"}, F::Codigo, CODIGO(orig, OrigemMercadoria), "0"),
        C<T>("CST", {"CST"}, F::Codigo, CODIGO(CST, CSTIcmsIni), "00"),
        C<T>("CSOSN", {"CSOSN"}, F::Codigo, CODIGO(CSOSN, CSOSNIcms)),
        C<T>("modBC", {"modBC", "Modalidade"}, F::Codigo, CODIGO(modBC, DeterminacaoBaseIcms), "0"),
        C<T>("pRedBC", {"pRedBC", "PercentualReducao"}, F::Decimal, CAMPO(pRedBC)),
        C<T>("vBC", {"vBC", "ValorBase"}, F::Decimal, CAMPO(vBC)),
        C<T>("pICMS", {"pICMS", "Aliquota"}, F::Decimal, CAMPO(pICMS)),
        C<T>("vICMS", {"vICMS", "Valor"}, F::Decimal, CAMPO(vICMS)),
        C<T>("vBCFCP", {"vBCFCP", "ValorBaseFCP"}, F::Decimal, CAMPO(vBCFCP)),
        C<T>("pFCP", {"pFCP", "PercentualFCP"}, F::Decimal, CAMPO(pFCP)),
        C<T>("vFCP", {"vFCP", "ValorFCP"}, F::Decimal, CAMPO(vFCP)),
        C<T>("modBCST", {"modBCST", "ModalidadeST"}, F::Codigo, CODIGO(modBCST, DeterminacaoBaseIcmsST), "0"),
        C<T>("pMVAST", {"pMVAST", "PercentualMargemST"}, F::Decimal, CAMPO(pMVAST)),
        C<T>("pRedBCST", {"pRedBCST", "PercentualReducaoST"}, F::Decimal, CAMPO(pRedBCST)),
        C<T>("vBCST", {"vBCST", "ValorBaseST"}, F::Decimal, CAMPO(vBCST)),
        C<T>("pICMSST", {"pICMSST", "AliquotaST"}, F::Decimal, CAMPO(pICMSST)),
        C<T>("vICMSST", {"vICMSST", "ValorST"}, F::Decimal, CAMPO(vICMSST)),
        C<T>("vBCFCPST", {"vBCFCPST", "ValorBaseFCPST"}, F::Decimal, CAMPO(vBCFCPST)),
        C<T>("pFCPST", {"pFCPST", "PercentualFCPST"}, F::Decimal, CAMPO(pFCPST)),
        C<T>("vFCPST", {"vFCPST", "ValorFCPST"}, F::Decimal, CAMPO(vFCPST)),
        C<T>("UFST", {"UFST"}, F::Texto, CAMPO(UFST)),
        C<T>("pBCOp", {"pBCOp"}, F::Decimal, CAMPO(pBCOp)),
        C<T>("vBCSTRet", {"vBCSTRet"}, F::Decimal, CAMPO(vBCSTRet)),
        C<T>("pST", {"pST"}, F::Decimal, CAMPO(pST)),
        C<T>("vICMSSTRet", {"vICMSSTRet"}, F::Decimal, CAMPO(vICMSSTRet)),
        C<T>("vBCFCPSTRet", {"vBCFCPSTRet", "ValorBaseFCPSTRes"}, F::Decimal, CAMPO(vBCFCPSTRet)),
        C<T>("pFCPSTRet", {"pFCPSTRet", "PercentualFCPSTRet"}, F::Decimal, CAMPO(pFCPSTRet)),
        C<T>("vFCPSTRet", {"vFCPSTRet", "ValorFCPSTRet"}, F::Decimal, CAMPO(vFCPSTRet)),
        C<T>("motDesICMS", {"motDesICMS"}, F::Codigo, CODIGO(motDesICMS, MotivoDesoneracaoICMS), "0"),
        C<T>("pCredSN", {"pCredSN"}, F::Decimal, CAMPO(pCredSN)),
        C<T>("vCredICMSSN", {"vCredICMSSN"}, F::Decimal, CAMPO(vCredICMSSN)),
        C<T>("vBCSTDest", {"vBCSTDest"}, F::Decimal, CAMPO(vBCSTDest)),
        C<T>("vICMSSTDest", {"vICMSSTDest"}, F::Decimal, CAMPO(vICMSSTDest)),
        C<T>("vICMSDeson", {"vICMSDeson"}, F::Decimal, CAMPO(vICMSDeson)),
        C<T>("vICMSOp", {"vICMSOp"}, F::Decimal, CAMPO(vICMSOp)),
        C<T>("pDif", {"pDif"}, F::Decimal, CAMPO(pDif)),
        C<T>("vICMSDif", {"vICMSDif"}, F::Decimal, CAMPO(vICMSDif)),
        C<T>("pRedBCEfet", {"pRedBCEfet"}, F::Decimal, CAMPO(pRedBCEfet)),
        C<T>("vBCEfet", {"vBCEfet"}, F::Decimal, CAMPO(vBCEfet)),
        C<T>("pICMSEfet", {"pICMSEfet"}, F::Decimal, CAMPO(pICMSEfet)),
        C<T>("vICMSEfet", {"vICMSEfet"}, F::Decimal, CAMPO(vICMSEfet)),
        C<T>("vICMSSubstituto", {"vICMSSubstituto"}, F::Decimal, CAMPO(vICMSSubstituto)),
    };
    return t;
}

// vBCUFDest, the first row's key, is the reader's gate for this section.
const TTabela<TICMSUFDest>& TabelaICMSUFDest()
{
    using T = TICMSUFDest;
    static const TTabela<T> t{
        C<T>("vBCUFDest", {"vBCUFDest"}, F::Decimal, CAMPO(vBCUFDest)),
        C<T>("vBCFCPUFDest", {"vBCFCPUFDest"}, F::Decimal, CAMPO(vBCFCPUFDest)),
        C<T>("pICMSUFDest", {"pICMSUFDest"}, F::Decimal, CAMPO(pICMSUFDest)),
        C<T>("pICMSInter", {"pICMSInter"}, F::Decimal, CAMPO(pICMSInter)),
        C<T>("pICMSInterPart", {"pICMSInterPart"}, F::Decimal, CAMPO(pICMSInterPart)),
        C<T>("vICMSUFDest", {"vICMSUFDest"}, F::Decimal, CAMPO(vICMSUFDest)),
        C<T>("vICMSUFRemet", {"vICMSUFRemet"}, F::Decimal, CAMPO(vICMSUFRemet)),
        C<T>("pFCPUFDest", {"pFCPUFDest"}, F::Decimal, CAMPO(pFCPUFDest)),
        C<T>("vFCPUFDest", {"vFCPUFDest"}, F::Decimal, CAMPO(vFCPUFDest)),
    };
    return t;
}

// CST is the first row. The reader assigns it itself and reads the other keys only when it
// converts.
const TTabela<TIPI>& TabelaIPI()
{
    using T = TIPI;
    static const TTabela<T> t{
        C<T>("CST", {"CST"}, F::Codigo, CODIGO(CST, CstIpi)),
        C<T>("cEnq", {"cEnq", "CodigoEnquadramento"}, F::Texto, CAMPO(cEnq)),
        C<T>("clEnq", {"clEnq", "ClasseEnquadramento"}, F::Texto, CAMPO(clEnq)),
        C<T>("CNPJProd", {"CNPJProd", "CNPJProdutor"}, F::Texto, CAMPO(CNPJProd)),
        C<T>("cSelo", {"cSelo", "CodigoSeloIPI"}, F::Texto, CAMPO(cSelo)),
        C<T>("qSelo", {"qSelo", "QuantidadeSelos"}, F::Inteiro, CAMPO(qSelo), "0"),
        C<T>("vBC", {"vBC", "ValorBase"}, F::Decimal, CAMPO(vBC)),
        C<T>("qUnid", {"qUnid", "Quantidade"}, F::Decimal, CAMPO(qUnid)),
        C<T>("vUnid", {"vUnid", "ValorUnidade"}, F::Decimal, CAMPO(vUnid)),
        C<T>("pIPI", {"pIPI", "Aliquota"}, F::Decimal, CAMPO(pIPI)),
        C<T>("vIPI", {"vIPI", "Valor"}, F::Decimal, CAMPO(vIPI)),
    };
    return t;
}

// The first row's names, vBC then ValorBase, are the reader's presence test.
const TTabela<TII>& TabelaII()
{
    using T = TII;
    static const TTabela<T> t{
        C<T>("vBc", {"vBC", "ValorBase"}, F::Decimal, CAMPO(vBc)),
        C<T>("vDespAdu", {"vDespAdu", "ValorDespAduaneiras"}, F::Decimal, CAMPO(vDespAdu)),
        C<T>("vII", {"vII", "ValorII"}, F::Decimal, CAMPO(vII)),
        C<T>("vIOF", {"vIOF", "ValorIOF"}, F::Decimal, CAMPO(vIOF)),
    };
    return t;
}

namespace {

// The PIS and COFINS keys a CST carries, by the group the layout gives that CST: rate
// (01, 02), quantity (03), none (04 to 09), other (49 and up, as 99).
enum TFormaCST { fcAliquota, fcQuantidade, fcNaoTributado, fcOutros };
// Relies on the order of the PIS CST enumerators. Values up to pis02 are rate, pis03 is quantity,
// values up to pis09 are not taxed, and everything after is other. So a CST between pis03 and
// pis09 gives fcNaoTributado.
TFormaCST FormaCST(int cst)
{
    if (cst <= pis02)
        return fcAliquota;
    if (cst == pis03)
        return fcQuantidade;
    return cst <= pis09 ? fcNaoTributado : fcOutros;
}
// The rate and other groups carry a base and a percentage.
template <typename T>
bool ComBase(const T& o, const TContexto&)
{
    const TFormaCST f = FormaCST(int(o.CST));
    return f == fcAliquota || f == fcOutros;
}
// The quantity and other groups carry a quantity and a per-unit rate.
template <typename T>
bool ComQuantidade(const T& o, const TContexto&)
{
    const TFormaCST f = FormaCST(int(o.CST));
    return f == fcQuantidade || f == fcOutros;
}
// Every group except not-taxed carries the value.
template <typename T>
bool ComValor(const T& o, const TContexto&)
{
    return FormaCST(int(o.CST)) != fcNaoTributado;
}

}  // namespace

// With these conditions, a rate CST keeps vBC, pPIS and vPIS, and pis03 keeps qBCProd, vAliqProd
// and vPIS. An other CST keeps all five value rows, and a not-taxed one keeps only CST.
const TTabela<TPIS>& TabelaPIS()
{
    using T = TPIS;
    static const TTabela<T> t{
        C<T>("CST", {"CST"}, F::Codigo, CODIGO(CST, CstPis)),
        C<T>("vBC", {"vBC", "ValorBase"}, F::Decimal, CAMPO(vBC)).Quando(ComBase<T>),
        C<T>("pPIS", {"pPIS", "Aliquota"}, F::Decimal, CAMPO(pPIS)).Quando(ComBase<T>),
        C<T>("qBCProd", {"qBCProd", "Quantidade"}, F::Decimal, CAMPO(qBCProd)).Quando(ComQuantidade<T>),
        C<T>("vAliqProd", {"vAliqProd", "ValorAliquota"}, F::Decimal, CAMPO(vAliqProd)).Quando(ComQuantidade<T>),
        C<T>("vPIS", {"vPIS", "Valor"}, F::Decimal, CAMPO(vPIS)).Quando(ComValor<T>),
    };
    return t;
}

// Same conditions as PIS. FormaCST compares the COFINS CST by its int value against the PIS
// enumerators.
const TTabela<TCOFINS>& TabelaCOFINS()
{
    using T = TCOFINS;
    static const TTabela<T> t{
        C<T>("CST", {"CST"}, F::Codigo, CODIGO(CST, CstCofins)),
        C<T>("vBC", {"vBC", "ValorBase"}, F::Decimal, CAMPO(vBC)).Quando(ComBase<T>),
        C<T>("pCOFINS", {"pCOFINS", "Aliquota"}, F::Decimal, CAMPO(pCOFINS)).Quando(ComBase<T>),
        C<T>("qBCProd", {"qBCProd", "Quantidade"}, F::Decimal, CAMPO(qBCProd)).Quando(ComQuantidade<T>),
        C<T>("vAliqProd", {"vAliqProd", "ValorAliquota"}, F::Decimal, CAMPO(vAliqProd)).Quando(ComQuantidade<T>),
        C<T>("vCOFINS", {"vCOFINS", "Valor"}, F::Decimal, CAMPO(vCOFINS)).Quando(ComValor<T>),
    };
    return t;
}

// Read when TemContribuicaoST finds a base or a quantity. pPis also accepts AliquotaPerc, and
// vAliqProd accepts AliquotaValor.
const TTabela<TPISST>& TabelaPISST()
{
    using T = TPISST;
    static const TTabela<T> t{
        C<T>("vBc", {"vBC", "ValorBase"}, F::Decimal, CAMPO(vBc)),
        C<T>("pPis", {"pPis", "AliquotaPerc"}, F::Decimal, CAMPO(pPis)),
        C<T>("qBCProd", {"qBCProd", "Quantidade"}, F::Decimal, CAMPO(qBCProd)),
        C<T>("vAliqProd", {"vAliqProd", "AliquotaValor"}, F::Decimal, CAMPO(vAliqProd)),
        C<T>("vPIS", {"vPIS", "ValorPISST"}, F::Decimal, CAMPO(vPIS)),
    };
    return t;
}

// Read under the same test as PIS-ST, with the same older names for the rates.
const TTabela<TCOFINSST>& TabelaCOFINSST()
{
    using T = TCOFINSST;
    static const TTabela<T> t{
        C<T>("vBC", {"vBC", "ValorBase"}, F::Decimal, CAMPO(vBC)),
        C<T>("pCOFINS", {"pCOFINS", "AliquotaPerc"}, F::Decimal, CAMPO(pCOFINS)),
        C<T>("qBCProd", {"qBCProd", "Quantidade"}, F::Decimal, CAMPO(qBCProd)),
        C<T>("vAliqProd", {"vAliqProd", "AliquotaValor"}, F::Decimal, CAMPO(vAliqProd)),
        C<T>("vCOFINS", {"vCOFINS", "ValorCOFINSST"}, F::Decimal, CAMPO(vCOFINS)),
    };
    return t;
}

// The first row lists ValorBase before vBC, and the reader uses it as its gate, needing a value
// above zero. cMunFG is a strict integer, so a non-numeric value raises EConvertError. cPais
// defaults to "1058".
const TTabela<TISSQN>& TabelaISSQN()
{
    using T = TISSQN;
    static const TTabela<T> t{
        C<T>("vBC", {"ValorBase", "vBC"}, F::Decimal, CAMPO(vBC)),
        C<T>("vAliq", {"vAliq", "Aliquota"}, F::Decimal, CAMPO(vAliq)),
        C<T>("vISSQN", {"vISSQN", "ValorISSQN"}, F::Decimal, CAMPO(vISSQN)),
        C<T>("cMunFG", {"cMunFG", "MunicipioFatoGerador"}, F::InteiroEstrito, CAMPO(cMunFG)),
        C<T>("cListServ", {"cListServ", "CodigoServico"}, F::Texto, CAMPO(cListServ)),
        C<T>("cSitTrib", {"cSitTrib"}, F::Codigo, CODIGO(cSitTrib, ISSQNcSitTrib)),
        C<T>("vDeducao", {"vDeducao", "ValorDeducao"}, F::Decimal, CAMPO(vDeducao)),
        C<T>("vOutro", {"vOutro", "ValorOutro"}, F::Decimal, CAMPO(vOutro)),
        C<T>("vDescIncond", {"vDescIncond", "ValorDescontoIncondicional"}, F::Decimal, CAMPO(vDescIncond)),
        C<T>("vDescCond", {"vDescCond", "vDescontoCondicional"}, F::Decimal, CAMPO(vDescCond)),
        C<T>("vISSRet", {"vISSRet", "ValorISSRetido"}, F::Decimal, CAMPO(vISSRet)),
        C<T>("indISS", {"indISS"}, F::Codigo, CODIGO(indISS, IndISS)),
        C<T>("cServico", {"cServico"}, F::Texto, CAMPO(cServico)),
        C<T>("cMun", {"cMun"}, F::Inteiro, CAMPO(cMun), "0"),
        C<T>("cPais", {"cPais"}, F::Inteiro, CAMPO(cPais), "1058"),
        C<T>("nProcesso", {"nProcesso"}, F::Texto, CAMPO(nProcesso)),
        C<T>("indIncentivo", {"indIncentivo"}, F::Codigo, CODIGO(indIncentivo, IndIncentivo)),
    };
    return t;
}

// --- Totals, transport, billing and closing sections ---

const TTabela<TICMSTot>& TabelaTotal()
{
    using T = TICMSTot;
    // Read with no presence test. Each total also accepts a descriptive older name.
    static const TTabela<T> t{
        C<T>("vBC", {"vBC", "BaseICMS"}, F::Decimal, CAMPO(vBC)),
        C<T>("vICMS", {"vICMS", "ValorICMS"}, F::Decimal, CAMPO(vICMS)),
        C<T>("vICMSDeson", {"vICMSDeson"}, F::Decimal, CAMPO(vICMSDeson)),
        C<T>("vFCP", {"vFCP", "ValorFCP"}, F::Decimal, CAMPO(vFCP)),
        C<T>("vICMSUFDest", {"vICMSUFDest"}, F::Decimal, CAMPO(vICMSUFDest)),
        C<T>("vICMSUFRemet", {"vICMSUFRemet"}, F::Decimal, CAMPO(vICMSUFRemet)),
        C<T>("vFCPUFDest", {"vFCPUFDest"}, F::Decimal, CAMPO(vFCPUFDest)),
        C<T>("vBCST", {"vBCST", "BaseICMSSubstituicao"}, F::Decimal, CAMPO(vBCST)),
        C<T>("vST", {"vST", "ValorICMSSubstituicao"}, F::Decimal, CAMPO(vST)),
        C<T>("vFCPST", {"vFCPST", "ValorFCPST"}, F::Decimal, CAMPO(vFCPST)),
        C<T>("vFCPSTRet", {"vFCPSTRet", "ValorFCPSTRet"}, F::Decimal, CAMPO(vFCPSTRet)),
        C<T>("vProd", {"vProd", "ValorProduto"}, F::Decimal, CAMPO(vProd)),
        C<T>("vFrete", {"vFrete", "ValorFrete"}, F::Decimal, CAMPO(vFrete)),
        C<T>("vSeg", {"vSeg", "ValorSeguro"}, F::Decimal, CAMPO(vSeg)),
        C<T>("vDesc", {"vDesc", "ValorDesconto"}, F::Decimal, CAMPO(vDesc)),
        C<T>("vII", {"vII", "ValorII"}, F::Decimal, CAMPO(vII)),
        C<T>("vIPI", {"vIPI", "ValorIPI"}, F::Decimal, CAMPO(vIPI)),
        C<T>("vIPIDevol", {"vIPIDevol", "ValorIPIDevol"}, F::Decimal, CAMPO(vIPIDevol)),
        C<T>("vPIS", {"vPIS", "ValorPIS"}, F::Decimal, CAMPO(vPIS)),
        C<T>("vCOFINS", {"vCOFINS", "ValorCOFINS"}, F::Decimal, CAMPO(vCOFINS)),
        C<T>("vOutro", {"vOutro", "ValorOutrasDespesas"}, F::Decimal, CAMPO(vOutro)),
        C<T>("vNF", {"vNF", "ValorNota"}, F::Decimal, CAMPO(vNF)),
        C<T>("vTotTrib", {"vTotTrib"}, F::Decimal, CAMPO(vTotTrib)),
    };
    return t;
}

// dCompet is a date-time with default "0", and cRegTrib defaults to "1".
const TTabela<TISSQNtot>& TabelaISSQNtot()
{
    using T = TISSQNtot;
    static const TTabela<T> t{
        C<T>("vServ", {"vServ", "ValorServicos"}, F::Decimal, CAMPO(vServ)),
        C<T>("vBC", {"vBC", "ValorBaseISS"}, F::Decimal, CAMPO(vBC)),
        C<T>("vISS", {"vISS", "ValorISSQN"}, F::Decimal, CAMPO(vISS)),
        C<T>("vPIS", {"vPIS", "ValorPISISS"}, F::Decimal, CAMPO(vPIS)),
        C<T>("vCOFINS", {"vCOFINS", "ValorCONFINSISS"}, F::Decimal, CAMPO(vCOFINS)),
        C<T>("dCompet", {"dCompet"}, F::DataHora, CAMPO(dCompet), "0"),
        C<T>("vDeducao", {"vDeducao"}, F::Decimal, CAMPO(vDeducao)),
        C<T>("vOutro", {"vOutro"}, F::Decimal, CAMPO(vOutro)),
        C<T>("vDescIncond", {"vDescIncond"}, F::Decimal, CAMPO(vDescIncond)),
        C<T>("vDescCond", {"vDescCond"}, F::Decimal, CAMPO(vDescCond)),
        C<T>("vISSRet", {"vISSRet"}, F::Decimal, CAMPO(vISSRet)),
        C<T>("cRegTrib", {"cRegTrib"}, F::Codigo, CODIGO(cRegTrib, RegTribISSQN), "1"),
    };
    return t;
}

// Read with no presence test. Every row is a money value under a single name.
const TTabela<TretTrib>& TabelaRetTrib()
{
    using T = TretTrib;
    static const TTabela<T> t{
        C<T>("vRetPIS", {"vRetPIS"}, F::Decimal, CAMPO(vRetPIS)),
        C<T>("vRetCOFINS", {"vRetCOFINS"}, F::Decimal, CAMPO(vRetCOFINS)),
        C<T>("vRetCSLL", {"vRetCSLL"}, F::Decimal, CAMPO(vRetCSLL)),
        C<T>("vBCIRRF", {"vBCIRRF"}, F::Decimal, CAMPO(vBCIRRF)),
        C<T>("vIRRF", {"vIRRF"}, F::Decimal, CAMPO(vIRRF)),
        C<T>("vBCRetPrev", {"vBCRetPrev"}, F::Decimal, CAMPO(vBCRetPrev)),
        C<T>("vRetPrev", {"vRetPrev"}, F::Decimal, CAMPO(vRetPrev)),
    };
    return t;
}

// One table covers the carrier, the retained ICMS and the vehicle. The older names ValorBase,
// Aliquota, Valor and CidadeCod reach retTransp fields here, and modFrete defaults to "0".
const TTabela<TTransp>& TabelaTransportador()
{
    using T = TTransp;
    static const TTabela<T> t{
        C<T>("modFrete", {"modFrete", "FretePorConta"}, F::Codigo, CODIGO(modFrete, ModalidadeFrete), "0"),
        C<T>("CNPJCPF", {"CNPJCPF"}, F::Texto, CAMPO(Transporta.CNPJCPF)),
        C<T>("xNome", {"xNome", "NomeRazao"}, F::Texto, CAMPO(Transporta.xNome)),
        C<T>("IE", {"IE"}, F::Texto, CAMPO(Transporta.IE)),
        C<T>("xEnder", {"xEnder", "Endereco"}, F::Texto, CAMPO(Transporta.xEnder)),
        C<T>("xMun", {"xMun", "Cidade"}, F::Texto, CAMPO(Transporta.xMun)),
        C<T>("UF", {"UF"}, F::Texto, CAMPO(Transporta.UF)),
        C<T>("vServ", {"vServ", "ValorServico"}, F::Decimal, CAMPO(retTransp.vServ)),
        C<T>("vBCRet", {"vBCRet", "ValorBase"}, F::Decimal, CAMPO(retTransp.vBCRet)),
        C<T>("pICMSRet", {"pICMSRet", "Aliquota"}, F::Decimal, CAMPO(retTransp.pICMSRet)),
        C<T>("vICMSRet", {"vICMSRet", "Valor"}, F::Decimal, CAMPO(retTransp.vICMSRet)),
        C<T>("CFOP", {"CFOP"}, F::Texto, CAMPO(retTransp.CFOP)),
        C<T>("cMunFG", {"cMunFG", "CidadeCod"}, F::Inteiro, CAMPO(retTransp.cMunFG), "0"),
        C<T>("Placa", {"Placa"}, F::Texto, CAMPO(veicTransp.placa)),
        C<T>("UFPlaca", {"UFPlaca"}, F::Texto, CAMPO(veicTransp.UF)),
        C<T>("RNTC", {"RNTC"}, F::Texto, CAMPO(veicTransp.RNTC)),
        C<T>("vagao", {"vagao"}, F::Texto, CAMPO(vagao)),
        C<T>("balsa", {"balsa"}, F::Texto, CAMPO(balsa)),
    };
    return t;
}

// placa is the reader's loop test.
const TTabela<TreboqueCollectionItem>& TabelaReboque()
{
    using T = TreboqueCollectionItem;
    static const TTabela<T> t{
        C<T>("placa", {"placa"}, F::Texto, CAMPO(placa)),
        C<T>("UF", {"UF"}, F::Texto, CAMPO(UF)),
        C<T>("RNTC", {"RNTC"}, F::Texto, CAMPO(RNTC)),
    };
    return t;
}

// The reader tests every row here for a value, so any row added to this table also makes a volume
// count. marca is read only under "Marca".
const TTabela<TVolCollectionItem>& TabelaVolume()
{
    using T = TVolCollectionItem;
    static const TTabela<T> t{
        C<T>("qVol", {"qVol", "Quantidade"}, F::Inteiro, CAMPO(qVol), "0"),
        C<T>("esp", {"esp", "Especie"}, F::Texto, CAMPO(esp)),
        C<T>("marca", {"Marca"}, F::Texto, CAMPO(marca)),
        C<T>("nVol", {"nVol", "Numeracao"}, F::Texto, CAMPO(nVol)),
        C<T>("pesoL", {"pesoL", "PesoLiquido"}, F::Decimal, CAMPO(pesoL), "0"),
        C<T>("pesoB", {"pesoB", "PesoBruto"}, F::Decimal, CAMPO(pesoB), "0"),
    };
    return t;
}

// nLacre is the reader's loop test.
const TTabela<TLacresCollectionItem>& TabelaLacre()
{
    using T = TLacresCollectionItem;
    static const TTabela<T> t{C<T>("nLacre", {"nLacre"}, F::Texto, CAMPO(nLacre))};
    return t;
}

// Read with no presence test, from "Fatura" or else "fat".
const TTabela<TFat>& TabelaFatura()
{
    using T = TFat;
    static const TTabela<T> t{
        C<T>("nFat", {"nFat", "Numero"}, F::Texto, CAMPO(nFat)),
        C<T>("vOrig", {"vOrig", "ValorOriginal"}, F::Decimal, CAMPO(vOrig)),
        C<T>("vDesc", {"vDesc", "ValorDesconto"}, F::Decimal, CAMPO(vDesc)),
        C<T>("vLiq", {"vLiq", "ValorLiquido"}, F::Decimal, CAMPO(vLiq)),
    };
    return t;
}

// nDup, or failing that Numero, is the reader's loop test. dVenc is date-only with default "0".
const TTabela<TDupCollectionItem>& TabelaDuplicata()
{
    using T = TDupCollectionItem;
    static const TTabela<T> t{
        C<T>("nDup", {"nDup", "Numero"}, F::Texto, CAMPO(nDup)),
        C<T>("dVenc", {"dVenc", "DataVencimento"}, F::Data, CAMPO(dVenc), "0"),
        C<T>("vDup", {"vDup", "Valor"}, F::Decimal, CAMPO(vDup)),
    };
    return t;
}

// tPag is read from "tpag", the key the reader's loop tests. tBand defaults to "99".
const TTabela<TpagCollectionItem>& TabelaPag()
{
    using T = TpagCollectionItem;
    static const TTabela<T> t{
        C<T>("tPag", {"tpag"}, F::Codigo, CODIGO(tPag, FormaPagamento)),
        C<T>("xPag", {"xPag"}, F::Texto, CAMPO(xPag)),
        C<T>("vPag", {"vPag"}, F::Decimal, CAMPO(vPag)),
        C<T>("indPag", {"indPag"}, F::Codigo, CODIGO(indPag, IndicadorPagamento)),
        C<T>("tpIntegra", {"tpIntegra"}, F::Codigo, CODIGO(tpIntegra, TpIntegra)),
        C<T>("CNPJ", {"CNPJ"}, F::Texto, CAMPO(CNPJ)),
        C<T>("tBand", {"tBand"}, F::Codigo, CODIGO(tBand, BandeiraCartao), "99"),
        C<T>("cAut", {"cAut"}, F::Texto, CAMPO(cAut)),
    };
    return t;
}

// Read with no presence test.
const TTabela<TinfIntermed>& TabelaInfIntermed()
{
    using T = TinfIntermed;
    static const TTabela<T> t{
        C<T>("CNPJ", {"CNPJ"}, F::Texto, CAMPO(CNPJ)),
        C<T>("idCadIntTran", {"idCadIntTran"}, F::Texto, CAMPO(idCadIntTran)),
    };
    return t;
}

// Fisco and Complemento are accepted as older names.
const TTabela<TInfAdic>& TabelaDadosAdicionais()
{
    using T = TInfAdic;
    static const TTabela<T> t{
        C<T>("infAdFisco", {"infAdFisco", "Fisco"}, F::Texto, CAMPO(infAdFisco)),
        C<T>("infCpl", {"infCpl", "Complemento"}, F::Texto, CAMPO(infCpl)),
    };
    return t;
}

namespace {
// Returns by value, so TabelaObsCont and TabelaObsFisco each keep their own static copy. xCampo,
// the first row, is the reader's loop test.
template <typename T>
TTabela<T> TabelaObservacao()
{
    return {
        C<T>("xCampo", {"xCampo", "Campo"}, F::Texto, CAMPO(xCampo)),
        C<T>("xTexto", {"xTexto", "Texto"}, F::Texto, CAMPO(xTexto)),
    };
}
}  // namespace

const TTabela<TobsContCollectionItem>& TabelaObsCont()
{
    static const TTabela<TobsContCollectionItem> t = TabelaObservacao<TobsContCollectionItem>();
    return t;
}

const TTabela<TobsFiscoCollectionItem>& TabelaObsFisco()
{
    static const TTabela<TobsFiscoCollectionItem> t = TabelaObservacao<TobsFiscoCollectionItem>();
    return t;
}

// nProc is the reader's loop test, and indProc defaults to "0".
const TTabela<TprocRefCollectionItem>& TabelaProcRef()
{
    using T = TprocRefCollectionItem;
    static const TTabela<T> t{
        C<T>("nProc", {"nProc"}, F::Texto, CAMPO(nProc)),
        C<T>("indProc", {"indProc"}, F::Codigo, CODIGO(indProc, IndicadorProcesso), "0"),
    };
    return t;
}

// The reader checks UFembarq, then UFSaidaPais, before reading the rest.
const TTabela<TExporta>& TabelaExporta()
{
    using T = TExporta;
    static const TTabela<T> t{
        // An empty older key would hide the newer one from the reader's test.
        C<T>("UFembarq", {"UFembarq"}, F::Texto, CAMPO(UFembarq))
            .Quando([](const T& o, const TContexto&) { return !o.UFembarq.isEmpty(); }),
        C<T>("xLocEmbarq", {"xLocEmbarq"}, F::Texto, CAMPO(xLocEmbarq)),
        C<T>("UFSaidaPais", {"UFSaidaPais"}, F::Texto, CAMPO(UFSaidaPais)),
        C<T>("xLocExporta", {"xLocExporta"}, F::Texto, CAMPO(xLocExporta)),
        C<T>("xLocDespacho", {"xLocDespacho"}, F::Texto, CAMPO(xLocDespacho)),
    };
    return t;
}

// The reader reads compra when any of these three rows finds a value.
const TTabela<TCompra>& TabelaCompra()
{
    using T = TCompra;
    static const TTabela<T> t{
        C<T>("xNEmp", {"xNEmp"}, F::Texto, CAMPO(xNEmp)),
        C<T>("xPed", {"xPed"}, F::Texto, CAMPO(xPed)),
        C<T>("xCont", {"xCont"}, F::Texto, CAMPO(xCont)),
    };
    return t;
}

// Read with no test. The three quantities are Real, so they are held as double, while the money
// values are Decimal.
const TTabela<TCana>& TabelaCana()
{
    using T = TCana;
    static const TTabela<T> t{
        C<T>("safra", {"safra"}, F::Texto, CAMPO(safra)),
        C<T>("ref", {"ref"}, F::Texto, CAMPO(ref)),
        C<T>("qTotMes", {"qTotMes"}, F::Real, CAMPO(qTotMes)),
        C<T>("qTotAnt", {"qTotAnt"}, F::Real, CAMPO(qTotAnt)),
        C<T>("qTotGer", {"qTotGer"}, F::Real, CAMPO(qTotGer)),
        C<T>("vFor", {"vFor"}, F::Decimal, CAMPO(vFor)),
        C<T>("vTotDed", {"vTotDed"}, F::Decimal, CAMPO(vTotDed)),
        C<T>("vLiqFor", {"vLiqFor"}, F::Decimal, CAMPO(vLiqFor)),
    };
    return t;
}

// dia is both the reader's loop test and a strict integer, so a non-numeric day raises
// EConvertError.
const TTabela<TForDiaCollectionItem>& TabelaForDia()
{
    using T = TForDiaCollectionItem;
    static const TTabela<T> t{
        C<T>("dia", {"dia"}, F::InteiroEstrito, CAMPO(dia)),
        C<T>("qtde", {"qtde"}, F::Decimal, CAMPO(qtde)),
    };
    return t;
}

// xDed is the reader's loop test.
const TTabela<TDeducCollectionItem>& TabelaDeduc()
{
    using T = TDeducCollectionItem;
    static const TTabela<T> t{
        C<T>("xDed", {"xDed"}, F::Texto, CAMPO(xDed)),
        C<T>("vDed", {"vDed"}, F::Decimal, CAMPO(vDed)),
    };
    return t;
}

// Read only when the section exists. idCSRT defaults to "0".
const TTabela<TinfRespTec>& TabelaInfRespTec()
{
    using T = TinfRespTec;
    static const TTabela<T> t{
        C<T>("CNPJ", {"CNPJ"}, F::Texto, CAMPO(CNPJ)),
        C<T>("xContato", {"xContato"}, F::Texto, CAMPO(xContato)),
        C<T>("email", {"email"}, F::Texto, CAMPO(email)),
        C<T>("fone", {"fone"}, F::Texto, CAMPO(fone)),
        C<T>("idCSRT", {"idCSRT"}, F::Inteiro, CAMPO(idCSRT), "0"),
        C<T>("hashCSRT", {"hashCSRT"}, F::Texto, CAMPO(hashCSRT)),
    };
    return t;
}

// No row has a read name, so the reader finds none of these keys. LerNFeIni does not use this
// table.
const TTabela<TProcNFe>& TabelaProcNFe()
{
    using T = TProcNFe;
    static const TTabela<T> t{
        C<T>("tpAmb", {}, F::Codigo, CODIGO(tpAmb, TipoAmbiente)),
        C<T>("verAplic", {}, F::Texto, CAMPO(verAplic)),
        C<T>("chNFe", {}, F::Texto, CAMPO(chNFe)),
        C<T>("dhRecbto", {}, F::DataHora, CAMPO(dhRecbto)),
        C<T>("nProt", {}, F::Texto, CAMPO(nProt)),
        C<T>("digVal", {}, F::Texto, CAMPO(digVal)),
        C<T>("cStat", {}, F::Inteiro, CAMPO(cStat)),
        C<T>("xMotivo", {}, F::Texto, CAMPO(xMotivo)),
    };
    return t;
}

#undef CAMPO
#undef CODIGO

}  // namespace KerboNFeIni
