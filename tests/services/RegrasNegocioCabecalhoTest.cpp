// The header, NFC-e, NF-e and authorised-downloader rules: one field of a valid invoice
// changed at a time gives exactly its rejection lines, and a neighbouring value gives none.

#include "RegrasNegocioTest.h"


using namespace regrasteste;

namespace {

// Builds an "NFe"-prefixed access key from the invoice's own state, emitter, series, emission
// time, emission type, cNF and model, with only the number supplied by the caller. Passing a
// number other than the invoice's nNF gives a key that is well-formed but no longer matches the
// fields, which is what the 502 case needs. The emission type goes through its text form and then
// toInt so the key gets the numeric code rather than the enum value.
QString ChaveCom(const TNFe& n, int nNF)
{
    return QStringLiteral("NFe") + MontarChaveAcesso(n.Ide.cUF, n.Emit.CNPJCPF, n.Ide.serie, n.Ide.dEmi, nNF,
                                                     TipoEmissaoParaTexto(n.Ide.tpEmis).toInt(), n.Ide.cNF, n.Ide.modelo);
}

// Reception time: 300 seconds after the start of the run.
TDateTime Recebimento(double segundos)
{
    // Worked values: Recebimento(0) is kInicio + 300 s, Recebimento(1) is one second later, and
    // Recebimento(-601) is 301 s before kInicio. Callers then add or subtract 30 whole TDateTime
    // units on top of this for the 30-day limits, so a boundary can be tested one second on each
    // side.
    return TDateTime(kInicio + (300 + segundos) * kSegundo);
}

// Switches the emission type and also sets the justification and the contingency entry time, so
// that 557 (missing justification) and 558 (entry after reception) stay quiet. The entry time
// kInicio lies 300 s before Recebimento(0). A case that wants one of those rejections must undo
// the matching field after this call.
void EmContingencia(TNFe& n, TtessalTipoEmissao tipo)
{
    n.Ide.tpEmis = tipo;
    n.Ide.xJust = QStringLiteral("FALHA DE COMUNICACAO");
    n.Ide.dhCont = kInicio;
}

}  // namespace

TEST_F(RegrasNegocio, NotasValidasPassamEmTodasAsRegras)
{
    // Both fillers must give an empty failure string with no change applied. Every case below adds
    // one change to this baseline, so any line produced here would show up in every expectation.
    EXPECT_EQ(FalhasCom(PreencherNFe, [](TNFe&) {}), "");
    EXPECT_EQ(FalhasCom(PreencherNFCe, [](TNFe&) {}), "");
}

TEST_F(RegrasNegocio, VersaoDoLeiaute)
{
    // An NFC-e has no rule that depends on the version besides 701 and its payment sum (767).
    const std::string v701 = Linhas({QStringLiteral("701-Rejeição: Versão inválida")});
    // 3.09 is rejected and 3.1 accepted, so the lower limit is 3.1 inclusive. 0 stands for an
    // unset version, and 3.0 and 4.0 check each side of the accepted range.
    for (const auto& [versao, esperado] : std::vector<std::pair<double, std::string>>{
             {0, v701}, {3.0, v701}, {3.09, v701}, {3.1, ""}, {4.0, ""}}) {
        SCOPED_TRACE(versao);
        // The version is copied into v because a structured binding cannot be captured by a lambda
        // before C++20.
        EXPECT_EQ(FalhasCom(PreencherNFCe, [v = versao](TNFe& n) { n.infNFe.SetVersao(v); }), esperado);
    }
}

