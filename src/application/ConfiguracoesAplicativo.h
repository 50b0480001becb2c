#pragma once
// The program's per-machine settings, kept in the ini file named like the program with the
// extension ".ini" in the program's folder.

#include <QList>
#include <QString>

class TMemIniFile;
struct TChaveIni;

// Section "Baixa XML": the three options of the settings card, each false when absent.
struct TOpcoesBaixaXML {
    bool LeituraAutomatica = false;     // "Leitura Automatica"
    bool NaoBaixarDFe = false;          // "Nao Baixar DFe"
    bool ManifestarAutomatico = false;  // "Manifestar Automatico"
};
TOpcoesBaixaXML LerOpcoesBaixaXML(const QString& AArquivoIni);
// Changes only the lines of its three keys (GravarChavesIni): comments, blank lines and the
// other keys stay as written. Raises when the file cannot be written.
void GravarOpcoesBaixaXML(const QString& AArquivoIni, const TOpcoesBaixaXML& AOpcoes);

// Section "Banco de Dados": where the database is and who logs in.
//  Servidor  empty: the embedded engine on the local file; otherwise the Firebird server's
//            host name or address (optionally "host/port").
//  Arquivo   the database file (on the server: its path there); empty means the program
//            folder's "Dados/comercial.FDB".
//  Usuario, Senha  the server login; the embedded engine needs none. Their defaults come
//            from the program's resources; Senha is written encrypted with the
//            installation key (CifrarSegredo) and read in any form: a clear one written by
//            hand is put back encrypted at its first read.
struct TParametrosBanco {
    QString Servidor;
    QString Arquivo;
    QString Usuario;
    QString Senha;
    bool Embarcado() const { return Servidor.trimmed().isEmpty(); }
};
TParametrosBanco LerParametrosBanco(const QString& AArquivoIni, const QString& APastaPrograma);
void GravarParametrosBanco(const QString& AArquivoIni, const TParametrosBanco& AParametros);

// The ini file of a program: its folder + its file name's base + ".ini".
QString ArquivoIniDoPrograma(const QString& APastaPrograma, const QString& AArquivoPrograma);

// A secret kept encrypted with an installation key file, the key's identifier beside it:
// "ENC1:<Base64>#<identifier>". Installations that share a database read each other's
// secrets only with the same key file; one with another key knows it (OutraChave) instead
// of taking the value for a wrong password. Older forms are still read: a clear value as it
// is, "ENC1:..." without identifier when this key opens it.
struct TSegredo {
    enum TEstado {
        Vazio,
        Lido,
        OutraChave,  // stored with another installation's key file (or this one is missing)
        Alterado     // this key's, but damaged
    };
    TEstado Estado = Vazio;
    QString Valor;  // in clear when read
    bool Legivel() const { return Estado == Vazio || Estado == Lido; }
};
// AArquivoChave empty: the installation's key file.
QString CifrarSegredo(const QString& AValor, const QString& AArquivoChave = QString());
// Never raises: a key file that cannot be read counts as another key.
TSegredo LerSegredo(const QString& AArmazenado, const QString& AArquivoChave = QString());
// One secret of an ini section. An encrypted value is decrypted (false when it cannot be,
// AOutraChave telling whether another installation's key wrote it); a clear one is taken as it
// is and its encrypted form added to ARegravar, for its line in the ini (RegravarSegredos).
bool LerSegredoIni(const TMemIniFile& AIni, const QString& ASecao, const QString& ANome, QString& AValor,
                   QList<TChaveIni>& ARegravar, bool& AOutraChave);
// Puts the encrypted forms in the ini. One that cannot be written stays byte for byte, and
// its clear values serve as they are until a later read.
void RegravarSegredos(const QString& AArquivoIni, const QList<TChaveIni>& ARegravar);

// What the user is told when a secret (AOQue: "A senha do certificado", ...) cannot be
// read with the key file AArquivoChave: which file to copy from where.
QString MensagemSegredoIlegivel(const QString& AOQue, const TSegredo& ASegredo, const QString& AArquivoChave);
