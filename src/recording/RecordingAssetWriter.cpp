#include "recording/RecordingAssetWriter.h"

#include "base/OneShot.h"
#include "base/SystemLog.h"
#include "recording/LibavHandles.h"
#include "recording/RecordingError.h"

#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zandrel {

namespace {

// Fine enough for any capture clock (11 µs) and the usual MP4 video timescale.
constexpr AVRational kVideoTimeBase{1, 90000};
// A frame's duration when its sample gives none: one frame at 30 per second.
constexpr std::int64_t kDefaultFrameTicks = 90000 / 30;
constexpr int kAudioRate = 48000;
constexpr int kAudioChannels = 2;
constexpr std::int64_t kAudioBitRate = 128000;
// Audio stamped further than this (5 ms) from where the running audio timeline expects it is a
// gap (filled with silence) or an overlap (cut off), not jitter.
constexpr std::int64_t kAudioSlackSamples = kAudioRate / 200;
// Silence for a hole in the audio goes to the encoder in steps of this many samples (a second).
constexpr std::int64_t kAudioFillStep = kAudioRate;
// Sound that comes before the first frame is held for it, at most this many samples (the
// newest): the sound's start holds its first buffers for up to two seconds.
constexpr std::int64_t kEarlyAudioSamples = 3 * kAudioRate;
// Frames waiting for the encoder: a second of them at the movie's 30 a second, so that a one-off
// stall of the encoder (a busy machine's scheduler, a slow key frame, the disk) costs the movie
// latency, not frames. With three, a 4K recording on a loaded machine dropped frames every few
// seconds. At most 400 MB of them (a second at 4K is 373 MB; 1080p 93 MB), so larger movies wait
// fewer frames (8K: 8), never fewer than three. The memory is taken only while frames wait (see
// kPooledVideoBytes); an encoder behind for longer than the queue holds drops frames, counted and
// logged when the movie is finished.
constexpr int kQueuedVideoFrames = 30;
constexpr std::size_t kQueuedVideoBytes = 400u << 20;
// Frames the pool keeps for reuse, by their bytes: what a recording keeping pace cycles through
// (one converted, one encoded, one waiting; eight at 1080p, three at 4K: 37 MB). The blocks of a
// stall beyond these are fresh ones, given back once encoded.
constexpr std::size_t kPooledVideoBytes = 24u << 20;
// Black frames the encoder gets before a recording's first: it makes its frames and reference
// planes over its first three.
constexpr int kWarmUpFrames = 3;
// The muxer writes the movie's header (and with it every fragment) only once each track holds a
// sample: an audio track that never gets one would keep the whole movie in memory and the file
// empty, also after a kill. After this long without sound (beyond the sound's own start, which
// holds its first buffers for up to two seconds), the header goes out before the next frame.
constexpr std::int64_t kAudioWaitTicks = 5 * 90000;

std::int64_t rescaled(const Libav& av, MediaTime t, std::int64_t timescale)
{
    return av.av_rescale_rnd(t.value, timescale, t.timescale, AVRounding(AV_ROUND_NEAR_INF));
}
std::int64_t toVideoTicks(const Libav& av, MediaTime t) { return rescaled(av, t, kVideoTimeBase.den); }
std::int64_t toAudioSamples(const Libav& av, MediaTime t) { return rescaled(av, t, kAudioRate); }

// The file's descriptor, closed once.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const { return m_fd; }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    // 0 on success, else the errno of the failed close.
    int close()
    {
        if (m_fd < 0)
            return 0;
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

} // namespace

struct RecordingAssetWriter::Impl {
    explicit Impl(std::shared_ptr<const Libav> libav)
        : library(std::move(libav)),
          av(*library),
          packet(LibavHandles::owned<LibavHandles::Packet>(av, av.av_packet_alloc()))
    {
    }

    // First, so that it goes last: the libraries stay open until every handle below is freed
    // and the encoder's threads have ended.
    std::shared_ptr<const Libav> library;
    const Libav& av;
    QString path;
    FileDescriptor fd;
    int ioError = 0; // the first errno of a write, kept for the error text
    LibavHandles::Io io;
    LibavHandles::Output format;
    LibavHandles::Codec video;
    LibavHandles::Codec audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    LibavHandles::Packet packet;
    LibavHandles::Frame audioFrame;
    QSize size;
    bool removed = false;
    std::optional<QString> error;
    // The file's length after the header and after the last write that went through: the
    // muxer holds a fragment in memory until it is whole and every write is flushed, so the
    // file then ends with a whole fragment.
    off_t headerEnd = 0;
    off_t whole = 0;

    // Session fields.
    bool hasStartedSession = false;
    MediaTime sessionStart;
    MediaTime lastVideoTime{0, 1};
    std::int64_t lastVideoTick = -1;
    // Durations of frames in the encoder, by presentation tick: the muxer needs each packet's
    // duration (the last sample of a fragment has no successor to measure it by).
    std::deque<std::pair<std::int64_t, std::int64_t>> durations;

