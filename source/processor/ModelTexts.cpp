/*
 * Hands out the ten embedded model JSON texts as views into the compiled-in data arrays, in the
 * pair order the header lists: each rate's on text before its off text. The views own nothing;
 * each one's length is the data's size, not a terminator.
 */
#include "ModelTexts.h"

#include "VK7RModelData.h"

std::array<std::string_view, 10> embeddedModelTexts()
{
    using namespace VK7RModelData;
    // The embedded sizes are ints; the cast to size_t assumes they are not negative.
    const auto view = [] (const char* data, int size) { return std::string_view (data, (size_t) size); };

    return { view (model_44100_on_json, model_44100_on_jsonSize),
             view (model_44100_off_json, model_44100_off_jsonSize),
             view (model_48000_on_json, model_48000_on_jsonSize),
             view (model_48000_off_json, model_48000_off_jsonSize),
             view (model_88200_on_json, model_88200_on_jsonSize),
             view (model_88200_off_json, model_88200_off_jsonSize),
             view (model_96000_on_json, model_96000_on_jsonSize),
             view (model_96000_off_json, model_96000_off_jsonSize),
             view (model_192000_on_json, model_192000_on_jsonSize),
             view (model_192000_off_json, model_192000_off_jsonSize) };
}
