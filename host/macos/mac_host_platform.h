#pragma once

#include "host/src/host_platform.h"

namespace tobrix::host {

// macOS answers: the file system's "excluded from backup" resource value, the workspace's
// reduce-transparency flag with its change notification, and ImageIO for the JPEG conversion
// (quality 0.9, the source's properties carried over).
class MacHostPlatform final : public HostPlatform {
  public:
    MacHostPlatform() = default;
    ~MacHostPlatform() override;

    int excludeFromBackup(const QStringList& paths) override;
    bool reduceTransparency() override;
    void watchReduceTransparency(std::function<void(bool)> onChange) override;
    std::optional<QByteArray> jpegFromImage(const QByteArray& bytes) const override;

  private:
    void* observer_ = nullptr;  // the workspace notification observer
};

}  // namespace tobrix::host
