#pragma once

#include <memory>

#include "platform/voice/voice_recorder.h"

namespace tobrix::platform {

// Chooses the media backend that can record AAC here, before Qt Multimedia starts: Qt 6.4's
// FFmpeg backend fails to encode AAC on this system, while GStreamer's works once its libav AAC
// encoder (ranked "none" by the distribution) may be picked. Call at start, before anything
// plays or records; later calls change nothing that is already running.
void prepareMediaBackend();

// The recording system on Qt Multimedia: a QMediaRecorder on the default input for the take and
// a QAudioSource on the same input for the level. Throws RecorderMissing when the system cannot
// encode AAC in MPEG-4. Permission: desktops do not ask; it is granted when an input exists, and
// without one the question has no answer (so the recorder reports `unavailable`).
std::unique_ptr<VoiceBackend> makeQtVoiceBackend();

// The input level in dBFS of 16-bit little-endian samples (root mean square against full
// scale); minus infinity for silence, none for no samples.
std::optional<double> rmsDbOf(const QByteArray& samples);

}  // namespace tobrix::platform