TEST_F(RegrasNegocio, Cabecalho)
{
    const QString k270 = QStringLiteral("270-Rejeição: Código Município do Fato Gerador: dígito inválido");
    // Each entry gives a label, a change to a valid NF-e, the rejection lines expected in that
    // order, and sometimes a neighbouring change that must give no lines. For example, cNF 123
    // equals the filled nNF and fails, while 124 passes. Setting cNF to -2 is expected to read as
    // zero. An emitter city of another state gives both 226 and 273. The 207 case also expects 253
    // first, because the key was built from the old CNPJ.
    Conferir(PreencherNFe, {
        {"502 key of another number", [](TNFe& n) { n.infNFe.ID = ChaveCom(n, 124); },
         {QStringLiteral("502-Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos "
                         "correspondentes")}},
        {"897 cNF equal to nNF", [](TNFe& n) { n.Ide.cNF = 123; },
         {QStringLiteral("897-Rejeição: Código numérico em formato inválido ")}, [](TNFe& n) { n.Ide.cNF = 124; }},
        {"897 forbidden cNF", [](TNFe& n) { n.Ide.cNF = 12345678; },
         {QStringLiteral("897-Rejeição: Código numérico em formato inválido ")}, [](TNFe& n) { n.Ide.cNF = 12345679; }},
        {"897 cNF really zero", [](TNFe& n) { n.Ide.cNF = -2; },
         {QStringLiteral("897-Rejeição: Código numérico em formato inválido ")}},
        {"226 273 emitter in another state",
         [](TNFe& n) { n.Emit.EnderEmit.cMun = kMunicipioRJ; },
         {QStringLiteral("226-Rejeição: Código da UF do Emitente diverge da UF autorizadora"),
          QStringLiteral("273-Rejeição: Código Município do Emitente: difere da UF do emitente")},
         [](TNFe& n) { n.Emit.EnderEmit.cMun = 3509502; }},
        {"703 one second after reception", [](TNFe& n) { n.Ide.dEmi = Recebimento(1); },
         {QStringLiteral("703-Rejeição: Data-Hora de Emissão posterior ao horário de recebimento")},
         [](TNFe& n) { n.Ide.dEmi = Recebimento(0); }},
        {"228 more than 30 days old", [](TNFe& n) { n.Ide.dEmi = TDateTime(Recebimento(-1) - 30); },
         {QStringLiteral("228-Rejeição: Data de Emissão muito atrasada")},
         [](TNFe& n) { n.Ide.dEmi = TDateTime(Recebimento(1) - 30); }},
        {"253 wrong check digit",
         [](TNFe& n) {
             // The last character of the Id is the key's check digit. Adding one modulo 10 always
             // changes it and keeps it a digit: 7 becomes 8, and 9 becomes 0.
             const int digito = n.infNFe.ID.back().digitValue();
             n.infNFe.ID.back() = QChar(u'0' + (digito + 1) % 10);
         },
         {QStringLiteral("253-Rejeição: Digito Verificador da chave de acesso composta inválida")}},
        {"270 cMunFG digit", [](TNFe& n) { n.Ide.cMunFG = 3550309; }, {k270}, [](TNFe& n) { n.Ide.cMunFG = 3509502; }},
        {"271 cMunFG of another state", [](TNFe& n) { n.Ide.cMunFG = kMunicipioRJ; },
         {QStringLiteral("271-Rejeição: Código Município do Fato Gerador: difere da UF do emitente")}},
        {"570 SVC emission outside contingency", [](TNFe& n) { EmContingencia(n, teSVCAN); },
         {QStringLiteral("570-Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC")}},
        {"252 environment", [](TNFe& n) { n.Ide.tpAmb = taProducao; },
         {QStringLiteral("252-Rejeição: Ambiente informado diverge do Ambiente de recebimento (Tipo do ambiente da "
                         "NF-e difere do ambiente do Web Service)")}},
        {"370 loose invoice in contingency",
         [](TNFe& n) {
             // A tax-authority loose invoice in FSDA contingency gives 370. The neighbour changes
             // only procEmi to the taxpayer form and keeps normal emission, and it passes.
             n.Ide.procEmi = peAvulsaFisco;
             EmContingencia(n, teFSDA);
         },
         {QStringLiteral("370-Rejeição: Nota Fiscal Avulsa com tipo de emissão inválido")},
         [](TNFe& n) { n.Ide.procEmi = peAvulsaContribuinte; }},
        {"556 justification in normal emission", [](TNFe& n) { n.Ide.xJust = QStringLiteral("X"); },
         {QStringLiteral("556-Justificativa de entrada em contingência não deve ser informada para tipo de emissão "
                         "normal")}},
        {"556 contingency time in normal emission", [](TNFe& n) { n.Ide.dhCont = kInicio; },
         {QStringLiteral("556-Justificativa de entrada em contingência não deve ser informada para tipo de emissão "
                         "normal")}},
        {"557 contingency without justification",
         [](TNFe& n) {
             // Starting from a complete contingency and clearing only the justification leaves 557
             // as the sole difference. The neighbour keeps the justification and passes, so
             // teContingencia by itself is accepted.
             EmContingencia(n, teContingencia);
             n.Ide.xJust.clear();
         },
         {QStringLiteral("557-A Justificativa de entrada em contingência deve ser informada")},
         [](TNFe& n) { EmContingencia(n, teContingencia); }},
        {"558 contingency after reception",
         [](TNFe& n) {
             // An entry time one second after reception fails, while exactly Recebimento(0)
             // passes. The comparison is therefore strictly later than reception.
             EmContingencia(n, teFSDA);
             n.Ide.dhCont = Recebimento(1);
         },
         {QStringLiteral("558-Rejeição: Data de entrada em contingência posterior a data de recebimento")},
         [](TNFe& n) {
             EmContingencia(n, teFSDA);
             n.Ide.dhCont = Recebimento(0);
         }},
        {"569 contingency more than 30 days old",
         [](TNFe& n) {
             // 30 days plus one second before reception gives 569, and 30 days less one second
             // passes. This mirrors the 228 pair for the emission time.
             EmContingencia(n, teFSDA);
             n.Ide.dhCont = TDateTime(Recebimento(-1) - 30);
         },
         {QStringLiteral("569-Rejeição: Data de entrada em contingência muito atrasada")},
         [](TNFe& n) {
             EmContingencia(n, teFSDA);
             n.Ide.dhCont = TDateTime(Recebimento(1) - 30);
         }},
        {"207 emitter CNPJ (the key also fails as a whole)",
         [](TNFe& n) { n.Emit.CNPJCPF = QStringLiteral("11222333000182"); },
         {QStringLiteral("253-Rejeição: Digito Verificador da chave de acesso composta inválida"),
          QStringLiteral("207-Rejeição: CNPJ do emitente inválido")}},
        {"272 emitter cMun digit", [](TNFe& n) { n.Emit.EnderEmit.cMun = 3550309; },
         {QStringLiteral("272-Rejeição: Código Município do Emitente: dígito inválido")}},
        {"229 209 no emitter IE", [](TNFe& n) { n.Emit.IE.clear(); },
         {QStringLiteral("229-Rejeição: IE do emitente não informada"),
          QStringLiteral("209-Rejeição: IE do emitente inválida ")}},
        {"209 emitter IE digit", [](TNFe& n) { n.Emit.IE = QStringLiteral("110042490115"); },
         {QStringLiteral("209-Rejeição: IE do emitente inválida ")}},
        {"208 recipient CNPJ", [](TNFe& n) { n.Dest.CNPJCPF = QStringLiteral("11444777000162"); },
         {QStringLiteral("208-Rejeição: CNPJ do destinatário inválido")},
         [](TNFe& n) { n.Dest.CNPJCPF = QStringLiteral("12345678909"); }},
    });
}

