// The HTTP client against scripted servers on loopback: the request bytes on
// the wire, responses in pieces, error statuses, redirects, local failures,
// re-entrant use, and random responses that must never hang or crash it.
#include "net/httpcli.h"

#include "../support/scriptserver.h"
#include "../support/testutil.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <random>
#include <set>

using namespace std::chrono_literals;
using testsupport::Script;
using testsupport::ScriptServer;

namespace {

const QByteArray kOk = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nHello";

QString local(std::uint16_t port, const char *path = "/")
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
}

// Runs Get and reports the exception it raised, if any.
struct GetResult {
    bool raised = false;
    QString message;
    int code = 0;
};
GetResult runGet(THttpCli &c)
{
    GetResult r;
    try {
        c.Get();
    } catch (const EHttpException &e) {
        r.raised = true;
        r.message = e.Message();
        r.code = e.ErrorCode;
    }
    return r;
}

// Records the client's events as short texts.
struct Events {
    QStringList list;
    QList<QByteArray> chunks;
    quint16 doneError = 0xFFFF;
    void attach(THttpCli &c)
    {
        c.OnStateChange = [this](THttpCli *s) { list << QStringLiteral("state %1").arg(s->State()); };
        c.OnHeaderBegin = [this](THttpCli *) { list << "header begin"; };
        c.OnHeaderEnd = [this](THttpCli *) { list << "header end"; };
        c.OnHeaderData = [this](THttpCli *) { list << "header data"; };
        c.OnCommand = [this](THttpCli *, const QString &s) { list << "command " + s; };
        c.OnDocBegin = [this](THttpCli *) { list << "doc begin"; };
        c.OnDocData = [this](THttpCli *, const char *b, int n) {
            list << "doc data";
            chunks << QByteArray(b, n);
        };
        c.OnDocEnd = [this](THttpCli *) { list << "doc end"; };
        c.OnLocationChange = [this](THttpCli *) { list << "location"; };
        c.OnRequestDone = [this](THttpCli *, THttpRequest rq, quint16 e) {
            list << QStringLiteral("done %1 %2").arg(rq).arg(e);
            doneError = e;
        };
    }
};

TEST(HttpCli, RequestBytesAndEventOrder)
{
    ScriptServer server({Script().readRequest().send(kOk).close()});
    Events ev;
    THttpCli c;
    c.NoCache = true;
    ev.attach(c);
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    c.ReceiveStream = &body;
    // A host name, so the lookup completes through the loop.
    c.URL = QStringLiteral("http://localhost:%1").arg(server.port());
    GetResult r = runGet(c);
    EXPECT_FALSE(r.raised) << r.message.toStdString();
    EXPECT_EQ(server.received(0), "GET / HTTP/1.0\r\nHost: localhost\r\nPragma: no-cache\r\n\r\n");
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_EQ(c.ReasonPhrase(), "OK");
    EXPECT_EQ(c.ContentType(), "text/html");
    EXPECT_EQ(c.DocumentName(), "document.htm");
    EXPECT_EQ(c.ReceivedCount(), 5);
    EXPECT_EQ(body.data(), "Hello");
    EXPECT_EQ(c.ReceivedHeader(), QStringList({"HTTP/1.0 200 OK", "Content-Type: text/html"}));
    EXPECT_EQ(c.State(), httpReady);
    EXPECT_EQ(ev.list, QStringList({
        "state 1", "state 2", "state 1", "state 3", "header begin",
        "command GET / HTTP/1.0", "command Host: localhost", "command Pragma: no-cache",
        "header end", "command ", "header begin", "header data", "header data", "state 4",
        "header end", "doc begin", "doc data", "doc end", "state 0", "done 1 0"}));
}

