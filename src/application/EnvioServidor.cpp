#include "EnvioServidor.h"

#include "ConfiguracoesAplicativo.h"
#include "EsperaEnvio.h"
#include "JBCommand.h"
#include "NotaConferida.h"
#include "dXML.h"
#include "KerboDFeConfiguracoes.h"
#include "KerboDFeSSL.h"
#include "KerboFalhaTransporte.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilTexto.h"
#include "rtl/Espera.h"
#include "rtl/IniFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <curl/curl.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

const QString SQL_SALVA_SERVIDOR = QStringLiteral(
    "insert INTO XMLNFE ( CANCELADA, XNUMERONFE, XSERIE, MODELO, CHNFE, CNPJCPF, XNOME, IE, DHEMI, TPNF, VNF, DIGVAL, "
    "DHRECBTO, NPROT, NFE, DFE, CNPJCLIENTE, XML )  VALUES ( :CANCELADA, :XNUMERONFE, :XSERIE, :MODELO, :CHNFE, "
    ":CNPJCPF, :XNOME, :IE, :DHEMI, :TPNF, :VNF, :DIGVAL, :DHRECBTO, :NPROT, :NFE, :DFE, :CNPJCLIENTE, :XML )  ON "
    "CONFLICT ON CONSTRAINT xmlnfe_idxunico DO UPDATE SET CANCELADA=:CANCELADA, XNUMERONFE=:XNUMERONFE, "
    "XSERIE=:XSERIE, MODELO=:MODELO, CHNFE=:CHNFE, CNPJCPF=:CNPJCPF, XNOME=:XNOME, IE=:IE, DHEMI=:DHEMI, TPNF=:TPNF, "
    "VNF=:VNF, DIGVAL=:DIGVAL, DHRECBTO=:DHRECBTO, NPROT=:NPROT, NFE=:NFE, DFE=:DFE, CNPJCLIENTE=:CNPJCLIENTE, "
    "XML=:XML; ");

namespace {

const QString kSecao = QStringLiteral("Servidor Nuvem");

// Bytes given to the socket that the server has not yet acknowledged. libcurl counts a byte
// as sent once the kernel takes it, and the kernel takes megabytes while the server still
// reads: these show the server reading them. -1 when unknown.
qint64 PorConfirmar(curl_socket_t ASoquete)
{
    int n = 0;
    if (ASoquete == CURL_SOCKET_BAD || ::ioctl(ASoquete, SIOCOUTQ, &n) != 0)
        return -1;
    return n;
}

// Watches one transfer from libcurl's progress calls (at least one a second, a stalled one
// included): the caller giving the wait up, no byte moving for the no-progress limit once
// connected, the answer not whole within its bound after the request was sent. A byte moves
// when libcurl hands it over or receives it, or when the server acknowledges one it was
// handed; the request is sent once the server has acknowledged all of it.
struct TVigiaTransferencia {
    using TRelogio = std::chrono::steady_clock;
    enum TMotivo { Nenhum, SemProgresso, RespostaLenta };

    CURL* Curl = nullptr;
    std::chrono::milliseconds LimiteSemProgresso{0};
    std::chrono::milliseconds LimiteDaResposta{0};
    std::atomic<bool> Abortar{false};
    TMotivo Motivo = Nenhum;
    bool Conectado = false;
    curl_off_t Enviados = -1;
    curl_off_t Recebidos = -1;
    qint64 Pendentes = -1;
    qint64 Cabecalhos = 0;  // header bytes received, which the byte counts leave out
    qint64 CabecalhosVistos = 0;
    // The transfer's open sockets (libcurl may try more than one address at once); once
    // connected, the one left is the connection.
    QList<curl_socket_t> Soquetes;
    TRelogio::time_point UltimoMovimento = TRelogio::now();
    std::optional<TRelogio::time_point> PedidoEnviado;

