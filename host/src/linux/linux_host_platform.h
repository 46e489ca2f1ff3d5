#pragma once

#include "host/src/host_platform.h"
#include "host/src/linux/image_to_jpeg.h"

namespace tobrix::host {

// The environment variable that stands for the reduce-transparency switch Linux desktops lack.
inline constexpr const char* kReduceTransparencyVariable = "TOBRIX_REDUCE_TRANSPARENCY";

// Linux answers:
// - Backups: Linux has no system-wide "exclude from backup" mark that backup tools honour (each
//   tool keeps its own exclusion list), so nothing is marked and the answer is 0. The app ignores
//   the count; the database sits in the application-data folder, which users usually back up
//   together with their other data anyway.
// - Reduce transparency: desktops offer no such setting, so it is read from
//   TOBRIX_REDUCE_TRANSPARENCY ("1", "true" or "yes" mean on) at every call; it never changes
//   while the program runs.
// - JPEG conversion: libheif for HEIF files, Qt's image readers for the rest, within limits.
class LinuxHostPlatform final : public HostPlatform {
  public:
    explicit LinuxHostPlatform(ImageLimits limits = ImageLimits()) : limits_(limits) {}

    int excludeFromBackup(const QStringList& paths) override;
    bool reduceTransparency() override;
    void watchReduceTransparency(std::function<void(bool)> onChange) override;
    std::optional<QByteArray> jpegFromImage(const QByteArray& bytes) const override;

  private:
    ImageLimits limits_;
};

}  // namespace tobrix::host
