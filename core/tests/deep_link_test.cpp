/*
 * These table-driven tests pin how a link's text becomes an in-app location. webLinkLocation
 * handles http and https links and customSchemeLocation handles app-scheme links. Both map known
 * sections to paths and send unknown ones to /dashboard, and both return nullopt for text that is
 * not a link of their form. WebUrl::parse is tested on its own for the normalised origin and for
 * how a URL splits into parts.
 */
#include <gtest/gtest.h>

#include "core/src/text/deep_link.h"

using namespace tobrix::core;

// A known section keeps its query and fragment, while the fallback to /dashboard drops the query
// and keeps the fragment: /unknown/page?x=1#f gives /dashboard#f. Sections and language segments
// match in lower case only, so /EN/expense/1 falls back too. Bare /groups becomes /friends, but
// /groups/g1 stays as it is.
TEST(DeepLinkTest, WebLinkLocations) {
    struct Case {
        QString link;
        // nullopt means the link was refused, which differs from the /dashboard fallback of a
        // readable link with an unknown path.
        std::optional<QString> location;
    };
    const Case cases[] = {
        {"https://tobrix.app/de/expense/abc?x=1#c", "/expense/abc?x=1#c"},
        {"https://tobrix.app", "/dashboard"},
        {"https://tobrix.app/", "/dashboard"},
        {"https://tobrix.app/?x=1#f", "/dashboard#f"},
        {"https://tobrix.app/groups", "/friends"},
        {"https://tobrix.app/groups?tab=2#top", "/friends?tab=2#top"},
        {"https://tobrix.app/groups/g1", "/groups/g1"},
        {"https://tobrix.app/en/groups", "/friends"},
        {"https://tobrix.app/ckb", "/dashboard"},
        {"https://tobrix.app/unknown/page?x=1#f", "/dashboard#f"},
        {"https://tobrix.app/Expense/1", "/dashboard"},
        {"https://tobrix.app/EN/expense/1", "/dashboard"},
        {"https://tobrix.app/wallet-tx/t1/", "/wallet-tx/t1"},
        {"https://tobrix.app//settings///profile//", "/settings/profile"},
        {"https://tobrix.app/de/en/expense/1", "/dashboard"},  // only one language segment goes
        {"https://tobrix.app/invite/tok?", "/invite/tok"},
        {"https://tobrix.app/expense/a#", "/expense/a"},
        {"https://tobrix.app/expense/..%2F..", "/expense/..%2F.."},  // opaque segments
        {"HTTP://Example.COM:80/receipts/r1", "/receipts/r1"},
        {"https://user:pw@evil.example/superadmin", "/superadmin"},
        {"https://tobrix.app/expense/a\nb", "/expense/a\nb"},
        {"https://tobrix.app:99999/expense/1", std::nullopt},
        {"https://tobrix.app:8a/expense/1", std::nullopt},
        {"https:///expense/1", std::nullopt},
        {"https://user@:443/expense/1", std::nullopt},
        {"ftp://tobrix.app/expense/1", std::nullopt},
        {"tobrix://expense/1", std::nullopt},
        {"https:/tobrix.app/expense/1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webLinkLocation(c.link), c.location) << c.link.toStdString();
    }
}

TEST(DeepLinkTest, WebUrlOriginAndPorts) {
    struct Case {
        QString link;
        QString origin;
    };
    // A port is dropped only when it is the default of its own scheme, so 443 goes from https but
    // stays on http. Leading zeros don't count: 0443 is read as 443. The host begins after the
    // last @, as a@b@host shows.
    const Case cases[] = {
        {"https://Tobrix.APP:0443/x", "https://tobrix.app"},
        {"https://tobrix.app:443/x", "https://tobrix.app"},
        {"http://tobrix.app:80", "http://tobrix.app"},
        {"http://tobrix.app:443", "http://tobrix.app:443"},
        {"https://tobrix.app:8080/x", "https://tobrix.app:8080"},
        {"https://tobrix.app:000000000000000000000008080/x", "https://tobrix.app:8080"},
        {"https://tobrix.app:/x", "https://tobrix.app"},
        {"https://tobrix.app:65535", "https://tobrix.app:65535"},
        {"https://[::1]/x", "https://[::1]"},
        {"https://[::1]:8443/x", "https://[::1]:8443"},
        {"https://a@b@host/x", "https://host"},
    };
    for (const auto& c : cases) {
        const auto url = WebUrl::parse(c.link);
        // ASSERT stops the test here, because the next line dereferences the result.
        ASSERT_TRUE(url) << c.link.toStdString();
        EXPECT_EQ(url->origin, c.origin) << c.link.toStdString();
    }
    // 65535 is accepted above, so 65536 is the first port refused. Digits must be ASCII, and a
    // port without a host is not enough.
    for (const QString rejected : {"https://tobrix.app:65536", "https://tobrix.app:99999999999999999999999",
                                   "https://tobrix.app:-1", "https://:8080/x", "https://tobrix.app:８０"}) {
        EXPECT_FALSE(WebUrl::parse(rejected)) << rejected.toStdString();
    }
    // Query and fragment keep their leading ? and #, and toString gives back the same text.
    const auto url = WebUrl::parse("https://tobrix.app/a/b?q=1#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path, "/a/b");
    EXPECT_EQ(url->query, "?q=1");
    EXPECT_EQ(url->fragment, "#frag");
    EXPECT_EQ(url->toString(), "https://tobrix.app/a/b?q=1#frag");
}

TEST(DeepLinkTest, CustomSchemeLocations) {
    struct Case {
        QString link;
        std::optional<QString> location;
    };
    const Case cases[] = {
        {"tobrix://expense/abc?x=1#c", "/expense/abc?x=1"},
        {"tobrix:///expense/abc", "/expense/abc"},
        {"tobrix://en/friends", "/friends"},
        {"tobrix://groups", "/friends"},
        {"tobrix://anything-else", "/dashboard"},
        {"tobrix://anything-else?x=1", "/dashboard"},
        {"tobrix://", "/dashboard"},
        {"TOBRIX+dev.1://wallet/w1/", "/wallet/w1"},
        {"https://tobrix.app/expense/1", "/dashboard"},  // the host is read as the first section
        {"tobrix:expense/1", std::nullopt},
        {"1tobrix://expense/1", std::nullopt},
        {"no scheme at all", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(customSchemeLocation(c.link), c.location) << c.link.toStdString();
    }
}
