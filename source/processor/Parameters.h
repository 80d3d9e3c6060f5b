#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The nine automatable parameters, in the order hosts list them.
namespace ParameterIds
{
inline constexpr const char* driveKnob = "driveKnob";
inline constexpr const char* divuraviSlider = "divuraviSlider";
inline constexpr const char* intrimKnob = "intrimKnob";
inline constexpr const char* outtrimKnob = "outtrimKnob";
inline constexpr const char* drymixKnob = "drymixKnob";
inline constexpr const char* lpKnob = "lpKnob";
inline constexpr const char* hpKnob = "hpKnob";
inline constexpr const char* overDriveButton = "overDriveButton";
inline constexpr const char* AGButton = "AGButton";

inline constexpr std::array<const char*, 9> all {
    driveKnob, divuraviSlider, intrimKnob, outtrimKnob, drymixKnob,
    lpKnob, hpKnob, overDriveButton, AGButton
};
} // namespace ParameterIds

// Properties that travel on the root of the state tree.
namespace StateProperties
{
inline const juce::Identifier currentSelectedPreset { "Current_Selected_Preset" };
inline const juce::Identifier presetHasBeenModified { "Preset_Has_Been_Modified" };
} // namespace StateProperties

inline const juce::Identifier stateType { "VK7R" };

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
