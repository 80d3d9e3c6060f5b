// Renders the plug-in's window at its full size (999 x 848) and at the size
// it first opens at (549 x 466) into PNG files, without a display: the editor
// paints itself and its children into an image as the window would show it.
//
//   vk7r_screenshot <output folder>
//
// writes editor-full.png and editor-default.png. The processor runs with its
// preset folder and the window's settings file in a scratch folder, so the
// real ones are neither read nor written.
#include "gui/EditorSettings.h"
#include "gui/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <iostream>
#include <memory>
#include <unistd.h>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vk7r_screenshot <output folder>" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    outputFolder.createDirectory();

    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("vk7r-screenshot-" + juce::String ((int) getpid()));
    scratch.deleteRecursively();
    EditorSettings::setFolderOverride (scratch.getChildFile ("settings"));

    bool ok = true;
    {
        TessovarAudioProcessor processor ({ scratch.getChildFile ("appdata"), scratch.getChildFile ("documents") });

        // Some signal on the meters, as while audio plays.
        processor.meterLevelLeft = 0.62f;
        processor.meterLevelRight = 0.47f;

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

        const struct { int width, height; const char* name; } shots[] = {
            { 999, 848, "editor-full.png" },
            { 549, 466, "editor-default.png" },
        };

        for (const auto& shot : shots)
        {
            editor->setSize (shot.width, shot.height);
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const auto file = outputFolder.getChildFile (shot.name);
            if (image.getWidth() != shot.width || image.getHeight() != shot.height || ! writePng (image, file))
            {
                std::cerr << "could not write " << file.getFullPathName() << std::endl;
                ok = false;
                continue;
            }
            std::cout << file.getFullPathName() << " (" << shot.width << " x " << shot.height << ")" << std::endl;
        }

        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    scratch.deleteRecursively();
    return ok ? 0 : 1;
}
