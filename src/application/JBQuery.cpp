/*
 * Loads a statement's rows into memory and runs a dataset cursor, an edit buffer and change
 * watchers over them. Open copies every row from the column description FEstrutura into FLinhas.
 * Edit and Insert fill FBuffer, SetField marks columns in FAlterados, and Post writes only those
 * columns and copies the buffer back into FLinhas. Avisar tells row watchers after open, close and
 * post. AvisarCursor tells cursor watchers after moves, except while FAbrindo is set, any
 * TPosicaoGuardada is alive, or the query is inactive. TPosicaoGuardada counts itself in
 * FCursorGuardado and puts the row back when it ends.
 */
#include "JBQuery.h"

#include "JBCommand.h"

#include "rtl/Exception.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include <algorithm>
#include <utility>

TJBQuery::TJBQuery(const QString& AConexao) : FConexao(AConexao)
{
    if (FConexao.isEmpty())
        FConexao = QLatin1String(QSqlDatabase::defaultConnection);
}

void TJBQuery::SetSQL(const QString& ASQL)
{
    // Closing first means rows read by the old statement never stay beside the new text.
    Close();
    FSQL = ASQL;
}

void TJBQuery::ParamByName(const QString& ANome, const QVariant& AValor)
{
    FParametros[ANome.toUpper()] = AValor;
}

void TJBQuery::DefinirCampoCalculado(const QString& ANome, std::function<QVariant(const TJBQuery&)> ACalculo)
{
    FCalculados.insert(ANome.toUpper(), std::move(ACalculo));
}

void TJBQuery::Open()
{
    // Parameters set after an open take effect only after Close or Refresh.
    if (Active())
        return;
    if (BeforeOpen)
        BeforeOpen(*this);
    QSqlDatabase db = Banco();
    // The statement, the driver's reading of the columns and the rows in one transaction:
    // on its own each would start one, and every start is a synchronous write of the
    // database's header page.
    const bool propria = !TTransacaoJB::Ativa(FConexao) && db.driver() &&
                         db.driver()->hasFeature(QSqlDriver::Transactions) && db.transaction();
    // If prepare or exec throws, TFim rolls back the query's own transaction. On success Aberta is
    // cleared before the commit, so its destructor does nothing.
    struct TFim {
        QSqlDatabase& Db;
        bool Aberta;
        ~TFim()
        {
            if (Aberta)
                Db.rollback();
        }
    } fim{db, propria};
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(FSQL))
        throw EErroBanco(OperacaoDoComando(FSQL), TextoErroBanco(q.lastError()));
    VincularParametros(q, FSQL, FParametros);
    if (!q.exec())
        throw EErroBanco(OperacaoDoComando(FSQL), TextoErroBanco(q.lastError()));
    // The driver reads the column description again on each record() (a query of its own,
    // in a transaction of its own, for every scaled numeric column): once per open, and each
    // row filled from a copy of it.
    FEstrutura = q.record();
    FLinhas.clear();
    const int colunas = FEstrutura.count();
    while (q.next()) {
        // Each row is a full copy of the structure, so value(name) works on it in Valor and
        // TPosicaoGuardada.
        QSqlRecord linha = FEstrutura;
        for (int i = 0; i < colunas; ++i)
            linha.setValue(i, q.value(i));
        FLinhas.append(linha);
    }
    q.finish();
    if (propria) {
        fim.Aberta = false;
        db.commit();  // it only read
    }
    FEstado = dsBrowse;
    {
        // The rows' watchers (a grid reset) take the new position from here.
        const bool abrindo = std::exchange(FAbrindo, true);
        // With FAbrindo set, this First tells the cursor watchers nothing; the row watchers hear
        // of the new rows through Avisar below.
        First();
        FAbrindo = abrindo;
    }
    if (AfterOpen)
        AfterOpen(*this);
    Avisar();
}

void TJBQuery::Close()
{
    FEstado = dsInactive;
    FLinhas.clear();
    FBuffer = QSqlRecord();
    FAlterados.clear();
    FPosicao = -1;
    FEof = FBof = true;
    Avisar();
}

void TJBQuery::Refresh()
{
    const int pos = FPosicao;
    Close();
    Open();
    // The row comes back only while it still exists: position 7 after a reopen with 5 rows stays
    // on the first row.
    if (pos >= 0 && pos < FLinhas.size())
        Posicionar(pos);
}

