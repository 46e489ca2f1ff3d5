#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tobrix::test {

// Words said into the default output of the private sound server of scripts/with_pulseaudio, whose
// default input (the microphone) hears that output. They are synthesised into a file first, and
// the whole file reaches the sound server before its first sample plays: a busy machine may delay
// the words but cannot tear gaps into them (a synthesiser speaking live stalls with its thread and
// the output fills the gap with silence).
class SpokenWords {
  public:
    // Synthesises the words with espeak-ng (its options first: "-v", "en-us", "-s", "160"); blocks.
    // False, with the reason in error(), when there is no sound to play.
    bool synthesize(const QStringList& options, const QString& words);
    // Starts playing what was synthesised; false when the player did not start.
    bool play();
    // True from play() until the last sample has been played.
    bool playing() const { return player_.state() != QProcess::NotRunning; }
    const QString& error() const { return error_; }

  private:
    QTemporaryDir folder_;
    QString path_;
    QProcess player_;
    QString error_;
};

}  // namespace tobrix::test
