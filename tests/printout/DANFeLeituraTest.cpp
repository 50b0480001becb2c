// What a reader sees on the DANFE PDFs, portrait and landscape: every text in a place of its own
// (pdftotext -bbox), the status text apart from the key's barcode, values never shrunk below a
// legible size, rotated titles inside their frames, item columns down to the next block, the
// stub's order at the foot, and a long unbroken complementary text that prints in full.

#include "KerboNFeDANFeRLClass.h"
#include "KerboNFeDANFeRLPaisagem.h"
#include "KerboNFeDANFeRLRetrato.h"
#include "KerboDFeUtil.h"
#include "KerboRLPintura.h"
#include "KerboRLReport.h"
#include "KerboUtilTexto.h"
#include "TestSupport.h"
#include "VerificacaoPDF.h"
#include "tessalNFe.h"

#include "PaginasDANFe.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>

#include <functional>

using namespace verificacaopdf;

namespace {

// Report units (96 per inch) to PDF points (72 per inch).
constexpr double Pt = 0.75;

// Scales every coordinate by 0.75, so a 96-unit square becomes 72 points. normalized() makes a
// negative width or height positive.
QRectF EmPontos(const QRectF& r)
{
    return QRectF(r.left() * Pt, r.top() * Pt, r.width() * Pt, r.height() * Pt).normalized();
}

// Two boxes share more than a hair (glyph boxes of neighbouring lines may touch).
bool Sobrepoem(const QRectF& a, const QRectF& b, double folga = 0.3)
{
    // Boxes count as overlapping only when their intersection is wider and taller than folga.
    // Boxes that only touch, with an intersection of zero or under 0.3 points, pass.
    const QRectF i = a.intersected(b);
    return i.width() > folga && i.height() > folga;
}

// Holds the temporary folder, and so the PDF inside it, together with the model and the words of
// each page. The result is handed out through a unique_ptr, so all of this lives as long as the
// caller keeps it.
struct Saida {
    QTemporaryDir Pasta;
    QString Pdf;
    rl::TDocumentoRL Modelo;
    std::vector<std::vector<Palavra>> Palavras;
};

// The model of the PDF (with the PDF's width reduction) and the PDF written from it.
std::unique_ptr<Saida> Gerar(TNFe& nfe, TKerboNFeDANFeRL& d, bool paisagem)
{
    // Either the landscape or the portrait form is chosen, and it is prepared straight from the
    // invoice and component.
    auto s = std::make_unique<Saida>();
    std::unique_ptr<TfrlDANFeRL> form;
    if (paisagem)
        form = std::make_unique<TfrlDANFeRLPaisagem>();
    else
        form = std::make_unique<TfrlDANFeRLRetrato>();
    form->fpNFe = &nfe;
    form->fpDANFe = &d;
    // The model is prepared with the same width setting the PDF path uses, so its geometry matches
    // the written file.
    form->fpAuxDiferencaPDF = 10;
    s->Modelo = form->Preparar();
    s->Pdf = s->Pasta.filePath(QStringLiteral("danfe.pdf"));
    // The prepared model itself is written, so element positions in the model and word boxes in
    // the PDF describe the same page.
    rl::SalvarPDF({&s->Modelo}, s->Pdf);
    s->Palavras = PalavrasPorPagina(s->Pdf);
    return s;
}

// Every pair of words of a page that overlap, as "a | b" texts.
std::string Sobreposicoes(const std::vector<Palavra>& ps)
{
    QStringList r;
    for (size_t i = 0; i < ps.size(); ++i)
        for (size_t j = i + 1; j < ps.size(); ++j)
            if (Sobrepoem(ps[i].Caixa, ps[j].Caixa))
                r << ps[i].Texto + QStringLiteral(" | ") + ps[j].Texto;
    return r.join(QStringLiteral("; ")).toStdString();
}

// Words whose centre lies in the box (points).
std::vector<Palavra> PalavrasEm(const std::vector<Palavra>& ps, const QRectF& caixa)
{
    std::vector<Palavra> r;
    for (const Palavra& p : ps)
        if (caixa.contains(p.Caixa.center()))
            r.push_back(p);
    return r;
}

// Joins the words with no separator, so callers compare the result with SemEspacos of the expected
// text.
QString Juntas(const std::vector<Palavra>& ps)
{
    QString r;
    for (const Palavra& p : ps)
        r += p.Texto;
    return r;
}

// Tests that read the PDF back need both the fixtures and the external tools.
bool Pronto()
{
    return QDir(testsupport::FixturesDir()).exists() && Ferramentas();
}

QString XmlDanfe(const char* nome)
{
    return testsupport::Fixture(QStringLiteral("danfe/") + QString::fromLatin1(nome));
}

}  // namespace

