#include "AmbienteAplicativo.h"

#include "ModeloJBQuery.h"
#include "dXML.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

namespace {

void NovaLinha(TDM& dm, int id, const QString& chave, double valor, bool manifestada, const QString& nuvem)
{
    dm.ExecutaComando(QStringLiteral("insert into xmlnfe (ID, CHNFE, XNOME, VNF, DHEMI, NFE, DFE, CODLOJA, MANIFESTADA, "
                                     "CAMINHOSERVIDOR) values (%1, '%2', 'EMITENTE %1', %3, '2026-03-0%1 10:00:00', 'T', 'T', 0, %4, %5)")
                          .arg(id)
                          .arg(chave)
                          .arg(valor)
                          .arg(manifestada ? 1 : 0)
                          .arg(nuvem.isEmpty() ? QStringLiteral("null") : QStringLiteral("'%1'").arg(nuvem)));
}

}  // namespace

// The grid shows what the query loaded, follows its opens, closes and posts, computes the
// icon fields row by row and moves the query's cursor with its current row.
TEST(ModeloJBQuery, GradeSegueAConsultaEOCursorSegueAGrade)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    NovaLinha(dm, 1, "35260300000000000000550010000000011000000011", 1234.5, false, QString());
    NovaLinha(dm, 2, "35260300000000000000550010000000021000000021", 10, true, "C:/XML/x/y-nfe.xml");

    TModeloJBQuery modelo(dm.TBXMLNFe, {{"XNOME", 43, "Emitente"}, {"DHEMI", 10, "Emissão"}, {"VNF", 12, "Valor"},
                                        {"MANIFESTA", 8, "Manifesta", true}, {"NUVENS", 4, "", true}});
    QTableView grade;
    LigarGrade(&grade, &modelo);
    EXPECT_EQ(modelo.rowCount(), 0);

    dm.TBXMLNFe.SetSQL("select * from xmlnfe where coalesce(codloja,0)=:codloja and NFe = 'T' order by ID");
    dm.TBXMLNFe.Open();
    ASSERT_EQ(modelo.rowCount(), 2);
    EXPECT_EQ(modelo.headerData(1, Qt::Horizontal).toString(), "Emissão");
    EXPECT_EQ(modelo.index(0, 0).data().toString(), "EMITENTE 1");
    EXPECT_EQ(modelo.index(0, 1).data().toString(), "01/03/2026");
    // A column of 10 characters shows a whole date, and a short column its whole title.
    EXPECT_GE(grade.columnWidth(1), grade.fontMetrics().horizontalAdvance("01/03/2026"));
    EXPECT_GE(grade.columnWidth(3), grade.horizontalHeader()->fontMetrics().horizontalAdvance("Manifesta"));
    EXPECT_EQ(modelo.index(0, 2).data().toString(), "1.234,50");
    // Icon fields of each row, whatever row the cursor is on.
    EXPECT_EQ(modelo.index(0, 3).data(Qt::UserRole).toInt(), 0);
    EXPECT_EQ(modelo.index(1, 3).data(Qt::UserRole).toInt(), 3);
    EXPECT_EQ(modelo.index(1, 4).data(Qt::UserRole).toInt(), 1);
    EXPECT_FALSE(modelo.index(1, 4).data(Qt::DecorationRole).isNull());
    EXPECT_TRUE(modelo.index(1, 4).data(Qt::DisplayRole).isNull());
    EXPECT_EQ(dm.TBXMLNFe.RecNo(), 1);

    grade.selectionModel()->setCurrentIndex(modelo.index(1, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(dm.TBXMLNFe.AsInteger("ID"), 2);

    // A post is seen at once, and the cursor stays on the edited row.
    dm.TBXMLNFe.Edit();
    dm.TBXMLNFe.SetField("XNOME", "OUTRO NOME");
    dm.TBXMLNFe.Post();
    EXPECT_EQ(modelo.index(1, 0).data().toString(), "OUTRO NOME");
    EXPECT_EQ(dm.TBXMLNFe.AsInteger("ID"), 2);

    dm.TBXMLNFe.Close();
    EXPECT_EQ(modelo.rowCount(), 0);
}

// A watcher that stops watching is never called again, and the query outlives no model.
TEST(ModeloJBQuery, ObservadorRemovidoNaoEChamado)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    int chamadas = 0;
    const int n = dm.TBLojas.Observar([&] { ++chamadas; });
    dm.TBLojas.Open();
    dm.TBLojas.Close();
    EXPECT_EQ(chamadas, 2);
    dm.TBLojas.DeixarDeObservar(n);
    dm.TBLojas.Open();
    EXPECT_EQ(chamadas, 2);
    {
        TModeloJBQuery m(dm.TBLojas, {{"CODLOJA", 5, "Loja"}});
    }
    dm.TBLojas.Close();  // the destroyed model is no longer watching
}

// The grid's highlight follows every move of the query; a kept position holds the grid still
// during a walk and puts the cursor back on the same row, found by its key after a reopen
// (the first row when it is gone).
TEST(ModeloJBQuery, GradeSegueOCursorEAPosicaoGuardadaVoltaAMesmaLinha)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    for (int id = 1; id <= 4; ++id)
        NovaLinha(dm, id, QStringLiteral("3526030000000000000055001000000%1100000001%2").arg(id, 3, 10, QChar('0')).arg(id),
                  id, false, QString());
    TModeloJBQuery modelo(dm.TBXMLNFe, {{"XNOME", 43, "Emitente"}});
    QTableView grade;
    LigarGrade(&grade, &modelo);
    TJBQuery& q = dm.TBXMLNFe;
    q.SetSQL("select * from xmlnfe where coalesce(codloja,0)=:codloja and NFe = 'T' order by ID");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 4);

    // The program's moves show in the grid.
    q.MoveTo(2);
    EXPECT_EQ(grade.currentIndex().row(), 2);
    q.Last();
    EXPECT_EQ(grade.currentIndex().row(), 3);
    q.MoveTo(1);
    q.Refresh();
    EXPECT_EQ(grade.currentIndex().row(), 1);

    // A walk and a reopen under a kept position: the grid stays, the row comes back.
    {
        const TPosicaoGuardada posicao(q);
        for (q.First(); !q.Eof(); q.Next())
            EXPECT_EQ(grade.currentIndex().row(), 1);
        dm.ExecutaComando("delete from xmlnfe where ID = 1");
        q.Refresh();
    }
    EXPECT_FALSE(q.Eof());
    EXPECT_EQ(q.AsInteger("ID"), 2);
    EXPECT_EQ(grade.currentIndex().row(), 0);
    EXPECT_TRUE(grade.selectionModel()->isRowSelected(0, QModelIndex()));

    // The kept row gone: the first one.
    q.MoveTo(1);
    {
        const TPosicaoGuardada posicao(q);
        dm.ExecutaComando("delete from xmlnfe where ID = 3");
        q.Last();
        q.Refresh();
    }
    EXPECT_EQ(q.AsInteger("ID"), 2);
    EXPECT_EQ(grade.currentIndex().row(), 0);
}