    // Non-zero ends the transfer.
    int Conferir(curl_off_t AUlTotal, curl_off_t AUlNow, curl_off_t ADlNow)
    {
        if (Abortar)
            return 1;
        const auto agora = TRelogio::now();
        if (!Conectado) {
            // Connecting, TLS handshake included, has its own limit (TempoConexao).
            curl_off_t tls = 0;
            curl_easy_getinfo(Curl, CURLINFO_APPCONNECT_TIME_T, &tls);
            if (tls == 0) {
                UltimoMovimento = agora;
                return 0;
            }
            Conectado = true;
            UltimoMovimento = agora;
        }
        const qint64 pendentes = PorConfirmar(Soquetes.size() == 1 ? Soquetes.first() : CURL_SOCKET_BAD);
        if (AUlNow != Enviados || ADlNow != Recebidos || Cabecalhos != CabecalhosVistos || pendentes != Pendentes) {
            Enviados = AUlNow;
            Recebidos = ADlNow;
            Pendentes = pendentes;
            CabecalhosVistos = Cabecalhos;
            UltimoMovimento = agora;
        }
        // The answer starts when the request has gone, or sooner when the server answers early.
        if (!PedidoEnviado && ((AUlTotal > 0 && AUlNow >= AUlTotal && pendentes <= 0) || Cabecalhos > 0))
            PedidoEnviado = agora;
        if (agora - UltimoMovimento >= LimiteSemProgresso) {
            Motivo = SemProgresso;
            return 1;
        }
        if (PedidoEnviado && agora - *PedidoEnviado >= LimiteDaResposta) {
            Motivo = RespostaLenta;
            return 1;
        }
        return 0;
    }
};

int ConferirTransferencia(void* vigia, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    return static_cast<TVigiaTransferencia*>(vigia)->Conferir(ultotal, ulnow, dlnow);
}

curl_socket_t AbrirSoquete(void* vigia, curlsocktype, curl_sockaddr* AEndereco)
{
    const curl_socket_t s = ::socket(AEndereco->family, AEndereco->socktype | SOCK_CLOEXEC, AEndereco->protocol);
    if (s != CURL_SOCKET_BAD)
        static_cast<TVigiaTransferencia*>(vigia)->Soquetes.append(s);
    return s;
}

int FecharSoquete(void* vigia, curl_socket_t ASoquete)
{
    static_cast<TVigiaTransferencia*>(vigia)->Soquetes.removeAll(ASoquete);
    return ::close(ASoquete);
}

size_t ContarCabecalho(char*, size_t tamanho, size_t n, void* vigia)
{
    static_cast<TVigiaTransferencia*>(vigia)->Cabecalhos += qint64(tamanho * n);
    return tamanho * n;
}

// "1,5 s", "15 s".
QString Segundos(qint64 AMilissegundos)
{
    if (AMilissegundos % 1000 == 0)
        return QStringLiteral("%1 s").arg(AMilissegundos / 1000);
    return QStringLiteral("%1 s").arg(QString::number(double(AMilissegundos) / 1000.0, 'f', 1).replace(u'.', u','));
}

// A header of the answer; empty when absent.
QString CabecalhoResposta(CURL* ACurl, const char* ANome)
{
    curl_header* h = nullptr;
    if (curl_easy_header(ACurl, ANome, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h || !h->value)
        return QString();
    return QString::fromLatin1(h->value).trimmed();
}

// The seconds a Retry-After header asks for: a number of seconds or an HTTP date; 0 when
// absent or unreadable.
int SegundosPedidos(CURL* ACurl)
{
    const QString valor = CabecalhoResposta(ACurl, "Retry-After");
    if (valor.isEmpty())
        return 0;
    bool numero = false;
    const qint64 s = valor.toLongLong(&numero);
    if (numero)
        return int(std::clamp<qint64>(s, 0, std::numeric_limits<int>::max()));
    // HTTP's date ("Sun, 06 Nov 1994 08:49:37 GMT"), always in English and GMT.
    QDateTime data = QLocale::c().toDateTime(valor, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!data.isValid())
        return 0;
    data = QDateTime(data.date(), data.time(), QTimeZone::utc());
    return int(std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(data), 0, std::numeric_limits<int>::max()));
}


struct TRespostaRecebida {
    QByteArray Dados;
    bool Excedeu = false;
};

// Counts the decompressed bytes: a small compressed answer may expand without bound.
size_t GuardarResposta(char* dados, size_t tamanho, size_t n, void* destino)
{
    auto* r = static_cast<TRespostaRecebida*>(destino);
    const size_t total = tamanho * n;
    if (total > size_t(TClienteServidor::LimiteResposta - r->Dados.size())) {
        r->Excedeu = true;
        return 0;  // anything but `total` ends the transfer
    }
    r->Dados.append(dados, qsizetype(total));
    return total;
}

QJsonValue DataHora(TDateTime AValor)
{
    if (AValor.IsEmpty())
        return QJsonValue::Null;
    return AValor.ToQDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Errors of libcurl that mean the server was never reached.
bool FalhaDeConexao(CURLcode c)
{
    switch (c) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return true;
    default:
        return false;
    }
}

// The ini file the settings came from, as a message names it.
QString NomeIni(const TParametrosServidor& AParametros)
{
    return AParametros.ArquivoIni.isEmpty() ? QStringLiteral("do programa")
                                            : QDir::toNativeSeparators(AParametros.ArquivoIni);
}

// Endereco as it is tried: no spaces around it, no slash at its end.
QString EnderecoTentado(const TParametrosServidor& AParametros)
{
    QString endereco = AParametros.Endereco.trimmed();
    while (endereco.endsWith(QLatin1Char('/')))
        endereco.chop(1);
    return endereco;
}

// The server as every line about it names it: with the address tried, so a wrong Endereco is
// seen at once.
QString ServidorDeUpload(const TParametrosServidor& AParametros, bool AInicioDaFrase = false)
{
    return (AInicioDaFrase ? QStringLiteral("Servidor de upload ") : QStringLiteral("servidor de upload ")) +
           EnderecoTentado(AParametros);
}

// An answer that is not about the file: what it says of the server, for the round's line.
EFalhaExecucaoServidor FalhaDaResposta(const TParametrosServidor& AParametros, int AStatus, const QByteArray& ACorpo,
                                       const QString& AErro, const QString& ALocalizacao, int ASegundosPedidos)
{
    QString texto = EmUmaLinha(AErro.isEmpty() ? QString::fromUtf8(ACorpo.left(200)) : AErro);
    const QString servidor = ServidorDeUpload(AParametros, true);
    QString causa;
    if (AStatus == 401 || AStatus == 403)
        causa = QStringLiteral("%1 recusou o acesso (HTTP %2)").arg(servidor, QString::number(AStatus));
    else if (AStatus >= 500)
        causa = QStringLiteral("%1 em falha (HTTP %2)").arg(servidor, QString::number(AStatus));
    else if (AStatus == 429)
        causa = QStringLiteral("%1 pediu que se espere%2 (HTTP 429)")
                    .arg(servidor, ASegundosPedidos > 0
                                       ? QLatin1Char(' ') + Segundos(qint64(ASegundosPedidos) * 1000)
                                       : QString());
    else {
        causa = QStringLiteral("Resposta do %1 não é a do serviço: %2%3")
                    .arg(ServidorDeUpload(AParametros), DescreverStatusHTTP(AStatus),
                         AStatus >= 300 && AStatus < 400 && !ALocalizacao.isEmpty()
                             ? QStringLiteral(", redirecionada para ") + EmUmaLinha(ALocalizacao.left(200))
                             : QString());
        if ((AStatus >= 300 && AStatus < 400) || AStatus == 404)
            texto = (texto.isEmpty() ? QString() : texto + QStringLiteral("; ")) +
                    QStringLiteral("confira Endereco e Caminho na seção [%1] do arquivo ini %2")
                        .arg(kSecao, NomeIni(AParametros));
    }
    EFalhaExecucaoServidor e(causa + (texto.isEmpty() ? QString() : QStringLiteral(": ") + texto),
                             QStringLiteral("HTTP %1").arg(AStatus));
    e.SegundosPedidos = ASegundosPedidos;
    return e;
}

}  // namespace