// Each status case is laid out in both orientations. The status words must print in full below the
// key, clear of the barcodes and of every other word, and the key's barcode must still decode.
TEST(DANFeLeitura, StatusTextHasItsOwnPlaceBelowTheKey)
{
    if (!Pronto())
        GTEST_SKIP() << "fixtures or poppler-utils / zxing-cpp-tools missing";
    struct Caso {
        const char* nome;
        bool cancelada;
        int cStat;
        TtessalTipoEmissao tpEmis;
        const char* status;
    };
    // xMotivo is set to the expected text in every case, and cStat, the Cancelada flag and tpEmis
    // vary. SCAN and FSDA exercise the contingency layouts.
    const Caso casos[] = {
        {"cancelled print", true, 100, teNormal, "NF-e CANCELADA"},
        {"never sent", false, 0, teNormal, "NF-E NÃO ENVIADA PARA SEFAZ"},
        {"never sent, SCAN", false, 0, teSCAN, "NF-E NÃO ENVIADA PARA SEFAZ"},
        {"cancelled status", false, 101, teNormal, "NF-e CANCELADA"},
        {"denied", false, 302, teNormal, "NF-e DENEGADA"},
        {"other status", false, 539, teNormal, "Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso"},
        {"cancelled in contingency", true, 100, teFSDA, "NF-e CANCELADA"},
    };
    for (bool paisagem : {false, true}) {
        for (const Caso& c : casos) {
            SCOPED_TRACE(std::string(c.nome) + (paisagem ? " / landscape" : " / portrait"));
            TNFe nfe;
            ASSERT_TRUE(Carregar(XmlDanfe("nfe_test_1.xml"), nfe));
            nfe.procNFe.cStat = c.cStat;
            nfe.procNFe.nProt = QStringLiteral("135240000000001");
            nfe.procNFe.xMotivo = QString::fromUtf8(c.status);
            nfe.Ide.tpEmis = c.tpEmis;
            TKerboNFeDANFeRL d;
            d.Cancelada = c.cancelada;
            const auto s = Gerar(nfe, d, paisagem);
            const rl::TPagina& p = s->Modelo.Paginas[0];
            const auto& palavras = s->Palavras[0];
            const rl::TElemento* st = p.Elemento(QStringLiteral("rllStatus"));
            ASSERT_NE(st, nullptr);
            const QRectF barras = EmPontos(p.Elemento(QStringLiteral("rliBarCode"))->Geo);
            const QRectF chave = EmPontos(p.Elemento(QStringLiteral("rllChave"))->Geo);
            // The status prints in full, below the key, clear of both barcodes and of every word.
            const auto doStatus = PalavrasEm(palavras, EmPontos(st->Geo));
            EXPECT_EQ(Juntas(doStatus), SemEspacos(QString::fromUtf8(c.status)));
            for (const Palavra& w : doStatus) {
                EXPECT_FALSE(Sobrepoem(w.Caixa, barras)) << w.Texto.toStdString() << " over the key's barcode";
                // Each status word must start below the key label, with one point of slack.
                EXPECT_GT(w.Caixa.top(), chave.bottom() - 1) << w.Texto.toStdString() << " above the key";
                // The second barcode exists only in some layouts, so it is checked only when
                // present.
                if (const rl::TElemento* b2 = p.Elemento(QStringLiteral("rliBarCodeContingencia"))) {
                    EXPECT_FALSE(Sobrepoem(w.Caixa, EmPontos(b2->Geo))) << w.Texto.toStdString() << " over the second barcode";
                }
                // The status must also end above the bottom of the key's frame rliChave.
                EXPECT_LT(w.Caixa.bottom(), EmPontos(p.Elemento(QStringLiteral("rliChave"))->Geo).bottom());
            }
            for (const Palavra& w : palavras)
                EXPECT_FALSE(Sobrepoem(w.Caixa, barras)) << w.Texto.toStdString() << " over the key's barcode";
            EXPECT_EQ(Sobreposicoes(palavras), "");
            // The barcode still reads.
            const QStringList codigos = CodigosPorPagina(s->Pdf, s->Pasta.path());
            ASSERT_FALSE(codigos.isEmpty());
            // ApenasDigitos drops the "NFe" prefix from the ID, leaving the 44 digits the barcode
            // encodes.
            EXPECT_TRUE(codigos[0].split(u',').contains(ApenasDigitos(nfe.infNFe.ID))) << codigos[0].toStdString();
        }
    }
}