TEST_F(RegrasNegocio, LocaisDeRetiradaEEntregaETransportador)
{
    // Fills a withdrawal or delivery place with the street, city name, state and city code that
    // the 513, 515 and 276 to 279 rules read. Only the state and code vary between cases.
    const auto local = [](TLocalNFe& l, const char* uf, int cMun) {
        l.xLgr = QStringLiteral("RUA C");
        l.xMun = QStringLiteral("CIDADE");
        l.UF = QString::fromLatin1(uf);
        l.cMun = cMun;
    };
    // For "EX" only 9999999 is accepted. A city code that fails its digit check gives 276 or 278,
    // and a valid city code of another state gives 277 or 279. The carrier CNPJ neighbour "
    // 11222333000181 " passes with spaces on both sides, so surrounding whitespace does not make
    // the document invalid. A CPF-length carrier document is checked as a CPF (543), not as a
    // CNPJ.
    Conferir(PreencherNFe, {
        {"513 abroad without 9999999", [&](TNFe& n) { local(n.Retirada, "EX", 1234567); },
         {QStringLiteral("513-Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF retirada = \"EX\"")},
         [&](TNFe& n) { local(n.Retirada, "EX", 9999999); }},
        {"276 withdrawal cMun digit", [&](TNFe& n) { local(n.Retirada, "SP", 3550309); },
         {QStringLiteral("276-Rejeição: Código Município do Local de Retirada: dígito inválido")},
         [&](TNFe& n) { local(n.Retirada, "SP", kMunicipioSP); }},
        {"277 withdrawal cMun of another state", [&](TNFe& n) { local(n.Retirada, "RJ", kMunicipioSP); },
         {QStringLiteral("277-Rejeição: Código Município do Local de Retirada: difere da UF do Local de Retirada")},
         [&](TNFe& n) { local(n.Retirada, "RJ", kMunicipioRJ); }},
        {"515 abroad without 9999999", [&](TNFe& n) { local(n.Entrega, "EX", 1234567); },
         {QStringLiteral("515-Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF entrega = \"EX\"")},
         [&](TNFe& n) { local(n.Entrega, "EX", 9999999); }},
        {"278 delivery cMun digit", [&](TNFe& n) { local(n.Entrega, "SP", 3550309); },
         {QStringLiteral("278-Rejeição: Código Município do Local de Entrega: dígito inválido")}},
        {"279 delivery cMun of another state", [&](TNFe& n) { local(n.Entrega, "RJ", kMunicipioSP); },
         {QStringLiteral("279-Rejeição: Código Município do Local de Entrega: difere da UF do Local de Entrega")},
         [&](TNFe& n) { local(n.Entrega, "RJ", kMunicipioRJ); }},
        {"542 carrier CNPJ", [](TNFe& n) { n.Transp.Transporta.CNPJCPF = QStringLiteral("11222333000182"); },
         {QStringLiteral("542-Rejeição: CNPJ do Transportador inválido")},
         [](TNFe& n) { n.Transp.Transporta.CNPJCPF = QStringLiteral(" 11222333000181 "); }},
        {"543 carrier CPF", [](TNFe& n) { n.Transp.Transporta.CNPJCPF = QStringLiteral("12345678900"); },
         {QStringLiteral("543-Rejeição: CPF do Transportador inválido")},
         [](TNFe& n) { n.Transp.Transporta.CNPJCPF = QStringLiteral("12345678909"); }},
        {"559 544 carrier IE without state", [](TNFe& n) { n.Transp.Transporta.IE = kIESP; },
         {QStringLiteral("559-Rejeição: UF do Transportador não informada"),
          QStringLiteral("544-Rejeição: IE do Transportador inválida")},
         [](TNFe& n) {
             // A carrier IE with no state gives both 559 and 544. Adding state "SP" clears both,
             // so the IE is judged against the carrier's state. The next case keeps "SP" so that
             // only the bad IE digit is left.
             n.Transp.Transporta.IE = kIESP;
             n.Transp.Transporta.UF = QStringLiteral("SP");
         }},
        {"544 carrier IE digit",
         [](TNFe& n) {
             n.Transp.Transporta.IE = QStringLiteral("110042490115");
             n.Transp.Transporta.UF = QStringLiteral("SP");
         },
         {QStringLiteral("544-Rejeição: IE do Transportador inválida")}},
    });
}

