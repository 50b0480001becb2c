#include "ConfiguracoesAplicativo.h"

#include "KerboDFeConfiguracoes.h"
#include "rtl/IniFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kBaixaXML = QStringLiteral("Baixa XML");
const QString kBanco = QStringLiteral("Banco de Dados");

// Defaults shipped with the program (resources/application/padroes.ini).
TMemIniFile& Padroes()
{
    static TMemIniFile ini = [] {
        TMemIniFile i;
        i.LoadFromFile(QStringLiteral(":/application/padroes.ini"));
        return i;
    }();
    return ini;
}

TMemIniFile Abrir(const QString& AArquivo)
{
    TMemIniFile ini;
    if (QFileInfo::exists(AArquivo))
        ini.LoadFromFile(AArquivo);
    return ini;
}

}  // namespace

TOpcoesBaixaXML LerOpcoesBaixaXML(const QString& AArquivoIni)
{
    const TMemIniFile ini = Abrir(AArquivoIni);
    TOpcoesBaixaXML o;
    o.LeituraAutomatica = ini.ReadBool(kBaixaXML, QStringLiteral("Leitura Automatica"), false);
    o.NaoBaixarDFe = ini.ReadBool(kBaixaXML, QStringLiteral("Nao Baixar DFe"), false);
    o.ManifestarAutomatico = ini.ReadBool(kBaixaXML, QStringLiteral("Manifestar Automatico"), false);
    return o;
}

void GravarOpcoesBaixaXML(const QString& AArquivoIni, const TOpcoesBaixaXML& AOpcoes)
{
    TMemIniFile ini = Abrir(AArquivoIni);
    ini.WriteBool(kBaixaXML, QStringLiteral("Leitura Automatica"), AOpcoes.LeituraAutomatica);
    ini.WriteBool(kBaixaXML, QStringLiteral("Nao Baixar DFe"), AOpcoes.NaoBaixarDFe);
    ini.WriteBool(kBaixaXML, QStringLiteral("Manifestar Automatico"), AOpcoes.ManifestarAutomatico);
    ini.SaveToFile(AArquivoIni);
}

TParametrosBanco LerParametrosBanco(const QString& AArquivoIni, const QString& APastaPrograma)
{
    const TMemIniFile ini = Abrir(AArquivoIni);
    const TMemIniFile& pad = Padroes();
    auto ler = [&](const QString& chave) {
        return ini.ReadString(kBanco, chave, pad.ReadString(kBanco, chave, QString()));
    };
    TParametrosBanco p;
    p.Servidor = ler(QStringLiteral("Servidor")).trimmed();
    p.Arquivo = ler(QStringLiteral("Arquivo")).trimmed();
    if (p.Arquivo.isEmpty())
        p.Arquivo = QDir(APastaPrograma).filePath(QStringLiteral("Dados/comercial.FDB"));
    p.Usuario = ler(QStringLiteral("Usuario"));
    const QString senha = ler(QStringLiteral("Senha"));
    QByteArray clara;
    if (TextoCifradoComChaveInstalacao(senha)) {
        // An unreadable value (key file replaced) leaves the password empty: the server refuses
        // the login with its own message instead of the program using a wrong secret.
        p.Senha = DecifrarComChaveInstalacao(senha, clara) ? QString::fromUtf8(clara) : QString();
    } else {
        p.Senha = senha;
    }
    return p;
}

void GravarParametrosBanco(const QString& AArquivoIni, const TParametrosBanco& AParametros)
{
    TMemIniFile ini = Abrir(AArquivoIni);
    ini.WriteString(kBanco, QStringLiteral("Servidor"), AParametros.Servidor);
    ini.WriteString(kBanco, QStringLiteral("Arquivo"), AParametros.Arquivo);
    ini.WriteString(kBanco, QStringLiteral("Usuario"), AParametros.Usuario);
    ini.WriteString(kBanco, QStringLiteral("Senha"), CifrarComChaveInstalacao(AParametros.Senha.toUtf8()));
    ini.SaveToFile(AArquivoIni);
}

QString ArquivoIniDoPrograma(const QString& APastaPrograma, const QString& AArquivoPrograma)
{
    return QDir(APastaPrograma).filePath(QFileInfo(AArquivoPrograma).completeBaseName() + QStringLiteral(".ini"));
}

QString CifrarSenhaCertificado(const QString& ASenha)
{
    if (ASenha.isEmpty())
        return QString();
    return CifrarComChaveInstalacao(ASenha.toUtf8());
}

QString DecifrarSenhaCertificado(const QString& AArmazenada)
{
    if (!TextoCifradoComChaveInstalacao(AArmazenada))
        return AArmazenada;
    QByteArray clara;
    return DecifrarComChaveInstalacao(AArmazenada, clara) ? QString::fromUtf8(clara) : QString();
}