// Every danfe fixture is printed in both orientations, and no word may overlap another word or the
// barcode on any page.
TEST(DANFeLeitura, NoTextLiesUnderAnotherOnAnyFixture)
{
    if (!Pronto())
        GTEST_SKIP() << "fixtures or poppler-utils / zxing-cpp-tools missing";
    QDir dir(testsupport::Fixture(QStringLiteral("danfe")));
    const QStringList xmls = dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    // An exact count means adding or removing a fixture makes the test fail.
    ASSERT_EQ(xmls.size(), 19);
    for (bool paisagem : {false, true}) {
        for (const QString& x : xmls) {
            SCOPED_TRACE(x.toStdString() + (paisagem ? " / landscape" : " / portrait"));
            TNFe nfe;
            ASSERT_TRUE(Carregar(dir.filePath(x), nfe));
            TKerboNFeDANFeRL d;
            const auto s = Gerar(nfe, d, paisagem);
            // There is one word list per model page, so page i of the PDF lines up with page i of
            // the model.
            ASSERT_EQ(s->Palavras.size(), s->Modelo.Paginas.size());
            for (size_t i = 0; i < s->Palavras.size(); ++i) {
                EXPECT_EQ(Sobreposicoes(s->Palavras[i]), "") << "page " << i + 1;
                const rl::TElemento* bc = s->Modelo.Paginas[i].Elemento(QStringLiteral("rliBarCode"));
                ASSERT_NE(bc, nullptr);
                for (const Palavra& w : s->Palavras[i])
                    EXPECT_FALSE(Sobrepoem(w.Caixa, EmPontos(bc->Geo))) << w.Texto.toStdString() << " over the barcode, page " << i + 1;
            }
        }
    }
}

// Both fixtures fill the additional-data box. The homologation mark must still print whole, clear
// of that text, and inside the box's frame.
TEST(DANFeLeitura, HomologationMarkHasAStripOfItsOwnUnderAFullBox)
{
    if (!Pronto())
        GTEST_SKIP() << "fixtures or poppler-utils / zxing-cpp-tools missing";
    for (bool paisagem : {false, true}) {
        for (const char* x : {"nfe_overload.xml", "nfe_semicolon_line_break.xml"}) {
            SCOPED_TRACE(std::string(x) + (paisagem ? " / landscape" : " / portrait"));
            TNFe nfe;
            ASSERT_TRUE(Carregar(XmlDanfe(x), nfe));
            ASSERT_EQ(nfe.Ide.tpAmb, taHomologacao);
            TKerboNFeDANFeRL d;
            const auto s = Gerar(nfe, d, paisagem);
            const rl::TPagina& p = s->Modelo.Paginas[0];
            const rl::TElemento* memo = p.Elemento(QStringLiteral("rlmDadosAdicionais"));
            const rl::TElemento* marca = p.Elemento(QStringLiteral("rllHomologacao"));
            ASSERT_NE(memo, nullptr);
            ASSERT_NE(marca, nullptr);
            // The box is full: its text reaches the memo's last line.
            const double usado = memo->Linhas.size() * memo->AlturaLinha;
            EXPECT_GT(usado, memo->Geo.height() - memo->AlturaLinha) << "the box should be full";
            const auto textoMemo = PalavrasEm(s->Palavras[0], EmPontos(memo->Geo));
            const auto textoMarca = PalavrasEm(s->Palavras[0], EmPontos(marca->Geo));
            // The mark's words, joined, must read the full notice without spaces.
            EXPECT_EQ(Juntas(textoMarca), SemEspacos(QStringLiteral("AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL")));
            ASSERT_FALSE(textoMemo.empty());
            for (const Palavra& m : textoMarca)
                for (const Palavra& t : textoMemo)
                    EXPECT_FALSE(Sobrepoem(m.Caixa, t.Caixa)) << m.Texto.toStdString() << " over " << t.Texto.toStdString();
            // Inside the frame of the additional data.
            const QRectF moldura = EmPontos(p.Elemento(QStringLiteral("rliDadosAdicionais"))->Geo);
            for (const Palavra& m : textoMarca)
                EXPECT_TRUE(moldura.contains(m.Caixa)) << m.Texto.toStdString();
        }
    }
}

