#include "ConfiguracoesAplicativo.h"

#include "KerboDFeConfiguracoes.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilTexto.h"
#include "rtl/Exception.h"
#include "rtl/IniFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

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

// The line of a value the ini's reader does not take: AMotivo says why, AQueVale what serves instead.
QString ValorIlegivel(const TMemIniFile& AIni, const QString& AArquivoIni, const QString& ASecao, const QString& AChave,
                      const QString& AMotivo, const QString& AQueVale)
{
    return QStringLiteral("O valor \"%1\" de %2 na seção [%3] do arquivo ini %4 %5: %6.")
        .arg(AIni.ReadString(ASecao, AChave, QString()), AChave, ASecao, QDir::toNativeSeparators(AArquivoIni),
             AMotivo, AQueVale);
}

// ReadInteger (and so ReadBool) gives the default back for what it cannot read, whichever it is.
bool NumeroIlegivel(const TMemIniFile& AIni, const QString& ASecao, const QString& AChave)
{
    return !AIni.ReadString(ASecao, AChave, QString()).trimmed().isEmpty() &&
           AIni.ReadInteger(ASecao, AChave, 0) == 0 && AIni.ReadInteger(ASecao, AChave, 1) == 1;
}

// Written as a number ReadInteger takes (decimal, or hexadecimal with "$" or "0x"), yet unreadable:
// past the integer's range. Its sign; 0 for a text that is no number.
int SinalForaDaFaixa(const QString& AValor)
{
    static const QRegularExpression numero(
        QStringLiteral("^\\s*([+-]?)(?:[0-9]+|\\$[0-9A-Fa-f]+|0[xX][0-9A-Fa-f]+)$"));
    const QRegularExpressionMatch m = numero.match(AValor);
    return !m.hasMatch() ? 0 : m.captured(1) == QLatin1String("-") ? -1 : 1;
}

}  // namespace

int LerNumeroIni(const TMemIniFile& AIni, const QString& AArquivoIni, const QString& ASecao, const QString& AChave,
                 int APadrao, QStringList& AAvisos, int AMinimo)
{
    const QString padrao = QStringLiteral("vale o padrão, %1").arg(APadrao);
    const auto dizer = [&](const QString& AMotivo) {
        AAvisos << ValorIlegivel(AIni, AArquivoIni, ASecao, AChave, AMotivo, padrao);
        return APadrao;
    };
    if (NumeroIlegivel(AIni, ASecao, AChave)) {
        const int sinal = SinalForaDaFaixa(AIni.ReadString(ASecao, AChave, QString()));
        if (sinal > 0)
            return dizer(QStringLiteral("é grande demais (o maior aceito é %1)").arg(std::numeric_limits<int>::max()));
        if (sinal < 0 && AMinimo > std::numeric_limits<int>::min())
            return dizer(QStringLiteral("é menor que %1").arg(AMinimo));
        if (sinal < 0)
            return dizer(QStringLiteral("é pequeno demais (o menor aceito é %1)").arg(std::numeric_limits<int>::min()));
        return dizer(QStringLiteral("não é um número"));
    }
    const int valor = AIni.ReadInteger(ASecao, AChave, APadrao);
    if (valor < AMinimo)
        return dizer(QStringLiteral("é menor que %1").arg(AMinimo));
    return valor;
}

bool LerMarcaIni(const TMemIniFile& AIni, const QString& AArquivoIni, const QString& ASecao, const QString& AChave,
                 bool APadrao, QStringList& AAvisos, const QString& AQueVale)
{
    if (NumeroIlegivel(AIni, ASecao, AChave))
        AAvisos << ValorIlegivel(AIni, AArquivoIni, ASecao, AChave,
                                 QStringLiteral("não é 1 (marcado) nem 0 (desmarcado)"),
                                 !AQueVale.isEmpty() ? AQueVale
                                 : APadrao           ? QStringLiteral("vale o padrão, 1 (marcado)")
                                                     : QStringLiteral("vale o padrão, 0 (desmarcado)"));
    return AIni.ReadBool(ASecao, AChave, APadrao);
}

TOpcoesBaixaXML LerOpcoesBaixaXML(const QString& AArquivoIni)
{
    const TMemIniFile ini = Abrir(AArquivoIni);
    TOpcoesBaixaXML o;
    const auto ler = [&](const char* AChave, const QString& AQueVale = QString()) {
        return LerMarcaIni(ini, AArquivoIni, kBaixaXML, QString::fromLatin1(AChave), false, o.Avisos, AQueVale);
    };
    // The key only mirrors the box: the box and the cycle go by the settings row in the database.
    o.LeituraAutomatica =
        ler("Leitura Automatica",
            QStringLiteral("a caixa \"Automatizar o processo de Consulta no SEFAZ\" e a consulta automática seguem "
                           "a configuração salva na tela de configuração"));
    o.NaoBaixarDFe = ler("Nao Baixar DFe");
    o.ManifestarAutomatico = ler("Manifestar Automatico");
    return o;
}

