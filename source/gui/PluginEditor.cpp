#include "PluginEditor.h"

#include "EditorImages.h"
#include "EditorLayout.h"
#include "EditorSettings.h"
#include "VK7RGuiData.h"

#include <array>

namespace
{
juce::Image decodeImagesAndGetBackground()
{
    EditorImages::decodeUncached();
    return juce::ImageCache::getFromMemory (VK7RGuiData::Background_999x848_png, VK7RGuiData::Background_999x848_pngSize);
}

juce::Image imageOf (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

//==============================================================================
TessovarAudioProcessorEditor::TessovarAudioProcessorEditor (TessovarAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      backgroundImage (decodeImagesAndGetBackground()),
      backgroundEdgeColour (EditorImages::edgeColour (backgroundImage)),
      audioProcessor (p),
      presetBox (*p.presetManager),
      meterLeft (&p.meterLevelLeft),
      meterRight (&p.meterLevelRight)
{
    using namespace VK7RGuiData;

    const auto meterStrip = imageOf (LevelMeter_128x29_png, LevelMeter_128x29_pngSize);

    // Sliders: rotary, dragged vertically, no text box.
    auto makeSlider = [this] (std::unique_ptr<juce::Slider>& slider, const char* parameterId, juce::LookAndFeel& style)
    {
        slider = std::make_unique<juce::Slider> (parameterId);
        addAndMakeVisible (*slider);
        slider->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 150, 100);
        slider->setLookAndFeel (&style);
    };

    auto showValueWhileDragging = [this] (juce::Slider& slider, const char* suffix)
    {
        slider.setPopupDisplayEnabled (true, false, this, 2000);
        slider.setTextValueSuffix (suffix);
    };

    makeSlider (driveKnob, "driveKnob", driveKnobStyle);
    makeSlider (divuraviSlider, "divuraviSlider", faderStyle);
    makeSlider (intrimKnob, "intrimKnob", ringKnobStyle);
    showValueWhileDragging (*intrimKnob, " dB");
    makeSlider (outtrimKnob, "outtrimKnob", ringKnobStyle);
    showValueWhileDragging (*outtrimKnob, " dB");
    makeSlider (drymixKnob, "drymixKnob", ringKnobStyle);
    showValueWhileDragging (*drymixKnob, " %");
    makeSlider (lpKnob, "lpKnob", lowPassKnobStyle);
    makeSlider (hpKnob, "hpKnob", highPassKnobStyle);

    addAndMakeVisible (presetBox);
    presetBox.setLookAndFeel (&presetBarStyle);

    auto setUpPresetButton = [this] (VazezAdovoduSimpleButton& button, juce::Image icon, std::function<void()> onClick)
    {
        button.buttonImage = icon;
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button.onClick = std::move (onClick);
        addAndMakeVisible (button);
    };

    setUpPresetButton (saveButton, imageOf (Save_60x60_png, Save_60x60_pngSize), [this] { saveClicked(); });
    setUpPresetButton (deleteButton, imageOf (Delete_60x60_png, Delete_60x60_pngSize), [this] { deleteClicked(); });
    setUpPresetButton (previousPresetButton, imageOf (LeftPreset_60x60_png, LeftPreset_60x60_pngSize), [this] { previousClicked(); });
    setUpPresetButton (nextPresetButton, imageOf (RightPreset_60x60_png, RightPreset_60x60_pngSize), [this] { nextClicked(); });

    meterLeft.setImage (meterStrip);
    addAndMakeVisible (meterLeft);
    meterRight.setImage (meterStrip);
    addAndMakeVisible (meterRight);

    // Both switches start on; their attachments set them from the parameters.
    overDriveToggle.buttonImage = imageOf (drive_switch_182x166_png, drive_switch_182x166_pngSize);
    overDriveToggle.setToggleState (true, juce::sendNotification);
    addAndMakeVisible (overDriveToggle);
    autoGainToggle.buttonImage = imageOf (AG_Button_png, AG_Button_pngSize);
    autoGainToggle.setToggleState (true, juce::sendNotification);
    addAndMakeVisible (autoGainToggle);

    versionLabel.setText ("Version 1.05", juce::dontSendNotification);
    addAndMakeVisible (versionLabel);

    auto& parameters = *audioProcessor.apvts;
    overDriveAttachment = std::make_unique<ButtonAttachment> (parameters, "overDriveButton", overDriveToggle);
    autoGainAttachment = std::make_unique<ButtonAttachment> (parameters, "AGButton", autoGainToggle);

    driveAttachment = std::make_unique<SliderAttachment> (parameters, "driveKnob", *driveKnob);
    divuraviAttachment = std::make_unique<SliderAttachment> (parameters, "divuraviSlider", *divuraviSlider);
    intrimAttachment = std::make_unique<SliderAttachment> (parameters, "intrimKnob", *intrimKnob);
    outtrimAttachment = std::make_unique<SliderAttachment> (parameters, "outtrimKnob", *outtrimKnob);
    drymixAttachment = std::make_unique<SliderAttachment> (parameters, "drymixKnob", *drymixKnob);
    lpAttachment = std::make_unique<SliderAttachment> (parameters, "lpKnob", *lpKnob);
    hpAttachment = std::make_unique<SliderAttachment> (parameters, "hpKnob", *hpKnob);

    // Window size: limits and aspect ratio for the user's and the host's
    // resizing, and the size the window was last left at.
    applicationProperties.setStorageParameters (EditorSettings::storageOptions());

    if (auto* limits = getConstrainer())
    {
        limits->setFixedAspectRatio (EditorLayout::aspectRatio);
        limits->setSizeLimits (EditorLayout::minimumWidth, EditorLayout::minimumHeight,
                               EditorLayout::designWidth, EditorLayout::designHeight);
    }

    auto ratio = EditorLayout::defaultSizeRatio;
    if (auto* settings = applicationProperties.getCommonSettings (true))
        ratio = settings->getDoubleValue (EditorSettings::sizeRatioKey, EditorLayout::defaultSizeRatio);

    setResizable (true, true);

    const auto size = EditorLayout::sizeForRatio (ratio);
    setSize (size.x, size.y);
}

TessovarAudioProcessorEditor::~TessovarAudioProcessorEditor()
{
    // A slider dragged while the window closes: its attachment goes without
    // ending the change gesture it began, which would leave the host's
    // automation touched for good.
    for (auto* slider : { driveKnob.get(), divuraviSlider.get(), intrimKnob.get(), outtrimKnob.get(),
                          drymixKnob.get(), lpKnob.get(), hpKnob.get() })
        if (slider->getThumbBeingDragged() >= 0)
            if (auto* parameter = audioProcessor.apvts->getParameter (slider->getName()))
                parameter->endChangeGesture();

    // The preset box is declared before its style and so outlives it; an open
    // preset list draws with that style too and closes first.
    presetBox.hidePopup();
    presetBox.setLookAndFeel (nullptr);
}

//==============================================================================
void TessovarAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();
    g.setColour (juce::Colours::black);

    // A size the window can take: the picture covers the whole window.
    if (EditorLayout::isSizeTheWindowCanTake (width, height))
    {
        g.drawImage (backgroundImage, 0, 0, width, height,
                     0, 0, EditorLayout::designWidth, EditorLayout::designHeight);
        return;
    }

    // A size a host forced: the picture at the children's scale from the top
    // left corner, the panel's edge colour around it.
    g.fillAll (backgroundEdgeColour);
    g.drawImageTransformed (backgroundImage, juce::AffineTransform::scale (EditorLayout::scaleForSize (width, height)));
}

juce::Component* TessovarAudioProcessorEditor::childForDesignRectangle (size_t index)
{
    juce::Component* const children[] = {
        driveKnob.get(), divuraviSlider.get(), intrimKnob.get(), outtrimKnob.get(), drymixKnob.get(),
        lpKnob.get(), hpKnob.get(), &overDriveToggle, &autoGainToggle, &presetBox,
        &saveButton, &deleteButton, &previousPresetButton, &nextPresetButton,
        &meterLeft, &meterRight, &versionLabel,
    };
    static_assert (std::size (children) == EditorLayout::designRectangles.size());
    return children[index];
}

void TessovarAudioProcessorEditor::resized()
{
    // A host may set any size, even an empty one, without asking first. The
    // layout then takes the largest scale at which the canvas fits, held to
    // the limits (at a size of 0 every child's transform would be singular),
    // the same scale the background is drawn at. Only a size the window can
    // take itself becomes the size the next window opens at: a forced size
    // off the proportions would reopen at a size the user never had.
    const auto scale = EditorLayout::scaleForSize (getWidth(), getHeight());

    if (EditorLayout::isSizeTheWindowCanTake (getWidth(), getHeight()))
        if (auto* settings = applicationProperties.getCommonSettings (true))
            settings->setValue (EditorSettings::sizeRatioKey, (double) scale);

    const auto transform = juce::AffineTransform::scale (scale);

    for (size_t i = 0; i < EditorLayout::designRectangles.size(); ++i)
    {
        if (auto* child = childForDesignRectangle (i))
        {
            child->setBounds (EditorLayout::designRectangles[i].bounds());
            child->setTransform (transform);
        }
    }
}

void TessovarAudioProcessorEditor::childBoundsChanged (juce::Component* child)
{
    // The framework places a slider's value bubble beside the slider without
    // regard to the window's edges: at the smallest sizes that puts the bubble
    // of the trims and the mix partly outside. Move it back in.
    if (auto* bubble = dynamic_cast<juce::BubbleComponent*> (child))
        bubble->setBounds (bubble->getBounds().constrainedWithin (getLocalBounds()));
}

//==============================================================================
void TessovarAudioProcessorEditor::saveClicked()
{
    using Outcome = ProcessorPresetManager::SaveResult::Outcome;

    // The chooser runs a modal loop, and in it the host may close the window
    // (deleting this editor and its box) or even delete the plug-in (and the
    // manager with it). So the file is asked for first, and afterwards only
    // what still exists is touched.
    const juce::Component::SafePointer<TessovarAudioProcessorEditor> window (this);
    const juce::WeakReference<ProcessorPresetManager> manager (presetBox.manager);
    const auto chosen = manager->chooseNewPresetFile();

    if (manager == nullptr)
        return;

    if (window == nullptr)
    {
        // The user confirmed a file in the dialog and the processor still
        // runs: save it, and report a failure through the manager alone.
        if (chosen != juce::File())
            if (const auto result = manager->savePreset (nullptr, chosen.getFullPathName()); result.outcome == Outcome::failed)
                manager->reportSaveFailure (result.file);
        return;
    }

    const auto result = chosen == juce::File() ? ProcessorPresetManager::SaveResult {}
                                               : manager->savePreset (&presetBox, chosen.getFullPathName());

    // The file just written is selected (and so loaded again, with the same
    // bytes), never another preset that happens to share its name.
    if (result.outcome == Outcome::saved)
    {
        presetBox.refreshSelecting (result.file);
        return;
    }

    // Cancelled or failed: the box goes on showing the unsaved state.
    presetBox.refresh();

    if (result.outcome == Outcome::failed)
        manager->reportSaveFailure (result.file);
}

void TessovarAudioProcessorEditor::deleteClicked()
{
    auto& manager = *presetBox.manager;
    const auto& paths = manager.presetPaths;
    const auto index = presetBox.getSelectedItemIndex();
    const auto path = juce::isPositiveAndBelow (index, paths.size()) ? paths[index] : juce::String();

    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
    {
        // Several listed files carry the current preset's name, and the box
        // selected none of them (which one the state came from is not known,
        // or it was changed since): Delete removes none, and says why.
        const auto name = presetBox.currentPresetNameValue.toString();
        if (index == -1 && presetBox.numberOfItemsNamed (name) > 1 && manager.showMessage != nullptr)
            manager.showMessage ("Preset not deleted",
                                 "Several presets are named \"" + name + "\". Pick the one to delete in the list first.");
        return;
    }

    const juce::File file (path);
    if (! file.exists() || file.isDirectory())
        return;

    file.deleteFile();

    presetBox.presetModifiedValue = false;
    presetBox.currentPresetNameValue = juce::String();
    presetBox.refresh();
}

void TessovarAudioProcessorEditor::previousClicked()
{
    auto index = presetBox.getSelectedItemIndex();
    const auto numItems = presetBox.getNumItems();

    if (index <= 0)
        index = numItems;

    // getItemId gives 0 (nothing) when the box is empty.
    presetBox.setSelectedId (presetBox.getItemId (index - 1), juce::sendNotificationAsync);
}

void TessovarAudioProcessorEditor::nextClicked()
{
    const auto numItems = presetBox.getNumItems();

    if (numItems == 0)
    {
        presetBox.setSelectedId (0, juce::sendNotificationAsync);
        return;
    }

    const auto index = (presetBox.getSelectedItemIndex() + 1) % numItems;
    presetBox.setSelectedId (presetBox.getItemId (index), juce::sendNotificationAsync);
}
