// Event and voiding printouts: real events and a voiding answer to PDF, the bands and texts by
// event type, the invoice block taken from the key, the entry points of the component, and the
// scale and progress settings applied to them as to the DANFE.

#include "KerboNFe.h"
#include "KerboNFeDAInutRLRetrato.h"
#include "KerboNFeDANFeEventoRLRetrato.h"
#include "KerboNFeDANFeRLClass.h"
#include "KerboDFeUtil.h"
#include "KerboRLPintura.h"
#include "KerboUtilTexto.h"
#include "TestSupport.h"
#include "VerificacaoPDF.h"
#include "tessalEnvEventoNFe.h"
#include "tessalInutNFe.h"
#include "tessalNFe.h"

#include "PaginasDANFe.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace verificacaopdf;

using paginasdanfe::TextoDe;
using paginasdanfe::BandaDe;

namespace {

// The 44-digit access key shared by the invoice and its events. With no invoice the event printout
// shows this key's own fields: WithoutInvoiceKeepsTheKeyFields expects model 55, series 001,
// number 000.001.234 and 01/24 from it.
const QString Chave = QStringLiteral("35240111222333000181550010000012341000012348");

// Fills the portrait event form and returns its laid-out pages without writing a file. The form
// keeps only pointers, so the component, event and invoice must outlive this call. A null nfe is
// accepted, and the printout then leaves out the party bands.
rl::TDocumentoRL PrepararEvento(TInfEventoCollectionItem& ev, TNFe* nfe, TKerboNFeDANFeRL& d)
{
    TfrlDANFeEventoRLRetrato f;
    f.fpDANFe = &d;
    f.fpEventoNFe = &ev;
    f.fpNFe = nfe;
    return f.Preparar();
}

// Builds the smallest invoice the event printout reads. Its ID is "NFe" followed by Chave, so an
// event keyed with Chave matches it. The emitter's street and number come out as "RUA A, 10".
TNFe Nota()
{
    TNFe n;
    n.infNFe.ID = QStringLiteral("NFe") + Chave;
    n.Ide.nNF = 1234;
    n.Emit.xNome = QStringLiteral("EMITENTE TESTE LTDA");
    n.Emit.CNPJCPF = QStringLiteral("11222333000181");
    n.Emit.EnderEmit.xLgr = QStringLiteral("RUA A");
    n.Emit.EnderEmit.nro = QStringLiteral("10");
    n.Dest.xNome = QStringLiteral("DESTINATARIO TESTE");
    n.Dest.CNPJCPF = QStringLiteral("12345678909");
    return n;
}

}  // namespace