TParametrosServidor LerParametrosServidor(const QString& AArquivoIni, const QString& AOutroGuardado)
{
    TParametrosServidor p;
    TMemIniFile ini;
    if (QFileInfo::exists(AArquivoIni))
        ini.LoadFromFile(AArquivoIni);
    p.Endereco = ini.ReadString(kSecao, QStringLiteral("Endereco"), p.Endereco);
    p.Caminho = ini.ReadString(kSecao, QStringLiteral("Caminho"), p.Caminho);
    p.Pooler = ini.ReadString(kSecao, QStringLiteral("Pooler"), p.Pooler);
    p.Usuario = ini.ReadString(kSecao, QStringLiteral("Usuario"), p.Usuario);
    TSegredosIni segredos(ini, AArquivoIni, kSecao, QStringLiteral("do servidor de upload"));
    p.Senha = segredos.Ler(QStringLiteral("Senha"));
    p.Chave = segredos.Ler(QStringLiteral("Chave"));
    p.ErroCredenciais = segredos.Ilegiveis();
    p.AvisoIni = segredos.Regravar(AOutroGuardado);
    p.TimeOut = LerNumeroIni(ini, AArquivoIni, kSecao, QStringLiteral("TimeOut"), p.TimeOut, p.AvisosValores, 1);
    p.ArquivoCA = ini.ReadString(kSecao, QStringLiteral("ArquivoCA"), p.ArquivoCA);
    p.ArquivoIni = AArquivoIni;
    return p;
}

