/*
 * Checks the container and the watched value through their public calls. The container tests count
 * factory runs and log destructions to show when values are made, shared and released; the others
 * collect what callbacks receive and compare it with the values set. Contexts live on the test's
 * own thread, so callbacks run inside set() and results can be checked straight after it.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "platform/providers/provider.h"
#include "platform/providers/watched.h"

using namespace tobrix::platform;

namespace {

struct ApiClient {
    int id = 0;
};

// Appends its name to the log when destroyed, so the log shows the order of disposal. The log must
// outlive each instance.
struct Logged {
    Logged(QStringList* log, QString name) : log(log), name(std::move(name)) {}
    ~Logged() { *log << name; }
    QStringList* log;
    QString name;
};

const Provider<ApiClient> apiClientProvider(QStringLiteral("apiClientProvider"),
                                            Provider<ApiClient>::bootstrapOnly(QStringLiteral("ApiClient")));

}  // namespace

TEST(ProviderContainerTest, BootstrapOnlyProviderTable) {
    struct Case {
        const char* name;
        bool overridden;
        const char* error;
    };
    const Case cases[] = {
        {"override present", true, nullptr},
        {"override absent", false, "ApiClient is created by bootstrap() and must be overridden"},
    };
    for (const auto& c : cases) {
        std::vector<ProviderContainer::Override> overrides;
        if (c.overridden) {
            overrides.push_back(
                ProviderContainer::overrideWith(apiClientProvider, std::make_shared<ApiClient>(7)));
        }
        // A fresh container per case, because overrides can't be added after construction.
        ProviderContainer container(std::move(overrides));
        if (c.error) {
            try {
                container.read(apiClientProvider);
                ADD_FAILURE() << c.name << ": expected a failure";
            } catch (const ProviderStateError& e) {
                EXPECT_STREQ(e.what(), c.error) << c.name;
            }
        } else {
            EXPECT_EQ(container.read(apiClientProvider)->id, 7) << c.name;
            EXPECT_TRUE(container.isOverridden(apiClientProvider));
        }
    }
}

TEST(ProviderContainerTest, CreatesLazilyOnceAndDestroysInReverseOrder) {
    QStringList log;
    int created = 0;
    const Provider<Logged> first(QStringLiteral("first"), [&](ProviderContainer&) {
        ++created;
        return std::make_shared<Logged>(&log, QStringLiteral("first"));
    });
    const Provider<Logged> second(QStringLiteral("second"), [&](ProviderContainer& c) {
        // This nested read finishes first, so "first" is remembered before "second" and released
        // after it.
        c.read(first);  // second depends on first
        return std::make_shared<Logged>(&log, QStringLiteral("second"));
    });
    {
        ProviderContainer container;
        EXPECT_EQ(created, 0);
        // Declared after the container, so both handles go before it does. The container then
        // holds the last references, and its own order decides the log.
        auto a = container.read(second);
        auto b = container.read(first);
        EXPECT_EQ(created, 1);
        EXPECT_EQ(container.read(second), a);
    }
    EXPECT_EQ(log, (QStringList{"second", "first"}));
}

TEST(ProviderContainerTest, SelfDependencyFailsInsteadOfRecursing) {
    // The factory reads through a pointer filled in once the provider exists. The nested read()
    // finds "loop" already being created and throws, where it would otherwise recurse without end.
    Provider<int>* self = nullptr;
    Provider<int> loop(QStringLiteral("loop"), [&](ProviderContainer& c) { return c.read(*self); });
    self = &loop;
    ProviderContainer container;
    EXPECT_THROW(container.read(loop), ProviderStateError);
}

TEST(ProviderContainerTest, FamilyMemberIsDisposedWhenLastHolderLetsGo) {
    QStringList log;
    int made = 0;
    const ProviderFamily<Logged, QString> family(QStringLiteral("family"),
                                                 [&](ProviderContainer&, const QString& key) {
                                                     ++made;
                                                     return std::make_shared<Logged>(&log, key);
                                                 });
    ProviderContainer container;
    auto a1 = container.read(family, QStringLiteral("a"));
    auto a2 = container.read(family, QStringLiteral("a"));
    auto b = container.read(family, QStringLiteral("b"));
    // The container keeps a weak reference per key, so the second read locks the live handle and
    // returns that same one.
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(container.liveCount(family), 2);

    a1.reset();
    EXPECT_TRUE(log.isEmpty());  // a2 still holds "a"
    // Releasing the last handle runs its deleter, which destroys the value (logging "a") and then
    // erases the expired key.
    a2.reset();
    EXPECT_EQ(log, QStringList{"a"});
    EXPECT_EQ(container.liveCount(family), 1);

    auto again = container.read(family, QStringLiteral("a"));
    EXPECT_EQ(made, 3);  // a new member after disposal
}

TEST(WatchedTest, ChangesFireOnlyOnDistinctValues) {
    Watched<int> value(1);
    QObject context;
    QList<int> seen;
    // The handle must be kept: a discarded one ends the subscription at once.
    const Subscription subscription = value.changes(&context, [&](const int& v) { seen << v; });
    // Equal to the initial value, so set() returns before notifying. The second set(2) is dropped
    // likewise, leaving 2 and 3.
    value.set(1);
    value.set(2);
    value.set(2);
    value.set(3);
    EXPECT_EQ(seen, (QList<int>{2, 3}));
}

TEST(WatchedTest, ValueGivesTheCurrentValueFirst) {
    Watched<int> value(7);
    QObject context;
    QList<int> seen;
    // Delivers 7 during this call, before subscribing; set(8) then arrives as an ordinary change.
    const Subscription subscription = value.value(&context, [&](const int& v) { seen << v; });
    value.set(8);
    EXPECT_EQ(seen, (QList<int>{7, 8}));
}

TEST(WatchedTest, SelectFiresOnlyWhenTheSelectedPartChanges) {
    struct Session {
        QString userId;
        int unread = 0;
        // Lets set() compare whole sessions; for a type without equality it would notify on every
        // call.
        bool operator==(const Session&) const = default;
    };
    Watched<Session> session(Session{QStringLiteral("u1"), 0});
    QObject context;
    QStringList users;
    const Subscription subscription = session.selectChanges(
        &context, [](const Session& s) { return s.userId; },
        std::function<void(const QString&)>([&](const QString& id) { users << id; }));
    session.set(Session{QStringLiteral("u1"), 5});  // other part changed
    session.set(Session{QStringLiteral("u2"), 5});
    session.set(Session{QStringLiteral("u2"), 6});
    // Compared with the last selected value "u2", not the first one, so going back to "u1" fires
    // again.
    session.set(Session{QStringLiteral("u1"), 6});
    EXPECT_EQ(users, (QStringList{"u2", "u1"}));
}

TEST(WatchedTest, ListenerStopsWithItsContext) {
    Watched<int> value(0);
    int calls = 0;
    // Declared outside the block so the handle is still active when the context dies; the
    // context's end alone must stop the calls.
    Subscription outlives;
    {
        QObject context;
        outlives = value.changes(&context, [&](const int&) { ++calls; });
        value.set(1);
    }
    // Notifying finds the context gone and erases the entry, so calls stays at 1.
    value.set(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(value.subscriberCount(), 0);
}

TEST(WatchedTest, ListenerStopsWithItsHandle) {
    Watched<int> value(0);
    QObject context;
    int calls = 0;
    {
        // The reverse case: the handle goes at the end of the block while the context lives on,
        // and its entry is removed by id.
        const Subscription subscription = value.changes(&context, [&](const int&) { ++calls; });
        value.set(1);
    }
    value.set(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(value.subscriberCount(), 0);
}
