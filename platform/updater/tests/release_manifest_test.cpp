/*
 * Checks how a release manifest is read from JSON and how version strings are judged and ordered.
 * Manifest text goes through tryParseBody, or a JSON object built in the test through tryParse;
 * the tests then look at the optional fields, the raw object and the lookups fileFor and storeUrl.
 * Version strings go to isReleaseVersion and compareVersions. Two of the tests are driven by
 * tables, and the tests share no state beyond the constant checksum.
 */
#include <gtest/gtest.h>

#include "platform/updater/format_error.h"
#include "platform/updater/release_manifest.h"

namespace tobrix::updater {
namespace {

// 64 lower-case hex digits, the full length of a SHA-256 in hex. The file table derives its
// upper-case, short and non-hex checksums from it.
const QString kSum = QStringLiteral("ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12");

// EXPECT_TRUE does not stop the caller, so after a failed parse the test runs on with the manifest
// of an empty object. value_or evaluates its argument on each call, so "{}" itself has to parse.
ReleaseManifest manifest(const QByteArray& text) {
    auto m = ReleaseManifest::tryParseBody(text);
    EXPECT_TRUE(m.has_value()) << text.constData();
    return m.value_or(*ReleaseManifest::tryParseBody("{}"));
}

TEST(ReleaseManifest, ReadsEveryKeptFieldAndKeepsTheRawObject) {
    const auto m =
        manifest(R"({"app_name":"tobrix-wallet","channel":"stable","latest_version":"1.5.0",
        "build_number":60,"min_required_version":"1.2.0","release_notes":{"en":"Fixes","de":"Korrekturen"},
        "download_urls":{"windows_exe":"https://dl.example.com/a.exe"},"sha256_checksum":{"windows":")" +
                 kSum.toUtf8() + R"("},"signatures":{"windows":"c2ln"},"size_bytes":{"windows":"123"},
        "store_urls":{"ios":"itms-apps://apps.apple.com/app/id1"},"kid":"0123456789abcdef",
        "manifest_sig":"MFST1.x","unsigned_reason":"dev"})");
    EXPECT_EQ(m.appName, QStringLiteral("tobrix-wallet"));
    EXPECT_EQ(m.latestVersion, QStringLiteral("1.5.0"));
    EXPECT_EQ(m.minRequiredVersion, QStringLiteral("1.2.0"));
    EXPECT_EQ(m.releaseNotes.value(QStringLiteral("de")), QStringLiteral("Korrekturen"));
    EXPECT_EQ(m.sizeBytes.value(QStringLiteral("windows")), QStringLiteral("123"));
    EXPECT_EQ(m.kid, QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(m.unsignedReason, QStringLiteral("dev"));
    // These two values are read back through raw(), which must still hold the object as it was
    // parsed.
    EXPECT_EQ(m.raw().at("build_number").get<int>(), 60);
    EXPECT_EQ(m.raw().at("manifest_sig").get<std::string>(), "MFST1.x");
    // fileFor joins entries kept under different keys: the URL sits under windows_exe, the
    // checksum and the signature under windows.
    const auto file = m.fileFor(QStringLiteral("windows"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->url, QStringLiteral("https://dl.example.com/a.exe"));
    EXPECT_EQ(file->signature, QStringLiteral("c2ln"));
}

TEST(ReleaseManifest, NoManifestForTextThatIsNotAJsonObject) {
    // Besides empty and malformed text this covers valid JSON of the wrong kind (array, string,
    // number) and an object cut off after its colon.
    for (const char* text : {"", "not json", "[1,2]", "\"text\"", "42", "{\"a\":"}) {
        EXPECT_FALSE(ReleaseManifest::tryParseBody(QByteArray(text)).has_value()) << text;
    }
}

TEST(ReleaseManifest, WrongTypesLeaveFieldsAbsentAndDropEntries) {
    // A wrong type costs just the field or map entry that has it: the number under windows_exe is
    // dropped while macos_zip stays. Sizes are taken as strings, so the number 123 is dropped here
    // although "123" is kept in the first test.
    const auto m = manifest(R"({"app_name":5,"latest_version":["1.0.0"],"release_notes":"x",
        "download_urls":{"windows_exe":7,"macos_zip":"https://a.b/c.zip"},"size_bytes":{"windows":123},
        "kid":null})");
    EXPECT_FALSE(m.appName.has_value());
    EXPECT_FALSE(m.latestVersion.has_value());
    EXPECT_TRUE(m.releaseNotes.isEmpty());
    EXPECT_EQ(m.downloadUrls.keys(), QStringList{QStringLiteral("macos_zip")});
    EXPECT_TRUE(m.sizeBytes.isEmpty());
    EXPECT_FALSE(m.kid.has_value());
}

struct FileCase {
    const char* name;
    const char* platform;
    const char* urlKey;
    const char* url;
    QString checksum;
    // Whether fileFor should return a file for this row.
    bool gives;
};

class ReleaseManifestFileFor : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReleaseManifestFileFor, AcceptsOnlyHttpsWithHostAndFullChecksum) {
    const auto& c = GetParam();
    core::Json json = core::Json::object();
    json["download_urls"][c.urlKey] = c.url;
    // No signature is set in the object, so an accepted file has to come back with its signature
    // absent.
    json["sha256_checksum"][c.platform] = c.checksum.toStdString();
    const auto m = ReleaseManifest::tryParse(json);
    ASSERT_TRUE(m.has_value());
    const auto file = m->fileFor(QString::fromUtf8(c.platform));
    EXPECT_EQ(file.has_value(), c.gives);
    if (file) {
        // The upper-case row is compared with the lower-case kSum too, so its checksum must come
        // out lowered.
        EXPECT_EQ(file->sha256, kSum);
        EXPECT_FALSE(file->signature.has_value());
    }
}

// The row with 'g' keeps the length at 64, so its digits alone can get it refused. The windows_msi
// row has a good URL and checksum but a key that fileFor does not use for windows. Row names
// become test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseManifestFileFor,
    ::testing::Values(
        FileCase{"macos_https", "macos", "macos_zip", "https://x.org/m.zip", kSum, true},
        FileCase{"android_https", "android", "android_apk", "https://x.org/a.apk", kSum, true},
        FileCase{"macos_http", "macos", "macos_zip", "http://x.org/m.zip", kSum, false},
        FileCase{"no_host", "windows", "windows_exe", "https:///w.exe", kSum, false},
        FileCase{"not_a_url", "windows", "windows_exe", "::", kSum, false},
        FileCase{"upper_case_checksum_lowered", "windows", "windows_exe", "https://x.org/w.exe",
                 kSum.toUpper(), true},
        FileCase{"checksum_63_digits", "windows", "windows_exe", "https://x.org/w.exe", kSum.left(63), false},
        FileCase{"checksum_not_hex", "windows", "windows_exe", "https://x.org/w.exe",
                 kSum.left(63) + QLatin1Char('g'), false},
        FileCase{"unknown_platform", "linux", "linux_tar", "https://x.org/l.tar", kSum, false},
        FileCase{"wrong_url_key", "windows", "windows_msi", "https://x.org/w.msi", kSum, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReleaseManifest, StoreUrlsTakeItmsAppsOrHttps) {
    const auto m = manifest(R"({"store_urls":{"ios":"itms-apps://apps.apple.com/app/id1",
        "android_play":"https://play.google.com/store/apps/details?id=x","other":"ftp://x.org/a"}})");
    EXPECT_EQ(m.storeUrl(QStringLiteral("ios")), QStringLiteral("itms-apps://apps.apple.com/app/id1"));
    EXPECT_EQ(m.storeUrl(QStringLiteral("android_play")),
              QStringLiteral("https://play.google.com/store/apps/details?id=x"));
    EXPECT_FALSE(m.storeUrl(QStringLiteral("other")).has_value());
    EXPECT_FALSE(m.storeUrl(QStringLiteral("missing")).has_value());
}

