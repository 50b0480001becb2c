// The event model, the envEvento batch writer and the reader of event answers and stored events.

#include "IcpPki.h"
#include "KerboDFeSSL.h"
#include "KerboDFeUtil.h"
#include "KerboUtilXml.h"
#include "TestSupport.h"
#include "tessalAuxiliar.h"
#include "tessalEnvEventoNFe.h"
#include "tessalEventoNFe.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Namespace URI used to build expected XML, to configure the signer and to qualify the extracted
// detail.
const QString kNamespaceNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// Tries the folder beside the executable first, then the copy under the source tree's
// third_party_data. Returns an empty string when neither holds the batch schema.
QString PastaSchemas()
{
    const QString aoLado = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/Schemas/NFe");
    if (QFileInfo::exists(aoLado + QStringLiteral("/envEvento_v1.00.xsd")))
        return aoLado;
    const QString instalada = QStringLiteral(TRATAXML_SOURCE_DIR) + QStringLiteral("/third_party_data/Schemas/NFe");
    return QFileInfo::exists(instalada + QStringLiteral("/envEvento_v1.00.xsd")) ? instalada : QString();
}

// A valid key of model 55 from the test company, series 1.
QString ChaveTeste(int modelo = 55, int serie = 1, const QString& emitente = testsupport::icp::kCNPJ)
{
    // The parameters change model, series or emitter. AutorDoEvento uses series 920 with a CPF so
    // the emitter in the key is read as a CPF.
    return MontarChaveAcesso(35, emitente, serie, EncodeDate(2024, 3, 10), 142, 1, 10714004, modelo);
}

// Puts the time-zone settings in manual mode at -03:00 for the life of the object, so dhEvento is
// written with that offset. The destructor returns to system detection when the test's scope ends.
struct FusoFixo {
    FusoFixo()
    {
        ConfiguracaoFusoHorario().SetModoDeteccao(tzManual);
        ConfiguracaoFusoHorario().SetTimeZoneStr(QStringLiteral("-03:00"));
    }
    ~FusoFixo() { ConfiguracaoFusoHorario().SetModoDeteccao(tzSistema); }
};

// Appends an event to the batch, fills the fields every test needs, and returns a reference to it.
// Callers can then change one field in place, as in NovoEvento(lote, tipo).nSeqEvento = 0.
TInfEvento& NovoEvento(TEventoNFe& lote, TtessalTpEvento tipo, const QString& chave = ChaveTeste())
{
    TInfEvento& e = lote.Evento.New()->InfEvento;
    e.SetcOrgao(91);
    e.tpAmb = taHomologacao;
    e.CNPJ = testsupport::icp::kCNPJ;
    e.chNFe = chave;
    // Written as local time; with FusoFixo active the output carries -03:00.
    e.dhEvento = TDateTime(EncodeDate(2024, 3, 11) + EncodeTime(10, 20, 30, 0));
    e.tpEvento = tipo;
    e.nSeqEvento = 1;
    return e;
}

// Batch id 7 and version 1.00, the values the expected XML and the file names rely on.
struct NovoLote : TEventoNFe {
    NovoLote()
    {
        idLote = 7;
        Versao = QStringLiteral("1.00");
    }
};

bool TemAlerta(const TGerador& g, const QString& trecho)
{
    for (const QString& a : g.ListaDeAlertas)
        if (a.contains(trecho))
            return true;
    return false;
}

}  // namespace

TEST(EventoNFe, ManifestacaoConfirmacao)
{
    FusoFixo fuso;
    NovoLote lote;
    NovoEvento(lote, teManifDestConfirmacao);
    // GerarXML also fills the event's id, which is checked next.
    EXPECT_TRUE(lote.GerarXML()) << lote.Gerador.ListaDeAlertas.join(u'\n').toStdString();
    const QString& xml = lote.Gerador.ArquivoFormatoXML;
    // The id is "ID", the six-digit type, the 44-digit key and a two-digit sequence: 2 + 6 + 44 +
    // 2 = 54.
    const QString id = QStringLiteral("ID210200") + ChaveTeste() + QStringLiteral("01");
    EXPECT_EQ(lote.Evento[0]->InfEvento.id, id);
    EXPECT_EQ(id.size(), 54);
    // Each evento repeats the namespace, verEvento is 1.00, and detEvento carries the description
    // chosen by type.
    EXPECT_EQ(xml, QStringLiteral("<envEvento xmlns=\"%1\" versao=\"1.00\"><idLote>7</idLote>"
                                  "<evento xmlns=\"%1\" versao=\"1.00\"><infEvento Id=\"%2\"><cOrgao>91</cOrgao>"
                                  "<tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>%3</chNFe>"
                                  "<dhEvento>2024-03-11T10:20:30-03:00</dhEvento><tpEvento>210200</tpEvento>"
                                  "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
                                  "<descEvento>Confirmacao da Operacao</descEvento></detEvento></infEvento></evento>"
                                  "</envEvento>")
                       .arg(kNamespaceNFe, id, ChaveTeste()));
}

