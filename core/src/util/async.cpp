#include "core/src/util/async.h"

#include <cstdio>

namespace tobrix::core {
namespace {

UnhandledErrorSink& sink() {
    static UnhandledErrorSink instance;
    return instance;
}

QString messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

}  // namespace

void setUnhandledErrorSink(UnhandledErrorSink newSink) {
    sink() = std::move(newSink);
}

void reportUnhandledError(const QString& what, std::exception_ptr error) {
    const QString message = messageOf(error);
    if (sink()) {
        try {
            sink()(what, message);
        } catch (...) {
        }
        return;
    }
    std::fprintf(stderr, "tobrix: unhandled error in %s: %s\n",
                 qUtf8Printable(what.isEmpty() ? "task" : what), qUtf8Printable(message));
}

namespace detail {

QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportUnhandledError(what, std::current_exception());
    }
}

}  // namespace detail
}  // namespace tobrix::core
