/*
 * Holds a server-sent event stream open on a background thread while the test's own thread waits
 * for text to arrive. The two share the status, content type, text and end flag under one mutex,
 * and each change wakes the waiters. A wait also returns once the stream has ended, so a refused
 * or broken connection does not use up the whole time limit.
 */
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tobrix::server::testsupport {

// Reads one user's event stream on a thread of its own and collects the text it receives.
class StreamReader {
  public:
    StreamReader(int port, const std::string& access) : client_("127.0.0.1", port) {
        // Started in the constructor's body, when the mutex and condition variable declared after
        // thread_ already exist.
        thread_ = std::thread([this, access] {
            auto result = client_.Get(
                "/api/v1/stream", {{"Authorization", "Bearer " + access}, {"Accept", "text/event-stream"}},
                [this](const httplib::Response& response) {
                    std::lock_guard lock(mutex_);
                    status_ = response.status;
                    contentType_ = response.get_header_value("Content-Type");
                    changed_.notify_all();
                    return true;
                },
                [this](const char* data, size_t length) {
                    std::lock_guard lock(mutex_);
                    text_.append(data, length);
                    changed_.notify_all();
                    // Returning false makes httplib cancel the request.
                    return !stop_;
                });
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
    }
    ~StreamReader() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        // stop_ only takes effect when data arrives; stopping the client also ends a read that is
        // waiting on a silent stream, so that join can return.
        client_.stop();
        thread_.join();
    }
    // Waits until the received text contains needle (or the stream ended); gives the text so far.
    std::string waitFor(const std::string& needle,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        // Running out of time is not reported: the text comes back either way, so callers check it
        // themselves.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return ended_ || text_.find(needle) != std::string::npos; });
        return text_;
    }
    // Waits until the received text satisfies `done` (or the stream ended); gives the text so far.
    std::string waitUntil(const std::function<bool(const std::string&)>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return ended_ || done(text_); });
        return text_;
    }
    bool waitEnded(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // False means that the stream was still open when the limit passed.
        return changed_.wait_for(lock, limit, [&] { return ended_; });
    }
    int status() {
        std::lock_guard lock(mutex_);
        return status_;
    }
    std::string contentType() {
        std::lock_guard lock(mutex_);
        return contentType_;
    }

  private:
    httplib::Client client_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::string contentType_;
    int status_ = 0;
    bool ended_ = false;
    bool stop_ = false;
};

}  // namespace tobrix::server::testsupport