TEST(HttpCli, ProxyRequestsAndCredentials)
{
    struct Row {
        const char *proxyUser, *proxyPass;
        bool portInProxyText;
        QByteArray expect;
    };
    const Row rows[] = {
        {"", "", false,
         "GET http://www.example.test/a/b.html HTTP/1.0\r\nHost: www.example.test\r\n"
         "Pragma: no-cache\r\n\r\n"},
        {"pxuser", "pxpass", true,
         "GET http://www.example.test/a/b.html HTTP/1.0\r\nHost: www.example.test\r\n"
         "Pragma: no-cache\r\nProxy-Authorization: Basic cHh1c2VyOnB4cGFzcw==\r\n\r\n"},
    };
    for (const Row &row : rows) {
        ScriptServer server({Script().readRequest().send(kOk).close()});
        THttpCli c;
        c.NoCache = true;
        c.URL = "http://www.example.test/a/b.html";
        if (row.portInProxyText) {
            c.Proxy = QStringLiteral("127.0.0.1:%1").arg(server.port());
            c.ProxyPort = "1";  // the port in the proxy text wins
        } else {
            c.Proxy = "127.0.0.1";
            c.ProxyPort = QString::number(server.port());
        }
        c.ProxyUsername = row.proxyUser;
        c.ProxyPassword = row.proxyPass;
        GetResult r = runGet(c);
        EXPECT_FALSE(r.raised) << r.message.toStdString();
        EXPECT_EQ(server.received(0), row.expect);
        EXPECT_EQ(c.DocumentName(), "b.html");
    }
}

TEST(HttpCli, UserInfoPortAndQuery)
{
    ScriptServer server({Script().readRequest().send(kOk).close()});
    THttpCli c;
    c.URL = QStringLiteral("http://joe:secret@127.0.0.1:%1/dir/page.cgi?x=1&y=a/b").arg(server.port());
    c.Agent = "Idlix/2.0";
    GetResult r = runGet(c);
    EXPECT_FALSE(r.raised);
    EXPECT_EQ(server.received(0), "GET /dir/page.cgi?x=1&y=a/b HTTP/1.0\r\nUser-Agent: Idlix/2.0\r\n"
                                  "Host: 127.0.0.1\r\nAuthorization: Basic am9lOnNlY3JldA==\r\n\r\n");
    EXPECT_EQ(c.DocumentName(), "b");  // last segment of the path, query cut
    EXPECT_EQ(c.Username, "joe");
}

TEST(HttpCli, ResponseSplitAtEveryPosition)
{
    const QByteArray resp = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX: y\r\n\r\nbody";
    const int headerEnd = int(resp.indexOf("\r\n\r\n")) + 4;
    for (int cut = 1; cut <= headerEnd; ++cut) {
        SCOPED_TRACE(cut);
        ScriptServer server({Script().readRequest().sendSplit(resp, {cut}, 15).close()});
        THttpCli c;
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        c.ReceiveStream = &body;
        c.URL = local(server.port());
        EXPECT_FALSE(runGet(c).raised);
        EXPECT_EQ(c.ReceivedHeader(), QStringList({"HTTP/1.1 200 OK", "Content-Length: 4", "X: y"}));
        EXPECT_EQ(c.ContentLength(), 4);
        EXPECT_EQ(body.data(), "body");
    }
}

TEST(HttpCli, FirstBodyBytesArriveWithTheHeader)
{
    ScriptServer server({Script().readRequest().send(kOk).pause(150).send(" world").close()});
    Events ev;
    THttpCli c;
    ev.attach(c);
    c.URL = local(server.port());
    EXPECT_FALSE(runGet(c).raised);
    ASSERT_EQ(ev.chunks.size(), 2);
    EXPECT_EQ(ev.chunks[0], "Hello");
    EXPECT_EQ(ev.chunks[1], " world");
    EXPECT_EQ(c.ReceivedCount(), 11);
}

TEST(HttpCli, ErrorStatusClosesAtTheStatusLine)
{
    ScriptServer server({Script().readRequest().send("HTTP/1.0 404 Not Found\r\n").pause(1500)
                             .send("Content-Type: text/html\r\n\r\nmissing").close()});
    Events ev;
    THttpCli c;
    ev.attach(c);
    QElapsedTimer t;
    t.start();
    GetResult r = [&] { c.URL = local(server.port(), "/missing.html"); return runGet(c); }();
    EXPECT_LT(t.elapsed(), 1000);  // did not wait for the rest of the header
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, 404);
    EXPECT_EQ(r.message, "Not Found");
    EXPECT_EQ(c.StatusCode(), 404);
    EXPECT_TRUE(ev.chunks.isEmpty());
    EXPECT_EQ(c.ReceivedHeader(), QStringList{"HTTP/1.0 404 Not Found"});
    EXPECT_EQ(ev.list.last(), "done 1 0");
}

