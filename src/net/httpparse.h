// Byte-level pieces of the HTTP/1.0 client, kept free of I/O so that they can
// be tested and fuzzed on their own: the URL splitter, Base64, the request
// date, the response line buffer and the status and field line parsers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

// The six parts of a URL-like text; every part is empty when not present.
struct TUrlParts {
    QString Proto, User, Pass, Host, Port, Path;
};

// Splits "scheme://user:pass@host:port/path", and the shortened forms the
// client meets in URL, Proxy and "location" values ("/path", "host",
// "http:/path", "mailto:x"). An IPv6 host comes back in brackets, whether the
// text had them ("[fd00::1]:8080") or was a bare address ("fd00::1", which
// then has no port).
TUrlParts SplitUrl(const QString &url);
// The host of a URL as a host field would hold it, for the lookup: a zone
// written "%25" in brackets becomes "%" ("[fe80::1%25eth0]" ->
// "[fe80::1%eth0]"); other hosts stay as they are.
QString UrlHostToHostText(const QString &host);
// The host as the "Host: " line carries it (RFC 7230): an IPv6 address in
// brackets, without the zone, which means nothing to the server.
QString HostHeaderText(const QString &host);

// Standard Base64 (RFC 2045 alphabet, "=" padding, no line breaks) of the
// text's UTF-8 bytes.
QString Base64Text(const QString &s);

// "Tue, 05 Mar 2024 08:09:10" for a date-time counted in days since
// 30 December 1899 (the fraction is the time of day); no time-zone conversion.
QString HttpDateText(double d);

// File-like name of a request path: "document.htm" for "" and "/", else the
// last segment (one trailing "/" dropped) without its query, at most 255 characters.
QString DocumentNameOf(const QString &path);

// A document named "*.exe" that the server calls "text/html" is saved as "*.htm".
QString FixExeDocumentName(const QString &name, const QString &contentType);

// How a response line reads as a status line.
enum class TStatusLine {
    NotStatus,  // does not start with "HTTP/1.0" or "HTTP/1.1"
    Valid,      // code and reason filled
    BadCode,    // a status line whose code is not three decimal digits
};
TStatusLine ParseStatusLine(const QByteArray &line, int &code, QString &reason);

// Splits "Name: value" at the first colon: the name lower-cased, the value
// without the blanks around it. False when the line has no colon.
bool SplitHeaderLine(const QByteArray &line, QByteArray &name, QString &value);

// A whole decimal number (blanks around it allowed) that fits an int.
bool ParseDecimal(const QString &text, int &value);

// Where a request goes; a "location" value rewrites it.
struct TRequestTarget {
    QString TargetHost;   // host the connection goes to
    QString TargetPort;   // its port
    QString HostName;     // value of the "Host: " line
    QString RequestPath;  // path in the request line
};
// Applies a "location" header value. Through a proxy the connection stays
// with the proxy and only the request path changes.
void ApplyLocation(const QString &location, bool viaProxy, TRequestTarget &target);

// What the request header carries.
struct TRequestHeader {
    QString Method, Path, Version = QStringLiteral("1.0");
    QString Sender, Reference, Agent, HostName, Cookie, ContentTypePost;
    QString Username, Password, ProxyUsername, ProxyPassword;
    bool ViaProxy = false;
    bool NoCache = false;
    double ModifiedSince = 0;
    qint64 PostSize = 0;
};
// The request header lines in the order they are sent, without the final empty line.
QStringList RequestLines(const TRequestHeader &h);

// The receive buffer: bytes are read into its free tail and taken out again as
// lines (up to LF, a CR before it dropped) or as one block. One byte of the
// 8192 stays free for the terminating zero the line search relies on.
class THttpLineBuffer {
public:
    static constexpr int kSize = 8192;

    char *Tail() { return buf_.data() + count_; }
    const char *Data() const { return buf_.data(); }
    int Room() const { return kSize - 1 - count_; }
    // Records n bytes written at Tail() (clipped to Room()).
    void Commit(int n);
    // Copies in as much as fits; returns the count taken.
    int Append(const char *data, int len);
    int Count() const { return count_; }
    // No room left and no line end in sight: the line cannot be held.
    bool Full() const { return Room() == 0; }
    // Takes the next complete line; false (and nothing taken) when there is none yet.
    bool NextLine(QByteArray &line);
    // Takes every buffered byte.
    QByteArray TakeAll();
    void Clear() { count_ = 0; buf_[0] = 0; }

private:
    std::array<char, kSize> buf_{};
    int count_ = 0;
};
