#pragma once
// The user's words for what went wrong on the way to a server: a libcurl failure, an HTTP
// status, and the one line a message list shows of a failure report. The transport's own
// (English) words and the raw answer stay in the logs.

#include <QByteArray>
#include <QString>

// The cause of a libcurl failure (its CURLcode) in Portuguese. AVerificacao is the TLS
// verification result (CURLINFO_SSL_VERIFYRESULT) when the server's certificate was refused.
QString DescreverFalhaCurl(int ACodigo, long AVerificacao = 0);

// Whether a refused server certificate (its CURLINFO_SSL_VERIFYRESULT) has no trusted
// authority behind it: a missing chain rather than a wrong or expired certificate.
bool AutoridadeDesconhecida(long AVerificacao);

// "HTTP 500 (erro interno do servidor)"; "HTTP <n>" for a status without a meaning here.
QString DescreverStatusHTTP(int AStatus);

// The fault's own text in a SOAP answer (SOAP 1.1 faultstring, SOAP 1.2 Reason/Text) on one
// line, cut to kTamanhoTextoFalhaSoap characters; empty when the answer holds no fault or is not
// XML. An answer with a DTD is not read.
inline constexpr int kTamanhoTextoFalhaSoap = 300;
QString TextoFalhaSoap(const QByteArray& AResposta);

// One line of a failure message for the message list: its own lines (raw XML left out) up to
// the transport's report ("Erro Interno: ..." / "Erro HTTP: ..." / "URL: ..." / description /
// raw answer), followed by the cause the report gives: the HTTP status with its meaning, or the
// transport's description.
QString ResumirFalha(const QString& AMensagem);