TEST(ReleaseVersions, FollowTheVersionRule) {
    // The first number may have six digits (123456) but not seven (1234567). A pre-release part
    // may hold letters, digits, dots and hyphens.
    for (const char* good : {"1.0.0", "0.0.0", "123456.0.1", "1.2.3-beta.1", "1.2.3-rc-2.x"}) {
        EXPECT_TRUE(isReleaseVersion(QString::fromUtf8(good))) << good;
    }
    for (const char* bad :
         {"1.0", "1.4", "1.0.0.0", "1234567.0.0", "v1.0.0", "1.0.0-", "1.0.0+5", "1.0.0-b_1", " 1.0.0", ""}) {
        EXPECT_FALSE(isReleaseVersion(QString::fromUtf8(bad))) << bad;
    }
}

struct VersionCase {
    const char* a;
    const char* b;
    int sign;
};

class CompareVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CompareVersions, OrdersByNumbersThenPreRelease) {
    const auto& c = GetParam();
    const int forward = compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
    const int backward = compareVersions(QString::fromUtf8(c.b), QString::fromUtf8(c.a));
    // Reduces the result to -1, 0 or 1, so a return value of 5 counts as 1. The swapped call must
    // give the opposite sign.
    EXPECT_EQ((forward > 0) - (forward < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ((backward > 0) - (backward < 0), -c.sign) << c.b << " vs " << c.a;
}

// Numbers compare by value: 10 beats 9 in 1.10.0, beta.10 beats beta.2, and 000010 counts as 10. A
// pre-release comes before its release, a shorter one before its longer form, a numeric part
// before a word, and upper case before lower case.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareVersions,
    ::testing::Values(VersionCase{"1.10.0", "1.9.9", 1}, VersionCase{"2.0.0", "2.0.0", 0},
                      VersionCase{"1.2.0-beta.2", "1.2.0-beta.10", -1},
                      VersionCase{"1.2.0-alpha", "1.2.0-beta", -1},
                      VersionCase{"1.2.0-beta", "1.2.0-beta.1", -1}, VersionCase{"1.2.0-rc.1", "1.2.0", -1},
                      VersionCase{"1.2.0-1", "1.2.0-alpha", -1}, VersionCase{"1.2.0-Beta", "1.2.0-beta", -1},
                      VersionCase{"1.2.0-rc.1", "1.2.0-rc.1", 0}, VersionCase{"000010.0.0", "9.0.0", 1}));

TEST(CompareVersions, NamesTheFirstArgumentThatIsNoVersion) {
    try {
        // Both arguments are bad here, and the error must carry the first. In the second block the
        // first is valid, so the error carries the second.
        compareVersions(QStringLiteral("1.0"), QStringLiteral("x"));
        FAIL();
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("not a version"));
        EXPECT_EQ(error.source(), QStringLiteral("1.0"));
    }
    try {
        compareVersions(QStringLiteral("1.0.0"), QStringLiteral("1.0"));
        FAIL();
    } catch (const FormatError& error) {
        EXPECT_EQ(error.source(), QStringLiteral("1.0"));
    }
}

}  // namespace
}  // namespace tobrix::updater
