/*
 * Answers the host's questions on Linux: backup marking and change watching do nothing, the
 * transparency switch comes from the environment, and photos go to imageToJpeg with the stored
 * limits.
 */
#include "host/src/linux/linux_host_platform.h"

namespace tobrix::host {

int LinuxHostPlatform::excludeFromBackup(const QStringList& paths) {
    (void)paths;
    return 0;
}

bool LinuxHostPlatform::reduceTransparency() {
    // An unset variable gives an empty array, which matches none of the three words and so means
    // off.
    const QByteArray value = qgetenv(kReduceTransparencyVariable).trimmed().toLower();
    return value == "1" || value == "true" || value == "yes";
}

void LinuxHostPlatform::watchReduceTransparency(std::function<void(bool)> onChange) {
    (void)onChange;
}

std::optional<QByteArray> LinuxHostPlatform::jpegFromImage(const QByteArray& bytes) const {
    return imageToJpeg(bytes, limits_);
}

}  // namespace tobrix::host