QByteArray TClienteServidor::MontarRequisicao(const QString& ASQL, const QList<TParametroRemoto>& AParametros) const
{
    QJsonArray params;
    for (const TParametroRemoto& p : AParametros)
        params.append(QJsonObject{{QStringLiteral("nome"), p.Nome},
                                  {QStringLiteral("tipo"), p.Tipo},
                                  {QStringLiteral("valor"), p.Valor}});
    const QJsonObject corpo{{QStringLiteral("pooler"), FParametros.Pooler},
                            {QStringLiteral("sql"), ASQL},
                            {QStringLiteral("parametros"), params}};
    return QJsonDocument(corpo).toJson(QJsonDocument::Compact);
}

TRespostaServidor TClienteServidor::Executar(const QString& ASQL, const QList<TParametroRemoto>& AParametros)
{
    const QString configurado = FParametros.Endereco.trimmed();
    if (configurado.isEmpty())
        throw ESemConexaoServidor(QStringLiteral("Servidor de upload não configurado"), QString());
    if (!FParametros.ErroCredenciais.isEmpty())
        throw ESemConexaoServidor(FParametros.ErroCredenciais, QString());
    if (!configurado.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        throw ESemConexaoServidor(QStringLiteral("O servidor de upload deve usar HTTPS: ") + configurado, QString());
    const QString endereco = EnderecoTentado(FParametros);
    QString caminho = FParametros.Caminho;
    if (!caminho.startsWith(QLatin1Char('/')))
        caminho.prepend(QLatin1Char('/'));
    const QByteArray url = (endereco + caminho).toUtf8();
    const QByteArray corpo = MontarRequisicao(ASQL, AParametros);
    const QByteArray usuario = FParametros.Usuario.toUtf8();
    const QByteArray senha = FParametros.Senha.toUtf8();
    const QByteArray chave = "X-Chave: " + FParametros.Chave.toUtf8();
    // The authorities' file is read here, and libcurl gets its bytes: a FIFO or a device named
    // there never holds the upload, and nothing can change between the check and the use. One
    // with no certificate in PEM (a DER one) is the file's fault, said before any connection:
    // libcurl would connect first and then blame the server.
    QByteArray ca;
    if (!FParametros.ArquivoCA.isEmpty()) {
        TArquivoLido lido = LerArquivoCA(
            FParametros.ArquivoCA,
            QStringLiteral("ArquivoCA na seção [%1] do arquivo ini %2").arg(kSecao, NomeIni(FParametros)));
        if (!lido.Lido())
            throw ESemConexaoServidor(lido.Motivo, QString());
        ca = std::move(lido.Dados);
    }

    // Before the handle: libcurl closes the connection, through the watch, when the handle goes.
    TVigiaTransferencia vigia;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw Exception(QStringLiteral("Não foi possível iniciar a conexão com o servidor de upload"));
    curl_slist* cab = nullptr;
    cab = curl_slist_append(cab, "Content-Type: application/json; charset=utf-8");
    cab = curl_slist_append(cab, chave.constData());
    // No "100-continue" pause before a large body: the server reads what it is sent.
    cab = curl_slist_append(cab, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> cabecalhos(cab, curl_slist_free_all);

    TRespostaRecebida recebida;
    char erro[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(corpo.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, usuario.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, senha.constData());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!FParametros.ArquivoCA.isEmpty()) {
        curl_blob blob{ca.data(), size_t(ca.size()), CURL_BLOB_COPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
    // No total limit on the request: a silent server is given up after TimeOut without a byte
    // moving, while a large file on a slow link goes on as long as the server takes it. The
    // answer, once the server has the whole request, has a bound of its own: a server trickling
    // it is given up too.
    vigia.Curl = c;
    const int semProgresso = FParametros.TimeOut > 0 ? FParametros.TimeOut : TParametrosServidor().TimeOut;
    vigia.LimiteSemProgresso = std::chrono::milliseconds(semProgresso);
    vigia.LimiteDaResposta = std::chrono::milliseconds(std::max<qint64>(TempoResposta, semProgresso));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, TempoConexao);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, GuardarResposta);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &recebida);
    // An announced length over the cap is refused before the body comes.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(LimiteResposta));

    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ConferirTransferencia);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &vigia);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ContarCabecalho);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &vigia);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, AbrirSoquete);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &vigia);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, FecharSoquete);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &vigia);

    CURLcode r = CURLE_OK;
    if (!AoAguardar)
        r = curl_easy_perform(c);
    else if (!ExecutarAguardando([&] { r = curl_easy_perform(c); }, AoAguardar, [&] { vigia.Abortar = true; }))
        throw EEnvioDesistido(QStringLiteral("Envio cancelado antes da resposta do servidor de upload"));
    if (r == CURLE_ABORTED_BY_CALLBACK && vigia.Motivo != TVigiaTransferencia::Nenhum) {
        const qint64 limite = vigia.Motivo == TVigiaTransferencia::SemProgresso
                                  ? qint64(vigia.LimiteSemProgresso.count())
                                  : qint64(vigia.LimiteDaResposta.count());
        throw EFalhaExecucaoServidor(
            QStringLiteral("Falha na comunicação com o %1: ").arg(ServidorDeUpload(FParametros)) +
                (vigia.Motivo == TVigiaTransferencia::SemProgresso
                     ? QStringLiteral("nenhum byte enviado ou recebido em %1 (TimeOut)").arg(Segundos(limite))
                     : QStringLiteral("a resposta não chegou inteira em %1 depois do envio").arg(Segundos(limite))),
            QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)));
    }
    if (recebida.Excedeu || r == CURLE_FILESIZE_EXCEEDED)
        throw EFalhaExecucaoServidor(
            QStringLiteral("Resposta do %1 maior que o limite de %2 KiB; recebimento interrompido")
                .arg(ServidorDeUpload(FParametros), QString::number(LimiteResposta / 1024)),
            QString::fromUtf8(curl_easy_strerror(r)));
    if (r != CURLE_OK) {
        const QString texto = QString::fromUtf8(erro[0] ? erro : curl_easy_strerror(r));
        long verificacao = 0;
        if (r == CURLE_PEER_FAILED_VERIFICATION)
            curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verificacao);
        QString causa = DescreverFalhaCurl(r, verificacao);
        // This server's authorities are its own setting, not the tax authority's CA folder.
        if (r == CURLE_PEER_FAILED_VERIFICATION && AutoridadeDesconhecida(verificacao))
            causa += QStringLiteral("; indique em ArquivoCA, na seção [%1] do arquivo ini %2, o certificado (PEM) da "
                                    "Autoridade Certificadora que emitiu o do servidor de upload")
                         .arg(kSecao, NomeIni(FParametros));
        else if (r == CURLE_SSL_CACERT_BADFILE)
            causa += QStringLiteral("; confira ArquivoCA (%1), na seção [%2] do arquivo ini %3")
                         .arg(QDir::toNativeSeparators(FParametros.ArquivoCA), kSecao, NomeIni(FParametros));
        if (FalhaDeConexao(r))
            throw ESemConexaoServidor(ServidorDeUpload(FParametros, true) + QStringLiteral(" inacessível: ") + causa,
                                      texto);
        throw EFalhaExecucaoServidor(
            QStringLiteral("Falha na comunicação com o %1: ").arg(ServidorDeUpload(FParametros)) + causa, texto);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    const QByteArray& resposta = recebida.Dados;

    TRespostaServidor res;
    const QJsonDocument doc = QJsonDocument::fromJson(resposta);
    const QJsonObject obj = doc.object();
    // The service's own answer: its JSON object saying whether the statement went.
    const bool doServico = doc.isObject() && obj.value(QStringLiteral("sucesso")).isBool();
    if (status == 200 && doServico && obj.value(QStringLiteral("sucesso")).toBool()) {
        res.Sucesso = true;
        return res;
    }
    res.Erro = obj.value(QStringLiteral("erro")).toString();
    // Only an answer about the statement is the file's: the service refusing it in its own words
    // (with the status of a statement that failed), or the request too large whoever says it.
    // Anything else (a redirect, a path not found, "too many requests", a page that is not the
    // service, the login refused, the server failing) would meet every other file alike.
    const bool sobreOComando = status == 200 || status == 400 || status == 409 || status == 422;
    if (status == 413 || (doServico && sobreOComando && !res.Erro.trimmed().isEmpty())) {
        if (res.Erro.trimmed().isEmpty())
            res.Erro = DescreverStatusHTTP(int(status));
        return res;
    }
    throw FalhaDaResposta(FParametros, int(status), resposta, res.Erro, CabecalhoResposta(c, "Location"),
                          SegundosPedidos(c));
}

