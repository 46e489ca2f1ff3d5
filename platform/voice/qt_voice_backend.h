#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

#include "platform/voice/voice_recorder.h"

namespace tobrix::platform {

// The recording system here: a QAudioSource on the default input hears the take (16-bit mono at
// the recording's rate) and gives the level; a GStreamer pipeline of our own (appsrc, avenc_aac,
// mp4mux) encodes the samples as they come into the take's file, under exactly the path it was
// given. Qt 6.4's QMediaRecorder is not used: its FFmpeg backend cannot encode AAC on Debian 12,
// and its GStreamer backend links the encoder while the input already runs, so the input often
// stops at once and the take comes out empty.
// Throws RecorderMissing when GStreamer or one of its elements is missing. Permission: desktops
// do not ask; it is granted when an input exists, and without one the question has no answer
// (so the recorder reports `unavailable`).
std::unique_ptr<VoiceBackend> makeQtVoiceBackend();

// The input level in dBFS of 16-bit little-endian samples (root mean square against full
// scale); minus infinity for silence, none for no samples.
std::optional<double> rmsDbOf(const QByteArray& samples);

}  // namespace tobrix::platform