    // Audio: planar samples waiting for a whole encoder frame, and the timeline position (in
    // samples from the session start) of the first of them.
    std::vector<float> pending[kAudioChannels];
    std::int64_t pendingStart = 0;
    bool audioTimelineStarted = false;
    // A long hole being filled with silence a slice at a time: the samples of silence still to
    // encode, and the sound that came meanwhile, in order.
    std::int64_t fillLeft = 0;
    std::deque<AudioSample> heldAudio;
    // Sound that came before the first frame, and its samples.
    std::deque<AudioSample> earlyAudio;
    std::int64_t earlySamples = 0;
    // Audio packets muxed so far; whether the header was sent out without waiting for one.
    std::int64_t audioPackets = 0;
    bool headerForced = false;
    // The next frame is a key frame: the encoder has seen warm-up frames that the file never
    // got.
    bool forceKeyFrame = false;

    ~Impl()
    {
        // Unless finished, the muxer goes without its trailer: the file keeps the fragments
        // written so far, as after a crash.
        format.reset();
        io.reset();
    }

    static int writeBytes(void* opaque, std::uint8_t* data, int size)
    {
        auto* self = static_cast<Impl*>(opaque);
        const std::uint8_t* p = data;
        std::size_t left = std::size_t(size);
        while (left > 0) {
            const ssize_t n = ::write(self->fd.get(), p, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (!self->ioError)
                    self->ioError = errno;
                return AVERROR(errno);
            }
            p += n;
            left -= std::size_t(n);
        }
        return size;
    }

    static std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<Impl*>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(self->fd.get(), &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->fd.get(), off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : std::int64_t(at);
    }