TEnvioServidor::TEnvioServidor(TDM& ADM, const TParametrosServidor& AParametros)
    : FDM(ADM), FCliente(AParametros)
{
    CNPJCertificado = [this] {
        try {
            TDFeSSL* ssl = FDM.KerboNFe1.SSL();
            return ssl ? ssl->CertCNPJ() : QString();
        } catch (const std::exception&) {
            return QString();  // no certificate loaded
        }
    };
}

QString TEnvioServidor::CaminhoServidor(const QString& ARotuloPasta, const QString& AArquivo)
{
    return QStringLiteral("C:/XML/") + ARotuloPasta + QLatin1Char('/') + QFileInfo(AArquivo).fileName();
}

bool TEnvioServidor::SalvaServidor(const TNotaConferida& ANota, const QString& ARotuloPasta)
{
    const TDadosNota& n = ANota.Dados();
    const QString& chave = ANota.Chave();
    const QString cnpjCliente = RetiraMascara(CNPJCertificado ? CNPJCertificado() : QString());
    const QList<TParametroRemoto> params{
        {QStringLiteral("CANCELADA"), QStringLiteral("integer"), 0},
        {QStringLiteral("XNUMERONFE"), QStringLiteral("text"), chave.mid(25, 9)},
        {QStringLiteral("XSERIE"), QStringLiteral("integer"), n.Serie},
        {QStringLiteral("MODELO"), QStringLiteral("integer"), n.Modelo},
        {QStringLiteral("CHNFE"), QStringLiteral("text"), chave},
        {QStringLiteral("CNPJCPF"), QStringLiteral("text"), n.EmitCNPJCPF},
        {QStringLiteral("XNOME"), QStringLiteral("text"), n.EmitNome},
        {QStringLiteral("IE"), QStringLiteral("text"), n.EmitIE},
        {QStringLiteral("DHEMI"), QStringLiteral("timestamp"), DataHora(n.DhEmi)},
        {QStringLiteral("TPNF"), QStringLiteral("integer"), n.TpNF},
        {QStringLiteral("VNF"), QStringLiteral("numeric"), QString::number(n.VNF.ToDouble(), 'f', 2)},
        {QStringLiteral("DIGVAL"), QStringLiteral("text"), n.ProtDigVal},
        {QStringLiteral("DHRECBTO"), QStringLiteral("timestamp"), DataHora(n.ProtDhRecbto)},
        {QStringLiteral("NPROT"), QStringLiteral("text"), n.ProtNProt},
        {QStringLiteral("NFE"), QStringLiteral("text"), QStringLiteral("L")},
        {QStringLiteral("DFE"), QStringLiteral("text"), QStringLiteral("F")},
        {QStringLiteral("CNPJCLIENTE"), QStringLiteral("text"), cnpjCliente},
        // The checked text's exact bytes.
        {QStringLiteral("XML"), QStringLiteral("bytes"), QString::fromLatin1(ANota.Bytes().toBase64())},
    };

    TRespostaServidor res;
    try {
        res = FCliente.Executar(SQL_SALVA_SERVIDOR, params);
    } catch (const EFalhaExecucaoServidor& e) {
        // Not about the file: the caller's round ends here.
        FDM.Log(FDM.ArquivoLogXML(),
                QStringLiteral("Apenas o erro isolado ") + e.Erro + QStringLiteral(" e.message ") + e.Message());
        FUltimaFalha = e.Message();
        throw;
    } catch (const ESemConexaoServidor& e) {
        FDM.Log(FDM.ArquivoLogXML(),
                e.Detalhe.isEmpty() ? e.Message() : e.Message() + QStringLiteral(" (") + e.Detalhe + u')');
        FUltimaFalha = e.Message();
        throw;
    }
    if (!res.Sucesso) {
        FDM.Log(FDM.ArquivoLogXML(), QStringLiteral("SalvaServidor C ErRO: ") + res.Erro);
        FUltimaFalha = QStringLiteral("o servidor de upload recusou o arquivo: ") + EmUmaLinha(res.Erro);
        return false;
    }
    FUltimaFalha.clear();
    TJBCommand cmd(FDM.NomeConexao());
    cmd.CommandText = QStringLiteral("update xmlnfe set CAMINHOSERVIDOR = :CAMINHOSERVIDOR where chNFe=:chNFe");
    cmd.ParamByName(QStringLiteral("CAMINHOSERVIDOR"), CaminhoServidor(ARotuloPasta, ANota.Origem()));
    cmd.ParamByName(QStringLiteral("chNFe"), chave);
    cmd.Execute();
    return true;
}