void TJBQuery::Posicionar(int ALinha)
{
    // Only the position changes here, not Eof or Bof; watchers hear only of a real move.
    if (FPosicao == ALinha)
        return;
    FPosicao = ALinha;
    AvisarCursor();
}

void TJBQuery::First()
{
    const int antes = FPosicao;
    // On an empty set the position is -1 and both Eof and Bof are true.
    FPosicao = FLinhas.isEmpty() ? -1 : 0;
    FBof = true;
    FEof = FLinhas.isEmpty();
    if (FPosicao != antes)
        AvisarCursor();
}

void TJBQuery::Last()
{
    const int antes = FPosicao;
    // On an empty set this gives -1, matching First.
    FPosicao = int(FLinhas.size()) - 1;
    FEof = true;
    FBof = FLinhas.isEmpty();
    if (FPosicao != antes)
        AvisarCursor();
}

void TJBQuery::Next()
{
    // At the last row nothing moves and only Eof is set: with 3 rows at position 2, Eof becomes
    // true and the position stays 2.
    if (FPosicao + 1 < FLinhas.size()) {
        ++FPosicao;
        FBof = false;
        AvisarCursor();
    } else {
        FEof = true;
    }
}

void TJBQuery::Prior()
{
    if (FPosicao > 0) {
        --FPosicao;
        FEof = false;
        AvisarCursor();
    } else {
        FBof = true;
    }
}

bool TJBQuery::MoveTo(int ALinha)
{
    if (ALinha < 0 || ALinha >= FLinhas.size())
        return false;
    const int antes = FPosicao;
    FPosicao = ALinha;
    // Both flags are cleared even when the row is already current.
    FEof = FBof = false;
    if (FPosicao != antes)
        AvisarCursor();
    return true;
}

bool TJBQuery::Locate(const QString& ACampo, const QVariant& AValor)
{
    // The index comes from FEstrutura, so calculated fields are never searched. Compared as text,
    // the integer 5 matches "5".
    const int idx = FEstrutura.indexOf(ACampo);
    if (idx < 0)
        return false;
    for (int i = 0; i < FLinhas.size(); ++i)
        if (FLinhas[i].value(idx).toString() == AValor.toString())
            return MoveTo(i);
    return false;
}

QStringList TJBQuery::FieldNames() const
{
    QStringList r;
    for (int i = 0; i < FEstrutura.count(); ++i)
        r << FEstrutura.fieldName(i);
    return r;
}

bool TJBQuery::HasField(const QString& ANome) const
{
    return FEstrutura.indexOf(ANome) >= 0 || FCalculados.contains(ANome.toUpper());
}

QVariant TJBQuery::FieldByName(const QString& ANome) const
{
    auto calc = FCalculados.constFind(ANome.toUpper());
    // A calculated name hides a column of the same name. While inactive it gives null without
    // calling the calculation.
    if (calc != FCalculados.constEnd())
        return (FEstado == dsInactive) ? QVariant() : (*calc)(*this);
    const int idx = FEstrutura.indexOf(ANome);
    if (idx < 0)
        throw Exception(QStringLiteral("Campo '%1' não encontrado").arg(ANome));
    if (FEstado == dsEdit || FEstado == dsInsert)
        return FBuffer.value(idx);
    if (FPosicao < 0 || FPosicao >= FLinhas.size())
        return QVariant();
    return FLinhas[FPosicao].value(idx);
}

QVariant TJBQuery::Valor(int ALinha, const QString& ANome) const
{
    if (ALinha < 0 || ALinha >= FLinhas.size())
        return QVariant();
    auto calc = FCalculados.find(ANome.toUpper());
    if (calc == FCalculados.end())
        return FLinhas[ALinha].value(ANome);
    // A calculated field reads the current row: point at the asked one for the call only.
    // While a row is being edited its buffer is what the calculation sees, so leave it be.
    if (FEstado != dsBrowse)
        return ALinha == FPosicao ? calc.value()(*this) : QVariant();
    // The position moves only for the call, with no watcher notice, and is restored. Valor(3, "X")
    // with the cursor on 0 runs the calculation at 3 and leaves the cursor on 0.
    auto* self = const_cast<TJBQuery*>(this);
    const int atual = self->FPosicao;
    self->FPosicao = ALinha;
    QVariant v = calc.value()(*this);
    self->FPosicao = atual;
    return v;
}

