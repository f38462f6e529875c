// FFmpeg's libraries as the benchmarks' peers (built only when they are installed).
#include "libav_peer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Puts two FFmpeg jobs behind plain types, so callers need none of FFmpeg's headers: one walks a
// file's packets and adds up their sizes, the other keeps a codec context, a packet and a frame
// alive between calls. Decode fills that frame and Stride reads from it, so a stride means
// something only after a Decode that succeeded.
int64_t LibavDemuxAll(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return -1;
    AVPacket* packet = av_packet_alloc();
    int64_t bytes = 0;
    while (av_read_frame(format, packet) >= 0) {
        bytes += packet->size;
        // Drops the packet's reference to its data before the next read.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return bytes;
}

struct LibavMsrle::State {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
};

LibavMsrle::LibavMsrle(int width, int height) : s_(std::make_unique<State>())
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MSRLE);
    s_->context = avcodec_alloc_context3(codec);
    s_->context->width = width;
    s_->context->height = height;
    s_->context->bits_per_coded_sample = 8;
    avcodec_open2(s_->context, codec, nullptr);
    s_->packet = av_packet_alloc();
    s_->frame = av_frame_alloc();
}

LibavMsrle::~LibavMsrle()
{
    av_frame_free(&s_->frame);
    av_packet_free(&s_->packet);
    avcodec_free_context(&s_->context);
}

const uint8_t* LibavMsrle::Decode(const uint8_t* data, size_t size)
{
    s_->packet->data = const_cast<uint8_t*>(data);
    s_->packet->size = int(size);
    if (avcodec_send_packet(s_->context, s_->packet) != 0) return nullptr;
    if (avcodec_receive_frame(s_->context, s_->frame) != 0) return nullptr;
    // The pixels belong to s_->frame, so the pointer is good until the next Decode or the
    // destructor.
    return s_->frame->data[0];
}

int LibavMsrle::Stride() const
{
    return s_->frame->linesize[0];
}