void GravarOpcoesBaixaXML(const QString& AArquivoIni, const TOpcoesBaixaXML& AOpcoes)
{
    // As TMemIniFile writes a boolean.
    const auto umOuZero = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    GravarChavesIni(AArquivoIni,
                    {{kBaixaXML, QStringLiteral("Leitura Automatica"), umOuZero(AOpcoes.LeituraAutomatica)},
                     {kBaixaXML, QStringLiteral("Nao Baixar DFe"), umOuZero(AOpcoes.NaoBaixarDFe)},
                     {kBaixaXML, QStringLiteral("Manifestar Automatico"), umOuZero(AOpcoes.ManifestarAutomatico)}});
}

TParametrosBanco LerParametrosBanco(const QString& AArquivoIni, const QString& APastaPrograma, bool ARegravar)
{
    const TMemIniFile ini = Abrir(AArquivoIni);
    const TMemIniFile& pad = Padroes();
    auto ler = [&](const QString& chave) {
        return ini.ReadString(kBanco, chave, pad.ReadString(kBanco, chave, QString()));
    };
    TParametrosBanco p;
    p.Servidor = ler(QStringLiteral("Servidor")).trimmed();
    p.Arquivo = ler(QStringLiteral("Arquivo")).trimmed();
    p.Nomeado = !p.Servidor.isEmpty() || !p.Arquivo.isEmpty();
    if (p.Arquivo.isEmpty())
        p.Arquivo = QDir(APastaPrograma).filePath(QStringLiteral("Dados/comercial.FDB"));
    p.Usuario = ler(QStringLiteral("Usuario"));
    // An unreadable value (key file replaced) leaves the password empty, with its line: the
    // server refuses the login with its own message instead of the program using a wrong secret.
    if (ini.ReadString(kBanco, QStringLiteral("Senha"), QString()).isEmpty()) {
        p.Senha = LerSegredo(ler(QStringLiteral("Senha"))).Valor;
    } else {
        TSegredosIni segredos(ini, AArquivoIni, kBanco, QStringLiteral("do banco de dados"));
        p.Senha = segredos.Ler(QStringLiteral("Senha"));
        for (const QString& aviso : {segredos.Ilegiveis(), ARegravar ? segredos.Regravar() : QString()})
            if (!aviso.isEmpty())
                p.Avisos << aviso;
    }
    return p;
}

QString RegravarSenhaBanco(const QString& AArquivoIni, const QString& AOutroGuardado)
{
    const TMemIniFile ini = Abrir(AArquivoIni);
    if (ini.ReadString(kBanco, QStringLiteral("Senha"), QString()).isEmpty())
        return QString();
    TSegredosIni segredos(ini, AArquivoIni, kBanco, QStringLiteral("do banco de dados"));
    segredos.Ler(QStringLiteral("Senha"));
    return segredos.Regravar(AOutroGuardado);
}

void GravarParametrosBanco(const QString& AArquivoIni, const TParametrosBanco& AParametros)
{
    GravarChavesIni(AArquivoIni, {{kBanco, QStringLiteral("Servidor"), AParametros.Servidor},
                                  {kBanco, QStringLiteral("Arquivo"), AParametros.Arquivo},
                                  {kBanco, QStringLiteral("Usuario"), AParametros.Usuario},
                                  {kBanco, QStringLiteral("Senha"), CifrarSegredo(AParametros.Senha)}});
}

QString ArquivoIniDoPrograma(const QString& APastaPrograma, const QString& AArquivoPrograma)
{
    return QDir(APastaPrograma).filePath(QFileInfo(AArquivoPrograma).completeBaseName() + QStringLiteral(".ini"));
}

namespace {
const QLatin1Char kSeparadorChave('#');

// What is wrong with the key file that stands here, said first in a line that asks for a key:
// the copy here may be what went wrong, not another station.
QString DefeitoDaChave(const QString& AArquivoChave = QString())
{
    const QString defeito = DefeitoChaveInstalacao(AArquivoChave);
    return defeito.isEmpty() ? QString()
                             : QStringLiteral("A chave de instalação desta estação não pode ser lida: %1. ").arg(defeito);
}

// "A senha ..." as it reads inside a sentence.
QString MinusculaInicial(const QString& ATexto)
{
    return ATexto.isEmpty() ? ATexto : ATexto.left(1).toLower() + ATexto.mid(1);
}
}