TEST_F(RegrasNegocio, ContingenciaConfigurada)
{
    const std::string k571 = Linhas({QStringLiteral("571-Rejeição: Tipo de Emissão informado diferente de 3 para contingência SCAN")});
    const std::string k713 =
        Linhas({QStringLiteral("713-Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada")});
    // The configured emission form is shared by all later calls in this test. With SCAN
    // configured, a normal-emission invoice gets 571 and a SCAN contingency passes.
    parametros.FormaEmissao = teSCAN;
    EXPECT_EQ(FalhasCom(PreencherNFe, [](TNFe&) {}), k571);
    EXPECT_EQ(FalhasCom(PreencherNFe, [](TNFe& n) { EmContingencia(n, teSCAN); }), "");
    // With SVCRS configured, an SVCAN invoice still passes. This shows that 713 accepts either SVC
    // type, not only the one configured.
    parametros.FormaEmissao = teSVCRS;
    EXPECT_EQ(FalhasCom(PreencherNFe, [](TNFe&) {}), k713);
    EXPECT_EQ(FalhasCom(PreencherNFe, [](TNFe& n) { EmContingencia(n, teSVCAN); }), "");
    // FormaEmissao is reset before the state is changed, or 713 would join the expected 226. With
    // authorising state 33, the invoice filled for the SP emitter gets 226 alone.
    parametros.FormaEmissao = teNormal;
    parametros.UFCodigo = 33;
    EXPECT_EQ(FalhasCom(PreencherNFe, [](TNFe&) {}),
              Linhas({QStringLiteral("226-Rejeição: Código da UF do Emitente diverge da UF autorizadora")}));
}