    QString describe(int code) const
    {
        if (ioError)
            return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(ioError)));
        return QStringLiteral("cannot write %1: %2").arg(path, av.errorText(code));
    }

    void fail(const QString& why)
    {
        if (!error)
            error = why;
    }

    void markWhole()
    {
        if (const off_t at = ::lseek(fd.get(), 0, SEEK_CUR); at >= 0)
            whole = at;
    }

    // After a write that failed part-way (a full disk): the file goes back to its last whole
    // fragment, so that it plays to its end, and is closed, so nothing more reaches it.
    void keepWhole()
    {
        if (fd.get() >= 0 && whole > 0)
            (void)::ftruncate(fd.get(), whole);
        fd.close();
    }

    // Whether the file holds a fragment beyond its header: something that plays.
    bool playable() const { return whole > headerEnd; }

    // Sends every packet the encoder has ready to the file; false after a write error.
    bool drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            const int r = av.avcodec_receive_packet(codec, packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                fail(QStringLiteral("the encoder failed: %1").arg(av.errorText(r)));
                return false;
            }
            if (codec == audio.get())
                ++audioPackets;
            if (codec == video.get() && packet->pts < 0) {
                // A warm-up frame's, never the movie's.
                av.av_packet_unref(packet.get());
                continue;
            }
            if (codec == video.get() && audio && audioPackets == 0 && !headerForced && packet->pts >= kAudioWaitTicks) {
                // Written before this frame: the first fragment ends where the wait did, not at
                // a key frame that may lie seconds later.
                const int flushed = av.av_write_frame(format.get(), nullptr);
                if (flushed < 0) {
                    fail(describe(flushed));
                    return false;
                }
                markWhole();
                headerForced = true;
            }
            if (codec == video.get()) {
                std::int64_t duration = kDefaultFrameTicks;
                while (!durations.empty() && durations.front().first < packet->pts)
                    durations.pop_front();
                if (!durations.empty() && durations.front().first == packet->pts) {
                    duration = durations.front().second;
                    durations.pop_front();
                }
                packet->duration = duration;
            }
            av.av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int w = av.av_write_frame(format.get(), packet.get());
            av.av_packet_unref(packet.get());
            if (w < 0) {
                fail(describe(w));
                return false;
            }
            markWhole();
        }
    }

    // Hands the encoder one frame of `pixels` at `tick`; false, with the reason kept, when it
    // refuses.
    bool sendVideo(const PixelBuffer& pixels, std::int64_t tick)
    {
        auto frame = LibavHandles::owned<LibavHandles::Frame>(av, av.av_frame_alloc());
        if (!frame)
            return false;
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = pixels.width();
        frame->height = pixels.height();
        // The encoder reads the caller's planes in place; the buffer reference keeps them
        // alive for as long as it holds the frame.
        auto* keep = new PixelBuffer(pixels);
        frame->buf[0] = av.av_buffer_create(
            nullptr, 0, [](void* opaque, std::uint8_t*) { delete static_cast<PixelBuffer*>(opaque); }, keep, 0);
        if (!frame->buf[0]) {
            delete keep;
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            frame->data[i] = const_cast<std::uint8_t*>(pixels.plane(i));
            frame->linesize[i] = pixels.stride(i);
        }
        frame->pts = tick;
        if (tick >= 0 && std::exchange(forceKeyFrame, false))
            frame->pict_type = AV_PICTURE_TYPE_I;
        const int r = av.avcodec_send_frame(video.get(), frame.get());
        if (r < 0) {
            fail(QStringLiteral("the video encoder refused a frame: %1").arg(av.errorText(r)));
            return false;
        }
        return true;
    }

    bool encodeVideo(const VideoSample& sample, std::int64_t tick, std::int64_t duration)
    {
        durations.emplace_back(tick, duration);
        return sendVideo(sample.pixels, tick) && drain(video.get(), videoStream);
    }

    // Encodes `frames` ahead of the movie, at negative times, and throws their packets away:
    // the encoder's frames and reference planes are made and paged in now rather than while
    // the movie's first frames wait for them. The movie still starts with a key frame.
    bool warmUp(const std::vector<PixelBuffer>& frames)
    {
        const auto count = std::int64_t(frames.size());
        for (std::int64_t i = 0; i < count; ++i) {
            if (!sendVideo(frames[std::size_t(i)], i - count))
                return false;
            // Nothing is muxed yet: every packet out now is a warm-up frame's.
            while (av.avcodec_receive_packet(video.get(), packet.get()) >= 0)
                av.av_packet_unref(packet.get());
        }
        forceKeyFrame = true;
        return true;
    }

    enum class Remainder { keep, pad, shortLast };

    // Encodes whole encoder frames from the pending samples. The remainder stays, or is
    // padded with silence to a whole frame (the encoder takes a short frame only as its last),
    // or goes as that short last frame.
    bool encodeAudio(Remainder remainder)
    {
        const std::size_t frameSize = std::size_t(audio->frame_size > 0 ? audio->frame_size : 1024);
        if (remainder == Remainder::pad && pending[0].size() % frameSize)
            for (auto& channel : pending)
                channel.resize(channel.size() + frameSize - channel.size() % frameSize, 0.0f);
        while (pending[0].size() >= frameSize || (remainder == Remainder::shortLast && !pending[0].empty())) {
            const int n = int(std::min(pending[0].size(), frameSize));
            AVFrame* f = audioFrame.get();
            av.av_frame_unref(f);
            f->format = AV_SAMPLE_FMT_FLTP;
            f->nb_samples = n;
            f->sample_rate = kAudioRate;
            av.av_channel_layout_default(&f->ch_layout, kAudioChannels);
            if (av.av_frame_get_buffer(f, 0) < 0)
                return false;
            for (int c = 0; c < kAudioChannels; ++c) {
                std::memcpy(f->data[c], pending[c].data(), std::size_t(n) * sizeof(float));
                pending[c].erase(pending[c].begin(), pending[c].begin() + n);
            }
            f->pts = pendingStart;
            pendingStart += n;
            const int r = av.avcodec_send_frame(audio.get(), f);
            if (r < 0) {
                fail(QStringLiteral("the audio encoder refused a frame: %1").arg(av.errorText(r)));
                return false;
            }
            if (!drain(audio.get(), audioStream))
                return false;
        }
        return true;
    }

    bool flushEncoders()
    {
        bool ok = true;
        if (video) {
            av.avcodec_send_frame(video.get(), nullptr);
            ok = drain(video.get(), videoStream) && ok;
        }
        if (audio) {
            ok = encodeAudio(Remainder::shortLast) && ok;
            av.avcodec_send_frame(audio.get(), nullptr);
            ok = drain(audio.get(), audioStream) && ok;
        }
        return ok;
    }
};

struct RecordingAssetWriter::DropCounters {
    std::atomic<int> videoQueueFull{0}, videoNotLater{0}, videoRefused{0};
    std::atomic<int> audioQueueFull{0}, audioBeforeSession{0}, audioRefused{0};
};

RecordingAssetWriter::RecordingAssetWriter() : RecordingAssetWriter(LibavFiles::built()) {}

RecordingAssetWriter::RecordingAssetWriter(LibavFiles libraries)
    : m_libraries(std::move(libraries)),
      m_drops(std::make_unique<DropCounters>()),
      m_queue(QStringLiteral("writerQueue"))
{
}

RecordingAssetWriter::~RecordingAssetWriter()
{
    const Status s = m_status.load();
    if ((s == Status::writing || s == Status::unknown) && m_queue.sync([this] { return bool(m_impl); }))
        (void)finishAndWait();
}