QString CifrarSegredo(const QString& AValor, const QString& AArquivoChave)
{
    const QString cifrado = CifrarComChaveInstalacao(AValor.toUtf8(), QByteArray(), AArquivoChave);
    return cifrado + kSeparadorChave + IdentificadorChaveInstalacao(AArquivoChave);
}

TSegredo LerSegredo(const QString& AArmazenado, const QString& AArquivoChave)
{
    TSegredo s;
    if (AArmazenado.isEmpty())
        return s;
    if (!TextoCifradoComChaveInstalacao(AArmazenado)) {
        s.Estado = TSegredo::Lido;
        s.Valor = AArmazenado;
        return s;
    }
    const qsizetype separador = AArmazenado.lastIndexOf(kSeparadorChave);
    const QString cifrado = separador < 0 ? AArmazenado : AArmazenado.left(separador);
    const QString identificador = separador < 0 ? QString() : AArmazenado.mid(separador + 1);
    try {
        const QString nossa = IdentificadorChaveInstalacao(AArquivoChave);
        if (nossa.isEmpty() || (!identificador.isEmpty() && identificador != nossa)) {
            s.Estado = TSegredo::OutraChave;
            return s;
        }
        QByteArray claro;
        if (DecifrarComChaveInstalacao(cifrado, claro, QByteArray(), AArquivoChave)) {
            s.Estado = TSegredo::Lido;
            s.Valor = QString::fromUtf8(claro);
        } else {
            // Without an identifier (an older value) the likely cause is another key.
            s.Estado = identificador.isEmpty() ? TSegredo::OutraChave : TSegredo::Alterado;
        }
    } catch (const std::exception&) {
        s.Estado = TSegredo::OutraChave;  // the key file is there but cannot be read
    }
    return s;
}

TSegredosIni::TSegredosIni(const TMemIniFile& AIni, const QString& AArquivoIni, const QString& ASecao,
                           const QString& ADe)
    : FIni(AIni), FArquivoIni(AArquivoIni), FSecao(ASecao), FDe(ADe)
{
}

QString TSegredosIni::Ler(const QString& ANome)
{
    const QString armazenado = FIni.ReadString(FSecao, ANome, QString());
    const TSegredo lido = LerSegredo(armazenado);
    if (!lido.Legivel()) {
        FIlegiveis << ANome;
        FOutraChave = FOutraChave || lido.Estado == TSegredo::OutraChave;
        return QString();
    }
    if (lido.Estado == TSegredo::Lido && !TextoCifradoComChaveInstalacao(armazenado))
        FEmClaro.append(TChaveIni{FSecao, ANome, armazenado});
    return lido.Valor;
}

QString TSegredosIni::Ilegiveis() const
{
    if (FIlegiveis.isEmpty())
        return QString();
    const QString nomes = FIlegiveis.join(QStringLiteral(" e "));
    if (!FOutraChave)
        return QStringLiteral("Não foi possível decifrar %1 %2 no arquivo %3 (valor alterado); grave o valor de novo "
                              "em texto claro na seção [%4]")
            .arg(nomes, FDe, FArquivoIni, FSecao);
    const QFileInfo chave(ArquivoChaveInstalacao());
    if (const QString defeito = DefeitoDaChave(); !defeito.isEmpty())
        return defeito + QStringLiteral("Por isso não foi possível decifrar %1 %2 no arquivo %3; ou grave o valor de "
                                        "novo em texto claro na seção [%4]")
                             .arg(nomes, FDe, FArquivoIni, FSecao);
    return QStringLiteral("Não foi possível decifrar %1 %2 no arquivo %3: foi gravado com outra chave de instalação, "
                          "a de outra estação ou uma chave desta estação que foi substituída. Copie o arquivo %4 da "
                          "estação que o gravou (ou o arquivo que foi substituído, se houver cópia dele) para %5; se "
                          "essa chave se perdeu, grave o valor de novo em texto claro na seção [%6]")
        .arg(nomes, FDe, FArquivoIni, chave.fileName(), QDir::toNativeSeparators(chave.absolutePath()), FSecao);
}

namespace {

// The values of the file this program encrypts: the database's password and the upload's
// password and key. Anything else that looks encrypted was never written by a station of ours.
const struct {
    const char* secao;
    const char* nome;
} kSegredosDoIni[] = {{"Banco de Dados", "Senha"}, {"Servidor Nuvem", "Senha"}, {"Servidor Nuvem", "Chave"}};

}  // namespace