TEST_F(RegrasNegocio, RegrasDaNFCe)
{
    // Sets up home delivery with a carrier document and name and a recipient street. This is the
    // least the NFC-e needs to pass 786 and 787, so it serves as the passing neighbour in several
    // cases.
    const auto entregaEmDomicilio = [](TNFe& n) {
        n.Ide.indPres = pcEntregaDomicilio;
        n.Transp.Transporta.CNPJCPF = kCNPJDestinatario;
        n.Transp.Transporta.xNome = QStringLiteral("TRANSPORTADORA");
        n.Dest.EnderDest.xLgr = QStringLiteral("RUA DO CONSUMIDOR");
    };
    // For 704, Recebimento(-601), which is kInicio - 301 s, fails, and Recebimento(-600), which is
    // kInicio - 300 s, passes. For 709 the electronic-message DANFE passes where portrait fails. A
    // recipient IE of " \t" passes where kIESP gives 729, so a whitespace-only IE counts as
    // absent.
    Conferir(PreencherNFCe, {
        {"704 more than 300 seconds before the start", [](TNFe& n) { n.Ide.dEmi = Recebimento(-601); },
         {QStringLiteral("704-Rejeição: NFC-e com Data-Hora de emissão atrasada")},
         [](TNFe& n) { n.Ide.dEmi = Recebimento(-600); }},
        {"704 not in off-line contingency",
         [](TNFe& n) {
             // kInicio - 1 is a whole day earlier, far past the 300 s limit. Yet only 712 appears
             // under off-line contingency, and nothing at all under teContingencia, so 704 is not
             // applied to contingency emissions.
             n.Ide.dEmi = TDateTime(kInicio - 1);
             EmContingencia(n, teOffLine);
         },
         {QStringLiteral("712-Rejeição: NF-e com contingência off-line")},
         [](TNFe& n) {
             n.Ide.dEmi = TDateTime(kInicio - 1);
             EmContingencia(n, teContingencia);
         }},
        {"705 exit date", [](TNFe& n) { n.Ide.dSaiEnt = kInicio; },
         {QStringLiteral("705-Rejeição: NFC-e com data de entrada/saída")}},
        {"706 entry", [](TNFe& n) { n.Ide.tpNF = tnEntrada; },
         {QStringLiteral("706-Rejeição: NFC-e para operação de entrada")}},
        {"707 interstate", [](TNFe& n) { n.Ide.idDest = doInterestadual; },
         {QStringLiteral("707-NFC-e para operação interestadual ou com o exterior")}},
        {"709 portrait DANFE", [](TNFe& n) { n.Ide.tpImp = tiRetrato; },
         {QStringLiteral("709-Rejeição: NFC-e com formato de DANFE inválido")},
         [](TNFe& n) { n.Ide.tpImp = tiMsgEletronica; }},
        {"570 782 SCAN", [](TNFe& n) { EmContingencia(n, teSCAN); },
         {QStringLiteral("570-Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC"),
          QStringLiteral("782-Rejeição: NFC-e não é autorizada pelo SCAN")}},
        {"570 783 SVC", [](TNFe& n) { EmContingencia(n, teSVCRS); },
         {QStringLiteral("570-Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC"),
          QStringLiteral("783-Rejeição: NFC-e não é autorizada pela SVC")}},
        {"715 purpose", [](TNFe& n) { n.Ide.finNFe = fnAjuste; },
         {QStringLiteral("715-Rejeição: Rejeição: NFC-e com finalidade inválida")}},
        {"716 not final consumer", [](TNFe& n) { n.Ide.indFinal = cfNao; },
         {QStringLiteral("716-Rejeição: NFC-e em operação não destinada a consumidor final")}},
        {"717 not present, 785 refuses no real state", [](TNFe& n) { n.Ide.indPres = pcInternet; },
         {QStringLiteral("717-Rejeição: NFC-e em operação não presencial")}, entregaEmDomicilio},
        {"708 reference", [](TNFe& n) { n.Ide.NFref.New(); },
         {QStringLiteral("708-Rejeição: NFC-e não pode referenciar documento fiscal")}},
        {"718 IEST", [](TNFe& n) { n.Emit.IEST = QStringLiteral("123"); },
         {QStringLiteral("718-Rejeição: NFC-e não deve informar IE de Substituto Tributário")}},
        {"787 delivery without address",
         [&](TNFe& n) {
             // A street made only of spaces still counts as missing for 787. The neighbour has an
             // empty recipient street but a street in the delivery place, and it passes, so either
             // address satisfies the rule.
             entregaEmDomicilio(n);
             n.Dest.EnderDest.xLgr = QStringLiteral("  ");
         },
         {QStringLiteral("787-Rejeição: NFC-e de entrega a domicílio sem a identificação do destinatário")},
         [&](TNFe& n) {
             entregaEmDomicilio(n);
             n.Dest.EnderDest.xLgr.clear();
             n.Entrega.xLgr = QStringLiteral("RUA DA ENTREGA");
         }},
        {"789 taxpayer recipient", [](TNFe& n) { n.Dest.indIEDest = inIsento; },
         {QStringLiteral("789-Rejeição: NFC-e para destinatário contribuinte de ICMS")}},
        {"729 recipient IE", [](TNFe& n) { n.Dest.IE = kIESP; },
         {QStringLiteral("729-Rejeição: NFC-e com informação da IE do destinatário")},
         [](TNFe& n) { n.Dest.IE = QStringLiteral(" \t"); }},
        {"730 SUFRAMA", [](TNFe& n) { n.Dest.ISUF = QStringLiteral("123"); },
         {QStringLiteral("730-Rejeição: NFC-e com Inscrição Suframa")}},
        {"753 freight", [](TNFe& n) { n.Transp.modFrete = mfContaEmitente; }, {QStringLiteral("753-Rejeição: NFC-e com Frete")},
         [&](TNFe& n) {
             // Freight alone gives 753, but the same freight with home delivery passes, so freight
             // is only allowed for delivery.
             entregaEmDomicilio(n);
             n.Transp.modFrete = mfContaEmitente;
         }},
        {"754 carrier", [](TNFe& n) { n.Transp.Transporta.UF = QStringLiteral("SP"); },
         {QStringLiteral("754-Rejeição: NFC-e com dados do Transportador")}},
        {"786 delivery without carrier",
         [&](TNFe& n) {
             // The carrier name set by entregaEmDomicilio stays, yet clearing only the document
             // gives 786. The name by itself does not count as carrier data.
             entregaEmDomicilio(n);
             n.Transp.Transporta.CNPJCPF.clear();
         },
         {QStringLiteral("786-Rejeição: NFC-e de entrega a domicílio sem dados do Transportador")}},
        {"755 retention", [](TNFe& n) { n.Transp.retTransp.CFOP = QStringLiteral("5353"); },
         {QStringLiteral("755-Rejeição: NFC-e com dados de Retenção do ICMS no Transporte")}},
        {"756 vehicle", [](TNFe& n) { n.Transp.veicTransp.placa = QStringLiteral("ABC1234"); },
         {QStringLiteral("756-Rejeição: NFC-e com dados do veículo de Transporte")}},
        {"757 trailer", [](TNFe& n) { n.Transp.Reboque.New(); },
         {QStringLiteral("757-Rejeição: NFC-e com dados de Reboque do veículo de Transporte")}},
        {"758 wagon", [](TNFe& n) { n.Transp.vagao = QStringLiteral("V"); },
         {QStringLiteral("758-Rejeição: NFC-e com dados do Vagão de Transporte")}},
        {"759 ferry", [](TNFe& n) { n.Transp.balsa = QStringLiteral("B"); },
         {QStringLiteral("759-Rejeição: NFC-e com dados da Balsa de Transporte")}},
        {"760 billing", [](TNFe& n) { n.Cobr.Dup.New(); },
         {QStringLiteral("760-Rejeição: NFC-e com dados de cobrança (Fatura, Duplicata)")}},
        {"769 865 no payment", [](TNFe& n) { n.pag.Clear(); },
         {QStringLiteral("769-Rejeição: NFC-e deve possuir o grupo de Formas de Pagamento"),
          QStringLiteral("865-Rejeição: Total dos pagamentos menor que o total da nota")}},
        {"762 purchase", [](TNFe& n) { n.compra.xPed = QStringLiteral("P1"); },
         {QStringLiteral("762-Rejeição: NFC-e com dados de compras (Empenho, Pedido, Contrato)")}},
        {"763 sugar cane", [](TNFe& n) { n.cana.deduc.New(); },
         {QStringLiteral("763-Rejeição: NFC-e com dados de aquisição de Cana")}},
    });
}