Result<void> RecordingAssetWriter::setup(const QString& path, bool includeAudio, double width, double height)
{
    if (m_queue.sync([this] { return bool(m_impl); }))
        return Result<void>::failure(QStringLiteral("the writer is set up already"));
    // Opened here, on first use, rather than linked: before the file is made, so a machine
    // without FFmpeg gets the loader's reason and nothing on disk.
    const Result<std::shared_ptr<const Libav>> loaded = Libav::load(m_libraries);
    if (!loaded)
        return Result<void>(loaded.error());
    const Libav& av = *loaded.value();
    // The bit rate comes from the fractional size, the frame from its truncation.
    const double truncatedWidth = std::trunc(width), truncatedHeight = std::trunc(height);
    if (!(truncatedWidth >= 1 && truncatedHeight >= 1 && truncatedWidth <= 16384 && truncatedHeight <= 16384))
        return Result<void>::failure(QStringLiteral("cannot record a %1x%2 movie").arg(width).arg(height));
    const QSize content{int(truncatedWidth), int(truncatedHeight)};
    const QSize even(content.width() + (content.width() & 1), content.height() + (content.height() & 1));

    auto impl = std::make_unique<Impl>(loaded.value());
    impl->path = path;
    impl->size = even;
    const std::int64_t bitRate = std::int64_t(width * height * 6.0);

    const QByteArray encoded = QFile::encodeName(path);
    // Exclusively, and not through a link planted at the name: an existing file is never
    // truncated or written through. The movie is the user's own file, like any other they make:
    // it gets their usual permissions (the umask decides), not a private mode they would have
    // to change before another program of theirs or another account they share with can read it.
    const int fd =
        ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, m_privateFile ? 0600 : 0666);
    if (fd < 0)
        return Result<void>::failure(
            QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    impl->fd.reset(fd);
    // From here on a failure removes the file this call created.
    auto failWith = [&](const QString& why) {
        impl.reset();
        ::unlink(encoded.constData());
        return Result<void>::failure(why);
    };

    AVFormatContext* rawFormat = nullptr;
    if (av.avformat_alloc_output_context2(&rawFormat, nullptr, "mp4", nullptr) < 0 || !rawFormat)
        return failWith(QStringLiteral("no MP4 muxer in this FFmpeg"));
    impl->format = LibavHandles::owned<LibavHandles::Output>(av, rawFormat);
    constexpr int kIoBuffer = 1 << 16;
    auto* ioBuffer = static_cast<std::uint8_t*>(av.av_malloc(kIoBuffer));
    if (!ioBuffer)
        return failWith(QStringLiteral("out of memory"));
    impl->io = LibavHandles::owned<LibavHandles::Io>(
        av, av.avio_alloc_context(ioBuffer, kIoBuffer, 1, impl.get(), nullptr, &Impl::writeBytes, &Impl::seekBytes));
    if (!impl->io) {
        av.av_free(ioBuffer);
        return failWith(QStringLiteral("out of memory"));
    }
    impl->format->pb = impl->io.get();
    // Every packet goes to the file as it is muxed, so a killed process leaves its fragments.
    impl->format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;

    const AVCodec* h264 = av.avcodec_find_encoder_by_name("libx264");
    if (!h264)
        return failWith(QStringLiteral("no H.264 encoder (libx264) in this FFmpeg"));
    impl->video = LibavHandles::owned<LibavHandles::Codec>(av, av.avcodec_alloc_context3(h264));
    if (!impl->video)
        return failWith(QStringLiteral("out of memory"));
    AVCodecContext* v = impl->video.get();
    v->width = even.width();
    v->height = even.height();
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = kVideoTimeBase;
    v->framerate = AVRational{30, 1};
    // Constant quality, with the bit rate as its ceiling: a mostly still screen costs a fraction
    // of it, a busy one no more than it. At a fixed average rate the encoder spent the whole
    // rate on any screen, still or not (movies 2.25 times the size of a constant-quality
    // encoder's). The ceiling is kept over a second, the key-frame interval, roughly: without
    // look-ahead the encoder can overshoot it by a third on a screen that changes wholly in
    // every frame.
    v->bit_rate = 0;
    v->rc_max_rate = bitRate;
    v->rc_buffer_size = int(std::min<std::int64_t>(bitRate, std::numeric_limits<int>::max()));
    // A key frame every 250 frames (about eight seconds; x264's own default, and so ffmpeg's),
    // plus the encoder's own at a change of scene. A key frame is the whole picture again: at
    // one a second a detailed, mostly still 4K screen cost four times the bytes. Fragments still
    // close every second, so a crash loses no more; fragments are read in order from the first,
    // which needs no key frame at the start of each.
    v->gop_size = 250;
    v->max_b_frames = 0;
    // The frames are BT.601 video range (PixelBuffer); say so, or players guess BT.709 for HD.
    v->color_range = AVCOL_RANGE_MPEG;
    v->colorspace = AVCOL_SPC_SMPTE170M;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_IEC61966_2_1;
    v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // One thread encodes 1080p at 30 frames a second in a third of the frame time; slices cost
    // a third more processor time, so only larger movies (4K: 3) get more, as they need them.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    v->thread_count = std::clamp(even.width() * even.height() / 2'500'000, 1, std::min(4, cores));
    AVDictionary* videoOptions = nullptr;
    av.av_dict_set(&videoOptions, "profile", "high", 0);
    // superfast is the quickest preset that keeps the High profile's tools (CABAC, 8x8
    // transforms); ultrafast drops to Constrained Baseline.
    av.av_dict_set(&videoOptions, "preset", "superfast", 0);
    // No look-ahead and no B-frames: a frame's packet leaves the encoder with the frame, so
    // memory stays flat at 4K and a crash loses only the open fragment.
    av.av_dict_set(&videoOptions, "tune", "zerolatency", 0);
    // 18 keeps 12-pixel text about as sharp as the fixed rate did: a still page of it comes back
    // at a luma PSNR of 49 dB against 50 (x264's default of 23 gives 44).
    av.av_dict_set(&videoOptions, "crf", "18", 0);
    // Whole-pixel motion search: what moves on a screen (scrolling, a dragged window, the
    // pointer) moves by whole pixels, so half- and quarter-pixel refinement finds nothing
    // better there, while it needs three interpolated copies of every reference frame (at 4K
    // about 26 MB for each of the two the encoder holds). Same quality at the same size on
    // screen content; on moving video in a window 2 to 7 % more bytes at the same quality.
    av.av_dict_set(&videoOptions, "x264-params", "subme=0", 0);
    // A frame asked to be a key frame is an IDR frame, which a player can start from: the
    // movie's first frame, after the warm-up frames that never reach the file.
    av.av_dict_set(&videoOptions, "forced-idr", "1", 0);
    const int videoOpened = av.avcodec_open2(v, h264, &videoOptions);
    av.av_dict_free(&videoOptions);
    if (videoOpened < 0)
        return failWith(QStringLiteral("cannot open the H.264 encoder: %1").arg(av.errorText(videoOpened)));
    impl->videoStream = av.avformat_new_stream(impl->format.get(), nullptr);
    if (!impl->videoStream || av.avcodec_parameters_from_context(impl->videoStream->codecpar, v) < 0)
        return failWith(QStringLiteral("cannot add the video track"));
    impl->videoStream->time_base = kVideoTimeBase;
    impl->videoStream->avg_frame_rate = AVRational{30, 1};

    if (includeAudio) {
        const AVCodec* aac = av.avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            return failWith(QStringLiteral("no AAC encoder in this FFmpeg"));
        impl->audio = LibavHandles::owned<LibavHandles::Codec>(av, av.avcodec_alloc_context3(aac));
        if (!impl->audio)
            return failWith(QStringLiteral("out of memory"));
        AVCodecContext* a = impl->audio.get();
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = kAudioRate;
        av.av_channel_layout_default(&a->ch_layout, kAudioChannels);
        a->bit_rate = kAudioBitRate;
        a->time_base = AVRational{1, kAudioRate};
        a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int audioOpened = av.avcodec_open2(a, aac, nullptr);
        if (audioOpened < 0)
            return failWith(QStringLiteral("cannot open the AAC encoder: %1").arg(av.errorText(audioOpened)));
        impl->audioStream = av.avformat_new_stream(impl->format.get(), nullptr);
        if (!impl->audioStream || av.avcodec_parameters_from_context(impl->audioStream->codecpar, a) < 0)
            return failWith(QStringLiteral("cannot add the audio track"));
        impl->audioStream->time_base = a->time_base;
        impl->audioFrame = LibavHandles::owned<LibavHandles::Frame>(av, av.av_frame_alloc());
        if (!impl->audioFrame)
            return failWith(QStringLiteral("out of memory"));
    }

    m_path = path;
    m_contentSize = content;
    m_bitRate = bitRate;
    const std::size_t frameBytes = std::size_t(even.width()) * std::size_t(even.height()) * 3 / 2;
    m_videoLimit = int(std::clamp<std::size_t>(kQueuedVideoBytes / frameBytes, 3, kQueuedVideoFrames));
    m_pooledFrames = int(std::clamp<std::size_t>(kPooledVideoBytes / frameBytes, 3, 16));
    // A recording makes a frame only while the queue has room for it (the one being encoded
    // included), so no more blocks than the queue's limit are in flight at once (at 4K each is
    // 12 MB).
    m_pool = std::make_shared<PixelBuffer::Pool>(content, m_pooledFrames);
    m_queue.sync([&] {
        m_impl = std::move(impl);
        m_impl->hasStartedSession = false;
    });
    return {};
}

