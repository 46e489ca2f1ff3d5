#pragma once

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

namespace tobrix::host {

// One operating system's answers behind the host channels; the channel rules themselves
// (methods, argument types, threads, error replies) live in the dispatcher.
class HostPlatform {
  public:
    virtual ~HostPlatform() = default;

    // Marks the files that exist as excluded from the system's backups; how many were marked.
    virtual int excludeFromBackup(const QStringList& paths) = 0;

    // The system's reduce-transparency setting, read now.
    virtual bool reduceTransparency() = 0;

    // Calls onChange with the new setting, on the UI thread, each time it changes; a platform
    // that cannot tell never calls.
    virtual void watchReduceTransparency(std::function<void(bool)> onChange) = 0;

    // JPEG file bytes of the first image in the bytes, or none when they are not a readable
    // image (or too large). Called on worker threads, several at a time.
    virtual std::optional<QByteArray> jpegFromImage(const QByteArray& bytes) const = 0;
};

}  // namespace tobrix::host