QString CifradoComChaveAusente(const TMemIniFile& AIni)
{
    for (const auto& s : kSegredosDoIni) {
        const QString secao = QString::fromUtf8(s.secao), nome = QString::fromUtf8(s.nome);
        const QString valor = AIni.ReadString(secao, nome, QString());
        if (TextoCifradoComChaveInstalacao(valor) && LerSegredo(valor).Estado == TSegredo::OutraChave)
            return QStringLiteral("[%1] %2").arg(secao, nome);
    }
    return QString();
}

QString TSegredosIni::Regravar(const QString& AOutroGuardado)
{
    if (FEmClaro.isEmpty())
        return QString();
    QStringList nomes;
    for (const TChaveIni& c : std::as_const(FEmClaro))
        nomes << c.Nome;
    // Encrypted here with a key of this station's, they would be lost the day the user copies the
    // key file the other values need, as the start tells them to: no key is made, and they stay in
    // clear until that file is here.
    QString outro = CifradoComChaveAusente(FIni);
    if (outro.isEmpty())
        outro = AOutroGuardado;
    if (!outro.isEmpty()) {
        const QFileInfo chave(ArquivoChaveInstalacao());
        return DefeitoDaChave() +
               (nomes.size() == 1 ? QStringLiteral("O valor de %1 %2 continua em texto claro no arquivo %3")
                                  : QStringLiteral("Os valores de %1 %2 continuam em texto claro no arquivo %3"))
                   .arg(nomes.join(QStringLiteral(" e ")), FDe, FArquivoIni) +
               QStringLiteral(" até que o arquivo %1 da estação que cifrou %2 seja copiado para %3; se essa chave se "
                              "perdeu, ")
                   .arg(chave.fileName(), outro, QDir::toNativeSeparators(chave.absolutePath())) +
               (outro.startsWith(QLatin1Char('['))
                    ? QStringLiteral("grave de novo %1 em texto claro no arquivo %2").arg(outro, FArquivoIni)
                    : QStringLiteral("digite de novo %1 (na tela de configuração, que pergunta antes de fazer uma "
                                     "chave nova)")
                          .arg(outro));
    }
    // A read-only ini, a folder that takes no file, a full disk, no key file to be made: nothing
    // is stopped for that.
    const auto usados = [&](const QString& ACausa) {
        return (nomes.size() == 1 ? QStringLiteral("O valor de %1 %2 continua em texto claro no arquivo %3 e é usado "
                                                   "assim: %4")
                                  : QStringLiteral("Os valores de %1 %2 continuam em texto claro no arquivo %3 e são "
                                                   "usados assim: %4"))
            .arg(nomes.join(QStringLiteral(" e ")), FDe, FArquivoIni, ACausa);
    };
    // Nor is a key file made for values the file will not take.
    if (const QString somenteLeitura = ArquivoSomenteLeitura(FArquivoIni); !somenteLeitura.isEmpty())
        return usados(somenteLeitura);
    try {
        QList<TChaveIni> cifrados;
        for (const TChaveIni& c : std::as_const(FEmClaro))
            cifrados.append(TChaveIni{c.Secao, c.Nome, CifrarSegredo(c.Valor)});
        GravarChavesIni(FArquivoIni, cifrados);
    } catch (const std::exception& e) {
        return usados(EmUmaLinha(MensagemDe(e)));
    }
    FEmClaro.clear();
    return QString();
}

QString MensagemSegredoIlegivel(const QString& AOQue, const TSegredo& ASegredo, const QString& AArquivoChave)
{
    const QFileInfo chave(AArquivoChave.isEmpty() ? ArquivoChaveInstalacao() : AArquivoChave);
    if (ASegredo.Estado == TSegredo::Alterado)
        return QStringLiteral("%1 gravada foi alterada e não pode ser decifrada; digite-a de novo.").arg(AOQue);
    if (const QString defeito = DefeitoDaChave(AArquivoChave); !defeito.isEmpty())
        return defeito + QStringLiteral("Por isso %1 gravada não pode ser decifrada.").arg(MinusculaInicial(AOQue));
    // A key of this station's replaced since (an old key file copied back over the one made when
    // it was said lost) looks the same as another station's.
    return QStringLiteral("%1 foi gravada com outra chave de instalação: a de outra estação, ou uma chave desta "
                          "estação que foi substituída. Copie o arquivo %2 da pasta do programa da estação que a "
                          "gravou (ou o arquivo que foi substituído, se houver cópia dele) para a pasta do programa "
                          "desta estação (%3) e abra o programa de novo. Se essa chave se perdeu, digite-a de novo na "
                          "tela de configuração, que pergunta antes de fazer uma chave nova.")
        .arg(AOQue, chave.fileName(), QDir::toNativeSeparators(chave.absolutePath()));
}
