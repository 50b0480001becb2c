#pragma once
// The program's per-machine settings, kept in the ini file named like the program with the
// extension ".ini" in the program's folder.

#include <QString>

// Section "Baixa XML": the three options of the settings card, each false when absent.
struct TOpcoesBaixaXML {
    bool LeituraAutomatica = false;     // "Leitura Automatica"
    bool NaoBaixarDFe = false;          // "Nao Baixar DFe"
    bool ManifestarAutomatico = false;  // "Manifestar Automatico"
};
TOpcoesBaixaXML LerOpcoesBaixaXML(const QString& AArquivoIni);
// Keeps the file's other sections and keys. Raises when the file cannot be written.
void GravarOpcoesBaixaXML(const QString& AArquivoIni, const TOpcoesBaixaXML& AOpcoes);

// Section "Banco de Dados": where the database is and who logs in.
//  Servidor  empty: the embedded engine on the local file; otherwise the Firebird server's
//            host name or address (optionally "host/port").
//  Arquivo   the database file (on the server: its path there); empty means the program
//            folder's "Dados/comercial.FDB".
//  Usuario, Senha  the server login; the embedded engine needs none. Their defaults come
//            from the program's resources; Senha is written encrypted with the
//            installation key and read in either form.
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

// Certificate password of a settings row: stored encrypted with the installation key
// ("ENC1:..."); an older clear value is taken as it is (and encrypted on the next save).
QString CifrarSenhaCertificado(const QString& ASenha);
QString DecifrarSenhaCertificado(const QString& AArmazenada);