TEST_F(RegrasNegocio, RegrasDaNFe)
{
    // Makes a consistent interstate destination, with RJ as the state and an RJ city code. It is
    // used as a base that later cases change one field of, and as the neighbour for 721.
    const auto paraOutroEstado = [](TNFe& n) {
        n.Ide.idDest = doInterestadual;
        n.Dest.EnderDest.UF = QStringLiteral("RJ");
        n.Dest.EnderDest.cMun = kMunicipioRJ;
    };
    // Makes a consistent export destination, with state "EX" and city 9999999, which is the pair
    // that 509 and 727 require.
    const auto paraOExterior = [](TNFe& n) {
        n.Ide.idDest = doExterior;
        n.Dest.EnderDest.UF = QStringLiteral("EX");
        n.Dest.EnderDest.cMun = 9999999;
    };
    // Adds one referenced paper invoice with the given CNPJ, state code and number. The state and
    // CNPJ are what 269 and 678 compare against the emitter.
    const auto referencia = [](TNFe& n, const QString& cnpj, int cUF, int nNF) {
        TNFrefCollectionItem* r = n.Ide.NFref.New();
        r->RefNF.CNPJ = cnpj;
        r->RefNF.cUF = cUF;
        r->RefNF.nNF = nNF;
    };
    // Exit one second more than 30 days after reception gives 504, and one second less passes. An
    // exit 30 days old also comes before emission, so 505 and 506 appear together. For 506, one
    // second before kInicio fails and kInicio passes. The landscape DANFE passes where the NFC-e
    // format gives 710.
    Conferir(PreencherNFe, {
        {"504 exit too far ahead", [](TNFe& n) { n.Ide.dSaiEnt = TDateTime(Recebimento(1) + 30); },
         {QStringLiteral("504-Rejeição: Data de Entrada/Saída posterior ao permitido")},
         [](TNFe& n) { n.Ide.dSaiEnt = TDateTime(Recebimento(-1) + 30); }},
        {"505 506 exit too old", [](TNFe& n) { n.Ide.dSaiEnt = TDateTime(Recebimento(-1) - 30); },
         {QStringLiteral("505-Rejeição: Data de Entrada/Saída anterior ao permitido"),
          QStringLiteral("506-Rejeição: Data de Saída menor que a Data de Emissão")}},
        {"506 exit before emission", [](TNFe& n) { n.Ide.dSaiEnt = TDateTime(kInicio - kSegundo); },
         {QStringLiteral("506-Rejeição: Data de Saída menor que a Data de Emissão")},
         [](TNFe& n) { n.Ide.dSaiEnt = kInicio; }},
        {"710 NFC-e DANFE", [](TNFe& n) { n.Ide.tpImp = tiNFCe; },
         {QStringLiteral("710-Rejeição: NF-e com formato de DANFE inválido")}, [](TNFe& n) { n.Ide.tpImp = tiPaisagem; }},
        {"711 off-line", [](TNFe& n) { EmContingencia(n, teOffLine); },
         {QStringLiteral("711-Rejeição: NF-e com contingência off-line")}},
        {"254 complement without reference", [](TNFe& n) { n.Ide.finNFe = fnComplementar; },
         {QStringLiteral("254-Rejeição: NF-e complementar não possui NF referenciada")},
         [&](TNFe& n) {
             // A complement with exactly one reference of the same CNPJ and state 35 passes.
             // Changing the CNPJ gives 269, changing the state to 33 gives 678, and adding a
             // second reference gives 255.
             n.Ide.finNFe = fnComplementar;
             referencia(n, kCNPJEmitente, 35, 5);
         }},
        {"255 complement of two",
         [&](TNFe& n) {
             n.Ide.finNFe = fnComplementar;
             referencia(n, kCNPJEmitente, 35, 5);
             referencia(n, kCNPJEmitente, 35, 6);
         },
         {QStringLiteral("255-Rejeição: NF-e complementar possui mais de uma NF referenciada")}},
        {"269 complement of another emitter",
         [&](TNFe& n) {
             n.Ide.finNFe = fnComplementar;
             referencia(n, kCNPJDestinatario, 35, 5);
         },
         {QStringLiteral("269-Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada")}},
        {"678 complement of another state",
         [&](TNFe& n) {
             n.Ide.finNFe = fnComplementar;
             referencia(n, kCNPJEmitente, 33, 5);
         },
         {QStringLiteral("678-Rejeição: NF referenciada com UF diferente da NF-e complementar")}},
        {"321 871 return without reference", [](TNFe& n) { n.Ide.finNFe = fnDevolucao; },
         {QStringLiteral("321-Rejeição: NF-e devolução não possui NF referenciada"),
          QStringLiteral("871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção Sem Pagamento")},
         [&](TNFe& n) {
             // A return needs a reference and the "no payment" type together. pag[0] relies on the
             // filler leaving at least one payment entry, which the 769 case confirms.
             n.Ide.finNFe = fnDevolucao;
             n.Ide.NFref.New()->refNFe = QStringLiteral("35260311222333000181550010000000051000000050");
             n.pag[0]->tPag = fpSemPagamento;
         }},
        {"794 home delivery", [](TNFe& n) { n.Ide.indPres = pcEntregaDomicilio; },
         {QStringLiteral("794-Rejeição: NF-e com indicativo de NFC-e com entrega a domicílio")}},
        {"237 recipient CPF", [](TNFe& n) { n.Dest.CNPJCPF = QStringLiteral("12345678900"); },
         {QStringLiteral("237-Rejeição: CPF do destinatário inválido")},
         [](TNFe& n) { n.Dest.CNPJCPF = QStringLiteral("12345678909"); }},
        {"721 interstate without document",
         [&](TNFe& n) {
             // A blank-only document on an interstate operation gives 721. The neighbour keeps the
             // filled recipient document and passes.
             paraOutroEstado(n);
             n.Dest.CNPJCPF = QStringLiteral(" ");
         },
         {QStringLiteral("721-Rejeição: Operação interestadual deve informar CNPJ ou CPF")}, paraOutroEstado},
        {"723 foreigner not final consumer", [](TNFe& n) { n.Dest.idEstrangeiro = QStringLiteral("P123"); },
         {QStringLiteral("723-Rejeição: Operação interna com idEstrangeiro informado deve ser para consumidor final")},
         [](TNFe& n) {
             // A foreign id on an internal operation passes only when the buyer is marked as final
             // consumer.
             n.Dest.idEstrangeiro = QStringLiteral("P123");
             n.Ide.indFinal = cfConsumidorFinal;
         }},
        {"724 no recipient name", [](TNFe& n) { n.Dest.xNome = QStringLiteral(" "); },
         {QStringLiteral("724-Rejeição: NF-e sem o nome do destinatário")}},
        {"726 no recipient street", [](TNFe& n) { n.Dest.EnderDest.xLgr.clear(); },
         {QStringLiteral("726-Rejeição: NF-e sem a informação de endereço do destinatário")}},
        {"509 abroad with a municipality",
         [](TNFe& n) {
             n.Dest.EnderDest.UF = QStringLiteral("EX");
             n.Dest.EnderDest.cMun = kMunicipioSP;
         },
         {QStringLiteral("509-Rejeição: Informado código de município diferente de \"9999999\" para operação com o "
                         "exterior")}},
        {"727 export inside the country", [](TNFe& n) { n.Ide.idDest = doExterior; },
         {QStringLiteral("727-Rejeição: Operação com Exterior e UF diferente de EX")}, paraOExterior},
        {"771 interstate abroad",
         [&](TNFe& n) {
             // Starts from a valid export and flips only idDest to interstate, so the "EX"
             // destination gives 771 alone.
             paraOExterior(n);
             n.Ide.idDest = doInterestadual;
         },
         {QStringLiteral("771-Rejeição: Operação Interestadual e UF de destino com EX")}},
        {"773 internal to another state, not present",
         [&](TNFe& n) {
             // An internal operation to another state passes with the filled presence, and gives
             // 773 only once it is marked as internet.
             paraOutroEstado(n);
             n.Ide.idDest = doInterna;
             n.Ide.indPres = pcInternet;
         },
         {QStringLiteral("773-Rejeição: Operação Interna e UF de destino difere da UF do emitente - não presencial")},
         [&](TNFe& n) {
             paraOutroEstado(n);
             n.Ide.idDest = doInterna;
         }},
        {"790 export to a taxpayer",
         [&](TNFe& n) {
             paraOExterior(n);
             n.Dest.indIEDest = inContribuinte;
         },
         {QStringLiteral("790-Rejeição: Operação com Exterior para destinatário Contribuinte de ICMS")}},
        {"768 payment below 4.00", [](TNFe& n) { n.infNFe.SetVersao(3.1); },
         {QStringLiteral("768-Rejeição: NF-e não deve possuir o grupo de Formas de Pagamento")},
         [](TNFe& n) {
             // At version 3.1 the payment group must be absent: keeping it gives 768 and clearing
             // it passes. At the filled version, clearing it gives 769 instead.
             n.infNFe.SetVersao(3.1);
             n.pag.Clear();
         }},
        {"769 no payment", [](TNFe& n) { n.pag.Clear(); },
         {QStringLiteral("769-Rejeição: NF-e deve possuir o grupo de Formas de Pagamento")}},
        {"864 outside the shop without reference", [](TNFe& n) { n.Ide.indPres = pcPresencialForaEstabelecimento; },
         {QStringLiteral("864-Rejeição: NF-e com indicativo de Operação presencial, fora do estabelecimento e não "
                         "informada NF referenciada")},
         [&](TNFe& n) {
             // Presence outside the establishment passes once a reference is added.
             n.Ide.indPres = pcPresencialForaEstabelecimento;
             referencia(n, kCNPJEmitente, 35, 5);
         }},
        {"868 interstate with vehicle and trailer",
         [&](TNFe& n) {
             // The vehicle and trailer together give 868 on an interstate operation. The neighbour
             // keeps the RNTC on the filled internal destination with no trailer and passes.
             paraOutroEstado(n);
             n.Transp.veicTransp.RNTC = QStringLiteral("123");
             n.Transp.Reboque.New();
         },
         {QStringLiteral("868-Rejeição: Grupos Veiculo Transporte e Reboque não devem ser informados")},
         [](TNFe& n) { n.Transp.veicTransp.RNTC = QStringLiteral("123"); }},
    });
}