bool RecordingAssetWriter::startWriting()
{
    if (!m_impl)
        return false;
    Impl& w = *m_impl;
    const Libav& av = w.av;
    int r = AVERROR(EINVAL);
    if (m_status.load() == Status::unknown) {
        AVDictionary* options = nullptr;
        // A fragment at every key frame and at the latest after a second; the
        // moov comes first and empty, so the file plays from its first fragment on.
        av.av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
        av.av_dict_set(&options, "frag_duration", "1000000", 0);
        // The edit lists (a first frame after the session start, the AAC encoder's priming) are
        // in the movie's timescale: the default milliseconds would shift a track by a fraction
        // of one.
        av.av_dict_set(&options, "movie_timescale", "90000", 0);
        r = av.avformat_write_header(w.format.get(), &options);
        av.av_dict_free(&options);
        if (r >= 0) {
            w.markWhole();
            w.headerEnd = w.whole;
            m_status = Status::writing;
            return true;
        }
        m_status = Status::failed;
    }
    w.fail(w.describe(r));
    SystemLog::write(QStringLiteral("Zandrel: AVAssetWriter refused to start — status=") +
                     QString::number(int(m_status.load())) + QStringLiteral(" error=") + *w.error);
    return false;
}

void RecordingAssetWriter::appendVideo(const VideoSample& sample)
{
    if (!m_impl || m_status.load() != Status::writing || !m_impl->video) {
        ++m_drops->videoRefused;
        return;
    }
    Impl& w = *m_impl;
    const MediaTime t = sample.presentationTime;
    if (!w.hasStartedSession) {
        w.sessionStart = t;
        w.hasStartedSession = true;
        // The sound that came first: what lies before this frame is cut off, the rest kept.
        std::deque<AudioSample> early;
        early.swap(w.earlyAudio);
        w.earlySamples = 0;
        for (const AudioSample& sound : early)
            if (m_status.load() == Status::writing)
                takeAudio(sound);
        if (m_status.load() != Status::writing)
            return;
    }
    if (!(t > w.lastVideoTime)) {
        ++m_drops->videoNotLater;
        return;
    }
    if (sample.pixels.width() != w.size.width() || sample.pixels.height() != w.size.height()) {
        ++m_drops->videoRefused;
        return;
    }
    const std::int64_t tick = toVideoTicks(w.av, t) - toVideoTicks(w.av, w.sessionStart);
    // Two times less than a tick apart would put two samples at one time in the file.
    if (tick <= w.lastVideoTick) {
        ++m_drops->videoNotLater;
        return;
    }
    w.lastVideoTime = t;
    w.lastVideoTick = tick;
    const std::int64_t duration =
        sample.duration ? std::max<std::int64_t>(1, toVideoTicks(w.av, *sample.duration)) : kDefaultFrameTicks;
    if (!w.encodeVideo(sample, tick, duration))
        failWriting();
}

