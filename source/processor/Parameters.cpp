/*
 * Builds the processor's parameter layout from two helpers that attach each parameter's id as both
 * its version-0 ParameterID and its label. createParameterLayout adds the nine parameters in the
 * order of ParameterIds::all.
 */
#include "Parameters.h"

namespace
{
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                       float start, float end, float interval,
                                                       float skew, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 0 },
        name,
        juce::NormalisableRange<float> { start, end, interval, skew, false },
        defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel (id)
            .withCategory (juce::AudioProcessorParameter::genericParameter));
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { id, 0 },
        name,
        defaultValue,
        juce::AudioParameterBoolAttributes().withLabel (id));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace ParameterIds;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Drive's skew of 0.3 gives the low end more travel: the default 1.0 is (0.9 / 3.9)^0.3 ≈ 0.64
    // of the way along. With a skew of 1.0 the other floats map linearly, and every float value
    // snaps to its interval, e.g. 0.1 dB for the trims.
    layout.add (makeFloat (driveKnob, "Drive", 0.1f, 4.0f, 0.0001f, 0.3f, 1.0f),
                makeFloat (divuraviSlider, "divuravi", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f),
                makeFloat (intrimKnob, "Input Adj", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f),
                makeFloat (outtrimKnob, "Output Adj", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f),
                makeFloat (drymixKnob, "Dry Mix", 0.0f, 100.0f, 0.001f, 1.0f, 100.0f),
                makeFloat (lpKnob, "Low Pass", 100.0f, 20000.0f, 0.1f, 1.0f, 20000.0f),
                makeFloat (hpKnob, "High Pass", 20.0f, 3000.0f, 0.1f, 1.0f, 20.0f),
                makeBool (overDriveButton, "OverDrive", true),
                makeBool (AGButton, "AutoGain", false));
    return layout;
}
