#include <malloc.h>
#include <pthread.h>
#include <sys/stat.h>
#include <QGuiApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "server/src/handlers.h"
#include "server/src/ledger.h"
#include "server/src/routes.h"
#include "server/src/stand_in_server.h"
#include "server/src/statement_pdf.h"
#include "server/src/tls_listener.h"
#include "server/src/util.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: tobrix-server [--host HOST] [--port N] [--catalog-dir DIR] [--public-origin URL]\n"
                 "                     [--max-connections N] [--max-connections-per-address N]\n"
                 "                     [--request-deadline-ms N] [--assistant on|off] [--demo]\n"
                 "                     [--tls-cert PEM --tls-key PEM [--tls-port N]]\n"
                 "                     [--oauth-client-id ID] [--grant-superadmin EMAIL] --data-dir DIR\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Every connection has a thread, and glibc gives threads up to 8 malloc arenas per core that
    // each keep freed memory: serving large answers would hold hundreds of MB. Two arenas keep it
    // small for about a tenth of the requests per second under load (tobrix_server_load).
    // MALLOC_ARENA_MAX, when set, still decides.
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) {
        mallopt(M_ARENA_MAX, 2);
    }
    // Everything the server writes (its database, mails with reset links, uploads) is its user's
    // alone: files 0600, folders 0700.
    ::umask(0077);
    tobrix::server::ServerOptions options;
    bool demo = false;
    std::string grantSuperadmin;
    for (int i = 1; i < argc; ++i)
        try {
            const std::string arg = argv[i];
            const bool hasValue = i + 1 < argc;
            if (arg == "--port" && hasValue) {
                options.port = std::stoi(argv[++i]);
            } else if (arg == "--host" && hasValue) {
                options.host = argv[++i];
            } else if (arg == "--catalog-dir" && hasValue) {
                options.catalogDir = argv[++i];
            } else if (arg == "--public-origin" && hasValue) {
                options.publicOrigin = argv[++i];
            } else if (arg == "--max-connections" && hasValue) {
                options.connections.maxConnections = std::stoul(argv[++i]);
            } else if (arg == "--max-connections-per-address" && hasValue) {
                options.connections.maxConnectionsPerAddress = std::stoul(argv[++i]);
            } else if (arg == "--request-deadline-ms" && hasValue) {
                options.connections.requestDeadline = std::chrono::milliseconds(std::stol(argv[++i]));
            } else if (arg == "--oauth-client-id" && hasValue) {
                options.oauthClientId = argv[++i];
            } else if (arg == "--assistant" && hasValue &&
                       (std::strcmp(argv[i + 1], "on") == 0 || std::strcmp(argv[i + 1], "off") == 0)) {
                options.assistant = std::strcmp(argv[++i], "on") == 0;
            } else if (arg == "--tls-cert" && hasValue) {
                options.tlsCert = argv[++i];
            } else if (arg == "--tls-key" && hasValue) {
                options.tlsKey = argv[++i];
            } else if (arg == "--tls-port" && hasValue) {
                options.tlsPort = std::stoi(argv[++i]);
            } else if (arg == "--grant-superadmin" && hasValue) {
                grantSuperadmin = argv[++i];
            } else if (arg == "--demo") {
                demo = true;
            } else if (arg == "--data-dir" && hasValue) {
                options.dataDir = argv[++i];
            } else {
                usage();
                return 2;
            }
        } catch (const std::exception&) {
            usage();  // a number that does not read
            return 2;
        }
    if (options.dataDir.empty() || options.tlsCert.empty() != options.tlsKey.empty()) {
        usage();
        return 2;
    }

    // Statements are drawn with QtGui, without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    QGuiApplication gui(qtArgc, argv);
    tobrix::server::registerStatementFonts(TOBRIX_FONT_DIR);

    // Signals are taken by one waiting thread, so stopping the server never runs inside a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (tobrix::server::lightPasswordHashes()) {
        std::fprintf(
            stderr,
            "tobrix-server: TOBRIX_LIGHT_PASSWORD_HASHES=1: password hashes are light, for tests only\n");
    }
    try {
        tobrix::server::StandInServer server(options);
        tobrix::server::registerAllRoutes(server);
        if (demo) {
            // The passwords exist only in these messages; the store keeps their hashes. A data folder
            // seeded earlier keeps its demo and gets fresh passwords, since the first ones are gone.
            namespace ledger = tobrix::server::ledger;
            auto demoPassword = ledger::seedDemo(server);
            if (!demoPassword) {
                demoPassword = ledger::renewDemoPassword(server, "demo@tobrix.test");
            }
            auto adminPassword = ledger::seedDemoAdmin(server);
            if (!adminPassword) {
                adminPassword = ledger::renewDemoPassword(server, "admin@tobrix.test");
            }
            if (demoPassword) {
                std::printf("demo sign-in: demo@tobrix.test / %s\n", demoPassword->c_str());
            }
            if (adminPassword) {
                std::printf("admin sign-in: admin@tobrix.test / %s\n", adminPassword->c_str());
            }
        }
        if (!grantSuperadmin.empty() && !tobrix::server::grantSuperadmin(server.store(), grantSuperadmin)) {
            std::fprintf(stderr, "tobrix-server: no account with the e-mail %s\n", grantSuperadmin.c_str());
            return 1;
        }
        const int port = server.bind();
        std::unique_ptr<tobrix::server::TlsListener> tls;
        int tlsPort = 0;
        if (!options.tlsCert.empty()) {
            tls = std::make_unique<tobrix::server::TlsListener>(server, options.tlsCert, options.tlsKey);
            tlsPort = tls->start(options.host, options.tlsPort);
        }
        std::printf("listening on %s:%d\n", options.host.c_str(), port);
        if (tls) {
            std::printf("https on %s:%d\n", options.host.c_str(), tlsPort);
        }
        std::fflush(stdout);

        std::thread waiter([&server, stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            server.stop();
        });
        server.serve();
        // serve() also returns when the server stops for another reason: wake the waiter.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        if (tls) {
            tls->stop();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tobrix-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