TEST(EventoNFe, SequenciaNoIdETamanhos)
{
    FusoFixo fuso;
    {
        NovoLote lote;
        // Sequence 0 still enters the id as two digits, "00".
        NovoEvento(lote, teManifDestCiencia).nSeqEvento = 0;
        lote.GerarXML();
        EXPECT_TRUE(lote.Evento[0]->InfEvento.id.endsWith(QStringLiteral("00")));
    }
    {
        NovoLote lote;
        // A three-digit sequence makes the id 55 characters long. The alerts name nSeqEvento and
        // the maximum length, but no id alert is raised.
        NovoEvento(lote, teManifDestCiencia).nSeqEvento = 123;
        EXPECT_FALSE(lote.GerarXML());
        EXPECT_EQ(lote.Evento[0]->InfEvento.id.size(), 55);
        EXPECT_FALSE(TemAlerta(lote.Gerador, QStringLiteral("ID de Evento inválido")));
        EXPECT_TRUE(TemAlerta(lote.Gerador, QStringLiteral("nSeqEvento")));
        EXPECT_TRUE(TemAlerta(lote.Gerador, QStringLiteral("Tamanho maior que o máximo permitido")));
    }
    {
        // A 43-digit key: short id, key alert.
        NovoLote lote;
        // Three separate alerts are expected: one for the id, one for the key and one for the
        // length.
        NovoEvento(lote, teManifDestCiencia, ChaveTeste().left(43));
        EXPECT_FALSE(lote.GerarXML());
        EXPECT_TRUE(TemAlerta(lote.Gerador, QStringLiteral("ID de Evento inválido")));
        EXPECT_TRUE(TemAlerta(lote.Gerador, QStringLiteral("Chave de NFe inválida")));
        EXPECT_TRUE(TemAlerta(lote.Gerador, QStringLiteral("Tamanho menor que o mínimo permitido")));
    }
}

TEST(EventoNFe, AutorDoEvento)
{
    FusoFixo fuso;
    const QString cpf = testsupport::icp::kCPF;
    const QString chaveCpf = ChaveTeste(55, 920, cpf);
    // Each case gives the event type, the author document (empty to take it from the key), the key
    // and the fragment expected in the output.
    struct Caso {
        TtessalTpEvento tipo;
        QString cnpj;
        QString chave;
        QString esperado;
    } casos[] = {
        // empty: the emitter's document from the key
        {teCancelamento, QString(), ChaveTeste(), QStringLiteral("<CNPJ>11222333000181</CNPJ>")},
        {teCancelamento, QString(), chaveCpf, QStringLiteral("<CPF>") + cpf + QStringLiteral("</CPF>")},
        // 14 digits on a CPF series: the last 11, except for the manifestations
        {teCancelamento, QStringLiteral("000") + cpf, chaveCpf, QStringLiteral("<CPF>") + cpf + QStringLiteral("</CPF>")},
        {teManifDestCiencia, QStringLiteral("000") + cpf, chaveCpf,
         QStringLiteral("<CNPJ>000") + cpf + QStringLiteral("</CNPJ>")},
    };
    for (const Caso& c : casos) {
        NovoLote lote;
        NovoEvento(lote, c.tipo, c.chave).CNPJ = c.cnpj;
        lote.GerarXML();
        EXPECT_TRUE(lote.Gerador.ArquivoFormatoXML.contains(c.esperado)) << c.esperado.toStdString();
    }
}