TEST(HttpCli, Redirects)
{
    const QByteArray finalDoc = "HTTP/1.0 200 OK\r\n\r\nfinal";
    auto redirect = [](const QByteArray &where) {
        return "HTTP/1.0 302 Found\r\nLocation: " + where + "\r\n\r\nbody of the redirect";
    };
    // Relative path: same host and port, new path; the redirect's body is dropped.
    {
        ScriptServer server({Script().readRequest().send(redirect("/next?a=1")).close(),
                             Script().readRequest().send(finalDoc).close()});
        Events ev;
        THttpCli c;
        ev.attach(c);
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        c.ReceiveStream = &body;
        c.URL = local(server.port(), "/start");
        EXPECT_FALSE(runGet(c).raised);
        EXPECT_EQ(server.received(1), "GET /next?a=1 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(body.data(), "final");
        EXPECT_EQ(ev.list.count("location"), 1);
        // Both requests, but only the first response: the count runs across the redirect.
        EXPECT_EQ(ev.list.count("header begin"), 3);
        EXPECT_EQ(ev.list.count("doc begin"), 1);
    }
    // Absolute: another server and port.
    {
        ScriptServer second({Script().readRequest().send(finalDoc).close()});
        QByteArray abs = "http://127.0.0.1:" + QByteArray::number(second.port()) + "/abs.html";
        ScriptServer first({Script().readRequest().send(redirect(abs)).close()});
        THttpCli c;
        c.URL = local(first.port());
        EXPECT_FALSE(runGet(c).raised);
        EXPECT_EQ(second.received(0), "GET /abs.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(c.StatusCode(), 200);
    }
    // Host-only value: a name relative to the current host, as an absolute request path.
    {
        ScriptServer server({Script().readRequest().send(redirect("page.html")).close(),
                             Script().readRequest().send(finalDoc).close()});
        THttpCli c;
        c.URL = local(server.port(), "/dir/");
        EXPECT_FALSE(runGet(c).raised);
        EXPECT_EQ(server.received(1), "GET http://127.0.0.1/page.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // A server that redirects to itself forever: the chain is cut.
    {
        std::vector<Script> loop(THttpCli::kMaxRedirects + 3,
                                 Script().readRequest().send(redirect("/again")).close());
        ScriptServer server(loop);
        THttpCli c;
        c.URL = local(server.port());
        GetResult r = runGet(c);
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.code, 404);
        EXPECT_EQ(r.message, "too many redirections");
        EXPECT_EQ(server.connections(), THttpCli::kMaxRedirects + 1);
    }
}

TEST(HttpCli, WireBytesAndPeerOfARequest)
{
    // What the client counts on its sockets is what the servers saw: every
    // request it sent and every byte they sent back, redirects included.
    const QByteArray redirect = "HTTP/1.0 302 Found\r\nLocation: /next\r\n\r\nbody of the redirect";
    struct Case {
        const char *name;
        std::vector<Script> scripts;
        bool raised;
    };
    const std::vector<Case> cases = {
        {"a document", {Script().readRequest().send(kOk).close()}, false},
        {"a redirect, then the document",
         {Script().readRequest().send(redirect).close(), Script().readRequest().send(kOk).close()}, false},
        {"an error status", {Script().readRequest().send("HTTP/1.0 404 Not Found\r\n\r\ngone").close()}, true},
        {"a body in pieces",
         {Script().readRequest().sendSplit(kOk + QByteArray(70000, 'x'), {10, 60, 40000}, 20).close()}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server(c.scripts);
        THttpCli cli;
        cli.URL = local(server.port(), "/start");
        EXPECT_EQ(runGet(cli).raised, c.raised);
        ASSERT_TRUE(server.waitServed(server.connections()));
        qint64 sent = 0, received = 0;
        for (int i = 0; i < server.connections(); ++i) {
            sent += server.received(i).size();
            received += server.sent(i);
        }
        EXPECT_GT(sent, 0);
        EXPECT_EQ(cli.WireBytesSent(), sent);
        EXPECT_EQ(cli.WireBytesReceived(), received);
        EXPECT_EQ(cli.PeerAddress(), "127.0.0.1");
    }
    // Refused: nothing moved, but the address tried is kept.
    THttpCli cli;
    cli.URL = local(ScriptServer::unusedPort());
    EXPECT_TRUE(runGet(cli).raised);
    EXPECT_EQ(cli.WireBytesSent(), 0);
    EXPECT_EQ(cli.WireBytesReceived(), 0);
    EXPECT_EQ(cli.PeerAddress(), "127.0.0.1");
}

TEST(HttpCli, LocalFailures)
{
    // Nobody listening.
    {
        Events ev;
        THttpCli c;
        ev.attach(c);
        c.URL = local(ScriptServer::unusedPort());
        GetResult r = runGet(c);
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.code, 404);
        EXPECT_TRUE(r.message == "can't connect: Connection refused (Error #10061)"
                    || r.message == "Connection refused (Error #10061)")
            << r.message.toStdString();
        EXPECT_EQ(c.State(), httpReady);
    }
    // No host at all: nothing to look up.
    {
        THttpCli c;
        c.URL = "http:///path";
        GetResult r = runGet(c);
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.message, "can't resolve hostname to IP address");
        EXPECT_EQ(r.code, 404);
    }
    // The server closes before any status line: no reply is no success.
    {
        ScriptServer server({Script().readRequest().close()});
        Events ev;
        THttpCli c;
        ev.attach(c);
        c.URL = local(server.port());
        GetResult r = runGet(c);
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.code, 404);
        EXPECT_EQ(r.message, "connection closed before the end of the reply header");
        EXPECT_FALSE(ev.list.contains("doc begin"));
        EXPECT_FALSE(ev.list.contains("doc end"));
        EXPECT_EQ(ev.list.last(), "done 1 0");
    }
}

// A reply header of exactly `total` bytes (status line and blank line
// included) in lines of at most 4 KiB.
QByteArray headerOfSize(int total)
{
    QByteArray h = "HTTP/1.0 200 OK\r\n";
    int left = total - int(h.size()) - 2;
    for (int i = 0; left > 0; ++i) {
        // Leave no tail too short for a line of its own ("X0: \r\n" is 6 bytes).
        int n = left > 4096 + 16 ? 4096 : (left > 4096 ? left / 2 : left);
        QByteArray name = "X" + QByteArray::number(i) + ": ";
        h += name + QByteArray(n - int(name.size()) - 2, 'p') + "\r\n";
        left -= n;
    }
    return h + "\r\n";
}

// Short header lines: a status line and `fields` more.
QByteArray headerOfLines(int fields)
{
    QByteArray h = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < fields; ++i)
        h += "X: y\r\n";
    return h + "\r\n";
}

