/*
 * Takes a recording from bytes to words in two separate steps. decodeAudio pulls the bytes through
 * FFmpeg's demuxer, decoder and resampler and collects 16 kHz mono samples, giving nothing as soon
 * as a stage fails. recognise hands such samples to one process-wide Recognizer, which tries the
 * caller's grammar first and falls back on the general model. That object owns a single decoder,
 * so a mutex covers a whole recognition, from building the grammar to copying out the words. The
 * small deleter types let unique_ptr release the FFmpeg objects on every early return.
 */
#include "server/src/speech.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/genrand.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace tobrix::server::speech {
namespace {

// Both the resampler's output rate and the factor in the length limit: 35 seconds times 16000
// gives at most 560000 samples.
constexpr int kRate = 16000;

// The recording in memory as the demuxer reads it.
struct Source {
    // Borrowed, not copied: the string must outlive the AVIOContext that reads through this
    // struct.
    const std::string* bytes;
    std::int64_t at = 0;
};

// Read callback for FFmpeg: copies up to size bytes and moves the position on. The end must be
// reported as AVERROR_EOF, not as 0. With 40000 bytes and requests of 16384 it returns 16384,
// 16384, 7232 and then the end code.
int readBytes(void* opaque, std::uint8_t* buffer, int size) {
    auto* source = static_cast<Source*>(opaque);
    const auto left = static_cast<std::int64_t>(source->bytes->size()) - source->at;
    if (left <= 0) {
        return AVERROR_EOF;
    }
    const auto n = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buffer, source->bytes->data() + source->at, static_cast<std::size_t>(n));
    source->at += n;
    return n;
}

// Seek callback for FFmpeg. AVSEEK_SIZE asks for the total length and leaves the position alone;
// the other cases turn the offset into an absolute one first. AVSEEK_FORCE is a flag added to
// whence, so it is masked off before the switch.
std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence) {
    auto* source = static_cast<Source*>(opaque);
    const auto size = static_cast<std::int64_t>(source->bytes->size());
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += source->at;
            break;
        case SEEK_END:
            offset += size;
            break;
        default:
            return -1;
    }
    // An offset equal to the size is allowed: the next read then reports the end. A refused seek
    // leaves the position as it was.
    if (offset < 0 || offset > size) {
        return -1;
    }
    source->at = offset;
    return offset;
}