// Each event type is checked in a table: the title in both title labels, which bands show, whether
// the correction legend shows, whether a correction band appears anywhere in the document, and the
// status text.
TEST(DANFeEvento, BandsAndTitlesByType)
{
    struct Caso {
        TtessalTpEvento tipo;
        const char* titulo;
        bool justificativa, condUso, legendaCorrecao, correcao;
    };
    // The columns are: justification band, condition-of-use band, correction legend and correction
    // band. teNaoMapeado falls back to the generic "NOME DO EVENTO" and shows every band.
    const Caso casos[] = {
        {teCCe, "CARTA DE CORREÇÃO ELETRÔNICA", false, true, true, true},
        {teCancelamento, "CANCELAMENTO DE NF-E", true, false, true, false},
        {teManifDestConfirmacao, "CONFIRMAÇÃO DA OPERAÇÃO", true, false, true, false},
        {teManifDestCiencia, "CIÊNCIA DA EMISSÃO/OPERAÇÃO", true, false, true, false},
        {teManifDestDesconhecimento, "DESCONHECIMENTO DA OPERAÇÃO", true, false, true, false},
        {teManifDestOperNaoRealizada, "OPERAÇÃO NÃO REALIZADA", true, false, true, false},
        {teEPECNFe, "EVENTO PRÉVIO DE EMISSÃO EM CONTINGÊNCIA - EPEC", false, true, false, false},
        {teCancSubst, "CANCELAMENTO DE NF-E POR SUBSTITUIÇÃO", true, true, true, true},
        {teNaoMapeado, "NOME DO EVENTO", true, true, true, true},
    };
    TNFe nfe = Nota();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.titulo);
        TInfEventoCollectionItem ev;
        ev.InfEvento.chNFe = Chave;
        ev.InfEvento.tpEvento = c.tipo;
        // Every case carries a justification and a referenced key, so any difference in bands
        // comes from the event type alone.
        ev.InfEvento.detEvento.xJust = QStringLiteral("MOTIVO DO EVENTO");
        ev.InfEvento.detEvento.chNFeRef = QStringLiteral("35240111222333000181550010000099991000099990");
        ev.RetInfEvento.cStat = 135;
        ev.RetInfEvento.xMotivo = QStringLiteral("Evento registrado");
        // Each case uses a new component, so no setting carries over from the case before.
        TKerboNFeDANFeRL d;
        const rl::TDocumentoRL doc = PrepararEvento(ev, &nfe, d);
        const rl::TPagina& p = doc.Paginas.front();
        EXPECT_EQ(TextoDe(p, QStringLiteral("rllTituloEvento")), QString::fromUtf8(c.titulo));
        EXPECT_EQ(TextoDe(p, QStringLiteral("rllTituloEvento2")), QString::fromUtf8(c.titulo));
        EXPECT_EQ(p.TemBanda(QStringLiteral("rlbJustificativa")), c.justificativa);
        EXPECT_EQ(p.TemBanda(QStringLiteral("rlbCondUso")), c.condUso);
        // The legend shows only when both flags hold. EPEC has the condition of use without the
        // legend flag, and a cancellation has the legend flag without the condition of use, so
        // neither shows rllCorrecao.
        EXPECT_EQ(p.Elemento(QStringLiteral("rllCorrecao")) != nullptr, c.condUso && c.legendaCorrecao);
        bool correcao = false;
        // The correction band can flow onto a later page, so every page is searched.
        for (const rl::TPagina& pg : doc.Paginas)
            correcao = correcao || pg.TemBanda(QStringLiteral("rlbCorrecao"));
        EXPECT_EQ(correcao, c.correcao);
        // The status label joins cStat and xMotivo with " - ": 135 and "Evento registrado" give
        // "135 - Evento registrado".
        EXPECT_EQ(TextoDe(p, QStringLiteral("rllStatus")), QStringLiteral("135 - Evento registrado"));
        // For a cancellation by substitution, the justification memo holds xJust and then the
        // substitute's key on the next line.
        if (c.tipo == teCancSubst) {
            EXPECT_EQ(TextoDe(p, QStringLiteral("rlmJustificativa")),
                      QStringLiteral("MOTIVO DO EVENTO\n35240111222333000181550010000099991000099990"));
        }
        // A confirmation has the justification band but an empty memo, even though xJust is set.
        if (c.tipo == teManifDestConfirmacao) {
            EXPECT_TRUE(TextoDe(p, QStringLiteral("rlmJustificativa")).isEmpty());
        }
    }
}

TEST(DANFeEvento, WithoutInvoiceKeepsTheKeyFields)
{
    TInfEventoCollectionItem ev;
    ev.InfEvento.chNFe = Chave;
    ev.InfEvento.tpEvento = teManifDestCiencia;
    ev.InfEvento.tpAmb = taHomologacao;
    TKerboNFeDANFeRL d;
    const rl::TDocumentoRL doc = PrepararEvento(ev, nullptr, d);
    const rl::TPagina& p = doc.Paginas.front();
    // With a null invoice, neither party band is built.
    EXPECT_FALSE(p.TemBanda(QStringLiteral("rlbEmitente")));
    EXPECT_FALSE(p.TemBanda(QStringLiteral("rlbDestinatario")));
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllModelo")), QStringLiteral("55"));
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllSerie")), QStringLiteral("001"));
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllNumNFe")), QStringLiteral("000.001.234"));
    // The month and year come from the key's "2401" part, shown as "01/24".
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllEmissao")), QStringLiteral("01/24"));
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllChave")), ChaveEmBlocos(Chave));
    // The barcode encodes the key's bare digits, while rllChave shows the key grouped into blocks.
    EXPECT_EQ(p.Elemento(QStringLiteral("rlbCodigoBarras"))->Codigo, Chave);
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllTipoAmbiente")), QStringLiteral("HOMOLOGAÇÃO - SEM VALOR FISCAL"));
    // The event code of a "ciência" is printed as "210210".
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllTipoEvento")), QStringLiteral("210210"));

    // With the invoice the parties show.
    TNFe nfe = Nota();
    // The same event and component are prepared again, this time with the invoice, so only the
    // invoice pointer differs.
    const rl::TDocumentoRL com = PrepararEvento(ev, &nfe, d);
    EXPECT_EQ(TextoDe(com.Paginas.front(), QStringLiteral("rllRazaoEmitenteNome")), QStringLiteral("EMITENTE TESTE LTDA"));
    EXPECT_EQ(TextoDe(com.Paginas.front(), QStringLiteral("rllRazaoEmitenteEndereco")), QStringLiteral("RUA A, 10"));
}

