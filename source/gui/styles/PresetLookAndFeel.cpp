/*
 * Draws the preset combo box and its pop-up list in one embedded typeface. The constructor clears
 * the box's outline and fill, and makeFont gives every text font at the shared height. The two
 * pop-up overrides paint a black rounded background, then for each item its separator, highlight,
 * tick or icon, sub-menu chevron, text and shortcut.
 */
#include "PresetLookAndFeel.h"

#include "VK7RGuiData.h"

PresetLookAndFeel::PresetLookAndFeel()
    : typeface (juce::Typeface::createSystemTypefaceFor (VK7RGuiData::B612Regular_otf,
                                                         (size_t) VK7RGuiData::B612Regular_otfSize))
{
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    // Stays white although the menu is filled black: an opaque colour here
    // makes the menu window opaque, and the base style shades a long menu's
    // scroll arrows from it.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xffffffff));
}

PresetLookAndFeel::~PresetLookAndFeel() = default;

juce::Font PresetLookAndFeel::makeFont() const
{
    juce::Font font (typeface);
    font.setHeight (fontHeight);
    return font;
}

void PresetLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, width, height).toFloat(), cornerSize);
}

void PresetLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                           bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                           bool hasSubMenu, const juce::String& text,
                                           const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour*)
{
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        // Moves the one-pixel line to the item's vertical middle: a 21 px separator row puts it 10
        // px down.
        r.removeFromTop (juce::roundToInt ((float) area.getHeight() * 0.5f - 0.5f));

        // Alpha 26 of 255 makes the line a faint version of the text colour.
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 26));
        g.fillRoundedRectangle (r.removeFromTop (1).toFloat(), 1.0f);
        return;
    }

    // A highlighted item that is disabled falls to the grey branch, so disabled items never show
    // the highlight fill.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (area.toFloat(), cornerSize);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        // Every item that is not highlighted is light grey, disabled or not,
        // whatever colour it carries.
        g.setColour (juce::Colours::lightgrey);
    }

    const auto font = makeFont();
    g.setFont (font);

    auto r = area;
    // The 40 px column is taken whether or not there is a tick or icon, so all item texts line up;
    // with an icon the text starts 60 px in.
    const auto iconArea = r.removeFromLeft (iconColumnWidth);

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea.toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 0.55f);
        r.removeFromLeft (iconGap);
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.toFloat(), true));
    }

    if (hasSubMenu)
    {
        // The chevron's size comes from the base style's popup font, not makeFont, and its strip
        // is cut from the right of the text area.
        const float ascent = getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) ascent).getX();
        const auto midY = (float) (area.getY() + area.getHeight() / 2);
        const float k = 0.35f * ascent;

        juce::Path chevron;
        chevron.startNewSubPath (x, midY - k);
        chevron.lineTo (x + k, midY);
        chevron.lineTo (x, midY + k);

        g.strokePath (chevron, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (rightMargin);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        // Shortcut text is 15 px high (three quarters of 20), right-justified in the same area as
        // the item text.
        shortcutFont.setHeight (shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

juce::Font PresetLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    // Height 20 whatever the box's own size.
    return makeFont();
}