// Whatever a server sends, the reply is bounded (header bytes and lines,
// body bytes) and a reply cut short is a failure with its own reason.
TEST(HttpCli, RepliesAreBoundedAndWhole)
{
    ASSERT_EQ(headerOfSize(THttpCli::kMaxHeaderBytes).size(), THttpCli::kMaxHeaderBytes);
    ASSERT_EQ(headerOfLines(5).count('\n'), 7);
    const QByteArray endlessLines = "X-Endless: " + QByteArray(100, 'e') + "\r\n";
    struct Row {
        const char *name;
        Script script;
        qint64 bodyLimit;
        const char *reason;   // "" = success
        qint64 maxBody;       // the most body bytes that may reach the stream
    };
    const Row rows[] = {
        {"endless header", Script().readRequest().send("HTTP/1.0 200 OK\r\n").flood(endlessLines),
         0, "response header too large", 0},
        {"endless header line", Script().readRequest().send("HTTP/1.0 200 OK\r\nX: ")
             .flood(QByteArray(1000, 'x')), 0, "response header line too long", 0},
        {"512 lines fit", Script().readRequest().send(headerOfLines(THttpCli::kMaxHeaderLines - 1) + "ok"),
         0, "", 2},
        {"513 lines", Script().readRequest().send(headerOfLines(THttpCli::kMaxHeaderLines) + "ok"),
         0, "response header too large", 0},
        {"64 KiB header fits", Script().readRequest().send(headerOfSize(THttpCli::kMaxHeaderBytes) + "ok"),
         0, "", 2},
        {"one byte more", Script().readRequest().send(headerOfSize(THttpCli::kMaxHeaderBytes + 1) + "ok"),
         0, "response header too large", 0},
        {"closed mid-header", Script().readRequest().send("HTTP/1.0 200 OK\r\nContent-Ty").close(),
         0, "connection closed before the end of the reply header", 0},
        {"closed before the blank line", Script().readRequest().send("HTTP/1.0 200 OK\r\nA: b\r\n").close(),
         0, "connection closed before the end of the reply header", 0},
        {"reset mid-header", Script().readRequest().send("HTTP/1.0 200 OK\r\n").pause(50).reset(),
         0, "connection closed before the end of the reply header", 0},
        {"body short of its length", Script().readRequest()
             .send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc").close(),
         0, "connection closed before the end of the document (3 of 10 bytes)", 3},
        {"body of its length", Script().readRequest()
             .send("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc").close(), 0, "", 3},
        {"no body after 304", Script().readRequest()
             .send("HTTP/1.0 304 Not Modified\r\nContent-Length: 10\r\n\r\n").close(), 0, "", 0},
        {"body at its limit", Script().readRequest().send(kOk).close(), 5, "", 5},
        {"body one past its limit", Script().readRequest().send(kOk).close(), 4,
         "document larger than the limit of 4 bytes", 0},
        {"endless body", Script().readRequest().send("HTTP/1.0 200 OK\r\n\r\n")
             .flood(QByteArray(65536, 'b')), 3 << 20, "document larger than the limit of 3145728 bytes",
         3 << 20},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptServer server({row.script});
        THttpCli c;
        if (row.bodyLimit)
            c.BodyLimit = row.bodyLimit;
        Events ev;
        ev.attach(c);
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        c.ReceiveStream = &body;
        c.URL = local(server.port());
        // A client that did not bound the reply would wait forever here.
        QTimer::singleShot(10000, &c, [&c] { c.Abort(); });
        const long rssBefore = testutil::residentKiB();
        QElapsedTimer t;
        t.start();
        GetResult r = runGet(c);
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_LT(testutil::residentKiB() - rssBefore, 16 * 1024) << "KiB more resident memory";
        const bool success = *row.reason == 0;
        EXPECT_EQ(r.raised, !success) << r.message.toStdString();
        if (!success) {
            EXPECT_EQ(r.code, 404);
            EXPECT_EQ(r.message, QLatin1String(row.reason));
        }
        EXPECT_LE(body.size(), row.maxBody);
        if (success) {
            EXPECT_EQ(body.size(), row.maxBody);
        }
        EXPECT_EQ(c.ReceivedCount(), body.size());
        EXPECT_LE(c.ReceivedHeader().size(), THttpCli::kMaxHeaderLines);
        EXPECT_EQ(c.State(), httpReady);
        EXPECT_EQ(ev.list.last(), "done 1 0");
        // The client closed at once: a flooding server soon finds nobody to
        // send to, and its script ends (it would flood until the server stops).
        if (row.script.steps.back().kind == testsupport::ScriptStep::Flood) {
            EXPECT_TRUE(server.waitServed(1, 2000));
        }
    }
}

