#include "net/tls_context.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <vector>

namespace arv {
namespace {

class TlsSessionTable : public ::testing::Test {
protected:
    void TearDown() override { clearTlsSessions(); }
};

// Each kept session is offered once, newest first; the last one is offered as a copy, again and
// again, so the table never runs dry while the host is in use.
TEST_F(TlsSessionTable, SessionsAreOfferedOnceAndTheLastAsACopy) {
    std::vector<SSL_SESSION*> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(SSL_SESSION_new());
        keepTlsSession("h:443", made.back());
    }
    EXPECT_EQ(keptTlsSessions("h:443"), 3);
    SSL_SESSION* first = takeTlsSession("h:443");
    SSL_SESSION* second = takeTlsSession("h:443");
    EXPECT_EQ(first, made[2]);
    EXPECT_EQ(second, made[1]);
    EXPECT_EQ(keptTlsSessions("h:443"), 1);
    SSL_SESSION* copy = takeTlsSession("h:443");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, made[0]);
    EXPECT_EQ(keptTlsSessions("h:443"), 1);
    EXPECT_EQ(takeTlsSession("other:443"), nullptr);
    for (SSL_SESSION* taken : {first, second, copy}) SSL_SESSION_free(taken);
}

TEST_F(TlsSessionTable, AHostKeepsItsNewestSessionsAndForgettingDropsThemAll) {
    std::vector<SSL_SESSION*> made;
    for (int i = 0; i < TlsSessionsPerHost + 2; ++i) {
        made.push_back(SSL_SESSION_new());
        keepTlsSession("h:443", made.back());
    }
    EXPECT_EQ(keptTlsSessions("h:443"), TlsSessionsPerHost);
    SSL_SESSION* newest = takeTlsSession("h:443");
    EXPECT_EQ(newest, made.back());
    SSL_SESSION_free(newest);
    keepTlsSession("g:8443", SSL_SESSION_new());
    forgetTlsSession("h:443");
    EXPECT_EQ(keptTlsSessions("h:443"), 0);
    EXPECT_EQ(keptTlsSessions("g:8443"), 1);
    // Other settings start with no session at all.
    TlsSettings other;
    other.CheckCertificate = false;
    setTlsSettings(other);
    EXPECT_EQ(keptTlsSessions("g:8443"), 0);
    setTlsSettings(TlsSettings{});
}

}  // namespace
}  // namespace arv
