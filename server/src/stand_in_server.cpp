/*
 * Runs the HTTP server's life cycle and rations the threads that run its handlers. The constructor
 * prepares the data folder, store, mailer and base routes; bind then fixes the port and public
 * origin, serve blocks, and stop ends the event streams before the listener. A request obtains a
 * slot with takeHandlerSlot and gives it back through returnHandlerSlot with the same kind and
 * address. Anonymous requests pass two queues, their address's own and then the shared one, both
 * built on Turns, which hands a returned turn to the longest waiter.
 */
#include "server/src/stand_in_server.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "server/src/envelope.h"

namespace tobrix::server {

namespace {
// A request waits this long for a handler slot before it is answered 503.
constexpr auto kSlotWait = std::chrono::seconds(10);
// An anonymous request waits behind its own address's this long first: only that address is slowed,
// so its own bursts (a client registering or signing in many at once) are not refused early.
constexpr auto kAddressTurnWait = std::chrono::seconds(60);
}  // namespace

// The initialisers read options_, not the moved-from parameter, which works because options_ is
// declared before the members that use it. Slot counts are raised to at least 1: with 0, every
// request of that kind would wait out its time and be refused.
StandInServer::StandInServer(ServerOptions options, const core::Clock& clock)
    : options_(std::move(options)),
      clock_(clock),
      http_(options_.connections),
      handlerSlots_(std::max<std::size_t>(options_.handlerSlots, 1)),
      anonymousSlots_(std::max<std::size_t>(options_.anonymousHandlerSlots, 1)),
      refreshSlots_(std::max<std::size_t>(options_.refreshHandlerSlots, 1)) {
    http_.setLowDelay(options_.lowDelay);
    // sodium_init returns 1 when the library is already initialised, so a second server in the
    // same process passes this check.
    if (sodium_init() < 0) {
        throw std::runtime_error("cannot initialise libsodium");
    }
    if (options_.dataDir.empty()) {
        throw std::runtime_error("a data folder is required");
    }
    if (!options_.oauthClientId.empty()) {
        socialSignIn_ = std::make_unique<SocialSignIn>(options_.oauthClientId);
    }
    namespace fs = std::filesystem;
    fs::create_directories(options_.dataDir);
    // A folder and database of an older version may still be open to other local users.
    fs::permissions(options_.dataDir, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path database = fs::path(options_.dataDir) / "tobrix-server.sqlite";
    // SQLite keeps its write-ahead log and shared memory beside the database under these suffixes.
    // Any of the three may be absent, as on a first start, so the non-throwing overload is used.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ignored;
        fs::permissions(database.string() + suffix, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ignored);
    }
    store_ = std::make_unique<Store>(database.string());
    if (options_.catalogDir.empty()) {
        options_.catalogDir = TOBRIX_CATALOG_DIR;
    }
    mailer_ = std::make_unique<Mailer>(options_.dataDir, clock_);
    addBaseRoutes();
}

// Stopping here also joins the background thread; destroying a joinable std::thread would end the
// process.
StandInServer::~StandInServer() {
    stop();
}

// Does not wait: insert reports true just when the user was not in the set yet.
bool OnePerUser::take(const std::string& userId) {
    std::lock_guard lock(mutex_);
    return users_.insert(userId).second;
}

// Erases the user whoever took the turn, so call it only after a take that returned true.
void OnePerUser::give(const std::string& userId) {
    std::lock_guard lock(mutex_);
    users_.erase(userId);
}

// A free turn is taken at once only if nobody is queued. Waiters exist only while free_ is 0,
// because give passes a turn on instead of freeing it.
bool Turns::take(std::chrono::steady_clock::duration wait) {
    std::unique_lock lock(mutex_);
    if (free_ > 0 && waiting_.empty()) {
        --free_;
        return true;
    }
    // Lives on this stack frame while the queue holds a pointer to it, so it must be out of the
    // queue before returning: give removes it when granting, and the erase below does so on a
    // timeout.
    Waiter me;
    waiting_.push_back(&me);
    // The predicate is checked once more when the time runs out, so a turn granted at the last
    // moment is kept, not lost.
    if (me.granted.wait_for(lock, wait, [&] { return me.turn; })) {
        return true;
    }
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &me));
    return false;
}

void Turns::give() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
        ++free_;
        return;
    }
    // Handed straight to the longest waiter, so no newcomer takes it first.
    Waiter* next = waiting_.front();
    waiting_.pop_front();
    next->turn = true;
    // Notified under the lock: the waiter cannot wake, return and destroy its condition variable
    // before this call is done.
    next->granted.notify_one();
}

