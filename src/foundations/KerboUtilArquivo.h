#pragma once
// File, process, log and INI routines of the utilities unit: free functions without state.
// Paths use the platform separator; a folder used as a prefix ends in it.

#include "IniFiles.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

// Sort kinds and directions of ListarArquivos.
enum TOrdenacaoArquivos : int {
    oaNenhuma = 0,    // order of enumeration
    oaDataHora = 1,   // last modification
    oaNome = 2,       // name (any kind from 2 on)
};
enum TDirecaoOrdenacao : int {
    doCrescente = 1,
    doDecrescente = 2,
};

// Window show modes of the platform, kept for callers; ignored where windows have no start mode.
enum TModoExibicao : int {
    meOculto = 0,
    meNormal = 1,
    meMinimizado = 2,
    meMaximizado = 3,
};

// --- Folders and files ---

// Folder of the running program, ending in the separator.
QString PastaDoAplicativo();
// Trimmed path with one separator at the end; the empty path stays empty.
QString PastaComBarra(const QString& APath);
// Masks take "*" and "?" and match names without regard to case, as the platform's file search.
void ListarArquivos(const QString& AMascara, QStringList& AListaArquivos, bool AIncluirPath = true,
                    int ATipoOrdenacao = oaNenhuma, int ADirecao = doCrescente);
bool ExisteArquivoComMascara(const QString& AMascara);
// Deletes the files of the mask; a matching folder counts as a failure. With ARaise, the first
// failure raises Exception "Erro ao apagar: " + folder + name and stops the walk.
void ExcluirArquivosDaMascara(const QString& AMascara, bool ARaise = true);
// The one writer of the program: a file is written whole or not at all. The bytes go to a new
// file beside the target, each write's count checked, then synced, its size checked on disk,
// renamed over the target and the folder synced. On any failure the temporary file is removed,
// the old file stays exactly as it was and EInOutError says, on one line, the file and the
// system's reason ("Não foi possível gravar o arquivo <arquivo>: disco cheio"). A library's own
// success report is never taken on trust. A replaced file keeps its permissions, and its owner
// and group where the program may give them (run as root, or the file already the user's), and
// a new one gets the usual ones; with ASoDono the file is owner-only, new or replaced, from its
// first byte.
// A link at the name is replaced by the file, what it names left alone; only with ASeguirLink
// (the settings file) is a link to an existing file followed and that file replaced.
void GravarArquivoInteiro(const QString& AArquivo, const QByteArray& ADados, bool ACriarPastas = false,
                          bool ASoDono = false, bool ASeguirLink = false);
// The first half of the one writer: the bytes written whole into a new file of a unique hidden
// name beside AArquivo (".<name>.<random>.tmp"), made by this call and never one that anything
// holds, synced and its size checked on disk. Gives that name, for the caller to give the file
// its own (DarNomeSemSobrescrever). On failure nothing is left and EInOutError names AArquivo.
QString GravarArquivoNovo(const QString& AArquivo, const QByteArray& ADados, bool ASoDono = false);
// When the permissions of the file AArquivo (a link followed) do not let this program write it,
// the line that names it, says it is read-only ("somente leitura") and what to do: its owner has
// no write permission (which stops root too), or the user running the program may not write it.
// Empty for anything else, no file at that name included. Replacing it through the folder would
// make it the user's file, with the user's content: a writer of a file someone else keeps asks
// this first.
QString ArquivoSomenteLeitura(const QString& AArquivo);
// When AArquivo is a symbolic link to nothing (a shared folder not mounted), that said in
// Portuguese with the target the link names ("é um link simbólico para <destino>, que não
// existe"; through a chain of links, the last target too) or, for links in a loop, that it
// loops; empty for anything else, a link whose target is there included.
QString MotivoLinkSemDestino(const QString& AArquivo);
// True when AArquivo is a symbolic link whose links, followed, go round in a loop: unlike one to
// a missing target, it never leads to a file, whatever is mounted or put back.
bool LinkEmLaco(const QString& AArquivo);
// GravarArquivoInteiro, except that empty bytes onto an existing file change nothing and an
// empty name writes nothing.
void SalvarArquivo(const QString& AArquivo, const QByteArray& ADados, bool ACriarPastas, bool ASoDono = false);
// Replacing goes through SalvarArquivo. Appending to an existing file checks each write's count
// too; a failed append is cut back to the size the file had and raises EInOutError.
void SalvarArquivoComOpcoes(const QString& AArquivo, const QByteArray& ADados, bool AAnexar,
                            bool AQuebrarLinha, bool ACriarPastas);