TEST(HttpCli, MalformedResponses)
{
    struct Row {
        QByteArray response;
        bool raises;
        int status;
        const char *reason;
        QByteArray body;
    };
    const Row rows[] = {
        // Unknown version: no status recognized, the document still arrives.
        {"HTTP/2 200 OK\r\n\r\ndata", false, 0, "", "data"},
        {"HTTP/1.1 2x0 Odd\r\n\r\ndata", true, 404, "invalid status line in response", ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: lots\r\n\r\ndata", false, 200, "OK", "data"},
        {"HTTP/1.0 200 OK\r\nX-Long: " + QByteArray(20000, 'x') + "\r\n\r\ndata", true, 404,
         "response header line too long", ""},
        {QByteArray("HTTP/1.0 200 OK\r\nX: a\0b\r\n\r\nda\0ta", 32), false, 200, "OK",
         QByteArray("da\0ta", 5)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        // The server keeps the connection open for a while: a failure must not wait for it.
        ScriptServer server({Script().readRequest().send(row.response).pause(row.raises ? 1500 : 0)});
        THttpCli c;
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        c.ReceiveStream = &body;
        c.URL = local(server.port());
        QElapsedTimer t;
        t.start();
        GetResult r = runGet(c);
        EXPECT_LT(t.elapsed(), 1000);
        EXPECT_EQ(r.raised, row.raises);
        EXPECT_EQ(c.StatusCode(), row.status);
        EXPECT_EQ(c.ReasonPhrase(), QLatin1String(row.reason));
        EXPECT_EQ(body.data(), row.body);
    }
    // A non-numeric length is not taken for a length.
    ScriptServer server({Script().readRequest().send(rows[2].response).close()});
    THttpCli c;
    c.URL = local(server.port());
    runGet(c);
    EXPECT_EQ(c.ContentLength(), -1);
}

TEST(HttpCli, BufferedBodyIsTakenInOnePass)
{
    // The whole body waits in the socket while the first handler holds the
    // GUI thread; afterwards it is taken in pieces of at most kBodyPiece
    // without going back to the event loop in between (a zero timer counts
    // the loop's passes).
    QByteArray doc(3 * THttpCli::kBodyPiece + 5000, 'x');
    for (int i = 0; i < doc.size(); i += 997)
        doc[i] = char('a' + i % 26);
    ScriptServer server({Script().readRequest().send("HTTP/1.0 200 OK\r\n\r\n" + doc).close()});
    THttpCli c;
    int passes = 0;
    QTimer pass;
    QObject::connect(&pass, &QTimer::timeout, [&] { ++passes; });
    pass.start(0);
    QList<int> sizes, passOf;
    c.OnDocBegin = [](THttpCli *) { QThread::msleep(300); };
    c.OnDocData = [&](THttpCli *, const char *, int n) {
        sizes << n;
        passOf << passes;
    };
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    c.ReceiveStream = &body;
    c.URL = local(server.port());
    EXPECT_FALSE(runGet(c).raised);
    EXPECT_EQ(body.data(), doc);
    ASSERT_GE(sizes.size(), 3);
    for (int n : sizes)
        EXPECT_LE(n, THttpCli::kBodyPiece);
    // The first chunk came with the header; everything after the pause in one pass.
    EXPECT_EQ(std::set<int>(passOf.begin() + 1, passOf.end()).size(), 1u)
        << "chunks spread over " << (passOf.last() - passOf[1] + 1) << " loop passes";
}

TEST(HttpCli, SecondGetWhileBusy)
{
    ScriptServer server({Script().readRequest().send(kOk).pause(100).send("!").close()});
    THttpCli c;
    GetResult inner;
    c.OnDocBegin = [&](THttpCli *self) { inner = runGet(*self); };
    c.URL = local(server.port());
    GetResult outer = runGet(c);
    EXPECT_TRUE(inner.raised);
    EXPECT_EQ(inner.message, "HTTP component is busy");
    EXPECT_EQ(inner.code, 1);
    EXPECT_FALSE(outer.raised);
    EXPECT_EQ(c.ReceivedCount(), 6);
    // Ready for the next one afterwards.
    ScriptServer again({Script().readRequest().send(kOk).close()});
    c.OnDocBegin = nullptr;
    c.URL = local(again.port());
    EXPECT_FALSE(runGet(c).raised);
}

TEST(HttpCli, AbortEndsAStalledRequest)
{
    // A server that sends part of the document and then neither sends nor
    // closes: the caller's watchdog ends the request.
    ScriptServer server({Script().readRequest().send(kOk).pause(1500).close()});
    Events ev;
    THttpCli c;
    ev.attach(c);
    c.URL = local(server.port());
    QTimer::singleShot(200, &c, [&] { c.Abort(); });
    QElapsedTimer t;
    t.start();
    GetResult r = runGet(c);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.message, "request aborted");
    EXPECT_EQ(r.code, 404);
    EXPECT_EQ(ev.list.count("doc end"), 1);
    EXPECT_EQ(ev.list.count("done 1 0"), 1);
    EXPECT_EQ(c.State(), httpReady);
    c.Abort();  // nothing running: nothing happens
    testutil::pump(50ms);
    EXPECT_EQ(ev.list.count("done 1 0"), 1);
}

TEST(HttpCli, NextGetFromRequestDone)
{
    // The next request may start from the end of the one before: both Gets return.
    ScriptServer server({Script().readRequest().send(kOk).close(),
                         Script().readRequest().send(kOk).close()});
    THttpCli c;
    int done = 0;
    GetResult inner;
    c.OnRequestDone = [&](THttpCli *self, THttpRequest, quint16) {
        if (++done == 1)
            inner = runGet(*self);
    };
    c.URL = local(server.port());
    GetResult outer = runGet(c);
    EXPECT_FALSE(outer.raised);
    EXPECT_FALSE(inner.raised) << inner.message.toStdString();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(server.connections(), 2);
}

TEST(HttpCli, DestroyedFromItsOwnHandlers)
{
    // A handler may drop the client at any event; Get then returns quietly.
    const char *events[] = {"state 3", "header data", "doc begin", "doc data", "doc end", "state 0"};
    for (const char *when : events) {
        SCOPED_TRACE(when);
        ScriptServer server({Script().readRequest().send(kOk).close()});
        QPointer<THttpCli> c = new THttpCli;
        Events ev;
        ev.attach(*c);
        auto check = [&] {
            if (!ev.list.isEmpty() && ev.list.last() == QLatin1String(when))
                delete c.data();
        };
        c->OnStateChange = [&](THttpCli *s) { ev.list << QStringLiteral("state %1").arg(s->State()); check(); };
        c->OnHeaderData = [&](THttpCli *) { ev.list << "header data"; check(); };
        c->OnDocBegin = [&](THttpCli *) { ev.list << "doc begin"; check(); };
        c->OnDocData = [&](THttpCli *, const char *, int) { ev.list << "doc data"; check(); };
        c->OnDocEnd = [&](THttpCli *) { ev.list << "doc end"; check(); };
        c->URL = local(server.port());
        EXPECT_FALSE(runGet(*c).raised);
        EXPECT_TRUE(c.isNull());
        testutil::pump(50ms);
    }
}

TEST(HttpCli, ExeServedAsHtmlIsRenamed)
{
    ScriptServer server({Script().readRequest().send(kOk).close()});
    THttpCli c;
    c.URL = local(server.port(), "/files/setup.exe");
    runGet(c);
    EXPECT_EQ(c.DocumentName(), "setup.htm");
}

// Random and mutated responses through the whole client: every Get must end
// (returning or raising the client's exception) and the client stay usable.
TEST(HttpCli, RandomResponsesAlwaysEnd)
{
    std::mt19937 rng(8122026);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const QByteArray seeds[] = {
        kOk, "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n",
        "HTTP/1.0 500 Oops\r\nWWW-Authenticate: Basic\r\n\r\nerr",
    };
    THttpCli c;
    for (int iter = 0; iter < 150; ++iter) {
        QByteArray resp = seeds[iter % 3];
        for (int e = rnd(1, 6); e > 0 && !resp.isEmpty(); --e) {
            int pos = rnd(0, int(resp.size()) - 1);
            if (rnd(0, 1))
                resp[pos] = char(rnd(0, 255));
            else
                resp.insert(pos, QByteArray(rnd(1, 3), "\r\n:/ "[rnd(0, 4)]));
        }
        std::vector<int> cuts{rnd(1, 40), rnd(41, 80)};
        // A redirect answered again with the same bytes, a few times at most.
        std::vector<Script> scripts(3, Script().readRequest().sendSplit(resp, cuts, 1).close());
        ScriptServer server(scripts);
        c.URL = local(server.port());
        QElapsedTimer t;
        t.start();
        runGet(c);
        ASSERT_LT(t.elapsed(), 5000) << "iteration " << iter;
        ASSERT_EQ(c.State(), httpReady);
    }
}

} // namespace
