/*
 * Checks the path from a 401 header to the credentials sent in reply: challenges are parsed out of
 * the field, the strongest answerable one is chosen, and a Digest value is computed from it. The
 * parsing and choosing tests feed field text in, while the Digest tests fill the challenge by hand
 * so that a wrong hash cannot be blamed on parsing. The last test uses the form that keeps state
 * between requests, where the nonce count lives; the others pass count and client nonce explicitly
 * to get repeatable output.
 */
#include "http/digest_auth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/www_authenticate.h"

namespace arv {
namespace {

// Commas separate both parameters and challenges, so the parser has to tell `type=1`, which
// continues a challenge, from `Basic realm=...`, which opens the next. Scheme names come out in
// lower case, and parameters are looked up without regard to case, as the query for "TYPE" shows.
TEST(WwwAuthenticate, ReadsSeveralChallengesQuotedStringsAndToken68) {
    std::vector<AuthChallenge> challenges;
    parseChallenges(
        R"(Newauth realm="apps", type=1, title="Login to \"apps\"", Basic realm="simple", )"
        R"(Negotiate abc+/9==, Digest realm="a, b", nonce="n1", qop="auth,auth-int", algorithm=SHA-256)",
        challenges);
    ASSERT_EQ(challenges.size(), 4u);
    EXPECT_EQ(challenges[0].Scheme, "newauth");
    EXPECT_EQ(challenges[0].param("realm"), "apps");
    EXPECT_EQ(challenges[0].param("TYPE"), "1");
    EXPECT_EQ(challenges[0].param("title"), "Login to \"apps\"");
    EXPECT_EQ(challenges[1].Scheme, "basic");
    EXPECT_EQ(challenges[1].param("realm"), "simple");
    EXPECT_EQ(challenges[2].Scheme, "negotiate");
    // The trailing equals signs belong to the token; reading them as a name and value would leave
    // an entry in Params.
    EXPECT_EQ(challenges[2].Token68, "abc+/9==");
    EXPECT_TRUE(challenges[2].Params.empty());
    EXPECT_EQ(challenges[3].Scheme, "digest");
    EXPECT_EQ(challenges[3].param("realm"), "a, b");  // a comma inside quotes is no separator
    EXPECT_EQ(challenges[3].param("qop"), "auth,auth-int");
    EXPECT_EQ(challenges[3].param("algorithm"), "SHA-256");
}

// Damage ends the reading but does not discard earlier challenges. An unclosed quote still leaves
// its Digest scheme, whereas `=x, Basic` yields nothing, because the damage comes first and the
// parser does not skip ahead to Basic.
TEST(WwwAuthenticate, DamagedFieldsGiveWhatWasReadBeforeTheDamage) {
    struct Case {
        const char* field;
        std::vector<std::string> schemes;
    };
    const Case cases[] = {
        {"", {}},
        {" , ,", {}},
        {"Basic", {"basic"}},
        {"Basic, Digest nonce=x", {"basic", "digest"}},
        {R"(Digest realm="never closed)", {"digest"}},
        {R"(Basic realm="x", "stray")", {"basic"}},
        {"=x, Basic", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::vector<AuthChallenge> challenges;
        parseChallenges(c.field, challenges);
        std::vector<std::string> schemes;
        for (const auto& challenge : challenges) schemes.push_back(challenge.Scheme);
        EXPECT_EQ(schemes, c.schemes);
    }
    // However many are offered, at most MaxChallenges are taken.
    std::string many;
    for (int i = 0; i < 100; ++i) many += "Basic realm=r, ";
    std::vector<AuthChallenge> challenges;
    parseChallenges(many, challenges);
    EXPECT_EQ(challenges.size(), static_cast<std::size_t>(MaxChallenges));
}

// A server may spread its challenges over several fields, so both are collected in header order,
// with the field name matched without case. The proxy's field must stay out, as it asks for
// different credentials.
TEST(WwwAuthenticate, EveryFieldOfTheNameCounts) {
    const std::string header =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
        "Proxy-Authenticate: Basic realm=\"proxy\"\r\nwww-authenticate: Digest nonce=\"n\"\r\n\r\n";
    const auto challenges = headerChallenges(header, "WWW-Authenticate");
    ASSERT_EQ(challenges.size(), 2u);
    EXPECT_EQ(challenges[0].Scheme, "basic");
    EXPECT_EQ(challenges[1].Scheme, "digest");
    ASSERT_EQ(headerChallenges(header, "Proxy-Authenticate").size(), 1u);
}

// Strength decides and not position: the first two rows offer the same three challenges in
// different orders and both give SHA-256. A Digest challenge counts only with a nonce, a known
// algorithm and, if qop is listed, plain auth among its values.
TEST(DigestAuth, TheStrongestOfferedSchemeIsChosen) {
    struct Case {
        const char* field;
        AuthScheme scheme;
    };
    const Case cases[] = {
        {"Basic realm=x, Digest nonce=a, Digest nonce=b, algorithm=SHA-256", AuthScheme::DigestSha256},
        {"Digest nonce=b, algorithm=SHA-256, Digest nonce=a, Basic realm=x", AuthScheme::DigestSha256},
        {"Basic realm=x, Digest nonce=a, algorithm=MD5", AuthScheme::DigestMd5},
        {"Digest nonce=a, algorithm=SHA-256-sess", AuthScheme::DigestSha256},
        {"Basic realm=x", AuthScheme::Basic},
        // Digest challenges this client cannot answer leave Basic.
        {"Digest nonce=a, algorithm=SHA-512-256, Basic realm=x", AuthScheme::Basic},
        {"Digest nonce=a, qop=auth-int, Basic realm=x", AuthScheme::Basic},
        {"Digest realm=no-nonce, Basic realm=x", AuthScheme::Basic},
        // Nothing answerable at all: no credentials go.
        {"Negotiate, NTLM", AuthScheme::None},
        {"Digest nonce=a, qop=auth-int", AuthScheme::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::vector<AuthChallenge> challenges;
        parseChallenges(c.field, challenges);
        EXPECT_EQ(chooseChallenge(challenges).Scheme, c.scheme);
    }
    // A 401 that offers no challenge at all is answered with Basic, as it always was.
    EXPECT_EQ(chooseChallenge({}).Scheme, AuthScheme::Basic);
}

// The examples of RFC 7616 section 3.9.1.
TEST(DigestAuth, TheResponsesOfThePublishedExamples) {
    DigestChallenge challenge;
    challenge.Realm = "http-auth@example.org";
    challenge.Nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
    challenge.Opaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
    challenge.QopAuth = true;
    const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    struct Case {
        const char* algorithm;
        const char* response;
    };
    // Only the algorithm differs between the two rounds. The client nonce is passed in because a
    // random one would change the hash each time.
    for (const Case& c :
         {Case{"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
          Case{"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"}}) {
        SCOPED_TRACE(c.algorithm);
        challenge.Algorithm = c.algorithm;
        const std::string value =
            digestAuthorization(challenge, "Mufasa", "Circle of Life", "GET", "/dir/index.html", 1, cnonce);
        // Comparing the whole value also fixes the order of the parameters and the quoting:
        // algorithm, qop and nc go without quotes, the rest with them.
        EXPECT_EQ(value, std::string("Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
                                     "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                                     "uri=\"/dir/index.html\", algorithm=") +
                             c.algorithm + ", response=\"" + c.response +
                             "\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\", qop=auth, "
                             "nc=00000001, cnonce=\"" +
                             cnonce + "\"");
    }
}

TEST(DigestAuth, OldFormSessionAndHashedUserName) {
    DigestChallenge challenge;
    challenge.Realm = "r";
    challenge.Nonce = "n";
    // No qop offered: the response of RFC 2069, no nc or cnonce sent.
    std::string value = digestAuthorization(challenge, "u", "p", "GET", "/", 1, "c");
    // The expected value is built step by step, with false selecting MD5. HA1 hashes
    // user:realm:password, and the response hashes HA1, the nonce and the hash of method:uri, with
    // no count or client nonce in between.
    const std::string ha1 = digestHex(false, "u:r:p");
    EXPECT_NE(value.find("response=\"" + digestHex(false, ha1 + ":n:" + digestHex(false, "GET:/")) + "\""),
              std::string::npos);
    EXPECT_EQ(value.find("nc="), std::string::npos);
    EXPECT_EQ(value.find("algorithm"), std::string::npos);  // none named, none sent back

    challenge.QopAuth = true;
    challenge.Algorithm = "SHA-256-sess";
    challenge.UserHash = true;
    value = digestAuthorization(challenge, "u", "p", "GET", "/", 2, "c");
    // The -sess form hashes HA1 once more together with the nonce and client nonce, giving
    // H(H(u:r:p):n:c).
    const std::string sessionHa1 = digestHex(true, digestHex(true, "u:r:p") + ":n:c");
    // The count enters the hash as the same eight hex digits that are sent, so 2 becomes 00000002
    // in both places; a mismatch would make the server refuse the response.
    const std::string response =
        digestHex(true, sessionHa1 + ":n:00000002:c:auth:" + digestHex(true, "GET:/"));
    EXPECT_NE(value.find("response=\"" + response + "\""), std::string::npos);
    // With a hashed user name the field carries H(user:realm), yet HA1 above is still computed
    // from the plain name.
    EXPECT_NE(value.find("username=\"" + digestHex(true, "u:r") + "\""), std::string::npos);
    EXPECT_NE(value.find("userhash=true"), std::string::npos);
    EXPECT_NE(value.find("nc=00000002"), std::string::npos);

    // Quotes in the texts echoed are escaped, never ending the quoted string.
    challenge = DigestChallenge{};
    // Starting from a fresh challenge also switches user hashing off again, so the name is sent as
    // text and its backslash can be seen doubled.
    challenge.Realm = "a\"b";
    challenge.Nonce = "n";
    value = digestAuthorization(challenge, "x\\y", "p", "GET", "/", 1, "c");
    EXPECT_NE(value.find(R"(username="x\\y", realm="a\"b")"), std::string::npos);
}

// A server may refuse a count it has already seen for a nonce, so the state must advance it on
// every request and return to 1 only when the nonce changes.
TEST(DigestAuth, TheNonceCountRunsPerNonceWithAFreshClientNonceEachTime) {
    AuthState state;
    AuthChoice choice;
    choice.Scheme = AuthScheme::DigestMd5;
    choice.Digest.Nonce = "first";
    choice.Digest.QopAuth = true;
    state.take(choice);
    const std::string one = digestAuthorization(state, "u", "p", "GET", "/");
    const std::string two = digestAuthorization(state, "u", "p", "GET", "/");
    EXPECT_NE(one.find("nc=00000001"), std::string::npos);
    EXPECT_NE(two.find("nc=00000002"), std::string::npos);
    auto cnonce = [](const std::string& value) {
        // The 8 steps over `cnonce="`, leaving the text up to the closing quote.
        const std::size_t at = value.find("cnonce=\"") + 8;
        return value.substr(at, value.find('"', at) - at);
    };
    EXPECT_EQ(cnonce(one).size(), 32u);
    EXPECT_NE(cnonce(one), cnonce(two));
    // The same nonce again keeps counting; a new one starts afresh.
    state.take(choice);
    // Two values were made before the same challenge was taken again, so the next count is 3;
    // starting again at 1 would repeat a used count.
    EXPECT_NE(digestAuthorization(state, "u", "p", "GET", "/").find("nc=00000003"), std::string::npos);
    choice.Digest.Nonce = "second";
    choice.Digest.Stale = true;
    state.take(choice);
    // The two earlier challenges were not marked stale, so this third one is the first to be
    // counted.
    EXPECT_EQ(state.StaleAnswers, 1);
    EXPECT_NE(digestAuthorization(state, "u", "p", "GET", "/").find("nc=00000001"), std::string::npos);
}

}  // namespace
}  // namespace arv
