// The FFmpeg handles of the movie writer and the movie reader, each owned by a unique_ptr that
// frees it through the table of FFmpeg functions it was made with (recording/Libav). Included
// only by those two files: nothing else in the system sees an FFmpeg header.
#pragma once

#include "recording/Libav.h"

#include <memory>

namespace zandrel::LibavHandles {

struct OutputDeleter {
    const Libav* av = nullptr;
    void operator()(AVFormatContext* c) const { av->avformat_free_context(c); }
};
struct InputDeleter {
    const Libav* av = nullptr;
    void operator()(AVFormatContext* c) const { av->avformat_close_input(&c); }
};
struct CodecDeleter {
    const Libav* av = nullptr;
    void operator()(AVCodecContext* c) const { av->avcodec_free_context(&c); }
};
struct FrameDeleter {
    const Libav* av = nullptr;
    void operator()(AVFrame* f) const { av->av_frame_free(&f); }
};
struct PacketDeleter {
    const Libav* av = nullptr;
    void operator()(AVPacket* p) const { av->av_packet_free(&p); }
};
struct IoDeleter {
    const Libav* av = nullptr;
    void operator()(AVIOContext* io) const
    {
        av->av_freep(&io->buffer);
        av->avio_context_free(&io);
    }
};

using Output = std::unique_ptr<AVFormatContext, OutputDeleter>;
using Input = std::unique_ptr<AVFormatContext, InputDeleter>;
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Io = std::unique_ptr<AVIOContext, IoDeleter>;

// `handle` owned, freed through `av` (null stays empty).
template <typename Handle>
Handle owned(const Libav& av, typename Handle::pointer handle)
{
    return Handle(handle, typename Handle::deleter_type{&av});
}

} // namespace zandrel::LibavHandles
