#pragma once
// In-memory INI file of the run-time layer. Section and key names are kept as written
// (blanks included) and compared without regard to case; sections and keys keep the order
// in which they first appeared. Files are read as UTF-8 (a byte-order mark is skipped; bytes
// that are not whole UTF-8 are read as ANSI; a UTF-16 or UTF-32 mark says which it is) and
// saved as UTF-8 through a temporary file.

#include "FormatSettings.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class TMemIniFile {
public:
    // Loads the file when it exists; an empty name gives an empty object.
    explicit TMemIniFile(const QString& AFileName = QString());

    const QString& FileName() const { return FFileName; }
    // Changes the file name; with AReload the content is read again from that file (or cleared).
    void Rename(const QString& AFileName, bool AReload);

    void Clear();
    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    // Decimal, "$" or "0x" hexadecimal; anything else gives the default.
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
    void WriteInteger(const QString& Section, const QString& Ident, int Value);
    // An integer: 0 is false, any other number true; written as 1 or 0.
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
    void WriteBool(const QString& Section, const QString& Ident, bool Value);
    // Numbers with the decimal separator of the settings given (or the process-wide ones).
    double ReadFloat(const QString& Section, const QString& Ident, double Default) const;
    double ReadFloat(const QString& Section, const QString& Ident, double Default, const TFormatSettings& AFormat) const;
    void WriteFloat(const QString& Section, const QString& Ident, double Value);
    void WriteFloat(const QString& Section, const QString& Ident, double Value, const TFormatSettings& AFormat);

    // Key names of one section, in order.
    void ReadSection(const QString& Section, QStringList& Strings) const;
    QStringList ReadSection(const QString& Section) const;
    // Section names, in order.
    void ReadSections(QStringList& Strings) const;
    QStringList ReadSections() const;
    // The section's lines as "key=value".
    void ReadSectionValues(const QString& Section, QStringList& Strings) const;
    QStringList ReadSectionValues(const QString& Section) const;

    void EraseSection(const QString& Section);
    void DeleteKey(const QString& Section, const QString& Ident);

    // Every section as its bracketed name, its lines and one empty line.
    void GetStrings(QStringList& List) const;
    QStringList GetStrings() const;
    // Replaces the whole content. Lines are trimmed; empty lines, comments (";") and lines
    // before the first section are dropped; blanks around the first "=" go; a section met
    // again continues.
    void SetStrings(const QStringList& List);

    void LoadFromText(const QString& AText);
    // Raises EInOutError when the file cannot be read.
    void LoadFromFile(const QString& AFileName);
    // Raises EInOutError when the file cannot be written; the old file stays whole then.
    void SaveToFile(const QString& AFileName) const;
    void UpdateFile() const { SaveToFile(FFileName); }

    // Splits text at CR LF, LF or CR.
    static QStringList DividirLinhas(const QString& AText);
    // Bytes of an INI or text file: UTF-16 or UTF-32 after their mark, else UTF-8 (mark
    // skipped) unless a sequence is not whole UTF-8, then ANSI.
    static QString DecodificarArquivo(const QByteArray& ABytes);

private:
    struct TLinha {
        QString Nome;
        QString Valor;
        bool ChaveValor = true;  // false: a line without "=", kept as written in Nome
    };
    struct TSecao {
        QString Nome;
        std::vector<TLinha> Linhas;
        // Case-folded key name -> its first key line: a repeated key reads as the first one.
        QHash<QString, size_t> Chaves;

        void Acrescentar(TLinha ALinha);
        void Reindexar();
    };

    const TSecao* AcharSecao(const QString& Section) const;
    TSecao* AcharSecao(const QString& Section);
    TSecao& ObterSecao(const QString& Section);
    static const TLinha* AcharChave(const TSecao& ASecao, const QString& Ident);

    QString FFileName;
    // Sections in file order, found by their case-folded name.
    std::vector<TSecao> FSecoes;
    QHash<QString, size_t> FIndiceSecoes;
};

// One key for GravarChavesIni.
struct TChaveIni {
    QString Secao;
    QString Nome;
    QString Valor;
};

// Writes keys into an ini file that people edit by hand, found as TMemIniFile reads them: the
// line of each key (its first) becomes "name=value" and nothing else changes, byte for byte:
// comments (";", "#"), blank lines, keys the program does not know, their order, the line
// ends and the file's encoding. A key not there goes after the last key of its section, a
// section not there at the end of the file. Lines, sections and keys are found by the reader's
// own rule, and the file is written back only in the encoding the reader reads it in: a file
// in UTF-16 or UTF-32, with NUL bytes, or that the values would make read otherwise (a
// character ANSI lacks) is left as it was, and so is a link whose target is not there (a shared
// folder not mounted): a plain file in its place would cut the link, and so is a file its own
// permissions keep from this program (ArquivoSomenteLeitura, whose line it raises in
// EInOutError). A file rewritten keeps its permissions, and its owner where the program may give
// it (GravarArquivoInteiro). Raises EInOutError, naming
// the file and why, when the file cannot be read or written (the old file stays whole then) or
// a value holds a line break.
void GravarChavesIni(const QString& AArquivo, const QList<TChaveIni>& AChaves);
