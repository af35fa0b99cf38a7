#include "account/DeepLink.h"
#include "account/Pkce.h"
#include "account/SessionStore.h"
#include "account/VersionText.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;

namespace
{
    juce::String base64Url (const juce::String& text)
    {
        return auth::base64UrlNoPad (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
} // namespace

TEST (Pkce, MatchesTheAppendixBVectorOfRfc7636)
{
    EXPECT_EQ (auth::pkceChallenge ("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    const juce::uint8 bytes[] { 0xfb, 0xff, 0xbf, 0x01 }; // "+/+/" territory in plain Base64
    EXPECT_EQ (auth::base64UrlNoPad (bytes, sizeof (bytes)), "-_-_AQ");

    juce::uint8 thirtyTwo[32] {};
    EXPECT_EQ (auth::base64UrlNoPad (thirtyTwo, sizeof (thirtyTwo)).length(), 43);
}

TEST (DeepLinks, ReadTheSignInFormOnly)
{
    struct Case { const char* url; bool isAuth; const char* code; const char* state; const char* error; };
    const Case cases[] {
        { "briselorvo://auth?code=abc&state=xyz", true, "abc", "xyz", "" },
        { "  BRISELORVO://AUTH?code=a  ", true, "a", "", "" },
        { "briselorvo:auth?error=denied", true, "", "", "denied" },
        { "briselorvo:////auth?state=s", true, "", "s", "" },
        { "briselorvo://auth/?code=c", true, "c", "", "" },
        { "briselorvo://auth", true, "", "", "" },
        { "briselorvo://auth?code=a%2Bb+c&code=second&other=1&state", true, "second", "", "" },
        { "briselorvo://auth?code=a%2Bb+c", true, "a+b c", "", "" },
        { "briselorvo://auth?Code=x&=y&&state=%41", true, "", "A", "" },
        { "briselorvo://login?code=a", false, "", "", "" },
        { "briselorvo://authx?code=a", false, "", "", "" },
        { "https://auth?code=a", false, "", "", "" },
        { ":auth?code=a", false, "", "", "" },
        { "no colon at all", false, "", "", "" },
        { "", false, "", "", "" },
    };

    for (const auto& c : cases)
    {
        const auto link = auth::parseDeepLink (c.url);
        EXPECT_EQ (link.isAuth, c.isAuth) << c.url;
        EXPECT_EQ (link.code, c.code) << c.url;
        EXPECT_EQ (link.state, c.state) << c.url;
        EXPECT_EQ (link.error, c.error) << c.url;
    }
}

TEST (JwtExpiry, ReadsExpFromThePayloadOnly)
{
    const auto header = base64Url (R"({"alg":"HS256"})");
    struct Case { juce::String token; juce::int64 expiry; };
    const Case cases[] {
        { header + "." + base64Url (R"({"exp":1700000000,"email":"a@b.c"})") + ".sig", 1700000000 },
        { header + "." + base64Url (R"({"exp":4102444800123})") + ".", 4102444800123 },
        { header + "." + base64Url (R"({"exp":"1700000000"})") + ".sig", 1700000000 },
        { header + "." + base64Url ("{}") + ".sig", 0 },
        { header + "." + base64Url ("[1]") + ".sig", 0 },
        { header + "." + base64Url ("not json") + ".sig", 0 },
        { header + "." + base64Url (R"({"exp":1})"), 0 },            // only one "."
        { "." + base64Url (R"({"exp":5})") + ".sig", 0 },            // first "." at the start
        { header + ".!!!.sig", 0 },
        { "", 0 },
        // Characters of base64url that plain Base64 spells differently.
        { header + "." + base64Url (R"({"exp":7,"n":"??>>"})") + ".s", 7 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (session::jwtExpiry (c.token), c.expiry) << c.token;
}

TEST (VersionText, CutsToThreeParts)
{
    struct Case { const char* version; const char* expected; };
    for (const auto& c : { Case { "0.13.23.31", "0.13.23" }, Case { " 1.2.3 ", "1.2.3" }, Case { "1.2", "1.2" },
                           Case { "1..2.3", "1..2" }, Case { "1.2.3.4.5", "1.2.3" }, Case { "", "" }, Case { "a.b.c.", "a.b.c" } })
        EXPECT_EQ (versionToThreeParts (c.version), c.expected) << c.version;
}
