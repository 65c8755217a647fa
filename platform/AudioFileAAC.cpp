// The ".m4a" side of the audio file writer: AAC (FFmpeg's built-in "aac" encoder) in an MPEG-4 file,
// at the input's rate and channel count. Input buffers are float, non-interleaved; libswresample turns
// them into the encoder's sample layout, an audio FIFO cuts them into the encoder's frames.
#include "platform/AudioFile.h"
#include "platform/Files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Owns every FFmpeg object of one ".m4a" file. The destructor frees whatever has been made so far,
// so a half-built Aac can be dropped at any step of openAac.
struct AudioFileWriter::Aac {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Timestamp of the next frame in samples, matching the encoder's 1/rate time base; drain
    // advances it by each frame's sample count.
    int64_t pts = 0;
    // Set only once avformat_write_header succeeds; closeAac writes a trailer only when it is set.
    bool headerWritten = false;
    // Sticky: after one failed write, every later write returns false and closeAac skips draining.
    bool failed = false;

    // The output file is closed through fmt->pb before its format context is freed.
    ~Aac() {
        if (packet) av_packet_free(&packet);
        if (frame) av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        if (swr) swr_free(&swr);
        if (enc) avcodec_free_context(&enc);
        if (fmt) {
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }

    // Sends one frame (or the flush when null) and writes every packet that comes out.
    bool encode(AVFrame* f) {
        // A null frame switches the encoder to flushing, after which receive ends with
        // AVERROR_EOF.
        if (avcodec_send_frame(enc, f) < 0) return false;
        for (;;) {
            const int rc = avcodec_receive_packet(enc, packet);
            // EAGAIN means the encoder needs more input and EOF follows the flush; both end the
            // loop without error.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            // Rescaled because the muxer may choose its own stream time base when the header is
            // written.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(fmt, packet) < 0) return false;
        }
    }

    // Encodes whole encoder frames from the FIFO; with `all`, the short last one too.
    bool drain(bool all) {
        // Falls back to 1024 when the encoder does not fix a frame size.
        const int size = enc->frame_size > 0 ? enc->frame_size : 1024;
        // Example with size 1024 and 2500 samples queued: two frames of 1024 go out and 452 stay
        // behind; with `all` set, a third frame of 452 follows.
        while (av_audio_fifo_size(fifo) >= size || (all && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(size, av_audio_fifo_size(fifo));
            // Releases the previous frame's buffers and settings before this frame is set up and
            // given fresh buffers.
            av_frame_unref(frame);
            frame->nb_samples = n;
            frame->format = enc->sample_fmt;
            frame->sample_rate = enc->sample_rate;
            if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0) return false;
            if (av_frame_get_buffer(frame, 0) < 0) return false;
            // Fewer samples than asked for counts as failure.
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), n) < n) return false;
            frame->pts = pts;
            pts += n;
            if (!encode(frame)) return false;
        }
        return true;
    }
};

AudioFileWriter::AudioFileWriter() = default;
// Closing in the destructor finishes the file even when the caller never calls close.
AudioFileWriter::~AudioFileWriter() { close(); }

