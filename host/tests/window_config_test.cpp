// The sync origin that reaches the page and its content-security policy.
#include "lib/window_config.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Only scheme, host and optional port are taken, with IPv6 hosts in brackets; an empty input, any
// path, even "/", another scheme, extra policy text or a second source, a six-digit port, or no
// scheme all yield "".
TEST(SyncOrigin, OnlyABareOriginIsTaken) {
  for (const char* origin :
       {"https://sync.example.org", "http://127.0.0.1:8787", "http://[::1]:80"})
    EXPECT_EQ(syncOrigin(origin), origin);
  for (const char* refused :
       {"", "https://sync.example.org/", "https://sync.example.org/v1", "ftp://sync.example.org",
        "https://a.org; script-src *", "https://a.org https://b.org", "https://a.org:123456",
        "sync.example.org"})
    EXPECT_EQ(syncOrigin(refused), "") << refused;
}

TEST(SyncOrigin, ThePolicyConnectsToThePageAndExactlyThatOrigin) {
  // With an origin, connect-src lists 'self' and then exactly that origin; with none, only 'self'.
  EXPECT_NE(contentSecurityPolicy("http://127.0.0.1:8787")
                .find("connect-src 'self' http://127.0.0.1:8787; "),
            std::string::npos);
  EXPECT_NE(contentSecurityPolicy("").find("connect-src 'self'; "), std::string::npos);
}

TEST(PagePolicy, IsThePagesOwnFilesInlineStylesAndDataImagesOnly) {
  // The whole policy is compared exactly, so adding, removing or reordering any directive fails
  // this test.
  EXPECT_EQ(contentSecurityPolicy("https://sync.example.org"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; connect-src 'self' https://sync.example.org; "
            "object-src 'none'; base-uri 'none'");
}

}  // namespace
}  // namespace kivo