int TJBQuery::Observar(std::function<void()> AAoAlterar)
{
    // Both watcher maps draw on one counter, so a number never names a watcher in each map.
    const int n = FProximoObservador++;
    FObservadores[n] = std::move(AAoAlterar);
    return n;
}

void TJBQuery::DeixarDeObservar(int ANumero)
{
    FObservadores.erase(ANumero);
}

int TJBQuery::ObservarCursor(std::function<void()> AAoMover)
{
    const int n = FProximoObservador++;
    FObservadoresCursor[n] = std::move(AAoMover);
    return n;
}

void TJBQuery::DeixarDeObservarCursor(int ANumero)
{
    FObservadoresCursor.erase(ANumero);
}

void TJBQuery::AvisarCursor()
{
    if (FCursorGuardado > 0 || FAbrindo || FEstado == dsInactive)
        return;
    const auto copia = FObservadoresCursor;
    // The count check skips a watcher that an earlier callback in the same round removed.
    for (const auto& [n, f] : copia)
        if (f && FObservadoresCursor.count(n))
            f();
}

void TJBQuery::Avisar()
{
    // A watcher may stop watching from inside its call.
    const auto copia = FObservadores;
    for (const auto& [n, f] : copia)
        if (f && FObservadores.count(n))
            f();
}

void TJBQuery::ExigirEdicao() const
{
    if (FEstado != dsEdit && FEstado != dsInsert)
        throw Exception(QStringLiteral("Registro não está em edição"));
}

void TJBQuery::Edit()
{
    if (FEstado == dsEdit || FEstado == dsInsert)
        return;
    if (FEstado == dsInactive)
        throw Exception(QStringLiteral("Consulta fechada"));
    if (FPosicao < 0)
        throw Exception(QStringLiteral("Nenhum registro para editar"));
    if (BeforeEdit)
        BeforeEdit(*this);
    // The buffer starts as a copy of the current row. FAlterados is reset, so only SetField calls
    // from now on count as changes.
    FBuffer = FLinhas[FPosicao];
    FAlterados.clear();
    FEstado = dsEdit;
}

void TJBQuery::Insert()
{
    if (FEstado == dsInactive)
        throw Exception(QStringLiteral("Consulta fechada"));
    // Inserting while editing drops the pending buffer.
    if (FEstado == dsEdit || FEstado == dsInsert)
        Cancel();
    if (BeforeInsert)
        BeforeInsert(*this);
    // A new buffer has the statement's columns, all null, until OnNewRecord or SetField fill them.
    FBuffer = FEstrutura;
    for (int i = 0; i < FBuffer.count(); ++i)
        FBuffer.setNull(i);
    FAlterados.clear();
    FEstado = dsInsert;
    if (OnNewRecord)
        OnNewRecord(*this);
}

void TJBQuery::SetField(const QString& ANome, const QVariant& AValor)
{
    ExigirEdicao();
    const int idx = FBuffer.indexOf(ANome);
    if (idx < 0)
        throw Exception(QStringLiteral("Campo '%1' não encontrado").arg(ANome));
    FBuffer.setValue(idx, AValor);
    // Stored upper-cased so Post matches the column however the caller spelled it.
    FAlterados.insert(FBuffer.fieldName(idx).toUpper());
}

void TJBQuery::Cancel()
{
    if (FEstado == dsEdit || FEstado == dsInsert)
        FEstado = dsBrowse;
    FBuffer = QSqlRecord();
    FAlterados.clear();
}