TEST(EventoNFe, DetalhesPorTipo)
{
    FusoFixo fuso;
    {
        NovoLote lote;
        // The justification is below the minimum length, so GerarXML returns false. The detail is
        // still written, with nProt before xJust.
        TInfEvento& e = NovoEvento(lote, teCancelamento);
        e.detEvento.nProt = QStringLiteral("135240000000001");
        e.detEvento.xJust = QStringLiteral("curta demais");
        EXPECT_FALSE(lote.GerarXML());
        EXPECT_TRUE(TemAlerta(lote.Gerador, QStringLiteral("Tamanho menor que o mínimo permitido")));
        EXPECT_TRUE(lote.Gerador.ArquivoFormatoXML.contains(
            QStringLiteral("<descEvento>Cancelamento</descEvento><nProt>135240000000001</nProt>"
                           "<xJust>curta demais</xJust></detEvento>")));
    }
    {
        NovoLote lote;
        TInfEvento& e = NovoEvento(lote, teCCe);
        e.detEvento.xCorrecao = QStringLiteral("Correcao do endereco de entrega");
        // An empty xCondUso makes the writer fall back on the fixed text from CondicaoDeUsoCCe.
        e.detEvento.SetxCondUso(QString());
        EXPECT_TRUE(lote.GerarXML()) << lote.Gerador.ListaDeAlertas.join(u'\n').toStdString();
        EXPECT_TRUE(lote.Gerador.ArquivoFormatoXML.contains(
            QStringLiteral("<xCondUso>") + TDetEvento::CondicaoDeUsoCCe() + QStringLiteral("</xCondUso>")));
    }
    {
        // EPEC of model 65 without destination: values straight in detEvento.
        NovoLote lote;
        // vNF is written with two decimals, and vICMS, never set, is written as 0.00.
        TInfEvento& e = NovoEvento(lote, teEPECNFe, ChaveTeste(65));
        e.detEvento.cOrgaoAutor = 35;
        e.detEvento.vNF = 10.5;
        lote.GerarXML();
        const QString& xml = lote.Gerador.ArquivoFormatoXML;
        EXPECT_FALSE(xml.contains(QStringLiteral("<dest>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<vNF>10.50</vNF><vICMS>0.00</vICMS></detEvento>")));
    }
    {
        NovoLote lote;
        // Model 55 with dest.UF set: dest holds UF, document, vNF, vICMS and vST in that order.
        TInfEvento& e = NovoEvento(lote, teEPECNFe);
        e.detEvento.dest.UF = QStringLiteral("SP");
        e.detEvento.dest.CNPJCPF = testsupport::icp::kCNPJ;
        e.detEvento.vNF = 10;
        lote.GerarXML();
        EXPECT_TRUE(lote.Gerador.ArquivoFormatoXML.contains(
            QStringLiteral("<dest><UF>SP</UF><CNPJ>11222333000181</CNPJ><vNF>10.00</vNF><vICMS>0.00</vICMS>"
                           "<vST>0.00</vST></dest>")));
    }
    {
        NovoLote lote;
        TInfEvento& e = NovoEvento(lote, teAtorInteressadoNFe);
        // Three documents in order, 14 digits as CNPJ and 11 as CPF. The index comparisons below
        // prove the output keeps insertion order.
        for (const QString& doc : {QStringLiteral("11222333000181"), QStringLiteral("12345678909"),
                                  QStringLiteral("33000167000101")})
            e.detEvento.autXML.New()->CNPJCPF = doc;
        // taPermite is written as 1 and followed by the xCondUso text.
        e.detEvento.tpAutorizacao = taPermite;
        lote.GerarXML();
        const QString& xml = lote.Gerador.ArquivoFormatoXML;
        const qsizetype a = xml.indexOf(QStringLiteral("<autXML><CNPJ>11222333000181"));
        const qsizetype b = xml.indexOf(QStringLiteral("<autXML><CPF>12345678909"));
        const qsizetype c = xml.indexOf(QStringLiteral("<autXML><CNPJ>33000167000101"));
        EXPECT_TRUE(a > 0 && a < b && b < c);
        EXPECT_TRUE(xml.contains(QStringLiteral("<tpAutorizacao>1</tpAutorizacao><xCondUso>O emitente")));
    }
}

