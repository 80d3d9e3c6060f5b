#pragma once

#include <array>
#include <string_view>

// The ten embedded model texts, in pair order (44100 on, 44100 off, 48000 on,
// 48000 off, 88200 on/off, 96000 on/off, 192000 on/off).
std::array<std::string_view, 10> embeddedModelTexts();