// The FFmpeg free functions take a pointer to the pointer and null it; here that is the deleter's
// own parameter, which is enough because unique_ptr has let go by then.
struct FormatFree {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct IoFree {
    void operator()(AVIOContext* io) const {
        // The buffer is freed through the context because FFmpeg may have replaced the one it was
        // given, and avio_context_free does not free it.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Appends the resampled frame (or, for null, what the resampler still holds); false past the limit.
bool convert(SwrContext* swr, const AVFrame* frame, std::vector<std::int16_t>& out) {
    // A null frame means zero input samples, which makes swr_convert flush its delayed samples.
    const int in = frame != nullptr ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(swr, in);
    if (room < 0) {
        return false;
    }
    // The vector grows by the upper bound swr_get_out_samples gave, is written in place, and is
    // then cut to the number really made. A 1024-sample frame at 48000 Hz, for instance, ends up
    // adding about 341 samples.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(room));
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const int made =
        swr_convert(swr, &target, room,
                    frame != nullptr ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, in);
    // The vector keeps its enlarged size here; decodeAudio discards it on false.
    if (made < 0) {
        return false;
    }
    out.resize(start + static_cast<std::size_t>(made));
    // Checked after each frame, so an overlong recording stops early instead of being decoded to
    // its end. Exactly 560000 samples still pass.
    return out.size() <= static_cast<std::size_t>(kMaxSeconds) * kRate;
}

// Moves every frame the decoder has ready into out. One packet may give no frame or several, so it
// loops until the decoder asks for more input (EAGAIN) or has been flushed (EOF); both count as
// success. Emptying it after each packet also keeps the next avcodec_send_packet from being turned
// away with EAGAIN, which decodeAudio would treat as a failure.
bool drain(AVCodecContext* codec, SwrContext* swr, AVFrame* frame, std::vector<std::int16_t>& out) {
    for (;;) {
        const int rc = avcodec_receive_frame(codec, frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
            return true;
        }
        if (rc < 0 || !convert(swr, frame, out)) {
            return false;
        }
    }
}

// ---- recognition ----------------------------------------------------------------------------

class Recognizer {
  public:
    Recognizer() {
        err_set_logfp(nullptr);
        // Debian's general US English model: acoustic model, dictionary and language model. A take
        // is decoded whole, so its cepstral mean is taken over all of it (the live estimate gets
        // the first words wrong), and a little dither keeps digital silence from upsetting it.
        const std::filesystem::path model = std::filesystem::path(TOBRIX_SPEECH_MODEL_DIR) / "en-us";
        const std::string acoustic = (model / "en-us").string();
        const std::string dictionary = (model / "cmudict-en-us.dict").string();
        const std::string language = (model / "en-us.lm.bin").string();
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-dict", dictionary.c_str(),
                              "-lm", language.c_str(), "-cmn", "batch", "-dither", "yes", "-seed", "1",
                              "-logfn", "/dev/null", nullptr);
        // A model that cannot be loaded throws nothing: decoder_ stays null and recognise then
        // returns empty text.
        decoder_ = config_ != nullptr ? ps_init(config_) : nullptr;
        // The search of the general model, active after start-up.
        if (decoder_ != nullptr && ps_get_search(decoder_) != nullptr) {
            // Copied now, because recognise switches searches and ps_get_search would later name a
            // grammar instead.
            general_ = ps_get_search(decoder_);
        }
    }
    ~Recognizer() {
        if (decoder_ != nullptr) {
            ps_free(decoder_);
        }
        if (config_ != nullptr) {
            cmd_ln_free_r(config_);
        }
    }
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    std::string recognise(const std::vector<std::int16_t>& samples, const GrammarOf& grammarOf) {
        // Held while grammarOf runs as well, since its word lookups use the shared decoder. The
        // callback must therefore not call recognise itself: the mutex is not recursive and the
        // thread would block on itself.
        std::lock_guard lock(mutex_);
        if (decoder_ == nullptr) {
            return {};
        }
        // Two grammar searches take turns: the one replaced is never the one in use.
        const char* name = useA_ ? "grammar_a" : "grammar_b";
        // Flipped on each call that gets this far, even if its grammar turns out empty, so the
        // names run grammar_a, grammar_b, grammar_a.
        useA_ = !useA_;
        const std::string grammar = grammarOf([this](const std::string& word) {
            char* pronunciation = ps_lookup_word(decoder_, word.c_str());
            if (pronunciation == nullptr) {
                return false;
            }
            // ps_lookup_word returns an allocated string that the caller must free; just its
            // presence matters here.
            ckd_free(pronunciation);
            return true;
        });
        // Stays empty when there is no grammar, when it does not compile, when it cannot be
        // selected, or when it hears nothing. All four lead to the general search below.
        std::string heard;
        if (!grammar.empty() && ps_set_jsgf_string(decoder_, name, grammar.c_str()) == 0 &&
            ps_set_search(decoder_, name) == 0) {
            heard = decode(samples);
        }
        // The same samples are decoded a second time, so a take the grammar does not match costs
        // two passes.
        if (heard.empty() && !general_.empty() && ps_set_search(decoder_, general_.c_str()) == 0) {
            heard = decode(samples);
        }
        return heard;
    }

  private:
    // Runs the samples through whichever search is active. The caller must hold the mutex and have
    // selected the search.
    std::string decode(const std::vector<std::int16_t>& samples) {
        // The dither noise starts afresh for every take, so a take is heard the same every time.
        genrand_seed(1);
        if (ps_start_utt(decoder_) < 0) {
            return {};
        }
        // FALSE keeps the search running during the call, and TRUE says this is the whole
        // utterance, which batch cepstral normalisation needs.
        ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE);
        ps_end_utt(decoder_);
        std::int32_t score = 0;
        const char* hypothesis = ps_get_hyp(decoder_, &score);
        // The hypothesis belongs to the decoder, so it is copied before another utterance can
        // replace it.
        return hypothesis != nullptr ? std::string(hypothesis) : std::string();
    }