TEST(DANFeEvento, CorrectionLetterLineBreaks)
{
    // Breaks go after the colon and before each numbered clause that follows "; ". The second
    // break keeps the space that came before "II".
    EXPECT_EQ(TfrlDANFeEventoRLRetrato::TextoCondicoesDeUso(QStringLiteral("A Carta: I - uma; II - outra")),
              QStringLiteral("A Carta:\r\nI - uma\r\n II - outra"));
    // TextoCorrecao turns each ";" into a CR-LF line break.
    EXPECT_EQ(TfrlDANFeEventoRLRetrato::TextoCorrecao(QStringLiteral("campo x;campo y")), QStringLiteral("campo x\r\ncampo y"));

    TInfEventoCollectionItem ev;
    ev.InfEvento.chNFe = Chave;
    ev.InfEvento.tpEvento = teCCe;
    ev.InfEvento.detEvento.SetxCondUso(QString());  // the letter's own condition of use
    ev.InfEvento.detEvento.xCorrecao = QStringLiteral("Onde se le A;leia-se B");
    TKerboNFeDANFeRL d;
    const rl::TDocumentoRL doc = PrepararEvento(ev, nullptr, d);
    QString cond, corr;
    // Both memos may run over several pages, so their text is joined across all of them.
    for (const rl::TPagina& p : doc.Paginas) {
        cond += TextoDe(p, QStringLiteral("rlmCondUso"));
        corr += TextoDe(p, QStringLiteral("rlmCorrecao"));
    }
    // Read back from the page, the memo separates lines with a plain "\n".
    EXPECT_EQ(corr, QStringLiteral("Onde se le A\nleia-se B"));
    // Each numbered clause of the condition of use opens a line.
    for (const QString& l : cond.split(u'\n'))
        EXPECT_FALSE(l.contains(QStringLiteral(": I"))) << l.toStdString();
    EXPECT_GE(cond.count(u'\n'), 3);
}

// Real event XML fixtures are printed to PDF, and the title, heading, key, event code and
// first-page barcode are read back with the external tools.
TEST(DANFeEvento, RealEventsToPDF)
{
    REQUIRE_FIXTURES();
    if (!Ferramentas())
        GTEST_SKIP() << "poppler-utils or zxing-cpp-tools missing";
    struct Caso {
        const char* arquivo;
        const char* titulo;
    };
    const Caso casos[] = {
        {"sped-nfe/distdfe_decoded/000000000006776_procEventoNFe_v1.00.xml", nullptr},
        {"sped-nfe/exemplo_xml_sefazCancela.xml", "CANCELAMENTO DE NF-E"},
        {"sped-nfe/exemplo_xml_request_sefazManifesta.xml", "CIÊNCIA DA EMISSÃO/OPERAÇÃO"},
    };
    QTemporaryDir tmp;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.arquivo);
        TKerboNFe n;
        TKerboNFeDANFeRL d;
        // The component prints from the TKerboNFe it is bound to. ImprimirEVENTOPDF is called with
        // no argument, so the loaded events are printed without an invoice passed in.
        d.SetKerboNFe(&n);
        d.SetPathPDF(tmp.path());
        ASSERT_TRUE(n.EventoNFe().LerXML(testsupport::Fixture(QString::fromLatin1(c.arquivo))));
        // The first loaded event supplies the expected key and event code.
        const TInfEventoCollectionItem* ev = n.EventoNFe().Evento.Items(0);
        d.ImprimirEVENTOPDF();
        const QString pdf = d.ArquivoPDF();
        ASSERT_TRUE(QFileInfo(pdf).isFile()) << pdf.toStdString();
        const QString texto = Texto(pdf);
        const QString titulo = c.titulo ? QString::fromUtf8(c.titulo) : TfrlDANFeEventoRLRetrato::TituloPorTipo(ev->InfEvento.tpEvento);
        EXPECT_NE(titulo, QStringLiteral("NOME DO EVENTO"));
        EXPECT_TRUE(texto.contains(titulo)) << titulo.toStdString();
        EXPECT_TRUE(texto.contains(QStringLiteral("NOTA FISCAL ELETRÔNICA")));
        // pdftotext gives the key in spaced blocks, so spaces are removed before the search.
        EXPECT_TRUE(SemEspacos(texto).contains(ev->InfEvento.chNFe));
        EXPECT_TRUE(texto.contains(ev->InfEvento.TipoEvento()));
        // Each entry lists one page's decoded codes, comma-separated. The first page must carry
        // the key.
        const QStringList codigos = CodigosPorPagina(pdf, tmp.path());
        ASSERT_FALSE(codigos.isEmpty());
        EXPECT_TRUE(codigos[0].split(u',').contains(ev->InfEvento.chNFe)) << codigos[0].toStdString();
        // Each case's PDF is removed once it has been checked.
        QFile::remove(pdf);
    }
}