void RecordingAssetWriter::appendAudio(const AudioSample& sample)
{
    if (!m_impl || m_status.load() != Status::writing || !m_impl->audio || sample.channels != kAudioChannels ||
        sample.sampleRate != kAudioRate) {
        ++m_drops->audioRefused;
        return;
    }
    Impl& w = *m_impl;
    if (!w.hasStartedSession) {
        // The first frame may still be on its way: sound stamped after it must not be lost
        // for arriving first.
        w.earlySamples += std::int64_t(sample.interleaved.size()) / kAudioChannels;
        w.earlyAudio.push_back(sample);
        while (w.earlySamples > kEarlyAudioSamples) {
            w.earlySamples -= std::int64_t(w.earlyAudio.front().interleaved.size()) / kAudioChannels;
            w.earlyAudio.pop_front();
            ++m_drops->audioBeforeSession;
        }
        return;
    }
    takeAudio(sample);
}

void RecordingAssetWriter::takeAudio(const AudioSample& sample)
{
    Impl& w = *m_impl;
    // Sound after a hole still being filled waits its turn.
    if (w.fillLeft > 0) {
        w.heldAudio.push_back(sample);
        return;
    }
    placeAudio(sample);
    if (w.fillLeft > 0)
        fillLater();
}

void RecordingAssetWriter::placeAudio(const AudioSample& sample)
{
    Impl& w = *m_impl;
    const std::int64_t frames = std::int64_t(sample.interleaved.size()) / kAudioChannels;
    std::int64_t at = toAudioSamples(w.av, sample.presentationTime) - toAudioSamples(w.av, w.sessionStart);
    std::int64_t skip = 0;
    // What lies before the first frame is cut off.
    if (at + frames <= 0) {
        ++m_drops->audioBeforeSession;
        return;
    }
    if (at < 0) {
        skip = -at;
        at = 0;
    }
    if (!w.audioTimelineStarted) {
        w.audioTimelineStarted = true;
        w.pendingStart = at;
    }
    const std::int64_t expected = w.pendingStart + std::int64_t(w.pending[0].size());
    const std::int64_t gap = at - expected;
    if (gap > kAudioSlackSamples) {
        // However long the source was silent (a suspended or moved output), the hole is filled
        // with silence: an AAC track plays its frames back to back, so a hole left in the time
        // stamps would pull every later sound early by the hole's length in players. A hole
        // longer than a second is filled a second at a time, each second a job of its own
        // behind whatever the queue holds: ten minutes of silence take the encoder 1.6 s, which
        // in one piece held up the video long enough to drop 40 frames. This sound waits for it.
        if (gap > kAudioFillStep) {
            w.fillLeft = gap;
            w.heldAudio.push_front(sample);
            return;
        }
        for (auto& channel : w.pending)
            channel.resize(channel.size() + std::size_t(gap), 0.0f);
    } else if (gap < -kAudioSlackSamples) {
        skip += -gap; // already written: an overlap of the source's timestamps
    }
    if (skip >= frames)
        return;
    for (int c = 0; c < kAudioChannels; ++c) {
        auto& channel = w.pending[c];
        const std::size_t old = channel.size();
        channel.resize(old + std::size_t(frames - skip));
        const float* in = sample.interleaved.data() + skip * kAudioChannels + c;
        float* out = channel.data() + old;
        for (std::int64_t i = skip; i < frames; ++i, in += kAudioChannels)
            *out++ = *in;
    }
    if (!w.encodeAudio(Impl::Remainder::keep))
        failWriting();
}