// Only the model is checked, so the external tools are not needed. On page 1 the watermark is
// centred both across the page and between the item header and the additional data. On later pages
// it sits at top 300.
TEST(DANFeLeitura, PortraitWatermarkIsCentredOnPageOneAndAt300Later)
{
    REQUIRE_FIXTURES();
    QTemporaryDir tmp;
    // A plain 200×140 grey PNG serves as the watermark file.
    QImage img(200, 140, QImage::Format_RGB32);
    img.fill(Qt::lightGray);
    const QString png = tmp.filePath(QStringLiteral("marca.png"));
    ASSERT_TRUE(img.save(png));
    TNFe nfe;
    ASSERT_TRUE(Carregar(XmlDanfe("nfe_multi_page_products.xml"), nfe));
    TKerboNFeDANFeRL d;
    d.MarcadAgua = png;
    const rl::TDocumentoRL doc = paginasdanfe::Preparar<TfrlDANFeRLRetrato>(nfe, d);
    ASSERT_GE(doc.Paginas.size(), 2u);
    const rl::TPagina& p1 = doc.Paginas[0];
    const rl::TElemento* wm = p1.Elemento(QStringLiteral("rliMarcaDagua1"));
    ASSERT_NE(wm, nullptr);
    const QRectF cab = paginasdanfe::BandaDe(p1, QStringLiteral("rlbCabecalhoItens"));
    const QRectF dados = paginasdanfe::BandaDe(p1, QStringLiteral("rlbDadosAdicionais"));
    // The gap above the image, from the item header's top, equals the gap below it, to the top of
    // the additional data, within 0.01.
    EXPECT_NEAR(wm->Geo.top() - cab.top(), dados.top() - wm->Geo.bottom(), 0.01);
    EXPECT_NEAR(wm->Geo.center().x(), p1.Largura / 2, 12);
    // Behind everything: painted first.
    EXPECT_EQ(p1.Elementos.front().Nome, QStringLiteral("rliMarcaDagua1"));
    for (size_t i = 1; i < doc.Paginas.size(); ++i) {
        const rl::TElemento* w = doc.Paginas[i].Elemento(QStringLiteral("rliMarcaDagua1"));
        ASSERT_NE(w, nullptr);
        EXPECT_DOUBLE_EQ(w->Geo.top(), 300);
    }
}

// An address too long for its cell shrinks to a font no smaller than 6 and is then cut with "...".
// The test checks this in the model and on paper.
TEST(DANFeLeitura, ValuesShrinkNoFurtherThanTheMinimumThenAreCut)
{
    if (!Pronto())
        GTEST_SKIP() << "fixtures or poppler-utils / zxing-cpp-tools missing";
    for (bool paisagem : {false, true}) {
        SCOPED_TRACE(paisagem ? "landscape" : "portrait");
        TNFe nfe;
        ASSERT_TRUE(Carregar(XmlDanfe("nfe_overload.xml"), nfe));
        TKerboNFeDANFeRL d;
        const auto s = Gerar(nfe, d, paisagem);
        const rl::TPagina& p = s->Modelo.Paginas[0];
        const rl::TElemento* end = p.Elemento(QStringLiteral("rllDestEndereco"));
        ASSERT_NE(end, nullptr);
        EXPECT_GE(end->Fonte.Tamanho, 6.0);
        // TextoCompleto is the label's text as laid out, so it shows both the kept start and the
        // "..." ending.
        const QString texto = end->TextoCompleto();
        EXPECT_TRUE(texto.startsWith(QStringLiteral("Rua Doutor Gastão Vidigal de Lima Júnior, 238"))) << texto.toStdString();
        EXPECT_TRUE(texto.endsWith(QStringLiteral("..."))) << texto.toStdString();
        // On paper: the address's words are printed at 6 points or more, inside their cell.
        const QRectF celula = EmPontos(p.Elemento(QStringLiteral("rllDestEndereco_Moldura"))->Geo);
        const auto palavras = PalavrasEm(s->Palavras[0], EmPontos(end->Geo));
        ASSERT_GE(palavras.size(), 6u);
        for (const Palavra& w : palavras) {
            // Each printed word's box must be at least 6 × 1.05 = 6.3 points tall and must stay
            // inside the cell's frame.
            EXPECT_GE(w.Caixa.height(), 6.0 * 1.05) << w.Texto.toStdString();
            EXPECT_TRUE(celula.contains(w.Caixa)) << w.Texto.toStdString();
        }
        EXPECT_TRUE(Juntas(palavras).endsWith(QStringLiteral("..."))) << Juntas(palavras).toStdString();
        // No value of any box below the minimum either.
        for (const rl::TElemento& e : p.Elementos)
            if (e.Tipo == rl::TTipoControle::Texto && e.Banda == QStringLiteral("rlbDestinatario") && !e.Nome.endsWith(QStringLiteral("_Legenda")) &&
                !e.Nome.endsWith(QStringLiteral("_Titulo"))) {
                EXPECT_GE(e.Fonte.Tamanho, 6.0) << e.Nome.toStdString();
            }
    }
}

