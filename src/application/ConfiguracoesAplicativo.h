#pragma once
// The program's per-machine settings, kept in the ini file named like the program with the
// extension ".ini" in the program's folder.

#include "rtl/IniFiles.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <limits>

// Keys of the ini read as a number (a check box is 1 or 0, any other number counting as 1): the
// value, or APadrao when the key is absent or empty. A value that is no number, one past the
// integer's range or one below AMinimo gives APadrao too, and the line naming the file, the
// section, the key, the value, why it is not taken and the default that applies is added to
// AAvisos. AQueVale, when given, says what serves instead of a check box's default (a key that
// only mirrors a setting kept elsewhere).
int LerNumeroIni(const TMemIniFile& AIni, const QString& AArquivoIni, const QString& ASecao, const QString& AChave,
                 int APadrao, QStringList& AAvisos, int AMinimo = std::numeric_limits<int>::min());
bool LerMarcaIni(const TMemIniFile& AIni, const QString& AArquivoIni, const QString& ASecao, const QString& AChave,
                 bool APadrao, QStringList& AAvisos, const QString& AQueVale = QString());

// Section "Baixa XML": the three options of the settings card, each false when absent.
struct TOpcoesBaixaXML {
    bool LeituraAutomatica = false;     // "Leitura Automatica"
    bool NaoBaixarDFe = false;          // "Nao Baixar DFe"
    bool ManifestarAutomatico = false;  // "Manifestar Automatico"
    // A value that is neither 1 nor 0 (LerMarcaIni), said at the start. "Leitura Automatica" only
    // mirrors the card's box, which shows the settings row of the database: its line says so.
    QStringList Avisos;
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
    // What the user is told of the reading: a Senha this installation cannot decrypt (which
    // key file to copy), a clear one that could not be written back encrypted (the ini, why).
    QStringList Avisos;
    // The ini names the database (Servidor or Arquivo): it is never made, only opened.
    bool Nomeado = false;
    bool Embarcado() const { return Servidor.trimmed().isEmpty(); }
};
// ARegravar false: a Senha in clear is only read; RegravarSenhaBanco puts it back encrypted
// once the database's own secrets are known.
TParametrosBanco LerParametrosBanco(const QString& AArquivoIni, const QString& APastaPrograma, bool ARegravar = true);
// Puts the ini's clear database Senha back encrypted (TSegredosIni::Regravar); the line when it
// stays in clear, empty otherwise.
QString RegravarSenhaBanco(const QString& AArquivoIni, const QString& AOutroGuardado);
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
// The secrets of one section of an ini file, as each reader of the file takes them (the
// database's, the upload's): an encrypted value decrypted, a clear one taken as it is and
// written back encrypted; and the lines that tell the user what could not be done.
class TSegredosIni {
public:
    // ADe says whose they are in the lines ("do banco de dados").
    TSegredosIni(const TMemIniFile& AIni, const QString& AArquivoIni, const QString& ASecao, const QString& ADe);
    // The value of key ANome in clear; empty when it is stored encrypted and cannot be read here.
    QString Ler(const QString& ANome);
    // The values that could not be read, in one line: which key file to copy from where
    // (another installation's key, or none here), or to write them again (altered). Empty
    // when every one was read.
    QString Ilegiveis() const;
    // Puts the clear ones back encrypted, the rest of the file as it was. When that cannot be
    // done (no key file can be made, the ini is read-only, its folder takes no new file) the
    // file stays byte for byte, the clear values serve as they are until a later read, and the
    // line naming the ini and the cause is returned; empty otherwise. No key file is made for a
    // read-only ini. Nothing is encrypted while a value the program
    // keeps (one of the ini's, or AOutroGuardado, which names one kept elsewhere) needs a key
    // file that is not here: made here, a key would lock out the values that file opens.
    QString Regravar(const QString& AOutroGuardado = QString());

private:
    const TMemIniFile& FIni;
    QString FArquivoIni;
    QString FSecao;
    QString FDe;
    QStringList FIlegiveis;
    bool FOutraChave = false;
    QList<TChaveIni> FEmClaro;
};

// One of the ini's secrets (the database's password, the upload's password and key) encrypted
// with a key file that is not here (a settings file copied from another station): its section
// and key ("[Servidor Nuvem] Senha"), empty when there is none.
QString CifradoComChaveAusente(const TMemIniFile& AIni);

// What the user is told when a secret (AOQue: "A senha do certificado", ...) cannot be
// read with the key file AArquivoChave: which file to copy from where.
QString MensagemSegredoIlegivel(const QString& AOQue, const TSegredo& ASegredo, const QString& AArquivoChave);
