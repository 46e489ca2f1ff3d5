#pragma once

// Offline speech to text for the assistant: the app's recording (AAC in MPEG-4) decoded to 16 kHz
// mono and recognised with a grammar of the words the assistant's rules can use.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tobrix::server::speech {

// The longest recording read; the app stops a take well before.
inline constexpr int kMaxSeconds = 35;

// 16 kHz mono signed 16-bit samples; nothing when the bytes are not an AAC recording in an
// MPEG-4 container, or when it runs longer than kMaxSeconds.
std::optional<std::vector<std::int16_t>> decodeAudio(const std::string& bytes);

// Whether the recogniser's dictionary has a (lower-case) word.
using KnownWord = std::function<bool(const std::string& word)>;
// A JSGF grammar made of words the recogniser knows; empty for none.
using GrammarOf = std::function<std::string(const KnownWord& known)>;

// The words heard, lower case, listening for what the grammar allows. When the grammar hears
// nothing, the general English model is asked instead. Recognitions run one at a time.
std::string recognise(const std::vector<std::int16_t>& samples, const GrammarOf& grammar);

}  // namespace tobrix::server::speech