// In landscape, each title turned 90 degrees must print in full inside its band's title frame,
// kept half a point from each edge. A page of each fixture must have at least six such titles.
TEST(DANFeLeitura, LandscapeInstalmentsAndRotatedTitlesKeepClear)
{
    if (!Pronto())
        GTEST_SKIP() << "fixtures or poppler-utils / zxing-cpp-tools missing";
    for (const char* x : {"nfe_overload.xml", "nfe_retirada_entrega.xml", "nfe_test_sn.xml"}) {
        SCOPED_TRACE(x);
        TNFe nfe;
        ASSERT_TRUE(Carregar(XmlDanfe(x), nfe));
        TKerboNFeDANFeRL d;
        // The ISSQN block too where the first page has room for it.
        d.ExibeDadosISSQN = QString::fromLatin1(x) == QStringLiteral("nfe_test_sn.xml");
        const auto s = Gerar(nfe, d, true);
        const rl::TPagina& p = s->Modelo.Paginas[0];
        const auto& palavras = s->Palavras[0];
        int titulos = 0;
        for (const rl::TElemento& e : p.Elementos) {
            if (!e.Nome.endsWith(QStringLiteral("_Titulo")) || e.Angulo != 90)
                continue;
            ++titulos;
            // The frame is found by its band's name followed by "_MolduraTitulo".
            const rl::TElemento* moldura = p.Elemento(e.Banda + QStringLiteral("_MolduraTitulo"));
            ASSERT_NE(moldura, nullptr) << e.Nome.toStdString();
            const QRectF m = EmPontos(moldura->Geo);
            const auto doTitulo = PalavrasEm(palavras, m);
            EXPECT_EQ(Juntas(doTitulo), SemEspacos(e.TextoCompleto())) << e.Nome.toStdString();
            // Clear of the frame's lines by half a point on every side.
            const QRectF dentro = m.adjusted(0.5, 0.5, -0.5, -0.5);
            for (const Palavra& w : doTitulo)
                EXPECT_TRUE(dentro.contains(w.Caixa)) << e.Nome.toStdString() << ": " << w.Texto.toStdString();
        }
        EXPECT_GE(titulos, 6);
    }
    // The instalment of nfe_overload: its number and its due date stand apart.
    TNFe nfe;
    ASSERT_TRUE(Carregar(XmlDanfe("nfe_overload.xml"), nfe));
    TKerboNFeDANFeRL d;
    const auto s = Gerar(nfe, d, true);
    const Palavra* numero = nullptr;
    const Palavra* data = nullptr;
    for (const Palavra& w : s->Palavras[0]) {
        if (w.Texto == QStringLiteral("00000488-01/01"))
            numero = &w;
        if (w.Texto == QStringLiteral("02/12/2010"))
            data = &w;
    }
    ASSERT_NE(numero, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_GE(data->Caixa.left() - numero->Caixa.right(), 2.0);
}

// The item table's vertical column lines must run down to the next block when the page has room
// below its items. The test checks this in the model and then by sampling pixels at 150 dpi.
TEST(DANFeLeitura, ItemColumnsReachTheNextBlock)
{
    if (!Pronto())
        GTEST_SKIP() << "fixtures or poppler-utils / zxing-cpp-tools missing";
    for (bool paisagem : {false, true}) {
        SCOPED_TRACE(paisagem ? "landscape" : "portrait");
        TNFe nfe;
        ASSERT_TRUE(Carregar(XmlDanfe("nfe_test_1.xml"), nfe));
        TKerboNFeDANFeRL d;
        const auto s = Gerar(nfe, d, paisagem);
        const rl::TPagina& p = s->Modelo.Paginas[0];
        // The items end at the lowest bottom of the item band or of RLBandInfAd. The next block
        // starts at the highest top of the ISSQN or additional-data band.
        double fimItens = 0;
        for (const auto& b : p.Bandas)
            if (b.Nome == QStringLiteral("rlbItens") || b.Nome == QStringLiteral("RLBandInfAd"))
                fimItens = std::max(fimItens, b.Geo.bottom());
        double proximo = 1e9;
        for (const auto& b : p.Bandas)
            if (b.Nome == QStringLiteral("rlbISSQN") || b.Nome == QStringLiteral("rlbDadosAdicionais"))
                proximo = std::min(proximo, b.Geo.top());
        ASSERT_GT(proximo - fimItens, 50) << "a page with room below its items";
        // Every column line of the last item row, down to the next block, in the model...
        std::vector<double> xs;
        // Vertical lines of the item band, meaning lines whose left and right match within 0.01,
        // that end at the bottom of the items within 0.5.
        for (const rl::TElemento& e : p.Elementos)
            if (e.Banda == QStringLiteral("rlbItens") && e.Tipo == rl::TTipoControle::Linha && std::abs(e.Geo.left() - e.Geo.right()) < 0.01 &&
                std::abs(std::max(e.Geo.top(), e.Geo.bottom()) - fimItens) < 0.5)
                xs.push_back(e.Geo.left());
        ASSERT_GE(xs.size(), 10u);
        // At each column x, some vertical line must span from the bottom of the items to the next
        // block, with 0.01 of slack.
        for (double x : xs) {
            bool desce = false;
            for (const rl::TElemento& e : p.Elementos)
                desce = desce || (e.Tipo == rl::TTipoControle::Linha && std::abs(e.Geo.left() - x) < 0.01 && std::abs(e.Geo.right() - x) < 0.01 &&
                                  std::min(e.Geo.top(), e.Geo.bottom()) <= fimItens + 0.01 &&
                                  std::max(e.Geo.top(), e.Geo.bottom()) >= proximo - 0.01);
            EXPECT_TRUE(desce) << "column at " << x;
        }
        // ...and on paper: at 150 dpi each column is dark halfway down the gap.
        Executar(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-gray"), QStringLiteral("-png"),
                                              QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), s->Pdf,
                                              s->Pasta.filePath(QStringLiteral("pg"))});
        QDir pasta(s->Pasta.path());
        const QStringList pngs = pasta.entryList({QStringLiteral("pg*.png")}, QDir::Files);
        ASSERT_EQ(pngs.size(), 1);
        const QImage img(pasta.filePath(pngs.front()));
        ASSERT_FALSE(img.isNull());
        // At 150 dpi one report unit is 150/96 ≈ 1.5625 pixels, so x = 100 maps to pixel 156.
        const double px = 150.0 / 96.0;
        const int y = int((fimItens + proximo) / 2 * px);
        for (double x : xs) {
            // The darkest grey within ±2 pixels of the column must be under 160. The window allows
            // for rounding in the raster.
            int escuro = 255;
            for (int dx = -2; dx <= 2; ++dx)
                escuro = std::min(escuro, qGray(img.pixel(std::clamp(int(x * px) + dx, 0, img.width() - 1), y)));
            EXPECT_LT(escuro, 160) << "column at " << x;
        }
    }
}