TRodadaEnvio::TRodadaEnvio(TEsperaEnvio& AEspera, bool AAutomatica) : FEspera(&AEspera)
{
    if (AAutomatica && AEspera.Ate().isValid()) {
        FEmEspera = true;
        FCausa = AEspera.Causa().isEmpty() ? QStringLiteral("servidor de upload sem resposta") : AEspera.Causa();
    }
}

bool TRodadaEnvio::Enviar(const std::function<bool()>& AEnviar)
{
    if (Interrompida()) {
        ++FNaoTentados;
        return false;
    }
    try {
        if (AEnviar()) {
            ++FEnviados;
            if (FEspera)
                FEspera->Enviou();
            return true;
        }
    } catch (const EFalhaServidor& e) {
        FCausa = EmUmaLinha(e.Message());
        ++FNaoTentados;
        // A wait given up says nothing about the server.
        if (FEspera && !dynamic_cast<const EEnvioDesistido*>(&e))
            FEspera->Falhou(FCausa, e.SegundosPedidos);
        return false;
    } catch (...) {
        ++FRecusados;
        throw;
    }
    ++FRecusados;
    return false;
}

QString TRodadaEnvio::Contagem(const QString& AQuando) const
{
    return QStringLiteral("%1 de %2 arquivo(s) enviado(s); %3 pendente(s) para %4")
        .arg(FEnviados)
        .arg(FEnviados + Pendentes())
        .arg(Pendentes())
        .arg(AQuando);
}

QString TRodadaEnvio::Resumo(const QString& APrefixo, const QString& AQuando) const
{
    if (Pendentes() == 0)
        return QString();
    QString motivo;
    if (FRecusados > 0)
        motivo = QStringLiteral("%1 recusado(s), cada um na sua linha").arg(FRecusados);
    if (Interrompida())
        motivo += (motivo.isEmpty() ? QString() : QStringLiteral("; ")) +
                  (FEmEspera ? QStringLiteral("envio suspenso depois de uma falha do servidor de upload: ")
                             : QStringLiteral("envio interrompido: ")) +
                  FCausa;
    return APrefixo + QStringLiteral(": ") + Contagem(AQuando) + QStringLiteral(" (") + motivo + u')' +
           ProximaTentativa() + u'.';
}

QString TRodadaEnvio::ProximaTentativa() const
{
    return FEspera && Interrompida() ? FEspera->ProximaTentativa() : QString();
}
