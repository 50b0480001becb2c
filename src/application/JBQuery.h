#pragma once
// A query over the program's database that behaves as a small dataset: it opens a
// statement into memory, walks its rows, and edits, inserts and posts one row at a time.
// Every post is written at once and committed (SalvaAutomatico), so no write waits for a
// later commit. Values from outside always travel as parameters, never as SQL text.

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <map>

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class TJBQuery {
public:
    // The query works on the named Qt Sql connection.
    explicit TJBQuery(const QString& AConexao = QString());
    virtual ~TJBQuery() = default;
    TJBQuery(const TJBQuery&) = delete;
    TJBQuery& operator=(const TJBQuery&) = delete;

    // Commit after every successful post (true from construction).
    bool SalvaAutomatico = true;

    // The statement; named parameters as ":name". Setting it closes the query.
    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& ASQL);
    // Parameter values by name (without ":"), kept across opens.
    void ParamByName(const QString& ANome, const QVariant& AValor);
    QVariant Param(const QString& ANome) const
    {
        auto it = FParametros.find(ANome.toUpper());
        return it == FParametros.end() ? QVariant() : it->second;
    }

    // Table and key column that posts write to. Without a table the query is read-only.
    QString TabelaAtualizacao;
    QString CampoChave = QStringLiteral("ID");

    // Hooks of the dataset's life, each optional.
    std::function<void(TJBQuery&)> BeforeOpen;
    std::function<void(TJBQuery&)> AfterOpen;
    std::function<void(TJBQuery&)> BeforeInsert;  // before the buffer is prepared
    std::function<void(TJBQuery&)> OnNewRecord;   // fills the defaults of a new row
    std::function<void(TJBQuery&)> BeforeEdit;
    std::function<void(TJBQuery&)> BeforePost;
    std::function<void(TJBQuery&)> AfterPost;
    // A calculated field: its value from the current row. FieldByName finds it too.
    void DefinirCampoCalculado(const QString& ANome, std::function<QVariant(const TJBQuery&)> ACalculo);

    // Runs the statement and loads every row; raises Exception (with the database's text)
    // when the statement fails. Open on an open query does nothing.
    void Open();
    void Close();
    // Close and open again, keeping the position when the row count allows it.
    void Refresh();
    bool Active() const { return FEstado != dsInactive; }
    TDataSetState State() const { return FEstado; }

    int RecordCount() const { return int(FLinhas.size()); }
    bool IsEmpty() const { return FLinhas.isEmpty(); }
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    int RecNo() const { return FLinhas.isEmpty() ? 0 : FPosicao + 1; }
    void First();
    void Last();
    void Next();
    void Prior();
    // Moves to the 0-based row; false when outside.
    bool MoveTo(int ALinha);
    // First row whose field equals the value (compared as text); false and no move otherwise.
    bool Locate(const QString& ACampo, const QVariant& AValor);

    // The column names of the statement, as the database gives them (upper case).
    QStringList FieldNames() const;
    bool HasField(const QString& ANome) const;
    // The value of the current row (the edit buffer while editing); calculated fields
    // included. A missing column raises; with no current row the value is null.
    QVariant FieldByName(const QString& ANome) const;
    // Shortcuts that read a null as empty text / 0.
    QString AsString(const QString& ANome) const { return FieldByName(ANome).toString(); }
    qint64 AsInteger(const QString& ANome) const { return FieldByName(ANome).toLongLong(); }
    // The value of any loaded row (0-based), without moving; calculated fields included.
    QVariant Valor(int ALinha, const QString& ANome) const;

    // Watchers of the loaded rows (a grid): called after every open, close and post.
    // Returns the watcher's number for DeixarDeObservar.
    int Observar(std::function<void()> AAoAlterar);
    void DeixarDeObservar(int ANumero);
    // Watchers of the current row (a grid's highlight): called after every move, except
    // while a TPosicaoGuardada holds the query; its end reports the row it put back.
    int ObservarCursor(std::function<void()> AAoMover);
    void DeixarDeObservarCursor(int ANumero);

    void Edit();
    void Insert();
    void Append() { Insert(); }
    // Sets a column of the buffer (the query must be editing or inserting).
    void SetField(const QString& ANome, const QVariant& AValor);
    // Writes the buffer: an INSERT of the assigned columns or an UPDATE of the changed ones
    // keyed by CampoChave. Raises with the database's text; the buffer stays in edit then.
    void Post();
    void Cancel();

    QString NomeConexao() const { return FConexao; }
    void SetNomeConexao(const QString& AConexao) { Close(); FConexao = AConexao; }
    QSqlDatabase Banco() const { return QSqlDatabase::database(FConexao, false); }

private:
    friend class TPosicaoGuardada;
    void Posicionar(int ALinha);
    void AvisarCursor();
    void ExigirEdicao() const;

    QString FConexao;
    QString FSQL;
    std::map<QString, QVariant> FParametros;  // upper-case names
    QHash<QString, std::function<QVariant(const TJBQuery&)>> FCalculados;  // upper-case names
    QSqlRecord FEstrutura;
    QVector<QSqlRecord> FLinhas;
    int FPosicao = -1;
    bool FEof = true;
    bool FBof = true;
    TDataSetState FEstado = dsInactive;
    QSqlRecord FBuffer;
    QSet<QString> FAlterados;
    std::map<int, std::function<void()>> FObservadores;
    std::map<int, std::function<void()>> FObservadoresCursor;
    int FProximoObservador = 1;
    int FCursorGuardado = 0;  // TPosicaoGuardada objects alive
    bool FAbrindo = false;    // Open/Refresh: the rows' watchers report the new position
    void Avisar();
};

// Keeps the current row of a query for the length of a scope: a walk over the rows (PDFs,
// uploads, confirmations, a refresh) ends on the row the user had chosen, found again by
// its key after a reopen (the first row when it is gone). Meanwhile the watchers of the
// cursor hear nothing, so a grid does not run along with the walk.
class TPosicaoGuardada {
public:
    explicit TPosicaoGuardada(TJBQuery& AQuery);
    ~TPosicaoGuardada();
    TPosicaoGuardada(const TPosicaoGuardada&) = delete;
    TPosicaoGuardada& operator=(const TPosicaoGuardada&) = delete;

private:
    TJBQuery& FQuery;
    QVariant FChave;    // the row's key; null without a row or a key column
    int FLinha = -1;    // its position, for a query without a key column
};
