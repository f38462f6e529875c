// ImageMagick's quantiser for the reduction benchmark.
#include "magick_peer.h"

#include <magick/MagickCore.h>

// Keeps one source image and quantises clones of it, so repeated runs start from the same pixels.
// Each copy goes through one quantise call and is then dropped, and closing the handle comes last.
struct MagickPeer {
    ExceptionInfo* exception;
    Image* base;
    QuantizeInfo* info;
};

MagickPeer* MagickPeerOpen(const unsigned char* bgr, int width, int height, int threads)
{
    MagickCoreGenesis("bench_convert", MagickFalse);
    SetMagickResourceLimit(ThreadResource, MagickSizeType(threads));
    auto* peer = new MagickPeer{AcquireExceptionInfo(), nullptr, AcquireQuantizeInfo(nullptr)};
    peer->base = ConstituteImage(size_t(width), size_t(height), "BGR", CharPixel, bgr, peer->exception);
    if (!peer->base) {
        // The base is still null here, so closing skips it and frees the two info records and the
        // handle.
        MagickPeerClose(peer);
        return nullptr;
    }
    peer->info->dither = MagickTrue;
    peer->info->dither_method = FloydSteinbergDitherMethod;
    return peer;
}

void* MagickPeerCopy(MagickPeer* peer)
{
    return CloneImage(peer->base, 0, 0, MagickTrue, peer->exception);
}

size_t MagickPeerQuantize(MagickPeer* peer, void* copy, size_t colours)
{
    auto* image = static_cast<Image*>(copy);
    peer->info->number_colors = colours;
    // A null copy, from a clone that failed, gives 0 as well; on success the count is the palette
    // size reached, which may be below the request.
    return image && QuantizeImage(peer->info, image) == MagickTrue ? image->colors : 0;
}

void MagickPeerDrop(void* copy)
{
    if (copy) DestroyImage(static_cast<Image*>(copy));
}

void MagickPeerClose(MagickPeer* peer)
{
    if (peer->base) DestroyImage(peer->base);
    DestroyQuantizeInfo(peer->info);
    DestroyExceptionInfo(peer->exception);
    delete peer;
}