// Tests only: when set, every write of the one writer first asks it; a non-zero errno fails that write
// (as the disk would) for the file named. Empty function: no injection.
void DefinirFalhaGravacao(std::function<int(const QString& AArquivo)> AFalha);
// Tests only: when set, the writer's temporary names (".<name>.<part>.tmp") take their varying
// part from it, one call per name tried, in place of a random one. Empty function: random.
void DefinirSorteioNomesTemporarios(std::function<QString()> ASorteio);
// The user's words for a file that could not be written: the folder it was going to and the
// system's reason ("Não foi possível gravar na pasta <pasta>: <motivo>").
QString MensagemFalhaGravacao(const QString& APasta, const QString& AMotivo);
// Creates the folder and the missing ones above it. Empty when it is there; otherwise
// MensagemFalhaGravacao of the folder that refused (where a subfolder could not be made, or a
// file standing where a folder should be) with the system's reason in Portuguese; a link to
// nothing at a folder's name is said as MotivoLinkSemDestino says it.
QString CriarPastaOuMotivo(const QString& APasta);
// The system's reason for a failed file or folder call (an errno value), in Portuguese.
QString DescreverErroSistema(int AErrno);
// Makes the folder's entries durable (a file renamed or linked into it): 0, or the errno.
int SincronizarPasta(const QString& APasta);
// Gives the file AOrigem the name ADestino (in the same file system) without ever replacing,
// following or copying: a rename that never replaces; where the file system has none, a hard
// link and the removal of the old name; where it has no hard links either (FAT, exFAT), a
// plain rename once lstat sees nothing at ADestino. Whatever stands there, a dangling link too,
// stays as it is. 0, or the errno (EEXIST: the name is taken).
int DarNomeSemSobrescrever(const QString& AOrigem, const QString& ADestino);
// Moves the file into the folder under ANome (its own name when empty) or, when anything stands
// at that name (a dangling link too), under the first free "<name>-N.<extension>", through
// DarNomeSemSobrescrever: nothing there is replaced or written through. A regular file on another
// disk is copied into a new hidden file of the folder, synced, named so, and only then removed
// where it was. A symbolic link whose target is relative, on any disk, and any link on another
// disk, is made anew there under that name, naming what it named (a relative target taken from
// its old folder, so made absolute), and only then removed where it was, what it names never
// opened; a link with an absolute target on the same disk is renamed as it is. Gives the new
// path; raises Exception with MensagemFalhaGravacao of the folder when the file cannot be moved,
// the file staying where it was.
QString MoverSemSobrescrever(const QString& AArquivo, const QString& APasta, const QString& ANome = QString());
// The target a symbolic link holds, as written in it (readlink): neither made absolute nor followed
// through further links. Empty when AArquivo is no link.
QString TextoDoLink(const QString& AArquivo);
// Unpacked content (zip: first entry; gzip, zlib, raw deflate: their data). Raises on corrupt,
// truncated or oversized data (see GZIPUtils.h).
QByteArray DescompactarStream(QIODevice& AStream);
QByteArray DescompactarTexto(const QByteArray& ADados);

