/*
 * Reads a movie back through the FFmpeg function table that Libav::load returns, opening the file
 * afresh on each call and freeing every handle through the LibavHandles owners on return. read
 * walks every stream's packets without decoding them. videoFrame and audio open only FFmpeg's best
 * stream of one kind. They send its packets to a decoder and drain the decoded frames after each
 * packet, then once more after a null packet flushes the decoder.
 */
#include "recording/MovieReader.h"

#include "recording/LibavHandles.h"

#include <libyuv/convert_argb.h>

#include <QFile>

#include <algorithm>
#include <memory>

namespace zandrel {

namespace {

using LibavHandles::Codec;
using LibavHandles::Frame;
using LibavHandles::Input;
using LibavHandles::owned;
using LibavHandles::Packet;

Result<Input> openInput(const Libav& av, const QString& path)
{
    AVFormatContext* raw = nullptr;
    // encodeName turns the QString into the local 8-bit file name encoding that FFmpeg's open
    // expects.
    const int r = av.avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (r < 0)
        return Result<Input>::failure(QStringLiteral("cannot open %1: %2").arg(path, av.errorText(r)));
    // Owned before the stream info is probed, so a failure on the next line still closes the file
    // through avformat_close_input.
    Input input = owned<Input>(av, raw);
    if (const int info = av.avformat_find_stream_info(input.get(), nullptr); info < 0)
        return Result<Input>::failure(QStringLiteral("cannot read %1: %2").arg(path, av.errorText(info)));
    return input;
}

Result<Codec> openDecoder(const Libav& av, const AVStream* stream)
{
    const AVCodec* decoder = av.avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return Result<Codec>::failure(QStringLiteral("no decoder for %1")
                                          .arg(QString::fromUtf8(av.avcodec_get_name(stream->codecpar->codec_id))));
    Codec codec = owned<Codec>(av, av.avcodec_alloc_context3(decoder));
    // An allocation failure gives a null handle that owned() keeps empty, so `!codec` catches it
    // before the stream's parameters are copied in.
    if (!codec || av.avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return Result<Codec>::failure(QStringLiteral("out of memory"));
    // The decoder learns the packets' time base, so the frame timestamps it gives back are in
    // stream->time_base, the unit that videoFrame and audio convert with.
    codec->pkt_timebase = stream->time_base;
    if (const int r = av.avcodec_open2(codec.get(), decoder, nullptr); r < 0)
        return Result<Codec>::failure(QStringLiteral("cannot open the decoder: %1").arg(av.errorText(r)));
    return codec;
}

// A file opened at its first track of one kind, with a decoder for it.
struct OpenTrack {
    Input input;
    AVStream* stream = nullptr;
    Codec decoder;
};

Result<OpenTrack> openTrack(const Libav& av, const QString& path, AVMediaType type)
{
    auto input = openInput(av, path);
    if (!input)
        return Result<OpenTrack>(input.error());
    // FFmpeg's choice among the streams of `type`; negative when the file has none.
    const int index = av.av_find_best_stream(input.value().get(), type, -1, -1, nullptr, 0);
    if (index < 0)
        return Result<OpenTrack>::failure(
            QStringLiteral("no %1 track in %2")
                .arg(QLatin1String(type == AVMEDIA_TYPE_VIDEO ? "video" : "audio"), path));
    AVStream* stream = input.value()->streams[index];
    auto decoder = openDecoder(av, stream);
    if (!decoder)
        return Result<OpenTrack>(decoder.error());
    // The stream pointer stays valid after the move, since it belongs to the format context that
    // OpenTrack.input now owns.
    return OpenTrack{std::move(input.value()), stream, std::move(decoder.value())};
}

// A timestamp in its time base turned into seconds: 3003 at 1/90000 gives about 0.0334.
double seconds(std::int64_t ts, AVRational base) { return double(ts) * av_q2d(base); }

// Only the 4:2:0 planar formats convert: J420 for full-range YUVJ420P, I420 for video range. Any
// other format, or a size QImage cannot allocate, gives a null image.
QImage toImage(const AVFrame* f)
{
    QImage image(f->width, f->height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    if (f->format == AV_PIX_FMT_YUV420P)
        libyuv::I420ToARGB(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                           image.bits(), int(image.bytesPerLine()), f->width, f->height);
    else if (f->format == AV_PIX_FMT_YUVJ420P)
        libyuv::J420ToARGB(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                           image.bits(), int(image.bytesPerLine()), f->width, f->height);
    else
        return QImage();
    return image;
}

} // namespace

int MovieReader::Movie::count(Track::Kind kind) const
{
    return int(std::count_if(tracks.begin(), tracks.end(), [kind](const Track& t) { return t.kind == kind; }));
}

const MovieReader::Track* MovieReader::Movie::first(Track::Kind kind) const
{
    for (const Track& t : tracks)
        if (t.kind == kind)
            return &t;
    return nullptr;
}

Result<MovieReader::Movie> MovieReader::read(const QString& path)
{
    // Declared before every handle, so it is destroyed after them all: each deleter calls through
    // this table.
    const Result<std::shared_ptr<const Libav>> loaded = Libav::load(); // held until the last handle goes
    if (!loaded)
        return Result<Movie>(loaded.error());
    const Libav& av = *loaded.value();
    auto input = openInput(av, path);
    if (!input)
        return Result<Movie>(input.error());
    AVFormatContext* c = input.value().get();
    Movie movie;
    // One Track per stream, in stream order, so a packet's stream_index indexes movie.tracks
    // directly.
    for (unsigned i = 0; i < c->nb_streams; ++i) {
        const AVCodecParameters* p = c->streams[i]->codecpar;
        Track t;
        t.kind = p->codec_type == AVMEDIA_TYPE_VIDEO ? Track::Kind::video
            : p->codec_type == AVMEDIA_TYPE_AUDIO    ? Track::Kind::audio
                                                     : Track::Kind::other;
        t.codec = QString::fromUtf8(av.avcodec_get_name(p->codec_id));
        // No profile name leaves `profile` empty.
        if (const char* profile = av.avcodec_profile_name(p->codec_id, p->profile))
            t.profile = QString::fromUtf8(profile);
        if (t.kind == Track::Kind::video) {
            if (const char* name = av.av_get_pix_fmt_name(AVPixelFormat(p->format)))
                t.pixelFormat = QString::fromUtf8(name);
            t.width = p->width;
            t.height = p->height;
        }
        t.sampleRate = p->sample_rate;
        t.channels = p->ch_layout.nb_channels;
        movie.tracks.push_back(t);
    }
    Packet packet = owned<Packet>(av, av.av_packet_alloc());
    // For each track: the earliest pts, the latest pts plus duration, and whether any pts was
    // seen.
    std::vector<double> ends(movie.tracks.size(), 0.0);
    std::vector<double> starts(movie.tracks.size(), 0.0);
    std::vector<bool> any(movie.tracks.size(), false);
    for (;;) {
        const int r = av.av_read_frame(c, packet.get());
        if (r == AVERROR_EOF)
            break;
        if (r < 0)
            return Result<Movie>::failure(QStringLiteral("cannot read %1: %2").arg(path, av.errorText(r)));
        const auto index = std::size_t(packet->stream_index);
        const AVRational base = c->streams[index]->time_base;
        // A packet without a pts is left out of presentationTimes and the span.
        if (packet->pts != AV_NOPTS_VALUE) {
            const double at = seconds(packet->pts, base);
            movie.tracks[index].presentationTimes.push_back(at);
            // `any` keeps the zero that starts[] begins with from being taken as a minimum: a
            // first pts of 2.0 sets starts to 2.0.
            if (!any[index] || at < starts[index])
                starts[index] = at;
            any[index] = true;
            // A packet at 1.0 s lasting 0.033 s ends the track no earlier than 1.033 s.
            ends[index] = std::max(ends[index], at + seconds(packet->duration, base));
        }
        av.av_packet_unref(packet.get());
    }
    // What the file's index says when it says it (a finished movie); otherwise the span of the
    // samples read, as for a movie cut short by a crash.
    if (c->duration != AV_NOPTS_VALUE && c->duration > 0) {
        // The container's duration is in AV_TIME_BASE units (microseconds): 12,500,000 gives 12.5
        // s.
        movie.durationSeconds = double(c->duration) / AV_TIME_BASE;
    } else {
        double first = 0, last = 0;
        bool seen = false;
        for (std::size_t i = 0; i < movie.tracks.size(); ++i)
            if (any[i]) {
                first = seen ? std::min(first, starts[i]) : starts[i];
                last = seen ? std::max(last, ends[i]) : ends[i];
                seen = true;
            }
        // The span is measured from zero, or from an earlier negative start. Packets from 0.5 s to
        // 10.0 s give 10.0; a first pts at -0.1 gives 10.1.
        movie.durationSeconds = seen ? last - std::min(0.0, first) : 0.0;
    }
    return movie;
}

Result<QImage> MovieReader::videoFrame(const QString& path, double at)
{
    const Result<std::shared_ptr<const Libav>> loaded = Libav::load(); // held until the last handle goes
    if (!loaded)
        return Result<QImage>(loaded.error());
    const Libav& av = *loaded.value();
    auto track = openTrack(av, path, AVMEDIA_TYPE_VIDEO);
    if (!track)
        return Result<QImage>(track.error());
    AVFormatContext* c = track->input.get();
    AVStream* stream = track->stream;
    const int index = stream->index;
    AVCodecContext* d = track->decoder.get();
    Packet packet = owned<Packet>(av, av.av_packet_alloc());
    Frame frame = owned<Frame>(av, av.av_frame_alloc());
    QImage last;
    // Drains every frame the decoder holds and converts each one into `last`. It returns true at
    // the first frame whose time is `at` or later, allowing 1e-6 s of rounding. With `at` 1.0 and
    // frames at 0.967 and 1.0, it stops at the second.
    auto take = [&]() -> bool {
        while (av.avcodec_receive_frame(d, frame.get()) >= 0) {
            last = toImage(frame.get());
            const std::int64_t ts = frame->best_effort_timestamp;
            av.av_frame_unref(frame.get());
            if (ts != AV_NOPTS_VALUE && seconds(ts, stream->time_base) + 1e-6 >= at)
                return true;
        }
        return false;
    };
    bool eof = false;
    while (!eof) {
        const int r = av.av_read_frame(c, packet.get());
        // Any read error ends the file like EOF. The null packet flushes the decoder, so the
        // frames it still holds come out in the take() below.
        if (r < 0) {
            eof = true;
            av.avcodec_send_packet(d, nullptr);
        } else {
            // Packets of other streams are dropped unsent.
            if (packet->stream_index == index)
                av.avcodec_send_packet(d, packet.get());
            av.av_packet_unref(packet.get());
        }
        // A frame that reached `at` but could not convert does not end the search.
        if (take() && !last.isNull())
            return last;
    }
    // No frame reached `at`: the last one decoded is returned, if any converted.
    if (last.isNull())
        return Result<QImage>::failure(QStringLiteral("no video frame could be decoded from %1").arg(path));
    return last;
}

Result<MovieReader::Audio> MovieReader::audio(const QString& path)
{
    const Result<std::shared_ptr<const Libav>> loaded = Libav::load(); // held until the last handle goes
    if (!loaded)
        return Result<Audio>(loaded.error());
    const Libav& av = *loaded.value();
    auto track = openTrack(av, path, AVMEDIA_TYPE_AUDIO);
    if (!track)
        return Result<Audio>(track.error());
    AVFormatContext* c = track->input.get();
    AVStream* stream = track->stream;
    const int index = stream->index;
    AVCodecContext* d = track->decoder.get();
    Audio out;
    out.sampleRate = d->sample_rate;
    bool started = false;
    Packet packet = owned<Packet>(av, av.av_packet_alloc());
    Frame frame = owned<Frame>(av, av.av_frame_alloc());
    auto take = [&] {
        while (av.avcodec_receive_frame(d, frame.get()) >= 0) {
            // startSeconds comes from the first decoded frame, or 0 when that frame has no
            // timestamp.
            if (!started) {
                started = true;
                const std::int64_t ts = frame->best_effort_timestamp;
                out.startSeconds = ts == AV_NOPTS_VALUE ? 0.0 : seconds(ts, stream->time_base);
            }
            const int channels = frame->ch_layout.nb_channels;
            const bool planar = av.av_sample_fmt_is_planar(AVSampleFormat(frame->format));
            // Each output sample is the mean of the channels. Planar float reads plane ch at i;
            // interleaved float reads plane 0 at i*channels+ch. Stereo 0.5 and -0.1 gives 0.2.
            for (int i = 0; i < frame->nb_samples; ++i) {
                float sum = 0;
                for (int ch = 0; ch < channels; ++ch) {
                    if (frame->format == AV_SAMPLE_FMT_FLTP)
                        sum += reinterpret_cast<const float*>(frame->extended_data[ch])[i];
                    else if (frame->format == AV_SAMPLE_FMT_FLT && !planar)
                        sum += reinterpret_cast<const float*>(frame->extended_data[0])[i * channels + ch];
                }
                out.samples.push_back(channels > 0 ? sum / float(channels) : 0.0f);
            }
            av.av_frame_unref(frame.get());
        }
    };
    for (;;) {
        const int r = av.av_read_frame(c, packet.get());
        // Any read error ends the loop like EOF.
        if (r < 0)
            break;
        if (packet->stream_index == index)
            av.avcodec_send_packet(d, packet.get());
        av.av_packet_unref(packet.get());
        take();
    }
    // The null packet flushes the decoder; the last take() collects the frames it held back.
    av.avcodec_send_packet(d, nullptr);
    take();
    return out;
}

} // namespace zandrel
