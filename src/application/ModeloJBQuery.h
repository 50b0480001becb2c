#pragma once
// A grid's view of a TJBQuery: the rows it loaded, in the columns asked for, following the
// query's opens, closes and posts by itself. Icon columns hold an index of the grids'
// image list (0 to 5) and show its picture instead of the number.

#include "JBQuery.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <functional>

class QTableView;

struct TColunaGrade {
    QString Campo;        // column or calculated field of the query
    int Largura = 10;     // in characters
    QString Titulo;
    bool Icone = false;
};

class TModeloJBQuery : public QAbstractTableModel {
public:
    TModeloJBQuery(TJBQuery& AQuery, QList<TColunaGrade> AColunas, QObject* AParent = nullptr);
    ~TModeloJBQuery() override;

    TJBQuery& Query() { return FQuery; }
    const QList<TColunaGrade>& Colunas() const { return FColunas; }

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndice, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASecao, Qt::Orientation AOrientacao, int ARole = Qt::DisplayRole) const override;

    // The text a cell shows: dates as "dd/mm/yyyy", money with two decimals.
    static QString Texto(const QVariant& AValor);

    // Called when the query's current row moves (LigarGrade moves the grid's highlight).
    std::function<void()> AoMoverCursor;

private:
    TJBQuery& FQuery;
    QList<TColunaGrade> FColunas;
    int FObservador = 0;
    int FObservadorCursor = 0;
};

// Binds the grid to the model: row selection, read only, the columns' widths, and the
// query's cursor and the grid's current row kept together both ways (the actions work on
// the query's current row, the user sees the grid's).
void LigarGrade(QTableView* AGrade, TModeloJBQuery* AModelo);
// The pictures of the grids' image list.
// What the colour of an icon cell means, for its tooltip.
QString SignificadoIcone(int AIndice);
QIcon IconeGrade(int AIndice);
