#pragma once

// Offline speech to text for the assistant: the app's recording (AAC in MPEG-4) decoded to 16 kHz
// mono and recognised with a grammar of the words the assistant's rules can use.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tobrix::server::speech {

// The longest recording read; the app stops a take well before.
inline constexpr int kMaxSeconds = 35;

// 16 kHz mono signed 16-bit samples; nothing when the bytes are not an AAC recording in an
// MPEG-4 container, or when it runs longer than kMaxSeconds.
std::optional<std::vector<std::int16_t>> decodeAudio(const std::string& bytes);

// The words heard, lower case. `vocabulary` (words or names of several words) makes the grammar;
// words the English dictionary does not know are left out of it. When the grammar hears nothing,
// the general English model is asked instead. Recognitions run one at a time.
std::string recognise(const std::vector<std::int16_t>& samples, const std::vector<std::string>& vocabulary);

}  // namespace tobrix::server::speech
