#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/src/util/clock.h"
#include "server/src/events.h"
#include "server/src/hooks.h"
#include "server/src/http_listener.h"
#include "server/src/mailer.h"
#include "server/src/sign_in_throttle.h"
#include "server/src/social_sign_in.h"
#include "server/src/store.h"

namespace tobrix::server {

// A fixed number of turns, given in the order they were asked for: a request that has waited
// longer is never overtaken by a later one.
class Turns {
  public:
    explicit Turns(std::size_t count) : count_(count), free_(count) {}
    Turns(const Turns&) = delete;
    Turns& operator=(const Turns&) = delete;

    // Waits up to `wait` for a turn; false when the wait gave up.
    bool take(std::chrono::steady_clock::duration wait);
    void give();
    // Requests waiting for a turn now, and turns taken now.
    std::size_t waiting();
    std::size_t taken();

  private:
    struct Waiter {
        std::condition_variable granted;
        bool turn = false;
    };
    std::mutex mutex_;
    std::size_t count_;
    std::size_t free_;
    std::deque<Waiter*> waiting_;
};

// One turn per user at a time, for work that holds a handler for a while (drawing a statement):
// a user asking for a hundred at once holds one handler, not the turns of everyone else.
class OnePerUser {
  public:
    // False while the user holds the turn.
    bool take(const std::string& userId);
    void give(const std::string& userId);

  private:
    std::mutex mutex_;
    std::set<std::string> users_;
};

// Whose turns a request takes: signed-in routes, routes open to anyone, and token refreshes (they
// carry a credential, so registration floods must not hold them up).
enum class TurnKind { signedIn, anonymous, refresh };

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8787;  // 0 picks a free port
    std::string dataDir;
    // The shipped message catalogs; "<dataDir>/catalogs", when present, is served instead.
    std::string catalogDir;
    // The origin of links in mails and invitations; "http://<host>:<port>" when empty. Never taken
    // from a request.
    std::string publicOrigin;
    ConnectionLimits connections;
    // Requests whose handlers run at once; the others wait for a turn. Routes open to anyone have
    // turns of their own, so anonymous floods never take a signed-in user's turn.
    std::size_t handlerSlots = 64;
    std::size_t anonymousHandlerSlots = 16;
    // One client address holds at most this many of the anonymous slots at once; its further
    // requests wait behind its own, so that other addresses still find a free one.
    std::size_t anonymousSlotsPerAddress = 4;
    std::size_t refreshHandlerSlots = 8;
    // Event streams one user may hold; opening one more closes that user's oldest.
    std::size_t streamsPerUser = 4;
    // A stream that has carried no event for this long ends (on the server's clock); the app opens
    // a new one and catches up, and a stream nobody reads any more gives its connection back.
    std::int64_t streamIdleMs = 10LL * 60 * 1000;
    // A comment goes out this often on a quiet stream, so that connections in between keep it.
    std::int64_t streamKeepAliveMs = 15000;
    // Answers leave at once (TCP_NODELAY). Off only to measure what Nagle's delay costs.
    bool lowDelay = true;
    // Whether the assistant answers (off: 503 "aiUnavailable").
    bool assistant = true;
    // An HTTPS listener beside the plain one when both PEM files are given (port 0 picks one).
    std::string tlsCert;
    std::string tlsKey;
    int tlsPort = 8443;
    // Runs the stand-in sign-in provider for this OAuth client; empty: social sign-in is off.
    std::string oauthClientId;
};

// The stand-in service: an HTTP server over one SQLite store. The route table is registered
// (registerAllRoutes in routes.h) before it binds.
class StandInServer {
  public:
    explicit StandInServer(ServerOptions options, const core::Clock& clock = core::SystemClock::instance());
    ~StandInServer();

    // Binds the socket; returns the bound port. Throws std::runtime_error when it cannot bind.
    int bind();
    // Serves until stop(); blocks the calling thread.
    void serve();
    // Binds and serves on a background thread (for in-process tests).
    int startInBackground();
    void stop();

    int port() const { return port_; }
    // Where links in mails and answers point.
    const std::string& publicOrigin() const { return publicOrigin_; }
    Store& store() { return *store_; }
    HttpListener& http() { return http_; }
    const ServerOptions& options() const { return options_; }
    EventHub& events() { return events_; }
    Mailer& mailer() { return *mailer_; }
    LedgerHooks& hooks() { return hooks_; }
    SignInThrottle& signIns() { return signIns_; }
    // Reset mails per recipient (beyond: no mail, the same answer), reset requests per client
    // address (beyond: 429) and deletion codes per account (beyond: 429).
    WindowBudget& resetMails() { return resetMails_; }
    WindowBudget& resetRequests() { return resetRequests_; }
    WindowBudget& deletionCodes() { return deletionCodes_; }
    const core::Clock& clock() const { return clock_; }
    // The users whose statement is being drawn now.
    OnePerUser& statementTurns() { return statementTurns_; }
    // The stand-in sign-in provider; null unless an OAuth client id was given.
    SocialSignIn* socialSignIn() { return socialSignIn_.get(); }
    // A turn to run a handler, from the slots of its kind; waits while every slot is taken, false
    // after the wait gave up or when the address already holds its share of anonymous slots.
    bool takeHandlerSlot(TurnKind kind, const std::string& address);
    void returnHandlerSlot(TurnKind kind, const std::string& address);
    // Requests waiting for a handler slot of the kind now (anonymous ones also behind their own
    // address's), and slots taken now.
    std::size_t waitingForHandlerSlot(TurnKind kind);
    std::size_t handlerSlotsTaken(TurnKind kind);

  private:
    void addBaseRoutes();
    Turns& turns(TurnKind kind);
    void leaveAddressTurns(const std::string& address, bool held);

    ServerOptions options_;
    const core::Clock& clock_;
    std::unique_ptr<Store> store_;
    EventHub events_;
    std::unique_ptr<Mailer> mailer_;
    LedgerHooks hooks_ = LedgerHooks::defaults();
    SignInThrottle signIns_;
    WindowBudget resetMails_{3, 60LL * 60 * 1000};
    WindowBudget resetRequests_{10, 60LL * 60 * 1000};
    WindowBudget deletionCodes_{5, 24LL * 60 * 60 * 1000};
    std::unique_ptr<SocialSignIn> socialSignIn_;
    OnePerUser statementTurns_;
    HttpListener http_;
    Turns handlerSlots_;
    Turns anonymousSlots_;
    Turns refreshSlots_;
    // The anonymous turns of each address that asks for one now.
    struct AddressTurns {
        explicit AddressTurns(std::size_t count) : turns(count) {}
        Turns turns;
        std::size_t users = 0;  // requests holding or waiting for one of them
    };
    std::mutex addressTurnsMutex_;
    std::map<std::string, std::unique_ptr<AddressTurns>> addressTurns_;
    std::thread thread_;
    int port_ = 0;
    std::string publicOrigin_;
};

}  // namespace tobrix::server