bool RecordingAssetWriter::fillSome()
{
    Impl& w = *m_impl;
    if (w.fillLeft > 0) {
        const std::int64_t step = std::min(w.fillLeft, kAudioFillStep);
        for (auto& channel : w.pending)
            channel.resize(channel.size() + std::size_t(step), 0.0f);
        w.fillLeft -= step;
        if (!w.encodeAudio(Impl::Remainder::keep)) {
            w.fillLeft = 0;
            w.heldAudio.clear();
            failWriting();
            return false;
        }
    }
    while (w.fillLeft == 0 && !w.heldAudio.empty() && m_status.load() == Status::writing) {
        const AudioSample next = std::move(w.heldAudio.front());
        w.heldAudio.pop_front();
        placeAudio(next);
    }
    return w.fillLeft > 0 && m_status.load() == Status::writing;
}

void RecordingAssetWriter::fillLater()
{
    m_queue.async([this] {
        if (m_impl && m_status.load() == Status::writing && fillSome())
            fillLater();
    });
}

void RecordingAssetWriter::failWriting()
{
    m_status = Status::failed;
    Impl& w = *m_impl;
    w.keepWhole();
    if (m_onFailure)
        m_onFailure(Error{w.error.value_or(QStringLiteral("the movie could not be written"))});
}

void RecordingAssetWriter::setFailureHandler(std::function<void(const Error&)> handler)
{
    m_queue.sync([&] { m_onFailure = std::move(handler); });
}

bool RecordingAssetWriter::handOver(std::atomic<int>& pending, int limit, std::atomic<int>& dropped,
                                    std::function<void()> append)
{
    if (pending.fetch_add(1) >= limit) {
        --pending;
        ++dropped;
        return false;
    }
    m_queue.async([&pending, append = std::move(append)] {
        append();
        --pending;
    });
    return true;
}

bool RecordingAssetWriter::enqueueVideo(VideoSample sample)
{
    return handOver(m_pendingVideo, m_videoLimit, m_drops->videoQueueFull,
                    [this, sample = std::move(sample)] { appendVideo(sample); });
}

bool RecordingAssetWriter::enqueueVideo(const QImage& image, MediaTime presentationTime)
{
    // Only this producer adds to the queue: with room now, there is room once it is converted.
    if (m_pendingVideo.load() >= m_videoLimit) {
        ++m_drops->videoQueueFull;
        return false;
    }
    Result<PixelBuffer> pixels = pixelBuffer(image);
    if (!pixels)
        return false;
    return enqueueVideo({std::move(pixels.value()), presentationTime, std::nullopt});
}

bool RecordingAssetWriter::enqueueAudio(AudioSample sample)
{
    return handOver(m_pendingAudio, m_audioLimit, m_drops->audioQueueFull,
                    [this, sample = std::move(sample)] { appendAudio(sample); });
}

Result<PixelBuffer> RecordingAssetWriter::pixelBuffer(const QImage& image) const
{
    if (!m_pool)
        return toError(RecordingError::writerNotConfigured);
    return PixelBuffer::fromImage(image, m_contentSize, m_pool);
}