// EventosParaImprimir pairs each loaded event, in order, with the loaded invoice whose ID holds
// its key, or with nullptr when none matches.
TEST(DANFeEvento, PairingWithLoadedInvoices)
{
    TKerboNFe n;
    TKerboNFeDANFeRL d;
    d.SetKerboNFe(&n);
    TNFe* a = &n.NotasFiscais().Add()->NFe();
    a->infNFe.ID = QStringLiteral("NFe") + Chave;
    // e1 matches invoice a. e2 has a key that no loaded invoice carries.
    TInfEventoCollectionItem* e1 = n.EventoNFe().Evento.New();
    e1->InfEvento.chNFe = Chave;
    TInfEventoCollectionItem* e2 = n.EventoNFe().Evento.New();
    e2->InfEvento.chNFe = QStringLiteral("35240111222333000181550010000099991000099990");
    auto pares = d.EventosParaImprimir(nullptr);
    ASSERT_EQ(pares.size(), 2u);
    EXPECT_EQ(pares[0].second, a);
    EXPECT_EQ(pares[1].second, nullptr);
    // A document passed in goes with every event, even of another key.
    TNFe outra;
    pares = d.EventosParaImprimir(&outra);
    EXPECT_EQ(pares[0].second, &outra);
    EXPECT_EQ(pares[1].second, &outra);
}