std::size_t Turns::waiting() {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

std::size_t Turns::taken() {
    std::lock_guard lock(mutex_);
    return count_ - free_;
}

Turns& StandInServer::turns(TurnKind kind) {
    switch (kind) {
        case TurnKind::anonymous:
            return anonymousSlots_;
        case TurnKind::refresh:
            return refreshSlots_;
        case TurnKind::signedIn:
            break;
    }
    return handlerSlots_;
}

// For anonymous requests this adds the queues of all addresses to the shared one. The queues are
// read one after another, so the sum is not a single snapshot. Locks are taken in the order
// addressTurnsMutex_, then a Turns' own mutex, as in leaveAddressTurns.
std::size_t StandInServer::waitingForHandlerSlot(TurnKind kind) {
    std::size_t waiting = turns(kind).waiting();
    if (kind == TurnKind::anonymous) {
        std::lock_guard lock(addressTurnsMutex_);
        for (const auto& [address, mine] : addressTurns_) {
            waiting += mine->turns.waiting();
        }
    }
    return waiting;
}

std::size_t StandInServer::handlerSlotsTaken(TurnKind kind) {
    return turns(kind).taken();
}

// An anonymous request first needs a turn of its address, then a shared slot. With the defaults,
// 10 simultaneous requests from one address send 4 on to the 16 shared slots while 6 queue behind
// them. The two waits add up, so a refusal can take up to 70 seconds.
bool StandInServer::takeHandlerSlot(TurnKind kind, const std::string& address) {
    if (kind == TurnKind::anonymous) {
        AddressTurns* mine = nullptr;
        {
            std::lock_guard lock(addressTurnsMutex_);
            auto& entry = addressTurns_[address];
            if (!entry) {
                entry = std::make_unique<AddressTurns>(
                    std::max<std::size_t>(options_.anonymousSlotsPerAddress, 1));
            }
            // Counted before waiting, which keeps leaveAddressTurns from erasing the entry while
            // mine points to it. The wait itself happens outside this lock, or nobody could return
            // a turn meanwhile.
            ++entry->users;
            mine = entry.get();
        }
        if (!mine->turns.take(kAddressTurnWait)) {
            // No turn was obtained, so only the count goes down.
            leaveAddressTurns(address, false);
            return false;
        }
    }
    if (turns(kind).take(kSlotWait)) {
        return true;
    }
    if (kind == TurnKind::anonymous) {
        // The address turn was obtained but the shared slot was not, so the turn has to be given
        // back too.
        leaveAddressTurns(address, true);
    }
    return false;
}

// The shared slot goes back first, so the request that the address turn lets through next does not
// find it still held.
void StandInServer::returnHandlerSlot(TurnKind kind, const std::string& address) {
    turns(kind).give();
    if (kind == TurnKind::anonymous) {
        leaveAddressTurns(address, true);
    }
}

void StandInServer::leaveAddressTurns(const std::string& address, bool held) {
    std::lock_guard lock(addressTurnsMutex_);
    const auto it = addressTurns_.find(address);
    if (it == addressTurns_.end()) {
        return;
    }
    if (held) {
        it->second->turns.give();
    }
    // The last request out removes the entry, so the map holds just the addresses with requests in
    // progress. The turn is given back first, because erasing destroys the Turns object.
    if (--it->second->users == 0) {
        addressTurns_.erase(it);
    }
}

void StandInServer::addBaseRoutes() {
    // A client may keep one connection for many requests.
    http_.set_keep_alive_max_count(1000);
    // The client's reachability probe sends HEAD to the origin; any answer counts, 200 is clearest.
    http_.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content("tobrix-server", "text/plain");
    });
    // Fills in a 404 that has no body, such as an unknown path; a handler that wrote its own 404
    // keeps it.
    http_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 404 && res.body.empty()) {
            sendError(res, 404, "notFound", "Not found");
        }
    });
    // Internal failures answer a fixed text: messages of the store can quote SQL.
    http_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendError(res, 500, "generic", "Internal error");
    });
}

int StandInServer::bind() {
    if (options_.port == 0) {
        port_ = http_.bind_to_any_port(options_.host);
    } else {
        port_ = http_.bind_to_port(options_.host, options_.port) ? options_.port : -1;
    }
    // Catches both failures: the -1 set above for a fixed port and a negative result from
    // bind_to_any_port.
    if (port_ <= 0) {
        throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(options_.port) +
                                 " (is the port taken? another tobrix-server may be running)");
    }
    http_.widenBacklog();
    // An IPv6 host needs brackets before a port can follow: ::1 becomes [::1].
    const std::string host =
        options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
    // Uses port_, not the option, so a server started on port 0 still builds links with its real
    // port.
    publicOrigin_ = options_.publicOrigin.empty() ? "http://" + host + ":" + std::to_string(port_)
                                                  : options_.publicOrigin;
    // Trailing slashes are dropped so that a path starting with one can be appended without
    // doubling it.
    while (!publicOrigin_.empty() && publicOrigin_.back() == '/') {
        publicOrigin_.pop_back();
    }
    return port_;
}

void StandInServer::serve() {
    http_.listen_after_bind();
}

// Returns once the listener reports that it is running, so the caller can connect straight away.
int StandInServer::startInBackground() {
    const int port = bind();
    thread_ = std::thread([this] { serve(); });
    while (!http_.is_running()) {
        std::this_thread::yield();
    }
    return port;
}

void StandInServer::stop() {
    // Open event streams block their threads; they must end before the pool can stop.
    events_.shutdown();
    http_.stop();
    // Not joinable when serve ran on the caller's thread or when stop has already been called, as
    // before the destructor's own call.
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace tobrix::server