// With the stub at the foot, in both layouts, the bands run in order: additional data, then the
// cut line, then the stub. On paper the receipt sentence lies below the dashed line.
TEST(DANFeLeitura, StubAtTheFootComesAfterTheCutLine)
{
    if (!Pronto())
        GTEST_SKIP() << "fixtures or poppler-utils / zxing-cpp-tools missing";
    for (auto layout : {prlPadrao, prlBarra}) {
        SCOPED_TRACE(layout == prlPadrao ? "standard stub" : "bar stub");
        TNFe nfe;
        ASSERT_TRUE(Carregar(XmlDanfe("nfe_test_1.xml"), nfe));
        TKerboNFeDANFeRL d;
        d.PosCanhoto = prRodape;
        d.PosCanhotoLayout = layout;
        const auto s = Gerar(nfe, d, false);
        const rl::TPagina& p = s->Modelo.Paginas[0];
        const QString canhoto = layout == prlPadrao ? QStringLiteral("rlbReciboHeader") : QStringLiteral("rlbReciboHeaderBarra");
        const QRectF dados = paginasdanfe::BandaDe(p, QStringLiteral("rlbDadosAdicionais"));
        const QRectF corte = paginasdanfe::BandaDe(p, QStringLiteral("rlbDivisaoRecibo"));
        const QRectF stub = paginasdanfe::BandaDe(p, canhoto);
        ASSERT_FALSE(dados.isEmpty());
        ASSERT_FALSE(corte.isEmpty());
        ASSERT_FALSE(stub.isEmpty());
        // Each band must start where the one before it ends or later, with 0.01 of slack.
        EXPECT_LE(dados.bottom(), corte.top() + 0.01);
        EXPECT_LE(corte.bottom(), stub.top() + 0.01);
        // On paper: the receipt sentence below the additional data and below the dashed line.
        const rl::TElemento* linha = nullptr;
        // The dashed pen is what marks the cut line within its band.
        for (const rl::TElemento& e : p.Elementos)
            if (e.Banda == QStringLiteral("rlbDivisaoRecibo") && e.EstiloCaneta == Qt::DashLine)
                linha = &e;
        ASSERT_NE(linha, nullptr);
        const Palavra* recebemos = nullptr;
        const Palavra* info = nullptr;
        for (const Palavra& w : s->Palavras[0]) {
            if (w.Texto == QStringLiteral("RECEBEMOS"))
                recebemos = &w;
            // Only the first "COMPLEMENTARES" is kept, which is the additional-data caption above
            // the line.
            if (w.Texto == QStringLiteral("COMPLEMENTARES") && !info)
                info = &w;
        }
        ASSERT_NE(recebemos, nullptr);
        ASSERT_NE(info, nullptr);
        // The line's top is in report units, so it is scaled by Pt to compare with word boxes in
        // points.
        EXPECT_GT(recebemos->Caixa.top(), linha->Geo.top() * Pt);
        EXPECT_GT(linha->Geo.top() * Pt, info->Caixa.bottom());
    }
}

