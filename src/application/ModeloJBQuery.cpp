/*
 * Adapts a TJBQuery to Qt's table model. Rows are the query's loaded records and columns are the
 * TColunaGrade list. Any change the query reports resets the whole model. Cells show formatted
 * text, while icon columns show a coloured disc with a tooltip, and UserRole always yields the raw
 * value. LigarGrade binds a table view to the model and keeps both sides in step: a click in the
 * grid moves the query's cursor, and a reset or a cursor move of the query moves the grid's
 * highlight through AoMoverCursor.
 */
#include "ModeloJBQuery.h"

#include "KerboUtilNumero.h"

#include <algorithm>

#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTableView>

TModeloJBQuery::TModeloJBQuery(TJBQuery& AQuery, QList<TColunaGrade> AColunas, QObject* AParent)
    : QAbstractTableModel(AParent), FQuery(AQuery), FColunas(std::move(AColunas))
{
    // Each notification resets the whole model rather than signalling single rows, so views reread
    // the row count and every cell.
    FObservador = FQuery.Observar([this] {
        beginResetModel();
        endResetModel();
    });
    FObservadorCursor = FQuery.ObservarCursor([this] {
        if (AoMoverCursor)
            AoMoverCursor();
    });
}

// Removing both observers keeps the query from calling into a destroyed model; the query is held
// by reference and must outlive the model.
TModeloJBQuery::~TModeloJBQuery()
{
    FQuery.DeixarDeObservar(FObservador);
    FQuery.DeixarDeObservarCursor(FObservadorCursor);
}

int TModeloJBQuery::rowCount(const QModelIndex& AParent) const
{
    // A closed query shows zero rows; a valid parent would be a child level, which this flat table
    // never has.
    return AParent.isValid() || !FQuery.Active() ? 0 : FQuery.RecordCount();
}

int TModeloJBQuery::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : int(FColunas.size());
}

QString TModeloJBQuery::Texto(const QVariant& AValor)
{
    if (AValor.isNull())
        return QString();
    switch (AValor.metaType().id()) {
    case QMetaType::QDateTime:
        return DataOuVazio(AValor.toDateTime());
    case QMetaType::QDate:
        return DataOuVazio(AValor.toDate());
    case QMetaType::Double:
    case QMetaType::Float:
        // Fixed two decimals in the Brazilian locale: 1234.5 becomes "1.234,50".
        return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(AValor.toDouble(), 'f', 2);
    default:
        return AValor.toString();
    }
}