void TJBQuery::Post()
{
    ExigirEdicao();
    if (TabelaAtualizacao.isEmpty())
        throw Exception(QStringLiteral("Consulta somente leitura"));
    if (BeforePost)
        BeforePost(*this);
    QSqlDatabase db = Banco();
    QStringList campos;
    for (int i = 0; i < FBuffer.count(); ++i)
        if (FAlterados.contains(FBuffer.fieldName(i).toUpper()))
            campos << FBuffer.fieldName(i);
    QSqlQuery q(db);
    QString operacao;
    if (FEstado == dsInsert) {
        operacao = QStringLiteral("ao inserir em ") + TabelaAtualizacao;
        // The key goes into the error text only when the buffer holds one.
        if (const int k = FBuffer.indexOf(CampoChave); k >= 0 && !FBuffer.isNull(k))
            operacao += QStringLiteral(" (%1 %2)").arg(CampoChave, FBuffer.value(k).toString());
        QStringList marcas;
        for (int i = 0; i < campos.size(); ++i)
            marcas << QStringLiteral("?");
        q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(TabelaAtualizacao, campos.join(QLatin1Char(',')), marcas.join(QLatin1Char(','))));
        for (const QString& c : campos)
            q.addBindValue(FBuffer.value(c));
    } else {
        // An update with no changed columns writes nothing, but still runs AfterPost. Avisar is
        // not called then.
        if (campos.isEmpty()) {
            FEstado = dsBrowse;
            if (AfterPost)
                AfterPost(*this);
            return;
        }
        QStringList sets;
        for (const QString& c : campos)
            sets << c + QStringLiteral("=?");
        // The key is read from the stored row, not the buffer. A key changed through SetField
        // updates the row found by its old key.
        const QVariant chave = FLinhas[FPosicao].value(CampoChave);
        operacao = QStringLiteral("ao atualizar %1 (%2 %3)").arg(TabelaAtualizacao, CampoChave, chave.toString());
        q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3=?")
                      .arg(TabelaAtualizacao, sets.join(QLatin1Char(',')), CampoChave));
        for (const QString& c : campos)
            q.addBindValue(FBuffer.value(c));
        q.addBindValue(chave);
    }
    // Without a transaction of the caller's, the driver commits each statement itself.
    if (!q.exec())
        throw EErroBanco(operacao, TextoErroBanco(q.lastError()));
    q.finish();
    // The commit runs only when SalvaAutomatico is set, no caller's transaction is open, and the
    // driver has transactions.
    if (SalvaAutomatico && !TTransacaoJB::Ativa(FConexao) && db.driver()->hasFeature(QSqlDriver::Transactions))
        db.commit();
    if (FEstado == dsInsert) {
        // The memory row is the buffer as posted, appended last and made current. Values the
        // database fills itself show only after a Refresh.
        FLinhas.append(FBuffer);
        FPosicao = int(FLinhas.size()) - 1;
    } else {
        FLinhas[FPosicao] = FBuffer;
    }
    FEof = FBof = false;
    FEstado = dsBrowse;
    FBuffer = QSqlRecord();
    FAlterados.clear();
    if (AfterPost)
        AfterPost(*this);
    Avisar();
}

TPosicaoGuardada::TPosicaoGuardada(TJBQuery& AQuery) : FQuery(AQuery)
{
    // The count goes up before the early return, so the destructor's decrement always matches it.
    ++FQuery.FCursorGuardado;
    if (!FQuery.Active() || FQuery.IsEmpty())
        return;
    FLinha = FQuery.FPosicao;
    // The key is kept only when the query has its key column.
    if (FQuery.HasField(FQuery.CampoChave))
        FChave = FQuery.FieldByName(FQuery.CampoChave);
}

TPosicaoGuardada::~TPosicaoGuardada()
{
    TJBQuery& q = FQuery;
    // The row is put back only while browsing with rows. Otherwise the guard just releases its
    // count.
    if (q.State() == dsBrowse && !q.IsEmpty() && FLinha >= 0) {
        bool achou = false;
        if (!FChave.isNull()) {
            // Its old place first: after a plain walk or refresh the row is still there.
            const int idx = q.FEstrutura.indexOf(q.CampoChave);
            // If the old place still holds the same key, no search is needed.
            if (idx >= 0 && FLinha < q.FLinhas.size() && q.FLinhas[FLinha].value(idx) == FChave)
                achou = q.MoveTo(FLinha);
            if (!achou)
                achou = q.Locate(q.CampoChave, FChave);
        } else {
            // Without a key the position is clamped: row 9 with 4 rows becomes row 3.
            achou = q.MoveTo(std::min(FLinha, q.RecordCount() - 1));
        }
        if (!achou)
            q.First();
        // MoveTo leaves Eof/Bof clear: the walk's Eof is not the user's row.
        q.FEof = q.FBof = false;
    }
    // Only the last guard to end sends one cursor notice, for the restored row; nested guards stay
    // silent.
    if (--q.FCursorGuardado == 0)
        q.AvisarCursor();
}