TEST_F(RegrasNegocio, FaturaEDuplicatasDaNFe)
{
    // Fills the bill header with a number, original value, discount and net value, which are the
    // fields 895 and 896 compare.
    const auto fatura = [](TNFe& n, Currency vOrig, Currency vDesc, Currency vLiq) {
        n.Cobr.Fat.nFat = QStringLiteral("1");
        n.Cobr.Fat.vOrig = vOrig;
        n.Cobr.Fat.vDesc = vDesc;
        n.Cobr.Fat.vLiq = vLiq;
    };
    // This sentinel makes duplicata leave the due date as a default TDateTime, meaning unset. Any
    // other value is a day offset.
    constexpr double kSemData = -1000;
    const auto duplicata = [](TNFe& n, const char* nDup, double dias, Currency vDup) {
        TDupCollectionItem* d = n.Cobr.Dup.New();
        d->nDup = QString::fromLatin1(nDup);
        // DateOf drops the time of day, so 0 means the emission day itself and -1 the day before.
        d->dVenc = dias == kSemData ? TDateTime() : TDateTime(DateOf(kInicio) + dias);
        d->vDup = vDup;
    };
    const QString k894 =
        QStringLiteral("894-Rejeição: Data de vencimento da parcela não informada ou menor que Data de Emissão");
    const QString k867 = QStringLiteral("867-Rejeição: Data de vencimento da parcela não informada ou menor que a Data "
                                        "de vencimento da parcela anterior");
    const QString k872 = QStringLiteral("872-Rejeição: Soma do valor das parcelas difere do Valor Líquido da Fatura");
    // A discount of 101 on 100 gives 895, and an equal discount with net 0 passes. A net of 90.01
    // for 100 - 10 gives 896 while 90 passes, so the net must match exactly.
    Conferir(PreencherNFe, {
        {"895 discount above the original", [&](TNFe& n) { fatura(n, 100, 101, -1); },
         {QStringLiteral("895-Rejeição: Valor do Desconto da Fatura maior que Valor Original da Fatura")},
         [&](TNFe& n) { fatura(n, 100, 100, 0); }},
        {"896 net amount", [&](TNFe& n) { fatura(n, 100, 10, Currency(90.01)); },
         {QStringLiteral("896-Rejeição: Valor Liquido da Fatura difere do Valor Original menos o Valor do Desconto")},
         [&](TNFe& n) { fatura(n, 100, 10, 90); }},
        {"857 instalment without number",
         [&](TNFe& n) {
             fatura(n, 100, 0, 100);
             duplicata(n, "", 30, 100);
         },
         {QStringLiteral("857-Rejeição: Número da parcela inválido ou não informado")},
         [&](TNFe& n) {
             fatura(n, 100, 0, 100);
             duplicata(n, "001", 30, 100);
         }},
        {"894 867 due before emission",
         [&](TNFe& n) {
             // A first instalment due before emission gives 867 as well as 894. The same day
             // passes for both.
             fatura(n, 100, 0, 100);
             duplicata(n, "001", -1, 100);
         },
         {k894, k867},
         [&](TNFe& n) {
             fatura(n, 100, 0, 100);
             duplicata(n, "001", 0, 100);
         }},
        {"894 867 unset due date",
         [&](TNFe& n) {
             fatura(n, 100, 0, 100);
             duplicata(n, "001", kSemData, 100);
         },
         {k894, k867}},
        {"867 out of order",
         [&](TNFe& n) {
             // Due days 30 then 20 give 867, while 30 then 30 pass, so due dates only need to be
             // non-decreasing.
             fatura(n, 100, 0, 100);
             duplicata(n, "001", 30, 50);
             duplicata(n, "002", 20, 50);
         },
         {k867},
         [&](TNFe& n) {
             fatura(n, 100, 0, 100);
             duplicata(n, "001", 30, 50);
             duplicata(n, "002", 30, 50);
         }},
        {"872 instalments below the net amount",
         [&](TNFe& n) {
             // 99.99 against a net of 100 gives 872.
             fatura(n, 100, 0, 100);
             duplicata(n, "001", 30, Currency(99.99));
         },
         {k872},
         [&](TNFe& n) {
             // above the net amount and at least the original less the discount
             fatura(n, 100, 0, 100);
             duplicata(n, "001", 30, 110);
         }},
    });
    // Devolution and adjustment invoices are not billed: none of these rules runs for them.
    EXPECT_EQ(FalhasCom(PreencherNFe,
                        [&](TNFe& n) {
                            // In a normal invoice these values would give 895, 896, 857 and 894.
                            n.Ide.finNFe = fnAjuste;
                            fatura(n, 100, 101, 5);
                            duplicata(n, "", -1, 1);
                        }),
              "");
}

