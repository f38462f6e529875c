// ImageMagick's quantiser for the reduction benchmark, behind an interface
// of plain types: its headers and the desktop's cannot share a source.
#pragma once

#include <cstddef>

struct MagickPeer;

// A picture of width x height pixels, blue, green, red, rows packed; the
// quantiser may use up to threads threads. Null when it cannot be made.
MagickPeer* MagickPeerOpen(const unsigned char* bgr, int width, int height, int threads);
// A fresh copy of the picture to quantise.
void* MagickPeerCopy(MagickPeer* peer);
// QuantizeImage to colours colours with Floyd-Steinberg diffusion; the
// colours of the result, 0 on failure.
size_t MagickPeerQuantize(MagickPeer* peer, void* copy, size_t colours);
void MagickPeerDrop(void* copy);
void MagickPeerClose(MagickPeer* peer);