QVariant TModeloJBQuery::data(const QModelIndex& AIndice, int ARole) const
{
    // Rows at or past rowCount are refused, so a view asking after the query closed gets an empty
    // value instead of a read.
    if (!AIndice.isValid() || AIndice.column() >= FColunas.size() || AIndice.row() >= rowCount())
        return QVariant();
    const TColunaGrade& c = FColunas[AIndice.column()];
    const QVariant v = FQuery.Valor(AIndice.row(), c.Campo);
    // Icon cells give no DisplayRole text: only the picture, the raw index under UserRole and its
    // meaning as tooltip.
    if (c.Icone) {
        if (ARole == Qt::DecorationRole && !v.isNull())
            return IconeGrade(v.toInt());
        if (ARole == Qt::UserRole)
            return v;
        if (ARole == Qt::ToolTipRole && !v.isNull())
            return SignificadoIcone(v.toInt());
        return QVariant();
    }
    switch (ARole) {
    case Qt::DisplayRole:
        return Texto(v);
    case Qt::UserRole:
        return v;
    case Qt::TextAlignmentRole: {
        // Alignment follows each cell's value type, so a null value in a numeric column aligns
        // left.
        const int t = v.metaType().id();
        const bool numero = t == QMetaType::Double || t == QMetaType::Float || t == QMetaType::Int ||
                            t == QMetaType::LongLong;
        return QVariant::fromValue(Qt::Alignment((numero ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    default:
        return QVariant();
    }
}

QVariant TModeloJBQuery::headerData(int ASecao, Qt::Orientation AOrientacao, int ARole) const
{
    if (AOrientacao != Qt::Horizontal || ARole != Qt::DisplayRole || ASecao < 0 || ASecao >= FColunas.size())
        return QAbstractTableModel::headerData(ASecao, AOrientacao, ARole);
    return FColunas[ASecao].Titulo;
}

QString SignificadoIcone(int AIndice)
{
    switch (AIndice) {
    case 0: return QStringLiteral("Não enviado ao servidor");
    case 1: return QStringLiteral("Enviado ao servidor");
    case 2: return QStringLiteral("Pendente");
    case 3: return QStringLiteral("Concluído");
    case 4: return QStringLiteral("XML armazenado no banco");
    case 5: return QStringLiteral("XML ausente no banco");
    default: return QString();
    }
}

QIcon IconeGrade(int AIndice)
{
    // 0 not uploaded, 1 uploaded, 2 pending, 3 done, 4 text stored, 5 text missing.
    static const QColor cores[] = {QColor(0xb0, 0xb0, 0xb0), QColor(0x2e, 0x86, 0xde), QColor(0xe6, 0x7e, 0x22),
                                   QColor(0x27, 0xae, 0x60), QColor(0x27, 0xae, 0x60), QColor(0xc0, 0x39, 0x2b)};
    // Indexes outside 0 to 5 give an empty icon rather than reading past the colour table.
    if (AIndice < 0 || AIndice > 5)
        return QIcon();
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(cores[AIndice]);
    g.setPen(Qt::NoPen);
    g.drawEllipse(2, 2, 12, 12);
    return QIcon(p);
}

void LigarGrade(QTableView* AGrade, TModeloJBQuery* AModelo)
{
    AGrade->setModel(AModelo);
    AGrade->setSelectionBehavior(QAbstractItemView::SelectRows);
    AGrade->setSelectionMode(QAbstractItemView::SingleSelection);
    AGrade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AGrade->verticalHeader()->hide();
    // Widths in characters of digits, never narrower than the column's title.
    const QFontMetrics fm = AGrade->fontMetrics();
    const QFontMetrics fmTitulo = AGrade->horizontalHeader()->fontMetrics();
    const int digito = fm.horizontalAdvance(QLatin1Char('0'));
    for (int i = 0; i < AModelo->Colunas().size(); ++i) {
        const TColunaGrade& c = AModelo->Colunas()[i];
        // With Largura 10, a digit 7 px wide and a title 90 px wide: max(70, 90) + 16 = 106 px.
        AGrade->setColumnWidth(i, std::max(c.Largura * digito, fmTitulo.horizontalAdvance(c.Titulo)) + 16);
    }
    TJBQuery* q = &AModelo->Query();
    // RecNo is 1-based, so grid row r is RecNo r + 1; the query is moved only while it is browsing
    // and not already on that record.
    QObject::connect(AGrade->selectionModel(), &QItemSelectionModel::currentRowChanged, AGrade,
                     [q](const QModelIndex& atual) {
                         // Following the query's own move: nothing to do (a walk's Eof stays).
                         if (atual.isValid() && q->State() == dsBrowse && atual.row() != q->RecNo() - 1)
                             q->MoveTo(atual.row());
                     });
    // The grid's highlight goes where the query's cursor is: after a search, a refresh or any
    // move the program makes.
    auto seguir = [grade = QPointer<QTableView>(AGrade), q] {
        // RecNo of zero or less means no current record, as in an empty or closed query: nothing
        // to highlight.
        if (!grade || !grade->selectionModel() || !q->Active() || q->RecNo() <= 0)
            return;
        const int linha = q->RecNo() - 1;
        QItemSelectionModel* s = grade->selectionModel();
        // Returning when the row is already current and selected avoids another currentRowChanged
        // calling back into the query.
        if (s->currentIndex().row() == linha && s->isRowSelected(linha, QModelIndex()))
            return;
        s->setCurrentIndex(grade->model()->index(linha, 0),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    // A model reset clears the selection model's current index, so the highlight is restored from
    // the query's cursor.
    QObject::connect(AModelo, &QAbstractItemModel::modelReset, AGrade, seguir);
    AModelo->AoMoverCursor = seguir;
}