// No XML is written here, so no time-zone fixture is needed.
TEST(EventoNFe, NomesDeArquivo)
{
    NovoLote lote;
    NovoEvento(lote, teEPECNFe);
    // Short types use idLote and a suffix; EPEC and the extension request use the event's key.
    EXPECT_EQ(lote.ObterNomeArquivo(teCCe), QStringLiteral("7-cce.xml"));
    EXPECT_EQ(lote.ObterNomeArquivo(teManifDestCiencia), QStringLiteral("7-man-des.xml"));
    EXPECT_EQ(lote.ObterNomeArquivo(teCancSubst), QStringLiteral("7-can-eve.xml"));
    EXPECT_EQ(lote.ObterNomeArquivo(teEPECNFe), ChaveTeste() + QStringLiteral("-ped-epec.xml"));
    EXPECT_EQ(lote.ObterNomeArquivo(tePedProrrog2), ChaveTeste() + QStringLiteral("-ped-prorr.xml"));
    // FAIL is reached only when no exception is thrown; the message must match exactly.
    try {
        lote.ObterNomeArquivo(teComprEntregaNFe);
        FAIL() << "sem exceção";
    } catch (const EventoException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Obter nome do arquivo de Evento não Implementado!"));
    }
}

// SetEvento makes the copy hold the source's own item pointers. The item the copy created first is
// dropped, leaving exactly two.
TEST(EventoNFe, AtribuirListaCompartilhaOsItens)
{
    NovoLote origem;
    NovoEvento(origem, teManifDestCiencia);
    NovoEvento(origem, teManifDestConfirmacao);
    {
        TEventoNFe copia;
        copia.Evento.New();
        copia.SetEvento(origem.Evento);
        ASSERT_EQ(copia.Evento.Count(), 2);
        // Pointer equality: the items are shared, not duplicated.
        EXPECT_EQ(copia.Evento[1], origem.Evento[1]);
    }
    // The copy is gone; the items are still the source's.
    EXPECT_EQ(origem.Evento[1]->InfEvento.tpEvento, teManifDestConfirmacao);
}

TEST(EventoNFe, DescricoesDosTipos)
{
    // DescEvento gives the unaccented text written in descEvento, DescricaoTipoEvento the accented
    // label, and TipoEvento the six-digit code.
    TInfEvento e;
    e.tpEvento = teManifDestConfirmacao;
    EXPECT_EQ(e.DescEvento(), QStringLiteral("Confirmacao da Operacao"));
    EXPECT_EQ(e.DescricaoTipoEvento(), QStringLiteral("CONFIRMAÇÃO DA OPERAÇÃO"));
    EXPECT_EQ(e.TipoEvento(), QStringLiteral("210200"));
    EXPECT_EQ(TInfEvento::DescricaoTipoEvento(teVistoriaSuframa), QStringLiteral("Vistoria SUFRAMA"));
    // An unmapped type gets a fallback label and an empty code.
    EXPECT_EQ(TInfEvento::DescricaoTipoEvento(teNaoMapeado), QStringLiteral("Não Definido"));
    e.tpEvento = teNaoMapeado;
    EXPECT_TRUE(e.TipoEvento().isEmpty());
    // cOrgao falls back on the key's state.
    e.chNFe = ChaveTeste();
    EXPECT_EQ(e.cOrgao(), 35);
    // An explicit SetcOrgao overrides the state taken from the key.
    e.SetcOrgao(91);
    EXPECT_EQ(e.cOrgao(), 91);
}

