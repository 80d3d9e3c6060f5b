#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Drawing style of the preset bar's combo box and of the pop-up list it
// opens. The box draws neither body nor outline (the panel's display strip
// shows through), only its text in the embedded typeface at height 20 and the
// base style's arrow. The list is black, with light grey items in the same
// typeface, a 40 px column on the left for the tick or an icon, and a
// chevron for sub-menus.
class PresetLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PresetLookAndFeel();
    ~PresetLookAndFeel() override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;

    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    // Corner radius of the menu background and of the highlighted item's fill.
    const float cornerSize = 0.0f;

    // Height of every font the style makes.
    static constexpr float fontHeight = 20.0f;
    // Width of the column left of an item's text that holds its tick or icon,
    // and the extra gap after an icon.
    static constexpr int iconColumnWidth = 40;
    static constexpr int iconGap = 20;
    // Space kept free right of an item's text.
    static constexpr int rightMargin = 20;

private:
    juce::Font makeFont() const;

    // Made once from the embedded bytes: every font of the style uses it.
    juce::Typeface::Ptr typeface;
};
