// What the audio manager's sources share.
#pragma once

#include "mm/mm.h"

// A PCM format the driver converts: 8 or 16 bits, one or two channels, 1000 to 100000 Hz.
bool AcmPcmSupported(const WAVEFORMATEX& f) noexcept;