Result<QString> RecordingAssetWriter::finishOnQueue()
{
    if (!m_impl)
        return toError(RecordingError::writerNotConfigured);
    Impl& w = *m_impl;
    const Status status = m_status.load();
    if (status == Status::completed)
        return m_path;
    if (status == Status::writing) {
        // The rest of a hole's silence and the sound after it, now at once.
        while (m_status.load() == Status::writing && (w.fillLeft > 0 || !w.heldAudio.empty()))
            fillSome();
        w.flushEncoders();
        if (const int trailer = w.av.av_write_trailer(w.format.get()); trailer < 0)
            w.fail(w.describe(trailer));
        w.av.avio_flush(w.io.get());
        if (w.io->error < 0)
            w.fail(w.describe(w.io->error));
        if (w.error)
            w.keepWhole();
        else if (const int closeError = w.fd.close())
            w.fail(
                QStringLiteral("cannot write %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(closeError))));
        if (!w.hasStartedSession)
            w.fail(QStringLiteral("no video frame was written"));
        m_status = w.error ? Status::failed : Status::completed;
    } else if (status == Status::unknown) {
        w.fail(QStringLiteral("writing never started"));
        m_status = Status::failed;
    }
    // A file without a single frame holds nothing worth keeping, nor does one that failed before
    // its first fragment reached the disk; one that failed half-way keeps the fragments it has.
    const bool nothingPlayable = !w.hasStartedSession || (m_status.load() == Status::failed && !w.playable());
    if (nothingPlayable && !w.removed) {
        ::unlink(QFile::encodeName(m_path).constData());
        w.removed = true;
    }
    const Drops d = drops();
    if (d.videoQueueFull || d.videoNotLater || d.audioQueueFull)
        SystemLog::write(QStringLiteral("[Zandrel] Movie writer dropped %1 video frames (%2 behind, %3 out of order) "
                                        "and %4 audio buffers (behind) of %5")
                             .arg(d.videoQueueFull + d.videoNotLater)
                             .arg(d.videoQueueFull)
                             .arg(d.videoNotLater)
                             .arg(d.audioQueueFull)
                             .arg(m_path));
    w.fd.close();
    if (m_status.load() == Status::completed)
        return m_path;
    // A failure without a text of its own is still a failure, never a finished movie.
    return Error{w.error.value_or(QStringLiteral("the movie could not be finished"))};
}

Result<void> RecordingAssetWriter::warmUpOnQueue()
{
    if (!m_impl)
        return toError(RecordingError::writerNotConfigured);
    Impl& w = *m_impl;
    if (w.hasStartedSession)
        return {};
    // Every frame the pool keeps, held at once so that each is a block of its own.
    std::vector<PixelBuffer> frames;
    for (int i = 0; i < m_pooledFrames; ++i) {
        Result<PixelBuffer> blank = PixelBuffer::black(m_contentSize, m_pool);
        if (!blank)
            return blank.error();
        frames.push_back(std::move(blank.value()));
    }
    frames.resize(std::min<std::size_t>(frames.size(), kWarmUpFrames));
    if (!w.warmUp(frames)) {
        m_status = Status::failed;
        return Error{w.error.value_or(QStringLiteral("the video encoder failed"))};
    }
    return {};
}

QCoro::Task<Result<void>> RecordingAssetWriter::warmUp()
{
    OneShot<Result<void>> done;
    m_queue.async([this, resolver = done.resolver()] { resolver.resolve(warmUpOnQueue()); });
    co_return co_await done;
}

QCoro::Task<Result<QString>> RecordingAssetWriter::finish()
{
    OneShot<Result<QString>> done;
    m_queue.async([this, resolver = done.resolver()] { resolver.resolve(finishOnQueue()); });
    co_return co_await done;
}

Result<QString> RecordingAssetWriter::finishAndWait()
{
    return m_queue.sync([this] { return finishOnQueue(); });
}

void RecordingAssetWriter::cancel()
{
    m_queue.sync([this] {
        m_status = Status::cancelled;
        if (!m_impl)
            return;
        m_impl.reset();
        ::unlink(QFile::encodeName(m_path).constData());
    });
}

RecordingAssetWriter::Preloaded RecordingAssetWriter::preload()
{
    struct Held {
        std::shared_ptr<const Libav> table;
    };
    auto held = std::make_shared<Held>();
    // Qt's pool, not a detached thread: the application waits for it before it goes, so the
    // loader is never cut off half-way through at exit. The job holds the slot too: a caller
    // that let go before the load ended leaves the libraries to be closed with the job.
    QThreadPool::globalInstance()->start([held] {
        if (Result<std::shared_ptr<const Libav>> loaded = Libav::load())
            held->table = std::move(loaded.value());
    });
    return held;
}

QSize RecordingAssetWriter::videoSize() const
{
    return m_contentSize.isEmpty() ? QSize()
                                   : QSize(m_contentSize.width() + (m_contentSize.width() & 1),
                                           m_contentSize.height() + (m_contentSize.height() & 1));
}

std::int64_t RecordingAssetWriter::videoBitRate() const { return m_bitRate; }

RecordingAssetWriter::Drops RecordingAssetWriter::drops() const
{
    const DropCounters& d = *m_drops;
    return Drops{d.videoQueueFull.load(), d.videoNotLater.load(),      d.videoRefused.load(),
                 d.audioQueueFull.load(), d.audioBeforeSession.load(), d.audioRefused.load()};
}

bool RecordingAssetWriter::hasStartedSession() const { return m_impl && m_impl->hasStartedSession; }
MediaTime RecordingAssetWriter::sessionStart() const { return m_impl ? m_impl->sessionStart : MediaTime{0, 1}; }
MediaTime RecordingAssetWriter::lastVideoTime() const { return m_impl ? m_impl->lastVideoTime : MediaTime{0, 1}; }
MediaTime RecordingAssetWriter::audioEnd() const
{
    return m_impl ? MediaTime{m_impl->pendingStart + std::int64_t(m_impl->pending[0].size()), kAudioRate}
                  : MediaTime{0, 1};
}

} // namespace zandrel