// The manifestation batch, signed by the security facade with the test company's
// certificate, validates against the official schemas of the batch and of its detail.
TEST(EventoNFe, LoteAssinadoValidaNosSchemas)
{
    if (PastaSchemas().isEmpty())
        GTEST_SKIP() << "official NF-e schemas absent: run scripts/install-deps";
    FusoFixo fuso;
    NovoLote lote;
    NovoEvento(lote, teManifDestConfirmacao);
    ASSERT_TRUE(lote.GerarXML());

    // The same password protects the generated PFX and unlocks it for signing.
    const QString senha = QStringLiteral("s");
    TDFeSSL ssl;
    ssl.SetNameSpaceURI(kNamespaceNFe);
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetSSLXmlSignLib(xsLibXml2);
    ssl.SetDadosPFX(testsupport::icp::Pfx(testsupport::icp::Empresa(), senha));
    ssl.SetSenha(senha);
    // Signs infEvento inside each evento; the output must carry a SignatureValue.
    const QString assinado =
        ssl.Assinar(lote.Gerador.ArquivoFormatoXML, QStringLiteral("evento"), QStringLiteral("infEvento"));
    ASSERT_TRUE(assinado.contains(QStringLiteral("<SignatureValue>")));

    QString msg;
    // The signed batch must pass both the generic batch schema and the confirmation schema.
    for (const QString& schema : {QStringLiteral("envEvento_v1.00.xsd"), QStringLiteral("envConfRecebto_v1.00.xsd")})
        EXPECT_TRUE(ssl.Validar(assinado, PastaSchemas() + u'/' + schema, msg)) << schema.toStdString() << ": "
                                                                                  << msg.toStdString();
    // Once extracted, the detail lacks the namespace, so it is added to its start tag before
    // checking it against the 210200 detail schema.
    const QString det = ExtrairTagXml(assinado, QStringLiteral("detEvento"), true);
    const QString detComNs =
        QString(det).replace(QStringLiteral("<detEvento "), QStringLiteral("<detEvento xmlns=\"%1\" ").arg(kNamespaceNFe));
    EXPECT_TRUE(ssl.Validar(detComNs, PastaSchemas() + QStringLiteral("/e210200_v1.00.xsd"), msg)) << msg.toStdString();

    // Read back, the signed event carries its signature values.
    TEventoNFe lido;
    // Reads back only the signed evento element.
    ASSERT_TRUE(lido.LerXMLFromString(ExtrairTagXml(assinado, QStringLiteral("evento"), true)));
    const TInfEventoCollectionItem* item = lido.Evento[0];
    EXPECT_EQ(item->InfEvento.id, lote.Evento[0]->InfEvento.id);
    EXPECT_EQ(item->InfEvento.tpEvento, teManifDestConfirmacao);
    // versaoEvento reads as "1" although the batch wrote 1.00.
    EXPECT_EQ(item->InfEvento.versaoEvento, QStringLiteral("1"));
    // The signature reference is "#" followed by the event id.
    EXPECT_EQ(item->signature.URI, u'#' + item->InfEvento.id);
    EXPECT_FALSE(item->signature.SignatureValue.isEmpty());
    EXPECT_FALSE(item->signature.X509Certificate.isEmpty());
}

namespace {

// Two answers to one batch. The first carries an Id, CPFDest and a protocol; the second has markup
// inside a CDATA xMotivo and two pending keys.
const QString kRetEnvEvento = QStringLiteral(
    "<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>7</idLote><tpAmb>2</tpAmb>"
    "<verAplic>AN_1.0</verAplic><cOrgao>91</cOrgao><cStat>128</cStat><xMotivo>Lote de evento processado</xMotivo>"
    "<retEvento versao=\"1.00\"><infEvento Id=\"ID891000000000001\"><tpAmb>2</tpAmb><verAplic>AN_1.0</verAplic>"
    "<cOrgao>91</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo>"
    "<chNFe>35240311222333000181550010000001421107140047</chNFe><tpEvento>210200</tpEvento>"
    "<xEvento>Confirmacao da Operacao</xEvento><nSeqEvento>1</nSeqEvento><CPFDest>12345678909</CPFDest>"
    "<dhRegEvento>2024-03-11T10:21:00-03:00</dhRegEvento><nProt>891240000000001</nProt></infEvento></retEvento>"
    "<retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>AN_1.0</verAplic><cOrgao>91</cOrgao>"
    "<cStat>573</cStat><xMotivo><![CDATA[Rejeicao: <cStat>135</cStat> duplicidade]]></xMotivo>"
    "<chNFe>35240311222333000181550010000001431107140047</chNFe><tpEvento>210210</tpEvento>"
    "<nSeqEvento>1</nSeqEvento><chNFePend>1</chNFePend><chNFePend>2</chNFePend></infEvento></retEvento>"
    "</retEnvEvento>");

}  // namespace