TEST_F(RegrasNegocio, AutorizadosAoDownload)
{
    const QString k325 = QStringLiteral("325-Rejeição: CPF autorizado para download inválido");
    const QString k323 = QStringLiteral("323-Rejeição: CNPJ autorizado para download inválido");
    // Returns a change that appends one authorised-downloader entry with the given text. The
    // pointer captured is a string literal, so it is still valid when the change runs later.
    const auto autorizado = [](const char* doc) {
        return [doc](TNFe& n) { n.autXML.New()->CNPJCPF = QString::fromLatin1(doc); };
    };
    // An empty entry gives the CPF error 325, not 323. " 123.456.789-09 " passes, so dots, dashes
    // and surrounding spaces are ignored.
    Conferir(PreencherNFCe, {
        {"325 empty entry", autorizado(""), {k325}, autorizado("12345678909")},
        {"325 CPF digit", autorizado("12345678900"), {k325}, autorizado(" 123.456.789-09 ")},
        {"323 CNPJ digit", autorizado("11222333000182"), {k323}, autorizado("11222333000181")},
    });
    // Each entry has its own line, in order.
    EXPECT_EQ(FalhasCom(PreencherNFe,
                        [](TNFe& n) {
                            // The valid middle CNPJ adds nothing. "1" is reported as an invalid
                            // CPF, so a short document is checked as a CPF.
                            n.autXML.New()->CNPJCPF = QStringLiteral("11222333000182");
                            n.autXML.New()->CNPJCPF = QStringLiteral("11222333000181");
                            n.autXML.New()->CNPJCPF = QStringLiteral("1");
                        }),
              Linhas({k323, k325}));
}