// A voiding answer is parsed from XML and printed to PDF. The test checks the file name, the
// printed texts, and the credit line built from system and user.
TEST(DANFeInutilizacao, AnswerToPDFAndFooter)
{
    TKerboNFe n;
    TKerboNFeDANFeRL d;
    d.SetKerboNFe(&n);
    QTemporaryDir tmp;
    d.SetPathPDF(tmp.path());
    TinutNFe& inut = n.InutNFe();
    inut.ID = QStringLiteral("ID35229362305700012855001000000001000000010");
    TRetInutNFe& r = inut.RetInutNFe;
    // The answer XML is given to the reader as text and then parsed by LerXml. It holds the range
    // 1 to 10, cStat 102 and the protocol.
    r.Leitor.Arquivo = QStringLiteral(
        "<retInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infInut><tpAmb>2</tpAmb>"
        "<verAplic>SP_NFE_PL_008i2</verAplic><cStat>102</cStat><xMotivo>Inutilização de número homologado</xMotivo>"
        "<cUF>35</cUF><ano>22</ano><CNPJ>93623057000128</CNPJ><mod>55</mod><serie>1</serie><nNFIni>1</nNFIni>"
        "<nNFFin>10</nNFFin><dhRecbto>2022-05-10T10:20:30-03:00</dhRecbto><nProt>135220000000001</nProt></infInut></retInutNFe>");
    ASSERT_TRUE(r.LerXml());
    // The justification is set after parsing because the answer XML has none.
    r.xJust = QStringLiteral("Testando Inutilização");
    d.ImprimirINUTILIZACAOPDF();
    // The file name is the voiding ID without its "ID" prefix, followed by "-procInutNFe.pdf".
    EXPECT_EQ(d.ArquivoPDF(), tmp.path() + QStringLiteral("/35229362305700012855001000000001000000010-procInutNFe.pdf"));
    ASSERT_TRUE(QFileInfo(d.ArquivoPDF()).isFile());
    // The file is always checked to exist. Its text is checked only when the PDF tools are
    // present.
    if (Ferramentas()) {
        const QString texto = Texto(d.ArquivoPDF());
        for (const char* s : {"INUTILIZAÇÃO DE NUMERAÇÃO DA NF-E", "INUTILIZAÇÃO DE NUMERAÇÃO", "NÚMERAÇÃO INUTILIZADA", "1 a 10",
                              "102 - Inutilização de número homologado", "HOMOLOGAÇÃO - SEM VALOR FISCAL", "135220000000001",
                              "Testando Inutilização", "DATA E HORA DA IMPRESSÃO"})
            EXPECT_TRUE(texto.contains(QString::fromUtf8(s))) << s;
    }

    struct Caso {
        const char* sistema;
        const char* usuario;
        QString esperado;
    };
    // With both empty, the default credit text is used. A user alone is shown as is. The system
    // name is trimmed and joined to the user with " - ". A system alone is shown without a
    // separator.
    const Caso casos[] = {
        {"", "", TfrmNFeDAInutRLRetrato::TextoCredito()},
        {"", "ana", QStringLiteral("ana")},
        {" Sistema X ", "ana", QStringLiteral("Sistema X - ana")},
        {"Sistema X", "", QStringLiteral("Sistema X")},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TfrmNFeDAInutRLRetrato::TextoSistemaUsuario(QString::fromUtf8(c.sistema), QString::fromUtf8(c.usuario)), c.esperado);
}

namespace {

// Selects which of the component's three printouts a helper runs.
enum class Impresso { DANFE, Evento, Inutilizacao };

// The component over one invoice, one recipient event of that invoice and one voiding answer.
struct Impressos {
    TKerboNFe n;
    TKerboNFeDANFeRL d;
    TNFe nfe = Nota();
    // The PDF folder; it lives as long as the fixture, so the written file can still be read after
    // printing.
    QTemporaryDir pasta;

    // The component is bound to n with one "ciência" event of Chave and a voiding ID and
    // justification. No answer XML is parsed, so the voiding printout has only these to show.
    Impressos()
    {
        d.SetKerboNFe(&n);
        d.SetPathPDF(pasta.path());
        TInfEventoCollectionItem* ev = n.EventoNFe().Evento.New();
        ev->InfEvento.id = QStringLiteral("ID210210") + Chave + QStringLiteral("01");
        ev->InfEvento.chNFe = Chave;
        ev->InfEvento.tpEvento = teManifDestCiencia;
        n.InutNFe().ID = QStringLiteral("ID35229362305700012855001000000001000000010");
        n.InutNFe().RetInutNFe.xJust = QStringLiteral("Testando Inutilização");
    }

    // Runs the PDF entry point for the chosen printout, passing the invoice, and returns the path
    // of the file the component says it wrote.
    QString PDF(Impresso tipo)
    {
        switch (tipo) {
        case Impresso::DANFE: d.ImprimirDANFEPDF(&nfe); break;
        case Impresso::Evento: d.ImprimirEVENTOPDF(&nfe); break;
        case Impresso::Inutilizacao: d.ImprimirINUTILIZACAOPDF(&nfe); break;
        }
        return d.ArquivoPDF();
    }

    // Runs the print entry point. Where the pages go is decided by the print sink the caller has
    // set.
    void Imprimir(Impresso tipo)
    {
        switch (tipo) {
        case Impresso::DANFE: d.ImprimirDANFE(&nfe); break;
        case Impresso::Evento: d.ImprimirEVENTO(&nfe); break;
        case Impresso::Inutilizacao: d.ImprimirINUTILIZACAO(&nfe); break;
        }
    }
};

struct CasoImpresso {
    Impresso tipo;
    const char* nome;
    const char* palavra;  // a fixed word of the printout
};
// The event and voiding printouts are checked by the fixed word "CONSULTE", and the DANFE by its
// own name.
const CasoImpresso Casos[] = {
    {Impresso::DANFE, "DANFE", "DANFE"},
    {Impresso::Evento, "event", "CONSULTE"},
    {Impresso::Inutilizacao, "voiding", "CONSULTE"},
};

}  // namespace