TEST(DANFeLeitura, LongUnbrokenComplementaryTextPrintsInFull)
{
    if (!Pronto())
        GTEST_SKIP() << "fixtures or poppler-utils / zxing-cpp-tools missing";
    // A 5000-letter run with no spaces, cycling A to Z through i % 26, so it has nowhere to break
    // by word.
    QString corrida;
    for (int i = 0; corrida.size() < 5000; ++i)
        corrida += QChar(u'A' + i % 26);
    for (bool paisagem : {false, true}) {
        SCOPED_TRACE(paisagem ? "landscape" : "portrait");
        TNFe nfe;
        ASSERT_TRUE(Carregar(XmlDanfe("nfe_test_1.xml"), nfe));
        nfe.InfAdic.infCpl = QStringLiteral("Pedido 123 ") + corrida;
        TKerboNFeDANFeRL d;
        const auto s = Gerar(nfe, d, paisagem);
        // Split: part in the box or its continuation, over more than one line.
        int linhas = 0;
        for (const rl::TPagina& p : s->Modelo.Paginas)
            for (const rl::TElemento& e : p.Elementos)
                if (e.Nome == QStringLiteral("rlmDadosAdicionais") || e.Nome == QStringLiteral("rlmContinuacaoDadosAdicionais"))
                    linhas += int(e.Linhas.size());
        EXPECT_GT(linhas, 10);
        // Spaces and breaks are removed from the PDF text, so the run must come back in full.
        EXPECT_TRUE(SemEspacos(Texto(s->Pdf)).contains(corrida)) << "every letter of the run on paper";
        EXPECT_EQ(Paginas(s->Pdf), int(s->Modelo.Paginas.size()));
    }
}

// In portrait, the tax row's dividers sit at fixed offsets: five cells of 116 with a
// total-of-taxes cell, or four of 144 without one. With LogoemCima the logo goes above the
// emitter's name and address.
TEST(DANFeLeitura, PortraitTaxRowAndLogoOnTopPlaces)
{
    if (!Pronto())
        GTEST_SKIP() << "fixtures or poppler-utils / zxing-cpp-tools missing";
    struct Caso {
        double vTotTrib;
        std::vector<double> divisores;  // report units from the body's left edge
    };
    const Caso casos[] = {{12.5, {112, 228, 344, 460, 576}}, {0, {144, 288, 432, 576}}};
    const QStringList nomes = {QStringLiteral("rllBaseICMS"), QStringLiteral("rllValorICMS"), QStringLiteral("rllBaseICMSST"),
                               QStringLiteral("rllValorICMSST")};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.vTotTrib);
        TNFe nfe;
        ASSERT_TRUE(Carregar(XmlDanfe("nfe_test_1.xml"), nfe));
        nfe.Total.ICMSTot.vTotTrib = c.vTotTrib;
        TKerboNFeDANFeRL d;
        const auto s = Gerar(nfe, d, false);
        const rl::TPagina& p = s->Modelo.Paginas[0];
        // Offsets are measured from the left of the ICMS base cell. That is cell 0, which has no
        // divider before it, so cell i uses divisores[i - 1].
        const double x0 = p.Elemento(QStringLiteral("rllBaseICMS_Moldura"))->Geo.left();
        QStringList celulas = nomes;
        if (c.divisores.size() == 5)
            celulas << QStringLiteral("rllTotalTributos");
        celulas << QStringLiteral("rllValorProdutos");
        for (int i = 1; i < celulas.size(); ++i) {
            const rl::TElemento* m = p.Elemento(celulas[i] + QStringLiteral("_Moldura"));
            ASSERT_NE(m, nullptr) << celulas[i].toStdString();
            EXPECT_NEAR(m->Geo.left() - x0, c.divisores[size_t(i - 1)], 0.01) << celulas[i].toStdString();
        }
        // On paper the caption of each cell starts right of its divider.
        const rl::TElemento* leg = p.Elemento((c.divisores.size() == 5 ? QStringLiteral("rllTotalTributos") : QStringLiteral("rllValorICMSST")) +
                                              QStringLiteral("_Legenda"));
        const auto palavras = PalavrasEm(s->Palavras[0], EmPontos(leg->Geo));
        ASSERT_FALSE(palavras.empty());
        // The cell before the products value has its caption 2 units right of its divider: for
        // example (x0 + 460 + 2) × 0.75 points, within 2.
        EXPECT_NEAR(palavras.front().Caixa.left(), (x0 + c.divisores[c.divisores.size() - 2] + 2) * Pt, 2.0);
    }

    // LogoemCima: the name memo 28 high at (8, 58), the address at (8, 80), the logo above.
    QTemporaryDir tmp;
    QImage logo(300, 60, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    const QString png = tmp.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(png));
    TNFe nfe;
    ASSERT_TRUE(Carregar(XmlDanfe("nfe_test_1.xml"), nfe));
    TKerboNFeDANFeRL d;
    d.Logo = png;
    d.LogoemCima = true;
    const rl::TDocumentoRL doc = paginasdanfe::Preparar<TfrlDANFeRLRetrato>(nfe, d);
    const rl::TPagina& p = doc.Paginas[0];
    const QPointF o = p.Elemento(QStringLiteral("rliEmitente"))->Geo.topLeft();
    // Positions are relative to the emitter frame's top-left corner.
    EXPECT_EQ(p.Elemento(QStringLiteral("rliLogo"))->Geo.translated(-o), QRectF(8, 16, 258, 42));
    EXPECT_EQ(p.Elemento(QStringLiteral("rlmEmitente"))->Geo.translated(-o), QRectF(8, 58, 255, 28));
    EXPECT_EQ(p.Elemento(QStringLiteral("rlmEndereco"))->Geo.translated(-o), QRectF(8, 80, 255, 25));
}

