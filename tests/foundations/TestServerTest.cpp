// Checks of the local test server itself, through a bare libcurl client.

#include "TestPki.h"
#include "TestServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

using testsupport::Answer;
using testsupport::CertRequest;
using testsupport::TestPki;
using testsupport::TestServer;

namespace {

struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray body;
};

size_t Collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

struct Options {
    QByteArray method = "GET";
    QByteArray body;
    QList<QByteArray> headers;
    QByteArray caPem, certPem, keyPem;
};

Reply Fetch(const QString& url, const Options& o = {})
{
    Reply r;
    CURL* curl = curl_easy_init();
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, o.method.constData());
    if (!o.body.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, o.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(o.body.size()));
    }
    curl_slist* list = nullptr;
    for (const QByteArray& h : o.headers)
        list = curl_slist_append(list, h.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_blob ca{const_cast<char*>(o.caPem.constData()), size_t(o.caPem.size()), CURL_BLOB_COPY};
    curl_blob cert{const_cast<char*>(o.certPem.constData()), size_t(o.certPem.size()), CURL_BLOB_COPY};
    curl_blob key{const_cast<char*>(o.keyPem.constData()), size_t(o.keyPem.size()), CURL_BLOB_COPY};
    if (!o.caPem.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
    if (!o.certPem.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_SSLCERT_BLOB, &cert);
        curl_easy_setopt(curl, CURLOPT_SSLCERTTYPE, "PEM");
        curl_easy_setopt(curl, CURLOPT_SSLKEY_BLOB, &key);
        curl_easy_setopt(curl, CURLOPT_SSLKEYTYPE, "PEM");
    }
    r.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return r;
}

}  // namespace

TEST(TestServerTest, PlaysScriptsInOrderAndRecordsRequests)
{
    auto server = TestServer::Http();
    REQUIRE_TEST_SERVER(server);
    server->Script("GET", "/seq", Answer::Text(500, "one"));
    server->Script("GET", "/seq", Answer::Text(200, "two"));
    Answer echo;
    echo.responder = [](const testsupport::RecordedRequest& r) { return Answer::Text(201, "got " + r.body); };
    server->Script("POST", "/echo", echo);

    const QString base = server->BaseUrl();
    const Reply r1 = Fetch(base + "/seq"), r2 = Fetch(base + "/seq"), r3 = Fetch(base + "/seq");
    EXPECT_EQ(r1.status, 500);
    EXPECT_EQ(r1.body, "one");
    EXPECT_EQ(r2.body, "two");
    EXPECT_EQ(r3.body, "two") << "the last answer repeats";

    Options post;
    post.method = "POST";
    post.body = "a=1";
    post.headers = {"X-Test: valor"};
    const Reply r4 = Fetch(base + "/echo?x=1&y=a%20b", post);
    EXPECT_EQ(r4.status, 201);
    EXPECT_EQ(r4.body, "got a=1");

    const Reply r5 = Fetch(base + "/nowhere");
    EXPECT_EQ(r5.status, 404);
    EXPECT_EQ(r5.body, "not scripted");

    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 5);
    const auto& rec = requests[3];
    EXPECT_EQ(rec.method, "POST");
    EXPECT_EQ(rec.path, "/echo");
    EXPECT_EQ(rec.query, "x=1&y=a%20b");
    EXPECT_EQ(rec.target, "/echo?x=1&y=a%20b");
    EXPECT_EQ(rec.Header("x-test"), "valor");
    EXPECT_EQ(rec.body, "a=1");
    EXPECT_TRUE(rec.clientCertSubject.isEmpty());
    EXPECT_EQ(requests[4].path, "/nowhere");
}

TEST(TestServerTest, DropsTheConnectionWithoutAnswer)
{
    auto server = TestServer::Http();
    REQUIRE_TEST_SERVER(server);
    server->Script("GET", "/drop", Answer::Drop());
    const Reply r = Fetch(server->BaseUrl() + "/drop");
    EXPECT_EQ(r.code, CURLE_GOT_NOTHING);
    EXPECT_EQ(server->Requests().size(), 1);
}

TEST(TestServerTest, HttpsDemandsClientCertificateFromItsCa)
{
    const TestPki& pki = TestPki::Shared();
    auto server = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem(), pki.Ca().CertPem());
    REQUIRE_TEST_SERVER(server);
    server->Script("GET", "/ok", Answer::Text(200, "seguro"));

    CertRequest req;
    req.subject = {{"C", "BR"}, {"O", "ICP-Brasil"}, {"CN", "Cliente Teste:12345678000195"}};
    req.clientAuth = true;
    const auto client = pki.Issue(req);

    Options noCert;
    noCert.caPem = pki.Ca().CertPem();
    const Reply refused = Fetch(server->BaseUrlLocalhost() + "/ok", noCert);
    EXPECT_NE(refused.code, CURLE_OK);
    EXPECT_TRUE(server->Requests().isEmpty());

    Options withCert = noCert;
    withCert.certPem = client.CertPem();
    withCert.keyPem = client.KeyPem();
    // Both names of the server certificate verify: DNS localhost and IP 127.0.0.1.
    for (const QString& base : {server->BaseUrlLocalhost(), server->BaseUrl()}) {
        const Reply ok = Fetch(base + "/ok", withCert);
        EXPECT_EQ(ok.code, CURLE_OK) << curl_easy_strerror(ok.code);
        EXPECT_EQ(ok.body, "seguro");
    }
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].clientCertSubject, client.SubjectText());
    EXPECT_TRUE(requests[0].clientCertSubject.contains("CN=Cliente Teste:12345678000195"));

    // A certificate from another CA is refused as well.
    CertRequest stranger = req;
    stranger.selfSigned = true;
    const auto other = pki.Issue(stranger);
    Options wrongCa = noCert;
    wrongCa.certPem = other.CertPem();
    wrongCa.keyPem = other.KeyPem();
    EXPECT_NE(Fetch(server->BaseUrl() + "/ok", wrongCa).code, CURLE_OK);
    EXPECT_EQ(server->Requests().size(), 2);
}

TEST(TestServerTest, PkiWritesPemFiles)
{
    QTemporaryDir dir;
    const TestPki& pki = TestPki::Shared();
    const QString path = TestPki::WriteFile(dir.path(), "ca.pem", pki.Ca().CertPem());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(pki.Server().KeyPem().startsWith("-----BEGIN PRIVATE KEY-----"));
    EXPECT_EQ(pki.Server().SubjectText(), "CN=localhost,O=Kerbo Testes,C=BR");
}