// There are three printouts, each to PDF and to print, each with status off and on: twelve runs,
// each on a new fixture.
TEST(DANFeEventoInut, ProgressFollowsMostraStatusLikeTheDanfe)
{
    QStringList mensagens;
    // The status and print sinks are replaced by lambdas that record messages and count print
    // jobs, so nothing reaches a dialog or a printer.
    rl::DefinirDestinoStatus([&](const QString& m) { mensagens << m; });
    int impressos = 0;
    rl::DefinirDestinoImpressao([&](const std::vector<const rl::TDocumentoRL*>&, const rl::TOpcoesImpressao&) { ++impressos; });
    // The destructor resets both sinks even when an ASSERT leaves the test early. Otherwise later
    // tests would call lambdas holding references to this test's dead locals.
    struct Restaurar {
        ~Restaurar()
        {
            rl::DefinirDestinoStatus({});
            rl::DefinirDestinoImpressao({});
        }
    } restaurar;
    for (const CasoImpresso& c : Casos) {
        for (bool pdf : {false, true}) {
            for (bool mostra : {false, true}) {
                SCOPED_TRACE(std::string(c.nome) + (pdf ? " PDF" : " print") + (mostra ? ", status on" : ", status off"));
                Impressos im;
                im.d.MostraStatus = mostra;
                mensagens.clear();
                impressos = 0;
                if (pdf)
                    EXPECT_TRUE(QFileInfo(im.PDF(c.tipo)).isFile());
                else
                    im.Imprimir(c.tipo);
                // Printing hands exactly one job to the print sink, and writing a PDF hands it
                // none.
                EXPECT_EQ(impressos, pdf ? 0 : 1);
                if (!mostra) {
                    EXPECT_TRUE(mensagens.isEmpty()) << mensagens.join(u'|').toStdString();
                    continue;
                }
                // When shown, progress opens with the first page being prepared and names the file
                // only on the PDF path.
                ASSERT_FALSE(mensagens.isEmpty());
                EXPECT_EQ(mensagens.front(), QStringLiteral("Preparando página 1"));
                EXPECT_EQ(mensagens.join(u'|').contains(QStringLiteral("Gerando PDF: ") + im.d.ArquivoPDF()), pdf)
                    << mensagens.join(u'|').toStdString();
                // Closed at the end.
                EXPECT_TRUE(mensagens.back().isEmpty());
            }
        }
    }
}

// The same fixed word is drawn at the default scale and then with AlterarEscalaPadrao at
// NovaEscala 72. Against 96 dpi that is 72/96 = 0.75, so both sides of the word's box should
// shrink to 0.75, within 0.03.
TEST(DANFeEventoInut, ScaleSettingShrinksEveryPrintoutAlike)
{
    if (!Ferramentas())
        GTEST_SKIP() << "poppler-utils or zxing-cpp-tools missing";
    for (const CasoImpresso& c : Casos) {
        SCOPED_TRACE(c.nome);
        // The same word drawn as laid out and at NovaEscala 72 over the screen's 96 dpi.
        QRectF caixas[2];
        for (int escala = 0; escala < 2; ++escala) {
            Impressos im;
            im.d.MostraStatus = false;
            // NovaEscala is 72 in both runs but is applied only when AlterarEscalaPadrao is on, so
            // run 0 stays at the laid-out size.
            im.d.AlterarEscalaPadrao = escala == 1;
            im.d.NovaEscala = 72;
            const auto palavras = PalavrasPorPagina(im.PDF(c.tipo));
            ASSERT_FALSE(palavras.empty());
            // The fixed word is searched for on page 1 only.
            const Palavra* p = PalavraDe(palavras[0], QString::fromUtf8(c.palavra));
            ASSERT_NE(p, nullptr) << c.palavra;
            caixas[escala] = p->Caixa;
        }
        EXPECT_NEAR(caixas[1].height() / caixas[0].height(), 0.75, 0.03);
        EXPECT_NEAR(caixas[1].width() / caixas[0].width(), 0.75, 0.03);
        // Positions scale from the margin too.
        EXPECT_LT(caixas[1].top(), caixas[0].top());
    }
}