// What LerArquivoComum read, or why it read nothing.
struct TArquivoLido {
    // At most the bound plus one byte: more than the bound means the file is larger than that.
    QByteArray Dados;
    // The size of what was read; or, when the file reported a size past the bound, that size
    // (nothing read then).
    qint64 Tamanho = 0;
    // Why nothing was read, in Portuguese and on one line; empty when the file was read.
    QString Motivo;
    // The system's error when the file could not be opened or read (ENOENT: it is not there).
    int Erro = 0;
    bool Lido() const { return Motivo.isEmpty(); }
};
// The bytes of a regular file, a link followed to one. Anything else (a FIFO, a device, a
// socket, a folder) is neither read nor waited on: "não é um arquivo comum, é um FIFO".
// Whatever size the file reports, at most ALimite + 1 bytes are read; one that reports more
// than ALimite is not read at all. A shared folder may hold anything: nothing in it may hold
// the reader or exhaust its memory.
// Without ASeguirLink a link at the name is not opened: "não foi possível ler o arquivo (…)",
// Erro ELOOP.
TArquivoLido LerArquivoComum(const QString& AArquivo, qint64 ALimite, bool ASeguirLink = true);
// A file a setting names, for the program or a library (a CA bundle, a certificate, a table of
// services): read by LerArquivoComum, and handed on as bytes so that nothing can change
// between the check and the use. Not read (Motivo set) when it is not a regular file, cannot
// be read or is larger than ALimite: then Motivo is one line naming the file, the setting
// (AAjuste, "ArquivoCA na seção [X] do arquivo ini Y") and the cause.
TArquivoLido LerArquivoDoAjuste(const QString& AArquivo, const QString& AAjuste, qint64 ALimite);
// Refuses what was read of such a file for what its bytes hold (AMotivo): nothing of it is handed
// on, and Motivo is the same line, naming the file, the setting and the cause.
void RecusarArquivoDoAjuste(TArquivoLido& ALido, const QString& AArquivo, const QString& AAjuste, const QString& AMotivo);
// A file of certificates (PEM or DER) is small; a bundle of a system's authorities included.
constexpr qint64 kMaiorArquivoCertificados = 4 * 1024 * 1024;
// A PEM file of authorities a setting names, read by LerArquivoDoAjuste. Refused on the same
// kind of line also when no certificate or revocation list in it reads as PEM (an empty file, a
// DER one, a key): TLS libraries skip such bytes and go on with the system's trust alone, and
// the failure they report names no file. With a store, what the file holds is added to it.
struct x509_store_st;
TArquivoLido LerArquivoCA(const QString& AArquivo, const QString& AAjuste, x509_store_st* ALoja = nullptr);

// --- Streams ---

// Up to ACount bytes read from the stream's current position (fewer at its end; none for a
// negative count or an unreadable stream).
QByteArray LerTextoDeStream(QIODevice& AStream, qint64 ACount);
// The bytes written at the stream's current position; raises EInOutError when they cannot be.
void GravarTextoEmStream(QIODevice& AStream, const QByteArray& ATexto);

// --- Processes and the shell ---

// Runs the program with the parameters split into arguments as a command line would be (quotes
// group, nothing else is interpreted: no shell ever sees them). With AAguardar, waits for it to
// end. Without, a file, folder or link that is not a program is opened with xdg-open.
// A program that cannot be started is ignored.
void ExecutarPrograma(const QString& AComando, const QString& AParametros, bool AAguardar,
                      int AModoExibicao = meNormal);
void AbrirNoShell(const QString& AAlvo);

// --- Logs ---

// Appends the bytes as one line (CR LF); never raises.
void AnexarLinhaLog(const QString& AArquivo, const QByteArray& ADados, bool ANomearCaracteres);
// Control bytes by name ("[CR]", "[LF]"...), 32..126 as themselves, others as "[n]".
QString NomearCaracteresControle(const QByteArray& ADados);

// --- INI from a file name or INI text ---

// INI text (its "\xHH" escapes decoded through the ANSI code page) or the name of an INI file;
// replaces the object's whole content.
void CarregarIniDeArquivoOuTexto(const QString& AIniOuArquivo, TMemIniFile& AIni);
// The two explicit forms, which never guess: INI text taken as the characters it is (no
// code-page narrowing, no escape decoding), and an INI file (UTF-8, or ANSI when it is not
// UTF-8), whose absence raises "Arquivo: %s não encontrado.".
void CarregarIniDeTexto(const QString& ATexto, TMemIniFile& AIni);
void CarregarIniDeArquivo(const QString& AArquivo, TMemIniFile& AIni);
bool PareceTextoIni(const QString& ATexto);
bool PareceTextoXml(const QString& ATexto);
bool PareceNomeArquivo(const QString& ATexto);

// --- System information ---

// Eight upper-case hexadecimal digits of the code as unsigned 32 bits; 0 means the calling
// thread's last system error.
QString ErroSistemaEmHex(int ACodigo = 0);
// "a.b.c.d" from a program's version resource, or from the version of a shared library's
// file name (libx.so.3.0.2 gives 3.0.2.0); empty when there is none.
QString NumeroVersaoArquivo(const QString& AArquivo);
