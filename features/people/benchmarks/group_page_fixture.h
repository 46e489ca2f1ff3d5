/*
 * Assembles everything a group page needs in one constructor: server, account, signed-in stores,
 * then a provider container whose overrides lead to those stores, and last the services that point
 * into all of them. A benchmark creates the fixture after its QApplication, because it holds a
 * widget, then calls showWindow() and adds its page to the returned layout. The pointers handed
 * out belong to the fixture and are valid only while it lives.
 */
#pragma once

// Ana's side of the app as the group page benchmarks drive it: the real stand-in server on
// loopback, her account, her stores over a real database file, the providers the page reads and
// the page's services; and the shown window the page goes in.

#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "core/src/util/clock.h"
#include "data/src/providers.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/offline/public/offline.h"
#include "features/people/public/group_screen.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/provider.h"
#include "testing/server_process.h"
#include "ui/src/theme/theme_root.h"

namespace tobrix::people::bench {

struct GroupPageFixture {
    GroupPageFixture() {
        server.start();
        ana = data::testsupport::signUp(server.origin(), QStringLiteral("Ana"));
        stores = std::make_unique<data::testsupport::LocalStores>();
        stores->signIn(*ana);
        // The cache and the API belong to the fixture, so they go in as shared pointers with an
        // empty deleter; a normal one would delete them a second time. The outbox items and draft
        // stores are made here and really are shared.
        container =
            std::make_unique<platform::ProviderContainer>(std::vector<platform::ProviderContainer::Override>{
                platform::ProviderContainer::overrideWith(
                    data::queryClientProvider,
                    std::shared_ptr<data::QueryClient>(&stores->cache, [](auto*) {})),
                platform::ProviderContainer::overrideWith(
                    data::apiProvider, std::shared_ptr<api::TobrixApi>(ana->api.get(), [](auto*) {})),
                platform::ProviderContainer::overrideWith(
                    offline::outboxItemsProvider,
                    std::make_shared<offline::OutboxItems>(*stores->session, *stores->outbox)),
                platform::ProviderContainer::overrideWith(
                    offline::formDraftStoreProvider,
                    std::make_shared<offline::FormDraftStores>(*stores->session))});
        services.container = container.get();
        services.settle.container = container.get();
        services.settle.outbox = stores->outbox.get();
        services.settle.online = &stores->online.value();
        services.settle.clock = &core::SystemClock::instance();
        services.settle.session = stores->session.get();
        // Read last, once the overrides are in place, so the writes are built on this fixture's
        // stores.
        services.writes = container->read(groupWritesProvider);
    }
    // Runs while all members still exist, so the stores close before anything under them is
    // destroyed.
    ~GroupPageFixture() { stores->close(); }

    // A shown 1280 × 800 window in the light theme and English, laid out as one column.
    QVBoxLayout* showWindow() {
        // Call it once: a widget takes only one layout, and a second call would try to add
        // another.
        root.resize(1280, 800);
        ui::installTheme(&root, ui::resolveTheme(ui::ThemePreference::light, false, false, false));
        new l10n::StringsScope(std::make_shared<const l10n::Translator>(
                                   l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt,
                                   false, QStringLiteral("en")),
                               &root);
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        root.show();
        return layout;
    }

    // Destroyed in reverse order: the window with its pages goes first, then the container, then
    // the stores and the account it borrows from, and the server last.
    test::ServerProcess server;
    std::unique_ptr<data::testsupport::ServerAccount> ana;
    std::unique_ptr<data::testsupport::LocalStores> stores;
    std::unique_ptr<platform::ProviderContainer> container;
    GroupServices services;
    QWidget root;
};

}  // namespace tobrix::people::bench