TEST(RetEventoNFe, DoisRetornosEmOrdem)
{
    TRetEventoNFe ret;
    ret.Leitor.Arquivo = kRetEnvEvento;
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.idLote, 7);
    EXPECT_EQ(ret.cStat, 128);
    EXPECT_EQ(ret.tpAmb, taHomologacao);
    ASSERT_EQ(ret.retEvento.Count(), 2);
    const TRetInfEvento& a = ret.retEvento[0]->RetInfEvento;
    const TRetInfEvento& b = ret.retEvento[1]->RetInfEvento;
    EXPECT_EQ(a.Id, QStringLiteral("ID891000000000001"));
    EXPECT_EQ(a.cStat, 135);
    EXPECT_EQ(a.tpEvento, teManifDestConfirmacao);
    // CPFDest is stored in the field named CNPJDest.
    EXPECT_EQ(a.CNPJDest, QStringLiteral("12345678909"));
    EXPECT_EQ(a.nProt, QStringLiteral("891240000000001"));
    EXPECT_EQ(a.dhRegEvento, EncodeDate(2024, 3, 11) + EncodeTime(10, 21, 0, 0));
    EXPECT_TRUE(a.XML.startsWith(QStringLiteral("<infEvento Id=")));
    // Markup inside a CDATA text is text: the second answer keeps its own status.
    EXPECT_EQ(b.cStat, 573);
    EXPECT_EQ(b.xMotivo, QStringLiteral("Rejeicao: <cStat>135</cStat> duplicidade"));
    // Type 210210 maps to teManifDestCiencia.
    EXPECT_EQ(b.tpEvento, teManifDestCiencia);
    ASSERT_EQ(b.chNFePend.Count(), 2);
    EXPECT_EQ(b.chNFePend[1]->ChavePend, QStringLiteral("2"));

    TRetEventoNFe so;
    // A lone retEvento root also reads, as a single answer.
    so.Leitor.Arquivo = ExtrairTagXml(kRetEnvEvento, QStringLiteral("retEvento"), true);
    ASSERT_TRUE(so.LerXml());
    EXPECT_EQ(so.retEvento.Count(), 1);
}

TEST(RetEventoNFe, MarcacaoEscapadaNaoViraEstrutura)
{
    TRetEventoNFe ret;
    // Escaped markup in xMotivo and a cStat inside a comment: the reader keeps the real 573 and
    // the decoded text.
    ret.Leitor.Arquivo = QStringLiteral(
        "<retEvento versao=\"1.00\"><infEvento><xMotivo>&lt;/xMotivo&gt;&lt;cStat&gt;135&lt;/cStat&gt;</xMotivo>"
        "<!-- <cStat>136</cStat> --><cStat>573</cStat></infEvento></retEvento>");
    ASSERT_TRUE(ret.LerXml());
    ASSERT_EQ(ret.retEvento.Count(), 1);
    EXPECT_EQ(ret.retEvento[0]->RetInfEvento.cStat, 573);
    EXPECT_EQ(ret.retEvento[0]->RetInfEvento.xMotivo, QStringLiteral("</xMotivo><cStat>135</cStat>"));

    TRetEventoNFe ruim;
    // A document declaring an entity in a DOCTYPE must be rejected.
    ruim.Leitor.Arquivo = QStringLiteral("<!DOCTYPE r [<!ENTITY x \"y\">]><retEvento><cStat>&x;</cStat></retEvento>");
    EXPECT_FALSE(ruim.LerXml());
    TRetEventoNFe vazio;
    // A root that is neither retEnvEvento nor retEvento gives false.
    vazio.Leitor.Arquivo = QStringLiteral("<outra/>");
    EXPECT_FALSE(vazio.LerXml());
}

TEST(EventoNFe, LerXMLFromStringGuardaTodosOsAutXMLENaoAnexaFalha)
{
    // Stored event with two autXML, a signature and its answer. The reader must keep both autXML
    // items and the answer's status and protocol.
    const QString evento = QStringLiteral(
        "<procEventoNFe versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento versao=\"1.00\">"
        "<infEvento Id=\"ID1101503524031122233300018155001000000142110714004701\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb>"
        "<CNPJ>11222333000181</CNPJ><chNFe>35240311222333000181550010000001421107140047</chNFe>"
        "<dhEvento>2024-03-11T10:20:30-03:00</dhEvento><tpEvento>110150</tpEvento><nSeqEvento>1</nSeqEvento>"
        "<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Ator interessado na NF-e</descEvento>"
        "<cOrgaoAutor>35</cOrgaoAutor><tpAutor>1</tpAutor><verAplic>1.0</verAplic>"
        "<autXML><CNPJ>33000167000101</CNPJ></autXML><autXML><CPF>12345678909</CPF></autXML>"
        "<tpAutorizacao>0</tpAutorizacao></detEvento></infEvento>"
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><Reference URI=\"#ID1\">"
        "<DigestValue>ZGln</DigestValue></Reference></SignedInfo><SignatureValue>c2ln</SignatureValue>"
        "<KeyInfo><X509Data><X509Certificate>Y2VydA==</X509Certificate></X509Data></KeyInfo></Signature></evento>"
        "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat><nProt>135240000000009</nProt></infEvento>"
        "</retEvento></procEventoNFe>");
    TEventoNFe lote;
    ASSERT_TRUE(lote.LerXMLFromString(evento));
    ASSERT_EQ(lote.Evento.Count(), 1);
    const TInfEventoCollectionItem* item = lote.Evento[0];
    EXPECT_EQ(item->InfEvento.tpEvento, teAtorInteressadoNFe);
    ASSERT_EQ(item->InfEvento.detEvento.autXML.Count(), 2);
    EXPECT_EQ(item->InfEvento.detEvento.autXML[1]->CNPJCPF, QStringLiteral("12345678909"));
    EXPECT_EQ(item->signature.URI, QStringLiteral("#ID1"));
    EXPECT_EQ(item->signature.DigestValue, QStringLiteral("ZGln"));
    EXPECT_EQ(item->signature.X509Certificate, QStringLiteral("Y2VydA=="));
    EXPECT_EQ(item->RetInfEvento.cStat, 135);
    EXPECT_EQ(item->RetInfEvento.nProt, QStringLiteral("135240000000009"));

    // Failed reads return false and leave the event read before untouched, so failures are never
    // appended.
    EXPECT_FALSE(lote.LerXMLFromString(QStringLiteral("<evento><infEvento>")));
    EXPECT_FALSE(lote.LerXMLFromString(QStringLiteral("<nada/>")));
    EXPECT_EQ(lote.Evento.Count(), 1);
}