    std::mutex mutex_;
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
    bool useA_ = true;
    std::string general_;
};

}  // namespace

// The order of the locals matters: they are destroyed in reverse, so the format context closes
// before the I/O context it reads through, and that one goes before source.
std::optional<std::vector<std::int16_t>> decodeAudio(const std::string& bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    Source source{&bytes};
    constexpr int kBuffer = 16 * 1024;
    // Must come from av_malloc, because FFmpeg may free or reallocate it. Until the I/O context
    // exists, nothing else owns it, hence the manual av_free below.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
    if (buffer == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<AVIOContext, IoFree> io(
        avio_alloc_context(buffer, kBuffer, 0, &source, &readBytes, nullptr, &seekBytes));
    if (!io) {
        av_free(buffer);
        return std::nullopt;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        return std::nullopt;
    }
    raw->pb = io.get();
    // Tells avformat_close_input to leave pb alone; IoFree releases it, and without the flag it
    // could be freed twice.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the MPEG-4 demuxer reads the upload, whatever its bytes claim to be.
    if (avformat_open_input(&raw, nullptr, av_find_input_format("mp4"), nullptr) < 0) {
        return std::nullopt;  // avformat_open_input frees the context on failure
    }
    std::unique_ptr<AVFormatContext, FormatFree> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return std::nullopt;
    }
    const AVCodec* decoder = nullptr;
    // Picks the best audio stream and its decoder together; a file without audio gives a negative
    // index.
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr || decoder->id != AV_CODEC_ID_AAC) {
        return std::nullopt;
    }
    std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return std::nullopt;
    }
    // The input side is described from the opened codec, so this has to follow avcodec_open2.
    SwrContext* swrRaw = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swrRaw, &mono, AV_SAMPLE_FMT_S16, kRate, &codec->ch_layout, codec->sample_fmt,
                            codec->sample_rate, 0, nullptr) < 0) {
        return std::nullopt;
    }
    std::unique_ptr<SwrContext, SwrFree> swr(swrRaw);
    if (swr_init(swr.get()) < 0) {
        return std::nullopt;
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame) {
        return std::nullopt;
    }
    std::vector<std::int16_t> out;
    // Packets of other streams are skipped but still unreferenced, since the one packet object is
    // reused. Releasing it right after sending is fine: the decoder keeps its own reference to the
    // data.
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        const bool ours = packet->stream_index == stream;
        const bool sent = !ours || avcodec_send_packet(codec.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        if (!sent || (ours && !drain(codec.get(), swr.get(), frame.get(), out))) {
            return std::nullopt;
        }
    }
    // Flushes in pipeline order: the null packet makes the decoder give up its last frames, those
    // pass through the resampler, and then the resampler's own tail is taken. Another order would
    // lose the end of the recording.
    if (avcodec_send_packet(codec.get(), nullptr) < 0 || !drain(codec.get(), swr.get(), frame.get(), out) ||
        !convert(swr.get(), nullptr, out)) {
        return std::nullopt;
    }
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

std::string recognise(const std::vector<std::int16_t>& samples, const GrammarOf& grammar) {
    // Built on the first call, so the models load once; C++ makes concurrent first callers wait
    // for that to finish.
    static Recognizer recognizer;
    return recognizer.recognise(samples, grammar);
}

}  // namespace tobrix::server::speech
