// The stand-in's request reader on its own: what it makes of a request does not depend on how
// the bytes arrive, and it holds nothing past its limits.
#include "platform/local_http.h"

#include <gtest/gtest.h>

using namespace pennawick::local_http;

namespace {

// Result of feeding one request: the parser's final state, its refusal status, the parsed request,
// and the total of the counts that each feed call returned.
struct Fed {
    RequestParser::State state;
    int status;
    Request request;
    qsizetype used;
};

// Cuts the bytes into slices of piece bytes, with a shorter last slice, and feeds them to a fresh
// parser. For 10 bytes and a piece of 7, the slices are bytes 0–6 and 7–9. piece must be positive,
// or i never advances.
Fed feedIn(const QByteArray& bytes, qsizetype piece, Limits limits = {}) {
    RequestParser p(limits);
    qsizetype used = 0;
    for (qsizetype i = 0; i < bytes.size(); i += piece) {
        // The length is clamped to the bytes left, so the last slice never reads past the end.
        const qsizetype took = p.feed(QByteArrayView(bytes).sliced(i, std::min(piece, bytes.size() - i)));
        used += took;
        // Feeding stops once the parser leaves Incomplete, so bytes after the request are never
        // offered and used counts only what was taken.
        if (p.state() != RequestParser::State::Incomplete) break;
    }
    return Fed{p.state(), p.refusalStatus(), p.request(), used};
}

}  // namespace

// The path arrives percent-encoded (%2D) and must come back decoded, with the query split off.
// Header lookup must ignore case and trim the spaces around the value. A second request follows
// the first to show where reading stops.
TEST(RequestParser, ReadsTheSameRequestHoweverTheBytesAreCut) {
    const QByteArray wire =
        "POST /checkout/u%2D1/t1/pay?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nContent-Type:  text/plain \r\n"
        "Content-Length: 11\r\n\r\ntoken=abcde" "GET / HTTP/1.1\r\n";
    // Pieces of 1 split every CRLF, pieces of 7 cut through names and values, and the whole size
    // feeds everything at once.
    for (qsizetype piece : {qsizetype(1), qsizetype(7), wire.size()}) {
        const Fed f = feedIn(wire, piece);
        ASSERT_EQ(f.state, RequestParser::State::Complete) << piece;
        EXPECT_EQ(f.request.method, "POST");
        EXPECT_EQ(f.request.path, "/checkout/u-1/t1/pay");
        EXPECT_EQ(f.request.query, "x=1");
        EXPECT_EQ(f.request.header("content-type"), "text/plain");
        EXPECT_EQ(f.request.header("HOST"), "127.0.0.1:9");
        EXPECT_EQ(f.request.body, "token=abcde");
        // What follows the request is left unread.
        EXPECT_LE(f.used, wire.indexOf("GET /")) << piece;
    }
}

// Each case is fed byte by byte and then all at once; both must end in the same state and status.
TEST(RequestParser, RefusesAtTheLimitWithoutHoldingMore) {
    Limits small;
    small.maxRequestLineBytes = 32;
    small.maxHeaderBytes = 64;
    small.maxHeaderCount = 3;
    small.maxBodyBytes = 10;
    const QByteArray host = "Host: h\r\n";
    // In the line cases, "GET /" plus 18 a's plus " HTTP/1.1" is 5+18+9 = 32 bytes, exactly
    // maxRequestLineBytes, and one more a gives 414, so the line limit excludes the CRLF. The
    // 100000-byte line never ends and must still be refused. Host (9 bytes) plus "X: " with 60 b's
    // and CRLF (65 bytes) makes 74 header bytes, over the 64 limit. Host plus A, B and C makes 4
    // headers against a limit of 3. A Content-Length of 11 is refused with 413 although no body
    // bytes follow.
    const struct {
        const char* what;
        QByteArray wire;
        RequestParser::State state;
        int status;
    } cases[] = {
        {"a line at the limit", "GET /" + QByteArray(18, 'a') + " HTTP/1.1\r\n" + host + "\r\n", RequestParser::State::Complete, 0},
        {"a line over it", "GET /" + QByteArray(19, 'a') + " HTTP/1.1\r\n" + host + "\r\n", RequestParser::State::Refused, 414},
        {"an endless line", "GET /" + QByteArray(100000, 'a'), RequestParser::State::Refused, 414},
        {"headers over the limit", "GET / HTTP/1.1\r\n" + host + "X: " + QByteArray(60, 'b') + "\r\n\r\n", RequestParser::State::Refused, 431},
        {"too many headers", "GET / HTTP/1.1\r\n" + host + "A: 1\r\nB: 1\r\nC: 1\r\n\r\n", RequestParser::State::Refused, 431},
        {"a body at the limit", "POST / HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n0123456789", RequestParser::State::Complete, 0},
        {"a body over it", "POST / HTTP/1.1\r\n" + host + "Content-Length: 11\r\n\r\n", RequestParser::State::Refused, 413},
        {"a GET without a body", "GET / HTTP/1.1\r\n" + host + "\r\n", RequestParser::State::Complete, 0},
        {"a space before the colon", "GET / HTTP/1.1\r\n" + host + "X : 1\r\n\r\n", RequestParser::State::Refused, 400},
        {"an empty header name", "GET / HTTP/1.1\r\n" + host + ": 1\r\n\r\n", RequestParser::State::Refused, 400},
        {"a stray CR", "GET / HTTP/1.1\r\n" + host + "X: a\rb\r\n\r\n", RequestParser::State::Refused, 400},
        {"a Content-Length with a space", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1 0\r\n\r\n", RequestParser::State::Refused, 400},
        {"an empty Content-Length", "POST / HTTP/1.1\r\n" + host + "Content-Length:\r\n\r\n", RequestParser::State::Refused, 400},
        {"two spaces in the request line", "GET  / HTTP/1.1\r\n" + host + "\r\n", RequestParser::State::Refused, 400},
        {"a fragment in the target", "GET /a#b HTTP/1.1\r\n" + host + "\r\n", RequestParser::State::Refused, 400},
    };
    for (const auto& c : cases) {
        // 1000000 exceeds every wire here, so the whole request goes in one feed.
        for (qsizetype piece : {qsizetype(1), qsizetype(1000000)}) {
            const Fed f = feedIn(c.wire, piece, small);
            EXPECT_EQ(f.state, c.state) << c.what << " in pieces of " << piece;
            EXPECT_EQ(f.status, c.status) << c.what << " in pieces of " << piece;
        }
    }
}

// After Complete or Refused, feed takes nothing further and returns 0.
TEST(RequestParser, TakesNothingOnceDone) {
    RequestParser p;
    p.feed("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_EQ(p.state(), RequestParser::State::Complete);
    EXPECT_EQ(p.feed("more"), 0);
    RequestParser refused;
    refused.feed("BAD\r\n");
    ASSERT_EQ(refused.state(), RequestParser::State::Refused);
    EXPECT_EQ(refused.feed("more"), 0);
}
