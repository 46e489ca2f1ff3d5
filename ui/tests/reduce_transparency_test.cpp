/*
 * Checks how the wish for less transparency is gathered and what it does to the glass surfaces. A
 * controller combines a system flag, asked from the host at start and updated by its messages,
 * with a user flag kept in a preference store. A scope attached to a widget tree makes the
 * controller available to resolveGlassMaterial, which picks the material for a widget. The host is
 * scripted and tasks are run to completion, so flags and signal counts can be read directly after
 * a call.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>
#include <functional>

#include "platform/channel/method_channel.h"
#include "testing/run_task.h"
#include "ui/src/glass/glass_material.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/preference_store.h"

namespace tobrix::ui {
namespace {

using platform::ChannelValue;

// A host whose answer to "reduceTransparency" is scripted; it records whether the app's handler for
// changes was already installed when the question came.
class ScriptedHost final : public platform::HostChannels {
  public:
    std::function<ChannelValue()> answer = [] { return ChannelValue(false); };
    int calls = 0;
    // Sampled at the moment of the question, because afterwards it would no longer show which of
    // the two came first.
    bool handlerInstalledAtCall = false;

    QCoro::Task<ChannelValue> invoke(QString channel, QString method, ChannelValue) override {
        ++calls;
        handlerInstalledAtCall = hasIncomingHandler(channel);
        if (channel != platform::kA11yChannel || method != QStringLiteral("reduceTransparency")) {
            // Other channels and methods are refused, so a misspelt name shows up as a failed call
            // instead of a plausible false.
            throw platform::ChannelError::notImplemented(channel, method);
        }
        // An answer that throws ends this coroutine with the exception, which the controller meets
        // when it awaits the task. The "error" case below depends on that.
        co_return answer();
    }
};

struct AnswerCase {
    const char* name;
    std::function<ChannelValue()> answer;
    bool expected;
};

// Only a boolean true switches the flag on. Null, the text "true" and a failed call all count as
// false, and start() must finish normally even for the failure.
TEST(ReduceTransparency, HostAnswerTable) {
    const AnswerCase cases[] = {
        {"true", [] { return ChannelValue(true); }, true},
        {"false", [] { return ChannelValue(false); }, false},
        {"null", [] { return ChannelValue(); }, false},
        {"string", [] { return ChannelValue(QStringLiteral("true")); }, false},
        {"error",
         []() -> ChannelValue { throw platform::ChannelError::notImplemented(QString(), QString()); }, false},
    };
    for (const AnswerCase& c : cases) {
        ScriptedHost host;
        host.answer = c.answer;
        ReduceTransparencyController controller(std::make_shared<ChannelA11yBridge>(host), nullptr);
        test::runTask(controller.start());
        EXPECT_EQ(controller.systemFlag(), c.expected) << c.name;
        // Subscribing has to come before asking; otherwise a change sent between the answer and
        // the subscription would be lost.
        EXPECT_TRUE(host.handlerInstalledAtCall) << c.name;
    }
}

TEST(ReduceTransparency, ChangesFromTheHostCountOnlyARealTrue) {
    ScriptedHost host;
    ReduceTransparencyController controller(std::make_shared<ChannelA11yBridge>(host), nullptr);
    test::runTask(controller.start());
    // Created after start(), so the initial answer is not part of the count.
    QSignalSpy spy(&controller, &ReduceTransparencyController::changed);

    const QString channel = platform::kA11yChannel;
    const QString changed = QStringLiteral("reduceTransparencyChanged");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(host.deliverIncoming(channel, changed, true)));
    EXPECT_TRUE(controller.systemFlag());
    host.deliverIncoming(channel, changed, true);  // equal value: no notification
    EXPECT_EQ(spy.count(), 1);
    // A value of the wrong type is not ignored: it turns a flag that was true back to false.
    host.deliverIncoming(channel, changed, QStringLiteral("true"));
    EXPECT_FALSE(controller.systemFlag());
    // Raises the flag again so that the null after it has something to clear.
    host.deliverIncoming(channel, changed, true);
    host.deliverIncoming(channel, changed, ChannelValue());
    EXPECT_FALSE(controller.systemFlag());
    // Other methods are ignored and answered empty.
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(host.deliverIncoming(channel, QStringLiteral("other"), true)));
    EXPECT_FALSE(controller.systemFlag());
}

TEST(ReduceTransparency, UserSwitchIsStoredAfterNotifying) {
    MemoryPreferenceStore store;
    // Put in place before the controller exists, since the constructor reads the user flag from
    // the store. This preparation does not add to writeCount().
    store.put(kReduceTransparencyKey, true);
    ReduceTransparencyController controller(std::make_shared<NoopA11yBridge>(), &store);
    EXPECT_TRUE(controller.userFlag());

    QSignalSpy spy(&controller, &ReduceTransparencyController::changed);
    // Setting the value it already has neither signals nor writes.
    test::runTask(controller.setUser(true));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(store.writeCount(), 0);

    test::runTask(controller.setUser(false));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store.readBool(kReduceTransparencyKey), false);

    store.failWrites(true);
    // The failed write reaches the caller, yet the new value stays in effect: the flag changes
    // before the store is written and is not rolled back.
    EXPECT_THROW(test::runTask(controller.setUser(true)), std::runtime_error);
    EXPECT_TRUE(controller.reduced());
}

TEST(ReduceTransparency, FixedControllerNeverTouchesTheChannel) {
    auto fixed = ReduceTransparencyController::fixed();
    test::runTask(fixed->start());
    EXPECT_FALSE(fixed->systemFlag());
    EXPECT_FALSE(fixed->userFlag());
}

// The first row has both high contrast and the user switch on, and high contrast wins. After that,
// either the user or the system flag is enough for the reduced material; glass remains when none
// of the three is set.
TEST(GlassMaterial, HighContrastThenReducedTransparencyThenGlass) {
    struct Case {
        bool highContrast;
        bool user;
        bool system;
        GlassMaterial expected;
    };
    const Case cases[] = {
        {true, true, false, GlassMaterial::highContrast}, {true, false, false, GlassMaterial::highContrast},
        {false, true, false, GlassMaterial::reduced},     {false, false, true, GlassMaterial::reduced},
        {false, false, false, GlassMaterial::shader},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        host.answer = [&c] { return ChannelValue(c.system); };
        MemoryPreferenceStore store;
        store.put(kReduceTransparencyKey, c.user);
        ReduceTransparencyController controller(std::make_shared<ChannelA11yBridge>(host), &store);
        test::runTask(controller.start());
        QWidget root;
        // Declared after its parent, so it is destroyed first and leaves root's child list before
        // root deletes its children.
        QWidget surface(&root);
        // Attached to root while the material is resolved for the child, so the lookup has to work
        // from further down the tree.
        new ReduceTransparencyScope(&controller, &root);
        ScopedAppearance appearance({.highContrast = c.highContrast});
        EXPECT_EQ(resolveGlassMaterial(&surface), c.expected);
    }
}

TEST(GlassMaterial, TurningTheUserSwitchOffRestoresGlassAndNotifiesTheScope) {
    MemoryPreferenceStore store;
    ReduceTransparencyController controller(std::make_shared<NoopA11yBridge>(), &store);
    QWidget root;
    auto* scope = new ReduceTransparencyScope(&controller, &root);
    QSignalSpy spy(scope, &ReduceTransparencyScope::changed);
    // Default appearance without high contrast, which would otherwise decide the material whatever
    // the switch says.
    ScopedAppearance appearance({});
    test::runTask(controller.setUser(true));
    EXPECT_EQ(resolveGlassMaterial(&root), GlassMaterial::reduced);
    test::runTask(controller.setUser(false));
    EXPECT_EQ(resolveGlassMaterial(&root), GlassMaterial::shader);
    // One notification for switching on and one for switching off, passed on from the controller
    // through the scope.
    EXPECT_EQ(spy.count(), 2);
}

}  // namespace
}  // namespace tobrix::ui
