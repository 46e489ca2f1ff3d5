/*
 * Pins the colour token sets, the theme data built from them and the stored choice of theme.
 * Colours are sampled by role name through the table of member pointers, so a wrong entry in
 * either the table or a set shows up. Several tests compare sets by address as well as by value,
 * since a lookup hands out a shared set and a scope notifies when its set is another object. The
 * last tests drive the preference controller against an in-memory store that counts writes and can
 * refuse them.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include "testing/run_task.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/preference_store.h"
#include "ui/src/theme/theme.h"
#include "ui/src/theme/theme_preference.h"
#include "ui/src/theme/theme_root.h"

namespace tobrix::ui {
namespace {

QColor hex(const char* rgb, double alpha = 1.0) {
    QColor c(QString::fromLatin1(rgb));
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Looks a role up by its exact name and throws with that name when the table has none, so a
// misspelt case fails instead of reading some other colour. The reference is used after the loop
// has ended, so tokenRoles() must hand out storage that outlives this call.
const TokenRole& role(const char* name) {
    for (const TokenRole& r : tokenRoles()) {
        if (qstrcmp(r.name, name) == 0) {
            return r;
        }
    }
    throw std::runtime_error(name);
}

struct TokenCase {
    Brightness brightness;
    bool highContrast;
    const char* role;
    QColor expected;
};

class TokenTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenTable, SampledRoleHasItsColour) {
    const TokenCase& c = GetParam();
    const TobrixTokens& set = TobrixTokens::forBrightness(c.brightness, c.highContrast);
    // The name picks a table row first, and that row's member pointer is then applied to the
    // chosen set.
    const QColor actual = set.*role(c.role).member;
    // rgb() leaves alpha out, so alpha is compared apart, within one 8-bit step of about 0.0039: a
    // hairline rounded to 20/255, or 0.0784, still passes for 0.08.
    EXPECT_EQ(actual.rgb(), c.expected.rgb()) << c.role;
    EXPECT_NEAR(actual.alphaF(), c.expected.alphaF(), 1.0 / 255) << c.role;
}

// The high-contrast rows sample both roles that change and one that does not: the light hairline
// doubles its alpha from 0.08 to 0.16, while glassFill stays at 0.58.
INSTANTIATE_TEST_SUITE_P(
    Sets, TokenTable,
    ::testing::Values(TokenCase{Brightness::light, false, "background", hex("#F2F5F5")},
                      TokenCase{Brightness::light, false, "textSecondary", hex("#56636A")},
                      TokenCase{Brightness::light, false, "hairline", hex("#0F1517", 0.08)},
                      TokenCase{Brightness::light, false, "glassFill", hex("#FFFFFF", 0.58)},
                      TokenCase{Brightness::light, false, "ambientTint", hex("#000000", 0)},
                      TokenCase{Brightness::light, false, "primary", hex("#0F766E")},
                      TokenCase{Brightness::light, false, "shadowStrong", hex("#102A30", 0.14)},
                      TokenCase{Brightness::light, false, "heroEnd", hex("#0E7490")},
                      TokenCase{Brightness::dark, false, "background", hex("#05080A")},
                      TokenCase{Brightness::dark, false, "glassFill", hex("#1E262C", 0.52)},
                      TokenCase{Brightness::dark, false, "onAccent", hex("#04211E")},
                      TokenCase{Brightness::dark, false, "primary", hex("#2DD4BF")},
                      TokenCase{Brightness::dark, false, "ambientTint", hex("#0D9488", 0.10)},
                      TokenCase{Brightness::dark, false, "danger", hex("#FF6B6B")},
                      TokenCase{Brightness::dark, false, "heroMid", hex("#0D6760")},
                      TokenCase{Brightness::dark, true, "textSecondary", hex("#F1F5F6")},
                      TokenCase{Brightness::dark, true, "hairline", hex("#FFFFFF", 0.18)},
                      TokenCase{Brightness::light, true, "textSecondary", hex("#0F1517")},
                      TokenCase{Brightness::light, true, "hairline", hex("#0F1517", 0.16)},
                      TokenCase{Brightness::light, true, "glassFill", hex("#FFFFFF", 0.58)}));

TEST(Tokens, TableHasEveryRoleOnceInOrder) {
    // A new role has to raise this count, and one added at either end also changes the names
    // below. A wrong size stops the test here, so front() and back() are not reached on an empty
    // table.
    ASSERT_EQ(tokenRoles().size(), 39u);
    EXPECT_STREQ(tokenRoles().front().name, "background");
    EXPECT_STREQ(tokenRoles().back().name, "heroEnd");
}

TEST(Tokens, HighContrastTwinIsBuiltOnceAndChangesOnlyTwoRoles) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const TobrixTokens& twin = TobrixTokens::forBrightness(b, true);
        // Equal addresses show that the twin is kept rather than built per call; the pointer
        // comparison in the root test below depends on this.
        EXPECT_EQ(&twin, &TobrixTokens::forBrightness(b, true));
        const TobrixTokens& base = TobrixTokens::forBrightness(b);
        EXPECT_EQ(twin.brightness, b);
        for (const TokenRole& r : tokenRoles()) {
            const QString name = QString::fromLatin1(r.name);
            if (name == QStringLiteral("textSecondary") || name == QStringLiteral("hairline")) {
                EXPECT_NE(twin.*r.member, base.*r.member) << r.name;
            } else {
                EXPECT_EQ(twin.*r.member, base.*r.member) << r.name;
            }
        }
    }
}

// No TobrixTheme stands above the widget, so of() falls back to the platform's appearance. Both
// cases ask for high contrast and still get the plain set, and the same widget answers light once
// the inner block has ended the dark appearance.
TEST(Tokens, WithoutScopeFollowPlatformBrightnessButNeverHighContrast) {
    QWidget widget;
    {
        ScopedAppearance dark({.dark = true, .highContrast = true});
        EXPECT_EQ(&TobrixTokens::of(&widget), &TobrixTokens::dark());
    }
    ScopedAppearance light({.dark = false, .highContrast = true});
    EXPECT_EQ(&TobrixTokens::of(&widget), &TobrixTokens::light());
}

TEST(Tokens, ScopeNotifiesOnAnotherObjectEvenWithEqualColours) {
    // Same colours at another address. The scope hands back this very object, not a copy, so a set
    // passed to it must outlive it.
    static const TobrixTokens copyOfDark = TobrixTokens::dark();
    QWidget root;
    QWidget child(&root);
    auto data = buildTobrixTheme(TobrixTokens::dark(), {});
    auto* scope = new TobrixTheme(TobrixTokens::dark(), data, &root);
    EXPECT_EQ(&TobrixTokens::of(&child), &TobrixTokens::dark());

    QSignalSpy spy(scope, &TobrixTheme::changed);
    // With the theme data unchanged, set() goes by the set's address: the same object stays
    // silent, an equal one elsewhere counts as a change.
    scope->set(TobrixTokens::dark(), data);
    EXPECT_EQ(spy.count(), 0);
    scope->set(copyOfDark, data);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(&TobrixTokens::of(&child), &copyOfDark);
}

TEST(Theme, CardsGetAnOutlineOnlyInHighContrast) {
    auto normal = buildTobrixTheme(TobrixTokens::light(), {});
    auto contrast =
        buildTobrixTheme(TobrixTokens::forBrightness(Brightness::light, true), {.highContrast = true});
    EXPECT_EQ(normal->card.borderWidth, 0);
    EXPECT_EQ(contrast->card.borderWidth, 1);
    // borderStrong is the same in the twin, so the plain light set can supply the expected colour.
    EXPECT_EQ(contrast->card.borderColor, TobrixTokens::light().borderStrong);
    EXPECT_EQ(normal->card.radius, 24);
}

TEST(Theme, RolesFocusAndErrorFollowTheSet) {
    auto light = buildTobrixTheme(TobrixTokens::light(), {});
    auto dark = buildTobrixTheme(TobrixTokens::dark(), {});
    EXPECT_EQ(light->scheme.onError, QColor(Qt::white));
    EXPECT_EQ(dark->scheme.onError, TobrixTokens::dark().onAccent);
    // Focus takes the accent's colour but an alpha of 0.24, so the two parts are checked
    // separately.
    EXPECT_EQ(light->focus.rgb(), TobrixTokens::light().accent.rgb());
    EXPECT_NEAR(light->focus.alphaF(), 0.24, 1.0 / 255);
    EXPECT_EQ(dark->scheme.outlineVariant, TobrixTokens::dark().hairline);
}

TEST(Theme, RootResolvesPreferenceAgainstPlatform) {
    struct Case {
        ThemePreference preference;
        bool platformDark;
        bool highContrast;
        const TobrixTokens* expected;
    };
    // An explicit light or dark wins over the platform, as the first two rows show with the
    // opposite platform setting; system follows it. High contrast picks the twin of the resolved
    // brightness.
    const Case cases[] = {
        {ThemePreference::light, true, false, &TobrixTokens::light()},
        {ThemePreference::dark, false, false, &TobrixTokens::dark()},
        {ThemePreference::system, true, false, &TobrixTokens::dark()},
        {ThemePreference::system, false, false, &TobrixTokens::light()},
        {ThemePreference::system, true, true, &TobrixTokens::forBrightness(Brightness::dark, true)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveTheme(c.preference, c.platformDark, c.highContrast, false).tokens, c.expected);
    }
    // With the last argument true, Vazirmatn is the body text's own family, not just a fallback.
    EXPECT_EQ(resolveTheme(ThemePreference::light, false, false, true).data->typeScale.body.family,
              QStringLiteral("Vazirmatn"));
}

TEST(ThemePreference, ParsesNamesExactly) {
    // Matching is case-sensitive: "Dark", a null string and a missing value all end up as system
    // rather than as an error.
    const std::pair<std::optional<QString>, ThemePreference> cases[] = {
        {QStringLiteral("light"), ThemePreference::light},
        {QStringLiteral("dark"), ThemePreference::dark},
        {QStringLiteral("system"), ThemePreference::system},
        {QStringLiteral("Dark"), ThemePreference::system},
        {QString(), ThemePreference::system},
        {std::nullopt, ThemePreference::system}};
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(parseThemePreference(stored), expected)
            << stored.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(ThemePreference, ControllerNotifiesBeforeWritingAndSkipsTheSameValue) {
    MemoryPreferenceStore store;
    // Seeds the store before the controller starts from it. put() does not add to writeCount(),
    // which is why zero can be expected below.
    store.put(kThemePreferenceKey, QStringLiteral("dark"));
    ThemePreferenceController controller(store);
    EXPECT_EQ(controller.preference(), ThemePreference::dark);

    QSignalSpy spy(&controller, &ThemePreferenceController::changed);
    test::runTask(controller.set(ThemePreference::dark));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(store.writeCount(), 0);

    // Starts at -1 so that a signal that never came cannot pass as 0. The slot records the write
    // count at the moment of notifying, and 0 there means listeners heard of the change before the
    // store was written.
    int writesSeenAtNotify = -1;
    QObject::connect(&controller, &ThemePreferenceController::changed,
                     [&] { writesSeenAtNotify = store.writeCount(); });
    test::runTask(controller.set(ThemePreference::light));
    EXPECT_EQ(writesSeenAtNotify, 0);
    EXPECT_EQ(store.readString(kThemePreferenceKey), QStringLiteral("light"));
}

TEST(ThemePreference, FailedWriteReachesTheCallerWithTheNewChoiceActive) {
    MemoryPreferenceStore store;
    ThemePreferenceController controller(store);
    // The exception passes through the task to the caller, but nothing is rolled back: the
    // controller stays on dark while the store still has no value.
    store.failWrites(true);
    EXPECT_THROW(test::runTask(controller.set(ThemePreference::dark)), std::runtime_error);
    EXPECT_EQ(controller.preference(), ThemePreference::dark);
    EXPECT_EQ(store.readString(kThemePreferenceKey), std::nullopt);
}

}  // namespace
}  // namespace tobrix::ui
