#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "../presets/PresetBox.h"
#include "../processor/PluginProcessor.h"
#include "styles/FilmStripStyles.h"
#include "styles/PresetLookAndFeel.h"
#include "widgets/FilmStripComponent.h"
#include "widgets/Retrotogglebutton.h"
#include "widgets/VazezAdovoduSimpleButton.h"

// The plug-in window: the sampler panel drawn from its background image, the
// seven sliders and two switches bound to their parameters, the two output
// meters and the preset bar, all laid out on a 999 x 848 design canvas and
// scaled together by the window's width over 999 (at a size a host forces,
// by the largest scale that fits, see EditorLayout::scaleForSize).
//
// Member order matters: every style is declared before the sliders that draw
// with it and every attachment after the control it binds, so attachments go
// first and styles last. The preset box outlives its style and is detached
// from it in the destructor.
class TessovarAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TessovarAudioProcessorEditor (TessovarAudioProcessor& processor);
    ~TessovarAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    juce::Image backgroundImage;
    juce::Colour backgroundEdgeColour; // shown beside the picture at a size a host forced
    TessovarAudioProcessor& audioProcessor;

    juce::Label versionLabel;
    PresetBox presetBox;

    CustomLookAndFeel2A driveKnobStyle;
    CustomLookAndFeel2B faderStyle;
    CustomLookAndFeel2D ringKnobStyle;
    CustomLookAndFeel2F lowPassKnobStyle;
    CustomLookAndFeel2G highPassKnobStyle;
    PresetLookAndFeel presetBarStyle;

    VazezAdovoduSimpleButton saveButton { "Save Button" };
    VazezAdovoduSimpleButton deleteButton { "Delete Button" };
    VazezAdovoduSimpleButton previousPresetButton { "Previous Preset Button" };
    VazezAdovoduSimpleButton nextPresetButton { "Next Preset Button" };

    Retrotogglebutton overDriveToggle { "overDriveButton" };
    Retrotogglebutton autoGainToggle { "AGButton" };

    std::unique_ptr<juce::Slider> lpKnob, hpKnob, driveKnob, divuraviSlider, intrimKnob, outtrimKnob, drymixKnob;

    std::unique_ptr<ButtonAttachment> overDriveAttachment, autoGainAttachment;
    std::unique_ptr<SliderAttachment> driveAttachment, divuraviAttachment, intrimAttachment, outtrimAttachment,
        drymixAttachment, lpAttachment, hpAttachment;

    FilmStripComponent meterLeft, meterRight;

    juce::ApplicationProperties applicationProperties;

    // The preset bar's buttons (each button's onClick calls one of them).
    void saveClicked();
    void deleteClicked();
    void previousClicked();
    void nextClicked();

private:
    juce::Component* childForDesignRectangle (size_t index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessovarAudioProcessorEditor)
};
