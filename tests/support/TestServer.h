#pragma once
// Local HTTP / HTTPS server for tests, on 127.0.0.1 and a port the system picks.
// It plays scripted answers per method and path and records every request.
// Over HTTPS it can demand a client certificate issued by a given CA.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

// One request as the server saw it.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;    // decoded path (or the absolute URL a proxy client sends)
    QByteArray target;  // request target exactly as sent, query included
    QByteArray query;   // raw text after the first "?", empty when none
    QList<QPair<QByteArray, QByteArray>> headers;  // ordered by name, as the server library keeps them
    QByteArray body;
    QString clientCertSubject;  // RFC 2253 subject of the client certificate, empty without one

    // First value of a header, the name compared without letter case; empty when absent.
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
};

// What the server answers to one request.
struct Answer {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;  // sent as given; add Content-Type here
    QByteArray body;
    std::chrono::milliseconds delay{0};  // waited before answering
    // When set, the body goes one byte at a time with this pause after each (a server that
    // trickles its answer); the status and headers go at once.
    std::chrono::milliseconds trickle{0};
    bool dropConnection = false;          // close the connection without any answer
    // Computes the answer from the request instead (the fields above are then ignored).
    std::function<Answer(const RecordedRequest&)> responder;

    static Answer Text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
    static Answer Redirect(int status, const QByteArray& location);
    static Answer Drop();
};

class TestServer {
public:
    // Plain HTTP. Null when the server cannot run here (see TestServer.cpp).
    static std::unique_ptr<TestServer> Http();
    // HTTPS with the given server certificate and key (PEM). With a CA (PEM) the
    // server demands a client certificate issued by it and refuses the handshake
    // without one.
    static std::unique_ptr<TestServer> Https(const QByteArray& certPem, const QByteArray& keyPem,
                                             const std::optional<QByteArray>& clientCaPem = std::nullopt);

    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Adds an answer for method + path (method upper case; path without query).
    // Answers of one path are played in the order scripted; the last one repeats.
    // A request nobody scripted gets 404 "not scripted".
    void Script(const QByteArray& method, const QByteArray& path, const Answer& answer);
    void ClearScripts();

    QList<RecordedRequest> Requests() const;
    void ClearRequests();

    quint16 Port() const;
    bool IsHttps() const;
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", no trailing slash.
    QString BaseUrl() const;
    // The same with the host name "localhost" (the one the test certificate names).
    QString BaseUrlLocalhost() const;

    void Stop();

    struct Impl;

private:
    explicit TestServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// A server that could not start fails the test rather than skipping it.
#define REQUIRE_TEST_SERVER(server)                                                  \
    do {                                                                             \
        if (!(server))                                                               \
            FAIL() << "the local test server did not start";                         \
    } while (0)

}  // namespace testsupport
