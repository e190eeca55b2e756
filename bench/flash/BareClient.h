// The floor of an image upload: a bare client that makes the flash loader's exchanges on one socket,
// each request sent as soon as the reply to the one before arrived, without pauses.
#pragma once

#include <cstdint>
#include <vector>

enum class Variant { Srec, Pof, Bin };

inline const char* variantName(Variant v) { return v == Variant::Srec ? "srec" : v == Variant::Pof ? "pof" : "bin"; }

struct BareRun {
    double seconds = 0;
    int exchanges = 0;  // including the completion polls
    int resent = 0;     // tries that got no reply in time
    bool ok = false;
};

// Begin, data, end and the completion polls of `image` to the camera (host byte order).
BareRun bareUpload(Variant variant, uint32_t cameraAddress, const std::vector<uint8_t>& image);

// The 10 ms pause that the srec and pof loaders make after every exchange.
inline constexpr double kPauseSeconds = 0.010;