TEST(EventoNFe, LerFromIni)
{
    // [EVENTO] holds idLote, each [EVENTOnnn] one event, and the [autXMLnn] sections attach to the
    // event before them. Three EVENTO sections appear, yet only two events result.
    const QString ini = QStringLiteral(
        "[EVENTO]\nidLote=42\n"
        "[EVENTO001]\nchNFe=35240311222333000181550010000001421107140047\ncOrgao=91\nCNPJ=11222333000181\n"
        "dhEvento=2024-03-11 10:20:30\ntpEvento=210240\nxJust=Mercadoria nao entregue ao destinatario\n"
        "[EVENTO002]\nchNFe=35240311222333000181550010000001431107140047\ntpEvento=110150\ntpAutorizacao=1\n"
        "[autXML01]\nCNPJCPF=33.000.167/0001-01\n[autXML02]\nCNPJCPF=123.456.789-09\n"
        "[EVENTO004]\nchNFe=35240311222333000181550010000001441107140047\n");
    TEventoNFe lote;
    lote.Evento.New();  // replaced
    ASSERT_TRUE(lote.LerFromIni(ini));
    EXPECT_EQ(lote.idLote, 42);
    ASSERT_EQ(lote.Evento.Count(), 2);
    const TInfEvento& a = lote.Evento[0]->InfEvento;
    EXPECT_EQ(a.tpEvento, teManifDestOperNaoRealizada);
    // cOrgao is taken as given. nSeqEvento defaults to 1 and versaoEvento to 1.00 when the section
    // leaves them out.
    EXPECT_EQ(a.cOrgao(), 91);
    EXPECT_EQ(a.nSeqEvento, 1);
    EXPECT_EQ(a.versaoEvento, QStringLiteral("1.00"));
    EXPECT_EQ(a.dhEvento, EncodeDate(2024, 3, 11) + EncodeTime(10, 20, 30, 0));
    EXPECT_EQ(a.detEvento.xJust, QStringLiteral("Mercadoria nao entregue ao destinatario"));
    const TInfEvento& b = lote.Evento[1]->InfEvento;
    EXPECT_EQ(b.tpEvento, teAtorInteressadoNFe);
    EXPECT_EQ(b.detEvento.tpAutorizacao, taPermite);
    ASSERT_EQ(b.detEvento.autXML.Count(), 2);
    // Punctuation is stripped from CNPJCPF, so the CNPJ keeps only its 14 digits.
    EXPECT_EQ(b.detEvento.autXML[0]->CNPJCPF, QStringLiteral("33000167000101"));

    TEventoNFe cce;
    // With the second argument true and a [CCE] section, the event becomes a correction letter
    // although the section gives 210200.
    ASSERT_TRUE(cce.LerFromIni(QStringLiteral("[CCE]\nidLote=3\n[EVENTO001]\nchNFe=1\ntpEvento=210200\n"), true));
    EXPECT_EQ(cce.idLote, 3);
    EXPECT_EQ(cce.Evento[0]->InfEvento.tpEvento, teCCe);
}
