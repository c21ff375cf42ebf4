// FFmpeg's functions as the movie writer and reader call them: one table, filled from the
// libraries when a movie is first written or read instead of linked, so that a launch maps none
// of the hundred-odd shared objects FFmpeg's encoders bring and a machine without FFmpeg still
// starts (recording then fails with the loader's reason). Every FFmpeg function the recording
// code uses is a member here, typed by the headers the tree was built against. The recording
// library does not link FFmpeg, so a call that goes around the table (say an inline helper of a
// header that calls into the library, like av_err2str) fails the link instead of loading
// FFmpeg behind the table's back. Included only by the writer, the reader and their handles.
#pragma once

#include "base/Result.h"
#include "base/SharedLibrary.h"
#include "recording/LibavFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include <QString>

#include <memory>
#include <vector>

// X(library, function): every function the recording code calls, by the library that holds it.
#define ZANDREL_LIBAV_FUNCTIONS(X)                                                                                     \
    X(avutil, av_buffer_create)                                                                                        \
    X(avutil, av_channel_layout_default)                                                                               \
    X(avutil, av_dict_free)                                                                                            \
    X(avutil, av_dict_set)                                                                                             \
    X(avutil, av_frame_alloc)                                                                                          \
    X(avutil, av_frame_free)                                                                                           \
    X(avutil, av_frame_get_buffer)                                                                                     \
    X(avutil, av_frame_unref)                                                                                          \
    X(avutil, av_free)                                                                                                 \
    X(avutil, av_freep)                                                                                                \
    X(avutil, av_get_pix_fmt_name)                                                                                     \
    X(avutil, av_log_set_level)                                                                                        \
    X(avutil, av_malloc)                                                                                               \
    X(avutil, av_rescale_rnd)                                                                                          \
    X(avutil, av_sample_fmt_is_planar)                                                                                 \
    X(avutil, av_strerror)                                                                                             \
    X(avcodec, av_packet_alloc)                                                                                        \
    X(avcodec, av_packet_free)                                                                                         \
    X(avcodec, av_packet_rescale_ts)                                                                                   \
    X(avcodec, av_packet_unref)                                                                                        \
    X(avcodec, avcodec_alloc_context3)                                                                                 \
    X(avcodec, avcodec_find_decoder)                                                                                   \
    X(avcodec, avcodec_find_encoder)                                                                                   \
    X(avcodec, avcodec_find_encoder_by_name)                                                                           \
    X(avcodec, avcodec_free_context)                                                                                   \
    X(avcodec, avcodec_get_name)                                                                                       \
    X(avcodec, avcodec_open2)                                                                                          \
    X(avcodec, avcodec_parameters_from_context)                                                                        \
    X(avcodec, avcodec_parameters_to_context)                                                                          \
    X(avcodec, avcodec_profile_name)                                                                                   \
    X(avcodec, avcodec_receive_frame)                                                                                  \
    X(avcodec, avcodec_receive_packet)                                                                                 \
    X(avcodec, avcodec_send_frame)                                                                                     \
    X(avcodec, avcodec_send_packet)                                                                                    \
    X(avformat, av_find_best_stream)                                                                                   \
    X(avformat, av_read_frame)                                                                                         \
    X(avformat, av_write_frame)                                                                                        \
    X(avformat, av_write_trailer)                                                                                      \
    X(avformat, avformat_alloc_output_context2)                                                                        \
    X(avformat, avformat_close_input)                                                                                  \
    X(avformat, avformat_find_stream_info)                                                                             \
    X(avformat, avformat_free_context)                                                                                 \
    X(avformat, avformat_new_stream)                                                                                   \
    X(avformat, avformat_open_input)                                                                                   \
    X(avformat, avformat_write_header)                                                                                 \
    X(avformat, avio_alloc_context)                                                                                    \
    X(avformat, avio_context_free)                                                                                     \
    X(avformat, avio_flush)

namespace zandrel {

class Libav {
public:
    // The table of the libraries the tree was built against, opened on first use and shared
    // while anyone holds it: the libraries are closed with the last holder (FFmpeg's encoders
    // bring a hundred-odd shared objects, about 30 MB, that an idle tray has no use for) and
    // opened again by the next call. Every user keeps the table for as long as it may call into
    // it, on any thread, and for as long as any handle made through it lives. Any thread; a call
    // while another thread loads waits for it. Fails with the loader's reason ("FFmpeg is not
    // usable: libavcodec.so.59 could not be loaded: …: cannot open shared object file: No such
    // file or directory") or the functions a library lacks; a later call tries again.
    static Result<std::shared_ptr<const Libav>> load();
    // The same from other files (absolute paths or sonames), each set shared on its own.
    static Result<std::shared_ptr<const Libav>> load(const LibavFiles& files);

    // FFmpeg's text for one of its error codes ("Invalid argument").
    QString errorText(int code) const;

#define ZANDREL_LIBAV_MEMBER(library, function) decltype(&::function) function = nullptr;
    ZANDREL_LIBAV_FUNCTIONS(ZANDREL_LIBAV_MEMBER)
#undef ZANDREL_LIBAV_MEMBER

private:
    Libav() = default;
    static Result<std::shared_ptr<const Libav>> resolve(const LibavFiles& files);

    std::vector<SharedLibrary> m_libraries; // closed with the table
};

} // namespace zandrel