TEST(DANFeLeitura, PreviewSavesAsPdfStatusShowsAndScaleApplies)
{
    REQUIRE_FIXTURES();
    TNFe nfe;
    ASSERT_TRUE(Carregar(XmlDanfe("nfe_test_1.xml"), nfe));
    // Widgets and QPrinter need a GUI application, so one is created before the preview.
    rl::GarantirAplicacaoGui();

    // MostraStatus: the progress is shown while preparing and writing, and closed after.
    QStringList mensagens;
    rl::DefinirDestinoStatus([&](const QString& m) { mensagens << m; });
    QTemporaryDir tmp;
    for (bool mostra : {false, true}) {
        mensagens.clear();
        TKerboNFeDANFeRL d;
        d.MostraStatus = mostra;
        d.SetPathPDF(tmp.path());
        d.ImprimirDANFEPDF(&nfe);
        if (mostra) {
            ASSERT_GE(mensagens.size(), 3);
            EXPECT_EQ(mensagens.front(), QStringLiteral("Preparando página 1"));
            EXPECT_TRUE(mensagens.join(u'|').contains(QStringLiteral("Gerando PDF")));
            EXPECT_TRUE(mensagens.back().isEmpty());
        } else {
            EXPECT_TRUE(mensagens.isEmpty());
        }
    }
    // The status sink is reset so later code does not call a lambda that holds this test's list.
    rl::DefinirDestinoStatus({});

    // AlterarEscalaPadrao: NovaEscala over the screen's 96 dpi scales the layout.
    TKerboNFeDANFeRL normal;
    TKerboNFeDANFeRL menor;
    menor.AlterarEscalaPadrao = true;
    menor.NovaEscala = 72;
    const rl::TDocumentoRL a = paginasdanfe::Preparar<TfrlDANFeRLRetrato>(nfe, normal);
    const rl::TDocumentoRL b = paginasdanfe::Preparar<TfrlDANFeRLRetrato>(nfe, menor);
    const QRectF ca = a.Paginas[0].Elemento(QStringLiteral("rliChave"))->Geo;
    const QRectF cb = b.Paginas[0].Elemento(QStringLiteral("rliChave"))->Geo;
    // NovaEscala 72 against 96 dpi gives 0.75 of the normal width. The font allows 0.6 of slack.
    EXPECT_NEAR(cb.width(), ca.width() * 0.75, 0.01);
    EXPECT_NEAR(b.Paginas[0].Elemento(QStringLiteral("rllChave"))->Fonte.Tamanho,
                a.Paginas[0].Elemento(QStringLiteral("rllChave"))->Fonte.Tamanho * 0.75, 0.6);
    // At 96, the screen's own dpi, the geometry matches the unscaled layout exactly.
    menor.NovaEscala = 96;
    const rl::TDocumentoRL c = paginasdanfe::Preparar<TfrlDANFeRLRetrato>(nfe, menor);
    EXPECT_EQ(c.Paginas[0].Elemento(QStringLiteral("rliChave"))->Geo, ca);

    // The preview offers "Salvar como PDF" as a "Documento PDF" and writes the same pages.
    if (!Ferramentas())
        return;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString alvo = tmp.filePath(QStringLiteral("preview"));
    // The callback supplies the path to save to, without an extension. The PDF is then read back
    // at alvo followed by ".pdf".
    std::unique_ptr<QDialog> dlg(rl::CriarPreview(printer, {&a}, rl::TOpcoesImpressao(), [&] { return alvo; }));
    QAction* salvar = dlg->findChild<QAction*>(QStringLiteral("acaoSalvarPDF"));
    ASSERT_NE(salvar, nullptr);
    EXPECT_EQ(salvar->text(), QStringLiteral("Salvar como PDF"));
    EXPECT_TRUE(salvar->toolTip().contains(QStringLiteral("Documento PDF")));
    EXPECT_EQ(rl::FiltroPDF, QStringLiteral("Documento PDF (*.pdf)"));
    // Triggering the action writes the file. It must have as many pages as the model, and its text
    // must hold the key's digits.
    salvar->trigger();
    EXPECT_EQ(Paginas(alvo + QStringLiteral(".pdf")), int(a.Paginas.size()));
    EXPECT_TRUE(SemEspacos(Texto(alvo + QStringLiteral(".pdf"))).contains(ApenasDigitos(nfe.infNFe.ID)));
}