std::unique_ptr<AudioFileWriter> AudioFileWriter::openAac(const std::string& path, const AudioFileSettings& settings,
                                                          const AudioFormat& processingFormat, OSStatus& status) {
    const OSStatus fmtErr = OSStatus(fourCC("fmt?"));
    // Input must be float32 at exactly the settings' rate and channel count, at most 8 channels,
    // because the resampler below changes only layout and sample format.
    if (!(settings.sampleRate > 0) || settings.channels < 1 || settings.channels > 8 ||
        processingFormat.channelCount != settings.channels || processingFormat.sampleRate != settings.sampleRate ||
        processingFormat.commonFormat != CommonFormat::float32 || settings.bitRate == 0) {
        status = fmtErr;
        return nullptr;
    }
    if (Files::shouldFail(path, Files::Op::open)) {
        status = OSStatus(fourCC("wht?"));
        return nullptr;
    }
    // Made owner-only before FFmpeg opens it: FFmpeg keeps the mode of a file that exists.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        status = OSStatus(fourCC("wht?"));
        return nullptr;
    }
    ::fchmod(fd, 0600);
    ::close(fd);

    auto a = std::make_unique<Aac>();
    // Each later failure frees the FFmpeg objects (closing the output) and then unlinks the
    // partial file, so a refused open leaves nothing at the path.
    auto failed = [&](OSStatus st) -> std::unique_ptr<AudioFileWriter> {
        status = st;
        a.reset();
        ::unlink(path.c_str());
        return nullptr;
    };
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) return failed(fmtErr);
    // The "ipod" muxer writes the MPEG-4 container used for ".m4a".
    if (avformat_alloc_output_context2(&a->fmt, nullptr, "ipod", path.c_str()) < 0 || !a->fmt) return failed(fmtErr);
    a->enc = avcodec_alloc_context3(codec);
    if (!a->enc) return failed(fmtErr);
    a->enc->sample_rate = int(settings.sampleRate);
    a->enc->bit_rate = settings.bitRate;
    // Uses the encoder's first supported sample format, or planar float when it lists none.
    a->enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&a->enc->ch_layout, int(settings.channels));
    a->enc->time_base = AVRational{1, a->enc->sample_rate};
    // When the container wants codec setup in its header, the encoder must put it in extradata
    // rather than in each packet.
    if (a->fmt->oformat->flags & AVFMT_GLOBALHEADER) a->enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(a->enc, codec, nullptr) < 0) return failed(fmtErr);
    a->stream = avformat_new_stream(a->fmt, nullptr);
    if (!a->stream) return failed(fmtErr);
    a->stream->time_base = a->enc->time_base;
    if (avcodec_parameters_from_context(a->stream->codecpar, a->enc) < 0) return failed(fmtErr);
    // Reopens by path; the earlier ::open has already truncated the file and set its mode.
    if (avio_open(&a->fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return failed(OSStatus(fourCC("wht?")));
    if (avformat_write_header(a->fmt, nullptr) < 0) return failed(fmtErr);
    a->headerWritten = true;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, int(settings.channels));
    // Input and output rates are the same, so the resampler only changes channel layout and sample
    // format.
    if (swr_alloc_set_opts2(&a->swr, &a->enc->ch_layout, a->enc->sample_fmt, a->enc->sample_rate, &inLayout,
                            AV_SAMPLE_FMT_FLTP, a->enc->sample_rate, 0, nullptr) < 0 ||
        swr_init(a->swr) < 0)
        return failed(fmtErr);
    // Starts with room for 4096 samples; av_audio_fifo_write grows it as needed.
    a->fifo = av_audio_fifo_alloc(a->enc->sample_fmt, int(settings.channels), 4096);
    a->frame = av_frame_alloc();
    a->packet = av_packet_alloc();
    if (!a->fifo || !a->frame || !a->packet) return failed(fmtErr);

    std::unique_ptr<AudioFileWriter> w(new AudioFileWriter());
    w->aac_ = std::move(a);
    w->channels_ = settings.channels;
    return w;
}

bool AudioFileWriter::writeAac(const PCMBuffer& buffer) {
    Aac& a = *aac_;
    if (a.failed || buffer.format().channelCount != channels_ || !buffer.floatChannelData()) return false;
    const int n = int(buffer.frameLength());
    // An empty buffer needs no conversion and leaves the FIFO as it is.
    if (n == 0) return true;
    uint8_t** converted = nullptr;
    // Scratch space for n samples in the encoder's format, allocated and freed on every call.
    if (av_samples_alloc_array_and_samples(&converted, nullptr, int(channels_), n, a.enc->sample_fmt, 0) < 0)
        return false;
    std::vector<const uint8_t*> in(channels_);
    for (uint32_t c = 0; c < channels_; ++c) in[c] = reinterpret_cast<const uint8_t*>(buffer.floatChannelData()[c]);
    const int got = swr_convert(a.swr, converted, n, in.data(), n);
    // The FIFO write runs only after conversion succeeds. drain(false) sends only full frames, and
    // any remainder waits for the next write or for close.
    bool ok = got >= 0 && av_audio_fifo_write(a.fifo, reinterpret_cast<void**>(converted), got) == got && a.drain(false);
    // Frees the sample buffer first, then the array of plane pointers.
    av_freep(&converted[0]);
    av_freep(&converted);
    if (!ok) a.failed = true;
    return ok;
}

bool AudioFileWriter::closeAac() {
    if (!aac_) return true;
    // Flush order: the short last frame from the FIFO, then a null frame to empty the encoder,
    // then the trailer.
    bool ok = !aac_->failed && aac_->drain(true) && aac_->encode(nullptr);
    // The trailer is written even after a failure as long as the header exists, so the container
    // is still finished.
    if (aac_->headerWritten) ok = av_write_trailer(aac_->fmt) == 0 && ok;
    // Resetting aac_ makes any later close return true.
    aac_.reset();
    return ok;
}

}  // namespace platform
